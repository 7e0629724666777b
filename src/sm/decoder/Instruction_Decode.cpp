/*
 * Turns one instruction word into a DecodedInstruction. decodeInstruction builds a Decoder for
 * each call; run stores the fields shared by all groups (valid, warp, PC, predicate, opcode),
 * looks up the opcode's group and hands off to one handler. Each handler sets the type and
 * rounding modifiers, fills the source slots (kind, class, register, immediate) and destination
 * slots, and checks operand types against the TypeRule table. Refused operands leave empty slots
 * and an error line. Errors and warnings are counted in report and, when the log has a stream,
 * printed as coloured lines.
 */
#include "sm/decoder/Instruction_Decode.h"

#include "common/general_module.h"

#include <cstring>
#include <iomanip>
#include <ostream>

namespace isa {

// Every field is compared, including srcReg and srcImm of slots whose kind makes them unused. The
// slot writers zero those fields, so two decodes of the same word compare equal.
bool DecodedInstruction::operator==(const DecodedInstruction& o) const {
    if (valid != o.valid || warp != o.warp || PC != o.PC || isMem != o.isMem ||
        ldNoSeg != o.ldNoSeg || opcode != o.opcode || pack != o.pack || opType != o.opType ||
        srcType != o.srcType || dstType != o.dstType || round != o.round || sat != o.sat ||
        ftz != o.ftz || condMode != o.condMode || condReg != o.condReg)
        return false;
    for (unsigned s = 0; s < SRC_SLOTS; ++s)
        if (srcKind[s] != o.srcKind[s] || srcClass[s] != o.srcClass[s] ||
            srcReg[s] != o.srcReg[s] || srcImm[s] != o.srcImm[s])
            return false;
    for (unsigned d = 0; d < DST_SLOTS; ++d)
        if (dstClass[d] != o.dstClass[d] || dstReg[d] != o.dstReg[d]) return false;
    return true;
}

namespace {

// Immediate fields are cut from the word and extended to 64 bits with the
// shared bit helpers.
uint64_t zeroExtend(uint64_t v, unsigned n) { return zeroExtension(v, n).to_uint64(); }
// Used for signed immediates: the signed byte forms, the 24-bit ADDI values of signed type, 32-bit
// MOV to S64, memory offsets and branch offsets.
uint64_t signExtend(uint64_t v, unsigned n) { return signExtension(v, n).to_uint64(); }

// One-hot bit of a type code, so a set of types is an OR of these bits; for example T(3) is 8.
constexpr uint32_t T(unsigned t) { return uint32_t(1) << t; }

// The types an opcode group accepts, per operand form.
enum ImmExt { IMM_REFUSED, IMM_ZX8, IMM_SX8, IMM_BIT };

// Each mask is a set of type codes built with T(). The type of an operand picks its form by
// membership: imm() checks the zero-extend, sign-extend and one-bit columns in that order, and
// regClass() checks Sreg, Dreg and Creg in that order, so a type listed twice takes the first
// match.
struct TypeRule {
    uint32_t immZx;  // immediates zero-extended from 8 bits
    uint32_t immSx;  // immediates sign-extended from 8 bits
    uint32_t immBit; // immediates of one bit (the lowest bit of the byte)
    uint32_t regS;   // register operands of class Sreg
    uint32_t regD;   // ... Dreg
    uint32_t regC;   // ... Creg
    bool packed;     // a nonzero pack field skips the type checks of the sources
    // Group names printed in the illegal-type messages.
    const char* label;

