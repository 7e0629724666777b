// Testbench for the task dispatcher on the real memory system: "TDP" and
// "u_TLM_BUS" wired as the GPU wires them: the per-SM links are GPU::port_SM
// bundles, the GPU's own helpers bind the SM wrappers and make the
// end-of-kernel hold wait for the memory system, and the dispatcher's links
// and channel are bound field by field as the GPU binds them. On the links:
// eight scripted test SMs and, on each SM's data-cache channel, a stand-in
// for the data cache's flush: on `flush` it sends at most one write-back line
// through the SM's real data-cache wrapper and raises `flush_ok` as soon as
// the wrapper has taken it, as the cache may (its MSHR is free once the
// request is sent), so the write can still be on its way to the bank.
//
// A host thread plays the kernel handler and the completion watcher: it hands
// over each kernel (busy 0, then go 1, then releases the hold), waits for
// `kernel_finished`, runs the kernel's check while the simulation is held,
// and finally shuts down while held by setting the end flag.
#ifndef TESTS_DISPATCHER_TDP_MEM_BENCH_H
#define TESTS_DISPATCHER_TDP_MEM_BENCH_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include <systemc>

#include "dispatcher/task_dispatch.h"
#include "gpu/GPU.h"
#include "memory/TLM_BUS.h"
#include "tdp_bench.h"

namespace tdp_test {

// The flush side of one SM's data cache. At a rising `flush` (after
// `issueDelay` cycles) it either raises `flush_ok` for one cycle (a clean
// cache) or presents one write-back of `line` with `data` and all byte
// enables. It keeps the request on the wires while it sees `mem_busy` high,
// raises `flush_ok` at the edge it first sees `mem_busy` high (the wrapper has
// taken the request) and lowers `mem_reqValid` at the first edge it sees
// `mem_busy` low again (the write is done). It starts a new flush only after
// it has seen `flush` low.
struct DcacheFlush : sc_core::sc_module {
    sc_in<bool> clk, rst, flush, mem_busy;
    sc_out<bool> mem_reqValid, mem_reqWrite, flush_ok;
    sc_out<sc_uint<64>> mem_reqAddr;
    sc_out<sc_uint<4>> mem_reqIdx;
    sc_out<sc_uint<8>> mem_reqByteEn[16];
    sc_out<sc_uint<64>> mem_reqData[16];

    // Script, changed only while the simulation is held or not started.
    bool dirty = false;
    uint64_t line = 0;
    std::array<uint64_t, 16> data{};
    uint64_t issueDelay = 0;

    // Record, one entry per write-back: the edges (cycle numbers) at which
    // the request was presented, seen taken (flush_ok raised) and seen done.
    std::vector<uint64_t> presented, taken, done;

    SC_HAS_PROCESS(DcacheFlush);
    explicit DcacheFlush(sc_core::sc_module_name n) : sc_module(n) {
        SC_THREAD(step);
        sensitive << clk.pos() << rst.pos();
    }

    void step() {
        enum { IDLE, DELAY, SENT, TAKEN } state = IDLE;
        bool armed = true, okHigh = false;
        uint64_t count = 0;
        for (;;) {
            wait();
            if (rst.read()) {
                mem_reqValid.write(false);
                mem_reqWrite.write(false);
                flush_ok.write(false);
                state = IDLE;
                armed = true;
                okHigh = false;
                continue;
            }
            const uint64_t c = cycle_now();
            const bool f = flush.read(), busy = mem_busy.read();
            if (okHigh) {
                flush_ok.write(false);
                okHigh = false;
            }
            switch (state) {
            case IDLE:
                if (f && armed) {
                    armed = false;
                    count = issueDelay;
                    state = DELAY;
                }
                break;
            case DELAY:
                break;
            case SENT:
                if (busy) {
                    taken.push_back(c);
                    flush_ok.write(true);
                    okHigh = true;
                    state = TAKEN;
                }
                break;
            case TAKEN:
                if (!busy) {
                    mem_reqValid.write(false);
                    done.push_back(c);
                    state = IDLE;
                }
                break;
            }
            if (state == DELAY) {
                if (count > 0) {
                    --count;
                } else if (!dirty) {
                    flush_ok.write(true);
                    okHigh = true;
                    state = IDLE;
                } else if (!busy) {
                    mem_reqValid.write(true);
                    mem_reqWrite.write(true);
                    mem_reqAddr.write(line);
                    mem_reqIdx.write(0);
                    for (int w = 0; w < 16; ++w) {
                        mem_reqByteEn[w].write(0xFF);
                        mem_reqData[w].write(data[w]);
                    }
                    presented.push_back(c);
                    state = SENT;
                }
            }
            if (!f) armed = true;
        }
    }
};

// One kernel of a host script: its payload, what to set up before it is
// handed over (run while the simulation is held or not yet started), and the
// check to run once `kernel_finished` is seen (while the simulation is held).
struct KernelJob {
    Payload payload;
    std::function<void()> setup;
    std::function<void()> atCompletion;
};

struct MemBench {
    sc_core::sc_clock clk{"clk", 0.833, sc_core::SC_NS, 0.5, 0, sc_core::SC_NS, true};
    sc_signal<bool> rst{"rst"};
    task_dispatch* tdp;
    Packet_Sender* ps;
    TLM_BUS* bus;
    TestSM* sm[8];
    DcacheFlush* dc[8];

