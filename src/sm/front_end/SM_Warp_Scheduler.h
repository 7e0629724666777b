// Picks the one warp that issues in a cycle.
#ifndef SM_WARP_SCHEDULER_H
#define SM_WARP_SCHEDULER_H

#include <cstdint>
#include <systemc>

#include "common/Edge_Sleep.h"

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_WARP_SCHEDULER_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(oldest_warpID) \
    IN(IB_ready) \
    IN(IB_isMem) \
    IN(OC_EXEfull) \
    IN(OC_LSUfull) \
    IN(PF_valid) \
    IN(PF_warp) \
    IN(PF_warpStatus) \
    IN(warp_valid) \
    IN(init_valid) \
    IN(init_warpID) \
    IN(WB_exit) \
    IN(WB_warp) \
    OUT(WS_issueValid) \
    OUT(WS_issueWarp)

class SM_Warp_Scheduler : public sc_core::sc_module {
public:
    static constexpr unsigned kWarps = 48;

    SM_WARP_SCHEDULER_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Warp_Scheduler);
    explicit SM_Warp_Scheduler(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_WARP_SCHEDULER_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Warp that issued last: the greedy choice while prefetch priority is off.
    sc_core::sc_signal<sc_dt::sc_uint<6>> lastIssueWarp;

    // Values last written to the outputs (written only when they change).
    bool outValid_ = false;
    unsigned outWarp_ = 0;

    // Combinational: picks the issuing warp and drives the two outputs.
    void method_scheduling();
    // Clocked: takes the issued warp into lastIssueWarp at each edge.
    void thread_updateRegs();
    Edge_Sleep sleep_;

    // The per-warp inputs: the flags as bit masks (bit w: warp w), the
    // prefetch states read in place (see view_t).
    void end_of_elaboration() override;
    sm_ports::FlagsIn<kWarps> ready_;
    sm_ports::FlagsIn<kWarps> isMem_;
    sm_ports::view_t<decltype(PF_warpStatus)> pfStatus_;

    // The warp chosen in this cycle, if any.
    bool findIssueWarp(unsigned& warp);
    // The warps that may issue: head ready and collector ring not full.
    uint64_t readyWarps(bool exeFull, bool lsuFull) const;
    void updateWarpStatus();
    void resetRegs();
};

#endif
