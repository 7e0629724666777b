// Write-back unit: timing of one result through an empty ring, results of
// several slots, the order of the three sources within one edge, control
// fields from output set 0 only, and a long stream from all three sources
// under pressure checked against a model of the ring: one write-back per
// cycle in acceptance order, exactly one WB_last per instruction, stalls
// exactly when the free slots do not suffice (the load/store result first),
// producers holding their results while stalled; then reset.
#include <cstdint>
#include <deque>

#include "data_path_tb.h"
#include "sm/load_store/SM_Write_Back_Unit.h"

namespace {

enum Source { LSU = 0, EXE1 = 1, EXE0 = 2 };

struct Result {
    unsigned id = 0;
    unsigned warp = 0;
    uint32_t mask = 0;
    unsigned dstClass[4] = {};
    unsigned dstReg[4] = {};
    bool ctrlFlow = false, barrier = false, exit = false, jump = false, diverge = false,
         reconv = false;
    uint64_t nextPC = 0, targetPC = 0, reconvPC = 0;

    // Slots taken: slot 0 always, slots 1 to 3 with a class.
    unsigned slots() const {
        unsigned n = 1;
        for (unsigned k = 1; k < 4; ++k) n += dstClass[k] != 0;
        return n;
    }
    static uint64_t data(unsigned id, unsigned k, unsigned l) {
        return (uint64_t(id) << 32) ^ (uint64_t(k) << 16) ^ (l * 0x9E3779B1ull);
    }
};

// One write-back as the bundle shows it.
struct Wb {
    bool last = false;
    unsigned warp = 0;
    uint32_t mask = 0;
    bool ctrlFlow = false, barrier = false, exit = false, jump = false, diverge = false,
         reconv = false;
    uint64_t nextPC = 0, targetPC = 0, reconvPC = 0;
    unsigned dstClass = 0, dstReg = 0;
    uint64_t data[32] = {};
};

// The write-back slot k of a result from a source: control fields only
// from output set 0.
Wb expectedSlot(const Result& r, Source src, unsigned k) {
    Wb w;
    w.last = k + 1 == r.slots();
    w.warp = r.warp;
    w.mask = r.mask;
    if (src == EXE0) {
        w.ctrlFlow = r.ctrlFlow;
        w.barrier = r.barrier;
        w.exit = r.exit;
        w.jump = r.jump;
        w.diverge = r.diverge;
        w.reconv = r.reconv;
        w.nextPC = r.nextPC;
        w.targetPC = r.targetPC;
        w.reconvPC = r.reconvPC;
    }
    w.dstClass = r.dstClass[k];
    w.dstReg = r.dstReg[k];
    for (unsigned l = 0; l < 32; ++l) w.data[l] = Result::data(r.id, k, l);
    return w;
}

bool sameWb(const Wb& a, const Wb& b) {
    if (a.last != b.last || a.warp != b.warp || a.mask != b.mask || a.ctrlFlow != b.ctrlFlow ||
        a.barrier != b.barrier || a.exit != b.exit || a.jump != b.jump ||
        a.diverge != b.diverge || a.reconv != b.reconv || a.nextPC != b.nextPC ||
        a.targetPC != b.targetPC || a.reconvPC != b.reconvPC || a.dstClass != b.dstClass ||
        a.dstReg != b.dstReg)
        return false;
    for (unsigned l = 0; l < 32; ++l)
        if (a.data[l] != b.data[l]) return false;
    return true;
}

class WbBench {
public:
    explicit WbBench(DataPathDriver& d) : d_(d), h_(d.h) {}

