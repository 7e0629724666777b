// The sleep switch (GPUMODEL_ALL_AWAKE=1) keeps every kind of sleeper awake,
// and without it every kind sleeps. One row per kind, each watching a real
// instance of it:
//   - edge sleep: the warp scheduler with no warp ready is idle; its clocked
//     process reads the issue valid it drives in every activation out of
//     reset (the inputs it reads in place, which no wire can count), so the
//     reads of a counting issue valid wire give the rising edges it ran at.
//     Kept awake it runs at each of 20 edges; else it falls asleep after the
//     first few.
//   - announced event: the decoder, its word's announcement claimed as the
//     SM claims it, is shown a new word that nobody announces. Kept awake the
//     claim gives nothing, so the decoder follows the word's wires and
//     decodes it; else it follows the announcement alone, and decodes the
//     word only once it is announced.
//   - memory-side wrapper: an instruction-channel wrapper with no request
//     reads its request valid pin at every step, so a counting pin gives the
//     step instants it stepped at. Kept awake it steps at each of 20; else it
//     falls asleep after the first few quiet steps.
// The program runs as two tests, one with the variable set and one without;
// its argument ("awake" or "sleeping") says which, and it checks that the
// environment agrees. A block that gains a way to sleep or to skip work
// gets a row here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <systemc>
#include <tlm>
#include <tlm_utils/simple_target_socket.h>

#include "memory/GPU_wrapper.h"
#include "sm/decoder/Instruction_Encoding.h"
#include "sm/decoder/SM_Instruction_Decoder.h"
#include "sm/front_end/SM_Warp_Scheduler.h"
#include "sm/wiring/SM_Port_Helpers.h"
#include "support/SM_Block_Harness.h"
#include "support/memory_harness.h"
#include "support/sc_check.h"

using namespace sc_core;

namespace {

constexpr unsigned kInstants = 20;          // rising edges and step instants watched
constexpr sc_time::value_type kStep = 833;  // ps between them (the first at 0)
constexpr unsigned kAsleepTail = 10;        // a sleeper skips at least the last ones

// A bool wire that counts the reads of its value. A process with nothing to
// do changes nothing, but it still reads its inputs: the reads show when it
// ran.
class Counted_Wire : public sc_signal<bool> {
public:
    Counted_Wire() = default;
    explicit Counted_Wire(const char* name) : sc_signal<bool>(name) {}
    const bool& read() const override {
        ++reads_;
        return sc_signal<bool>::read();
    }
    uint64_t reads() const { return reads_; }

private:
    mutable uint64_t reads_ = 0;
};

// The SM's wires, the warp scheduler's issue valid counting its reads.
struct Harness : SM_Block_Harness {
    Counted_Wire WS_issueValid{"WS_issueValid_counted"};
    explicit Harness(sc_module_name name) : SM_Block_Harness(name) {}
};

template <class Block>
Block* addBlock(Harness& h, const char* name) {
    Block* block = new Block(name);
    block->bindPorts(h);
    return block;
}

// The banks' end of the wrapper's socket; an idle wrapper sends nothing.
struct No_Bank : sc_module {
    tlm_utils::simple_target_socket<No_Bank> socket;
    explicit No_Bank(sc_module_name name) : sc_module(name), socket("socket") {
        socket.register_nb_transport_fw(this, &No_Bank::nb_transport_fw);
    }
    tlm::tlm_sync_enum nb_transport_fw(tlm::tlm_generic_payload&, tlm::tlm_phase&, sc_time&) {
        SC_REPORT_ERROR("No_Bank", "an idle wrapper sent a request");
        return tlm::TLM_ACCEPTED;
    }
};

// An instruction-channel wrapper, its request valid pin counting its reads.
struct Idle_Wrapper {
    GPU_wrapper wrapper{"wrapper"};
    No_Bank bank{"bank"};
    Inst_Channel_Of<Counted_Wire> pins;
    Idle_Wrapper() {
        wrapper.socket.bind(bank.socket);
        pins.bind(wrapper);
    }
};

// Runs the simulation up to (not including) time `t` ps.
void runTo(sc_time::value_type t) { sc_start(sc_time::from_value(t) - sc_time_stamp()); }

// Which of the watched instants a sleeper ran at: '1' ran, '.' did not.
struct Activity {
    std::string ran;
    unsigned count() const {
        unsigned n = 0;
        for (char c : ran) n += c == '1';
        return n;
    }
    bool ranInTail() const { return ran.find('1', kInstants - kAsleepTail) != std::string::npos; }
};

// One row of the edge and wrapper kinds: kept awake the sleeper runs at
// every instant; else it runs at the first and sleeps through at least the
// last ones.
void checkRow(const char* row, const Activity& a, bool awake) {
    const bool ok = awake ? a.count() == kInstants : a.ran[0] == '1' && !a.ranInTail();
    std::string what = std::string(row) +
                       (awake ? ": runs at every one of " + std::to_string(kInstants) + " instants"
                              : ": runs at the first, sleeps through the last " + std::to_string(kAsleepTail)) +
                       "; ran at " + std::to_string(a.count()) + " of " + std::to_string(kInstants) + " [" +
                       a.ran + "]";
    if (sc_check::check(ok, what, __FILE__, __LINE__)) std::printf("ok: %s\n", what.c_str());
}

}  // namespace

