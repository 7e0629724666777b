// Load-address prefetcher of the load/store unit: lane patterns, training of
// the warp and workgroup strides, the prefetch walk on spare data-cache
// cycles, the status outputs, retirement into the history table, history
// seeds and next-iteration entries, the end-of-work rule with its debug
// line, a full queue, and the consistency messages.
#include <cstdint>
#include <string>
#include <vector>

#include <systemc>

#include "lsu_bench.h"

using namespace sc_core;
using namespace lsu_tb;

namespace {

using PQ = SM_Load_Store_Unit::prefetchQueue;

constexpr uint64_t A = GlobalBase + 0x10000;

Inst trainingLoad(unsigned warp, uint64_t pc, const std::vector<uint64_t>& addrs,
                  uint32_t mask = 0xFFFFFFFFu) {
    Inst in = load(isa::TYPE_U32, addrs, warp);
    in.pc = pc;
    in.ldNoSeg = true;
    in.pred = mask;
    return in;
}

void train(Bench& b, const Inst& in) {
    const size_t before = b.bundles.size();
    b.offer(in);
    SC_CHECK(b.drain(before + 1));
}

unsigned ws(Bench& b, unsigned entry, unsigned warp) {
    return SM_Load_Store_Unit::warpState(b.lsu->pqEntry(entry), warp);
}

// Warps 0..7 in workgroup slot 0, 8..11 in slot 1.
const std::vector<unsigned> kSlots = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
constexpr uint64_t kLive12 = 0xFFF;

void noLiveWarps(Bench& b) {
    b.setWarps(0, {});
    b.tick(3);
    SC_CHECK_EQ(unsigned(b.lsu->pqEntry(0).state), 0u);
}

// Lane patterns: the measured deltas, the extrapolated ones, the base.
void lanePatterns(Bench& b) {
    b.setWarps(0x3, {});
    struct Case {
        uint32_t mask;
        unsigned level;
        uint32_t d[5];
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 5, {4, 8, 16, 32, 64}},
        {0x00000003u, 1, {4, 8, 16, 32, 64}},
        {0x00000001u, 0, {0, 0, 0, 0, 0}},
        {0x00000000u, 0, {0, 0, 0, 0, 0}},
        {0x0000000Cu, 1, {4, 8, 16, 32, 64}},   // pair (2,3) only
        {0x0000000Fu, 2, {4, 8, 16, 32, 64}},   // lanes 0..3: d2 from d1
        {0x00010001u, 0, {0, 0, 0, 0, 0}},      // no active pair: nothing measured
    };
    uint64_t pc = 0x2000;
    for (const Case& c : cases) {
        noLiveWarps(b);
        b.setWarps(0x3, {});
        train(b, trainingLoad(0, pc, strided(A, 4), c.mask));
        const PQ& e = b.lsu->pqEntry(0);
        SC_CHECK_EQ(unsigned(e.state), 1u);
        SC_CHECK_EQ(e.PC, pc);
        SC_CHECK_EQ(e.mask, c.mask);
        SC_CHECK_EQ(unsigned(e.pat.level), c.level);
        for (unsigned k = 0; k < 5; ++k) SC_CHECK_EQ(e.pat.delta[k], c.d[k]);
        SC_CHECK_EQ(e.baseAddr, c.mask ? A : 0u);
        ++pc;
    }
    // Descending lanes, lowest active lane 1: the base wraps past 2^32.
    noLiveWarps(b);
    b.setWarps(0x3, {});
    std::vector<uint64_t> down(32);
    for (unsigned i = 0; i < 32; ++i) down[i] = A + 0x1000 - 4 * i;
    train(b, trainingLoad(0, pc, down, 0xFFFFFFFEu));
    const PQ& e = b.lsu->pqEntry(0);
    SC_CHECK_EQ(e.pat.delta[0], 0xFFFFFFFCu);
    SC_CHECK_EQ(e.baseAddr, A + 0x1000 - 4 - 0xFFFFFFFCull);
    SC_CHECK(e.baseAddr >= (uint64_t(1) << 32));
}

