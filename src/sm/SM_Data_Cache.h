// Data cache of the global window with its MSHRs.
#ifndef SM_DATA_CACHE_H
#define SM_DATA_CACHE_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_DATA_CACHE_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(flush) \
    IN(dcReq_valid) \
    IN(dcReq_write) \
    IN(dcReq_idx) \
    IN(dcReq_lane) \
    IN(dcReq_addr) \
    IN(dcReq_byteEn) \
    IN(dcReq_data) \
    IN(mem_respValid) \
    IN(mem_busy) \
    IN(mem_respIdx) \
    IN(mem_respData) \
    OUT(flush_ok) \
    OUT(dcRsp_valid) \
    OUT(dc_busy) \
    OUT(dc_merged) \
    OUT(dcRsp_idx) \
    OUT(dcRsp_lane) \
    OUT(dcRsp_data) \
    OUT(mem_reqValid) \
    OUT(mem_reqWrite) \
    OUT(mem_reqIdx) \
    OUT(mem_reqAddr) \
    OUT(mem_reqByteEn) \
    OUT(mem_reqData)

class SM_Data_Cache : public sc_core::sc_module {
public:
    SM_DATA_CACHE_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Data_Cache);
    explicit SM_Data_Cache(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_DATA_CACHE_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
