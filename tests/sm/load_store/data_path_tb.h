// Clocked script driver for the testbenches of the load/store path blocks
// (local memory, write-back unit, data cache): one thread that runs a
// scenario edge by edge against the block harness, standing in for the
// blocks that drive the wires under test, then stops the simulation.
//
// At each rising edge the script writes the wires a clocked neighbour would
// write at that edge; before settle() it reads what a clocked neighbour
// samples at that edge, after settle() what the block wrote at it.
#ifndef TESTS_SM_DATA_PATH_TB_H
#define TESTS_SM_DATA_PATH_TB_H

#include <functional>
#include <iostream>
#include <string>

#include <systemc>

#include "support/SM_Block_Harness.h"
#include "support/sc_check.h"

class DataPathDriver : public sc_core::sc_module {
public:
    SC_HAS_PROCESS(DataPathDriver);
    DataPathDriver(sc_core::sc_module_name name, SM_Block_Harness& harness,
                   std::function<void()> script)
        : sc_core::sc_module(name), h(harness), script_(std::move(script)) {
        SC_THREAD(run);
        sensitive << h.clk.posedge_event();
        dont_initialize();
    }

    SM_Block_Harness& h;

    // Waits for the next rising edge (n times).
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            sc_core::sc_module::wait();
            ++edges_;
        }
    }

    // Waits one delta cycle: what the blocks wrote at this edge is visible.
    void settle() { sc_core::sc_module::wait(sc_core::SC_ZERO_TIME); }

    // Rising edges seen so far; the first edge is number 0.
    long edge() const { return edges_; }

private:
    void run() {
        script_();
        sc_core::sc_stop();
    }

    std::function<void()> script_;
    long edges_ = 0;
};

// Runs the simulation until the script stops it and returns the exit status.
inline int runDataPathScript() {
    sc_core::sc_start();
    return sc_check::finish();
}

// Prints the name of a group of cases, so that a failure can be placed.
inline void dpSection(const std::string& name) { std::cout << "-- " << name << std::endl; }

#endif