    // Type codes of 32 or more are in no mask, so such an operand is always refused.
    static bool has(uint32_t m, unsigned t) { return t < 32 && (m & T(t)); }
    ImmExt imm(unsigned t) const {
        if (has(immZx, t)) return IMM_ZX8;
        if (has(immSx, t)) return IMM_SX8;
        if (has(immBit, t)) return IMM_BIT;
        return IMM_REFUSED;
    }
    unsigned regClass(unsigned t) const {
        if (has(regS, t)) return Sreg;
        if (has(regD, t)) return Dreg;
        if (has(regC, t)) return Creg;
        return CLASS_NONE;
    }
};

constexpr uint32_t U32_U64 = T(TYPE_U32) | T(TYPE_U64);
constexpr uint32_t S32_S64 = T(TYPE_S32) | T(TYPE_S64);
constexpr uint32_t B32_B64 = T(TYPE_B32) | T(TYPE_B64);
constexpr uint32_t F16_F32 = T(TYPE_F16) | T(TYPE_F32);
// Puts every type code below 32 into a column, so that column never refuses.
constexpr uint32_t ALL_TYPES = 0xFFFFFFFFu;

// Rows of the type-rule table.
constexpr TypeRule RULE_ABS{U32_U64, S32_S64, 0, T(TYPE_U32) | T(TYPE_S32) | F16_F32,
                            T(TYPE_U64) | T(TYPE_S64) | T(TYPE_F64), 0, true, "ABS/NEG"};
// Same columns as ABS/NEG; only the label differs, and the sources are counted in arithmetic().
constexpr TypeRule RULE_ADD{RULE_ABS.immZx, RULE_ABS.immSx, 0, RULE_ABS.regS, RULE_ABS.regD, 0,
                            true, "ADD/DIV/MAX/MIN/MUL/SUB"};
constexpr TypeRule RULE_MAD{RULE_ABS.immZx, RULE_ABS.immSx, 0, RULE_ABS.regS, RULE_ABS.regD, 0,
                            true, "MAD"};
// Float types only, with empty immediate columns, so any immediate source of these groups is
// refused.
constexpr TypeRule RULE_CEIL{0, 0, 0, F16_F32, T(TYPE_F64), 0, false,
                             "CEIL/FLOOR/FRACT/RINT/SQRT/TRUNC/NCOS/NEXP2/NLOG2/NRCP/NRSQRT/NSIN/NSQRT"};
constexpr TypeRule RULE_BORROW{U32_U64, S32_S64, 0, T(TYPE_U32) | T(TYPE_S32),
                               T(TYPE_U64) | T(TYPE_S64), 0, true, "BORROW/CARRY/MULHI/REM"};
constexpr TypeRule RULE_MUL24{T(TYPE_U32), T(TYPE_S32), 0, T(TYPE_U32) | T(TYPE_S32), 0, 0, true,
                              "MUL24/MUL24HI"};
constexpr TypeRule RULE_MAD24{T(TYPE_U32), T(TYPE_S32), 0, T(TYPE_U32) | T(TYPE_S32), 0, 0, true,
                              "MAD24/MAD24HI"};
constexpr TypeRule RULE_COPYSIGN{0, 0, 0, F16_F32, T(TYPE_F64), 0, true, "COPYSIGN"};
// Zero-extended immediates are listed for every float type, but arithmetic() still refuses an
// immediate in slot 0 of FMA.
constexpr TypeRule RULE_FMA{F16_F32 | T(TYPE_F64), 0, 0, F16_F32, T(TYPE_F64), 0, true, "FMA/NFMA"};
// A B1 operand is a Creg register, or an immediate that keeps only the lowest bit of its byte.
constexpr TypeRule RULE_CMOV{B32_B64, 0, T(TYPE_B1), T(TYPE_B32), T(TYPE_B64), T(TYPE_B1), false,
                             "CMOV"};
constexpr TypeRule RULE_SHL{U32_U64, S32_S64, 0, T(TYPE_U32) | T(TYPE_S32),
                            T(TYPE_U64) | T(TYPE_S64), 0, false, "SHL/SHR"};
constexpr TypeRule RULE_AND{B32_B64, 0, T(TYPE_B1), T(TYPE_B32), T(TYPE_B64), T(TYPE_B1), false,
                            "AND/OR/XOR"};
constexpr TypeRule RULE_NOT{B32_B64, 0, T(TYPE_B1), T(TYPE_B32), T(TYPE_B64), T(TYPE_B1), false,
                            "NOT"};
constexpr TypeRule RULE_POPCOUNT{B32_B64, 0, 0, T(TYPE_B32), T(TYPE_B64), 0, false, "POPCOUNT"};
constexpr TypeRule RULE_BITREV{B32_B64, 0, 0, T(TYPE_B32), T(TYPE_B64), 0, false, "BITREV"};
constexpr TypeRule RULE_FIRSTBIT{U32_U64, S32_S64, 0, T(TYPE_U32) | T(TYPE_S32),
                                 T(TYPE_U64) | T(TYPE_S64), 0, false, "FIRSTBIT/LASTBIT"};
// BITMASK: sources are Sreg or zero-extended bytes whatever the type; the
// destination is B32 Sreg or B64 Dreg.
constexpr TypeRule RULE_BITMASK{ALL_TYPES, 0, 0, ALL_TYPES, 0, 0, false, "BITMASK"};
// Separate destination rule, because RULE_BITMASK puts every type into Sreg and would never refuse
// or pick Dreg.
constexpr TypeRule RULE_BITMASK_DST{0, 0, 0, T(TYPE_B32), T(TYPE_B64), 0, false, "BITMASK"};
constexpr TypeRule RULE_BITSELECT{B32_B64, 0, 0, T(TYPE_B32), T(TYPE_B64), 0, false, "BITSELECT"};
constexpr TypeRule RULE_BITEXTRACT{U32_U64, S32_S64, 0, T(TYPE_U32) | T(TYPE_S32),
                                   T(TYPE_U64) | T(TYPE_S64), 0, false, "BITEXTRACT"};
constexpr TypeRule RULE_BITINSERT{U32_U64, S32_S64, 0, T(TYPE_U32) | T(TYPE_S32),
                                  T(TYPE_U64) | T(TYPE_S64), 0, false, "BITINSERT"};
// Long-immediate groups: the immediate column is handled by longImmediate().
constexpr TypeRule RULE_ADDI{0, 0, 0, T(TYPE_U32) | T(TYPE_S32) | F16_F32,
                             T(TYPE_U64) | T(TYPE_S64), 0, false, "ADDI/DIVI/MULI/SUBI"};
// The immediate columns of the long-immediate groups stay empty; longImmediate() builds the
// immediate itself and uses only regClass() from these rules.
constexpr TypeRule RULE_ANDI{0, 0, 0, T(TYPE_B32), T(TYPE_B64), T(TYPE_B1), false, "ANDI/ORI/XORI"};
constexpr TypeRule RULE_NOTI_DST{0, 0, 0, T(TYPE_B32), T(TYPE_B64), T(TYPE_B1), false, "NOTI"};
constexpr TypeRule RULE_CLASS{0, 0, 0, F16_F32, T(TYPE_F64), 0, false, "CLASS"};
// Used for both ends of a conversion: the source type picks the source class and the destination
// type picks the destination class. For example, S16 to F64 reads an Sreg and writes a Dreg, and
// B1 uses a Creg.
constexpr TypeRule RULE_CVT{0, 0, 0,
                            T(TYPE_U8) | T(TYPE_U16) | T(TYPE_U32) | T(TYPE_S8) | T(TYPE_S16) |
                                T(TYPE_S32) | F16_F32,
                            T(TYPE_U64) | T(TYPE_S64) | T(TYPE_F64), T(TYPE_B1), false, "CVT"};
// Unsigned and float immediates are zero-extended, signed ones sign-extended, and B1 keeps one
// bit. The same rule classes the destination by the destination type, so a B1 result goes to a
// Creg.
constexpr TypeRule RULE_CMP{U32_U64 | F16_F32 | T(TYPE_F64), S32_S64, T(TYPE_B1),
                            T(TYPE_U32) | T(TYPE_S32) | F16_F32,
                            T(TYPE_U64) | T(TYPE_S64) | T(TYPE_F64), T(TYPE_B1), false, "CMP"};
// LDS results are written as U32 into an Sreg or U64 into a Dreg; any other type is an error.
constexpr TypeRule RULE_LDS_DST{0, 0, 0, T(TYPE_U32), T(TYPE_U64), 0, false, "LDS"};

// compare() warns when a nonzero immediate byte is extended as integer bits into one of these
// types.
constexpr uint32_t FLOAT_TYPES = F16_F32 | T(TYPE_F64);

// Decodes one word into a caller-owned DecodedInstruction. It holds references to that output and
// to the log, keeps the word constant, and gathers the counts of errors and warnings in report.
class Decoder {
public:
    Decoder(DecodedInstruction& id, uint64_t w, const DecodeLog& log) : id_(id), w_(w), log_(log) {}

