// Collector entries that gather the operands of issued instructions and
// send them to the execution and load/store units.
#ifndef SM_OPERAND_COLLECT_UNIT_H
#define SM_OPERAND_COLLECT_UNIT_H

#include <cstdint>
#include <systemc>

#include "common/Edge_Sleep.h"

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_OPERAND_COLLECT_UNIT_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(IS_valid) \
    IN(IS_warp) \
    IN(IS_PC) \
    IN(IS_isMem) \
    IN(IS_ldNoSeg) \
    IN(IS_opcode) \
    IN(IS_pack) \
    IN(IS_opType) \
    IN(IS_srcType) \
    IN(IS_dstType) \
    IN(IS_round) \
    IN(IS_sat) \
    IN(IS_ftz) \
    IN(IS_condMode) \
    IN(IS_srcKind) \
    IN(IS_srcClass) \
    IN(IS_srcImm) \
    IN(IS_dstClass) \
    IN(IS_dstReg) \
    IN(reg_valid) \
    IN(reg_data) \
    IN(WD_EXEstall) \
    IN(WD_LSUstall) \
    IN(WD_EXEvalid) \
    IN(WD_LSUvalid) \
    IN(WD_EXEentry) \
    IN(WD_LSUentry) \
    OUT(OC_EXE_valid) \
    OUT(OC_EXE_warp) \
    OUT(OC_EXE_PC) \
    OUT(OC_EXE_opcode) \
    OUT(OC_EXE_pack) \
    OUT(OC_EXE_opType) \
    OUT(OC_EXE_srcType) \
    OUT(OC_EXE_dstType) \
    OUT(OC_EXE_round) \
    OUT(OC_EXE_sat) \
    OUT(OC_EXE_ftz) \
    OUT(OC_EXE_laneValid) \
    OUT(OC_EXE_srcData) \
    OUT(OC_EXE_dstClass) \
    OUT(OC_EXE_dstReg) \
    OUT(OC_LSU_valid) \
    OUT(OC_LSU_ldNoSeg) \
    OUT(OC_LSU_warp) \
    OUT(OC_LSU_PC) \
    OUT(OC_LSU_opcode) \
    OUT(OC_LSU_srcType) \
    OUT(OC_LSU_dstType) \
    OUT(OC_LSU_laneValid) \
    OUT(OC_LSU_srcData) \
    OUT(OC_LSU_dstClass) \
    OUT(OC_LSU_dstReg) \
    OUT(OC_EXEfull) \
    OUT(OC_LSUfull) \
    OUT(OC_entryReady) \
    OUT(OC_entryWarp)

class SM_Operand_Collect_Unit : public sc_core::sc_module {
public:
    static constexpr unsigned EXE_ENTRIES = 4;  // collector entries 0 to 3
    static constexpr unsigned LSU_ENTRIES = 6;  // collector entries 4 to 9
    static constexpr unsigned COLLECTOR_ENTRY = EXE_ENTRIES + LSU_ENTRIES;
    static constexpr unsigned SOURCES = 4;
    static constexpr unsigned LANES = 32;

