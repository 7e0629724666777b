// Floating-point formats, compare and convert of the execution unit: the
// field split of a 64-bit value into its f16, f32 and f64 fields, the
// conversions between register patterns, integers and host doubles, and the
// CMP and CVT operations.
#include <cstring>
#include <iostream>

#include "common/general_function.h"
#include "common/general_module.h"
#include "sm/execution_unit/Float_Format.h"
#include "sm/decoder/Instruction_Encoding.h"
#include "sm/execution_unit/SM_Execution_Unit.h"

namespace {

using float_format::FloatFormat;
using float_format::formatOf;
using float_format::isNaN;
using float_format::kF16;
using float_format::kF32;
using float_format::kF64;
using float_format::lowMask;

uint64_t doubleBits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double bitsDouble(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Whether a kept significand k, with the dropped bits inexact, goes up by
// one under rounding code `round`: guard is the highest dropped bit, sticky
// whether any lower dropped bit is set.
bool roundsUp(unsigned round, bool negative, bool guard, bool sticky, bool lowestKept) {
    switch (round) {
        case isa::ROUND_NEAR_EVEN: return guard && (sticky || lowestKept);
        case isa::ROUND_ZERO: return false;
        case isa::ROUND_UP: return !negative;
        default: return negative;  // toward minus infinity
    }
}

// Splits v into one field set. The f64 fields first, then f32, then f16.
template <class S5, class S8, class S11, class F10, class F23, class F52, class G11, class G24,
          class G53>
void splitFields(uint64_t v, bool ftz, bool& sign16, bool& sign32, bool& sign64, S5& exp16,
                 S8& exp32, S11& exp64, F10& frac16, F23& frac32, F52& frac64, G11& sig16,
                 G24& sig32, G53& sig64) {
    uint64_t e64 = (v >> 52) & 0x7FF;
    uint64_t f64 = (ftz && e64 == 0) ? 0 : (v & lowMask(52));
    sign64 = (v >> 63) & 1;
    exp64 = e64;
    frac64 = f64;
    sig64 = (uint64_t(e64 != 0) << 52) | f64;

    uint64_t e32 = (v >> 23) & 0xFF;
    uint64_t f32 = (ftz && e32 == 0) ? 0 : (v & lowMask(23));
    sign32 = (v >> 31) & 1;
    exp32 = e32;
    frac32 = f32;
    sig32 = (uint64_t(e32 != 0) << 23) | f32;

    uint64_t e16 = (v >> 10) & 0x1F;
    uint64_t f16 = (ftz && e16 == 0) ? 0 : (v & lowMask(10));
    sign16 = (v >> 15) & 1;
    exp16 = e16;
    frac16 = f16;
    sig16 = (uint64_t(e16 != 0) << 10) | f16;
}

}  // namespace

// ---------------------------------------------------------------------------
// Field split

void SM_Execution_Unit::floatingBinary(sc_dt::sc_uint<64> v) {
    splitFields(v.to_uint64(), OC_EXE_ftz.read(), sign16, sign32, sign64, exp16, exp32, exp64,
                frac16, frac32, frac64, sig16, sig32, sig64);
}

void SM_Execution_Unit::floatingBinary_2(sc_dt::sc_uint<64> v) {
    splitFields(v.to_uint64(), OC_EXE_ftz.read(), sign16_2, sign32_2, sign64_2, exp16_2, exp32_2,
                exp64_2, frac16_2, frac32_2, frac64_2, sig16_2, sig32_2, sig64_2);
}

// ---------------------------------------------------------------------------
// Float to integer

void SM_Execution_Unit::float2int(sc_dt::sc_uint<64> value, sc_dt::sc_uint<5> srcType,
                                  bool signedDst) {
    floatingBinary(value);
    const unsigned type = srcType.to_uint();
    const FloatFormat* fmt = formatOf(type);
    if (!fmt) return;

    bool s;
    uint64_t e, f, m;
    if (type == isa::TYPE_F16) {
        s = sign16; e = exp16.to_uint64(); f = frac16.to_uint64(); m = sig16.to_uint64();
    } else if (type == isa::TYPE_F32) {
        s = sign32; e = exp32.to_uint64(); f = frac32.to_uint64(); m = sig32.to_uint64();
    } else {
        s = sign64; e = exp64.to_uint64(); f = frac64.to_uint64(); m = sig64.to_uint64();
    }
    const uint64_t B = fmt->bias, F = fmt->fracBits;
    const unsigned round = OC_EXE_round.read().to_uint();

    // Rounded magnitude M, or one of the two failing outcomes.
    uint64_t M = 0;
    bool outOfRange = false;
    if (e == 0 && f == 0) {
        float2intResult = 0;  // both zeros, and subnormals flushed by the split
        return;
    } else if (e == 0 || e < B) {
        // Subnormal or below one: 0 or 1 by the mode. Toward nearest only a
        // magnitude above one half (exponent B-1, fraction not 0) gives 1.
        switch (round) {
            case isa::ROUND_NEAR_EVEN: M = (e == B - 1 && f != 0) ? 1 : 0; break;
            case isa::ROUND_ZERO: M = 0; break;
            case isa::ROUND_UP: M = s ? 0 : 1; break;
            default: M = s ? 1 : 0; break;
        }
    } else if (e == fmt->expOnes) {
        if (f != 0) {
            if (OC_EXE_sat.read()) {
                float2intResult = 0;
            } else {
                std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID
                          << "): src0 is a NaN when round to integer." << std::endl;
            }
            return;
        }
        outOfRange = true;  // infinity
    } else if (e >= B + F && (type == isa::TYPE_F16 || e < B + 63)) {
        M = m << (e - B - F);  // integral, exact, below 2^63
    } else if (e == B + 63) {
        // 2^63 to 2^64: only a positive value in the unsigned range fits.
        if (!s && !signedDst) {
            float2intResult = m << (63 - F);
            return;
        }
        outOfRange = true;
    } else if (e > B + 63) {
        outOfRange = true;
    } else {
        // 1 <= magnitude < 2^F: integer part I and k dropped fraction bits.
        const uint64_t k = B + F - e;
        const uint64_t I = m >> k;
        const uint64_t dropped = m & lowMask(k);
        const uint64_t half = uint64_t(1) << (k - 1);
        M = I;
        if (dropped != 0 &&
            roundsUp(round, s, (dropped & half) != 0, (dropped & (half - 1)) != 0, I & 1))
            M = I + 1;
    }

    if (!outOfRange) {
        if (!s || M == 0) {
            float2intResult = M;
            return;
        }
        if (signedDst) {
            float2intResult = ~M + 1;  // -M, two's complement
            return;
        }
        outOfRange = true;  // negative value for the unsigned range
    }

    if (OC_EXE_sat.read()) {
        if (signedDst)
            float2intResult = s ? uint64_t(0x8000000000000000ull) : uint64_t(0x7FFFFFFFFFFFFFFFull);
        else
            float2intResult = s ? uint64_t(0) : ~uint64_t(0);
        return;
    }
    std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID
              << "): undefined result when round to integer, instOP = "
              << OC_EXE_opcode.read().to_uint64() << ", input = "
              << (value.to_uint64() & lowMask(fmt->width)) << ", round = " << round
              << ", sat = " << unsigned(OC_EXE_sat.read()) << ", ftz = "
              << unsigned(OC_EXE_ftz.read()) << "." << std::endl;
}

// ---------------------------------------------------------------------------
// Integer to float

void SM_Execution_Unit::int2float(sc_dt::sc_uint<64> magnitude, bool negative,
                                  sc_dt::sc_uint<5> type) {
    const FloatFormat* fmt = formatOf(type.to_uint());
    if (!fmt) {
        std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID
                  << "): illegal dst type when int2float." << std::endl;
        return;
    }
    const uint64_t m = magnitude.to_uint64();
    const unsigned p = fmt->fracBits;
    const uint64_t signBit = uint64_t(negative) << (fmt->width - 1);
    const uint64_t infinity = signBit | (uint64_t(fmt->expOnes) << p);

    unsigned h = 0;
    if (!leadingOne(h, m, 64)) {
        int2floatResult = signBit;  // zero of the given sign
        return;
    }
    if (fmt == &kF16 && h > 15) {
        int2floatResult = infinity;  // 2^16 and above, in every mode
        return;
    }
    uint64_t exponent = h + fmt->bias;
    uint64_t k;
    if (h <= p) {
        k = m << (p - h);
    } else {
        k = m >> (h - p);
        const uint64_t r = m << (64 + p - h);  // dropped bits at the top
        if (r != 0 && roundsUp(OC_EXE_round.read().to_uint(), negative, r >> 63,
                               (r & lowMask(63)) != 0, k & 1))
            ++k;
        if (k >> (p + 1)) {  // carry out of the significand
            k = 0;
            ++exponent;  // for f16 from 2^15 this is the infinity
        }
    }
    int2floatResult = signBit | (exponent << p) | (k & lowMask(p));
}

// ---------------------------------------------------------------------------
// Register patterns and host doubles

double SM_Execution_Unit::unsign2double(sc_dt::sc_uint<64> pattern, sc_dt::sc_uint<5> type) {
    floatingBinary(pattern);
    const unsigned t = type.to_uint();
    if (t == isa::TYPE_F64) return bitsDouble(pattern.to_uint64());
    if (t != isa::TYPE_F16 && t != isa::TYPE_F32) {
        std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID
                  << "): illegal dst type when unsign2double." << std::endl;
        return 0.0;
    }
    const bool half = t == isa::TYPE_F16;
    const FloatFormat& fmt = half ? kF16 : kF32;
    const bool s = half ? sign16 : sign32;
    const uint64_t e = half ? exp16.to_uint64() : exp32.to_uint64();
    const uint64_t f = half ? frac16.to_uint64() : frac32.to_uint64();
    const uint64_t sign = uint64_t(s) << 63;

    if (e == fmt.expOnes)
        return bitsDouble(f != 0 ? (sign | lowMask(63)) : (sign | (uint64_t(2047) << 52)));
    if (e == 0) {
        if (f == 0) return bitsDouble(sign);
        // Subnormal: the fraction as an exact f64 integer, scaled down by
        // 2^24 (f16) or 2^149 (f32) through its exponent field.
        int2float(half ? sig16.to_uint64() : sig32.to_uint64(), false, isa::TYPE_F64);
        const uint64_t w = int2floatResult.to_uint64();
        const uint64_t scaledExp = ((w >> 52) & 0x7FF) - (half ? 24 : 149);
        return bitsDouble(sign | ((scaledExp & 0x7FF) << 52) | (w & lowMask(52)));
    }
    return bitsDouble(sign | ((e - fmt.bias + kF64.bias) << 52) | (f << (52 - fmt.fracBits)));
}

sc_dt::sc_uint<64> SM_Execution_Unit::double2unsign(double x, sc_dt::sc_uint<5> type) {
    const uint64_t bits = doubleBits(x);
    floatingBinary(bits);
    const unsigned t = type.to_uint();
    if (t == isa::TYPE_F64) {
        // Only the flush-to-zero flag acts on an f64 result: a subnormal
        // becomes the zero of its sign.
        if (OC_EXE_ftz.read() && exp64 == 0 && (bits & lowMask(52)) != 0)
            return bits & (uint64_t(1) << 63);
        return bits;
    }
    if (t != isa::TYPE_F16 && t != isa::TYPE_F32) {
        std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID
                  << "): illegal dst type when double2unsign." << std::endl;
        return 0;
    }
    const FloatFormat& fmt = t == isa::TYPE_F16 ? kF16 : kF32;
    const unsigned w = fmt.fracBits;
    const bool S = sign64;
    const uint64_t E = exp64.to_uint64(), F = frac64.to_uint64();
    const uint64_t signBit = uint64_t(S) << (fmt.width - 1);

    if (E == 2047 && F != 0) return signBit | lowMask(fmt.width - 1);  // NaN
    if (E > kF64.bias + fmt.bias) return signBit | (uint64_t(fmt.expOnes) << w);
    if (E < kF64.bias - fmt.bias + 1) return signBit;  // never a subnormal result

    uint64_t exponent = E - kF64.bias + fmt.bias;
    uint64_t k = F >> (52 - w);
    const unsigned guardPos = 51 - w;
    const bool guard = (F >> guardPos) & 1;
    const bool sticky = (F & lowMask(guardPos)) != 0;
    if ((guard || sticky) && roundsUp(OC_EXE_round.read().to_uint(), S, guard, sticky, k & 1))
        ++k;
    if (k >> w) {  // carry out of the fraction; infinity from the top exponent
        k = 0;
        ++exponent;
    }
    return signBit | (exponent << w) | k;
}

uint64_t SM_Execution_Unit::floatArithmetic(const uint64_t* src, unsigned n, unsigned srcType,
                                            sc_dt::sc_uint<5> dstType, HostArithmetic f) {
    // The quiet bit of a binary64 NaN, and the NaN that an invalid operation
    // on numbers gives.
    constexpr uint64_t QUIET = uint64_t(1) << 51;
    constexpr uint64_t DEFAULT_NAN = 0xFFF8000000000000ull;
    double x[3];
    for (unsigned k = 0; k < n; ++k) x[k] = unsign2double(src[k], srcType);
    // A NaN source decides the result itself, the first in source order,
    // quieted; the host's arithmetic never picks among NaNs. An f16 or f32
    // NaN has been widened to its sign with every other bit set, so only an
    // f64 source brings a payload along.
    uint64_t r = 0;
    unsigned k = 0;
    while (k < n && !isNaN(doubleBits(x[k]), kF64)) ++k;
    if (k < n) {
        r = doubleBits(x[k]) | QUIET;
    } else {
        r = doubleBits(f(x));
        if (isNaN(r, kF64)) r = DEFAULT_NAN;
    }
    return double2unsign(bitsDouble(r), dstType).to_uint64();
}

// ---------------------------------------------------------------------------
// Frame of CMP and CVT on output set 0

void SM_Execution_Unit::fpFrameOpen() {
    EXE_WB_valid[0].write(true);
    EXE_WB_warp[0].write(OC_EXE_warp.read());
    EXE_WB_mask[0].write(laneValid & SIMT_EXEmask.read());
    EXE_WB_ctrlFlow.write(false);
    EXE_WB_barrier.write(false);
    EXE_WB_exit.write(false);
    EXE_WB_jump.write(false);
    EXE_WB_diverge.write(false);
    EXE_WB_reconv.write(false);
    EXE_WB_nextPC.write(0);
    EXE_WB_targetPC.write(0);
    EXE_WB_reconvPC.write(0);
    EXE_WB_dstClass[0][0].write(OC_EXE_dstClass[0].read());
    EXE_WB_dstReg[0][0].write(OC_EXE_dstReg[0].read());
}

void SM_Execution_Unit::fpFrameClose() {
    for (unsigned j = 1; j < 4; ++j) {
        EXE_WB_dstClass[0][j].write(0);
        EXE_WB_dstReg[0][j].write(0);
        resultData_[0][j].fill(0);
    }
}

// ---------------------------------------------------------------------------
// Compare

namespace {

// Relations of source 0 to source 1, as bits of a compare code's true set.
enum : unsigned { REL_EQ = 1, REL_LT = 2, REL_GT = 4, REL_UN = 8 };

// The relations for which each floating-point compare code is true; codes
// 28 to 31 are never true.
constexpr unsigned kCmpTrue[32] = {
    REL_EQ, REL_LT | REL_GT, REL_LT, REL_EQ | REL_LT, REL_GT, REL_EQ | REL_GT,          // 0-5
    REL_EQ | REL_UN, REL_LT | REL_GT | REL_UN, REL_LT | REL_UN, REL_EQ | REL_LT | REL_UN,  // 6-9
    REL_GT | REL_UN, REL_EQ | REL_GT | REL_UN, REL_EQ | REL_LT | REL_GT, REL_UN,          // 10-13
    REL_EQ, REL_LT | REL_GT, REL_LT, REL_EQ | REL_LT, REL_GT, REL_EQ | REL_GT,          // 14-19
    REL_EQ | REL_GT | REL_UN, REL_EQ | REL_UN, REL_LT | REL_GT | REL_UN,                 // 20-22
    REL_LT | REL_UN, REL_EQ | REL_LT | REL_UN, REL_EQ | REL_LT | REL_GT, REL_UN,         // 23-26
    REL_GT | REL_UN, 0, 0, 0, 0,                                                        // 27-31
};

// Integer compare codes 0 to 5 from equality and less-than.
bool intRelation(uint64_t op, bool eq, bool lt) {
    switch (op) {
        case isa::CMP_EQ: return eq;
        case isa::CMP_NE: return !eq;
        case isa::CMP_LT: return lt;
        case isa::CMP_LE: return lt || eq;
        case isa::CMP_GT: return !lt && !eq;
        default: return !lt;  // CMP_GE
    }
}

// The compare of one lane with b1 or integer sources and a code legal for
// the type: true, with the result in `flag`. False for any other lane.
inline bool intCompare(unsigned type, uint64_t A, uint64_t C, uint64_t o, bool& flag) {
    switch (type) {
        case isa::TYPE_B1:
            if (o > isa::CMP_NE) return false;
            flag = ((A ^ C) & 1) == (o == isa::CMP_NE);
            return true;
        case isa::TYPE_U32:
        case isa::TYPE_U64:
        case isa::TYPE_S32:
        case isa::TYPE_S64: {
            if (o > isa::CMP_GE) return false;
            bool eq, lt;
            if (type == isa::TYPE_U32) {
                eq = uint32_t(A) == uint32_t(C); lt = uint32_t(A) < uint32_t(C);
            } else if (type == isa::TYPE_S32) {
                eq = uint32_t(A) == uint32_t(C); lt = int32_t(uint32_t(A)) < int32_t(uint32_t(C));
            } else if (type == isa::TYPE_U64) {
                eq = A == C; lt = A < C;
            } else {
                eq = A == C; lt = int64_t(A) < int64_t(C);
            }
            flag = intRelation(o, eq, lt);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

// An integer or b1 compare with a legal code, the common lane, is worked
// out here, where the instruction's loop can take it in; the rest go on.
bool SM_Execution_Unit::cmpLaneAs(unsigned type, uint64_t A, uint64_t C, uint64_t o) {
    bool flag;
    if (intCompare(type, A, C, o, flag)) return flag;
    return cmpOtherLane(type, A, C, o);
}

bool SM_Execution_Unit::cmpOtherLane(unsigned type, uint64_t A, uint64_t C, uint64_t o) {
    switch (type) {
        case isa::TYPE_B1:
        case isa::TYPE_U32:
        case isa::TYPE_U64:
        case isa::TYPE_S32:
        case isa::TYPE_S64:
            break;  // a code beyond the type's
        case isa::TYPE_F16:
        case isa::TYPE_F32: {
            floatingBinary(A);
            floatingBinary_2(C);
            const bool half = type == isa::TYPE_F16;
            const uint64_t ones = half ? 31 : 255;
            const uint64_t quietBit = half ? (1u << 9) : (1u << 22);
            const uint64_t magnitude = half ? 0x7FFF : 0x7FFFFFFF;  // all bits but the sign
            const bool sa = half ? sign16 : sign32, sc = half ? sign16_2 : sign32_2;
            const uint64_t ea = half ? exp16.to_uint64() : exp32.to_uint64();
            const uint64_t ec = half ? exp16_2.to_uint64() : exp32_2.to_uint64();
            const uint64_t fa = half ? frac16.to_uint64() : frac32.to_uint64();
            const uint64_t fc = half ? frac16_2.to_uint64() : frac32_2.to_uint64();
            if (o >= isa::CMP_SEQ) {
                if (ea == ones && (fa & quietBit))
                    std::cout << diagnosticTime() << " [EXCEPTION] (EXE" << SM_ID
                              << "): src0 is a Quiet NaN in CMP." << std::endl;
                if (ec == ones && (fc & quietBit))
                    std::cout << diagnosticTime() << " [EXCEPTION] (EXE" << SM_ID
                              << "): src1 is a Quiet NaN in CMP." << std::endl;
            }
            unsigned rel;
            if ((ea == ones && fa != 0) || (ec == ones && fc != 0)) {
                rel = REL_UN;
            } else if ((A & magnitude) == 0 && (C & magnitude) == 0) {
                rel = REL_EQ;  // zeros of either sign, by the raw bits
            } else if (sa != sc) {
                rel = sa ? REL_LT : REL_GT;
            } else if (ea == ec && fa == fc) {
                rel = REL_EQ;
            } else {
                const bool larger = ea != ec ? ea > ec : fa > fc;
                rel = larger != sa ? REL_GT : REL_LT;
            }
            return o < 32 && (kCmpTrue[o] & rel) != 0;
        }
        default:
            std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID
                      << "): illegal src data type in CMP." << std::endl;
            return false;
    }
    std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID << "): illegal CMP_OP type in CMP."
              << std::endl;
    return false;
}

void SM_Execution_Unit::cmpStoreAs(bool flag, unsigned type, sc_dt::sc_uint<64>& lane) {
    switch (type) {
        case isa::TYPE_B1: lane = flag ? 1 : 0; break;
        case isa::TYPE_U32:
        case isa::TYPE_S32: lane = flag ? 0xFFFFFFFFull : 0; break;
        case isa::TYPE_U64:
        case isa::TYPE_S64: lane = flag ? ~uint64_t(0) : 0; break;
        case isa::TYPE_F16: lane = flag ? 0x3C00 : 0; break;
        case isa::TYPE_F32: lane = flag ? 0x3F800000 : 0; break;
        case isa::TYPE_F64: lane = flag ? 0x3FF0000000000000ull : 0; break;
        default: break;  // no representation: the lane keeps its value
    }
}

void SM_Execution_Unit::operation_CMP() {
    fpFrameOpen();
    if (OC_EXE_pack.read() == 0) {
        // The types are the instruction's, the same for every lane.
        const unsigned srcType = OC_EXE_srcType.read().to_uint();
        const unsigned dstType = OC_EXE_dstType.read().to_uint();
        for (unsigned lane = 0; lane < 32; ++lane) {
            const bool flag = cmpLaneAs(srcType, src0[lane].to_uint64(), src1[lane].to_uint64(),
                                        src2[lane].to_uint64());
            cmpStoreAs(flag, dstType, dst0[lane]);
        }
        singleLanes(0, dst0);
    }
    fpFrameClose();
}

// ---------------------------------------------------------------------------
// Convert

namespace {

// Width in bits of an integer type code (b1 and floats excluded), 0 else.
unsigned intWidth(unsigned type) {
    switch (type) {
        case isa::TYPE_U8: case isa::TYPE_S8: return 8;
        case isa::TYPE_U16: case isa::TYPE_S16: return 16;
        case isa::TYPE_U32: case isa::TYPE_S32: return 32;
        case isa::TYPE_U64: case isa::TYPE_S64: return 64;
        default: return 0;
    }
}

bool isSignedInt(unsigned type) { return type >= isa::TYPE_S8 && type <= isa::TYPE_S64; }

// The type codes that have a row and a column in the convert matrix.
bool cvtTypeKnown(unsigned type) {
    return type <= isa::TYPE_F64 && type != isa::TYPE_B32 && type != isa::TYPE_B64 &&
           type != isa::TYPE_B128;
}

// The sign-extended value of the low w bits of v.
int64_t signedValue(uint64_t v, unsigned w) {
    return w >= 64 ? int64_t(v) : int64_t(v << (64 - w)) >> (64 - w);
}

}  // namespace

void SM_Execution_Unit::cvtLane(sc_dt::sc_uint<64> src, sc_dt::sc_uint<64>& dst) {
    const unsigned dt = OC_EXE_dstType.read().to_uint();
    const unsigned st = OC_EXE_srcType.read().to_uint();
    const char* failure = nullptr;
    if (!cvtTypeKnown(dt))
        failure = "illegal src data type in CVT.";
    else if (!cvtTypeKnown(st))
        failure = "illegal src type in CVT.";
    else if (st == dt)
        failure = "dst and src has same type/length in CVT.";
    if (failure) {
        std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID << "): " << failure << std::endl;
        return;
    }

    const uint64_t v = src.to_uint64();
    const FloatFormat* srcFloat = formatOf(st);
    const FloatFormat* dstFloat = formatOf(dt);

    if (dstFloat) {
        if (st == isa::TYPE_B1) {
            const uint64_t one = dt == isa::TYPE_F16   ? 0x3C00
                                 : dt == isa::TYPE_F32 ? 0x3F800000
                                                       : 0x3FF0000000000000ull;
            dst = (v & 1) ? one : 0;
        } else if (!srcFloat) {
            const unsigned w = intWidth(st);
            const bool negative = isSignedInt(st) && ((v >> (w - 1)) & 1);
            const uint64_t bits = v & lowMask(w);
            const uint64_t magnitude = negative ? (~bits + 1) & lowMask(w) : bits;
            int2float(magnitude, negative, dt);
            dst = int2floatResult;
        } else {
            dst = cvtFloat(src, st, dt);
        }
        return;
    }

    const unsigned wd = intWidth(dt);  // 0 for b1
    const bool sat = OC_EXE_sat.read();

    if (dt == isa::TYPE_B1) {  // any bit of the value other than a float's sign
        const uint64_t tested = srcFloat ? lowMask(srcFloat->width - 1) : lowMask(intWidth(st));
        dst = (v & tested) != 0 ? 1 : 0;
        return;
    }
    if (st == isa::TYPE_B1) {
        const bool fill = dt == isa::TYPE_S32 || dt == isa::TYPE_S64;
        dst = (v & 1) ? (fill ? lowMask(wd) : 1) : 0;
        return;
    }
    const bool sd = isSignedInt(dt);
    if (srcFloat) {
        float2int(src, st, sd);
        const uint64_t R = float2intResult.to_uint64();
        if (wd == 64) {
            dst = R;
            return;
        }
        const bool fits = sd ? ((R >> (wd - 1)) == 0 || (R >> (wd - 1)) == lowMask(65 - wd))
                             : (R >> wd) == 0;
        if (fits) {
            dst = R & lowMask(wd);
        } else if (!sat) {
            std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID
                      << "): undefined result in CVT." << std::endl;
        } else if (!sd) {
            dst = lowMask(wd);
        } else {
            const bool negative = (v >> (srcFloat->width - 1)) & 1;
            dst = negative ? uint64_t(1) << (wd - 1) : lowMask(wd - 1);
        }
        return;
    }

    const unsigned ws = intWidth(st);
    const bool ss = isSignedInt(st);
    if (ws < wd) {  // widening: sign- or zero-extended, cut to the destination
        dst = (ss ? uint64_t(signedValue(v, ws)) : (v & lowMask(ws))) & lowMask(wd);
        return;
    }
    if (ws == wd) {  // same width, other signedness
        if (!sat) {
            std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID
                      << "): isat without sat is not allowed in CVT." << std::endl;
            return;
        }
        const bool top = (v >> (ws - 1)) & 1;
        dst = !top ? (v & lowMask(ws)) : ss ? 0 : lowMask(wd - 1);
        return;
    }
    // Narrowing: the low bits, or the value clamped to the destination range.
    if (!sat) {
        dst = v & lowMask(wd);
        return;
    }
    const int64_t dstMin = sd ? -(int64_t(1) << (wd - 1)) : 0;
    const uint64_t dstMax = sd ? lowMask(wd - 1) : lowMask(wd);
    if (ss) {
        const int64_t x = signedValue(v, ws);
        dst = (x < dstMin ? uint64_t(dstMin) : x > int64_t(dstMax) ? dstMax : uint64_t(x)) &
              lowMask(wd);
    } else {
        const uint64_t x = v & lowMask(ws);
        dst = (x > dstMax ? dstMax : x) & lowMask(wd);
    }
}

sc_dt::sc_uint<64> SM_Execution_Unit::cvtFloat(sc_dt::sc_uint<64> v, unsigned fromType,
                                             unsigned toType) {
    const FloatFormat& from = *formatOf(fromType);
    const FloatFormat& to = *formatOf(toType);
    floatingBinary(v);
    bool s;
    uint64_t e, f, m;
    if (&from == &kF16) {
        s = sign16; e = exp16.to_uint64(); f = frac16.to_uint64(); m = sig16.to_uint64();
    } else if (&from == &kF32) {
        s = sign32; e = exp32.to_uint64(); f = frac32.to_uint64(); m = sig32.to_uint64();
    } else {
        s = sign64; e = exp64.to_uint64(); f = frac64.to_uint64(); m = sig64.to_uint64();
    }
    const uint64_t signBit = uint64_t(s) << (to.width - 1);
    const uint64_t infinity = signBit | (uint64_t(to.expOnes) << to.fracBits);
    if (e == from.expOnes)  // NaN payloads are not kept
        return f != 0 ? signBit | lowMask(to.width - 1) : infinity;

    if (to.width < from.width) {
        if (e > from.bias + to.bias) return infinity;         // every rounding mode
        if (e < from.bias - to.bias + 1) return signBit;      // never a subnormal result
        uint64_t exponent = e - from.bias + to.bias;
        const unsigned cut = from.fracBits - to.fracBits;
        uint64_t q = f >> cut;
        const bool guard = (f >> (cut - 1)) & 1;
        const bool sticky = (f & lowMask(cut - 1)) != 0;
        if ((guard || sticky) && roundsUp(OC_EXE_round.read().to_uint(), s, guard, sticky, q & 1))
            ++q;
        if (q >> to.fracBits) {  // carry out of the fraction
            q = 0;
            ++exponent;
        }
        return signBit | (exponent << to.fracBits) | q;
    }

    // Widening is exact.
    if (e == 0) {
        if (f == 0) return signBit;
        // Subnormal: the fraction as an exact integer of the wider format,
        // scaled down by 2^24 (f16) or 2^149 (f32) through its exponent.
        int2float(m, false, toType);
        const uint64_t w = int2floatResult.to_uint64();
        const uint64_t scaled = (w >> to.fracBits) - (from.bias + from.fracBits - 1);
        return signBit | (scaled << to.fracBits) | (w & lowMask(to.fracBits));
    }
    return signBit | ((e - from.bias + to.bias) << to.fracBits) | (f << (to.fracBits - from.fracBits));
}

void SM_Execution_Unit::operation_CVT() {
    fpFrameOpen();
    if (OC_EXE_pack.read() == 0) {
        for (unsigned lane = 0; lane < 32; ++lane) {
            cvtLane(src0[lane], dst0[lane]);
        }
        singleLanes(0, dst0);
    }
    fpFrameClose();
}
