// The task dispatcher: the packet senders, the SM and memory crossbars and
// the flush check unit, wired together. It presents one link per SM
// (port_TDP_SM) and the dispatcher's memory channel (parameter_memory_*).
//
// Hooks for the GPU top module (see Packet_Sender):
//   setMemoryQuiescent(f): the end-of-kernel hold begins only once f()
//     returns true (the memory system has no transaction in flight);
//     default: always true.
//   setEndFlag(&flag): the end-of-kernel hold ends as soon as flag reads
//     true (shutdown); default: none.
// The host threads reach the sender as u_Packet_Sender[0].
#ifndef DISPATCHER_TASK_DISPATCH_H
#define DISPATCHER_TASK_DISPATCH_H

#include <atomic>
#include <functional>

#include <systemc>

#include "dispatcher/Crossbar_Packet_MEM.h"
#include "dispatcher/Crossbar_Packet_SM.h"
#include "dispatcher/Packet_Sender.h"
#include "dispatcher/TDP_Check_Unit.h"
#include "dispatcher/TDP_Defs.h"

class task_dispatch : public sc_core::sc_module {
public:
    // The dispatcher's side of the workgroup_packet link to one SM.
    struct port_TDP_SM {
        sc_core::sc_in<bool> SM_dispatch_fail;
        sc_core::sc_in<bool> SM_busy;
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
        sc_core::sc_in<bool> WG_finish_o;
        sc_core::sc_in<sc_dt::sc_uint<64>> wginfo_base_o;
        sc_core::sc_in<bool> flush_ok;
        sc_core::sc_out<bool> flush;
    };
    // One sender's flush requests and busy flag, towards the check unit.
    struct flush_manage_signal {
        sc_core::sc_signal<bool> flush[TDP_NUM_SM];
        sc_core::sc_signal<bool> PS_busy;
    };
    // Signals from one sender to the crossbars.
    struct port_packet_f {
        sc_core::sc_signal<sc_dt::sc_uint<32>> SM_sel;
        sc_core::sc_signal<bool> valid;
        sc_core::sc_signal<sc_dt::sc_uint<64>> wginfo_base;
        sc_core::sc_signal<sc_dt::sc_uint<32>> cwgSize_x;
        sc_core::sc_signal<sc_dt::sc_uint<32>> cwgSize_y;
        sc_core::sc_signal<sc_dt::sc_uint<32>> cwgSize_z;
        sc_core::sc_signal<sc_dt::sc_uint<64>> grid_initPC;
        sc_core::sc_signal<sc_dt::sc_uint<64>> grid_kernarg_addr;
        sc_core::sc_signal<sc_dt::sc_uint<32>> LM_required;
        sc_core::sc_signal<sc_dt::sc_uint<32>> Sreg_num;
        sc_core::sc_signal<sc_dt::sc_uint<32>> Dreg_num;
        sc_core::sc_signal<sc_dt::sc_uint<32>> Qreg_num;
        sc_core::sc_signal<bool> parameter_memory_valid;
        sc_core::sc_signal<sc_dt::sc_uint<64>> parameter_memory_addr;
        sc_core::sc_signal<bool> parameter_memory_rw;
        sc_core::sc_signal<sc_dt::sc_uint<8>> parameter_memory_id;
        sc_core::sc_signal<sc_dt::sc_uint<8>> parameter_memory_mask[TDP_LINE_WORDS];
        sc_core::sc_signal<sc_dt::sc_uint<64>> parameter_memory_data[TDP_LINE_WORDS];
    };
    // Signals from the crossbars to one sender.
    struct port_packet_b {
        sc_core::sc_signal<bool> SM_dispatch_fail;
        sc_core::sc_signal<bool> SM_busy;
        sc_core::sc_signal<bool> selected_by_SM;
        sc_core::sc_signal<bool> parameter_memory_rvalid_b;
        sc_core::sc_signal<sc_dt::sc_uint<64>> parameter_memory_data_b[TDP_LINE_WORDS];
        sc_core::sc_signal<sc_dt::sc_uint<8>> parameter_memory_id_b;
        sc_core::sc_signal<bool> parameter_memory_busy_b;
        sc_core::sc_signal<bool> selected_by_MEM;
    };

    Packet_Sender* u_Packet_Sender[NUM_PS];
    Crossbar_Packet_MEM* u_Crossbar_Packet_MEM;
    Crossbar_Packet_SM* u_Crossbar_Packet_SM;
    TDP_Check_Unit* u_TDP_Check_Unit;

    sc_core::sc_in<bool> clk;
    sc_core::sc_in<bool> rst;
    // The bundle members bear the names of their types (as `struct stat
    // stat`): write `struct task_dispatch::port_TDP_SM` for the type.
    struct port_TDP_SM port_TDP_SM[TDP_NUM_SM];
    struct flush_manage_signal flush_manage_signal[NUM_PS];
    struct port_packet_f port_packet_f[NUM_PS];
    struct port_packet_b port_packet_b[NUM_PS];
    // Registered for signal traces only.
    int SM_CTA_count = 0;

    // The dispatcher's memory channel (memory port 0 of the crossbar).
    sc_core::sc_out<bool> parameter_memory_valid;
    sc_core::sc_out<sc_dt::sc_uint<64>> parameter_memory_addr;
    sc_core::sc_out<bool> parameter_memory_rw;
    sc_core::sc_out<sc_dt::sc_uint<8>> parameter_memory_id;
    sc_core::sc_out<sc_dt::sc_uint<8>> parameter_memory_mask[TDP_LINE_WORDS];
    sc_core::sc_out<sc_dt::sc_uint<64>> parameter_memory_data[TDP_LINE_WORDS];
    sc_core::sc_in<bool> parameter_memory_rvalid_b;
    sc_core::sc_in<sc_dt::sc_uint<64>> parameter_memory_data_b[TDP_LINE_WORDS];
    sc_core::sc_in<sc_dt::sc_uint<8>> parameter_memory_id_b;
    sc_core::sc_in<bool> parameter_memory_busy_b;

    explicit task_dispatch(sc_core::sc_module_name name);

    // Hooks of the end-of-kernel hold, passed to every sender (see above).
    void setMemoryQuiescent(std::function<bool()> quiescent);
    void setEndFlag(const std::atomic<bool>* end_flag);
};

#endif
