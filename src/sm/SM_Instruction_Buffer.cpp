/*
 * Holds only the instruction buffer's reset behaviour: a single thread that writes the outputs'
 * idle values.
 */
#include "sm/SM_Instruction_Buffer.h"

SM_Instruction_Buffer::SM_Instruction_Buffer(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Instruction_Buffer::thread_reset() {
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Instruction_Buffer::resetOutputs() {
    // Inputs expand to nothing; each output expands to a write of its idle value.
    SM_INSTRUCTION_BUFFER_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
