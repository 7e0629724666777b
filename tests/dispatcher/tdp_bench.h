// Testbench for the task dispatcher: the real "TDP" module, eight scripted
// test SMs on its per-SM links, and a scripted memory channel that answers
// the dispatcher's writes like its zero-latency wrapper and records them.
#ifndef TESTS_DISPATCHER_TDP_BENCH_H
#define TESTS_DISPATCHER_TDP_BENCH_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <systemc>

#include "dispatcher/task_dispatch.h"

namespace tdp_test {

using sc_core::sc_in;
using sc_core::sc_out;
using sc_core::sc_signal;
using sc_core::sc_time;
using sc_dt::sc_uint;

constexpr uint64_t PERIOD_PS = 833;

inline uint64_t cycle_now() { return sc_core::sc_time_stamp().value() / PERIOD_PS; }
inline sc_time cycles(uint64_t n) { return sc_time(double(n * PERIOD_PS), sc_core::SC_PS); }

struct Offer {
    uint64_t cycle;  // edge at which the SM sampled the offer
    int sm;
    bool accepted;
    uint64_t base;
    uint32_t x, y, z;
    uint64_t pc, karg;
    uint32_t lm, sreg, dreg, qreg;
};

// One SM as the dispatcher sees it: answers offers one edge after them
// (refusing as scripted), stays busy for warps + 3 cycles after taking one,
// reports each taken workgroup finished `finishAfter` cycles later (one per
// cycle at most), and answers a rising flush with a one-cycle flush_ok
// `flushDelay` cycles later.
struct TestSM : sc_core::sc_module {
    sc_in<bool> clk, rst;
    sc_in<bool> valid;
    sc_in<sc_uint<64>> wginfo_base;
    sc_in<sc_uint<32>> cwgSize_x, cwgSize_y, cwgSize_z;
    sc_in<sc_uint<64>> grid_initPC, grid_kernarg_addr;
    sc_in<sc_uint<32>> LM_required, Sreg_num, Dreg_num, Qreg_num;
    sc_in<bool> flush;
    sc_out<bool> SM_dispatch_fail, SM_busy, WG_finish_o;
    sc_out<sc_uint<64>> wginfo_base_o;
    sc_out<bool> flush_ok;

    // Binds clock, reset and every link port but flush_ok to the fields of
    // the same names in `l` (a GPU::port_SM bundle).
    template <class Link>
    void bindLink(sc_core::sc_signal_in_if<bool>& clock, sc_core::sc_signal_in_if<bool>& reset, Link& l) {
        clk(clock);
        rst(reset);
        valid(l.valid);
#define TEST_SM_BIND(field) field(l.field);
        TDP_OFFER_FIELDS(TEST_SM_BIND)
#undef TEST_SM_BIND
        flush(l.flush);
        SM_dispatch_fail(l.SM_dispatch_fail);
        SM_busy(l.SM_busy);
        WG_finish_o(l.WG_finish_o);
        wginfo_base_o(l.wginfo_base_o);
    }

    int id = 0;
    std::vector<Offer>* offers = nullptr;
    std::atomic<uint64_t>* edges = nullptr;  // counted by SM 0

    // Script.
    std::deque<bool> refuse;  // one entry per offer seen; empty: accept
    uint64_t finishAfter = 30;
    uint64_t flushDelay = 2;
    uint64_t forcedBusyFrom = 0, forcedBusyUntil = 0;
    // Completions to report at a given cycle (base), in addition to the timed ones.
    std::multimap<uint64_t, uint64_t> pending;

    // Record.
    std::vector<uint64_t> flushRise, flushFall, flushOk;
    uint64_t validWhileBusy = 0;
    // (cycle, base) of every completion reported, shared by the SMs.
    std::vector<std::pair<uint64_t, uint64_t>>* finishLog = nullptr;

    SC_HAS_PROCESS(TestSM);
    explicit TestSM(sc_core::sc_module_name n) : sc_module(n) {
        SC_THREAD(step);
        sensitive << clk.pos() << rst.pos();
    }

