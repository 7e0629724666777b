// Instruction encoding of the SM: the 64-bit instruction word, its formats
// and field positions, the opcode table and every code that travels on the
// decoded-instruction bundle (types, register classes, source kinds,
// predicate modes, rounding, compare operations, memory types, segments,
// special registers and the special-value table of LDS).
//
// Every block that reads or builds instruction words or decoded fields uses
// the names below; no block spells these numbers out on its own.
#ifndef SM_INSTRUCTION_ENCODING_H
#define SM_INSTRUCTION_ENCODING_H

#include <cstdint>

namespace isa {

// ---------------------------------------------------------------------------
// Bit fields. Bits count from 0 (least significant) to 63; a field [hi:lo] is
// read as an unsigned number.
struct Field {
    unsigned hi;
    unsigned lo;
    constexpr unsigned width() const { return hi - lo + 1; }
    constexpr uint64_t mask() const {
        return width() >= 64 ? ~uint64_t(0) : ((uint64_t(1) << width()) - 1);
    }
    constexpr uint64_t get(uint64_t word) const { return (word >> lo) & mask(); }
    // The value placed at the field's position (bits above the width dropped).
    constexpr uint64_t put(uint64_t value) const { return (value & mask()) << lo; }
    constexpr bool fits(uint64_t value) const { return (value & ~mask()) == 0; }
};
constexpr Field bit(unsigned b) { return Field{b, b}; }

// ---------------------------------------------------------------------------
// Common fields of every instruction.
namespace common {
constexpr Field OPCODE{63, 56};
constexpr Field PRED_ENABLE = bit(55);
constexpr Field PRED_NEGATE = bit(54);
constexpr Field PRED_REG{53, 51};
}  // namespace common

// Predicate modes (ID_condMode). 1 never occurs.
enum CondMode : unsigned {
    COND_NONE = 0,     // not guarded
    COND_TRUE = 2,     // lanes guarded by the condition register
    COND_NEGATED = 3,  // lanes guarded by its complement
};

// ---------------------------------------------------------------------------
// Type codes (5 bits; ID_opType, ID_srcType, ID_dstType). 15 to 31 invalid.
enum TypeCode : unsigned {
    TYPE_B1 = 0,
    TYPE_U8 = 1,
    TYPE_U16 = 2,
    TYPE_B32 = 3,
    TYPE_B64 = 4,
    TYPE_B128 = 5,
    TYPE_U32 = 6,
    TYPE_U64 = 7,
    TYPE_S8 = 8,
    TYPE_S16 = 9,
    TYPE_S32 = 10,
    TYPE_S64 = 11,
    TYPE_F16 = 12,
    TYPE_F32 = 13,
    TYPE_F64 = 14,
};
constexpr unsigned TYPE_COUNT = 15;

// Register classes (2 bits; ID_srcClass, ID_dstClass). For a source of kind 2
// or 3, class 0 names a special register.
enum RegClass : unsigned {
    CLASS_NONE = 0,
    CLASS_SPECIAL = 0,
    Creg = 1,  // condition registers, one bit per lane, 0 to 7
    Sreg = 2,  // 32-bit registers
    Dreg = 3,  // 64-bit registers; a 128-bit operand n is the pair 2n, 2n+1
};
constexpr unsigned REG_NUMBER_MASK = 0x7F;  // register numbers are 7 bits
constexpr unsigned CREG_COUNT = 8;

// Source kinds (2 bits; ID_srcKind).
enum SrcKind : unsigned {
    KIND_NONE = 0,
    KIND_IMM = 1,
    KIND_REG = 2,
    KIND_REG_INV = 3,  // register read inverted by the operand collector
};

// Rounding codes (2 bits; ID_round).
enum RoundCode : unsigned {
    ROUND_NEAR_EVEN = 0,
    ROUND_ZERO = 1,
    ROUND_UP = 2,
    ROUND_DOWN = 3,
};

// Compare-operation codes (5 bits), delivered on source slot 2 of CMP.
enum CmpCode : unsigned {
    CMP_EQ = 0, CMP_NE = 1, CMP_LT = 2, CMP_LE = 3, CMP_GT = 4, CMP_GE = 5,
    CMP_EQU = 6, CMP_NEU = 7, CMP_LTU = 8, CMP_LEU = 9, CMP_GTU = 10, CMP_GEU = 11,
    CMP_NUM = 12, CMP_NAN = 13,
    CMP_SEQ = 14, CMP_SNE = 15, CMP_SLT = 16, CMP_SLE = 17, CMP_SGT = 18, CMP_SGE = 19,
    CMP_SGEU = 20, CMP_SEQU = 21, CMP_SNEU = 22, CMP_SLTU = 23, CMP_SLEU = 24,
    CMP_SNUM = 25, CMP_SNAN = 26, CMP_SGTU = 27,
};

// Operand byte: bit 7 selects an inverted register read, bits 6..0 the number.
constexpr unsigned OPERAND_INVERT_BIT = 7;
constexpr unsigned OPERAND_REG_MASK = 0x7F;

// ---------------------------------------------------------------------------
// Opcodes (bits [63:56]). 69 defined values; every other value is undefined.
enum Opcode : unsigned {
    OP_NOP = 0,
    OP_ABS = 2, OP_ADD = 3, OP_BORROW = 4, OP_CARRY = 5, OP_CEIL = 6,
    OP_COPYSIGN = 7, OP_DIV = 8, OP_FLOOR = 9, OP_FMA = 10, OP_FRACT = 11,
    OP_MAD = 12, OP_MAX = 13, OP_MIN = 14, OP_MUL = 15, OP_MULHI = 16,
    OP_NEG = 17, OP_REM = 18, OP_RINT = 19, OP_SQRT = 20, OP_SUB = 21,
    OP_TRUNC = 22, OP_MAD24 = 23, OP_MAD24HI = 24, OP_MUL24 = 25, OP_MUL24HI = 26,
    OP_SHL = 27, OP_SHR = 28, OP_AND = 29, OP_NOT = 30, OP_OR = 31,
    OP_POPCOUNT = 32, OP_XOR = 33, OP_BITEXTRACT = 34, OP_BITINSERT = 35,
    OP_BITMASK = 36, OP_BITREV = 37, OP_BITSELECT = 38, OP_FIRSTBIT = 39,
    OP_LASTBIT = 40, OP_COMBINE = 41, OP_EXPAND = 42,
    OP_MOV = 45,
    OP_CMOV = 51, OP_CLASS = 52, OP_NCOS = 53, OP_NEXP2 = 54, OP_NFMA = 55,
    OP_NLOG2 = 56, OP_NRCP = 57, OP_NRSQRT = 58, OP_NSIN = 59, OP_NSQRT = 60,
    OP_CMP = 71, OP_CVT = 72, OP_LD = 73, OP_ST = 74,
    OP_BRA = 95, OP_BARRIER = 96,
    OP_LDS = 115,
    OP_ADDI = 144, OP_DIVI = 145, OP_MULI = 146, OP_SUBI = 147,
    OP_ANDI = 148, OP_ORI = 149, OP_XORI = 150, OP_NOTI = 151,
    OP_EXIT = 154,
};
constexpr unsigned OPCODE_COUNT = 256;
constexpr unsigned DEFINED_OPCODE_COUNT = 69;

// Instruction formats.
enum Format : unsigned {
    FMT_UNDEFINED = 0,
    FMT_NO_OPERAND,
    FMT_ARITH,
    FMT_BITWISE,
    FMT_LONG_IMM,
    FMT_COMPARE,
    FMT_CONVERT,
    FMT_CLASS_TEST,
    FMT_MOVE,
    FMT_COMBINE_EXPAND,
    FMT_MEMORY,
    FMT_BRANCH,
    FMT_SPECIAL_VALUE,
};

// Opcode groups: the rows of the opcode table, named by their first mnemonic.
enum Group : unsigned {
    GRP_UNDEFINED = 0,
    GRP_NOP, GRP_ABS, GRP_ADD, GRP_BORROW, GRP_CEIL, GRP_COPYSIGN, GRP_FMA,
    GRP_MAD, GRP_MAD24, GRP_MUL24, GRP_CMOV,
    GRP_SHL, GRP_AND, GRP_NOT, GRP_POPCOUNT, GRP_BITMASK, GRP_BITREV,
    GRP_BITSELECT, GRP_BITEXTRACT, GRP_BITINSERT, GRP_FIRSTBIT,
    GRP_COMBINE, GRP_EXPAND, GRP_MOV, GRP_CLASS, GRP_CMP, GRP_CVT,
    GRP_LD, GRP_ST, GRP_BRA, GRP_BARRIER, GRP_LDS,
    GRP_ADDI, GRP_ANDI, GRP_NOTI, GRP_EXIT,
    GRP_COUNT
};

struct OpcodeInfo {
    Group group;
    Format format;
    const char* mnemonic;  // nullptr for an undefined opcode
};

namespace detail {
struct OpcodeTable {
    OpcodeInfo e[OPCODE_COUNT];
    constexpr OpcodeTable() : e{} {
        for (auto& x : e) x = OpcodeInfo{GRP_UNDEFINED, FMT_UNDEFINED, nullptr};
        e[OP_NOP] = {GRP_NOP, FMT_NO_OPERAND, "NOP"};
        e[OP_ABS] = {GRP_ABS, FMT_ARITH, "ABS"};
        e[OP_NEG] = {GRP_ABS, FMT_ARITH, "NEG"};
        e[OP_ADD] = {GRP_ADD, FMT_ARITH, "ADD"};
        e[OP_DIV] = {GRP_ADD, FMT_ARITH, "DIV"};
        e[OP_MAX] = {GRP_ADD, FMT_ARITH, "MAX"};
        e[OP_MIN] = {GRP_ADD, FMT_ARITH, "MIN"};
        e[OP_MUL] = {GRP_ADD, FMT_ARITH, "MUL"};
        e[OP_SUB] = {GRP_ADD, FMT_ARITH, "SUB"};
        e[OP_BORROW] = {GRP_BORROW, FMT_ARITH, "BORROW"};
        e[OP_CARRY] = {GRP_BORROW, FMT_ARITH, "CARRY"};
        e[OP_MULHI] = {GRP_BORROW, FMT_ARITH, "MULHI"};
        e[OP_REM] = {GRP_BORROW, FMT_ARITH, "REM"};
        e[OP_CEIL] = {GRP_CEIL, FMT_ARITH, "CEIL"};
        e[OP_FLOOR] = {GRP_CEIL, FMT_ARITH, "FLOOR"};
        e[OP_FRACT] = {GRP_CEIL, FMT_ARITH, "FRACT"};
        e[OP_RINT] = {GRP_CEIL, FMT_ARITH, "RINT"};
        e[OP_SQRT] = {GRP_CEIL, FMT_ARITH, "SQRT"};
        e[OP_TRUNC] = {GRP_CEIL, FMT_ARITH, "TRUNC"};
        e[OP_NCOS] = {GRP_CEIL, FMT_ARITH, "NCOS"};
        e[OP_NEXP2] = {GRP_CEIL, FMT_ARITH, "NEXP2"};
        e[OP_NLOG2] = {GRP_CEIL, FMT_ARITH, "NLOG2"};
        e[OP_NRCP] = {GRP_CEIL, FMT_ARITH, "NRCP"};
        e[OP_NRSQRT] = {GRP_CEIL, FMT_ARITH, "NRSQRT"};
        e[OP_NSIN] = {GRP_CEIL, FMT_ARITH, "NSIN"};
        e[OP_NSQRT] = {GRP_CEIL, FMT_ARITH, "NSQRT"};
        e[OP_COPYSIGN] = {GRP_COPYSIGN, FMT_ARITH, "COPYSIGN"};
        e[OP_FMA] = {GRP_FMA, FMT_ARITH, "FMA"};
        e[OP_NFMA] = {GRP_FMA, FMT_ARITH, "NFMA"};
        e[OP_MAD] = {GRP_MAD, FMT_ARITH, "MAD"};
        e[OP_MAD24] = {GRP_MAD24, FMT_ARITH, "MAD24"};
        e[OP_MAD24HI] = {GRP_MAD24, FMT_ARITH, "MAD24HI"};
        e[OP_MUL24] = {GRP_MUL24, FMT_ARITH, "MUL24"};
        e[OP_MUL24HI] = {GRP_MUL24, FMT_ARITH, "MUL24HI"};
        e[OP_CMOV] = {GRP_CMOV, FMT_ARITH, "CMOV"};
        e[OP_SHL] = {GRP_SHL, FMT_BITWISE, "SHL"};
        e[OP_SHR] = {GRP_SHL, FMT_BITWISE, "SHR"};
        e[OP_AND] = {GRP_AND, FMT_BITWISE, "AND"};
        e[OP_OR] = {GRP_AND, FMT_BITWISE, "OR"};
        e[OP_XOR] = {GRP_AND, FMT_BITWISE, "XOR"};
        e[OP_NOT] = {GRP_NOT, FMT_BITWISE, "NOT"};
        e[OP_POPCOUNT] = {GRP_POPCOUNT, FMT_BITWISE, "POPCOUNT"};
        e[OP_BITMASK] = {GRP_BITMASK, FMT_BITWISE, "BITMASK"};
        e[OP_BITREV] = {GRP_BITREV, FMT_BITWISE, "BITREV"};
        e[OP_BITSELECT] = {GRP_BITSELECT, FMT_BITWISE, "BITSELECT"};
        e[OP_BITEXTRACT] = {GRP_BITEXTRACT, FMT_BITWISE, "BITEXTRACT"};
        e[OP_BITINSERT] = {GRP_BITINSERT, FMT_BITWISE, "BITINSERT"};
        e[OP_FIRSTBIT] = {GRP_FIRSTBIT, FMT_BITWISE, "FIRSTBIT"};
        e[OP_LASTBIT] = {GRP_FIRSTBIT, FMT_BITWISE, "LASTBIT"};
        e[OP_COMBINE] = {GRP_COMBINE, FMT_COMBINE_EXPAND, "COMBINE"};
        e[OP_EXPAND] = {GRP_EXPAND, FMT_COMBINE_EXPAND, "EXPAND"};
        e[OP_MOV] = {GRP_MOV, FMT_MOVE, "MOV"};
        e[OP_CLASS] = {GRP_CLASS, FMT_CLASS_TEST, "CLASS"};
        e[OP_CMP] = {GRP_CMP, FMT_COMPARE, "CMP"};
        e[OP_CVT] = {GRP_CVT, FMT_CONVERT, "CVT"};
        e[OP_LD] = {GRP_LD, FMT_MEMORY, "LD"};
        e[OP_ST] = {GRP_ST, FMT_MEMORY, "ST"};
        e[OP_BRA] = {GRP_BRA, FMT_BRANCH, "BRA"};
        e[OP_BARRIER] = {GRP_BARRIER, FMT_NO_OPERAND, "BARRIER"};
        e[OP_LDS] = {GRP_LDS, FMT_SPECIAL_VALUE, "LDS"};
        e[OP_ADDI] = {GRP_ADDI, FMT_LONG_IMM, "ADDI"};
        e[OP_DIVI] = {GRP_ADDI, FMT_LONG_IMM, "DIVI"};
        e[OP_MULI] = {GRP_ADDI, FMT_LONG_IMM, "MULI"};
        e[OP_SUBI] = {GRP_ADDI, FMT_LONG_IMM, "SUBI"};
        e[OP_ANDI] = {GRP_ANDI, FMT_LONG_IMM, "ANDI"};
        e[OP_ORI] = {GRP_ANDI, FMT_LONG_IMM, "ORI"};
        e[OP_XORI] = {GRP_ANDI, FMT_LONG_IMM, "XORI"};
        e[OP_NOTI] = {GRP_NOTI, FMT_LONG_IMM, "NOTI"};
        e[OP_EXIT] = {GRP_EXIT, FMT_NO_OPERAND, "EXIT"};
    }
};
}  // namespace detail

inline constexpr detail::OpcodeTable OPCODE_TABLE{};

constexpr const OpcodeInfo& opcodeInfo(unsigned opcode) {
    return OPCODE_TABLE.e[opcode & 0xFF];
}
constexpr bool isDefinedOpcode(unsigned opcode) {
    return opcode < OPCODE_COUNT && opcodeInfo(opcode).group != GRP_UNDEFINED;
}

// ---------------------------------------------------------------------------
// Format field positions.

// Arithmetic format (opcodes 2 to 26, 51, 53 to 60).
namespace arith {
constexpr Field TYPE{50, 46};
constexpr Field PACK{45, 42};
constexpr Field ROUND{41, 40};
constexpr Field SAT = bit(39);
constexpr Field FTZ = bit(38);
constexpr Field IMM_FLAG[3] = {bit(34), bit(33), bit(32)};
constexpr Field DST{30, 24};
constexpr Field SRC[3] = {{23, 16}, {15, 8}, {7, 0}};
constexpr unsigned SOURCES = 3;
}  // namespace arith

// Bitwise format (opcodes 27 to 40).
namespace bitwise {
constexpr Field TYPE{50, 46};
constexpr Field IMM_FLAG[4] = {bit(43), bit(42), bit(41), bit(40)};
constexpr Field DST{38, 32};
constexpr Field SRC[4] = {{31, 24}, {23, 16}, {15, 8}, {7, 0}};
constexpr unsigned SOURCES = 4;
}  // namespace bitwise

// Long-immediate format (opcodes 144 to 151).
namespace longimm {
constexpr Field TYPE{50, 46};
constexpr Field ROUND{43, 42};  // ADDI group only
constexpr Field SAT = bit(41);   // ADDI group only
constexpr Field FTZ = bit(40);   // ADDI group only
constexpr Field DST{38, 32};
constexpr Field SRC{31, 24};     // the register source (not used by NOTI)
constexpr Field IMM{23, 0};
constexpr Field IMM_F16{15, 0};
constexpr Field IMM_F16_HIGH{23, 16};  // expected to be 0 for TYPE_F16
constexpr unsigned IMM_F32_SHIFT = 8;  // the upper 24 bits of a binary32
}  // namespace longimm

// Compare format (CMP).
namespace compare {
constexpr Field DST_TYPE{50, 46};
constexpr Field SRC_TYPE{45, 41};
constexpr Field OP{39, 35};
constexpr Field IMM_FLAG[2] = {bit(34), bit(33)};
constexpr Field FTZ = bit(32);
constexpr Field DST{30, 24};
constexpr Field SRC[2] = {{23, 16}, {15, 8}};
}  // namespace compare

// Convert format (CVT).
namespace convert {
constexpr Field DST_TYPE{50, 46};
constexpr Field SRC_TYPE{45, 41};
constexpr Field ROUND{40, 39};
constexpr Field SAT = bit(38);
constexpr Field FTZ = bit(37);
constexpr Field DST{30, 24};
constexpr Field SRC{23, 16};
}  // namespace convert

// Class-test format (CLASS).
namespace classtest {
constexpr Field TYPE{50, 46};
constexpr Field DST{38, 32};
constexpr Field SRC{31, 24};
constexpr Field MASK{23, 14};
}  // namespace classtest

// Move format (MOV).
namespace move {
constexpr Field IMM_FLAG = bit(50);
constexpr Field SIZE{49, 46};
constexpr Field DST{38, 32};
constexpr Field SRC{31, 24};
constexpr Field SRC_KIND = bit(31);
constexpr Field SRC_REG{30, 24};
constexpr Field IMM32{31, 0};
constexpr Field IMM16{15, 0};
constexpr Field IMM1{0, 0};
// Size codes 0 to 5; 6 to 15 are invalid.
enum SizeCode : unsigned {
    SIZE_B1 = 0, SIZE_U16 = 1, SIZE_B32 = 2, SIZE_B64 = 3, SIZE_S64 = 4, SIZE_B128 = 5,
};
constexpr unsigned SIZE_CODES = 6;
constexpr unsigned SIZE_TYPE[SIZE_CODES] = {TYPE_B1, TYPE_U16, TYPE_B32, TYPE_B64, TYPE_S64, TYPE_B128};
constexpr unsigned SIZE_CLASS[SIZE_CODES] = {Creg, Sreg, Sreg, Dreg, Dreg, Dreg};
}  // namespace move

// Combine and expand format (COMBINE, EXPAND). Width code c: 32 << c bits,
// type code TYPE_B32 + c.
namespace combine {
constexpr Field DST_WIDTH{50, 49};
constexpr Field SRC_WIDTH{48, 47};
constexpr Field DST{38, 32};
constexpr Field SRC[4] = {{31, 24}, {23, 16}, {15, 8}, {7, 0}};
// EXPAND destinations, in slot order.
constexpr Field EXPAND_DST[4] = {{38, 32}, {30, 24}, {22, 16}, {14, 8}};
constexpr Field EXPAND_SRC{7, 0};
enum WidthCode : unsigned { WIDTH_32 = 0, WIDTH_64 = 1, WIDTH_128 = 2 };
constexpr unsigned widthType(unsigned code) { return TYPE_B32 + code; }
}  // namespace combine

// Memory format (LD, ST).
namespace memory {
constexpr Field DATA_TYPE{50, 48};
constexpr Field ADDR_TYPE{47, 45};
constexpr Field SEGMENT{44, 42};
constexpr Field DATA_OPERAND{31, 24};  // ST: operand byte of the data register
constexpr Field DATA_KIND = bit(31);
constexpr Field DATA_REG{30, 24};      // ST source, LD destination
constexpr Field ABSOLUTE = bit(22);
constexpr Field ABS_ADDR{21, 0};
constexpr Field ADDR_KIND = bit(21);   // operand byte [21:14] of the address register
constexpr Field ADDR_REG{20, 14};
constexpr Field ADDR_OPERAND{21, 14};
constexpr Field OFFSET{13, 0};         // signed byte offset
}  // namespace memory

// Memory type codes (3 bits; bit 0 signed, bits 2..1 size 8/16/32/64).
enum MemType : unsigned {
    MEM_U8 = 0, MEM_S8 = 1, MEM_U16 = 2, MEM_S16 = 3,
    MEM_B32 = 4, MEM_S32 = 5, MEM_B64 = 6, MEM_S64 = 7,
};
constexpr unsigned MEM_TYPE_CODES = 8;
constexpr unsigned MEM_TYPE_TO_TYPE[MEM_TYPE_CODES] = {
    TYPE_U8, TYPE_S8, TYPE_U16, TYPE_S16, TYPE_B32, TYPE_S32, TYPE_B64, TYPE_S64};
// Register class of a data or address register of that memory type.
constexpr unsigned memTypeClass(unsigned code) { return (code & 7) >= MEM_B64 ? Dreg : Sreg; }

// Special registers (sources of kind 2 or 3 with class 0).
enum SpecialReg : unsigned {
    SPECIAL_GROUP_BASE = 0,     // group-segment base of the workgroup
    SPECIAL_KERNARG = 1,        // kernel-argument address
    SPECIAL_WGINFO = 2,         // address of the workgroup's wginfo_record
    SPECIAL_GLOBAL_BASE = 3,    // base of segment 1 (the global window)
    SPECIAL_SEG2_BASE = 4,
    SPECIAL_SEG5_BASE = 5,
    SPECIAL_SEG6_BASE = 6,
    SPECIAL_SEG7_BASE = 7,
    SPECIAL_SM_INDEX = 8,
    SPECIAL_WORKITEM_ID = 15,   // per lane: x [21:0], y [43:22], z [63:44]
};

// Segment field of LD and ST: 0 no segment (slot 3 the immediate 0), 1 to 7
// the special register that holds the segment's base.
enum Segment : unsigned {
    SEG_NONE = 0,
    SEG_GLOBAL = 1,
    SEG_2 = 2,
    SEG_KERNARG = 3,
    SEG_GROUP = 4,
    SEG_5 = 5,
    SEG_6 = 6,
    SEG_7 = 7,
};
constexpr unsigned SEGMENT_CODES = 8;
constexpr unsigned SEGMENT_SPECIAL_REG[SEGMENT_CODES] = {
    0 /* unused: no segment */, SPECIAL_GLOBAL_BASE, SPECIAL_SEG2_BASE, SPECIAL_KERNARG,
    SPECIAL_GROUP_BASE, SPECIAL_SEG5_BASE, SPECIAL_SEG6_BASE, SPECIAL_SEG7_BASE};

// Branch format (BRA). Offsets count instruction words relative to PC + 8.
namespace branch {
constexpr Field RECONV_FORM = bit(32);  // marker form: slot 1 holds 1
constexpr Field RECONV_OFFSET{31, 16};
constexpr Field TARGET_OFFSET{15, 0};
constexpr unsigned WORD_BYTES = 8;
}  // namespace branch

// Special-value format (LDS).
namespace special {
constexpr Field TYPE{50, 46};
constexpr Field DST{38, 32};
constexpr Field INDEX{31, 24};
constexpr Field DIM{23, 16};
}  // namespace special

constexpr unsigned INSTRUCTION_BYTES = 8;

// ---------------------------------------------------------------------------
// Special-value index table of LDS.
enum LdsIndex : unsigned {
    LDS_CLOCK = 0,                   // refused
    LDS_SM_INDEX = 1,
    LDS_WG_SIZE_CURRENT = 2,         // this workgroup's size per dimension
    LDS_NUM_DIMS = 3,                // number of dimensions
    LDS_GETDETECTEXCEPT = 4,         // refused
    LDS_GRID_GROUPS = 5,             // workgroups of the grid per dimension
    LDS_GRID_SIZE = 6,               // grid size per dimension
    LDS_LANE = 7,                    // lane number within the warp
    LDS_RECORD_WORD_7 = 8,           // wginfo_record word 7
    LDS_MAX_WARP = 9,                // the constant 47
    LDS_ZERO = 10,                   // the constant 0
    LDS_RECORD_WORDS_20 = 11,        // wginfo_record words 20 and 21
    LDS_RECORD_WORDS_22 = 12,        // wginfo_record words 22 and 23
    LDS_QUEUEID = 13,                // refused
    LDS_QUEUEPTR = 14,               // refused
    LDS_SERVICEQUEUEPTR = 15,        // refused
    LDS_WARP = 16,                   // the warp slot number
    LDS_WG_ID = 17,                  // the workgroup's id per dimension
    LDS_WG_SIZE = 18,                // the kernel's workgroup size per dimension
    LDS_WORKITEMABSID = 19,          // refused
    LDS_WORKITEMFLATABSID = 20,      // refused
    LDS_WORKITEMFLATID = 21,         // refused
    LDS_WORKITEM_ID = 22,            // the lane's work-item id in the dimension
    LDS_CURRENTWORKITEMFLATID = 23,  // refused
    LDS_GROUP_BASE = 24,
    LDS_KERNARG_BASE = 25,
};
constexpr unsigned LDS_INDEX_COUNT = 26;  // 26 to 255 are illegal
constexpr unsigned LDS_DIM_COUNT = 3;     // dimensions 0 x, 1 y, 2 z

// How one of source slots 0 and 1 is filled for an index.
enum LdsSlotRule : unsigned {
    LDS_SLOT_NOT_WRITTEN = 0,  // refused index
    LDS_SLOT_NONE,
    LDS_SLOT_SPECIAL,          // special register `value`
    LDS_SLOT_IMM,              // immediate `value`
    LDS_SLOT_IMM_BY_DIM,       // immediate `value` + 4 * dimension (dimension checked)
    LDS_SLOT_IMM_DIM,          // immediate: the dimension field, unchecked
    LDS_SLOT_IMM_WARP,         // immediate: the warp slot number of the fetch
};

struct LdsEntry {
    LdsSlotRule slot0;
    unsigned value0;
    LdsSlotRule slot1;
    unsigned value1;
    bool memory;           // read from the wginfo_record by the load/store unit
    const char* refusedName;  // name in the "not support" line, else nullptr
};

constexpr unsigned LDS_DIM_STRIDE = 4;  // bytes between the x, y, z words

constexpr LdsEntry LDS_TABLE[LDS_INDEX_COUNT] = {
    /* 0 */ {LDS_SLOT_NOT_WRITTEN, 0, LDS_SLOT_NOT_WRITTEN, 0, false, "CLOCK"},
    /* 1 */ {LDS_SLOT_SPECIAL, SPECIAL_SM_INDEX, LDS_SLOT_NONE, 0, false, nullptr},
    /* 2 */ {LDS_SLOT_SPECIAL, SPECIAL_WGINFO, LDS_SLOT_IMM_BY_DIM, 0, true, nullptr},
    /* 3 */ {LDS_SLOT_SPECIAL, SPECIAL_WGINFO, LDS_SLOT_IMM, 12, true, nullptr},
    /* 4 */ {LDS_SLOT_NOT_WRITTEN, 0, LDS_SLOT_NOT_WRITTEN, 0, false, "GETDETECTEXCEPT"},
    /* 5 */ {LDS_SLOT_SPECIAL, SPECIAL_WGINFO, LDS_SLOT_IMM_BY_DIM, 16, true, nullptr},
    /* 6 */ {LDS_SLOT_SPECIAL, SPECIAL_WGINFO, LDS_SLOT_IMM_BY_DIM, 32, true, nullptr},
    /* 7 */ {LDS_SLOT_NONE, 0, LDS_SLOT_NONE, 0, false, nullptr},
    /* 8 */ {LDS_SLOT_SPECIAL, SPECIAL_WGINFO, LDS_SLOT_IMM, 28, true, nullptr},
    /* 9 */ {LDS_SLOT_IMM, 47, LDS_SLOT_NONE, 0, false, nullptr},
    /* 10 */ {LDS_SLOT_IMM, 0, LDS_SLOT_NONE, 0, false, nullptr},
    /* 11 */ {LDS_SLOT_SPECIAL, SPECIAL_WGINFO, LDS_SLOT_IMM, 80, true, nullptr},
    /* 12 */ {LDS_SLOT_SPECIAL, SPECIAL_WGINFO, LDS_SLOT_IMM, 88, true, nullptr},
    /* 13 */ {LDS_SLOT_NOT_WRITTEN, 0, LDS_SLOT_NOT_WRITTEN, 0, false, "QUEUEID"},
    /* 14 */ {LDS_SLOT_NOT_WRITTEN, 0, LDS_SLOT_NOT_WRITTEN, 0, false, "QUEUEPTR"},
    /* 15 */ {LDS_SLOT_NOT_WRITTEN, 0, LDS_SLOT_NOT_WRITTEN, 0, false, "SERVICEQUEUEPTR"},
    /* 16 */ {LDS_SLOT_IMM_WARP, 0, LDS_SLOT_NONE, 0, false, nullptr},
    /* 17 */ {LDS_SLOT_SPECIAL, SPECIAL_WGINFO, LDS_SLOT_IMM_BY_DIM, 48, true, nullptr},
    /* 18 */ {LDS_SLOT_SPECIAL, SPECIAL_WGINFO, LDS_SLOT_IMM_BY_DIM, 64, true, nullptr},
    /* 19 */ {LDS_SLOT_NOT_WRITTEN, 0, LDS_SLOT_NOT_WRITTEN, 0, false, "WORKITEMABSID"},
    /* 20 */ {LDS_SLOT_NOT_WRITTEN, 0, LDS_SLOT_NOT_WRITTEN, 0, false, "WORKITEMFLATABSID"},
    /* 21 */ {LDS_SLOT_NOT_WRITTEN, 0, LDS_SLOT_NOT_WRITTEN, 0, false, "WORKITEMFLATID"},
    /* 22 */ {LDS_SLOT_SPECIAL, SPECIAL_WORKITEM_ID, LDS_SLOT_IMM_DIM, 0, false, nullptr},
    /* 23 */ {LDS_SLOT_NOT_WRITTEN, 0, LDS_SLOT_NOT_WRITTEN, 0, false, "CURRENTWORKITEMFLATID"},
    /* 24 */ {LDS_SLOT_SPECIAL, SPECIAL_GROUP_BASE, LDS_SLOT_NONE, 0, false, nullptr},
    /* 25 */ {LDS_SLOT_SPECIAL, SPECIAL_KERNARG, LDS_SLOT_NONE, 0, false, nullptr},
};

// Decoded-bundle geometry.
constexpr unsigned SRC_SLOTS = 4;
constexpr unsigned DST_SLOTS = 4;

}  // namespace isa

#endif  // SM_INSTRUCTION_ENCODING_H
