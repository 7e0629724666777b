/*
 * Holds only the scoreboard's reset behaviour: one thread that idles the outputs.
 */
#include "sm/SM_Dependency_Check_Unit.h"

SM_Dependency_Check_Unit::SM_Dependency_Check_Unit(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    // An SC_THREAD also runs once at simulation start, so the outputs are idle before any reset
    // edge.
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Dependency_Check_Unit::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Dependency_Check_Unit::resetOutputs() {
    SM_DEPENDENCY_CHECK_UNIT_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