    void step() {
        uint64_t busyEnd = 0, flushOkAt = ~0ull;
        bool prevFlush = false;
        for (;;) {
            wait();
            if (edges && id == 0) edges->fetch_add(1);
            const uint64_t c = cycle_now();
            if (rst.read()) {
                SM_dispatch_fail.write(false);
                SM_busy.write(false);
                WG_finish_o.write(false);
                wginfo_base_o.write(0);
                flush_ok.write(false);
                continue;
            }
            const bool wasBusy = SM_busy.read();
            bool fail = false;
            if (valid.read()) {
                if (wasBusy) {
                    ++validWhileBusy;
                } else {
                    bool no = false;
                    if (!refuse.empty()) {
                        no = refuse.front();
                        refuse.pop_front();
                    }
                    Offer o{c, id, !no, wginfo_base.read(), (uint32_t)cwgSize_x.read(),
                            (uint32_t)cwgSize_y.read(), (uint32_t)cwgSize_z.read(),
                            grid_initPC.read(), grid_kernarg_addr.read(),
                            (uint32_t)LM_required.read(), (uint32_t)Sreg_num.read(),
                            (uint32_t)Dreg_num.read(), (uint32_t)Qreg_num.read()};
                    offers->push_back(o);
                    if (no) {
                        fail = true;
                    } else {
                        uint64_t items = uint64_t(o.x) * o.y * o.z;
                        uint64_t warps = (items + 31) / 32;
                        busyEnd = c + warps + 3;
                        pending.emplace(c + finishAfter, o.base);
                    }
                }
            }
            SM_dispatch_fail.write(fail);
            const bool forced = c >= forcedBusyFrom && c < forcedBusyUntil;
            SM_busy.write(c < busyEnd || forced);

            auto due = pending.begin();
            if (due != pending.end() && due->first <= c) {
                WG_finish_o.write(true);
                wginfo_base_o.write(due->second);
                if (finishLog) finishLog->emplace_back(c, due->second);
                pending.erase(due);
            } else {
                WG_finish_o.write(false);
                wginfo_base_o.write(0);
            }

            const bool f = flush.read();
            if (f && !prevFlush) {
                flushRise.push_back(c);
                flushOkAt = c + flushDelay;
            }
            if (!f && prevFlush) flushFall.push_back(c);
            prevFlush = f;
            if (c == flushOkAt) {
                flush_ok.write(true);
                flushOk.push_back(c);
                flushOkAt = ~0ull;
            } else {
                flush_ok.write(false);
            }
        }
    }
};

struct MemWrite {
    uint64_t cycle;  // step that took the request
    uint64_t addr;
    bool write;
    uint32_t tag;
    std::array<uint32_t, 16> mask;
    std::array<uint64_t, 16> data;
};

// The dispatcher's memory channel with a zero-latency bank: a request is
// taken at the step of the edge after it was driven (busy rises), and answered
// at the next step (busy falls). Steps run every 0.833 ns from time 0, ahead of
// the clocked processes of the same edge.
struct MemChannel : sc_core::sc_module {
    sc_in<bool> reqValid;
    sc_in<sc_uint<64>> reqAddr;
    sc_in<bool> reqWrite;
    sc_in<sc_uint<8>> reqTag;
    sc_in<sc_uint<8>> reqByteEn[16];
    sc_in<sc_uint<64>> reqData[16];
    sc_out<bool> respValid;
    sc_out<sc_uint<64>> respData[16];
    sc_out<sc_uint<8>> respTag;
    sc_out<bool> busy;

    std::vector<MemWrite> writes;
    std::map<uint64_t, uint8_t> image;
    uint64_t missed = 0;
    bool inFlight = false;

    SC_HAS_PROCESS(MemChannel);
    explicit MemChannel(sc_core::sc_module_name n) : sc_module(n) { SC_THREAD(stepper); }

    uint32_t word32(uint64_t addr) const {
        uint32_t v = 0;
        for (int b = 3; b >= 0; --b) {
            auto it = image.find(addr + b);
            v = (v << 8) | (it == image.end() ? 0u : it->second);
        }
        return v;
    }

