// The first blocks of the SM front end together against the real instruction
// channel: workgroup initializer, instruction cache, fetch unit, decoder and
// instruction buffer in the block harness, with the instruction wrapper, the
// bus and bank 0 behind the cache. The testbench plays the missing issue
// side: a dependency check that clears every filled head, a scheduler that
// issues ready heads in a scripted order, the prefetcher's PF_warp following
// the oldest warp, and the write-back unit's EXITs at the end.
//
// A workgroup of two warps starts at the first PC of a sample kernel that
// the host put into bank 0; both warps' windows fill from one line fill, and
// every head each warp issues is the decoded word of the kernel at its PC,
// in program order. Then the host copies another kernel to the same address:
// the next workgroup runs the new code; a third one, with no copy between,
// runs it from the cache alone.
#include <cstdint>
#include <set>
#include <vector>

#include <systemc>

#include "fe1_bench.h"
#include "fe1_memory.h"
#include "sm/front_end/Code_Write_Generation.h"
#include "sm/decoder/Instruction_Decode.h"
#include "sm/front_end/SM_Instruction_Buffer.h"
#include "sm/front_end/SM_Instruction_Cache.h"
#include "sm/decoder/SM_Instruction_Decoder.h"
#include "sm/front_end/SM_Instruction_Fetch_Unit.h"
#include "sm/front_end/SM_Workgroup_Initializer.h"
#include "support/Sample_Kernels.h"

using namespace sc_core;