    // Puts a result (or nothing) on a source's wires at the current edge.
    void offer(Source src, const Result* r) {
        if (src == LSU) {
            h_.LSU_WB_valid.write(r != nullptr);
            if (!r) return;
            h_.LSU_WB_warp.write(r->warp);
            h_.LSU_WB_mask.write(r->mask);
            for (unsigned k = 0; k < 4; ++k) {
                h_.LSU_WB_dstClass[k].write(r->dstClass[k]);
                h_.LSU_WB_dstReg[k].write(r->dstReg[k]);
                for (unsigned l = 0; l < 32; ++l)
                    h_.LSU_WB_data[k][l].write(Result::data(r->id, k, l));
            }
            return;
        }
        const unsigned s = src == EXE0 ? 0 : 1;
        h_.EXE_WB_valid[s].write(r != nullptr);
        if (!r) return;
        h_.EXE_WB_warp[s].write(r->warp);
        h_.EXE_WB_mask[s].write(r->mask);
        for (unsigned k = 0; k < 4; ++k) {
            h_.EXE_WB_dstClass[s][k].write(r->dstClass[k]);
            h_.EXE_WB_dstReg[s][k].write(r->dstReg[k]);
            for (unsigned l = 0; l < 32; ++l)
                h_.EXE_WB_data[s][k][l].write(Result::data(r->id, k, l));
        }
        if (src == EXE0) {
            h_.EXE_WB_ctrlFlow.write(r->ctrlFlow);
            h_.EXE_WB_barrier.write(r->barrier);
            h_.EXE_WB_exit.write(r->exit);
            h_.EXE_WB_jump.write(r->jump);
            h_.EXE_WB_diverge.write(r->diverge);
            h_.EXE_WB_reconv.write(r->reconv);
            h_.EXE_WB_nextPC.write(r->nextPC);
            h_.EXE_WB_targetPC.write(r->targetPC);
            h_.EXE_WB_reconvPC.write(r->reconvPC);
        }
    }

