// Decoding of instruction words into the decoded-instruction bundle. The
// words are assembled by hand from the bit tables of the instruction formats
// (field values noted beside each word), not by the test encoder.
#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "sm/decoder/Instruction_Decode.h"

using namespace isa;

namespace {

// Warp number passed to every decode. baseline copies it into warp, the "LDS warp slot number"
// case expects it back as an immediate, and the CMP warning text prints it as "warp = 13".
constexpr unsigned kWarp = 13;
// PC passed to every decode. baseline copies it into PC, and the BRA, BARRIER and EXIT cases
// expect it again as the slot 0 immediate.
constexpr uint64_t kPC = 0x1230;
// All ones minus 7 is 0xFFFFFFFFFFFFFFF8, which is -8 in two's complement. That is the byte offset
// of a branch target one 8-byte word back.
constexpr uint64_t kNeg8 = ~uint64_t(0) - 7;

// Renders every field of a bundle: one line of scalars, then one line per source slot and one per
// destination slot. A failed EXPECT_EQ can then show both bundles field by field. uint8_t fields
// are cast to unsigned so they print as numbers, not characters.
std::string describe(const DecodedInstruction& d) {
    std::ostringstream os;
    // std::hex applies only to PC, and std::dec follows right after it, because the flag persists
    // on the stream and would otherwise turn every later field hexadecimal.
    os << "valid=" << d.valid << " warp=" << unsigned(d.warp) << " PC=0x" << std::hex << d.PC
       << std::dec << " isMem=" << d.isMem << " ldNoSeg=" << d.ldNoSeg
       << " opcode=" << unsigned(d.opcode) << " pack=" << unsigned(d.pack)
       << " opType=" << unsigned(d.opType) << " srcType=" << unsigned(d.srcType)
       << " dstType=" << unsigned(d.dstType) << " round=" << unsigned(d.round) << " sat=" << d.sat
       << " ftz=" << d.ftz << " condMode=" << unsigned(d.condMode)
       << " condReg=" << unsigned(d.condReg) << "\n";
    // The loop bounds come from the decoder header, so describe follows any change in the slot
    // counts.
    for (unsigned s = 0; s < SRC_SLOTS; ++s)
        os << "  src" << s << ": kind=" << unsigned(d.srcKind[s]) << " class=" << unsigned(d.srcClass[s])
           << " reg=" << unsigned(d.srcReg[s]) << " imm=0x" << std::hex << d.srcImm[s] << std::dec
           << "\n";
    for (unsigned k = 0; k < DST_SLOTS; ++k)
        os << "  dst" << k << ": class=" << unsigned(d.dstClass[k]) << " reg=" << unsigned(d.dstReg[k])
           << "\n";
    return os.str();
}

// A bundle full of values that no decode in these tests produces, standing
// for whatever the previous word left on the outputs.
DecodedInstruction staleBundle() {
    // Every field, including each slot of both arrays, is set away from its default. Any field the
    // decoder fails to overwrite or clear then differs from the default-built expected bundle.
    DecodedInstruction d;
    d.valid = true;
    d.warp = 47;
    d.PC = 0xDEAD0;
    d.isMem = true;
    d.ldNoSeg = true;
    d.opcode = 0xEE;
    d.pack = 0xF;
    // 31 is used for all three type fields at once, so a decode that writes only one of them still
    // leaves a visible difference.
    d.opType = d.srcType = d.dstType = 31;
    d.round = 3;
    d.sat = d.ftz = true;
    d.condMode = 3;
    d.condReg = 7;
    for (unsigned s = 0; s < SRC_SLOTS; ++s) {
        d.srcKind[s] = 3;
        d.srcClass[s] = 3;
        d.srcReg[s] = 0x7E;
        d.srcImm[s] = 0xBAD0BAD0BAD0BAD0ull;
    }
    for (unsigned k = 0; k < DST_SLOTS; ++k) {
        d.dstClass[k] = 3;
        d.dstReg[k] = 0x7D;
    }
    return d;
}

// What a valid decode of `word` writes before the group's own fields: every
// operand slot none, every modifier 0.
DecodedInstruction baseline(uint64_t word) {
    // A default-built bundle supplies none or 0 for every slot and modifier. Only the fields every
    // valid decode writes are set here. The opcode is the top byte, e.g. 0x0301C2C208040700 >> 56
    // = 0x03.
    DecodedInstruction d;
    d.valid = true;
    d.warp = kWarp;
    d.PC = kPC;
    d.opcode = uint8_t(word >> 56);
    return d;
}

// Writes all four per-slot arrays together. A case therefore states each slot completely, and the
// default imm of 0 is what register operands carry in the expected bundles.
void src(DecodedInstruction& d, unsigned s, unsigned kind, unsigned cls, unsigned reg, uint64_t imm = 0) {
    d.srcKind[s] = uint8_t(kind);
    d.srcClass[s] = uint8_t(cls);
    d.srcReg[s] = uint8_t(reg);
    d.srcImm[s] = imm;
}
// An immediate slot carries class 0 and register 0, with the whole value in srcImm.
void imm(DecodedInstruction& d, unsigned s, uint64_t v) { src(d, s, KIND_IMM, 0, 0, v); }
void dst(DecodedInstruction& d, unsigned k, unsigned cls, unsigned reg) {
    d.dstClass[k] = uint8_t(cls);
    d.dstReg[k] = uint8_t(reg);
}
// Sets only srcType and dstType. opType is left at 0 unless a case sets it itself, as ABS, NEG,
// ADD and SUB do.
void types(DecodedInstruction& d, unsigned srcT, unsigned dstT) {
    d.srcType = uint8_t(srcT);
    d.dstType = uint8_t(dstT);
}

// Everything one decode yields: the bundle written, the returned error and warning counts, and the
// text written to the log stream.
struct Captured {
    DecodedInstruction out;
    DecodeReport report;
    std::string log;
};

// Decodes `word` as a valid instruction over a copy of `before`, so that fields the decoder skips
// keep their stale values and show up as mismatches. The log text goes into a local stream and is
// returned as text.
Captured decodeFrom(const DecodedInstruction& before, uint64_t word, unsigned warp = kWarp,
                    std::ios_base::fmtflags base = std::ios_base::dec) {
    std::ostringstream os;
    // The basefield mask clears dec, hex and oct before setting the chosen one. The formatting
    // test relies on this to start the stream in hexadecimal.
    os.setf(base, std::ios_base::basefield);
    DecodeLog log;
    log.out = &os;
    // Appears as "(ID3)" in every expected diagnostic line.
    log.smId = 3;
    // A fixed time text keeps the time column deterministic. Seven spaces plus "10 ns" make the
    // 12-column right-aligned field that errorLine spells out.
    log.timeText = [] { return std::string("10 ns"); };
    Captured c;
    c.out = before;
    // The `true` is the valid flag. decodeInstruction fills c.out in place and returns the counts.
    c.report = decodeInstruction(c.out, true, warp, kPC, word, log);
    c.log = os.str();
    return c;
}

// The layout of one diagnostic line at 10 ns on SM 3.
std::string errorLine(const std::string& text) {
    // The escape sequences are ANSI colour codes: bold red for errors, then a reset before the
    // newline.
    return "       10 ns \x1b[1;31m[ERROR] (ID3): " + text + "\x1b[0m\n";
}
std::string warningLine(const std::string& text) {
    // The same layout as errorLine, but in bold blue with the WARNING tag.
    return "       10 ns \x1b[1;34m[WARNING] (ID3): " + text + "\x1b[0m\n";
}

// name feeds SCOPED_TRACE. expect edits a baseline bundle into the complete expected bundle, so
// each case lists only the fields its group writes.
struct Case {
    const char* name;
    uint64_t word;
    std::function<void(DecodedInstruction&)> expect;
};

// One hand-assembled word of every opcode group (and the special forms of
// several), decoded from a stale bundle: the result must be exactly the
// expected bundle and no diagnostic.
const std::vector<Case>& acceptedCases() {
    // Static, so the table of words and lambdas is built once on the first call and shared by
    // later calls.
    static const std::vector<Case> cases = {
        {"NOP", 0x0000000000000000ull, [](DecodedInstruction&) {}},
        // pred on, negated, c3; type s32; imm flag 0; dst 5; src0 byte 0xFE.
        {"ABS s32 imm sign-extended, negated predicate", 0x02DA800405FE0000ull,
         [](DecodedInstruction& d) {
             d.condMode = COND_NEGATED;
             d.condReg = 3;
             d.opType = TYPE_S32;
             types(d, TYPE_S32, TYPE_S32);
             // Source byte 0xFE sign-extended under s32 fills all 64 bits, giving -2.
             imm(d, 0, 0xFFFFFFFFFFFFFFFEull);
             dst(d, 0, Sreg, 5);
         }},
        // type f32; dst 9; src0 byte 0x83 (inverted Sreg 3).
        {"NEG f32 inverted register", 0x1103400009830000ull,
         [](DecodedInstruction& d) {
             d.opType = TYPE_F32;
             types(d, TYPE_F32, TYPE_F32);
             // The high bit of the byte marks an inverted register and the low bits give its
             // number: 0x83 becomes Sreg 3 with KIND_REG_INV.
             src(d, 0, KIND_REG_INV, Sreg, 3);
             dst(d, 0, Sreg, 9);
         }},
        // type u64, round 2, sat, ftz, imm flag of src1; dst 8; src 4, imm 7.
        {"ADD u64 register and immediate with modifiers", 0x0301C2C208040700ull,
         [](DecodedInstruction& d) {
             d.opType = TYPE_U64;
             types(d, TYPE_U64, TYPE_U64);
             d.round = ROUND_UP;
             d.sat = d.ftz = true;
             // Under a 64-bit type the register operands land in the Dreg class. The 32-bit cases
             // use Sreg, and the b1 cases use Creg.
             src(d, 0, KIND_REG, Dreg, 4);
             imm(d, 1, 7);
             dst(d, 0, Dreg, 8);
         }},
        {"SUB s32 immediate 0x80 sign-extended", 0x1502800201028000ull,
         [](DecodedInstruction& d) {
             d.opType = TYPE_S32;
             types(d, TYPE_S32, TYPE_S32);
             src(d, 0, KIND_REG, Sreg, 2);
             // Byte 0x80 sign-extended under s32 gives 0xFFFFFFFFFFFFFF80, i.e. -128.
             imm(d, 1, 0xFFFFFFFFFFFFFF80ull);
             dst(d, 0, Sreg, 1);
         }},
        {"BORROW u32", 0x0401800003010200ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_U32);
             src(d, 0, KIND_REG, Sreg, 1);
             src(d, 1, KIND_REG, Sreg, 2);
             dst(d, 0, Sreg, 3);
         }},
        // type f64, round 3, sat (not taken by CEIL), ftz; dst 10; src 11.
        {"CEIL f64 takes rounding and flush, not saturate", 0x060383C00A0B0000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_F64, TYPE_F64);
             // Round code 3 maps to ROUND_DOWN. The saturate bit is set in the word, yet sat stays
             // false because CEIL does not take it.
             d.round = ROUND_DOWN;
             d.ftz = true;
             src(d, 0, KIND_REG, Dreg, 11);
             dst(d, 0, Dreg, 10);
         }},
        {"COPYSIGN f16", 0x0703000001028400ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_F16, TYPE_F16);
             src(d, 0, KIND_REG, Sreg, 2);
             src(d, 1, KIND_REG_INV, Sreg, 4);
             dst(d, 0, Sreg, 1);
         }},
        // type f32, round 1, imm flag src1; dst 4; src 5, 0x3F, 6.
        {"FMA f32 immediate source 1 zero-extended", 0x0A03410204053F06ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_F32, TYPE_F32);
             d.round = ROUND_ZERO;
             src(d, 0, KIND_REG, Sreg, 5);
             // The name pins zero extension for this float immediate. 0x3F has its top bit clear,
             // so it reads the same either way.
             imm(d, 1, 0x3F);
             src(d, 2, KIND_REG, Sreg, 6);
             dst(d, 0, Sreg, 4);
         }},
        {"MAD s64 three registers", 0x0C02C2C007010283ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_S64, TYPE_S64);
             d.round = ROUND_UP;
             d.sat = d.ftz = true;
             src(d, 0, KIND_REG, Dreg, 1);
             src(d, 1, KIND_REG, Dreg, 2);
             src(d, 2, KIND_REG_INV, Dreg, 3);
             dst(d, 0, Dreg, 7);
         }},
        {"MAD24 u32 immediate source 2 zero-extended", 0x17018001070102FFull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_U32);
             src(d, 0, KIND_REG, Sreg, 1);
             src(d, 1, KIND_REG, Sreg, 2);
             // u32 zero-extends: byte 0xFF stays 0xFF here, while MUL24HI s32 below turns the same
             // byte into all ones.
             imm(d, 2, 0xFF);
             dst(d, 0, Sreg, 7);
         }},
        {"MUL24HI s32 immediate sign-extended", 0x1A0280020701FF00ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_S32, TYPE_S32);
             src(d, 0, KIND_REG, Sreg, 1);
             imm(d, 1, ~uint64_t(0));
             dst(d, 0, Sreg, 7);
         }},
        // type b64; imm flags src0, src2; dst 12; bytes 0x03, 0x85, 0x80.
        {"CMOV b64 immediate condition is bit 16", 0x330100050C038580ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B64, TYPE_B64);
             // The immediate condition takes bit 16 of the word, which is the low bit of the 0x03
             // byte, so slot 0 holds 1 rather than 3.
             imm(d, 0, 1);
             src(d, 1, KIND_REG_INV, Dreg, 5);
             // Under b64 the immediate byte 0x80 stays 0x80; bit types do not sign-extend it.
             imm(d, 2, 0x80);
             dst(d, 0, Dreg, 12);
         }},
        {"CMOV b1 register condition is a Creg", 0x3300000202860304ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B1, TYPE_B1);
             src(d, 0, KIND_REG_INV, Creg, 6);
             // A b1 immediate keeps only bit 0 of its byte: 0x03 becomes 1. AND b1 below shows the
             // same rule.
             imm(d, 1, 1);
             src(d, 2, KIND_REG, Creg, 4);
             dst(d, 0, Creg, 2);
         }},
        // bitwise: type u32, imm flag src1 [42]; dst 20; src 21, imm 3.
        {"SHL u32", 0x1B01841415030000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_U32);
             src(d, 0, KIND_REG, Sreg, 21);
             imm(d, 1, 3);
             dst(d, 0, Sreg, 20);
         }},
        {"AND b1 immediate takes the lowest bit", 0x1D00080703820000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B1, TYPE_B1);
             imm(d, 0, 1);
             src(d, 1, KIND_REG_INV, Creg, 2);
             dst(d, 0, Creg, 7);
         }},
        {"NOT b64", 0x1E01007FFF000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B64, TYPE_B64);
             // Byte 0xFF decodes as inverted register 0x7F, the largest register number the low
             // seven bits can hold, in both source and destination.
             src(d, 0, KIND_REG_INV, Dreg, 0x7F);
             dst(d, 0, Dreg, 0x7F);
         }},
        {"POPCOUNT b64 writes a u32 Sreg", 0x2001000304000000ull,
         [](DecodedInstruction& d) {
             // The source keeps the operand type b64 in a Dreg, while the destination is written
             // as u32 in an Sreg.
             types(d, TYPE_B64, TYPE_U32);
             src(d, 0, KIND_REG, Dreg, 4);
             dst(d, 0, Sreg, 3);
         }},
        {"BITMASK b64 sources are Sreg or bytes", 0x2401080290850000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_B64);
             // The immediate byte 0x90 is kept whole. The high bit that marks inversion in a
             // register byte has no effect on an immediate.
             imm(d, 0, 0x90);
             src(d, 1, KIND_REG_INV, Sreg, 5);
             dst(d, 0, Dreg, 2);
         }},
        {"BITREV b32", 0x2500C00607000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B32, TYPE_B32);
             src(d, 0, KIND_REG, Sreg, 7);
             dst(d, 0, Sreg, 6);
         }},
        {"BITSELECT b32 three immediates", 0x2600CE0181F20300ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B32, TYPE_B32);
             // With all three immediate flags set, 0x81 and 0xF2 are kept as plain values rather
             // than read as inverted registers.
             imm(d, 0, 0x81);
             imm(d, 1, 0xF2);
             imm(d, 2, 0x03);
             dst(d, 0, Sreg, 1);
         }},
        {"BITEXTRACT s64 immediate sign-extended", 0x2202C40102F00300ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_S64, TYPE_S64);
             src(d, 0, KIND_REG, Dreg, 2);
             // Byte 0xF0 sign-extended under s64 gives -16.
             imm(d, 1, 0xFFFFFFFFFFFFFFF0ull);
             src(d, 2, KIND_REG, Dreg, 3);
             dst(d, 0, Dreg, 1);
         }},
        {"BITINSERT u32 four registers", 0x2301800901820304ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_U32);
             src(d, 0, KIND_REG, Sreg, 1);
             src(d, 1, KIND_REG_INV, Sreg, 2);
             src(d, 2, KIND_REG, Sreg, 3);
             src(d, 3, KIND_REG, Sreg, 4);
             dst(d, 0, Sreg, 9);
         }},
        {"LASTBIT s64 writes a u32 Sreg", 0x2802C00506000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_S64, TYPE_U32);
             src(d, 0, KIND_REG, Dreg, 6);
             dst(d, 0, Sreg, 5);
         }},
        // dst width 2, src width 0; dst 3; bytes 1, 2, 0x83, 4.
        {"COMBINE four b32 into b128", 0x2904000301028304ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B32, TYPE_B128);
             src(d, 0, KIND_REG, Sreg, 1);
             src(d, 1, KIND_REG, Sreg, 2);
             src(d, 2, KIND_REG_INV, Sreg, 3);
             src(d, 3, KIND_REG, Sreg, 4);
             // A b128 destination names a register pair: number 3 becomes Dreg 6 and 7, i.e. 2n
             // and 2n + 1.
             dst(d, 0, Dreg, 6);
             dst(d, 1, Dreg, 7);
         }},
        {"COMBINE two b32 into b64", 0x2902000301020000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B32, TYPE_B64);
             src(d, 0, KIND_REG, Sreg, 1);
             src(d, 1, KIND_REG, Sreg, 2);
             // A b64 destination stays a single Dreg with its number unchanged, in contrast to the
             // doubled b128 pair above.
             dst(d, 0, Dreg, 3);
         }},
        {"COMBINE two b64 into b128, pair number wraps", 0x2904804605060000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B64, TYPE_B128);
             src(d, 0, KIND_REG, Dreg, 5);
             src(d, 1, KIND_REG, Dreg, 6);
             dst(d, 0, Dreg, 12);  // 2 * 70 mod 128
             dst(d, 1, Dreg, 13);
         }},
        // dst width 0, src width 2; dsts 1, 2, 3, 4; src byte 0x85.
        {"EXPAND b128 into four b32", 0x2A01000102030485ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B128, TYPE_B32);
             // Byte 0x85 is inverted register 5. A b128 source doubles it to the pair Dreg 10 and
             // 11, and both halves carry the inversion.
             src(d, 0, KIND_REG_INV, Dreg, 10);
             src(d, 1, KIND_REG_INV, Dreg, 11);
             dst(d, 0, Sreg, 1);
             dst(d, 1, Sreg, 2);
             dst(d, 2, Sreg, 3);
             dst(d, 3, Sreg, 4);
         }},
        {"EXPAND b64 into two b32", 0x2A00800102000009ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B64, TYPE_B32);
             // A b64 source stays the single Dreg 9 and fills only slot 0.
             src(d, 0, KIND_REG, Dreg, 9);
             dst(d, 0, Sreg, 1);
             dst(d, 1, Sreg, 2);
         }},
        {"EXPAND b128 into two b64", 0x2A03000102000005ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B128, TYPE_B64);
             src(d, 0, KIND_REG, Dreg, 10);
             src(d, 1, KIND_REG, Dreg, 11);
             dst(d, 0, Dreg, 1);
             dst(d, 1, Dreg, 2);
         }},
        // size 5; dst 4; src byte 3.
        {"MOV b128 register pair", 0x2D01400403000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B128, TYPE_B128);
             // Source 3 and destination 4 double to the pairs 6, 7 and 8, 9. The wrap case below
             // takes register 64 to the pair 0, 1.
             src(d, 0, KIND_REG, Dreg, 6);
             src(d, 1, KIND_REG, Dreg, 7);
             dst(d, 0, Dreg, 8);
             dst(d, 1, Dreg, 9);
         }},
        {"MOV b128 register 64 wraps to the pair 0 and 1", 0x2D014040C0000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B128, TYPE_B128);
             src(d, 0, KIND_REG_INV, Dreg, 0);
             src(d, 1, KIND_REG_INV, Dreg, 1);
             dst(d, 0, Dreg, 0);
             dst(d, 1, Dreg, 1);
         }},
        {"MOV s64 immediate sign-extended from 32 bits", 0x2D05000480000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_S64, TYPE_S64);
             // The 32-bit immediate 0x80000000 sign-extended to 64 bits under s64.
             imm(d, 0, 0xFFFFFFFF80000000ull);
             dst(d, 0, Dreg, 4);
         }},
        {"MOV u16 immediate takes 16 bits", 0x2D04400400012345ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U16, TYPE_U16);
             // u16 keeps only the low 16 bits, so 0x12345 becomes 0x2345.
             imm(d, 0, 0x2345);
             dst(d, 0, Sreg, 4);
         }},
        {"MOV b1 immediate takes bit 0", 0x2D040004000000FEull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B1, TYPE_B1);
             // Byte 0xFE has bit 0 clear, so the b1 immediate is 0.
             imm(d, 0, 0);
             dst(d, 0, Creg, 4);
         }},
        {"MOV b128 immediate: slot 1 the immediate 0", 0x2D054004FFFFFFFFull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B128, TYPE_B128);
             // A b128 immediate puts the 32-bit value zero-extended in slot 0 and an explicit
             // immediate 0 in slot 1.
             imm(d, 0, 0xFFFFFFFFull);
             imm(d, 1, 0);
             dst(d, 0, Dreg, 8);
             dst(d, 1, Dreg, 9);
         }},
        {"MOV b32 inverted register", 0x2D0080098A000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B32, TYPE_B32);
             src(d, 0, KIND_REG_INV, Sreg, 10);
             dst(d, 0, Sreg, 9);
         }},
        // type f32; dst c6; src byte 0x88; mask 0x3FF.
        {"CLASS f32 mask on slot 1", 0x3403400688FFC000ull,
         [](DecodedInstruction& d) {
             // CLASS leaves dstType at 0 and writes a Creg destination, with the mask as an
             // immediate on slot 1.
             types(d, TYPE_F32, 0);
             src(d, 0, KIND_REG_INV, Sreg, 8);
             imm(d, 1, 0x3FF);
             dst(d, 0, Creg, 6);
         }},
        // dst b1, src s32, op 2, imm flag src1, ftz; dst 3; bytes 4, 0xFF.
        {"CMP s32 to b1, compare code on slot 2", 0x470014130304FF00ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_S32, TYPE_B1);
             d.ftz = true;
             src(d, 0, KIND_REG, Sreg, 4);
             imm(d, 1, ~uint64_t(0));
             // The compare code travels as an immediate in slot 2. The 0xFF immediate is
             // sign-extended under s32 to all ones.
             imm(d, 2, CMP_LT);
             dst(d, 0, Creg, 3);
         }},
        {"CMP f32 immediate byte 0 is silent", 0x47035ADC03000400ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_F32, TYPE_F32);
             // An f32 source with immediate byte 0 raises no warning. The refusal table shows byte
             // 0x3F raising one.
             imm(d, 0, 0);
             src(d, 1, KIND_REG, Sreg, 4);
             imm(d, 2, CMP_SGTU);
             dst(d, 0, Sreg, 3);
         }},
        {"CMP f64 registers to u64, code 31", 0x4701DCF803840500ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_F64, TYPE_U64);
             src(d, 0, KIND_REG_INV, Dreg, 4);
             src(d, 1, KIND_REG, Dreg, 5);
             // Code 31 is passed through as a plain number, without a named constant.
             imm(d, 2, 31);
             dst(d, 0, Dreg, 3);
         }},
        {"CVT s32 to f32 with modifiers", 0x480354E003840000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_S32, TYPE_F32);
             d.round = ROUND_ZERO;
             d.sat = d.ftz = true;
             src(d, 0, KIND_REG_INV, Sreg, 4);
             dst(d, 0, Sreg, 3);
         }},
        // data b32, address b32, segment 0, dst 9, absolute 0x3FFFFF.
        {"LD absolute without segment", 0x49048000097FFFFFull,
         [](DecodedInstruction& d) {
             d.isMem = d.ldNoSeg = true;
             types(d, TYPE_B32, TYPE_B32);
             // An absolute load raises both isMem and ldNoSeg. The address is on slot 1, and slot
             // 3 holds an explicit immediate 0 instead of a segment base.
             imm(d, 1, 0x3FFFFF);
             imm(d, 3, 0);
             dst(d, 0, Sreg, 9);
         }},
        // data s64, address b64, segment 1, dst 9, address byte 0x85, offset 0x2000.
        {"LD register plus negative offset, global segment", 0x4907C40009216000ull,
         [](DecodedInstruction& d) {
             d.isMem = true;
             // For memory operations srcType is the address type and dstType the data type:
             // address b64 and data s64 here.
             types(d, TYPE_B64, TYPE_S64);
             src(d, 1, KIND_REG_INV, Dreg, 5);
             // The offset field 0x2000 comes out as the signed value -8192.
             imm(d, 2, uint64_t(-8192));
             // Segment 1 places the global base special register on slot 3 as the base to add.
             src(d, 3, KIND_REG, CLASS_SPECIAL, SPECIAL_GLOBAL_BASE);
             dst(d, 0, Dreg, 9);
         }},
        // data s8, address u8, segment 3, data byte 0x8B, address byte 5, offset 0x10.
        {"ST kernel-argument segment", 0x4A010C008B014010ull,
         [](DecodedInstruction& d) {
             d.isMem = true;
             types(d, TYPE_U8, TYPE_S8);
             // Data byte 0x8B becomes inverted Sreg 11 on slot 0. A store writes no destination
             // slot.
             src(d, 0, KIND_REG_INV, Sreg, 11);
             src(d, 1, KIND_REG, Sreg, 5);
             imm(d, 2, 0x10);
             src(d, 3, KIND_REG, CLASS_SPECIAL, SPECIAL_KERNARG);
         }},
        {"ST without segment does not raise ldNoSeg", 0x4A0680000C400100ull,
         [](DecodedInstruction& d) {
             d.isMem = true;
             types(d, TYPE_B32, TYPE_B64);
             src(d, 0, KIND_REG, Dreg, 12);
             imm(d, 1, 0x100);
             // Only isMem is raised; ldNoSeg stays false for a store without a segment.
             imm(d, 3, 0);
         }},
        // pred on c2; reconvergence 3 words, target -1 word.
        {"BRA offsets in bytes", 0x5F9000000003FFFFull,
         [](DecodedInstruction& d) {
             d.condMode = COND_TRUE;
             d.condReg = 2;
             imm(d, 0, kPC);
             imm(d, 1, kNeg8);
             // The offsets are given in 8-byte words: 3 words of reconvergence become 24 bytes,
             // and -1 word becomes kNeg8 on slot 1.
             imm(d, 2, 24);
         }},
        {"BRA marker form puts 1 on slot 1", 0x5F000001FFFE1234ull,
         [](DecodedInstruction& d) {
             imm(d, 0, kPC);
             imm(d, 1, 1);
             // The target field 0xFFFE, read as -2 words, becomes -16 bytes. Slot 1 holds the
             // marker 1 instead of an offset.
             imm(d, 2, uint64_t(-16));
         }},
        {"BARRIER", 0x6000000000000000ull, [](DecodedInstruction& d) { imm(d, 0, kPC); }},
        {"EXIT", 0x9A00000000000000ull, [](DecodedInstruction& d) { imm(d, 0, kPC); }},
        // type u32, dst 8, index 17, dimension 1.
        {"LDS workgroup id y from the workgroup record", 0x7301800811010000ull,
         [](DecodedInstruction& d) {
             d.isMem = true;
             types(d, TYPE_U32, TYPE_U32);
             // The workgroup-record forms raise isMem and use SPECIAL_WGINFO as base on slot 0 and
             // an offset on slot 1. Every LDS form puts its index on slot 2.
             src(d, 0, KIND_REG, CLASS_SPECIAL, SPECIAL_WGINFO);
             imm(d, 1, 52);
             imm(d, 2, 17);
             dst(d, 0, Sreg, 8);
         }},
        {"LDS number of dimensions", 0x7301800803000000ull,
         [](DecodedInstruction& d) {
             d.isMem = true;
             types(d, TYPE_U32, TYPE_U32);
             src(d, 0, KIND_REG, CLASS_SPECIAL, SPECIAL_WGINFO);
             imm(d, 1, 12);
             imm(d, 2, 3);
             dst(d, 0, Sreg, 8);
         }},
        {"LDS warp slot number", 0x7301800810000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_U32);
             // The warp-slot form raises no isMem. It returns the decode's warp argument directly
             // as an immediate.
             imm(d, 0, kWarp);
             imm(d, 2, 16);
             dst(d, 0, Sreg, 8);
         }},
        {"LDS work-item id z", 0x7301800816020000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_U32);
             src(d, 0, KIND_REG, CLASS_SPECIAL, SPECIAL_WORKITEM_ID);
             imm(d, 1, 2);
             imm(d, 2, 22);
             dst(d, 0, Sreg, 8);
         }},
        {"LDS SM index", 0x7301800801000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_U32);
             src(d, 0, KIND_REG, CLASS_SPECIAL, SPECIAL_SM_INDEX);
             imm(d, 2, 1);
             dst(d, 0, Sreg, 8);
         }},
        {"LDS constant 47", 0x7301800809000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_U32);
             // Index 9 yields the constant 47 as an immediate, with no base register.
             imm(d, 0, 47);
             imm(d, 2, 9);
             dst(d, 0, Sreg, 8);
         }},
        {"LDS lane number", 0x7301800807000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_U32);
             // For the lane number only the index is written; slot 0 stays none.
             imm(d, 2, 7);
             dst(d, 0, Sreg, 8);
         }},
        {"LDS kernel-argument address u64", 0x7301C00819000000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U64, TYPE_U64);
             src(d, 0, KIND_REG, CLASS_SPECIAL, SPECIAL_KERNARG);
             imm(d, 2, 25);
             // A u64 LDS writes a Dreg destination, with the kernel-argument special register as
             // its source.
             dst(d, 0, Dreg, 8);
         }},
        // type f32, round 3, sat, ftz, dst 2, src byte 0x81, imm 0x3F8000.
        {"ADDI f32 immediate is the upper 24 bits", 0x90034F02813F8000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_F32, TYPE_F32);
             d.round = ROUND_DOWN;
             d.sat = d.ftz = true;
             src(d, 0, KIND_REG_INV, Sreg, 1);
             // The 24-bit field 0x3F8000 becomes the upper 24 bits of the f32 value: shifted left
             // by 8 it is 0x3F800000.
             imm(d, 1, 0x3F800000);
             dst(d, 0, Sreg, 2);
         }},
        {"SUBI s32 immediate sign-extended from 24 bits", 0x9302800201800000ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_S32, TYPE_S32);
             src(d, 0, KIND_REG, Sreg, 1);
             // 0x800000 has bit 23 set, so s32 sign-extends it to 0xFFFFFFFFFF800000.
             imm(d, 1, 0xFFFFFFFFFF800000ull);
             dst(d, 0, Sreg, 2);
         }},
        {"MULI f16 immediate", 0x9203000201003C00ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_F16, TYPE_F16);
             src(d, 0, KIND_REG, Sreg, 1);
             imm(d, 1, 0x3C00);
             dst(d, 0, Sreg, 2);
         }},
        {"DIVI u64 immediate zero-extended from 24 bits", 0x9101C00201FFFFFFull,
         [](DecodedInstruction& d) {
             types(d, TYPE_U64, TYPE_U64);
             src(d, 0, KIND_REG, Dreg, 1);
             // u64 zero-extends, so 0xFFFFFF stays positive.
             imm(d, 1, 0xFFFFFF);
             dst(d, 0, Dreg, 2);
         }},
        {"ANDI b32", 0x9400C00201ABCDEFull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B32, TYPE_B32);
             src(d, 0, KIND_REG, Sreg, 1);
             imm(d, 1, 0xABCDEF);
             dst(d, 0, Sreg, 2);
         }},
        {"XORI b1 immediate is bit 0", 0x9600000201000003ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B1, TYPE_B1);
             src(d, 0, KIND_REG, Creg, 1);
             // Immediate 0x03 under b1 keeps bit 0, which gives 1.
             imm(d, 1, 1);
             dst(d, 0, Creg, 2);
         }},
        {"NOTI b64 immediate on slot 0", 0x9701000255123456ull,
         [](DecodedInstruction& d) {
             types(d, TYPE_B64, TYPE_B64);
             // NOTI puts its 24-bit immediate on slot 0 and writes no register source.
             imm(d, 0, 0x123456);
             dst(d, 0, Dreg, 2);
         }},
        {"negate bit without enable: no predicate, register still passed", 0x0068000000000000ull,
         [](DecodedInstruction& d) { d.condReg = 5; }},
    };
    return cases;
}

