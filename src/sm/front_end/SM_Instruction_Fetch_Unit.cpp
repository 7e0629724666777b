#include "sm/front_end/SM_Instruction_Fetch_Unit.h"

#include <iostream>
#include <string>

#include "common/general_function.h"
#include "common/general_module.h"

namespace {

inline unsigned lowestBit(uint64_t m) { return static_cast<unsigned>(__builtin_ctzll(m)); }

// First warp of `mask` at or after `start`, wrapping (roundRobin over the
// 48 warp flags); -1 when the mask is empty.
int firstFrom(uint64_t mask, unsigned start) {
    unsigned index = 0;
    return roundRobinMask(index, mask, start, 48) ? static_cast<int>(index) : -1;
}

}  // namespace

SM_Instruction_Fetch_Unit::SM_Instruction_Fetch_Unit(sc_core::sc_module_name name)
    : sc_core::sc_module(name) {
    for (unsigned w = 0; w < kWarps; ++w) {
        warpStatus[w] = warpStatusEntry{false, 0};
        freeSlot_[w] = kNoFreeSlot;
    }
    SC_METHOD(thread_instFetch);
    sensitive << clk.pos() << rst.pos();
}

void SM_Instruction_Fetch_Unit::thread_instFetch() {
    // The first activation, before the first edge, starts from reset.
    if (!started_) {
        started_ = true;
        resetAll();
        sleepIfIdle();
        return;
    }
    if (sleep_.wokeBetweenEdges(clk, rst)) return;
    if (rst.read()) {
        resetAll();
        sleepIfIdle();
        return;
    }

    // The inputs as they stand at this edge.
    icValid_ = IC_valid.read();
    icAddr_ = IC_addr.read().to_uint64();
    redirected_ = (WB_jump.read() || WB_exit.read()) ? static_cast<int>(WB_warp.read().to_uint())
                                                     : -1;
    // Per live warp: wanting a word (a free slot, not redirected), and
    // among those the fetch candidates, whose next word is in the line.
    wanting_ = 0;
    candidates_ = 0;
    for (uint64_t m = liveMask_; m; m &= m - 1) {
        const unsigned w = lowestBit(m);
        const unsigned slot = freeSlotIn_[w]->to_uint();
        freeSlot_[w] = slot;
        if (slot == kNoFreeSlot) continue;
        const uint64_t bit = uint64_t{1} << w;
        wanting_ |= bit;
        if (lineHolds(fetchAddr(w))) candidates_ |= bit;
    }
    if (redirected_ >= 0) {
        const uint64_t bit = uint64_t{1} << redirected_;
        wanting_ &= ~bit;
        candidates_ &= ~bit;
    }

    // A warp started at this edge is seen from the next edge on, so its
    // entry is written after the request and the word have been chosen.
    const bool start = init_valid.read();
    sendReq();
    instDecodeOut();
    if (start) initWarpEntry(init_warpID.read().to_uint());
    updatePC();

    sleepIfIdle();
}

// No live warp, no request or word on the outputs and nothing coming
// that would move a warp: the next edges change nothing. Sleep until
// a warp start, an issue, a jump or an exit appears (or reset), then
// take the edge after it as ever; a wake-up at a clock edge's own
// delta is that edge.
void SM_Instruction_Fetch_Unit::sleepIfIdle() {
    if (!rst.read() && asleepAllowed())
        sleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= init_valid.posedge_event();
            wake |= WS_issueValid.posedge_event();
            wake |= WB_jump.posedge_event();
            wake |= WB_exit.posedge_event();
            wake |= rst.posedge_event();
        });
}

bool SM_Instruction_Fetch_Unit::asleepAllowed() const {
    return liveMask_ == 0 && !ifValidOut_ && !ifReqOut_ && !init_valid.read() &&
           !WS_issueValid.read() && !WB_jump.read() && !WB_exit.read();
}

void SM_Instruction_Fetch_Unit::end_of_elaboration() { sm_ports::attachView(freeSlotIn_, IB_freeSlot); }

void SM_Instruction_Fetch_Unit::resetAll() {
    for (unsigned w = 0; w < kWarps; ++w) warpStatus[w] = warpStatusEntry{false, 0};
    liveMask_ = 0;
    lastWarp_ = 0;
    ifValidOut_ = false;
    ifReqOut_ = false;
    presentWord(false, 0, 0, 0);
    IF_req.write(false);
    IF_reqAddr.write(0);
}

