// Per-lane computations of the single-cycle operations of the execution
// unit, on explicit operands: each case gives the operation, its type
// fields and modifiers, the lane's operands and earlier result word, and the
// expected result word and diagnostic text. The unit sits in the block
// harness only so that the floating-point cases can read the flush-to-zero
// and rounding fields from its ports.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include <systemc>

#include "sm/decoder/Instruction_Encoding.h"
#include "sm/execution_unit/SM_Execution_Unit.h"
#include "support/SM_Block_Harness.h"
#include "support/sc_check.h"

namespace {

using namespace isa;
using U = SM_Execution_Unit;

// All 64 bits set.
constexpr uint64_t ALL = ~uint64_t(0);
// The halves differ, so a case shows whether a 32-bit result kept or cleared bits 63..32: SUB u32
// 5 - 7 gives 0xAAAAAAAAFFFFFFFE, ADD u32 a 0 upper half.
constexpr uint64_t PREV = 0xAAAAAAAA55555555ull;  // an earlier result word
// Message of a type without a case; every case that expects it also expects the earlier word back
// unchanged.
const char* const NC = U::NO_CASE;

// Holds the harness and the unit; only fields() touches the ports.
struct Bench {
    SM_Block_Harness h{"h"};
    // The unit is created through the harness so its ports are bound; lane functions are then
    // called on it directly, without running any instruction.
    U* eu = h.add<U>("SM_Execution_Unit_module", 2);

    // Writes both port values and lets one zero-time delta pass so the unit reads them; when both
    // already match it returns at once, so a run of cases with the same modifiers costs no delta.
    void fields(bool ftz, unsigned round) {
        if (h.OC_EXE_ftz.read() == ftz && h.OC_EXE_round.read() == round) return;
        h.OC_EXE_ftz.write(ftz);
        h.OC_EXE_round.write(round);
        sc_core::sc_start(sc_core::SC_ZERO_TIME);
    }
};

// One lane of one operation. type2 is the destination type where the
// operation reads one; s holds src0..src3.
struct Case {
    // type is the source type and type2 the destination type, 0 where the operation reads none.
    unsigned op, type, type2;
    // sat reaches only the integer add and subtract; ftz and round reach the unit through
    // fields().
    bool sat, ftz;
    unsigned round;
    // Up to four source words; shorter initializers leave the rest 0.
    uint64_t s[4];
    // prev is the lane's word before the operation and expect its word after; a case without a
    // case-type expects prev back.
    uint64_t prev, expect;
    const char* msg;  // nullptr: no diagnostic
};

// Returns the lane function's message and leaves the result in d, which enters holding prev, so a
// function that writes nothing leaves prev. The calls made through u are the ones that depend on
// the unit's port values; the others are static and take everything as arguments.
const char* runLane(U& u, const Case& c, uint64_t& d) {
    switch (c.op) {
        case OP_ADD: case OP_SUB: case OP_ADDI: case OP_SUBI:
            // Float source types are tested as the range TYPE_F16 to TYPE_F64, so this depends on
            // the float types lying together in that order; any other type, bad ones included,
            // goes to the integer function.
            if (c.type >= TYPE_F16 && c.type <= TYPE_F64)
                return u.laneAddSubFloat(c.op, c.type, c.type2, c.s[0], c.s[1], d);
            // The integer path ignores the destination type and takes sat: ADD u32 0xFFFFFFFF + 1
            // wraps to 0 or saturates to 0xFFFFFFFF, and a saturated SUB u32 5 - 7 gives 0 in all
            // 64 bits. ADD s32 reads only the low half of 0xFFFFFFFF00000001, so 1 + 1 = 2.
            return U::laneAddSubInt(c.op, c.type, c.sat, c.s[0], c.s[1], d);
        // Returns a 0 or 1 flag: CARRY u32 0xFFFFFFFF + 1 is 1, and 0x1FFFFFFFF + 0x100000000 is 0
        // because only the low halves count; BORROW u32 0 - 1 is 1. Signed types give the same
        // flags as unsigned, e.g. CARRY s32 0xFFFFFFFF + 1 is 1.
        case OP_CARRY: case OP_BORROW: return U::laneCarryBorrow(c.op, c.type, c.s[0], c.s[1], d);
        case OP_CEIL: case OP_FLOOR: case OP_TRUNC: case OP_RINT:
            // One source: CEIL of 2.5 (0x40200000) is 3.0 (0x40400000); FLOOR of the negative
            // subnormal 0x80000001 is -1.0, but -0.0 under ftz. A 32-bit type reads only the low
            // half and clears the upper one: TRUNC f32 of 0xFFFFFFFF7FC00000 gives 0x7FC00000.
            return u.laneRoundIntegral(c.op, c.type, c.s[0], d);
        // The source's sign is kept: -1.25 gives -0.25, 1.75 gives 0.75 and -3.0 gives -0.0; an
        // infinity gives 0 and the f32 NaN 0x7FC00000 gives 0x7FFFFFFF. type2 is the destination,
        // and into u32 the result is 0.
        case OP_FRACT: return u.laneFract(c.type, c.type2, c.s[0], d);
        // One function for both kinds: MAX s32 of 0xFFFFFFFF and 1 is 1, MAX u32 is 0xFFFFFFFF.
        // For floats one NaN loses to the other operand, MAX of +0 and -0 is +0 in either order
        // and MIN is -0, and two NaNs give 0 with a message.
        case OP_MAX: case OP_MIN: return u.laneMinMax(c.op, c.type, c.s[0], c.s[1], d);
        // ABS and NEG of the most negative integer return it unchanged, 0x80000000 for s32. For
        // float types these and COPYSIGN touch only the sign bit of the type's width and clear the
        // bits above it: NEG f32 of 0 is 0x80000000, and COPYSIGN f32 of 0xFFFFFFFFBF800000 with a
        // positive src1 is 0x3F800000.
        case OP_ABS: case OP_NEG: case OP_COPYSIGN: return U::laneSign(c.op, c.type, c.s[0], c.s[1], d);
        // src1 is a mask of class bits and the result is 1 when the source's class has its bit set
        // there, else 0: the quiet NaN 0x7FC00000 with 0x002 gives 1, while the signalling NaN
        // 0x7F800001 gives 0 with 0x002 and 1 with 0x001; +infinity gives 1 with 0x200 and 0 with
        // 0x1FF.
        case OP_CLASS: return u.laneClass(c.type, c.s[0], c.s[1], d);
        // The count wraps at the type width: SHL u64 by 64 leaves the value unchanged, SHL s32 by
        // 33 shifts by 1. SHR of a signed type copies the sign bit, of an unsigned one shifts in
        // zeros, and a 32-bit type reads only the low half of src0, so SHR s32 of
        // 0xFFFFFFFF80000000 by 0 is 0x80000000.
        case OP_SHL: case OP_SHR: return U::laneShift(c.op, c.type, c.s[0], c.s[1], d);
        // Counts set bits within the type width: 0xFFFFFFFF00000001 has 1 in b32 and 33 in b64.
        case OP_POPCOUNT: return U::lanePopcount(c.type, c.s[0], d);
        // b32 reverses bits 31..0 and keeps bits 63..32 of the earlier word: 1 under an all-ones
        // word gives 0xFFFFFFFF80000000.
        case OP_BITREV: return U::laneBitrev(c.type, c.s[0], d);
        // FIRSTBIT counts from the top: u32 1 gives 31, 0x80000000 gives 0, and for signed types
        // it finds the first bit unlike the sign, so s32 0xFFFF0000 gives 16. LASTBIT gives the
        // position from bit 0 of the highest set bit: 0x00010000 gives 16, s32 0xFFFFFFFF gives
        // 31. Nothing found gives ALL.
        case OP_FIRSTBIT: case OP_LASTBIT: return U::laneBitPosition(c.op, c.type, c.s[0], d);
        // Offset in src0, width in src1, reduced to 5 bits for b32, so 0x24 and 0x28 act as 4 and
        // 8. A b32 mask that reaches bit 31 extends into bits 63..32: offset 16, width 16 gives
        // 0xFFFFFFFFFFFF0000. Width 0 gives 0; offset plus width beyond the type gives 0 with a
        // message.
        case OP_BITMASK: return U::laneBitmask(c.type2, c.s[0], c.s[1], d);
        // src0 chooses per bit: set bits take src1 and clear bits src2, so mask 0x0000FFFF on
        // 0x12345678 and 0x9ABCDEF0 gives 0x9ABC5678.
        case OP_BITSELECT: return U::laneBitselect(c.type2, c.s[0], c.s[1], c.s[2], d);
        // Field of src0 at offset src1 with width src2: unsigned types fill above it with zeros
        // and signed ones copy its top bit through all 64 bits, so s32 field 0x80 of width 8 gives
        // 0xFFFFFFFFFFFFFF80. Width 0 gives 0.
        case OP_BITEXTRACT: return U::laneBitextract(c.type2, c.s[0], c.s[1], c.s[2], d);
        // Base in src0, value in src1, offset in src2, width in src3: the low width bits of the
        // value replace that field of the base, and a 32-bit type clears bits 63..32 without sign
        // extension, so s32 inserting 0xB at bit 28 of 0xFFFFFFFF0000FFFF gives 0xB000FFFF.
        case OP_BITINSERT: return U::laneBitinsert(c.type2, c.s[0], c.s[1], c.s[2], c.s[3], d);
        // Bit 0 of src0 is the condition: set picks src1, clear picks src2, so 2 picks src2 and 3
        // src1. b32 cuts the chosen word to 32 bits and b1 to one bit, so 0xFF gives 1.
        case OP_CMOV: return U::laneCmov(c.type, c.s[0], c.s[1], c.s[2], d);
        // Every opcode not listed above lands here, so an opcode given a table row without its own
        // case is run through the logic function. b1 works on bit 0 only: NOT of 2 is 1, AND of 3
        // and 1 is 1; b32 reads the low halves, so XOR of ALL and 0x0F0F0F0F is 0xF0F0F0F0.
        default: return U::laneLogic(c.op, c.type, c.s[0], c.s[1], d);  // AND .. NOTI
    }
}

std::string text(const char* m) { return m ? (m[0] ? m : "<no case>") : "<none>"; }

// For each case: sets the modifier ports, starts d at prev, runs the lane and checks the word and
// the message together, printing both sides on a mismatch; a failure does not stop the table.
void runTable(Bench& b, const Case* cases, size_t n, const char* group) {
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        b.fields(c.ftz, c.round);
        uint64_t d = c.prev;
        const char* m = runLane(*b.eu, c, d);
        // Match when both are null, or both non-null with equal text; NC is compared by text too.
        const bool msgOk = (m == nullptr) == (c.msg == nullptr) &&
                           (m == nullptr || std::string(m) == c.msg);
        if (!SC_CHECK(d == c.expect && msgOk)) {
            std::cout << std::hex << "  " << group << " case " << std::dec << i << ": "
                      << opcodeInfo(c.op).mnemonic << " type " << c.type << "/" << c.type2
                      << std::hex << " got 0x" << d << " [" << text(m) << "], want 0x" << c.expect
                      << " [" << text(c.msg) << "]" << std::dec << std::endl;
        }
    }
}
// The element count comes from sizeof, and #table makes the array's name the group label in
// failure lines.
#define RUN(b, table) runTable(b, table, sizeof(table) / sizeof(table[0]), #table)

