// Chooses one warp per cycle and hands the instruction word at its
// fetch address to the decoder; requests instruction lines from the cache.
#ifndef SM_INSTRUCTION_FETCH_UNIT_H
#define SM_INSTRUCTION_FETCH_UNIT_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_INSTRUCTION_FETCH_UNIT_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(init_valid) \
    IN(init_warpID) \
    IN(init_PC) \
    IN(oldest_warpID) \
    IN(IB_freeSlot) \
    IN(WS_issueValid) \
    IN(WS_issueWarp) \
    IN(WB_exit) \
    IN(WB_jump) \
    IN(WB_warp) \
    IN(WB_targetPC) \
    IN(IC_busy) \
    IN(IC_valid) \
    IN(IC_addr) \
    IN(IC_data) \
    IN(PF_valid) \
    IN(PF_warp) \
    IN(PF_warpStatus) \
    OUT(IF_valid) \
    OUT(IF_warp) \
    OUT(IF_PC) \
    OUT(IF_inst) \
    OUT(IF_req) \
    OUT(IF_reqAddr)

class SM_Instruction_Fetch_Unit : public sc_core::sc_module {
public:
    SM_INSTRUCTION_FETCH_UNIT_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Instruction_Fetch_Unit);
    explicit SM_Instruction_Fetch_Unit(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_INSTRUCTION_FETCH_UNIT_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
