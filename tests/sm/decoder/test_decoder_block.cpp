// SM_Instruction_Decoder inside the block harness: the decoder adds no clock
// cycle (a word driven at a rising edge is decoded within the same time step
// and stored by a clocked reader at the next edge), it starts with every
// output 0, an invalid word clears all outputs but ID_PC, and a refused word
// prints its lines once per presentation.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <systemc>

#include "sm/decoder/Instruction_Encoding.h"
#include "sm/decoder/SM_Instruction_Decoder.h"
#include "support/SM_Block_Harness.h"
#include "support/sc_check.h"

using namespace sc_core;

namespace {

constexpr uint64_t kExit = 0x9A00000000000000ull;     // EXIT
constexpr uint64_t kBarrier = 0x6000000000000000ull;  // BARRIER
// ADD b32 of Sreg 2 and inverted Sreg 3 into Sreg 1: both sources and the
// destination are refused.
constexpr uint64_t kAddB32 = 0x0300C00001028300ull;

struct Drive {
    bool valid;
    unsigned warp;
    uint64_t pc;
    uint64_t inst;
};

// What the fetch unit presents at each rising edge (index = edge number).
const std::vector<Drive> kScript = {
    {false, 0, 0, 0},          // 0
    {true, 5, 0x100, kExit},   // 1
    {true, 6, 0x108, kAddB32}, // 2
    {true, 6, 0x108, kAddB32}, // 3: unchanged, not decoded again
    {true, 7, 0x110, kBarrier},// 4
    {true, 6, 0x108, kAddB32}, // 5: presented again after another word
    {false, 9, 0x200, kExit},  // 6: invalid
    {false, 9, 0x200, kExit},  // 7
};

struct Sample {
    sc_time at;
    bool valid;
    unsigned warp;
    uint64_t pc;
    unsigned opcode;
    unsigned kind0;
    uint64_t imm0;
    unsigned srcClass0;
    unsigned dstClass0;
};

struct Change {
    sc_time at;
    bool valid;
    unsigned opcode;
};

SC_MODULE(Bench) {
    SM_Block_Harness& h;
    std::vector<sc_time> edgeTimes;
    std::vector<Sample> samples;  // outputs as a clocked reader stores them at each edge
    std::vector<Change> changes;  // every change of the outputs, with its time
    Sample atStart{};

    SC_HAS_PROCESS(Bench);
    Bench(sc_module_name n, SM_Block_Harness& harness) : sc_module(n), h(harness) {
        SC_THREAD(thread_fetch);
        sensitive << h.clk.posedge_event();
        SC_THREAD(thread_reader);
        sensitive << h.clk.posedge_event();
        SC_METHOD(method_watch);
        sensitive << h.ID_valid << h.ID_opcode << h.ID_PC;
        dont_initialize();
    }

    Sample sample() const {
        return Sample{sc_time_stamp(),
                      h.ID_valid.read(),
                      unsigned(h.ID_warp.read()),
                      h.ID_PC.read().to_uint64(),
                      unsigned(h.ID_opcode.read()),
                      unsigned(h.ID_srcKind[0].read()),
                      h.ID_srcImm[0].read().to_uint64(),
                      unsigned(h.ID_srcClass[0].read()),
                      unsigned(h.ID_dstClass[0].read())};
    }

    // The fetch unit's stand-in: writes the script's inputs at rising edges.
    void thread_fetch() {
        for (unsigned edge = 0;; ++edge) {
            wait();
            edgeTimes.push_back(sc_time_stamp());
            if (edge >= kScript.size()) continue;
            const Drive& d = kScript[edge];
            h.IF_valid.write(d.valid);
            h.IF_warp.write(d.warp);
            h.IF_PC.write(d.pc);
            h.IF_inst.write(d.inst);
        }
    }

    // A clocked reader, as the instruction buffer: stores the bundle present
    // at each rising edge.
    void thread_reader() {
        atStart = sample();
        for (;;) {
            wait();
            samples.push_back(sample());
        }
    }

    void method_watch() {
        changes.push_back(Change{sc_time_stamp(), h.ID_valid.read(), unsigned(h.ID_opcode.read())});
    }
};

unsigned countOf(const std::string& text, const std::string& what) {
    unsigned n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Instruction_Decoder>("SM_Instruction_Decoder_module", 3);
    Bench bench("bench", h);

    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    sc_start(sc_time(0.833 * 10, SC_NS));
    std::cout.rdbuf(saved);
    const std::string log = captured.str();

    // Before any fetch every output is 0.
    SC_CHECK(!bench.atStart.valid && bench.atStart.pc == 0 && bench.atStart.opcode == 0 &&
             bench.atStart.kind0 == 0 && bench.atStart.imm0 == 0);
    SC_CHECK(bench.samples.size() >= kScript.size() + 1);
    SC_CHECK(bench.edgeTimes.size() >= kScript.size());
    if (bench.samples.size() < kScript.size() + 1 || bench.edgeTimes.size() < kScript.size())
        return sc_check::finish();
    SC_CHECK(!bench.samples[0].valid);

    // The word driven at edge 1 is stored by the reader at edge 2, decoded.
    const Sample& s2 = bench.samples[2];
    SC_CHECK(s2.valid);
    SC_CHECK_EQ(s2.opcode, unsigned(isa::OP_EXIT));
    SC_CHECK_EQ(s2.warp, 5u);
    SC_CHECK_EQ(s2.pc, 0x100u);
    SC_CHECK_EQ(s2.kind0, unsigned(isa::KIND_IMM));
    SC_CHECK_EQ(s2.imm0, 0x100u);
    // ... and was already on the outputs at the time of edge 1, not a cycle later.
    bool seenAtEdge1 = false;
    for (const Change& c : bench.changes)
        if (c.valid && c.opcode == isa::OP_EXIT) {
            seenAtEdge1 = c.at == bench.edgeTimes[1];
            break;
        }
    SC_CHECK(seenAtEdge1);

    // The refused ADD: operands none (no stale EXIT immediate), still valid.
    const Sample& s3 = bench.samples[3];
    SC_CHECK(s3.valid);
    SC_CHECK_EQ(s3.opcode, unsigned(isa::OP_ADD));
    SC_CHECK_EQ(s3.kind0, unsigned(isa::KIND_NONE));
    SC_CHECK_EQ(s3.imm0, 0u);
    SC_CHECK_EQ(s3.srcClass0, unsigned(isa::CLASS_NONE));
    SC_CHECK_EQ(s3.dstClass0, unsigned(isa::CLASS_NONE));
    SC_CHECK_EQ(bench.samples[5].opcode, unsigned(isa::OP_BARRIER));
    SC_CHECK_EQ(bench.samples[5].imm0, 0x110u);

    // Invalid word at edge 6: everything 0 but the PC of the last valid word.
    const Sample& s7 = bench.samples[7];
    SC_CHECK(!s7.valid);
    SC_CHECK_EQ(s7.warp, 0u);
    SC_CHECK_EQ(s7.opcode, 0u);
    SC_CHECK_EQ(s7.kind0, 0u);
    SC_CHECK_EQ(s7.pc, 0x108u);

    // Three lines per presentation of the ADD (edges 2 and 5), none for the
    // unchanged word at edge 3; each with its edge's time and SM 3.
    const std::string src = "illegal src data type in ADD/DIV/MAX/MIN/MUL/SUB.";
    const std::string dst = "illegal dst data type in ADD/DIV/MAX/MIN/MUL/SUB.";
    SC_CHECK_EQ(countOf(log, src), 4u);
    SC_CHECK_EQ(countOf(log, dst), 2u);
    SC_CHECK_EQ(countOf(log, "\n"), 6u);
    const std::string t2 = bench.edgeTimes[2].to_string();
    const std::string first =
        std::string(12 - t2.size(), ' ') + t2 + " \x1b[1;31m[ERROR] (ID3): " + src + "\x1b[0m\n";
    SC_CHECK_EQ(log.substr(0, first.size()), first);
    const std::string t5 = bench.edgeTimes[5].to_string();
    SC_CHECK(log.find(std::string(12 - t5.size(), ' ') + t5 + " \x1b[1;31m[ERROR] (ID3): " + src) !=
             std::string::npos);
    return sc_check::finish();
}
