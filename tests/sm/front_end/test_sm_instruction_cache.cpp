// Instruction cache against a scripted instruction channel that answers as
// the memory wrapper does (a request written at edge k is taken at k + 1;
// four beats of two words at edges k + 2 + j to k + 5 + j): miss and hit
// timing, fill ways and eviction, the previous line kept during a fill, the
// refused address at the end of the system window, and fresh code after the
// host has written the system window.
#include <cstdint>

#include <systemc>

#include "fe1_bench.h"
#include "sm/front_end/Code_Write_Generation.h"
#include "sm/front_end/SM_Instruction_Cache.h"

using namespace sc_core;

namespace {

constexpr unsigned kLatency = 15;  // j of a 12 ns bank access
uint64_t salt = 0;                 // changes the "memory" when code is rewritten

uint64_t memWord(uint64_t addr) { return (addr * 3 + 0x500000000ull) ^ salt; }

// The scripted channel plus the checks that every edge needs.
struct Channel {
    bool pending = false;
    uint64_t addr = 0;
    unsigned wait = 0;
    unsigned beat = 0;
    unsigned requests = 0;
    bool reqSeenLast = false;
};
Channel ch;

// One edge: the channel looks at the request the cache wrote at the previous
// edge and writes the beat the cache takes at the next edge.
void step(Fe1Bench& b, unsigned n = 1) {
    SM_Block_Harness& h = b.h;
    for (unsigned i = 0; i < n; ++i) {
        b.tick();
        const bool req = h.inst_reqValid.read();
        SC_CHECK(!(req && ch.reqSeenLast));  // high for one cycle only
        ch.reqSeenLast = req;
        if (req) {
            SC_CHECK(!ch.pending);
            SC_CHECK_EQ(h.inst_reqLen.read(), 4u);
            ch.pending = true;
            ch.addr = h.inst_reqAddr.read().to_uint64();
            ch.wait = kLatency;
            ch.beat = 0;
            ++ch.requests;
        }
        if (ch.pending && ch.wait == 0) {
            h.inst_respValid.write(true);
            h.inst_respData[0].write(memWord(ch.addr + 16 * ch.beat));
            h.inst_respData[1].write(memWord(ch.addr + 16 * ch.beat + 8));
            if (++ch.beat == 4) ch.pending = false;
        } else {
            h.inst_respValid.write(false);
            if (ch.pending) --ch.wait;
        }
    }
}

bool lineIs(SM_Block_Harness& h, uint64_t addr) {
    if (!h.IC_valid.read() || h.IC_addr.read() != addr) return false;
    for (unsigned i = 0; i < 8; ++i)
        if (h.IC_data[i].read() != memWord(addr + 8 * i)) return false;
    return true;
}

// Acts as the fetch unit: raises a request for addr, holds it while the
// cache is busy, lowers it once the cache is free. Returns the number of
// edges from the raise to the first edge at which busy was seen 0; counts
// whether a fill was requested.
unsigned request(Fe1Bench& b, uint64_t addr, bool& missed) {
    SM_Block_Harness& h = b.h;
    const unsigned before = ch.requests;
    h.IF_req.write(true);
    h.IF_reqAddr.write(addr);
    unsigned edges = 0;
    do {
        step(b);
        ++edges;
    } while (h.IC_busy.read() && edges < 200);
    h.IF_req.write(false);
    step(b, 2);  // back to idle
    missed = ch.requests != before;
    return edges;
}

void timing(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    SC_CHECK(!h.IC_valid.read());
    SC_CHECK(!h.IC_busy.read());

    // Miss, edge by edge (t: the edge at which the request is raised).
    const uint64_t A = 0x1000;
    h.IF_req.write(true);
    h.IF_reqAddr.write(A);
    step(b);  // t + 1
    SC_CHECK(h.IC_busy.read());  // busy in the cycle of the raise
    step(b);  // t + 2: the fill request went out at t + 1
    SC_CHECK_EQ(ch.requests, 1u);
    SC_CHECK_EQ(ch.addr, A);
    for (unsigned e = 2; e <= 6 + kLatency; ++e) {  // after edges t + 1 .. t + 5 + j
        SC_CHECK(h.IC_busy.read());
        SC_CHECK(!h.IC_valid.read());
        step(b);
    }
    // Presented with the fourth beat at t + 6 + j; busy falls with it.
    SC_CHECK(!h.IC_busy.read());
    SC_CHECK(lineIs(h, A));
    h.IF_req.write(false);
    step(b, 2);

    // Hit: presented from t + 1, busy only in the raise cycle.
    const uint64_t B = 0x1040;
    bool missed = false;
    request(b, B, missed);  // fill B first
    SC_CHECK(missed);
    h.IF_req.write(true);
    h.IF_reqAddr.write(A);
    step(b);
    SC_CHECK(h.IC_busy.read());
    SC_CHECK(lineIs(h, B));
    step(b);
    SC_CHECK(!h.IC_busy.read());
    SC_CHECK(lineIs(h, A));
    // A new request raised now is taken after the cache is idle again.
    h.IF_reqAddr.write(B);
    step(b);
    SC_CHECK(h.IC_busy.read());  // idle, request up
    step(b);
    SC_CHECK(!h.IC_busy.read());
    SC_CHECK(lineIs(h, B));
    h.IF_req.write(false);
    step(b, 2);
    SC_CHECK_EQ(ch.requests, 2u);

    // The previous line stays presented while a miss is being filled.
    const uint64_t C = 0x2000;
    h.IF_req.write(true);
    h.IF_reqAddr.write(C);
    for (unsigned e = 0; e < 6 + kLatency; ++e) {
        step(b);
        SC_CHECK(lineIs(h, B));
    }
    step(b);
    SC_CHECK(lineIs(h, C));
    h.IF_req.write(false);
    step(b, 2);

    // Unchanged code stays cached however long the cache is idle.
    step(b, 300);
    SC_CHECK_EQ(request(b, A, missed), 2u);
    SC_CHECK(!missed);
}

void ways(Fe1Bench& b) {
    b.reset();
    // Four lines of one set (addresses 8 KiB apart).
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
        bool missed = false;
        request(b, L[r.line], missed);
        SC_CHECK_EQ(missed, r.miss);
        SC_CHECK(lineIs(b.h, L[r.line]));
    }
}