// Integer add and subtract, carry and borrow.
const Case kIntAdd[] = {
    {OP_ADD, TYPE_U32, 0, false, false, 0, {0xFFFFFFFF, 1}, PREV, 0, nullptr},
    {OP_ADD, TYPE_U32, 0, true, false, 0, {0xFFFFFFFF, 1}, PREV, 0xFFFFFFFF, nullptr},
    {OP_SUB, TYPE_U32, 0, false, false, 0, {5, 7}, PREV, 0xAAAAAAAAFFFFFFFEull, nullptr},
    {OP_SUB, TYPE_U32, 0, false, false, 0, {5, 7}, 3, 0xFFFFFFFEull, nullptr},
    {OP_SUB, TYPE_U32, 0, true, false, 0, {5, 7}, PREV, 0, nullptr},
    {OP_ADDI, TYPE_U32, 0, false, false, 0, {1, 2}, 0xAAAAAAAA00000000ull, 0xAAAAAAAA00000003ull, nullptr},
    {OP_ADD, TYPE_U32, 0, false, false, 0, {1, 2}, 0xAAAAAAAA00000000ull, 3, nullptr},
    {OP_SUBI, TYPE_S32, 0, false, false, 0, {1, 2}, PREV, 0xAAAAAAAAFFFFFFFFull, nullptr},
    {OP_ADD, TYPE_S32, 0, true, false, 0, {0x7FFFFFFF, 1}, PREV, 0x7FFFFFFF, nullptr},
    {OP_ADD, TYPE_S32, 0, true, false, 0, {0x80000000, 0xFFFFFFFF}, PREV, 0x80000000, nullptr},
    {OP_ADD, TYPE_S32, 0, false, false, 0, {0x7FFFFFFF, 1}, PREV, 0x80000000, nullptr},
    {OP_ADD, TYPE_S32, 0, false, false, 0, {0x80000000, 0xFFFFFFFF}, PREV, 0x7FFFFFFF, nullptr},
    {OP_SUB, TYPE_S32, 0, true, false, 0, {0, 0x80000000}, PREV, 0x7FFFFFFF, nullptr},
    {OP_SUB, TYPE_S32, 0, true, false, 0, {0x80000000, 1}, PREV, 0x80000000, nullptr},
    {OP_SUB, TYPE_S32, 0, true, false, 0, {5, 7}, PREV, 0xAAAAAAAAFFFFFFFEull, nullptr},
    {OP_ADDI, TYPE_S32, 0, true, false, 0, {0x7FFFFFFF, 1}, PREV, 0x7FFFFFFF, nullptr},
    {OP_ADD, TYPE_S64, 0, true, false, 0, {0x7FFFFFFFFFFFFFFF, 1}, PREV, 0x7FFFFFFFFFFFFFFF, nullptr},
    {OP_SUB, TYPE_S64, 0, true, false, 0, {0x8000000000000000, 1}, PREV, 0x8000000000000000, nullptr},
    {OP_SUBI, TYPE_S64, 0, false, false, 0, {0x8000000000000000, 1}, PREV, 0x7FFFFFFFFFFFFFFF, nullptr},
    {OP_ADD, TYPE_U64, 0, true, false, 0, {ALL, 1}, PREV, ALL, nullptr},
    {OP_ADD, TYPE_U64, 0, false, false, 0, {ALL, 1}, PREV, 0, nullptr},
    {OP_SUB, TYPE_U64, 0, true, false, 0, {0, 1}, PREV, 0, nullptr},
    {OP_SUB, TYPE_U64, 0, true, false, 0, {ALL, 1}, PREV, ALL - 1, nullptr},
    {OP_ADD, TYPE_S32, 0, false, false, 0, {0xFFFFFFFF00000001, 1}, PREV, 2, nullptr},
    {OP_ADD, TYPE_U8, 0, false, false, 0, {1, 2}, PREV, PREV, NC},
    {OP_SUBI, TYPE_B32, 0, false, false, 0, {1, 2}, PREV, PREV, NC},
    {OP_CARRY, TYPE_U32, 0, false, false, 0, {0xFFFFFFFF, 1}, PREV, 1, nullptr},
    {OP_CARRY, TYPE_U32, 0, false, false, 0, {0x7FFFFFFF, 1}, PREV, 0, nullptr},
    {OP_CARRY, TYPE_S32, 0, false, false, 0, {0xFFFFFFFF, 1}, PREV, 1, nullptr},
    {OP_CARRY, TYPE_U32, 0, false, false, 0, {0x1FFFFFFFF, 0x100000000}, PREV, 0, nullptr},
    {OP_CARRY, TYPE_U64, 0, false, false, 0, {ALL, 1}, PREV, 1, nullptr},
    {OP_CARRY, TYPE_S64, 0, false, false, 0, {ALL, 0}, PREV, 0, nullptr},
    {OP_BORROW, TYPE_U32, 0, false, false, 0, {0, 1}, PREV, 1, nullptr},
    {OP_BORROW, TYPE_U32, 0, false, false, 0, {1, 1}, PREV, 0, nullptr},
    {OP_BORROW, TYPE_S32, 0, false, false, 0, {0xFFFFFFFF, 1}, PREV, 0, nullptr},
    {OP_BORROW, TYPE_U64, 0, false, false, 0, {0x8000000000000000, 0x7FFFFFFFFFFFFFFF}, PREV, 0, nullptr},
    {OP_BORROW, TYPE_S64, 0, false, false, 0, {1, 2}, PREV, 1, nullptr},
    {OP_CARRY, TYPE_F32, 0, false, false, 0, {1, 2}, PREV, PREV, NC},
    {OP_BORROW, TYPE_B64, 0, false, false, 0, {1, 2}, PREV, PREV, NC},
};

