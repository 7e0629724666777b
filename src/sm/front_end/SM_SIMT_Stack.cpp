#include "sm/front_end/SM_SIMT_Stack.h"

#include <iomanip>
#include <iostream>

SM_SIMT_Stack::SM_SIMT_Stack(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_METHOD(thread_updateStack);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();

    SC_METHOD(thread_outputStack);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

// ---------------------------------------------------------------- updates

void SM_SIMT_Stack::thread_updateStack() {
    if (updateSleep_.wokeBetweenEdges(clk, rst)) return;
    if (rst.read()) {
        resetStacks();
    } else {
        if (init_stackValid.read()) initStack(init_warpID.read().to_uint());
        // A split takes precedence over a reconvergence (they never come
        // together from the write-back unit).
        if (WB_diverge.read()) {
            divergeStack(WB_warp.read().to_uint());
        } else if (WB_reconv.read()) {
            reconvStack(WB_warp.read().to_uint());
        }
    }
    // No stack set up, split or joined: the next edges change nothing.
    // Sleep until one is asked (or reset), then take the edge after it
    // as ever; a wake-up at a clock edge's own delta is that edge.
    if (!rst.read() && !init_stackValid.read() && !WB_diverge.read() && !WB_reconv.read())
        updateSleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= init_stackValid.posedge_event();
            wake |= WB_diverge.posedge_event();
            wake |= WB_reconv.posedge_event();
            wake |= rst.posedge_event();
        });
}

void SM_SIMT_Stack::resetStacks() {
    for (unsigned w = 0; w < kWarps; ++w) stacks_[w].top = 0;
}

void SM_SIMT_Stack::initStack(unsigned w) {
    if (w >= kWarps) return;
    keepPreEdgeView(w);
    StackMemory& s = stacks_[w];
    s.top = 0;
    s.entry[0].mask = init_mask.read().to_uint();
}

void SM_SIMT_Stack::reconvStack(unsigned w) {
    if (w >= kWarps) return;
    StackMemory& s = stacks_[w];
    // An unmatched reconvergence at the base entry changes nothing.
    if (s.top == 0) return;
    keepPreEdgeView(w);
    s.top -= 1;
}

void SM_SIMT_Stack::divergeStack(unsigned w) {
    if (w >= kWarps) return;
    StackMemory& s = stacks_[w];
    const unsigned t = s.top;
    const uint64_t X = WB_nextPC.read().to_uint64();
    const uint64_t T = WB_targetPC.read().to_uint64();
    const uint64_t R = WB_reconvPC.read().to_uint64();
    const uint32_t M = WB_mask.read().to_uint();
    StackEntry& E = s.entry[t];
    const uint32_t N = E.mask ^ M;  // lanes that fall through
    const bool sameRPC = (R == E.RPC);

    // Entries the split pushes above the top.
    unsigned pushes;
    if (T == R || X == R) {
        pushes = sameRPC ? 0 : 1;
    } else {
        pushes = sameRPC ? 1 : 2;
    }
    if (t + pushes >= kEntries) {
        // A full stack refuses the split rather than wrap onto the base
        // entry; the warp goes on with its current top entry.
        std::ios_base::fmtflags flags = std::cout.flags();
        std::cout << std::right << std::setfill(' ') << std::setw(12) << sc_core::sc_time_stamp();
        std::cout.flags(flags);
        std::cout << " [ERROR] (SIMT" << SM_ID << "): stack overflow, warp = " << w
                  << ", divergence refused." << std::endl;
        return;
    }
    keepPreEdgeView(w);

    auto push = [&](unsigned k, uint64_t pc, uint32_t mask) {
        StackEntry& e = s.entry[t + k];
        e.nextPC = pc;
        e.RPC = R;
        e.mask = mask;
    };
    if (T == R) {
        // Only the fall-through lanes run before reconverging.
        if (sameRPC) {
            E.nextPC = X;
            E.mask = N;
        } else {
            E.nextPC = R;
            push(1, X, N);
        }
    } else if (X == R) {
        // Only the taken lanes run; the fetch unit continues at T.
        if (sameRPC) {
            E.nextPC = T;
            E.mask = M;
        } else {
            E.nextPC = R;
            push(1, T, M);
        }
    } else if (sameRPC) {
        // Fall-through path on top, taken path in the rewritten top entry.
        E.nextPC = T;
        E.mask = M;
        push(1, X, N);
    } else {
        // Top entry becomes the reconvergence entry; taken path above it,
        // fall-through path on top.
        E.nextPC = R;
        push(1, T, M);
        push(2, X, N);
    }
    s.top = t + pushes;
}

