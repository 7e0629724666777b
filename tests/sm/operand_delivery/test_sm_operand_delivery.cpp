// Operand delivery end to end: collector, register arbitrator, register bank
// and crossbar together. The instruction buffer's issue wires, the warp
// start-up, the write-back bundle and the warp dispatcher are scripted after
// their contracts; the dispatcher stand-in selects ready entries in round
// robin within the cycle in which they become ready.
#include <cstdint>

#include "common/general_module.h"
#include "opdeliv_tb.h"
#include "sm/operand_delivery/SM_Operand_Collect_Unit.h"
#include "sm/operand_delivery/SM_Register_Arbitrator.h"
#include "sm/operand_delivery/SM_Register_Bank.h"
#include "sm/operand_delivery/SM_Register_Crossbar.h"

namespace {

using isa::Creg;
using isa::Dreg;
using isa::Sreg;
constexpr unsigned kSpecial = isa::CLASS_SPECIAL;
// Passed as the SM index to all four modules and to setSMID, and expected back in every lane when
// special register 8 is read.
constexpr unsigned kSmIndex = 6;

// Packs lane l into three fields: l & 3 at bit 44, l >> 2 at bit 22, and l + 64 in the low bits.
// For lane 5 that is (1 << 44) | (1 << 22) | 69. Written as the work-item ids at warp start-up and
// expected back from special register 15.
uint64_t laneIds(unsigned l) { return (uint64_t(l & 3) << 44) | (uint64_t(l >> 2) << 22) | (l + 64); }
// A distinct value per lane, for example 0x1234567802020202 for lane 2. It is written to Dreg 4
// and, for lanes 16 and up, is still expected there after the masked write-back.
uint64_t dval(unsigned l) { return 0x1234567800000000ull + 0x01010101ull * l; }
uint64_t dval2(unsigned l) { return 0xCAFE000000000000ull | l; }
// The all-ones upper word is written to Sreg 6. The "Sreg low word" case expects only the low 32
// bits of it in the row, below Sreg 7's value.
uint64_t sLow(unsigned l) { return 0xFFFFFFFF00000000ull | (0xA0 + l); }  // upper bits ignored
uint64_t sHigh(unsigned l) { return 0xB00 + l; }
// Bit l of the constant picks lane l's value. Lane 0 sees 0x...55, bit 0 set, so 0xFF. The Creg
// cases and the predicated lane masks depend only on bit 0 of the result.
uint64_t cbits(unsigned l) { return (0x6C3A0F55u >> l) & 1u ? 0xFFull : 0xFEull; }  // bit 0 counts
// The same value in every lane. It is written as kernel arguments (regInit kind 1) and expected
// back from special register 1.
uint64_t scalarKernarg(unsigned) { return 0x7000; }

class Bench : public OpBench {
public:
    explicit Bench(ScriptDriver& d) : OpBench(d) {
        // Hooking the dispatcher to onEdge means the script never drives the WD_ wires itself;
        // each cycle() re-selects from the current ready flags.
        onEdge = [this]() { dispatcher(); };
    }
    // Set by the script. While a stall flag is true, no entry is selected on that ring and the
    // stall wire is driven high.
    bool exeStall = false;
    bool lsuStall = false;

