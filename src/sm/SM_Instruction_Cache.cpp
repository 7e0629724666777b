/*
 * Holds only the instruction cache's reset behaviour: a single thread that writes idle values to
 * the outputs.
 */
#include "sm/SM_Instruction_Cache.h"

SM_Instruction_Cache::SM_Instruction_Cache(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Instruction_Cache::thread_reset() {
    for (;;) {
        resetOutputs();
        // The thread never ends; a falling rst edge does not wake it.
        wait();
    }
}

void SM_Instruction_Cache::resetOutputs() {
    SM_INSTRUCTION_CACHE_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
