/*
 * Implements the stateless helpers as plain loops over bool arrays or 64-bit masks. roundRobinMask
 * uses bit scans when start lies inside the ring and otherwise hands its bits to roundRobin, so
 * both pick the same index.
 */
#include "common/general_module.h"

#include <cstdint>
#include <vector>

bool encoder(unsigned int& index, bool* flags, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) {
        if (flags[i]) {
            index = i;
            return true;
        }
    }
    index = 0;
    return false;
}

bool roundRobin(unsigned int& index, bool* flags, unsigned int start, unsigned int n) {
    // With start inside the ring, the two plain scans visit start..n-1 and then 0..start-1: the
    // rotated order below, without a modulo; n = 0 skips both branches' work and returns false.
    if (start < n) {
        // From start to the end, then from 0 up to start.
        for (unsigned int pos = start; pos < n; ++pos) {
            if (flags[pos]) {
                index = pos;
                return true;
            }
        }
        for (unsigned int pos = 0; pos < start; ++pos) {
            if (flags[pos]) {
                index = pos;
                return true;
            }
        }
        index = 0;
        return false;
    }
    // Look at the flags rotated so that `start` comes first; the sums wrap
    // in 32 bits as the hardware's adders do.
    for (unsigned int k = 0; k < n; ++k) {
        // Example: n = 5, start = 7 gives pos 2, 3, 4, 0, 1, so the search begins at start mod n.
        unsigned int pos = (start + k) % n;
        if (flags[pos]) {
            index = pos;
            return true;
        }
    }
    index = 0;
    return false;
}

bool roundRobinMask(unsigned int& index, uint64_t mask, unsigned int start, unsigned int n) {
    // Bits at n and above are cleared so they can never be chosen; n = 64 keeps the whole mask and
    // avoids a shift by 64.
    if (n < 64) mask &= (uint64_t{1} << n) - 1;
    if (start >= n) {
        bool flags[64];
        for (unsigned int i = 0; i < n; ++i) flags[i] = (mask >> i) & 1u;
        return roundRobin(index, flags, start, n);
    }
    // The lowest set bit at or above start is the first hit, else the lowest set bit overall is
    // the wrapped hit. Example: mask 0b1001, start 1, n 4 gives atOrAfter 0b1000, index 3.
    const uint64_t atOrAfter = mask & (~uint64_t{0} << start);
    if (atOrAfter) {
        index = static_cast<unsigned int>(__builtin_ctzll(atOrAfter));
        return true;
    }
    if (mask) {
        index = static_cast<unsigned int>(__builtin_ctzll(mask));
        return true;
    }
    index = 0;
    return false;
}

bool leadingOne(unsigned int& index, sc_dt::sc_uint<64> value, unsigned int n) {
    uint64_t v = value.to_uint64();
    for (unsigned int i = n; i-- > 0;) {
        if ((v >> i) & 1u) {
            index = i;
            return true;
        }
    }
    index = 0;
    return false;
}

sc_dt::sc_uint<32> countOnes(bool* flags, unsigned int n) {
    unsigned int count = 0;
    for (unsigned int i = 0; i < n; ++i) count += flags[i] ? 1u : 0u;
    return count;
}

sc_dt::sc_uint<32> countOnes(sc_dt::sc_uint<64> value, unsigned int n) {
    uint64_t v = zeroExtension(value, n).to_uint64();
    return static_cast<unsigned int>(__builtin_popcountll(v));
}

sc_dt::sc_uint<64> zeroExtension(sc_dt::sc_uint<64> value, unsigned int n) {
    if (n >= 64) return value;
    return value.to_uint64() & ((uint64_t{1} << n) - 1);
}

sc_dt::sc_uint<64> signExtension(sc_dt::sc_uint<64> value, unsigned int n) {
    if (n >= 64 || n == 0) return value;
    uint64_t v = value.to_uint64();
    uint64_t low = uint64_t{1} << n;
    v &= low - 1;
    // Example: n = 4, value 0b1010 has bit 3 set, so every bit above it is filled:
    // 0xFFFFFFFFFFFFFFFA.
    if ((v >> (n - 1)) & 1u) v |= ~(low - 1);
    return v;
}

sc_dt::sc_uint<64> ringSub(sc_dt::sc_uint<64> a, sc_dt::sc_uint<64> b, unsigned int n) {
    uint64_t x = a.to_uint64();
    uint64_t y = b.to_uint64();
    // Example: a = 1, b = 6, n = 8 gives 1 + 8 - 6 = 3.
    if (x < y) return x + n - y;
    return x - y;
}
