/*
 * Drives every output of the warp dispatcher to its idle value at start and on each rising reset
 * edge.
 */
#include "sm/SM_Warp_Dispatcher.h"

SM_Warp_Dispatcher::SM_Warp_Dispatcher(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Warp_Dispatcher::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Warp_Dispatcher::resetOutputs() {
    SM_WARP_DISPATCHER_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
