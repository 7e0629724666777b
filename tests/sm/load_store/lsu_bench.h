// Testbench of the load/store unit: the unit in the block harness with
// scripted neighbours that follow their contracts.
//  - Operand collector: offers queued instructions one at a time and holds
//    an offer while LSU_full reads 1.
//  - Local memory: carries out the request written at the previous edge and
//    presents a read's line for one cycle.
//  - Data cache: looks a request up at the edge after it appears (dc_busy =
//    dcReq_valid before that), then takes it (dc_busy 0) or refuses it a
//    scripted number of times; loads are answered at the lookup edge, or
//    `dcMissDelay` edges after being taken.
//  - Wginfo wrapper: steps just before each edge (so the unit reads at an
//    edge what it drove for that edge), serves one read at a time, answers
//    `wgLatency` steps later.
//  - Write-back unit: takes a bundle at each edge at which WB_LSUstall was 0;
//    the stall follows a script.
// All channels share one byte-addressed memory (local lines at GroupBase).
#ifndef TESTS_SM_LSU_BENCH_H
#define TESTS_SM_LSU_BENCH_H

#include <cstdint>
#include <deque>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <systemc>

#include "memory/address_map.h"
#include "sm/decoder/Instruction_Encoding.h"
#include "sm/load_store/SM_Load_Store_Unit.h"
#include "support/SM_Block_Harness.h"
#include "support/sc_check.h"

namespace lsu_tb {

struct Inst {
    unsigned opcode = isa::OP_LD;
    unsigned warp = 0;
    uint64_t pc = 0x100;
    unsigned type = isa::TYPE_U32;
    uint32_t simt = 0xFFFFFFFFu;
    uint32_t pred = 0xFFFFFFFFu;
    bool ldNoSeg = false;
    uint64_t src[4][32] = {};
    unsigned dstClass[4] = {2, 0, 0, 0};
    unsigned dstReg[4] = {5, 0, 0, 0};
};

// LD of the given type; lane i's address in slot 1 (slots 2 and 3 zero).
inline Inst load(unsigned type, const std::vector<uint64_t>& addrs, unsigned warp = 0) {
    Inst in;
    in.type = type;
    in.warp = warp;
    for (unsigned i = 0; i < 32; ++i) in.src[1][i] = addrs[i < addrs.size() ? i : addrs.size() - 1];
    return in;
}
inline Inst store(unsigned type, const std::vector<uint64_t>& addrs,
                  const std::vector<uint64_t>& values, unsigned warp = 0) {
    Inst in = load(type, addrs, warp);
    in.opcode = isa::OP_ST;
    for (unsigned k = 0; k < 4; ++k) in.dstClass[k] = 0;
    for (unsigned i = 0; i < 32; ++i) in.src[0][i] = values[i < values.size() ? i : values.size() - 1];
    return in;
}
inline std::vector<uint64_t> strided(uint64_t base, uint64_t step) {
    std::vector<uint64_t> a(32);
    for (unsigned i = 0; i < 32; ++i) a[i] = base + i * step;
    return a;
}

enum Channel { CH_LOCAL = 1, CH_GLOBAL = 2, CH_WGINFO = 3 };

struct Req {
    unsigned edge;
    Channel ch;
    bool write;
    unsigned idx, lane;
    uint64_t addr;  // line address (local: GroupBase + line index * 128)
    uint8_t be[16];
    uint64_t data[16];
    bool prefetch() const {
        if (ch != CH_GLOBAL || !write) return false;
        for (unsigned w = 0; w < 16; ++w)
            if (be[w] || data[w]) return false;
        return true;
    }
};

struct Bundle {
    unsigned edge;
    unsigned warp;
    uint32_t mask;
    unsigned cls[4], reg[4];
    uint64_t data[32];
};

class Bench : public sc_core::sc_module {
public:
    SM_Block_Harness h;
    SM_Load_Store_Unit* lsu;

    // Script knobs.
    unsigned dcRefuse = 0;     // next lookups refused
    unsigned dcMissDelay = 0;  // 0: loads answered at lookup
    unsigned wgLatency = 3;
    std::set<unsigned> stallEdges;  // WB_LSUstall reads 1 at these edges

