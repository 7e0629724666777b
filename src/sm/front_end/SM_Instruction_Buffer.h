// Four-slot instruction window per warp; issues the head instruction of
// the warp the scheduler picks.
#ifndef SM_INSTRUCTION_BUFFER_H
#define SM_INSTRUCTION_BUFFER_H

#include <cstdint>
#include <systemc>

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_INSTRUCTION_BUFFER_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(init_valid) \
    IN(init_warpID) \
    IN(init_PC) \
    IN(ID_valid) \
    IN(ID_warp) \
    IN(ID_PC) \
    IN(ID_isMem) \
    IN(ID_ldNoSeg) \
    IN(ID_opcode) \
    IN(ID_pack) \
    IN(ID_opType) \
    IN(ID_srcType) \
    IN(ID_dstType) \
    IN(ID_round) \
    IN(ID_sat) \
    IN(ID_ftz) \
    IN(ID_condMode) \
    IN(ID_condReg) \
    IN(ID_srcKind) \
    IN(ID_srcClass) \
    IN(ID_srcReg) \
    IN(ID_srcImm) \
    IN(ID_dstClass) \
    IN(ID_dstReg) \
    IN(WS_issueValid) \
    IN(WS_issueWarp) \
    IN(DCU_ready) \
    IN(WB_exit) \
    IN(WB_jump) \
    IN(WB_warp) \
    IN(WB_targetPC) \
    OUT(IB_freeSlot) \
    OUT(IB_depInfo) \
    OUT(IB_depRegs) \
    OUT(IB_ready) \
    OUT(IB_isMem) \
    OUT(IS_valid) \
    OUT(IS_warp) \
    OUT(IS_PC) \
    OUT(IS_isMem) \
    OUT(IS_ldNoSeg) \
    OUT(IS_opcode) \
    OUT(IS_pack) \
    OUT(IS_opType) \
    OUT(IS_srcType) \
    OUT(IS_dstType) \
    OUT(IS_round) \
    OUT(IS_sat) \
    OUT(IS_ftz) \
    OUT(IS_condMode) \
    OUT(IS_condReg) \
    OUT(IS_srcKind) \
    OUT(IS_srcClass) \
    OUT(IS_srcReg) \
    OUT(IS_srcImm) \
    OUT(IS_dstClass) \
    OUT(IS_dstReg)

class SM_Instruction_Buffer : public sc_core::sc_module {
public:
    SM_INSTRUCTION_BUFFER_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Instruction_Buffer);
    explicit SM_Instruction_Buffer(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_INSTRUCTION_BUFFER_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // Notified in every delta in which IB_depInfo or IB_depRegs is written
    // with a new value (see SM_Dependency_Check_Unit::queriesAnnounced).
    void announceDepQueriesOn(sc_core::sc_event* e) { depNotice_.to(e); }

private:
    static constexpr unsigned kWarps = 48;
    static constexpr unsigned kSlots = 4;
    static constexpr uint64_t kAllWarps = (uint64_t{1} << kWarps) - 1;

    enum : uint8_t { IB_EMPTY = 0, IB_FILLED = 1, IB_READY = 3 };

    // One window slot: a decoded instruction and its state.
    struct InstructionBufferQueue {
        uint8_t status;
        uint64_t PC;
        bool isMem, ldNoSeg;
        uint8_t opcode, pack, opType, srcType, dstType, round;
        bool sat, ftz;
        uint8_t condMode, condReg;
        uint8_t srcKind[4], srcClass[4], srcReg[4];
        uint64_t srcImm[4];
        uint8_t dstClass[4], dstReg[4];
    };
    // Per warp: live flag and head PC (the PC of slot 0).
    struct InstructionBufferStatus {
        bool valid;
        uint64_t PC;
    };

    // Combinational outputs, recomputed for the warps whose window changed
    // at the last edge and for those whose inputs changed.
    void method_toFetch();
    void method_checkDepen();
    void method_toScheduler();
    // The clocked process: at each edge it first drives the issued bundle
    // from the heads as they stood before the edge (outputBuffer), then
    // updates the windows. One process does both so that the head read for
    // the bundle is never one that this edge's shift has already moved.
    void thread_updateBuffer();
    bool started_ = false;
    void outputBuffer();

    void updateQueue();
    void sendEntry(unsigned warp);
    void resetRegs();
    void resetOutputs();
    void resetEntry(unsigned warp);
    void readDecoded(InstructionBufferQueue& slot);
    void markChanged(unsigned warp) { changed_ |= uint64_t{1} << warp; }

    InstructionBufferStatus IBStatus[kWarps];
    InstructionBufferQueue IBQueue[kWarps][kSlots];
    uint64_t liveMask_ = 0;  // bit w: IBStatus[w].valid

    // Warps whose window changed at the last edge, per method still to see
    // them; notified after each edge at which any changed.
    uint64_t changed_ = 0;
    uint64_t dirtyFetch_ = kAllWarps;
    uint64_t dirtyDep_ = kAllWarps;
    uint64_t dirtySched_ = kAllWarps;
    sc_core::sc_event windowsChanged_;

    // Last written output values.
    uint8_t freeSlotOut_[kWarps];
    // Per warp, the first and second empty slots of the window (kSlots:
    // none), and the warps whose first empty slot the decoder's PC named
    // at the last look.
    uint8_t firstEmpty_[kWarps];
    uint8_t secondEmpty_[kWarps];
    uint64_t pcOnFirstEmpty_ = 0;
    bool lastIdValid_ = false;  // the decoder's word at the last look
    uint64_t lastIdPC_ = 0;
    uint32_t depInfoOut_[kWarps];
    uint64_t depRegsOut_[kWarps];
    bool readyOut_[kWarps];
    bool isMemOut_[kWarps];
    uint64_t lastDcuReady_ = 0;
    int flushedWarp_ = -1;
    bool isValidOut_ = false;
    // The fields on the issued bundle's wires, as last written.
    InstructionBufferQueue sent_ = {};
    unsigned sentWarp_ = 0;
    sm_ports::Notice depNotice_;
};

#endif
