/*
 * Registers the task dispatcher's signals, ports and member variables on a waveform file, one
 * helper per submodule, each building hierarchical names from a fixed prefix and an index.
 * sc_trace_gpu reaches every submodule through the GPU's dispatcher pointer and calls the helpers
 * in a fixed order: the dispatcher's own counter and flush handshake, the SM crossbar, each packet
 * sender, the memory crossbar, then the check unit. Every object is registered by reference, so
 * the file samples its current value during the run, and nothing in the model is written.
 */
#include "gpu/Helper_trace.h"

#include <atomic>
#include <string>

#include "gpu/GPU.h"

namespace {

using sc_core::sc_trace;
using sc_core::sc_trace_file;

// Appends the index with no separator: idx("flush_SM_", 3) gives "flush_SM_3".
std::string idx(const std::string& name, int i) { return name + std::to_string(i); }

// The sender's counters are shared with the host threads as atomics; a
// lock-free std::atomic<int> has the layout of an int, so the waveform
// samples the value in place.
const int& plainView(const std::atomic<int>& value) {
    // If atomic<int> were wider than int or not always lock-free, the build stops here.
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
                  "atomic<int> must share int's representation to be traced");
    return reinterpret_cast<const int&>(value);
}

// The eleven fields of a workgroup offer, as the crossbar takes them from a
// sender and passes them to an SM.
template <class Offer>
void traceOffer(sc_trace_file* tf, const Offer& f, const std::string& pre, const std::string& suffix) {
    // Serves both the sender-side and the SM-side bundles of the crossbar, since it needs only a
    // member valid and the members listed by TDP_OFFER_FIELDS; for sender 2 the name is the prefix
    // plus "valid_2".
    sc_trace(tf, f.valid, pre + "valid" + suffix);
#define TRACE_OFFER(field) sc_trace(tf, f.field, pre + #field + suffix);
    TDP_OFFER_FIELDS(TRACE_OFFER)
#undef TRACE_OFFER
}

void traceCrossbarSM(sc_trace_file* tf, Crossbar_Packet_SM* xbar) {
    const std::string pre = "u_GPU.u_TDP.u_Crossbar_Packet_SM.";
    for (int p = 0; p < NUM_PS; ++p) {
        const auto& f = xbar->u_port_packet_f[p];
        const std::string fp = pre + "u_port_packet_f.";
        const std::string suffix = "_" + std::to_string(p);
        sc_trace(tf, f.SM_sel, fp + "SM_sel" + suffix);
        traceOffer(tf, f, fp, suffix);
        const auto& b = xbar->u_port_packet_b[p];
        const std::string bp = pre + "u_port_packet_b.";
        // Here the index follows the name directly, as in SM_busy1 for sender 1, while the offer
        // fields and the SM-side signals below take an underscore, as in SM_busy_1.
        sc_trace(tf, b.SM_dispatch_fail, idx(bp + "SM_dispatch_fail", p));
        sc_trace(tf, b.SM_busy, idx(bp + "SM_busy", p));
        sc_trace(tf, b.selected_by_SM, idx(bp + "selected_by_SM", p));
    }
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        const auto& f = xbar->u_port_SM_f[s];
        const std::string fp = pre + "u_port_SM_f.";
        const std::string suffix = "_" + std::to_string(s);
        traceOffer(tf, f, fp, suffix);
        const auto& b = xbar->u_port_SM_b[s];
        const std::string bp = pre + "u_port_SM_b.";
        sc_trace(tf, b.SM_dispatch_fail, bp + "SM_dispatch_fail" + suffix);
        sc_trace(tf, b.SM_busy, bp + "SM_busy" + suffix);
        sc_trace(tf, b.which_packet, bp + "which_packet" + suffix);
    }
}

