/*
 * Drives every output of the write-back unit to its idle value at start and on each rising reset
 * edge.
 */
#include "sm/SM_Write_Back_Unit.h"

SM_Write_Back_Unit::SM_Write_Back_Unit(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Write_Back_Unit::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Write_Back_Unit::resetOutputs() {
    SM_WRITE_BACK_UNIT_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