    void stepper() {
        for (;;) {
            if (inFlight) {
                if (reqValid.read()) ++missed;
                busy.write(false);
                inFlight = false;
            } else if (reqValid.read()) {
                MemWrite w{cycle_now(), reqAddr.read(), reqWrite.read(), (uint32_t)reqTag.read(), {}, {}};
                for (int i = 0; i < 16; ++i) {
                    w.mask[i] = (uint32_t)reqByteEn[i].read();
                    w.data[i] = reqData[i].read();
                    if (!w.write) continue;
                    for (int b = 0; b < 8; ++b)
                        if ((w.mask[i] >> b) & 1u) image[w.addr + 8 * i + b] = uint8_t(w.data[i] >> (8 * b));
                }
                writes.push_back(w);
                respValid.write(false);
                busy.write(true);
                inFlight = true;
            } else {
                respValid.write(false);
            }
            wait(cycles(1));
        }
    }
};

struct Payload {
    uint64_t dims = 1, wx = 64, wy = 1, wz = 1, gx = 64, gy = 1, gz = 1;
    uint64_t group_segment = 0, kernel_object = 0x1000, kernarg = 0x20000000;
    uint64_t sreg = 8, dreg = 4, qreg = 0, guests = 1;
};

// The expected record of workgroup (x, y, z) of a kernel.
inline std::array<uint32_t, 32> expected_record(const Payload& p, uint32_t x, uint32_t y, uint32_t z) {
    auto groups = [](uint64_t g, uint64_t w) { return uint32_t(g / w + (g % w ? 1 : 0)); };
    auto size = [&](uint64_t g, uint64_t w, uint32_t id) {
        return (g % w != 0 && id == groups(g, w) - 1) ? uint32_t(g % w) : uint32_t(w);
    };
    std::array<uint32_t, 32> r{};
    r[0] = size(p.gx, p.wx, x);
    r[1] = size(p.gy, p.wy, y);
    r[2] = size(p.gz, p.wz, z);
    r[3] = uint32_t(p.dims);
    r[4] = groups(p.gx, p.wx);
    r[5] = groups(p.gy, p.wy);
    r[6] = groups(p.gz, p.wz);
    r[7] = 8;
    r[8] = uint32_t(p.gx);
    r[9] = uint32_t(p.gy);
    r[10] = uint32_t(p.gz);
    r[12] = x;
    r[13] = y;
    r[14] = z;
    r[16] = uint32_t(p.wx);
    r[17] = uint32_t(p.wy);
    r[18] = uint32_t(p.wz);
    r[20] = uint32_t(p.kernarg >> 32);
    r[21] = uint32_t(p.kernarg);
    r[22] = uint32_t(p.guests >> 32);
    r[23] = uint32_t(p.guests);
    return r;
}

// Everything wired: clock, reset, "TDP", eight test SMs, the memory channel.
struct Bench {
    sc_core::sc_clock clk{"clk", 0.833, sc_core::SC_NS, 0.5, 0, sc_core::SC_NS, true};
    sc_signal<bool> rst{"rst"};
    task_dispatch* tdp;
    Packet_Sender* ps;
    TestSM* sm[8];
    MemChannel* mem;

    struct Link {
        sc_signal<bool> valid, flush, flush_ok, WG_finish_o, SM_dispatch_fail, SM_busy;
        sc_signal<sc_uint<64>> wginfo_base, grid_initPC, grid_kernarg_addr, wginfo_base_o;
        sc_signal<sc_uint<32>> cwgSize_x, cwgSize_y, cwgSize_z, LM_required, Sreg_num, Dreg_num, Qreg_num;
    } link[8];
    sc_signal<bool> m_valid, m_rw, m_rvalid, m_busy;
    sc_signal<sc_uint<64>> m_addr, m_data[16], m_data_b[16];
    sc_signal<sc_uint<8>> m_id, m_mask[16], m_id_b;

    std::vector<Offer> offers;
    std::vector<std::pair<uint64_t, uint64_t>> finishLog;
    std::atomic<uint64_t> edges{0};

    // Memory-side quiescence as the GPU would report it: busy while a
    // transaction is in flight or before `memBusyUntil`.
    uint64_t memBusyUntil = 0;
    std::vector<uint64_t> quiescentAsked;  // cycle of each call (sim thread)
    std::vector<sc_time> holdStart;        // time of the answer that began a hold

    // Stand-in for the host's completion watcher: releases each hold.
    std::atomic<bool> releaserOn{true}, stopReleaser{false};
    std::atomic<int> holds{0};
    std::atomic<bool> frozenDuringHold{true};
    std::thread releaser;

