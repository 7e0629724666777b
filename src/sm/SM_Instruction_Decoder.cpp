/*
 * Holds only the decoder's reset behaviour: a single thread that writes the outputs' idle values.
 */
#include "sm/SM_Instruction_Decoder.h"

SM_Instruction_Decoder::SM_Instruction_Decoder(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_THREAD(thread_reset);
    sensitive << rst.pos();
}

void SM_Instruction_Decoder::thread_reset() {
    // The loop never returns, so the thread lives for the whole simulation.
    for (;;) {
        resetOutputs();
        wait();
    }
}

void SM_Instruction_Decoder::resetOutputs() {
    SM_INSTRUCTION_DECODER_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
