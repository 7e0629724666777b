// Data cache of the global window with its MSHRs.
#ifndef SM_DATA_CACHE_H
#define SM_DATA_CACHE_H

#include <cstdint>
#include <systemc>

#include "common/Edge_Sleep.h"

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_DATA_CACHE_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(flush) \
    IN(dcReq_valid) \
    IN(dcReq_write) \
    IN(dcReq_idx) \
    IN(dcReq_lane) \
    IN(dcReq_addr) \
    IN(dcReq_byteEn) \
    IN(dcReq_data) \
    IN(mem_respValid) \
    IN(mem_busy) \
    IN(mem_respIdx) \
    IN(mem_respData) \
    OUT(flush_ok) \
    OUT(dcRsp_valid) \
    OUT(dc_busy) \
    OUT(dc_merged) \
    OUT(dcRsp_idx) \
    OUT(dcRsp_lane) \
    OUT(dcRsp_data) \
    OUT(mem_reqValid) \
    OUT(mem_reqWrite) \
    OUT(mem_reqIdx) \
    OUT(mem_reqAddr) \
    OUT(mem_reqByteEn) \
    OUT(mem_reqData)

class SM_Data_Cache : public sc_core::sc_module {
public:
    SM_DATA_CACHE_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Data_Cache);
    explicit SM_Data_Cache(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_DATA_CACHE_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // Geometry: 32 sets of 4 ways, lines of 16 words of 64 bits (16 KiB);
    // 16 MSHRs with 16 merge slots each.
    static constexpr unsigned L1_DCACHE_SET = 32;
    static constexpr unsigned L1_DCACHE_WAY = 4;
    static constexpr unsigned LINE_WORDS = 16;
    static constexpr unsigned MSHR_ENTRY = 16;
    static constexpr unsigned MSHR_MERGE_NUMBER = 16;
    // Only lines of the global window go to memory.
    static constexpr uint64_t kGlobalLow = 0x40000000;
    static constexpr uint64_t kGlobalHigh = 0x47FFFFFF;

    enum : unsigned { LINE_INVALID = 0, LINE_PENDING = 1, LINE_CLEAN = 2, LINE_DIRTY = 3 };
    enum : unsigned { MSHR_FREE = 0, MSHR_TO_SEND = 1, MSHR_SENT = 2, MSHR_READY = 3 };
    enum : unsigned { DC_IDLE = 0, DC_CHECK = 1, DC_REPLY = 2, DC_FLUSH = 3 };

    // Set index of a line address: five XORs of address bits 7 to 19.
    static unsigned hashFunction(uint64_t addr);

private:
    // One cache line.
    struct statusArray {
        unsigned state;
        uint64_t tag;                   // address bits 63..12
        uint8_t byteMask[LINE_WORDS];   // bytes written locally, per word
        uint64_t data[LINE_WORDS];
    };

    // One miss-status holding register: a line fill with its waiting
    // readers, or a line write-back.
    struct missingStatusHoldingRegister {
        unsigned state;
        bool isWriteBack;
        bool dirtyOnFill;
        unsigned set;
        uint64_t tag;
        unsigned way;
        uint16_t mergeValid;
        uint8_t mergeIdx[MSHR_MERGE_NUMBER];
        uint8_t mergeLane[MSHR_MERGE_NUMBER];
        uint8_t byteEn[LINE_WORDS];
        uint64_t data[LINE_WORDS];
    };

    // The line that arrives at this edge: from the memory side, or the
    // zeros that answer a fill outside the global window.
    struct Fill {
        bool valid;
        unsigned idx;
        uint64_t data[LINE_WORDS];
    };

    // One controller step per rising edge.
    void thread_dataCache();
    Edge_Sleep sleep_;
    // Drives dc_busy from the state of the controller and the lookup.
    void method_globalWait();

    void resetAll();
    void MSHRStatus();
    void checkHit();
    void handleHit();
    void handleMiss();
    void dataToLSU();
    void sendReq(uint16_t toSend, unsigned start);
    void receiveData();
    void flushCache();

    // Line address of a tag and a set.
    static uint64_t lineAddress(uint64_t tag, unsigned set);
    // The store of the present request written into a line: enabled bytes
    // replace the line's, and are marked as written locally.
    void storeInto(statusArray& line);
    bool storeHasBytes() const;
    // Sets up MSHR m as the write-back of a dirty line.
    void setUpWriteBack(unsigned m, unsigned set, const statusArray& line);
    void setState(unsigned m, unsigned state);
    void writeDcState(unsigned s);
    void writeMemReqValid(bool v);
    void writeRspValid(bool v);
    void writeMerged(bool v);
    void writeFlushOk(bool v);

    statusArray lineTable[L1_DCACHE_SET][L1_DCACHE_WAY];
    missingStatusHoldingRegister mshrTable[MSHR_ENTRY];
    sc_core::sc_signal<sc_dt::sc_uint<2>> DC_state{"DC_state"};
    unsigned dcState_ = DC_IDLE;  // the value last written to DC_state
    unsigned mshrPtr = 0;
    unsigned replPtr[L1_DCACHE_SET];
    bool flushDone = false;
    unsigned flushSet = 0;
    unsigned flushWay = 0;

    // The last lookup.
    uint64_t lookupTag = 0;
    unsigned lookupSet = 0;
    bool isHit = false;
    unsigned hitWay = 0;
    unsigned matchMSHR = 0;
    bool canMerge = false;
    unsigned freeSlot = 0;
    bool canAllocate = false;
    unsigned victimWay = 0;
    // The hit was found on the line arriving at the lookup edge.
    bool hitOnFill_ = false;

    // The MSHR scan of this edge.
    bool readyFound = false;
    unsigned readyMSHR = 0;
    bool allFree = true;

    bool mergeAtFill = false;

    // MSHR states as bit sets, kept with the table.
    uint16_t toSendSet_ = 0, readySet_ = 0, busySet_ = 0;
    // Fills outside the global window, answered with zeros at a later edge.
    uint16_t zeroFills_ = 0;
    Fill fill_{};

    // Last values written to single-bit outputs.
    bool memReqValidOut_ = false, rspValidOut_ = false, mergedOut_ = false, flushOkOut_ = false;
};

#endif
