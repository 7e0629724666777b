// Generation counter of the system window, where kernel code lives. The
// host's copy path adds 1 after each copy into that window; the instruction
// caches compare it with the value they saw last and drop their lines when
// it has moved, so new code at a reused address is fetched, while code that
// was not rewritten stays cached from one kernel to the next.
#ifndef SM_CODE_WRITE_GENERATION_H
#define SM_CODE_WRITE_GENERATION_H

#include <atomic>
#include <cstdint>

namespace sm_code {

// Written by host threads (release), read by the simulation (acquire).
inline std::atomic<uint64_t> systemWindowWriteGeneration{0};

// Called by the host copy path once a copy into the system window is done.
inline void noteSystemWindowWrite() {
    systemWindowWriteGeneration.fetch_add(1, std::memory_order_release);
}

}  // namespace sm_code

#endif
