// Instruction fetch unit: which warp gets the word (greedy, then oldest
// first; by prefetch state under prefetch priority), the line request as a
// level held while the cache is busy, and warps redirected by jumps and
// exits.
#include <cstdint>
#include <initializer_list>

#include <systemc>

#include "fe1_bench.h"
#include "sm/front_end/SM_Instruction_Fetch_Unit.h"

using namespace sc_core;

namespace {

constexpr uint64_t kLine = 0x1000;
uint64_t word(unsigned i) { return 0xAA00 + i; }

void presentLine(SM_Block_Harness& h, uint64_t addr) {
    h.IC_valid.write(true);
    h.IC_addr.write(addr);
    for (unsigned i = 0; i < 8; ++i) h.IC_data[i].write(word(i) + (addr << 4));
}

void startWarp(Fe1Bench& b, unsigned w, uint64_t pc) {
    b.h.init_valid.write(true);
    b.h.init_warpID.write(w);
    b.h.init_PC.write(pc);
    b.tick();
    b.h.init_valid.write(false);
}

// Only the listed warps can take a word (slot 0 free), all others are full.
void onlyFree(SM_Block_Harness& h, std::initializer_list<unsigned> warps, unsigned slot = 0) {
    for (unsigned w = 0; w < 48; ++w) h.IB_freeSlot[w].write(4);
    for (unsigned w : warps) h.IB_freeSlot[w].write(slot);
}

// Holds the inputs for two edges and returns the warp served (-1: none).
int served(Fe1Bench& b) {
    b.tick(2);
    return b.h.IF_valid.read() ? static_cast<int>(b.h.IF_warp.read().to_uint()) : -1;
}

void choice(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    SC_CHECK_EQ(h.IF_warp.read(), 0u);
    presentLine(h, kLine);
    onlyFree(h, {});
    for (unsigned w : {0u, 3u, 7u, 9u, 12u, 20u, 39u, 40u, 45u}) startWarp(b, w, kLine);

    // Greedy on the warp served last, else the first from the oldest.
    struct Row {
        std::initializer_list<unsigned> free;
        unsigned oldest;
        int expected;
    };
    const Row rows[] = {
        {{0, 45}, 40, 0},   // after reset warp 0 wins the greedy step
        {{3, 45}, 40, 45},  // last served not a candidate: first from 40
        {{3, 39}, 40, 3},   // wraps
        {{3, 39}, 38, 3},   // greedy: last served keeps it
        {{39, 45}, 40, 45},
        {{}, 40, -1},       // nothing to fetch
        {{3, 45}, 0, 45},   // after idle cycles the last served still wins
    };
    for (const Row& r : rows) {
        onlyFree(h, r.free);
        h.oldest_warpID.write(r.oldest);
        SC_CHECK_EQ(served(b), r.expected);
    }
    SC_CHECK_EQ(h.IF_warp.read(), 45u);  // kept through the idle row

    // The word at PC + 8 x free slot.
    onlyFree(h, {45}, 3);
    SC_CHECK_EQ(served(b), 45);
    SC_CHECK_EQ(h.IF_PC.read(), kLine + 24);
    SC_CHECK_EQ(h.IF_inst.read(), word(3) + (kLine << 4));

    // Prefetch priority: state 2, then 1, 0, 3, round robin from PF_warp;
    // no greedy step.
    struct PfRow {
        std::initializer_list<unsigned> free;
        unsigned pfWarp;
        int expected;
    };
    const unsigned state[48] = {0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 1, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0};
    for (unsigned w = 0; w < 48; ++w) h.PF_warpStatus[w].write(state[w]);
    h.PF_valid.write(true);
    const PfRow pfRows[] = {
        {{3, 7, 9, 12}, 8, 9},
        {{3, 7, 9, 12}, 10, 7},
        {{3, 12}, 8, 12},
        {{3, 45}, 8, 3},   // state 3 only when nothing else; 45 was last
        {{45}, 8, 45},
    };
    for (const PfRow& r : pfRows) {
        onlyFree(h, r.free);
        h.PF_warp.write(r.pfWarp);
        SC_CHECK_EQ(served(b), r.expected);
    }
    h.PF_valid.write(false);
    for (unsigned w = 0; w < 48; ++w) h.PF_warpStatus[w].write(0);
}

void lineRequests(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    presentLine(h, kLine);
    onlyFree(h, {});
    h.PF_warp.write(5);
    h.oldest_warpID.write(5);
    startWarp(b, 5, 0x2010);
    startWarp(b, 6, 0x1038);
    startWarp(b, 7, 0x3000);
    // Warp 5 (PF_warp) can take a word at 0x2010, not in the line: it
    // decides alone, although warp 6 is served from the presented line.
    onlyFree(h, {5, 6});
    b.tick(2);
    SC_CHECK(h.IF_req.read());
    SC_CHECK_EQ(h.IF_reqAddr.read(), 0x2000u);
    SC_CHECK_EQ(h.IF_warp.read(), 6u);
    SC_CHECK(h.IF_valid.read());

    // While the cache is busy the request stays, whatever the warps want.
    h.IC_busy.write(true);
    onlyFree(h, {7});
    h.PF_warp.write(7);
    b.tick(3);
    SC_CHECK(h.IF_req.read());
    SC_CHECK_EQ(h.IF_reqAddr.read(), 0x2000u);
    // Cache free again: warp 7's line.
    h.IC_busy.write(false);
    b.tick(2);
    SC_CHECK(h.IF_req.read());
    SC_CHECK_EQ(h.IF_reqAddr.read(), 0x3000u);

    // PF_warp's word already presented: no request.
    presentLine(h, 0x3000);
    b.tick(2);
    SC_CHECK(!h.IF_req.read());
    SC_CHECK_EQ(h.IF_warp.read(), 7u);
    SC_CHECK_EQ(h.IF_inst.read(), word(0) + (uint64_t{0x3000} << 4));

    // PF_warp's window full and the presented line serves nobody: the first
    // warp from PF_warp that can take a word gets a request (wrapping).
    h.PF_warp.write(7);
    onlyFree(h, {5, 6});
    b.tick(2);
    SC_CHECK(h.IF_req.read());
    SC_CHECK_EQ(h.IF_reqAddr.read(), 0x2000u);
    // The line serves warp 6: no request, line kept.
    presentLine(h, 0x1000);
    b.tick(2);
    SC_CHECK(!h.IF_req.read());

    // PF_warp redirected in this cycle: no request for it.
    h.PF_warp.write(5);
    h.WB_jump.write(true);
    h.WB_warp.write(5);
    h.WB_targetPC.write(0x5000);
    b.tick();
    h.WB_jump.write(false);
    b.tick();
    SC_CHECK(!h.IF_req.read());
    // From the next edge on it asks for its target line.
    b.tick();
    SC_CHECK(h.IF_req.read());
    SC_CHECK_EQ(h.IF_reqAddr.read(), 0x5000u);
}

void redirects(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    presentLine(h, kLine);
    onlyFree(h, {});
    h.PF_warp.write(0);
    h.oldest_warpID.write(0);
    startWarp(b, 1, kLine);
    startWarp(b, 2, kLine + 8);
    // A warp is not served at the edge at which it starts.
    onlyFree(h, {1, 2});
    h.init_valid.write(true);
    h.init_warpID.write(3);
    h.init_PC.write(kLine);
    h.IB_freeSlot[3].write(0);
    b.tick();
    h.init_valid.write(false);
    onlyFree(h, {3});
    b.tick();
    // At the start edge warp 3 had a free slot in the line but was not
    // served; it is from the next edge on.
    SC_CHECK(!h.IF_valid.read() || h.IF_warp.read() != 3u);
    b.tick();
    SC_CHECK(h.IF_valid.read());
    SC_CHECK_EQ(h.IF_warp.read(), 3u);

    // Issue moves the PC by 8: warp 1's fetch address follows.
    onlyFree(h, {1});
    h.WS_issueValid.write(true);
    h.WS_issueWarp.write(1);
    b.tick();
    h.WS_issueValid.write(false);
    b.tick(2);
    SC_CHECK_EQ(h.IF_warp.read(), 1u);
    SC_CHECK_EQ(h.IF_PC.read(), kLine + 8);

    // Jump: not a candidate in the cycle of the jump, then fetched at the
    // target (inside the line here), issue of the same cycle overridden.
    h.WB_jump.write(true);
    h.WB_warp.write(1);
    h.WB_targetPC.write(kLine + 0x30);
    h.WS_issueValid.write(true);
    h.WS_issueWarp.write(1);
    b.tick();
    h.WB_jump.write(false);
    h.WS_issueValid.write(false);
    b.tick();
    SC_CHECK(!h.IF_valid.read());
    b.tick();
    SC_CHECK(h.IF_valid.read());
    SC_CHECK_EQ(h.IF_PC.read(), kLine + 0x30);
    SC_CHECK_EQ(h.IF_inst.read(), word(6) + (kLine << 4));

    // Exit: the warp is never served or requested for again.
    h.WB_exit.write(true);
    h.WB_warp.write(1);
    b.tick();
    h.WB_exit.write(false);
    b.tick();
    SC_CHECK(!h.IF_valid.read());
    h.PF_warp.write(1);
    h.IC_valid.write(false);
    b.tick(3);
    SC_CHECK(!h.IF_valid.read());
    SC_CHECK(!h.IF_req.read());

    // A start PC outside the system window: one error line, the slot stays
    // empty (no word, no request).
    {
        CoutCapture cap;
        h.init_valid.write(true);
        h.init_warpID.write(4);
        h.init_PC.write(0x8000000);
        b.tick();
        h.init_valid.write(false);
        onlyFree(h, {4});
        h.PF_warp.write(4);
        b.tick(3);
        SC_CHECK(!h.IF_req.read());
        SC_CHECK(!h.IF_valid.read());
        SC_CHECK_EQ(CoutCapture::count(cap.text(), " [ERROR] (IF0): wrong PC = "), 1u);
        SC_CHECK_EQ(CoutCapture::count(cap.text(), " when initializing."), 1u);
    }
    b.reset();
    SC_CHECK(!h.IF_valid.read());
    SC_CHECK_EQ(h.IF_PC.read(), 0u);
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Instruction_Fetch_Unit>("SM_Instruction_Fetch_Unit_module");
    Fe1Bench bench("bench", h, [](Fe1Bench& b) {
        choice(b);
        lineRequests(b);
        redirects(b);
    });
    sc_start();
    return sc_check::finish();
}
