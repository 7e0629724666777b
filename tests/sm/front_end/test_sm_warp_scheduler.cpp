// Warp scheduler: greedy on the last issued warp, else oldest first; the
// prefetch-priority order; and no issue into a full collector ring.
#include <cstdint>
#include <initializer_list>

#include "support/Script_Driver.h"
#include "sm/front_end/SM_Warp_Scheduler.h"

namespace {

struct Choice {
    bool valid;
    unsigned warp;
};

// Drives the scheduler's inputs for one cycle and reads its choice of that
// cycle at the edge that ends it.
class Bench {
public:
    explicit Bench(ScriptDriver& d) : d_(d), h_(d.h) {}

    bool ready[48] = {};
    bool isMem[48] = {};
    unsigned pfState[48] = {};
    bool exeFull = false, lsuFull = false, pfValid = false;
    unsigned pfWarp = 0, oldest = 0;

    void only(std::initializer_list<unsigned> warps) {
        for (bool& r : ready) r = false;
        for (unsigned w : warps) ready[w] = true;
    }

    void drive() {
        for (unsigned w = 0; w < 48; ++w) {
            h_.IB_ready[w].write(ready[w]);
            h_.IB_isMem[w].write(isMem[w]);
            h_.PF_warpStatus[w].write(pfState[w]);
        }
        h_.OC_EXEfull.write(exeFull);
        h_.OC_LSUfull.write(lsuFull);
        h_.PF_valid.write(pfValid);
        h_.PF_warp.write(pfWarp);
        h_.oldest_warpID.write(oldest);
    }