    // Warp dispatcher stand-in: selection within the cycle, pointers moved
    // at the edge after each selection.
    void dispatcher() {
        // Each pointer moves past the entry selected at the previous edge. An execution-unit entry
        // 3 gives pointer 0 through & 3, and a load/store entry 5 gives 0 through % 6.
        if (exeValid_) exePtr_ = (exeEntry_ + 1) & 3;
        if (lsuValid_) lsuPtr_ = (lsuEntry_ + 1) % 6;
        // Sized for the six load/store entries; only the first four slots are used for the
        // execution-unit ring.
        bool r[6];
        for (unsigned i = 0; i < 4; ++i) r[i] = h.OC_entryReady[i].read();
        // Whether roundRobin finds a ready entry, searching the four execution-unit flags from
        // exePtr_, decides the valid wire. A stall forces it false regardless.
        exeValid_ = !exeStall && roundRobin(exeEntry_, r, exePtr_, 4);
        for (unsigned j = 0; j < 6; ++j) r[j] = h.OC_entryReady[4 + j].read();
        lsuValid_ = !lsuStall && roundRobin(lsuEntry_, r, lsuPtr_, 6);
        // An idle ring drives entry 0, so the entry wire never carries a stale choice.
        if (!exeValid_) exeEntry_ = 0;
        if (!lsuValid_) lsuEntry_ = 0;
        h.WD_EXEstall.write(exeStall);
        h.WD_EXEvalid.write(exeValid_);
        h.WD_EXEentry.write(exeEntry_);
        h.WD_LSUstall.write(lsuStall);
        h.WD_LSUvalid.write(lsuValid_);
        h.WD_LSUentry.write(lsuEntry_);
    }
    // Clears the valid flags as well as the pointers. Otherwise the first edge after a bench reset
    // would move a pointer past an entry chosen before the reset.
    void resetDispatcher() { exePtr_ = lsuPtr_ = 0; exeValid_ = lsuValid_ = false; }