    SM_OPERAND_COLLECT_UNIT_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Operand_Collect_Unit);
    explicit SM_Operand_Collect_Unit(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_OPERAND_COLLECT_UNIT_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // Notified in every delta in which the ready flag or warp of an entry
    // (OC_entryReady, OC_entryWarp) is written with a new value: `exe` for
    // entries 0 to 3, `lsu` for entries 4 to 9 (see
    // SM_Warp_Dispatcher::entriesAnnounced).
    void announceEntriesOn(sc_core::sc_event* exe, sc_core::sc_event* lsu) {
        exeNotice_.to(exe);
        lsuNotice_.to(lsu);
    }

private:
    sm_ports::Notice exeNotice_, lsuNotice_;
    // One issued instruction waiting for its predicate and source operands.
    // Entries are written only by thread_updateEntry, one change per entry
    // and edge, and every decision of a pass reads them as they were before
    // the edge (see thread_updateEntry).
    struct OperandCollectEntry {
        unsigned status = 0;  // STATUS_EMPTY, STATUS_COLLECTING or STATUS_READY
        unsigned warp = 0;
        uint64_t PC = 0;
        bool isMem = false;
        bool ldNoSeg = false;
        unsigned opcode = 0;
        unsigned pack = 0;
        unsigned opType = 0;
        unsigned srcType = 0;
        unsigned dstType = 0;
        unsigned round = 0;
        bool sat = false;
        bool ftz = false;
        unsigned condStatus = ITEM_PRESENT;
        uint32_t pred = ~0u;  // bit l: predicate of lane l
        unsigned opStatus[SOURCES] = {ITEM_PRESENT, ITEM_PRESENT, ITEM_PRESENT, ITEM_PRESENT};
        uint64_t operand[SOURCES][LANES] = {};
        unsigned dstClass[SOURCES] = {};
        unsigned dstReg[SOURCES] = {};
    };
    enum Status : unsigned { STATUS_EMPTY = 0, STATUS_COLLECTING = 1, STATUS_READY = 3 };
    // Item codes (predicate and sources): due, and how the value is stored.
    enum ItemStatus : unsigned {
        ITEM_AS_READ = 0,
        ITEM_NOT_BIT0 = 1,  // logical NOT of bit 0 (condition register)
        ITEM_NOT_ALL = 2,   // bitwise NOT of all 64 bits
        ITEM_PRESENT = 3,
    };

    OperandCollectEntry EXEEntry[EXE_ENTRIES];
    OperandCollectEntry LSUEntry[LSU_ENTRIES];
    unsigned EXEptr = 0;
    unsigned LSUptr = 0;
    unsigned selEntry = 0;
    sc_core::sc_event statusChanged_;  // wakes the status outputs

    OperandCollectEntry& entry(unsigned e) { return e < EXE_ENTRIES ? EXEEntry[e] : LSUEntry[e - EXE_ENTRIES]; }

    void method_statusOut();
    // The crossbar's lanes, read in place (see view_t); the bundles' lanes,
    // written a row at a time.
    void end_of_elaboration() override;
    sm_ports::view_t<decltype(reg_data)> regData_;
    sm_ports::LaneOut exeSrcData_[SOURCES];
    sm_ports::LaneOut lsuSrcData_[SOURCES];
    sm_ports::FlagsOut<LANES> exeLaneValid_;
    sm_ports::FlagsOut<LANES> lsuLaneValid_;
    void thread_updateEntry();
    Edge_Sleep updateSleep_;
    void thread_outputEntry();
    Edge_Sleep outputSleep_;

    bool entryInputPending() const;  // a register value, issue or dispatch at the edge
    bool findEntry();
    void updateEntry(unsigned entry);
    void receiveRegData();
    void releaseEntry();
    void EXEDispatch(unsigned entry);
    void LSUDispatch(unsigned entry);
    void resetEntries();
    void resetOutputs();
    void storeValue(OperandCollectEntry& en, unsigned e);

    // Values last driven on the outputs, so that unchanged ones are not
    // rewritten.
    struct Bundle {
        bool valid = false;
        bool ldNoSeg = false;
        unsigned warp = 0;
        uint64_t PC = 0;
        unsigned opcode = 0, pack = 0, opType = 0, srcType = 0, dstType = 0, round = 0;
        bool sat = false, ftz = false;
        uint32_t laneValid = 0;
        unsigned dstClass[SOURCES] = {};
        unsigned dstReg[SOURCES] = {};
    };
    Bundle exeOut_;
    Bundle lsuOut_;
    bool exeFull_ = false;
    bool lsuFull_ = false;
    // Entries offered to the warp dispatcher (OC_entryReady): ready, and for
    // a load/store entry no older load/store of its warp still held here.
    bool ready_[COLLECTOR_ENTRY] = {};
    unsigned warpOut_[COLLECTOR_ENTRY] = {};
};

#endif
