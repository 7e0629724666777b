// Waveform registration of the task dispatcher: its counters, the per-SM
// flush handshake, and the ports and state of its crossbars, packet sender
// and check unit, under hierarchical names that begin with "u_GPU.u_TDP.".
#ifndef GPU_HELPER_TRACE_H
#define GPU_HELPER_TRACE_H

#include <systemc>

class GPU;

// Registers the dispatcher's objects on `tf`; call after the GPU is built
// and before the simulation starts. Changes nothing in the model.
void sc_trace_gpu(sc_core::sc_trace_file* tf, GPU* gpu);

#endif