int sc_main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "awake" && mode != "sleeping") {
        std::printf("usage: %s awake|sleeping (with GPUMODEL_ALL_AWAKE=1 set for awake, unset for sleeping)\n",
                    argv[0]);
        return 2;
    }
    const bool awake = mode == "awake";
    const char* env = std::getenv("GPUMODEL_ALL_AWAKE");
    const bool envAwake = env != nullptr && std::strcmp(env, "1") == 0;
    if (envAwake != awake) {
        std::printf("mode %s but GPUMODEL_ALL_AWAKE is %s\n", mode.c_str(), env ? env : "unset");
        return 2;
    }

    Harness h("h");
    addBlock<SM_Warp_Scheduler>(h, "SM_Warp_Scheduler_module");
    SM_Instruction_Decoder* decoder = addBlock<SM_Instruction_Decoder>(h, "SM_Instruction_Decoder_module");
    // The fetch unit's end of the announcement, as the SM hands it over.
    sm_ports::Notice wordNotice;
    wordNotice.to(decoder->wordAnnounced());
    Idle_Wrapper idle;

    // Edge sleep and wrapper: the instants 0 to 19, each run in full before
    // the reads are counted.
    Activity block, wrapper;
    uint64_t blockReads = h.WS_issueValid.reads(), wrapperReads = idle.pins.reqValid.reads();
    for (unsigned k = 0; k < kInstants; ++k) {
        runTo(k * kStep + 1);
        block.ran += h.WS_issueValid.reads() != blockReads ? '1' : '.';
        wrapper.ran += idle.pins.reqValid.reads() != wrapperReads ? '1' : '.';
        blockReads = h.WS_issueValid.reads();
        wrapperReads = idle.pins.reqValid.reads();
    }
    checkRow("idle clocked block (warp scheduler)", block, awake);
    checkRow("idle memory-side wrapper (instruction channel)", wrapper, awake);

    // Announced event: an EXIT word at 0x1C0 for warp 3, presented without
    // an announcement, and then announced.
    constexpr uint64_t kExit = 0x9A00000000000000ull;
    constexpr uint64_t kPC = 0x1C0;
    h.IF_valid.write(true);
    h.IF_warp.write(3);
    h.IF_PC.write(kPC);
    h.IF_inst.write(kExit);
    runTo(kInstants * kStep + 1);
    const bool validBefore = h.ID_valid.read();
    const uint64_t pcBefore = h.ID_PC.read().to_uint64();
    wordNotice.notify();
    runTo((kInstants + 1) * kStep + 1);
    const bool validAfter = h.ID_valid.read();
    const uint64_t pcAfter = h.ID_PC.read().to_uint64();
    const unsigned opAfter = h.ID_opcode.read().to_uint();
    const bool followedWires = validBefore && pcBefore == kPC;
    const bool decoded = validAfter && pcAfter == kPC && opAfter == isa::OP_EXIT;
    char seen[256];
    std::snprintf(seen, sizeof seen,
                  "decoded before the announcement: valid %d PC 0x%llx; after it: valid %d PC 0x%llx "
                  "opcode 0x%x (word: PC 0x%llx opcode 0x%x)",
                  validBefore, static_cast<unsigned long long>(pcBefore), validAfter,
                  static_cast<unsigned long long>(pcAfter), opAfter, static_cast<unsigned long long>(kPC),
                  unsigned(isa::OP_EXIT));
    const std::string what =
        std::string("announced event (decoder): ") +
        (awake ? "the claim gives nothing, the decoder follows the word's wires; "
               : "the decoder follows the announcement alone; ") +
        seen;
    const bool ok = (awake ? followedWires : !followedWires) && decoded;
    if (sc_check::check(ok, what, __FILE__, __LINE__)) std::printf("ok: %s\n", what.c_str());

    return sc_check::finish();
}