// One load PC through a whole workgroup pair: strides, prefetches, status,
// retirement; then a history seed and a next-iteration entry.
void stridesWalkAndRetirement(Bench& b) {
    noLiveWarps(b);
    b.setWarps(kLive12, kSlots, 6);
    const uint64_t pc = 0x3000;
    b.reqs.clear();
    train(b, trainingLoad(0, pc, strided(A, 4)));
    b.tick();
    SC_CHECK(b.h.PF_valid.read());
    SC_CHECK_EQ(b.h.PF_warp.read().to_uint(), 1u);
    SC_CHECK_EQ(b.h.PF_warpStatus[0].read().to_uint(), 3u);
    SC_CHECK_EQ(ws(b, 0, 1), 0u);

    // A second warp of the slot: warp stride, the next four warps to fetch.
    train(b, trainingLoad(1, pc, strided(A + 512, 4)));
    SC_CHECK_EQ(unsigned(b.lsu->pqEntry(0).state), 2u);
    SC_CHECK_EQ(b.lsu->pqEntry(0).warpStride, 512u);
    // (The walk may already have marked some of them prefetched.)
    for (unsigned v = 2; v <= 5; ++v) SC_CHECK(ws(b, 0, v) == 1 || ws(b, 0, v) == 2);
    SC_CHECK_EQ(ws(b, 0, 6), 0u);
    // The walk: one line per warp, then the warp is prefetched.
    b.tick(40);
    auto prefetchedSince = [&b](size_t mark) {
        std::vector<uint64_t> lines;
        for (size_t i = mark; i < b.reqs.size(); ++i)
            if (b.reqs[i].prefetch()) lines.push_back(b.reqs[i].addr);
        return lines;
    };
    std::vector<uint64_t> lines = prefetchedSince(0);
    const std::vector<uint64_t> want = {A + 1024, A + 1536, A + 2048, A + 2560};
    SC_CHECK(lines == want);
    for (unsigned v = 2; v <= 5; ++v) {
        SC_CHECK_EQ(ws(b, 0, v), 2u);
        SC_CHECK_EQ(b.h.PF_warpStatus[v].read().to_uint(), 2u);
    }
    SC_CHECK_EQ(b.h.PF_warp.read().to_uint(), 2u);

    // A warp of the other slot: workgroup stride, then its live followers
    // are fetched too.
    const uint64_t pred8 = A + 8 * 512;
    const size_t mark = b.reqs.size();
    train(b, trainingLoad(8, pc, strided(pred8 + 0x4000, 4)));
    SC_CHECK_EQ(unsigned(b.lsu->pqEntry(0).state), 3u);
    SC_CHECK_EQ(b.lsu->pqEntry(0).wgStride, 0x4000u);
    for (unsigned v = 9; v <= 11; ++v) SC_CHECK(ws(b, 0, v) == 1 || ws(b, 0, v) == 2);
    b.tick(30);
    const std::vector<uint64_t> want2 = {pred8 + 0x4000 + 512, pred8 + 0x4000 + 1024,
                                         pred8 + 0x4000 + 1536};
    SC_CHECK(prefetchedSince(mark) == want2);

    // Every other warp arrives where predicted; nothing is relearned.
    for (unsigned v = 2; v < 12; ++v) {
        if (v == 8) continue;
        const uint64_t base = A + 512 * v + (v >= 8 ? 0x4000 : 0);
        Inst in = trainingLoad(v, pc, strided(base, 4));
        b.offer(in);
    }
    SC_CHECK(b.drain(b.bundles.size() + 9));
    // The head entry is retired in the first cycle without training.
    SC_CHECK_EQ(unsigned(b.lsu->pqEntry(0).state), 0u);
    SC_CHECK(!b.h.PF_valid.read());
    SC_CHECK_EQ(b.h.PF_warp.read().to_uint(), 6u);  // oldest_warpID
    const unsigned slot = b.lsu->htPointer() - 1;
    const auto& h = b.lsu->htSlot(slot);
    SC_CHECK_EQ(unsigned(h.state), 3u);
    SC_CHECK_EQ(unsigned(h.iterState), 0u);
    SC_CHECK_EQ(h.PC, pc);
    SC_CHECK_EQ(h.baseAddr, A);
    SC_CHECK_EQ(h.warpStride, 512u);

    // The same PC in the next loop iteration: seeded from history, with the
    // iteration stride learned from the history's prediction.
    const uint64_t iter = 0x100000;
    train(b, trainingLoad(0, pc, strided(A + iter, 4)));
    const PQ& s = b.lsu->pqEntry(0);
    SC_CHECK_EQ(unsigned(s.state), 3u);
    SC_CHECK_EQ(unsigned(s.iterState), 3u);
    SC_CHECK_EQ(s.iterStride, iter);
    SC_CHECK_EQ(s.warpStride, 512u);
    for (unsigned v = 1; v <= 4; ++v) SC_CHECK(ws(b, 0, v) == 1 || ws(b, 0, v) == 2);
    SC_CHECK_EQ(ws(b, 0, 5), 0u);
    // Warp 0 again: it has executed that entry, so a next-iteration entry.
    train(b, trainingLoad(0, pc, strided(A + 2 * iter, 4)));
    SC_CHECK_EQ(unsigned(b.lsu->pqEntry(0).iterState), 2u);
    const PQ& n = b.lsu->pqEntry(1);
    SC_CHECK_EQ(unsigned(n.state), 3u);
    SC_CHECK_EQ(unsigned(n.iterState), 3u);
    SC_CHECK_EQ(n.iterStride, iter);
    SC_CHECK_EQ(n.baseAddr, A + 2 * iter);

    // Retiring the same PC again overwrites its slot; htPtr stays.
    const unsigned ptr = b.lsu->htPointer();
    for (unsigned v = 1; v < 12; ++v) {
        const uint64_t base = A + iter + 512 * v + (v >= 8 ? 0x4000 : 0);
        b.offer(trainingLoad(v, pc, strided(base, 4)));
    }
    SC_CHECK(b.drain(b.bundles.size() + 11));
    b.tick(2);
    SC_CHECK_EQ(b.lsu->htPointer(), ptr);
    SC_CHECK_EQ(unsigned(b.lsu->htSlot(slot).iterState), 2u);
    SC_CHECK_EQ(b.lsu->htSlot(slot).iterStride, iter);
    SC_CHECK_EQ(b.lsu->pqEntry(0).baseAddr, A + 2 * iter);  // the old entry 1 moved up
}

