/*
 * Recomputes all eight flush outputs whenever a flush request or busy flag changes.
 */
#include "dispatcher/TDP_Check_Unit.h"

using namespace sc_core;

TDP_Check_Unit::TDP_Check_Unit(sc_module_name name) : sc_module(name) {
    SC_METHOD(run);
    for (int s = 0; s < TDP_NUM_SM; ++s)
        for (int p = 0; p < NUM_PS; ++p) sensitive << flush_i[s][p];
    for (int p = 0; p < NUM_PS; ++p) sensitive << PS_busy[p];
}

void TDP_Check_Unit::run() {
    bool any_busy = false;
    for (int p = 0; p < NUM_PS; ++p) any_busy = any_busy || PS_busy[p].read();
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        bool f = any_busy;
        // Example: with only sender 0 busy and requesting SM 2, flush_o[2] is 1.
        for (int p = 0; p < NUM_PS && f; ++p)
            if (PS_busy[p].read() && !flush_i[s][p].read()) f = false;
        flush_o[s].write(f);
    }
}