// Logic, shifts and population count.
const Case kLogic[] = {
    {OP_NOT, TYPE_B1, 0, false, false, 0, {2}, PREV, 1, nullptr},
    {OP_NOTI, TYPE_B1, 0, false, false, 0, {3}, PREV, 0, nullptr},
    {OP_AND, TYPE_B1, 0, false, false, 0, {3, 1}, PREV, 1, nullptr},
    {OP_ORI, TYPE_B1, 0, false, false, 0, {2, 2}, PREV, 0, nullptr},
    {OP_XOR, TYPE_B1, 0, false, false, 0, {3, 2}, PREV, 1, nullptr},
    {OP_NOT, TYPE_B32, 0, false, false, 0, {0}, PREV, 0xFFFFFFFF, nullptr},
    {OP_NOT, TYPE_B64, 0, false, false, 0, {0}, PREV, ALL, nullptr},
    {OP_AND, TYPE_B32, 0, false, false, 0, {0xFFFFFFFF00000001, 0xFFFFFFFF00000003}, PREV, 1, nullptr},
    {OP_ANDI, TYPE_B64, 0, false, false, 0, {0xFF00FF00FF00FF00, 0x0FF00FF00FF00FF0}, PREV, 0x0F000F000F000F00, nullptr},
    {OP_OR, TYPE_B32, 0, false, false, 0, {0xFFFF000000000F00, 0x00F0}, PREV, 0x0FF0, nullptr},
    {OP_ORI, TYPE_B64, 0, false, false, 0, {0xF000000000000000, 1}, PREV, 0xF000000000000001, nullptr},
    {OP_XOR, TYPE_B32, 0, false, false, 0, {0xFFFFFFFFFFFFFFFF, 0x0F0F0F0F}, PREV, 0xF0F0F0F0, nullptr},
    {OP_XORI, TYPE_B64, 0, false, false, 0, {ALL, 0x0F0F0F0F}, PREV, 0xFFFFFFFFF0F0F0F0, nullptr},
    {OP_NOT, TYPE_U32, 0, false, false, 0, {0}, PREV, PREV, NC},
    {OP_AND, TYPE_S64, 0, false, false, 0, {0, 0}, PREV, PREV, NC},
    {OP_XORI, TYPE_B128, 0, false, false, 0, {0, 0}, PREV, PREV, NC},
    {OP_SHL, TYPE_U32, 0, false, false, 0, {0x80000001, 1}, PREV, 2, nullptr},
    {OP_SHL, TYPE_S32, 0, false, false, 0, {0x80000001, 33}, PREV, 2, nullptr},
    {OP_SHL, TYPE_U64, 0, false, false, 0, {0x8000000000000001, 64}, PREV, 0x8000000000000001, nullptr},
    {OP_SHL, TYPE_S64, 0, false, false, 0, {0x8000000000000001, 4}, PREV, 0x10, nullptr},
    {OP_SHR, TYPE_U64, 0, false, false, 0, {0x8000000000000001, 64}, PREV, 0x8000000000000001, nullptr},
    {OP_SHR, TYPE_S32, 0, false, false, 0, {0x80000000, 31}, PREV, 0xFFFFFFFF, nullptr},
    {OP_SHR, TYPE_U32, 0, false, false, 0, {0x80000000, 31}, PREV, 1, nullptr},
    {OP_SHR, TYPE_S32, 0, false, false, 0, {0xFFFFFFFF80000000, 0}, PREV, 0x80000000, nullptr},
    {OP_SHR, TYPE_S32, 0, false, false, 0, {0x70000000, 4}, PREV, 0x07000000, nullptr},
    {OP_SHR, TYPE_S64, 0, false, false, 0, {0x8000000000000000, 63}, PREV, ALL, nullptr},
    {OP_SHR, TYPE_S64, 0, false, false, 0, {0x8000000000000000, 0}, PREV, 0x8000000000000000, nullptr},
    {OP_SHR, TYPE_S64, 0, false, false, 0, {0x4000000000000000, 62}, PREV, 1, nullptr},
    {OP_SHR, TYPE_U32, 0, false, false, 0, {0xFFFFFFFF80000000, 1}, PREV, 0x40000000, nullptr},
    {OP_SHR, TYPE_U64, 0, false, false, 0, {0x8000000000000000, 63}, PREV, 1, nullptr},
    {OP_SHL, TYPE_B32, 0, false, false, 0, {1, 1}, PREV, PREV, NC},
    {OP_SHR, TYPE_B64, 0, false, false, 0, {1, 1}, PREV, PREV, NC},
    {OP_POPCOUNT, TYPE_B32, 0, false, false, 0, {0xFFFFFFFF00000001}, PREV, 1, nullptr},
    {OP_POPCOUNT, TYPE_B64, 0, false, false, 0, {0xFFFFFFFF00000001}, PREV, 33, nullptr},
    {OP_POPCOUNT, TYPE_B64, 0, false, false, 0, {ALL}, PREV, 64, nullptr},
    {OP_POPCOUNT, TYPE_B1, 0, false, false, 0, {1}, PREV, PREV, NC},
};

