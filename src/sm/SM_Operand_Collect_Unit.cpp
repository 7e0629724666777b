/*
 * Drives every output of the operand collector to its idle value once at start and again on each
 * rising edge of reset.
 */
#include "sm/SM_Operand_Collect_Unit.h"

SM_Operand_Collect_Unit::SM_Operand_Collect_Unit(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Operand_Collect_Unit::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Operand_Collect_Unit::resetOutputs() {
    SM_OPERAND_COLLECT_UNIT_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