    Bench() {
        tdp = new task_dispatch("TDP");
        ps = tdp->u_Packet_Sender[0];
        tdp->clk(clk);
        tdp->rst(rst);
        for (int s = 0; s < 8; ++s) {
            Link& l = link[s];
            auto& p = tdp->port_TDP_SM[s];
            p.SM_dispatch_fail(l.SM_dispatch_fail);
            p.SM_busy(l.SM_busy);
            p.valid(l.valid);
            p.wginfo_base(l.wginfo_base);
            p.cwgSize_x(l.cwgSize_x);
            p.cwgSize_y(l.cwgSize_y);
            p.cwgSize_z(l.cwgSize_z);
            p.grid_initPC(l.grid_initPC);
            p.grid_kernarg_addr(l.grid_kernarg_addr);
            p.LM_required(l.LM_required);
            p.Sreg_num(l.Sreg_num);
            p.Dreg_num(l.Dreg_num);
            p.Qreg_num(l.Qreg_num);
            p.WG_finish_o(l.WG_finish_o);
            p.wginfo_base_o(l.wginfo_base_o);
            p.flush_ok(l.flush_ok);
            p.flush(l.flush);

            TestSM* t = sm[s] = new TestSM(("test_SM" + std::to_string(s)).c_str());
            t->id = s;
            t->offers = &offers;
            t->edges = &edges;
            t->finishLog = &finishLog;
            t->bindLink(clk, rst, l);
            t->flush_ok(l.flush_ok);
        }
        tdp->parameter_memory_valid(m_valid);
        tdp->parameter_memory_addr(m_addr);
        tdp->parameter_memory_rw(m_rw);
        tdp->parameter_memory_id(m_id);
        for (int w = 0; w < 16; ++w) {
            tdp->parameter_memory_mask[w](m_mask[w]);
            tdp->parameter_memory_data[w](m_data[w]);
            tdp->parameter_memory_data_b[w](m_data_b[w]);
        }
        tdp->parameter_memory_rvalid_b(m_rvalid);
        tdp->parameter_memory_id_b(m_id_b);
        tdp->parameter_memory_busy_b(m_busy);

        mem = new MemChannel("mem");
        mem->reqValid(m_valid);
        mem->reqAddr(m_addr);
        mem->reqWrite(m_rw);
        mem->reqTag(m_id);
        for (int w = 0; w < 16; ++w) {
            mem->reqByteEn[w](m_mask[w]);
            mem->reqData[w](m_data[w]);
            mem->respData[w](m_data_b[w]);
        }
        mem->respValid(m_rvalid);
        mem->respTag(m_id_b);
        mem->busy(m_busy);

        tdp->setMemoryQuiescent([this] {
            const uint64_t c = cycle_now();
            quiescentAsked.push_back(c);
            const bool q = !mem->inFlight && c >= memBusyUntil;
            if (q) holdStart.push_back(sc_core::sc_time_stamp());
            return q;
        });

        releaser = std::thread([this] {
            while (!stopReleaser.load()) {
                if (releaserOn.load() && ps->host_hold.load() && ps->kernel_finished.load() &&
                    ps->busy.load() == 0) {
                    const uint64_t before = edges.load();
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    if (edges.load() != before) frozenDuringHold.store(false);
                    // As the host's watcher does, then the next hand-over.
                    ps->max_num_wg_in_SM.store(0);
                    ps->Workgroup_cnt.store(0);
                    ps->Workgroup_cnt_limit.store(999);
                    ps->kernel_finished.store(false);
                    holds.fetch_add(1);
                    ps->host_hold.store(false);
                }
                std::this_thread::yield();
            }
        });
    }

    ~Bench() {
        stopReleaser.store(true);
        releaser.join();
    }

    void reset(uint64_t n = 2) {
        rst.write(true);
        sc_core::sc_start(cycles(n));
        rst.write(false);
    }

    // Hands a kernel to the sender as the host does (busy 0 before go 1).
    void kick(const Payload& p) {
        ps->packet_kind = 1;
        ps->dimensions = p.dims;
        ps->workgroup_size_x = p.wx;
        ps->workgroup_size_y = p.wy;
        ps->workgroup_size_z = p.wz;
        ps->grid_size_x = p.gx;
        ps->grid_size_y = p.gy;
        ps->grid_size_z = p.gz;
        ps->private_segment_size = 0;
        ps->group_segment_size = p.group_segment;
        ps->kernel_object = p.kernel_object;
        ps->kernarg_address = p.kernarg;
        ps->completion_signal = 0;
        ps->kernel_Sreg_num = p.sreg;
        ps->kernel_Dreg_num = p.dreg;
        ps->kernel_Qreg_num = p.qreg;
        ps->guest_count = p.guests;
        ps->busy.store(0);
        ps->go.store(1);
        ps->host_hold.store(false);
    }

    // Runs until `done` holds (checked between slices of `step` cycles, and
    // after every pause) or `limit` cycles have passed.
    bool runUntil(const std::function<bool()>& done, uint64_t limit, uint64_t step = 5) {
        const uint64_t end = cycle_now() + limit;
        while (!done()) {
            if (cycle_now() >= end) return false;
            sc_core::sc_start(cycles(step));
        }
        return true;
    }

    // Runs one kernel to the end of its hold; false on timeout.
    bool runKernel(const Payload& p, uint64_t limit = 20000) {
        const int h0 = holds.load();
        kick(p);
        return runUntil([&] { return holds.load() > h0; }, limit);
    }
};

}  // namespace tdp_test

#endif
