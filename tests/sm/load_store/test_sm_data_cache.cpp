// Data cache against a scripted memory side: set index, line addresses,
// hit timing, misses with merged readers, the merge-slot limit, stores and
// prefetches with write-allocate, the requests that meet a fill at its
// arrival edge, dirty victims written back before their replacement, the
// flush walk with its flush_ok pulse, and lines outside the global window.
#include <cstdint>
#include <deque>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "dc_bench.h"
#include "sm/load_store/SM_Data_Cache.h"

using namespace dc_tb;

namespace {

constexpr uint64_t G = 0x40000000;

// The memory side as the data-cache wrapper behaves: it steps at the
// instants of the rising edges before the clocked processes, takes one
// request at a time, and answers after `latency` steps, or, with latency
// 0, when the script releases it.
class MemModel : public sc_core::sc_module {
public:
    struct Taken {
        long edge;
        bool write;
        unsigned idx;
        uint64_t addr;
        unsigned be[16];
        uint64_t data[16];
    };

    SC_HAS_PROCESS(MemModel);
    MemModel(sc_core::sc_module_name name, SM_Block_Harness& h) : sc_core::sc_module(name), h_(h) {
        SC_THREAD(stepping);
    }

    unsigned latency = 6;
    std::vector<Taken> log;
    // Script side: answer the request held now at the next step.
    void release() { released_ = true; }
    bool holding() const { return holding_; }

    static uint64_t initial(uint64_t addr, unsigned w) {
        return (addr * 0x9E3779B97F4A7C15ull) ^ (uint64_t(w) * 0x0101010101010101ull);
    }
    uint64_t word(uint64_t addr, unsigned w) {
        auto it = store_.find(addr);
        return it == store_.end() ? initial(addr, w) : it->second.w[w];
    }

private:
    void stepping() {
        const sc_core::sc_time period(SM_Block_Harness::kClockPeriodNs, sc_core::SC_NS);
        for (;;) {
            step();
            wait(period);
        }
    }
    void step() {
        if (holding_) {
            ++waited_;
            if (latency ? waited_ < latency : !released_) {
                h_.mem_respValid.write(false);
                return;
            }
            holding_ = false;
            released_ = false;
            const Taken& t = log.back();
            if (!t.write) {
                h_.mem_respValid.write(true);
                h_.mem_respIdx.write(t.idx);
                for (unsigned w = 0; w < 16; ++w) h_.mem_respData[w].write(word(t.addr, w));
            } else {
                Line l;
                for (unsigned w = 0; w < 16; ++w) {
                    const uint64_t m = bytesOf(t.be[w]);
                    l.w[w] = (word(t.addr, w) & ~m) | (t.data[w] & m);
                }
                store_[t.addr] = l;
            }
            h_.mem_busy.write(false);
            return;
        }
        h_.mem_respValid.write(false);
        if (!h_.mem_reqValid.read()) return;
        Taken t;
        t.edge = LsuSide::now();
        t.write = h_.mem_reqWrite.read();
        t.idx = h_.mem_reqIdx.read().to_uint();
        t.addr = h_.mem_reqAddr.read().to_uint64();
        for (unsigned w = 0; w < 16; ++w) {
            t.be[w] = h_.mem_reqByteEn[w].read().to_uint();
            t.data[w] = h_.mem_reqData[w].read().to_uint64();
        }
        log.push_back(t);
        holding_ = true;
        waited_ = 0;
        h_.mem_busy.write(true);
    }

    SM_Block_Harness& h_;
    bool holding_ = false, released_ = false;
    unsigned waited_ = 0;
    std::map<uint64_t, Line> store_;
};

struct Env {
    DataPathDriver& d;
    LsuSide& lsu;
    MemModel& mem;

