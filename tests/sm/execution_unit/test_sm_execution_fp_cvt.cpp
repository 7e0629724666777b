// The convert instruction of the execution unit: the dispatch over both type
// codes with its messages, the integer and b1 destinations (extension,
// narrowing with and without saturation, same width, floats to integers),
// the float destinations (integers, narrowing, widening, b1), and the frame
// on output set 0.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>

#include "execution_fp_tb.h"
#include "common/general_function.h"

namespace {

// runCell and dispatch preload every lane with this pattern, so an expected value of KEEP means
// cvtLane must not write the lane at all.
constexpr uint64_t KEEP = 0xC0FFEE0000C0FFEEull;  // a lane's value before the conversion
constexpr uint64_t ALL = ~uint64_t(0);

// One table row, brace-initialised in field order {src, dst, sat, round, ftz, in, expect,
// message}; src and dst are the numeric type codes passed to b.fields.
struct Cell {
    unsigned src, dst;
    bool sat;
    unsigned round;
    bool ftz;
    uint64_t in;
    uint64_t expect;       // KEEP: the lane keeps its value
    const char* message;   // the cell's own line, or nullptr
};

// Runs one lane and checks its value and its own line.
bool runCell(FpBench& b, const Cell& c) {
    // cvtLane takes its types, saturation, rounding and ftz from these fields, so they must be set
    // before each call.
    b.fields(c.round, c.ftz, c.sat, isa::OP_CVT, c.src, c.dst);
    sc_dt::sc_uint<64> lane = KEEP;
    // The capture covers only the cvtLane call, so any line it holds came from this one lane.
    StdoutCapture cap;
    cap.start();
    b.eu->cvtLane(c.in, lane);
    std::string out = cap.stop();
    bool ok = FP_EQ(lane.to_uint64(), c.expect);
    // With a message, exactly one line must equal the error prefix plus the message; without one,
    // no line may contain "in CVT.". Lines from float2int such as "when round to integer" are
    // still allowed here.
    if (c.message) ok &= FP_EQ(countLines(out, errorPrefix() + c.message + "\n"), 1);
    else ok &= SC_CHECK(out.find("in CVT.") == std::string::npos);
    // Prints the cell's codes and its input in hex next to the failed check, so the failing row
    // can be found.
    if (!ok)
        std::cout << "  (cvt " << c.src << " -> " << c.dst << " sat " << c.sat << " round "
                  << c.round << " ftz " << c.ftz << " in 0x" << std::hex << c.in << std::dec << ")"
                  << std::endl;
    return ok;
}

// Tries all 32 x 32 pairs of codes with sat on and input 1, and checks which dispatch line, if
// any, each pair prints.
void dispatch(FpBench& b) {
    // Which of the three dispatch lines each pair of codes gives.
    auto known = [](unsigned t) { return t <= 14 && (t < 3 || t > 5); };
    unsigned bad = 0;
    for (unsigned dst = 0; dst < 32; ++dst) {
        for (unsigned src = 0; src < 32; ++src) {
            b.fields(0, false, true, isa::OP_CVT, src, dst);
            sc_dt::sc_uint<64> lane = KEEP;
            StdoutCapture cap;
            cap.start();
            b.eu->cvtLane(1, lane);
            std::string out = cap.stop();
            // The checks run in this order: an unknown dst gives the first line even when src is
            // also unknown, then an unknown src, then equal codes. For example, src 3 and dst 20
            // gives the first line, src 3 and dst 12 the second, and src 12 and dst 12 the third.
            const char* want = !known(dst) ? "illegal src data type in CVT."
                               : !known(src) ? "illegal src type in CVT."
                               : src == dst  ? "dst and src has same type/length in CVT."
                                             : nullptr;
            // A rejected pair must print exactly that stamped line and leave the lane at KEEP. An
            // accepted pair must print nothing and write the lane.
            if (want ? (out != diagnosticTime() + " [ERROR] (EXE5): " + want + "\n" ||
                        lane != KEEP)
                     : (!out.empty() || lane == KEEP)) {
                ++bad;
                std::cout << "  (dispatch " << src << " -> " << dst << ": " << out << ")" << std::endl;
            }
        }
    }
    // Every one of the 1024 pairs must pass; each failing pair was printed above.
    SC_CHECK_EQ(bad, 0u);
}

void integerDestinations(FpBench& b) {
    const char* ISAT = "isat without sat is not allowed in CVT.";
    const char* UNDEF = "undefined result in CVT.";
    // Worked rows: {9, 8, sat} takes 0xFF80, which is -128 in 16 bits, and it fits into 8 bits as
    // 0x80. 0xFF7F is -129 and saturates to 0x80. Without sat, the same input just keeps its low
    // byte, 0x7F. {12, 9} reads f16 0xBC00 as -1, giving 0xFFFF in 16 bits.
    const Cell cells[] = {
        // Narrowing (N).
        {2, 1, true, 0, false, 0x0100, 0xFF, nullptr},
        {2, 1, false, 0, false, 0x0100, 0x00, nullptr},
        {9, 8, true, 0, false, 0xFF80, 0x80, nullptr},
        {9, 8, true, 0, false, 0xFF7F, 0x80, nullptr},
        {9, 8, true, 0, false, 0x0080, 0x7F, nullptr},
        {9, 8, true, 0, false, 0xFFFF, 0xFF, nullptr},
        {9, 8, false, 0, false, 0xFF7F, 0x7F, nullptr},
        {9, 8, false, 0, false, 0x0080, 0x80, nullptr},
        {11, 10, true, 0, false, uint64_t(-(int64_t(1) << 31) - 1), 0x80000000, nullptr},
        {11, 10, true, 0, false, uint64_t(1) << 31, 0x7FFFFFFF, nullptr},
        {11, 10, true, 0, false, ALL, 0xFFFFFFFF, nullptr},
        {11, 6, true, 0, false, ALL, 0, nullptr},          // negative into unsigned: 0
        {11, 6, true, 0, false, 0x100000000ull, 0xFFFFFFFF, nullptr},
        {7, 8, true, 0, false, 0x80, 0x7F, nullptr},       // unsigned into signed
        {7, 8, true, 0, false, 0x7F, 0x7F, nullptr},
        {6, 9, true, 0, false, 0xFFFF8000, 0x7FFF, nullptr},
        {10, 2, true, 0, false, 0xFFFFFFFF, 0, nullptr},
        {10, 2, false, 0, false, 0xABCD1234FFFF9876ull, 0x9876, nullptr},
        // Same width, other signedness (I).
        {10, 6, true, 0, false, 0x80000000, 0, nullptr},
        {10, 6, false, 0, false, 0x80000000, KEEP, ISAT},
        {10, 6, true, 0, false, 0xFFFFFFFF7FFFFFFFull, 0x7FFFFFFF, nullptr},
        {7, 11, true, 0, false, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, nullptr},
        {1, 8, true, 0, false, 0x80, 0x7F, nullptr},
        {8, 1, true, 0, false, 0x80, 0, nullptr},
        {9, 2, true, 0, false, 0x1234, 0x1234, nullptr},
        // Widening (E and Z).
        {8, 10, false, 0, false, 0x80, 0xFFFFFF80, nullptr},
        {8, 7, false, 0, false, 0x80, 0xFFFFFFFFFFFFFF80ull, nullptr},
        {8, 11, false, 0, false, 0x80, 0xFFFFFFFFFFFFFF80ull, nullptr},
        {8, 2, true, 0, false, 0x80, 0xFF80, nullptr},
        {8, 2, false, 0, false, 0x80, 0xFF80, nullptr},
        {10, 11, false, 0, false, 0x12345678FFFFFFFEull, ALL - 1, nullptr},
        {1, 9, false, 0, false, 0xFFFF, 0xFF, nullptr},
        {6, 11, false, 0, false, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF, nullptr},
        // b1 sources (B, M) and destinations (T).
        {0, 9, false, 0, false, 1, 1, nullptr},
        {0, 10, false, 0, false, 1, 0xFFFFFFFF, nullptr},
        {0, 11, false, 0, false, 3, ALL, nullptr},
        {0, 11, false, 0, false, 2, 0, nullptr},
        {0, 1, true, 0, false, 0xFF, 1, nullptr},
        {13, 0, false, 0, false, 0x80000000, 0, nullptr},
        {13, 0, false, 0, false, 0x7FC00000, 1, nullptr},
        {12, 0, false, 0, true, 0x0001, 1, nullptr},
        {14, 0, false, 0, false, 0x8000000000000000ull, 0, nullptr},
        {2, 0, false, 0, false, 0x10000, 0, nullptr},
        {11, 0, false, 0, false, 0x8000000000000000ull, 1, nullptr},
        // Floats into integers (F).
        {13, 8, true, 0, false, bitsOf(-1000.0f), 0x80, nullptr},
        {13, 8, true, 0, false, bitsOf(1000.0f), 0x7F, nullptr},
        {13, 1, true, 0, false, bitsOf(-1000.0f), 0, nullptr},
        {13, 1, true, 0, false, bitsOf(1000.0f), 0xFF, nullptr},
        {13, 8, true, 0, false, 0x7FC00000, 0, nullptr},
        {13, 1, false, 0, false, bitsOf(2.5f), 2, nullptr},
        {13, 1, false, 2, false, bitsOf(2.5f), 3, nullptr},
        {13, 8, false, 0, false, bitsOf(-2.5f), 0xFE, nullptr},
        {13, 8, false, 3, false, bitsOf(-2.5f), 0xFD, nullptr},
        {14, 1, false, 0, false, bitsOf(300.0), KEEP, UNDEF},
        {14, 2, false, 0, false, bitsOf(300.0), 0x012C, nullptr},
        {12, 9, false, 0, false, 0xBC00, 0xFFFF, nullptr},      // f16 -1 into s16
        {12, 10, true, 0, false, 0x7C00, 0x7FFFFFFF, nullptr},  // +inf into s32
        {12, 10, true, 0, false, 0xFC00, 0x80000000, nullptr},
        {14, 11, false, 0, false, bitsOf(-3.0), ALL - 2, nullptr},
        {14, 7, true, 0, false, bitsOf(1e30), ALL, nullptr},
        {14, 10, true, 1, false, bitsOf(-2147483648.9), 0x80000000, nullptr},
        {14, 10, true, 3, false, bitsOf(-2147483648.9), 0x80000000, nullptr},
        {14, 10, false, 1, false, bitsOf(2147483647.9), 0x7FFFFFFF, nullptr},
    };
    // The return value is not used; each runCell reports its own failures through the checks and
    // the context line.
    for (const Cell& c : cells) runCell(b, c);

    // A float that float2int cannot convert without saturation: its own line,
    // then the cell works on float2int's previous result.
    SM_Execution_Unit& u = *b.eu;
    // f32 into u32 without saturation, so a negative float goes through float2int's failing path.
    b.fields(0, false, false, isa::OP_CVT, isa::TYPE_F32, isa::TYPE_U32);
    for (uint64_t previous : {uint64_t(0x1234), uint64_t(0x100000000ull)}) {
        // float2intResult is written directly so that the value the cell falls back to is known.
        u.float2intResult = previous;
        sc_dt::sc_uint<64> lane = KEEP;
        StdoutCapture cap;
        cap.start();
        u.cvtLane(bitsOf(-3.0f), lane);
        std::string out = cap.stop();
        const size_t f2i = out.find("undefined result when round to integer");
        const size_t own = out.find("undefined result in CVT.");
        SC_CHECK(f2i != std::string::npos);
        // A previous result with bits above 32 does not fit u32. In that case CVT prints its own
        // undefined line after float2int's line and keeps KEEP. 0x1234 fits, so it is written to
        // the lane with no CVT line.
        if (previous >> 32) {
            SC_CHECK(own != std::string::npos && own > f2i);
            FP_EQ(lane.to_uint64(), KEEP);
        } else {
            SC_CHECK(own == std::string::npos);
            FP_EQ(lane.to_uint64(), previous);
        }
    }
    // A NaN without saturation: float2int's NaN line; u64 takes R as it is.
    u.float2intResult = 77;
    sc_dt::sc_uint<64> lane = KEEP;
    StdoutCapture cap;
    cap.start();
    // This first call still uses the f32 to u32 fields from above. The second call uses u64. Each
    // prints float2int's NaN line once, which gives the count of 2, and the second call leaves 77
    // in the lane.
    u.cvtLane(0x7FC00000, lane);
    b.fields(0, false, false, isa::OP_CVT, isa::TYPE_F32, isa::TYPE_U64);
    u.cvtLane(0x7FC00000, lane);
    std::string out = cap.stop();
    FP_EQ(countLines(out, "src0 is a NaN when round to integer."), 2);
    FP_EQ(lane.to_uint64(), 77);
}

void floatDestinations(FpBench& b) {
    // Worked sticky row: 0x3F801001 is 1 + 2^-11 + 2^-23. Into f16, with 10 fraction bits, 2^-11
    // is the guard (half an ulp) and 2^-23 makes it more than half, so it rounds up to 0x3C01.
    // Without that bit it would be a tie. 65504 (0x7BFF) is the largest finite f16, and 65520 lies
    // halfway to 65536.
    const Cell cells[] = {
        // Integers.
        {6, 12, false, 0, false, 65504, 0x7BFF, nullptr},
        {6, 12, false, 0, false, 65520, 0x7C00, nullptr},
        {6, 12, false, 1, false, 65520, 0x7BFF, nullptr},
        {7, 12, false, 1, false, ALL, 0x7C00, nullptr},
        {6, 12, false, 1, false, 70000, 0x7C00, nullptr},
        {10, 12, false, 2, false, 0xFFFE0001, 0xFC00, nullptr},  // -0x1FFFF
        {8, 12, false, 0, false, 0x80, 0xD800, nullptr},
        {8, 12, false, 0, false, 0xFFFFFF7F, 0x57F0, nullptr},  // only bits 7..0: 127
        {11, 14, false, 0, false, 0x8000000000000000ull, 0xC3E0000000000000ull, nullptr},
        {9, 13, false, 0, false, 0xFFFF, 0xBF800000, nullptr},
        {1, 14, false, 0, false, 0, 0, nullptr},
        {10, 13, false, 0, false, 0, 0, nullptr},
        {10, 13, false, 0, false, 0x80000000, 0xCF000000, nullptr},
        {6, 13, false, 2, false, (1u << 24) + 1, 0x4B800001, nullptr},
        // b1.
        {0, 12, false, 0, false, 1, 0x3C00, nullptr},
        {0, 13, false, 0, false, 3, 0x3F800000, nullptr},
        {0, 14, false, 0, false, 1, 0x3FF0000000000000ull, nullptr},
        {0, 12, false, 0, false, 2, 0, nullptr},
        {0, 13, false, 0, false, 2, 0, nullptr},
        {0, 14, false, 0, false, 2, 0, nullptr},
        // Narrowing.
        {13, 12, false, 0, false, 0x3DCCCCCD, 0x2E66, nullptr},
        {13, 12, false, 0, false, 0x477FF000, 0x7C00, nullptr},
        {13, 12, false, 1, false, 0x477FF000, 0x7BFF, nullptr},
        {13, 12, false, 0, false, 0x38000000, 0, nullptr},
        {13, 12, false, 0, false, 0xB8800000, 0x8400, nullptr},  // -2^-14
        {14, 13, false, 1, false, bitsOf(1e300), 0x7F800000, nullptr},
        {14, 13, false, 1, false, bitsOf(-1e300), 0xFF800000, nullptr},
        // A NaN keeps only its sign: every other bit is set, the payload
        // is not kept.
        {13, 12, false, 0, false, 0x7FC00000, 0x7FFF, nullptr},
        {13, 12, false, 0, false, 0xFFC00000, 0xFFFF, nullptr},
        {13, 12, false, 0, false, 0xFF9FE001, 0xFFFF, nullptr},
        {14, 13, false, 0, false, 0x7FF0000000000001ull, 0x7FFFFFFF, nullptr},
        {14, 13, false, 0, false, 0x7FF0ABCDE0000001ull, 0x7FFFFFFF, nullptr},
        {14, 12, false, 0, false, 0xFFF8000000000000ull, 0xFFFF, nullptr},
        {14, 12, false, 3, false, bitsOf(-(1 + std::ldexp(1.0, -11))), 0xBC01, nullptr},
        {14, 12, false, 2, false, bitsOf(-(1 + std::ldexp(1.0, -11))), 0xBC00, nullptr},
        {14, 13, false, 0, false, bitsOf(0.1), 0x3DCCCCCD, nullptr},
        {14, 13, false, 3, false, bitsOf(0.1), 0x3DCCCCCC, nullptr},
        // Sticky bits: the lowest and the highest below the guard alone.
        {13, 12, false, 0, false, 0x3F801001, 0x3C01, nullptr},  // 1 + 2^-11 + 2^-23
        {13, 12, false, 0, false, 0x3F801800, 0x3C01, nullptr},  // 1 + 2^-11 + 2^-12
        {13, 12, false, 2, false, 0x3F800001, 0x3C01, nullptr},
        {13, 12, false, 3, false, 0xBF800001, 0xBC01, nullptr},
        {13, 12, false, 0, false, 0x3F800001, 0x3C00, nullptr},
        {14, 12, false, 0, false, 0x3FF0020000000001ull, 0x3C01, nullptr},
        {14, 12, false, 0, false, 0x3FF0030000000000ull, 0x3C01, nullptr},
        {14, 12, false, 2, false, 0x3FF0000000000001ull, 0x3C01, nullptr},
        {14, 13, false, 0, false, 0x3FF0000010000001ull, 0x3F800001, nullptr},
        {14, 13, false, 0, false, 0x3FF0000018000000ull, 0x3F800001, nullptr},
        {14, 13, false, 3, false, 0xBFF0000000000001ull, 0xBF800001, nullptr},
        {14, 13, false, 1, false, 0xBFF0000000000001ull, 0xBF800000, nullptr},
        // Widening.
        {12, 13, false, 0, false, 0x0001, 0x33800000, nullptr},
        {12, 13, true, 0, true, 0x0001, 0, nullptr},
        {12, 13, false, 0, true, 0x8001, 0x80000000, nullptr},
        {13, 14, false, 0, false, 0x00000001, 0x36A0000000000000ull, nullptr},
        {12, 14, false, 0, false, 0x7C00, 0x7FF0000000000000ull, nullptr},
        {12, 14, false, 0, false, 0xFE00, ALL, nullptr},
        {12, 13, false, 0, false, 0x7C01, 0x7FFFFFFF, nullptr},
        {13, 14, false, 0, false, 0xFF812345, ALL, nullptr},
        {13, 14, false, 0, false, 0x7FC00000, 0x7FFFFFFFFFFFFFFFull, nullptr},
        {12, 14, false, 0, false, 0xFFFF3C00, 0x3FF0000000000000ull, nullptr},
        {13, 14, false, 0, false, 0x80000000, 0x8000000000000000ull, nullptr},
        {12, 13, false, 0, false, 0x83FF, bitsOf(-std::ldexp(1023.0f, -24)), nullptr},
    };
    for (const Cell& c : cells) runCell(b, c);

    // Narrowing and widening agree with the conversions through host
    // doubles, in every rounding mode, NaN sources included.
    SM_Execution_Unit& u = *b.eu;
    // A fixed seed makes the 80000 random cases the same on every run.
    std::mt19937_64 rng(9);
    unsigned bad = 0, nans = 0;
    for (unsigned r = 0; r < 4; ++r) {
        for (int i = 0; i < 20000; ++i) {
            // Flush to zero alternates from one iteration to the next, so each rounding mode is
            // checked both ways.
            const bool ftz = i & 1;
            b.fields(r, ftz, false, isa::OP_CVT, isa::TYPE_F32, isa::TYPE_F16);
            uint32_t p = uint32_t(rng());
            // The mask keeps the sign and bits 26..0, and the OR sets bits 29..27. The exponent
            // field is then 112..127, so magnitudes lie in [2^-15, 2), and these sources are never
            // NaN.
            if (i % 3 == 0) p = (p & 0x87FFFFFF) | 0x38000000;  // near the f16 range
            // An f32 NaN has an all-ones exponent and a nonzero fraction.
            nans += (p & 0x7F800000) == 0x7F800000 && (p & 0x007FFFFF) != 0;
            sc_dt::sc_uint<64> lane = KEEP;
            u.cvtLane(p, lane);
            // The reference widens through the unit's own unsign2double and narrows with
            // double2unsign, so the f32 to f16 path must match that double route bit for bit.
            if (lane.to_uint64() != u.double2unsign(u.unsign2double(p, isa::TYPE_F32), isa::TYPE_F16))
                ++bad;
            const uint64_t d = rng();
            b.fields(r, ftz, false, isa::OP_CVT, isa::TYPE_F64, isa::TYPE_F32);
            u.cvtLane(d, lane);
            if (lane.to_uint64() != u.double2unsign(doubleOf(d), isa::TYPE_F32)) ++bad;
            b.fields(r, ftz, false, isa::OP_CVT, isa::TYPE_F32, isa::TYPE_F64);
            u.cvtLane(p, lane);
            // Widening must give exactly the bits of the double that unsign2double produces.
            if (lane.to_uint64() != bitsOf(u.unsign2double(p, isa::TYPE_F32))) ++bad;
        }
    }
    SC_CHECK_EQ(bad, 0u);
    // About 53000 sources are unmasked, and about 1 in 256 of them is NaN, so roughly 200 are
    // expected. The bound confirms that NaN sources were really reached.
    SC_CHECK(nans > 100);  // the random sources include NaNs
}

// Narrowing f32 and f64 to f16 in all four rounding modes, over the whole
// f16 range, against the reference worked out from the values.
void f16RoundingSweep(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    unsigned bad = 0;
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned src : {isa::TYPE_F32, isa::TYPE_F64}) {
            b.fields(r, false, false, isa::OP_CVT, src, isa::TYPE_F16);
            aroundEveryF16([&](double x) {
                // The same x feeds both source formats. For f32 it is first rounded by the host's
                // float conversion.
                const uint64_t in = src == isa::TYPE_F32 ? bitsOf(float(x)) : bitsOf(x);
                sc_dt::sc_uint<64> lane = KEEP;
                u.cvtLane(in, lane);
                const uint16_t want = f16Narrowed(x, r);
                // Every mismatch is counted, but only the first 8 are printed, to keep the output
                // short.
                if (lane != want && ++bad <= 8)
                    std::cout << "  (cvt " << src << " -> 12 round " << r << " in 0x" << std::hex
                              << in << ": 0x" << lane.to_uint64() << ", want 0x" << want
                              << std::dec << ")" << std::endl;
            });
        }
    }
    SC_CHECK_EQ(bad, 0u);
}