// Bit fields.
const Case kBitField[] = {
    {OP_BITREV, TYPE_B32, 0, false, false, 0, {1}, ALL, 0xFFFFFFFF80000000, nullptr},
    {OP_BITREV, TYPE_B32, 0, false, false, 0, {0xFFFFFFFF00000003}, PREV, 0xAAAAAAAAC0000000, nullptr},
    {OP_BITREV, TYPE_B64, 0, false, false, 0, {1}, PREV, 0x8000000000000000, nullptr},
    {OP_BITREV, TYPE_B64, 0, false, false, 0, {0x00000000000000F2}, PREV, 0x4F00000000000000, nullptr},
    {OP_BITREV, TYPE_U32, 0, false, false, 0, {1}, PREV, PREV, NC},
    {OP_FIRSTBIT, TYPE_U32, 0, false, false, 0, {1}, PREV, 31, nullptr},
    {OP_FIRSTBIT, TYPE_U32, 0, false, false, 0, {0x80000000}, PREV, 0, nullptr},
    {OP_FIRSTBIT, TYPE_U32, 0, false, false, 0, {0xFFFFFFFF00000000}, PREV, ALL, nullptr},
    {OP_FIRSTBIT, TYPE_U64, 0, false, false, 0, {1}, PREV, 63, nullptr},
    {OP_FIRSTBIT, TYPE_S32, 0, false, false, 0, {0xFFFF0000}, PREV, 16, nullptr},
    {OP_FIRSTBIT, TYPE_S32, 0, false, false, 0, {0x7FFFFFFF}, PREV, 1, nullptr},
    {OP_FIRSTBIT, TYPE_S32, 0, false, false, 0, {0xFFFFFFFF}, PREV, ALL, nullptr},
    {OP_FIRSTBIT, TYPE_S32, 0, false, false, 0, {0}, PREV, ALL, nullptr},
    {OP_FIRSTBIT, TYPE_S64, 0, false, false, 0, {0x0000000080000000}, PREV, 32, nullptr},
    {OP_FIRSTBIT, TYPE_S64, 0, false, false, 0, {0xFFFFFFFF00000000}, PREV, 32, nullptr},
    {OP_LASTBIT, TYPE_U32, 0, false, false, 0, {0x00010000}, PREV, 16, nullptr},
    {OP_LASTBIT, TYPE_U32, 0, false, false, 0, {0xFFFFFFFF00000000}, PREV, ALL, nullptr},
    {OP_LASTBIT, TYPE_S32, 0, false, false, 0, {0xFFFFFFFF}, PREV, 31, nullptr},
    {OP_LASTBIT, TYPE_U64, 0, false, false, 0, {0x8000000000000000}, PREV, 63, nullptr},
    {OP_LASTBIT, TYPE_S64, 0, false, false, 0, {0}, PREV, ALL, nullptr},
    {OP_LASTBIT, TYPE_B64, 0, false, false, 0, {1}, PREV, PREV, NC},
    {OP_BITMASK, 0, TYPE_B32, false, false, 0, {4, 8}, PREV, 0xFF0, nullptr},
    {OP_BITMASK, 0, TYPE_B32, false, false, 0, {16, 16}, PREV, 0xFFFFFFFFFFFF0000, nullptr},
    {OP_BITMASK, 0, TYPE_B32, false, false, 0, {0, 31}, PREV, 0x7FFFFFFF, nullptr},
    {OP_BITMASK, 0, TYPE_B32, false, false, 0, {31, 0}, PREV, 0, nullptr},
    {OP_BITMASK, 0, TYPE_B32, false, false, 0, {20, 16}, PREV, 0, "offset + width > 32 in BITMASK."},
    {OP_BITMASK, 0, TYPE_B32, false, false, 0, {0x24, 0x28}, PREV, 0xFF0, nullptr},  // 4, 8
    {OP_BITMASK, 0, TYPE_B64, false, false, 0, {32, 32}, PREV, 0xFFFFFFFF00000000, nullptr},
    {OP_BITMASK, 0, TYPE_B64, false, false, 0, {0, 63}, PREV, 0x7FFFFFFFFFFFFFFF, nullptr},
    {OP_BITMASK, 0, TYPE_B64, false, false, 0, {1, 63}, PREV, 0xFFFFFFFFFFFFFFFE, nullptr},
    {OP_BITMASK, 0, TYPE_B64, false, false, 0, {2, 63}, PREV, 0, "offset + width > 64 in BITMASK."},
    {OP_BITMASK, 0, TYPE_B64, false, false, 0, {5, 0}, PREV, 0, nullptr},
    {OP_BITMASK, 0, TYPE_U32, false, false, 0, {5, 1}, PREV, PREV, NC},
    {OP_BITSELECT, 0, TYPE_B32, false, false, 0, {0x0000FFFF, 0x12345678, 0x9ABCDEF0}, PREV, 0x9ABC5678, nullptr},
    {OP_BITSELECT, 0, TYPE_B32, false, false, 0, {0, ALL, ALL}, PREV, 0xFFFFFFFF, nullptr},
    {OP_BITSELECT, 0, TYPE_B64, false, false, 0, {0xFFFFFFFF00000000, ALL, 0}, PREV, 0xFFFFFFFF00000000, nullptr},
    {OP_BITSELECT, 0, TYPE_B1, false, false, 0, {0, 0, 0}, PREV, PREV, NC},
    {OP_BITEXTRACT, 0, TYPE_U32, false, false, 0, {0xFFFFFFFF, 0, 8}, PREV, 0xFF, nullptr},
    {OP_BITEXTRACT, 0, TYPE_U32, false, false, 0, {0xFFFFFFFF00000000, 24, 8}, PREV, 0, nullptr},
    {OP_BITEXTRACT, 0, TYPE_S32, false, false, 0, {0x80, 0, 8}, PREV, 0xFFFFFFFFFFFFFF80, nullptr},
    {OP_BITEXTRACT, 0, TYPE_S32, false, false, 0, {0x70, 0, 8}, PREV, 0x70, nullptr},
    {OP_BITEXTRACT, 0, TYPE_U32, false, false, 0, {ALL, 31, 0}, PREV, 0, nullptr},
    {OP_BITEXTRACT, 0, TYPE_U32, false, false, 0, {ALL, 31, 2}, PREV, 0, "offset + width > 32 in BITEXTRACT."},
    {OP_BITEXTRACT, 0, TYPE_U32, false, false, 0, {0x80000000, 31, 1}, PREV, 1, nullptr},
    {OP_BITEXTRACT, 0, TYPE_U64, false, false, 0, {0x123456789ABCDEF0, 32, 32}, PREV, 0x12345678, nullptr},
    {OP_BITEXTRACT, 0, TYPE_S64, false, false, 0, {0x123456789ABCDEF0, 16, 16}, PREV, 0xFFFFFFFFFFFF9ABC, nullptr},
    {OP_BITEXTRACT, 0, TYPE_S64, false, false, 0, {ALL, 60, 5}, PREV, 0, "offset + width > 64 in BITEXTRACT."},
    {OP_BITEXTRACT, 0, TYPE_B32, false, false, 0, {1, 0, 1}, PREV, PREV, NC},
    {OP_BITINSERT, 0, TYPE_U32, false, false, 0, {0xFFFFFFFF, 0, 8, 8}, PREV, 0xFFFF00FF, nullptr},
    {OP_BITINSERT, 0, TYPE_S32, false, false, 0, {0xFFFFFFFF0000FFFF, 0xAB, 28, 4}, PREV, 0xB000FFFF, nullptr},
    {OP_BITINSERT, 0, TYPE_U32, false, false, 0, {0xFFFFFFFF12345678, 0xFF, 8, 0}, PREV, 0x12345678, nullptr},
    {OP_BITINSERT, 0, TYPE_U32, false, false, 0, {1, 1, 30, 3}, PREV, 0, "offset + width > 32 in BITINSERT."},
    {OP_BITINSERT, 0, TYPE_U64, false, false, 0, {ALL, 0, 16, 16}, PREV, 0xFFFFFFFF0000FFFF, nullptr},
    {OP_BITINSERT, 0, TYPE_U64, false, false, 0, {0xFFFFFFFF, 0x1234, 32, 32}, PREV, 0x00001234FFFFFFFF, nullptr},
    {OP_BITINSERT, 0, TYPE_S64, false, false, 0, {0, 1, 40, 30}, PREV, 0, "offset + width > 64 in BITINSERT."},
    // u32 reads bits 31..0 of the base and the value, bits 4..0 of the
    // offset and the width: junk above them changes nothing.
    {OP_BITINSERT, 0, TYPE_U32, false, false, 0, {0xDEADBEEF12345678, 0xFFFFFFFF0000FFAB, 0xFFFFFFFFFFFFFFE8, 0xFFFFFFFFFFFFFFE8}, PREV, 0x1234AB78, nullptr},
    {OP_BITINSERT, 0, TYPE_F32, false, false, 0, {0, 1, 0, 1}, PREV, PREV, NC},
};

// CMOV, and the float sign operations that only move bits.
const Case kMoveSign[] = {
    {OP_CMOV, TYPE_B64, 0, false, false, 0, {2, 0x11, 0x22}, PREV, 0x22, nullptr},
    {OP_CMOV, TYPE_B64, 0, false, false, 0, {3, ALL, 0x22}, PREV, ALL, nullptr},
    {OP_CMOV, TYPE_B32, 0, false, false, 0, {1, ALL, 0x22}, PREV, 0xFFFFFFFF, nullptr},
    {OP_CMOV, TYPE_B1, 0, false, false, 0, {0, 0, 0xFF}, PREV, 1, nullptr},
    {OP_CMOV, TYPE_U32, 0, false, false, 0, {0, 0, 0xFF}, PREV, PREV, NC},
    {OP_ABS, TYPE_S32, 0, false, false, 0, {0x80000000}, PREV, 0x80000000, nullptr},
    {OP_ABS, TYPE_S64, 0, false, false, 0, {0x8000000000000000}, PREV, 0x8000000000000000, nullptr},
    {OP_ABS, TYPE_S32, 0, false, false, 0, {ALL}, PREV, 1, nullptr},
    {OP_ABS, TYPE_S64, 0, false, false, 0, {ALL - 4}, PREV, 5, nullptr},
    {OP_ABS, TYPE_F16, 0, false, false, 0, {0xFFFF}, PREV, 0x7FFF, nullptr},
    {OP_ABS, TYPE_F32, 0, false, false, 0, {0xFFFFFFFF80000000}, PREV, 0, nullptr},
    {OP_ABS, TYPE_F64, 0, false, false, 0, {0xFFF0000000000001}, PREV, 0x7FF0000000000001, nullptr},
    {OP_ABS, TYPE_U32, 0, false, false, 0, {1}, PREV, PREV, NC},
    {OP_NEG, TYPE_S32, 0, false, false, 0, {0}, PREV, 0, nullptr},
    {OP_NEG, TYPE_S32, 0, false, false, 0, {0x80000000}, PREV, 0x80000000, nullptr},
    {OP_NEG, TYPE_S32, 0, false, false, 0, {0xFFFFFFFF00000005}, PREV, 0xFFFFFFFB, nullptr},
    {OP_NEG, TYPE_S64, 0, false, false, 0, {1}, PREV, ALL, nullptr},
    {OP_NEG, TYPE_F32, 0, false, false, 0, {0}, PREV, 0x80000000, nullptr},
    {OP_NEG, TYPE_F32, 0, false, false, 0, {0xFFFFFFFF7FC00000}, PREV, 0xFFC00000, nullptr},
    {OP_NEG, TYPE_F16, 0, false, false, 0, {0xFFFFBC00}, PREV, 0x3C00, nullptr},
    {OP_NEG, TYPE_F64, 0, false, false, 0, {0x7FF0000000000001}, PREV, 0xFFF0000000000001, nullptr},
    {OP_NEG, TYPE_B64, 0, false, false, 0, {1}, PREV, PREV, NC},
    {OP_COPYSIGN, TYPE_F64, 0, false, false, 0, {0x3FF0000000000000, 0x8000000000000000}, PREV, 0xBFF0000000000000, nullptr},
    {OP_COPYSIGN, TYPE_F32, 0, false, false, 0, {0xFFFFFFFFBF800000, 0x7FFFFFFF}, PREV, 0x3F800000, nullptr},
    {OP_COPYSIGN, TYPE_F16, 0, false, false, 0, {0x7E01, 0x8000}, PREV, 0xFE01, nullptr},
    {OP_COPYSIGN, TYPE_S32, 0, false, false, 0, {1, 2}, PREV, PREV, NC},
};

