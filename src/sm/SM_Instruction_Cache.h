// Two-way instruction cache between the fetch unit and the SM's
// instruction channel.
#ifndef SM_INSTRUCTION_CACHE_H
#define SM_INSTRUCTION_CACHE_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_INSTRUCTION_CACHE_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(IF_req) \
    IN(IF_reqAddr) \
    IN(inst_respValid) \
    IN(inst_respData) \
    OUT(IC_busy) \
    OUT(IC_valid) \
    OUT(IC_addr) \
    OUT(IC_data) \
    OUT(inst_reqValid) \
    OUT(inst_reqAddr) \
    OUT(inst_reqLen)

class SM_Instruction_Cache : public sc_core::sc_module {
public:
    SM_INSTRUCTION_CACHE_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Instruction_Cache);
    explicit SM_Instruction_Cache(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_INSTRUCTION_CACHE_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
