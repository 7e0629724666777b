// Small pieces shared by the front-end block testbenches: a clocked test
// process over the block harness, and capture of standard output.
#ifndef TESTS_SM_FE1_BENCH_H
#define TESTS_SM_FE1_BENCH_H

#include <iostream>
#include <sstream>
#include <string>

#include <systemc>

#include "support/SM_Block_Harness.h"
#include "support/sc_check.h"

// Runs `body` once as a thread on the harness clock, then stops the run.
// Inside the body, tick() waits for the next rising edge: values written
// before a tick are seen by the blocks at that edge, and what the blocks
// write at an edge is read after the following tick.
class Fe1Bench : public sc_core::sc_module {
public:
    SM_Block_Harness& h;
    SC_HAS_PROCESS(Fe1Bench);
    Fe1Bench(sc_core::sc_module_name name, SM_Block_Harness& harness, void (*body)(Fe1Bench&))
        : sc_core::sc_module(name), h(harness), body_(body) {
        SC_THREAD(run);
        sensitive << h.clk.posedge_event();
        dont_initialize();
    }
    void tick(unsigned n = 1) {
        for (unsigned i = 0; i < n; ++i) wait();
    }
    // Reset for two edges; the blocks are idle after the returned edge.
    void reset() {
        h.rst.write(true);
        tick(2);
        h.rst.write(false);
        tick();
    }

private:
    void run() {
        body_(*this);
        sc_core::sc_stop();
    }
    void (*body_)(Fe1Bench&);
};

// Collects what is written to std::cout while it lives.
class CoutCapture {
public:
    CoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(old_); }
    std::string text() const { return buf_.str(); }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

private:
    std::ostringstream buf_;
    std::streambuf* old_;
};

#endif
