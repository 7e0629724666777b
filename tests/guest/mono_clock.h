// CLOCK_MONOTONIC in nanoseconds: comparable between the test's processes.
#ifndef TESTS_GUEST_MONO_CLOCK_H
#define TESTS_GUEST_MONO_CLOCK_H

#include <time.h>

#include <cstdint>

inline std::int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

#endif
