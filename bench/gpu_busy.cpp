// Speed of the whole GPU at work: the dispatcher, eight SMs and the memory
// system in this process, running three kernels one after the other as the
// host runs them (code, arguments and input through the DRAM back door, a
// host thread handing each kernel to the dispatcher's packet sender and
// reading the results back while the simulation is held):
//
//   vadd     c[i] = a[i] + b[i], 65,536 work-items in workgroups of 256:
//            memory-bound;
//   loop     a counted loop whose trip count differs lane by lane,
//            n = i % 37 + 1 (1 to 37), out[i] = i + (0 + 1 + ... + (n - 1)),
//            49,152 work-items in workgroups of 96: compute-bound, divergent;
//   barrier  every work-item passes its global id to its left neighbour
//            through local memory across a workgroup barrier, 65,536
//            work-items in workgroups of 256.
//
// For each it prints the simulated cycles from the dispatcher's take of the
// kernel to the end of its flush, the wall time, simulated GPU cycles per
// second and SM-cycles per second (eight SMs per GPU cycle), and checks every
// output word. Exit status 0 when every result is right.
//
// Usage: gpu_busy [--small] [--again CYCLES] [--digest] [--digest-log FILE]
//                 [--expect FILE] [vadd] [loop] [barrier]
//   Kernels named on the command line run in the order given (default: all
//   three). --small runs them at one sixteenth of the size. --again lets the
//   GPU lie idle for at least CYCLES cycles after the last kernel (idle
//   blocks and wrappers fall asleep) and then runs the same kernels again on
//   the same inputs, named "<kernel>#2"; the wall time of the first of them
//   includes the idle gap. --digest also
//   prints, for each kernel, a digest of every SM wire at every clock edge
//   (see tests/support/SM_Wire_Digest.h): two builds that print the same
//   digests and cycle counts simulated the same thing, edge for edge; after
//   the table it prints them as "name cycles digest" lines.
//   --digest-log writes the per-SM, per-edge digests to FILE. --expect FILE
//   (with --digest) compares each kernel's "name cycles digest" with the
//   lines of FILE and fails on any difference.
//
// The first kernel is handed over before the simulation starts, so every
// run of a build simulates exactly the same edges.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <systemc>

#include "common/Whole_Line_Output.h"
#include "gpu/GPU.h"
#include "sm/front_end/Code_Write_Generation.h"
#include "support/GPU_Host_Side.h"
#include "support/Kernel_Encoder.h"
#include "support/SM_Wire_Digest.h"
#include "support/Sample_Kernels.h"

using namespace sc_core;

namespace {

using namespace gpu_host;

GPU* gpu = nullptr;

struct Case {
    std::string name;
    kenc::Kernel kernel;
    uint32_t wgSize = 64;
    uint32_t gridSize = 64;
    uint32_t groupSegment = 0;
    std::vector<uint64_t> args;
    std::vector<std::pair<uint64_t, std::vector<uint32_t>>> inputs;  // global address, words
    uint64_t outAddr = 0;
    std::vector<uint32_t> expected;

