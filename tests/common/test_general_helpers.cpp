// The bit and arbitration helpers and the log prefix.
#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

#include "common/general_function.h"
#include "common/general_module.h"

namespace {

// Allocates at least one element, so n = 0 still gives a buffer to pass; every index in `set` must
// be below that size.
std::vector<char> flagsWith(unsigned n, std::initializer_list<unsigned> set) {
    std::vector<char> f(n ? n : 1, 0);
    for (unsigned i : set) f[i] = 1;
    return f;
}

// `index` is the value the call must leave behind; when nothing is found it is 0.
struct SearchCase {
    const char* what;
    unsigned n;
    std::initializer_list<unsigned> set;
    unsigned start;
    bool found;
    unsigned index;
};

// The round robin looks from `start` inclusive, wrapping past n - 1 to 0, with start taken mod n:
// for n = 8, set {1, 6} and start 10, the search begins at 2 and the first raised flag is 6.
TEST(Arbitration, EncoderAndRoundRobin) {
    const SearchCase cases[] = {
        {"none of 48", 48, {}, 7, false, 0},
        {"n = 0", 0, {}, 0, false, 0},
        {"only the start", 48, {20}, 20, true, 20},
        {"start is inclusive", 8, {3, 4}, 3, true, 3},
        {"only start-1 wraps round", 48, {19}, 20, true, 19},
        {"first after start", 8, {1, 6}, 2, true, 6},
        {"start beyond n acts as start mod n", 8, {1, 6}, 10, true, 6},
        {"start equal to n acts as 0", 8, {1, 6}, 8, true, 1},
        {"last position", 64, {63}, 0, true, 63},
    };
    for (const auto& c : cases) {
        auto f = flagsWith(c.n, c.set);
        // Starting at 99 shows that the call writes `index` even when it finds nothing, because
        // the expected value then is 0.
        unsigned index = 99;
        // The flags live in a char vector because std::vector<bool> has no data(); each char holds
        // 0 or 1 for the bool view.
        EXPECT_EQ(roundRobin(index, reinterpret_cast<bool*>(f.data()), c.start, c.n), c.found) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
    }
    const SearchCase lowest[] = {
        {"none of 48", 48, {}, 0, false, 0},
        {"n = 0", 0, {}, 0, false, 0},
        {"lowest of several", 48, {40, 5, 17}, 0, true, 5},
        {"beyond n is not looked at", 4, {}, 0, false, 0},
    };
    for (const auto& c : lowest) {
        auto f = flagsWith(c.n, c.set);
        unsigned index = 99;
        // The encoder picks the lowest raised flag below n, so {40, 5, 17} gives 5.
        EXPECT_EQ(encoder(index, reinterpret_cast<bool*>(f.data()), c.n), c.found) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
    }
}

// leadingOne finds the highest set bit among the low n bits, and countOnes counts the set bits
// there: 0x00F0 with n = 8 has bits 4 to 7 set, so the index is 7 and the count is 4.
TEST(Bits, LeadingOneCountAndExtension) {
    struct Case {
        uint64_t value;
        unsigned n;
        bool found;
        unsigned index;
        unsigned ones;
    };
    const Case cases[] = {
        {0x1, 64, true, 0, 1},
        {0x8000000000000000ull, 32, false, 0, 0},  // bit 63 not looked at
        {0x8000000000000000ull, 64, true, 63, 1},
        {0xFFFFFFFFFFFFFFFFull, 32, true, 31, 32},
        {0xFFFFFFFFFFFFFFFFull, 64, true, 63, 64},
        {0xFFFFFFFFFFFFFFFFull, 0, false, 0, 0},
        {0x0, 64, false, 0, 0},
        {0x00F0, 8, true, 7, 4},
    };
    for (const auto& c : cases) {
        unsigned index = 99;
        EXPECT_EQ(leadingOne(index, c.value, c.n), c.found) << std::hex << c.value << " n=" << c.n;
        EXPECT_EQ(index, c.index) << std::hex << c.value << " n=" << c.n;
        EXPECT_EQ(countOnes(sc_dt::sc_uint<64>(c.value), c.n).to_uint(), c.ones);
    }
    auto f = flagsWith(40, {0, 3, 39});
    EXPECT_EQ(countOnes(reinterpret_cast<bool*>(f.data()), 40).to_uint(), 3u);
    // With n = 39 the flag at 39 is left out, so only 0 and 3 count.
    EXPECT_EQ(countOnes(reinterpret_cast<bool*>(f.data()), 39).to_uint(), 2u);
    EXPECT_EQ(countOnes(reinterpret_cast<bool*>(f.data()), 0).to_uint(), 0u);

    struct Ext {
        uint64_t value;
        unsigned n;
        uint64_t zero;
        uint64_t sign;
    };
    // Sign extension copies bit n - 1 upward: 0x80 with n = 8 has bit 7 set and becomes
    // 0xFFFFFFFFFFFFFF80, and 0x3 with n = 1 has bit 0 set and becomes all ones.
    const Ext ext[] = {
        {0x80, 8, 0x80, 0xFFFFFFFFFFFFFF80ull},
        {0x7F, 8, 0x7F, 0x7F},
        {0xFFFFFFFFFFFFFFFFull, 22, 0x3FFFFF, 0xFFFFFFFFFFFFFFFFull},
        {0x123456789ABCDEF0ull, 64, 0x123456789ABCDEF0ull, 0x123456789ABCDEF0ull},
        {0xF0F0F0F080000000ull, 32, 0x80000000, 0xFFFFFFFF80000000ull},
        {0x3, 1, 0x1, 0xFFFFFFFFFFFFFFFFull},
    };
    for (const auto& e : ext) {
        EXPECT_EQ(zeroExtension(e.value, e.n).to_uint64(), e.zero) << std::hex << e.value << " n=" << e.n;
        EXPECT_EQ(signExtension(e.value, e.n).to_uint64(), e.sign) << std::hex << e.value << " n=" << e.n;
    }
    // A width of 0 keeps no bits.
    EXPECT_EQ(zeroExtension(0xFFFFFFFFFFFFFFFFull, 0).to_uint64(), 0u);
}

// ringSub gives a - b, adding n only when a is below b: 2 - 5 + 8 = 5.
TEST(Bits, RingSub) {
    EXPECT_EQ(ringSub(2, 5, 8).to_uint64(), 5u);
    EXPECT_EQ(ringSub(5, 2, 8).to_uint64(), 3u);
    EXPECT_EQ(ringSub(5, 5, 8).to_uint64(), 0u);
    EXPECT_EQ(ringSub(47, 0, 48).to_uint64(), 47u);
    EXPECT_EQ(ringSub(20, 2, 8).to_uint64(), 18u);  // not reduced modulo n
}

// Captures what print_module writes to std::cout.
std::string capture(void (*fn)()) {
    std::ostringstream out;
    // Swaps std::cout's buffer for the string stream, and the original buffer is put back
    // afterwards so that later output reaches the real stream again.
    auto* old = std::cout.rdbuf(out.rdbuf());
    fn();
    std::cout.rdbuf(old);
    return out.str();
}

TEST(LogPrefix, FieldsAndStreamState) {
    // Whatever the stream's state before, the fields have fixed widths.
    std::cout << std::hex << std::left << std::setfill('*');
    // No simulation has run, so the time field shows 0 s.
    std::string first = capture([] { print_module("Driver"); });
    std::string second = capture([] { print_module("Driver"); });
    EXPECT_EQ(first, "(            0 s) (         Driver) ");
    EXPECT_EQ(second, first);
    std::string withSm = capture([] { print_module("TDP", 3); });
    EXPECT_EQ(withSm, "(            0 s) (SM_3) (            TDP) ");

    // Numbers streamed afterwards come out in hexadecimal, left aligned,
    // with blank fill.
    std::string after = capture([] {
        print_module("Driver");
        std::cout << 255 << "|" << std::setw(4) << 10 << "|";
    });
    // The last eight characters hold exactly what was streamed after the prefix.
    EXPECT_EQ(after.substr(after.size() - 8), "ff|a   |");
    // Puts back decimal and right alignment so that the other tests' output is not affected.
    std::cout << std::dec << std::right;
}

}  // namespace
