// The compare instruction of the execution unit: every compare code on the
// float types (zeros, NaNs, infinities, subnormals with and without flush
// to zero), the integer and b1 types, the result representations, the
// diagnostics and notices, and the frame on output set 0.
#include <cstdint>
#include <iostream>
#include <random>
#include <string>

#include "execution_fp_tb.h"
#include "common/general_function.h"

namespace {

// Relation bits: each case below names one relation for its operand pair, and a compare code is
// true when its kTrue entry shares a bit with that relation.
enum : unsigned { EQ = 1, LT = 2, GT = 4, UN = 8 };

// The relations for which each compare code is true (codes 28 to 31 never).
constexpr unsigned kTrue[32] = {EQ,           LT | GT,      LT,      EQ | LT,      GT,
                                EQ | GT,      EQ | UN,      LT | GT | UN, LT | UN, EQ | LT | UN,
                                GT | UN,      EQ | GT | UN, EQ | LT | GT, UN,      EQ,
                                LT | GT,      LT,           EQ | LT,      GT,      EQ | GT,
                                EQ | GT | UN, EQ | UN,      LT | GT | UN, LT | UN, EQ | LT | UN,
                                EQ | LT | GT, UN,           GT | UN,      0,       0,
                                0,            0};

// Bit k set: code k is true.
uint32_t trueCodes(SM_Execution_Unit& u, uint64_t a, uint64_t c) {
    // Runs all 32 codes through cmpLane on one operand pair and packs the answers into a mask, bit
    // k for code k, so a whole row of the table is checked at once. Any notice cmpLane prints
    // appears once for each code that triggers it.
    uint32_t set = 0;
    for (unsigned op = 0; op < 32; ++op)
        if (u.cmpLane(a, c, op)) set |= 1u << op;
    return set;
}

// Builds the expected mask from kTrue: code op is set when its relation set contains rel. For rel
// = EQ this gives codes 0, 3, 5, 6, 9, 11, 12, 14, 17, 19, 20, 21, 24 and 25.
uint32_t codesOf(unsigned rel) {
    uint32_t set = 0;
    for (unsigned op = 0; op < 32; ++op)
        if (kTrue[op] & rel) set |= 1u << op;
    return set;
}

// Each case selects the source type and flush flag, then compares the 32-code mask from cmpLane
// with the mask codesOf derives from the single expected relation. Output is captured so NaN
// notices stay out of the log, and a mismatch prints the operands.
void floatRelations(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    struct Case {
        unsigned type;
        bool ftz;
        uint64_t a, c;
        unsigned rel;
    };
    // With flush on, the expected relation still depends on the raw sign bits: a flushed positive
    // subnormal is expected to equal +0 but to rank above -0, while two subnormals of the same
    // sign compare equal.
    const Case cases[] = {
        {13, false, 0x3F800000, 0x40000000, LT},  // 1 < 2
        {13, false, 0xBF800000, 0xC0000000, GT},  // -1 > -2
        {13, false, 0x40400000, 0x40400000, EQ},
        {13, false, 0xC0400000, 0xC0400000, EQ},
        {13, false, 0x40400001, 0x40400000, GT},  // fraction decides
        {13, false, 0xC0400001, 0xC0400000, LT},
        {13, false, 0x7F800000, 0x7F7FFFFF, GT},  // +inf above the largest finite
        {13, false, 0xFF800000, 0xFF7FFFFF, LT},
        {13, false, 0xFF800000, 0x7F800000, LT},
        {13, false, 0x7FC00000, 0x7FC00000, UN},
        {13, false, 0x3F800000, 0xFF800001, UN},
        {13, false, 0x80000000, 0x00000000, EQ},
        {13, true, 0x80000001, 0x00000000, LT},  // flushed, but the zero test reads raw bits
        {13, true, 0x00000001, 0x00000007, EQ},
        {12, false, 0x0000, 0x8000, EQ},
        {12, false, 0x7E01, 0x3C00, UN},  // quiet NaN
        {12, false, 0x7C01, 0x3C00, UN},  // signalling NaN
        {12, false, 0x3C00, 0x7C00, LT},
        {12, false, 0xFFFFFFFF00003C00ull, 0x3C00, EQ},  // upper bits ignored
        {12, true, 0x0001, 0x0000, EQ},
        {12, true, 0x0001, 0x8000, GT},
        {12, true, 0x0001, 0x0002, EQ},
        {12, true, 0x8001, 0x8002, EQ},
        {12, false, 0x0001, 0x0000, GT},
        {12, false, 0x0001, 0x0002, LT},
        {12, false, 0x8001, 0x8002, GT},
        {12, false, 0x0400, 0x03FF, GT},  // smallest normal above the largest subnormal
    };
    for (const Case& c : cases) {
        b.fields(0, c.ftz, false, isa::OP_CMP, c.type);
        StdoutCapture cap;
        cap.start();
        const uint32_t got = trueCodes(u, c.a, c.c);
        cap.stop();
        // FP_EQ returns whether its arguments matched, so only a failing case prints its context.
        if (!FP_EQ(got, codesOf(c.rel)))
            std::cout << "  (cmp type " << c.type << " ftz " << c.ftz << " " << std::hex << c.a
                      << " vs " << c.c << std::dec << ")" << std::endl;
    }

    // The two worked lists: +0 against -0, and a quiet NaN against 1.0.
    b.fields(0, false, false, isa::OP_CMP, isa::TYPE_F16);
    // The EQ mask is written out by hand here, which checks kTrue and codesOf independently for +0
    // against -0.
    uint32_t want = 0;
    for (unsigned op : {0, 3, 5, 6, 9, 11, 12, 14, 17, 19, 20, 21, 24, 25}) want |= 1u << op;
    FP_EQ(trueCodes(u, 0x0000, 0x8000), want);
    want = 0;
    // The unordered mask, again by hand, for a quiet NaN in source 0 against 1.0 in source 1.
    for (unsigned op : {6, 7, 8, 9, 10, 11, 13, 20, 21, 22, 23, 24, 26, 27}) want |= 1u << op;
    StdoutCapture cap;
    cap.start();
    FP_EQ(trueCodes(u, 0x7E01, 0x3C00), want);
    std::string out = cap.stop();
    // The notice for codes 14 to 31, source 0 only.
    FP_EQ(countLines(out, " [EXCEPTION] (EXE5): src0 is a Quiet NaN in CMP.\n"), 18);
    // Exactly 18 lines in all: the quiet NaN in source 0 reports once for each code from 14 to 31,
    // including 28 to 31, which are never true. Codes 0 to 13 print nothing.
    FP_EQ(countLines(out, "\n"), 18);
}

void notices(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    StdoutCapture cap;
    b.fields(0, false, false, isa::OP_CMP, isa::TYPE_F16);
    cap.start();
    // Of the three calls, only this one is expected to print. CMP_NAN on the same quiet NaN, and
    // CMP_SNAN on two signalling NaNs, return true silently.
    bool r14 = u.cmpLane(0x7E00, 0x3C00, isa::CMP_SEQ);  // quiet NaN, zero payload
    bool r13 = u.cmpLane(0x7E00, 0x3C00, isa::CMP_NAN);
    bool rs = u.cmpLane(0x7C01, 0x7D00, isa::CMP_SNAN);  // signalling NaNs
    std::string out = cap.stop();
    SC_CHECK(!r14 && r13 && rs);
    FP_EQ(countLines(out, "src0 is a Quiet NaN in CMP."), 1);
    FP_EQ(countLines(out, "\n"), 1);

    cap.start();
    // Both sources are quiet NaNs, so two notices are expected, source 0 first. The exact string
    // comparison pins both the order and the time prefix.
    bool both = u.cmpLane(0xFE00, 0x7FFF, isa::CMP_SEQU);
    out = cap.stop();
    SC_CHECK(both);
    // Read after the call; no simulated time passes between them, so the prefix matches.
    const std::string t = diagnosticTime();
    SC_CHECK_EQ(out, t + " [EXCEPTION] (EXE5): src0 is a Quiet NaN in CMP.\n" + t +
                         " [EXCEPTION] (EXE5): src1 is a Quiet NaN in CMP.\n");

    // Codes 28 to 31 return false even for equal operands. The quiet NaN in source 1 still reports
    // once per code, giving 4 lines.
    b.fields(0, false, false, isa::OP_CMP, isa::TYPE_F32);
    cap.start();
    bool any = false;
    for (unsigned op = 28; op < 32; ++op)
        any |= u.cmpLane(0x3F800000, 0x7FC00000, op) | u.cmpLane(0x3F800000, 0x3F800000, op);
    out = cap.stop();
    SC_CHECK(!any);
    FP_EQ(countLines(out, "src1 is a Quiet NaN in CMP."), 4);
    FP_EQ(countLines(out, "\n"), 4);
}

void integers(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    struct Case {
        unsigned type;
        uint64_t a, c;
        unsigned op;
        bool expect;
    };
    // The 32-bit types ignore the upper half of each operand, and the b1 type compares only bit 0.
    const Case cases[] = {
        {10, 0xFFFFFFFF, 0, isa::CMP_LT, true},  // s32 -1 < 0
        {6, 0xFFFFFFFF, 0, isa::CMP_LT, false},  // u32
        {6, 0x100000000ull, 0, isa::CMP_EQ, true},  // upper half ignored
        {7, 0x100000000ull, 0, isa::CMP_EQ, false},
        {10, 0x1FFFFFFFFull, 0xFFFFFFFF, isa::CMP_EQ, true},
        {11, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, isa::CMP_LT, true},
        {11, ~uint64_t(0), ~uint64_t(1), isa::CMP_GT, true},  // -1 > -2
        {7, ~uint64_t(0), ~uint64_t(1), isa::CMP_GE, true},
        {0, 2, 0, isa::CMP_EQ, true},  // b1: bit 0 decides
        {0, 3, 0, isa::CMP_NE, true},
        {0, 3, 1, isa::CMP_NE, false},
    };
    for (const Case& c : cases) {
        b.fields(0, false, false, isa::OP_CMP, c.type);
        if (!FP_EQ(u.cmpLane(c.a, c.c, c.op), c.expect))
            std::cout << "  (cmp type " << c.type << " op " << c.op << ")" << std::endl;
    }

    // Codes 0 to 5 against host comparisons of random pairs.
    std::mt19937_64 rng(5);
    unsigned bad = 0;
    // Random pairs for each integer type, checked against the host's own comparisons.
    for (unsigned type : {6u, 7u, 10u, 11u}) {
        b.fields(0, false, false, isa::OP_CMP, type);
        for (int i = 0; i < 2000; ++i) {
            // Every fourth pair has equal operands, so the equal outcomes are not left to chance.
            uint64_t a = rng(), c = (i % 4 == 0) ? a : rng() ^ (rng() & (~uint64_t(0) >> (i % 64)));
            // Every fifth pair shares its low 32 bits. The 32-bit types then see equal operands
            // while the 64-bit types still see the upper halves differ.
            if (i % 5 == 0) c = (a & 0xFFFFFFFF) | (c & ~uint64_t(0xFFFFFFFF));
            bool eq, lt;
            // The host reference truncates for the 32-bit types and casts to signed for the signed
            // ones, so -1 ranks below 0 only there.
            if (type == 6) { eq = uint32_t(a) == uint32_t(c); lt = uint32_t(a) < uint32_t(c); }
            else if (type == 10) { eq = uint32_t(a) == uint32_t(c); lt = int32_t(a) < int32_t(c); }
            else if (type == 7) { eq = a == c; lt = a < c; }
            else { eq = a == c; lt = int64_t(a) < int64_t(c); }
            // Expected results for codes 0 to 5 in the order EQ, NE, LT, LE, GT, GE, which matches
            // the first six kTrue entries.
            const bool want[6] = {eq, !eq, lt, lt || eq, !lt && !eq, !lt};
            for (unsigned op = 0; op < 6; ++op)
                if (u.cmpLane(a, c, op) != want[op]) ++bad;
        }
    }
    SC_CHECK_EQ(bad, 0u);

    // Codes without a case for the type, and types without a case.
    struct Bad {
        unsigned type, op;
        const char* text;
    };
    // Each pair is either a code with no case for that type or a source type with no case at all.
    // Each must return false and print exactly one error line.
    const Bad bads[] = {
        {0, 2, "illegal CMP_OP type in CMP."},   {6, 6, "illegal CMP_OP type in CMP."},
        {11, 31, "illegal CMP_OP type in CMP."}, {14, 0, "illegal src data type in CMP."},
        {1, 0, "illegal src data type in CMP."}, {3, 0, "illegal src data type in CMP."},
        {20, 0, "illegal src data type in CMP."},
    };
    for (const Bad& c : bads) {
        b.fields(0, false, false, isa::OP_CMP, c.type);
        StdoutCapture cap;
        cap.start();
        bool r = u.cmpLane(0, 0, c.op);
        std::string out = cap.stop();
        SC_CHECK(!r);
        // The non-short-circuit | evaluates both FP_EQ calls, so both checks are recorded even
        // when the first fails.
        if (!FP_EQ(countLines(out, errorPrefix() + c.text + "\n"), 1) | !FP_EQ(countLines(out, "\n"), 1))
            std::cout << "  (type " << c.type << " op " << c.op << ")" << std::endl;
    }
}

// cmpStore writes the true or false representation of the destination type into a lane. False is
// 0; true is 1 for the bit type, all ones across the integer width, or the pattern of 1.0 for the
// float types.
void representations(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    struct Case {
        unsigned dstType;
        uint64_t t, f;
    };
    // Has bits above bit 31, so a 32-bit write would show. For the destination types with no
    // representation, both stores must leave it untouched.
    const uint64_t KEEP = 0x123456789ull;
    const Case cases[] = {
        {0, 1, 0},           {6, 0xFFFFFFFF, 0},     {10, 0xFFFFFFFF, 0},
        {7, ~uint64_t(0), 0}, {11, ~uint64_t(0), 0},  {12, 0x3C00, 0},
        {13, 0x3F800000, 0}, {14, 0x3FF0000000000000ull, 0},
        {1, KEEP, KEEP},     {3, KEEP, KEEP},        {9, KEEP, KEEP}, {31, KEEP, KEEP},
    };
    for (const Case& c : cases) {
        b.fields(0, false, false, isa::OP_CMP, 0, c.dstType);
        // The lane is reset before each store so that one result cannot mask the next.
        sc_dt::sc_uint<64> lane = KEEP;
        u.cmpStore(true, lane);
        FP_EQ(lane.to_uint64(), c.t);
        lane = KEEP;
        u.cmpStore(false, lane);
        FP_EQ(lane.to_uint64(), c.f);
    }
}

void frame(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    SM_Block_Harness& h = b.h;
    // Stale values on every slot, to see what the operation rewrites.
    for (unsigned j = 0; j < 4; ++j) {
        // Stale class, register and data values on all four slots, so a slot the operation leaves
        // alone stays visible.
        h.EXE_WB_dstClass[0][j].write(3);
        h.EXE_WB_dstReg[0][j].write(99);
        for (unsigned l = 0; l < 32; ++l) h.EXE_WB_data[0][j][l].write(0xDEAD);
    }
    // A stale jump and target PC, which the compare must clear on output.
    h.EXE_WB_jump.write(true);
    h.EXE_WB_targetPC.write(0x40);
    h.OC_EXE_warp.write(9);
    h.OC_EXE_dstClass[0].write(2);
    h.OC_EXE_dstReg[0].write(17);
    h.OC_EXE_pack.write(0);
    // The output mask is expected to be this mask ANDed with the laneValid set below: 0x00FF00FF &
    // 0x0000FFFF = 0xFF.
    h.SIMT_EXEmask.write(0x00FF00FF);
    b.fields(0, false, false, isa::OP_CMP, isa::TYPE_F32, isa::TYPE_F32);
    // Lets the signal writes take effect before operation_CMP reads them.
    settle();

    // f32 lanes: lane l compares l with 16; lane 20 compares a quiet NaN.
    u.laneValid = 0x0000FFFF;
    // Lanes 0 to 15 hold values below 16 and are true under CMP_SLT; lanes 16 to 31 are false.
    // src2 carries each lane's compare code. dst0 is preset so that an overwrite is visible.
    for (unsigned l = 0; l < 32; ++l) {
        u.src0[l] = bitsOf(float(l));
        u.src1[l] = bitsOf(16.0f);
        u.src2[l] = isa::CMP_SLT;
        u.dst0[l] = 0x77;
    }
    // Lane 20 lies outside laneValid, yet it is still compared and still reports its quiet NaN.
    u.src0[20] = 0x7FC00000;
    StdoutCapture cap;
    cap.start();
    u.operation_CMP();
    std::string out = cap.stop();
    settle();
    SC_CHECK(h.EXE_WB_valid[0].read());
    FP_EQ(h.EXE_WB_warp[0].read(), 9);
    FP_EQ(h.EXE_WB_mask[0].read(), 0xFF);
    // The compare drives no control flow, so the stale jump and target set earlier must read back
    // cleared.
    SC_CHECK(!h.EXE_WB_jump.read() && !h.EXE_WB_ctrlFlow.read() && !h.EXE_WB_exit.read());
    FP_EQ(h.EXE_WB_targetPC.read(), 0);
    FP_EQ(h.EXE_WB_dstClass[0][0].read(), 2);
    FP_EQ(h.EXE_WB_dstReg[0][0].read(), 17);
    unsigned bad = 0;
    for (unsigned l = 0; l < 32; ++l) {
        // Every lane is written, active or not: 1.0 for lanes below 16 and 0 for the rest,
        // including inactive lanes that held 0x77.
        const uint64_t want = l < 16 ? 0x3F800000 : 0;
        if (u.dst0[l] != want || h.EXE_WB_data[0][0][l].read() != want) ++bad;
        for (unsigned j = 1; j < 4; ++j)
            if (h.EXE_WB_data[0][j][l].read() != 0) ++bad;
    }
    SC_CHECK_EQ(bad, 0u);
    for (unsigned j = 1; j < 4; ++j)
        SC_CHECK(h.EXE_WB_dstClass[0][j].read() == 0 && h.EXE_WB_dstReg[0][j].read() == 0);
    FP_EQ(countLines(out, "src0 is a Quiet NaN in CMP."), 1);  // inactive lane 20 too

    // A source type without a case: every lane, active or not, reports;
    // the lanes receive false.
    b.fields(0, false, false, isa::OP_CMP, isa::TYPE_F64, isa::TYPE_U32);
    // The 0x55 preset shows that the error path writes false (0) into every lane.
    for (unsigned l = 0; l < 32; ++l) u.dst0[l] = 0x55;
    cap.start();
    u.operation_CMP();
    out = cap.stop();
    settle();
    FP_EQ(countLines(out, errorPrefix() + "illegal src data type in CMP.\n"), 32);
    FP_EQ(countLines(out, "\n"), 32);
    bad = 0;
    for (unsigned l = 0; l < 32; ++l)
        if (u.dst0[l] != 0 || h.EXE_WB_data[0][0][l].read() != 0) ++bad;
    SC_CHECK_EQ(bad, 0u);

    // A destination type without a representation: lanes keep and drive
    // their previous values.
    b.fields(0, false, false, isa::OP_CMP, isa::TYPE_U32, isa::TYPE_B64);
    // Only lane 3 would compare equal, but the B64 destination has no representation, so each lane
    // must keep its preset 0x1000 + l.
    for (unsigned l = 0; l < 32; ++l) {
        u.src0[l] = l;
        u.src1[l] = 3;
        u.src2[l] = isa::CMP_EQ;
        u.dst0[l] = 0x1000 + l;
    }
    u.operation_CMP();
    settle();
    bad = 0;
    for (unsigned l = 0; l < 32; ++l)
        if (u.dst0[l] != 0x1000 + l || h.EXE_WB_data[0][0][l].read() != 0x1000 + l) ++bad;
    SC_CHECK_EQ(bad, 0u);

    // Packed form: no lane computed or reported, slot 0's data untouched,
    // slots 1 to 3 cleared, the result still valid.
    for (unsigned j = 1; j < 4; ++j) {
        // Fresh stale values on slots 1 to 3, to show the packed form still clears them.
        h.EXE_WB_dstClass[0][j].write(1);
        h.EXE_WB_data[0][j][5].write(0xBEEF);
    }
    // A nonzero pack selects the packed form.
    h.OC_EXE_pack.write(3);
    h.OC_EXE_dstReg[0].write(21);
    // The source type that printed 32 errors above prints nothing here, which shows that no lane
    // is evaluated in the packed form.
    b.fields(0, false, false, isa::OP_CMP, isa::TYPE_F64, isa::TYPE_U32);
    settle();
    cap.start();
    u.operation_CMP();
    out = cap.stop();
    settle();
    SC_CHECK(out.empty());
    SC_CHECK(h.EXE_WB_valid[0].read());
    FP_EQ(h.EXE_WB_dstReg[0][0].read(), 21);
    // Lane 7 still holds the value from the previous block: neither dst0 nor slot 0's data is
    // rewritten.
    FP_EQ(u.dst0[7].to_uint64(), 0x1007);
    FP_EQ(h.EXE_WB_data[0][0][7].read(), 0x1007);
    for (unsigned j = 1; j < 4; ++j)
        SC_CHECK(h.EXE_WB_dstClass[0][j].read() == 0 && h.EXE_WB_data[0][j][5].read() == 0);
}

}  // namespace

int sc_main(int, char*[]) {
    FpBench b;
    // Runs elaboration and the initial delta cycle before any unit method is called directly.
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    floatRelations(b);
    notices(b);
    integers(b);
    representations(b);
    frame(b);
    // The value from sc_check::finish becomes the process's exit status.
    return sc_check::finish();
}
