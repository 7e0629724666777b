// The model's sleep switch. Idle clocked blocks and memory-side wrappers
// sleep, and blocks that follow one announced event follow it instead of
// every wire: both only to run faster, never to simulate anything else.
// With GPUMODEL_ALL_AWAKE=1 in the environment none of them does: every
// block runs at every edge, every wrapper steps at every step instant, and
// every reader follows every wire, so a run can be set against the fast one
// edge for edge. The variable is read once, the first time it is asked.
//
// tests/common/test_all_awake.cpp holds every kind of sleeper to this
// switch, one row per kind (a clocked block's edge sleep, a claimed
// announcement, a memory-side wrapper's sleep), and requires each to sleep
// without it: the comparisons of sleeping and awake runs mean something only
// if the awake run is awake. A block that gains a way to sleep or to skip
// work must ask model_all_awake() too, and gets a row of its own there.
#ifndef COMMON_ALL_AWAKE_H
#define COMMON_ALL_AWAKE_H

#include <cstdlib>
#include <cstring>

inline bool model_all_awake() {
    static const bool awake = [] {
        const char* v = std::getenv("GPUMODEL_ALL_AWAKE");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return awake;
}

#endif