void frame(FpBench& b) {
    SM_Execution_Unit& u = *b.eu;
    SM_Block_Harness& h = b.h;
    // The warp, the slot 0 destination and the mask are set through the harness. The stale values
    // at slot 2's class and at data [3][31] let the test see them cleared to 0 afterwards.
    h.OC_EXE_warp.write(33);
    h.OC_EXE_dstClass[0].write(3);
    h.OC_EXE_dstReg[0].write(4);
    h.OC_EXE_pack.write(0);
    h.SIMT_EXEmask.write(0xFFFFFFFF);
    h.EXE_WB_dstClass[0][2].write(2);
    h.EXE_WB_data[0][3][31].write(9);
    b.fields(0, false, false, isa::OP_CVT, isa::TYPE_S8, isa::TYPE_F32);
    // Settling lets the written signals reach the unit before operation_CVT reads them.
    settle();
    // Only half the lanes are marked valid. The output mask must equal laneValid, not the all-ones
    // SIMT mask.
    u.laneValid = 0xF0F0F0F0;
    for (unsigned l = 0; l < 32; ++l) {
        // Lanes hold -16..15 as 64-bit two's complement, for example lane 0 is -16 and lane 31 is
        // 15.
        u.src0[l] = uint64_t(int64_t(l) - 16);
        u.dst0[l] = KEEP;
    }
    u.operation_CVT();
    settle();
    SC_CHECK(h.EXE_WB_valid[0].read());
    FP_EQ(h.EXE_WB_warp[0].read(), 33);
    FP_EQ(h.EXE_WB_mask[0].read(), 0xF0F0F0F0);
    FP_EQ(h.EXE_WB_dstClass[0][0].read(), 3);
    FP_EQ(h.EXE_WB_dstReg[0][0].read(), 4);
    FP_EQ(h.EXE_WB_dstClass[0][2].read(), 0);
    FP_EQ(h.EXE_WB_data[0][3][31].read(), 0);
    unsigned bad = 0;
    for (unsigned l = 0; l < 32; ++l) {  // inactive lanes are converted too
        // For example, lane 0 expects -16.0f, which is 0xC1800000, in both dst0 and the written
        // data.
        const uint64_t want = bitsOf(float(int(l) - 16));
        if (u.dst0[l] != want || h.EXE_WB_data[0][0][l].read() != want) ++bad;
    }
    SC_CHECK_EQ(bad, 0u);

    // A destination without a row: 32 lines, every lane drives its value.
    b.fields(0, false, false, isa::OP_CVT, isa::TYPE_S8, isa::TYPE_B64);
    // Distinct markers 0x500 + l show that a rejected lane keeps dst0 and that the same value is
    // driven out.
    for (unsigned l = 0; l < 32; ++l) u.dst0[l] = 0x500 + l;
    StdoutCapture cap;
    cap.start();
    u.operation_CVT();
    std::string out = cap.stop();
    settle();
    // The dispatch line is printed once per lane, for all 32 lanes, not only the valid ones.
    FP_EQ(countLines(out, errorPrefix() + "illegal src data type in CVT.\n"), 32);
    bad = 0;
    for (unsigned l = 0; l < 32; ++l)
        if (u.dst0[l] != 0x500 + l || h.EXE_WB_data[0][0][l].read() != 0x500 + l) ++bad;
    SC_CHECK_EQ(bad, 0u);

    // f64 to f64 is the same type, so each of the 32 lanes prints the same-type line.
    b.fields(0, false, false, isa::OP_CVT, isa::TYPE_F64, isa::TYPE_F64);
    cap.start();
    u.operation_CVT();
    out = cap.stop();
    FP_EQ(countLines(out, errorPrefix() + "dst and src has same type/length in CVT.\n"), 32);

    // Packed: nothing computed or printed; slot 0's data left as it was.
    h.OC_EXE_pack.write(1);
    // U8 to U8 would also print the same-type line if it were dispatched. The empty output shows
    // that nothing is computed while pack is 1.
    b.fields(0, false, false, isa::OP_CVT, isa::TYPE_U8, isa::TYPE_U8);
    settle();
    cap.start();
    u.operation_CVT();
    out = cap.stop();
    settle();
    SC_CHECK(out.empty());
    SC_CHECK(h.EXE_WB_valid[0].read());
    // Lane 3 still shows 0x503, the value left by the B64 run, so slot 0's data was not driven
    // again.
    FP_EQ(h.EXE_WB_data[0][0][3].read(), 0x503);
}

}  // namespace

int sc_main(int, char*[]) {
    FpBench b;
    // A zero-time start initialises the harness before the test functions drive its signals and
    // call the unit directly.
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    dispatch(b);
    integerDestinations(b);
    floatDestinations(b);
    f16RoundingSweep(b);
    // frame runs last; it leaves OC_EXE_pack at 1 and the harness signals it wrote in place.
    frame(b);
    return sc_check::finish();
}
