// Whole kernels on the whole GPU. The host side is played as the real host
// plays it: code into the system window (bank 0), arguments into the
// kernel-argument window (bank 1), input data into the global window
// (bank 2), all through DRAM::access; a host thread hands each kernel to the
// dispatcher's sender while this thread runs the simulation in slices, waits
// for `kernel_finished`, reads the results back while the simulation is
// held, and resets the dispatcher's counters. After the last kernel the end
// flag ends the hold.
//
// Each kernel has a cycle limit: a kernel that has not finished by then
// fails the test (with where every SM's warps were last seen) instead of
// hanging the run.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <systemc>

#include "gpu/GPU.h"
#include "sm/front_end/Code_Write_Generation.h"
#include "support/GPU_Host_Side.h"
#include "support/Sample_Kernels.h"
#include "support/Store_Load_Kernels.h"
#include "support/sc_check.h"

using namespace sc_core;

namespace {

using namespace gpu_host;

constexpr size_t kGuard = 32;  // words after the output nobody writes

GPU* gpu = nullptr;

// One kernel run: the code, the launch shape, the arguments (8-byte slots),
// the input arrays put into the global window and the output array with its
// expected contents.
struct Case {
    std::string name;
    kenc::Kernel kernel;
    uint32_t wgSize = 64;
    uint32_t gridSize = 64;
    uint32_t wgSizeY = 1, gridSizeY = 1;
    uint32_t groupSegment = 0;
    uint32_t sregs = 16;
    uint32_t dregs = 0;
    uint64_t kernarg = 0;  // kernel-argument address; 0: a slot of its own
    uint64_t cycleLimit = 200000;
    std::vector<uint64_t> args;
    std::vector<std::pair<uint64_t, std::vector<uint32_t>>> inputs;  // global address, words
    uint64_t outAddr = 0;  // 0: no output to check
    std::vector<uint32_t> expected;
    // Lines the simulator's log of this run must hold. Empty: a correct run,
    // whose log holds no error line at all.
    std::vector<std::string> diagnostics;
    // The run must fill some SM's write-back ring (its stall fires).
    bool fillsWriteBack = false;
    // The run must take place on every SM.
    bool allSMs = false;

    // Results.
    bool finished = false;
    uint64_t cyclesTaken = 0;
    unsigned smMask = 0;
    uint64_t stallCycles = 0;
    size_t logFrom = 0, logTo = 0;  // this run's part of the log
};

// Where the warps of every SM were last seen issuing, for a hang report.
struct IssueWatch : sc_module {
    sc_in<bool> clk;
    uint64_t lastPC[GPU::SM_NUM][48] = {};
    uint64_t issued[GPU::SM_NUM] = {};
    uint64_t lastIssueCycle[GPU::SM_NUM] = {};
    // The last cycle at which the sender's `go` still read 1: the take.
    std::atomic<uint64_t> takeCycle{0};
    // Since the take: the SMs that issued, and the cycles in which some
    // SM's write-back unit stalled the execution unit.
    std::atomic<unsigned> smMask{0};
    std::atomic<uint64_t> stallCycles{0};
    Packet_Sender* ps = nullptr;
    SC_HAS_PROCESS(IssueWatch);
    explicit IssueWatch(sc_module_name n) : sc_module(n) {
        SC_METHOD(method_watch);
        sensitive << clk.pos();
        dont_initialize();
    }
    void method_watch() {
        if (ps->go.load() == 1) {
            takeCycle.store(cycleOf(sc_time_stamp()));
            smMask.store(0);
            stallCycles.store(0);
        }
        bool stall = false;
        for (int s = 0; s < GPU::SM_NUM; ++s) {
            SM_Top_Module* sm = gpu->u_SM[s];
            stall = stall || sm->WB_EXEstall.read();
            if (!sm->IS_valid.read()) continue;
            smMask.fetch_or(1u << s);
            lastPC[s][sm->IS_warp.read().to_uint() % 48] = sm->IS_PC.read().to_uint64();
            ++issued[s];
            lastIssueCycle[s] = cycleOf(sc_time_stamp());
        }
        if (stall) stallCycles.fetch_add(1);
    }
    void report() const {
        for (int s = 0; s < GPU::SM_NUM; ++s) {
            SM_Top_Module* sm = gpu->u_SM[s];
            std::cout << std::dec << "  SM " << s << ": " << issued[s] << " issued, last at cycle "
                      << lastIssueCycle[s] << ", SM_busy " << gpu->port_SM[s].SM_busy.read()
                      << "; live warps:";
            for (int w = 0; w < 48; ++w)
                if (sm->warp_valid[w].read())
                    std::cout << " w" << w << "@0x" << std::hex << lastPC[s][w] << std::dec
                              << "(IB free " << sm->IB_freeSlot[w].read() << ", ready "
                              << sm->IB_ready[w].read() << ")";
            std::cout << std::endl;
        }
    }
};

// a[i] = i * m + 1 and b[i] = i * 7 + 1000; the three arrays lie one after
// the other from `region`, each in whole 4 KiB pages.
Case vectorAddCase(const std::string& name, uint32_t wg, uint32_t grid, uint32_t n, uint64_t region,
                   uint32_t m = 3) {
    Case c;
    c.name = name;
    c.kernel = samples::vectorAdd();
    c.wgSize = wg;
    c.gridSize = grid;
    const uint64_t bytes = (uint64_t{4} * grid + 0xFFF) & ~uint64_t{0xFFF};
    const uint64_t a = kGlobalBase + region, b = a + bytes, out = b + bytes;
    c.args = {a, b, out, n};
    c.inputs = {{a, iota(grid, m, 1)}, {b, iota(grid, 7, 1000)}};
    c.outAddr = out;
    c.expected.assign(grid, kSentinel);
    for (uint32_t i = 0; i < n && i < grid; ++i) c.expected[i] = (i * m + 1) + (i * 7 + 1000);
    return c;
}

// c[i] = a[i] + b[i] on 64-bit elements in Dregs, for every global id i
// (no bound). Arguments: +0 a, +8 b, +16 c.
kenc::Kernel vectorAdd64() {
    using namespace kenc;
    using namespace isa;
    Kernel k;
    k.add(Lds(TYPE_U32, LDS_WORKITEM_ID).dst(0).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_ID).dst(1).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_SIZE).dst(2).dim(0));
    k.add(Arith(OP_MAD, TYPE_U32).dst(3).src(0, R(1)).src(1, R(2)).src(2, R(0)));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(4).src(0, R(3)).src(1, Imm(3)));
    for (unsigned j = 0; j < 3; ++j) {
        k.add(Mem::ld(MEM_B32, MEM_B32).segment(SEG_KERNARG).absolute(8 * j).data(R(5 + j)));
        k.add(Arith(OP_ADD, TYPE_U32).dst(5 + j).src(0, R(5 + j)).src(1, R(4)));
    }
    k.add(Mem::ld(MEM_B64, MEM_B32).addr(R(5)).offset(0).data(R(0)));
    k.add(Mem::ld(MEM_B64, MEM_B32).addr(R(6)).offset(0).data(R(1)));
    k.add(Arith(OP_ADD, TYPE_U64).dst(2).src(0, R(0)).src(1, R(1)));
    k.add(Mem::st(MEM_B64, MEM_B32).addr(R(7)).offset(0).data(R(2)));
    k.add(Exit());
    return k;
}