// An entry with an iteration stride whose live warps are all prefetched or
// done issues its next-iteration entry ahead of the warps, and that entry's
// lines are walked in turn.
void iterationAhead(Bench& b) {
    noLiveWarps(b);
    b.setWarps(0xF, {0, 0, 1, 1}, 0);
    const uint64_t pc = 0x6000, iter = 0x20000;
    train(b, trainingLoad(0, pc, strided(A, 4)));
    train(b, trainingLoad(1, pc, strided(A + 512, 4)));
    train(b, trainingLoad(2, pc, strided(A + 1024 + 0x4000, 4)));
    train(b, trainingLoad(3, pc, strided(A + 1536 + 0x4000, 4)));
    b.tick(2);
    SC_CHECK_EQ(unsigned(b.lsu->pqEntry(0).state), 0u);  // retired
    const size_t mark = b.reqs.size();
    train(b, trainingLoad(0, pc, strided(A + iter, 4)));  // seeded, iterState 3
    b.tick(40);
    const PQ& head = b.lsu->pqEntry(0);
    SC_CHECK_EQ(unsigned(head.iterState), 2u);
    for (unsigned v = 1; v <= 3; ++v) SC_CHECK_EQ(ws(b, 0, v), 2u);
    const PQ& next = b.lsu->pqEntry(1);
    SC_CHECK_EQ(unsigned(next.state), 3u);
    SC_CHECK_EQ(unsigned(next.iterState), 3u);
    SC_CHECK_EQ(next.baseAddr, A + 2 * iter);
    SC_CHECK_EQ(next.rrWarp, 0u);
    // Lines of warps 1..3 of this iteration, then of warps 0..3 of the next.
    std::vector<uint64_t> want;
    for (unsigned v = 1; v <= 3; ++v) want.push_back(A + iter + 512 * v + (v >= 2 ? 0x4000 : 0));
    for (unsigned v = 0; v <= 3; ++v) want.push_back(A + 2 * iter + 512 * v + (v >= 2 ? 0x4000 : 0));
    std::vector<uint64_t> lines;
    for (size_t i = mark; i < b.reqs.size(); ++i)
        if (b.reqs[i].prefetch()) lines.push_back(b.reqs[i].addr);
    SC_CHECK(lines == want);
    for (unsigned v = 0; v <= 3; ++v) SC_CHECK_EQ(ws(b, 1, v), 2u);
}