void SM_Instruction_Fetch_Unit::initWarpEntry(unsigned w) {
    const sc_dt::sc_uint<64> pc = init_PC.read();
    if (pc.to_uint64() <= kHighestStartPC) {
        warpStatus[w].valid = true;
        warpStatus[w].PC = pc.to_uint64();
        liveMask_ |= uint64_t{1} << w;
    } else {
        // Code outside the system window is never fetched: the slot stays
        // empty.
        std::cout << diagnosticTime() << " [ERROR] (IF" << SM_ID << "): wrong PC = " << pc
                  << " when initializing." << std::endl;
    }
}

void SM_Instruction_Fetch_Unit::sendReq() {
    if (IC_busy.read()) return;  // the request on the wires stays
    bool req = false;
    uint64_t addr = 0;
    const unsigned p = PF_warp.read().to_uint();
    if (warpStatus[p].valid && freeSlot_[p] != kNoFreeSlot) {
        // The prefetch-priority (or oldest) warp decides alone.
        if (static_cast<int>(p) != redirected_ && !lineHolds(fetchAddr(p))) {
            req = true;
            addr = fetchAddr(p);
        }
    } else if (!candidates_) {
        // The presented line serves nobody: ask for the first warp from p
        // that can take a word.
        const int w = firstFrom(wanting_, p);
        if (w >= 0) {
            req = true;
            addr = fetchAddr(static_cast<unsigned>(w));
        }
    }
    if (req) IF_reqAddr.write(addr & ~uint64_t{63});
    if (req != ifReqOut_) {
        ifReqOut_ = req;
        IF_req.write(req);
    }
}

int SM_Instruction_Fetch_Unit::findSendWarp() {
    if (!candidates_) return -1;
    if (!PF_valid.read()) {
        if ((candidates_ >> lastWarp_) & 1u) return static_cast<int>(lastWarp_);
        return firstFrom(candidates_, oldest_warpID.read().to_uint());
    }
    // Prefetch priority: by the warp's state in the head prefetch entry,
    // prefetched (2) first, then to be prefetched (1), none (0), load
    // executed (3); no preference for the warp served last.
    uint64_t group[4] = {0, 0, 0, 0};
    for (uint64_t m = candidates_; m; m &= m - 1) {
        const unsigned w = lowestBit(m);
        group[PF_warpStatus[w].read().to_uint() & 3u] |= uint64_t{1} << w;
    }
    const unsigned order[4] = {2, 1, 0, 3};
    const unsigned start = PF_warp.read().to_uint();
    for (unsigned g : order)
        if (group[g]) return firstFrom(group[g], start);
    return -1;
}

void SM_Instruction_Fetch_Unit::presentWord(bool valid, unsigned warp, uint64_t pc,
                                            const sc_dt::sc_uint<64>& inst) {
    // A wire's value changes when the value written differs from the one it
    // holds; each is written once per edge.
    const bool changed = IF_valid.read() != valid || IF_warp.read() != warp ||
                         IF_PC.read() != pc || IF_inst.read() != inst;
    IF_valid.write(valid);
    IF_warp.write(warp);
    IF_PC.write(pc);
    IF_inst.write(inst);
    if (changed) wordNotice_.notify();
}

void SM_Instruction_Fetch_Unit::instDecodeOut() {
    const int chosen = findSendWarp();
    if (chosen < 0) {
        if (ifValidOut_) {
            ifValidOut_ = false;
            IF_valid.write(false);
            wordNotice_.notify();
        }
        return;
    }
    const unsigned w = static_cast<unsigned>(chosen);
    const uint64_t a = fetchAddr(w);
    ifValidOut_ = true;
    lastWarp_ = w;
    presentWord(true, w, a, IC_data[(a >> 3) & 7].read());
}

void SM_Instruction_Fetch_Unit::updatePC() {
    if (WS_issueValid.read()) warpStatus[WS_issueWarp.read().to_uint()].PC += 8;
    if (WB_jump.read()) {
        warpStatus[WB_warp.read().to_uint()].PC = WB_targetPC.read().to_uint64();
    } else if (WB_exit.read()) {
        const unsigned w = WB_warp.read().to_uint();
        warpStatus[w].valid = false;
        liveMask_ &= ~(uint64_t{1} << w);
    }
}