// a[i] = 0xFFFFFFFF + i (a carry out of the low word for i > 0) and
// b[i] = i << 32 | 1, as pairs of 32-bit words.
Case vectorAdd64Case(uint32_t wg, uint32_t grid, uint64_t region) {
    Case c;
    c.name = "vectorAdd64";
    c.kernel = vectorAdd64();
    c.wgSize = wg;
    c.gridSize = grid;
    c.dregs = 4;
    const uint64_t bytes = (uint64_t{8} * grid + 0xFFF) & ~uint64_t{0xFFF};
    const uint64_t a = kGlobalBase + region, b = a + bytes, out = b + bytes;
    c.args = {a, b, out};
    std::vector<uint32_t> wa, wb;
    for (uint32_t i = 0; i < grid; ++i) {
        const uint64_t x = 0xFFFFFFFFull + i, y = (uint64_t{i} << 32) | 1;
        wa.push_back(static_cast<uint32_t>(x));
        wa.push_back(static_cast<uint32_t>(x >> 32));
        wb.push_back(static_cast<uint32_t>(y));
        wb.push_back(static_cast<uint32_t>(y >> 32));
        const uint64_t z = x + y;
        c.expected.push_back(static_cast<uint32_t>(z));
        c.expected.push_back(static_cast<uint32_t>(z >> 32));
    }
    c.inputs = {{a, wa}, {b, wb}};
    c.outAddr = out;
    return c;
}

// Two-dimensional: with gx, gy a work-item's global ids,
// out[gy * grid size x + gx] = gy << 16 | gx. Arguments: +0 out.
kenc::Kernel index2D() {
    using namespace kenc;
    using namespace isa;
    Kernel k;
    for (unsigned d = 0; d < 2; ++d) {
        const unsigned r = 4 * d;
        k.add(Lds(TYPE_U32, LDS_WORKITEM_ID).dst(r).dim(d));
        k.add(Lds(TYPE_U32, LDS_WG_ID).dst(r + 1).dim(d));
        k.add(Lds(TYPE_U32, LDS_WG_SIZE).dst(r + 2).dim(d));
        k.add(Arith(OP_MAD, TYPE_U32).dst(r + 3).src(0, R(r + 1)).src(1, R(r + 2)).src(2, R(r)));
    }
    k.add(Lds(TYPE_U32, LDS_GRID_SIZE).dst(8).dim(0));
    k.add(Arith(OP_MAD, TYPE_U32).dst(9).src(0, R(7)).src(1, R(8)).src(2, R(3)));
    k.add(Mem::ld(MEM_B32, MEM_B32).segment(SEG_KERNARG).absolute(0).data(R(10)));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(11).src(0, R(9)).src(1, Imm(2)));
    k.add(Arith(OP_ADD, TYPE_U32).dst(10).src(0, R(10)).src(1, R(11)));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(12).src(0, R(7)).src(1, Imm(16)));
    k.add(Bitwise(OP_OR, TYPE_B32).dst(12).src(0, R(12)).src(1, R(3)));
    k.add(Mem::st(MEM_B32, MEM_B32).addr(R(10)).offset(0).data(R(12)));
    k.add(Exit());
    return k;
}

