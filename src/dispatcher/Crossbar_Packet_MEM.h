// Switch between the packet senders and the dispatcher's memory port. A
// record write goes to the port in the cycle it is requested; the grant is
// registered at the next edge and routes the port's answer back to the
// requesting sender together with selected_by_MEM = 1. The memory side's
// busy is not consulted: the senders space their writes so that the channel
// is always idle when one arrives.
#ifndef DISPATCHER_CROSSBAR_PACKET_MEM_H
#define DISPATCHER_CROSSBAR_PACKET_MEM_H

#include <systemc>

#include "dispatcher/TDP_Defs.h"

class Crossbar_Packet_MEM : public sc_core::sc_module {
public:
    // Request inputs from one sender.
    struct port_packet_f {
        sc_core::sc_in<bool> parameter_memory_valid;
        sc_core::sc_in<sc_dt::sc_uint<64>> parameter_memory_addr;
        sc_core::sc_in<bool> parameter_memory_rw;
        sc_core::sc_in<sc_dt::sc_uint<8>> parameter_memory_id;
        sc_core::sc_in<sc_dt::sc_uint<8>> parameter_memory_mask[TDP_LINE_WORDS];
        sc_core::sc_in<sc_dt::sc_uint<64>> parameter_memory_data[TDP_LINE_WORDS];
    };
    // Answer outputs to one sender.
    struct port_packet_b {
        sc_core::sc_out<bool> parameter_memory_rvalid_b;
        sc_core::sc_out<sc_dt::sc_uint<64>> parameter_memory_data_b[TDP_LINE_WORDS];
        sc_core::sc_out<sc_dt::sc_uint<8>> parameter_memory_id_b;
        sc_core::sc_out<bool> parameter_memory_busy_b;
        sc_core::sc_out<bool> selected_by_MEM;
    };
    // Request outputs to one memory port, and the grant made in this cycle.
    struct port_MEM_f {
        sc_core::sc_out<bool> parameter_memory_valid;
        sc_core::sc_out<sc_dt::sc_uint<64>> parameter_memory_addr;
        sc_core::sc_out<bool> parameter_memory_rw;
        sc_core::sc_out<sc_dt::sc_uint<8>> parameter_memory_id;
        sc_core::sc_out<sc_dt::sc_uint<8>> parameter_memory_mask[TDP_LINE_WORDS];
        sc_core::sc_out<sc_dt::sc_uint<64>> parameter_memory_data[TDP_LINE_WORDS];
        sc_core::sc_signal<sc_dt::sc_uint<32>> which_packet_f;
    };
    // Answer inputs from one memory port, and the grant registered at the
    // last edge.
    struct port_MEM_b {
        sc_core::sc_in<bool> parameter_memory_rvalid_b;
        sc_core::sc_in<sc_dt::sc_uint<64>> parameter_memory_data_b[TDP_LINE_WORDS];
        sc_core::sc_in<sc_dt::sc_uint<8>> parameter_memory_id_b;
        sc_core::sc_in<bool> parameter_memory_busy_b;
        sc_core::sc_signal<sc_dt::sc_uint<32>> which_packet;
    };

    sc_core::sc_in<bool> clk;
    sc_core::sc_in<bool> rst;
    port_packet_f u_port_packet_f[NUM_PS];
    port_packet_b u_port_packet_b[NUM_PS];
    port_MEM_f u_port_MEM_f[NUM_MEM];
    port_MEM_b u_port_MEM_b[NUM_MEM];

    SC_HAS_PROCESS(Crossbar_Packet_MEM);
    explicit Crossbar_Packet_MEM(sc_core::sc_module_name name);

    void keep();
    void forward_crossbar();
    void backward_crossbar();
    void reset_registers();
    void reset_outputs_forward();
    void reset_outputs_backward();
};

#endif