    // Records.
    unsigned edge = 0;
    std::vector<Req> reqs;
    std::vector<Bundle> bundles;
    std::vector<unsigned> takenEdges;
    unsigned wgWritesSeen = 0;
    std::deque<Inst> queue;
    std::map<uint64_t, uint8_t> mem;

    SC_HAS_PROCESS(Bench);
    Bench(sc_core::sc_module_name name, void (*body)(Bench&), unsigned smId = 0)
        : sc_core::sc_module(name), h("h"), body_(body) {
        lsu = h.add<SM_Load_Store_Unit>("SM_Load_Store_Unit_module", smId);
        SC_THREAD(run);
        sensitive << h.clk.posedge_event();
        dont_initialize();
        SC_THREAD(wginfoWrapper);
        SC_METHOD(dcBusy);
        sensitive << h.dcReq_valid << dcStateSig_;
    }

    uint8_t byteAt(uint64_t a) const {
        auto it = mem.find(a);
        return it == mem.end() ? 0 : it->second;
    }
    uint64_t wordAt(uint64_t a) const {
        uint64_t v = 0;
        for (unsigned b = 0; b < 8; ++b) v |= uint64_t(byteAt(a + b)) << (8 * b);
        return v;
    }
    void poke(uint64_t a, uint64_t v, unsigned bytes) {
        for (unsigned b = 0; b < bytes; ++b) mem[a + b] = uint8_t(v >> (8 * b));
    }

    void offer(const Inst& in) { queue.push_back(in); }

    // Live warps (bit v) with their workgroup slots, and the oldest warp.
    void setWarps(uint64_t live, const std::vector<unsigned>& slots, unsigned oldest = 0) {
        for (unsigned v = 0; v < 48; ++v) {
            h.warp_valid[v].write((live >> v) & 1);
            h.warp_WGslot[v].write(v < slots.size() ? slots[v] : 0);
        }
        h.oldest_warpID.write(oldest);
    }

    // One rising edge, with every scripted neighbour stepping at it.
    void tick(unsigned n = 1) {
        for (unsigned i = 0; i < n; ++i) {
            wait();
            ++edge;
            stepNeighbours();
        }
    }
    // Runs until the collector has nothing left to offer and `count`
    // bundles have been taken (at most `limit` edges); true when reached.
    bool drain(size_t count, unsigned limit = 400) {
        for (unsigned i = 0; i < limit; ++i) {
            if (queue.empty() && !ocValid_ && bundles.size() >= count) return true;
            tick();
        }
        return false;
    }
    void reset() {
        h.rst.write(true);
        tick(2);
        h.rst.write(false);
        tick();
        reqs.clear();
        bundles.clear();
        takenEdges.clear();
    }
    size_t count(Channel ch, bool prefetches = false) const {
        size_t n = 0;
        for (const Req& r : reqs)
            if (r.ch == ch && r.prefetch() == prefetches) ++n;
        return n;
    }

private:
    void run() {
        h.rst.write(true);
        wait();
        h.rst.write(false);
        wait();
        body_(*this);
        sc_core::sc_stop();
    }

    void stepNeighbours() {
        // Write-back unit: takes the bundle offered before this edge.
        if (h.LSU_WB_valid.read() && !h.WB_LSUstall.read()) {
            Bundle b;
            b.edge = edge;
            b.warp = h.LSU_WB_warp.read().to_uint();
            b.mask = static_cast<uint32_t>(h.LSU_WB_mask.read().to_uint());
            for (unsigned k = 0; k < 4; ++k) {
                b.cls[k] = h.LSU_WB_dstClass[k].read().to_uint();
                b.reg[k] = h.LSU_WB_dstReg[k].read().to_uint();
            }
            for (unsigned i = 0; i < 32; ++i) b.data[i] = h.LSU_WB_data[0][i].read().to_uint64();
            bundles.push_back(b);
        }
        h.WB_LSUstall.write(stallEdges.count(edge + 1) != 0);

        // Operand collector.
        if (ocValid_ && !h.LSU_full.read()) {
            takenEdges.push_back(edge);
            ocValid_ = false;
        }
        if (!ocValid_ && !queue.empty()) {
            present(queue.front());
            queue.pop_front();
            ocValid_ = true;
        }
        if (!ocValid_) h.OC_LSU_valid.write(false);

        stepLocal();
        stepDataCache();
    }

