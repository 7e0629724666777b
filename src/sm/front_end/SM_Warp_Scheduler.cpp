#include "sm/front_end/SM_Warp_Scheduler.h"

#include "common/general_module.h"

SM_Warp_Scheduler::SM_Warp_Scheduler(sc_core::sc_module_name name)
    : sc_core::sc_module(name), lastIssueWarp("lastIssueWarp") {
    // warp_valid, init_valid, init_warpID, WB_exit and WB_warp are bound but
    // not read: liveness, barriers and exits reach the scheduler through
    // IB_ready.
    SC_METHOD(method_scheduling);
    sensitive << OC_EXEfull << OC_LSUfull << PF_valid << PF_warp << oldest_warpID << lastIssueWarp;
    for (unsigned w = 0; w < kWarps; ++w)
        sensitive << sm_ports::anyFlagOf(IB_ready[w]) << sm_ports::anyFlagOf(IB_isMem[w])
                  << PF_warpStatus[w];

    SC_METHOD(thread_updateRegs);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

void SM_Warp_Scheduler::end_of_elaboration() {
    ready_.attach(IB_ready);
    isMem_.attach(IB_isMem);
    sm_ports::attachView(pfStatus_, PF_warpStatus);
}

uint64_t SM_Warp_Scheduler::readyWarps(bool exeFull, bool lsuFull) const {
    // A full ring holds back only the instructions that would go into it.
    const uint64_t isMem = isMem_.mask();
    uint64_t held = 0;
    if (lsuFull) held |= isMem;
    if (exeFull) held |= ~isMem;
    return ready_.mask() & ~held;
}

bool SM_Warp_Scheduler::findIssueWarp(unsigned& warp) {
    const bool exeFull = OC_EXEfull.read();
    const bool lsuFull = OC_LSUfull.read();
    const uint64_t ready = readyWarps(exeFull, lsuFull);

    if (!PF_valid.read()) {
        // Greedy on the warp that issued last, else oldest first.
        unsigned last = lastIssueWarp.read().to_uint();
        if (last < kWarps && ((ready >> last) & 1u)) {
            warp = last;
            return true;
        }
        return roundRobinMask(warp, ready, oldest_warpID.read().to_uint() % kWarps, kWarps);
    }

    // Prefetch priority: warps whose loads were prefetched first, then those
    // still to be prefetched, then those without a load in the head entry,
    // then those whose load has executed.
    uint64_t byState[4] = {};
    for (uint64_t m = ready; m; m &= m - 1) {
        const unsigned w = static_cast<unsigned>(__builtin_ctzll(m));
        byState[pfStatus_[w]->to_uint()] |= uint64_t{1} << w;
    }
    static const unsigned kOrder[4] = {2, 1, 0, 3};
    unsigned start = PF_warp.read().to_uint() % kWarps;
    for (unsigned s : kOrder) {
        if (byState[s]) return roundRobinMask(warp, byState[s], start, kWarps);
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