TEST(InstructionDecode, EveryGroupDecodesToItsBundle) {
    for (const Case& c : acceptedCases()) {
        SCOPED_TRACE(c.name);
        // Each word is decoded over a freshly made stale bundle, so no case depends on the result
        // of an earlier one.
        const Captured got = decodeFrom(staleBundle(), c.word);
        DecodedInstruction want = baseline(c.word);
        c.expect(want);
        // On a mismatch both bundles are printed in full through describe.
        EXPECT_EQ(got.out, want) << "got:\n" << describe(got.out) << "want:\n" << describe(want);
        // Accepted words must yield zero errors, zero warnings and no log text.
        EXPECT_TRUE(got.report.clean());
        EXPECT_EQ(got.log, "");
    }
}

TEST(InstructionDecode, InvalidWordClearsAllButThePC) {
    DecodedInstruction d = staleBundle();
    // The word is the valid ADD encoding from the accepted table, so clearing can come only from
    // the false valid flag. DecodeLog{} has no stream, so nothing is printed.
    const DecodeReport r = decodeInstruction(d, false, 5, 0x999, 0x0301C2C208040700ull, DecodeLog{});
    // The warp 5 and PC 0x999 passed in do not appear in the expected bundle; a default bundle is
    // expected.
    DecodedInstruction want;
    want.PC = 0xDEAD0;  // the PC of the last valid word stays
    EXPECT_EQ(d, want) << describe(d);
    EXPECT_TRUE(r.clean());
}