// Integer MAX and MIN.
const Case kIntMinMax[] = {
    {OP_MAX, TYPE_S32, 0, false, false, 0, {0xFFFFFFFF, 1}, PREV, 1, nullptr},
    {OP_MIN, TYPE_S32, 0, false, false, 0, {0xFFFFFFFF, 1}, PREV, 0xFFFFFFFF, nullptr},
    {OP_MAX, TYPE_U32, 0, false, false, 0, {0xFFFFFFFF, 1}, PREV, 0xFFFFFFFF, nullptr},
    {OP_MIN, TYPE_U32, 0, false, false, 0, {0x1FFFFFFFF, 0x200000002}, PREV, 2, nullptr},
    {OP_MIN, TYPE_S64, 0, false, false, 0, {0x8000000000000000, 0x7FFFFFFFFFFFFFFF}, PREV, 0x8000000000000000, nullptr},
    {OP_MAX, TYPE_S64, 0, false, false, 0, {0x8000000000000000, 0x7FFFFFFFFFFFFFFF}, PREV, 0x7FFFFFFFFFFFFFFF, nullptr},
    {OP_MAX, TYPE_U64, 0, false, false, 0, {0x8000000000000000, 0x7FFFFFFFFFFFFFFF}, PREV, 0x8000000000000000, nullptr},
    {OP_MIN, TYPE_U64, 0, false, false, 0, {0x8000000000000000, 0x7FFFFFFFFFFFFFFF}, PREV, 0x7FFFFFFFFFFFFFFF, nullptr},
    {OP_MAX, TYPE_S16, 0, false, false, 0, {1, 2}, PREV, PREV, NC},
    {OP_MIN, TYPE_B64, 0, false, false, 0, {1, 2}, PREV, PREV, NC},
};

// Floating-point add and subtract.
const Case kFloatAdd[] = {
    // 1.0 + 2^-30 by rounding code.
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 0, {0x3F800000, 0x30800000}, PREV, 0x3F800000, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 1, {0x3F800000, 0x30800000}, PREV, 0x3F800000, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 2, {0x3F800000, 0x30800000}, PREV, 0x3F800001, nullptr},
    {OP_ADDI, TYPE_F32, TYPE_F32, false, false, 3, {0x3F800000, 0x30800000}, PREV, 0x3F800000, nullptr},
    {OP_SUB, TYPE_F32, TYPE_F32, false, false, 0, {0x3F800000, 0x30800000}, PREV, 0x3F800000, nullptr},
    {OP_SUB, TYPE_F32, TYPE_F32, false, false, 2, {0x3F800000, 0x30800000}, PREV, 0x3F800000, nullptr},
    {OP_SUB, TYPE_F32, TYPE_F32, false, false, 1, {0x3F800000, 0x30800000}, PREV, 0x3F7FFFFF, nullptr},
    {OP_SUBI, TYPE_F32, TYPE_F32, false, false, 3, {0x3F800000, 0x30800000}, PREV, 0x3F7FFFFF, nullptr},
    // Overflow at the top of f32.
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 0, {0x7F7FFFFF, 0x73000000}, PREV, 0x7F800000, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 2, {0x7F7FFFFF, 0x73000000}, PREV, 0x7F800000, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 1, {0x7F7FFFFF, 0x73000000}, PREV, 0x7F7FFFFF, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 3, {0x7F7FFFFF, 0x73000000}, PREV, 0x7F7FFFFF, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 1, {0x7F7FFFFF, 0x7F7FFFFF}, PREV, 0x7F800000, nullptr},
    // Subnormals, zeros, NaNs and infinities.
    {OP_SUB, TYPE_F32, TYPE_F32, false, false, 0, {0x00800000, 0x00400000}, PREV, 0, nullptr},
    {OP_SUB, TYPE_F32, TYPE_F32, false, true, 0, {0x00800000, 0x00400000}, PREV, 0x00800000, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 0, {0x80000000, 0x80000000}, PREV, 0x80000000, nullptr},
    {OP_SUB, TYPE_F32, TYPE_F32, false, false, 3, {0x3F800000, 0x3F800000}, PREV, 0, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 0, {0x7F800001, 0x3F800000}, PREV, 0x7FFFFFFF, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 0, {0xFFC00000, 0x3F800000}, PREV, 0xFFFFFFFF, nullptr},
    {OP_SUB, TYPE_F32, TYPE_F32, false, false, 0, {0x7F800000, 0x7F800000}, PREV, 0xFFFFFFFF, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 0, {0xFFFFFFFF3F800000, 0x3F800000}, PREV, 0x40000000, nullptr},
    // Two NaNs: the first source's, whatever the order; a NaN in src1 keeps
    // its own sign under SUB; an f64 NaN keeps its payload and is quieted.
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 0, {0x7FC00000, 0xFFC00001}, PREV, 0x7FFFFFFF, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F32, false, false, 0, {0xFFC00001, 0x7FC00000}, PREV, 0xFFFFFFFF, nullptr},
    {OP_SUB, TYPE_F32, TYPE_F32, false, false, 0, {0x7F800001, 0xFF800002}, PREV, 0x7FFFFFFF, nullptr},
    {OP_ADD, TYPE_F64, TYPE_F64, false, false, 0, {0x7FF0000000000001, 0xFFF8000000000002}, PREV, 0x7FF8000000000001, nullptr},
    {OP_ADD, TYPE_F64, TYPE_F64, false, false, 0, {0xFFF8000000000002, 0x7FF0000000000001}, PREV, 0xFFF8000000000002, nullptr},
    {OP_SUBI, TYPE_F64, TYPE_F64, false, false, 0, {0xFFF0000000000003, 0x7FF8000000000004}, PREV, 0xFFF8000000000003, nullptr},
    {OP_SUB, TYPE_F64, TYPE_F64, false, false, 0, {0x3FF0000000000000, 0xFFF0000000000004}, PREV, 0xFFF8000000000004, nullptr},
    {OP_ADD, TYPE_F64, TYPE_F32, false, false, 0, {0x3FF0000000000000, 0x7FF0000000000004}, PREV, 0x7FFFFFFF, nullptr},
    // Infinity minus infinity: the default NaN, sign bit set.
    {OP_SUB, TYPE_F64, TYPE_F64, false, false, 0, {0x7FF0000000000000, 0x7FF0000000000000}, PREV, 0xFFF8000000000000, nullptr},
    {OP_ADD, TYPE_F64, TYPE_F64, false, false, 0, {0xFFF0000000000000, 0x7FF0000000000000}, PREV, 0xFFF8000000000000, nullptr},
    {OP_ADD, TYPE_F16, TYPE_F16, false, false, 0, {0x7BFF, 0x7BFF}, PREV, 0x7C00, nullptr},
    {OP_ADD, TYPE_F16, TYPE_F16, false, false, 0, {0x3C00, 0x3C00}, PREV, 0x4000, nullptr},
    {OP_SUB, TYPE_F16, TYPE_F16, false, false, 0, {0x0400, 0x0001}, PREV, 0, nullptr},
    {OP_SUB, TYPE_F16, TYPE_F16, false, true, 0, {0x0400, 0x0001}, PREV, 0x0400, nullptr},
    {OP_ADD, TYPE_F64, TYPE_F64, false, false, 0, {0x3FF0000000000000, 0x3FF0000000000000}, PREV, 0x4000000000000000, nullptr},
    {OP_ADD, TYPE_F64, TYPE_F64, false, false, 2, {0x3FF0000000000000, 0x3C30000000000000}, PREV, 0x3FF0000000000000, nullptr},
    {OP_ADD, TYPE_F64, TYPE_F64, false, false, 0, {1, 0}, PREV, 1, nullptr},
    {OP_ADD, TYPE_F64, TYPE_F64, false, true, 0, {1, 0}, PREV, 0, nullptr},
    {OP_ADD, TYPE_F32, TYPE_F16, false, false, 0, {0x3F800000, 0x3F800000}, PREV, 0x4000, nullptr},
    {OP_ADD, TYPE_F16, TYPE_F64, false, false, 0, {0x3C00, 0x3C00}, PREV, 0x4000000000000000, nullptr},
    {OP_ADD, TYPE_F32, TYPE_U32, false, false, 0, {0x3F800000, 0x3F800000}, PREV, 0, nullptr},
};

