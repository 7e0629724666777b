// Bench for the floating-point routines of the execution unit: the unit in
// the block harness, with the instruction fields that the routines read
// (rounding, flush to zero, saturate, opcode, types) driven from sc_main and
// settled by a zero-time step; the routines are then called directly.
#ifndef TESTS_SM_EXECUTION_FP_TB_H
#define TESTS_SM_EXECUTION_FP_TB_H

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include <systemc>

#include "sm/Instruction_Encoding.h"
#include "sm/SM_Execution_Unit.h"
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
