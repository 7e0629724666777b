// SIMT stack: divergent branches (fall-through path first), reconvergence
// at the marker, nested divergence, uniform jumps, warp restarts after exit,
// the output hold while a unit stalls, and the refused push on a full stack.
#include <cstdint>
#include <sstream>
#include <string>

#include "support/Script_Driver.h"
#include "sm/front_end/SM_SIMT_Stack.h"

namespace {

// Inputs of one cycle; everything not set is 0.
struct In {
    bool init = false;
    unsigned initWarp = 0;
    uint32_t initMask = 0;
    bool exeStall = false, exeValid = false, lsuStall = false, lsuValid = false;
    unsigned exeWarp = 0, lsuWarp = 0;
    bool diverge = false, reconv = false, jump = false;
    unsigned wbWarp = 0;
    uint64_t X = 0, T = 0, R = 0;
    uint32_t M = 0;
};

struct Out {
    bool diverged;
    uint64_t nextPC, RPC;
    uint32_t exeMask, lsuMask;
};

class Bench {
public:
    Bench(ScriptDriver& d, SM_SIMT_Stack& s) : d_(d), h_(d.h), s_(s) {}

    // Drives one cycle and returns the outputs written at the edge ending it.
    Out cycle(const In& in) {
        h_.init_stackValid.write(in.init);
        h_.init_warpID.write(in.initWarp);
        h_.init_mask.write(in.initMask);
        h_.WD_EXEstall.write(in.exeStall);
        h_.WD_EXEvalid.write(in.exeValid);
        h_.WD_EXEwarp.write(in.exeWarp);
        h_.WD_LSUstall.write(in.lsuStall);
        h_.WD_LSUvalid.write(in.lsuValid);
        h_.WD_LSUwarp.write(in.lsuWarp);
        h_.WB_diverge.write(in.diverge);
        h_.WB_reconv.write(in.reconv);
        h_.WB_jump.write(in.jump);
        h_.WB_warp.write(in.wbWarp);
        h_.WB_nextPC.write(in.X);
        h_.WB_targetPC.write(in.T);
        h_.WB_reconvPC.write(in.R);
        h_.WB_mask.write(in.M);
        d_.step();
        d_.settle();
        return {h_.SIMT_diverged.read(), h_.SIMT_nextPC.read().to_uint64(),
                h_.SIMT_RPC.read().to_uint64(), h_.SIMT_EXEmask.read().to_uint(),
                h_.SIMT_LSUmask.read().to_uint()};
    }

