// Load/store table, address routing and the load-address prefetcher.
#ifndef SM_LOAD_STORE_UNIT_H
#define SM_LOAD_STORE_UNIT_H

#include <cstdint>
#include <ostream>
#include <systemc>

#include "common/Edge_Sleep.h"
#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_LOAD_STORE_UNIT_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(warp_valid) \
    IN(warp_WGslot) \
    IN(oldest_WGslot) \
    IN(oldest_warpID) \
    IN(OC_LSU_valid) \
    IN(OC_LSU_ldNoSeg) \
    IN(OC_LSU_warp) \
    IN(OC_LSU_PC) \
    IN(OC_LSU_opcode) \
    IN(OC_LSU_srcType) \
    IN(OC_LSU_dstType) \
    IN(OC_LSU_laneValid) \
    IN(OC_LSU_srcData) \
    IN(OC_LSU_dstClass) \
    IN(OC_LSU_dstReg) \
    IN(SIMT_LSUmask) \
    IN(lmRsp_valid) \
    IN(lmRsp_idx) \
    IN(lmRsp_lane) \
    IN(lmRsp_data) \
    IN(dcRsp_valid) \
    IN(dc_busy) \
    IN(dc_merged) \
    IN(dcRsp_idx) \
    IN(dcRsp_lane) \
    IN(dcRsp_data) \
    IN(wg_respValid) \
    IN(wg_busy) \
    IN(wg_respTag) \
    IN(wg_respData) \
    IN(WB_LSUstall) \
    OUT(lmReq_valid) \
    OUT(lmReq_write) \
    OUT(lmReq_idx) \
    OUT(lmReq_lane) \
    OUT(lmReq_line) \
    OUT(lmReq_byteEn) \
    OUT(lmReq_data) \
    OUT(dcReq_valid) \
    OUT(dcReq_write) \
    OUT(dcReq_idx) \
    OUT(dcReq_lane) \
    OUT(dcReq_addr) \
    OUT(dcReq_byteEn) \
    OUT(dcReq_data) \
    OUT(wg_reqValid) \
    OUT(wg_reqWrite) \
    OUT(wg_reqTag) \
    OUT(wg_reqAddr) \
    OUT(wg_reqByteEn) \
    OUT(wg_reqData) \
    OUT(LSU_full) \
    OUT(LSU_WB_valid) \
    OUT(LSU_WB_warp) \
    OUT(LSU_WB_mask) \
    OUT(LSU_WB_dstClass) \
    OUT(LSU_WB_dstReg) \
    OUT(LSU_WB_data) \
    OUT(PF_valid) \
    OUT(PF_warp) \
    OUT(PF_warpStatus)

