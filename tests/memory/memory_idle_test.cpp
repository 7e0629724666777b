// Cost of the memory system: resident memory added by building it (the
// banks' 640 MiB of storage must not be committed until touched) and the
// wall time of 100,000 idle clock cycles with all 25 wrappers stepping.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "support/memory_harness.h"

namespace {
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
}  // namespace

int sc_main(int, char*[]) {
  const double before = resident_mib();
  MemoryBench* tb = new MemoryBench("tb");
  const double built = resident_mib() - before;

  const long cycles = 100000;
  const auto t0 = std::chrono::steady_clock::now();
  sc_core::sc_start(sc_core::sc_time(0.833, sc_core::SC_NS) * static_cast<double>(cycles));
  const auto t1 = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  const double after_run = resident_mib() - before;

  std::printf("memory system built: %.1f MiB resident added (goal under 64 MiB)\n", built);
  std::printf("after %ld idle cycles: %.1f MiB resident added\n", cycles, after_run);
  std::printf("%ld idle cycles with 25 wrappers stepping: %.3f s wall (%.2f us per cycle)\n",
              cycles, seconds, seconds * 1e6 / static_cast<double>(cycles));

  int failures = 0;
  if (built >= 64.0 || after_run >= 64.0) {
    std::printf("FAIL: the memory system commits too much memory\n");
    ++failures;
  }
  if (!tb->mem->quiescent()) {
    std::printf("FAIL: an idle memory system is not quiescent\n");
    ++failures;
  }
  return failures ? 1 : 0;
}