// Rounding to integral values and FRACT.
const Case kRound[] = {
    {OP_CEIL, TYPE_F32, 0, false, false, 0, {0x40200000}, PREV, 0x40400000, nullptr},
    {OP_CEIL, TYPE_F32, 0, false, false, 0, {0xC0200000}, PREV, 0xC0000000, nullptr},
    {OP_CEIL, TYPE_F32, 0, false, false, 0, {0x3FC00000}, PREV, 0x40000000, nullptr},
    {OP_CEIL, TYPE_F32, 0, false, false, 0, {0xBF000000}, PREV, 0x80000000, nullptr},
    {OP_CEIL, TYPE_F32, 0, false, false, 0, {0xBFC00000}, PREV, 0xBF800000, nullptr},
    {OP_CEIL, TYPE_F32, 0, false, false, 0, {0x00000001}, PREV, 0x3F800000, nullptr},
    {OP_CEIL, TYPE_F32, 0, false, true, 0, {0x00000001}, PREV, 0, nullptr},
    {OP_CEIL, TYPE_F32, 0, false, false, 0, {0x3E800000}, PREV, 0x3F800000, nullptr},  // 0.25
    {OP_FLOOR, TYPE_F32, 0, false, false, 0, {0x3F000000}, PREV, 0, nullptr},
    {OP_FLOOR, TYPE_F32, 0, false, false, 0, {0xBFC00000}, PREV, 0xC0000000, nullptr},
    {OP_FLOOR, TYPE_F32, 0, false, false, 0, {0x80000001}, PREV, 0xBF800000, nullptr},
    {OP_FLOOR, TYPE_F32, 0, false, true, 0, {0x80000001}, PREV, 0x80000000, nullptr},
    {OP_FLOOR, TYPE_F32, 0, false, false, 0, {0xC0200000}, PREV, 0xC0400000, nullptr},  // -2.5
    {OP_FLOOR, TYPE_F32, 0, false, false, 0, {0x3FC00000}, PREV, 0x3F800000, nullptr},
    {OP_TRUNC, TYPE_F32, 0, false, false, 0, {0xBFE00000}, PREV, 0xBF800000, nullptr},
    {OP_TRUNC, TYPE_F32, 0, false, false, 0, {0x80000001}, PREV, 0x80000000, nullptr},
    {OP_TRUNC, TYPE_F32, 0, false, true, 0, {0x80000001}, PREV, 0x80000000, nullptr},
    {OP_TRUNC, TYPE_F32, 0, false, false, 0, {0x3F7FFFFF}, PREV, 0, nullptr},
    {OP_TRUNC, TYPE_F64, 0, false, false, 0, {0xC00C000000000000}, PREV, 0xC008000000000000, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x3F000000}, PREV, 0, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0xBF000000}, PREV, 0x80000000, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x3F400000}, PREV, 0x3F800000, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x3FC00000}, PREV, 0x40000000, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x40200000}, PREV, 0x40000000, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x40600000}, PREV, 0x40800000, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x4AFFFFFF}, PREV, 0x4B000000, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x40300000}, PREV, 0x40400000, nullptr},  // 2.75
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x3FA00000}, PREV, 0x3F800000, nullptr},  // 1.25
    {OP_RINT, TYPE_F32, 0, false, false, 3, {0x3E800000}, PREV, 0, nullptr},           // 0.25
    // Halfway cases go to the even neighbour, negative ones too.
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0xBFC00000}, PREV, 0xC0000000, nullptr},  // -1.5
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0xC0200000}, PREV, 0xC0000000, nullptr},  // -2.5
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0xC0600000}, PREV, 0xC0800000, nullptr},  // -3.5
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x40900000}, PREV, 0x40800000, nullptr},  // 4.5
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x4AFFFFFD}, PREV, 0x4AFFFFFC, nullptr},  // 8388606.5
    {OP_RINT, TYPE_F16, 0, false, false, 0, {0xB800}, PREV, 0x8000, nullptr},          // -0.5
    {OP_RINT, TYPE_F16, 0, false, false, 0, {0x3E00}, PREV, 0x4000, nullptr},          // 1.5
    {OP_RINT, TYPE_F16, 0, false, false, 0, {0xC480}, PREV, 0xC400, nullptr},          // -4.5
    {OP_RINT, TYPE_F16, 0, false, false, 0, {0x63FF}, PREV, 0x6400, nullptr},          // 1023.5
    {OP_RINT, TYPE_F64, 0, false, false, 0, {0xC004000000000000}, PREV, 0xC000000000000000, nullptr},  // -2.5
    {OP_RINT, TYPE_F64, 0, false, false, 0, {0xBFF8000000000000}, PREV, 0xC000000000000000, nullptr},  // -1.5
    {OP_RINT, TYPE_F64, 0, false, false, 0, {0x432FFFFFFFFFFFFF}, PREV, 0x4330000000000000, nullptr},  // 2^52 - 0.5
    {OP_CEIL, TYPE_F16, 0, false, false, 0, {0x3E00}, PREV, 0x4000, nullptr},
    {OP_FLOOR, TYPE_F16, 0, false, false, 0, {0xBE00}, PREV, 0xC000, nullptr},
    {OP_RINT, TYPE_F16, 0, false, false, 0, {0x4100}, PREV, 0x4000, nullptr},
    {OP_TRUNC, TYPE_F16, 0, false, false, 0, {0xC0C0}, PREV, 0xC000, nullptr},  // -2.375
    {OP_CEIL, TYPE_F64, 0, false, false, 0, {0x4006000000000000}, PREV, 0x4008000000000000, nullptr},
    {OP_FLOOR, TYPE_F64, 0, false, false, 0, {0xBFE0000000000000}, PREV, 0xBFF0000000000000, nullptr},
    {OP_RINT, TYPE_F64, 0, false, false, 0, {0x4330000000000001}, PREV, 0x4330000000000001, nullptr},
    // NaNs come back bit for bit; a signalling NaN stays signalling.
    {OP_CEIL, TYPE_F32, 0, false, false, 0, {0x7FC00001}, PREV, 0x7FC00001, nullptr},
    {OP_FLOOR, TYPE_F32, 0, false, false, 0, {0x7F800001}, PREV, 0x7F800001, nullptr},
    {OP_CEIL, TYPE_F32, 0, false, false, 0, {0x7F800001}, PREV, 0x7F800001, nullptr},
    {OP_FLOOR, TYPE_F32, 0, false, false, 0, {0x7FC00001}, PREV, 0x7FC00001, nullptr},
    {OP_TRUNC, TYPE_F32, 0, false, false, 0, {0x7FC00001}, PREV, 0x7FC00001, nullptr},
    {OP_TRUNC, TYPE_F32, 0, false, false, 0, {0x7F800001}, PREV, 0x7F800001, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x7FC00001}, PREV, 0x7FC00001, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x7F800001}, PREV, 0x7F800001, nullptr},
    {OP_TRUNC, TYPE_F32, 0, false, false, 0, {0xFF800000}, PREV, 0xFF800000, nullptr},
    {OP_RINT, TYPE_F32, 0, false, false, 0, {0x4B000001}, PREV, 0x4B000001, nullptr},
    {OP_CEIL, TYPE_F32, 0, false, false, 0, {0xFFFFFFFF3FC00000}, PREV, 0x40000000, nullptr},
    {OP_TRUNC, TYPE_F32, 0, false, false, 0, {0xFFFFFFFF7FC00000}, PREV, 0x7FC00000, nullptr},
    {OP_CEIL, TYPE_S32, 0, false, false, 0, {1}, PREV, PREV, NC},
    {OP_RINT, TYPE_B64, 0, false, false, 0, {1}, PREV, PREV, NC},
    {OP_FRACT, TYPE_F32, TYPE_F32, false, false, 0, {0xBFA00000}, PREV, 0xBE800000, nullptr},
    {OP_FRACT, TYPE_F32, TYPE_F32, false, false, 0, {0x3FE00000}, PREV, 0x3F400000, nullptr},
    {OP_FRACT, TYPE_F32, TYPE_F32, false, false, 0, {0x40400000}, PREV, 0, nullptr},
    {OP_FRACT, TYPE_F32, TYPE_F32, false, false, 0, {0xC0400000}, PREV, 0x80000000, nullptr},
    {OP_FRACT, TYPE_F32, TYPE_F32, false, false, 0, {0x7F800000}, PREV, 0, nullptr},
    {OP_FRACT, TYPE_F32, TYPE_F32, false, false, 0, {0x7FC00000}, PREV, 0x7FFFFFFF, nullptr},
    {OP_FRACT, TYPE_F32, TYPE_F32, false, false, 0, {0x00000001}, PREV, 0, nullptr},
    {OP_FRACT, TYPE_F32, TYPE_F32, false, true, 0, {0x00000001}, PREV, 0, nullptr},
    {OP_FRACT, TYPE_F64, TYPE_F64, false, false, 0, {1}, PREV, 1, nullptr},
    {OP_FRACT, TYPE_F64, TYPE_F64, false, true, 0, {1}, PREV, 0, nullptr},
    {OP_FRACT, TYPE_F16, TYPE_F16, false, false, 0, {0xBD00}, PREV, 0xB400, nullptr},  // -1.25
    {OP_FRACT, TYPE_F32, TYPE_U32, false, false, 0, {0x3FE00000}, PREV, 0, nullptr},
    {OP_FRACT, TYPE_S32, TYPE_F32, false, false, 0, {1}, PREV, PREV, NC},
};