class SM_Load_Store_Unit : public sc_core::sc_module {
public:
    SM_LOAD_STORE_UNIT_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Load_Store_Unit);
    explicit SM_Load_Store_Unit(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_LOAD_STORE_UNIT_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // Load/store table entries (one in-flight memory instruction each).
    static constexpr unsigned COLLECTOR_ENTRY_LSU = 4;
    // Prefetch queue entries and history slots.
    static constexpr unsigned PQ_ENTRIES = 64;
    static constexpr unsigned HT_ENTRIES = 64;

    enum : unsigned { TYPE_NONE = 0, TYPE_LOCAL = 1, TYPE_GLOBAL = 2, TYPE_WGINFO = 3 };

    // Lane model of one load: lane l adds delta[k] for each set bit k of l.
    struct pattern {
        uint8_t level;
        uint32_t delta[5];
    };

    // One tracked load. warpState of warp v is bit v of wsHi (high bit) and
    // of wsLo (low bit): 0 none, 1 to prefetch, 2 prefetched, 3 executed.
    struct prefetchQueue {
        uint8_t state;
        uint8_t iterState;
        uint64_t PC;
        uint8_t baseWarp;
        uint8_t rrWarp;
        uint32_t mask;
        pattern pat;
        uint64_t baseAddr;
        uint64_t curAddr;
        uint64_t nextLine;
        uint64_t warpStride;
        uint64_t wgStride;
        uint64_t iterStride;
        uint64_t wsLo;
        uint64_t wsHi;
    };

    // A retired queue entry, kept by PC.
    struct historyTable {
        uint8_t state;
        uint8_t iterState;
        uint64_t PC;
        uint8_t baseWarp;
        uint64_t baseAddr;
        uint64_t warpStride;
        uint64_t wgStride;
        uint64_t iterStride;
    };

    // Read-only views of the prefetcher's state (for tests and traces).
    const prefetchQueue& pqEntry(unsigned i) const { return PQueue[i]; }
    const historyTable& htSlot(unsigned h) const { return HTable[h]; }
    unsigned htPointer() const { return htPtr; }
    static unsigned warpState(const prefetchQueue& e, unsigned v) {
        return static_cast<unsigned>(((e.wsHi >> v) & 1) << 1 | ((e.wsLo >> v) & 1));
    }

private:
    static constexpr unsigned LANES = 32;
    static constexpr unsigned WARPS = 48;
    static constexpr unsigned WG_SLOTS = 8;
    static constexpr uint32_t ALL_LANES = 0xFFFFFFFFu;
    static constexpr uint64_t ALL_WARPS = (uint64_t(1) << WARPS) - 1;

    // The per-instruction fields of a table entry. The unit keeps them as
    // the values from before the clock edge (LSTable) and the values after
    // it (LSNext): every step of a clock step reads the former and writes
    // the latter, which becomes visible at the next step.
    struct LoadStoreTable {
        uint8_t type;
        bool isWrite;
        uint8_t warpID;
        uint64_t PC;
        uint32_t activeMask;
        uint32_t sentMask;
        uint32_t doneMask;
        uint8_t dataType;
        uint8_t dstClass[4];
        uint8_t dstReg[4];
        // Store lanes whose value was refused at intake (system window):
        // their line is still sent, with none of their bytes enabled.
        uint32_t refusedMask;
        // Lanes finished without a request because no memory the entry's
        // channel reaches holds their line; their registers are not written.
        uint32_t skippedMask;
    };

    // Processes.
    void method_toDisp();
    void method_warpStatus();
    void method_liveWarps();
    void thread_LSU();
    Edge_Sleep sleep_;
    bool idle() const;  // the next edges change nothing until an input rises

    // Table, intake and channels.
    void resetAll();
    void receiveWarp(unsigned entry);
    void sendReqs();
    void getData(unsigned entry, unsigned leader);
    uint32_t lineLanes(unsigned entry, uint64_t line) const;
    void receiveLData(unsigned entry);
    void receiveGData(unsigned entry);
    void receiveWData(unsigned entry);
    void receiveLine(unsigned entry, unsigned channel, unsigned lane, const uint64_t* words);
    void sendReadyTable();
    void commitTable();

    // Prefetcher.
    void updatePQueue(bool training);
    void trainLoad();
    void endOfWork();
    bool maintain();
    void updateEntry(unsigned entry, unsigned warp, unsigned level, uint64_t base);
    bool selectPrefetchLine(uint64_t& line);
    uint64_t predictPQAddr(unsigned entry, unsigned warp, unsigned lane) const;
    uint64_t predictPQAddr(const prefetchQueue& e, unsigned warp, unsigned lane) const;
    uint64_t predictHTAddr(unsigned slot, unsigned warp) const;
    unsigned getLoadPattern(uint32_t mask, const uint64_t* addresses);
    bool allInvalid() const { return liveMask_ == 0; }
    void nextIterationCopy(const prefetchQueue& src, unsigned dst);
    void arrivalMarking(prefetchQueue& e, unsigned warp, unsigned sourceState);
    void clearEntry(unsigned i);
    static void setWarpState(prefetchQueue& e, unsigned v, unsigned s);

    // Diagnostic line starts: time, tag and SM index.
    std::ostream& err() const;
    std::ostream& redErr() const;

    // --- load/store table ---
    LoadStoreTable LSTable[COLLECTOR_ENTRY_LSU];
    LoadStoreTable LSNext[COLLECTOR_ENTRY_LSU];
    // Per-lane address and value of each entry. They are written only where
    // no other step of the same clock step reads them (the intake into a
    // free entry, a reply into its own load lanes), so they need no copy.
    uint64_t addr[COLLECTOR_ENTRY_LSU][LANES];
    uint64_t data[COLLECTOR_ENTRY_LSU][LANES];
    unsigned recvPtr = 0;
    unsigned recvPtrNext = 0;
    bool tableChanged = false;
    // Occupied entries (bits 0..3) and recvPtr (bits 4..5), for LSU_full.
    sc_core::sc_signal<unsigned> dispState{"dispState"};

    // Store-line buffers, filled by getData and copied onto the request.
    sc_dt::sc_uint<8> lineByteEn[16];
    uint64_t lineData[16];

    // Output values last written, so unchanged outputs are not rewritten.
    bool lmValidOut = false;
    bool dcValidOut = false;
    bool wgValidOut = false;
    bool wbValidOut = false;
    // The data-cache byte enables and data words all read 0.
    bool dcLinesZero = true;

    // 32-bit address sums of the load taken in this step (training).
    uint64_t laneSum[LANES];
    uint32_t takenMask = 0;

    // --- prefetcher ---
    prefetchQueue PQueue[PQ_ENTRIES];
    historyTable HTable[HT_ENTRIES];
    unsigned htPtr = 0;
    unsigned pqCount = 0;        // non-empty entries (always a prefix)
    uint32_t loadDelta[5] = {0, 0, 0, 0, 0};
    // Some HTable slot is non-empty with iterState 0.
    bool htHasIter0 = false;
    // Something the maintenance step reads has changed since its last run
    // left everything as it was.
    bool pqDirty = false;
    // The line choice of this step, applied after updatePQueue.
    bool selPending = false;
    unsigned selEntry = 0;
    uint64_t selCurAddr = 0, selNextLine = 0;
    bool selNextWrite = false;
    bool retiredThisStep = false;
    // Live warps and their workgroup slots, as the inputs show them.
    uint64_t liveMask_ = 0;
    uint8_t wgSlot_[WARPS];
    sc_core::sc_signal<uint64_t> liveSig{"liveSig"};
    // Bumped whenever the head entry's state, rrWarp or warp states change.
    sc_core::sc_signal<unsigned> headVersion{"headVersion"};
    unsigned headVersionNext = 0;
    // PF_ outputs last written.
    bool pfValidOut = false;
    unsigned pfWarpOut = 0;
    uint64_t pfLoOut = 0, pfHiOut = 0;
    // Debug window of the end-of-work line.
    sc_core::sc_time debugStart, debugEnd;
};

#endif
