// Dependency check unit: the cycle at which a warp's head becomes issuable
// under each hazard (read after write, write after write, write after a
// pending read, predicate, control drain, barrier), condition registers
// modulo 8, in-flight counts that never wrap, and workgroup barriers that
// wait for the whole workgroup and count exited warps as arrived.
#include <cstdint>
#include <vector>

#include "support/Script_Driver.h"
#include "sm/front_end/SM_Dependency_Check_Unit.h"

namespace {

constexpr unsigned BRA = 95, BARRIER = 96, EXIT = 154, ADD = 3;

struct Op {
    unsigned cls = 0, reg = 0;
};

// One instruction as the buffer describes it (head query) and issues it.
struct Inst {
    unsigned opcode = ADD;
    bool pred = false;
    unsigned condReg = 0;
    Op src[4], dst[4];
};

Inst inst(std::vector<Op> srcs, std::vector<Op> dsts, unsigned opcode = ADD) {
    Inst i;
    i.opcode = opcode;
    for (size_t j = 0; j < srcs.size(); ++j) i.src[j] = srcs[j];
    for (size_t j = 0; j < dsts.size(); ++j) i.dst[j] = dsts[j];
    return i;
}
Op C(unsigned r) { return {1, r}; }
Op S(unsigned r) { return {2, r}; }
Op D(unsigned r) { return {3, r}; }

class Bench {
public:
    explicit Bench(ScriptDriver& d) : d_(d), h_(d.h) {}

    // Level inputs, kept until changed.
    bool headValid[48] = {};
    Inst head[48];
    uint8_t raC[48] = {};
    uint64_t raS[48][2] = {}, raD[48][2] = {};

    // One-cycle inputs of the next cycle.
    void issue(unsigned w, const Inst& i) {
        isValid_ = true;
        isWarp_ = w;
        is_ = i;
    }
    void writeBack(unsigned w, Op reg, bool last, bool ctrl = false, bool barrier = false,
                   bool exit = false) {
        wb_ = true;
        wbWarp_ = w;
        wbReg_ = reg;
        wbLast_ = last;
        wbCtrl_ = ctrl;
        wbBarrier_ = barrier;
        wbExit_ = exit;
    }
    void regInit(unsigned w, unsigned kind, unsigned slot) {
        ri_ = true;
        riWarp_ = w;
        riKind_ = kind;
        h_.warp_WGslot[w].write(slot);
    }

    // Drives one cycle; returns DCU_ready as it settled in that cycle.
    uint64_t cycle() {
        for (unsigned w = 0; w < 48; ++w) {
            uint32_t info = 0;
            uint64_t regs = 0;
            if (headValid[w]) {
                const Inst& i = head[w];
                info = (1u << 28) | (i.pred ? 1u << 27 : 0) | ((i.condReg & 7u) << 24) |
                       ((i.opcode & 0xFFu) << 16);
                for (unsigned j = 0; j < 4; ++j) {
                    info |= (i.src[j].cls & 3u) << (14 - 2 * j);
                    info |= (i.dst[j].cls & 3u) << (6 - 2 * j);
                    regs |= uint64_t(i.src[j].reg & 0x7Fu) << (56 - 8 * j);
                    regs |= uint64_t(i.dst[j].reg & 0x7Fu) << (24 - 8 * j);
                }
            }
            h_.IB_depInfo[w].write(info);
            h_.IB_depRegs[w].write(regs);
            h_.RA_srcUsedC[w].write(raC[w]);
            for (unsigned k = 0; k < 2; ++k) {
                h_.RA_srcUsedS[w][k].write(raS[w][k]);
                h_.RA_srcUsedD[w][k].write(raD[w][k]);
            }
        }
        h_.IS_valid.write(isValid_);
        if (isValid_) {
            h_.IS_warp.write(isWarp_);
            h_.IS_opcode.write(is_.opcode);
            for (unsigned j = 0; j < 4; ++j) {
                h_.IS_srcClass[j].write(is_.src[j].cls);
                h_.IS_srcReg[j].write(is_.src[j].reg);
                h_.IS_dstClass[j].write(is_.dst[j].cls);
                h_.IS_dstReg[j].write(is_.dst[j].reg);
            }
        }
        h_.WB_last.write(wb_ && wbLast_);
        h_.WB_warp.write(wb_ ? wbWarp_ : 0);
        h_.WB_dstClass.write(wb_ ? wbReg_.cls : 0);
        h_.WB_dstReg.write(wb_ ? wbReg_.reg : 0);
        h_.WB_ctrlFlow.write(wb_ && wbCtrl_);
        h_.WB_barrier.write(wb_ && wbBarrier_);
        h_.WB_exit.write(wb_ && wbExit_);
        h_.regInit_valid.write(ri_);
        if (ri_) {
            h_.regInit_kind.write(riKind_);
            h_.init_warpID.write(riWarp_);
        }
        isValid_ = wb_ = ri_ = false;
        d_.step();
        return h_.DCU_ready.read().to_uint64();
    }
    bool ready(unsigned w) { return (cycle() >> w) & 1u; }

