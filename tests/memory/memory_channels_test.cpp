// The four line-request channels driven by clocked test processes, as the
// SM blocks and the dispatcher drive them: answer edges for every bank
// latency, tags and data, beats, writes, held and refused requests, several
// initiators in flight, byte enables, unaligned reads, back-door coherence,
// out-of-range storage accesses, payload reuse and the quiescence query.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/memory_capture.h"
#include "support/memory_harness.h"

namespace {

// Counts failed checks across every section; sc_main prints it and returns 1 when it is nonzero.
int g_failures = 0;

// Records a failure and prints the file, line, condition text and a printf-style message, then
// carries on, so one bad case does not hide the rest; the do/while(0) makes it one statement, safe
// inside an unbraced if.
#define CHECK(cond, ...)                                        \
  do {                                                          \
    if (!(cond)) {                                              \
      ++g_failures;                                             \
      std::printf("FAIL %s:%d: %s: ", __FILE__, __LINE__, #cond); \
      std::printf(__VA_ARGS__);                                 \
      std::printf("\n");                                        \
    }                                                           \
  } while (0)

// Steps from the request's edge to its answer for a bank latency in ns.
int steps_for(int latency_ns) {
  // Only these five latencies are in the table, and at() throws std::out_of_range for any other,
  // so every case must use one of them. For example, a 15 ns line read presented at edge k is busy
  // from k+1 to k+19 and answered at k+1+19 = k+20.
  static const std::map<int, int> j = {{0, 1}, {12, 15}, {15, 19}, {37, 45}, {57, 69}};
  return j.at(latency_ns);
}

// Inclusive on both ends: range(3, 5) is {3, 4, 5}, and first > last gives an empty vector, which
// is the busy list expected of a request that never raises busy.
std::vector<long> range(long first, long last) {
  std::vector<long> v;
  for (long e = first; e <= last; ++e) v.push_back(e);
  return v;
}

// Gives each word a value that depends on both its address and the salt, so lines filled with
// different salts differ; the multiply wraps modulo 2^64.
uint64_t pattern(uint64_t address, uint64_t salt) {
  return (address + salt) * 0x9E3779B97F4A7C15ull ^ (salt << 40);
}

// k is the edge the request was presented at; busy_edges and valid_edges are the edges that saw
// busy or respValid high; tag and data keep the last answer seen, so a second answer would
// overwrite the first.
struct LineResult {
  long k = 0;
  std::vector<long> busy_edges, valid_edges;
  unsigned tag = 0;
  uint64_t data[16] = {};
};

// Each beat adds two 64-bit words to words, so a four-beat burst yields eight words, 64 bytes.
struct InstResult {
  long k = 0;
  std::vector<long> busy_edges, valid_edges, last_edges;
  std::vector<uint64_t> words;
};

// All sections run in order inside one thread that is sensitive to the clock's rising edge, so
// each bare wait() advances exactly one edge. The banks' tag stores and open rows carry over from
// one section to the next.
struct ChannelTest : MemoryBench {
  SC_HAS_PROCESS(ChannelTest);
  explicit ChannelTest(sc_core::sc_module_name n) : MemoryBench(n) {
    SC_THREAD(run);
    sensitive << clk.posedge_event();
  }

  // --- host side ---------------------------------------------------------
  DRAM& bank_of(uint64_t address) {
    // decode_address gives the index of the bank that serves the address; the masked output is not
    // used here.
    sc_dt::uint64 masked;
    return *mem->dram[mem->bus->decode_address(address, masked)];
  }
  // Reads or writes a bank directly, outside simulated time, at the address less the bank's window
  // base; 128 bytes is one line of 16 words.
  void host_line(uint64_t address, bool write, uint64_t* words, unsigned bytes = 128) {
    DRAM& d = bank_of(address);
    const bool ok = d.access(write, address - window_base(static_cast<unsigned>(d.get_id())),
                             bytes, reinterpret_cast<unsigned long*>(words));
    CHECK(ok, "host access at 0x%llx", (unsigned long long)address);
  }
  // Word i gets the pattern of its own address, so every line in storage is distinct and a
  // misplaced line shows up in the comparisons.
  void fill_line(uint64_t address, uint64_t salt) {
    uint64_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = pattern(address + 8 * i, salt);
    host_line(address, true, w);
  }

  // --- client side: pin-level requests ------------------------------------
  template <int B>
  void present(LineChannel<B>& ch, uint64_t address, bool write, unsigned tag,
               const uint64_t* data = nullptr, const uint8_t* be = nullptr) {
    // Drives the request pins for the current edge; without data the words are zero, and without
    // byte enables every byte of every word is enabled (0xFF).
    ch.reqValid = true;
    ch.reqWrite = write;
    ch.reqAddr = address;
    ch.reqTag = tag;
    for (int i = 0; i < 16; ++i) {
      ch.reqData[i] = data ? data[i] : 0;
      ch.reqByteEn[i] = be ? be[i] : 0xFF;
    }
  }

  // Presents a request at the current edge and watches the channel until
  // busy has been low for a few edges. A pulse lowers valid at the next
  // edge; a held request stays until the first edge that shows busy low (as
  // the data cache does).
  template <int B>
  LineResult line_request(LineChannel<B>& ch, uint64_t address, bool write, unsigned tag,
                          const uint64_t* data = nullptr, const uint8_t* be = nullptr,
                          bool hold = false) {
    // Watches for at most 200 edges and stops two edges after busy is first seen low. Edge k+1 is
    // never taken as that fall, so a request whose busy has not risen yet is still watched. For a
    // 0 ns read (1 step): busy at k+1, answer at k+2, fall at k+2, stop at k+4.
    LineResult r;
    r.k = edge();
    present(ch, address, write, tag, data, be);
    bool presented = true;
    long fall = -1;
    for (int n = 0; n < 200; ++n) {
      wait();
      const long e = edge();
      const bool b = ch.busy.read();
      if (b) r.busy_edges.push_back(e);
      if (ch.respValid.read()) {
        r.valid_edges.push_back(e);
        r.tag = static_cast<unsigned>(ch.respTag.read());
        for (int i = 0; i < 16; ++i) r.data[i] = ch.respData[i].read();
      }
      // A pulse drops valid at the first edge; a held request keeps it until an edge shows busy
      // low, which tests that a request left on the pins is still performed only once.
      if (presented && (hold ? !b : true)) {
        ch.reqValid = false;
        presented = false;
      }
      if (fall < 0 && e > r.k + 1 && !b) fall = e;
      if (fall >= 0 && e >= fall + 2) break;
    }
    return r;
  }

  // The instruction channel always gets a one-cycle pulse. With 4 beats and j steps, busy is
  // expected from k+1 to k+5+j and beats from k+2+j to k+5+j: for 0 ns (j = 1), busy k+1..k+6 and
  // beats k+3..k+6, with respLast on the last one.
  InstResult inst_request(InstChannel& ch, uint64_t address, unsigned beats) {
    InstResult r;
    r.k = edge();
    ch.reqValid = true;
    ch.reqAddr = address;
    ch.reqLen = beats;
    long fall = -1;
    for (int n = 0; n < 200; ++n) {
      wait();
      const long e = edge();
      if (e == r.k + 1) ch.reqValid = false;  // one-cycle pulse, as the instruction cache sends
      const bool b = ch.busy.read();
      if (b) r.busy_edges.push_back(e);
      if (ch.respValid.read()) {
        r.valid_edges.push_back(e);
        r.words.push_back(ch.respData[0].read());
        r.words.push_back(ch.respData[1].read());
      }
      if (ch.respLast.read()) r.last_edges.push_back(e);
      if (fall < 0 && e > r.k + 1 && !b) fall = e;
      if (fall >= 0 && e >= fall + 2) break;
    }
    return r;
  }

  void run();
  void timing_table();
  void held_and_refused();
  void concurrent();
  void byte_enables_and_alignment();
  void coherence();
  void out_of_range();
  void payload_reuse();
};

// The enumerators index chan_name, so the two must stay in the same order.
enum Chan { INST, DCACHE, UNCACHED, DISPATCH };
const char* const chan_name[] = {"instruction", "data-cache", "uncached", "dispatcher"};

void ChannelTest::timing_table() {
  struct Case { Chan chan; int sm; uint64_t address; bool write; int latency; };
  // Requests in this order, each after the previous one is answered: the
  // latencies follow from the banks' tag stores and open rows.
  const Case cases[] = {
      {INST, 3, 0x1000, false, 57},          {INST, 3, 0x1000, false, 15},
      {INST, 3, 0x1080, false, 12},          {INST, 3, 0x3000, false, 37},
      {INST, 3, 0x20000000, false, 0},
      {DCACHE, 7, 0x40000000, false, 57},    {DCACHE, 7, 0x40000080, true, 12},
      {DCACHE, 7, 0x40000080, false, 15},    {DCACHE, 7, 0x40010000, false, 37},
      {DCACHE, 7, 0x20000000, false, 0},     {DCACHE, 7, 0x10000100, true, 0},
      {UNCACHED, 0, 0x50000000, false, 57},  {UNCACHED, 0, 0x50000000, false, 15},
      {UNCACHED, 0, 0x50000080, false, 12},  {UNCACHED, 0, 0x50001000, false, 37},
      {UNCACHED, 0, 0x20000080, false, 0},   {UNCACHED, 0, 0x10000100, false, 0},
      {DISPATCH, 0, 0x10000200, true, 0},    {DISPATCH, 0, 0x10000200, false, 0},
      {DISPATCH, 0, 0x40020000, true, 37},   {DISPATCH, 0, 0x40020000, false, 15},
      {DISPATCH, 0, 0x40020080, true, 12},
  };
  // Fills every case's line before the first request; masking the low seven bits rounds each
  // address down to the start of its 128-byte line.
  for (const Case& c : cases) fill_line(c.address & ~uint64_t(127), 1);
  wait();
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    // The case order matters: each latency in the table follows from the requests before it, so
    // inserting or reordering a case changes later expectations.
    const int j = steps_for(c.latency);
    if (c.chan == INST) {
      // Four beats of two words make 64 bytes, which is why storage is read back with a 64-byte
      // host access for the comparison.
      const InstResult r = inst_request(inst[c.sm], c.address, 4);
      const long k = r.k;
      CHECK(r.busy_edges == range(k + 1, k + 5 + j), "case %d (%s, L=%d): busy edges", n,
            chan_name[c.chan], c.latency);
      CHECK(r.valid_edges == range(k + 2 + j, k + 5 + j), "case %d (%s, L=%d): beat edges", n,
            chan_name[c.chan], c.latency);
      CHECK(r.last_edges == std::vector<long>{k + 5 + j}, "case %d: respLast edges", n);
      uint64_t line[8];
      host_line(c.address, false, line, 64);
      CHECK(r.words == std::vector<uint64_t>(line, line + 8), "case %d: beat data", n);
      continue;
    }
    // Data-cache tags stay below 16 through n % 16; the other channels get 0x80 | n, so the first
    // dispatcher case (n = 18) uses tag 0x92.
    const unsigned tag = (c.chan == DCACHE) ? (n % 16) : (0x80 | n);
    uint64_t data[16];
    // The salt 100 + n makes each case's write data differ from the fill and from other cases, so
    // a write that lands proves itself.
    for (int i = 0; i < 16; ++i) data[i] = pattern(c.address + 8 * i, 100 + n);
    LineResult r;
    if (c.chan == DCACHE) r = line_request(dcache[c.sm], c.address, c.write, tag, data);
    if (c.chan == UNCACHED) r = line_request(wg[c.sm], c.address, c.write, tag, data);
    if (c.chan == DISPATCH) r = line_request(dispatch, c.address, c.write, tag, data);
    const long k = r.k;
    // A line channel is busy for exactly j edges, k+1 to k+j; unlike the instruction channel there
    // are no beat edges after it.
    CHECK(r.busy_edges == range(k + 1, k + j), "case %d (%s, L=%d): busy edges", n,
          chan_name[c.chan], c.latency);
    uint64_t line[16];
    host_line(c.address, false, line);
    if (c.write) {
      CHECK(r.valid_edges.empty(), "case %d (%s): a write gives no respValid", n,
            chan_name[c.chan]);
      CHECK(std::memcmp(line, data, 128) == 0, "case %d (%s): written line in storage", n,
            chan_name[c.chan]);
    } else {
      // A read is answered once, at the edge right after busy's last one.
      CHECK(r.valid_edges == std::vector<long>{k + 1 + j}, "case %d (%s, L=%d): answer edge", n,
            chan_name[c.chan], c.latency);
      CHECK(r.tag == tag, "case %d (%s): tag %u echoed as %u", n, chan_name[c.chan], tag, r.tag);
      CHECK(std::memcmp(line, r.data, 128) == 0, "case %d (%s): answer data", n,
            chan_name[c.chan]);
    }
  }
}

void ChannelTest::held_and_refused() {
  // A request left on the data-cache pins while busy is high is performed
  // once (line 0x40020000 is in the tag store: 15 ns).
  const LineResult held = line_request(dcache[5], 0x40020000, false, 3, nullptr, nullptr, true);
  CHECK(held.valid_edges == std::vector<long>{held.k + 1 + steps_for(15)},
        "held request answered once, at its edge");
  CHECK(held.busy_edges == range(held.k + 1, held.k + steps_for(15)), "held request busy edges");

  // A write on the uncached channel: "ERROR!!" once, busy for one edge, no
  // answer, no transaction; a read two edges later is served normally.
  const size_t payloads_before = mem->gpu_wg_infoside_wrapper[5]->pool.created();
  // Captures standard output so the refusal message can be counted.
  StdoutCapture cap;
  cap.start();
  const long k = edge();
  present(wg[5], 0x20000000, true, 0x11);
  std::vector<long> busy, valid;
  unsigned tag = 0;
  for (int n = 0; n < 8; ++n) {
    wait();
    const long e = edge();
    if (wg[5].busy.read()) busy.push_back(e);
    if (wg[5].respValid.read()) {
      valid.push_back(e);
      tag = static_cast<unsigned>(wg[5].respTag.read());
    }
    // Schedule: the refused write is valid only at k, the read at 0x20000000 (a 0 ns line) is
    // presented at k+2 and dropped at k+3. Busy is then k+1 for the write and k+3 for the read,
    // whose answer comes at k+4.
    if (e == k + 1) wg[5].reqValid = false;
    if (e == k + 2) present(wg[5], 0x20000000, false, 0x22);
    if (e == k + 3) wg[5].reqValid = false;
  }
  const std::string out = cap.stop();
  CHECK(count_occurrences(out, "ERROR!!\n") == 1, "refused write prints ERROR!! once: [%s]",
        out.c_str());
  CHECK(busy == (std::vector<long>{k + 1, k + 3}), "uncached busy edges around a refused write");
  CHECK(valid == std::vector<long>{k + 4}, "only the read is answered");
  CHECK(tag == 0x22, "read after a refused write keeps its tag");
  // The read that follows may create this wrapper's payload, so at most one new payload is
  // allowed; a second would mean the write also transacted.
  CHECK(mem->gpu_wg_infoside_wrapper[5]->pool.created() - payloads_before <= 1,
        "the refused write sent no transaction");

  // Two dispatcher writes presented two cycles apart are both performed.
  uint64_t a[16], b[16];
  for (int i = 0; i < 16; ++i) {
    a[i] = pattern(i, 7);
    b[i] = pattern(i, 8);
  }
  // The first write is pulsed at k2 and the second presented at k2+2; six edges are watched before
  // storage is checked.
  const long k2 = edge();
  present(dispatch, 0x10000400, true, 1, a);
  for (int n = 0; n < 6; ++n) {
    wait();
    if (edge() == k2 + 1) dispatch.reqValid = false;
    if (edge() == k2 + 2) present(dispatch, 0x10000480, true, 2, b);
    if (edge() == k2 + 3) dispatch.reqValid = false;
  }
  uint64_t la[16], lb[16];
  host_line(0x10000400, false, la);
  host_line(0x10000480, false, lb);
  CHECK(std::memcmp(la, a, 128) == 0 && std::memcmp(lb, b, 128) == 0,
        "both dispatcher writes performed");
}

void ChannelTest::concurrent() {
  // Five initiators at the same edge, two of them on bank 2.
  fill_line(0x40030000, 21);
  fill_line(0x40030080, 22);
  fill_line(0x20000100, 23);
  uint64_t wdata[16];
  for (int i = 0; i < 16; ++i) wdata[i] = pattern(i, 24);
  // All five requests are presented at the same edge k, the instruction fetch included.
  const long k = edge();
  present(dcache[0], 0x40030000, false, 5);
  present(dcache[1], 0x40030080, false, 9);
  present(wg[2], 0x20000100, false, 0xA7);
  present(dispatch, 0x10000300, true, 0x3C, wdata);
  inst[4].reqValid = true;
  inst[4].reqAddr = 0x2000;
  inst[4].reqLen = 4;
  // Indices 0 and 1 of answers, tags and data are the two data-cache channels, index 2 the
  // uncached one, matching addr and want_tag below.
  LineChannel<4>* dc[2] = {&dcache[0], &dcache[1]};
  int answers[3] = {};
  unsigned tags[3] = {};
  uint64_t data[3][16];
  std::vector<uint64_t> words;
  bool quiet_seen_busy = true, quiet_at_start = true;
  for (int n = 0; n < 100; ++n) {
    wait();
    const long e = edge();
    // Every pulse is dropped at k+1, and quiescence is sampled there, while all requests are still
    // in flight.
    if (e == k + 1) {
      dcache[0].reqValid = false;
      dcache[1].reqValid = false;
      wg[2].reqValid = false;
      dispatch.reqValid = false;
      inst[4].reqValid = false;
      quiet_at_start = mem->quiescent();
    }
    for (int c = 0; c < 2; ++c)
      if (dc[c]->respValid.read()) {
        ++answers[c];
        tags[c] = static_cast<unsigned>(dc[c]->respTag.read());
        for (int i = 0; i < 16; ++i) data[c][i] = dc[c]->respData[i].read();
      }
    if (wg[2].respValid.read()) {
      ++answers[2];
      tags[2] = static_cast<unsigned>(wg[2].respTag.read());
      for (int i = 0; i < 16; ++i) data[2][i] = wg[2].respData[i].read();
    }
    if (inst[4].respValid.read()) {
      words.push_back(inst[4].respData[0].read());
      words.push_back(inst[4].respData[1].read());
    }
    const bool any_busy =
        dcache[0].busy.read() || dcache[1].busy.read() || wg[2].busy.read() || dispatch.busy.read();
    // quiet_seen_busy stays true only if quiescent() is never reported on an edge where a line
    // channel is busy; the instruction channel's busy is not part of this test.
    if (any_busy && mem->quiescent()) quiet_seen_busy = false;
  }
  CHECK(!quiet_at_start, "not quiescent while requests are in flight");
  CHECK(quiet_seen_busy, "never quiescent while a line channel is busy");
  CHECK(mem->quiescent(), "quiescent once every request is answered");
  const uint64_t addr[3] = {0x40030000, 0x40030080, 0x20000100};
  const unsigned want_tag[3] = {5, 9, 0xA7};
  for (int c = 0; c < 3; ++c) {
    uint64_t line[16];
    host_line(addr[c], false, line);
    CHECK(answers[c] == 1, "initiator %d answered %d times", c, answers[c]);
    CHECK(tags[c] == want_tag[c], "initiator %d got tag %u", c, tags[c]);
    CHECK(std::memcmp(line, data[c], 128) == 0, "initiator %d got its own line", c);
  }
  uint64_t iline[8], dline[16];
  host_line(0x2000, false, iline, 64);
  host_line(0x10000300, false, dline);
  CHECK(words == std::vector<uint64_t>(iline, iline + 8), "instruction beats of the concurrent fetch");
  CHECK(std::memcmp(dline, wdata, 128) == 0, "concurrent dispatcher write performed");
}

void ChannelTest::byte_enables_and_alignment() {
  struct BeCase { uint8_t be[16]; };
  // Each byte enable covers one 64-bit word, bit b enabling byte b of it. Members not listed are
  // zero, so {{0x01}} enables only byte 0 and {{0}} none.
  const BeCase cases[] = {
      {{0x01}},                                                // one byte of word 0
      {{0, 0, 0, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81}},  // high half of word 3, two of word 15
      {{0}},                                                   // nothing
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF}},
  };
  int n = 0;
  for (const BeCase& c : cases) {
    ++n;
    const uint64_t address = 0x40040000;
    // A new salt per case makes the line before the write differ from case to case and from the
    // write data.
    fill_line(address, 30 + n);
    uint64_t before[16], data[16], after[16];
    host_line(address, false, before);
    for (int i = 0; i < 16; ++i) data[i] = pattern(i, 40 + n);
    line_request(dcache[6], address, true, 1, data, c.be);
    host_line(address, false, after);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(before);
    const uint8_t* d = reinterpret_cast<const uint8_t*>(data);
    const uint8_t* a = reinterpret_cast<const uint8_t*>(after);
    for (int byte = 0; byte < 128; ++byte) {
      // byte / 8 picks the word's enable and byte % 8 its bit: with 0xF0 in word 3, bytes 28 to 31
      // take the write data, and 0x81 in word 15 enables bytes 120 and 127.
      const bool enabled = (c.be[byte / 8] >> (byte % 8)) & 1;
      CHECK(a[byte] == (enabled ? d[byte] : b[byte]), "byte-enable case %d, byte %d", n, byte);
    }
  }

  // A read at an offset that is not a multiple of 8 returns the line from
  // the offset rounded down; the back door copies from the exact offset.
  fill_line(0x40040100, 50);
  // Address 0x40040104 is four bytes past a word boundary; the expected answer is the line
  // starting at 0x40040100.
  const LineResult r = line_request(dcache[6], 0x40040104, false, 2);
  uint8_t line[136];
  host_line(0x40040100, false, reinterpret_cast<uint64_t*>(line), 136);
  CHECK(std::memcmp(r.data, line, 128) == 0, "unaligned read starts at the word boundary");
  uint8_t exact[19];
  CHECK(bank_of(0x40040104).access(false, 0x40104, 19, reinterpret_cast<unsigned long*>(exact)),
        "back door at an unaligned offset");
  // Nineteen bytes from an odd starting byte show that the back door works at byte granularity.
  CHECK(std::memcmp(exact, line + 4, 19) == 0, "back door copies from the exact offset");
}

