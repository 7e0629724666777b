// Chooses one warp per cycle and hands the instruction word at its
// fetch address to the decoder; requests instruction lines from the cache.
#ifndef SM_INSTRUCTION_FETCH_UNIT_H
#define SM_INSTRUCTION_FETCH_UNIT_H

#include <cstdint>
#include <systemc>

#include "common/Edge_Sleep.h"

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_INSTRUCTION_FETCH_UNIT_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(init_valid) \
    IN(init_warpID) \
    IN(init_PC) \
    IN(oldest_warpID) \
    IN(IB_freeSlot) \
    IN(WS_issueValid) \
    IN(WS_issueWarp) \
    IN(WB_exit) \
    IN(WB_jump) \
    IN(WB_warp) \
    IN(WB_targetPC) \
    IN(IC_busy) \
    IN(IC_valid) \
    IN(IC_addr) \
    IN(IC_data) \
    IN(PF_valid) \
    IN(PF_warp) \
    IN(PF_warpStatus) \
    OUT(IF_valid) \
    OUT(IF_warp) \
    OUT(IF_PC) \
    OUT(IF_inst) \
    OUT(IF_req) \
    OUT(IF_reqAddr)

class SM_Instruction_Fetch_Unit : public sc_core::sc_module {
public:
    SM_INSTRUCTION_FETCH_UNIT_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Instruction_Fetch_Unit);
    explicit SM_Instruction_Fetch_Unit(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_INSTRUCTION_FETCH_UNIT_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // Notified in every delta in which the presented word (IF_valid,
    // IF_warp, IF_PC, IF_inst) is written with a new value (see
    // SM_Instruction_Decoder::wordAnnounced).
    void announceWordOn(sc_core::sc_event* e) { wordNotice_.to(e); }

private:
    sm_ports::Notice wordNotice_;
    // Writes the presented word; announces it when any part changes.
    void presentWord(bool valid, unsigned warp, uint64_t pc, const sc_dt::sc_uint<64>& inst);
    static constexpr unsigned kWarps = 48;
    static constexpr unsigned kNoFreeSlot = 4;
    static constexpr uint64_t kHighestStartPC = 0x7ffffff;

    struct warpStatusEntry {
        bool valid;
        uint64_t PC;
    };

    // The only process, a method: reset, or warp start, line request, word
    // output and PC update at every rising edge; asleep while idle.
    void thread_instFetch();
    void sleepIfIdle();
    bool started_ = false;
    Edge_Sleep sleep_;

    void resetAll();
    // The buffer's free slots, read in place (see view_t).
    void end_of_elaboration() override;
    sm_ports::view_t<decltype(IB_freeSlot)> freeSlotIn_;
    bool asleepAllowed() const;  // the next edges would change nothing
    void initWarpEntry(unsigned warp);
    void sendReq();
    void instDecodeOut();
    // Chooses the warp to send a word for; -1 when none is a candidate.
    int findSendWarp();
    void updatePC();

    // Per-edge view of the inputs, read once at the start of an activation.
    uint64_t fetchAddr(unsigned w) const { return warpStatus[w].PC + 8 * freeSlot_[w]; }
    bool lineHolds(uint64_t addr) const {
        return icValid_ && ((addr - icAddr_) >> 3) < 8;
    }

    warpStatusEntry warpStatus[kWarps];
    uint64_t liveMask_ = 0;  // bit w: warpStatus[w].valid

    // Inputs of the current edge.
    unsigned freeSlot_[kWarps];
    bool icValid_ = false;
    uint64_t icAddr_ = 0;
    int redirected_ = -1;       // warp redirected by a jump or exit, or -1
    uint64_t wanting_ = 0;      // live warps with a free slot, not redirected
    uint64_t candidates_ = 0;   // fetch candidates of this edge

    // Last written outputs.
    unsigned lastWarp_ = 0;  // IF_warp: the warp served last
    bool ifValidOut_ = false;
    bool ifReqOut_ = false;
};

#endif
