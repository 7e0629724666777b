// Linked ahead of the execution unit's floating-point unit in the
// unoptimised conversion tests. It keeps an out-of-line copy of the format
// lookup, so the linker keeps this unit's copy of it for the whole program;
// the conversions must give the same results whichever copy they call.
#include "sm/execution_unit/Float_Format.h"

const float_format::FloatFormat* (*volatile firstUnitFormatOf)(unsigned) = &float_format::formatOf;