// No live warp: the queue empties (SM 4 prints its debug line), and history
// without an iteration stride is marked so.
void endOfWork(Bench& b) {
    noLiveWarps(b);
    b.setWarps(0x3, {});
    const uint64_t pc = 0x4000;
    // Both live warps execute the load: retired without an iteration stride.
    train(b, trainingLoad(0, pc, strided(A, 4)));
    train(b, trainingLoad(1, pc, strided(A + 64, 4)));
    b.tick(3);
    unsigned slot = 64;
    for (unsigned h = 0; h < 64; ++h)
        if (b.lsu->htSlot(h).state && b.lsu->htSlot(h).PC == pc) slot = h;
    SC_CHECK(slot < 64);
    if (slot == 64) return;
    SC_CHECK_EQ(unsigned(b.lsu->htSlot(slot).iterState), 0u);
    // A fresh entry, then no live warp.
    train(b, trainingLoad(0, pc + 8, strided(A, 4)));
    CoutCapture cap;
    b.setWarps(0, {});
    b.tick(2);
    SC_CHECK_EQ(unsigned(b.lsu->pqEntry(0).state), 0u);
    SC_CHECK_EQ(unsigned(b.lsu->htSlot(slot).iterState), 1u);
    const std::string digits(46, '0');
    SC_CHECK_EQ(cap.count(" [DEBUG] (LSU4): all warp done but PQueue[0]: 1, warpStatus = " + digits + "03."),
                size_t(1));
    b.tick(3);
    SC_CHECK_EQ(cap.count("[DEBUG]"), size_t(1));
}

// 64 tracked loads fill the queue; the 65th is reported and not tracked.
void queueFull(Bench& b) {
    noLiveWarps(b);
    b.setWarps(0x3, {});
    CoutCapture cap;
    for (unsigned i = 0; i < 65; ++i) b.offer(trainingLoad(0, 0x10000 + 8 * i, strided(A, 4), 0));
    SC_CHECK(b.drain(b.bundles.size() + 65));
    SC_CHECK_EQ(cap.count(" [ERROR] (LSU4): warp = 0 arrived but no empty PQueue, PC = 66048, mask = 0."),
                size_t(1));
    SC_CHECK_EQ(b.lsu->pqEntry(63).PC, 0x10000u + 8 * 63);
}

// Arrivals that contradict the entry, rebasing, and the marking limits.
void consistency(Bench& b) {
    noLiveWarps(b);
    b.setWarps(0xF, {});
    CoutCapture cap;
    // New lanes sharing no lane with the entry.
    train(b, trainingLoad(0, 0x5000, strided(A, 4), 0x0000FFFF));
    train(b, trainingLoad(1, 0x5000, strided(A + 512, 4), 0xFFFF0000));
    SC_CHECK_EQ(cap.count("): warp = 1 find PQueue[0]: s1t0, you don't want to see this too, PC = 20480, "
                          "mask = 4294901760."),
                size_t(1));
    SC_CHECK_EQ(b.lsu->pqEntry(0).mask, 0xFFFFFFFFu);
    SC_CHECK_EQ(b.lsu->pqEntry(0).warpStride, 0u);  // no common lane: q = 0
    noLiveWarps(b);
    b.setWarps(0xF, {});
    // New lanes whose common lane disagrees with the pattern.
    train(b, trainingLoad(0, 0x5100, strided(A, 4), 0x0000FFFF));
    train(b, trainingLoad(1, 0x5100, strided(A + 512, 8), 0xFFFFFFFE));
    SC_CHECK_EQ(cap.count("): warp = 1 find PQueue[0]: s1t0, you don't want to see this, PC = 20736, "
                          "mask = 4294967294."),
                size_t(1));
    SC_CHECK_EQ(unsigned(b.lsu->pqEntry(0).pat.level), 5u);
    SC_CHECK_EQ(b.lsu->pqEntry(0).pat.delta[0], 8u);
    SC_CHECK_EQ(b.lsu->pqEntry(0).warpStride, 516u);  // (A+520 - (A+4)) / 1
    // A lower base rebases the entry and learns nothing.
    train(b, trainingLoad(2, 0x5100, strided(A - 4096, 8), 0xFFFFFFFE));
    SC_CHECK_EQ(b.lsu->pqEntry(0).baseWarp, 2u);
    SC_CHECK_EQ(b.lsu->pqEntry(0).baseAddr, A - 4096);
    SC_CHECK_EQ(unsigned(b.lsu->pqEntry(0).state), 2u);
    SC_CHECK_EQ(b.lsu->pqEntry(0).rrWarp, 2u);
}

