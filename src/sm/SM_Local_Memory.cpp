/*
 * Holds only the local memory's reset behaviour: a single thread that writes idle output values.
 */
#include "sm/SM_Local_Memory.h"

SM_Local_Memory::SM_Local_Memory(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    // Runs once at start, then again on each rising rst edge.
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Local_Memory::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Local_Memory::resetOutputs() {
    SM_LOCAL_MEMORY_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