    // Cycles until the execution-unit bundle shows a new instruction (at
    // most `limit`); returns how many.
    int untilExe(int limit = 20) {
        // Counting starts at 1 for the first cycle after the call. The result is the first count
        // at which OC_EXE_valid is high, or -1 if that never happens within limit.
        for (int n = 1; n <= limit; ++n) {
            cycle();
            if (h.OC_EXE_valid.read()) return n;
        }
        return -1;
    }
    uint32_t exeLaneValid() {
        // Lane l's flag goes to bit l, so the result can be compared with a whole-warp mask such
        // as ~bits.
        uint32_t m = 0;
        for (unsigned l = 0; l < 32; ++l) m |= uint32_t(h.OC_EXE_laneValid[l].read()) << l;
        return m;
    }
    uint32_t lsuLaneValid() {
        uint32_t m = 0;
        for (unsigned l = 0; l < 32; ++l) m |= uint32_t(h.OC_LSU_laneValid[l].read()) << l;
        return m;
    }
    template <class F>
    bool exeSlot(unsigned k, F want) {
        // True only if every one of the 32 lanes of slot k equals want(l).
        bool ok = true;
        for (unsigned l = 0; l < 32; ++l) ok &= h.OC_EXE_srcData[k][l].read().to_uint64() == uint64_t(want(l));
        return ok;
    }
    template <class F>
    bool lsuSlot(unsigned k, F want) {
        bool ok = true;
        for (unsigned l = 0; l < 32; ++l) ok &= h.OC_LSU_srcData[k][l].read().to_uint64() == uint64_t(want(l));
        return ok;
    }

private:
    // Pointer and last selection per ring. They persist across edges so the pointer update at the
    // next edge knows which entry went.
    unsigned exePtr_ = 0, lsuPtr_ = 0, exeEntry_ = 0, lsuEntry_ = 0;
    bool exeValid_ = false, lsuValid_ = false;
};

// The destinations are fixed as Dreg 9 and Sreg 77, which is why the bundles are checked for
// dstReg[1] == 77.
Inst inst(unsigned warp, Src s0, Src s1 = none(), Src s2 = none(), Src s3 = none()) {
    Inst in;
    in.warp = warp;
    in.src[0] = s0;
    in.src[1] = s1;
    in.src[2] = s2;
    in.src[3] = s3;
    in.dstClass[0] = Dreg;
    in.dstReg[0] = 9;
    in.dstClass[1] = Sreg;
    in.dstReg[1] = 77;
    return in;
}

void script(ScriptDriver& d) {
    Bench b(d);
    SM_Block_Harness& h = b.h;
    b.reset();

    section("after reset: entries empty, flags 0, bundles 0");
    SC_CHECK(!h.OC_EXEfull.read() && !h.OC_LSUfull.read());
    for (unsigned e = 0; e < 10; ++e) SC_CHECK(!h.OC_entryReady[e].read());
    SC_CHECK(!h.OC_EXE_valid.read() && !h.OC_LSU_valid.read());

    // Warp 5 in slot 3: Sbase 40, Dbase 200; then the workgroup's kernel
    // arguments (kind 1).
    b.startWarp(5, 3, 40, 200, laneIds);
    b.cycle();
    b.regInit(1, 5, scalarKernarg);
    b.cycle();
    // Register contents through the write-back bundle, one per cycle.
    b.writeBack(5, Dreg, 4, 0xFFFFFFFFu, dval);
    b.cycle();
    b.writeBack(5, Dreg, 5, 0xFFFFFFFFu, dval2);
    b.cycle();
    b.writeBack(5, Sreg, 6, 0xFFFFFFFFu, sLow);
    b.cycle();
    b.writeBack(5, Sreg, 7, 0xFFFFFFFFu, sHigh);
    b.cycle();
    b.writeBack(5, Creg, 2, 0xFFFFFFFFu, cbits);
    b.cycle(3);

    section("nothing to read: ready at allocation, dispatched at the next edge");
    {
        // Only immediates and no predicate, so nothing needs the register bank.
        Inst in = inst(5, imm(0x1122334455667788ull), none(), imm(5));  // LDS-style warp number
        in.PC = 0x4040;
        in.opcode = isa::OP_LDS;
        b.issue(in);
        b.cycle();
        SC_CHECK(h.OC_entryReady[0].read());
        SC_CHECK_EQ(h.OC_entryWarp[0].read().to_uint(), 5u);
        b.cycle();
        SC_CHECK(h.OC_EXE_valid.read());
        SC_CHECK(!h.OC_entryReady[0].read());
        SC_CHECK_EQ(h.OC_EXE_warp.read().to_uint(), 5u);
        SC_CHECK_EQ(h.OC_EXE_PC.read().to_uint64(), 0x4040ull);
        SC_CHECK_EQ(h.OC_EXE_opcode.read().to_uint(), unsigned(isa::OP_LDS));
        SC_CHECK_EQ(h.OC_EXE_pack.read().to_uint(), 1u);
        SC_CHECK_EQ(h.OC_EXE_opType.read().to_uint(), unsigned(isa::TYPE_U32));
        SC_CHECK_EQ(h.OC_EXE_srcType.read().to_uint(), unsigned(isa::TYPE_S32));
        SC_CHECK_EQ(h.OC_EXE_dstType.read().to_uint(), unsigned(isa::TYPE_B64));
        SC_CHECK_EQ(h.OC_EXE_round.read().to_uint(), unsigned(isa::ROUND_DOWN));
        SC_CHECK(h.OC_EXE_sat.read() && !h.OC_EXE_ftz.read());
        SC_CHECK_EQ(h.OC_EXE_dstClass[0].read().to_uint(), unsigned(Dreg));
        SC_CHECK_EQ(h.OC_EXE_dstReg[1].read().to_uint(), 77u);
        SC_CHECK_EQ(b.exeLaneValid(), 0xFFFFFFFFu);
        SC_CHECK(b.exeSlot(0, [](unsigned) -> uint64_t { return 0x1122334455667788ull; }));
        SC_CHECK(b.exeSlot(1, [](unsigned) -> uint64_t { return 0; }));
        SC_CHECK(b.exeSlot(2, [](unsigned) -> uint64_t { return 5; }));
        b.cycle();
        SC_CHECK(!h.OC_EXE_valid.read());
        SC_CHECK_EQ(h.OC_EXE_PC.read().to_uint64(), 0x4040ull);  // fields kept
    }

    section("register classes, exact arrival: one item a cycle after t+4");
    {
        // Each case names one register source and the value every lane should hold once it
        // arrives.
        struct Case {
            const char* what;
            Src src;
            uint64_t (*want)(unsigned);
        };
        static const Case cases[] = {
            {"Dreg", reg(Dreg, 4), dval},
            {"Sreg high word, zero above", reg(Sreg, 7), [](unsigned l) -> uint64_t { return sHigh(l); }},
            {"Sreg low word: the whole row", reg(Sreg, 6),
             [](unsigned l) -> uint64_t { return (sHigh(l) << 32) | (sLow(l) & 0xFFFFFFFFull); }},
            {"Creg as 0 or 1", reg(Creg, 10), [](unsigned l) -> uint64_t { return cbits(l) & 1; }},  // 10 & 7 = 2
            {"Creg inverted", inv(Creg, 2), [](unsigned l) -> uint64_t { return (cbits(l) & 1) ^ 1; }},
            {"Dreg inverted: all 64 bits", inv(Dreg, 4), [](unsigned l) -> uint64_t { return ~dval(l); }},
            {"Sreg inverted: upper bits too", inv(Sreg, 7), [](unsigned l) -> uint64_t { return ~sHigh(l); }},
            {"work-item id (special 15)", reg(kSpecial, 15), laneIds},
            {"SM index (special 8)", reg(kSpecial, 8), [](unsigned) -> uint64_t { return uint64_t(kSmIndex); }},
            {"kernel arguments (special 1)", reg(kSpecial, 1), scalarKernarg},
            {"global base (special 3)", reg(kSpecial, 3), [](unsigned) -> uint64_t { return uint64_t(0x40000000); }},
            {"unwritten special 12", reg(kSpecial, 12), [](unsigned) -> uint64_t { return uint64_t(0); }},
        };
        for (const Case& c : cases) {
            section(c.what);
            // The register source in slot 1 behind an immediate in slot 0:
            // the first value goes to slot 1.
            b.issue(inst(5, imm(99), c.src));
            // Five cycles from issue for every class, special registers included.
            int n = b.untilExe();
            SC_CHECK_EQ(n, 5);
            SC_CHECK(b.exeSlot(1, c.want));
            SC_CHECK(b.exeSlot(0, [](unsigned) -> uint64_t { return 99; }));
            b.cycle();
        }
    }

    section("predicate and four register sources: 128-bit pair in two slots");
    {
        // A condition register used as the predicate and also as source 2, with a special register
        // as source 3, so the request order covers every kind.
        Inst in = inst(5, reg(Dreg, 4), reg(Dreg, 5), reg(Creg, 2), reg(kSpecial, 15));
        in.condMode = isa::COND_NEGATED;
        in.condReg = 2;
        b.issue(in);
        SC_CHECK_EQ(b.untilExe(), 9);  // predicate at t+2, sources t+3..t+6, last value t+8
        uint32_t bits = 0;
        // Under COND_NEGATED the lane-valid mask is the complement of bit 0 of cbits per lane.
        for (unsigned l = 0; l < 32; ++l) bits |= uint32_t(cbits(l) & 1) << l;
        SC_CHECK_EQ(b.exeLaneValid(), ~bits);
        SC_CHECK(b.exeSlot(0, dval));
        SC_CHECK(b.exeSlot(1, dval2));
        SC_CHECK(b.exeSlot(2, [](unsigned l) -> uint64_t { return cbits(l) & 1; }));
        SC_CHECK(b.exeSlot(3, laneIds));
        b.cycle();
    }

    section("load/store ring: predicate, bundle, pointer wrap 5 -> 0");
    {
        // Seven issues into six load/store entries. Each is dispatched before the next issue, so j
        // = 6 lands in entry 4 again after the pointer wraps.
        for (unsigned j = 0; j < 7; ++j) {
            Inst in = inst(5, reg(Sreg, 7), imm(j));
            in.isMem = true;
            in.condMode = isa::COND_TRUE;
            in.condReg = 2;
            in.PC = 0x8000 + 8 * j;
            b.issue(in);
            // After four cycles the predicate has arrived but the Sreg value has not. The entry
            // becomes ready on the fifth cycle and is dispatched on the sixth.
            b.cycle(4);
            SC_CHECK(!h.OC_entryReady[4 + (j % 6)].read());  // predicate in, source due
            b.cycle();
            SC_CHECK(h.OC_entryReady[4 + (j % 6)].read());
            b.cycle();
            SC_CHECK(h.OC_LSU_valid.read());
            SC_CHECK_EQ(h.OC_LSU_PC.read().to_uint64(), 0x8000ull + 8 * j);
            SC_CHECK(h.OC_LSU_ldNoSeg.read());
            uint32_t bits = 0;
            for (unsigned l = 0; l < 32; ++l) bits |= uint32_t(cbits(l) & 1) << l;
            // COND_TRUE: lane-valid equals bit 0 of cbits directly, without the complement seen in
            // the negated case.
            SC_CHECK_EQ(b.lsuLaneValid(), bits);
            SC_CHECK(b.lsuSlot(0, sHigh));
            SC_CHECK(b.lsuSlot(1, [j](unsigned) { return j; }));
            SC_CHECK_EQ(h.OC_LSU_dstReg[1].read().to_uint(), 77u);
            // The execution-unit bundle stays idle, so memory instructions reach only the
            // load/store bundle.
            SC_CHECK(!h.OC_EXE_valid.read());
        }
        b.cycle();
    }

    section("a masked write-back is seen by a later read; a write-back delays a read of its bank");
    {
        // Mask 0x0000FFFF writes dval2 into lanes 0 to 15 only. Lanes 16 to 31 of Dreg 4 keep the
        // dval written at start-up.
        b.writeBack(5, Dreg, 4, 0x0000FFFFu, dval2);
        b.cycle();
        // Dreg 4 of warp 5 (row 204) and Dreg 12 (row 212) share bank 4; a
        // write-back to bank 4 at the read's edge pushes the read one cycle.
        b.issue(inst(5, reg(Dreg, 4)));
        b.cycle();
        // Rows 204 and 212 are both 4 mod 8. The write-back takes bank 4 at the read's edge, so
        // the instruction needs six cycles from issue instead of five.
        b.writeBack(5, Dreg, 12, 0xFFFFFFFFu, dval);
        SC_CHECK_EQ(b.untilExe(), 5);
        SC_CHECK(b.exeSlot(0, [](unsigned l) -> uint64_t { return l < 16 ? dval2(l) : dval(l); }));
        b.cycle();
    }

    section("two records on one bank: the second waits a cycle; each ring dispatches in order");
    {
        // The execution-unit record wants bank 4 after its predicate, at
        // the same edge as the load/store record issued a cycle later.
        Inst e = inst(5, reg(Dreg, 4));
        // The predicate read comes first, which places the Dreg 4 read at the same edge as the
        // load/store record's Dreg 12 read one issue later.
        e.condMode = isa::COND_TRUE;
        e.condReg = 2;
        b.issue(e);
        b.cycle();
        Inst m = inst(5, reg(Dreg, 12));  // row 212: bank 4 too
        m.isMem = true;
        b.issue(m);
        b.cycle(5);
        // The load/store record wins bank 4 and is dispatched first; the execution-unit read
        // follows one cycle later.
        SC_CHECK(h.OC_LSU_valid.read());
        SC_CHECK(b.lsuSlot(0, dval));
        SC_CHECK(!h.OC_EXE_valid.read());
        b.cycle();
        SC_CHECK(h.OC_EXE_valid.read());
        SC_CHECK(b.exeSlot(0, [](unsigned l) -> uint64_t { return l < 16 ? dval2(l) : dval(l); }));
        b.cycle();
    }

    section("full flags with the look-ahead, stall holds the bundle");
    {
        // With the execution-unit ring stalled, four immediate-only instructions fill all four
        // entries and nothing leaves.
        b.exeStall = true;
        for (unsigned i = 0; i < 4; ++i) {
            b.issue(inst(5, imm(i)));
            b.cycle();
        }
        // All four entries ready and held.
        SC_CHECK(h.OC_EXEfull.read());
        auto readyCount = [&]() {
            unsigned n = 0;
            for (unsigned i = 0; i < 4; ++i) n += h.OC_entryReady[i].read();
            return n;
        };
        SC_CHECK_EQ(readyCount(), 4u);
        b.exeStall = false;
        b.cycle();  // the dispatcher selects entry 1 ...
        b.exeStall = true;
        b.cycle();  // ... which goes at this edge; then the stall is back
        SC_CHECK(h.OC_EXE_valid.read());
        SC_CHECK(b.exeSlot(0, [](unsigned) -> uint64_t { return 0; }));
        // The entry at the pointer is empty, the one after it occupied.
        SC_CHECK_EQ(readyCount(), 3u);
        SC_CHECK(!h.OC_EXEfull.read());
        // A memory instruction takes a load/store entry, so the execution-unit full flag stays
        // low. The two settle() calls let the combinational flags update without an edge.
        Inst mem = inst(5, imm(1));
        mem.isMem = true;
        b.issue(mem);
        b.d.settle();
        b.d.settle();
        SC_CHECK(!h.OC_EXEfull.read());
        // This execution-unit instruction would occupy the last free entry, and full rises before
        // any edge. That is the look-ahead named in the section title.
        b.issue(inst(5, imm(50)));
        b.d.settle();
        b.d.settle();
        SC_CHECK(h.OC_EXEfull.read());
        b.cycle(3);
        // Held: same instruction, entries stay ready.
        SC_CHECK(h.OC_EXE_valid.read());
        SC_CHECK(b.exeSlot(0, [](unsigned) -> uint64_t { return 0; }));
        SC_CHECK_EQ(readyCount(), 4u);
        b.exeStall = false;
        b.cycle();  // the stall seen at this edge still holds the bundle
        SC_CHECK(b.exeSlot(0, [](unsigned) -> uint64_t { return 0; }));
        // Once the stall clears, the held instruction and the remaining entries leave one per
        // cycle. The instruction with immediate 50, in the entry freed earlier, goes last.
        unsigned order[] = {1, 2, 3, 50};
        for (unsigned v : order) {
            b.cycle();
            SC_CHECK(h.OC_EXE_valid.read());
            SC_CHECK(b.exeSlot(0, [v](unsigned) { return v; }));
        }
        b.cycle();
        SC_CHECK(!h.OC_EXE_valid.read());
    }

    section("reset: entries and bundles back to 0, register contents kept");
    b.reset();
    b.resetDispatcher();
    SC_CHECK(!h.OC_EXE_valid.read() && !h.OC_LSU_valid.read());
    SC_CHECK(b.exeSlot(0, [](unsigned) -> uint64_t { return 0; }));
    SC_CHECK_EQ(h.OC_EXE_PC.read().to_uint64(), 0ull);
    for (unsigned e = 0; e < 10; ++e) SC_CHECK(!h.OC_entryReady[e].read());
    // Dreg 5 still returns dval2 with normal timing, so the reset cleared entries and bundles but
    // not register contents.
    b.issue(inst(5, reg(Dreg, 5)));
    SC_CHECK_EQ(b.untilExe(), 5);
    SC_CHECK(b.exeSlot(0, dval2));
    b.cycle();
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    // All four modules get the same SM index. The bank also receives it through setSMID, and
    // special register 8 reads it back.
    h.add<SM_Operand_Collect_Unit>("SM_Operand_Collect_Unit_module", kSmIndex);
    h.add<SM_Register_Arbitrator>("SM_Register_Arbitrator_module", kSmIndex);
    auto* bank = h.add<SM_Register_Bank>("SM_Register_Bank_module", kSmIndex);
    bank->setSMID(kSmIndex);
    h.add<SM_Register_Crossbar>("SM_Register_Crossbar_module", kSmIndex);
    ScriptDriver driver("driver", h, [&driver]() { script(driver); });
    return runScript();
}
