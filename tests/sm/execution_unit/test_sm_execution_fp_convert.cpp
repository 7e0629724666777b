// Floating-point routines of the execution unit: the field split, integer to
// float, float to integer, and register patterns to host doubles and back,
// in every rounding mode, with subnormals, NaNs, infinities, overflow and
// saturation, the diagnostics, and cross-checks against host arithmetic.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>

#include "execution_fp_tb.h"

namespace {

constexpr uint64_t ALL = ~uint64_t(0);
// Preset into a result register before each call, so a case can tell "left unchanged" from any
// computed value.
constexpr uint64_t SENTINEL = 0x5A5A5A5A5A5A5A5Aull;

std::string hexs(uint64_t v) {
    std::ostringstream os;
    os << std::hex << "0x" << v;
    return os.str();
}

// floatingBinary splits one raw value into sign, exponent, fraction and significand for the 16-,
// 32- and 64-bit views at once. The significand adds the hidden bit whenever the exponent is
// nonzero, all-ones included, and equals the fraction when the exponent is zero. Flush clears the
// fraction and significand of views with a zero exponent, but keeps the sign.
void fieldSplit(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    struct Case {
        uint64_t v;
        bool ftz;
        bool s16, s32, s64;
        unsigned e16, e32, e64;
        uint64_t f16, f32, f64, m16, m32, m64;
    };
    // Trace of 0x3C00: the 16-bit view has exponent 15, fraction 0 and significand 0x400. The 32-
    // and 64-bit views have exponent 0 and significand 0x3C00, so flush zeroes them while the
    // 16-bit view survives.
    const Case cases[] = {
        // The smallest subnormal of every format, kept and flushed.
        {1, false, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1},
        {1, true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        // f16 1.0; the f32 view of the same bits is a subnormal.
        {0x3C00, false, 0, 0, 0, 15, 0, 0, 0, 0x3C00, 0x3C00, 0x400, 0x3C00, 0x3C00},
        {0x3C00, true, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0x400, 0, 0},
        // f64 quiet NaN with zero payload.
        {0x7FF8000000000000ull, false, 0, 0, 0, 0, 0, 2047, 0, 0, 1ull << 51, 0, 0,
         (1ull << 52) | (1ull << 51)},
        // All ones.
        {ALL, false, 1, 1, 1, 31, 255, 2047, 0x3FF, 0x7FFFFF, (1ull << 52) - 1, 0x7FF, 0xFFFFFF,
         (1ull << 53) - 1},
        // Negative f64 subnormal flushed: a negative zero; f32/f16 views positive.
        {0x8000000000000001ull, true, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        b.fields(0, c.ftz);
        u.floatingBinary(c.v);
        // The single & evaluates every FP_EQ, so each field mismatch is recorded, not just the
        // first.
        bool ok = FP_EQ(u.sign16, c.s16) & FP_EQ(u.sign32, c.s32) & FP_EQ(u.sign64, c.s64);
        ok &= FP_EQ(u.exp16.to_uint(), c.e16) & FP_EQ(u.exp32.to_uint(), c.e32) &
              FP_EQ(u.exp64.to_uint(), c.e64);
        ok &= FP_EQ(u.frac16.to_uint64(), c.f16) & FP_EQ(u.frac32.to_uint64(), c.f32) &
              FP_EQ(u.frac64.to_uint64(), c.f64);
        ok &= FP_EQ(u.sig16.to_uint64(), c.m16) & FP_EQ(u.sig32.to_uint64(), c.m32) &
              FP_EQ(u.sig64.to_uint64(), c.m64);
        if (!ok) std::cout << "  (split of " << hexs(c.v) << (c.ftz ? " ftz" : "") << ")" << std::endl;
    }

    // Each set is written only by its own split; the flag is read per call.
    b.fields(0, false);
    // floatingBinary writes only the first set of fields and floatingBinary_2 only the _2 set. The
    // later calls check that neither disturbs the other.
    u.floatingBinary(0x3C00);
    u.floatingBinary_2(0xFFFF);
    SC_CHECK_EQ(u.exp16.to_uint(), 15u);
    SC_CHECK_EQ(u.sig16.to_uint(), 0x400u);
    // The bits 0xFFFF are negative in the 16-bit view only; the wider views see a clear top bit.
    SC_CHECK(u.sign16_2 && u.sign32_2 == false && u.sign64_2 == false);
    SC_CHECK_EQ(u.exp16_2.to_uint(), 31u);
    SC_CHECK_EQ(u.frac16_2.to_uint(), 0x3FFu);
    SC_CHECK_EQ(u.sig32_2.to_uint(), 0xFFFFu);
    u.floatingBinary(0x0003);
    SC_CHECK_EQ(u.exp16_2.to_uint(), 31u);
    SC_CHECK_EQ(u.frac16.to_uint(), 3u);
    b.fields(0, true);
    // The flush flag is read at each call: the _2 split is flushed to 0, while frac16 keeps the 3
    // from the earlier unflushed call.
    u.floatingBinary_2(0x0003);
    SC_CHECK_EQ(u.frac16_2.to_uint(), 0u);
    SC_CHECK_EQ(u.frac16.to_uint(), 3u);
}

// int2float converts a magnitude plus a sign flag into a float pattern in int2floatResult, under
// the rounding code set by fields. r[0..3] are the results for codes 0 (nearest even), 1 (toward
// zero), 2 (upward) and 3 (downward), as the negative rows show by swapping codes 2 and 3.
void intToFloat(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    struct Case {
        uint64_t m;
        bool neg;
        unsigned type;
        uint64_t r[4];  // by rounding code
    };
    constexpr uint64_t L = 65504;  // largest finite f16
    // Trace of 2049 for the 16-bit float: the spacing there is 2, so 2049 is a tie between 2048
    // (0x6800) and 2050 (0x6801), and nearest-even picks 0x6800. For 2051, the tie between 2050
    // and 2052 goes to 0x6802. L + 16 = 65520 is the tie at the top, and rounds to infinity under
    // nearest.
    const Case cases[] = {
        {0, false, 12, {0, 0, 0, 0}},
        {0, true, 12, {0x8000, 0x8000, 0x8000, 0x8000}},
        {0, true, 13, {0x80000000, 0x80000000, 0x80000000, 0x80000000}},
        {0, true, 14, {1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63}},
        {1, false, 12, {0x3C00, 0x3C00, 0x3C00, 0x3C00}},
        {1, true, 13, {0xBF800000, 0xBF800000, 0xBF800000, 0xBF800000}},
        {1, false, 14, {0x3FF0000000000000, 0x3FF0000000000000, 0x3FF0000000000000,
                        0x3FF0000000000000}},
        {2047, false, 12, {0x67FF, 0x67FF, 0x67FF, 0x67FF}},
        {2049, false, 12, {0x6800, 0x6800, 0x6801, 0x6800}},
        {2051, false, 12, {0x6802, 0x6801, 0x6802, 0x6801}},
        {2049, true, 12, {0xE800, 0xE800, 0xE800, 0xE801}},
        {L, false, 12, {0x7BFF, 0x7BFF, 0x7BFF, 0x7BFF}},
        {L + 15, false, 12, {0x7BFF, 0x7BFF, 0x7C00, 0x7BFF}},
        {L + 16, false, 12, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF}},
        {65535, true, 12, {0xFC00, 0xFBFF, 0xFBFF, 0xFC00}},
        {65536, false, 12, {0x7C00, 0x7C00, 0x7C00, 0x7C00}},
        {65536, true, 12, {0xFC00, 0xFC00, 0xFC00, 0xFC00}},
        // Between 2^16 and 2^17 too: infinity, never an exponent of 31
        // with a fraction (a NaN pattern).
        {70000, false, 12, {0x7C00, 0x7C00, 0x7C00, 0x7C00}},
        {0x1FFFF, true, 12, {0xFC00, 0xFC00, 0xFC00, 0xFC00}},
        {ALL, false, 12, {0x7C00, 0x7C00, 0x7C00, 0x7C00}},
        {(1ull << 24) + 1, false, 13, {0x4B800000, 0x4B800000, 0x4B800001, 0x4B800000}},
        {ALL, false, 13, {0x5F800000, 0x5F7FFFFF, 0x5F800000, 0x5F7FFFFF}},
        {(1ull << 53) + 1, false, 14,
         {0x4340000000000000, 0x4340000000000000, 0x4340000000000001, 0x4340000000000000}},
        {ALL, true, 14,
         {0xC3F0000000000000, 0xC3EFFFFFFFFFFFFF, 0xC3EFFFFFFFFFFFFF, 0xC3F0000000000000}},
        {1ull << 63, true, 14,  // the most negative s64
         {0xC3E0000000000000, 0xC3E0000000000000, 0xC3E0000000000000, 0xC3E0000000000000}},
    };
    for (const Case& c : cases) {
        for (unsigned r = 0; r < 4; ++r) {
            b.fields(r);
            // The sentinel shows whether a case wrote the result at all.
            u.int2floatResult = SENTINEL;
            u.int2float(c.m, c.neg, c.type);
            if (!FP_EQ(u.int2floatResult.to_uint64(), c.r[r]))
                std::cout << "  (int2float " << hexs(c.m) << (c.neg ? " neg" : "") << " type "
                          << c.type << " round " << r << ")" << std::endl;
        }
    }

    // A bad type code: one line, result unchanged.
    b.fields(0);
    u.int2floatResult = SENTINEL;
    StdoutCapture cap;
    cap.start();
    u.int2float(5, false, isa::TYPE_U64);
    std::string out = cap.stop();
    SC_CHECK_EQ(u.int2floatResult.to_uint64(), SENTINEL);
    SC_CHECK_EQ(countLines(out, errorPrefix() + "illegal dst type when int2float.\n"), 1u);
    // The whole output is one line: 12 characters of right-aligned time stamp, the error prefix
    // and the message, with nothing else printed.
    SC_CHECK_EQ(out.size(), 12 + errorPrefix().size() + std::string("illegal dst type when int2float.\n").size());

    // Rounding to nearest matches the host's conversion of random integers.
    std::mt19937_64 rng(7);
    // The host's float conversion rounds to nearest even by default, which matches code 0.
    b.fields(isa::ROUND_NEAR_EVEN);
    unsigned bad = 0;
    for (int i = 0; i < 20000; ++i) {
        // A random shift spreads the magnitudes over every bit length, from zero up to 64 bits.
        uint64_t m = rng() >> (rng() % 64);
        u.int2float(m, false, isa::TYPE_F64);
        if (u.int2floatResult.to_uint64() != bitsOf(double(m))) ++bad;
        // Negating the host's rounded float is exact, so -float(m) is the reference for the
        // negative conversion.
        u.int2float(m, true, isa::TYPE_F32);
        if (u.int2floatResult.to_uint64() != bitsOf(-float(m))) ++bad;
    }
    SC_CHECK_EQ(bad, 0u);
}

// float2int rounds a float of the given type to a 64-bit integer under the rounding, saturation
// and flush flags set by fields. It either writes float2intResult or leaves it and prints a line,
// and the sentinel tells these apart.
void floatToInt(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    enum Msg { NONE, UNDEF, NAN_ };
    struct Case {
        uint64_t v;
        unsigned type;
        bool sgn, sat, ftz;
        unsigned round;
        uint64_t expect;  // SENTINEL: left unchanged
        Msg msg;
    };
    // Computed on the host; it lies within the unsigned 64-bit range, so converting it is exact.
    const uint64_t f32_1e19 = bitsOf(1e19f);
    // Rules pinned by the rows: results are 64-bit, so -2.5 rounds to -2, i.e. ALL - 1. An
    // unsigned conversion whose rounded result is 0, including -0.3 and -0, gives 0 silently,
    // while -1 is undefined. Out-of-range values without sat leave the result and report; with sat
    // they clamp to the signed or unsigned 64-bit limits. NaN reports unless sat is set, which
    // gives 0. A non-float type leaves the result silently.
    const Case cases[] = {
        {0x40200000, 13, true, false, false, 0, 2, NONE},     // 2.5
        {0x40600000, 13, true, false, false, 0, 4, NONE},     // 3.5
        {0xC0200000, 13, true, false, false, 0, ALL - 1, NONE},  // -2.5
        {0x3E00, 12, true, false, false, 0, 2, NONE},  // 1.5
        {0x3E00, 12, true, false, false, 1, 1, NONE},
        {0x3E00, 12, true, false, false, 2, 2, NONE},
        {0x3E00, 12, true, false, false, 3, 1, NONE},
        {0xBE00, 12, true, false, false, 0, ALL - 1, NONE},  // -1.5
        {0xBE00, 12, true, false, false, 1, ALL, NONE},
        {0xBE00, 12, true, false, false, 2, ALL, NONE},
        {0xBE00, 12, true, false, false, 3, ALL - 1, NONE},
        {0x3800, 12, true, false, false, 0, 0, NONE},    // 0.5
        {0x3A00, 12, true, false, false, 0, 1, NONE},    // 0.75
        {0xBA00, 12, true, false, false, 0, ALL, NONE},  // -0.75
        {0x3800, 12, false, false, false, 2, 1, NONE},
        {0xB800, 12, true, false, false, 3, ALL, NONE},
        {0xB800, 12, false, false, false, 3, SENTINEL, UNDEF},  // rounds to -1, unsigned
        {0xBE99999A, 13, false, false, false, 0, 0, NONE},  // -0.3 unsigned: 0, no message
        {0xBE99999A, 13, false, false, false, 2, 0, NONE},
        {0x80000000, 13, false, false, false, 3, 0, NONE},  // -0
        {0xBF800000, 13, false, false, false, 0, SENTINEL, UNDEF},  // -1.0 unsigned
        {0xBF800000, 13, false, true, false, 0, 0, NONE},
        {0x43E0000000000000, 14, false, false, false, 0, 1ull << 63, NONE},  // 2^63
        {0x43E0000000000000, 14, true, true, false, 0, 0x7FFFFFFFFFFFFFFF, NONE},
        {0x43E0000000000000, 14, true, false, false, 0, SENTINEL, UNDEF},
        {0xC3E0000000000000, 14, true, false, false, 0, SENTINEL, UNDEF},  // -2^63
        {0xC3E0000000000000, 14, true, true, false, 0, 1ull << 63, NONE},
        {0x43F0000000000000, 14, false, true, false, 0, ALL, NONE},  // 2^64
        {0x43F0000000000000, 14, false, false, false, 0, SENTINEL, UNDEF},
        {0x43DFFFFFFFFFFFFF, 14, true, false, false, 0, 0x7FFFFFFFFFFFFC00, NONE},
        {f32_1e19, 13, false, false, false, 0, uint64_t(1e19f), NONE},
        {0x7F800000, 13, false, true, false, 0, ALL, NONE},      // +inf
        {0x7F800000, 13, true, true, false, 0, 0x7FFFFFFFFFFFFFFF, NONE},
        {0xFF800000, 13, true, true, false, 0, 1ull << 63, NONE},  // -inf
        {0xFF800000, 13, false, false, false, 1, SENTINEL, UNDEF},
        {bitsOf(-1e20f), 13, true, true, false, 0, 1ull << 63, NONE},
        {bitsOf(-1e20f), 13, false, true, false, 0, 0, NONE},
        {0x7E00, 12, true, false, false, 0, SENTINEL, NAN_},  // f16 NaN
        {0xFC01, 12, false, true, false, 0, 0, NONE},
        {0x7FF0000000000001, 14, false, false, true, 0, SENTINEL, NAN_},
        {1, 14, true, false, false, 0, 0, NONE},  // smallest f64 subnormal
        {1, 14, true, false, false, 1, 0, NONE},
        {1, 14, true, false, false, 2, 1, NONE},
        {1, 14, true, false, false, 3, 0, NONE},
        {0x8000000000000001, 14, true, false, false, 3, ALL, NONE},
        {0x8000000000000001, 14, true, false, false, 2, 0, NONE},
        {0x8000000000000001, 14, false, false, false, 3, SENTINEL, UNDEF},
        {1, 14, true, false, true, 2, 0, NONE},
        {0x8000000000000001, 14, true, false, true, 3, 0, NONE},
        {0x0001, 12, false, false, false, 2, 1, NONE},  // f16 subnormal
        {0x0001, 12, false, false, true, 2, 0, NONE},
        {0x7BFF, 12, false, false, false, 0, 65504, NONE},  // largest finite f16
        {0x7BFF, 12, true, false, false, 1, 65504, NONE},
        {0x7BFF, 12, false, false, false, 2, 65504, NONE},
        {0xFBFF, 12, true, false, false, 3, ALL - 65503, NONE},
        {0x4B800001, 13, true, false, false, 0, (1u << 24) + 2, NONE},  // integral f32
        {0x4B7FFFFF, 13, true, false, false, 0, (1u << 24) - 1, NONE},  // largest integer below 2^24
        {0x4AFFFFFF, 13, true, false, false, 0, 1u << 23, NONE},     // 8388607.5: tie to even
        {0x4AFFFFFD, 13, true, false, false, 0, 8388606, NONE},      // 8388606.5
        {0x3F800000, 7, true, false, false, 0, SENTINEL, NONE},  // not a float type
    };
    for (const Case& c : cases) {
        // Arguments are the rounding code, then flush, then saturate.
        b.fields(c.round, c.ftz, c.sat);
        u.float2intResult = SENTINEL;
        StdoutCapture cap;
        cap.start();
        u.float2int(c.v, c.type, c.sgn);
        std::string out = cap.stop();
        bool ok = FP_EQ(u.float2intResult.to_uint64(), c.expect);
        ok &= FP_EQ(countLines(out, "undefined result when round to integer"),
                          c.msg == UNDEF ? 1u : 0u);
        ok &= FP_EQ(countLines(out, errorPrefix() + "src0 is a NaN when round to integer.\n"),
                          c.msg == NAN_ ? 1u : 0u);
        // A case expecting no message must print nothing at all.
        ok &= FP_EQ(out.empty(), c.msg == NONE);
        if (!ok)
            std::cout << "  (float2int " << hexs(c.v) << " type " << c.type << " signed " << c.sgn
                      << " sat " << c.sat << " ftz " << c.ftz << " round " << c.round << ")"
                      << std::endl;
    }

    // The undefined-result line: opcode, the format's source bits only,
    // rounding code and flags, in the stream's current number base.
    b.fields(2, true, false, isa::OP_CVT);
    StdoutCapture cap;
    cap.start();
    // The same call is made twice, first in decimal and then with cout in hex. The printed input
    // is only the 32 source bits: 3212836864 is 0xBF800000, with the upper 0xABCD0000 dropped. The
    // opcode prints as 72, or 48 in hex.
    u.float2int(0xABCD0000BF800000ull, isa::TYPE_F32, false);
    std::cout << std::hex;
    u.float2int(0xABCD0000BF800000ull, isa::TYPE_F32, false);
    // The hex flag persists on cout, so it must be reset before anything else prints numbers.
    std::cout << std::dec;
    std::string out = cap.stop();
    const std::string line = "undefined result when round to integer, instOP = ";
    SC_CHECK_EQ(countLines(out, errorPrefix() + line +
                                    "72, input = 3212836864, round = 2, sat = 0, ftz = 1.\n"),
                1u);
    SC_CHECK_EQ(countLines(out, errorPrefix() + line +
                                    "48, input = bf800000, round = 2, sat = 0, ftz = 1.\n"),
                1u);
    // The first 12 characters are the simulation time, right-aligned.
    SC_CHECK_EQ(out.substr(0, 12), std::string(12 - sc_core::sc_time_stamp().to_string().size(), ' ') +
                                       sc_core::sc_time_stamp().to_string());

    // Random f64 values within the signed range against the host's rounding.
    std::mt19937_64 rng(11);
    unsigned bad = 0;
    for (unsigned r = 0; r < 4; ++r) {
        b.fields(r);
        for (int i = 0; i < 5000; ++i) {
            // The quotient lies just inside (-1.003, 1.003); scaled by 2^-5 to 2^61, it stays well
            // inside the signed 64-bit range.
            double x = std::ldexp(double(int64_t(rng())) / 9.2e18, int(rng() % 67) - 5);
            // Host references for each code: nearbyint (nearest even under the host's default
            // mode), trunc, ceil and floor.
            double want = r == 0 ? std::nearbyint(x) : r == 1 ? std::trunc(x)
                                                             : r == 2 ? std::ceil(x) : std::floor(x);
            u.float2int(bitsOf(x), isa::TYPE_F64, true);
            if (u.float2intResult.to_uint64() != uint64_t(int64_t(want))) ++bad;
        }
    }
    SC_CHECK_EQ(bad, 0u);
}

// unsign2double widens a register pattern of the given type to a host double; double2unsign
// narrows a double back under the current rounding code.
void patternsAndDoubles(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;

    // Widening.
    struct Wide {
        uint64_t p;
        unsigned type;
        bool ftz;
        uint64_t expect;
    };
    // Bits above the format are ignored. Any NaN widens to all ones with the sign bit kept, and
    // its payload is dropped. Flush zeroes 16-bit subnormals to a signed zero but leaves infinity
    // alone. 64-bit patterns pass through unchanged, flush or not.
    const Wide wides[] = {
        {0x3C00, 12, false, 0x3FF0000000000000},
        {0xFFFFFFFFFFFF3C00ull, 12, false, 0x3FF0000000000000},
        {0x0001, 12, false, bitsOf(std::ldexp(1.0, -24))},
        {0x0001, 12, true, 0},
        {0x8001, 12, true, 1ull << 63},
        {0x83FF, 12, false, bitsOf(-std::ldexp(1023.0, -24))},
        {0x00000001, 13, false, bitsOf(std::ldexp(1.0, -149))},
        {0x7E00, 12, false, 0x7FFFFFFFFFFFFFFF},
        {0x7F800001, 13, false, 0x7FFFFFFFFFFFFFFF},
        {0xFF800001, 13, false, ALL},
        {0xFC00, 12, false, 0xFFF0000000000000},
        {0x7F800000, 13, true, 0x7FF0000000000000},
        {0x8000000000000001ull, 14, false, 0x8000000000000001ull},
        {0x8000000000000001ull, 14, true, 0x8000000000000001ull},
        {0x7FF0000000000123ull, 14, false, 0x7FF0000000000123ull},
    };
    for (const Wide& c : wides) {
        b.fields(0, c.ftz);
        if (!FP_EQ(bitsOf(u.unsign2double(c.p, c.type)), c.expect))
            std::cout << "  (unsign2double " << hexs(c.p) << " type " << c.type << ")" << std::endl;
    }

    // Narrowing.
    struct Narrow {
        double x;
        unsigned type;
        bool ftz;
        uint64_t r[4];
    };
    // u11 is half the f16 spacing at 1.0; u52 is the lowest bit of a double at 1.0.
    const double u11 = std::ldexp(1.0, -11);
    const double u52 = std::ldexp(1.0, -52);
    // 1 + u11 is an exact tie and goes to even, 0x3C00; 1 + 3*u11 ties between 0x3C01 and 0x3C02
    // and picks 0x3C02. Values below the smallest normal narrow to a signed zero in every mode.
    // NaNs narrow to the format's all-ones pattern with their sign. With flush, a 64-bit subnormal
    // becomes -0, but a NaN is kept.
    const Narrow narrows[] = {
        {65520.0, 12, false, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF}},
        {-65520.0, 12, false, {0xFC00, 0xFBFF, 0xFBFF, 0xFC00}},
        {65536.0, 12, false, {0x7C00, 0x7C00, 0x7C00, 0x7C00}},
        {-1e300, 12, false, {0xFC00, 0xFC00, 0xFC00, 0xFC00}},
        {1 + u11, 12, false, {0x3C00, 0x3C00, 0x3C01, 0x3C00}},
        {-(1 + u11), 12, false, {0xBC00, 0xBC00, 0xBC00, 0xBC01}},
        {1 + 3 * u11, 12, false, {0x3C02, 0x3C01, 0x3C02, 0x3C01}},
        // Every dropped bit below the guard counts as sticky: the lowest
        // and the highest alone, with and without the guard.
        {1 + u11 + u52, 12, false, {0x3C01, 0x3C00, 0x3C01, 0x3C00}},
        {1 + u11 + std::ldexp(1.0, -12), 12, false, {0x3C01, 0x3C00, 0x3C01, 0x3C00}},
        {1 + u52, 12, false, {0x3C00, 0x3C00, 0x3C01, 0x3C00}},
        {-(1 + u52), 12, false, {0xBC00, 0xBC00, 0xBC00, 0xBC01}},
        {1 + std::ldexp(1.0, -24) + u52, 13, false, {0x3F800001, 0x3F800000, 0x3F800001, 0x3F800000}},
        {1 + std::ldexp(1.0, -24) + std::ldexp(1.0, -25), 13, false,
         {0x3F800001, 0x3F800000, 0x3F800001, 0x3F800000}},
        {1 + u52, 13, false, {0x3F800000, 0x3F800000, 0x3F800001, 0x3F800000}},
        {-(1 + u52), 13, false, {0xBF800000, 0xBF800000, 0xBF800000, 0xBF800001}},
        {std::ldexp(1.0, -15), 12, false, {0, 0, 0, 0}},
        {-std::ldexp(1.0, -15), 12, false, {0x8000, 0x8000, 0x8000, 0x8000}},
        {std::ldexp(1.0, -14), 12, false, {0x0400, 0x0400, 0x0400, 0x0400}},
        {std::ldexp(1.0, -14) * (1 - std::ldexp(1.0, -12)), 12, false, {0, 0, 0, 0}},
        {0.1, 13, false, {0x3DCCCCCD, 0x3DCCCCCC, 0x3DCCCCCD, 0x3DCCCCCC}},
        {-0.1, 13, false, {0xBDCCCCCD, 0xBDCCCCCC, 0xBDCCCCCC, 0xBDCCCCCD}},
        {std::ldexp(1.0, 128), 13, false, {0x7F800000, 0x7F800000, 0x7F800000, 0x7F800000}},
        {std::ldexp(1.0, 128) - std::ldexp(1.0, 103), 13, false,  // largest f32 + half ulp
         {0x7F800000, 0x7F7FFFFF, 0x7F800000, 0x7F7FFFFF}},
        {std::ldexp(1.0, -130), 13, false, {0, 0, 0, 0}},
        {doubleOf(0x7FF0000000000001ull), 13, false, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
        {doubleOf(0xFFF8000000000000ull), 13, false, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {doubleOf(0xFFF8000000000000ull), 12, true, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {doubleOf(0x8000000000000001ull), 14, true, {1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63}},
        {doubleOf(0x8000000000000001ull), 14, false,
         {0x8000000000000001ull, 0x8000000000000001ull, 0x8000000000000001ull, 0x8000000000000001ull}},
        {doubleOf(0x7FF0000000000123ull), 14, true,
         {0x7FF0000000000123ull, 0x7FF0000000000123ull, 0x7FF0000000000123ull, 0x7FF0000000000123ull}},
    };
    for (const Narrow& c : narrows) {
        for (unsigned r = 0; r < 4; ++r) {
            b.fields(r, c.ftz);
            if (!FP_EQ(u.double2unsign(c.x, c.type).to_uint64(), c.r[r]))
                std::cout << "  (double2unsign " << c.x << " type " << c.type << " round " << r
                          << ")" << std::endl;
        }
    }

    // Every finite f16 widens exactly and narrows back unchanged in every
    // mode; subnormals become the exact value and narrow to zero.
    unsigned bad = 0;
    // Exhaustive over all 16-bit patterns and all modes. The reference is f * 2^-24 for exponent 0
    // and (1024 + f) * 2^(e-25) otherwise; for 0x3C00 that is 1024 * 2^-10 = 1.0.
    for (unsigned r = 0; r < 4; ++r) {
        b.fields(r);
        for (uint32_t p = 0; p < 0x10000; ++p) {
            const unsigned e = (p >> 10) & 31, f = p & 0x3FF;
            const double x = u.unsign2double(p, isa::TYPE_F16);
            double want = e == 0 ? std::ldexp(double(f), -24)
                                 : e == 31 ? (f ? NAN : INFINITY) : std::ldexp(1024.0 + f, int(e) - 25);
            if (p & 0x8000) want = -want;
            // NaN patterns are checked only against the fixed widened pattern and are not narrowed
            // back.
            if (e == 31 && f) {
                if (bitsOf(x) != ((p & 0x8000) ? ALL : 0x7FFFFFFFFFFFFFFF)) ++bad;
                continue;
            }
            if (bitsOf(x) != bitsOf(want)) ++bad;
            const uint64_t back = u.double2unsign(x, isa::TYPE_F16).to_uint64();
            // Subnormals widen exactly but narrow back to a zero of their own sign; every other
            // pattern, infinities included, returns unchanged.
            if (back != (e == 0 ? (p & 0x8000) : p)) ++bad;
        }
    }
    SC_CHECK_EQ(bad, 0u);

    // f32: random patterns widen like the host; random doubles in the normal
    // range narrow like the host's conversion in the default mode.
    std::mt19937_64 rng(3);
    b.fields(isa::ROUND_NEAR_EVEN);
    for (int i = 0; i < 50000; ++i) {
        uint32_t p = uint32_t(rng());
        float fx = floatOf(p);
        // NaNs are skipped because their widened form differs from the host's.
        if (std::isnan(fx)) continue;
        if (bitsOf(u.unsign2double(p, isa::TYPE_F32)) != bitsOf(double(fx))) ++bad;
        // Magnitudes reach just under 2^120, inside the f32 range, so overflow is not exercised.
        // Values below the smallest normal are skipped, because narrowing gives zero where the
        // host gives a subnormal.
        double x = std::ldexp(double(int64_t(rng())), int(rng() % 240) - 63 - 119);
        if (std::fabs(x) < std::ldexp(1.0, -126)) continue;
        if (u.double2unsign(x, isa::TYPE_F32).to_uint64() != bitsOf(float(x))) ++bad;
    }
    SC_CHECK_EQ(bad, 0u);

    // Bad type codes: one line each; narrowing gives 0.
    StdoutCapture cap;
    cap.start();
    u.unsign2double(0x3C00, isa::TYPE_B64);
    // Each bad type code prints one line; the narrowing call also returns 0.
    uint64_t z = u.double2unsign(1.0, isa::TYPE_U64).to_uint64();
    std::string out = cap.stop();
    SC_CHECK_EQ(z, 0u);
    SC_CHECK_EQ(countLines(out, errorPrefix() + "illegal dst type when unsign2double.\n"), 1u);
    SC_CHECK_EQ(countLines(out, errorPrefix() + "illegal dst type when double2unsign.\n"), 1u);
    SC_CHECK_EQ(countLines(out, "\n"), 2u);
}

// Narrowing to f16 and integers to f16 in all four rounding modes, over
// the whole f16 range, against the reference worked out from the values.
void f16RoundingSweep(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    unsigned bad = 0;
    // Counts every mismatch but prints only the first 8.
    auto report = [&bad](const char* what, double x, unsigned r, uint64_t got, uint16_t want) {
        if (++bad <= 8)
            std::cout << "  (" << what << " " << hexs(bitsOf(x)) << " round " << r << ": "
                      << hexs(got) << ", want " << hexs(want) << ")" << std::endl;
    };
    for (unsigned r = 0; r < 4; ++r) {
        b.fields(r);
        // Each double from aroundEveryF16 is narrowed and compared with f16Narrowed for the same
        // rounding code.
        aroundEveryF16([&](double x) {
            const uint64_t got = u.double2unsign(x, isa::TYPE_F16).to_uint64();
            const uint16_t want = f16Narrowed(x, r);
            if (got != want) report("double2unsign", x, r, got, want);
        });
        // Up to 2^17 in both signs, which covers the overflow tie at 65520 and the 2^16 to 2^17
        // band where a wrong exponent could form a NaN pattern.
        for (uint64_t m = 0; m <= (1u << 17); ++m) {
            for (bool negative : {false, true}) {
                u.int2float(m, negative, isa::TYPE_F16);
                const double x = negative ? -double(m) : double(m);
                const uint16_t want = f16Narrowed(x, r);
                if (u.int2floatResult != want)
                    report("int2float", x, r, u.int2floatResult.to_uint64(), want);
            }
        }
    }
    SC_CHECK_EQ(bad, 0u);
}

}  // namespace

int sc_main(int, char*[]) {
    FpBench b;
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    // The result registers and sig64 must read zero after elaboration. This check has to run
    // before fieldSplit, which writes them.
    SC_CHECK(b.eu->float2intResult == 0 && b.eu->int2floatResult == 0 && b.eu->sig64 == 0);
    fieldSplit(b);
    intToFloat(b);
    floatToInt(b);
    patternsAndDoubles(b);
    f16RoundingSweep(b);
    return sc_check::finish();
}