    // Starts warps first..first+n-1 in workgroup slot `slot`, one per cycle,
    // followed by the first workgroup-level write unless `complete` is off.
    void startWorkgroup(unsigned first, unsigned n, unsigned slot, bool complete = true) {
        for (unsigned k = 0; k < n; ++k) {
            regInit(first + k, 15, slot);
            cycle();
        }
        if (complete) finishStart(first + n - 1, slot);
    }
    void finishStart(unsigned lastWarp, unsigned slot) {
        regInit(lastWarp, 0, slot);
        cycle();
    }

private:
    ScriptDriver& d_;
    SM_Block_Harness& h_;
    bool isValid_ = false;
    unsigned isWarp_ = 0;
    Inst is_;
    bool wb_ = false, wbLast_ = false, wbCtrl_ = false, wbBarrier_ = false, wbExit_ = false;
    unsigned wbWarp_ = 0;
    Op wbReg_;
    bool ri_ = false;
    unsigned riWarp_ = 0, riKind_ = 0;
};

// Ends warp w (an EXIT write-back), as every warp of a workgroup does before
// its slot is used again.
void retire(Bench& b, unsigned w) {
    b.headValid[w] = false;
    b.writeBack(w, Op(), true, true, false, true);
    b.cycle();
}

// Runs cycles 0 .. until, calling `events(c)` before each cycle c, and
// checks that warp w's head is not ready before `first` and ready from
// `first` on (first < 0: never ready within the window).
template <class F>
void expectReadyFrom(Bench& b, unsigned w, int first, int until, F events, const char* what) {
    for (int c = 0; c <= until; ++c) {
        events(c);
        bool r = (b.cycle() >> w) & 1u;
        bool want = first >= 0 && c >= first;
        if (r != want)
            sc_check::check(false,
                            std::string(what) + ": cycle " + std::to_string(c) + " ready " +
                                std::to_string(r),
                            __FILE__, __LINE__);
        else
            sc_check::check(true, what, __FILE__, __LINE__);
    }
}

// One register hazard: warp w, a producer/consumer pair, the cycle of the
// releasing event, and the first cycle at which the head may issue.
struct HazardCase {
    const char* name;
    Inst issued;  // on IS_ in cycle 0 (opcode 0: nothing issued)
    Inst head;    // head from cycle 0 on
    int raFrom, raTo;  // arbitrator read-pending bit of raReg set in these cycles
    Op raReg;
    int wbAt;  // the issued instruction's write-back (WB_last) in this cycle
    Op wbReg;
    int first;
};

void registerHazards(Bench& b) {
    section("register hazards: exact first issuable cycle");
    Inst pred2 = inst({S(1)}, {S(2)});
    pred2.pred = true;
    pred2.condReg = 2;
    const Op none;
    const HazardCase cases[] = {
        {"independent head issues back to back", inst({S(1)}, {S(5)}), inst({S(6)}, {S(7)}), -1, -1,
         none, 2, S(5), 0},
        {"read after write, released after the write-back", inst({S(1)}, {S(5)}),
         inst({S(5)}, {S(8)}), -1, -1, none, 3, S(5), 4},
        {"read after write on a second word of Dreg", inst({}, {D(100)}), inst({D(9), D(100)}, {}),
         -1, -1, none, 2, D(100), 3},
        {"write after write", inst({}, {D(10)}), inst({S(1)}, {D(10)}), -1, -1, none, 2, D(10), 3},
        {"write after a read pending in the arbitrator", inst({}, {}), inst({}, {S(7)}), 0, 2, S(7),
         1, none, 3},
        {"write after a read still on the issued bundle", inst({S(7)}, {}), inst({}, {S(7)}), 1, 1,
         S(7), 4, none, 2},
        {"predicate waits for its condition register", inst({}, {C(2)}), pred2, -1, -1, none, 2,
         C(2), 3},
        {"condition register 10 is register 2", inst({}, {C(10)}), pred2, -1, -1, none, 3, C(10), 4},
        {"writing a condition register read as a predicate", inst({}, {}), inst({}, {C(2)}), 0, 1,
         C(2), 1, none, 2},
        {"special registers are never checked", inst({}, {{0, 5}}), inst({{0, 5}}, {{0, 5}}), -1, -1,
         none, 2, none, 0},
    };
    unsigned w = 0;
    for (const HazardCase& hc : cases) {
        b.startWorkgroup(w, 1, w % 8);
        b.headValid[w] = true;
        b.head[w] = hc.head;
        expectReadyFrom(b, w, hc.first, 6,
                        [&](int c) {
                            if (c == 0) b.issue(w, hc.issued);
                            bool ra = c >= hc.raFrom && c <= hc.raTo;
                            b.raC[w] = ra && hc.raReg.cls == 1 ? uint8_t(1u << (hc.raReg.reg & 7)) : 0;
                            b.raS[w][hc.raReg.reg >> 6] =
                                ra && hc.raReg.cls == 2 ? uint64_t{1} << (hc.raReg.reg & 63) : 0;
                            if (c == hc.wbAt) b.writeBack(w, hc.wbReg, true);
                        },
                        hc.name);
        b.raC[w] = 0;
        b.raS[w][0] = b.raS[w][1] = 0;
        retire(b, w);
        ++w;
    }
    // A head whose query word is 0 is never ready.
    b.startWorkgroup(20, 1, 0);
    SC_CHECK_EQ(b.ready(20), false);
    retire(b, 20);
}

void controlDrain(Bench& b) {
    section("control instructions drain the warp and hold the next head");
    const unsigned ops[] = {BRA, BARRIER, EXIT};
    unsigned w = 24;
    for (unsigned op : ops) {
        b.startWorkgroup(w, 1, 1);
        b.headValid[w] = true;
        b.head[w] = inst({}, {}, op);
        // An ordinary instruction on IS_ in cycle 0, written back in cycle 2:
        // the control head is issuable from cycle 3.
        expectReadyFrom(b, w, 3, 3,
                        [&](int c) {
                            if (c == 0) b.issue(w, inst({}, {S(1)}));
                            if (c == 2) b.writeBack(w, S(1), true);
                        },
                        "control head waits for the warp to drain");
        // It issues at the end of cycle 3; the next head is held until the
        // cycle after its write-back (cycle 6).
        b.head[w] = inst({}, {});
        int first = op == EXIT ? -1 : 7;
        expectReadyFrom(b, w, first, 9,
                        [&](int c) {
                            if (c == 0) b.issue(w, inst({}, {}, op));
                            if (c == 6)
                                b.writeBack(w, Op(), true, true, op == BARRIER, op == EXIT);
                        },
                        "head after a control instruction");
        if (op != EXIT) retire(b, w);
        b.headValid[w] = false;
        ++w;
    }
    section("an issue and a completion of one warp at one edge cancel");
    b.startWorkgroup(30, 1, 1);
    b.headValid[30] = true;
    b.head[30] = inst({}, {}, BRA);
    b.issue(30, inst({}, {}));
    SC_CHECK_EQ(b.ready(30), false);
    b.issue(30, inst({}, {}));
    b.writeBack(30, Op(), true);
    SC_CHECK_EQ(b.ready(30), false);  // still one in flight
    SC_CHECK_EQ(b.ready(30), false);
    b.writeBack(30, Op(), true);
    SC_CHECK_EQ(b.ready(30), false);
    SC_CHECK_EQ(b.ready(30), true);
    retire(b, 30);
}

void inflightNeverWraps(Bench& b) {
    section("sixteen instructions in flight do not open the drain test");
    b.startWorkgroup(31, 1, 1);
    b.headValid[31] = true;
    b.head[31] = inst({}, {});
    for (int i = 0; i < 16; ++i) {
        b.issue(31, inst({}, {}));
        b.cycle();
    }
    b.head[31] = inst({}, {}, EXIT);
    SC_CHECK_EQ(b.ready(31), false);
    for (int i = 0; i < 15; ++i) {
        b.writeBack(31, Op(), true);
        SC_CHECK_EQ(b.ready(31), false);
    }
    b.writeBack(31, Op(), true);
    SC_CHECK_EQ(b.ready(31), false);
    SC_CHECK_EQ(b.ready(31), true);
    retire(b, 31);
}

void exitClearsWarp(Bench& b) {
    section("exit ends the warp until it is started again");
    b.startWorkgroup(32, 1, 2);
    b.headValid[32] = true;
    b.head[32] = inst({}, {});
    SC_CHECK_EQ(b.ready(32), true);
    b.writeBack(32, Op(), true, true, false, true);
    SC_CHECK_EQ(b.ready(32), true);   // exit seen at the edge ending this cycle
    SC_CHECK_EQ(b.ready(32), false);  // not live any more
    b.startWorkgroup(32, 1, 2);
    SC_CHECK_EQ(b.ready(32), true);   // a fresh start clears the table
    retire(b, 32);
}

// Warp w writes back its BARRIER in cycle `at` (it was issued before).
void arrive(Bench& b, unsigned w) {
    b.issue(w, inst({}, {}, BARRIER));
    b.cycle();
    b.writeBack(w, Op(), true, true, true, false);
}

void barriers(Bench& b) {
    section("barrier: waits for every warp of the workgroup");
    b.startWorkgroup(40, 3, 5);
    for (unsigned w = 40; w < 43; ++w) {
        b.headValid[w] = true;
        b.head[w] = inst({}, {});
    }
    arrive(b, 40);
    b.cycle();
    arrive(b, 41);
    uint64_t r = b.cycle();
    SC_CHECK_EQ((r >> 40) & 1u, 0u);
    r = b.cycle();
    SC_CHECK_EQ((r >> 40) & 7u, 4u);  // 40 and 41 wait, 42 runs
    arrive(b, 42);
    r = b.cycle();
    SC_CHECK_EQ((r >> 40) & 7u, 0u);  // 42's barrier in flight
    r = b.cycle();
    SC_CHECK_EQ((r >> 40) & 7u, 7u);  // all three released at one edge

    section("barrier: an exited warp counts as arrived");
    b.startWorkgroup(43, 2, 6);
    b.headValid[43] = true;
    b.head[43] = inst({}, {});
    arrive(b, 43);
    b.cycle();
    SC_CHECK_EQ(b.ready(43), false);
    b.issue(44, inst({}, {}, EXIT));
    b.cycle();
    b.writeBack(44, Op(), true, true, false, true);
    SC_CHECK_EQ(b.ready(43), false);
    SC_CHECK_EQ(b.ready(43), true);

    section("barrier: waits for warps not yet started");
    b.startWorkgroup(45, 1, 7, false);  // a two-warp workgroup, one started
    b.headValid[45] = true;
    b.head[45] = inst({}, {});
    arrive(b, 45);
    b.cycle();
    SC_CHECK_EQ(b.ready(45), false);
    b.regInit(46, 15, 7);
    SC_CHECK_EQ(b.ready(45), false);
    b.finishStart(46, 7);
    SC_CHECK_EQ(b.ready(45), false);
    arrive(b, 46);
    SC_CHECK_EQ(b.ready(45), false);
    SC_CHECK_EQ(b.ready(45), true);

    section("barrier: a one-warp workgroup never waits");
    b.startWorkgroup(47, 1, 0);
    b.headValid[47] = true;
    b.head[47] = inst({}, {});
    arrive(b, 47);
    SC_CHECK_EQ(b.ready(47), false);
    SC_CHECK_EQ(b.ready(47), true);
}

void resetClears(ScriptDriver& d, Bench& b) {
    section("reset ends every warp");
    SC_CHECK_EQ(b.ready(47), true);
    d.h.rst.write(true);
    b.cycle();
    d.h.rst.write(false);
    SC_CHECK_EQ(b.ready(47), false);
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Dependency_Check_Unit>("SM_Dependency_Check_Unit_module");
    ScriptDriver d("driver", h, [&] {
        Bench b(d);
        d.h.rst.write(true);
        b.cycle();
        b.cycle();
        d.h.rst.write(false);
        registerHazards(b);
        controlDrain(b);
        inflightNeverWraps(b);
        exitClearsWarp(b);
        barriers(b);
        resetClears(d, b);
    });
    return runScript();
}