    void present(const Inst& in) {
        h.OC_LSU_valid.write(true);
        h.OC_LSU_opcode.write(in.opcode);
        h.OC_LSU_warp.write(in.warp);
        h.OC_LSU_PC.write(in.pc);
        h.OC_LSU_dstType.write(in.type);
        h.OC_LSU_ldNoSeg.write(in.ldNoSeg);
        h.SIMT_LSUmask.write(in.simt);
        for (unsigned i = 0; i < 32; ++i) {
            h.OC_LSU_laneValid[i].write((in.pred >> i) & 1);
            for (unsigned k = 0; k < 4; ++k) h.OC_LSU_srcData[k][i].write(in.src[k][i]);
        }
        for (unsigned k = 0; k < 4; ++k) {
            h.OC_LSU_dstClass[k].write(in.dstClass[k]);
            h.OC_LSU_dstReg[k].write(in.dstReg[k]);
        }
    }

    void applyWrite(uint64_t line, const Req& r) {
        for (unsigned w = 0; w < 16; ++w)
            for (unsigned b = 0; b < 8; ++b)
                if ((r.be[w] >> b) & 1) mem[line + 8 * w + b] = uint8_t(r.data[w] >> (8 * b));
    }

    void stepLocal() {
        if (!h.lmReq_valid.read()) {
            h.lmRsp_valid.write(false);
            return;
        }
        Req r = capture(CH_LOCAL, h.lmReq_write.read(), h.lmReq_idx.read().to_uint(),
                        h.lmReq_lane.read().to_uint(),
                        GroupBase + (uint64_t(h.lmReq_line.read().to_uint()) << 7), h.lmReq_byteEn,
                        h.lmReq_data);
        reqs.push_back(r);
        if (r.write) {
            applyWrite(r.addr, r);
            h.lmRsp_valid.write(false);
            return;
        }
        h.lmRsp_valid.write(true);
        h.lmRsp_idx.write(r.idx);
        h.lmRsp_lane.write(r.lane);
        for (unsigned w = 0; w < 16; ++w) h.lmRsp_data[w].write(wordAt(r.addr + 8 * w));
    }

    template <class BE, class D>
    Req capture(Channel ch, bool write, unsigned idx, unsigned lane, uint64_t addr, BE& be, D& d) {
        Req r;
        r.edge = edge;
        r.ch = ch;
        r.write = write;
        r.idx = idx;
        r.lane = lane;
        r.addr = addr;
        for (unsigned w = 0; w < 16; ++w) {
            r.be[w] = write ? uint8_t(be[w].read().to_uint()) : 0;
            r.data[w] = write ? d[w].read().to_uint64() : 0;
        }
        return r;
    }

    struct Pending {
        unsigned due;
        unsigned idx, lane;
        uint64_t line;
    };

    void answer(unsigned idx, unsigned lane, uint64_t line) {
        h.dcRsp_valid.write(true);
        h.dcRsp_idx.write(idx);
        h.dcRsp_lane.write(lane);
        for (unsigned w = 0; w < 16; ++w) h.dcRsp_data[w].write(wordAt(line + 8 * w));
    }