Case index2DCase(uint32_t wgX, uint32_t wgY, uint32_t gridX, uint32_t gridY, uint64_t region) {
    Case c;
    c.name = "index2D";
    c.kernel = index2D();
    c.wgSize = wgX;
    c.wgSizeY = wgY;
    c.gridSize = gridX;
    c.gridSizeY = gridY;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    for (uint32_t y = 0; y < gridY; ++y)
        for (uint32_t x = 0; x < gridX; ++x) c.expected.push_back(y << 16 | x);
    return c;
}

// A loop whose trip count differs between lanes: n = (lane & 3) + 1 and
// out[i] = i + (0 + 1 + ... + (n - 1)). Arguments: +0 out.
kenc::Kernel divergentLoop() {
    using namespace kenc;
    using namespace isa;
    Kernel k;
    k.add(Lds(TYPE_U32, LDS_WORKITEM_ID).dst(0).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_ID).dst(1).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_SIZE).dst(2).dim(0));
    k.add(Arith(OP_MAD, TYPE_U32).dst(3).src(0, R(1)).src(1, R(2)).src(2, R(0)));
    k.add(Lds(TYPE_U32, LDS_LANE).dst(4));
    k.add(Bitwise(OP_AND, TYPE_B32).dst(4).src(0, R(4)).src(1, Imm(3)));
    k.add(LongImm(OP_ADDI, TYPE_U32).dst(4).src(R(4)).imm(1));
    k.add(Mov(move::SIZE_B32).dst(5).imm(0));
    k.add(Mov(move::SIZE_B32).dst(6).src(R(3)));
    k.label("loop");
    k.add(Arith(OP_ADD, TYPE_U32).dst(6).src(0, R(6)).src(1, R(5)));
    k.add(Arith(OP_ADD, TYPE_U32).dst(5).src(0, R(5)).src(1, Imm(1)));
    k.add(Cmp(CMP_LT, TYPE_U32, TYPE_B1).dst(2).src(0, R(5)).src(1, R(4)));
    k.branch("loop", "", Pred::when(2));
    k.marker();
    k.add(Mem::ld(MEM_B32, MEM_B32).segment(SEG_KERNARG).absolute(0).data(R(7)));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(8).src(0, R(3)).src(1, Imm(2)));
    k.add(Arith(OP_ADD, TYPE_U32).dst(7).src(0, R(7)).src(1, R(8)));
    k.add(Mem::st(MEM_B32, MEM_B32).addr(R(7)).offset(0).data(R(6)));
    k.add(Exit());
    return k;
}

Case divergentLoopCase(uint32_t wg, uint32_t grid, uint64_t region) {
    Case c;
    c.name = "divergentLoop";
    c.kernel = divergentLoop();
    c.wgSize = wg;
    c.gridSize = grid;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    for (uint32_t i = 0; i < grid; ++i) {
        const uint32_t n = ((i % wg) % 32 & 3) + 1;
        c.expected.push_back(i + n * (n - 1) / 2);
    }
    return c;
}

// Nested divergence: v = lane < 16 ? (lane < 8 ? 1 : 2) : 3 and
// out[i] = v << 16 | i. Arguments: +0 out.
kenc::Kernel nestedIf() {
    using namespace kenc;
    using namespace isa;
    Kernel k;
    k.add(Lds(TYPE_U32, LDS_WORKITEM_ID).dst(0).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_ID).dst(1).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_SIZE).dst(2).dim(0));
    k.add(Arith(OP_MAD, TYPE_U32).dst(3).src(0, R(1)).src(1, R(2)).src(2, R(0)));
    k.add(Lds(TYPE_U32, LDS_LANE).dst(4));
    k.add(Cmp(CMP_LT, TYPE_U32, TYPE_B1).dst(1).src(0, R(4)).src(1, Imm(16)));
    k.branch("then", "join", Pred::when(1));
    k.add(Mov(move::SIZE_B32).dst(5).imm(3));
    k.branch("join");
    k.label("then");
    k.add(Cmp(CMP_LT, TYPE_U32, TYPE_B1).dst(2).src(0, R(4)).src(1, Imm(8)));
    k.branch("then2", "join2", Pred::when(2));
    k.add(Mov(move::SIZE_B32).dst(5).imm(2));
    k.branch("join2");
    k.label("then2");
    k.add(Mov(move::SIZE_B32).dst(5).imm(1));
    k.label("join2");
    k.marker();
    k.label("join");
    k.marker();
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(5).src(0, R(5)).src(1, Imm(16)));
    k.add(Bitwise(OP_OR, TYPE_B32).dst(5).src(0, R(5)).src(1, R(3)));
    k.add(Mem::ld(MEM_B32, MEM_B32).segment(SEG_KERNARG).absolute(0).data(R(7)));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(8).src(0, R(3)).src(1, Imm(2)));
    k.add(Arith(OP_ADD, TYPE_U32).dst(7).src(0, R(7)).src(1, R(8)));
    k.add(Mem::st(MEM_B32, MEM_B32).addr(R(7)).offset(0).data(R(5)));
    k.add(Exit());
    return k;
}

