/*
 * Builds the task dispatcher from its senders, the SM crossbar, the memory crossbar and the flush
 * check unit, wired through the member bundles port_packet_f, port_packet_b, port_TDP_SM and
 * flush_manage_signal. Each sender's forward bundle feeds both crossbars: the SM crossbar takes
 * the offer fields and the memory crossbar takes the record writes. Answers from both return on
 * one backward bundle. Completions and flush_ok go from the SMs straight to every sender. A
 * sender's flush requests reach the SMs only through the check unit. The two setters copy the host
 * hooks into every sender, which uses them only in end_of_kernel.
 */
#include "dispatcher/task_dispatch.h"

#include <string>

using namespace sc_core;

task_dispatch::task_dispatch(sc_module_name name)
    : sc_module(name),
      clk("clk"),
      rst("rst"),
      parameter_memory_valid("parameter_memory_valid"),
      parameter_memory_addr("parameter_memory_addr"),
      parameter_memory_rw("parameter_memory_rw"),
      parameter_memory_id("parameter_memory_id"),
      parameter_memory_rvalid_b("parameter_memory_rvalid_b"),
      parameter_memory_id_b("parameter_memory_id_b"),
      parameter_memory_busy_b("parameter_memory_busy_b") {
    for (int i = 0; i < NUM_PS; ++i) {
        u_Packet_Sender[i] = new Packet_Sender(("Packet_Sender_" + std::to_string(i)).c_str());
        // The id is set before simulation starts, so run's first reset builds the slot pool at
        // this sender's base and not at the sender-0 addresses.
        u_Packet_Sender[i]->set_packet_sender_id(i);
    }
    u_Crossbar_Packet_SM = new Crossbar_Packet_SM("Crossbar_Packet_SM");
    u_Crossbar_Packet_MEM = new Crossbar_Packet_MEM("Crossbar_Packet_MEM");
    u_TDP_Check_Unit = new TDP_Check_Unit("TDP_Check_Unit");

    // Senders.
    for (int p = 0; p < NUM_PS; ++p) {
        Packet_Sender& ps = *u_Packet_Sender[p];
        struct port_packet_f& f = port_packet_f[p];
        struct port_packet_b& b = port_packet_b[p];
        ps.clk(clk);
        ps.rst(rst);
        ps.SM_sel(f.SM_sel);
        ps.valid(f.valid);
// For each of the ten offer fields this expands to one binding, such as
// ps.wginfo_base(f.wginfo_base). It is undefined right after use, so later blocks can redefine it
// for another target.
#define TDP_BIND(field) ps.field(f.field);
        TDP_OFFER_FIELDS(TDP_BIND)
#undef TDP_BIND
        ps.parameter_memory_valid(f.parameter_memory_valid);
        ps.parameter_memory_addr(f.parameter_memory_addr);
        ps.parameter_memory_rw(f.parameter_memory_rw);
        ps.parameter_memory_id(f.parameter_memory_id);
        for (int w = 0; w < TDP_LINE_WORDS; ++w) {
            ps.parameter_memory_mask[w](f.parameter_memory_mask[w]);
            ps.parameter_memory_data[w](f.parameter_memory_data[w]);
        }
        ps.SM_dispatch_fail(b.SM_dispatch_fail);
        ps.SM_busy(b.SM_busy);
        ps.selected_by_SM(b.selected_by_SM);
        ps.parameter_memory_rvalid_b(b.parameter_memory_rvalid_b);
        ps.parameter_memory_id_b(b.parameter_memory_id_b);
        ps.parameter_memory_busy_b(b.parameter_memory_busy_b);
        ps.selected_by_MEM(b.selected_by_MEM);
        for (int w = 0; w < TDP_LINE_WORDS; ++w)
            ps.parameter_memory_data_b[w](b.parameter_memory_data_b[w]);
        for (int s = 0; s < TDP_NUM_SM; ++s) {
            // Every sender is bound to every SM's completion and flush_ok signals;
            // count_finished_workgroups picks out its own completions by address.
            ps.WG_finish_o[s](port_TDP_SM[s].WG_finish_o);
            ps.wginfo_base_o[s](port_TDP_SM[s].wginfo_base_o);
            ps.flush_ok[s](port_TDP_SM[s].flush_ok);
            // Flush requests go to a per-sender signal and not to the SM; the check unit merges
            // them below.
            ps.flush[s](flush_manage_signal[p].flush[s]);
        }
        ps.PS_busy(flush_manage_signal[p].PS_busy);
    }

    // SM crossbar.
    Crossbar_Packet_SM& xs = *u_Crossbar_Packet_SM;
    xs.clk(clk);
    xs.rst(rst);
    for (int p = 0; p < NUM_PS; ++p) {
        Crossbar_Packet_SM::port_packet_f& in = xs.u_port_packet_f[p];
        struct port_packet_f& f = port_packet_f[p];
        in.SM_sel(f.SM_sel);
        in.valid(f.valid);
#define TDP_BIND(field) in.field(f.field);
        TDP_OFFER_FIELDS(TDP_BIND)
#undef TDP_BIND
        Crossbar_Packet_SM::port_packet_b& out = xs.u_port_packet_b[p];
        // The crossbar's answer outputs drive the same backward bundle that the sender reads as
        // its SM answer inputs.
        out.SM_dispatch_fail(port_packet_b[p].SM_dispatch_fail);
        out.SM_busy(port_packet_b[p].SM_busy);
        out.selected_by_SM(port_packet_b[p].selected_by_SM);
    }
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        Crossbar_Packet_SM::port_SM_f& out = xs.u_port_SM_f[s];
        struct port_TDP_SM& sm = port_TDP_SM[s];
        // The SM side of the crossbar drives the offer fields onto the SM bundle and reads that
        // SM's busy and dispatch-fail flags. The which_packet signals are the crossbar's own and
        // are not bound here.
        out.valid(sm.valid);
#define TDP_BIND(field) out.field(sm.field);
        TDP_OFFER_FIELDS(TDP_BIND)
#undef TDP_BIND
        xs.u_port_SM_b[s].SM_dispatch_fail(sm.SM_dispatch_fail);
        xs.u_port_SM_b[s].SM_busy(sm.SM_busy);
    }

    // Memory crossbar.
    Crossbar_Packet_MEM& xm = *u_Crossbar_Packet_MEM;
    xm.clk(clk);
    xm.rst(rst);
    for (int p = 0; p < NUM_PS; ++p) {
        Crossbar_Packet_MEM::port_packet_f& in = xm.u_port_packet_f[p];
        struct port_packet_f& f = port_packet_f[p];
        in.parameter_memory_valid(f.parameter_memory_valid);
        in.parameter_memory_addr(f.parameter_memory_addr);
        in.parameter_memory_rw(f.parameter_memory_rw);
        in.parameter_memory_id(f.parameter_memory_id);
        for (int w = 0; w < TDP_LINE_WORDS; ++w) {
            in.parameter_memory_mask[w](f.parameter_memory_mask[w]);
            in.parameter_memory_data[w](f.parameter_memory_data[w]);
        }
        Crossbar_Packet_MEM::port_packet_b& out = xm.u_port_packet_b[p];
        struct port_packet_b& b = port_packet_b[p];
        out.parameter_memory_rvalid_b(b.parameter_memory_rvalid_b);
        out.parameter_memory_id_b(b.parameter_memory_id_b);
        out.parameter_memory_busy_b(b.parameter_memory_busy_b);
        out.selected_by_MEM(b.selected_by_MEM);
        for (int w = 0; w < TDP_LINE_WORDS; ++w)
            out.parameter_memory_data_b[w](b.parameter_memory_data_b[w]);
    }
    // With one memory port, index 0 is bound straight to the dispatcher's own memory ports, so
    // every record write leaves the dispatcher here.
    Crossbar_Packet_MEM::port_MEM_f& mf = xm.u_port_MEM_f[0];
    mf.parameter_memory_valid(parameter_memory_valid);
    mf.parameter_memory_addr(parameter_memory_addr);
    mf.parameter_memory_rw(parameter_memory_rw);
    mf.parameter_memory_id(parameter_memory_id);
    for (int w = 0; w < TDP_LINE_WORDS; ++w) {
        mf.parameter_memory_mask[w](parameter_memory_mask[w]);
        mf.parameter_memory_data[w](parameter_memory_data[w]);
    }
    Crossbar_Packet_MEM::port_MEM_b& mb = xm.u_port_MEM_b[0];
    mb.parameter_memory_rvalid_b(parameter_memory_rvalid_b);
    mb.parameter_memory_id_b(parameter_memory_id_b);
    mb.parameter_memory_busy_b(parameter_memory_busy_b);
    for (int w = 0; w < TDP_LINE_WORDS; ++w) mb.parameter_memory_data_b[w](parameter_memory_data_b[w]);

    // Flush check unit.
    TDP_Check_Unit& cu = *u_TDP_Check_Unit;
    // The check unit reads each sender's PS_busy and flush signals and is the only driver of each
    // SM's flush input.
    for (int p = 0; p < NUM_PS; ++p) cu.PS_busy[p](flush_manage_signal[p].PS_busy);
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        cu.flush_o[s](port_TDP_SM[s].flush);
        for (int p = 0; p < NUM_PS; ++p) cu.flush_i[s][p](flush_manage_signal[p].flush[s]);
    }
}

void task_dispatch::setMemoryQuiescent(std::function<bool()> quiescent) {
    // Each sender gets its own copy of the same function object.
    for (int p = 0; p < NUM_PS; ++p) u_Packet_Sender[p]->memoryQuiescent = quiescent;
}

void task_dispatch::setEndFlag(const std::atomic<bool>* end_flag) {
    // Only the pointer is stored; the sender loads through it during the end-of-kernel hold, so
    // the flag has to stay alive while the simulation can reach that hold.
    for (int p = 0; p < NUM_PS; ++p) u_Packet_Sender[p]->endFlag = end_flag;
}