    Choice cycle() {
        drive();
        d_.step();
        return {h_.WS_issueValid.read(), h_.WS_issueWarp.read().to_uint()};
    }

private:
    ScriptDriver& d_;
    SM_Block_Harness& h_;
};

#define CHECK_ISSUE(c, w)            \
    do {                             \
        Choice c_ = (c);             \
        SC_CHECK_EQ(c_.valid, true); \
        SC_CHECK_EQ(c_.warp, (w));   \
    } while (0)
#define CHECK_NONE(c)                 \
    do {                              \
        Choice c_ = (c);              \
        SC_CHECK_EQ(c_.valid, false); \
        SC_CHECK_EQ(c_.warp, 0u);     \
    } while (0)

void greedyThenOldest(ScriptDriver& d, Bench& b) {
    section("greedy on the last issued warp, else oldest first");
    // After reset the greedy register holds 0: warp 0 goes before the oldest.
    b.oldest = 5;
    b.only({5, 0});
    CHECK_ISSUE(b.cycle(), 0u);
    // Warp 0 not ready: oldest first from 5.
    b.only({3, 5, 9});
    CHECK_ISSUE(b.cycle(), 5u);
    // Warp 5 issued last and is ready again: greedy keeps it over older 3.
    b.oldest = 3;
    b.only({3, 5});
    CHECK_ISSUE(b.cycle(), 5u);
    // Last warp not ready: the scan starts at the oldest and wraps.
    b.oldest = 46;
    b.only({2, 47});
    CHECK_ISSUE(b.cycle(), 47u);
    b.only({2, 45});
    CHECK_ISSUE(b.cycle(), 2u);
    // Nothing ready: no issue, warp 0 on the wire, greedy warp 2 kept.
    b.only({});
    CHECK_NONE(b.cycle());
    CHECK_NONE(b.cycle());
    b.oldest = 10;
    b.only({2, 12});
    CHECK_ISSUE(b.cycle(), 2u);
    (void)d;
}

void fullRings(ScriptDriver& d, Bench& b) {
    section("a full ring holds back only its own instructions");
    b.oldest = 0;
    b.isMem[4] = true;   // load/store head
    b.isMem[8] = false;  // execution-unit head
    b.only({4, 8});
    b.lsuFull = true;
    CHECK_ISSUE(b.cycle(), 8u);
    b.lsuFull = false;
    b.exeFull = true;
    CHECK_ISSUE(b.cycle(), 4u);  // greedy warp 8 is held back by its ring
    b.lsuFull = true;
    CHECK_NONE(b.cycle());
    b.exeFull = false;
    b.lsuFull = false;
    b.isMem[4] = false;
    b.only({});
    b.cycle();
    (void)d;
}

void prefetchPriority(ScriptDriver& d, Bench& b) {
    section("prefetch priority: states 2, 1, 0, 3, round robin from PF_warp");
    b.oldest = 0;
    b.only({6});
    CHECK_ISSUE(b.cycle(), 6u);  // greedy warp is now 6
    b.pfValid = true;
    b.pfWarp = 20;
    b.pfState[4] = 3;
    b.pfState[6] = 0;
    b.pfState[11] = 1;
    b.only({4, 6, 11});
    CHECK_ISSUE(b.cycle(), 11u);  // no greedy step under prefetch priority
    b.only({4, 6});
    CHECK_ISSUE(b.cycle(), 6u);
    b.only({4});
    CHECK_ISSUE(b.cycle(), 4u);
    b.pfState[9] = 2;
    b.pfState[30] = 2;
    b.pfState[40] = 1;
    b.pfWarp = 10;
    b.only({9, 30, 40, 4});
    CHECK_ISSUE(b.cycle(), 30u);
    b.pfWarp = 35;
    CHECK_ISSUE(b.cycle(), 9u);  // wraps past 47
    // A change of PF_valid alone changes the choice within the cycle: the
    // greedy warp 9 is ready, so without priority it goes, with priority the
    // round robin from PF_warp 25 takes 30.
    b.pfWarp = 25;
    b.pfValid = false;
    b.oldest = 20;
    CHECK_ISSUE(b.cycle(), 9u);
    b.pfValid = true;
    CHECK_ISSUE(b.cycle(), 30u);
    // The ring check applies under prefetch priority too.
    b.isMem[30] = true;
    b.lsuFull = true;
    CHECK_ISSUE(b.cycle(), 9u);
    b.lsuFull = false;
    b.isMem[30] = false;
    b.pfValid = false;
    for (unsigned& s : b.pfState) s = 0;
    b.only({});
    b.cycle();
    (void)d;
}

// A collector stand-in with four execution-unit entries that follows the
// full-flag contract (look-ahead included), drained one entry every third
// cycle, while every warp always has a ready head. No instruction may ever
// reach an entry in use, and the ring must still be kept busy.
void neverIntoFullRing(ScriptDriver& d, Bench& b) {
    section("never issuing into a full execution-unit ring");
    SM_Block_Harness& h = d.h;
    bool used[4] = {};
    unsigned allocPtr = 0, freePtr = 0;
    bool isValid = false;  // an issued instruction is on IS_ in this cycle
    unsigned issued = 0, overruns = 0;
    b.only({});
    for (unsigned w = 0; w < 48; ++w) b.ready[w] = true;
    b.oldest = 0;
    for (int cyc = 0; cyc < 60; ++cyc) {
        // Flag for this cycle: the entry at the pointer is taken, or the one
        // after it while an instruction is arriving.
        b.exeFull = used[allocPtr] || (isValid && used[(allocPtr + 1) % 4]);
        Choice c = b.cycle();
        // Edge ending the cycle: the arriving instruction takes its entry.
        if (isValid) {
            if (used[allocPtr]) ++overruns;
            used[allocPtr] = true;
            allocPtr = (allocPtr + 1) % 4;
        }
        if (cyc % 3 == 2 && used[freePtr]) {
            used[freePtr] = false;
            freePtr = (freePtr + 1) % 4;
        }
        // The buffer passes the choice on: on IS_ during the next cycle.
        isValid = c.valid;
        if (c.valid) ++issued;
    }
    SC_CHECK_EQ(overruns, 0u);
    SC_CHECK(issued >= 19);  // one issue per freed entry, after the first four
    for (bool& r : b.ready) r = false;
    b.exeFull = false;
    b.cycle();
    (void)h;
}

void resetKeepsOrder(ScriptDriver& d, Bench& b) {
    section("reset returns the greedy warp to 0");
    b.oldest = 0;
    b.only({17});
    CHECK_ISSUE(b.cycle(), 17u);
    d.h.rst.write(true);
    b.only({});
    b.cycle();
    b.cycle();
    d.h.rst.write(false);
    b.oldest = 20;
    b.only({0, 17, 21});
    CHECK_ISSUE(b.cycle(), 0u);
}

void script(ScriptDriver& d) {
    Bench b(d);
    d.h.rst.write(true);
    b.cycle();
    b.cycle();
    d.h.rst.write(false);
    greedyThenOldest(d, b);
    fullRings(d, b);
    prefetchPriority(d, b);
    neverIntoFullRing(d, b);
    resetKeepsOrder(d, b);
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Warp_Scheduler>("SM_Warp_Scheduler_module");
    ScriptDriver d("driver", h, [&] { script(d); });
    return runScript();
}
