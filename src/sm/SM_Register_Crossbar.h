// Routes register-bank answers to the collector entries. Purely
// combinational: no clock, no reset.
#ifndef SM_REGISTER_CROSSBAR_H
#define SM_REGISTER_CROSSBAR_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_REGISTER_CROSSBAR_PORTS(IN, OUT) \
    IN(DResp_valid) \
    IN(DResp_tag) \
    IN(DResp_data) \
    IN(CResp_valid) \
    IN(CResp_tag) \
    IN(CResp_data) \
    IN(SResp_valid) \
    IN(SResp_tag) \
    IN(SResp_data) \
    OUT(reg_valid) \
    OUT(reg_data)

class SM_Register_Crossbar : public sc_core::sc_module {
public:
    SM_REGISTER_CROSSBAR_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Register_Crossbar);
    explicit SM_Register_Crossbar(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_REGISTER_CROSSBAR_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value once at start.
    void method_reset();
    void resetOutputs();
};

#endif