Case nestedIfCase(uint32_t wg, uint32_t grid, uint64_t region) {
    Case c;
    c.name = "nestedIf";
    c.kernel = nestedIf();
    c.wgSize = wg;
    c.gridSize = grid;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    for (uint32_t i = 0; i < grid; ++i) {
        const uint32_t lane = (i % wg) % 32;
        const uint32_t v = lane < 16 ? (lane < 8 ? 1 : 2) : 3;
        c.expected.push_back(v << 16 | i);
    }
    return c;
}

Case ifElseCase(uint32_t wg, uint32_t grid, uint64_t region) {
    Case c;
    c.name = "ifElse";
    c.kernel = samples::ifElse();
    c.wgSize = wg;
    c.gridSize = grid;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    c.expected.resize(grid);
    for (uint32_t i = 0; i < grid; ++i) c.expected[i] = (i % wg) % 32 < 16 ? 2 * i : i + 100;
    return c;
}

Case countedLoopCase(uint32_t wg, uint32_t grid, uint32_t n, uint64_t region) {
    Case c;
    c.name = "countedLoop";
    c.kernel = samples::countedLoop();
    c.wgSize = wg;
    c.gridSize = grid;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr, n};
    c.expected.resize(grid);
    for (uint32_t i = 0; i < grid; ++i) c.expected[i] = i + n * (n - 1) / 2;
    return c;
}

Case barrierExchangeCase(uint32_t wg, uint32_t grid, uint64_t region) {
    Case c;
    c.name = "barrierExchange";
    c.kernel = samples::barrierExchange();
    c.wgSize = wg;
    c.gridSize = grid;
    c.groupSegment = 4 * wg;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    c.expected.resize(grid);
    for (uint32_t i = 0; i < grid; ++i) c.expected[i] = (i / wg) * wg + (i % wg + 1) % wg;
    return c;
}

// Every work-item stores to its own group word twice and reads it back
// (out word 4q must hold the second value, the others keep the sentinel).
Case storeThenLoadGroupCase(uint32_t wg, uint32_t grid, uint64_t region) {
    Case c;
    c.name = "store then load, group";
    c.kernel = samples::storeThenLoadGroup();
    c.wgSize = wg;
    c.gridSize = grid;
    c.groupSegment = 4 * wg;
    c.sregs = 58;
    c.dregs = 8;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    c.expected.assign(4 * grid, kSentinel);
    for (uint32_t q = 0; q < grid; ++q) c.expected[4 * q] = 0x22222222;
    return c;
}

// The same on global memory: out[q] is what work-item q read back from its
// own word own[q] (plus the argument read between, if any); own follows out.
Case storeThenLoadGlobalCase(bool kernargBetween, uint32_t wg, uint32_t grid, uint64_t region) {
    constexpr uint32_t kAdd = 0x05000003;
    Case c;
    c.name = kernargBetween ? "store then load, global, kernel-argument load between"
                            : "store then load, global";
    c.kernel = samples::storeThenLoadGlobal(kernargBetween);
    c.wgSize = wg;
    c.gridSize = grid;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr, c.outAddr + 4 * grid, kAdd};
    c.expected.assign(grid, kernargBetween ? 0x22222222 + kAdd : 0x22222222);
    c.expected.resize(2 * grid, 0x22222222);
    return c;
}

uint64_t kernargOf(const Case& c, unsigned k) { return c.kernarg ? c.kernarg : kKernargBase + 0x100 * k; }

// A kernel-argument load that straddles the window's lower end: lane i
// reads the word at kernel arguments + 4i - 124, so only lane 31 lies in the
// window. The other lanes keep the value their register held before
// (0x5A5A5A5A); out[i] = what lane i got. Arguments: +0 out.
kenc::Kernel straddleLoad() {
    using namespace kenc;
    using namespace isa;
    Kernel k;
    k.add(Lds(TYPE_U32, LDS_WORKITEM_ID).dst(0).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_ID).dst(1).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_SIZE).dst(2).dim(0));
    k.add(Arith(OP_MAD, TYPE_U32).dst(3).src(0, R(1)).src(1, R(2)).src(2, R(0)));
    k.add(Lds(TYPE_U32, LDS_LANE).dst(4));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(5).src(0, R(4)).src(1, Imm(2)));
    k.add(Mov(move::SIZE_B32).dst(6).imm(0x5A5A5A5A));
    k.add(Mem::ld(MEM_B32, MEM_B32).segment(SEG_KERNARG).addr(R(5)).offset(-124).data(R(6)));
    k.add(Mem::ld(MEM_B32, MEM_B32).segment(SEG_KERNARG).absolute(0).data(R(7)));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(8).src(0, R(3)).src(1, Imm(2)));
    k.add(Arith(OP_ADD, TYPE_U32).dst(7).src(0, R(7)).src(1, R(8)));
    k.add(Mem::st(MEM_B32, MEM_B32).addr(R(7)).offset(0).data(R(6)));
    k.add(Exit());
    return k;
}

Case straddleLoadCase(uint64_t region) {
    Case c;
    c.name = "straddling kernel-argument load";
    c.kernel = straddleLoad();
    c.wgSize = 64;
    c.gridSize = 64;
    c.kernarg = kKernargBase;  // lanes 0..30 fall below the window
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    for (uint32_t i = 0; i < 64; ++i)
        c.expected.push_back(i % 32 == 31 ? static_cast<uint32_t>(c.outAddr) : 0x5A5A5A5Au);
    // Lane 0 reads 0x1FFFFF84 (numbers appear in the stream's current base).
    c.diagnostics = {"): illegal address[0] = "};
    return c;
}