    struct GPU::port_SM link[8];
    sc_signal<bool> smFlushOk[8];  // the test SMs' own flush answers, unused
    // The dispatcher's memory channel.
    sc_signal<bool> pm_valid, pm_rw, pm_rvalid, pm_busy;
    sc_signal<sc_uint<64>> pm_addr, pm_data[16], pm_data_b[16];
    sc_signal<sc_uint<8>> pm_id, pm_mask[16], pm_id_b;

    std::vector<Offer> offers;
    std::vector<std::pair<uint64_t, uint64_t>> finishLog;
    std::atomic<uint64_t> edges{0};

    // The hold waits for the memory system (the GPU's hook) while
    // `waitForMemory` is set; otherwise it begins right after the settle wait.
    std::atomic<bool> waitForMemory{true};
    unsigned notQuiescent = 0;          // answers "not yet" of the memory system
    std::vector<sc_time> holdStart;     // time of the answer that began each hold
    std::atomic<bool> endFlag{false};

    MemBench() {
        tdp = new task_dispatch("TDP");
        ps = tdp->u_Packet_Sender[0];
        tdp->clk(clk);
        tdp->rst(rst);
        bus = new TLM_BUS("u_TLM_BUS");
        for (int s = 0; s < 8; ++s) {
            bindDispatcher(s);
            bindTestSM(s);
            GPU::bindMemoryChannels(*bus, s, link[s]);
        }
        bindDispatcherChannel();
        tdp->setEndFlag(&endFlag);
        // The GPU's own hook, observed (and, for the sensitivity check,
        // left out while `waitForMemory` is clear).
        GPU::holdUntilMemoryQuiescent(*tdp, *bus);
        std::function<bool()> gpuHook = ps->memoryQuiescent;
        tdp->setMemoryQuiescent([this, gpuHook] {
            const bool q = !waitForMemory.load() || gpuHook();
            if (q)
                holdStart.push_back(sc_core::sc_time_stamp());
            else
                ++notQuiescent;
            return q;
        });
    }

    void bindDispatcher(int s) {
        struct task_dispatch::port_TDP_SM& p = tdp->port_TDP_SM[s];
        struct GPU::port_SM& l = link[s];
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
        p.flush(l.flush);
        p.flush_ok(l.flush_ok);
        p.WG_finish_o(l.WG_finish_o);
        p.wginfo_base_o(l.wginfo_base_o);
        p.SM_dispatch_fail(l.SM_dispatch_fail);
        p.SM_busy(l.SM_busy);
    }

    void bindTestSM(int s) {
        struct GPU::port_SM& l = link[s];
        TestSM* t = sm[s] = new TestSM(("test_SM" + std::to_string(s)).c_str());
        t->id = s;
        t->offers = &offers;
        t->edges = &edges;
        t->finishLog = &finishLog;
        t->bindLink(clk, rst, l);
        t->flush_ok(smFlushOk[s]);

        DcacheFlush* d = dc[s] = new DcacheFlush(("test_dcache" + std::to_string(s)).c_str());
        d->clk(clk);
        d->rst(rst);
        d->flush(l.flush);
        d->mem_busy(l.mem_busy);
        d->mem_reqValid(l.mem_reqValid);
        d->mem_reqWrite(l.mem_reqWrite);
        d->mem_reqAddr(l.mem_reqAddr);
        d->mem_reqIdx(l.mem_reqIdx);
        for (int w = 0; w < 16; ++w) {
            d->mem_reqByteEn[w](l.mem_reqByteEn[w]);
            d->mem_reqData[w](l.mem_reqData[w]);
        }
        d->flush_ok(l.flush_ok);
    }