TEST(InstructionDecode, GroupTableCoversAllDefinedOpcodes) {
    unsigned defined = 0;
    // Each bool adds 0 or 1, counting the opcodes below OPCODE_COUNT that isDefinedOpcode accepts.
    for (unsigned op = 0; op < OPCODE_COUNT; ++op) defined += isDefinedOpcode(op);
    EXPECT_EQ(defined, DEFINED_OPCODE_COUNT);
    // Every defined opcode decodes without "undefined" and every other one
    // with it.
    for (unsigned op = 0; op < OPCODE_COUNT; ++op) {
        // A word with only the opcode byte set and every other field zero.
        const Captured c = decodeFrom(staleBundle(), uint64_t(op) << 56);
        // `<< op` names the opcode when the presence of the message disagrees with
        // isDefinedOpcode.
        EXPECT_EQ(c.log.find("undefined OP code") != std::string::npos, !isDefinedOpcode(op)) << op;
    }
}


// --- refusals and warnings -------------------------------------------------

struct Refusal {
    // lines holds full diagnostic lines, each with its newline, in the order they must appear.
    // expect edits the baseline as in the accepted table.
    const char* name;
    uint64_t word;
    std::vector<std::string> lines;  // complete lines, in order
    std::function<void(DecodedInstruction&)> expect;
};