void tracePacketSender(sc_trace_file* tf, Packet_Sender* ps, int p) {
    // Each sender's names carry its index in parentheses, e.g. u_GPU.u_TDP.u_Packet_Sender(0).busy
    // for the sender the host threads use.
    const std::string pre = "u_GPU.u_TDP.u_Packet_Sender(" + std::to_string(p) + ").";
    // busy, go and the two workgroup counters are atomics shared with the host threads, so they go
    // through plainView, while the other traced members are passed directly.
    sc_trace(tf, plainView(ps->busy), pre + "busy");
    sc_trace(tf, plainView(ps->go), pre + "go");
    sc_trace(tf, ps->dimensions, pre + "dimensions");
    sc_trace(tf, ps->workgroup_size_x, pre + "workgroup_size_x");
    sc_trace(tf, ps->workgroup_size_y, pre + "workgroup_size_y");
    sc_trace(tf, ps->workgroup_size_z, pre + "workgroup_size_z");
    sc_trace(tf, ps->current_state, pre + "current_state");
    sc_trace(tf, ps->valid, pre + "valid");
    sc_trace(tf, ps->parameter_memory_valid, pre + "parameter_memory_valid");
    sc_trace(tf, plainView(ps->Workgroup_cnt_limit), pre + "Workgroup_cnt_limit");
    sc_trace(tf, plainView(ps->Workgroup_cnt), pre + "Workgroup_cnt");
    sc_trace(tf, ps->gridgroups_x, pre + "gridgroups_x");
    sc_trace(tf, ps->gridgroups_y, pre + "gridgroups_y");
    sc_trace(tf, ps->gridgroups_z, pre + "gridgroups_z");
    sc_trace(tf, ps->selected_by_SM, pre + "selected_by_SM");
    sc_trace(tf, ps->SM_busy, pre + "SM_busy");
    sc_trace(tf, ps->SM_dispatch_fail, pre + "SM_dispatch_fail");
    sc_trace(tf, ps->SM_sel, pre + "SM_sel");
    sc_trace(tf, ps->wg_id_x, pre + "wg_id_x");
    sc_trace(tf, ps->wg_id_y, pre + "wg_id_y");
    sc_trace(tf, ps->wg_id_z, pre + "wg_id_z");
    sc_trace(tf, ps->parameter_memory_addr, pre + "parameter_memory_addr");
    sc_trace(tf, ps->parameter_memory_rw, pre + "parameter_memory_rw");
    sc_trace(tf, ps->parameter_memory_id, pre + "parameter_memory_id");
    sc_trace(tf, ps->selected_by_MEM, pre + "selected_by_MEM");
    sc_trace(tf, ps->parameter_memory_rvalid_b, pre + "parameter_memory_rvalid_b");
    sc_trace(tf, ps->parameter_memory_id_b, pre + "parameter_memory_id_b");
    sc_trace(tf, ps->parameter_memory_busy_b, pre + "parameter_memory_busy_b");
    sc_trace(tf, ps->trans_cnt, pre + "trans_cnt");
    for (int w = 0; w < TDP_LINE_WORDS; ++w)
        sc_trace(tf, ps->parameter_memory_data[w], idx(pre + "parameter_memory_data.data_", w));
    // For SM 4 the names end in WG_finish_o_4, wginfo_base_o_4, flush4, flush_ok4 and
    // num_wg_in_SM4.
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        sc_trace(tf, ps->WG_finish_o[s], idx(pre + "WG_finish_o_", s));
        sc_trace(tf, ps->wginfo_base_o[s], idx(pre + "wginfo_base_o_", s));
        sc_trace(tf, ps->flush[s], idx(pre + "flush", s));
        sc_trace(tf, ps->flush_ok[s], idx(pre + "flush_ok", s));
        sc_trace(tf, ps->num_wg_in_SM[s], idx(pre + "num_wg_in_SM", s));
    }
}

void traceCrossbarMEM(sc_trace_file* tf, Crossbar_Packet_MEM* xbar) {
    const std::string pre = "u_GPU.u_TDP.u_Crossbar_Packet_MEM.";
    for (int p = 0; p < NUM_PS; ++p) {
        sc_trace(tf, xbar->u_port_packet_f[p].parameter_memory_valid,
                 idx(pre + "u_port_packet_f.parameter_memory_valid", p));
        sc_trace(tf, xbar->u_port_packet_b[p].selected_by_MEM,
                 idx(pre + "u_port_packet_b.selected_by_MEM", p));
    }
    for (int m = 0; m < NUM_MEM; ++m) {
        sc_trace(tf, xbar->u_port_MEM_f[m].parameter_memory_valid,
                 idx(pre + "u_port_MEM_f.parameter_memory_valid", m));
        sc_trace(tf, xbar->u_port_MEM_f[m].which_packet_f, idx(pre + "u_port_MEM_f.which_packet", m));
        sc_trace(tf, xbar->u_port_MEM_b[m].which_packet, idx(pre + "u_port_MEM_b.which_packet", m));
    }
}

void traceCheckUnit(sc_trace_file* tf, TDP_Check_Unit* check) {
    const std::string pre = "u_GPU.u_TDP.u_TDP_Check_Unit.";
    // flush_i is indexed by SM, then sender, so flush_i[2][1] appears as flush_i_2_1 under the
    // check unit's prefix.
    for (int p = 0; p < NUM_PS; ++p) sc_trace(tf, check->PS_busy[p], idx(pre + "PS_busy_", p));
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        sc_trace(tf, check->flush_o[s], idx(pre + "flush_o_", s));
        for (int p = 0; p < NUM_PS; ++p)
            sc_trace(tf, check->flush_i[s][p], idx(pre + "flush_i_", s) + "_" + std::to_string(p));
    }
}

}  // namespace

void sc_trace_gpu(sc_trace_file* tf, GPU* gpu) {
    task_dispatch* tdp = gpu->u_TDP;
    // These names carry no hierarchical prefix: the counter and the dispatcher's per-SM flush and
    // flush_ok ports appear under the bare names SM_CTA_count, flush_SM_s and flush_ok_SM_s.
    sc_trace(tf, tdp->SM_CTA_count, "SM_CTA_count");
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        sc_trace(tf, tdp->port_TDP_SM[s].flush, idx("flush_SM_", s));
        sc_trace(tf, tdp->port_TDP_SM[s].flush_ok, idx("flush_ok_SM_", s));
    }
    traceCrossbarSM(tf, tdp->u_Crossbar_Packet_SM);
    for (int p = 0; p < NUM_PS; ++p) tracePacketSender(tf, tdp->u_Packet_Sender[p], p);
    traceCrossbarMEM(tf, tdp->u_Crossbar_Packet_MEM);
    traceCheckUnit(tf, tdp->u_TDP_Check_Unit);
}