    void bindDispatcherChannel() {
        tdp->parameter_memory_valid(pm_valid);
        tdp->parameter_memory_addr(pm_addr);
        tdp->parameter_memory_rw(pm_rw);
        tdp->parameter_memory_id(pm_id);
        for (int w = 0; w < 16; ++w) {
            tdp->parameter_memory_mask[w](pm_mask[w]);
            tdp->parameter_memory_data[w](pm_data[w]);
            tdp->parameter_memory_data_b[w](pm_data_b[w]);
        }
        tdp->parameter_memory_rvalid_b(pm_rvalid);
        tdp->parameter_memory_id_b(pm_id_b);
        tdp->parameter_memory_busy_b(pm_busy);

        TASK_DISPATCH_wg_infoside_Wrapper* w = bus->task_dispatch_wg_infoside_wrapper;
        w->reqValid(pm_valid);
        w->reqAddr(pm_addr);
        w->reqWrite(pm_rw);
        w->reqTag(pm_id);
        for (int i = 0; i < 16; ++i) {
            w->reqByteEn[i](pm_mask[i]);
            w->reqData[i](pm_data[i]);
            w->respData[i](pm_data_b[i]);
        }
        w->respValid(pm_rvalid);
        w->respTag(pm_id_b);
        w->busy(pm_busy);
    }

    void reset(uint64_t n = 2) {
        rst.write(true);
        sc_core::sc_start(cycles(n));
        rst.write(false);
    }

    // Reads `length` bytes at `address` of the device memory through the
    // host's back door of the bank that holds it.
    std::vector<uint8_t> read(uint64_t address, unsigned length) {
        unsigned bank = 0;
        for (unsigned k = 0; k < BankCount; ++k)
            if (address >= window_base(k) && address < window_base(k) + WindowSize) bank = k;
        std::vector<uint64_t> words((length + 7) / 8);
        bus->dram[bank]->access(false, address - window_base(bank), length, words.data());
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words.data());
        return std::vector<uint8_t>(bytes, bytes + length);
    }

    // Results of a host script.
    struct HostResult {
        int completions = 0;
        int frozenHolds = 0;  // holds during which no clock edge passed
        int errors = 0;       // waits that timed out
        bool finished = false;
    };

    // Runs the kernels one after the other from a host thread while this
    // thread runs the simulation in slices, then shuts down while held (the
    // end flag). Returns when the host thread is done and the slice running
    // at the end flag has returned; ends the program with a failure if that
    // takes more than 60 s.
    HostResult runHost(std::vector<KernelJob>& jobs) {
        using Clock = std::chrono::steady_clock;
        auto spin_until = [](auto cond) {
            const auto end = Clock::now() + std::chrono::seconds(20);
            while (!cond()) {
                if (Clock::now() > end) return false;
                std::this_thread::yield();
            }
            return true;
        };
        HostResult r;
        std::atomic<bool> hostDone{false};
        if (!jobs.empty() && jobs[0].setup) jobs[0].setup();
        std::thread host([&] {
            for (size_t k = 0; k < jobs.size(); ++k) {
                // Hand-over: only after the previous completion was reported.
                if (!spin_until([&] { return ps->busy.load() == 0 && !ps->kernel_finished.load(); }))
                    ++r.errors;
                const Payload& p = jobs[k].payload;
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
                if (!spin_until([&] { return ps->go.load() != 1; })) ++r.errors;

                // Completion watcher: the simulation is held from here on.
                if (!spin_until([&] { return ps->kernel_finished.load(); })) ++r.errors;
                const uint64_t before = edges.load();
                if (jobs[k].atCompletion) jobs[k].atCompletion();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (edges.load() == before && ps->host_hold.load()) ++r.frozenHolds;
                if (k + 1 < jobs.size() && jobs[k + 1].setup) jobs[k + 1].setup();
                ps->max_num_wg_in_SM.store(0);
                ps->Workgroup_cnt.store(0);
                ps->Workgroup_cnt_limit.store(999);
                ps->kernel_finished.store(false);
                ++r.completions;
            }
            // Shut down while held: the end flag alone ends the hold.
            endFlag.store(true);
            hostDone.store(true);
        });
        // A hold that never ends keeps sc_start from returning: the watchdog
        // then ends the program with a failure instead of letting it hang.
        std::atomic<bool> returned{false};
        std::thread watchdog([&] {
            const auto end = Clock::now() + std::chrono::seconds(60);
            while (!returned.load()) {
                if (Clock::now() > end) {
                    std::cout << "FAILED: the simulation is still held 60 s after the start" << std::endl;
                    std::_Exit(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!hostDone.load() && Clock::now() < deadline) sc_core::sc_start(cycles(1000));
        returned.store(true);
        watchdog.join();
        host.join();
        r.finished = hostDone.load();
        return r;
    }
};

}  // namespace tdp_test

#endif