// Short wrappers that keep the table entries on few lines.
std::string E(const std::string& t) { return errorLine(t); }
std::string Wn(const std::string& t) { return warningLine(t); }
// A group's type messages name all opcodes of the group, separated by slashes, and end with a full
// stop.
std::string srcMsg(const char* label) { return E(std::string("illegal src data type in ") + label + "."); }
std::string dstMsg(const char* label) { return E(std::string("illegal dst data type in ") + label + "."); }

// Refused fields leave their slot as none: nothing of the stale bundle the
// decode starts from survives, and the instruction is still valid.
const std::vector<Refusal>& refusalCases() {
    // The undefined-opcode lines are written out in full because their full stop follows the
    // colour reset, which errorLine cannot produce.
    static const std::vector<Refusal> cases = {
        {"undefined opcode 200", 0xC800000000000000ull,
         {"       10 ns \x1b[1;31m[ERROR] (ID3): undefined OP code: 200\x1b[0m.\n"},
         [](DecodedInstruction&) {}},
        {"undefined opcode 1", 0x0100000000000000ull,
         {"       10 ns \x1b[1;31m[ERROR] (ID3): undefined OP code: 1\x1b[0m.\n"},
         [](DecodedInstruction&) {}},
        {"undefined opcode 43", 0x2B00000000000000ull,
         {"       10 ns \x1b[1;31m[ERROR] (ID3): undefined OP code: 43\x1b[0m.\n"},
         [](DecodedInstruction&) {}},
        {"ADD b32 registers: both sources and the destination",
         0x0300C00001028300ull,
         {srcMsg("ADD/DIV/MAX/MIN/MUL/SUB"), srcMsg("ADD/DIV/MAX/MIN/MUL/SUB"),
          dstMsg("ADD/DIV/MAX/MIN/MUL/SUB")},
         [](DecodedInstruction& d) {
             // All three type checks fail, so every operand slot stays none. The types and opType
             // are still written from the word.
             d.opType = TYPE_B32;
             types(d, TYPE_B32, TYPE_B32);
         }},
        {"ADD packed u32: no type step, plain values", 0x0301940401F00300ull, {},
         [](DecodedInstruction& d) {
             // Pack 5 skips the source type check, so a packed u32 decodes without messages and
             // its operands land as usual.
             d.pack = 5;
             d.opType = TYPE_U32;
             types(d, TYPE_U32, TYPE_U32);
             imm(d, 0, 0xF0);
             src(d, 1, KIND_REG, Sreg, 3);
             dst(d, 0, Sreg, 1);
         }},
        {"ADD packed b32: sources silent, destination checked", 0x0300D40001020300ull,
         {dstMsg("ADD/DIV/MAX/MIN/MUL/SUB")},
         [](DecodedInstruction& d) {
             // The packed b32 sources pass silently, while the destination check still refuses b32
             // and leaves the destination none.
             d.pack = 5;
             d.opType = TYPE_B32;
             types(d, TYPE_B32, TYPE_B32);
         }},
        {"FMA immediate source 0 refused, source 1 accepted", 0x0A03400604073F06ull,
         {srcMsg("FMA/NFMA")},
         [](DecodedInstruction& d) {
             types(d, TYPE_F32, TYPE_F32);
             // Only the refused immediate on slot 0 stays none; source 1, source 2 and the
             // destination are written.
             imm(d, 1, 0x3F);
             src(d, 2, KIND_REG, Sreg, 6);
             dst(d, 0, Sreg, 4);
         }},
        {"FLOOR immediate refused", 0x0903400401070000ull,
         {srcMsg("CEIL/FLOOR/FRACT/RINT/SQRT/TRUNC/NCOS/NEXP2/NLOG2/NRCP/NRSQRT/NSIN/NSQRT")},
         [](DecodedInstruction& d) {
             types(d, TYPE_F32, TYPE_F32);
             // FLOOR with an immediate source leaves slot 0 none but still writes the destination.
             dst(d, 0, Sreg, 1);
         }},
        {"CMP f32 immediate byte 0x3F: warning, bit pattern kept", 0x47001A1201023F00ull,
         {Wn("src1 with I-mode extend 8 bit (63) to floating point number in CMP, warp = 13, "
             "inst = 5116117841321541376.")},
         [](DecodedInstruction& d) {
             // The inst number in the warning is the word in decimal: 0x47001A1201023F00 is
             // 5116117841321541376, printed in decimal because decodeFrom leaves the stream in
             // dec. The warned byte stays on slot 1 unchanged.
             types(d, TYPE_F32, TYPE_B1);
             src(d, 0, KIND_REG, Sreg, 2);
             imm(d, 1, 0x3F);
             imm(d, 2, CMP_LT);
             dst(d, 0, Creg, 1);
         }},
        {"CMP u8 immediate and register refused", 0x4700020401050600ull,
         {E("illegal src0 data type: IMM, inst: 5116091392913114624 in CMP."),
          E("illegal src1 data type: REG, inst: 5116091392913114624 in CMP.")},
         [](DecodedInstruction& d) {
             // This CMP message names the operand kind (IMM or REG) and the word, unlike the group
             // messages. Both sources stay none, but the compare code and the Creg destination are
             // written.
             types(d, TYPE_U8, TYPE_B1);
             imm(d, 2, CMP_EQ);
             dst(d, 0, Creg, 1);
         }},
        {"CMP b32 destination refused", 0x4700CC0001050600ull, {dstMsg("CMP")},
         [](DecodedInstruction& d) {
             // A refused destination stays none while both register sources and the compare code
             // are kept.
             types(d, TYPE_U32, TYPE_B32);
             src(d, 0, KIND_REG, Sreg, 5);
             src(d, 1, KIND_REG, Sreg, 6);
             imm(d, 2, CMP_EQ);
         }},
        {"LDS index 4 not provided", 0x7301800804000000ull,
         {E("special value - GETDETECTEXCEPT is not support in LDS.")},
         [](DecodedInstruction& d) {
             // An unsupported index writes no base and no isMem. Only the index and the
             // destination remain.
             types(d, TYPE_U32, TYPE_U32);
             imm(d, 2, 4);
             dst(d, 0, Sreg, 8);
         }},
        {"LDS index 2 with dimension 3", 0x7301800802030000ull, {E("illegal dimension in LDS.")},
         [](DecodedInstruction& d) {
             // Dimension 3 is refused for index 2: isMem and the WGINFO base stay, but the slot 1
             // offset is not written.
             d.isMem = true;
             types(d, TYPE_U32, TYPE_U32);
             src(d, 0, KIND_REG, CLASS_SPECIAL, SPECIAL_WGINFO);
             imm(d, 2, 2);
             dst(d, 0, Sreg, 8);
         }},
        {"LDS index 26", 0x730180081A000000ull, {E("illegal index 26 in LDS.")},
         [](DecodedInstruction& d) {
             // An index outside the table keeps only the index on slot 2 and the destination.
             types(d, TYPE_U32, TYPE_U32);
             imm(d, 2, 26);
             dst(d, 0, Sreg, 8);
         }},
        {"LDS b32 destination", 0x7300C00818000000ull, {dstMsg("LDS")},
         [](DecodedInstruction& d) {
             types(d, TYPE_B32, TYPE_B32);
             // Only the b32 destination is refused; the group-base source for index 24 is kept.
             src(d, 0, KIND_REG, CLASS_SPECIAL, SPECIAL_GROUP_BASE);
             imm(d, 2, 24);
         }},
        {"MOV size code 6", 0x2D05800400000077ull, {srcMsg("MOV"), dstMsg("MOV")},
         [](DecodedInstruction&) {}},
        {"COMBINE source width 2", 0x2905000301000000ull, {srcMsg("COMBINE")},
         [](DecodedInstruction&) {}},
        {"COMBINE b64 into b64", 0x2902800301000000ull, {dstMsg("COMBINE")},
         [](DecodedInstruction& d) { d.srcType = TYPE_B64; }},
        {"EXPAND source width 0", 0x2A00000100000001ull, {srcMsg("EXPAND")},
         [](DecodedInstruction&) {}},
        {"EXPAND b64 into b64", 0x2A02800100000001ull, {dstMsg("EXPAND")},
         [](DecodedInstruction& d) { d.srcType = TYPE_B64; }},
        {"ADDI f16 with high bits: reported, immediate written", 0x9003000201013C00ull,
         {E("the immediate value is not f_16 type in ADDI/DIVI/MULI/SUBI .")},
         [](DecodedInstruction& d) {
             // Under f16 the bits above the low 16 are reported, yet the low 16 bits, 0x3C00, are
             // still written as the immediate.
             types(d, TYPE_F16, TYPE_F16);
             src(d, 0, KIND_REG, Sreg, 1);
             imm(d, 1, 0x3C00);
             dst(d, 0, Sreg, 2);
         }},
        {"ADDI f64: register, immediate and destination", 0x9003800201000005ull,
         {srcMsg("ADDI/DIVI/MULI/SUBI"), srcMsg("ADDI/DIVI/MULI/SUBI"), dstMsg("ADDI/DIVI/MULI/SUBI")},
         [](DecodedInstruction& d) { types(d, TYPE_F64, TYPE_F64); }},
        {"ANDI u32", 0x9401800201000005ull,
         {srcMsg("ANDI/ORI/XORI"), srcMsg("ANDI/ORI/XORI"), dstMsg("ANDI/ORI/XORI")},
         [](DecodedInstruction& d) { types(d, TYPE_U32, TYPE_U32); }},
        {"NOTI u32", 0x9701800200000005ull, {srcMsg("NOTI"), dstMsg("NOTI")},
         [](DecodedInstruction& d) { types(d, TYPE_U32, TYPE_U32); }},
        {"POPCOUNT u32: no destination message", 0x2001800304000000ull, {srcMsg("POPCOUNT")},
         [](DecodedInstruction& d) {
             // Refusing the source produces no destination message, because POPCOUNT writes its
             // u32 Sreg destination regardless of the source type.
             types(d, TYPE_U32, TYPE_U32);
             dst(d, 0, Sreg, 3);
         }},
        {"CLASS u32: destination stays a Creg", 0x340180060800C000ull, {srcMsg("CLASS")},
         [](DecodedInstruction& d) {
             // The source is refused, while the mask immediate on slot 1 and the Creg destination
             // are still written.
             types(d, TYPE_U32, 0);
             imm(d, 1, 3);
             dst(d, 0, Creg, 6);
         }},
        {"CVT b64 to b32", 0x4800C80003040000ull, {srcMsg("CVT"), dstMsg("CVT")},
         [](DecodedInstruction& d) { types(d, TYPE_B64, TYPE_B32); }},
        {"BITMASK b1: only the destination is checked", 0x24000C0201020000ull, {dstMsg("BITMASK")},
         [](DecodedInstruction& d) {
             // BITMASK checks only its destination, so both source immediates are written even
             // though b1 is refused there.
             types(d, TYPE_U32, TYPE_B1);
             imm(d, 0, 1);
             imm(d, 1, 2);
         }},
        {"ABS u8", 0x0200400001020000ull, {srcMsg("ABS/NEG"), dstMsg("ABS/NEG")},
         [](DecodedInstruction& d) {
             // ABS sets opType just as in the accepted ABS case, even when the type is refused.
             d.opType = TYPE_U8;
             types(d, TYPE_U8, TYPE_U8);
         }},
        {"MAD u8", 0x0C00400001020304ull,
         {srcMsg("MAD"), srcMsg("MAD"), srcMsg("MAD"), dstMsg("MAD")},
         [](DecodedInstruction& d) { types(d, TYPE_U8, TYPE_U8); }},
        {"BORROW f32", 0x0403400001020300ull,
         {srcMsg("BORROW/CARRY/MULHI/REM"), srcMsg("BORROW/CARRY/MULHI/REM"),
          dstMsg("BORROW/CARRY/MULHI/REM")},
         [](DecodedInstruction& d) { types(d, TYPE_F32, TYPE_F32); }},
        {"MUL24 u64", 0x1901C00001020300ull,
         {srcMsg("MUL24/MUL24HI"), srcMsg("MUL24/MUL24HI"), dstMsg("MUL24/MUL24HI")},
         [](DecodedInstruction& d) { types(d, TYPE_U64, TYPE_U64); }},
        {"MAD24 u64", 0x1701C00001020304ull,
         {srcMsg("MAD24/MAD24HI"), srcMsg("MAD24/MAD24HI"), srcMsg("MAD24/MAD24HI"),
          dstMsg("MAD24/MAD24HI")},
         [](DecodedInstruction& d) { types(d, TYPE_U64, TYPE_U64); }},
        {"COPYSIGN u32", 0x0701800001020300ull,
         {srcMsg("COPYSIGN"), srcMsg("COPYSIGN"), dstMsg("COPYSIGN")},
         [](DecodedInstruction& d) { types(d, TYPE_U32, TYPE_U32); }},
        {"CMOV u32: condition unchecked", 0x3301800001020304ull,
         {srcMsg("CMOV"), srcMsg("CMOV"), dstMsg("CMOV")},
         [](DecodedInstruction& d) {
             types(d, TYPE_U32, TYPE_U32);
             // The condition on slot 0 is not type-checked and stays Creg 2. The two checked
             // sources and the destination are refused.
             src(d, 0, KIND_REG, Creg, 2);
         }},
        {"SHL b32", 0x1B00C00102030000ull, {srcMsg("SHL/SHR"), srcMsg("SHL/SHR"), dstMsg("SHL/SHR")},
         [](DecodedInstruction& d) { types(d, TYPE_B32, TYPE_B32); }},
        {"XOR u32", 0x2101800102030000ull,
         {srcMsg("AND/OR/XOR"), srcMsg("AND/OR/XOR"), dstMsg("AND/OR/XOR")},
         [](DecodedInstruction& d) { types(d, TYPE_U32, TYPE_U32); }},
        {"NOT u32", 0x1E01800102000000ull, {srcMsg("NOT"), dstMsg("NOT")},
         [](DecodedInstruction& d) { types(d, TYPE_U32, TYPE_U32); }},
        {"BITREV u32", 0x2501800102000000ull, {srcMsg("BITREV"), dstMsg("BITREV")},
         [](DecodedInstruction& d) { types(d, TYPE_U32, TYPE_U32); }},
        {"FIRSTBIT b32: no destination message", 0x2700C00102000000ull, {srcMsg("FIRSTBIT/LASTBIT")},
         [](DecodedInstruction& d) {
             // The source check refuses b32, but the u32 Sreg destination is written without a
             // message.
             types(d, TYPE_B32, TYPE_U32);
             dst(d, 0, Sreg, 1);
         }},
        {"BITSELECT u32", 0x2601800102030400ull,
         {srcMsg("BITSELECT"), srcMsg("BITSELECT"), srcMsg("BITSELECT"), dstMsg("BITSELECT")},
         [](DecodedInstruction& d) { types(d, TYPE_U32, TYPE_U32); }},
        {"BITEXTRACT b32", 0x2200C00102030400ull,
         {srcMsg("BITEXTRACT"), srcMsg("BITEXTRACT"), srcMsg("BITEXTRACT"), dstMsg("BITEXTRACT")},
         [](DecodedInstruction& d) { types(d, TYPE_B32, TYPE_B32); }},
        {"BITINSERT b32", 0x2300C00102030405ull,
         {srcMsg("BITINSERT"), srcMsg("BITINSERT"), srcMsg("BITINSERT"), srcMsg("BITINSERT"),
          dstMsg("BITINSERT")},
         [](DecodedInstruction& d) { types(d, TYPE_B32, TYPE_B32); }},
        {"SQRT u32", 0x1401800001020000ull,
         {srcMsg("CEIL/FLOOR/FRACT/RINT/SQRT/TRUNC/NCOS/NEXP2/NLOG2/NRCP/NRSQRT/NSIN/NSQRT"),
          dstMsg("CEIL/FLOOR/FRACT/RINT/SQRT/TRUNC/NCOS/NEXP2/NLOG2/NRCP/NRSQRT/NSIN/NSQRT")},
         [](DecodedInstruction& d) { types(d, TYPE_U32, TYPE_U32); }},
    };
    return cases;
}

