// Per-warp reconvergence stack: active masks and reconvergence PCs.
#ifndef SM_SIMT_STACK_H
#define SM_SIMT_STACK_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_SIMT_STACK_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(init_stackValid) \
    IN(init_warpID) \
    IN(init_mask) \
    IN(WD_EXEstall) \
    IN(WD_LSUstall) \
    IN(WD_EXEvalid) \
    IN(WD_LSUvalid) \
    IN(WD_EXEwarp) \
    IN(WD_LSUwarp) \
    IN(WB_diverge) \
    IN(WB_reconv) \
    IN(WB_warp) \
    IN(WB_nextPC) \
    IN(WB_targetPC) \
    IN(WB_reconvPC) \
    IN(WB_mask) \
    OUT(SIMT_diverged) \
    OUT(SIMT_nextPC) \
    OUT(SIMT_RPC) \
    OUT(SIMT_EXEmask) \
    OUT(SIMT_LSUmask)

class SM_SIMT_Stack : public sc_core::sc_module {
public:
    SM_SIMT_STACK_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_SIMT_Stack);
    explicit SM_SIMT_Stack(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_SIMT_STACK_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
