// Bench for the floating-point routines of the execution unit: the unit in
// the block harness, with the instruction fields that the routines read
// (rounding, flush to zero, saturate, opcode, types) driven from sc_main and
// settled by a zero-time step; the routines are then called directly.
#ifndef TESTS_SM_EXECUTION_FP_TB_H
#define TESTS_SM_EXECUTION_FP_TB_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include <systemc>

#include "sm/decoder/Instruction_Encoding.h"
#include "sm/execution_unit/SM_Execution_Unit.h"
#include "support/SM_Block_Harness.h"
#include "support/memory_capture.h"
#include "support/sc_check.h"

struct FpBench {
    SM_Block_Harness h{"h"};
    SM_Execution_Unit* eu = h.add<SM_Execution_Unit>("SM_Execution_Unit_module", 5);

    // Drives the instruction fields and lets them settle.
    void fields(unsigned round, bool ftz = false, bool sat = false, unsigned opcode = isa::OP_CVT,
                unsigned srcType = 0, unsigned dstType = 0) {
        const bool changed = h.OC_EXE_round.read() != round || h.OC_EXE_ftz.read() != ftz ||
                             h.OC_EXE_sat.read() != sat || h.OC_EXE_opcode.read() != opcode ||
                             h.OC_EXE_srcType.read() != srcType ||
                             h.OC_EXE_dstType.read() != dstType;
        h.OC_EXE_round.write(round);
        h.OC_EXE_ftz.write(ftz);
        h.OC_EXE_sat.write(sat);
        h.OC_EXE_opcode.write(opcode);
        h.OC_EXE_srcType.write(srcType);
        h.OC_EXE_dstType.write(dstType);
        if (changed) sc_core::sc_start(sc_core::SC_ZERO_TIME);  // a step with no change warns
    }
};

// Lets signal writes made from sc_main take effect.
inline void settle() {
    if (sc_core::sc_pending_activity_at_current_time()) sc_core::sc_start(sc_core::SC_ZERO_TIME);
}

inline uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double doubleOf(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

inline uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float floatOf(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// The f16 pattern that narrowing gives for the value x under a rounding
// code (0 nearest even, 1 toward zero, 2 up, 3 down), worked out from the
// value alone: its lower f16 neighbour by magnitude and the distance above
// it. As the unit narrows, a magnitude of 2^16 or more is infinity in
// every mode and one below the smallest normal (2^-14) a zero of its sign.
inline uint16_t f16Narrowed(double x, unsigned round) {
    const uint16_t sign = std::signbit(x) ? 0x8000 : 0;
    const double a = std::fabs(x);
    if (a >= 65536.0) return sign | 0x7C00;
    if (a < std::ldexp(1.0, -14)) return sign;
    const int e = std::ilogb(a);  // 2^e <= a < 2^(e+1)
    const double ulp = std::ldexp(1.0, e - 10);
    const double steps = std::floor(a / ulp);  // 1024 to 2047
    const double above = a - steps * ulp;      // exact
    const uint16_t lower = uint16_t(((e + 15) << 10) | (unsigned(steps) - 1024));
    bool up = false;
    if (above != 0) {
        switch (round) {
            case 0: up = above > ulp / 2 || (above == ulp / 2 && (lower & 1)); break;
            case 1: up = false; break;
            case 2: up = sign == 0; break;
            default: up = sign != 0; break;
        }
    }
    // The next pattern is the next magnitude: from the largest finite value
    // it is infinity.
    return uint16_t(sign | (lower + (up ? 1 : 0)));
}

// Calls visit(x) for values around every f16 magnitude below infinity, of
// both signs: each value itself and the points a quarter, a half and three
// quarters of the way to the next, just above it and just below the next.
// All are exact in f32 as well as in f64.
template <class Visit>
void aroundEveryF16(Visit visit) {
    static const double kOffsets[] = {0, 0.25, 0.5, 0.75, 1.0 / 4096, 1 - 1.0 / 4096};
    for (unsigned q = 0; q < 0x7C00; ++q) {
        const unsigned e = q >> 10, f = q & 0x3FF;
        const double v = e == 0 ? std::ldexp(double(f), -24) : std::ldexp(double(1024 + f), int(e) - 25);
        const double step = std::ldexp(1.0, (e == 0 ? 1 : int(e)) - 25);
        for (double o : kOffsets) {
            visit(v + o * step);
            visit(-(v + o * step));
        }
    }
    for (double big : {65536.0, 65536.0 + 32, 1e10}) {
        visit(big);
        visit(-big);
    }
}

// Number of lines in captured output that contain `text`.
inline unsigned countLines(const std::string& out, const std::string& text) {
    unsigned n = 0;
    for (size_t pos = out.find(text); pos != std::string::npos; pos = out.find(text, pos + 1)) ++n;
    return n;
}

// Like SC_CHECK_EQ for values up to 64 bits, printed in hexadecimal, with
// the outcome as result so a caller can add the case that failed.
inline bool fpEq(uint64_t a, uint64_t b, const char* what, const char* file, int line) {
    std::ostringstream os;
    os << what << std::hex << " (0x" << a << " vs 0x" << b << ")";
    return sc_check::check(a == b, os.str(), file, line);
}
#define FP_EQ(a, b) fpEq(uint64_t(a), uint64_t(b), #a " == " #b, __FILE__, __LINE__)

// The diagnostic prefix of the unit built by FpBench (SM index 5).
inline std::string errorPrefix() { return " [ERROR] (EXE5): "; }

#endif