    Line memLine(uint64_t addr) {
        Line l;
        for (unsigned w = 0; w < 16; ++w) l.w[w] = mem.word(addr, w);
        return l;
    }
    // Flushes and returns the write-backs it caused; the cache is empty after.
    std::vector<MemModel::Taken> flush(long* start = nullptr, long* ok = nullptr) {
        const size_t before = mem.log.size();
        long s = 0, k = 0;
        lsu.flushAll(s, k);
        if (start) *start = s;
        if (ok) *ok = k;
        std::vector<MemModel::Taken> wbs(mem.log.begin() + before, mem.log.end());
        for (const auto& t : wbs) SC_CHECK(t.write);
        return wbs;
    }
    void idle(int n) { d.step(n); }
};

bool sameLine(const Line& a, const Line& b) {
    for (unsigned w = 0; w < 16; ++w)
        if (a.w[w] != b.w[w]) return false;
    return true;
}

// Line `base` with the bytes `be` of word `w` replaced by `value`.
Line with(Line base, unsigned w, unsigned be, uint64_t value) {
    const uint64_t m = bytesOf(be);
    base.w[w] = (base.w[w] & ~m) | (value & m);
    return base;
}

void setIndex() {
    dpSection("set index");
    struct Case {
        uint64_t addr;
        unsigned set;
    } cases[] = {
        {G, 0},
        {G | 1u << 7, 1},
        {G | 1u << 13, 1},
        {G | 1u << 7 | 1u << 13, 0},
        {G | 0xF80, 31},
        {G | 0xF80 | 1u << 16, 31},
        {G | 0xF80 | 1u << 18, 31},
        {G | 1u << 19, 16},
        {G | 1u << 11 | 1u << 19, 0},
        {G | 1u << 17, 8},
        {G | 1u << 15 | 1u << 9, 0},
        {G | 1u << 14, 2},
        {G | 0x7F, 0},  // bits 6..0 do not count
    };
    for (const Case& c : cases) SC_CHECK_EQ(SM_Data_Cache::hashFunction(c.addr), c.set);
}

void hitsAndAddresses(Env& e) {
    dpSection("miss addresses, hit timing, back-to-back hits");
    // Every pattern of bits 7 to 19 comes back as the fill's address.
    const uint64_t addrs[] = {G | 0x00080, G | 0x01000, G | 0x7FF80, G | 0x55500,
                              G | 0x2AA80, G | 0x4F000, G | 0x30F80, G | 0x7FFFF80};
    for (uint64_t a : addrs) {
        const size_t n = e.mem.log.size();
        const size_t r = e.lsu.rsps.size();
        e.lsu.issue(load(a + 0x18, 1, 7));  // bits 6..0 are ignored
        SC_CHECK(e.lsu.waitAnswers(r + 1));
        SC_CHECK_EQ(e.mem.log.size(), n + 1);
        SC_CHECK_EQ(e.mem.log.back().addr, a);
        SC_CHECK(!e.mem.log.back().write);
        SC_CHECK_EQ(e.lsu.rsps.back().idx, 1u);
        SC_CHECK_EQ(e.lsu.rsps.back().lane, 7u);
        SC_CHECK(sameLine(e.lsu.rsps.back().data, e.memLine(a)));
    }
    e.idle(4);

    // A hit driven at edge t: dc_busy reads 1 at t+1 and 0 at t+2, where the
    // answer is sampled, for one cycle, with no memory access.
    const uint64_t a = addrs[2];
    const size_t n = e.mem.log.size();
    const size_t r = e.lsu.rsps.size();
    e.lsu.drive(load(a, 2, 9));
    e.d.step();
    const long t1 = LsuSide::now();
    SC_CHECK(e.d.h.dc_busy.read());
    e.d.step();
    SC_CHECK(!e.d.h.dc_busy.read());
    SC_CHECK(!e.d.h.dc_merged.read());
    e.d.h.dcReq_valid.write(false);
    e.d.step();
    SC_CHECK(!e.d.h.dcRsp_valid.read());
    SC_CHECK_EQ(e.lsu.rsps.size(), r + 1);
    SC_CHECK_EQ(e.lsu.rsps.back().edge, t1 + 1);
    SC_CHECK_EQ(e.lsu.rsps.back().idx, 2u);
    SC_CHECK_EQ(e.lsu.rsps.back().lane, 9u);
    SC_CHECK(sameLine(e.lsu.rsps.back().data, e.memLine(a)));

    // Back-to-back hits are looked up every second edge.
    long prev = e.lsu.issue(load(addrs[0], 0, 1));
    for (unsigned i = 1; i < 6; ++i) {
        const long t = e.lsu.issue(load(addrs[i], i % 4, i));
        SC_CHECK_EQ(t - prev, 2);
        SC_CHECK_EQ(e.lsu.rsps.back().edge, t);
        SC_CHECK(sameLine(e.lsu.rsps.back().data, e.memLine(addrs[i])));
        prev = t;
    }
    SC_CHECK_EQ(e.mem.log.size(), n);
    // Nothing was written: the flush writes nothing back.
    long start = 0, ok = 0;
    SC_CHECK(e.flush(&start, &ok).empty());
    SC_CHECK_EQ(ok - start, 130);  // flush_ok written 129 edges after the start
}

void mergedReaders(Env& e) {
    dpSection("sixteen readers of one fill, the seventeenth waits");
    e.mem.latency = 0;  // held until released
    const uint64_t a = G | 0x12300;
    const size_t n = e.mem.log.size();
    const size_t r0 = e.lsu.rsps.size();
    bool merged = true;
    e.lsu.issue(load(a, 0, 0), &merged);
    SC_CHECK(!merged);
    for (unsigned k = 1; k < 16; ++k) {
        e.lsu.issue(load(a + 8 * k, k % 4, k), &merged);
        SC_CHECK(merged);
    }
    // Stores join whatever the readers.
    const Req st = store(a, 5, 0x3C, 0xAAAAAAAAAAAAAAAAull);
    e.lsu.issue(st, &merged);
    SC_CHECK(merged);
    // A seventeenth load finds no free slot: refused, but counted as merged.
    e.lsu.drive(load(a, 3, 31));
    bool refusedMerged = false;
    for (int i = 0; i < 10; ++i) {
        e.d.step();
        SC_CHECK(e.d.h.dc_busy.read() || i % 2 == 0);
        if (e.d.h.dc_busy.read() && e.d.h.dc_merged.read()) refusedMerged = true;
    }
    SC_CHECK(refusedMerged);
    SC_CHECK_EQ(e.mem.log.size(), n + 1);  // one fill for all of them
    SC_CHECK_EQ(e.lsu.rsps.size(), r0);
    e.mem.release();
    // The seventeenth load stays on the wires until taken.
    for (int i = 0; i < 100 && e.d.h.dc_busy.read(); ++i) e.d.step();
    e.d.h.dcReq_valid.write(false);
    SC_CHECK(e.lsu.waitAnswers(r0 + 17));
    const Line want = with(e.memLine(a), 5, 0x3C, 0xAAAAAAAAAAAAAAAAull);
    std::vector<Rsp> readers;
    for (size_t i = r0; i < e.lsu.rsps.size(); ++i) {
        const Rsp& rsp = e.lsu.rsps[i];
        SC_CHECK(sameLine(rsp.data, want));
        if (!(rsp.idx == 3 && rsp.lane == 31)) readers.push_back(rsp);
    }
    SC_CHECK_EQ(readers.size(), 16u);
    for (unsigned k = 0; k < readers.size(); ++k) {
        SC_CHECK_EQ(readers[k].lane, k);  // lowest slot first
        SC_CHECK_EQ(readers[k].idx, k % 4);
        if (k) SC_CHECK_EQ(readers[k].edge - readers[k - 1].edge, 2);
    }
    // The store joined the fill: the line is dirty and only its bytes go back.
    e.mem.latency = 6;
    const auto wbs = e.flush();
    SC_CHECK_EQ(wbs.size(), 1u);
    if (wbs.size() == 1) {
        SC_CHECK_EQ(wbs[0].addr, a);
        for (unsigned w = 0; w < 16; ++w) SC_CHECK_EQ(wbs[0].be[w], w == 5 ? 0x3Cu : 0u);
        SC_CHECK_EQ(wbs[0].data[5] & bytesOf(0x3C), 0xAAAAAAAAAAAAAAAAull & bytesOf(0x3C));
    }
}

void storesAndPrefetches(Env& e) {
    dpSection("store miss, prefetch miss and hit");
    const uint64_t s = G | 0x40000, p = G | 0x40080;
    const size_t n = e.mem.log.size();
    e.lsu.issue(store(s, 2, 0xF0, 0x1122334455667788ull));
    e.lsu.issue(store(s, 15, 0x01, 0x99));  // joins the fill
    e.lsu.issue(prefetch(p));
    e.idle(30);
    SC_CHECK_EQ(e.mem.log.size(), n + 2);  // two fills
    // The line holds the stored bytes around the fetched ones.
    Line want = with(with(e.memLine(s), 2, 0xF0, 0x1122334455667788ull), 15, 0x01, 0x99);
    const size_t r = e.lsu.rsps.size();
    e.lsu.issue(load(s, 1, 1));
    e.lsu.issue(load(p, 1, 2));
    e.lsu.issue(prefetch(p));  // a hit: changes nothing
    SC_CHECK_EQ(e.lsu.rsps.size(), r + 2);
    SC_CHECK(sameLine(e.lsu.rsps[r].data, want));
    SC_CHECK(sameLine(e.lsu.rsps[r + 1].data, e.memLine(p)));
    SC_CHECK_EQ(e.mem.log.size(), n + 2);
    // A line with no enabled byte that joins an outstanding fill (as a
    // prefetch or a store whose lanes all failed) changes nothing: the line
    // arrives clean.
    const uint64_t q = G | 0x40100;
    e.lsu.issue(load(q, 3, 4));
    bool merged = false;
    e.lsu.issue(prefetch(q), &merged);
    SC_CHECK(merged);
    SC_CHECK(e.lsu.waitAnswers(r + 3));
    SC_CHECK(sameLine(e.lsu.rsps.back().data, e.memLine(q)));
    // The store line is dirty with exactly its stored bytes; the prefetched
    // lines are clean.
    const auto wbs = e.flush();
    SC_CHECK_EQ(wbs.size(), 1u);
    if (wbs.size() == 1) {
        SC_CHECK_EQ(wbs[0].addr, s);
        for (unsigned w = 0; w < 16; ++w)
            SC_CHECK_EQ(wbs[0].be[w], w == 2 ? 0xF0u : w == 15 ? 0x01u : 0u);
        SC_CHECK(sameLine(e.memLine(s), want));
    }
}

void requestsAtFillEdge(Env& e) {
    dpSection("requests that meet their fill");
    e.mem.latency = 0;
    // A store looked up at the very edge at which the line arrives, while
    // two loads wait on it.
    const uint64_t a = G | 0x51000;
    const size_t r = e.lsu.rsps.size();
    e.lsu.issue(load(a, 0, 4));
    e.lsu.issue(load(a, 1, 5));
    e.idle(4);
    SC_CHECK(e.mem.holding());
    e.lsu.drive(store(a, 7, 0xFF, 0x0123456789ABCDEFull));
    e.mem.release();  // arrives at the next edge, the store's lookup edge
    e.d.step();
    SC_CHECK(e.d.h.dc_busy.read());
    e.d.step();
    SC_CHECK(!e.d.h.dc_busy.read());  // taken as a hit
    SC_CHECK(e.d.h.dc_merged.read());
    e.d.h.dcReq_valid.write(false);
    SC_CHECK(e.lsu.waitAnswers(r + 2));
    const Line want = with(e.memLine(a), 7, 0xFF, 0x0123456789ABCDEFull);
    SC_CHECK(sameLine(e.lsu.rsps[r].data, want));
    SC_CHECK(sameLine(e.lsu.rsps[r + 1].data, want));
    SC_CHECK_EQ(e.lsu.rsps[r].lane, 4u);
    SC_CHECK_EQ(e.lsu.rsps[r + 1].lane, 5u);

    // A load looked up at its line's arrival edge is answered at once with
    // the locally written bytes over the arriving ones.
    const uint64_t b = G | 0x52000;
    e.lsu.issue(store(b, 0, 0x0F, 0xDEADBEEF));  // write-allocate, no reader
    e.idle(4);
    SC_CHECK(e.mem.holding());
    e.lsu.drive(load(b, 2, 20));
    e.mem.release();
    e.d.step();
    const long lookup = LsuSide::now();
    e.d.step();
    SC_CHECK(!e.d.h.dc_busy.read());
    e.d.h.dcReq_valid.write(false);
    SC_CHECK(e.lsu.waitAnswers(r + 3));
    SC_CHECK_EQ(e.lsu.rsps[r + 2].edge, lookup + 1);
    SC_CHECK(sameLine(e.lsu.rsps[r + 2].data, with(e.memLine(b), 0, 0x0F, 0xDEADBEEF)));

    // A store that joins at the edge the line arrives, onto a prefetch's
    // fill with no reader and no written byte: merged into the fill, dirty.
    const uint64_t c = G | 0x53000;
    e.lsu.issue(prefetch(c));
    e.idle(4);
    SC_CHECK(e.mem.holding());
    e.lsu.drive(store(c, 9, 0x81, 0x7700000000000066ull));
    e.d.step();  // looked up here
    SC_CHECK(e.d.h.dc_busy.read());
    e.mem.release();  // arrives at the next edge, where the store joins
    e.d.step();
    SC_CHECK(!e.d.h.dc_busy.read());
    SC_CHECK(e.d.h.dc_merged.read());
    e.d.h.dcReq_valid.write(false);
    e.idle(2);
    const size_t r2 = e.lsu.rsps.size();
    e.lsu.issue(load(c, 3, 3));
    SC_CHECK_EQ(e.lsu.rsps.size(), r2 + 1);
    const Line wantC = with(e.memLine(c), 9, 0x81, 0x7700000000000066ull);
    if (e.lsu.rsps.size() == r2 + 1) SC_CHECK(sameLine(e.lsu.rsps[r2].data, wantC));

    e.mem.latency = 6;
    const auto wbs = e.flush();
    SC_CHECK_EQ(wbs.size(), 3u);  // a, b and c are dirty, in walk order
    std::map<uint64_t, unsigned> seen;
    for (const auto& t : wbs) ++seen[t.addr];
    SC_CHECK_EQ(seen[a], 1u);
    SC_CHECK_EQ(seen[b], 1u);
    SC_CHECK_EQ(seen[c], 1u);
    SC_CHECK(sameLine(e.memLine(a), want));
    SC_CHECK(sameLine(e.memLine(c), wantC));
}

void evictions(Env& e) {
    dpSection("dirty victims, refused allocations");
    // Five lines of one set (bits 12, 16, 18 change only the tag): the fifth
    // evicts the first, which is dirty and goes back before the new fill.
    const uint64_t base = G | 0x00A80;
    const uint64_t tags[5] = {base, base | 1u << 12, base | 1u << 16, base | 1u << 18,
                              base | 1u << 12 | 1u << 16};
    e.lsu.issue(store(tags[0], 4, 0x02, 0x5500));
    for (unsigned i = 1; i < 4; ++i) e.lsu.issue(load(tags[i]));
    e.idle(40);
    const size_t n = e.mem.log.size();
    e.lsu.issue(load(tags[4], 1, 1));
    e.idle(40);
    SC_CHECK_EQ(e.mem.log.size(), n + 2);
    if (e.mem.log.size() == n + 2) {
        SC_CHECK(e.mem.log[n].write);
        SC_CHECK_EQ(e.mem.log[n].addr, tags[0]);
        SC_CHECK_EQ(e.mem.log[n].be[4], 0x02u);
        SC_CHECK(!e.mem.log[n + 1].write);
        SC_CHECK_EQ(e.mem.log[n + 1].addr, tags[4]);
    }
    // The evicted line is fetched again, with its written byte from memory.
    const size_t r = e.lsu.rsps.size();
    e.lsu.issue(load(tags[0], 0, 2));
    SC_CHECK(e.lsu.waitAnswers(r + 1));
    SC_CHECK_EQ(e.lsu.rsps.back().data.w[4] & 0xFF00, 0x5500u);

    // A victim whose own fill is outstanding refuses the request until that
    // fill has landed.
    e.mem.latency = 0;
    const uint64_t set2 = G | 0x00B00;
    for (unsigned i = 0; i < 4; ++i) e.lsu.issue(load(set2 | uint64_t(i) << 20));
    // The four fills: answer all but the last.
    for (unsigned i = 0; i < 3; ++i) {
        for (int k = 0; k < 50 && !e.mem.holding(); ++k) e.d.step();
        e.mem.release();
        e.d.step(2);
    }
    for (int k = 0; k < 50 && !e.mem.holding(); ++k) e.d.step();
    SC_CHECK(e.mem.holding());
    // Ways 0 to 2 have landed and are taken by three new lines (their
    // fills wait behind the held one); then the set's next victim is way 3,
    // whose fill is still outstanding, and the request waits.
    const size_t n2 = e.mem.log.size();
    for (unsigned i = 7; i < 10; ++i) e.lsu.issue(load(set2 | uint64_t(i) << 20, 1, i));
    e.lsu.drive(load(set2 | uint64_t(10) << 20, 2, 10));
    bool refused = true;
    for (int i = 0; i < 20; ++i) {
        e.d.step();
        if (!e.d.h.dc_busy.read()) refused = false;
    }
    SC_CHECK(refused);
    SC_CHECK_EQ(e.mem.log.size(), n2);  // nothing more sent behind the held fill
    e.mem.latency = 6;
    e.mem.release();
    for (int i = 0; i < 400 && e.d.h.dc_busy.read(); ++i) e.d.step();
    SC_CHECK(!e.d.h.dc_busy.read());
    e.d.h.dcReq_valid.write(false);
    e.idle(100);
    e.flush();
}

void flushWalk(Env& e) {
    dpSection("flush walk");
    // Dirty lines in sets 31, 0 and 5 leave in walk order: set 0, 5, 31.
    const uint64_t l31 = G | 0xF80, l0 = G | 0x2000, l5 = G | 0x280;
    e.lsu.issue(store(l31, 0, 0x01, 1));
    e.lsu.issue(store(l0, 0, 0x01, 2));
    e.lsu.issue(store(l5, 0, 0x01, 3));
    e.idle(40);
    // A flush raised while a miss is outstanding waits for it.
    e.mem.latency = 0;
    const uint64_t pend = G | 0x300;
    e.lsu.issue(load(pend, 1, 1));
    e.idle(4);
    SC_CHECK(e.mem.holding());
    e.d.h.flush.write(true);
    e.idle(20);
    SC_CHECK(!e.d.h.flush_ok.read());
    e.mem.latency = 6;
    e.mem.release();
    const size_t n = e.mem.log.size();
    long ok = -1;
    for (int i = 0; i < 2000; ++i) {
        e.d.step();
        if (e.d.h.flush_ok.read()) {
            ok = LsuSide::now();
            break;
        }
    }
    SC_CHECK(ok > 0);
    e.d.h.flush.write(false);
    e.d.step();
    SC_CHECK(!e.d.h.flush_ok.read());
    SC_CHECK_EQ(e.mem.log.size(), n + 3);
    if (e.mem.log.size() == n + 3) {
        SC_CHECK_EQ(e.mem.log[n].addr, l0);
        SC_CHECK_EQ(e.mem.log[n + 1].addr, l5);
        SC_CHECK_EQ(e.mem.log[n + 2].addr, l31);
        // flush_ok follows the completion of the last write-back.
        SC_CHECK(ok > e.mem.log[n + 2].edge + long(e.mem.latency));
    }
    // Every line is invalid afterwards: each load misses again.
    for (uint64_t a : {l31, l0, l5, pend}) {
        const size_t m = e.mem.log.size();
        const size_t r = e.lsu.rsps.size();
        e.lsu.issue(load(a));
        SC_CHECK(e.lsu.waitAnswers(r + 1));
        SC_CHECK_EQ(e.mem.log.size(), m + 1);
    }
    e.flush();
}

// Requests leave in allocation order, from the MSHR ring pointer. With the
// ring about to wrap, a dirty line's write-back takes MSHR 15 and the fill
// that replaces it MSHR 0; a load of the written-back line then takes
// MSHR 1 and must be read after its own write-back. The fill that took
// the dirty line's way holds the fetched line only: the victim's written
// bytes do not survive into it.
void mshrRingWrap(Env& e) {
    dpSection("MSHR ring wrap: a read after its own write-back");
    // Five lines of one set (set 28): X is stored to, S1..S3 fill the other
    // ways, and Y later takes X's way.
    const uint64_t x = G | 0xE00;
    const uint64_t s1 = x | 1u << 12, s2 = x | 1u << 16, s3 = x | 1u << 18;
    const uint64_t y = x | 1u << 12 | 1u << 16;
    e.lsu.issue(store(x, 2, 0xFF, 0x1111222233334444ull));
    for (uint64_t a : {s1, s2, s3}) e.lsu.issue(load(a));
    e.idle(60);
    // Bring the ring pointer to 14 with load misses in set 0.
    e.lsu.issue(load(G | 0x100000));
    e.idle(30);
    const unsigned next = (e.mem.log.back().idx + 1) % 16;
    for (unsigned i = 0; i < (14 + 16 - next) % 16; ++i) {
        e.lsu.issue(load(G | uint64_t(i + 2) << 20));
        e.idle(30);
    }
    // Memory held by the fill in MSHR 14 while the next three are allocated.
    e.mem.latency = 0;
    const size_t n = e.mem.log.size();
    const size_t r = e.lsu.rsps.size();
    e.lsu.issue(load(G | 0x1200000, 0, 1));
    e.idle(4);
    SC_CHECK(e.mem.holding());
    SC_CHECK_EQ(e.mem.log.back().idx, 14u);
    e.lsu.issue(load(y, 1, 2));  // write-back of X in MSHR 15, fill of Y in 0
    e.lsu.issue(load(x, 2, 3));  // fill of X in MSHR 1
    e.idle(2);
    e.mem.latency = 6;
    e.mem.release();
    SC_CHECK(e.lsu.waitAnswers(r + 3));
    SC_CHECK_EQ(e.mem.log.size(), n + 4);
    if (e.mem.log.size() == n + 4) {
        // Oldest first: the write-back, then the two fills.
        SC_CHECK(e.mem.log[n + 1].write && e.mem.log[n + 1].addr == x && e.mem.log[n + 1].idx == 15);
        SC_CHECK(!e.mem.log[n + 2].write && e.mem.log[n + 2].addr == y && e.mem.log[n + 2].idx == 0);
        SC_CHECK(!e.mem.log[n + 3].write && e.mem.log[n + 3].addr == x && e.mem.log[n + 3].idx == 1);
    }
    for (size_t i = r; i < e.lsu.rsps.size(); ++i) {
        const Rsp& a = e.lsu.rsps[i];
        if (a.lane == 2) SC_CHECK(sameLine(a.data, e.memLine(y)));
        if (a.lane == 3) SC_CHECK_EQ(a.data.w[2], 0x1111222233334444ull);
    }
    // Nothing is dirty any more: Y and X arrived clean.
    SC_CHECK(e.flush().empty());
}

void outsideWindow(Env& e) {
    dpSection("lines outside the global window");
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    const size_t n = e.mem.log.size();
    const size_t r = e.lsu.rsps.size();
    // A load from the system window: answered with zeros, never sent.
    e.lsu.issue(load(0x00001000, 1, 6));
    SC_CHECK(e.lsu.waitAnswers(r + 1, 50));
    // A store to the spare window: the fill is zeros, the write-back dropped.
    e.lsu.issue(store(0x50000080, 3, 0xFF, 0x42));
    e.idle(10);
    const size_t r2 = e.lsu.rsps.size();
    e.lsu.issue(load(0x50000080, 2, 2));
    e.flush();
    std::cout.rdbuf(old);
    SC_CHECK_EQ(e.mem.log.size(), n);
    SC_CHECK(sameLine(e.lsu.rsps[r].data, Line()));
    SC_CHECK_EQ(e.lsu.rsps[r].lane, 6u);
    SC_CHECK_EQ(e.lsu.rsps.size(), r2 + 1);
    SC_CHECK(sameLine(e.lsu.rsps.back().data, with(Line(), 3, 0xFF, 0x42)));
    const std::string text = out.str();
    size_t lines = 0;
    for (size_t p = text.find("illegal address: "); p != std::string::npos;
         p = text.find("illegal address: ", p + 1))
        ++lines;
    SC_CHECK_EQ(lines, 3u);  // two fills, one write-back
    SC_CHECK(text.find("\033[1;31m[ERROR] (DC3): illegal address: ") != std::string::npos);
    SC_CHECK(text.find("\033[0m\n") != std::string::npos);
    std::cout << text;
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Data_Cache>("SM_Data_Cache_module", 3);
    MemModel* mem = nullptr;
    LsuSide* lsu = nullptr;
    DataPathDriver d("driver", h, [&] {
        Env e{d, *lsu, *mem};
        d.h.rst.write(true);
        d.step(2);
        d.h.rst.write(false);
        d.step();
        setIndex();
        hitsAndAddresses(e);
        mergedReaders(e);
        storesAndPrefetches(e);
        requestsAtFillEdge(e);
        evictions(e);
        flushWalk(e);
        mshrRingWrap(e);
        outsideWindow(e);
    });
    mem = new MemModel("mem", h);
    lsu = new LsuSide("lsu", d);
    return runDataPathScript();
}
