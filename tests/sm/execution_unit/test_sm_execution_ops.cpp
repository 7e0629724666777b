// Single-cycle operations of the execution unit through its wires: a
// scripted operand collector, SIMT stack and write-back unit drive the
// bundle and take output set 0. Checked per operation group: the lanes
// computed (all, or only laneValid AND SIMT_EXEmask), the result words on
// slot 0 (and slots 1 to 3 for COMBINE, EXPAND and MOV), what a lane keeps
// from the instruction before, the diagnostic lines and their count, and
// the packed form. The lane arithmetic itself is covered case by case in
// test_sm_execution_ops_lanes.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "eu_bench.h"
#include "sm/decoder/Instruction_Encoding.h"

using namespace eu_tb;
using namespace isa;

namespace {

// Register class that op() puts in dstClass[0] and that frameIs expects back on cls[0]; cases that
// use more slots set this class on slots 1 to 3 themselves, and a slot they leave alone keeps
// class 0.
constexpr unsigned kDreg = 3;
// All 64 bits set: the word NOT b64 of 0 leaves in each lane, and the expected result of several
// cases.
constexpr uint64_t ALL = ~uint64_t(0);

// Every instruction built here runs as warp 7 and writes slot 0 to class kDreg, register 12, the
// values frameIs checks; fields not set here keep Instr's defaults, so a case that needs a mask, a
// modifier or a second destination sets it after the call.
Instr op(unsigned opcode, unsigned srcType, unsigned dstType = 0) {
    Instr in;
    in.opcode = opcode;
    in.srcType = srcType;
    in.dstType = dstType;
    in.warp = 7;
    in.dstClass[0] = kDreg;
    in.dstReg[0] = 12;
    return in;
}

// Lane i of slot k holds f(i).
template <class F>
Instr& lanes(Instr& in, unsigned k, F f) {
    // Writes all 32 lanes of source slot k, where .all() gives every lane one value; returning the
    // reference lets the call chain with .all() on the same instruction.
    for (unsigned i = 0; i < 32; ++i) in.src[k][i] = f(i);
    return in;
}

// Counts occurrences of text in out, restarting one character after each hit so overlapping
// matches count too; callers end text with a newline so each hit is one whole line ending, e.g. 32
// lanes printing the same diagnostic give 32.
unsigned countLines(const std::string& out, const std::string& text) {
    unsigned n = 0;
    for (size_t p = out.find(text); p != std::string::npos; p = out.find(text, p + 1)) ++n;
    return n;
}

// Counts newline characters, so it equals the number of printed lines only when each line ends in
// one; compared with countLines it shows that no other line was printed.
unsigned lineCount(const std::string& out) {
    unsigned n = 0;
    for (char c : out) n += c == '\n';
    return n;
}

// Runs one instruction, returns its result (set 0) and the printed lines.
Taken run(Bench& b, const Instr& in, std::string& out) {
    // The one-instruction list goes through the bench with its printed output collected in out;
    // exactly one result, on output set 0, is expected.
    std::vector<Taken> t = b.executeCaptured({in}, out);
    SC_CHECK_EQ(t.size(), 1u);
    // After a failed size check a default Taken is returned instead of indexing an empty vector;
    // the caller's later checks then fail on its values.
    if (t.empty()) return Taken();
    SC_CHECK_EQ(t[0].set, 0u);
    return t[0];
}

// Overload for cases that must stay silent: any printed line makes the empty-output check fail.
Taken run(Bench& b, const Instr& in) {
    std::string out;
    Taken t = run(b, in, out);
    SC_CHECK_EQ(out, "");
    return t;
}

// Slot 0 of every lane against expect(i); reports the first lane that differs.
template <class F>
bool slotIs(const Taken& t, unsigned j, F expect, const char* what) {
    // Stops at the first lane that differs and records one failed check naming the slot, the lane
    // and both words in hex; a match on all 32 lanes records one passed check labelled what, and
    // the return value is that check's result.
    for (unsigned i = 0; i < 32; ++i) {
        // expect may return int or unsigned, e.g. a lambda returning i gives 0 to 31; the
        // conversion widens it to the 64-bit word it is compared with.
        if (t.data[j][i] != uint64_t(expect(i))) {
            std::ostringstream os;
            os << what << ": slot " << j << " lane " << i << std::hex << " 0x" << t.data[j][i]
               << " vs 0x" << uint64_t(expect(i));
            return sc_check::check(false, os.str(), __FILE__, __LINE__);
        }
    }
    return sc_check::check(true, what, __FILE__, __LINE__);
}

// Result frame of an ordinary slot-0 operation.
void frameIs(const Taken& t, uint32_t mask) {
    // Warp 7, class kDreg and register 12 are the values op() sets, so a case that changes the
    // warp or dstReg[0] cannot use this check; every control-flow flag and program counter must be
    // 0 for these operations.
    SC_CHECK_EQ(t.warp, 7u);
    SC_CHECK_EQ(t.mask, mask);
    SC_CHECK(!t.ctrlFlow && !t.barrier && !t.exit && !t.jump && !t.diverge && !t.reconv);
    SC_CHECK(t.nextPC == 0 && t.targetPC == 0 && t.reconvPC == 0);
    SC_CHECK_EQ(t.cls[0], kDreg);
    SC_CHECK_EQ(t.reg[0], 12u);
}

// One check covers slots from to 3: class 0, register 0 and a 0 word in each of the 32 lanes.
void unusedSlotsClear(const Taken& t, unsigned from) {
    bool clear = true;
    for (unsigned j = from; j < 4; ++j) {
        clear = clear && t.cls[j] == 0 && t.reg[j] == 0;
        for (unsigned i = 0; i < 32; ++i) clear = clear && t.data[j][i] == 0;
    }
    SC_CHECK(clear);
}

// Sets every lane's result word to all ones (NOT b64 of 0).
void allOnes(Bench& b) {
    // The unit keeps each lane's result word from one instruction to the next, so callers run this
    // right before a case to know every lane starts at ALL; the slotIs check confirms that start
    // state.
    Taken t = run(b, op(OP_NOT, TYPE_B64).all(0, 0));
    slotIs(t, 0, [](unsigned) { return ALL; }, "NOT b64 of 0");
}

// ------------------------------------------------------------------ cases

void lanesComputed(Bench& b) {
    section("lanes computed: active lanes only, or all lanes");
    // Lanes 0..15 predicated on, lanes 8..23 on the current path: 8..15 active.
    const uint32_t laneValid = 0x0000FFFFu, exeMask = 0x00FFFF00u, active = 0x0000FF00u;
    // a, b and c go to source slots 0 to 2 of every lane, and slot 3 is always 4; activeOnly marks
    // operations whose lanes outside active come out 0, while the others compute all 32 lanes
    // whatever the masks.
    struct Case {
        unsigned opcode, srcType, dstType;
        bool activeOnly;
        uint64_t a, b, c, result;
    };
    // Worked results: ADD u32 0xFFFFFFFF + 2 wraps to 1; SUB s64 1 - 2 is -1, all ones; BITMASK at
    // offset 4 with width 8 is 0xFF0; BITEXTRACT of 0xABCD at offset 4, width 8 is 0xBC; BITINSERT
    // of 0xF at offset 60 sets the top four bits; POPCOUNT b64 of ALL is 64; CMOV with src0 1
    // picks src1, 5.
    const Case cases[] = {
        {OP_ADD, TYPE_U32, 0, true, 0xFFFFFFFF, 2, 0, 1},
        {OP_SUB, TYPE_S64, 0, true, 1, 2, 0, ALL},
        {OP_ADDI, TYPE_U64, 0, true, 1, 2, 0, 3},
        {OP_SUBI, TYPE_F32, TYPE_F32, true, 0x40400000, 0x3F800000, 0, 0x40000000},
        {OP_MAX, TYPE_S32, 0, true, 0xFFFFFFFF, 1, 0, 1},
        {OP_MIN, TYPE_F64, 0, true, 0x4000000000000000, 0xBFF0000000000000, 0, 0xBFF0000000000000},
        {OP_BITMASK, 0, TYPE_B32, true, 4, 8, 0, 0xFF0},
        {OP_BITEXTRACT, 0, TYPE_U32, true, 0xABCD, 4, 8, 0xBC},
        {OP_BITINSERT, 0, TYPE_U64, true, 0, 0xF, 60, 0xF000000000000000},  // width 4 in src3
        {OP_CARRY, TYPE_U32, 0, false, 0xFFFFFFFF, 1, 0, 1},
        {OP_BORROW, TYPE_U64, 0, false, 0, 1, 0, 1},
        {OP_CEIL, TYPE_F32, 0, false, 0x40200000, 0, 0, 0x40400000},
        {OP_FRACT, TYPE_F32, TYPE_F32, false, 0xBFA00000, 0, 0, 0xBE800000},
        {OP_ABS, TYPE_S32, 0, false, 0xFFFFFFFF, 0, 0, 1},
        {OP_CLASS, TYPE_F32, 0, false, 0x7FC00000, 0x002, 0, 1},
        {OP_XORI, TYPE_B32, 0, false, 0xF0, 0xFF, 0, 0x0F},
        {OP_SHR, TYPE_S32, 0, false, 0x80000000, 31, 0, 0xFFFFFFFF},
        {OP_POPCOUNT, TYPE_B64, 0, false, ALL, 0, 0, 64},
        {OP_BITSELECT, 0, TYPE_B32, false, 0xFF, 0x12, 0x3400, 0x3412},
        {OP_FIRSTBIT, TYPE_U32, 0, false, 1, 0, 0, 31},
        {OP_CMOV, TYPE_B32, 0, false, 1, 5, 6, 5},
    };
    for (const Case& c : cases) {
        Instr in = op(c.opcode, c.srcType, c.dstType);
        in.laneValid = laneValid;
        in.exeMask = exeMask;
        // Slot 3 is 4 in every case; BITINSERT takes it as its width.
        in.all(0, c.a).all(1, c.b).all(2, c.c).all(3, 4);
        Taken t = run(b, in);
        // The reported mask is the active set for every case, including the operations that
        // compute all lanes.
        frameIs(t, active);
        // Slots 1 to 3 must be clear, since these operations write a single word per lane.
        unusedSlotsClear(t, 1);
        // The mnemonic labels the check, so a failure names the operation.
        const std::string name = opcodeInfo(c.opcode).mnemonic;
        slotIs(t, 0,
               [&](unsigned i) {
                   // Lanes outside active must be 0 for active-only operations; every other lane,
                   // and every lane of the rest, carries the case's result.
                   return (c.activeOnly && !((active >> i) & 1)) ? 0 : c.result;
               },
               name.c_str());
    }
}

void lanesDiffer(Bench& b) {
    section("each lane computes its own operands");
    Instr in = op(OP_SHL, TYPE_U64);
    // Every lane shifts 1, and lane i shifts by 2i, at most 62, so the % 64 in the expectation
    // changes nothing and each lane gets a different word, e.g. lane 5 gets 1 << 10 = 0x400.
    lanes(in, 0, [](unsigned) { return uint64_t(1); });
    lanes(in, 1, [](unsigned i) { return uint64_t(i * 2); });
    Taken t = run(b, in);
    slotIs(t, 0, [](unsigned i) { return uint64_t(1) << (i * 2 % 64); }, "SHL by lane");

    in = op(OP_LDS, 0);
    // Slot 2 holds the LDS index; index 7 yields the lane number, as the per-lane tests show.
    in.all(2, 7);
    in.laneValid = 0x1;  // lane numbers come out in every lane, active or not
    t = run(b, in);
    // The reported mask is lane 0 only, yet slotIs below expects every lane's number.
    frameIs(t, 0x1);
    slotIs(t, 0, [](unsigned i) { return i; }, "LDS lane number");
}

void keptFromBefore(Bench& b) {
    section("what a lane keeps from the result before");
    // SUB, ADDI and SUBI of a 32-bit type keep bits 63..32; ADD clears them.
    allOnes(b);
    // 5 - 7 in 32 bits is 0xFFFFFFFE; the upper half stays all ones from allOnes, giving ALL - 1.
    Taken t = run(b, op(OP_SUB, TYPE_U32).all(0, 5).all(1, 7));
    slotIs(t, 0, [](unsigned) { return ALL - 1; }, "SUB u32 keeps the upper half");
    // 1 + 2 = 3 with bits 63..32 set to 0, so the next SUB has a 0 upper half to keep.
    t = run(b, op(OP_ADD, TYPE_U32).all(0, 1).all(1, 2));
    slotIs(t, 0, [](unsigned) { return 3; }, "ADD u32 clears the upper half");
    // The same SUB as before now keeps the 0 upper half left by ADD: 0xFFFFFFFE.
    t = run(b, op(OP_SUB, TYPE_U32).all(0, 5).all(1, 7));
    slotIs(t, 0, [](unsigned) { return 0xFFFFFFFE; }, "SUB u32 after ADD");
    allOnes(b);
    // 1 + 2 = 3 in the low half, under the upper half 0xFFFFFFFF from allOnes.
    Instr in = op(OP_ADDI, TYPE_S32).all(0, 1).all(1, 2);
    in.sat = true;  // no saturation happens: the upper half stays
    t = run(b, in);
    slotIs(t, 0, [](unsigned) { return 0xFFFFFFFF00000003; }, "ADDI s32 keeps the upper half");

    // A result of ADD on an inactive lane is 0, so a later SUBI sees 0 there.
    allOnes(b);
    in = op(OP_ADD, TYPE_U64).all(0, ALL).all(1, 0);
    // Lanes 16 to 31 compute ALL + 0 = ALL; lanes 0 to 15 are off the path and get 0.
    in.exeMask = 0xFFFF0000u;
    // The result is not checked; only the words it leaves matter to the SUBI below.
    run(b, in);
    // 1 - 2 in 32 bits is 0xFFFFFFFF; lanes 0 to 15 keep a 0 upper half, lanes 16 to 31 the ALL
    // left by ADD.
    t = run(b, op(OP_SUBI, TYPE_U32).all(0, 1).all(1, 2));
    slotIs(t, 0, [](unsigned i) { return i < 16 ? 0xFFFFFFFF : ALL; }, "SUBI after masked ADD");

    // BITREV b32 leaves bits 63..32 of the word as they were.
    allOnes(b);
    // Reversing the 32 bits of 1 moves bit 0 to bit 31, 0x80000000, under the upper half left by
    // allOnes.
    t = run(b, op(OP_BITREV, TYPE_B32).all(0, 1));
    slotIs(t, 0, [](unsigned) { return 0xFFFFFFFF80000000; }, "BITREV b32 after NOT b64");
}

void illegalTypes(Bench& b) {
    section("types without a case: one line per lane that reaches the test");
    // Each diagnostic line is this text after a 12-column time field; the end of the section
    // checks that layout.
    const std::string prefix = " [ERROR] (EXE3): ";
    // activeOnly marks operations where only the four active lanes print and lanes 4 to 31 come
    // out 0; for the rest all 32 lanes print and keep their words.
    struct Case {
        unsigned opcode, srcType, dstType;
        bool activeOnly;
        const char* text;
    };
    const Case cases[] = {
        {OP_NOT, TYPE_U32, 0, false, "illegal src data type in NOT."},
        {OP_NOTI, TYPE_S64, 0, false, "illegal src data type in NOTI."},
        {OP_ANDI, TYPE_F32, 0, false, "illegal src data type in ANDI."},
        {OP_SHL, TYPE_B32, 0, false, "illegal src data type in SHL."},
        {OP_POPCOUNT, TYPE_B1, 0, false, "illegal src data type in POPCOUNT."},
        {OP_CARRY, TYPE_F32, 0, false, "illegal src data type in CARRY."},
        {OP_ADD, TYPE_U8, 0, true, "illegal src data type in ADD."},
        {OP_SUBI, TYPE_B64, 0, true, "illegal src data type in SUBI."},
        {OP_MAX, TYPE_S16, 0, true, "illegal src data type in MAX."},
        {OP_CEIL, TYPE_S32, 0, false, "illegal src data type in CEIL."},
        {OP_FRACT, TYPE_U64, TYPE_F32, false, "illegal src data type in FRACT."},
        {OP_COPYSIGN, TYPE_S32, 0, false, "illegal src data type in COPYSIGN."},
        {OP_CLASS, TYPE_B64, 0, false, "illegal src data type in CLASS."},
        {OP_BITREV, TYPE_U32, 0, false, "illegal src data type in BITREV."},
        {OP_LASTBIT, TYPE_B64, 0, false, "illegal src data type in LASTBIT."},
        {OP_BITSELECT, 0, TYPE_U32, false, "illegal src data type in BITSELECT."},
        {OP_BITMASK, 0, TYPE_U64, true, "illegal src data type in BITMASK."},
        {OP_BITEXTRACT, 0, TYPE_B32, true, "illegal src data type in BITEXTRACT."},
        {OP_BITINSERT, 0, TYPE_F64, true, "illegal src data type in BITINSERT."},
        {OP_CMOV, TYPE_U32, 0, false, "illegal src data type in CMOV."},
    };
    const uint32_t exeMask = 0x0000000Fu;  // lanes 0..3 active
    for (const Case& c : cases) {
        // Lane i's result word before: i + 100.
        Instr prev = op(OP_LDS, 0).all(2, 1);
        lanes(prev, 0, [](unsigned i) { return uint64_t(i + 100); });
        run(b, prev);
        // Every source slot is 1, so the data type alone is what draws the diagnostic.
        Instr in = op(c.opcode, c.srcType, c.dstType).all(0, 1).all(1, 1).all(2, 1).all(3, 1);
        in.exeMask = exeMask;
        std::string out;
        Taken t = run(b, in, out);
        frameIs(t, exeMask);
        // 4 lines when only the active lanes reach the type test, 32 otherwise.
        const unsigned expected = c.activeOnly ? 4 : 32;
        const unsigned got = countLines(out, prefix + c.text + "\n");
        // Both counts must match, so a different diagnostic or an extra line fails the case; on
        // failure the counts are printed.
        if (!SC_CHECK(got == expected && lineCount(out) == expected))
            std::cout << "  (" << c.text << ": " << got << " of " << lineCount(out) << " lines)"
                      << std::endl;
        slotIs(t, 0,
               [&](unsigned i) {
                   // A lane that prints keeps its word i + 100; only lanes 4 to 31 of active-only
                   // operations read 0.
                   return (c.activeOnly && i >= 4) ? 0 : uint64_t(i + 100);
               },
               c.text);
    }

    // The whole line: time right-aligned in 12 columns, then the text.
    std::string out;
    // Default operands; NOT u32 has no case, so 32 lines are printed and only the first is
    // examined.
    run(b, op(OP_NOT, TYPE_U32), out);
    const std::string first = out.substr(0, out.find('\n'));
    // The length is exactly the 12-column time plus prefix and text, with nothing after it.
    SC_CHECK_EQ(first.size(), 12 + prefix.size() + std::string("illegal src data type in NOT.").size());
    SC_CHECK(first.substr(12) == prefix + "illegal src data type in NOT.");
    // The time is right-aligned: column 0 is blank, column 11 holds an 's' and column 10 is not
    // blank, so the time text is shorter than 12 characters and ends in the last column.
    SC_CHECK(first[0] == ' ' && first[11] == 's' && first[10] != ' ');
}

void laneMessages(Bench& b) {
    section("lane diagnostics: fields beyond the width, both NaN, double2unsign");
    // lines is how many lanes print text; result is the word expected in every lane.
    struct Case {
        Instr in;
        const char* text;
        unsigned lines;
        uint64_t result;  // in the lanes that print
    };
    // Takes the instruction by value and returns the copy with the mask set, so each case can be
    // built inside the array initializer.
    auto masked = [](Instr in, uint32_t exeMask) {
        in.exeMask = exeMask;
        return in;
    };
    // How the counts follow: BITMASK b32 has 20 + 16 = 36 > 32 and prints in the 2 lanes of mask
    // 0x3; BITMASK b64 has 2 + 63 = 65 in 3 lanes; BITEXTRACT 31 + 2 = 33; BITINSERT reads its
    // offset from src2 and width from src3, 30 + 3 = 33 and 40 + 30 = 70; MAX's mask 0x5 selects
    // lanes 0 and 2; FRACT prints in all 32 lanes though its mask has two, while ADD prints only
    // in its two.
    const Case cases[] = {
        {masked(op(OP_BITMASK, 0, TYPE_B32).all(0, 20).all(1, 16), 0x3), "offset + width > 32 in BITMASK.", 2, 0},
        {masked(op(OP_BITMASK, 0, TYPE_B64).all(0, 2).all(1, 63), 0x7), "offset + width > 64 in BITMASK.", 3, 0},
        {masked(op(OP_BITEXTRACT, 0, TYPE_S32).all(0, ALL).all(1, 31).all(2, 2), 0x1), "offset + width > 32 in BITEXTRACT.", 1, 0},
        {masked(op(OP_BITEXTRACT, 0, TYPE_U64).all(0, ALL).all(1, 63).all(2, 2), 0x1), "offset + width > 64 in BITEXTRACT.", 1, 0},
        {masked(op(OP_BITINSERT, 0, TYPE_U32).all(0, ALL).all(2, 30).all(3, 3), 0x1), "offset + width > 32 in BITINSERT.", 1, 0},
        {masked(op(OP_BITINSERT, 0, TYPE_S64).all(0, ALL).all(2, 40).all(3, 30), 0x1), "offset + width > 64 in BITINSERT.", 1, 0},
        {masked(op(OP_MAX, TYPE_F32).all(0, 0x7FC00000).all(1, 0xFFC00001), 0x5), "operands are both NaN in MAX.", 2, 0},
        {masked(op(OP_MIN, TYPE_F16).all(0, 0x7C01).all(1, 0x7E00), 0x1), "operands are both NaN in MIN.", 1, 0},
        {masked(op(OP_ADD, TYPE_F32, TYPE_U32).all(0, 0x3F800000).all(1, 0x3F800000), 0x3), "illegal dst type when double2unsign.", 2, 0},
        {masked(op(OP_FRACT, TYPE_F32, TYPE_S32).all(0, 0x3FE00000), 0x3), "illegal dst type when double2unsign.", 32, 0},
    };
    for (const Case& c : cases) {
        // allOnes first, so the 0 expected in every lane shows each word was written rather than
        // kept.
        allOnes(b);
        std::string out;
        Taken t = run(b, c.in, out);
        // Only lines with exactly this text count; lineCount below rules out any other line.
        const unsigned got = countLines(out, " [ERROR] (EXE3): " + std::string(c.text) + "\n");
        if (!SC_CHECK(got == c.lines && lineCount(out) == c.lines))
            std::cout << "  (" << c.text << ": " << got << " of " << lineCount(out) << " lines)"
                      << std::endl;
        // Printing lanes carry the case's result; inactive lanes of the
        // active-only operations carry 0 (FRACT computes every lane).
        slotIs(t, 0, [&](unsigned) { return c.result; }, c.text);
    }
}

void dataMovement(Bench& b) {
    section("COMBINE, EXPAND, MOV: slots, classes and data");
    // COMBINE b32 into b128 packs the low halves of src0 to src3 in pairs: slot 0 is src1:src0 =
    // 0x0000000200000001, slot 1 is src3:src2 = 0x0000000400000003. Slot 0 goes to register 20 and
    // slot 1 to 21, so frameIs does not apply.
    Instr in = op(OP_COMBINE, TYPE_B32, TYPE_B128);
    in.dstReg[0] = 20;
    in.dstClass[1] = kDreg;
    in.dstReg[1] = 21;
    in.all(0, 1).all(1, 2).all(2, 3).all(3, 4);
    // Half the lanes are off the path, yet slotIs below expects the packed words in all 32 lanes;
    // only the reported mask follows exeMask.
    in.exeMask = 0xF0F0F0F0u;
    Taken t = run(b, in);
    SC_CHECK_EQ(t.mask, 0xF0F0F0F0u);
    SC_CHECK(t.cls[0] == kDreg && t.reg[0] == 20 && t.cls[1] == kDreg && t.reg[1] == 21);
    slotIs(t, 0, [](unsigned) { return 0x0000000200000001; }, "COMBINE b128 low");
    slotIs(t, 1, [](unsigned) { return 0x0000000400000003; }, "COMBINE b128 high");
    unusedSlotsClear(t, 2);

    in = op(OP_COMBINE, TYPE_B32, TYPE_B64).all(0, 0xFFFFFFFF00000001).all(1, 2);
    t = run(b, in);
    slotIs(t, 0, [](unsigned) { return 0x0000000200000001; }, "COMBINE b64");
    unusedSlotsClear(t, 1);  // slot 1 class 0 from the bundle, data 0

    in = op(OP_EXPAND, TYPE_B128, TYPE_B32);
    for (unsigned j = 0; j < 4; ++j) {
        // Each of the four slots gets its own class and register, 30 to 33.
        in.dstClass[j] = kDreg;
        in.dstReg[j] = 30 + j;
    }
    // Lane i's src0 has i in the upper half and 0x10 in the lower, src1 has i + 1 and 0x20; the
    // slots take low and high of src0, then low and high of src1, so lane 3 gives 0x10, 3, 0x20,
    // 4.
    lanes(in, 0, [](unsigned i) { return (uint64_t(i) << 32) | 0x10; });
    lanes(in, 1, [](unsigned i) { return (uint64_t(i + 1) << 32) | 0x20; });
    t = run(b, in);
    for (unsigned j = 0; j < 4; ++j) SC_CHECK(t.cls[j] == kDreg && t.reg[j] == 30 + j);
    slotIs(t, 0, [](unsigned) { return 0x10; }, "EXPAND slot 0");
    slotIs(t, 1, [](unsigned i) { return i; }, "EXPAND slot 1");
    slotIs(t, 2, [](unsigned) { return 0x20; }, "EXPAND slot 2");
    slotIs(t, 3, [](unsigned i) { return i + 1; }, "EXPAND slot 3");

    // b32 from b64: slots 2 and 3 driven with 0; then a bad pair zeroes all
    // four slots of every lane with one line per lane.
    in.srcType = TYPE_B64;
    // Slots 2 and 3 lose their destination, yet their data must still come out 0.
    in.dstClass[2] = in.dstClass[3] = 0;
    in.dstReg[2] = in.dstReg[3] = 0;
    t = run(b, in);
    slotIs(t, 2, [](unsigned) { return 0; }, "EXPAND b64 slot 2");
    slotIs(t, 3, [](unsigned) { return 0; }, "EXPAND b64 slot 3");
    // Same sources as above with only the source type changed; b32 to b32 is a bad pair.
    in.srcType = TYPE_B32;
    std::string out;
    t = run(b, in, out);
    SC_CHECK_EQ(countLines(out, "): illegal src & dst data type in EXPAND.\n"), 32u);
    for (unsigned j = 0; j < 4; ++j) slotIs(t, j, [](unsigned) { return 0; }, "EXPAND b32/b32");

    // An illegal whole: every slot keeps its lane words.
    in = op(OP_EXPAND, TYPE_B128, TYPE_B64);
    // Slot 1 gets class kDreg so both halves of the b128 source have a destination.
    in.dstClass[1] = kDreg;
    // src0 is i and src1 is i << 40; the silent run below writes them to slots 0 and 1 unchanged.
    lanes(in, 0, [](unsigned i) { return uint64_t(i); });
    lanes(in, 1, [](unsigned i) { return uint64_t(i) << 40; });
    // Its result is not checked; it only sets the words the b128 to b128 case must keep.
    run(b, in);
    // b128 to b128 has no case: 32 lines, and slots 0 and 1 still show the words of the run
    // before.
    in.dstType = TYPE_B128;
    t = run(b, in, out);
    SC_CHECK_EQ(countLines(out, "): illegal src data type in EXPAND.\n"), 32u);
    slotIs(t, 0, [](unsigned i) { return i; }, "EXPAND kept slot 0");
    slotIs(t, 1, [](unsigned i) { return uint64_t(i) << 40; }, "EXPAND kept slot 1");
    in = op(OP_COMBINE, TYPE_B64, TYPE_B64).all(0, 1).all(1, 2);
    t = run(b, in, out);
    SC_CHECK_EQ(countLines(out, "): illegal src & dst data type in COMBINE.\n"), 32u);
    slotIs(t, 0, [](unsigned) { return 0; }, "COMBINE b64/b64");

    // MOV: b128 writes both halves; s64 is b64; u8 has no case.
    in = op(OP_MOV, TYPE_B128, TYPE_B128).all(0, 0x1111).all(1, 0x2222);
    in.dstClass[1] = kDreg;
    in.dstReg[1] = 13;
    t = run(b, in);
    SC_CHECK(t.cls[1] == kDreg && t.reg[1] == 13);
    slotIs(t, 0, [](unsigned) { return 0x1111; }, "MOV b128 low");
    slotIs(t, 1, [](unsigned) { return 0x2222; }, "MOV b128 high");
    unusedSlotsClear(t, 2);
    // MOV s64 copies src0 unchanged, ALL - 5; src1 is not moved, so slot 1 stays clear.
    t = run(b, op(OP_MOV, TYPE_S64, TYPE_S64).all(0, ALL - 5).all(1, 9));
    slotIs(t, 0, [](unsigned) { return ALL - 5; }, "MOV s64");
    unusedSlotsClear(t, 1);
    // u8 has no case: 32 lines, and slot 0 keeps ALL - 5 from the MOV s64 just before, so these
    // two runs must stay in this order.
    t = run(b, op(OP_MOV, TYPE_U8, TYPE_U8).all(0, 3), out);
    SC_CHECK_EQ(countLines(out, "): illegal src data type in MOV.\n"), 32u);
    slotIs(t, 0, [](unsigned) { return ALL - 5; }, "MOV u8 keeps");
}

void specialValues(Bench& b) {
    section("LDS special values");
    // Three fields at bits 0, 22 and 44 holding 1, 2 and 3; dimensions 0, 1 and 2 select them, as
    // the last three cases show.
    const uint64_t id = (uint64_t(3) << 44) | (uint64_t(2) << 22) | 1;
    struct Case {
        unsigned index, warp;
        uint64_t dimension, value, expect;
    };
    // Source slot 0 is the delivered value, slot 1 the dimension and slot 2 the index: indices 1,
    // 9, 10, 24 and 25 return the delivered value unchanged, 16 the executing warp, 22 one field
    // of a packed id.
    const Case cases[] = {
        {1, 7, 0, 5, 5},                  // SM index as delivered
        {9, 7, 0, 47, 47},
        {10, 7, 0, 0, 0},
        {24, 7, 0, 0x200000, 0x200000},
        {25, 7, 0, 0xFFFF0000, 0xFFFF0000},
        {16, 13, 0, 13, 13},              // warp slot number
        {16, 40, 0, 0, 40},               // ... the executing warp's, even if slot 0 says otherwise
        {22, 7, 0, id, 1},
        {22, 7, 1, id, 2},
        {22, 7, 2, id, 3},
    };
    for (const Case& c : cases) {
        Instr in = op(OP_LDS, 0);
        in.warp = c.warp;
        in.all(0, c.value).all(1, c.dimension).all(2, c.index);
        Taken t = run(b, in);
        // The result frame carries the warp that ran, which the warp-16 cases change.
        SC_CHECK_EQ(t.warp, c.warp);
        // LDS writes slot 0 only.
        unusedSlotsClear(t, 1);
        slotIs(t, 0, [&](unsigned) { return c.expect; }, "LDS");
    }
    // Per-lane work-item ids.
    Instr in = op(OP_LDS, 0).all(1, 0).all(2, 22);
    // Lane i's id has i at bit 44, 1 at bit 22 and i + 64 at bit 0; dimension 0 picks the last, so
    // lane 0 reads 64 and lane 31 reads 95.
    lanes(in, 0, [](unsigned i) { return (uint64_t(i) << 44) | (uint64_t(1) << 22) | (i + 64); });
    Taken t = run(b, in);
    slotIs(t, 0, [](unsigned i) { return i + 64; }, "LDS x per lane");

    // A bad dimension: one line per lane, words kept; an index the unit
    // does not serve keeps the words silently.
    std::string out;
    // Dimension 3 selects no field: each lane prints once and keeps the i + 64 written by the run
    // above.
    in.all(1, 3);
    t = run(b, in, out);
    SC_CHECK_EQ(countLines(out, " [ERROR] (EXE3): invalid dimension in LDS.\n"), 32u);
    slotIs(t, 0, [](unsigned i) { return i + 64; }, "LDS bad dimension keeps");
    for (unsigned index : {0u, 30u}) {
        // The instruction still carries dimension 3, yet indices 0 and 30 print nothing, so the
        // dimension is not checked for an index the unit does not serve.
        in.all(2, index);
        t = run(b, in);
        slotIs(t, 0, [](unsigned i) { return i + 64; }, "LDS other index keeps");
    }
}

void floatThroughWires(Bench& b) {
    section("floating-point modifiers reach the lane computations");
    // Rounding code: 1.0 + 2^-30 in f32.
    for (unsigned round = 0; round < 4; ++round) {
        // Of the four round codes only 2 lifts the sum to 0x3F800001, the next f32 above 1.0;
        // codes 0, 1 and 3 all give 1.0.
        Instr in = op(OP_ADD, TYPE_F32, TYPE_F32).all(0, 0x3F800000).all(1, 0x30800000);
        in.round = round;
        Taken t = run(b, in);
        slotIs(t, 0, [&](unsigned) { return round == 2 ? 0x3F800001 : 0x3F800000; }, "ADD f32 by round");
    }
    // Flush to zero: CEIL, CLASS and MAX of the smallest subnormal.
    for (bool ftz : {false, true}) {
        // Bit pattern 1 is the smallest positive f32 subnormal; CEIL gives 1.0 unless ftz flushes
        // it to 0 first.
        Instr in = op(OP_CEIL, TYPE_F32).all(0, 1);
        in.ftz = ftz;
        Taken t = run(b, in);
        slotIs(t, 0, [&](unsigned) { return ftz ? 0 : 0x3F800000; }, "CEIL ftz");
        in = op(OP_CLASS, TYPE_F32).all(0, 1).all(1, 0x040);
        in.ftz = ftz;
        t = run(b, in);
        slotIs(t, 0, [&](unsigned) { return ftz ? 1 : 0; }, "CLASS ftz");
        in = op(OP_MAX, TYPE_F32).all(0, 1).all(1, 0);
        in.ftz = ftz;
        t = run(b, in);
        slotIs(t, 0, [&](unsigned) { return ftz ? 0 : 1; }, "MAX ftz");
    }
    // Saturation.
    Instr in = op(OP_ADD, TYPE_S32).all(0, 0x7FFFFFFF).all(1, 1);
    in.sat = true;
    slotIs(run(b, in), 0, [](unsigned) { return 0x7FFFFFFF; }, "ADD s32 sat");
    // Same operands with the flag cleared, run again so the words it starts from are the saturated
    // results.
    in.sat = false;
    slotIs(run(b, in), 0, [](unsigned) { return 0x80000000; }, "ADD s32 wraps");
}

void packed(Bench& b) {
    section("packed form: result offered, no lane computed or driven");
    // One operation from several groups, including the data-movement and LDS paths.
    for (unsigned opcode : {OP_ADD, OP_NOT, OP_BITMASK, OP_MOV, OP_EXPAND, OP_LDS}) {
        // pack 3 selects the packed form; u8 has no case for these operations, yet nothing may
        // print because no lane runs.
        Instr in = op(opcode, TYPE_U8, TYPE_U8);  // no case, but nothing runs
        in.pack = 3;
        const bool twoSlots = opcode == OP_MOV || opcode == OP_EXPAND;
        // MOV and EXPAND carry a slot-1 destination, whose class the packed result must pass
        // through.
        in.dstClass[1] = twoSlots ? kDreg : 0;
        in.dstReg[1] = twoSlots ? 5 : 0;
        in.all(0, 0).all(1, 0).all(2, 7);
        // Right behind a NOT b64 of 0, whose all-ones words stay on slot 0.
        std::string out;
        // Both instructions run in one call, the packed one right after NOT b64 of 0; no line may
        // be printed for either.
        std::vector<Taken> r = b.executeCaptured({op(OP_NOT, TYPE_B64), in}, out);
        SC_CHECK_EQ(out, "");
        SC_CHECK_EQ(r.size(), 2u);
        // Skips the checks below, which would index a short vector.
        if (r.size() != 2) continue;
        // Mask of all 32 lanes, with the usual warp, destination and clear control-flow fields.
        frameIs(r[1], 0xFFFFFFFFu);
        // The packed result is offered on the very next edge after the NOT's.
        SC_CHECK_EQ(r[1].edge, r[0].edge + 1);
        SC_CHECK_EQ(r[1].cls[1], in.dstClass[1]);
        // Slot 0 still holds ALL from the NOT, so the packed instruction drove no lane word.
        slotIs(r[1], 0, [](unsigned) { return ALL; }, opcodeInfo(opcode).mnemonic);
    }
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    auto* eu = h.add<SM_Execution_Unit>("SM_Execution_Unit_module", 3);
    // The sections run in this order inside the simulation and share the unit's kept words;
    // keptFromBefore, dataMovement and specialValues also depend on the order of the runs within
    // them.
    Bench bench("bench", h, *eu, [](Bench& b) {
        lanesComputed(b);
        lanesDiffer(b);
        keptFromBefore(b);
        illegalTypes(b);
        laneMessages(b);
        dataMovement(b);
        specialValues(b);
        floatThroughWires(b);
        packed(b);
    });
    // Starts the simulation with no time limit; the sections run inside it.
    sc_core::sc_start();
    // The exit status comes from the checks recorded by sc_check.
    return sc_check::finish();
}
