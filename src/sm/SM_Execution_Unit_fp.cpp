// Floating-point formats, compare and convert of the execution unit.
#include "sm/SM_Execution_Unit.h"

void SM_Execution_Unit::operation_CMP() {}
void SM_Execution_Unit::operation_CVT() {}
