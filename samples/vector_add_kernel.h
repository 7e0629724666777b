// The vectorAdd kernel as the GPU runs it: c[i] = a[i] + b[i] (u32) for every
// global id i < n. Kernel arguments are 8-byte slots in the kernel-argument
// segment: +0 a, +8 b, +16 c, +24 n; an address is used through its low 32
// bits, n as u32. It uses Sregs s0..s11 (sreg_count 12). Work-items with
// i >= n branch round the body and reconverge before the EXIT.
#ifndef SAMPLES_VECTOR_ADD_KERNEL_H
#define SAMPLES_VECTOR_ADD_KERNEL_H

#include <cstdint>

namespace sample {

// Kernel arguments, byte offsets into the kernel-argument segment.
constexpr std::uint32_t VECTOR_ADD_ARG_A = 0, VECTOR_ADD_ARG_B = 8, VECTOR_ADD_ARG_C = 16,
                        VECTOR_ADD_ARG_N = 24, VECTOR_ADD_ARG_BYTES = 32;
// Sregs per work-item.
constexpr std::uint16_t VECTOR_ADD_SREGS = 12;

// Little-endian 64-bit instruction words, in order.
constexpr std::uint64_t VECTOR_ADD_CODE[] = {
    0x7301800016000000ull,  // LDS  s0 := work-item id x
    0x7301800111000000ull,  // LDS  s1 := workgroup id x
    0x7301800212000000ull,  // LDS  s2 := workgroup size x
    0x0c01800003010200ull,  // MAD  s3 := s1 * s2 + s0, the global id i
    0x49048c0004400018ull,  // LD   s4 := kernarg[+24], n
    0x47000c2800030400ull,  // CMP  c0 := i >= n (u32)
    0x5f800000000d000dull,  // BRA  if c0 to EXIT's marker (+13), reconverging there
    0x49048c0006400000ull,  // LD   s6 := kernarg[+0], a
    0x1b01840503020000ull,  // SHL  s5 := i << 2, byte offset of element i
    0x0301800006060500ull,  // ADD  s6 := s6 + s5, &a[i]
    0x49048c0007400008ull,  // LD   s7 := kernarg[+8], b
    0x1b01840503020000ull,  // SHL  s5 := i << 2
    0x0301800007070500ull,  // ADD  s7 := s7 + s5, &b[i]
    0x49048c0008400010ull,  // LD   s8 := kernarg[+16], c
    0x1b01840503020000ull,  // SHL  s5 := i << 2
    0x0301800008080500ull,  // ADD  s8 := s8 + s5, &c[i]
    0x4904800009018000ull,  // LD   s9 := global[s6], a[i]
    0x490480000a01c000ull,  // LD   s10 := global[s7], b[i]
    0x030180000b090a00ull,  // ADD  s11 := s9 + s10 (u32)
    0x4a0480000b020000ull,  // ST   global[s8] := s11, c[i]
    0x5f00000100000000ull,  // BRA  reconvergence marker: all work-items join here
    0x9a00000000000000ull,  // EXIT
};

}  // namespace sample

#endif
