// The single-cycle operations of the execution unit: add and subtract,
// rounding to integral values, minimum and maximum, sign and class, logic
// and shifts, bit fields, data movement and special values.
//
// Each operation is split in two: a per-lane computation on explicit
// operands (lane...), and the operation itself, which runs that computation
// over the lanes inside the frame of the single-cycle path.
#include <cmath>

#include "common/general_module.h"
#include "sm/execution_unit/Float_Format.h"
#include "sm/decoder/Instruction_Encoding.h"
#include "sm/execution_unit/SM_Execution_Unit.h"

namespace {

// Implements the per-lane arithmetic, rounding, comparison, bit-field and data-movement work of
// the execution unit's single-cycle path, with a few shared constants and helpers at the top. Each
// lane function returns nullptr on success, NO_CASE when the type is not one it handles, or a
// message string. laneDone turns that result into the boolean the frame expects, and sends
// messages to errorLine. One-result operations go through slot0Lanes, which passes each lane's
// current dst0 word in and writes it back; COMBINE, EXPAND and MOV use multiSlotLanes to fill up
// to four result registers. Floating-point lane code reads the unit's split fields, so
// floatingBinary or floatingBinary_2 must run on the lane's operand before splitFieldsA or
// splitFieldsB reads it.
constexpr uint64_t ALL_ONES = ~uint64_t(0);
constexpr uint64_t LOW32 = 0xFFFFFFFFull;

constexpr uint64_t lowBits(unsigned n) { return float_format::lowMask(n); }

using float_format::FloatFormat;

// Returns null for any type without a floating-point layout; isFloatType and every float path
// below rely on that null to reject integer and bit types.
const FloatFormat* floatLayout(unsigned type) { return float_format::formatOf(type); }

bool isFloatType(unsigned type) { return floatLayout(type) != nullptr; }

bool isSubtraction(unsigned opcode) { return opcode == isa::OP_SUB || opcode == isa::OP_SUBI; }

// Moves bit i to bit n-1-i and drops every bit at or above n. For example, v = 0b0011 with n = 4
// gives 0b1100.
uint64_t reverseBits(uint64_t v, unsigned n) {
    uint64_t r = 0;
    for (unsigned i = 0; i < n; ++i) r |= ((v >> i) & 1) << (n - 1 - i);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Add and subtract

// Sign, biased exponent and fraction of the last split value in the format
// of `type` (f16, f32 or f64): set A (floatingBinary), set B
// (floatingBinary_2).
void SM_Execution_Unit::splitFieldsA(unsigned type, bool& s, uint64_t& e, uint64_t& f) const {
    // Any type other than F16 or F32 reads the f64 set, so callers must first make sure the type
    // really is a float type.
    if (type == isa::TYPE_F16) {
        s = sign16; e = exp16.to_uint64(); f = frac16.to_uint64();
    } else if (type == isa::TYPE_F32) {
        s = sign32; e = exp32.to_uint64(); f = frac32.to_uint64();
    } else {
        s = sign64; e = exp64.to_uint64(); f = frac64.to_uint64();
    }
}

// Same selection as splitFieldsA, but it reads the second set, which is filled by floatingBinary_2
// from the second operand.
void SM_Execution_Unit::splitFieldsB(unsigned type, bool& s, uint64_t& e, uint64_t& f) const {
    if (type == isa::TYPE_F16) {
        s = sign16_2; e = exp16_2.to_uint64(); f = frac16_2.to_uint64();
    } else if (type == isa::TYPE_F32) {
        s = sign32_2; e = exp32_2.to_uint64(); f = frac32_2.to_uint64();
    } else {
        s = sign64_2; e = exp64_2.to_uint64(); f = frac64_2.to_uint64();
    }
}

// Computes the wrapped sum or difference first, then applies saturation using only the top bits of
// the operands and of the raw result. Any type that is not a 32- or 64-bit integer returns NO_CASE
// before dst is touched.
const char* SM_Execution_Unit::laneAddSubInt(unsigned opcode, unsigned type, bool sat, uint64_t a,
                                             uint64_t b, uint64_t& dst) {
    const bool sub = isSubtraction(opcode);
    unsigned top;  // index of the sign bit: 31 or 63
    uint64_t r;
    switch (type) {
        case isa::TYPE_U32:
        case isa::TYPE_S32: {
            top = 31;
            // ADD clears the upper half; SUB, ADDI and SUBI leave it as the
            // lane's result word held it.
            uint64_t upper = opcode == isa::OP_ADD ? 0 : (dst & ~LOW32);
            // r keeps only the low word so that bit 31 can serve as the result's sign or carry bit
            // in the saturation tests below.
            r = ((sub ? (a - b) : (a + b)) & LOW32);
            dst = upper | r;
            break;
        }
        case isa::TYPE_U64:
        case isa::TYPE_S64:
            top = 63;
            r = sub ? (a - b) : (a + b);
            dst = r;
            break;
        default: return NO_CASE;
    }
    if (!sat) return nullptr;

    // For 32-bit types, a and b are not masked, so only their bit 31 matters here, just as for r.
    const bool sa = (a >> top) & 1, sb = (b >> top) & 1, sr = (r >> top) & 1;
    const bool is32 = top == 31;
    const bool isSigned = type == isa::TYPE_S32 || type == isa::TYPE_S64;
    if (!isSigned) {
        // Example for U32: a = 0xFFFFFFFF and b = 1 give r = 0, with sa = 1 and sr = 0, so a carry
        // is detected and the result becomes 0xFFFFFFFF. For a borrow, a = 0 and b = 1 give sr = 1
        // with sa = 0, so the result is 0. The saturated value replaces the whole word, including
        // the upper half kept above.
        if (!sub && ((sa && sb) || ((sa || sb) && !sr)))  // carry out of the top bit
            dst = is32 ? LOW32 : ALL_ONES;
        else if (sub && ((!sa && (sb || sr)) || (sa && sb && sr)))  // borrow out
            dst = 0;
    } else {
        // Addition overflows when both operands share a sign and the result's sign differs.
        // Subtraction overflows when the operand signs differ and the result's sign differs from
        // src0's. For example, S32 0x7FFFFFFF + 1 gives sr = 1, so the result clamps to
        // 0x7FFFFFFF.
        const bool overflow = (sub ? sa != sb : sa == sb) && sr != sa;
        if (overflow) {
            // maxValue + 1 is the bit pattern of the most negative value, such as 0x80000000 for
            // 32 bits.
            const uint64_t maxValue = is32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
            dst = sa ? maxValue + 1 : maxValue;  // minimum for a negative src0
        }
    }
    return nullptr;
}

// Passes both operand words to floatArithmetic as an array of count 2. The lambda receives them as
// doubles in x[0] and x[1], and the result is produced in dstType.
const char* SM_Execution_Unit::laneAddSubFloat(unsigned opcode, unsigned srcType,
                                               unsigned dstType, uint64_t a, uint64_t b,
                                               uint64_t& dst) {
    if (!isFloatType(srcType)) return NO_CASE;
    const uint64_t ab[2] = {a, b};
    dst = isSubtraction(opcode)
              ? floatArithmetic(ab, 2, srcType, dstType, [](const double* x) { return x[0] - x[1]; })
              : floatArithmetic(ab, 2, srcType, dstType, [](const double* x) { return x[0] + x[1]; });
    return nullptr;
}

// Returns 1 or 0 in dst. For 32 bits, the masked sum fits in 64 bits, so bit 32 is the carry:
// 0xFFFFFFFF + 1 gives 1. For 64 bits, a wrapped sum smaller than A signals the carry. BORROW is 1
// exactly when A < B unsigned, so 3 minus 5 gives 1.
const char* SM_Execution_Unit::laneCarryBorrow(unsigned opcode, unsigned type, uint64_t a,
                                               uint64_t b, uint64_t& dst) {
    unsigned w;
    switch (type) {
        case isa::TYPE_U32:
        case isa::TYPE_S32: w = 32; break;
        case isa::TYPE_U64:
        case isa::TYPE_S64: w = 64; break;
        default: return NO_CASE;
    }
    const uint64_t A = a & lowBits(w), B = b & lowBits(w);
    if (opcode == isa::OP_CARRY)
        dst = w == 32 ? ((A + B) >> 32) : uint64_t(A + B < A);
    else
        dst = A < B ? 1 : 0;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Rounding to integral values

const char* SM_Execution_Unit::laneRoundIntegral(unsigned opcode, unsigned type, uint64_t a,
                                                 uint64_t& dst) {
    floatingBinary(a);  // every lane, before the type is looked at
    const FloatFormat* L = floatLayout(type);
    if (!L) return NO_CASE;

    bool s;
    uint64_t e, f;
    // Reads the fields that floatingBinary just filled from a; the type check above guarantees a
    // float layout.
    splitFieldsA(type, s, e, f);
    const unsigned F = L->fracBits;
    // T is the smallest biased exponent at which no fraction bit lies below the binary point. For
    // f32, B = 127, F = 23 and T = 150, so from 2^23 upward every value is already integral.
    const uint64_t B = L->bias, T = B + F;
    const uint64_t source = a & lowBits(L->width);
    const uint64_t sign = uint64_t(s) << (L->width - 1);
    // zero, one and two are ±0, ±1 and ±2 carrying the source's sign; plusOne and minusOne have a
    // fixed sign whatever the source's sign is.
    const uint64_t zero = sign, one = sign | (B << F), two = sign | ((B + 1) << F);
    const uint64_t plusOne = B << F, minusOne = (uint64_t(1) << (L->width - 1)) | plusOne;
    const bool ceil = opcode == isa::OP_CEIL, floor = opcode == isa::OP_FLOOR;
    const bool trunc = opcode == isa::OP_TRUNC;

    if (e == L->expOnes || e >= T) {
        dst = source;  // infinities, NaNs and values that are already integral
    } else if (e > B) {
        // Since B < e < T, k runs from 1 to F-1. For example, f32 2.5 has e = 128, so k = 22 and
        // fraction bits 0 to 21 lie below the point.
        const unsigned k = unsigned(T - e);  // fraction bits below the point
        const uint64_t below = f & lowBits(k);
        bool up;
        if (ceil) up = !s;
        else if (floor) up = s;
        else if (trunc) up = false;
        else up = ((f >> (k - 1)) & 1) && (((f >> k) & 1) || (f & lowBits(k - 1)) != 0);
        if (below == 0) {
            dst = source;
        } else if (up) {
            // Adds one unit at bit k and clears the bits below it. For f32 3.5 (f = 0x600000, k =
            // 22), (1 + 1) << 22 masked to 23 bits is 0, so the exponent goes from 128 to 129,
            // giving 4.0.
            uint64_t nf = (((f >> k) + 1) << k) & lowBits(F);
            uint64_t ne = e;
            if (nf == 0) ++ne;  // carry out of the fraction
            dst = sign | (ne << F) | nf;
        } else {
            // Moving the magnitude toward zero needs only the low k fraction bits cleared; the
            // sign and exponent stay unchanged.
            dst = sign | (e << F) | (f & ~lowBits(k));
        }
    } else if (e == B) {  // 1 <= |x| < 2
        // With exactly one fraction bit above 1, ceil of 1.25 is 2 and of -1.25 is -1. RINT sends
        // any fraction at or above one half up to 2, which is also the even choice for exactly
        // 1.5.
        if (ceil) dst = f == 0 ? source : (s ? one : two);
        else if (floor) dst = f == 0 ? source : (s ? two : one);
        else if (trunc) dst = one;
        else dst = f < (uint64_t(1) << (F - 1)) ? one : two;
    } else if (e != 0 || f != 0) {  // 0 < |x| < 1
        // This range covers subnormals too. CEIL gives -0 for negatives and +1 for positives;
        // FLOOR gives -1 for negatives and +0 for positives. RINT reaches ±1 only for magnitudes
        // strictly above one half.
        if (ceil) dst = s ? zero : plusOne;
        else if (floor) dst = s ? minusOne : zero;
        else if (trunc) dst = zero;
        else dst = (e == B - 1 && f != 0) ? one : zero;  // exactly one half goes to 0
    } else {
        // Both zeros keep their sign.
        dst = zero;
    }
    return nullptr;
}

// std::modf returns the fractional part with the sign of the input and discards the integral part,
// so -2.25 gives -0.25. floatArithmetic produces the result in dstType.
const char* SM_Execution_Unit::laneFract(unsigned srcType, unsigned dstType, uint64_t a,
                                         uint64_t& dst) {
    if (!isFloatType(srcType)) return NO_CASE;
    dst = floatArithmetic(&a, 1, srcType, dstType, [](const double* x) {
        double integral;
        return std::modf(x[0], &integral);
    });
    return nullptr;
}

// ---------------------------------------------------------------------------
// Minimum and maximum

const char* SM_Execution_Unit::laneMinMax(unsigned opcode, unsigned type, uint64_t a, uint64_t b,
                                          uint64_t& dst) {
    // Both operands are split before the type is examined, so the float branch can read both field
    // sets; integer types ignore the split fields.
    floatingBinary(a);
    floatingBinary_2(b);
    const bool max = opcode == isa::OP_MAX;
    switch (type) {
        case isa::TYPE_U32: {
            const uint64_t x = a & LOW32, y = b & LOW32;
            dst = max ? (x > y ? x : y) : (x < y ? x : y);
            return nullptr;
        }
        case isa::TYPE_U64:
            dst = max ? (a > b ? a : b) : (a < b ? a : b);
            return nullptr;
        case isa::TYPE_S32: {
            // Compares the low 32 bits as signed values, and the result is stored through uint32_t
            // so the upper half is zero. For a = 0xFFFFFFFF (-1) and b = 1, MAX gives 1 and MIN
            // gives 0xFFFFFFFF.
            const int32_t x = int32_t(uint32_t(a)), y = int32_t(uint32_t(b));
            dst = uint32_t(max ? (x > y ? x : y) : (x < y ? x : y));
            return nullptr;
        }
        case isa::TYPE_S64: {
            const int64_t x = int64_t(a), y = int64_t(b);
            dst = uint64_t(max ? (x > y ? x : y) : (x < y ? x : y));
            return nullptr;
        }
        default: break;
    }
    const FloatFormat* L = floatLayout(type);
    if (!L) return NO_CASE;

    bool s, s2;
    uint64_t e, f, e2, f2;
    splitFieldsA(type, s, e, f);
    splitFieldsB(type, s2, e2, f2);
    const uint64_t mask = lowBits(L->width);
    // A NaN has an all-ones exponent and a nonzero fraction. Infinities have a zero fraction, so
    // they compare as ordinary values below.
    const bool nan0 = e == L->expOnes && f != 0, nan1 = e2 == L->expOnes && f2 != 0;
    bool takeA;
    // When both operands are NaN, the result is 0 and the message reaches errorLine through
    // laneDone; when only one is NaN, the other operand is returned.
    if (nan0 && nan1) {
        dst = 0;
        return max ? "operands are both NaN in MAX." : "operands are both NaN in MIN.";
    } else if (nan0) {
        takeA = false;
    } else if (nan1) {
        takeA = true;
    } else if (s != s2) {
        // Different signs decide the result on their own: MAX takes the positive operand and MIN
        // the negative one, so MAX(+0, -0) gives +0.
        takeA = max ? !s : s;
    } else {
        const bool aBigger = e > e2 || (e == e2 && f > f2);
        // Positive: the bigger magnitude is the bigger value; negative: the
        // smaller. On equal magnitudes MAX of positives takes src1, MIN src0.
        takeA = (max != s) ? aBigger : !aBigger;
    }
    // The mask drops any bits of the raw operand above the format's width.
    dst = (takeA ? a : b) & mask;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Sign and class

const char* SM_Execution_Unit::laneSign(unsigned opcode, unsigned type, uint64_t a, uint64_t b,
                                        uint64_t& dst) {
    // ABS negates only negative values, while NEG always negates, both in two's complement. The
    // most negative value maps to itself: ABS of 0x80000000 stays 0x80000000. COPYSIGN has no
    // integer case.
    if (type == isa::TYPE_S32 || type == isa::TYPE_S64) {
        if (opcode == isa::OP_COPYSIGN) return NO_CASE;
        const bool is32 = type == isa::TYPE_S32;
        const uint64_t mask = is32 ? LOW32 : ALL_ONES;
        const uint64_t v = a & mask;
        const bool negative = (v >> (is32 ? 31 : 63)) & 1;
        const bool negate = opcode == isa::OP_NEG || negative;
        dst = (negate ? (~v + 1) : v) & mask;
        return nullptr;
    }
    const FloatFormat* L = floatLayout(type);
    if (!L) return NO_CASE;
    // The float cases change only the sign bit, with no NaN or infinity checks. magnitude also
    // clears every bit above the format's width.
    const uint64_t signBit = uint64_t(1) << (L->width - 1);
    const uint64_t magnitude = a & (signBit - 1);
    switch (opcode) {
        case isa::OP_ABS: dst = magnitude; break;
        case isa::OP_NEG: dst = magnitude | ((a & signBit) ^ signBit); break;
        // Any opcode other than ABS and NEG takes this branch.
        default: dst = magnitude | (b & signBit); break;  // COPYSIGN
    }
    return nullptr;
}

// Finds the single class of the value and returns 1 when that class's bit in classMask is set, 0
// otherwise. For example, -0.0 maps to bit 5, so a classMask of 0x60 gives 1.
const char* SM_Execution_Unit::laneClass(unsigned type, uint64_t a, uint64_t classMask,
                                         uint64_t& dst) {
    floatingBinary(a);  // every lane, before the type is looked at
    const FloatFormat* L = floatLayout(type);
    if (!L) return NO_CASE;
    bool s;
    uint64_t e, f;
    splitFieldsA(type, s, e, f);
    // The one class of the value, as its bit in the class mask.
    unsigned bit;
    if (e == L->expOnes) {
        if (f == 0) bit = s ? 2 : 9;                       // infinities
        else bit = ((f >> (L->fracBits - 1)) & 1) ? 1 : 0;     // quiet / signalling NaN
    } else if (e != 0) {
        bit = s ? 3 : 8;  // normal
    } else if (f != 0) {
        bit = s ? 4 : 7;  // subnormal
    } else {
        bit = s ? 5 : 6;  // zero
    }
    dst = (classMask >> bit) & 1;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Logic, shifts and population count

const char* SM_Execution_Unit::laneLogic(unsigned opcode, unsigned type, uint64_t a, uint64_t b,
                                         uint64_t& dst) {
    // The type decides only the mask applied to the result; the operation itself works on all 64
    // bits.
    uint64_t mask;
    switch (type) {
        case isa::TYPE_B1: mask = 1; break;
        case isa::TYPE_B32: mask = LOW32; break;
        case isa::TYPE_B64: mask = ALL_ONES; break;
        default: return NO_CASE;
    }
    uint64_t r;
    switch (opcode) {
        case isa::OP_AND:
        case isa::OP_ANDI: r = a & b; break;
        case isa::OP_OR:
        case isa::OP_ORI: r = a | b; break;
        case isa::OP_XOR:
        case isa::OP_XORI: r = a ^ b; break;
        // NOT and NOTI complement a and ignore b; any other opcode also lands here.
        default: r = ~a; break;  // NOT, NOTI
    }
    dst = r & mask;
    return nullptr;
}

// The shift count wraps at the operand's width, so a count of 33 on a 32-bit type shifts by 1.
const char* SM_Execution_Unit::laneShift(unsigned opcode, unsigned type, uint64_t a, uint64_t b,
                                         uint64_t& dst) {
    const bool left = opcode == isa::OP_SHL;
    switch (type) {
        case isa::TYPE_U32:
        case isa::TYPE_S32: {
            const unsigned c = unsigned(b & 31);
            const uint64_t v = a & LOW32;
            // Bits shifted past bit 31 are dropped by the mask.
            if (left) dst = (v << c) & LOW32;
            else if (type == isa::TYPE_U32) dst = v >> c;
            else dst = signExtension(v >> c, 32 - c).to_uint64() & LOW32;
            return nullptr;
        }
        case isa::TYPE_U64:
        case isa::TYPE_S64: {
            const unsigned c = unsigned(b & 63);
            // A count of 0 passes the value through as it is, without going through sign
            // extension.
            if (left) dst = a << c;
            else if (type == isa::TYPE_U64 || c == 0) dst = a >> c;
            else dst = signExtension(a >> c, 64 - c).to_uint64();
            return nullptr;
        }
        default: return NO_CASE;
    }
}

const char* SM_Execution_Unit::lanePopcount(unsigned type, uint64_t a, uint64_t& dst) {
    switch (type) {
        // Counts the set bits in the low 32 bits for B32, or in all 64 bits for B64.
        case isa::TYPE_B32: dst = countOnes(a & LOW32, 32).to_uint64(); return nullptr;
        case isa::TYPE_B64: dst = countOnes(a, 64).to_uint64(); return nullptr;
        default: return NO_CASE;
    }
}

// ---------------------------------------------------------------------------
// Bit fields

const char* SM_Execution_Unit::laneBitrev(unsigned type, uint64_t a, uint64_t& dst) {
    // B32 reverses only the low 32 bits; B64 reverses the whole word.
    switch (type) {
        case isa::TYPE_B32:  // the upper half of the result word stays as it was
            dst = (dst & ~LOW32) | reverseBits(a, 32);
            return nullptr;
        case isa::TYPE_B64: dst = reverseBits(a, 64); return nullptr;
        default: return NO_CASE;
    }
}

// Uses h as leadingOne reports it: FIRSTBIT returns n-1-h and LASTBIT returns h. When leadingOne
// finds nothing, the result is all ones. Only FIRSTBIT inverts negative signed values; LASTBIT
// uses the raw bits.
const char* SM_Execution_Unit::laneBitPosition(unsigned opcode, unsigned type, uint64_t a,
                                               uint64_t& dst) {
    unsigned n;
    uint64_t v;
    const bool first = opcode == isa::OP_FIRSTBIT;
    switch (type) {
        case isa::TYPE_U32: n = 32; v = a & LOW32; break;
        case isa::TYPE_U64: n = 64; v = a; break;
        case isa::TYPE_S32:
            n = 32;
            v = a & LOW32;
            if (first && (v >> 31)) v = ~v & LOW32;  // count from the first bit off the sign
            break;
        case isa::TYPE_S64:
            n = 64;
            v = a;
            if (first && (v >> 63)) v = ~v;
            break;
        default: return NO_CASE;
    }
    unsigned h;
    if (!leadingOne(h, v, n)) dst = ALL_ONES;
    else dst = first ? n - 1 - h : h;
    return nullptr;
}

// Offset and width wrap at the type's width, so a width of 32 on B32 becomes 0 and yields an empty
// mask. A field that would pass the top bit is an error; for example, offset 28 with width 8 gives
// 36 > 32.
const char* SM_Execution_Unit::laneBitmask(unsigned type, uint64_t offset, uint64_t width,
                                           uint64_t& dst) {
    switch (type) {
        case isa::TYPE_B32: {
            const unsigned o = unsigned(offset & 31), w = unsigned(width & 31);
            if (o + w > 32) {
                dst = 0;
                return "offset + width > 32 in BITMASK.";
            }
            const uint64_t m = (lowBits(w) << o) & LOW32;
            // For example, offset 31 and width 1 give m = 0x80000000, which is stored as
            // 0xFFFFFFFF80000000.
            dst = (m >> 31) ? (m | ~LOW32) : m;  // bit 31 repeated above
            return nullptr;
        }
        case isa::TYPE_B64: {
            const unsigned o = unsigned(offset & 63), w = unsigned(width & 63);
            if (o + w > 64) {
                dst = 0;
                return "offset + width > 64 in BITMASK.";
            }
            dst = lowBits(w) << o;
            return nullptr;
        }
        default: return NO_CASE;
    }
}

// Each result bit comes from a where sel has a 1, and from b otherwise. For example, sel = 0xF0, a
// = 0xAA and b = 0x55 give 0xA5.
const char* SM_Execution_Unit::laneBitselect(unsigned type, uint64_t sel, uint64_t a, uint64_t b,
                                             uint64_t& dst) {
    uint64_t mask;
    switch (type) {
        case isa::TYPE_B32: mask = LOW32; break;
        case isa::TYPE_B64: mask = ALL_ONES; break;
        default: return NO_CASE;
    }
    dst = ((a & sel) | (b & ~sel)) & mask;
    return nullptr;
}

// Offset and width wrap at the type's width, and a zero width returns 0 before the range check is
// made. For U32, a = 0xABCD with offset 4 and width 8 gives 0xBC; S32 sign-extends from bit 7 of
// that field, so the result is negative.
const char* SM_Execution_Unit::laneBitextract(unsigned type, uint64_t a, uint64_t offset,
                                              uint64_t width, uint64_t& dst) {
    unsigned T;
    switch (type) {
        case isa::TYPE_U32:
        case isa::TYPE_S32: T = 32; break;
        case isa::TYPE_U64:
        case isa::TYPE_S64: T = 64; break;
        default: return NO_CASE;
    }
    const unsigned o = unsigned(offset & (T - 1)), w = unsigned(width & (T - 1));
    if (w == 0) {
        dst = 0;
        return nullptr;
    }
    if (o + w > T) {
        dst = 0;
        return T == 32 ? "offset + width > 32 in BITEXTRACT." : "offset + width > 64 in BITEXTRACT.";
    }
    const uint64_t field = (a >> o) & lowBits(w);
    const bool isSigned = type == isa::TYPE_S32 || type == isa::TYPE_S64;
    dst = isSigned ? signExtension(field, w).to_uint64() : field;
    return nullptr;
}

// Clears the field in base and places the low w bits of ins there, masking the result to T bits.
// For example, base 0xFFFF, ins 3, offset 4 and width 4 give 0xFF3F. A width of 0 leaves base as
// it is, apart from the mask.
const char* SM_Execution_Unit::laneBitinsert(unsigned type, uint64_t base, uint64_t ins,
                                             uint64_t offset, uint64_t width, uint64_t& dst) {
    unsigned T;
    switch (type) {
        case isa::TYPE_U32:
        case isa::TYPE_S32: T = 32; break;
        case isa::TYPE_U64:
        case isa::TYPE_S64: T = 64; break;
        default: return NO_CASE;
    }
    const unsigned o = unsigned(offset & (T - 1)), w = unsigned(width & (T - 1));
    if (o + w > T) {
        dst = 0;
        return T == 32 ? "offset + width > 32 in BITINSERT." : "offset + width > 64 in BITINSERT.";
    }
    const uint64_t m = lowBits(w);
    dst = ((base & ~(m << o)) | ((ins & m) << o)) & lowBits(T);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Data movement and special values

const char* SM_Execution_Unit::laneCmov(unsigned type, uint64_t cond, uint64_t a, uint64_t b,
                                        uint64_t& dst) {
    // Only bit 0 of cond decides: when it is set, a is chosen, otherwise b.
    const uint64_t chosen = (cond & 1) ? a : b;
    switch (type) {
        case isa::TYPE_B1: dst = chosen & 1; return nullptr;
        case isa::TYPE_B32: dst = chosen & LOW32; return nullptr;
        case isa::TYPE_B64: dst = chosen; return nullptr;
        default: return NO_CASE;
    }
}

// Packs pairs of 32-bit sources low-first into 64-bit words: s[0] = 0x11111111 and s[1] =
// 0x22222222 give 0x2222222211111111. For a B64 destination, the second slot is cleared. A
// B64-to-B128 combine copies two words. Any other legal destination with an unmatched source
// zeroes both slots and reports an error.
const char* SM_Execution_Unit::laneCombine(unsigned dstType, unsigned srcType, const uint64_t* s,
                                           uint64_t* d) {
    if (dstType != isa::TYPE_B64 && dstType != isa::TYPE_B128) return NO_CASE;
    const auto pair32 = [](uint64_t hi, uint64_t lo) { return ((hi & LOW32) << 32) | (lo & LOW32); };
    if (srcType == isa::TYPE_B32) {
        d[0] = pair32(s[1], s[0]);
        d[1] = dstType == isa::TYPE_B128 ? pair32(s[3], s[2]) : 0;
        return nullptr;
    }
    if (dstType == isa::TYPE_B128 && srcType == isa::TYPE_B64) {
        d[0] = s[0];
        d[1] = s[1];
        return nullptr;
    }
    d[0] = d[1] = 0;
    return "illegal src & dst data type in COMBINE.";
}

// Works the other way from laneCombine: B64 or B128 splits into 32-bit words, low half first, and
// B128 splits into two 64-bit words. Slots that receive no data are set to 0, and unmatched pairs
// zero all four slots.
const char* SM_Execution_Unit::laneExpand(unsigned dstType, unsigned srcType, const uint64_t* s,
                                          uint64_t* d) {
    if (dstType != isa::TYPE_B32 && dstType != isa::TYPE_B64) return NO_CASE;
    if (dstType == isa::TYPE_B32 && (srcType == isa::TYPE_B64 || srcType == isa::TYPE_B128)) {
        const bool wide = srcType == isa::TYPE_B128;
        d[0] = s[0] & LOW32;
        d[1] = s[0] >> 32;
        d[2] = wide ? (s[1] & LOW32) : 0;
        d[3] = wide ? (s[1] >> 32) : 0;
        return nullptr;
    }
    if (dstType == isa::TYPE_B64 && srcType == isa::TYPE_B128) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = d[3] = 0;
        return nullptr;
    }
    d[0] = d[1] = d[2] = d[3] = 0;
    return "illegal src & dst data type in EXPAND.";
}

// Narrow types are masked, and the second slot is cleared for every type except B128, which copies
// both words.
const char* SM_Execution_Unit::laneMov(unsigned type, const uint64_t* s, uint64_t* d) {
    switch (type) {
        case isa::TYPE_B1: d[0] = s[0] & 1; break;
        case isa::TYPE_U16: d[0] = s[0] & 0xFFFF; break;
        case isa::TYPE_B32: d[0] = s[0] & LOW32; break;
        case isa::TYPE_B64:
        case isa::TYPE_S64: d[0] = s[0]; break;
        case isa::TYPE_B128:
            d[0] = s[0];
            d[1] = s[1];
            return nullptr;
        default: return NO_CASE;
    }
    d[1] = 0;
    return nullptr;
}

// index selects the special value. Indices 1, 9, 10, 24 and 25 pass src0's value through, 16 gives
// the warp number and 7 the lane. Index 22 unpacks the work-item id: dimensions 0 and 1 are 22-bit
// fields at bits 0 and 22, and dimension 2 is everything from bit 44 up.
const char* SM_Execution_Unit::laneLds(unsigned lane, unsigned warp, uint64_t value,
                                       uint64_t dimension, uint64_t index, uint64_t& dst) {
    switch (index) {
        case 1:   // SM index
        case 9:   // highest warp slot number
        case 10:  // constant 0
        case 24:  // group-segment base
        case 25:  // kernel-argument address
            dst = value;
            return nullptr;
        case 16:  // warp slot number: the executing warp's own number
            dst = warp;
            return nullptr;
        case 7: dst = lane; return nullptr;
        case 22:  // one field of the packed work-item id
            switch (dimension) {
                case 0: dst = value & lowBits(22); return nullptr;
                case 1: dst = (value >> 22) & lowBits(22); return nullptr;
                case 2: dst = value >> 44; return nullptr;
                default: return "invalid dimension in LDS.";
            }
        default: return nullptr;  // not a special value of this unit: kept, silently
    }
}

// ---------------------------------------------------------------------------
// Operations

bool SM_Execution_Unit::laneDone(const char* message) const {
    // Success and messages both count as a finished lane, so the other lanes continue after an
    // error line; only NO_CASE gives false.
    if (message == nullptr) return true;
    if (message[0] == '\0') return false;  // NO_CASE
    errorLine(message);
    return true;
}

// Loads each lane's current dst0 word before the computation, so lanes whose function keeps upper
// bits or leaves dst untouched (NO_CASE, or an unknown LDS index) write back the word they already
// had. activeOnly and laneDone's result go to singleFrame.
template <class Compute>
void SM_Execution_Unit::slot0Lanes(const char* name, bool activeOnly, Compute compute) {
    singleFrame(name, activeOnly, [&](unsigned lane) {
        uint64_t word = dst0[lane].to_uint64();
        const char* message = compute(lane, word);
        dst0[lane] = word;
        return laneDone(message);
    });
}

// Calls singleSlot for every result slot after the first, runs the computation only when
// OC_EXE_pack reads 0, then hands each slot's lanes to singleLanes. singleEnd runs either way. All
// 32 lanes are computed, and a NO_CASE lane goes to illegalSrcType.
template <class Compute>
void SM_Execution_Unit::multiSlotLanes(const char* name, unsigned slots, Compute compute) {
    singleBegin();
    for (unsigned j = 1; j < slots; ++j) singleSlot(j);
    if (OC_EXE_pack.read() == 0) {
        sc_dt::sc_uint<64>* dst[4] = {dst0, dst1, dst2, dst3};
        for (unsigned lane = 0; lane < 32; ++lane) {
            uint64_t words[4];
            // Each lane's words start from the current register contents, so a NO_CASE lane writes
            // its old values back.
            for (unsigned j = 0; j < slots; ++j) words[j] = dst[j][lane].to_uint64();
            if (!laneDone(compute(lane, words))) illegalSrcType(name);
            for (unsigned j = 0; j < slots; ++j) dst[j][lane] = words[j];
        }
        for (unsigned j = 0; j < slots; ++j) singleLanes(j, dst[j]);
    }
    singleEnd(slots);
}

// The source type picks float or integer arithmetic; the saturation flag is used only on the
// integer path. This operation and minMax, BITMASK, BITEXTRACT and BITINSERT pass true for
// activeOnly; the others pass false.
void SM_Execution_Unit::addSub(unsigned opcode) {
    const char* name = isa::opcodeInfo(opcode).mnemonic;
    const unsigned srcType = OC_EXE_srcType.read().to_uint();
    const unsigned dstType = OC_EXE_dstType.read().to_uint();
    const bool sat = OC_EXE_sat.read();
    const bool fp = isFloatType(srcType);
    slot0Lanes(name, true, [&](unsigned i, uint64_t& d) {
        const uint64_t a = src0[i].to_uint64(), b = src1[i].to_uint64();
        return fp ? laneAddSubFloat(opcode, srcType, dstType, a, b, d)
                  : laneAddSubInt(opcode, srcType, sat, a, b, d);
    });
}

// Produces a 0 or 1 carry or borrow per lane from src0 and src1.
void SM_Execution_Unit::carryBorrow(unsigned opcode) {
    const char* name = isa::opcodeInfo(opcode).mnemonic;
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes(name, false, [&](unsigned i, uint64_t& d) {
        return laneCarryBorrow(opcode, type, src0[i].to_uint64(), src1[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::roundIntegral(unsigned opcode) {
    const char* name = isa::opcodeInfo(opcode).mnemonic;
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes(name, false, [&](unsigned i, uint64_t& d) {
        return laneRoundIntegral(opcode, type, src0[i].to_uint64(), d);
    });
}

// Each lane is computed from src0 and src1 with the source type; laneMinMax splits both operands
// before it looks at the type.
void SM_Execution_Unit::minMax(unsigned opcode) {
    const char* name = isa::opcodeInfo(opcode).mnemonic;
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes(name, true, [&](unsigned i, uint64_t& d) {
        return laneMinMax(opcode, type, src0[i].to_uint64(), src1[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::signOp(unsigned opcode) {
    const char* name = isa::opcodeInfo(opcode).mnemonic;
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes(name, false, [&](unsigned i, uint64_t& d) {
        return laneSign(opcode, type, src0[i].to_uint64(), src1[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::logic(unsigned opcode) {
    const char* name = isa::opcodeInfo(opcode).mnemonic;
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes(name, false, [&](unsigned i, uint64_t& d) {
        return laneLogic(opcode, type, src0[i].to_uint64(), src1[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::shift(unsigned opcode) {
    const char* name = isa::opcodeInfo(opcode).mnemonic;
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes(name, false, [&](unsigned i, uint64_t& d) {
        return laneShift(opcode, type, src0[i].to_uint64(), src1[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::bitPosition(unsigned opcode) {
    const char* name = isa::opcodeInfo(opcode).mnemonic;
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes(name, false, [&](unsigned i, uint64_t& d) {
        return laneBitPosition(opcode, type, src0[i].to_uint64(), d);
    });
}

// Each of these wrappers fixes the opcode that the shared helper branches on.
void SM_Execution_Unit::operation_ADD() { addSub(isa::OP_ADD); }
void SM_Execution_Unit::operation_SUB() { addSub(isa::OP_SUB); }
void SM_Execution_Unit::operation_ADDI() { addSub(isa::OP_ADDI); }
void SM_Execution_Unit::operation_SUBI() { addSub(isa::OP_SUBI); }
void SM_Execution_Unit::operation_CARRY() { carryBorrow(isa::OP_CARRY); }
void SM_Execution_Unit::operation_BORROW() { carryBorrow(isa::OP_BORROW); }

void SM_Execution_Unit::operation_CEIL() { roundIntegral(isa::OP_CEIL); }
void SM_Execution_Unit::operation_FLOOR() { roundIntegral(isa::OP_FLOOR); }
void SM_Execution_Unit::operation_RINT() { roundIntegral(isa::OP_RINT); }
void SM_Execution_Unit::operation_TRUNC() { roundIntegral(isa::OP_TRUNC); }

// FRACT reads the destination type separately, so the result can be produced in a different float
// format from the source's.
void SM_Execution_Unit::operation_FRACT() {
    const unsigned srcType = OC_EXE_srcType.read().to_uint();
    const unsigned dstType = OC_EXE_dstType.read().to_uint();
    slot0Lanes("FRACT", false, [&](unsigned i, uint64_t& d) {
        return laneFract(srcType, dstType, src0[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::operation_MAX() { minMax(isa::OP_MAX); }
void SM_Execution_Unit::operation_MIN() { minMax(isa::OP_MIN); }

void SM_Execution_Unit::operation_ABS() { signOp(isa::OP_ABS); }
void SM_Execution_Unit::operation_NEG() { signOp(isa::OP_NEG); }
void SM_Execution_Unit::operation_COPYSIGN() { signOp(isa::OP_COPYSIGN); }

// src1 supplies the class mask that each lane's class bit is tested against.
void SM_Execution_Unit::operation_CLASS() {
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes("CLASS", false, [&](unsigned i, uint64_t& d) {
        return laneClass(type, src0[i].to_uint64(), src1[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::operation_AND() { logic(isa::OP_AND); }
void SM_Execution_Unit::operation_OR() { logic(isa::OP_OR); }
void SM_Execution_Unit::operation_XOR() { logic(isa::OP_XOR); }
void SM_Execution_Unit::operation_NOT() { logic(isa::OP_NOT); }
void SM_Execution_Unit::operation_ANDI() { logic(isa::OP_ANDI); }
void SM_Execution_Unit::operation_ORI() { logic(isa::OP_ORI); }
void SM_Execution_Unit::operation_XORI() { logic(isa::OP_XORI); }
void SM_Execution_Unit::operation_NOTI() { logic(isa::OP_NOTI); }
void SM_Execution_Unit::operation_SHL() { shift(isa::OP_SHL); }
void SM_Execution_Unit::operation_SHR() { shift(isa::OP_SHR); }

void SM_Execution_Unit::operation_POPCOUNT() {
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes("POPCOUNT", false, [&](unsigned i, uint64_t& d) {
        return lanePopcount(type, src0[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::operation_BITREV() {
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes("BITREV", false, [&](unsigned i, uint64_t& d) {
        return laneBitrev(type, src0[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::operation_FIRSTBIT() { bitPosition(isa::OP_FIRSTBIT); }
void SM_Execution_Unit::operation_LASTBIT() { bitPosition(isa::OP_LASTBIT); }

// BITMASK, BITSELECT, BITEXTRACT and BITINSERT take their type from the destination type; the
// other operations here use the source type.
void SM_Execution_Unit::operation_BITMASK() {
    const unsigned type = OC_EXE_dstType.read().to_uint();
    slot0Lanes("BITMASK", true, [&](unsigned i, uint64_t& d) {
        return laneBitmask(type, src0[i].to_uint64(), src1[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::operation_BITSELECT() {
    const unsigned type = OC_EXE_dstType.read().to_uint();
    slot0Lanes("BITSELECT", false, [&](unsigned i, uint64_t& d) {
        return laneBitselect(type, src0[i].to_uint64(), src1[i].to_uint64(), src2[i].to_uint64(),
                             d);
    });
}

void SM_Execution_Unit::operation_BITEXTRACT() {
    const unsigned type = OC_EXE_dstType.read().to_uint();
    slot0Lanes("BITEXTRACT", true, [&](unsigned i, uint64_t& d) {
        return laneBitextract(type, src0[i].to_uint64(), src1[i].to_uint64(),
                              src2[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::operation_BITINSERT() {
    const unsigned type = OC_EXE_dstType.read().to_uint();
    slot0Lanes("BITINSERT", true, [&](unsigned i, uint64_t& d) {
        return laneBitinsert(type, src0[i].to_uint64(), src1[i].to_uint64(), src2[i].to_uint64(),
                             src3[i].to_uint64(), d);
    });
}

void SM_Execution_Unit::operation_CMOV() {
    const unsigned type = OC_EXE_srcType.read().to_uint();
    slot0Lanes("CMOV", false, [&](unsigned i, uint64_t& d) {
        return laneCmov(type, src0[i].to_uint64(), src1[i].to_uint64(), src2[i].to_uint64(), d);
    });
}

// COMBINE fills two result slots from up to four source words per lane.
void SM_Execution_Unit::operation_COMBINE() {
    const unsigned dstType = OC_EXE_dstType.read().to_uint();
    const unsigned srcType = OC_EXE_srcType.read().to_uint();
    multiSlotLanes("COMBINE", 2, [&](unsigned i, uint64_t* d) {
        const uint64_t s[4] = {src0[i].to_uint64(), src1[i].to_uint64(), src2[i].to_uint64(),
                               src3[i].to_uint64()};
        return laneCombine(dstType, srcType, s, d);
    });
}

// EXPAND fills up to four result slots from two source words per lane.
void SM_Execution_Unit::operation_EXPAND() {
    const unsigned dstType = OC_EXE_dstType.read().to_uint();
    const unsigned srcType = OC_EXE_srcType.read().to_uint();
    multiSlotLanes("EXPAND", 4, [&](unsigned i, uint64_t* d) {
        const uint64_t s[2] = {src0[i].to_uint64(), src1[i].to_uint64()};
        return laneExpand(dstType, srcType, s, d);
    });
}

// MOV uses two slots so that B128 can write both words; the narrower types clear the second slot.
void SM_Execution_Unit::operation_MOV() {
    const unsigned type = OC_EXE_srcType.read().to_uint();
    multiSlotLanes("MOV", 2, [&](unsigned i, uint64_t* d) {
        const uint64_t s[2] = {src0[i].to_uint64(), src1[i].to_uint64()};
        return laneMov(type, s, d);
    });
}

// The warp number is read once for all lanes. src0 carries the value, src1 the dimension and src2
// the index.
void SM_Execution_Unit::operation_LDS() {
    const unsigned warp = OC_EXE_warp.read().to_uint();
    slot0Lanes("LDS", false, [&](unsigned i, uint64_t& d) {
        return laneLds(i, warp, src0[i].to_uint64(), src1[i].to_uint64(), src2[i].to_uint64(), d);
    });
}
