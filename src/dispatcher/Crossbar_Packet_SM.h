// Switch between the packet senders and the eight SMs. An offer goes to its
// SM in the cycle it is made unless that SM is busy (then it is dropped);
// the grant is registered at the next edge and routes the SM's answer back to
// the offering sender together with selected_by_SM = 1.
#ifndef DISPATCHER_CROSSBAR_PACKET_SM_H
#define DISPATCHER_CROSSBAR_PACKET_SM_H

#include <systemc>

#include "dispatcher/TDP_Defs.h"

class Crossbar_Packet_SM : public sc_core::sc_module {
public:
    // Inputs from one sender.
    struct port_packet_f {
        sc_core::sc_in<sc_dt::sc_uint<32>> SM_sel;
        sc_core::sc_in<bool> valid;
        sc_core::sc_in<sc_dt::sc_uint<64>> wginfo_base;
        sc_core::sc_in<sc_dt::sc_uint<32>> cwgSize_x;
        sc_core::sc_in<sc_dt::sc_uint<32>> cwgSize_y;
        sc_core::sc_in<sc_dt::sc_uint<32>> cwgSize_z;
        sc_core::sc_in<sc_dt::sc_uint<64>> grid_initPC;
        sc_core::sc_in<sc_dt::sc_uint<64>> grid_kernarg_addr;
        sc_core::sc_in<sc_dt::sc_uint<32>> LM_required;
        sc_core::sc_in<sc_dt::sc_uint<32>> Sreg_num;
        sc_core::sc_in<sc_dt::sc_uint<32>> Dreg_num;
        sc_core::sc_in<sc_dt::sc_uint<32>> Qreg_num;
    };
    // Outputs to one sender.
    struct port_packet_b {
        sc_core::sc_out<bool> SM_dispatch_fail;
        sc_core::sc_out<bool> SM_busy;
        sc_core::sc_out<bool> selected_by_SM;
    };
    // Outputs to one SM, and the grant made in this cycle.
    struct port_SM_f {
        sc_core::sc_out<bool> valid;
        sc_core::sc_out<sc_dt::sc_uint<64>> wginfo_base;
        sc_core::sc_out<sc_dt::sc_uint<32>> cwgSize_x;
        sc_core::sc_out<sc_dt::sc_uint<32>> cwgSize_y;
        sc_core::sc_out<sc_dt::sc_uint<32>> cwgSize_z;
        sc_core::sc_out<sc_dt::sc_uint<64>> grid_initPC;
        sc_core::sc_out<sc_dt::sc_uint<64>> grid_kernarg_addr;
        sc_core::sc_out<sc_dt::sc_uint<32>> LM_required;
        sc_core::sc_out<sc_dt::sc_uint<32>> Sreg_num;
        sc_core::sc_out<sc_dt::sc_uint<32>> Dreg_num;
        sc_core::sc_out<sc_dt::sc_uint<32>> Qreg_num;
        sc_core::sc_signal<sc_dt::sc_uint<32>> which_packet_f;
    };
    // Inputs from one SM, and the grant registered at the last edge.
    struct port_SM_b {
        sc_core::sc_in<bool> SM_dispatch_fail;
        sc_core::sc_in<bool> SM_busy;
        sc_core::sc_signal<sc_dt::sc_uint<32>> which_packet;
    };

    sc_core::sc_in<bool> clk;
    sc_core::sc_in<bool> rst;
    port_packet_f u_port_packet_f[NUM_PS];
    port_packet_b u_port_packet_b[NUM_PS];
    port_SM_f u_port_SM_f[TDP_NUM_SM];
    port_SM_b u_port_SM_b[TDP_NUM_SM];

    SC_HAS_PROCESS(Crossbar_Packet_SM);
    explicit Crossbar_Packet_SM(sc_core::sc_module_name name);

    void keep();
    void forward_crossbar();
    void backward_crossbar();
    void reset_registers();
    void reset_outputs_backward();
};

#endif