    Wb bundle() const {
        Wb w;
        w.last = h_.WB_last.read();
        w.warp = h_.WB_warp.read().to_uint();
        w.mask = h_.WB_mask.read().to_uint();
        w.ctrlFlow = h_.WB_ctrlFlow.read();
        w.barrier = h_.WB_barrier.read();
        w.exit = h_.WB_exit.read();
        w.jump = h_.WB_jump.read();
        w.diverge = h_.WB_diverge.read();
        w.reconv = h_.WB_reconv.read();
        w.nextPC = h_.WB_nextPC.read().to_uint64();
        w.targetPC = h_.WB_targetPC.read().to_uint64();
        w.reconvPC = h_.WB_reconvPC.read().to_uint64();
        w.dstClass = h_.WB_dstClass.read().to_uint();
        w.dstReg = h_.WB_dstReg.read().to_uint();
        for (unsigned l = 0; l < 32; ++l) w.data[l] = h_.WB_data[l].read().to_uint64();
        return w;
    }
    bool exeStall() const { return h_.WB_EXEstall.read(); }
    bool lsuStall() const { return h_.WB_LSUstall.read(); }

private:
    DataPathDriver& d_;
    SM_Block_Harness& h_;
};

const Wb kIdle;

Result branch(unsigned id) {
    Result r;
    r.id = id;
    r.warp = 47;
    r.mask = 0x0000FFFF;
    r.ctrlFlow = true;
    r.jump = true;
    r.diverge = true;
    r.nextPC = 0x1008;
    r.targetPC = 0x2000;
    r.reconvPC = 0x3000;
    return r;
}

Result regs(unsigned id, unsigned warp, unsigned n) {
    Result r;
    r.id = id;
    r.warp = warp;
    r.mask = 0xFFFFFFFFu >> (id % 32);
    for (unsigned k = 0; k < n; ++k) {
        r.dstClass[k] = 1 + (id + k) % 3;
        r.dstReg[k] = (id * 7 + k) % 128;
    }
    return r;
}

void singleResults(DataPathDriver& d, WbBench& b) {
    dpSection("empty ring, one branch, one two-register result");
    d.step();
    SC_CHECK(sameWb(b.bundle(), kIdle));
    SC_CHECK(!b.exeStall());
    SC_CHECK(!b.lsuStall());

    // A branch offered at edge t is taken at t+1 and sampled by the readers
    // at t+2, alone, as the last write-back of its instruction.
    const Result br = branch(1);
    b.offer(EXE0, &br);
    d.step();  // t+1: taken
    SC_CHECK(!b.exeStall());
    b.offer(EXE0, nullptr);
    SC_CHECK(sameWb(b.bundle(), kIdle));
    d.step();  // t+2
    SC_CHECK(sameWb(b.bundle(), expectedSlot(br, EXE0, 0)));
    d.step();
    SC_CHECK(sameWb(b.bundle(), kIdle));

    // Two destinations from the load/store unit: two cycles, last on the second.
    const Result two = regs(2, 5, 2);
    b.offer(LSU, &two);
    d.step();
    b.offer(LSU, nullptr);
    d.step();
    SC_CHECK(sameWb(b.bundle(), expectedSlot(two, LSU, 0)));
    SC_CHECK(!b.bundle().last);
    d.step();
    SC_CHECK(sameWb(b.bundle(), expectedSlot(two, LSU, 1)));
    SC_CHECK(b.bundle().last);
    d.step();
    SC_CHECK(sameWb(b.bundle(), kIdle));
}

void threeSources(DataPathDriver& d, WbBench& b) {
    dpSection("three sources in one edge");
    // Set 0 carries a branch's control fields: set 1 and the load/store
    // result, taken at the same edge, must not take them.
    const Result l = regs(10, 3, 1), e1 = regs(11, 4, 3), e0 = branch(12);
    b.offer(LSU, &l);
    b.offer(EXE1, &e1);
    b.offer(EXE0, &e0);
    d.step();
    b.offer(LSU, nullptr);
    b.offer(EXE1, nullptr);
    b.offer(EXE0, nullptr);
    const Wb order[] = {expectedSlot(l, LSU, 0), expectedSlot(e1, EXE1, 0),
                        expectedSlot(e1, EXE1, 1), expectedSlot(e1, EXE1, 2),
                        expectedSlot(e0, EXE0, 0)};
    for (const Wb& w : order) {
        d.step();
        SC_CHECK(sameWb(b.bundle(), w));
    }
    d.step();
    SC_CHECK(sameWb(b.bundle(), kIdle));
}

// A stream of results from all three sources, offered as fast as the unit
// takes them, checked cycle by cycle against a model of the ring.
void stream(DataPathDriver& d, WbBench& b) {
    dpSection("stream under pressure");
    uint32_t seed = 12345;
    auto rnd = [&seed](unsigned n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    unsigned nextId = 100;
    auto make = [&](Source src) {
        Result r;
        r.id = nextId++;
        r.warp = rnd(48);
        r.mask = (rnd(65536) << 16) | rnd(65536);
        if (src == EXE0 && rnd(3) == 0) {
            r.ctrlFlow = true;
            r.barrier = rnd(2);
            r.exit = rnd(2);
            r.jump = rnd(2);
            r.diverge = rnd(2);
            r.reconv = !r.diverge && rnd(2);
            r.nextPC = 8 * rnd(100000);
            r.targetPC = 8 * rnd(100000);
            r.reconvPC = 8 * rnd(100000);
        } else {
            const unsigned n = 1 + rnd(4);
            r.dstClass[0] = rnd(4);  // slot 0 counts even without a class
            for (unsigned k = 1; k < n; ++k) r.dstClass[k] = 1 + rnd(3);
            for (unsigned k = 0; k < n; ++k) r.dstReg[k] = rnd(128);
        }
        return r;
    };

    Result cur[3];
    bool valid[3] = {};
    std::deque<Wb> expected;
    unsigned occupied = 0, accepted = 0, lastsSeen = 0;
    unsigned fullSeen = 0, lsuAloneSeen = 0, exe1AloneSeen = 0, heldSeen = 0;
    const unsigned kCycles = 3000;
    for (unsigned cycle = 0; cycle < kCycles + 200; ++cycle) {
        const bool offering = cycle < kCycles;
        d.step();
        // The write-back of the cycle that this edge ends.
        const Wb got = b.bundle();
        if (occupied > 0) {
            SC_CHECK(sameWb(got, expected.front()));
            lastsSeen += got.last;
            expected.pop_front();
        } else {
            SC_CHECK(sameWb(got, kIdle));
        }
        // Stalls as the producers read them at this edge.
        unsigned nLsu = valid[LSU] ? cur[LSU].slots() : 0;
        unsigned nAll = nLsu + (valid[EXE1] ? cur[EXE1].slots() : 0) +
                        (valid[EXE0] ? cur[EXE0].slots() : 0);
        const bool exeWants = valid[EXE0] || valid[EXE1];
        const bool wantExe = exeWants && occupied + nAll > SM_Write_Back_Unit::WB_RING_ENTRY;
        const bool wantLsu = valid[LSU] && occupied + nLsu > SM_Write_Back_Unit::WB_RING_ENTRY;
        SC_CHECK_EQ(b.exeStall(), wantExe);
        SC_CHECK_EQ(b.lsuStall(), wantLsu);
        // The slot written back frees at every edge, so 63 is as full as the
        // ring stands between edges: a result of two slots or more waits.
        fullSeen += occupied == SM_Write_Back_Unit::WB_RING_ENTRY - 1;
        lsuAloneSeen += valid[LSU] && !wantLsu && wantExe;
        exe1AloneSeen += valid[EXE1] && !valid[EXE0] && !valid[LSU] && !wantExe;
        // Acceptance in ring order: load/store, set 1, set 0.
        const unsigned before = occupied;
        bool taken[3] = {};
        for (Source s : {LSU, EXE1, EXE0}) {
            if (!valid[s]) continue;
            const bool stalled = s == LSU ? b.lsuStall() : b.exeStall();
            if (stalled) {
                ++heldSeen;
                continue;
            }
            taken[s] = true;
            for (unsigned k = 0; k < cur[s].slots(); ++k) expected.push_back(expectedSlot(cur[s], s, k));
            occupied += cur[s].slots();
            ++accepted;
        }
        if (before > 0) --occupied;
        // The producers move on only when their result was taken.
        for (Source s : {LSU, EXE1, EXE0}) {
            if (valid[s] && !taken[s]) continue;  // held unchanged on the wires
            // Heavy traffic first, then light.
            valid[s] = offering && (cycle < kCycles / 2 ? rnd(8) != 0 : rnd(3) == 0);
            if (valid[s]) cur[s] = make(s);
            b.offer(s, valid[s] ? &cur[s] : nullptr);
        }
    }
    SC_CHECK_EQ(occupied, 0u);
    SC_CHECK(expected.empty());
    SC_CHECK_EQ(lastsSeen, accepted);
    SC_CHECK(accepted > 1000);
    SC_CHECK(fullSeen > 0);
    SC_CHECK(lsuAloneSeen > 0);
    SC_CHECK(exe1AloneSeen > 0);
    SC_CHECK(heldSeen > 0);
}

void resetMidway(DataPathDriver& d, WbBench& b) {
    dpSection("reset empties the ring");
    Result r[3] = {regs(900, 1, 4), regs(901, 2, 4), regs(902, 3, 4)};
    b.offer(LSU, &r[0]);
    b.offer(EXE1, &r[1]);
    b.offer(EXE0, &r[2]);
    d.step();
    b.offer(LSU, nullptr);
    b.offer(EXE1, nullptr);
    b.offer(EXE0, nullptr);
    d.step(2);
    SC_CHECK(!sameWb(b.bundle(), kIdle));
    d.h.rst.write(true);
    d.step();
    d.step();
    d.settle();
    SC_CHECK(sameWb(b.bundle(), kIdle));
    SC_CHECK(!b.exeStall());
    SC_CHECK(!b.lsuStall());
    d.h.rst.write(false);
    d.step(3);
    SC_CHECK(sameWb(b.bundle(), kIdle));
    // The ring starts again at slot 0 and works as before.
    const Result after = regs(903, 9, 2);
    b.offer(EXE1, &after);
    d.step();
    b.offer(EXE1, nullptr);
    d.step();
    SC_CHECK(sameWb(b.bundle(), expectedSlot(after, EXE1, 0)));
    d.step();
    SC_CHECK(sameWb(b.bundle(), expectedSlot(after, EXE1, 1)));
    d.step();
    SC_CHECK(sameWb(b.bundle(), kIdle));
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Write_Back_Unit>("SM_Write_Back_Unit_module");
    DataPathDriver d("driver", h, [&] {
        WbBench b(d);
        d.h.rst.write(true);
        d.step(2);
        d.h.rst.write(false);
        singleResults(d, b);
        threeSources(d, b);
        stream(d, b);
        resetMidway(d, b);
    });
    return runDataPathScript();
}