// Multi-cycle operations of the pipeline: with x = gid + 1 and
// y = gid * 977 + 12345, out[7 gid ..] = y / x, y % x, y * x (u32), then as
// f32 bit patterns y * x, y / x, sqrt(y) and x * x + y (FMA, exact here).
// Arguments: +0 out.
kenc::Kernel multiCycle() {
    using namespace kenc;
    using namespace isa;
    Kernel k;
    k.add(Lds(TYPE_U32, LDS_WORKITEM_ID).dst(0).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_ID).dst(1).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_SIZE).dst(2).dim(0));
    k.add(Arith(OP_MAD, TYPE_U32).dst(3).src(0, R(1)).src(1, R(2)).src(2, R(0)));
    k.add(LongImm(OP_ADDI, TYPE_U32).dst(4).src(R(3)).imm(1));        // x
    k.add(LongImm(OP_MULI, TYPE_U32).dst(5).src(R(3)).imm(977));
    k.add(LongImm(OP_ADDI, TYPE_U32).dst(5).src(R(5)).imm(12345));    // y
    k.add(Arith(OP_DIV, TYPE_U32).dst(6).src(0, R(5)).src(1, R(4)));
    k.add(Arith(OP_REM, TYPE_U32).dst(7).src(0, R(5)).src(1, R(4)));
    k.add(Arith(OP_MUL, TYPE_U32).dst(8).src(0, R(5)).src(1, R(4)));
    k.add(Cvt(TYPE_U32, TYPE_F32).dst(9).src(R(4)));                   // (float) x
    k.add(Cvt(TYPE_U32, TYPE_F32).dst(10).src(R(5)));                  // (float) y
    k.add(Arith(OP_MUL, TYPE_F32).dst(11).src(0, R(10)).src(1, R(9)));
    k.add(Arith(OP_DIV, TYPE_F32).dst(12).src(0, R(10)).src(1, R(9)));
    k.add(Arith(OP_SQRT, TYPE_F32).dst(13).src(0, R(10)));
    k.add(Arith(OP_FMA, TYPE_F32).dst(14).src(0, R(9)).src(1, R(9)).src(2, R(10)));
    k.add(Mem::ld(MEM_B32, MEM_B32).segment(SEG_KERNARG).absolute(0).data(R(15)));
    k.add(LongImm(OP_MULI, TYPE_U32).dst(1).src(R(3)).imm(28));
    k.add(Arith(OP_ADD, TYPE_U32).dst(15).src(0, R(15)).src(1, R(1)));
    const unsigned results[7] = {6, 7, 8, 11, 12, 13, 14};
    for (unsigned j = 0; j < 7; ++j)
        k.add(Mem::st(MEM_B32, MEM_B32).addr(R(15)).offset(4 * static_cast<int>(j)).data(R(results[j])));
    k.add(Exit());
    return k;
}

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

Case multiCycleCase(uint32_t wg, uint32_t grid, uint64_t region) {
    Case c;
    c.name = "DIV, REM, MUL and f32 MUL, DIV, SQRT, FMA";
    c.kernel = multiCycle();
    c.wgSize = wg;
    c.gridSize = grid;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    for (uint32_t i = 0; i < grid; ++i) {
        const uint32_t x = i + 1, y = i * 977 + 12345;
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        c.expected.insert(c.expected.end(),
                          {y / x, y % x, y * x, bitsOf(fy * fx), bitsOf(fy / fx), bitsOf(std::sqrt(fy)),
                           bitsOf(fx * fx + fy)});
    }
    return c;
}

// Results faster than one register write a cycle: each EXPAND of a 128-bit
// pair into four Sregs takes four write-back slots, so eight warps issuing
// twelve of them each fill the 64-slot ring and its stall holds the
// execution unit. With v = {gid, 3 gid + 1, gid ^ 0x55, gid + 0x10000},
// pair p holds v[p], v[p+1], v[p+2], v[p+3] (indexes mod 4), expansion j of
// pair j mod 4 lands in s16 + 4j .. s19 + 4j, and
// out[gid] = sum over the 48 registers r of (r - 15) * s_r. Arguments:
// +0 out.
kenc::Kernel writeBackFlood() {
    using namespace kenc;
    using namespace isa;
    Kernel k;
    k.add(Lds(TYPE_U32, LDS_WORKITEM_ID).dst(0).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_ID).dst(1).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_SIZE).dst(2).dim(0));
    k.add(Arith(OP_MAD, TYPE_U32).dst(4).src(0, R(1)).src(1, R(2)).src(2, R(0)));
    k.add(LongImm(OP_MULI, TYPE_U32).dst(5).src(R(4)).imm(3));
    k.add(LongImm(OP_ADDI, TYPE_U32).dst(5).src(R(5)).imm(1));
    k.add(LongImm(OP_XORI, TYPE_B32).dst(6).src(R(4)).imm(0x55));
    k.add(LongImm(OP_ADDI, TYPE_U32).dst(7).src(R(4)).imm(0x10000));
    for (unsigned p = 0; p < 4; ++p) {
        Combine cb(combine::WIDTH_32, combine::WIDTH_128);
        cb.dst(p);
        for (unsigned w = 0; w < 4; ++w) cb.src(w, R(4 + (p + w) % 4));
        k.add(cb);
    }
    for (unsigned j = 0; j < 12; ++j) {
        Expand ex(combine::WIDTH_128, combine::WIDTH_32);
        for (unsigned w = 0; w < 4; ++w) ex.dst(w, 16 + 4 * j + w);
        k.add(ex.src(R(j % 4)));
    }
    k.add(Mov(move::SIZE_B32).dst(8).imm(0));
    for (unsigned r = 16; r < 64; ++r)
        k.add(Arith(OP_MAD, TYPE_U32).dst(8).src(0, R(r)).src(1, Imm(r - 15)).src(2, R(8)));
    k.add(Mem::ld(MEM_B32, MEM_B32).segment(SEG_KERNARG).absolute(0).data(R(9)));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(10).src(0, R(4)).src(1, Imm(2)));
    k.add(Arith(OP_ADD, TYPE_U32).dst(9).src(0, R(9)).src(1, R(10)));
    k.add(Mem::st(MEM_B32, MEM_B32).addr(R(9)).offset(0).data(R(8)));
    k.add(Exit());
    return k;
}

