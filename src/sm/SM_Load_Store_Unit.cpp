/*
 * Holds only the load/store unit's reset behaviour: a single thread that idles the outputs.
 */
#include "sm/SM_Load_Store_Unit.h"

SM_Load_Store_Unit::SM_Load_Store_Unit(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Load_Store_Unit::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Load_Store_Unit::resetOutputs() {
    // Inputs expand to nothing; each output expands to an idle write.
    SM_LOAD_STORE_UNIT_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
