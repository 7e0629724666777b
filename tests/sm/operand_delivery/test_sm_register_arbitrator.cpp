// Register arbitrator: request records and their item order, bank rows from
// the warps' base rows, priorities (load/store before execution unit, oldest
// first, write-back and warp start-up before reads) and the pending-read
// maps. The issue wires, warp start-up and write-back are scripted.
#include <cstdint>

#include "opdeliv_tb.h"
#include "sm/operand_delivery/SM_Register_Arbitrator.h"

namespace {

using isa::Creg;
using isa::Dreg;
using isa::Sreg;
constexpr unsigned kSpecial = isa::CLASS_SPECIAL;

uint64_t laneIds(unsigned l) { return 0x100000ull * l + 7; }
uint64_t wbValue(unsigned l) { return 0xF0F0F0F000000000ull | (l * 3 + 2); }
uint64_t scalar(unsigned l) { return l == 0 ? 0xABCD : 0x5555; }

// What one bank request looks like at an edge.
struct DReq {
    bool valid, write, wide, hi;
    unsigned tag, row;
    uint32_t mask;
};

class Bench : public OpBench {
public:
    using OpBench::OpBench;

    DReq dreq(unsigned b) {
        return DReq{h.DReq_valid[b].read(), h.DReq_write[b].read(), h.DReq_wide[b].read(),
                    h.DReq_hi[b].read(),    h.DReq_tag[b].read().to_uint(),
                    h.DReq_row[b].read().to_uint(), h.DReq_mask[b].read().to_uint()};
    }
    // Banks with a request at this edge, bit b for bank b.
    unsigned dataBanks() {
        unsigned m = 0;
        for (unsigned b = 0; b < 8; ++b) m |= unsigned(h.DReq_valid[b].read()) << b;
        return m;
    }
    bool anyRequest() { return dataBanks() || h.CReq_valid.read() || h.SReq_valid.read(); }
    uint64_t usedS(unsigned w, unsigned k) { return h.RA_srcUsedS[w][k].read().to_uint64(); }
    uint64_t usedD(unsigned w, unsigned k) { return h.RA_srcUsedD[w][k].read().to_uint64(); }
    unsigned usedC(unsigned w) { return h.RA_srcUsedC[w].read().to_uint(); }
};

#define CHECK_DREAD(r, tag_, row_, hi_)                                                 \
    do {                                                                                \
        DReq r_ = (r);                                                                  \
        SC_CHECK(r_.valid && !r_.write && r_.wide);                                     \
        SC_CHECK_EQ(r_.tag, unsigned(tag_));                                            \
        SC_CHECK_EQ(r_.row, unsigned(row_));                                            \
        SC_CHECK_EQ(r_.hi, bool(hi_));                                                  \
        SC_CHECK_EQ(r_.mask, 0u);                                                       \
    } while (0)

Inst exeInst(unsigned warp, Src s0, Src s1 = none(), Src s2 = none(), Src s3 = none()) {
    Inst in;
    in.warp = warp;
    in.src[0] = s0;
    in.src[1] = s1;
    in.src[2] = s2;
    in.src[3] = s3;
    return in;
}
Inst memInst(unsigned warp, Src s0, Src s1 = none()) {
    Inst in = exeInst(warp, s0, s1);
    in.isMem = true;
    return in;
}

void script(ScriptDriver& d) {
    Bench b(d);
    b.reset();

    // Warp 3: Sbase 100, Dbase 4094 (wraps); warp 4: Sbase 0, Dbase 16.
    b.startWarp(3, 2, 100, 4094, laneIds);
    b.cycle();
    b.startWarp(4, 5, 0, 16, laneIds);
    b.cycle();
    b.cycle();

    section("no register to read: no record, no request, the pointer steps on");
    b.issue(exeInst(3, imm(5), none(), imm(7)));  // takes record 0
    b.cycle();
    SC_CHECK_EQ(b.usedC(3), 0u);
    b.cycle(2);
    SC_CHECK(!b.anyRequest());
    b.issue(exeInst(3, reg(Dreg, 5)));  // record 1
    b.cycle();
    SC_CHECK_EQ(b.usedD(3, 0), 1ull << 5);
    b.cycle();
    // Dreg 5 of warp 3: row (4094 + 5) mod 4096 = 3, bank 3, bank row 0.
    SC_CHECK_EQ(b.dataBanks(), 1u << 3);
    CHECK_DREAD(b.dreq(3), 1, 0, false);
    SC_CHECK_EQ(b.usedD(3, 0), 0ull);  // cleared with the request
    b.cycle();
    SC_CHECK(!b.anyRequest());

    section("Sreg row, bank and word; register numbers 64 and above in map word 1");
    b.issue(exeInst(3, reg(Sreg, 5)));  // record 2
    b.cycle(2);
    // Sreg 5 of warp 3: row 100 + 2 = 102, bank 6, bank row 12, upper word.
    SC_CHECK_EQ(b.dataBanks(), 1u << 6);
    CHECK_DREAD(b.dreq(6), 2, 12, true);
    b.issue(exeInst(4, reg(Sreg, 70), reg(Dreg, 127)));  // record 3
    b.cycle();
    SC_CHECK_EQ(b.usedS(4, 1), 1ull << 6);
    SC_CHECK_EQ(b.usedD(4, 1), 1ull << 63);
    b.cycle();
    // Sreg 70: row 35, bank 3, row 4, low word.
    CHECK_DREAD(b.dreq(3), 3, 4, false);
    SC_CHECK_EQ(b.usedS(4, 1), 0ull);
    SC_CHECK_EQ(b.usedD(4, 1), 1ull << 63);
    b.cycle();
    // Dreg 127: row 143, bank 7, row 17; a cycle after source 0.
    SC_CHECK_EQ(b.dataBanks(), 1u << 7);
    CHECK_DREAD(b.dreq(7), 3, 17, false);
    SC_CHECK_EQ(b.usedD(4, 1), 0ull);
    b.cycle();

    section("predicate first, then sources in order, one request a cycle");
    {
        Inst in = exeInst(4, reg(Dreg, 0), inv(Creg, 6), reg(kSpecial, 15), reg(Dreg, 1));
        in.condMode = isa::COND_NEGATED;
        in.condReg = 2;
        b.issue(in);  // record 0
        b.cycle();
        SC_CHECK_EQ(b.usedC(4), (1u << 2) | (1u << 6));
        SC_CHECK_EQ(b.usedD(4, 0), 3ull);
        b.cycle();
        // Predicate, although the data bank of source 0 is idle.
        SC_CHECK_EQ(b.dataBanks(), 0u);
        SC_CHECK(b.h.CReq_valid.read() && !b.h.CReq_write.read());
        SC_CHECK_EQ(b.h.CReq_tag.read().to_uint(), 0u);
        SC_CHECK_EQ(b.h.CReq_reg.read().to_uint(), 2u);
        SC_CHECK_EQ(b.h.CReq_warpID.read().to_uint(), 4u);
        SC_CHECK_EQ(b.usedC(4), 1u << 6);
        b.cycle();
        SC_CHECK(!b.h.CReq_valid.read());
        CHECK_DREAD(b.dreq(0), 0, 2, false);  // Dreg 0: row 16, bank 0, row 2
        b.cycle();
        SC_CHECK(b.h.CReq_valid.read() && b.dataBanks() == 0);
        SC_CHECK_EQ(b.h.CReq_reg.read().to_uint(), 6u);
        SC_CHECK_EQ(b.usedC(4), 0u);
        b.cycle();
        SC_CHECK(b.h.SReq_valid.read() && !b.h.SReq_write.read());
        SC_CHECK_EQ(b.h.SReq_reg.read().to_uint(), 15u);
        SC_CHECK_EQ(b.h.SReq_warpID.read().to_uint(), 4u);
        SC_CHECK_EQ(b.h.SReq_slot.read().to_uint(), 5u);
        SC_CHECK_EQ(b.h.SReq_tag.read().to_uint(), 0u);
        b.cycle();
        CHECK_DREAD(b.dreq(1), 0, 2, false);  // Dreg 1: row 17, bank 1
        SC_CHECK(!b.h.SReq_valid.read());
        SC_CHECK_EQ(b.usedD(4, 0), 0ull);
        b.cycle();
        SC_CHECK(!b.anyRequest());
    }

    section("predicate with immediates only: one condition read, record free after it");
    {
        Inst in = exeInst(3, imm(1), imm(2));
        in.condMode = isa::COND_TRUE;
        in.condReg = 7;
        b.issue(in);  // record 1
        b.cycle(2);
        SC_CHECK(b.h.CReq_valid.read());
        SC_CHECK_EQ(b.h.CReq_tag.read().to_uint(), 1u);
        SC_CHECK_EQ(b.h.CReq_reg.read().to_uint(), 7u);
        b.cycle();
        SC_CHECK(!b.anyRequest());
    }

    section("write-back takes its bank; the read waits, other banks read");
    // Records wait for banks 2 (Dreg 2 of warp 4: row 18) and 5 (Dreg 5: row 21).
    b.writeBack(4, Sreg, 7, 0x0F0F0F0Fu, wbValue, 2);  // Sreg 7 of warp 4: row 3... bank 3
    b.issue(exeInst(4, reg(Dreg, 2)));  // record 2
    b.cycle();
    b.issue(exeInst(4, reg(Dreg, 5)));  // record 3
    b.cycle();
    {
        DReq w = b.dreq(3);
        SC_CHECK(w.valid && w.write && !w.wide && w.hi);
        SC_CHECK_EQ(w.tag, 0u);
        SC_CHECK_EQ(w.row, 0u);
        SC_CHECK_EQ(w.mask, 0x0F0F0F0Fu);
        SC_CHECK_EQ(b.h.DReq_data[3][9].read().to_uint64(), wbValue(9));
        CHECK_DREAD(b.dreq(2), 2, 2, false);
    }
    // A write-back to bank 5 (Dreg 5 of warp 4) while record 3 waits for it.
    b.writeBack(4, Dreg, 5, 0xFFFFFFFFu, wbValue, 1);
    b.cycle();
    {
        DReq w = b.dreq(5);
        SC_CHECK(w.valid && w.write && w.wide && !w.hi);
        SC_CHECK_EQ(w.row, 2u);
    }
    b.cycle();
    SC_CHECK(b.dreq(5).write);
    b.cycle();
    CHECK_DREAD(b.dreq(5), 3, 2, false);
    SC_CHECK_EQ(b.dataBanks(), 1u << 5);
    b.cycle();
    SC_CHECK(!b.anyRequest());

    section("load/store before an older execution-unit record; oldest load/store first");
    // Bank 0 (Dreg 0 of warp 4) stays busy with write-backs while three
    // records line up for it.
    b.writeBack(4, Dreg, 8, 0xFFFFFFFFu, wbValue, 8);  // row 24, bank 0
    for (unsigned i = 0; i < 5; ++i) {  // LSUptr 0 -> 5, no records
        b.issue(memInst(4, imm(i)));
        b.cycle();
    }
    b.issue(exeInst(4, reg(Dreg, 0)));  // record 0 (oldest)
    b.cycle();
    b.issue(memInst(4, reg(Dreg, 0)));  // record 9
    b.cycle();
    b.issue(memInst(4, reg(Dreg, 0)));  // record 4 (LSUptr wrapped)
    b.cycle();
    SC_CHECK_EQ(b.usedD(4, 0), 1ull);
    while (b.dreq(0).write) b.cycle();
    CHECK_DREAD(b.dreq(0), 9, 2, false);
    b.cycle();
    CHECK_DREAD(b.dreq(0), 4, 2, false);
    SC_CHECK_EQ(b.usedD(4, 0), 1ull);  // record 0 still to read it
    b.cycle();
    CHECK_DREAD(b.dreq(0), 0, 2, false);
    SC_CHECK_EQ(b.usedD(4, 0), 0ull);
    b.cycle();
    SC_CHECK(!b.anyRequest());

    section("condition write-back blocks condition reads only");
    {
        b.writeBack(3, Creg, 13, 0x80000001u, wbValue);  // register 13 & 7 = 5
        Inst in = exeInst(3, reg(Dreg, 1));
        in.condMode = isa::COND_TRUE;
        in.condReg = 1;
        // The predicate of record 1 waits behind a condition write-back.
        b.cycle();
        b.issue(in);  // record 1
        b.writeBack(3, Creg, 13, 0x80000001u, wbValue, 1);
        b.cycle();
        SC_CHECK(b.h.CReq_valid.read() && b.h.CReq_write.read());
        SC_CHECK_EQ(b.h.CReq_reg.read().to_uint(), 5u);
        SC_CHECK_EQ(b.h.CReq_mask.read().to_uint(), 0x80000001u);
        SC_CHECK_EQ(b.h.CReq_warpID.read().to_uint(), 3u);
        SC_CHECK_EQ(b.h.CReq_tag.read().to_uint(), 0u);
        bool bitsOk = true;
        for (unsigned l = 0; l < 32; ++l) bitsOk &= b.h.CReq_data[l].read() == bool(wbValue(l) & 1);
        SC_CHECK(bitsOk);
        b.cycle();
        SC_CHECK(b.h.CReq_write.read());  // still the write-back: the predicate waits
        b.cycle();
        SC_CHECK(b.h.CReq_valid.read() && !b.h.CReq_write.read());
        SC_CHECK_EQ(b.h.CReq_tag.read().to_uint(), 1u);
        b.cycle();
        CHECK_DREAD(b.dreq(7), 1, 511, false);  // Dreg 1 of warp 3: row 4095
        b.cycle();
    }

    section("the same register read by two records of a warp stays marked until both");
    b.writeBack(3, Dreg, 5, 0xFFFFFFFFu, wbValue, 3);  // bank 3 busy: holds Sreg 70 of warp 4
    b.issue(exeInst(4, reg(Sreg, 70)));                 // record 2
    b.cycle();
    b.issue(exeInst(4, reg(Sreg, 70)));                 // record 3
    b.cycle();
    SC_CHECK_EQ(b.usedS(4, 1), 1ull << 6);
    while (b.dreq(3).write) b.cycle();
    CHECK_DREAD(b.dreq(3), 2, 4, false);
    SC_CHECK_EQ(b.usedS(4, 1), 1ull << 6);
    b.cycle();
    CHECK_DREAD(b.dreq(3), 3, 4, false);
    SC_CHECK_EQ(b.usedS(4, 1), 0ull);
    b.cycle();

    section("a workgroup start takes the special bank for all its cycles");
    b.issue(exeInst(3, reg(kSpecial, 8), reg(Dreg, 2)));  // record 0
    b.cycle();
    for (unsigned w = 10; w < 14; ++w) {
        b.startWarp(w, 6, 40 * w, 8 * w + 1, laneIds);
        b.cycle();
        {
            SC_CHECK(b.h.SReq_valid.read() && b.h.SReq_write.read());
            SC_CHECK_EQ(b.h.SReq_warpID.read().to_uint(), w);
            SC_CHECK_EQ(b.h.SReq_slot.read().to_uint(), 6u);
            SC_CHECK_EQ(b.h.SReq_reg.read().to_uint(), 15u);
            SC_CHECK_EQ(b.h.SReq_data[31].read().to_uint64(), laneIds(31));
        }
    }
    for (unsigned kind = 0; kind < 3; ++kind) {
        b.regInit(kind, 13, scalar);
        b.cycle();
        if (kind == 0) {
            // Warp 13's base rows are in place from the edge of its start.
            b.issue(exeInst(13, reg(Sreg, 0)));  // record 1: row 520, bank 0, row 65
        }
        {
            SC_CHECK(b.h.SReq_write.read() && b.h.SReq_reg.read() == kind);
            SC_CHECK_EQ(b.h.SReq_data[0].read().to_uint64(), 0xABCDull);
            SC_CHECK_EQ(b.h.SReq_data[1].read().to_uint64(), laneIds(1));  // keeps its value
        }
        if (kind == 2) CHECK_DREAD(b.dreq(0), 1, 65, false);
    }
    b.cycle();
    SC_CHECK(b.h.SReq_valid.read() && !b.h.SReq_write.read());
    SC_CHECK_EQ(b.h.SReq_reg.read().to_uint(), 8u);
    SC_CHECK_EQ(b.h.SReq_slot.read().to_uint(), 2u);
    SC_CHECK_EQ(b.h.SReq_tag.read().to_uint(), 0u);
    SC_CHECK_EQ(b.h.SReq_data[0].read().to_uint64(), 0ull);
    b.cycle();
    CHECK_DREAD(b.dreq(0), 0, 0, false);  // Dreg 2 of warp 3: row 0 (wrapped)
    b.cycle();

    section("reset frees the records and keeps the base rows");
    b.issue(exeInst(4, reg(Dreg, 3)));
    b.cycle();
    SC_CHECK_EQ(b.usedD(4, 0), 1ull << 3);
    b.reset();
    SC_CHECK(!b.anyRequest());
    SC_CHECK_EQ(b.usedD(4, 0), 0ull);
    b.issue(exeInst(3, reg(Dreg, 5)));  // record 0 again: pointer back to 0
    b.cycle(2);
    CHECK_DREAD(b.dreq(3), 0, 0, false);
    b.cycle();

    section("full rings: the oldest record is the one at the pointer, and goes first");
    // Bank 0 (Dreg 0 of warp 4) is busy with write-backs while both rings
    // fill up. The load/store records take 4..9, so LSUptr comes back to
    // record 4, the oldest; the execution-unit records, from EXEptr 2, take
    // 2, 3, 0, 1, so EXEptr comes back to record 2, the oldest.
    b.reset();
    b.issue(exeInst(4, imm(1)));
    b.cycle();
    b.issue(exeInst(4, imm(2)));
    b.cycle();
    b.writeBack(4, Dreg, 8, 0xFFFFFFFFu, wbValue, 12);
    for (unsigned i = 0; i < 6; ++i) {
        b.issue(memInst(4, reg(Dreg, 0)));
        b.cycle();
    }
    for (unsigned i = 0; i < 4; ++i) {
        b.issue(exeInst(4, reg(Dreg, 0)));
        b.cycle();
    }
    SC_CHECK(b.dreq(0).write);
    while (b.dreq(0).write) b.cycle();
    for (unsigned rec : {4u, 5u, 6u, 7u, 8u, 9u, 2u, 3u, 0u, 1u}) {
        CHECK_DREAD(b.dreq(0), rec, 2, false);
        b.cycle();
    }
    SC_CHECK(!b.anyRequest());
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Register_Arbitrator>("SM_Register_Arbitrator_module", 2);
    ScriptDriver driver("driver", h, [&driver]() { script(driver); });
    return runScript();
}
