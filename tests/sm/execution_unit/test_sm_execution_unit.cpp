// Execution unit frame: timing of both paths, the hold under a write-back
// stall, execution exactly once, the pipeline's stage holds, reset, the
// control-flow results of BRA, BARRIER and EXIT, instructions of neither
// path, and the integer multiply/divide family.
#include <cstdint>
#include <string>
#include <vector>

#include "eu_bench.h"
#include "sm/decoder/Instruction_Encoding.h"

using namespace eu_tb;

namespace {

// Destination class that the builders write into dstClass[0] and that results which write a
// register are expected to carry back in cls[0]; the tests read 0 in cls[0] as no register
// written.
constexpr unsigned kDreg = 3;

// Builds a NOP for one warp and leaves every other field at the Instr default; it takes the
// single-cycle path and its result arrives on set 0.
Instr nop(unsigned warp) {
    Instr in;
    in.opcode = isa::OP_NOP;
    in.warp = warp;
    return in;
}

// A u64 multiply whose lane-0 result is tag * 1.
Instr mul(unsigned warp, uint64_t tag = 1) {
    // Sources 0 and 1 are filled in every lane, so every lane's product equals tag. pipelineTiming
    // reads lane 31 for that reason, and exactlyOnceUnderStalls identifies each MUL by its tag.
    // The destination is slot 0, register 9.
    Instr in;
    in.opcode = isa::OP_MUL;
    in.srcType = isa::TYPE_U64;
    in.warp = warp;
    in.dstClass[0] = kDreg;
    in.dstReg[0] = 9;
    in.all(0, tag).all(1, 1);
    return in;
}

// A bubble carries no instruction. exactlyOnceUnderStalls expects no result for it, and
// pipelineSqueeze expects it to leave an empty holding register.
Instr bubble() {
    Instr in;
    in.bubble = true;
    return in;
}

// ------------------------------------------------------------ single-cycle path

void singleCycleTiming(Bench& b) {
    section("single-cycle path: timing and result format");
    Instr in = nop(5);
    in.exeMask = 0x0000FFFFu;
    in.dstClass[0] = kDreg;  // NOP writes no register whatever the bundle says
    in.dstReg[0] = 4;
    // A single-cycle result is taken two edges after its offer: offered at edge 100, it is taken
    // at 102. The reported mask equals the exeMask given here.
    Taken t = b.executeOne(in);
    SC_CHECK_EQ(t.set, 0u);
    SC_CHECK_EQ(t.edge, b.lastOffer + 2);
    SC_CHECK_EQ(t.warp, 5u);
    SC_CHECK_EQ(t.mask, 0x0000FFFFu);
    // Every control-flow flag, PC and lane datum must be zero. A NOP result carries only set, warp
    // and mask, even with a destination on the bundle.
    bool allZero = !t.ctrlFlow && !t.barrier && !t.exit && !t.jump && !t.diverge && !t.reconv &&
                   t.nextPC == 0 && t.targetPC == 0 && t.reconvPC == 0;
    // Four destination slots, each with 32 lanes of data.
    for (unsigned j = 0; j < 4; ++j) {
        allZero = allZero && t.cls[j] == 0 && t.reg[j] == 0;
        for (unsigned i = 0; i < 32; ++i) allZero = allZero && t.data[j][i] == 0;
    }
    SC_CHECK(allZero);

    // Back to back: one result per edge.
    std::vector<Taken> r = b.execute({nop(1), nop(2), nop(3)});
    SC_CHECK_EQ(r.size(), 3u);
    for (unsigned k = 0; k < r.size(); ++k) {
        SC_CHECK_EQ(r[k].warp, k + 1);
        // Three NOPs offered on consecutive edges are taken on consecutive edges in the same warp
        // order, so the path accepts one instruction per edge.
        SC_CHECK_EQ(r[k].edge, r[0].edge + long(k));
    }
    // The set is empty once taken.
    SC_CHECK(!b.h.EXE_WB_valid[0].read());
}

void busyFollowsStall(Bench& b) {
    section("EXE_busy follows WB_EXEstall within the time step");
    // The start time is kept to show at the end that no clock edge passed, so EXE_busy must follow
    // WB_EXEstall without waiting for an edge.
    const sc_core::sc_time now = sc_core::sc_time_stamp();
    b.h.WB_EXEstall.write(true);
    // Two delta cycles are needed: the first makes the written stall visible, and the second lets
    // the unit's process drive EXE_busy in response.
    sc_core::wait(sc_core::SC_ZERO_TIME);
    sc_core::wait(sc_core::SC_ZERO_TIME);
    SC_CHECK(b.h.EXE_busy.read());
    b.h.WB_EXEstall.write(false);
    sc_core::wait(sc_core::SC_ZERO_TIME);
    sc_core::wait(sc_core::SC_ZERO_TIME);
    SC_CHECK(!b.h.EXE_busy.read());
    SC_CHECK(sc_core::sc_time_stamp() == now);
}

void singleCycleHold(Bench& b) {
    section("single-cycle path: hold while the write-back unit stalls");
    // First NOP taken at o+1; the stall is on for the edges o+2 .. o+4.
    const long o = b.edge() + 1;
    // The script maps an absolute edge number to the stall value. Clearing it afterwards lets the
    // later tests run without stalls.
    b.stallScript = [o](long e) { return e >= o + 1 && e <= o + 3; };
    std::vector<Taken> r = b.execute({nop(11), nop(12), nop(13)});
    b.stallScript = nullptr;
    SC_CHECK_EQ(r.size(), 3u);
    if (r.size() == 3) {
        // The held result is taken at the first edge without stall, and the
        // offered one is taken there and delivered one edge later.
        SC_CHECK_EQ(r[0].warp, 11u);
        // Without a stall the first NOP would be taken at o+2. Three stalled edges push it to o+5,
        // and the other two follow one edge apart at o+6 and o+7, with none lost or doubled.
        SC_CHECK_EQ(r[0].edge, o + 5);
        SC_CHECK_EQ(r[1].warp, 12u);
        SC_CHECK_EQ(r[1].edge, o + 6);
        SC_CHECK_EQ(r[2].warp, 13u);
        SC_CHECK_EQ(r[2].edge, o + 7);
    }
}

// ------------------------------------------------------------ exactly once

void exactlyOnceUnderStalls(Bench& b) {
    section("every instruction exactly once under random stalls, both paths");
    // Sixty instructions cycle through five kinds by k % 5. MULs (0 and 3) go to set 1, while NOPs
    // (1) and opcodes of neither path (2) go to set 0. Bubbles (4) give nothing. The warp number
    // equals the list index, so warp order is issue order.
    std::vector<Instr> list;
    for (unsigned k = 0; k < 60; ++k) {
        switch (k % 5) {
        case 0: case 3: list.push_back(mul(k, 1000 + k)); break;
        case 1: list.push_back(nop(k)); break;
        // For k % 5 == 2, k alternates in parity (2, 7, 12, ...), so opcodes 1 and 200 alternate.
        case 2: { Instr in = nop(k); in.opcode = (k % 2) ? 1 : 200; list.push_back(in); break; }
        default: list.push_back(bubble()); break;
        }
    }
    uint32_t seed = 12345;
    std::vector<bool> pattern(400);
    for (auto&& p : pattern) {
        // A linear congruential step with a fixed seed gives the same stall pattern on every run.
        // Taking the bits from 16 upward modulo 3 stalls about one edge in three.
        seed = seed * 1103515245u + 12345u;
        p = ((seed >> 16) % 3) == 0;
    }
    const long base = b.edge();
    // Edges before base or past the 400 entries never stall. stallScript is cleared before
    // pattern, captured by reference, goes out of scope.
    b.stallScript = [base, &pattern](long e) {
        long k = e - base;
        return k >= 0 && k < long(pattern.size()) && pattern[k];
    };
    std::vector<Taken> r = b.execute(list);
    b.stallScript = nullptr;

    // Indexed by warp. Warps run 0..59, so 64 entries are enough.
    unsigned seen[64] = {};
    long lastEdge[2] = {-1, -1};
    unsigned lastWarp[2] = {0, 0};
    bool ordered = true, setOrder = true;
    for (size_t n = 0; n < r.size(); ++n) {
        const Taken& t = r[n];
        ++seen[t.warp];
        // Within each set, warps must strictly rise. A lastEdge of -1 marks a set that has no
        // result yet.
        if (lastEdge[t.set] >= 0 && t.warp <= lastWarp[t.set]) ordered = false;
        lastEdge[t.set] = t.edge;
        lastWarp[t.set] = t.warp;
        // Set 1 is taken ahead of set 0 at one edge.
        if (n > 0 && r[n - 1].edge == t.edge && !(r[n - 1].set == 1 && t.set == 0)) setOrder = false;
        // Only MULs reach set 1, and each carries 1000 + warp in lane 0.
        if (t.set == 1) SC_CHECK_EQ(t.data[0][0], 1000u + t.warp);
    }
    SC_CHECK(ordered);
    SC_CHECK(setOrder);
    for (unsigned k = 0; k < 60; ++k) {
        // Bubbles (k % 5 == 4) must be absent, and every other warp must be seen exactly once. The
        // check runs only on a mismatch, so a failure reports the actual count.
        const unsigned want = (k % 5 == 4) ? 0 : 1;
        if (seen[k] != want) SC_CHECK_EQ(seen[k], want);
    }
}

// ------------------------------------------------------------ pipeline

void pipelineTiming(Bench& b) {
    section("pipeline: timing and order against the single-cycle path");
    std::vector<Taken> r = b.execute({mul(1, 7), mul(2, 8), mul(3, 9), mul(4, 10)});
    SC_CHECK_EQ(r.size(), 4u);
    for (unsigned k = 0; k < r.size(); ++k) {
        SC_CHECK_EQ(r[k].set, 1u);
        SC_CHECK_EQ(r[k].warp, k + 1);
        // lastOffer is the fourth offer, so the first was lastOffer - 3. Each MUL is taken five
        // edges after its offer: offers at 97..100 give results at 102..105, one per edge.
        SC_CHECK_EQ(r[k].edge, b.lastOffer - 3 + 5 + long(k));
        SC_CHECK_EQ(r[k].cls[0], kDreg);
        SC_CHECK_EQ(r[k].reg[0], 9u);
        // Lane 31 holds 7 + k, which shows the last lane is computed too.
        SC_CHECK_EQ(r[k].data[0][31], 7u + k);
        SC_CHECK_EQ(r[k].cls[1] + r[k].cls[2] + r[k].cls[3], 0u);
        SC_CHECK(!r[k].ctrlFlow);
    }
    // A single-cycle instruction taken after a multi-cycle one passes it.
    r = b.execute({mul(20), nop(21)});
    SC_CHECK_EQ(r.size(), 2u);
    if (r.size() == 2) {
        SC_CHECK_EQ(r[0].warp, 21u);
        SC_CHECK_EQ(r[1].warp, 20u);
        SC_CHECK_EQ(r[1].edge - r[0].edge, 2);
    }
}

void pipelineSqueeze(Bench& b) {
    section("pipeline: bubbles squeeze out under a stall");
    const long o = b.edge() + 1;  // first offer
    // Set 1 = MUL1, HR2 = MUL2, HR1 empty, HR0 = MUL3 after edge o+4; the
    // stall is on from edge o+5 to o+7; MUL4, offered at o+4, waits.
    b.stallScript = [o](long e) { return e >= o + 4 && e <= o + 6; };
    // Loading the queue directly and stepping with cycles() lets the test inspect the holding
    // registers between edges.
    for (const Instr& in : {mul(1), mul(2), bubble(), mul(3), mul(4)}) b.queue.push_back(in);
    b.taken.clear();
    b.cycles(6);  // edges o .. o+5: the state after edge o+4
    // HR0 receives an instruction first and HR2 is the last stage before set 1, as the warp
    // numbers checked below show.
    auto hr = [&](unsigned n) { return b.eu.holdingRegister[n].valid.read(); };
    auto hrWarp = [&](unsigned n) { return b.eu.holdingRegister[n].warpID.read().to_uint(); };
    SC_CHECK(b.h.EXE_WB_valid[1].read() && b.h.EXE_WB_warp[1].read() == 1);
    SC_CHECK(hr(2) && hrWarp(2) == 2);
    SC_CHECK(!hr(1));
    SC_CHECK(hr(0) && hrWarp(0) == 3);
    b.cycles(1);  // after edge o+5, stalled: HR1 takes HR0, HR0 empties
    SC_CHECK(b.h.EXE_WB_valid[1].read() && b.h.EXE_WB_warp[1].read() == 1);
    SC_CHECK(hr(2) && hrWarp(2) == 2);
    SC_CHECK(hr(1) && hrWarp(1) == 3);
    SC_CHECK(!hr(0));
    b.cycles(1);  // after edge o+6: MUL4 is still on the bundle
    SC_CHECK(b.h.OC_EXE_valid.read() && b.h.OC_EXE_warp.read() == 4);
    // HR0 stays empty while MUL4 waits on the bundle through the stall.
    SC_CHECK(!hr(0) && hr(1) && hr(2));
    b.drain();
    // Five offers give four results because the bubble yields none. Warps arrive as 1..4 in order.
    SC_CHECK_EQ(b.taken.size(), 4u);
    for (unsigned k = 0; k < b.taken.size(); ++k) SC_CHECK_EQ(b.taken[k].warp, k + 1);

    section("pipeline: nothing moves when every stage is full");
    const long p = b.edge() + 1;
    // Six MULs fill set 1, HR2, HR1, HR0 and the offer. The stall covers four edges, starting once
    // all of these are full.
    b.stallScript = [p](long e) { return e >= p + 4 && e <= p + 7; };
    for (unsigned w = 1; w <= 6; ++w) b.queue.push_back(mul(w));
    b.taken.clear();
    b.cycles(6);  // edges p .. p+5: the state after edge p+4
    // Across three stalled edges the layout must not change: set 1 holds warp 1, HR2..HR0 hold
    // warps 2..4, and warp 5 stays on the offer.
    for (int k = 0; k < 3; ++k) {
        SC_CHECK(b.h.EXE_WB_warp[1].read() == 1 && hrWarp(2) == 2 && hrWarp(1) == 3 &&
                 hrWarp(0) == 4);
        SC_CHECK(b.h.OC_EXE_valid.read() && b.h.OC_EXE_warp.read() == 5);
        b.cycles(1);
    }
    b.drain();
    // Once the stall ends, all six are taken in warp order.
    SC_CHECK_EQ(b.taken.size(), 6u);
    for (unsigned k = 0; k < b.taken.size(); ++k) SC_CHECK_EQ(b.taken[k].warp, k + 1);

    section("pipeline: a stall caused by set 0 alone lets set 1 fill");
    const long q = b.edge() + 1;
    b.stallScript = [q](long e) { return e == q + 3 || e == q + 4; };
    // The bubble spaces the NOP so that it lands on set 0 while the MUL is still in HR2.
    for (const Instr& in : {mul(30), bubble(), nop(31)}) b.queue.push_back(in);
    b.taken.clear();
    b.cycles(5);  // after edge q+3: NOP on set 0, MUL in HR2, set 1 empty
    // Set 1 is empty here, so a stall that holds only set 0 must still let HR2 move onto set 1.
    SC_CHECK(b.h.EXE_WB_valid[0].read() && !b.h.EXE_WB_valid[1].read() && hr(2));
    b.cycles(1);  // after edge q+4, stalled: HR2 moves onto set 1, set 0 holds
    SC_CHECK(b.h.EXE_WB_valid[1].read() && b.h.EXE_WB_warp[1].read() == 30);
    SC_CHECK(b.h.EXE_WB_valid[0].read() && b.h.EXE_WB_warp[0].read() == 31);
    b.drain();
    // Cleared only after the last section; the two earlier scripts were each replaced by
    // assignment.
    b.stallScript = nullptr;
    SC_CHECK_EQ(b.taken.size(), 2u);
}

void resetEmpties(Bench& b) {
    section("reset empties both sets and the holding registers, not the lane results");
    // Tags 77, 78 and 79 show which MUL's lane results are left in dst0.
    for (const Instr& in : {mul(1, 77), mul(2, 78), nop(3), mul(4, 79)}) b.queue.push_back(in);
    b.cycles(3);  // the second MUL is taken at the edge at which reset rises
    b.reset(true);
    b.cycles(2);
    SC_CHECK(b.pipelineEmpty());
    SC_CHECK(!b.h.EXE_WB_ctrlFlow.read());
    // dst0 lane 0 still holds 78 from the second MUL, so reset clears validity but keeps the lane
    // results.
    SC_CHECK_EQ(b.eu.dst0[0].to_uint64(), 78u);
    b.reset(false);
    // Dropping the rest of the queue keeps nop(3) and mul(4, 79) from being offered after reset.
    b.queue.clear();
    b.cycles(1);
    // After reset falls, a fresh MUL runs with the normal five-edge latency and its own tag.
    Taken t = b.executeOne(mul(5, 80));
    SC_CHECK_EQ(t.data[0][0], 80u);
    SC_CHECK_EQ(t.edge, b.lastOffer + 5);
}

// ------------------------------------------------------------ instructions of neither path

void neitherPath(Bench& b) {
    section("opcodes of neither path complete with one empty result");
    // Each of these opcodes still yields exactly one result on set 0.
    for (unsigned op : {1u, 43u, 200u, 255u}) {
        Instr in = nop(7);
        in.opcode = op;
        // The reported mask is expected to equal this laneValid.
        in.laneValid = 0x00FF00FFu;
        in.dstClass[0] = kDreg;
        std::string out;
        std::vector<Taken> r = b.executeCaptured({in}, out);
        SC_CHECK_EQ(r.size(), 1u);
        if (r.size() != 1) continue;
        SC_CHECK_EQ(r[0].set, 0u);
        SC_CHECK_EQ(r[0].warp, 7u);
        SC_CHECK_EQ(r[0].mask, 0x00FF00FFu);
        // A destination is on the bundle, but cls[0] comes back 0 and nothing is printed.
        SC_CHECK_EQ(r[0].cls[0], 0u);
        SC_CHECK(!r[0].ctrlFlow);
        SC_CHECK_EQ(out, "");
    }
}

// ------------------------------------------------------------ branch, barrier, exit

struct BraCase {
    // cond is written into laneValid. pc, offset and reconvOffset go to sources 0, 1 and 2, and
    // rpc and simtNext become the bundle's RPC and nextPC. The fields after the expected comment
    // are compared with the result.
    const char* name;
    uint32_t cond, exeMask;
    uint64_t offset, reconvOffset;
    bool diverged;
    uint64_t rpc, simtNext;
    // expected
    uint32_t mask;
    bool jump, diverge, reconv;
    uint64_t nextPC, targetPC, reconvPC;
};

void branches(Bench& b) {
    section("BRA");
    const uint64_t pc = 0x1000;
    // nextPC is pc + 8, targetPC is pc + 8 + offset and reconvPC is pc + 8 + reconvOffset. The
    // mask is cond & exeMask. 0x0000FFFF & 0x00000FF0 = 0x00000FF0 covers every executing lane, so
    // it jumps without diverging. 0xFFFF0000 & 0x0000FFFF = 0 takes no lane, so there is no jump.
    // A partial mask diverges, and also jumps on the negative offset. Offset 1 gives zero PCs;
    // when diverged, targetPC is the bundle's nextPC 0x2220, and jump and reconv hold only when
    // RPC equals pc.
    const BraCase cases[] = {
        {"uniform", ~0u, ~0u, 0x40, 0x80, false, 0, 0, ~0u, true, false, false, pc + 8,
         pc + 8 + 0x40, pc + 8 + 0x80},
        {"uniform in a path", 0x0000FFFFu, 0x00000FF0u, 0x40, 0x80, true, 0x5000, 0x4000,
         0x00000FF0u, true, false, false, pc + 8, pc + 8 + 0x40, pc + 8 + 0x80},
        {"no lane taken", 0xFFFF0000u, 0x0000FFFFu, 0x40, 0x80, false, 0, 0, 0, false, false,
         false, pc + 8, pc + 8 + 0x40, pc + 8 + 0x80},
        {"forward split", 0x0000FFFFu, ~0u, 0x100, 64, false, 0, 0, 0x0000FFFFu, false, true,
         false, pc + 8, pc + 8 + 0x100, pc + 72},
        {"loop back branch", 0x0000FFFFu, ~0u, uint64_t(-0x40), 0, false, 0, 0, 0x0000FFFFu,
         true, true, false, pc + 8, pc + 8 - 0x40, pc + 8},
        {"negative offset wraps", ~0u, ~0u, uint64_t(-0x2000), 0x10, false, 0, 0, ~0u, true,
         false, false, pc + 8, pc + 8 - 0x2000, pc + 8 + 0x10},
        {"marker, not diverged", ~0u, ~0u, 1, 0, false, 0, 0, ~0u, false, false, false, 0, 0, 0},
        {"marker at the reconvergence PC", ~0u, 0x0000FF00u, 1, 0, true, pc, 0x2220, 0x0000FF00u,
         true, false, true, 0, 0x2220, 0},
        {"marker elsewhere", ~0u, 0x0000FF00u, 1, 0, true, pc + 8, 0x2220, 0x0000FF00u, false,
         false, false, 0, 0x2220, 0},
    };
    for (const BraCase& c : cases) {
        Instr in;
        in.opcode = isa::OP_BRA;
        in.warp = 9;
        in.laneValid = c.cond;
        in.exeMask = c.exeMask;
        in.diverged = c.diverged;
        in.RPC = c.rpc;
        in.nextPC = c.simtNext;
        in.all(0, pc).all(1, c.offset).all(2, c.reconvOffset);
        std::string out;
        std::vector<Taken> r = b.executeCaptured({in}, out);
        section(c.name);
        SC_CHECK_EQ(r.size(), 1u);
        if (r.size() != 1) continue;
        const Taken& t = r[0];
        SC_CHECK(t.ctrlFlow && !t.barrier && !t.exit);
        SC_CHECK_EQ(t.mask, c.mask);
        SC_CHECK_EQ(t.jump, c.jump);
        SC_CHECK_EQ(t.diverge, c.diverge);
        SC_CHECK_EQ(t.reconv, c.reconv);
        SC_CHECK_EQ(t.nextPC, c.nextPC);
        SC_CHECK_EQ(t.targetPC, c.targetPC);
        SC_CHECK_EQ(t.reconvPC, c.reconvPC);
        SC_CHECK_EQ(t.cls[0], 0u);
        // BRA never prints a message.
        SC_CHECK_EQ(out, "");
    }
}

void barrierAndExit(Bench& b) {
    section("BARRIER and EXIT");
    struct Case {
        unsigned opcode;
        bool diverged;
        uint64_t rpc;
        // effect is the expected barrier or exit flag for the opcode. message is the expected
        // error text, or null for none.
        bool effect, jump;
        const char* message;
    };
    const uint64_t pc = 0x2000;
    // When not diverged, the barrier or exit takes effect without a jump. When diverged with RPC
    // equal to pc, it has no effect but jumps to the bundle's nextPC. When diverged with RPC
    // elsewhere, it does neither and prints one error naming the opcode.
    const Case cases[] = {
        {isa::OP_BARRIER, false, 0, true, false, nullptr},
        {isa::OP_BARRIER, true, pc, false, true, nullptr},
        {isa::OP_BARRIER, true, pc + 16, false, false, "no SIMT Stack can cross BARRIER."},
        {isa::OP_EXIT, false, 0, true, false, nullptr},
        {isa::OP_EXIT, true, pc, false, true, nullptr},
        {isa::OP_EXIT, true, pc + 16, false, false, "no SIMT Stack can cross EXIT."},
    };
    for (const Case& c : cases) {
        Instr in;
        in.opcode = c.opcode;
        in.warp = 12;
        in.laneValid = 0xFFFF00FFu;
        // The mask is 0xFFFF00FF & 0x0F0F0F0F = 0x0F0F000F, as checked below.
        in.exeMask = 0x0F0F0F0Fu;
        in.diverged = c.diverged;
        in.RPC = c.rpc;
        // targetPC must echo this value: 0x3330 in the diverged cases and 0 otherwise.
        in.nextPC = c.diverged ? 0x3330 : 0;
        in.all(0, pc);
        std::string out;
        std::vector<Taken> r = b.executeCaptured({in}, out);
        SC_CHECK_EQ(r.size(), 1u);
        if (r.size() != 1) continue;
        const Taken& t = r[0];
        const bool isExit = c.opcode == isa::OP_EXIT;
        SC_CHECK_EQ(t.mask, 0x0F0F000Fu);
        SC_CHECK(t.ctrlFlow && t.reconv && !t.diverge);
        SC_CHECK_EQ(t.barrier, !isExit && c.effect);
        SC_CHECK_EQ(t.exit, isExit && c.effect);
        SC_CHECK_EQ(t.jump, c.jump);
        SC_CHECK_EQ(t.targetPC, in.nextPC);
        // nextPC and reconvPC are expected to add to zero.
        SC_CHECK_EQ(t.nextPC + t.reconvPC, 0u);
        if (c.message) {
            // The error appears once, after the tag " [ERROR] (EXE0): ", and ends its line. The
            // tag begins at offset 12 of the output, after a 12-character prefix.
            SC_CHECK_EQ(count_occurrences(out, " [ERROR] (EXE0): "), 1);
            SC_CHECK(out.find(std::string("): ") + c.message + "\n") != std::string::npos);
            SC_CHECK(out.size() > 12 && out.substr(12, 7) == " [ERROR");
        } else {
            SC_CHECK_EQ(out, "");
        }
    }
}

// ------------------------------------------------------------ integer multiply, divide

struct Lane {
    unsigned lane;
    // a, b and c are one lane's sources 0, 1 and 2; want is its expected data[0] value.
    uint64_t a, b, c, want;
};

struct IntCase {
    const char* name;
    unsigned opcode, type;
    std::vector<Lane> lanes;
    const char* message;  // expected once per lane that names it below
    // messages counts the expected error lines. laneValid and exeMask default to every lane.
    unsigned messages;
    uint32_t laneValid = 0xFFFFFFFFu;
    uint32_t exeMask = 0xFFFFFFFFu;
};

void integerOps(Bench& b) {
    section("integer multiply, divide and multiply-add");
    using namespace isa;
    const uint64_t M1 = ~0ull;
    // DIV u32 uses the low 32 bits, so 0x100000005 / 2 is 5 / 2 = 2, and 5 / 0x100000000 divides
    // by zero and gives 0. DIV s32 -7 / 2 truncates to -3, which is stored zero-extended as
    // 0xFFFFFFFD. 0x80000000 / -1 is out of range in s32 but gives 0 without a message in u32. In
    // the inactive-lanes case the mask is 0x5 & 0x6 = 0x4, so only lane 2 computes 9 / 3 = 3.
    // MAD24HI u32 adds 0xFFFFFFFF to 0xFFFF, the high half of 0xFFFFFF squared, wrapping to
    // 0xFFFE.
    const IntCase cases[] = {
        {"DIV u32", OP_DIV, TYPE_U32,
         {{0, 100, 7, 0, 14}, {1, 0x100000005ull, 2, 0, 2}, {2, 5, 0x100000000ull, 0, 0},
          {3, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1}},
         "divide by 0 in DIV.", 1, 0xF},
        {"DIV s32", OP_DIV, TYPE_S32,
         {{0, uint32_t(-7), 2, 0, 0xFFFFFFFDull}, {1, 0x80000000u, 0xFFFFFFFFu, 0, 0},
          {2, 7, uint32_t(-2), 0, 0xFFFFFFFDull}, {3, 0, 0, 0, 0}},
         "", 2, 0xF},
        {"DIV s32 range", OP_DIV, TYPE_S32, {{1, 0x80000000u, 0xFFFFFFFFu, 0, 0}},
         "result out of range in DIV.", 1, 0x2},
        {"DIV u32 minimum pattern", OP_DIV, TYPE_U32, {{1, 0x80000000u, 0xFFFFFFFFu, 0, 0}},
         "", 0, 0x2},
        {"DIV u64", OP_DIV, TYPE_U64, {{0, M1, 2, 0, M1 >> 1}, {5, 12, 0, 0, 0}},
         "divide by 0 in DIV.", 1, 0x21},
        {"DIV s64", OP_DIV, TYPE_S64,
         {{0, uint64_t(-9), 2, 0, uint64_t(-4)}, {1, 1ull << 63, M1, 0, 0}},
         "result out of range in DIV.", 1, 0x3},
        {"DIVI", OP_DIVI, TYPE_U32, {{4, 9, 0, 0, 0}, {5, 9, 3, 0, 3}}, "divide by 0 in DIVI.", 1,
         0x30},
        {"DIV inactive lanes", OP_DIV, TYPE_U32,
         {{0, 9, 0, 0, 0}, {1, 9, 0, 0, 0}, {2, 9, 3, 0, 3}, {3, 9, 3, 0, 0}},
         "", 0, 0x5, 0x6},
        {"REM s32", OP_REM, TYPE_S32,
         {{0, uint32_t(-7), 2, 0, 0xFFFFFFFFull}, {1, 7, uint32_t(-2), 0, 1},
          {2, 0x80000000u, 0xFFFFFFFFu, 0, 0}},
         "result out of range in REM.", 1, 0x7},
        {"REM u32", OP_REM, TYPE_U32, {{0, 7, 0, 0, 0}, {1, 0xFFFFFFFF, 10, 0, 5}},
         "divide by 0 in REM.", 1, 0x3},
        {"REM s64/u64", OP_REM, TYPE_S64, {{0, uint64_t(-7), 3, 0, uint64_t(-1)}}, "", 0, 0x1},
        {"REM u64", OP_REM, TYPE_U64, {{0, M1, 10, 0, 5}}, "", 0, 0x1},
        {"REM f32 has no case", OP_REM, TYPE_F32, {}, "illegal src data type in REM.", 2, 0x3},
        {"MUL u32", OP_MUL, TYPE_U32, {{0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1}, {1, 1ull << 40, 3, 0, 0}},
         "", 0},
        {"MUL s32", OP_MUL, TYPE_S32, {{0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1}, {1, 0xFFFFFFFF, 2, 0, 0xFFFFFFFEull}},
         "", 0},
        {"MULI u64", OP_MULI, TYPE_U64, {{0, M1, M1, 0, 1}, {1, 1ull << 40, 1ull << 30, 0, 0}}, "", 0},
        {"MULHI u32", OP_MULHI, TYPE_U32, {{0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFEull}}, "", 0},
        {"MULHI s32", OP_MULHI, TYPE_S32, {{0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFEull}}, "", 0},
        {"MULHI u64", OP_MULHI, TYPE_U64, {{0, M1, M1, 0, M1 - 1}, {1, 1ull << 63, 4, 0, 2}}, "", 0},
        {"MULHI s64", OP_MULHI, TYPE_S64, {{0, M1, M1, 0, M1 - 1}}, "", 0},
        {"MUL24 u32", OP_MUL24, TYPE_U32, {{0, 0xFF000002, 3, 0, 6}, {1, 0xFFFFFF, 0xFFFFFF, 0, 0xFE000001ull}},
         "", 0},
        {"MUL24 s32", OP_MUL24, TYPE_S32, {{0, 0x00800000, 2, 0, 0xFF000000ull}}, "", 0},
        {"MUL24HI u32", OP_MUL24HI, TYPE_U32, {{0, 0xFFFFFF, 0xFFFFFF, 0, 0xFFFF}}, "", 0},
        {"MUL24HI s32", OP_MUL24HI, TYPE_S32, {{0, 0xFFFFFF, 1, 0, 0xFFFF}, {1, 0x7FFFFF, 0x7FFFFF, 0, 0x3FFF}},
         "", 0},
        {"MAD u32", OP_MAD, TYPE_U32, {{0, 0xFFFFFFFF, 2, 0x100000005ull, 3}}, "", 0},
        {"MAD s64", OP_MAD, TYPE_S64, {{0, uint64_t(-3), 4, 5, uint64_t(-7)}}, "", 0},
        {"MAD24 u32", OP_MAD24, TYPE_U32, {{0, 0xFF000002, 3, 0x100000001ull, 7}}, "", 0},
        {"MAD24HI u32", OP_MAD24HI, TYPE_U32, {{0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFE}}, "", 0},
        {"MAD24HI s32", OP_MAD24HI, TYPE_S32, {{0, 0xFFFFFF, 1, 1, 0x10000}}, "", 0},
        {"MULHI f32 has no case", OP_MULHI, TYPE_F32, {}, "illegal src data type in MULHI.", 32},
        {"MUL24 u64 has no case", OP_MUL24, TYPE_U64, {}, "illegal src data type in MUL24.", 32},
        {"MAD b32 has no case", OP_MAD, TYPE_B32, {}, "illegal src data type in MAD.", 32},
    };
    for (const IntCase& c : cases) {
        Instr in;
        in.opcode = c.opcode;
        in.srcType = c.type;
        in.warp = 3;
        in.laneValid = c.laneValid;
        in.exeMask = c.exeMask;
        in.dstClass[0] = kDreg;
        in.dstReg[0] = 17;
        // Only the listed lanes get sources here; the other lanes keep the Instr defaults.
        for (const Lane& l : c.lanes) {
            in.src[0][l.lane] = l.a;
            in.src[1][l.lane] = l.b;
            in.src[2][l.lane] = l.c;
        }
        // What every lane holds before, for the lanes without a case.
        uint64_t previous[32];
        // Each lane's last result, read directly from the unit, for comparison in the cases that
        // list no lanes.
        for (unsigned i = 0; i < 32; ++i) previous[i] = b.eu.dst0[i].to_uint64();
        std::string out;
        std::vector<Taken> r = b.executeCaptured({in}, out);
        section(c.name);
        SC_CHECK_EQ(r.size(), 1u);
        if (r.size() != 1) continue;
        const Taken& t = r[0];
        // Every one of these operations takes the multi-cycle path and returns on set 1.
        SC_CHECK_EQ(t.set, 1u);
        SC_CHECK_EQ(t.mask, c.laneValid & c.exeMask);
        SC_CHECK_EQ(t.cls[0], kDreg);
        SC_CHECK_EQ(t.reg[0], 17u);
        for (const Lane& l : c.lanes) SC_CHECK_EQ(t.data[0][l.lane], l.want);
        // The total number of error lines must match. An empty message skips the text check, as in
        // DIV s32, where two different errors are expected.
        SC_CHECK_EQ(count_occurrences(out, " [ERROR] (EXE0): "), int(c.messages));
        if (*c.message) SC_CHECK_EQ(count_occurrences(out, c.message), int(c.messages));
        // Without a case a lane keeps its last result; DIV, DIVI and REM
        // give 0 in a lane they do not compute.
        const bool laneTest = c.opcode == OP_DIV || c.opcode == OP_DIVI || c.opcode == OP_REM;
        if (c.lanes.empty())
            for (unsigned i = 0; i < 32; ++i) {
                const bool active = (t.mask >> i) & 1u;
                // In these cases active lanes keep their previous value, while inactive lanes of
                // DIV, DIVI and REM read 0.
                SC_CHECK_EQ(t.data[0][i], (laneTest && !active) ? 0 : previous[i]);
            }
    }
}

// ------------------------------------------------------------ floating-point multi-cycle

struct FpCase {
    const char* name;
    unsigned opcode, srcType, dstType, round;
    // The ftz cases expect a subnormal result to come back as 0.
    bool ftz;
    std::vector<Lane> lanes;
    const char* message;
    unsigned messages;
    uint32_t laneValid = 0xFFFFFFFFu;
};

void floatOps(Bench& b) {
    section("floating-point multi-cycle operations");
    using namespace isa;
    // Codes for the round field: nearest, toward zero, up and down, as the case names use them.
    const unsigned RN = 0, RZ = 1, RU = 2, RD = 3;
    // IEEE single-precision bit patterns of 2.0 and 4.0.
    const uint64_t F32_2 = 0x40000000, F32_4 = 0x40800000;
    // fmaA is 1 + 2^-52 and fmaB is 1 - 2^-52, so their exact product is 1 - 2^-104. Adding fmaC
    // (-1.0) gives -2^-104 (0xB970000000000000) with one rounding. If the product is first rounded
    // to 1.0, the sum is 0, which the MAD case expects.
    const uint64_t fmaA = 0x3FF0000000000001ull, fmaB = 0x3FEFFFFFFFFFFFFEull,
                   fmaC = 0xBFF0000000000000ull;
    // SQRT 2.0 rounded up is 0x3FB504F4, one unit above the nearest, toward-zero and down results
    // of 0x3FB504F3. NRCP of +0 and -0 gives +inf and -inf. NRCP f64 of 2^1023 gives the subnormal
    // 2^-1023 (0x0008000000000000), which ftz flushes to 0. Cases with an illegal type print one
    // message per lane. "inactive lanes computed" shows that lane 7, outside laneValid 0x1, still
    // gets a result.
    const FpCase cases[] = {
        {"SQRT 4.0, near", OP_SQRT, TYPE_F32, TYPE_F32, RN, false, {{0, F32_4, 0, 0, F32_2}}, "", 0},
        {"SQRT 4.0, up", OP_SQRT, TYPE_F32, TYPE_F32, RU, false, {{0, F32_4, 0, 0, F32_2}}, "", 0},
        {"SQRT 2.0, near", OP_SQRT, TYPE_F32, TYPE_F32, RN, false, {{0, F32_2, 0, 0, 0x3FB504F3}}, "", 0},
        {"SQRT 2.0, zero", OP_SQRT, TYPE_F32, TYPE_F32, RZ, false, {{0, F32_2, 0, 0, 0x3FB504F3}}, "", 0},
        {"SQRT 2.0, down", OP_SQRT, TYPE_F32, TYPE_F32, RD, false, {{0, F32_2, 0, 0, 0x3FB504F3}}, "", 0},
        {"SQRT 2.0, up", OP_SQRT, TYPE_F32, TYPE_F32, RU, false, {{0, F32_2, 0, 0, 0x3FB504F4}}, "", 0},
        {"NSQRT 2.0, up", OP_NSQRT, TYPE_F32, TYPE_F32, RU, false, {{0, F32_2, 0, 0, 0x3FB504F4}}, "", 0},
        {"SQRT f32 to f16", OP_SQRT, TYPE_F32, TYPE_F16, RN, false, {{0, F32_2, 0, 0, 0x3DA8}}, "", 0},
        {"SQRT subnormal", OP_SQRT, TYPE_F32, TYPE_F32, RN, false, {{0, 1, 0, 0, 0x1A3504F3}}, "", 0},
        {"SQRT subnormal, ftz", OP_SQRT, TYPE_F32, TYPE_F32, RN, true, {{0, 1, 0, 0, 0}}, "", 0},
        {"NRCP f32 of zeros and 2^127", OP_NRCP, TYPE_F32, TYPE_F32, RN, false,
         {{0, 0, 0, 0, 0x7F800000}, {1, 0x80000000, 0, 0, 0xFF800000}, {2, 0x7F000000, 0, 0, 0}},
         "", 0},
        {"NRCP f64 to a subnormal", OP_NRCP, TYPE_F64, TYPE_F64, RN, false,
         {{0, 0x7FE0000000000000ull, 0, 0, 0x0008000000000000ull}}, "", 0},
        {"NRCP f64 subnormal flushed", OP_NRCP, TYPE_F64, TYPE_F64, RN, true,
         {{0, 0x7FE0000000000000ull, 0, 0, 0}}, "", 0},
        {"NRCP f16 3.0, near", OP_NRCP, TYPE_F16, TYPE_F16, RN, false, {{0, 0x4200, 0, 0, 0x3555}}, "", 0},
        {"NRCP f16 3.0, down", OP_NRCP, TYPE_F16, TYPE_F16, RD, false, {{0, 0x4200, 0, 0, 0x3555}}, "", 0},
        {"NRCP f16 3.0, up", OP_NRCP, TYPE_F16, TYPE_F16, RU, false, {{0, 0x4200, 0, 0, 0x3556}}, "", 0},
        {"NRSQRT 4.0", OP_NRSQRT, TYPE_F32, TYPE_F32, RN, false, {{0, F32_4, 0, 0, 0x3F000000}}, "", 0},
        {"NCOS 0", OP_NCOS, TYPE_F32, TYPE_F32, RN, false, {{0, 0, 0, 0, 0x3F800000}}, "", 0},
        {"NSIN -0", OP_NSIN, TYPE_F32, TYPE_F32, RN, false, {{0, 0x80000000, 0, 0, 0x80000000}}, "", 0},
        {"NEXP2 128 overflows", OP_NEXP2, TYPE_F32, TYPE_F32, RZ, false,
         {{0, 0x43000000, 0, 0, 0x7F800000}, {1, 0xC3160000, 0, 0, 0}}, "", 0},
        {"NEXP2 f16 16", OP_NEXP2, TYPE_F16, TYPE_F16, RN, false, {{0, 0x4C00, 0, 0, 0x7C00}}, "", 0},
        {"NLOG2 0", OP_NLOG2, TYPE_F32, TYPE_F32, RN, false, {{0, 0, 0, 0, 0xFF800000}}, "", 0},
        {"FMA f64 one rounding", OP_FMA, TYPE_F64, TYPE_F64, RN, false,
         {{0, fmaA, fmaB, fmaC, 0xB970000000000000ull}}, "", 0},
        {"NFMA f64 one rounding", OP_NFMA, TYPE_F64, TYPE_F64, RN, false,
         {{0, fmaA, fmaB, fmaC, 0xB970000000000000ull}}, "", 0},
        {"MAD f64 two roundings", OP_MAD, TYPE_F64, TYPE_F64, RN, false, {{0, fmaA, fmaB, fmaC, 0}},
         "", 0},
        {"MUL f32", OP_MUL, TYPE_F32, TYPE_F32, RN, false, {{0, 0x3FC00000, F32_2, 0, 0x40400000}},
         "", 0},
        {"MULI f16", OP_MULI, TYPE_F16, TYPE_F16, RN, false, {{0, 0x3E00, 0x4000, 0, 0x4200}}, "", 0},
        {"DIV f32 by +0", OP_DIV, TYPE_F32, TYPE_F32, RN, false, {{0, F32_2, 0, 0, 0x7F800000}}, "",
         0, 0x1},
        {"DIVI f16 1/3", OP_DIVI, TYPE_F16, TYPE_F16, RN, false, {{0, 0x3C00, 0x4200, 0, 0x3555}},
         "", 0, 0x1},
        {"DIV f32 to u32", OP_DIV, TYPE_F32, TYPE_U32, RN, false, {{0, F32_4, F32_2, 0, 0}},
         "illegal dst type when double2unsign.", 1, 0x1},
        {"SQRT u32 has no case", OP_SQRT, TYPE_U32, TYPE_U32, RN, false, {},
         "illegal src data type in SQRT.", 32},
        {"NFMA s64 has no case", OP_NFMA, TYPE_S64, TYPE_F64, RN, false, {},
         "illegal src data type in NFMA.", 32},
        {"SQRT f32 to u32", OP_SQRT, TYPE_F32, TYPE_U32, RN, false,
         {{0, F32_4, 0, 0, 0}, {31, F32_4, 0, 0, 0}}, "illegal dst type when double2unsign.", 32},
        {"inactive lanes computed", OP_SQRT, TYPE_F32, TYPE_F32, RN, false,
         {{0, F32_4, 0, 0, F32_2}, {7, F32_4, 0, 0, F32_2}}, "", 0, 0x1},
    };
    for (const FpCase& c : cases) {
        Instr in;
        in.opcode = c.opcode;
        in.srcType = c.srcType;
        in.dstType = c.dstType;
        in.round = c.round;
        in.ftz = c.ftz;
        in.warp = 8;
        in.laneValid = c.laneValid;
        in.dstClass[0] = kDreg;
        in.dstReg[0] = 21;
        // Lanes without a listed case hold 1.0 of the source type.
        const uint64_t one = c.srcType == TYPE_F16 ? 0x3C00 : c.srcType == TYPE_F64 ? 0x3FF0000000000000ull
                                                                                   : 0x3F800000;
        // Every source of every lane starts at one, so unlisted lanes compute on 1.0; the listed
        // lanes then override it.
        for (unsigned k = 0; k < 3; ++k) in.all(k, one);
        for (const Lane& l : c.lanes) {
            in.src[0][l.lane] = l.a;
            in.src[1][l.lane] = l.b;
            in.src[2][l.lane] = l.c;
        }
        uint64_t previous[32];
        for (unsigned i = 0; i < 32; ++i) previous[i] = b.eu.dst0[i].to_uint64();
        std::string out;
        std::vector<Taken> r = b.executeCaptured({in}, out);
        section(c.name);
        SC_CHECK_EQ(r.size(), 1u);
        if (r.size() != 1) continue;
        const Taken& t = r[0];
        SC_CHECK_EQ(t.set, 1u);
        SC_CHECK_EQ(t.warp, 8u);
        SC_CHECK_EQ(t.cls[0], kDreg);
        SC_CHECK_EQ(t.reg[0], 21u);
        for (const Lane& l : c.lanes) SC_CHECK_EQ(t.data[0][l.lane], l.want);
        SC_CHECK_EQ(count_occurrences(out, " [ERROR] (EXE0): "), int(c.messages));
        if (*c.message) SC_CHECK_EQ(count_occurrences(out, c.message), int(c.messages));
        // Unlike the integer divide family, no lane is zeroed here when the type has no case:
        // every lane keeps its previous result.
        if (c.lanes.empty())
            for (unsigned i = 0; i < 32; ++i) SC_CHECK_EQ(t.data[0][i], previous[i]);
    }

    section("SQRT of -1 is a NaN with every exponent and fraction bit set");
    Instr in;
    in.opcode = isa::OP_SQRT;
    in.srcType = in.dstType = TYPE_F32;
    // -1.0 in f32, in every lane of source 0.
    in.all(0, 0xBF800000);
    Taken t = b.executeOne(in);
    // Only the exponent and fraction bits of the NaN are checked, not its sign, and the upper 32
    // bits of the 64-bit lane must be zero.
    SC_CHECK_EQ(t.data[0][0] & 0x7FFFFFFFu, 0x7FFFFFFFu);
    SC_CHECK_EQ(t.data[0][0] >> 32, 0u);
}

void packedForm(Bench& b) {
    section("packed form: no lane computed, result offered");
    // mul(6, 5) would give 5 in each lane. With pack set and a type that has no case, lane 0 comes
    // back 0 and nothing is printed, yet the result is still delivered with its destination class.
    Instr in = mul(6, 5);
    in.pack = 1;
    in.srcType = isa::TYPE_U16;  // no case, but the lane loop does not run
    std::string out;
    std::vector<Taken> r = b.executeCaptured({in}, out);
    SC_CHECK_EQ(r.size(), 1u);
    if (r.size() == 1) {
        SC_CHECK_EQ(r[0].cls[0], kDreg);
        SC_CHECK_EQ(r[0].data[0][0], 0u);
    }
    SC_CHECK_EQ(out, "");
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    // The harness owns the signals the unit connects to, and add creates the unit under test
    // inside it.
    auto* eu = h.add<SM_Execution_Unit>("SM_Execution_Unit_module");
    // Bench runs this lambda as the test process. The tests share its edge count, queue and stall
    // script, and later tests read dst0 as earlier ones left it, so the order matters.
    Bench bench("bench", h, *eu, [](Bench& b) {
        singleCycleTiming(b);
        busyFollowsStall(b);
        singleCycleHold(b);
        pipelineTiming(b);
        pipelineSqueeze(b);
        exactlyOnceUnderStalls(b);
        resetEmpties(b);
        neitherPath(b);
        branches(b);
        barrierAndExit(b);
        integerOps(b);
        floatOps(b);
        packedForm(b);
    });
    // sc_start runs the simulation until no activity remains. The value of finish becomes the
    // program's exit status.
    sc_core::sc_start();
    return sc_check::finish();
}