    void run(bool valid, unsigned warp, uint64_t pc);
    DecodeReport report;

private:
    DecodedInstruction& id_;
    const uint64_t w_;
    const DecodeLog& log_;

    // Reads one field of the instruction word through the field's own get().
    uint64_t f(const Field& fld) const { return fld.get(w_); }

    // --- diagnostics -------------------------------------------------------
    template <class... Parts>
    void line(bool warning, bool periodAfterReset, const Parts&... parts) {
        // The count goes up before the stream check, so report stays accurate when no stream is
        // set.
        ++(warning ? report.warnings : report.errors);
        if (!log_.out) return;
        std::ostream& os = *log_.out;
        // Without a time callback the column is still 12 spaces wide, so messages stay aligned.
        const std::string t = log_.timeText ? log_.timeText() : std::string();
        // The stream's flags and fill are saved and restored around the padded time so the
        // caller's formatting survives.
        const std::ios_base::fmtflags flags = os.flags();
        const char fill = os.fill();
        os << std::right << std::setfill(' ') << std::setw(12) << t;
        os.flags(flags);
        os.fill(fill);
        // ANSI colour codes mark warnings blue and errors red; the colour is reset after the
        // message parts.
        os << ' ' << '\x1b' << (warning ? "[1;34m[WARNING] (ID" : "[1;31m[ERROR] (ID") << log_.smId
           << "): ";
        (os << ... << parts);
        os << '\x1b' << "[0m";
        // The optional period is written after the colour reset; only undefined() asks for it.
        if (periodAfterReset) os << '.';
        os << '\n';
    }
    template <class... Parts>
    void error(const Parts&... parts) { line(false, false, parts...); }
    template <class... Parts>
    void warning(const Parts&... parts) { line(true, false, parts...); }
    // Shared wording for refused operands; the label names the group of the rule.
    void srcMessage(const char* label) { error("illegal src data type in ", label, "."); }
    void dstMessage(const char* label) { error("illegal dst data type in ", label, "."); }

    // --- slot writers ------------------------------------------------------
    void srcNone(unsigned s) {
        // An empty slot zeroes its register and immediate as well, so the slot compares equal
        // whatever it held before.
        id_.srcKind[s] = KIND_NONE;
        id_.srcClass[s] = CLASS_NONE;
        id_.srcReg[s] = 0;
        id_.srcImm[s] = 0;
    }
    void srcImm(unsigned s, uint64_t v) {
        id_.srcKind[s] = KIND_IMM;
        id_.srcClass[s] = CLASS_NONE;
        id_.srcReg[s] = 0;
        id_.srcImm[s] = v;
    }
    // The register number is masked with REG_NUMBER_MASK before it is narrowed to a byte, so
    // computed numbers such as 2*n+1 cannot spill into higher bits.
    void srcReg(unsigned s, unsigned kind, unsigned cls, unsigned reg) {
        id_.srcKind[s] = uint8_t(kind);
        id_.srcClass[s] = uint8_t(cls);
        id_.srcReg[s] = uint8_t(reg & REG_NUMBER_MASK);
        id_.srcImm[s] = 0;
    }
    // A register named by an operand byte: bit 7 the inverted read.
    void srcByte(unsigned s, unsigned byte, unsigned cls) {
        // The register number is the byte's low bits under OPERAND_REG_MASK; the invert bit only
        // picks the kind.
        srcReg(s, (byte >> OPERAND_INVERT_BIT) & 1 ? KIND_REG_INV : KIND_REG, cls,
               byte & OPERAND_REG_MASK);
    }
    // Special registers are always read plain, never inverted.
    void srcSpecial(unsigned s, unsigned reg) { srcReg(s, KIND_REG, CLASS_SPECIAL, reg); }
    void dstSet(unsigned d, unsigned cls, unsigned reg) {
        id_.dstClass[d] = uint8_t(cls);
        id_.dstReg[d] = uint8_t(reg & REG_NUMBER_MASK);
    }
    void dstNone(unsigned d) { dstSet(d, CLASS_NONE, 0); }
    // Used by handlers that fill only some slots, so the rest start out empty.
    void allSlotsNone() {
        for (unsigned s = 0; s < SRC_SLOTS; ++s) srcNone(s);
        for (unsigned d = 0; d < DST_SLOTS; ++d) dstNone(d);
    }
    // Every handler calls this, so type, rounding, saturation, flush-to-zero, pack and opType
    // never keep values from an earlier decode of the same object. Only ABS and ADD pass pack and
    // opType.
    void modifiers(unsigned srcType, unsigned dstType, unsigned round = 0, bool sat = false,
                   bool ftz = false, unsigned pack = 0, unsigned opType = 0) {
        id_.srcType = uint8_t(srcType);
        id_.dstType = uint8_t(dstType);
        id_.round = uint8_t(round);
        id_.sat = sat;
        id_.ftz = ftz;
        id_.pack = uint8_t(pack);
        id_.opType = uint8_t(opType);
    }

    // IMM_BIT keeps bit 0 only, so byte 0xF3 gives 1; IMM_REFUSED falls to zero extension, but
    // callers check for it first.
    static uint64_t extend(unsigned byte, ImmExt e) {
        switch (e) {
        case IMM_SX8: return signExtend(byte, 8);
        case IMM_BIT: return byte & 1;
        default: return zeroExtend(byte, 8);
        }
    }

