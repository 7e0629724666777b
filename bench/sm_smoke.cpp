// Smoke run and speed figure of the SM assembly: eight SMs on one clock,
// two cycles of reset, then N cycles (default 100,000); prints the simulated
// cycles per second of wall time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <systemc>

#include "sm/SM_Edge_Signals.h"
#include "sm/SM_Top_Module.h"

using namespace sc_core;

int sc_main(int argc, char* argv[]) {
    long cycles = argc > 1 ? std::atol(argv[1]) : 100000;
    if (cycles <= 0) cycles = 100000;
    const double periodNs = 0.833;

    auto t0 = std::chrono::steady_clock::now();
    sc_clock clk("clk", periodNs, SC_NS, 0.5, 0, SC_NS, true);
    sc_signal<bool> rst("rst");
    for (int s = 0; s < 8; ++s) {
        auto* sm = new SM_Top_Module(("u_SM" + std::to_string(s)).c_str());
        sm->clk(clk);
        sm->rst(rst);
        auto* edge = new SM_Edge_Signals(("edge" + std::to_string(s)).c_str());
        edge->bindTo(*sm);
        sm->setSMIndex(s);
    }
    rst.write(true);
    sc_start(sc_time(periodNs * 2, SC_NS));
    rst.write(false);
    auto t1 = std::chrono::steady_clock::now();
    sc_start(sc_time(periodNs * cycles, SC_NS));
    auto t2 = std::chrono::steady_clock::now();

    double build = std::chrono::duration<double>(t1 - t0).count();
    double run = std::chrono::duration<double>(t2 - t1).count();
    std::printf("[Smoke] 8 SMs built and reset in %.3f s\n", build);
    std::printf("[Smoke] %ld cycles in %.3f s: %.0f cycles/s\n", cycles, run, cycles / run);
    return 0;
}