namespace {

// Kernel start: inside a line, so that the kernel spans four lines.
constexpr uint64_t kPC = 0x4020;
constexpr uint64_t kRecord = 0x10000400;

InstMemory* mem = nullptr;
std::vector<uint64_t> code;  // the kernel's words

// The combinational neighbours: a dependency check that finds no hazard in
// any filled head, and PF_warp equal to oldest_warpID (prefetch priority off).
class IssueSide : public sc_module {
public:
    SM_Block_Harness& h;
    SC_HAS_PROCESS(IssueSide);
    IssueSide(sc_module_name name, SM_Block_Harness& harness) : sc_module(name), h(harness) {
        SC_METHOD(method_dcu);
        for (unsigned w = 0; w < 48; ++w) sensitive << h.IB_depInfo[w];
        SC_METHOD(method_pf);
        sensitive << h.oldest_warpID;
    }

private:
    void method_dcu() {
        uint64_t ready = 0;
        for (unsigned w = 0; w < 48; ++w)
            if ((h.IB_depInfo[w].read().to_uint() >> 28) & 1u) ready |= uint64_t{1} << w;
        h.DCU_ready.write(ready);
    }
    void method_pf() { h.PF_warp.write(h.oldest_warpID.read()); }
};

isa::DecodedInstruction decoded(unsigned warp, uint64_t pc) {
    isa::DecodedInstruction id;
    isa::decodeInstruction(id, true, warp, pc, mem->read(pc), isa::DecodeLog{});
    return id;
}

// Every edge: the word the fetch unit sent is the word of bank 0 at its PC,
// and the decoder passes it on in the same cycle; line fills asked of memory
// are counted by address.
struct Watch {
    std::vector<uint64_t> fills;
    unsigned words = 0;
    bool wordsOk = true;
};
Watch watch;

void edge(Fe1Bench& b, unsigned n = 1) {
    SM_Block_Harness& h = b.h;
    for (unsigned i = 0; i < n; ++i) {
        b.tick();
        if (h.inst_reqValid.read()) watch.fills.push_back(h.inst_reqAddr.read().to_uint64());
        if (h.IF_valid.read()) {
            ++watch.words;
            const uint64_t pc = h.IF_PC.read().to_uint64();
            const isa::DecodedInstruction want = decoded(h.IF_warp.read().to_uint(), pc);
            const bool ok = h.IF_inst.read() == mem->read(pc) && h.ID_valid.read() &&
                            h.ID_PC.read() == pc && h.ID_opcode.read() == want.opcode;
            if (!ok && watch.wordsOk) {
                SC_CHECK(ok);
                std::cout << "  word at PC 0x" << std::hex << pc << std::dec << std::endl;
            }
            watch.wordsOk = watch.wordsOk && ok;
        }
    }
}

// The issued bundle of one head against the decoded kernel word.
void checkIssued(SM_Block_Harness& h, unsigned w, uint64_t pc) {
    const isa::DecodedInstruction want = decoded(w, pc);
    bool ok = h.IS_valid.read() && h.IS_warp.read() == w && h.IS_PC.read() == pc &&
              h.IS_opcode.read() == want.opcode && h.IS_isMem.read() == want.isMem &&
              h.IS_ldNoSeg.read() == want.ldNoSeg && h.IS_opType.read() == want.opType &&
              h.IS_condMode.read() == want.condMode && h.IS_condReg.read() == want.condReg;
    for (unsigned j = 0; j < 4; ++j) {
        ok = ok && h.IS_srcKind[j].read() == want.srcKind[j] &&
             h.IS_srcClass[j].read() == want.srcClass[j] &&
             h.IS_srcReg[j].read() == want.srcReg[j] && h.IS_srcImm[j].read() == want.srcImm[j] &&
             h.IS_dstClass[j].read() == want.dstClass[j] && h.IS_dstReg[j].read() == want.dstReg[j];
    }
    SC_CHECK(ok);
    if (!ok)
        std::cout << "  warp " << w << " PC 0x" << std::hex << pc << ": issued warp "
                  << h.IS_warp.read() << " PC 0x" << h.IS_PC.read() << " opcode 0x"
                  << h.IS_opcode.read() << std::dec << " valid " << h.IS_valid.read()
                  << std::endl;
}

// One workgroup of two warps (base, base + 1) of the kernel at kPC, from the
// offer to its EXITs. `fillsExpected`: line fills of memory until both
// windows are full (1: the first line is not cached, 0: it is).
void runWorkgroup(Fe1Bench& b, unsigned base, uint64_t record, unsigned fillsExpected) {
    SM_Block_Harness& h = b.h;
    const unsigned N = static_cast<unsigned>(code.size());
    const unsigned W[2] = {base, base + 1};
    watch = Watch{};

    // The dispatcher offers one workgroup of 64 work-items: two warps.
    h.valid.write(true);
    h.cwgSize_x.write(64);
    h.cwgSize_y.write(1);
    h.cwgSize_z.write(1);
    h.Sreg_num.write(12);
    h.Dreg_num.write(0);
    h.Qreg_num.write(0);
    h.LM_required.write(0);
    h.wginfo_base.write(record);
    h.grid_initPC.write(kPC);
    h.grid_kernarg_addr.write(0x20000000);
    edge(b);
    h.valid.write(false);
    edge(b);
    SC_CHECK(h.SM_busy.read());

    // Both windows fill from the kernel's first line: the words fetched for
    // one warp are stored into the other as well.
    unsigned n = 0;
    while (!(h.IB_freeSlot[W[0]].read() == 4 && h.IB_freeSlot[W[1]].read() == 4) && n < 400) {
        edge(b);
        ++n;
    }
    edge(b, 3);
    SC_CHECK(h.warp_valid[W[0]].read() && h.warp_valid[W[1]].read());
    SC_CHECK_EQ(h.IB_freeSlot[W[0]].read(), 4u);
    SC_CHECK_EQ(h.IB_freeSlot[W[1]].read(), 4u);
    SC_CHECK_EQ(watch.fills.size(), fillsExpected);
    if (!watch.fills.empty()) SC_CHECK_EQ(watch.fills[0], kPC & ~uint64_t{63});
    SC_CHECK_EQ(watch.words, 4u);
    SC_CHECK(h.IB_ready[W[0]].read() && h.IB_ready[W[1]].read());
    SC_CHECK_EQ(h.IB_isMem[W[0]].read(), decoded(W[0], kPC).isMem);
    SC_CHECK(!h.IC_busy.read());

    // Issue in a scripted order: the warps in turn for their first six
    // instructions, then the first warp to its EXIT while the second waits,
    // then the second. One issue every other cycle, so the scheduler reads
    // IB_ready after the buffer has moved the window of the last issue.
    unsigned issued[2] = {0, 0};
    int pending = -1;  // index of the warp whose issue the buffer drives on IS_ now
    bool justIssued = false;
    int last = -1;
    n = 0;
    while ((issued[0] < N || issued[1] < N || pending >= 0 || justIssued) && n < 3000) {
        ++n;
        if (pending >= 0) {
            const unsigned k = static_cast<unsigned>(pending);
            checkIssued(h, W[k], kPC + 8 * (issued[k] - 1));
            pending = -1;
        } else {
            SC_CHECK(!h.IS_valid.read());
        }
        if (justIssued) {
            h.WS_issueValid.write(false);
            justIssued = false;
            pending = last;
            edge(b);
            continue;
        }
        int k;
        if (issued[0] < 6 || issued[1] < 6)
            k = issued[1] < issued[0] ? 1 : 0;
        else
            k = issued[0] < N ? 0 : (issued[1] < N ? 1 : -1);
        if (k >= 0 && h.IB_ready[W[k]].read()) {
            h.WS_issueValid.write(true);
            h.WS_issueWarp.write(W[k]);
            ++issued[k];
            last = k;
            justIssued = true;
        }
        edge(b);
    }
    SC_CHECK_EQ(issued[0], N);
    SC_CHECK_EQ(issued[1], N);
    SC_CHECK(watch.wordsOk);
    SC_CHECK(watch.words >= N);
    // No line was fetched from memory twice: the cache kept them all.
    const std::set<uint64_t> lines(watch.fills.begin(), watch.fills.end());
    SC_CHECK_EQ(lines.size(), watch.fills.size());

    // The EXITs come back from the write-back unit: both warps end, the
    // workgroup is reported finished once, and nothing is fetched any more.
    h.WB_exit.write(true);
    h.WB_warp.write(W[0]);
    edge(b);
    h.WB_warp.write(W[1]);
    edge(b);
    h.WB_exit.write(false);
    edge(b);
    SC_CHECK(h.WG_finish_o.read());
    SC_CHECK_EQ(h.wginfo_base_o.read(), record);
    edge(b);
    SC_CHECK(!h.WG_finish_o.read());
    const unsigned wordsBefore = watch.words;
    const size_t fillsBefore = watch.fills.size();
    edge(b, 100);
    SC_CHECK(!h.warp_valid[W[0]].read() && !h.warp_valid[W[1]].read());
    SC_CHECK_EQ(watch.words, wordsBefore);
    SC_CHECK_EQ(watch.fills.size(), fillsBefore);
    SC_CHECK(!h.IF_req.read());
}

void run(Fe1Bench& b) {
    b.reset();
    // First kernel: every line of it comes from memory once.
    code = samples::vectorAdd().words();
    mem->write(kPC, code);
    runWorkgroup(b, 0, kRecord, 1);
    const size_t firstKernelFills = watch.fills.size();
    SC_CHECK_EQ(firstKernelFills, ((kPC + 8 * (code.size() - 1)) >> 6) - (kPC >> 6) + 1);

    // The host copies another kernel to the same address and announces the
    // copy: the next workgroup runs the new code, fetched afresh.
    code = samples::countedLoop().words();
    mem->write(kPC, code);
    sm_code::noteSystemWindowWrite();
    runWorkgroup(b, 2, kRecord + 0x100, 1);

    // No copy since: the same code again, entirely from the cache.
    runWorkgroup(b, 4, kRecord + 0x200, 0);
    SC_CHECK(watch.fills.empty());
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Workgroup_Initializer>("SM_Workgroup_Initializer_module");
    h.add<SM_Instruction_Cache>("SM_Instruction_Cache_module");
    h.add<SM_Instruction_Fetch_Unit>("SM_Instruction_Fetch_Unit_module");
    h.add<SM_Instruction_Decoder>("SM_Instruction_Decoder_module");
    h.add<SM_Instruction_Buffer>("SM_Instruction_Buffer_module");
    InstMemory memory("mem", h);
    mem = &memory;
    IssueSide issue("issue", h);
    Fe1Bench bench("bench", h, run);
    sc_start();
    return sc_check::finish();
}
