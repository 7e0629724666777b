/*
 * Holds only the execution unit's reset behaviour: one thread that drives idle outputs.
 */
#include "sm/SM_Execution_Unit.h"

SM_Execution_Unit::SM_Execution_Unit(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Execution_Unit::thread_reset() {
    for (;;) {
        resetOutputs();
        // With the static sensitivity set above, this resumes only on a rising rst edge.
        wait();
    }
}

void SM_Execution_Unit::resetOutputs() {
    SM_EXECUTION_UNIT_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
