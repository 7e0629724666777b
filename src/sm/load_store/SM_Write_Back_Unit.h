// Orders the results of both execution paths and writes one register per
// cycle back.
#ifndef SM_WRITE_BACK_UNIT_H
#define SM_WRITE_BACK_UNIT_H

#include <cstdint>
#include <systemc>

#include "common/Edge_Sleep.h"

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_WRITE_BACK_UNIT_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(EXE_WB_valid) \
    IN(EXE_WB_warp) \
    IN(EXE_WB_mask) \
    IN(EXE_WB_ctrlFlow) \
    IN(EXE_WB_barrier) \
    IN(EXE_WB_exit) \
    IN(EXE_WB_jump) \
    IN(EXE_WB_diverge) \
    IN(EXE_WB_reconv) \
    IN(EXE_WB_nextPC) \
    IN(EXE_WB_targetPC) \
    IN(EXE_WB_reconvPC) \
    IN(EXE_WB_dstClass) \
    IN(EXE_WB_dstReg) \
    IN(EXE_WB_data) \
    IN(LSU_WB_valid) \
    IN(LSU_WB_warp) \
    IN(LSU_WB_mask) \
    IN(LSU_WB_dstClass) \
    IN(LSU_WB_dstReg) \
    IN(LSU_WB_data) \
    OUT(WB_last) \
    OUT(WB_warp) \
    OUT(WB_mask) \
    OUT(WB_ctrlFlow) \
    OUT(WB_barrier) \
    OUT(WB_exit) \
    OUT(WB_jump) \
    OUT(WB_diverge) \
    OUT(WB_reconv) \
    OUT(WB_nextPC) \
    OUT(WB_targetPC) \
    OUT(WB_reconvPC) \
    OUT(WB_dstClass) \
    OUT(WB_dstReg) \
    OUT(WB_data) \
    OUT(WB_EXEstall) \
    OUT(WB_LSUstall)

class SM_Write_Back_Unit : public sc_core::sc_module {
public:
    SM_WRITE_BACK_UNIT_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Write_Back_Unit);
    explicit SM_Write_Back_Unit(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_WRITE_BACK_UNIT_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    static constexpr unsigned WB_RING_ENTRY = 64;  // slots of the ring
    static constexpr unsigned LANES = 32;
    static constexpr unsigned DST_SLOTS = 4;

private:
    // One ring slot: one destination register of one finished instruction.
    // `valid` lives apart, in `slotValid`, so the ring can be searched.
    struct writeBuffer {
        bool last;
        uint32_t warpID;
        uint32_t mask;
        bool ctrlFlow, barrier, exit, jump, diverge, reconv;
        uint64_t nextPC, targetPC, reconvPC;
        uint32_t dstClass;
        uint32_t dstReg;
        uint64_t dstData[LANES];
    };

    // Slot demand of the three sources and their stalls, whenever an offer
    // or the ring changes.
    void method_waitOut();
    // Takes the offered results, frees the slot written back and presents
    // the next oldest, at every rising edge.
    void thread_writeBuffer();
    Edge_Sleep sleep_;

    void resetAll();
    // Slot counts and first slots of the three offers on the wires now,
    // against the ring as it stands; returns the two stalls.
    void computeDemand(bool& exeStall, bool& lsuStall);
    void updateBuffer();
    void releaseBuffer();
    // Drives the bundle from the oldest valid slot (all 0 when none).
    void presentHead();
    // Fills `count` slots from `start` with one result of a source.
    using DataView = ::sm_ports::view_t<::sm_ports::in_t<sc_dt::sc_uint<64>[DST_SLOTS][LANES]>>;
    void fillSlots(unsigned start, unsigned count, unsigned warp, uint32_t mask,
                   const ::sm_ports::in_t<sc_dt::sc_uint<2>[DST_SLOTS]>& dstClass,
                   const ::sm_ports::in_t<sc_dt::sc_uint<7>[DST_SLOTS]>& dstReg,
                   const DataView& data, bool withControl);

    writeBuffer ring[WB_RING_ENTRY];
    bool slotValid[WB_RING_ENTRY];
    uint64_t validMask_ = 0;  // bit i: slotValid[i], for the searches
    sc_core::sc_signal<sc_dt::sc_uint<6>> tail{"tail"};
    unsigned tail_ = 0;  // the value last written to `tail`
    bool headValid = false;
    uint32_t headIdx = 0;
    unsigned occupied_ = 0;  // number of valid slots

    unsigned LSUstart = 0, EXE0start = 0, EXE1start = 0;
    unsigned LSUcount = 0, EXE0count = 0, EXE1count = 0;

    // A slot became valid or free: the stalls are computed again.
    sc_core::sc_event ringChanged_;
    // Last values written to the outputs, so that unchanged ones are not
    // rewritten.
    bool exeStallOut_ = false, lsuStallOut_ = false;
    bool presenting_ = false;
    // The presented fields as last written to their wires (data aside).
    writeBuffer shown_ = {};
    void show(const writeBuffer& s);
    // The offered lanes, read in place (see view_t); WB_data, written a row
    // at a time.
    DataView exeData_[2];
    DataView lsuData_;
    sm_ports::LaneOut data_;
    void end_of_elaboration() override;
};

#endif
