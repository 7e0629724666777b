/*
 * Drives every output of the register arbitrator to its idle value once at start and again on each
 * rising edge of reset.
 */
#include "sm/SM_Register_Arbitrator.h"

SM_Register_Arbitrator::SM_Register_Arbitrator(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Register_Arbitrator::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Register_Arbitrator::resetOutputs() {
    SM_REGISTER_ARBITRATOR_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