    void init(unsigned w, uint32_t mask) {
        In in;
        in.init = true;
        in.initWarp = w;
        in.initMask = mask;
        cycle(in);
    }
    Out split(unsigned w, uint64_t X, uint64_t T, uint64_t R, uint32_t M) {
        In in;
        in.diverge = true;
        in.wbWarp = w;
        in.X = X;
        in.T = T;
        in.R = R;
        in.M = M;
        return cycle(in);
    }
    Out reconv(unsigned w) {
        In in;
        in.reconv = true;
        in.wbWarp = w;
        in.jump = true;
        return cycle(in);
    }
    Out exe(unsigned w) {
        In in;
        in.exeValid = true;
        in.exeWarp = w;
        return cycle(in);
    }
    Out lsu(unsigned w) {
        In in;
        in.lsuValid = true;
        in.lsuWarp = w;
        return cycle(in);
    }
    unsigned top(unsigned w) const { return s_.stackOf(w).top; }
    const SM_SIMT_Stack::StackEntry& entry(unsigned w, unsigned i) const {
        return s_.stackOf(w).entry[i];
    }

private:
    ScriptDriver& d_;
    SM_Block_Harness& h_;
    SM_SIMT_Stack& s_;
};

#define CHECK_VIEW(o, div, npc, rpc, mask)   \
    do {                                     \
        Out o_ = (o);                        \
        SC_CHECK_EQ(o_.diverged, (div));     \
        SC_CHECK_EQ(o_.nextPC, (npc));       \
        SC_CHECK_EQ(o_.RPC, (rpc));          \
        SC_CHECK_EQ(o_.exeMask, (mask));     \
    } while (0)
#define CHECK_ENTRY(b, w, i, npc, rpc, m)              \
    do {                                               \
        SC_CHECK_EQ((b).entry(w, i).nextPC, uint64_t(npc)); \
        SC_CHECK_EQ((b).entry(w, i).RPC, uint64_t(rpc));    \
        SC_CHECK_EQ((b).entry(w, i).mask, uint32_t(m));     \
    } while (0)

constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kLow = 0x0000FFFFu;
constexpr uint32_t kHigh = 0xFFFF0000u;

void divergeAndReconverge(Bench& b) {
    section("uniform warp, split with the fall-through path first, reconvergence");
    b.init(3, kAll);
    CHECK_VIEW(b.exe(3), false, 0u, 0u, kAll);
    SC_CHECK_EQ(b.lsu(3).lsuMask, kAll);
    // Branch at p = 0x100: X = 0x108, T = 0x200, R = 0x300, lanes 0-15 taken.
    b.split(3, 0x108, 0x200, 0x300, kLow);
    SC_CHECK_EQ(b.top(3), 2u);
    CHECK_ENTRY(b, 3, 0, 0x300, 0, kAll);
    CHECK_ENTRY(b, 3, 1, 0x200, 0x300, kLow);
    CHECK_ENTRY(b, 3, 2, 0x108, 0x300, kHigh);
    CHECK_VIEW(b.exe(3), true, 0x200u, 0x300u, kHigh);
    SC_CHECK_EQ(b.lsu(3).lsuMask, kHigh);

    section("nested split with the same reconvergence PC");
    // Inside the fall-through path (lanes 16-31): X' = 0x118, T' = 0x180,
    // R = 0x300, lanes 16-23 taken: top entry rewritten, one push.
    b.split(3, 0x118, 0x180, 0x300, 0x00FF0000u);
    SC_CHECK_EQ(b.top(3), 3u);
    CHECK_ENTRY(b, 3, 2, 0x180, 0x300, 0x00FF0000u);
    CHECK_ENTRY(b, 3, 3, 0x118, 0x300, 0xFF000000u);
    CHECK_VIEW(b.exe(3), true, 0x180u, 0x300u, 0xFF000000u);

    section("reconvergence at the marker pops one entry at a time");
    b.reconv(3);
    CHECK_VIEW(b.exe(3), true, 0x200u, 0x300u, 0x00FF0000u);
    b.reconv(3);
    CHECK_VIEW(b.exe(3), true, 0x300u, 0x300u, kLow);
    b.reconv(3);
    CHECK_VIEW(b.exe(3), false, 0u, 0u, kAll);
    // An unmatched reconvergence at the base entry changes nothing.
    b.reconv(3);
    SC_CHECK_EQ(b.top(3), 0u);
    CHECK_VIEW(b.exe(3), false, 0u, 0u, kAll);
}

void oneSidedSplits(Bench& b) {
    section("target or fall-through at the reconvergence PC, uniform jump");
    b.init(7, kAll);
    // T = R from the base: one push, only the not-taken lanes run first.
    b.split(7, 0x48, 0x80, 0x80, 0x0000000Fu);
    SC_CHECK_EQ(b.top(7), 1u);
    CHECK_ENTRY(b, 7, 0, 0x80, 0, kAll);
    CHECK_ENTRY(b, 7, 1, 0x48, 0x80, 0xFFFFFFF0u);
    // Inside it, X = R with the same R: the top entry keeps the taken lanes.
    b.split(7, 0x80, 0x60, 0x80, 0x000000F0u);
    SC_CHECK_EQ(b.top(7), 1u);
    CHECK_ENTRY(b, 7, 1, 0x60, 0x80, 0x000000F0u);
    // T = R with the same R: the fall-through lanes stay, no push.
    b.split(7, 0x68, 0x80, 0x80, 0x00000030u);
    SC_CHECK_EQ(b.top(7), 1u);
    CHECK_ENTRY(b, 7, 1, 0x68, 0x80, 0x000000C0u);
    b.reconv(7);
    CHECK_VIEW(b.exe(7), false, 0u, 0u, kAll);
    // X = R from the base: one push of the taken path.
    b.split(7, 0x108, 0x400, 0x108, 0x00000003u);
    SC_CHECK_EQ(b.top(7), 1u);
    CHECK_ENTRY(b, 7, 0, 0x108, 0, kAll);
    CHECK_ENTRY(b, 7, 1, 0x400, 0x108, 0x00000003u);
    b.reconv(7);
    // A uniform jump (all lanes taken) is no split and leaves the stack.
    In jump;
    jump.jump = true;
    jump.wbWarp = 7;
    jump.T = 0x900;
    b.cycle(jump);
    SC_CHECK_EQ(b.top(7), 0u);
    CHECK_VIEW(b.exe(7), false, 0u, 0u, kAll);
}

void exitAndRestart(Bench& b) {
    section("a warp that exits diverged starts again from its base entry");
    b.init(9, kAll);
    b.split(9, 0x108, 0x200, 0x300, kLow);
    SC_CHECK_EQ(b.top(9), 2u);
    // The exit leaves the stack; the next start of warp 9 reinitialises it.
    b.init(9, 0x00000007u);
    SC_CHECK_EQ(b.top(9), 0u);
    CHECK_VIEW(b.exe(9), false, 0u, 0u, 0x00000007u);
}

void holdAndPairing(Bench& b) {
    section("stall holds each side; outputs from the stack before the edge");
    b.init(1, 0x000000FFu);
    b.init(2, 0x0000FF00u);
    In in;
    in.exeValid = true;
    in.exeWarp = 1;
    in.lsuValid = true;
    in.lsuWarp = 2;
    Out o = b.cycle(in);
    SC_CHECK_EQ(o.exeMask, 0x000000FFu);
    SC_CHECK_EQ(o.lsuMask, 0x0000FF00u);
    // Execution side stalls for three cycles while warp 1 splits; the load/
    // store side goes on (warp 1 now, then nothing).
    In stall;
    stall.exeStall = true;
    stall.exeWarp = 2;  // ignored while stalled
    stall.diverge = true;
    stall.wbWarp = 1;
    stall.X = 0x18;
    stall.T = 0x40;
    stall.R = 0x80;
    stall.M = 0x0000000Fu;
    stall.lsuValid = true;
    stall.lsuWarp = 1;
    o = b.cycle(stall);
    CHECK_VIEW(o, false, 0u, 0u, 0x000000FFu);
    SC_CHECK_EQ(o.lsuMask, 0x000000FFu);  // split seen from the next edge on
    stall.diverge = false;
    o = b.cycle(stall);
    CHECK_VIEW(o, false, 0u, 0u, 0x000000FFu);
    SC_CHECK_EQ(o.lsuMask, 0x000000F0u);
    stall.lsuValid = false;
    stall.lsuStall = true;  // load/store side holds its own value
    o = b.cycle(stall);
    CHECK_VIEW(o, false, 0u, 0u, 0x000000FFu);
    SC_CHECK_EQ(o.lsuMask, 0x000000F0u);
    // Dispatch of warp 1 at the edge at which it reconverges: the outputs
    // still show the stack from before that edge.
    In same;
    same.exeValid = true;
    same.exeWarp = 1;
    same.reconv = true;
    same.wbWarp = 1;
    o = b.cycle(same);
    CHECK_VIEW(o, true, 0x40u, 0x80u, 0x000000F0u);
    SC_CHECK_EQ(o.lsuMask, 0u);
    o = b.exe(1);
    CHECK_VIEW(o, true, 0x80u, 0x80u, 0x0000000Fu);
    // No dispatch, no stall: everything drops to 0.
    o = b.cycle(In());
    CHECK_VIEW(o, false, 0u, 0u, 0u);
    SC_CHECK_EQ(o.lsuMask, 0u);
    b.reconv(1);
}

void fullStack(Bench& b) {
    section("a split that would overflow the stack is refused with a diagnostic");
    b.init(5, kAll);
    // 31 two-push splits with fresh reconvergence PCs: top 62.
    uint64_t pc = 0x1000;
    for (int i = 0; i < 31; ++i, pc += 0x100) b.split(5, pc + 8, pc + 0x40, pc + 0x80, 1u);
    SC_CHECK_EQ(b.top(5), 62u);
    std::ostringstream log;
    std::streambuf* old = std::cout.rdbuf(log.rdbuf());
    b.split(5, pc + 8, pc + 0x40, pc + 0x80, 1u);  // needs 2: refused
    std::cout.rdbuf(old);
    SC_CHECK_EQ(b.top(5), 62u);
    SC_CHECK(log.str().find(" [ERROR] (SIMT0): stack overflow, warp = 5, divergence refused.") !=
             std::string::npos);
    SC_CHECK_EQ(log.str().size() > 12 && log.str()[0] == ' ', true);  // time right-aligned
    // One push still fits (T = R): top 63; the next one is refused.
    b.split(5, pc + 8, pc + 0x80, pc + 0x80, 1u);
    SC_CHECK_EQ(b.top(5), 63u);
    old = std::cout.rdbuf(log.rdbuf());
    b.split(5, pc + 0x88, pc + 0xC0, pc + 0xC0, 1u);
    std::cout.rdbuf(old);
    SC_CHECK_EQ(b.top(5), 63u);
    // The base entry was never overwritten.
    CHECK_ENTRY(b, 5, 0, 0x1080, 0, kAll);
}

void resetTops(ScriptDriver& d, Bench& b) {
    section("reset drops every stack to its base entry and the outputs to 0");
    b.init(4, kAll);
    b.split(4, 0x108, 0x200, 0x300, kLow);
    d.h.rst.write(true);
    In in;
    in.exeValid = true;
    in.exeWarp = 4;
    Out o = b.cycle(in);
    CHECK_VIEW(o, false, 0u, 0u, 0u);
    d.h.rst.write(false);
    b.cycle(In());
    SC_CHECK_EQ(b.top(4), 0u);
    CHECK_VIEW(b.exe(4), false, 0u, 0u, kAll);
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    auto* stack = h.add<SM_SIMT_Stack>("SM_SIMT_Stack_module");
    ScriptDriver d("driver", h, [&] {
        Bench b(d, *stack);
        d.h.rst.write(true);
        b.cycle(In());
        b.cycle(In());
        d.h.rst.write(false);
        divergeAndReconverge(b);
        oneSidedSplits(b);
        exitAndRestart(b);
        holdAndPairing(b);
        fullStack(b);
        resetTops(d, b);
    });
    return runScript();
}
