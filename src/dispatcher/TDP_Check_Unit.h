// Passes the packet senders' end-of-kernel flush requests on to the SMs: SM
// s is asked to flush only while some sender is busy and every busy sender
// asks for it. Combinational.
#ifndef DISPATCHER_TDP_CHECK_UNIT_H
#define DISPATCHER_TDP_CHECK_UNIT_H

#include <systemc>

#include "dispatcher/TDP_Defs.h"

class TDP_Check_Unit : public sc_core::sc_module {
public:
    sc_core::sc_in<bool> flush_i[TDP_NUM_SM][NUM_PS];
    sc_core::sc_out<bool> flush_o[TDP_NUM_SM];
    sc_core::sc_in<bool> PS_busy[NUM_PS];

    SC_HAS_PROCESS(TDP_Check_Unit);
    explicit TDP_Check_Unit(sc_core::sc_module_name name);

    void run();
};

#endif
