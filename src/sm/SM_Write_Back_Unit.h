// Orders the results of both execution paths and writes one register per
// cycle back.
#ifndef SM_WRITE_BACK_UNIT_H
#define SM_WRITE_BACK_UNIT_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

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

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
