// Constants of the three IEEE 754 binary formats that registers hold (f16,
// f32, f64), shared by the execution unit's conversions and operations.
#ifndef SM_FLOAT_FORMAT_H
#define SM_FLOAT_FORMAT_H

#include <cstdint>

#include "sm/decoder/Instruction_Encoding.h"

namespace float_format {

struct FloatFormat {
    unsigned width;     // 16, 32 or 64: bits of the register value read
    unsigned fracBits;  // 10, 23 or 52
    unsigned bias;      // 15, 127 or 1023
    unsigned expOnes;   // 31, 255 or 2047: the all-ones exponent
};

// One object of each for the whole program (inline variables), so that a
// format found by formatOf can be told apart by its address in any unit.
inline constexpr FloatFormat kF16{16, 10, 15, 31};
inline constexpr FloatFormat kF32{32, 23, 127, 255};
inline constexpr FloatFormat kF64{64, 52, 1023, 2047};

// The format of a float type code, or nullptr for any other code.
inline const FloatFormat* formatOf(unsigned type) {
    switch (type) {
        case isa::TYPE_F16: return &kF16;
        case isa::TYPE_F32: return &kF32;
        case isa::TYPE_F64: return &kF64;
        default: return nullptr;
    }
}

// The low n bits set (n from 0 to 64).
constexpr uint64_t lowMask(unsigned n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// True when the register value v holds a NaN of format fmt: exponent field
// all ones and a fraction that is not 0, quiet or signalling. Bits above the
// format's width are ignored.
inline bool isNaN(uint64_t v, const FloatFormat& fmt) {
    return ((v >> fmt.fracBits) & fmt.expOnes) == fmt.expOnes && (v & lowMask(fmt.fracBits)) != 0;
}

}  // namespace float_format

#endif
