// Instruction cache against the real instruction wrapper and bank 0: miss
// timing for each bank latency (first access, same bank line, same row,
// other row) at exact edges, hit timing, fill ways and eviction, the previous
// line kept on the outputs during a fill, the refused address at the end of
// the system window, and fresh code after the host has rewritten the window.
#include <cstdint>
#include <string>
#include <vector>

#include <systemc>

#include "fe1_bench.h"
#include "fe1_memory.h"
#include "sm/front_end/Code_Write_Generation.h"
#include "sm/front_end/SM_Instruction_Cache.h"

using namespace sc_core;

namespace {

InstMemory* mem = nullptr;
uint64_t salt = 0;  // changes the code when the host rewrites it

uint64_t codeWord(uint64_t addr) { return (addr * 3 + 0x500000000ull) ^ salt; }

// The host puts code words into every line of [from, to).
void putCode(uint64_t from, uint64_t to) {
    std::vector<uint64_t> words;
    for (uint64_t a = from; a < to; a += 8) words.push_back(codeWord(a));
    mem->write(from, words);
}

bool lineIs(SM_Block_Harness& h, uint64_t addr) {
    if (!h.IC_valid.read() || h.IC_addr.read() != addr) return false;
    for (unsigned i = 0; i < 8; ++i)
        if (h.IC_data[i].read() != mem->read(addr + 8 * i)) return false;
    return true;
}

// What one request looked like, in edges after the edge t that raised it.
struct Trace {
    bool missed = false;
    unsigned reqEdges = 0;      // edges with inst_reqValid written
    unsigned reqEdge = 0;       // edge that wrote inst_reqValid
    std::vector<unsigned> beats;  // edges at which a fill beat was taken
    unsigned lastBeat = 0;      // edge of the beat with respLast
    unsigned presented = 0;     // edge that presented the line (busy falls after it)
    bool prevKept = true;       // the previous line stayed on the outputs until then
    bool wrapperBusy = false;   // the wrapper took a request
};

// Acts as the fetch unit: raises a request for addr at the current edge t,
// holds it while the cache is busy, lowers it at the first edge that sees
// busy 0, and follows the cache and the wrapper edge by edge until both are
// idle again. What the cache writes at edge k is read after the tick to
// k + 1; what the wrapper writes at edge k is read after the tick to k (it
// steps before the clocked processes).
Trace request(Fe1Bench& b, uint64_t addr) {
    SM_Block_Harness& h = b.h;
    Trace tr;
    const bool prevValid = h.IC_valid.read();
    const uint64_t prevAddr = h.IC_addr.read().to_uint64();
    uint64_t prevData[8];
    for (unsigned i = 0; i < 8; ++i) prevData[i] = h.IC_data[i].read().to_uint64();

    h.IF_req.write(true);
    h.IF_reqAddr.write(addr);
    unsigned n = 0;
    bool busyLow = false;
    unsigned quiet = 0;
    while (quiet < 3 && n < 300) {
        b.tick();
        ++n;
        if (h.inst_reqValid.read()) {
            ++tr.reqEdges;
            tr.reqEdge = n - 1;
            SC_CHECK_EQ(h.inst_reqAddr.read(), addr);
            SC_CHECK_EQ(h.inst_reqLen.read(), 4u);
        }
        if (mem->busy.read()) tr.wrapperBusy = true;
        if (h.inst_respValid.read()) tr.beats.push_back(n);
        if (mem->respLast.read()) tr.lastBeat = n;
        if (!busyLow) {
            bool same = h.IC_valid.read() == prevValid && h.IC_addr.read() == prevAddr;
            for (unsigned i = 0; i < 8; ++i) same = same && h.IC_data[i].read() == prevData[i];
            if (h.IC_busy.read()) {
                tr.prevKept = tr.prevKept && same;
            } else {
                busyLow = true;
                tr.presented = n - 1;
                h.IF_req.write(false);
            }
        } else if (!mem->busy.read() && !h.inst_respValid.read() && !h.IC_busy.read()) {
            ++quiet;
        }
    }
    SC_CHECK(busyLow);
    tr.missed = tr.reqEdges != 0;
    return tr;
}

// Checks a miss against the channel's timing for a wrapper that sees the
// answer j steps after it took the request: request at t + 1 for one cycle,
// beats at t + 3 + j to t + 6 + j with respLast on the fourth, the line
// presented (and busy low) from t + 6 + j, the old line kept until then.
void checkMiss(const Trace& tr, unsigned j, const char* what) {
    const std::vector<unsigned> beats = {3 + j, 4 + j, 5 + j, 6 + j};
    const bool ok = tr.missed && tr.reqEdges == 1 && tr.reqEdge == 1 && tr.beats == beats &&
                    tr.lastBeat == 6 + j && tr.presented == 6 + j && tr.prevKept;
    SC_CHECK(ok);
    if (!ok) {
        std::cout << "  " << what << ": j " << j << ", requests " << tr.reqEdges << " at "
                  << tr.reqEdge << ", beats";
        for (unsigned e : tr.beats) std::cout << " " << e;
        std::cout << ", last " << tr.lastBeat << ", presented " << tr.presented << ", kept "
                  << tr.prevKept << std::endl;
    }
}

// The j of one of the bank's latencies, or 0 for a latency it never has.
unsigned knownSteps(const Trace& tr) {
    if (tr.beats.empty()) return 0;
    const unsigned j = tr.beats.front() - 3;
    for (unsigned ns : {12u, 15u, 37u, 57u})
        if (answerSteps(ns) == j) return j;
    return 0;
}

void checkHit(const Trace& tr) {
    SC_CHECK(!tr.missed);
    SC_CHECK(!tr.wrapperBusy);
    SC_CHECK(tr.beats.empty());
    SC_CHECK_EQ(tr.presented, 1u);  // looked up and presented at t + 1
    SC_CHECK(tr.prevKept);
}

void timing(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    SC_CHECK(!h.IC_valid.read());
    // The channel's steps for the bank latencies.
    SC_CHECK_EQ(answerSteps(12), 15u);
    SC_CHECK_EQ(answerSteps(15), 19u);
    SC_CHECK_EQ(answerSteps(37), 45u);
    SC_CHECK_EQ(answerSteps(57), 69u);

    // Bank 0 is fresh: its first access finds no row open. The cache's
    // 64-byte lines are half lines of the bank's 128-byte lines; rows are
    // 512 bytes.
    struct Case {
        uint64_t addr;
        unsigned latencyNs;
        const char* what;
    };
    const Case cases[] = {
        {0x1000, 57, "first access of the bank"},
        {0x1040, 15, "other half of the same bank line"},
        {0x1080, 12, "other bank line of the open row"},
        {0x2000, 37, "another row"},
        {0x1100, 37, "back to the first row"},
        {0x1140, 15, "its other half"},
    };
    for (const Case& c : cases) {
        const Trace tr = request(b, c.addr);
        checkMiss(tr, answerSteps(c.latencyNs), c.what);
        SC_CHECK(lineIs(h, c.addr));
    }

    // Hits: every filled line is presented at the first edge after the
    // raise, with no request to memory, and the previous line stays until
    // then.
    for (const Case& c : cases) {
        checkHit(request(b, c.addr));
        SC_CHECK(lineIs(h, c.addr));
    }
}

void ways(Fe1Bench& b) {
    b.reset();
    // Four lines of one set (8 KiB apart): the ways fill in turn and the
    // third line replaces the first, whatever was hit in between.
    const uint64_t L[4] = {0x40, 0x2040, 0x4040, 0x6040};
    struct Row {
        unsigned line;
        bool miss;
    };
    const Row rows[] = {
        {0, true}, {1, true}, {0, false}, {1, false},  // way 0, way 1
        {2, true},                                      // replaces L0 (way 0)
        {1, false}, {2, false}, {0, true},              // L0 replaces L1
        {3, true},                                      // replaces L2
        {0, false}, {3, false}, {1, true}, {2, true},
    };
    for (const Row& r : rows) {
        const Trace tr = request(b, L[r.line]);
        SC_CHECK_EQ(tr.missed, r.miss);
        if (r.miss)
            checkMiss(tr, knownSteps(tr), "fill of a way");
        else
            checkHit(tr);
        SC_CHECK(lineIs(b.h, L[r.line]));
    }
}

void refused(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    request(b, 0x1000);
    std::string out;
    unsigned freeEdges = 0;
    bool sent = false;
    {
        CoutCapture cap;
        // The fetch unit keeps asking for the refused line: the cache frees
        // it each time, sends nothing (the bus would stop the run on such an
        // address) and reports the address once.
        h.IF_req.write(true);
        h.IF_reqAddr.write(0x08000000);
        for (unsigned e = 0; e < 40; ++e) {
            b.tick();
            if (!h.IC_busy.read()) ++freeEdges;
            if (h.inst_reqValid.read() || mem->busy.read()) sent = true;
        }
        h.IF_req.write(false);
        b.tick(2);
        out = cap.text();
    }
    SC_CHECK(freeEdges >= 10);
    SC_CHECK(!sent);
    SC_CHECK(lineIs(h, 0x1000));
    SC_CHECK_EQ(CoutCapture::count(out, " [ERROR] (IC0): illegal req addr = "), 1u);
    SC_CHECK_EQ(CoutCapture::count(out, "\n"), 1u);
    // The simulation goes on: the last line of the window is fetched
    // normally, and then a hit.
    const uint64_t last = 0x08000000 - 64;
    const Trace tr = request(b, last);
    checkMiss(tr, knownSteps(tr), "last line of the window");
    SC_CHECK(lineIs(h, last));
    checkHit(request(b, 0x1000));
}

void freshCode(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    request(b, 0x3000);
    request(b, 0x3040);
    const uint64_t oldWord = mem->read(0x3000);

    // No write of the system window: both lines stay cached.
    checkHit(request(b, 0x3000));
    SC_CHECK(lineIs(h, 0x3000));

    // A hit is served from the cache, not from memory: a change the host
    // copy path has not announced is not seen.
    mem->write(0x3000, {~oldWord});
    checkHit(request(b, 0x3000));
    SC_CHECK_EQ(h.IC_data[0].read(), oldWord);
    mem->write(0x3000, {oldWord});

    // The host copies new code to the same addresses between two kernels
    // and announces it: both lines are read again, with the new words.
    salt = 0xffff0000;
    putCode(0x3000, 0x3080);
    sm_code::noteSystemWindowWrite();
    // The cache looks at the next idle edge and withdraws the stale line.
    b.tick(2);
    SC_CHECK(!h.IC_valid.read());
    for (uint64_t a : {0x3000ull, 0x3040ull}) {
        const Trace tr = request(b, a);
        checkMiss(tr, knownSteps(tr), "line of new code");
        SC_CHECK(lineIs(h, a));
        SC_CHECK_EQ(h.IC_data[0].read(), codeWord(a));
    }
    // No write since: cached again.
    checkHit(request(b, 0x3000));
    SC_CHECK(lineIs(h, 0x3000));
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Instruction_Cache>("SM_Instruction_Cache_module");
    InstMemory memory("mem", h);
    mem = &memory;
    putCode(0, 0x8000);
    putCode(0x08000000 - 64, 0x08000000);
    Fe1Bench bench("bench", h, [](Fe1Bench& b) {
        timing(b);
        ways(b);
        refused(b);
        freshCode(b);
    });
    sc_start();
    return sc_check::finish();
}