void ChannelTest::coherence() {
  // Back-door writes are seen by simulated reads and simulated writes by
  // back-door reads; the back door leaves the latency model alone.
  const LineResult first = line_request(dcache[2], 0x40060000, false, 1);
  // This read opens its row, so later reads in the same row can be checked against the 12 ns case.
  CHECK(first.valid_edges == std::vector<long>{first.k + 1 + steps_for(37)}, "other row: 37 ns");
  fill_line(0x40060080, 60);
  uint64_t scratch[16];
  // A back-door read in another row; if it moved the latency model, the next read would not be 12
  // ns.
  host_line(0x40070000, false, scratch);  // another row, through the back door only
  const LineResult r = line_request(dcache[2], 0x40060080, false, 2);
  CHECK(r.valid_edges == std::vector<long>{r.k + 1 + steps_for(12)},
        "same row after back-door accesses: 12 ns");
  uint64_t line[16];
  host_line(0x40060080, false, line);
  CHECK(std::memcmp(line, r.data, 128) == 0, "simulated read returns the back-door write");
  uint64_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = pattern(i, 61);
  line_request(dcache[2], 0x40060100, true, 3, w);
  host_line(0x40060100, false, line);
  CHECK(std::memcmp(line, w, 128) == 0, "back-door read returns the simulated write");
}

