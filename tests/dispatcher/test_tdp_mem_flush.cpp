// Results are in memory when a kernel is reported finished. Each SM's data
// cache writes one line back through its real data-cache wrapper when
// flushed and answers `flush_ok` as soon as the wrapper has taken the line;
// SM 5 writes last, into a row the bank does not have open (37 ns), so its
// write is still on its way when the settle wait ends. A host thread looks at
// the global bank through DRAM::access at the moment it first sees
// `kernel_finished`:
//   kernel 1, hold waiting for TLM_BUS::quiescent: every line is there; the
//     hold began at the edge the last write was done, later than the settle
//     wait alone would have put it;
//   kernel 2, the same with the wait for the memory system left out: the hold
//     begins right after the settle wait and SM 5's line is not yet in the
//     bank (the check above would fail); it lands once time runs again;
//   kernel 3, waiting again: every line is there, kernel 2's late line too.
// Then the host shuts down while the simulation is held.
#include <array>
#include <cstring>
#include <iostream>
#include <vector>

#include "support/sc_check.h"
#include "tdp_mem_bench.h"

using namespace sc_core;
using namespace tdp_test;

namespace {

constexpr int SLOW = 5;
constexpr int KERNELS = 3;
const sc_time SETTLE(31.2362505, SC_NS);

// Line written back by SM s in kernel k: the fast SMs reuse theirs (first
// two rows of the bank), SM 5 takes a line in a new row each kernel.
uint64_t line_of(int k, int s) {
    return s == SLOW ? GlobalBase + 0x10000u * uint64_t(k + 1) : GlobalBase + 128u * uint64_t(s);
}

std::array<uint64_t, 16> data_of(int k, int s) {
    std::array<uint64_t, 16> d{};
    for (int w = 0; w < 16; ++w)
        d[w] = 0xD000000000000000ull | uint64_t(k + 1) << 40 | uint64_t(s) << 32 | uint64_t(w) * 0x01010101u;
    return d;
}

bool holds_line(MemBench& b, int k, int s) {
    const std::vector<uint8_t> got = b.read(line_of(k, s), 128);
    const std::array<uint64_t, 16> d = data_of(k, s);
    return std::memcmp(got.data(), d.data(), 128) == 0;
}

}  // namespace

int sc_main(int, char*[]) {
    MemBench b;
    b.reset();

    const bool waitForMemory[KERNELS] = {true, false, true};
    // Seen by the host at the first sight of kernel_finished.
    bool present[KERNELS][8] = {};
    bool lateLinePresent = false;
    unsigned notQuiescentAt[KERNELS + 1] = {};

    std::vector<KernelJob> jobs;
    for (int k = 0; k < KERNELS; ++k) {
        KernelJob job;
        job.payload.gx = 8 * 64;  // one workgroup per SM
        job.payload.kernel_object = 0x1000u * uint64_t(k + 1);
        job.setup = [&b, &notQuiescentAt, &waitForMemory, k] {
            b.waitForMemory.store(waitForMemory[k]);
            notQuiescentAt[k] = b.notQuiescent;
            for (int s = 0; s < 8; ++s) {
                DcacheFlush& d = *b.dc[s];
                d.dirty = true;
                d.line = line_of(k, s);
                d.data = data_of(k, s);
                d.issueDelay = s == SLOW ? 30 : 2 * uint64_t(s);
            }
        };
        job.atCompletion = [&b, &present, &lateLinePresent, &notQuiescentAt, k] {
            for (int s = 0; s < 8; ++s) present[k][s] = holds_line(b, k, s);
            if (k == 2) lateLinePresent = holds_line(b, 1, SLOW);
            notQuiescentAt[k + 1] = b.notQuiescent;
        };
        jobs.push_back(job);
    }

    const MemBench::HostResult r = b.runHost(jobs);
    const sc_time t = sc_time_stamp();
    sc_start(cycles(100));  // time goes on after the end flag

    std::cout << std::dec;
    SC_CHECK(r.finished);
    SC_CHECK_EQ(r.errors, 0);
    SC_CHECK_EQ(r.completions, KERNELS);
    SC_CHECK_EQ(r.frozenHolds, KERNELS);
    SC_CHECK_EQ(b.holdStart.size(), size_t(KERNELS));
    bool oneWriteEach = true;
    for (DcacheFlush* d : b.dc)
        oneWriteEach = oneWriteEach && d->taken.size() == KERNELS && d->done.size() == KERNELS;
    SC_CHECK(oneWriteEach);
    if (b.holdStart.size() != size_t(KERNELS) || !oneWriteEach) return sc_check::finish();

    const DcacheFlush& slow = *b.dc[SLOW];
    for (int k = 0; k < KERNELS; ++k) {
        std::cout << "-- kernel " << k + 1
                  << (waitForMemory[k] ? ", hold waits for the memory system"
                                       : ", hold after the settle wait alone")
                  << std::endl;
        // SM 5 is the last to answer, and its write is the last to be done.
        bool lastAnswer = true, lastDone = true;
        for (int s = 0; s < 8; ++s) {
            if (s == SLOW) continue;
            lastAnswer = lastAnswer && b.dc[s]->taken[k] < slow.taken[k];
            lastDone = lastDone && b.dc[s]->done[k] < slow.done[k];
        }
        SC_CHECK(lastAnswer);
        SC_CHECK(lastDone);
        // The settle wait alone ends this long after the last flush_ok is
        // latched (the edge after SM 5 raised it), before SM 5's write is done.
        const sc_time settled = cycles(slow.taken[k] + 1) + SETTLE;
        SC_CHECK(settled < cycles(slow.done[k]));
        if (waitForMemory[k]) {
            bool all = true;
            for (int s = 0; s < 8; ++s) all = all && present[k][s];
            SC_CHECK(all);
            SC_CHECK(b.holdStart[k] == cycles(slow.done[k]));
            SC_CHECK(b.holdStart[k] > settled);
            SC_CHECK(notQuiescentAt[k + 1] > notQuiescentAt[k]);
        } else {
            SC_CHECK(!present[k][SLOW]);
            SC_CHECK(b.holdStart[k] == settled);
            SC_CHECK_EQ(notQuiescentAt[k + 1], notQuiescentAt[k]);
        }
    }
    std::cout << "-- the late line lands once time runs again" << std::endl;
    SC_CHECK(lateLinePresent);
    std::cout << "-- shutdown while held" << std::endl;
    SC_CHECK(sc_time_stamp() > t);
    SC_CHECK(b.ps->host_hold.load());  // the end flag, not a release, ended the hold
    SC_CHECK(b.bus->quiescent());
    return sc_check::finish();
}
