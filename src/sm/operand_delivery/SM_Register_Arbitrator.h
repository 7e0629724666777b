// Arbitrates the register-bank ports between operand reads, write-backs
// and warp start-up writes.
#ifndef SM_REGISTER_ARBITRATOR_H
#define SM_REGISTER_ARBITRATOR_H

#include <cstdint>
#include <systemc>

#include "common/Edge_Sleep.h"
#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_REGISTER_ARBITRATOR_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(regInit_valid) \
    IN(regInit_kind) \
    IN(regInit_data) \
    IN(warp_WGslot) \
    IN(init_warpID) \
    IN(init_Qbase) \
    IN(init_Dbase) \
    IN(init_Sbase) \
    IN(IS_valid) \
    IN(IS_warp) \
    IN(IS_isMem) \
    IN(IS_pack) \
    IN(IS_condMode) \
    IN(IS_condReg) \
    IN(IS_srcKind) \
    IN(IS_srcClass) \
    IN(IS_srcReg) \
    IN(WB_warp) \
    IN(WB_mask) \
    IN(WB_dstClass) \
    IN(WB_dstReg) \
    IN(WB_data) \
    OUT(DReq_valid) \
    OUT(DReq_write) \
    OUT(DReq_wide) \
    OUT(DReq_tag) \
    OUT(DReq_hi) \
    OUT(DReq_row) \
    OUT(DReq_mask) \
    OUT(DReq_data) \
    OUT(CReq_valid) \
    OUT(CReq_write) \
    OUT(CReq_tag) \
    OUT(CReq_warpID) \
    OUT(CReq_reg) \
    OUT(CReq_mask) \
    OUT(CReq_data) \
    OUT(SReq_valid) \
    OUT(SReq_write) \
    OUT(SReq_tag) \
    OUT(SReq_warpID) \
    OUT(SReq_slot) \
    OUT(SReq_reg) \
    OUT(SReq_data) \
    OUT(RA_srcUsedC) \
    OUT(RA_srcUsedS) \
    OUT(RA_srcUsedD)

class SM_Register_Arbitrator : public sc_core::sc_module {
public:
    static constexpr unsigned COLLECTOR_ENTRY = 10;  // request records, one per collector entry
    static constexpr unsigned EXE_ENTRIES = 4;       // records 0 to 3
    static constexpr unsigned LSU_ENTRIES = 6;       // records 4 to 9
    static constexpr unsigned LSU_FIRST = 4;
    static constexpr unsigned BANK_NUM = 8;
    static constexpr unsigned WARPS = 48;
    static constexpr unsigned LANES = 32;
    static constexpr unsigned SOURCES = 4;