// A 32-bit address read from an even register carries its neighbour in bits
// 63..32 (here another buffer's address, as in a vector add). The
// prefetcher learns the addresses the loads use: the same entry, strides
// and prefetched lines as without the upper halves, and no consistency
// message.
void upperHalves(Bench& b) {
    struct Run {
        PQ entry;
        std::vector<uint64_t> lines;
    };
    auto run = [&b](uint64_t pc, bool partner) {
        noLiveWarps(b);
        b.setWarps(kLive12, kSlots, 6);
        auto training = [&](unsigned warp, uint64_t base, uint32_t mask) {
            Inst in = trainingLoad(warp, pc, strided(base, 4), mask);
            if (partner)
                for (unsigned i = 0; i < 32; ++i) in.src[1][i] |= (in.src[1][i] + 0x3000) << 32;
            return in;
        };
        const size_t mark = b.reqs.size();
        train(b, training(0, A, 0x0000FFFF));
        train(b, training(1, A + 512, 0xFFFFFFFF));  // new lanes and a common lane
        train(b, training(8, A + 8 * 512 + 0x4000, 0xFFFFFFFF));
        Run r;
        r.entry = b.lsu->pqEntry(0);
        b.tick(60);
        for (size_t i = mark; i < b.reqs.size(); ++i)
            if (b.reqs[i].prefetch()) r.lines.push_back(b.reqs[i].addr);
        return r;
    };
    // The walk depends on what the queue held before: both runs start after
    // the same run.
    run(0x6000, false);
    const Run plain = run(0x6100, false);
    run(0x6200, false);
    CoutCapture cap;
    const Run upper = run(0x6300, true);
    SC_CHECK_EQ(unsigned(upper.entry.state), 3u);
    SC_CHECK_EQ(upper.entry.baseAddr, A);
    SC_CHECK_EQ(upper.entry.warpStride, plain.entry.warpStride);
    SC_CHECK_EQ(upper.entry.wgStride, plain.entry.wgStride);
    SC_CHECK_EQ(unsigned(upper.entry.pat.level), unsigned(plain.entry.pat.level));
    SC_CHECK_EQ(upper.entry.wgStride, 0x4000u);
    SC_CHECK(plain.lines.size() >= 7);
    SC_CHECK_EQ(upper.lines.size(), plain.lines.size());
    for (size_t i = 0; i < upper.lines.size() && i < plain.lines.size(); ++i)
        SC_CHECK_EQ(upper.lines[i], plain.lines[i]);
    SC_CHECK_EQ(cap.count("you don't want to see this"), size_t(0));
}

void body(Bench& b) {
    b.reset();
    lanePatterns(b);
    stridesWalkAndRetirement(b);
    iterationAhead(b);
    endOfWork(b);
    queueFull(b);
    consistency(b);
    upperHalves(b);
}

}  // namespace

int sc_main(int, char*[]) {
    Bench bench("bench", body, 4);
    sc_start();
    return sc_check::finish();
}