// Floating-point MAX, MIN and CLASS.
const Case kFloatCompare[] = {
    {OP_MAX, TYPE_F32, 0, false, false, 0, {0x00000000, 0x80000000}, PREV, 0, nullptr},
    {OP_MAX, TYPE_F32, 0, false, false, 0, {0x80000000, 0x00000000}, PREV, 0, nullptr},
    {OP_MIN, TYPE_F32, 0, false, false, 0, {0x00000000, 0x80000000}, PREV, 0x80000000, nullptr},
    {OP_MIN, TYPE_F32, 0, false, false, 0, {0x80000000, 0x00000000}, PREV, 0x80000000, nullptr},
    {OP_MAX, TYPE_F32, 0, false, false, 0, {0x7FC00000, 0x40000000}, PREV, 0x40000000, nullptr},
    {OP_MIN, TYPE_F32, 0, false, false, 0, {0xBF800000, 0x7F800001}, PREV, 0xBF800000, nullptr},
    {OP_MAX, TYPE_F32, 0, false, false, 0, {0x7FC00000, 0xFFC00001}, PREV, 0, "operands are both NaN in MAX."},
    {OP_MIN, TYPE_F64, 0, false, false, 0, {0x7FF0000000000001, 0xFFF8000000000000}, PREV, 0, "operands are both NaN in MIN."},
    {OP_MAX, TYPE_F32, 0, false, false, 0, {0xFF800000, 0xBF800000}, PREV, 0xBF800000, nullptr},
    {OP_MIN, TYPE_F32, 0, false, false, 0, {0x7F800000, 0x7F7FFFFF}, PREV, 0x7F7FFFFF, nullptr},
    {OP_MAX, TYPE_F32, 0, false, false, 0, {0xC0000000, 0xBF800000}, PREV, 0xBF800000, nullptr},
    {OP_MIN, TYPE_F32, 0, false, false, 0, {0xC0000000, 0xBF800000}, PREV, 0xC0000000, nullptr},
    {OP_MAX, TYPE_F32, 0, false, true, 0, {0x00000001, 0x00000000}, PREV, 0, nullptr},
    {OP_MAX, TYPE_F32, 0, false, true, 0, {0x00000000, 0x00000001}, PREV, 1, nullptr},
    {OP_MIN, TYPE_F32, 0, false, true, 0, {0x80000001, 0x80000000}, PREV, 0x80000000, nullptr},
    // Under flush to zero +0 and a positive subnormal are equal: MIN takes
    // src0, unflushed; without the flag the zero is the smaller.
    {OP_MIN, TYPE_F32, 0, false, true, 0, {0x00000001, 0x00000000}, PREV, 1, nullptr},
    {OP_MIN, TYPE_F32, 0, false, true, 0, {0x00000000, 0x00000001}, PREV, 0, nullptr},
    {OP_MIN, TYPE_F32, 0, false, false, 0, {0x00000001, 0x00000000}, PREV, 0, nullptr},
    {OP_MAX, TYPE_F32, 0, false, false, 0, {0x00000001, 0x00000000}, PREV, 1, nullptr},
    {OP_MAX, TYPE_F32, 0, false, false, 0, {0x00000000, 0x00000001}, PREV, 1, nullptr},
    {OP_MAX, TYPE_F16, 0, false, false, 0, {0xFFFF3C00, 0x4000}, PREV, 0x4000, nullptr},
    {OP_MIN, TYPE_F16, 0, false, false, 0, {0xFFFF3C00, 0x4000}, PREV, 0x3C00, nullptr},
    {OP_MAX, TYPE_F64, 0, false, false, 0, {0xBFF0000000000000, 0x0000000000000001}, PREV, 1, nullptr},
    {OP_MIN, TYPE_F64, 0, false, false, 0, {0x4000000000000000, 0x3FF0000000000000}, PREV, 0x3FF0000000000000, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0x7FC00000, 0x002}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0x7F800001, 0x001}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0x7F800001, 0x002}, PREV, 0, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0xFF800000, 0x004}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0x80000000, 0x020}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0x80000000, 0x040}, PREV, 0, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0x00000001, 0x080}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, true, 0, {0x00000001, 0x080}, PREV, 0, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, true, 0, {0x00000001, 0x040}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0x80000001, 0x010}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0xBF800000, 0x008}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0x3F800000, 0x100}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0x7F800000, 0x200}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F32, 0, false, false, 0, {0x7F800000, 0x1FF}, PREV, 0, nullptr},
    {OP_CLASS, TYPE_F64, 0, false, false, 0, {0xFFF8000000000000, 0x002}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F16, 0, false, false, 0, {0xFFFF7C00, 0x200}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_F16, 0, false, false, 0, {0x3C00, 0}, PREV, 0, nullptr},
    {OP_CLASS, TYPE_F16, 0, false, false, 0, {0x3C00, 0xFFFFFFFFFFFFFC00}, PREV, 0, nullptr},
    {OP_CLASS, TYPE_F64, 0, false, false, 0, {0x8000000000000001, 0x3FF}, PREV, 1, nullptr},
    {OP_CLASS, TYPE_U32, 0, false, false, 0, {0, 0x3FF}, PREV, PREV, NC},
};

