// Plain-function tests of the memory system: the address decode table, the
// banks' latency model, the host back door and the payload pool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory/BUS.h"
#include "memory/DRAM.h"
#include "memory/address_map.h"
#include "memory/mm.h"
#include "support/memory_subprocess.h"

#ifndef NDEBUG
#error "this test checks that the bus stops on a bad address without assertions"
#endif

// The SystemC library calls sc_main; the test-support library provides a
// dummy one, which a static archive only contributes when something before
// it refers to it.
int sc_main(int, char*[]);
int (*keep_sc_main)(int, char*[]) = &sc_main;

namespace {

DRAM& new_bank(int id) {
  static int n = 0;
  return *new DRAM(("bank_" + std::to_string(n++)).c_str(), id);
}

TEST(AddressMap, DecodeAtEveryWindowBoundary) {
  BUS bus("bus_decode");
  struct Row { uint64_t address; unsigned bank; };
  const Row rows[] = {
      {0x00000000, 0}, {0x07FFFFFF, 0}, {0x10000000, 3}, {0x17FFFFFF, 3},
      {0x20000000, 1}, {0x27FFFFFF, 1}, {0x40000000, 2}, {0x47FFFFFF, 2},
      {0x50000000, 4}, {0x57FFFFFF, 4},
  };
  for (const Row& r : rows) {
    sc_dt::uint64 masked = 0xDEAD;
    EXPECT_EQ(bus.decode_address(r.address, masked), r.bank) << std::hex << r.address;
    EXPECT_EQ(masked, r.address);
    EXPECT_EQ(bus.compose_address(r.bank, r.address), r.address);
  }
}

TEST(AddressMap, BadAddressStopsWithItsLineOnPipedStdout) {
  BUS bus("bus_bad");
  const uint64_t bad[] = {0x08000000, 0x0FFFFFFF, 0x18000000, 0x1FFFFFFF, 0x28000000,
                          0x3FFFFFFF, 0x48000000, 0x4FFFFFFF, 0x58000000, 0x80000000,
                          0xFFFFFFFFFFFFFFFFull};
  for (uint64_t a : bad) {
    ChildResult r = run_in_child([&] {
      sc_dt::uint64 masked;
      bus.decode_address(a, masked);
    });
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT) << std::hex << a;
    EXPECT_EQ(r.out.rfind("ERROR : BAD ADDRESS : " + std::to_string(a) + "masked address :", 0),
              0u)
        << r.out;
  }
}

// Latency sequences of one bank, starting from a freshly built bank.
TEST(DramTiming, LatencySequences) {
  struct Step { int address; int latency; };
  struct Seq { int bank; std::vector<Step> steps; };
  const Seq seqs[] = {
      {0, {{0x1000, 57}, {0x1000, 15}, {0x1040, 15}, {0x1080, 12}, {0x1180, 12},
           {0x1200, 37}, {0x1000, 15}, {0x1100, 37}}},
      {2, {{0x40000000, 57}, {0x40000000, 15}, {0x40000080, 12}, {0x40100000, 37},
           {0x40000100, 37}}},
      {4, {{0x50000000, 57}, {0x50000080, 12}}},
      {1, {{0x20000000, 0}, {0x20000000, 0}, {0x20000080, 0}, {0x20100000, 0}}},
      {3, {{0x10000000, 0}, {0x10000000, 0}, {0x10000100, 0}}},
  };
  for (const Seq& s : seqs) {
    DRAM& d = new_bank(s.bank);
    for (size_t i = 0; i < s.steps.size(); ++i)
      EXPECT_EQ(d.calculate_delay(s.steps[i].address), s.steps[i].latency)
          << "bank " << s.bank << " step " << i;
  }
}

TEST(DramTiming, ZeroLatencyBanksLeaveTheModelAlone) {
  // Banks 1 and 3 neither allocate tags nor open rows.
  for (int id : {1, 3}) {
    DRAM& d = new_bank(id);
    const int address = id == 1 ? 0x20000000 : 0x10000000;
    d.calculate_delay(address);
    d.calculate_delay(address);
    EXPECT_FALSE(d.accessL2cache(static_cast<unsigned>(address)));  // no tag was stored
    EXPECT_EQ(d.row_hit_miss_latency(address), 69);                 // no row was open
  }
}

