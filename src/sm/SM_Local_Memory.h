// The SM's local (group-segment) memory.
#ifndef SM_LOCAL_MEMORY_H
#define SM_LOCAL_MEMORY_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_LOCAL_MEMORY_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(lmReq_valid) \
    IN(lmReq_write) \
    IN(lmReq_idx) \
    IN(lmReq_lane) \
    IN(lmReq_line) \
    IN(lmReq_byteEn) \
    IN(lmReq_data) \
    OUT(lmRsp_valid) \
    OUT(lmRsp_idx) \
    OUT(lmRsp_lane) \
    OUT(lmRsp_data)

class SM_Local_Memory : public sc_core::sc_module {
public:
    SM_LOCAL_MEMORY_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Local_Memory);
    explicit SM_Local_Memory(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_LOCAL_MEMORY_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
