/*
 * Drives every output of the workgroup initializer to its idle value once at start and on each
 * rising reset edge.
 */
#include "sm/SM_Workgroup_Initializer.h"

SM_Workgroup_Initializer::SM_Workgroup_Initializer(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Workgroup_Initializer::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Workgroup_Initializer::resetOutputs() {
    SM_WORKGROUP_INITIALIZER_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