TEST(DramTiming, FifoReplacementInOneSet) {
  DRAM& d = new_bank(2);
  const int base = 0x40000380;  // set 7; lines 0x4000 apart share the set
  for (int n = 0; n < 17; ++n) d.calculate_delay(base + n * 0x4000);
  // Lines 1 to 16 are present; the 17th replaced line 0, the first in.
  for (int n = 1; n < 17; ++n) EXPECT_EQ(d.calculate_delay(base + n * 0x4000), 15) << n;
  EXPECT_NE(d.calculate_delay(base), 15);
  // That miss replaced the next line in order, line 1, and nothing else.
  EXPECT_EQ(d.calculate_delay(base + 2 * 0x4000), 15);
  EXPECT_NE(d.calculate_delay(base + 0x4000), 15);
}

TEST(DramBackDoor, BoundsAreCheckedWithoutTouchingMemory) {
  DRAM& d = new_bank(0);
  const uint64_t S = DRAM::STORAGE_SIZE;
  std::vector<unsigned long> pattern(8, 0x1122334455667788ul);
  ASSERT_TRUE(d.access(true, S - 64, 64, pattern.data()));
  ASSERT_TRUE(d.access(true, 0, 64, pattern.data()));
  const uint64_t writes = d.host_write_count();

  struct Row { unsigned long offset; unsigned int length; bool ok; };
  const Row rows[] = {
      {0, 64, true},          {S - 8, 8, true},          {S, 0, true},
      {S - 8, 9, false},      {S, 1, false},             {S + 8, 8, false},
      {0, 0xFFFFFFFFu, false}, {~0ul - 7, 16, false},    {S - 1, 0xFFFFFFFFu, false},
  };
  for (const Row& r : rows) {
    for (bool write : {false, true}) {
      std::vector<unsigned long> buf(8, 0xAAAAAAAAAAAAAAAAul);  // room for the largest accepted row
      const uint64_t before = d.host_write_count();
      const bool ok = d.access(write, r.offset, r.length, buf.data());
      EXPECT_EQ(ok, r.ok) << std::hex << r.offset << " " << r.length << " write " << write;
      EXPECT_EQ(d.host_write_count() - before, (ok && write) ? 1u : 0u);
      if (!ok && !write) {
        for (unsigned long w : buf) EXPECT_EQ(w, 0xAAAAAAAAAAAAAAAAul);  // buffer untouched
      }
    }
  }
  // Refused writes left the storage at both ends alone.
  std::vector<unsigned long> back(8);
  ASSERT_TRUE(d.access(false, S - 64, 56, back.data()));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(back[i], 0x1122334455667788ul);
  EXPECT_GE(d.host_write_count(), writes);
}

TEST(DramBackDoor, ExactOffsetsAndWriteCounter) {
  DRAM& d = new_bank(2);
  EXPECT_EQ(d.host_write_count(), 0u);
  unsigned char in[13];
  for (int i = 0; i < 13; ++i) in[i] = static_cast<unsigned char>(0x30 + i);
  ASSERT_TRUE(d.access(true, 0x105, 13, reinterpret_cast<unsigned long*>(in)));
  EXPECT_EQ(d.host_write_count(), 1u);
  unsigned char out[24] = {};
  ASSERT_TRUE(d.access(false, 0x100, 24, reinterpret_cast<unsigned long*>(out)));
  for (int i = 0; i < 24; ++i)
    EXPECT_EQ(out[i], (i >= 5 && i < 18) ? 0x30 + (i - 5) : 0) << i;
  unsigned char exact[3] = {};
  ASSERT_TRUE(d.access(false, 0x107, 3, reinterpret_cast<unsigned long*>(exact)));
  EXPECT_EQ(exact[0], 0x32);
  EXPECT_EQ(exact[2], 0x34);
  EXPECT_EQ(d.host_write_count(), 1u);  // reads do not count
  EXPECT_EQ(d.calculate_delay(0x40000100), 57);  // back door leaves the timing model alone
}

TEST(PayloadPool, ReusesReturnedPayloads) {
  mm pool;
  tlm::tlm_generic_payload* a = pool.allocate();
  a->acquire();
  tlm::tlm_generic_payload* b = pool.allocate();
  b->acquire();
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.created(), 2u);
  a->release();  // back to the pool
  EXPECT_EQ(pool.allocate(), a);
  b->release();
  EXPECT_EQ(pool.allocate(), b);
  EXPECT_EQ(pool.created(), 2u);
}

}  // namespace
