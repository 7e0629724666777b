// Load/store table, address routing and the load-address prefetcher.
#ifndef SM_LOAD_STORE_UNIT_H
#define SM_LOAD_STORE_UNIT_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_LOAD_STORE_UNIT_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(warp_valid) \
    IN(warp_WGslot) \
    IN(oldest_WGslot) \
    IN(oldest_warpID) \
    IN(OC_LSU_valid) \
    IN(OC_LSU_ldNoSeg) \
    IN(OC_LSU_warp) \
    IN(OC_LSU_PC) \
    IN(OC_LSU_opcode) \
    IN(OC_LSU_srcType) \
    IN(OC_LSU_dstType) \
    IN(OC_LSU_laneValid) \
    IN(OC_LSU_srcData) \
    IN(OC_LSU_dstClass) \
    IN(OC_LSU_dstReg) \
    IN(SIMT_LSUmask) \
    IN(lmRsp_valid) \
    IN(lmRsp_idx) \
    IN(lmRsp_lane) \
    IN(lmRsp_data) \
    IN(dcRsp_valid) \
    IN(dc_busy) \
    IN(dc_merged) \
    IN(dcRsp_idx) \
    IN(dcRsp_lane) \
    IN(dcRsp_data) \
    IN(wg_respValid) \
    IN(wg_busy) \
    IN(wg_respTag) \
    IN(wg_respData) \
    IN(WB_LSUstall) \
    OUT(lmReq_valid) \
    OUT(lmReq_write) \
    OUT(lmReq_idx) \
    OUT(lmReq_lane) \
    OUT(lmReq_line) \
    OUT(lmReq_byteEn) \
    OUT(lmReq_data) \
    OUT(dcReq_valid) \
    OUT(dcReq_write) \
    OUT(dcReq_idx) \
    OUT(dcReq_lane) \
    OUT(dcReq_addr) \
    OUT(dcReq_byteEn) \
    OUT(dcReq_data) \
    OUT(wg_reqValid) \
    OUT(wg_reqWrite) \
    OUT(wg_reqTag) \
    OUT(wg_reqAddr) \
    OUT(wg_reqByteEn) \
    OUT(wg_reqData) \
    OUT(LSU_full) \
    OUT(LSU_WB_valid) \
    OUT(LSU_WB_warp) \
    OUT(LSU_WB_mask) \
    OUT(LSU_WB_dstClass) \
    OUT(LSU_WB_dstReg) \
    OUT(LSU_WB_data) \
    OUT(PF_valid) \
    OUT(PF_warp) \
    OUT(PF_warpStatus)

class SM_Load_Store_Unit : public sc_core::sc_module {
public:
    SM_LOAD_STORE_UNIT_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Load_Store_Unit);
    explicit SM_Load_Store_Unit(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_LOAD_STORE_UNIT_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
