/*
 * Holds only the data cache's reset behaviour so far: a single thread that writes the idle values
 * to the outputs.
 */
#include "sm/SM_Data_Cache.h"

SM_Data_Cache::SM_Data_Cache(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Data_Cache::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Data_Cache::resetOutputs() {
    // Input ports expand to nothing here; each output expands to a write of its idle value.
    SM_DATA_CACHE_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
