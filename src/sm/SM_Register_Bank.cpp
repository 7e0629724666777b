/*
 * Drives every output of the register bank to its idle value at start and on each rising reset
 * edge; setSMID only stores the index.
 */
#include "sm/SM_Register_Bank.h"

SM_Register_Bank::SM_Register_Bank(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Register_Bank::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Register_Bank::resetOutputs() {
    SM_REGISTER_BANK_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}

void SM_Register_Bank::setSMID(uint32_t id) { smIndex_ = id; }
