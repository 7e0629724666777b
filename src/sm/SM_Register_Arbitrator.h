// Arbitrates the register-bank ports between operand reads, write-backs
// and warp start-up writes.
#ifndef SM_REGISTER_ARBITRATOR_H
#define SM_REGISTER_ARBITRATOR_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_REGISTER_ARBITRATOR_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(regInit_valid) \
    IN(regInit_kind) \
    IN(regInit_data) \
    IN(warp_WGslot) \
    IN(init_warpID) \
    IN(init_Qbase) \
    IN(init_Dbase) \
    IN(init_Sbase) \
    IN(IS_valid) \
    IN(IS_warp) \
    IN(IS_isMem) \
    IN(IS_pack) \
    IN(IS_condMode) \
    IN(IS_condReg) \
    IN(IS_srcKind) \
    IN(IS_srcClass) \
    IN(IS_srcReg) \
    IN(WB_warp) \
    IN(WB_mask) \
    IN(WB_dstClass) \
    IN(WB_dstReg) \
    IN(WB_data) \
    OUT(DReq_valid) \
    OUT(DReq_write) \
    OUT(DReq_wide) \
    OUT(DReq_tag) \
    OUT(DReq_hi) \
    OUT(DReq_row) \
    OUT(DReq_mask) \
    OUT(DReq_data) \
    OUT(CReq_valid) \
    OUT(CReq_write) \
    OUT(CReq_tag) \
    OUT(CReq_warpID) \
    OUT(CReq_reg) \
    OUT(CReq_mask) \
    OUT(CReq_data) \
    OUT(SReq_valid) \
    OUT(SReq_write) \
    OUT(SReq_tag) \
    OUT(SReq_warpID) \
    OUT(SReq_slot) \
    OUT(SReq_reg) \
    OUT(SReq_data) \
    OUT(RA_srcUsedC) \
    OUT(RA_srcUsedS) \
    OUT(RA_srcUsedD)

class SM_Register_Arbitrator : public sc_core::sc_module {
public:
    SM_REGISTER_ARBITRATOR_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Register_Arbitrator);
    explicit SM_Register_Arbitrator(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_REGISTER_ARBITRATOR_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
