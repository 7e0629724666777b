// Routes register-bank answers to the collector entries. Purely
// combinational: no clock, no reset.
#ifndef SM_REGISTER_CROSSBAR_H
#define SM_REGISTER_CROSSBAR_H

#include <cstdint>
#include <systemc>

#include "sm/wiring/SM_Port_Helpers.h"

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

    static constexpr unsigned ENTRIES = 10;  // collector entries
    static constexpr unsigned BANK_NUM = 8;
    static constexpr unsigned LANES = 32;

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration. The crossbar carries it but does not read it.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Register_Crossbar);
    explicit SM_Register_Crossbar(sc_core::sc_module_name name);

    // The crossbar's inputs are written only by the register banks. In an
    // SM the banks announce every change of their answers on this event,
    // notified in the delta in which they write, so that it fires in the
    // delta the new answers are seen in: the crossbar routes then, once,
    // instead of following its 330 input signals, which need no event of
    // their own. Without the announcement (a test bench that drives the
    // answers itself) it follows every input. Say so during elaboration.
    sc_core::sc_event* answersAnnounced() { return answers_.claim(); }

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_REGISTER_CROSSBAR_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Passes each bank answer to the collector entry named by its tag: per
    // entry the lowest answering source wins (data banks 0 to 7, then the
    // condition bank, then the special bank).
    void method_crossbar();
    void route();
    void before_end_of_elaboration() override;
    // The answer lanes, read in place (see view_t).
    void end_of_elaboration() override;
    sm_ports::view_t<decltype(DResp_data)> dData_;
    sm_ports::FlagsIn<LANES> cData_;  // CResp_data as a mask
    sm_ports::view_t<decltype(SResp_data)> sData_;
    sm_ports::LaneOut regData_[ENTRIES];  // the entries' lanes, a row at a time

    sm_ports::Announcement answers_{"answersChanged"};

    // Values last driven on the outputs, so that unchanged ones are not
    // rewritten.
    bool valid_[ENTRIES] = {};
};

#endif
