// Per-warp scoreboard: holds back head instructions with an open register,
// predicate, control or barrier hazard.
#ifndef SM_DEPENDENCY_CHECK_UNIT_H
#define SM_DEPENDENCY_CHECK_UNIT_H

#include <cstdint>
#include <systemc>

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_DEPENDENCY_CHECK_UNIT_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(regInit_valid) \
    IN(regInit_kind) \
    IN(warp_WGslot) \
    IN(init_warpID) \
    IN(IB_depInfo) \
    IN(IB_depRegs) \
    IN(IS_valid) \
    IN(IS_warp) \
    IN(IS_opcode) \
    IN(IS_condMode) \
    IN(IS_condReg) \
    IN(IS_srcClass) \
    IN(IS_srcReg) \
    IN(IS_dstClass) \
    IN(IS_dstReg) \
    IN(RA_srcUsedC) \
    IN(RA_srcUsedS) \
    IN(RA_srcUsedD) \
    IN(WB_last) \
    IN(WB_ctrlFlow) \
    IN(WB_barrier) \
    IN(WB_exit) \
    IN(WB_warp) \
    IN(WB_dstClass) \
    IN(WB_dstReg) \
    OUT(DCU_ready)

class SM_Dependency_Check_Unit : public sc_core::sc_module {
public:
    SM_DEPENDENCY_CHECK_UNIT_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Dependency_Check_Unit);
    explicit SM_Dependency_Check_Unit(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_DEPENDENCY_CHECK_UNIT_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // The per-warp queries (IB_depInfo, IB_depRegs) and pending reads
    // (RA_srcUsed*) are written only by the instruction buffer and the
    // register arbitrator. In an SM they announce every change of them on
    // this event, notified in the delta in which they write, so that it
    // fires in the delta the changed values are seen in: the check then
    // follows one event instead of 336 wires, and those wires need no event
    // of their own. Without the announcements (a test bench that drives the
    // queries itself) the check follows every wire. Say so during
    // elaboration.
    sc_core::sc_event* queriesAnnounced() { return queries_.claim(); }

private:
    static constexpr unsigned kWarps = 48;
    static constexpr unsigned kSlots = 8;

    // Scoreboard record of one warp. The live and at-barrier flags of all
    // warps are kept as bit masks (validMask_, atBarrierMask_) so that a
    // workgroup's barrier state is a few mask operations.
    struct dependencyTable {
        bool ctrlPending = false;  // BRA, BARRIER or EXIT issued, not written back
        unsigned WG_slot = 0;      // workgroup slot, taken at warp start
        uint32_t inflight = 0;     // issued and not completed (wide: never wraps)
        uint8_t pendC = 0;         // condition registers with a write outstanding
        uint64_t pendS[2] = {};    // Sreg with a write outstanding
        uint64_t pendD[2] = {};    // Dreg with a write outstanding
    };

    // Combinational: DCU_ready from the table, the head queries, the
    // arbitrator's pending reads and the instruction on the issued bundle.
    void method_checkDepen();
    // Records starts, issues, barrier arrivals, write-backs and exits.
    void thread_updateDTable();

    void initDependency(unsigned w);
    void setDependency(unsigned w);
    void synchronizeWG(unsigned w);
    void releaseDependency(unsigned w);
    void resetRegs();

    // Releases the barrier of workgroup slot s when its start sequence is
    // complete and every live warp of it has arrived.
    void releaseBarrierIfComplete(unsigned s);
    uint64_t slotWarps(unsigned s) const;
    bool headReady(unsigned w, bool fold);

    // The per-warp inputs headReady scans, read in place (see view_t).
    void before_end_of_elaboration() override;
    void end_of_elaboration() override;
    sm_ports::Announcement queries_{"queriesChanged"};
    sm_ports::view_t<decltype(IB_depInfo)> depInfo_;
    sm_ports::view_t<decltype(IB_depRegs)> depRegs_;
    sm_ports::view_t<decltype(RA_srcUsedC)> usedC_;
    sm_ports::view_t<decltype(RA_srcUsedS)> usedS_;
    sm_ports::view_t<decltype(RA_srcUsedD)> usedD_;

    dependencyTable DTable[kWarps];
    uint64_t validMask_ = 0;
    uint64_t atBarrierMask_ = 0;
    // Per workgroup slot: every warp of the workgroup has been started.
    bool startDone_[kSlots] = {};

    // Wakes method_checkDepen after an edge that changed the table.
    sc_core::sc_event tableChanged_;
    uint64_t readyOut_ = 0;  // value last written to DCU_ready
    // Delta cycle of the last clock or reset edge (none yet: far away).
    uint64_t edgeDelta_ = ~uint64_t{0} - 1;
};

#endif