// Multi-slot data movement and the special values.
void dataMovement() {
    struct Multi {
        // dstType comes before srcType, the order laneCombine and laneExpand take them; laneMov
        // takes the source type alone.
        unsigned op, dstType, srcType;
        uint64_t s[4];
        uint64_t expect[4];  // slots the operation drives
        const char* msg;
    };
    // Every slot starts as K, so a slot the function leaves alone reads K.
    const uint64_t K = PREV;
    // COMBINE b64 from b32 packs the low halves of src0 and src1, 0x0000000200000001, and writes 0
    // to slot 1; b128 from b64 copies src0 and src1. A bad pair zeroes the driven slots with a
    // message, while b32 into b32 has no case and leaves K. MOV cuts to its width, b1 3 to 1 and
    // u16 0x12345 to 0x2345, with 0 in slot 1 except for b128, which moves src1 there.
    const Multi cases[] = {
        {OP_COMBINE, TYPE_B64, TYPE_B32, {0xFFFFFFFF00000001, 0xFFFFFFFF00000002}, {0x0000000200000001, 0}, nullptr},
        {OP_COMBINE, TYPE_B128, TYPE_B32, {1, 2, 3, 4}, {0x0000000200000001, 0x0000000400000003}, nullptr},
        {OP_COMBINE, TYPE_B128, TYPE_B64, {ALL, 5}, {ALL, 5}, nullptr},
        {OP_COMBINE, TYPE_B64, TYPE_B64, {1, 2}, {0, 0}, "illegal src & dst data type in COMBINE."},
        {OP_COMBINE, TYPE_B128, TYPE_B128, {1, 2}, {0, 0}, "illegal src & dst data type in COMBINE."},
        {OP_COMBINE, TYPE_B32, TYPE_B32, {1, 2}, {K, K}, NC},
        {OP_EXPAND, TYPE_B32, TYPE_B64, {0x1111111122222222}, {0x22222222, 0x11111111, 0, 0}, nullptr},
        {OP_EXPAND, TYPE_B32, TYPE_B128, {0x1111111122222222, 0x3333333344444444}, {0x22222222, 0x11111111, 0x44444444, 0x33333333}, nullptr},
        {OP_EXPAND, TYPE_B64, TYPE_B128, {7, 8}, {7, 8, 0, 0}, nullptr},
        {OP_EXPAND, TYPE_B32, TYPE_B32, {7, 8}, {0, 0, 0, 0}, "illegal src & dst data type in EXPAND."},
        {OP_EXPAND, TYPE_B64, TYPE_B64, {7, 8}, {0, 0, 0, 0}, "illegal src & dst data type in EXPAND."},
        {OP_EXPAND, TYPE_B128, TYPE_B128, {7, 8}, {K, K, K, K}, NC},
        {OP_MOV, TYPE_B1, TYPE_B1, {3, 9}, {1, 0}, nullptr},
        {OP_MOV, TYPE_U16, TYPE_U16, {0x12345, 9}, {0x2345, 0}, nullptr},
        {OP_MOV, TYPE_B32, TYPE_B32, {ALL, 9}, {0xFFFFFFFF, 0}, nullptr},
        {OP_MOV, TYPE_B64, TYPE_B64, {ALL, 9}, {ALL, 0}, nullptr},
        {OP_MOV, TYPE_S64, TYPE_S64, {ALL - 1, 9}, {ALL - 1, 0}, nullptr},
        {OP_MOV, TYPE_B128, TYPE_B128, {ALL - 1, 9}, {ALL - 1, 9}, nullptr},
        {OP_MOV, TYPE_U8, TYPE_U8, {1, 9}, {K, K}, NC},
        {OP_MOV, TYPE_F32, TYPE_F32, {1, 9}, {K, K}, NC},
    };
    for (const Multi& c : cases) {
        uint64_t d[4] = {K, K, K, K};
        const char* m = c.op == OP_COMBINE ? U::laneCombine(c.dstType, c.srcType, c.s, d)
                        : c.op == OP_EXPAND ? U::laneExpand(c.dstType, c.srcType, c.s, d)
                                            : U::laneMov(c.srcType, c.s, d);
        // EXPAND is checked on four slots, COMBINE and MOV on two; their slots 2 and 3 must still
        // read K afterwards.
        const unsigned slots = c.op == OP_EXPAND ? 4 : 2;
        // Same message rule as in runTable.
        bool ok = (m == nullptr) == (c.msg == nullptr) && (m == nullptr || std::string(m) == c.msg);
        for (unsigned j = 0; j < 4; ++j) ok &= d[j] == (j < slots ? c.expect[j] : K);
        // One failure line with all four slots and the message.
        if (!SC_CHECK(ok))
            std::cout << std::hex << "  " << opcodeInfo(c.op).mnemonic << " " << c.dstType << "/"
                      << c.srcType << " got 0x" << d[0] << " 0x" << d[1] << " 0x" << d[2] << " 0x"
                      << d[3] << " [" << text(m) << "]" << std::dec << std::endl;
    }

    // Special values: index, dimension, delivered value, lane, warp.
    struct Lds {
        // 64-bit index and dimension let a case set bits above 31, which must not be dropped.
        uint64_t index, dimension, value;
        // lane and warp are the executing lane's and warp's numbers, passed straight to laneLds.
        unsigned lane, warp;
        uint64_t expect;
        const char* msg;
    };
    // Fields in bits 0 to 21, 22 to 43 and from bit 44, each with a different value, so a wrong
    // field or shift shows.
    const uint64_t id = (uint64_t(0xABCDE) << 44) | (uint64_t(0x2AAAAA) << 22) | 0x155555;
    // Index 7 returns the lane and 16 the warp argument, whatever value is delivered. Dimension
    // 0x100000000 is refused like 3 rather than read as 0, and index 0x100000001 is not served
    // like 1; refused and unserved cases both leave K, only the refused ones with a message.
    const Lds lds[] = {
        {1, 0, 5, 3, 9, 5, nullptr},
        {9, 0, 47, 3, 9, 47, nullptr},
        {10, 0, 0, 3, 9, 0, nullptr},
        {24, 0, 0x1000, 3, 9, 0x1000, nullptr},
        {25, 0, 0xFFFF000012345678, 3, 9, 0xFFFF000012345678, nullptr},
        {7, 0, 0, 0, 9, 0, nullptr},
        {7, 0, 0, 31, 9, 31, nullptr},
        // The warp slot number is the executing warp's own, whatever the
        // operand carries.
        {16, 0, 9, 3, 9, 9, nullptr},
        {16, 0, 0, 3, 47, 47, nullptr},
        {22, 0, id, 3, 9, 0x155555, nullptr},
        {22, 1, id, 3, 9, 0x2AAAAA, nullptr},
        {22, 2, id, 3, 9, 0xABCDE, nullptr},
        {22, 3, id, 3, 9, K, "invalid dimension in LDS."},
        {22, 0x100000000, id, 3, 9, K, "invalid dimension in LDS."},
        {0, 0, 5, 3, 9, K, nullptr},
        {30, 0, 5, 3, 9, K, nullptr},
        {0x100000001, 0, 5, 3, 9, K, nullptr},
    };
    for (const Lds& c : lds) {
        // Starts at K so that a kept word can be told from a written one.
        uint64_t d = K;
        const char* m = U::laneLds(c.lane, c.warp, c.value, c.dimension, c.index, d);
        const bool ok = d == c.expect && (m == nullptr) == (c.msg == nullptr) &&
                        (m == nullptr || std::string(m) == c.msg);
        // One failure line with the index, the dimension, the word and the message.
        if (!SC_CHECK(ok))
            std::cout << std::hex << "  LDS index 0x" << c.index << " dim 0x" << c.dimension
                      << " got 0x" << d << " [" << text(m) << "]" << std::dec << std::endl;
    }
}

}  // namespace

int sc_main(int, char*[]) {
    Bench b;
    // A zero-time run comes first, so the unit is elaborated and the port signals initialised
    // before fields() reads them.
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    // Tables run in order; fields() writes the ports only when a case's ftz or round differs from
    // the ports' current values, so the values carry over from one table to the next.
    RUN(b, kIntAdd);
    RUN(b, kLogic);
    RUN(b, kBitField);
    RUN(b, kMoveSign);
    RUN(b, kIntMinMax);
    RUN(b, kFloatAdd);
    RUN(b, kRound);
    RUN(b, kFloatCompare);
    // dataMovement calls only static functions, so the port values do not matter there.
    dataMovement();
    // The exit status comes from the checks recorded by sc_check.
    return sc_check::finish();
}
