// Testbench of the execution unit: the unit in the block harness with
// scripted neighbours. At every rising edge the bench
//   - takes the offered output sets as the write-back unit does (set 1, then
//     set 0) when the stall it drives was 0 before the edge, and records
//     them;
//   - acts as the operand collector and the SIMT stack: when EXE_busy was 0
//     it puts the next queued instruction (with its stack state) on the
//     bundle, or writes valid 0 (stack wires 0) when the queue is empty;
//     while EXE_busy was 1 it writes nothing, so the offer stays;
//   - drives WB_EXEstall for the coming cycle from a script.
#ifndef TESTS_SM_EU_BENCH_H
#define TESTS_SM_EU_BENCH_H

#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <systemc>

#include "sm/execution_unit/SM_Execution_Unit.h"
#include "support/SM_Block_Harness.h"
#include "support/memory_capture.h"
#include "support/sc_check.h"

namespace eu_tb {

struct Instr {
    unsigned opcode = 0;
    unsigned warp = 0;
    unsigned pack = 0;
    unsigned srcType = 0;
    unsigned dstType = 0;
    unsigned round = 0;
    bool sat = false;
    bool ftz = false;
    uint32_t laneValid = 0xFFFFFFFFu;
    uint64_t src[4][32] = {};
    unsigned dstClass[4] = {};
    unsigned dstReg[4] = {};
    // Stack state of the warp.
    bool diverged = false;
    uint64_t nextPC = 0;
    uint64_t RPC = 0;
    uint32_t exeMask = 0xFFFFFFFFu;
    // A cycle in which the collector offers nothing (valid 0).
    bool bubble = false;

    // The same value in every lane of source slot k (an immediate).
    Instr& all(unsigned k, uint64_t v) {
        for (auto& x : src[k]) x = v;
        return *this;
    }
};

// One output set as the write-back unit took it.
struct Taken {
    long edge = 0;
    unsigned set = 0;
    unsigned warp = 0;
    uint32_t mask = 0;
    bool ctrlFlow = false, barrier = false, exit = false, jump = false, diverge = false,
         reconv = false;
    uint64_t nextPC = 0, targetPC = 0, reconvPC = 0;
    unsigned cls[4] = {};
    unsigned reg[4] = {};
    uint64_t data[4][32] = {};
};

class Bench : public sc_core::sc_module {
public:
    SC_HAS_PROCESS(Bench);
    Bench(sc_core::sc_module_name name, SM_Block_Harness& harness, SM_Execution_Unit& unit,
          std::function<void(Bench&)> script)
        : sc_core::sc_module(name), h(harness), eu(unit), script_(std::move(script)) {
        SC_THREAD(run);
        sensitive << h.clk.posedge_event();
        dont_initialize();
    }

    SM_Block_Harness& h;
    SM_Execution_Unit& eu;
    std::deque<Instr> queue;
    std::vector<Taken> taken;
    // WB_EXEstall for the cycle after the given edge.
    std::function<bool(long)> stallScript;
    // Edge at which the collector last put an instruction on the bundle.
    long lastOffer = -1;

    long edge() const { return edge_; }

    // Runs n clock cycles (n rising edges).
    void cycles(int n) {
        for (int i = 0; i < n; ++i) {
            wait();
            ++edge_;
            neighbours();
        }
    }

    // Runs until the queue is empty and both output sets have been taken.
    void drain(int limit = 200) {
        for (int i = 0; i < limit; ++i) {
            cycles(1);
            // What the unit took at the edge after the last offer shows
            // from the edge after that.
            if (queue.empty() && edge_ >= lastOffer + 2 && !h.OC_EXE_valid.read() &&
                pipelineEmpty()) {
                cycles(1);
                return;
            }
        }
        SC_CHECK(!"drain did not finish");
    }

    bool pipelineEmpty() const {
        return !h.EXE_WB_valid[0].read() && !h.EXE_WB_valid[1].read() &&
               !eu.holdingRegister[0].valid.read() && !eu.holdingRegister[1].valid.read() &&
               !eu.holdingRegister[2].valid.read();
    }

    // Runs instructions to completion and returns what was taken for them.
    std::vector<Taken> execute(const std::vector<Instr>& list) {
        taken.clear();
        for (const Instr& in : list) queue.push_back(in);
        drain();
        return taken;
    }
    Taken executeOne(const Instr& in) {
        std::vector<Taken> t = execute({in});
        SC_CHECK_EQ(t.size(), 1u);
        return t.empty() ? Taken() : t[0];
    }