    void stepDataCache() {
        bool answered = false;
        if (dcState_ == 1) {
            // The request looked up at the last edge is taken or refused.
            if (refused_) {
                dcState_ = 0;
            } else {
                Req r = capture(CH_GLOBAL, h.dcReq_write.read(), h.dcReq_idx.read().to_uint(),
                                h.dcReq_lane.read().to_uint(), h.dcReq_addr.read().to_uint64(),
                                h.dcReq_byteEn, h.dcReq_data);
                r.edge = edge;
                reqs.push_back(r);
                if (r.write)
                    applyWrite(r.addr & ~uint64_t(127), r);
                else if (dcMissDelay)
                    misses_.push_back({edge + dcMissDelay, r.idx, r.lane, r.addr & ~uint64_t(127)});
                dcState_ = 0;
            }
        } else if (h.dcReq_valid.read()) {
            dcState_ = 1;
            refused_ = dcRefuse > 0;
            if (refused_) --dcRefuse;
            if (!refused_ && !h.dcReq_write.read() && !dcMissDelay) {
                answer(h.dcReq_idx.read().to_uint(), h.dcReq_lane.read().to_uint(),
                       h.dcReq_addr.read().to_uint64() & ~uint64_t(127));
                answered = true;
            }
        }
        if (!answered && !misses_.empty() && misses_.front().due <= edge) {
            answer(misses_.front().idx, misses_.front().lane, misses_.front().line);
            misses_.pop_front();
            answered = true;
        }
        if (!answered) h.dcRsp_valid.write(false);
        dcStateSig_.write(dcState_ * 2 + (refused_ ? 1 : 0));
    }

    void dcBusy() {
        const unsigned st = dcStateSig_.read();
        h.dc_busy.write((st >> 1) == 1 ? (st & 1) != 0 : h.dcReq_valid.read());
    }

    // Steps 1 ps before each rising edge: what it writes is read by the
    // unit at that edge, and it reads what the unit drove at the edge before.
    void wginfoWrapper() {
        const sc_core::sc_time period(SM_Block_Harness::kClockPeriodNs, sc_core::SC_NS);
        const sc_core::sc_time early(1, sc_core::SC_PS);
        wait(period - early);
        for (;;) {
            if (wgBusy_) {
                if (wgWait_ == 0) {
                    h.wg_respValid.write(true);
                    h.wg_respTag.write(wgTag_);
                    for (unsigned w = 0; w < 16; ++w) h.wg_respData[w].write(wordAt(wgLine_ + 8 * w));
                    h.wg_busy.write(false);
                    wgBusy_ = false;
                } else {
                    --wgWait_;
                    h.wg_respValid.write(false);
                }
            } else {
                h.wg_respValid.write(false);
                if (h.wg_reqValid.read()) {
                    if (h.wg_reqWrite.read()) ++wgWritesSeen;
                    Req r{};
                    r.edge = edge + 1;
                    r.ch = CH_WGINFO;
                    r.idx = h.wg_reqTag.read().to_uint() >> 5;
                    r.lane = h.wg_reqTag.read().to_uint() & 31;
                    r.addr = h.wg_reqAddr.read().to_uint64();
                    reqs.push_back(r);
                    wgTag_ = h.wg_reqTag.read().to_uint();
                    wgLine_ = r.addr;
                    wgWait_ = wgLatency;
                    wgBusy_ = true;
                    h.wg_busy.write(true);
                }
            }
            wait(period);
        }
    }

    void (*body_)(Bench&);
    bool ocValid_ = false;
    unsigned dcState_ = 0;
    bool refused_ = false;
    sc_core::sc_signal<unsigned> dcStateSig_{"dcStateSig"};
    std::deque<Pending> misses_;
    bool wgBusy_ = false;
    unsigned wgWait_ = 0, wgTag_ = 0;
    uint64_t wgLine_ = 0;
};

// Collects what is written to std::cout while it lives.
class CoutCapture {
public:
    CoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
    // Failed checks made while capturing still reach the real output.
    ~CoutCapture() {
        std::cout.rdbuf(old_);
        std::istringstream lines(buf_.str());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("FAILED", 0) == 0) std::cout << line << std::endl;
    }
    std::string text() const { return buf_.str(); }
    size_t count(const std::string& what) const {
        const std::string t = buf_.str();
        size_t n = 0;
        for (size_t p = t.find(what); p != std::string::npos; p = t.find(what, p + 1)) ++n;
        return n;
    }

private:
    std::ostringstream buf_;
    std::streambuf* old_;
};

}  // namespace lsu_tb

#endif
