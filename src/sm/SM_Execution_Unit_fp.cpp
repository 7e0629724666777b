// Floating-point formats, compare and convert of the execution unit: the
// field split of a 64-bit value into its f16, f32 and f64 fields, the
// conversions between register patterns, integers and host doubles, and the
// CMP and CVT operations.
#include <cstring>
#include <iostream>

#include "host_link/general_function.h"
#include "host_link/general_module.h"
#include "sm/Instruction_Encoding.h"
#include "sm/SM_Execution_Unit.h"

namespace {

// Constants of one IEEE 754 binary format.
struct FloatFormat {
    unsigned width;     // 16, 32 or 64
    unsigned fracBits;  // 10, 23 or 52
    unsigned bias;      // 15, 127 or 1023
    unsigned expOnes;   // 31, 255 or 2047
};

constexpr FloatFormat kF16{16, 10, 15, 31};
constexpr FloatFormat kF32{32, 23, 127, 255};
constexpr FloatFormat kF64{64, 52, 1023, 2047};

// The format of a float type code, or nullptr for any other code.
const FloatFormat* formatOf(unsigned type) {
    switch (type) {
        case isa::TYPE_F16: return &kF16;
        case isa::TYPE_F32: return &kF32;
        case isa::TYPE_F64: return &kF64;
        default: return nullptr;
    }
}

constexpr uint64_t lowMask(unsigned n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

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

// ---------------------------------------------------------------------------
// Compare and convert

void SM_Execution_Unit::operation_CMP() {}
void SM_Execution_Unit::operation_CVT() {}