void ChannelTest::out_of_range() {
  // A burst that runs past the end of bank 0 and a write-back that runs past
  // the end of bank 2: the bank refuses with an error line and an error
  // response, storage is untouched, and the channel still answers.
  fill_line(0x47FFFF80, 70);
  uint64_t before[16];
  host_line(0x47FFFF80, false, before);
  StdoutCapture cap;
  cap.start();
  // Four beats of 16 bytes from 0x07FFFFE0 end at 0x08000020, 32 bytes past the end of bank 0.
  const InstResult ir = inst_request(inst[1], 0x07FFFFE0, 4);
  uint64_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = ~0ull;
  // The 128-byte write at 0x47FFFFC0 would end at 0x48000040, 64 bytes past the end of bank 2.
  const LineResult lr = line_request(dcache[3], 0x47FFFFC0, true, 4, w);
  const std::string out = cap.stop();
  CHECK(count_occurrences(out, "[Error-DRAM]") == 2, "two refusals reported: [%s]", out.c_str());
  CHECK(ir.valid_edges.size() == 4 && ir.words == std::vector<uint64_t>(8, 0),
        "refused burst delivers four zero beats");
  CHECK(!lr.busy_edges.empty() && lr.valid_edges.empty(), "refused write lowers busy");
  uint64_t after[16];
  host_line(0x47FFFF80, false, after);
  // The comparison covers the whole line from 0x47FFFF80, including the half below the write's
  // start.
  CHECK(std::memcmp(before, after, 128) == 0, "refused write left storage untouched");

  // The instruction wrapper bounds its burst by its read buffer.
  for (unsigned beats : {0u, GPU_wrapper::MAX_BEATS + 1, 1000000u}) {
    const size_t created = mem->gpu_wrapper[1]->pool.created();
    cap.start();
    const InstResult r = inst_request(inst[1], 0x1000, beats);
    const std::string o = cap.stop();
    CHECK(count_occurrences(o, "[Error-GPU_wrapper]") == 1, "burst of %u refused: [%s]", beats,
          o.c_str());
    CHECK(r.valid_edges.empty() && r.busy_edges == std::vector<long>{r.k + 1},
          "refused burst of %u: busy one edge, no beats", beats);
    CHECK(mem->gpu_wrapper[1]->pool.created() == created, "no transaction for a refused burst");
  }
  const InstResult full = inst_request(inst[1], 0x1000, GPU_wrapper::MAX_BEATS);
  uint64_t line[16];
  host_line(0x1000, false, line);
  // Two words per beat, so the 16 expected words are the whole 128-byte line at 0x1000, ending
  // with exactly one respLast.
  CHECK(full.words == std::vector<uint64_t>(line, line + 16) && full.last_edges.size() == 1,
        "largest burst delivered whole");
}

