#include "sm/front_end/SM_Warp_Dispatcher.h"

#include "common/general_module.h"

namespace {
constexpr unsigned kExeEntries = 4;  // collector entries 0 to 3
constexpr unsigned kLsuEntries = 6;  // collector entries 4 to 9
constexpr unsigned kLsuFirst = 4;
}  // namespace

SM_Warp_Dispatcher::SM_Warp_Dispatcher(sc_core::sc_module_name name)
    : sc_core::sc_module(name), EXE_rrPtr("EXE_rrPtr"), LSU_rrPtr("LSU_rrPtr") {}

// The processes are made once the SM has said whether the entries are
// announced.
void SM_Warp_Dispatcher::before_end_of_elaboration() {
    SC_METHOD(method_EXEdispatch);
    sensitive << EXE_busy << EXE_rrPtr;
    if (exeEntries_.claimed())
        sensitive << exeEntries_.event();
    else
        for (unsigned i = 0; i < kExeEntries; ++i) sensitive << OC_entryReady[i] << OC_entryWarp[i];

    SC_METHOD(method_LSUdispatch);
    sensitive << LSU_full << LSU_rrPtr;
    if (lsuEntries_.claimed())
        sensitive << lsuEntries_.event();
    else
        for (unsigned i = 0; i < kLsuEntries; ++i)
            sensitive << OC_entryReady[kLsuFirst + i] << OC_entryWarp[kLsuFirst + i];

    SC_METHOD(thread_updateRegs);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

bool SM_Warp_Dispatcher::findEXEReady(unsigned& entry) {
    bool ready[kExeEntries];
    for (unsigned i = 0; i < kExeEntries; ++i) ready[i] = OC_entryReady[i].read();
    return roundRobin(entry, ready, EXE_rrPtr.read().to_uint(), kExeEntries);
}

bool SM_Warp_Dispatcher::findLSUReady(unsigned& entry) {
    bool ready[kLsuEntries];
    for (unsigned i = 0; i < kLsuEntries; ++i) ready[i] = OC_entryReady[kLsuFirst + i].read();
    return roundRobin(entry, ready, LSU_rrPtr.read().to_uint(), kLsuEntries);
}

void SM_Warp_Dispatcher::method_EXEdispatch() {
    SideOut next;
    if (EXE_busy.read()) {
        // The execution unit cannot take an instruction: hold the side.
        next.stall = true;
    } else {
        unsigned e = 0;
        if (findEXEReady(e)) {
            next.valid = true;
            next.entry = e;
            next.warp = OC_entryWarp[e].read().to_uint();
        }
    }
    if (next.stall != exeOut_.stall) WD_EXEstall.write(next.stall);
    if (next.valid != exeOut_.valid) WD_EXEvalid.write(next.valid);
    if (next.entry != exeOut_.entry) WD_EXEentry.write(next.entry);
    if (next.warp != exeOut_.warp) WD_EXEwarp.write(next.warp);
    exeOut_ = next;
}

void SM_Warp_Dispatcher::method_LSUdispatch() {
    SideOut next;
    if (LSU_full.read()) {
        next.stall = true;
    } else {
        unsigned n = 0;
        if (findLSUReady(n)) {
            next.valid = true;
            next.entry = n;
            next.warp = OC_entryWarp[kLsuFirst + n].read().to_uint();
        }
    }
    if (next.stall != lsuOut_.stall) WD_LSUstall.write(next.stall);
    if (next.valid != lsuOut_.valid) WD_LSUvalid.write(next.valid);
    if (next.entry != lsuOut_.entry) WD_LSUentry.write(next.entry);
    if (next.warp != lsuOut_.warp) WD_LSUwarp.write(next.warp);
    lsuOut_ = next;
}

void SM_Warp_Dispatcher::thread_updateRegs() {
    if (sleep_.wokeBetweenEdges(clk, rst)) return;
    if (rst.read()) {
        resetRegs();
    } else {
        // The outputs still hold the decision of the cycle now ending.
        if (WD_EXEvalid.read()) EXE_rrPtr.write((WD_EXEentry.read().to_uint() + 1) & 3u);
        if (WD_LSUvalid.read())
            LSU_rrPtr.write((WD_LSUentry.read().to_uint() + 1) % kLsuEntries);
    }
    // With no dispatch on the outputs the next edges change nothing: sleep
    // until one appears (or reset), then take the edge after it as ever.
    // A wake-up at a clock edge's own delta is that edge.
    if (!rst.read() && !WD_EXEvalid.read() && !WD_LSUvalid.read())
        sleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= WD_EXEvalid.posedge_event();
            wake |= WD_LSUvalid.posedge_event();
            wake |= rst.posedge_event();
        });
}

void SM_Warp_Dispatcher::resetRegs() {
    EXE_rrPtr.write(0);
    LSU_rrPtr.write(0);
}
