// Per-warp scoreboard: holds back head instructions with an open register,
// predicate, control or barrier hazard.
#ifndef SM_DEPENDENCY_CHECK_UNIT_H
#define SM_DEPENDENCY_CHECK_UNIT_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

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

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
