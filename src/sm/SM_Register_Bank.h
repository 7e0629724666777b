// The banked register file with its condition and special registers.
#ifndef SM_REGISTER_BANK_H
#define SM_REGISTER_BANK_H

#include <cstdint>
#include <systemc>

#include "gpu/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_REGISTER_BANK_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(DReq_valid) \
    IN(DReq_write) \
    IN(DReq_wide) \
    IN(DReq_tag) \
    IN(DReq_hi) \
    IN(DReq_row) \
    IN(DReq_mask) \
    IN(DReq_data) \
    IN(CReq_valid) \
    IN(CReq_write) \
    IN(CReq_tag) \
    IN(CReq_warpID) \
    IN(CReq_reg) \
    IN(CReq_mask) \
    IN(CReq_data) \
    IN(SReq_valid) \
    IN(SReq_write) \
    IN(SReq_tag) \
    IN(SReq_warpID) \
    IN(SReq_slot) \
    IN(SReq_reg) \
    IN(SReq_data) \
    OUT(DResp_valid) \
    OUT(DResp_tag) \
    OUT(DResp_data) \
    OUT(CResp_valid) \
    OUT(CResp_tag) \
    OUT(CResp_data) \
    OUT(SResp_valid) \
    OUT(SResp_tag) \
    OUT(SResp_data)

class SM_Register_Bank : public sc_core::sc_module {
public:
    SM_REGISTER_BANK_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    // Loads the SM's index into its SM-index special register.
    void setSMID(uint32_t id);

    SC_HAS_PROCESS(SM_Register_Bank);
    explicit SM_Register_Bank(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_REGISTER_BANK_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Drives every output to its idle value at start and whenever reset rises.
    void thread_reset();
    void resetOutputs();

    uint32_t smIndex_ = 0;
};

#endif
