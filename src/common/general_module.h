// Bit and arbitration helpers shared by the hardware blocks: priority
// encoding, round-robin selection, highest set bit, population counts,
// zero and sign extension, and distances on a ring. They keep no state.
#ifndef COMMON_GENERAL_MODULE_H
#define COMMON_GENERAL_MODULE_H

#include <systemc>

// Lowest i < n with flags[i] set: index := i, true. None: index := 0, false.
bool encoder(unsigned int& index, bool* flags, unsigned int n);

// First set flag at or after `start` (inclusive), wrapping round the n
// flags: index := (start + k) mod n, true. None: index := 0, false.
bool roundRobin(unsigned int& index, bool* flags, unsigned int start, unsigned int n);

// roundRobin over the bits 0..n-1 of `mask` (n <= 64): the first set bit
// at or after `start`, wrapping. Same answers as roundRobin on the flags.
bool roundRobinMask(unsigned int& index, uint64_t mask, unsigned int start, unsigned int n);

// Highest set bit among bits 0..n-1 of value (n <= 64): index := its
// number, true. None: index := 0, false.
bool leadingOne(unsigned int& index, sc_dt::sc_uint<64> value, unsigned int n);

// Number of set flags among flags[0..n-1].
sc_dt::sc_uint<32> countOnes(bool* flags, unsigned int n);

// Number of set bits among bits 0..n-1 of value (n <= 64).
sc_dt::sc_uint<32> countOnes(sc_dt::sc_uint<64> value, unsigned int n);

// The low n bits of value, zero-extended (n from 0 to 64).
sc_dt::sc_uint<64> zeroExtension(sc_dt::sc_uint<64> value, unsigned int n);

// The low n bits of value, sign-extended from bit n-1 (n from 1 to 64).
sc_dt::sc_uint<64> signExtension(sc_dt::sc_uint<64> value, unsigned int n);

// Forward distance from b to a on a ring of n positions: a + n - b when
// a < b, otherwise a - b (not reduced modulo n).
sc_dt::sc_uint<64> ringSub(sc_dt::sc_uint<64> a, sc_dt::sc_uint<64> b, unsigned int n);

#endif