void ChannelTest::payload_reuse() {
  // Each wrapper that transacted created exactly one payload; the bus maps
  // exactly those payloads.
  size_t transacted = 0, payloads = 0;
  // A wrapper with any payload counts once toward transacted and adds all its payloads to
  // payloads; since each counted wrapper has at least one, the two totals are equal only when each
  // created exactly one.
  auto count = [&](const mm& pool) {
    if (pool.created()) ++transacted;
    payloads += pool.created();
  };
  for (int s = 0; s < TLM_BUS::SM_COUNT; ++s) {
    count(mem->gpu_wrapper[s]->pool);
    count(mem->gpu_dcacheside_wrapper[s]->pool);
    count(mem->gpu_wg_infoside_wrapper[s]->pool);
  }
  count(mem->task_dispatch_wg_infoside_wrapper->pool);
  CHECK(transacted >= 12, "%zu wrappers transacted", transacted);
  CHECK(payloads == transacted, "%zu payloads for %zu wrappers", payloads, transacted);
  // The bus keeps one initiator entry per payload, so its map size must equal the number of
  // transacting wrappers.
  CHECK(mem->bus->initiator_map_size() == transacted, "initiator map holds %zu entries",
        mem->bus->initiator_map_size());
}

// The order matters: the held request relies on 0x40020000 being in the tag store after the timing
// table, and payload reuse must run last because it counts the payloads of every earlier section.
void ChannelTest::run() {
  wait();  // edge 0
  CHECK(edge() == 0, "first rising edge at time 0");
  CHECK(mem->quiescent(), "quiescent at start");
  timing_table();
  held_and_refused();
  concurrent();
  byte_enables_and_alignment();
  coherence();
  out_of_range();
  payload_reuse();
  CHECK(mem->quiescent(), "quiescent at the end");
  // Ends the unbounded sc_start in sc_main once every section has run.
  sc_core::sc_stop();
}

}  // namespace

int sc_main(int, char*[]) {
  ChannelTest tb("tb");
  // Runs without a time limit until the test thread calls sc_stop.
  sc_core::sc_start();
  if (g_failures) std::printf("%d check(s) failed\n", g_failures);
  else std::printf("memory channels: all checks passed\n");
  return g_failures ? 1 : 0;
}