    // One source slot named by an operand byte and its immediate flag, typed by
    // the group's rule. `quiet` (a packed form) skips the message of a refusal.
    void typedSource(unsigned s, unsigned byte, bool imm, unsigned type, const TypeRule& rule,
                     bool quiet, bool immAllowed = true) {
        // An immediate is refused when the rule has no immediate column for the type or when the
        // caller forbids immediates in this slot. A refused slot is left empty; quiet also skips
        // the message, so nothing is counted.
        if (imm) {
            const ImmExt e = immAllowed ? rule.imm(type) : IMM_REFUSED;
            if (e == IMM_REFUSED) {
                if (!quiet) srcMessage(rule.label);
                srcNone(s);
                return;
            }
            srcImm(s, extend(byte, e));
            return;
        }
        // A register source takes its class from the type; a type with no class empties the slot.
        const unsigned cls = rule.regClass(type);
        if (cls == CLASS_NONE) {
            if (!quiet) srcMessage(rule.label);
            srcNone(s);
            return;
        }
        srcByte(s, byte, cls);
    }
    // Destination slot 0 classed by a rule; the other slots none.
    void typedDestination(unsigned reg, unsigned type, const TypeRule& rule) {
        // A destination refusal is always reported, even for packed forms; slot 0 is then left
        // empty.
        const unsigned cls = rule.regClass(type);
        if (cls == CLASS_NONE) {
            dstMessage(rule.label);
            dstNone(0);
        } else {
            dstSet(0, cls, reg);
        }
        for (unsigned d = 1; d < DST_SLOTS; ++d) dstNone(d);
    }
    // For groups whose destination class does not follow the operand type; no check is made.
    void fixedDestination(unsigned cls, unsigned reg) {
        dstSet(0, cls, reg);
        for (unsigned d = 1; d < DST_SLOTS; ++d) dstNone(d);
    }

