// Small clocked driver for block testbenches (front end, operand delivery):
// a module whose one thread runs a scripted scenario, edge by edge, against
// the block harness, then stops the simulation.
#ifndef TESTS_SUPPORT_SCRIPT_DRIVER_H
#define TESTS_SUPPORT_SCRIPT_DRIVER_H

#include <functional>
#include <iostream>
#include <string>

#include <systemc>

#include "support/SM_Block_Harness.h"
#include "support/sc_check.h"

class ScriptDriver : public sc_core::sc_module {
public:
    SC_HAS_PROCESS(ScriptDriver);
    ScriptDriver(sc_core::sc_module_name name, SM_Block_Harness& harness,
                 std::function<void()> script)
        : sc_core::sc_module(name), h(harness), script_(std::move(script)) {
        SC_THREAD(run);
        sensitive << h.clk.posedge_event();
        dont_initialize();
    }

    SM_Block_Harness& h;

    // Waits for the next rising edge (n times).
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) wait();
    }

    // Waits one delta cycle: values written by the blocks at this edge
    // become visible.
    void settle() { sc_core::sc_module::wait(sc_core::SC_ZERO_TIME); }

    // Rising edges seen so far; the first edge is number 0.
    long edge() const { return edges_; }

private:
    void run() {
        script_();
        sc_core::sc_stop();
    }
    void wait() {
        sc_core::sc_module::wait();
        ++edges_;
    }

    std::function<void()> script_;
    long edges_ = 0;
};

// Runs the simulation until the script stops it and returns the exit status.
inline int runScript() {
    sc_core::sc_start();
    return sc_check::finish();
}

// Prints the name of a group of cases, so that a failure can be placed.
inline void section(const std::string& name) { std::cout << "-- " << name << std::endl; }

#endif
