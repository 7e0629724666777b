#include "sm/front_end/SM_Warp_Scheduler.h"

#include "common/general_module.h"

namespace {
constexpr unsigned kWarps = 48;
}  // namespace

SM_Warp_Scheduler::SM_Warp_Scheduler(sc_core::sc_module_name name)
    : sc_core::sc_module(name), lastIssueWarp("lastIssueWarp") {
    // warp_valid, init_valid, init_warpID, WB_exit and WB_warp are bound but
    // not read: liveness, barriers and exits reach the scheduler through
    // IB_ready.
    SC_METHOD(method_scheduling);
    sensitive << OC_EXEfull << OC_LSUfull << PF_valid << PF_warp << oldest_warpID << lastIssueWarp;
    for (unsigned w = 0; w < kWarps; ++w) sensitive << IB_ready[w] << IB_isMem[w] << PF_warpStatus[w];

    SC_METHOD(thread_updateRegs);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

void SM_Warp_Scheduler::end_of_elaboration() {
    sm_ports::attachView(ready_, IB_ready);
    sm_ports::attachView(isMem_, IB_isMem);
    sm_ports::attachView(pfStatus_, PF_warpStatus);
}

bool SM_Warp_Scheduler::warpReady(unsigned w, bool exeFull, bool lsuFull) {
    if (!*ready_[w]) return false;
    // A full ring holds back only the instructions that would go into it.
    return *isMem_[w] ? !lsuFull : !exeFull;
}

bool SM_Warp_Scheduler::findIssueWarp(unsigned& warp) {
    const bool exeFull = OC_EXEfull.read();
    const bool lsuFull = OC_LSUfull.read();

    if (!PF_valid.read()) {
        // Greedy on the warp that issued last, else oldest first.
        unsigned last = lastIssueWarp.read().to_uint();
        if (last < kWarps && warpReady(last, exeFull, lsuFull)) {
            warp = last;
            return true;
        }
        uint64_t ready = 0;
        for (unsigned w = 0; w < kWarps; ++w)
            if (warpReady(w, exeFull, lsuFull)) ready |= uint64_t{1} << w;
        return roundRobinMask(warp, ready, oldest_warpID.read().to_uint() % kWarps, kWarps);
    }

    // Prefetch priority: warps whose loads were prefetched first, then those
    // still to be prefetched, then those without a load in the head entry,
    // then those whose load has executed.
    bool byState[4][kWarps] = {};
    bool any[4] = {};
    for (unsigned w = 0; w < kWarps; ++w) {
        if (!warpReady(w, exeFull, lsuFull)) continue;
        unsigned s = pfStatus_[w]->to_uint();
        byState[s][w] = true;
        any[s] = true;
    }
    static const unsigned kOrder[4] = {2, 1, 0, 3};
    unsigned start = PF_warp.read().to_uint() % kWarps;
    for (unsigned s : kOrder) {
        if (any[s]) return roundRobin(warp, byState[s], start, kWarps);
    }
    warp = 0;
    return false;
}

void SM_Warp_Scheduler::method_scheduling() {
    unsigned w = 0;
    bool valid = findIssueWarp(w);
    if (!valid) w = 0;
    if (valid != outValid_) WS_issueValid.write(valid);
    if (w != outWarp_) WS_issueWarp.write(w);
    outValid_ = valid;
    outWarp_ = w;
}

void SM_Warp_Scheduler::thread_updateRegs() {
    if (sleep_.wokeBetweenEdges(clk, rst)) return;
    if (rst.read()) {
        resetRegs();
    } else {
        updateWarpStatus();
    }
    // With no issue on the outputs the next edges change nothing: sleep
    // until one appears (or reset).
    if (!rst.read() && !WS_issueValid.read())
        sleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= WS_issueValid.posedge_event();
            wake |= rst.posedge_event();
        });
}

void SM_Warp_Scheduler::updateWarpStatus() {
    // The outputs still hold the choice of the cycle now ending.
    if (WS_issueValid.read()) lastIssueWarp.write(WS_issueWarp.read());
}

void SM_Warp_Scheduler::resetRegs() { lastIssueWarp.write(0); }