    SM_REGISTER_ARBITRATOR_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration. Not read by this block.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Register_Arbitrator);
    explicit SM_Register_Arbitrator(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_REGISTER_ARBITRATOR_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // Notified in every delta in which a pending-read map (RA_srcUsed*) is
    // written with a new value (see SM_Dependency_Check_Unit::queriesAnnounced).
    void announceSrcUsedOn(sc_core::sc_event* e) { usedNotice_.to(e); }

private:
    // The register reads one issued instruction still has to request: the
    // predicate (item 0), then sources 0 to 3 (items 1 to 4).
    struct OperandRequestList {
        bool valid = false;      // reads still to request
        bool isMem = false;      // load/store record
        unsigned warp = 0;
        bool condReady = false;  // no predicate, or its read has been requested
        unsigned condReg = 0;
        unsigned srcClass[SOURCES] = {};
        unsigned srcReg[SOURCES] = {};
        unsigned reqStatus[SOURCES] = {};  // REQ_SPECIAL, REQ_COND, REQ_DATA or REQ_NONE
        unsigned bank[SOURCES] = {};       // data read: row address & 7
        bool hi[SOURCES] = {};             // data read: upper word of the row
        unsigned row[SOURCES] = {};        // data: row >> 3; condition: n & 7; special: n & 15
    };
    enum ReqStatus : unsigned { REQ_SPECIAL = 0, REQ_COND = 1, REQ_DATA = 2, REQ_NONE = 3 };

    // Base rows of a warp's registers, loaded when the warp starts.
    struct warpTable {
        unsigned Sbase = 0;
        unsigned Dbase = 0;
    };

    OperandRequestList OREntry[COLLECTOR_ENTRY];
    warpTable WTable[WARPS];
    unsigned EXEptr = 0;  // record the next execution-unit instruction takes
    unsigned LSUptr = 0;  // the next load/store instruction takes record 4 + LSUptr
    unsigned selEntry = 0;
    unsigned selOp = 0;

    // The bank each valid record asks in the current cycle, decided from the
    // records as they were before the edge (so that a request granted on one
    // bank does not make the same record a candidate of another bank at the
    // same edge).
    enum Target : unsigned { TGT_NONE = 0, TGT_DATA, TGT_COND, TGT_SPEC, TGT_BROKEN };
    Target target_[COLLECTOR_ENTRY] = {};
    unsigned targetBank_[COLLECTOR_ENTRY] = {};
    // The same as masks of records: per data bank, condition, special, and
    // records with nothing left to read although valid.
    uint32_t dataTargets_[BANK_NUM] = {};
    uint32_t condTargets_ = 0;
    uint32_t specTargets_ = 0;
    uint32_t brokenTargets_ = 0;
    unsigned validCount_ = 0;
    bool granted_ = false;              // a read was requested at this edge
    sc_core::sc_event recordsChanged_;  // wakes the pending-read maps

    void thread_arbitration();
    Edge_Sleep sleep_;
    bool idle() const;  // no record, no request driven, no input asking for one
    void method_srcUsedOut();

    void resetRegs();
    void resetOutputs();
    void updateWTable(unsigned warp);
    void updateOREntry(unsigned entry);
    void findTargets();
    bool findPrior(Target t, unsigned bank);
    bool findPriorDReq(unsigned bank);
    bool findPriorCReq();
    bool findPriorSReq();
    void releaseOREntry(unsigned entry, unsigned item);
    void sendDataReq();
    void sendCondReq();
    void sendSpecReq();

    unsigned sbase(unsigned warp) const { return warp < WARPS ? WTable[warp].Sbase : 0; }
    unsigned dbase(unsigned warp) const { return warp < WARPS ? WTable[warp].Dbase : 0; }
    unsigned slotOf(unsigned warp) const;

    // Values last driven on the request wires and the maps, so that unchanged
    // ones are not rewritten.
    struct DOut {
        bool valid = false, write = false, wide = false, hi = false;
        unsigned tag = 0, row = 0;
        uint32_t mask = 0;
    };
    DOut dOut_[BANK_NUM];
    struct COut {
        bool valid = false, write = false;
        unsigned tag = 0, warp = 0, reg = 0;
        uint32_t mask = 0;
        uint32_t data = 0;
    };
    COut cOut_;
    struct SOut {
        bool valid = false, write = false;
        unsigned tag = 0, warp = 0, slot = 0, reg = 0;
    };
    SOut sOut_;
    // The request lanes, written a row at a time; the lanes they copy, read
    // in place.
    void end_of_elaboration() override;
    sm_ports::LaneOut dData_[BANK_NUM];
    sm_ports::LaneOut sData_;
    sm_ports::view_t<decltype(WB_data)> wbData_;
    sm_ports::view_t<decltype(regInit_data)> initData_;
    sm_ports::FlagsOut<LANES> cDataOut_;  // CReq_data as a mask
    void driveDataValid(unsigned b, bool v);
    void driveData(unsigned b, bool write, bool wide, bool hi, unsigned tag, unsigned row,
                   uint32_t mask);

    uint8_t usedC_[WARPS] = {};
    uint64_t usedS_[WARPS][2] = {};
    uint64_t usedD_[WARPS][2] = {};
    sm_ports::Notice usedNotice_;
    uint64_t usedWarps_ = 0;  // warps whose maps last written are not all zero
};

#endif
