// Collector entries that gather the operands of issued instructions and
// send them to the execution and load/store units.
#ifndef SM_OPERAND_COLLECT_UNIT_H
#define SM_OPERAND_COLLECT_UNIT_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_OPERAND_COLLECT_UNIT_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(IS_valid) \
    IN(IS_warp) \
    IN(IS_PC) \
    IN(IS_isMem) \
    IN(IS_ldNoSeg) \
    IN(IS_opcode) \
    IN(IS_pack) \
    IN(IS_opType) \
    IN(IS_srcType) \
    IN(IS_dstType) \
    IN(IS_round) \
    IN(IS_sat) \
    IN(IS_ftz) \
    IN(IS_condMode) \
    IN(IS_srcKind) \
    IN(IS_srcClass) \
    IN(IS_srcImm) \
    IN(IS_dstClass) \
    IN(IS_dstReg) \
    IN(reg_valid) \
    IN(reg_data) \
    IN(WD_EXEstall) \
    IN(WD_LSUstall) \
    IN(WD_EXEvalid) \
    IN(WD_LSUvalid) \
    IN(WD_EXEentry) \
    IN(WD_LSUentry) \
    OUT(OC_EXE_valid) \
    OUT(OC_EXE_warp) \
    OUT(OC_EXE_PC) \
    OUT(OC_EXE_opcode) \
    OUT(OC_EXE_pack) \
    OUT(OC_EXE_opType) \
    OUT(OC_EXE_srcType) \
    OUT(OC_EXE_dstType) \
    OUT(OC_EXE_round) \
    OUT(OC_EXE_sat) \
    OUT(OC_EXE_ftz) \
    OUT(OC_EXE_laneValid) \
    OUT(OC_EXE_srcData) \
    OUT(OC_EXE_dstClass) \
    OUT(OC_EXE_dstReg) \
    OUT(OC_LSU_valid) \
    OUT(OC_LSU_ldNoSeg) \
    OUT(OC_LSU_warp) \
    OUT(OC_LSU_PC) \
    OUT(OC_LSU_opcode) \
    OUT(OC_LSU_srcType) \
    OUT(OC_LSU_dstType) \
    OUT(OC_LSU_laneValid) \
    OUT(OC_LSU_srcData) \
    OUT(OC_LSU_dstClass) \
    OUT(OC_LSU_dstReg) \
    OUT(OC_EXEfull) \
    OUT(OC_LSUfull) \
    OUT(OC_entryReady) \
    OUT(OC_entryWarp)

class SM_Operand_Collect_Unit : public sc_core::sc_module {
public:
    SM_OPERAND_COLLECT_UNIT_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Operand_Collect_Unit);
    explicit SM_Operand_Collect_Unit(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_OPERAND_COLLECT_UNIT_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
