// Sends one ready collector entry per cycle to each execution path.
#ifndef SM_WARP_DISPATCHER_H
#define SM_WARP_DISPATCHER_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_WARP_DISPATCHER_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(OC_entryReady) \
    IN(OC_entryWarp) \
    IN(EXE_busy) \
    IN(LSU_full) \
    OUT(WD_EXEstall) \
    OUT(WD_LSUstall) \
    OUT(WD_EXEvalid) \
    OUT(WD_LSUvalid) \
    OUT(WD_EXEentry) \
    OUT(WD_LSUentry) \
    OUT(WD_EXEwarp) \
    OUT(WD_LSUwarp)

class SM_Warp_Dispatcher : public sc_core::sc_module {
public:
    SM_WARP_DISPATCHER_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Warp_Dispatcher);
    explicit SM_Warp_Dispatcher(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_WARP_DISPATCHER_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