Case writeBackFloodCase(uint32_t wg, uint32_t grid, uint64_t region) {
    Case c;
    c.name = "write-back ring filled by EXPAND";
    c.kernel = writeBackFlood();
    c.wgSize = wg;
    c.gridSize = grid;
    c.sregs = 64;
    c.dregs = 8;
    c.fillsWriteBack = true;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    for (uint32_t i = 0; i < grid; ++i) {
        const uint32_t v[4] = {i, 3 * i + 1, i ^ 0x55u, i + 0x10000u};
        uint32_t sum = 0;
        for (unsigned j = 0; j < 12; ++j)
            for (unsigned w = 0; w < 4; ++w) sum += (4 * j + w + 1) * v[(j % 4 + w) % 4];
        c.expected.push_back(sum);
    }
    return c;
}

// The host's copies for one case, before its hand-over (the simulation is
// not started or is held).
void setup(Case& c, unsigned k) {
    writeBytes(*gpu, 0, kCodeAddr, c.kernel.bytes());
    sm_code::noteSystemWindowWrite();
    const uint64_t kernarg = kernargOf(c, k);
    if (kernarg >= kKernargBase && kernarg < kKernargBase + 0x8000000)
        writeWords(*gpu, 1, kernarg - kKernargBase, argWords(c.args));
    for (auto& [addr, words] : c.inputs) writeWords(*gpu, 2, addr - kGlobalBase, words);
    // The output and a guard of kGuard words after it.
    if (c.outAddr != 0)
        writeWords(*gpu, 2, c.outAddr - kGlobalBase, std::vector<uint32_t>(c.expected.size() + kGuard, kSentinel));
}

// The simulator's log of the run: the diagnostics the case expects, and in
// a correct run no error line at all.
void checkLog(const Case& c, const sc_check::CoutLog& log) {
    const std::string text = log.text(c.logFrom).substr(0, c.logTo - c.logFrom);
    for (const std::string& d : c.diagnostics)
        if (!SC_CHECK(text.find(d) != std::string::npos))
            std::cout << "  " << c.name << ": the log lacks \"" << d << "\"" << std::endl;
    if (c.diagnostics.empty() && !SC_CHECK(text.find("[ERROR]") == std::string::npos)) {
        const size_t p = text.find("[ERROR]");
        const size_t b = text.rfind('\n', p);
        const size_t e = text.find('\n', p);
        std::cout << "  " << c.name << ": error line in a correct run:"
                  << text.substr(b == std::string::npos ? 0 : b, e == std::string::npos ? std::string::npos : e - b)
                  << std::endl;
    }
}

void checkResults(Case& c) {
    if (c.outAddr == 0) return;
    const std::vector<uint32_t> got = readWords(*gpu, 2, c.outAddr - kGlobalBase, c.expected.size() + kGuard);
    unsigned wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const uint32_t want = i < c.expected.size() ? c.expected[i] : kSentinel;
        if (got[i] == want) continue;
        if (wrong < 8)
            std::cout << std::dec << "  " << c.name << ": out[" << i << "] = 0x" << std::hex << got[i]
                      << ", expected 0x" << want << std::dec << std::endl;
        ++wrong;
    }
    if (!SC_CHECK(wrong == 0)) std::cout << std::dec << "  " << c.name << ": " << wrong << " wrong words" << std::endl;
}

}  // namespace

