// Accepts workgroups offered by the task dispatcher, allocates their
// slot, warps, register rows and local memory, starts one warp per cycle and
// reports finished workgroups.
#ifndef SM_WORKGROUP_INITIALIZER_H
#define SM_WORKGROUP_INITIALIZER_H

#include <cstdint>
#include <systemc>

#include "common/Edge_Sleep.h"

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_WORKGROUP_INITIALIZER_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(valid) \
    IN(wginfo_base) \
    IN(cwgSize_x) \
    IN(cwgSize_y) \
    IN(cwgSize_z) \
    IN(grid_initPC) \
    IN(grid_kernarg_addr) \
    IN(LM_required) \
    IN(Sreg_num) \
    IN(Dreg_num) \
    IN(Qreg_num) \
    IN(WB_exit) \
    IN(WB_warp) \
    OUT(SM_dispatch_fail) \
    OUT(SM_busy) \
    OUT(WG_finish_o) \
    OUT(wginfo_base_o) \
    OUT(warp_valid) \
    OUT(warp_WGslot) \
    OUT(init_warpID) \
    OUT(oldest_warpID) \
    OUT(oldest_WGslot) \
    OUT(regInit_valid) \
    OUT(regInit_kind) \
    OUT(regInit_data) \
    OUT(init_Qbase) \
    OUT(init_Dbase) \
    OUT(init_Sbase) \
    OUT(init_valid) \
    OUT(init_PC) \
    OUT(init_stackValid) \
    OUT(init_mask)

class SM_Workgroup_Initializer : public sc_core::sc_module {
public:
    SM_WORKGROUP_INITIALIZER_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Workgroup_Initializer);
    explicit SM_Workgroup_Initializer(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_WORKGROUP_INITIALIZER_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    static constexpr unsigned kSlots = 8;
    static constexpr unsigned kWarps = 48;
    static constexpr unsigned kRegRows = 4096;
    static constexpr uint32_t kLocalMemBytes = 0x800000;
    static constexpr unsigned kLanes = 32;

    enum : unsigned { WGI_IDLE = 0, WGI_INIT_WARP = 1, WGI_INIT_WG = 2 };

    // One live (or finished) workgroup per slot.
    struct workgroupStatus_t {
        bool valid;
        uint32_t warp_base;
        uint32_t warp_num;
        uint32_t warp_exited;
        uint32_t reg_base;
        uint32_t LM_base;
        uint64_t wginfo_base;
    };

    // The only process, a method: reset, or one state-machine step and the
    // exit handling, at every rising edge; asleep while idle.
    void thread_WGInitFSM();
    void sleepIfIdle();
    bool started_ = false;
    Edge_Sleep sleep_;

    bool canReceiveWG();
    void receiveWG(unsigned slot);
    void initWarp();
    void initWG();
    void releaseWarp(unsigned slot);
    void resetOutputs();
    void resetRegs();

    // True when the offered workgroup could not fit even an empty SM; prints
    // the refusal (once per offered record).
    bool neverFits();

    // Registers. Each activation reads them before writing, so a value
    // written at an edge is the one every later edge sees.
    workgroupStatus_t workgroupStatus[kSlots];
    unsigned WGI_state = WGI_IDLE;
    uint32_t initWarpCnt = 0;
    uint32_t initWGStep = 0;
    uint32_t WG_slot = 0;
    uint32_t warp_tail = 0;
    uint32_t reg_tail = 0;
    uint32_t LM_tail = 0;
    uint32_t latch_cwgSize_x = 0, latch_cwgSize_y = 0, latch_cwgSize_z = 0;
    uint64_t latch_grid_initPC = 0, latch_grid_kernarg_addr = 0;
    uint32_t Qoffset = 0, Doffset = 0, Soffset = 0;
    uint32_t latch_regPerItem = 0;

    // Acceptance-test values of the current offer.
    uint32_t warpNeeded = 0;
    uint32_t regPerItem = 0;

    // Copies of registers that are also outputs, so that unchanged outputs
    // are not rewritten.
    bool warpValid[kWarps];
    uint32_t warpSlot[kWarps];
    uint32_t oldestWarp = 0;
    uint32_t oldestSlot = 0;
    bool dispatchFailOut = false;
    bool busyOut = false;
    bool finishOut = false;
    bool regInitValidOut = false;
    bool initValidOut = false;

    // Context of the current activation for the exit handling: the warp
    // tail and slot from before the edge, and the warp and slot that the
    // state-machine step started or filled at this edge (-1: none).
    uint32_t tailBefore = 0;
    uint32_t slotBefore = 0;
    int startedWarp = -1;
    int receivedSlot = -1;
    bool exitFinish = false;

    // Record address of the last never-fitting offer reported.
    bool refusalReported = false;
    uint64_t refusedRecord = 0;
};

#endif