    // Results.
    bool finished = false;
    bool correct = false;
    uint64_t cyclesTaken = 0;
    double seconds = 0;
    uint64_t digest = 0;
};

// Each kernel's arrays in a region of its own, in whole 4 KiB pages.
uint64_t pages(uint64_t words) { return (4 * words + 0xFFF) & ~uint64_t{0xFFF}; }

Case vectorAddCase(uint32_t grid, uint64_t region) {
    Case c;
    c.name = "vadd";
    c.kernel = samples::vectorAdd();
    c.wgSize = 256;
    c.gridSize = grid;
    const uint64_t a = kGlobalBase + region, b = a + pages(grid), out = b + pages(grid);
    c.args = {a, b, out, grid};
    c.inputs = {{a, iota(grid, 3, 1)}, {b, iota(grid, 7, 1000)}};
    c.outAddr = out;
    c.expected.resize(grid);
    for (uint32_t i = 0; i < grid; ++i) c.expected[i] = (i * 3 + 1) + (i * 7 + 1000);
    return c;
}

// The counted loop with a trip count of its own for every work-item:
// n = global id % 37 + 1. Arguments: +0 out.
kenc::Kernel laneLoop() {
    using namespace kenc;
    using namespace isa;
    Kernel k;
    k.add(Lds(TYPE_U32, LDS_WORKITEM_ID).dst(0).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_ID).dst(1).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_SIZE).dst(2).dim(0));
    k.add(Arith(OP_MAD, TYPE_U32).dst(3).src(0, R(1)).src(1, R(2)).src(2, R(0)));
    k.add(Arith(OP_REM, TYPE_U32).dst(4).src(0, R(3)).src(1, Imm(37)));
    k.add(LongImm(OP_ADDI, TYPE_U32).dst(4).src(R(4)).imm(1));  // n
    k.add(Mov(move::SIZE_B32).dst(5).imm(0));                   // counter
    k.add(Mov(move::SIZE_B32).dst(6).src(R(3)));                // sum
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

Case laneLoopCase(uint32_t grid, uint64_t region) {
    Case c;
    c.name = "loop";
    c.kernel = laneLoop();
    c.wgSize = 96;
    c.gridSize = grid;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    c.expected.resize(grid);
    for (uint32_t i = 0; i < grid; ++i) {
        const uint32_t n = i % 37 + 1;
        c.expected[i] = i + n * (n - 1) / 2;
    }
    return c;
}

Case barrierCase(uint32_t grid, uint64_t region) {
    Case c;
    c.name = "barrier";
    c.kernel = samples::barrierExchange();
    c.wgSize = 256;
    c.gridSize = grid;
    c.groupSegment = 4 * c.wgSize;
    c.outAddr = kGlobalBase + region;
    c.args = {c.outAddr};
    c.expected.resize(grid);
    for (uint32_t i = 0; i < grid; ++i) c.expected[i] = (i / c.wgSize) * c.wgSize + (i % c.wgSize + 1) % c.wgSize;
    return c;
}

// The host's copies for kernel k (the simulation is not started or is held).
void setup(const Case& c, unsigned k) {
    writeBytes(*gpu, 0, kCodeAddr, c.kernel.bytes());
    sm_code::noteSystemWindowWrite();
    writeWords(*gpu, 1, 0x100 * k, argWords(c.args));
    for (auto& [addr, words] : c.inputs) writeWords(*gpu, 2, addr - kGlobalBase, words);
    writeWords(*gpu, 2, c.outAddr - kGlobalBase, std::vector<uint32_t>(c.expected.size(), kSentinel));
}

// The dispatch packet of kernel k; `go` last.
void handOver(Packet_Sender* ps, const Case& c, unsigned k) {
    Launch l;
    l.wgSizeX = c.wgSize;
    l.gridSizeX = c.gridSize;
    l.groupSegment = c.groupSegment;
    l.kernarg = kKernargBase + 0x100 * k;
    fillPacket(*ps, l);
    ps->busy.store(0);
    ps->go.store(1);
}

bool check(Case& c) {
    const std::vector<uint32_t> got = readWords(*gpu, 2, c.outAddr - kGlobalBase, c.expected.size());
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == c.expected[i]) continue;
        if (wrong < 4)
            std::printf("  %s: out[%zu] = 0x%08x, expected 0x%08x\n", c.name.c_str(), i, got[i], c.expected[i]);
        ++wrong;
    }
    if (wrong) std::printf("  %s: %zu wrong words\n", c.name.c_str(), wrong);
    return wrong == 0;
}

