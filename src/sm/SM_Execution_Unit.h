// Single-cycle path and four-stage pipeline of the arithmetic, logic and
// control-flow instructions.
#ifndef SM_EXECUTION_UNIT_H
#define SM_EXECUTION_UNIT_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_EXECUTION_UNIT_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(OC_EXE_valid) \
    IN(OC_EXE_warp) \
    IN(OC_EXE_PC) \
    IN(OC_EXE_opcode) \
    IN(OC_EXE_pack) \
    IN(OC_EXE_opType) \
    IN(OC_EXE_srcType) \
    IN(OC_EXE_dstType) \
    IN(OC_EXE_round) \
    IN(OC_EXE_sat) \
    IN(OC_EXE_ftz) \
    IN(OC_EXE_laneValid) \
    IN(OC_EXE_srcData) \
    IN(OC_EXE_dstClass) \
    IN(OC_EXE_dstReg) \
    IN(SIMT_diverged) \
    IN(SIMT_nextPC) \
    IN(SIMT_RPC) \
    IN(SIMT_EXEmask) \
    IN(WB_EXEstall) \
    OUT(EXE_busy) \
    OUT(EXE_WB_valid) \
    OUT(EXE_WB_warp) \
    OUT(EXE_WB_mask) \
    OUT(EXE_WB_ctrlFlow) \
    OUT(EXE_WB_barrier) \
    OUT(EXE_WB_exit) \
    OUT(EXE_WB_jump) \
    OUT(EXE_WB_diverge) \
    OUT(EXE_WB_reconv) \
    OUT(EXE_WB_nextPC) \
    OUT(EXE_WB_targetPC) \
    OUT(EXE_WB_reconvPC) \
    OUT(EXE_WB_dstClass) \
    OUT(EXE_WB_dstReg) \
    OUT(EXE_WB_data)

class SM_Execution_Unit : public sc_core::sc_module {
public:
    SM_EXECUTION_UNIT_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Execution_Unit);
    explicit SM_Execution_Unit(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_EXECUTION_UNIT_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