// ---------------------------------------------------------------- outputs

SM_SIMT_Stack::View SM_SIMT_Stack::viewOf(unsigned w) const {
    View v;
    if (w >= kWarps) return v;
    const StackMemory& s = stacks_[w];
    v.diverged = s.top != 0;
    v.nextPC = s.top != 0 ? s.entry[s.top - 1].nextPC : 0;
    v.RPC = s.entry[s.top].RPC;
    v.mask = s.entry[s.top].mask;
    return v;
}

// Both clocked methods act on the same edges. The outputs must come from the stacks
// as they stood before the edge, whichever runs first: the update
// process keeps the old view of every warp it changes, tagged with the delta
// cycle of the edge, and the output process uses it within that delta.
void SM_SIMT_Stack::keepPreEdgeView(unsigned w) {
    uint64_t now = sc_core::sc_delta_count();
    if (keptDelta_ != now) {
        keptDelta_ = now;
        keptCount_ = 0;
    }
    for (unsigned i = 0; i < keptCount_; ++i)
        if (keptWarp_[i] == w) return;  // the first (oldest) view holds
    if (keptCount_ < 2) {
        keptWarp_[keptCount_] = w;
        keptView_[keptCount_] = viewOf(w);
        ++keptCount_;
    }
}

SM_SIMT_Stack::View SM_SIMT_Stack::preEdgeView(unsigned w) const {
    if (keptDelta_ == sc_core::sc_delta_count()) {
        for (unsigned i = 0; i < keptCount_; ++i)
            if (keptWarp_[i] == w) return keptView_[i];
    }
    return viewOf(w);
}

void SM_SIMT_Stack::thread_outputStack() {
    if (outputSleep_.wokeBetweenEdges(clk, rst)) return;
    if (rst.read()) {
        resetOutputs();
    } else {
        // Each side holds while its unit stalls, so the mask stays with
        // the instruction the collector keeps offering.
        if (!WD_EXEstall.read()) {
            if (WD_EXEvalid.read()) {
                outputEXE(WD_EXEwarp.read().to_uint());
            } else {
                writeExe(View());
            }
        }
        if (!WD_LSUstall.read()) {
            if (WD_LSUvalid.read()) {
                outputLSU(WD_LSUwarp.read().to_uint());
            } else {
                writeLsu(0);
            }
        }
    }
    // Both outputs at their rest values and no dispatch: the next edges
    // change nothing. Sleep until a dispatch appears (or reset), then
    // take the edge after it as ever; a wake-up at a clock edge's own
    // delta is that edge.
    if (!rst.read() && !exeOut_.diverged && exeOut_.nextPC == 0 && exeOut_.RPC == 0 &&
        exeOut_.mask == 0 && lsuOut_ == 0 && !WD_EXEvalid.read() && !WD_LSUvalid.read())
        outputSleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= WD_EXEvalid.posedge_event();
            wake |= WD_LSUvalid.posedge_event();
            wake |= rst.posedge_event();
        });
}

void SM_SIMT_Stack::outputEXE(unsigned w) { writeExe(preEdgeView(w)); }

void SM_SIMT_Stack::outputLSU(unsigned w) { writeLsu(preEdgeView(w).mask); }

void SM_SIMT_Stack::writeExe(const View& v) {
    if (v.diverged != exeOut_.diverged) SIMT_diverged.write(v.diverged);
    if (v.nextPC != exeOut_.nextPC) SIMT_nextPC.write(v.nextPC);
    if (v.RPC != exeOut_.RPC) SIMT_RPC.write(v.RPC);
    if (v.mask != exeOut_.mask) SIMT_EXEmask.write(v.mask);
    exeOut_ = v;
}

void SM_SIMT_Stack::writeLsu(uint32_t mask) {
    if (mask != lsuOut_) SIMT_LSUmask.write(mask);
    lsuOut_ = mask;
}

void SM_SIMT_Stack::resetOutputs() {
    writeExe(View());
    writeLsu(0);
}