// The cycle of the sender's take of a kernel: the last rising edge at which
// its `go` still read 1.
struct TakeWatch : sc_module {
    sc_in<bool> clk;
    Packet_Sender* ps = nullptr;
    std::atomic<uint64_t> takeCycle{0};
    SC_HAS_PROCESS(TakeWatch);
    explicit TakeWatch(sc_module_name n) : sc_module(n) {
        SC_METHOD(watch);
        sensitive << clk.pos();
        dont_initialize();
    }
    void watch() {
        if (ps->go.load() == 1) takeCycle.store(cycleOf(sc_time_stamp()));
    }
};

int usage() {
    std::fprintf(stderr,
                 "usage: gpu_busy [--small] [--again CYCLES] [--digest] [--digest-log FILE] [--expect FILE] "
                 "[vadd] [loop] [barrier]\n");
    return 2;
}

// "name cycles digest" of each kernel, one line each.
std::string digestLines(const std::vector<Case>& cases) {
    std::string text;
    char line[128];
    for (const Case& c : cases) {
        std::snprintf(line, sizeof line, "%s %llu %016llx\n", c.name.c_str(),
                      static_cast<unsigned long long>(c.cyclesTaken), static_cast<unsigned long long>(c.digest));
        text += line;
    }
    return text;
}

}  // namespace

