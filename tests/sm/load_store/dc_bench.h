// Testbench pieces for the data cache: a stand-in for the load/store unit's
// side of the global channel (requests held while dc_busy reads 1, answers
// logged as the unit samples them) and the flush handshake as the task
// dispatcher drives it. The memory side is either a scripted model (unit
// tests) or the real memory system.
#ifndef TESTS_SM_DC_BENCH_H
#define TESTS_SM_DC_BENCH_H

#include <cstdint>
#include <vector>

#include "data_path_tb.h"

namespace dc_tb {

struct Line {
    uint64_t w[16] = {};
};

struct Req {
    bool write = false;
    uint64_t addr = 0;
    unsigned idx = 0, lane = 0;
    unsigned be[16] = {};
    uint64_t data[16] = {};
};

inline Req load(uint64_t addr, unsigned idx = 0, unsigned lane = 0) {
    Req r;
    r.addr = addr;
    r.idx = idx;
    r.lane = lane;
    return r;
}
// A store of `value` into the bytes enabled by `be` of word `w`.
inline Req store(uint64_t addr, unsigned w, unsigned be, uint64_t value) {
    Req r;
    r.write = true;
    r.addr = addr;
    r.be[w] = be;
    r.data[w] = value;
    return r;
}
inline Req prefetch(uint64_t addr) {
    Req r;
    r.write = true;
    r.addr = addr;
    return r;
}

inline uint64_t bytesOf(unsigned be) {
    uint64_t m = 0;
    for (unsigned b = 0; b < 8; ++b)
        if (be & (1u << b)) m |= uint64_t(0xFF) << (8 * b);
    return m;
}

// An answer as the load/store unit samples it.
struct Rsp {
    long edge;
    unsigned idx, lane;
    Line data;
};

// The load/store unit's side: presents requests and logs every answer
// pulse at the edge the unit samples it.
class LsuSide : public sc_core::sc_module {
public:
    SC_HAS_PROCESS(LsuSide);
    LsuSide(sc_core::sc_module_name name, DataPathDriver& d) : sc_core::sc_module(name), d_(d), h_(d.h) {
        SC_METHOD(sample);
        sensitive << h_.clk.posedge_event();
        dont_initialize();
    }

    std::vector<Rsp> rsps;

    // Edge index of the current time (edges at multiples of the period).
    static long now() {
        return static_cast<long>(sc_core::sc_time_stamp().value() /
                                 sc_core::sc_time(SM_Block_Harness::kClockPeriodNs, sc_core::SC_NS).value());
    }

    // Drives the request at the current edge and holds it until the unit
    // reads dc_busy 0 at an edge; then drops it at that edge. Returns that
    // edge; `merged` tells what dc_merged read there.
    long issue(const Req& r, bool* merged = nullptr, int maxEdges = 2000) {
        drive(r);
        for (int i = 0; i < maxEdges; ++i) {
            d_.step();
            if (!h_.dc_busy.read()) {
                if (merged) *merged = h_.dc_merged.read();
                h_.dcReq_valid.write(false);
                return now();
            }
        }
        SC_CHECK(!"request taken");
        h_.dcReq_valid.write(false);
        return -1;
    }
    void drive(const Req& r) {
        h_.dcReq_valid.write(true);
        h_.dcReq_write.write(r.write);
        h_.dcReq_idx.write(r.idx);
        h_.dcReq_lane.write(r.lane);
        h_.dcReq_addr.write(r.addr);
        for (unsigned w = 0; w < 16; ++w) {
            h_.dcReq_byteEn[w].write(r.be[w]);
            h_.dcReq_data[w].write(r.data[w]);
        }
    }

    // Waits until `n` answers have been logged in all.
    bool waitAnswers(size_t n, int maxEdges = 2000) {
        for (int i = 0; i < maxEdges && rsps.size() < n; ++i) d_.step();
        return rsps.size() >= n;
    }

    // Raises flush as the dispatcher does, until flush_ok has been seen;
    // returns the edges at which flush rose (seen) and flush_ok was sampled.
    void flushAll(long& start, long& ok, int maxEdges = 20000) {
        h_.flush.write(true);
        d_.step();
        start = now();
        ok = -1;
        for (int i = 0; i < maxEdges; ++i) {
            d_.step();
            if (h_.flush_ok.read()) {
                ok = now();
                break;
            }
        }
        SC_CHECK(ok >= 0);
        h_.flush.write(false);
        d_.step();
        SC_CHECK(!h_.flush_ok.read());  // a one-cycle pulse
    }

private:
    void sample() {
        if (!h_.dcRsp_valid.read()) return;
        Rsp r;
        r.edge = now();
        r.idx = h_.dcRsp_idx.read().to_uint();
        r.lane = h_.dcRsp_lane.read().to_uint();
        for (unsigned w = 0; w < 16; ++w) r.data.w[w] = h_.dcRsp_data[w].read().to_uint64();
        rsps.push_back(r);
    }

    DataPathDriver& d_;
    SM_Block_Harness& h_;
};

}  // namespace dc_tb

#endif