void refused(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    bool missed = false;
    request(b, 0x1000, missed);
    const unsigned requestsBefore = ch.requests;
    std::string out;
    unsigned freeEdges = 0;
    {
        CoutCapture cap;
        // The fetch unit keeps asking for the refused line: the cache frees it
        // each time, sends nothing and reports the address once.
        h.IF_req.write(true);
        h.IF_reqAddr.write(0x08000000);
        for (unsigned e = 0; e < 30; ++e) {
            step(b);
            if (!h.IC_busy.read()) ++freeEdges;
        }
        h.IF_req.write(false);
        step(b, 2);
        out = cap.text();
    }
    SC_CHECK(freeEdges >= 5);
    SC_CHECK_EQ(ch.requests, requestsBefore);
    SC_CHECK(lineIs(h, 0x1000));
    SC_CHECK_EQ(CoutCapture::count(out, " [ERROR] (IC0): illegal req addr = "), 1u);
    // The last line of the window is fetched normally.
    request(b, 0x08000000 - 64, missed);
    SC_CHECK(missed);
    SC_CHECK(lineIs(h, 0x08000000 - 64));
}

void freshCode(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    bool missed = false;
    request(b, 0x3000, missed);
    request(b, 0x3040, missed);
    SC_CHECK(lineIs(h, 0x3040));
    // The host copies new code to the same addresses between two kernels.
    salt = 0xffff0000;
    sm_code::noteSystemWindowWrite();
    step(b, 2);
    // The stale presented line is withdrawn; both lines are read again.
    SC_CHECK(!h.IC_valid.read());
    request(b, 0x3000, missed);
    SC_CHECK(missed);
    SC_CHECK(lineIs(h, 0x3000));
    request(b, 0x3040, missed);
    SC_CHECK(missed);
    SC_CHECK(lineIs(h, 0x3040));
    // No write since: cached again.
    request(b, 0x3000, missed);
    SC_CHECK(!missed);
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Instruction_Cache>("SM_Instruction_Cache_module");
    Fe1Bench bench("bench", h, [](Fe1Bench& b) {
        timing(b);
        ways(b);
        refused(b);
        freshCode(b);
    });
    sc_start();
    return sc_check::finish();
}