    void undefined();
    void arithmetic(Group g);
    void cmov();
    void bitwiseGroup(Group g);
    void longImmediate(Group g);
    void classTest();
    void compare();
    void convert();
    void move();
    void combine();
    void expand();
    void memoryAccess(bool store);
    void branch();
    void pcOnly();
    void specialValue(unsigned warp);
};

void Decoder::run(bool valid, unsigned warp, uint64_t pc) {
    // An invalid word clears every field except PC, which keeps the value from the last valid
    // decode.
    if (!valid) {
        const uint64_t keptPC = id_.PC;
        id_ = DecodedInstruction{};
        id_.PC = keptPC;
        return;
    }
    id_.valid = true;
    // The warp number is cut to 6 bits, 0 to 63; for example, 70 becomes 6.
    id_.warp = uint8_t(warp & 0x3F);
    id_.PC = pc;
    // Without the enable bit the negate bit is ignored. condReg is stored whether or not
    // prediction is enabled.
    id_.condMode = uint8_t(f(common::PRED_ENABLE) ? (f(common::PRED_NEGATE) ? COND_NEGATED : COND_TRUE)
                                                  : COND_NONE);
    id_.condReg = uint8_t(f(common::PRED_REG));
    const unsigned opcode = unsigned(f(common::OPCODE));
    id_.opcode = uint8_t(opcode);
    // Cleared for every valid word because only memoryAccess() and specialValue() set them.
    id_.isMem = false;
    id_.ldNoSeg = false;

    // GRP_COUNT is not a real group; it is decoded as undefined, like GRP_UNDEFINED.
    const Group g = opcodeInfo(opcode).group;
    switch (g) {
    case GRP_UNDEFINED: undefined(); break;
    case GRP_NOP:
        modifiers(0, 0);
        allSlotsNone();
        break;
    case GRP_ABS: case GRP_ADD: case GRP_BORROW: case GRP_CEIL: case GRP_COPYSIGN:
    case GRP_FMA: case GRP_MAD: case GRP_MAD24: case GRP_MUL24:
        arithmetic(g);
        break;
    case GRP_CMOV: cmov(); break;
    case GRP_SHL: case GRP_AND: case GRP_NOT: case GRP_POPCOUNT: case GRP_BITMASK:
    case GRP_BITREV: case GRP_BITSELECT: case GRP_BITEXTRACT: case GRP_BITINSERT:
    case GRP_FIRSTBIT:
        bitwiseGroup(g);
        break;
    case GRP_ADDI: case GRP_ANDI: case GRP_NOTI: longImmediate(g); break;
    case GRP_CLASS: classTest(); break;
    case GRP_CMP: compare(); break;
    case GRP_CVT: convert(); break;
    case GRP_MOV: move(); break;
    case GRP_COMBINE: combine(); break;
    case GRP_EXPAND: expand(); break;
    case GRP_LD: memoryAccess(false); break;
    case GRP_ST: memoryAccess(true); break;
    case GRP_BRA: branch(); break;
    case GRP_BARRIER: case GRP_EXIT: pcOnly(); break;
    case GRP_LDS: specialValue(warp); break;
    case GRP_COUNT: undefined(); break;
    }
}

// Counted as an error; all slots are empty and the types are zero.
void Decoder::undefined() {
    modifiers(0, 0);
    allSlotsNone();
    line(false, true, "undefined OP code: ", unsigned(id_.opcode));
}

// Arithmetic groups other than CMOV.
void Decoder::arithmetic(Group g) {
    // Every arithmetic group reads the same field layout, so all fields are read up front, even
    // those the group ignores.
    const unsigned type = unsigned(f(arith::TYPE));
    const unsigned pack = unsigned(f(arith::PACK));
    const unsigned round = unsigned(f(arith::ROUND));
    const bool sat = f(arith::SAT);
    const bool ftz = f(arith::FTZ);

    const TypeRule* rule = nullptr;
    unsigned sources = 0;
    // Only ABS and ADD carry pack and opType. ABS drops round, sat and ftz, CEIL keeps round and
    // ftz but not sat, and BORROW, MUL24 and COPYSIGN keep only the types.
    switch (g) {
    case GRP_ABS:
        rule = &RULE_ABS; sources = 1;
        modifiers(type, type, 0, false, false, pack, type);
        break;
    case GRP_ADD:
        rule = &RULE_ADD; sources = 2;
        modifiers(type, type, round, sat, ftz, pack, type);
        break;
    case GRP_CEIL:
        rule = &RULE_CEIL; sources = 1;
        modifiers(type, type, round, false, ftz);
        break;
    case GRP_MAD: rule = &RULE_MAD; sources = 3; modifiers(type, type, round, sat, ftz); break;
    case GRP_MAD24: rule = &RULE_MAD24; sources = 3; modifiers(type, type, round, sat, ftz); break;
    case GRP_FMA: rule = &RULE_FMA; sources = 3; modifiers(type, type, round, sat, ftz); break;
    case GRP_BORROW: rule = &RULE_BORROW; sources = 2; modifiers(type, type); break;
    case GRP_MUL24: rule = &RULE_MUL24; sources = 2; modifiers(type, type); break;
    case GRP_COPYSIGN: rule = &RULE_COPYSIGN; sources = 2; modifiers(type, type); break;
    // Not reached from run(), which only sends the groups listed above.
    default: return;
    }
    // A packed form skips the type checks of the sources; its slots still get
    // the values a plain decode would give, or none, without a message.
    const bool quiet = rule->packed && pack != 0;
    // Slots at or past the group's source count are emptied; for example, ADD uses slots 0 and 1
    // and empties 2 and 3.
    for (unsigned s = 0; s < SRC_SLOTS; ++s) {
        if (s >= sources) {
            srcNone(s);
            continue;
        }
        // The first source of FMA must be a register; an immediate there is refused even though
        // RULE_FMA lists one.
        const bool immAllowed = !(g == GRP_FMA && s == 0);
        typedSource(s, unsigned(f(arith::SRC[s])), f(arith::IMM_FLAG[s]), type, *rule, quiet,
                    immAllowed);
    }
    // The destination is classed by the same type as the sources.
    typedDestination(unsigned(f(arith::DST)), type, *rule);
}

void Decoder::cmov() {
    const unsigned type = unsigned(f(arith::TYPE));
    // Sources and destination share the one type field, with no rounding or saturation.
    modifiers(type, type);
    // Source 0 is the per-lane condition: always a Creg, or the lowest bit.
    const unsigned b0 = unsigned(f(arith::SRC[0]));
    // The condition slot has no type check, so it never produces an error.
    if (f(arith::IMM_FLAG[0]))
        srcImm(0, b0 & 1);
    else
        srcByte(0, b0, Creg);
    // The two values to choose between go through RULE_CMOV with messages; slot 3 is always empty.
    for (unsigned s = 1; s < 3; ++s)
        typedSource(s, unsigned(f(arith::SRC[s])), f(arith::IMM_FLAG[s]), type, RULE_CMOV, false);
    srcNone(3);
    typedDestination(unsigned(f(arith::DST)), type, RULE_CMOV);
}

void Decoder::bitwiseGroup(Group g) {
    const unsigned type = unsigned(f(bitwise::TYPE));
    const unsigned dst = unsigned(f(bitwise::DST));
    const TypeRule* rule = nullptr;
    // A count of 1 holds for NOT, POPCOUNT, BITREV and FIRSTBIT.
    unsigned sources = 1;
    switch (g) {
    case GRP_SHL: rule = &RULE_SHL; sources = 2; break;
    case GRP_AND: rule = &RULE_AND; sources = 2; break;
    case GRP_NOT: rule = &RULE_NOT; break;
    case GRP_POPCOUNT: rule = &RULE_POPCOUNT; break;
    case GRP_BITREV: rule = &RULE_BITREV; break;
    case GRP_FIRSTBIT: rule = &RULE_FIRSTBIT; break;
    case GRP_BITMASK: rule = &RULE_BITMASK; sources = 2; break;
    case GRP_BITSELECT: rule = &RULE_BITSELECT; sources = 3; break;
    case GRP_BITEXTRACT: rule = &RULE_BITEXTRACT; sources = 3; break;
    case GRP_BITINSERT: rule = &RULE_BITINSERT; sources = 4; break;
    default: return;
    }
    // POPCOUNT and FIRSTBIT give a U32 count whatever the source type. BITMASK fixes its source
    // type to U32 and takes the field as its destination type.
    const bool countsBits = g == GRP_POPCOUNT || g == GRP_FIRSTBIT;
    if (countsBits)
        modifiers(type, TYPE_U32);
    else if (g == GRP_BITMASK)
        modifiers(TYPE_U32, type);
    else
        modifiers(type, type);

    for (unsigned s = 0; s < SRC_SLOTS; ++s) {
        if (s >= sources) {
            srcNone(s);
            continue;
        }
        const unsigned byte = unsigned(f(bitwise::SRC[s]));
        const bool imm = f(bitwise::IMM_FLAG[s]);
        // BITMASK sources skip the rule: an immediate byte is zero-extended and a register is
        // always an Sreg, so its sources never cause an error.
        if (g == GRP_BITMASK) {
            if (imm)
                srcImm(s, zeroExtend(byte, 8));
            else
                srcByte(s, byte, Sreg);
        } else {
            typedSource(s, byte, imm, type, *rule, false);
        }
    }
    // The count results go to an Sreg with no type check; BITMASK checks only its destination,
    // through RULE_BITMASK_DST.
    if (countsBits)
        fixedDestination(Sreg, dst);
    else if (g == GRP_BITMASK)
        typedDestination(dst, type, RULE_BITMASK_DST);
    else
        typedDestination(dst, type, *rule);
}

void Decoder::longImmediate(Group g) {
    const unsigned type = unsigned(f(longimm::TYPE));
    const unsigned dst = unsigned(f(longimm::DST));
    // The raw immediate field is read once and then cut per type below.
    const uint64_t raw = f(longimm::IMM);
    // Only ADDI, DIVI, MULI and SUBI take rounding, saturation and flush-to-zero; the bitwise
    // forms take only the type.
    if (g == GRP_ADDI)
        modifiers(type, type, unsigned(f(longimm::ROUND)), f(longimm::SAT), f(longimm::FTZ));
    else
        modifiers(type, type);

    // NOTI has no register source, so its only source is the long immediate in slot 0.
    const TypeRule& rule = g == GRP_ADDI ? RULE_ADDI : g == GRP_ANDI ? RULE_ANDI : RULE_NOTI_DST;
    // The long immediate: slot 1, or slot 0 for NOTI.
    const unsigned immSlot = g == GRP_NOTI ? 0 : 1;
    if (g != GRP_NOTI) {
        // The register source is always a register.
        const unsigned byte = unsigned(f(longimm::SRC));
        // Under RULE_ANDI a B1 source is a Creg; a type with no class gives an error and an empty
        // slot 0.
        const unsigned cls = rule.regClass(type);
        if (cls == CLASS_NONE) {
            srcMessage(rule.label);
            srcNone(0);
        } else {
            srcByte(0, byte, cls);
        }
    }
    bool accepted = true;
    uint64_t value = 0;
    // Integer types take 24 bits of the field, zero- or sign-extended by signedness. F16 reads its
    // own field and reports an error when the high part is nonzero, but the value is still used.
    // F32 shifts the raw field left by IMM_F32_SHIFT. Any other type, F64 included, is refused.
    if (g == GRP_ADDI) {
        switch (type) {
        case TYPE_U32: case TYPE_U64: value = zeroExtend(raw, 24); break;
        case TYPE_S32: case TYPE_S64: value = signExtend(raw, 24); break;
        case TYPE_F16:
            value = f(longimm::IMM_F16);
            if (f(longimm::IMM_F16_HIGH) != 0)
                error("the immediate value is not f_16 type in ADDI/DIVI/MULI/SUBI .");
            break;
        case TYPE_F32: value = raw << longimm::IMM_F32_SHIFT; break;
        default: accepted = false; break;
        }
    } else {
        // The bitwise forms take one bit for B1 and 24 zero-extended bits for B32 or B64; other
        // types are refused.
        switch (type) {
        case TYPE_B1: value = raw & 1; break;
        case TYPE_B32: case TYPE_B64: value = zeroExtend(raw, 24); break;
        default: accepted = false; break;
        }
    }
    if (accepted) {
        srcImm(immSlot, value);
    } else {
        srcMessage(rule.label);
        srcNone(immSlot);
    }
    // Every slot after the immediate is emptied.
    for (unsigned s = immSlot + 1; s < SRC_SLOTS; ++s) srcNone(s);
    // The destination is checked against the same rule as the source, so for NOTI it is the only
    // type check besides the immediate.
    typedDestination(dst, type, rule);
}

void Decoder::classTest() {
    const unsigned type = unsigned(f(classtest::TYPE));
    // The destination type is left at 0 because the result always goes to a Creg.
    modifiers(type, 0);
    const unsigned cls = RULE_CLASS.regClass(type);
    if (cls == CLASS_NONE) {
        srcMessage(RULE_CLASS.label);
        srcNone(0);
    } else {
        srcByte(0, unsigned(f(classtest::SRC)), cls);
    }
    // The MASK field is passed as it is, as an immediate in slot 1.
    srcImm(1, f(classtest::MASK));
    srcNone(2);
    srcNone(3);
    fixedDestination(Creg, unsigned(f(classtest::DST)));
}

void Decoder::compare() {
    // Source and destination types are separate fields, and both are checked against RULE_CMP.
    const unsigned srcType = unsigned(f(compare::SRC_TYPE));
    const unsigned dstType = unsigned(f(compare::DST_TYPE));
    modifiers(srcType, dstType, 0, false, f(compare::FTZ));
    for (unsigned s = 0; s < 2; ++s) {
        const unsigned byte = unsigned(f(compare::SRC[s]));
        if (f(compare::IMM_FLAG[s])) {
            const ImmExt e = RULE_CMP.imm(srcType);
            if (e == IMM_REFUSED) {
                // Errors here name the slot and print the whole word, unlike the shared
                // srcMessage.
                error("illegal src", s, " data type: IMM, inst: ", w_, " in CMP.");
                srcNone(s);
                continue;
            }
            // Float compares extend the byte as integer bits, not as a float value. A nonzero byte
            // still gets a warning, which is counted, and the slot is filled anyway.
            if (TypeRule::has(FLOAT_TYPES, srcType) && byte != 0)
                warning("src", s, " with I-mode extend 8 bit (", byte,
                        ") to floating point number in CMP, warp = ", unsigned(id_.warp),
                        ", inst = ", w_, ".");
            srcImm(s, extend(byte, e));
        } else {
            const unsigned cls = RULE_CMP.regClass(srcType);
            if (cls == CLASS_NONE) {
                error("illegal src", s, " data type: REG, inst: ", w_, " in CMP.");
                srcNone(s);
                continue;
            }
            srcByte(s, byte, cls);
        }
    }
    // The comparison operator is passed as an immediate in slot 2.
    srcImm(2, f(compare::OP));
    srcNone(3);
    typedDestination(unsigned(f(compare::DST)), dstType, RULE_CMP);
}

void Decoder::convert() {
    const unsigned srcType = unsigned(f(convert::SRC_TYPE));
    const unsigned dstType = unsigned(f(convert::DST_TYPE));
    modifiers(srcType, dstType, unsigned(f(convert::ROUND)), f(convert::SAT), f(convert::FTZ));
    // Only one source; its class follows the source type, while the destination class follows the
    // destination type through the same rule.
    const unsigned cls = RULE_CVT.regClass(srcType);
    if (cls == CLASS_NONE) {
        srcMessage(RULE_CVT.label);
        srcNone(0);
    } else {
        srcByte(0, unsigned(f(convert::SRC)), cls);
    }
    for (unsigned s = 1; s < SRC_SLOTS; ++s) srcNone(s);
    typedDestination(unsigned(f(convert::DST)), dstType, RULE_CVT);
}

void Decoder::move() {
    // The size code indexes move::SIZE_TYPE and move::SIZE_CLASS, which give the type and register
    // class used below.
    const unsigned size = unsigned(f(move::SIZE));
    const bool imm = f(move::IMM_FLAG);
    const unsigned dst = unsigned(f(move::DST));
    // An out-of-range size gives two errors, one for the source and one for the destination.
    if (size >= move::SIZE_CODES) {
        // Neither types nor operands of an invalid size survive.
        modifiers(0, 0);
        allSlotsNone();
        error("illegal src data type in MOV.");
        error("illegal dst data type in MOV.");
        return;
    }
    const unsigned type = move::SIZE_TYPE[size];
    const unsigned cls = move::SIZE_CLASS[size];
    // B128 moves use a pair of Dregs: register field n names Dregs 2n and 2n+1, so n = 3 gives 6
    // and 7.
    const bool pair = size == move::SIZE_B128;
    modifiers(type, type);
    if (imm) {
        uint64_t value = 0;
        switch (size) {
        // The immediate width follows the size: one bit for B1, 16 bits for U16, 32 bits
        // sign-extended for S64, and 32 bits taken as they are otherwise.
        case move::SIZE_B1: value = f(move::IMM1); break;
        case move::SIZE_U16: value = f(move::IMM16); break;
        case move::SIZE_S64: value = signExtend(f(move::IMM32), 32); break;
        default: value = f(move::IMM32); break;
        }
        srcImm(0, value);
        // The upper half of a B128 immediate is always zero.
        if (pair)
            srcImm(1, 0);
        else
            srcNone(1);
    } else {
        // MOV takes the invert flag from its own field, not from bit 7 of an operand byte.
        const unsigned kind = f(move::SRC_KIND) ? KIND_REG_INV : KIND_REG;
        const unsigned n = unsigned(f(move::SRC_REG));
        if (pair) {
            srcReg(0, kind, Dreg, 2 * n);
            srcReg(1, kind, Dreg, 2 * n + 1);
        } else {
            srcReg(0, kind, cls, n);
            srcNone(1);
        }
    }
    srcNone(2);
    srcNone(3);
    if (pair) {
        dstSet(0, Dreg, 2 * dst);
        dstSet(1, Dreg, 2 * dst + 1);
    } else {
        dstSet(0, cls, dst);
        dstNone(1);
    }
    dstNone(2);
    dstNone(3);
}

void Decoder::combine() {
    const unsigned sw = unsigned(f(combine::SRC_WIDTH));
    const unsigned dw = unsigned(f(combine::DST_WIDTH));
    modifiers(0, 0);
    // Slots are cleared first, so a failed width check leaves an instruction with empty operands.
    allSlotsNone();
    if (sw != combine::WIDTH_32 && sw != combine::WIDTH_64) {
        error("illegal src data type in COMBINE.");
        return;
    }
    // The source type is kept even when the destination width then fails.
    id_.srcType = uint8_t(combine::widthType(sw));
    // Allowed pairs are 32 to 64, 32 to 128 and 64 to 128.
    const bool ok = (sw == combine::WIDTH_32 && (dw == combine::WIDTH_64 || dw == combine::WIDTH_128)) ||
                    (sw == combine::WIDTH_64 && dw == combine::WIDTH_128);
    if (!ok) {
        error("illegal dst data type in COMBINE.");
        return;
    }
    id_.dstType = uint8_t(combine::widthType(dw));
    // Parts: 64 / 32 = 2, 128 / 32 = 4, 128 / 64 = 2.
    const unsigned parts = 1u << (dw - sw);
    // 32-bit parts are Sregs and 64-bit parts are Dregs; each source byte keeps its own invert
    // bit.
    const unsigned cls = sw == combine::WIDTH_32 ? Sreg : Dreg;
    for (unsigned s = 0; s < parts; ++s) srcByte(s, unsigned(f(combine::SRC[s])), cls);
    const unsigned m = unsigned(f(combine::DST));
    // A 128-bit result is the Dreg pair 2m and 2m+1; a 64-bit result is Dreg m.
    if (dw == combine::WIDTH_128) {
        dstSet(0, Dreg, 2 * m);
        dstSet(1, Dreg, 2 * m + 1);
    } else {
        dstSet(0, Dreg, m);
    }
}

void Decoder::expand() {
    const unsigned sw = unsigned(f(combine::SRC_WIDTH));
    const unsigned dw = unsigned(f(combine::DST_WIDTH));
    modifiers(0, 0);
    // The reverse of combine(): one wide source is split into narrower destinations; failures
    // leave the slots empty.
    allSlotsNone();
    if (sw != combine::WIDTH_64 && sw != combine::WIDTH_128) {
        error("illegal src data type in EXPAND.");
        return;
    }
    id_.srcType = uint8_t(combine::widthType(sw));
    // Allowed pairs are 64 to 32, 128 to 32 and 128 to 64.
    const bool ok = (sw == combine::WIDTH_64 && dw == combine::WIDTH_32) ||
                    (sw == combine::WIDTH_128 && (dw == combine::WIDTH_32 || dw == combine::WIDTH_64));
    if (!ok) {
        error("illegal dst data type in EXPAND.");
        return;
    }
    id_.dstType = uint8_t(combine::widthType(dw));
    const unsigned byte = unsigned(f(combine::EXPAND_SRC));
    // A 64-bit source is one Dreg. A 128-bit source is the Dreg pair 2n and 2n+1, and both halves
    // take the byte's invert bit.
    if (sw == combine::WIDTH_64) {
        srcByte(0, byte, Dreg);
    } else {
        const unsigned n = byte & OPERAND_REG_MASK;
        const unsigned kind = (byte >> OPERAND_INVERT_BIT) & 1 ? KIND_REG_INV : KIND_REG;
        srcReg(0, kind, Dreg, 2 * n);
        srcReg(1, kind, Dreg, 2 * n + 1);
    }
    // One destination per part, each from its own field; for example, 128 to 32 fills four Sreg
    // slots.
    const unsigned parts = 1u << (sw - dw);
    const unsigned cls = dw == combine::WIDTH_32 ? Sreg : Dreg;
    for (unsigned d = 0; d < parts; ++d) dstSet(d, cls, unsigned(f(combine::EXPAND_DST[d])));
}

void Decoder::memoryAccess(bool store) {
    const unsigned dataType = unsigned(f(memory::DATA_TYPE));
    const unsigned addrType = unsigned(f(memory::ADDR_TYPE));
    const unsigned segment = unsigned(f(memory::SEGMENT));
    // Memory type codes go through MEM_TYPE_TO_TYPE: the address type becomes srcType and the data
    // type becomes dstType.
    modifiers(MEM_TYPE_TO_TYPE[addrType], MEM_TYPE_TO_TYPE[dataType]);
    id_.isMem = true;
    // Set only for loads with no segment.
    id_.ldNoSeg = !store && segment == SEG_NONE;
    const unsigned dataReg = unsigned(f(memory::DATA_REG));

    // A store carries its data register in slot 0. A load leaves slot 0 empty and uses the same
    // register number as its destination.
    if (store)
        srcReg(0, f(memory::DATA_KIND) ? KIND_REG_INV : KIND_REG, memTypeClass(dataType), dataReg);
    else
        srcNone(0);
    // Absolute addresses are an immediate in slot 1. Otherwise slot 1 is the base register and
    // slot 2 the offset, sign-extended from the OFFSET field's width.
    if (f(memory::ABSOLUTE)) {
        srcImm(1, f(memory::ABS_ADDR));
        srcNone(2);
    } else {
        srcReg(1, f(memory::ADDR_KIND) ? KIND_REG_INV : KIND_REG, memTypeClass(addrType),
               unsigned(f(memory::ADDR_REG)));
        srcImm(2, signExtend(f(memory::OFFSET), memory::OFFSET.width()));
    }
    // With no segment, slot 3 is the immediate 0; otherwise it reads the special register that
    // SEGMENT_SPECIAL_REG names for the segment.
    if (segment == SEG_NONE)
        srcImm(3, 0);
    else
        srcSpecial(3, SEGMENT_SPECIAL_REG[segment]);

    if (store) {
        for (unsigned d = 0; d < DST_SLOTS; ++d) dstNone(d);
    } else {
        fixedDestination(memTypeClass(dataType), dataReg);
    }
}

void Decoder::branch() {
    modifiers(0, 0);
    // Slot 0 carries the branch's own PC so the target can be formed from it.
    srcImm(0, id_.PC);
    // The reconvergence form puts the marker 1 in slot 1 instead of a target. Offsets count words:
    // a field of -2 gives -2 * WORD_BYTES, held as a two's-complement 64-bit value.
    if (f(branch::RECONV_FORM))
        srcImm(1, 1);
    else
        srcImm(1, signExtend(f(branch::TARGET_OFFSET), 16) * branch::WORD_BYTES);
    srcImm(2, signExtend(f(branch::RECONV_OFFSET), 16) * branch::WORD_BYTES);
    srcNone(3);
    for (unsigned d = 0; d < DST_SLOTS; ++d) dstNone(d);
}

void Decoder::pcOnly() {
    // Barrier and exit carry only their PC, in slot 0.
    modifiers(0, 0);
    allSlotsNone();
    srcImm(0, id_.PC);
}

void Decoder::specialValue(unsigned warp) {
    const unsigned type = unsigned(f(special::TYPE));
    const unsigned index = unsigned(f(special::INDEX));
    const unsigned dim = unsigned(f(special::DIM));
    modifiers(type, type);
    // An index past the table gives an error. Slots 2 and 3 and the destination are still filled
    // below.
    if (index >= LDS_INDEX_COUNT) {
        srcNone(0);
        srcNone(1);
        error("illegal index ", index, " in LDS.");
    } else {
        const LdsEntry& e = LDS_TABLE[index];
        // The table entry decides whether the instruction counts as a memory access.
        id_.isMem = e.memory;
        if (e.refusedName) {
            srcNone(0);
            srcNone(1);
            error("special value - ", e.refusedName, " is not support in LDS.");
        } else {
            const LdsSlotRule rules[2] = {e.slot0, e.slot1};
            const unsigned values[2] = {e.value0, e.value1};
            // Each of the first two slots follows its own rule from the entry; unknown rules leave
            // the slot empty.
            for (unsigned s = 0; s < 2; ++s) {
                switch (rules[s]) {
                case LDS_SLOT_SPECIAL: srcSpecial(s, values[s]); break;
                case LDS_SLOT_IMM: srcImm(s, values[s]); break;
                case LDS_SLOT_IMM_WARP: srcImm(s, warp & 0x3F); break;
                case LDS_SLOT_IMM_DIM: srcImm(s, dim); break;
                // The value steps by LDS_DIM_STRIDE per dimension: dim 2 gives value + 2 *
                // LDS_DIM_STRIDE. A dimension at or past LDS_DIM_COUNT gives an error and an empty
                // slot.
                case LDS_SLOT_IMM_BY_DIM:
                    if (dim < LDS_DIM_COUNT) {
                        srcImm(s, values[s] + LDS_DIM_STRIDE * dim);
                    } else {
                        error("illegal dimension in LDS.");
                        srcNone(s);
                    }
                    break;
                default: srcNone(s); break;
                }
            }
        }
    }
    // The index is passed in slot 2 even when it was refused.
    srcImm(2, index);
    srcNone(3);
    typedDestination(unsigned(f(special::DST)), type, RULE_LDS_DST);
}

}  // namespace

DecodeReport decodeInstruction(DecodedInstruction& id, bool valid, unsigned warp, uint64_t pc,
                               uint64_t inst, const DecodeLog& log) {
    // A fresh Decoder for each call, so report counts only this word's errors and warnings.
    Decoder d(id, inst, log);
    d.run(valid, warp, pc);
    return d.report;
}

}  // namespace isa
