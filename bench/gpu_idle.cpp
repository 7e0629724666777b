// Speed figure of the whole model with no kernel: the GPU (dispatcher, eight
// SMs, memory system) on its clock, two cycles of reset, then N cycles
// (default 100,000). Prints the resident memory after elaboration and the
// simulated cycles per second of wall time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <systemc>

#include "gpu/GPU.h"

using namespace sc_core;

namespace {
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}
}  // namespace

int sc_main(int argc, char* argv[]) {
    long cycles = argc > 1 ? std::atol(argv[1]) : 100000;
    if (cycles <= 0) cycles = 100000;
    const double periodNs = 0.833;

    auto t0 = std::chrono::steady_clock::now();
    sc_clock clk("clock", periodNs, SC_NS, 0.5, 0, SC_NS, true);
    sc_signal<bool> rst("rst");
    GPU* gpu = new GPU("GPU");
    gpu->rst(rst);
    gpu->clk(clk);
    rst.write(true);
    sc_start(sc_time(periodNs * 2, SC_NS));
    rst.write(false);
    auto t1 = std::chrono::steady_clock::now();
    long rss = residentKiB();
    sc_start(sc_time(periodNs * cycles, SC_NS));
    auto t2 = std::chrono::steady_clock::now();

    double build = std::chrono::duration<double>(t1 - t0).count();
    double run = std::chrono::duration<double>(t2 - t1).count();
    std::printf("[Bench] GPU built and reset in %.3f s, resident %.1f MiB\n", build, rss / 1024.0);
    std::printf("[Bench] %ld idle cycles in %.3f s: %.0f cycles/s\n", cycles, run, cycles / run);
    return 0;
}