int sc_main(int, char*[]) {
    sc_check::CoutLog log;
    sc_clock clk("clk", 0.833, SC_NS, 0.5, 0, SC_NS, true);
    sc_signal<bool> rst("rst");
    gpu = new GPU("GPU");
    gpu->clk(clk);
    gpu->rst(rst);
    IssueWatch watch("watch");
    watch.clk(clk);
    watch.ps = gpu->u_TDP->u_Packet_Sender[0];
    std::atomic<bool> endFlag{false};
    gpu->u_TDP->setEndFlag(&endFlag);
    Packet_Sender* ps = gpu->u_TDP->u_Packet_Sender[0];

    std::vector<Case> cases;
    cases.push_back(vectorAddCase("vectorAdd 1 workgroup", 64, 64, 64, 0x00000));
    cases.push_back(vectorAddCase("vectorAdd 5 workgroups", 64, 320, 300, 0x10000));
    cases.push_back(ifElseCase(64, 128, 0x20000));
    cases.push_back(countedLoopCase(64, 128, 5, 0x30000));
    cases.push_back(barrierExchangeCase(64, 128, 0x40000));
    // Every SM holds several workgroups at once.
    cases.push_back(vectorAddCase("vectorAdd 64 workgroups", 64, 4096, 4000, 0x100000));
    // More warps than the SMs hold: workgroups wait for earlier ones to end.
    cases.push_back(vectorAddCase("vectorAdd 64 workgroups of 256", 256, 16384, 16384, 0x200000));
    // The buffers of the first kernel again, with new input: nothing of the
    // first run may be left in the data caches.
    cases.push_back(vectorAddCase("vectorAdd reused buffers", 64, 64, 64, 0x00000, 11));
    // Workgroups of eight warps, and workgroups that end in a partial warp.
    cases.push_back(barrierExchangeCase(256, 1024, 0x50000));
    cases.push_back(ifElseCase(48, 96, 0x60000));
    cases.push_back(barrierExchangeCase(1024, 4096, 0x90000));
    // Workgroups that fill a whole SM (48 warps), more of them than SMs.
    cases.push_back(barrierExchangeCase(1536, 1536 * 10, 0x300000));
    cases.push_back(countedLoopCase(64, 512, 100, 0xA0000));
    // 64-bit elements in Dregs.
    cases.push_back(vectorAdd64Case(64, 256, 0xB0000));
    // Two dimensions, with partial workgroups at the right and bottom edges.
    cases.push_back(index2DCase(16, 4, 64, 8, 0xC0000));
    cases.push_back(index2DCase(16, 4, 60, 6, 0xD0000));
    // Lanes leave a loop at different iterations.
    cases.push_back(divergentLoopCase(64, 128, 0xE0000));
    // Divergence inside a divergent path.
    cases.push_back(nestedIfCase(64, 128, 0xF0000));
    // Edge cases of control flow: a loop whose back branch is never taken,
    // and a grid whose every work-item branches round the body.
    cases.push_back(countedLoopCase(64, 64, 1, 0x70000));
    cases.push_back(vectorAddCase("vectorAdd n = 0", 64, 128, 0, 0x80000));
    // Addresses outside every window: each such kernel completes with its
    // diagnostics, touches no memory, and the GPU goes on serving.
    cases.push_back(straddleLoadCase(0x110000));
    {
        Case c = vectorAddCase("vectorAdd, kernel arguments in no window", 64, 128, 128, 0x120000);
        c.kernarg = 0x90000000;  // n at +24: 0x90000018
        c.outAddr = 0;
        c.expected.clear();
        c.diagnostics = {"): illegal address: ", " when LD/ST."};
        cases.push_back(c);
    }
    {
        // Lanes 0..3 of the first warp in the global window, the rest past
        // its end: no lane reads or writes memory.
        Case c = vectorAddCase("vectorAdd, buffers past the global window", 64, 64, 64, 0x130000);
        c.args = {0x47FFFFF0, 0x47FFFFF0, 0x47FFFFF0, 64};
        c.inputs.clear();
        c.outAddr = 0x47FFFF00;
        c.expected.assign(32, kSentinel);
        c.diagnostics = {" when LD/ST.", "): illegal address[4] = "};
        cases.push_back(c);
    }
    cases.push_back(vectorAddCase("vectorAdd after bad addresses", 64, 128, 100, 0x140000));
    // Pipelined operations other than MAD, and a flood of results that
    // fills the write-back ring.
    cases.push_back(multiCycleCase(64, 128, 0x150000));
    cases.push_back(writeBackFloodCase(256, 512, 0x160000));
    // Back to back: the first kernel (one workgroup, on some SM x) reads
    // the upper end of buffer a and writes its output at the start of
    // buffer p; the host then copies new contents into a and the rest of p;
    // the second kernel, one workgroup on every SM, adds p and a. Its first
    // workgroup runs on another SM and reads the first kernel's output; its
    // last one runs on SM x, which read the old contents of those lines of
    // a, and must see the new ones.
    {
        constexpr uint32_t kLast = 448;  // first element the last workgroup reads
        Case first = vectorAddCase("vectorAdd, output read by the next kernel", 64, 64, 64, 0x170000);
        const uint64_t a = kGlobalBase + 0x180000, p = a + 0x1000, b = first.args[1], out = p + 0x1000;
        first.args = {a + 4 * kLast, b, p, 64};
        first.inputs = {{a, iota(512, 3, 1)}, {b, iota(64, 7, 1000)}};
        first.outAddr = p;
        for (uint32_t i = 0; i < 64; ++i) first.expected[i] = ((kLast + i) * 3 + 1) + (i * 7 + 1000);
        Case second = vectorAddCase("vectorAdd of that output and a new input", 64, 512, 512, 0x170000);
        second.args = {p, a, out, 512};
        std::vector<uint32_t> rest = iota(512 - 64, 11, 5);
        second.inputs = {{a, iota(512, 5, 77)}, {p + 4 * 64, rest}};
        second.outAddr = out;
        second.allSMs = true;
        for (uint32_t i = 0; i < 512; ++i)
            second.expected[i] = (i < 64 ? first.expected[i] : rest[i - 64]) + (i * 5 + 77);
        cases.push_back(first);
        cases.push_back(second);
    }
    // A load right behind a store of the same work-item reads the stored
    // word, though its one register arrives before the store's two.
    cases.push_back(storeThenLoadGroupCase(128, 128, 0x400000));
    cases.push_back(storeThenLoadGroupCase(256, 256 * 24, 0x410000));
    cases.push_back(storeThenLoadGlobalCase(false, 128, 128 * 24, 0x430000));
    cases.push_back(storeThenLoadGlobalCase(true, 128, 128 * 24, 0x440000));

    rst.write(true);
    sc_start(cycles(2));
    rst.write(false);

    using Clock = std::chrono::steady_clock;
    std::atomic<int> running{-1};    // the case handed over, -1 none
    std::atomic<bool> abortRun{false};
    std::atomic<bool> hostDone{false};
    std::atomic<int> doneCount{0};   // cases finished so far
    auto spin = [&](auto cond) {
        while (!cond()) {
            if (abortRun.load()) return false;
            std::this_thread::yield();
        }
        return true;
    };

    setup(cases[0], 0);
    std::thread host([&] {
        for (size_t k = 0; k < cases.size(); ++k) {
            if (!spin([&] { return ps->busy.load() == 0 && !ps->kernel_finished.load(); })) break;
            Case& c = cases[k];
            Launch l;
            l.wgSizeX = c.wgSize;
            l.wgSizeY = c.wgSizeY;
            l.gridSizeX = c.gridSize;
            l.gridSizeY = c.gridSizeY;
            l.groupSegment = c.groupSegment;
            l.kernarg = kernargOf(c, static_cast<unsigned>(k));
            l.sregs = c.sregs;
            l.dregs = c.dregs;
            fillPacket(*ps, l);
            c.logFrom = log.size();
            ps->busy.store(0);
            ps->go.store(1);
            ps->host_hold.store(false);
            if (!spin([&] { return ps->go.load() != 1; })) break;
            running.store(static_cast<int>(k));
            if (!spin([&] { return ps->kernel_finished.load(); })) break;
            // Held: simulated time stands still until the next hand-over.
            c.cyclesTaken = cycleOf(sc_time_stamp()) - watch.takeCycle.load();
            c.finished = true;
            c.logTo = log.size();
            c.smMask = watch.smMask.load();
            c.stallCycles = watch.stallCycles.load();
            if (c.fillsWriteBack && !SC_CHECK(c.stallCycles > 0))
                std::cout << "  " << c.name << ": the write-back ring never filled" << std::endl;
            if (c.allSMs && !SC_CHECK(c.smMask == (1u << GPU::SM_NUM) - 1))
                std::cout << "  " << c.name << ": did not run on every SM" << std::endl;
            doneCount.store(static_cast<int>(k + 1));
            checkResults(c);
            checkLog(c, log);
            if (k + 1 < cases.size()) setup(cases[k + 1], static_cast<unsigned>(k + 1));
            resetCounters(*ps);
            running.store(-1);
            ps->kernel_finished.store(false);
        }
        endFlag.store(true);
        hostDone.store(true);
    });

    // A hold that never ends keeps sc_start from returning: the watchdog then
    // ends the program with a failure instead of letting it hang.
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
        const auto end = Clock::now() + std::chrono::seconds(120);
        while (!returned.load()) {
            if (Clock::now() > end) {
                std::cout << "FAILED: the simulation is still held 120 s after the start" << std::endl;
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // The first kernel is handed over before the simulation goes on, so that
    // every run starts it at the same edge and prints the same lines at the
    // same instants.
    while (ps->go.load() != 1 && !hostDone.load()) std::this_thread::yield();
    while (!hostDone.load()) {
        sc_start(cycles(1000));
        const int k = running.load();
        if (k < 0 || k < doneCount.load()) continue;
        if (cycleOf(sc_time_stamp()) - watch.takeCycle.load() > cases[k].cycleLimit) {
            std::cout << std::dec << "  " << cases[k].name << ": not finished after " << cases[k].cycleLimit
                      << " cycles; dispatched " << ps->Workgroup_dispatch_cnt
                      << " workgroups, finished count " << ps->Workgroup_cnt.load() << std::endl;
            watch.report();
            abortRun.store(true);
            break;
        }
    }
    endFlag.store(true);
    host.join();
    sc_start(cycles(10));
    returned.store(true);
    watchdog.join();

    for (const Case& c : cases) {
        if (c.finished)
            std::cout << std::dec << "kernel " << c.name << " (workgroup " << c.wgSize << "x" << c.wgSizeY
                      << ", grid " << c.gridSize << "x" << c.gridSizeY << "): finished in " << c.cyclesTaken << " cycles" << std::endl;
        else
            std::cout << std::dec << "kernel " << c.name << ": NOT finished" << std::endl;
        SC_CHECK(c.finished);
    }
    return sc_check::finish();
}
