// Sends one ready collector entry per cycle to each execution path.
#ifndef SM_WARP_DISPATCHER_H
#define SM_WARP_DISPATCHER_H

#include <cstdint>
#include <systemc>

#include "common/Edge_Sleep.h"

#include "sm/wiring/SM_Port_Helpers.h"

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

    // The entries' ready flags and warps (OC_entryReady, OC_entryWarp) are
    // written by the collector alone. In an SM it announces every change
    // of them on these events (entries 0 to 3, entries 4 to 9), notified
    // in the delta in which it writes, so that each side follows one event
    // instead of its entries' wires, which need no event of their own.
    // Without the announcements (a test bench that drives the entries
    // itself) each side follows the wires. Say so during elaboration.
    sc_core::sc_event* exeEntriesAnnounced() { return exeEntries_.claim(); }
    sc_core::sc_event* lsuEntriesAnnounced() { return lsuEntries_.claim(); }

private:
    void before_end_of_elaboration() override;
    sm_ports::Announcement exeEntries_{"exeEntriesChanged"};
    sm_ports::Announcement lsuEntries_{"lsuEntriesChanged"};

    // Round-robin pointers: the first entry each side looks at. The load/store
    // pointer counts 0 to 5 within collector entries 4 to 9.
    sc_core::sc_signal<sc_dt::sc_uint<2>> EXE_rrPtr;
    sc_core::sc_signal<sc_dt::sc_uint<3>> LSU_rrPtr;

    // Values last written to the outputs, so that unchanged outputs are not
    // rewritten.
    struct SideOut {
        bool stall = false;
        bool valid = false;
        unsigned entry = 0;
        unsigned warp = 0;
    };
    SideOut exeOut_;
    SideOut lsuOut_;

    // Combinational choice of the execution-unit entry (0 to 3) and of the
    // load/store entry (4 to 9) handed over at the next edge.
    void method_EXEdispatch();
    void method_LSUdispatch();
    // Moves each pointer past the entry dispatched in the cycle that ends.
    void thread_updateRegs();
    Edge_Sleep sleep_;

    bool findEXEReady(unsigned& entry);
    bool findLSUReady(unsigned& entry);
    void resetRegs();
};

#endif
