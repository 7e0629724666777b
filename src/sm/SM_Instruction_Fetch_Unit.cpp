/*
 * Holds only the fetch unit's reset behaviour: a single thread that drives every output to idle.
 */
#include "sm/SM_Instruction_Fetch_Unit.h"

SM_Instruction_Fetch_Unit::SM_Instruction_Fetch_Unit(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    // Only the rising edge is watched; holding rst high does not rewrite the outputs again.
    sensitive << rst.pos();
}

void SM_Instruction_Fetch_Unit::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Instruction_Fetch_Unit::resetOutputs() {
    SM_INSTRUCTION_FETCH_UNIT_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