    // As execute(), capturing standard output.
    std::vector<Taken> executeCaptured(const std::vector<Instr>& list, std::string& out) {
        StdoutCapture cap;
        cap.start();
        std::vector<Taken> t = execute(list);
        out = cap.stop();
        return t;
    }

    void reset(bool on) { h.rst.write(on); }

private:
    void run() {
        h.rst.write(true);
        cycles(2);
        h.rst.write(false);
        cycles(1);
        script_(*this);
        sc_core::sc_stop();
    }

    void neighbours() {
        // Write-back unit.
        if (!h.WB_EXEstall.read()) {
            for (unsigned s : {1u, 0u})
                if (h.EXE_WB_valid[s].read()) taken.push_back(capture(s));
        }
        // Operand collector and SIMT stack.
        if (h.rst.read()) {
            writeIdleBundle();
        } else if (!h.EXE_busy.read()) {
            if (queue.empty()) {
                writeIdleBundle();
            } else {
                offer(queue.front());
                queue.pop_front();
                lastOffer = edge_;
            }
        }
        h.WB_EXEstall.write(stallScript ? stallScript(edge_) : false);
    }

    void writeIdleBundle() {
        h.OC_EXE_valid.write(false);
        h.SIMT_diverged.write(false);
        h.SIMT_nextPC.write(0);
        h.SIMT_RPC.write(0);
        h.SIMT_EXEmask.write(0);
    }

    void offer(const Instr& in) {
        if (in.bubble) {
            writeIdleBundle();
            return;
        }
        h.OC_EXE_valid.write(true);
        h.OC_EXE_warp.write(in.warp);
        h.OC_EXE_PC.write(in.src[0][0]);
        h.OC_EXE_opcode.write(in.opcode);
        h.OC_EXE_pack.write(in.pack);
        h.OC_EXE_opType.write(0);
        h.OC_EXE_srcType.write(in.srcType);
        h.OC_EXE_dstType.write(in.dstType);
        h.OC_EXE_round.write(in.round);
        h.OC_EXE_sat.write(in.sat);
        h.OC_EXE_ftz.write(in.ftz);
        for (unsigned i = 0; i < 32; ++i) {
            h.OC_EXE_laneValid[i].write((in.laneValid >> i) & 1u);
            for (unsigned k = 0; k < 4; ++k) h.OC_EXE_srcData[k][i].write(in.src[k][i]);
        }
        for (unsigned j = 0; j < 4; ++j) {
            h.OC_EXE_dstClass[j].write(in.dstClass[j]);
            h.OC_EXE_dstReg[j].write(in.dstReg[j]);
        }
        h.SIMT_diverged.write(in.diverged);
        h.SIMT_nextPC.write(in.nextPC);
        h.SIMT_RPC.write(in.RPC);
        h.SIMT_EXEmask.write(in.exeMask);
    }

    Taken capture(unsigned s) const {
        Taken t;
        t.edge = edge_;
        t.set = s;
        t.warp = h.EXE_WB_warp[s].read().to_uint();
        t.mask = h.EXE_WB_mask[s].read().to_uint();
        if (s == 0) {
            t.ctrlFlow = h.EXE_WB_ctrlFlow.read();
            t.barrier = h.EXE_WB_barrier.read();
            t.exit = h.EXE_WB_exit.read();
            t.jump = h.EXE_WB_jump.read();
            t.diverge = h.EXE_WB_diverge.read();
            t.reconv = h.EXE_WB_reconv.read();
            t.nextPC = h.EXE_WB_nextPC.read().to_uint64();
            t.targetPC = h.EXE_WB_targetPC.read().to_uint64();
            t.reconvPC = h.EXE_WB_reconvPC.read().to_uint64();
        }
        for (unsigned j = 0; j < 4; ++j) {
            t.cls[j] = h.EXE_WB_dstClass[s][j].read().to_uint();
            t.reg[j] = h.EXE_WB_dstReg[s][j].read().to_uint();
            for (unsigned i = 0; i < 32; ++i) t.data[j][i] = h.EXE_WB_data[s][j][i].read().to_uint64();
        }
        return t;
    }

    std::function<void(Bench&)> script_;
    long edge_ = 0;
};

inline void section(const std::string& name) { std::cout << "-- " << name << std::endl; }

}  // namespace eu_tb

#endif