// Compares the whole bundle, the log text as the concatenation of the expected lines, and the
// report counts.
TEST(InstructionDecode, RefusalsPrintTheirLinesAndLeaveNoStaleOperand) {
    for (const Refusal& c : refusalCases()) {
        SCOPED_TRACE(c.name);
        const Captured got = decodeFrom(staleBundle(), c.word);
        DecodedInstruction want = baseline(c.word);
        c.expect(want);
        EXPECT_EQ(got.out, want) << "got:\n" << describe(got.out) << "want:\n" << describe(want);
        std::string lines;
        unsigned warnings = 0;
        for (const std::string& l : c.lines) {
            lines += l;
            // A bool adds 0 or 1, counting the expected lines tagged WARNING.
            warnings += l.find("[WARNING]") != std::string::npos;
        }
        EXPECT_EQ(got.log, lines);
        // Each expected line stands for exactly one counted diagnostic, so the two counters must
        // sum to the number of lines.
        EXPECT_EQ(got.report.errors + got.report.warnings, c.lines.size());
        EXPECT_EQ(got.report.warnings, warnings);
    }
}

TEST(InstructionDecode, NumbersFollowTheStreamFormatting) {
    // A stream left in hexadecimal by an earlier log line prints the opcode in
    // hexadecimal; the time column stays right-aligned in 12 columns.
    const Captured c = decodeFrom(staleBundle(), 0xC800000000000000ull, kWarp, std::ios_base::hex);
    // Opcode 200 prints as c8 in hex, while "10 ns" keeps its right-aligned 12-column padding.
    EXPECT_EQ(c.log, "       10 ns \x1b[1;31m[ERROR] (ID3): undefined OP code: c8\x1b[0m.\n");
}

TEST(InstructionDecode, SilentWithoutStreamButCounts) {
    DecodedInstruction d;
    // The ADD b32 word from the refusal table, decoded with a log that has no stream. No text can
    // be printed, yet the report still counts its three refusals.
    const DecodeReport r = decodeInstruction(d, true, 0, 0, 0x0300C00001028300ull, DecodeLog{});
    EXPECT_EQ(r.errors, 3u);
    EXPECT_EQ(r.warnings, 0u);
}

}  // namespace
