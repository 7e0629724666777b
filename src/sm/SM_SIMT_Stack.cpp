/*
 * Drives every output of the reconvergence stack to its idle value at start and on each rising
 * reset edge.
 */
#include "sm/SM_SIMT_Stack.h"

SM_SIMT_Stack::SM_SIMT_Stack(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_SIMT_Stack::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_SIMT_Stack::resetOutputs() {
    SM_SIMT_STACK_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