int sc_main(int argc, char* argv[]) {
    // The model's log lines are written as gpumodel writes them, so that the
    // figures include what that costs.
    Whole_Line_Output::install();
    bool small = false, digestOn = false;
    uint64_t gapCycles = 0;  // --again: idle cycles before the second round; 0 none
    const char* logPath = nullptr;
    const char* expectPath = nullptr;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--small") small = true;
        else if (a == "--digest") digestOn = true;
        else if (a == "--again" && i + 1 < argc) {
            gapCycles = std::strtoull(argv[++i], nullptr, 10);
            if (gapCycles == 0) return usage();
        }
        else if (a == "--digest-log" && i + 1 < argc) digestOn = true, logPath = argv[++i];
        else if (a == "--expect" && i + 1 < argc) digestOn = true, expectPath = argv[++i];
        else if (a == "vadd" || a == "loop" || a == "barrier") names.push_back(a);
        else return usage();
    }
    if (names.empty()) names = {"vadd", "loop", "barrier"};

    std::vector<Case> cases;
    for (int round = 0; round < (gapCycles ? 2 : 1); ++round) {
        uint64_t region = 0;
        for (const std::string& n : names) {
            if (n == "vadd") cases.push_back(vectorAddCase(small ? 4096 : 65536, region));
            if (n == "loop") cases.push_back(laneLoopCase(small ? 3072 : 49152, region));
            if (n == "barrier") cases.push_back(barrierCase(small ? 4096 : 65536, region));
            if (round) cases.back().name += "#2";
            region += 0x1000000;
        }
    }
    // The first kernel handed over after the idle gap; none without --again.
    const size_t afterGap = gapCycles ? names.size() : cases.size();

    sc_clock clk("clk", 0.833, SC_NS, 0.5, 0, SC_NS, true);
    sc_signal<bool> rst("rst");
    gpu = new GPU("GPU");
    gpu->clk(clk);
    gpu->rst(rst);
    Packet_Sender* ps = gpu->u_TDP->u_Packet_Sender[0];
    TakeWatch take("take");
    take.clk(clk);
    take.ps = ps;
    std::FILE* log = nullptr;
    if (logPath && !(log = std::fopen(logPath, "w"))) {
        std::perror(logPath);
        return 2;
    }
    SM_Wire_Digest* digest = nullptr;
    if (digestOn) {
        std::vector<SM_Top_Module*> sms(gpu->u_SM, gpu->u_SM + GPU::SM_NUM);
        digest = new SM_Wire_Digest("digest", sms, PERIOD_PS, log);
        digest->clk(clk);
    }
    std::atomic<bool> endFlag{false};
    gpu->u_TDP->setEndFlag(&endFlag);

    rst.write(true);
    sc_start(cycles(2));
    rst.write(false);

    using Clock = std::chrono::steady_clock;
    std::atomic<bool> hostDone{false};
    // The idle gap: the host sets gapFrom (the cycle the GPU finished at) and
    // then gapPending before it lets the simulation go on; this thread hands
    // the next kernel over between two slices of the run, at the first slice
    // end at least gapCycles later. Both are simulated instants, so every run
    // hands it over at the same edge.
    std::atomic<bool> gapPending{false};
    std::atomic<uint64_t> gapFrom{0};
    setup(cases[0], 0);
    handOver(ps, cases[0], 0);
    if (digest) digest->restart();
    Clock::time_point started = Clock::now();

    // The host: waits for each kernel's end (the simulation is then held),
    // checks its results, sets up and hands over the next one, then lets the
    // simulation go on.
    std::thread host([&] {
        for (size_t k = 0; k < cases.size(); ++k) {
            Case& c = cases[k];
            while (!ps->kernel_finished.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
            c.seconds = std::chrono::duration<double>(Clock::now() - started).count();
            c.cyclesTaken = cycleOf(sc_time_stamp()) - take.takeCycle.load();
            c.finished = true;
            if (digest) {
                c.digest = digest->digest();
                digest->restart();
            }
            c.correct = check(c);
            ps->kernel_finished.store(false);
            if (k + 1 < cases.size()) {
                setup(cases[k + 1], static_cast<unsigned>(k + 1));
                resetCounters(*ps);
                if (k + 1 == afterGap) {
                    gapFrom.store(cycleOf(sc_time_stamp()));
                    gapPending.store(true);
                } else {
                    handOver(ps, cases[k + 1], static_cast<unsigned>(k + 1));
                }
                started = Clock::now();
                ps->host_hold.store(false);
            }
        }
        endFlag.store(true);
        ps->host_hold.store(false);
        hostDone.store(true);
    });

    while (!hostDone.load()) {
        sc_start(cycles(1000));
        const uint64_t now = cycleOf(sc_time_stamp());
        if (gapPending.load() && now >= gapFrom.load() + gapCycles) {
            gapPending.store(false);
            handOver(ps, cases[afterGap], static_cast<unsigned>(afterGap));
            // The sender takes it at the next edge, this slice's end; the
            // watch may run after the take there and not see `go` at 1.
            take.takeCycle.store(now);
        }
    }
    host.join();
    if (log) std::fclose(log);

    bool allGood = true;
    std::printf("%-10s %10s %9s %14s %14s%s\n", "kernel", "cycles", "wall s", "GPU cycles/s", "SM-cycles/s",
                digest ? "  wire digest" : "");
    for (const Case& c : cases) {
        std::printf("%-10s %10llu %9.3f %14.0f %14.0f", c.name.c_str(), static_cast<unsigned long long>(c.cyclesTaken),
                    c.seconds, c.cyclesTaken / c.seconds, GPU::SM_NUM * c.cyclesTaken / c.seconds);
        if (digest) std::printf("  %016llx", static_cast<unsigned long long>(c.digest));
        std::printf("%s\n", c.correct ? "" : "  WRONG RESULTS");
        allGood = allGood && c.finished && c.correct;
    }
    // The digest lines, as --expect compares them.
    if (digest) std::printf("%s", digestLines(cases).c_str());
    if (expectPath) {
        std::ifstream in(expectPath);
        std::stringstream want;
        want << in.rdbuf();
        const std::string got = digestLines(cases);
        if (!in || want.str() != got) {
            std::printf("Simulated behaviour differs from %s (a cycle count, or a wire's value at some edge).\n"
                        "expected:\n%sgot:\n%s"
                        "A change meant to alter what is simulated (a timing fix) updates the file with these "
                        "lines.\n",
                        expectPath, want.str().c_str(), got.c_str());
            allGood = false;
        } else {
            std::printf("every wire at every edge as in %s\n", expectPath);
        }
    }
    return allGood ? 0 : 1;
}
