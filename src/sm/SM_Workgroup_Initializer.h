// Accepts workgroups offered by the task dispatcher, allocates their
// slot, warps, register rows and local memory, starts one warp per cycle and
// reports finished workgroups.
#ifndef SM_WORKGROUP_INITIALIZER_H
#define SM_WORKGROUP_INITIALIZER_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_WORKGROUP_INITIALIZER_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(valid) \
    IN(wginfo_base) \
    IN(cwgSize_x) \
    IN(cwgSize_y) \
    IN(cwgSize_z) \
    IN(grid_initPC) \
    IN(grid_kernarg_addr) \
    IN(LM_required) \
    IN(Sreg_num) \
    IN(Dreg_num) \
    IN(Qreg_num) \
    IN(WB_exit) \
    IN(WB_warp) \
    OUT(SM_dispatch_fail) \
    OUT(SM_busy) \
    OUT(WG_finish_o) \
    OUT(wginfo_base_o) \
    OUT(warp_valid) \
    OUT(warp_WGslot) \
    OUT(init_warpID) \
    OUT(oldest_warpID) \
    OUT(oldest_WGslot) \
    OUT(regInit_valid) \
    OUT(regInit_kind) \
    OUT(regInit_data) \
    OUT(init_Qbase) \
    OUT(init_Dbase) \
    OUT(init_Sbase) \
    OUT(init_valid) \
    OUT(init_PC) \
    OUT(init_stackValid) \
    OUT(init_mask)

class SM_Workgroup_Initializer : public sc_core::sc_module {
public:
    SM_WORKGROUP_INITIALIZER_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Workgroup_Initializer);
    explicit SM_Workgroup_Initializer(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_WORKGROUP_INITIALIZER_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();
};

#endif
