#pragma once
// The device address map: five windows of 128 MiB, each served by one DRAM
// bank. The bank index is also the bank's id, its index on the bus's
// initiator socket and the number in its instance name "dram_%d".
#include <cstdint>

constexpr uint64_t WindowSize = 0x08000000;   // 128 MiB per window

constexpr uint64_t SystemBase = 0x00000000;   // bank 0: kernel code, host allocations
constexpr uint64_t KernargBase = 0x20000000;  // bank 1: kernel arguments
constexpr uint64_t GlobalBase = 0x40000000;   // bank 2: global data
constexpr uint64_t WginfoBase = 0x10000000;   // bank 3: workgroup-information records
constexpr uint64_t SpareBase = 0x50000000;    // bank 4: spare, no initiator sends to it
constexpr uint64_t GroupBase = 0x80000000;    // group segment: SM-local memory, no bank

constexpr unsigned BankCount = 5;

// Window base of bank k (the offset a bank subtracts to address its storage).
constexpr uint64_t window_base(unsigned bank) {
  return bank == 0 ? SystemBase
       : bank == 1 ? KernargBase
       : bank == 2 ? GlobalBase
       : bank == 3 ? WginfoBase
       : SpareBase;
}
