// One signal for each edge port of an SM except its clock and reset: what a
// parent binds an SM_Top_Module's edge to. A module only to give the signals
// names of their own ("<name>.valid", ...).
#ifndef SM_EDGE_SIGNALS_H
#define SM_EDGE_SIGNALS_H

#include "sm/wiring/SM_Port_Helpers.h"
#include "sm/SM_Top_Module.h"

struct SM_Edge_Signals : public sc_core::sc_module {
    explicit SM_Edge_Signals(sc_core::sc_module_name name) : sc_core::sc_module(name) {}

    SM_WIRE_BATCH
    SM_EDGE_INPUTS(SM_EDGE_SIGNAL)
    SM_EDGE_OUTPUTS(SM_EDGE_SIGNAL)

    // Binds every edge port of `sm` but clk and rst to the signal of its name.
    void bindTo(SM_Top_Module& sm) {
        SM_Edge_Signals& wires = *this;
#define SM_BIND_EDGE(name, type) ::sm_ports::bindAll(sm.name, wires.name);
        SM_EDGE_INPUTS(SM_BIND_EDGE)
        SM_EDGE_OUTPUTS(SM_BIND_EDGE)
#undef SM_BIND_EDGE
    }
};

#endif
