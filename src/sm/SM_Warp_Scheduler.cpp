/*
 * Drives every output of the warp scheduler to its idle value at start and on each rising reset
 * edge.
 */
#include "sm/SM_Warp_Scheduler.h"

SM_Warp_Scheduler::SM_Warp_Scheduler(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Warp_Scheduler::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Warp_Scheduler::resetOutputs() {
    SM_WARP_SCHEDULER_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
