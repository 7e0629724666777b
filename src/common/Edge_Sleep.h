// Clocked blocks of the SM run as SystemC methods woken by the rising clock
// edge and by reset's rising edge: one activation per edge, no thread stack
// to switch to. A block with nothing to do may sleep instead: it is woken by
// the few events that could give it work (a valid rising, reset) and then
// acts at the next edge, or at once when the wake-up falls on a clock edge's
// own delta or on reset. Its idle edges would have changed nothing, so every
// edge produces what it would have produced had the block run at each one.
// These clocked processes keep the thread_ names of the blocks' clocked
// processes, though SystemC runs them as methods.
//
//   void Block::thread_step() {
//       if (sleep_.wokeBetweenEdges(clk, rst)) return;  // act at the next edge
//       ...the edge's work...
//       if (idle) sleep_.sleep([&](auto& wake) { wake |= x.posedge_event(); ... });
//   }
#ifndef COMMON_EDGE_SLEEP_H
#define COMMON_EDGE_SLEEP_H

#include <cstdint>

#include <systemc>

#include "common/All_Awake.h"

class Edge_Sleep {
public:
    // First thing in the method: true when this activation is a wake-up
    // between edges, after which the method waits for the next edge (its
    // static sensitivity) before it acts.
    bool wokeBetweenEdges(const sc_core::sc_in<bool>& clk, const sc_core::sc_in<bool>& rst) {
        ++activations_;
        if (!asleep_) return false;
        asleep_ = false;
        return !rst.read() && !clk.posedge();
    }

    // For blocks that act only from the edge after a wake-up: true once,
    // in the activation that ends a sleep.
    bool wokeUp() {
        ++activations_;
        const bool woke = asleep_;
        asleep_ = false;
        return woke;
    }

    // Last thing in the method: sleep until one of the wake events.
    // `build(list)` adds them to the list the first time (the ports are
    // bound by then); the same list serves every later sleep. A block only
    // falls asleep after a few idle edges in a row: going to sleep and
    // waking up cost the kernel more than the idle edges of a short pause,
    // which change nothing either way. With the model kept awake
    // (model_all_awake) it never sleeps (held to it by the edge-sleep row
    // of tests/common/test_all_awake.cpp).
    template <class Build>
    void sleep(Build build) {
        if (activations_ != lastIdle_ + 1) idleRun_ = 0;
        lastIdle_ = activations_;
        if (++idleRun_ < kIdleEdgesBeforeSleep) return;
        idleRun_ = 0;
        if (model_all_awake()) return;
        if (wake_.size() == 0) build(wake_);
        sc_core::next_trigger(wake_);
        asleep_ = true;
    }

private:
    static constexpr unsigned kIdleEdgesBeforeSleep = 4;
    bool asleep_ = false;
    sc_core::sc_event_or_list wake_;
    // Activations so far, the one of the last idle edge, and the idle
    // edges in a row up to it.
    uint64_t activations_ = 0;
    uint64_t lastIdle_ = ~uint64_t{0} - 1;
    unsigned idleRun_ = 0;
};

#endif
