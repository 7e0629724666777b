// The host link: the one shared-memory record through which the simulator
// (the host) and the guest driver library talk, its codes, and the helpers
// that both sides compile in.
//
// Protocol summary (one request at a time):
//   host:  lock mutex; host_state := HOST_WAITING; wait on cond until
//          host_state == HOST_CLAIMED and command != 0; status := 1; handle;
//          unlock; lock; host_state := HOST_REPLIED; signal; unlock.
//   guest: lock sub_mutex; spin until HOST_WAITING; claim (HOST_CLAIMED);
//          lock mutex; fill request, command, status := 0; signal; unlock;
//          lock mutex; wait while HOST_CLAIMED; read reply; command := 0;
//          unlock mutex; unlock sub_mutex.
// Start and end of the host's life:
//   - after creating and initialising the record the host publishes
//     HOST_READY_MARK in host_ready (shared_set_ready); guests count
//     themselves only once they have seen it;
//   - before tearing the record down the host stores HOST_CLOSED in
//     host_state (shared_param_exit does this first); a guest that sees it
//     stops waiting.
//   - the host holds an exclusive flock on the object from its creation to
//     the end of the process; the system drops it however the process ends,
//     so a guest that can take a shared lock knows the host died without
//     closing, and stops waiting too.
#ifndef HOST_LINK_DRIVER_COMMON_H
#define HOST_LINK_DRIVER_COMMON_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// Size of one data chunk carried by a copy request.
constexpr std::size_t DATA_CHUNK_SIZE = 2048;
// Size of the whole record, and of the shared-memory object.
constexpr std::size_t SHARED_VAR_SIZE = 2264;
// Number of per-guest kernel-completion bytes.
constexpr unsigned COMPLETION_SLOTS = 4;

// host_state values.
constexpr std::uint32_t HOST_CLAIMED = 0;  // a guest has claimed the host
constexpr std::uint32_t HOST_REPLIED = 1;  // the host has answered
constexpr std::uint32_t HOST_WAITING = 2;  // the host waits for a request
constexpr std::uint32_t HOST_CLOSED = 3;   // the host has gone for good

// host_ready value once the record is initialised ("REDY").
constexpr std::uint32_t HOST_READY_MARK = 0x59444552u;

// Command codes.
constexpr std::uint32_t HOST_CMD_AQL = 1;
constexpr std::uint32_t HOST_CMD_MEM_ALLOC = 2;
constexpr std::uint32_t HOST_CMD_MEM_DEALLOC = 3;
constexpr std::uint32_t HOST_CMD_DATA_TO_GPU = 4;
constexpr std::uint32_t HOST_CMD_DATA_FROM_GPU = 5;
constexpr std::uint32_t HOST_CMD_END = 6;

// Region codes of an allocation.
constexpr std::uint32_t REGION_SYSTEM = 1;
constexpr std::uint32_t REGION_KERNARG = 2;
constexpr std::uint32_t REGION_GLOBAL = 4;

// Reply status.
constexpr std::uint32_t STATUS_FAILURE = 0;
constexpr std::uint32_t STATUS_SUCCESS = 1;

struct shared_var {
    std::uint32_t requester;    // guest number of the request's sender
    std::uint32_t host_state;   // HOST_*; atomic
    pthread_mutex_t mutex;      // guards the request fields and cond
    pthread_mutex_t sub_mutex;  // serialises whole requests among guests
    pthread_cond_t cond;        // request and reply
    pthread_barrier_t barrier;  // reserved, never used
    std::uint32_t guest_count;  // guests attached so far; atomic
    std::uint32_t host_ready;   // HOST_READY_MARK once initialised; atomic
    std::uint32_t command;      // HOST_CMD_*, 0 when no request is filed
    std::uint32_t reserved_b4;
    std::uint64_t addr;
    std::uint64_t size;
    std::uint32_t region;
    std::uint32_t status;
    std::uint8_t payload[DATA_CHUNK_SIZE];
    std::uint32_t reserved_8d0;
    std::uint8_t completion[COMPLETION_SLOTS];  // per guest; atomic
};

static_assert(offsetof(shared_var, requester) == 0x000, "record layout");
static_assert(offsetof(shared_var, host_state) == 0x004, "record layout");
static_assert(offsetof(shared_var, mutex) == 0x008, "record layout");
static_assert(sizeof(pthread_mutex_t) == 40, "record layout");
static_assert(offsetof(shared_var, sub_mutex) == 0x030, "record layout");
static_assert(offsetof(shared_var, cond) == 0x058, "record layout");
static_assert(sizeof(pthread_cond_t) == 48, "record layout");
static_assert(offsetof(shared_var, barrier) == 0x088, "record layout");
static_assert(sizeof(pthread_barrier_t) == 32, "record layout");
static_assert(offsetof(shared_var, guest_count) == 0x0a8, "record layout");
static_assert(offsetof(shared_var, host_ready) == 0x0ac, "record layout");
static_assert(offsetof(shared_var, command) == 0x0b0, "record layout");
static_assert(offsetof(shared_var, addr) == 0x0b8, "record layout");
static_assert(offsetof(shared_var, size) == 0x0c0, "record layout");
static_assert(offsetof(shared_var, region) == 0x0c8, "record layout");
static_assert(offsetof(shared_var, status) == 0x0cc, "record layout");
static_assert(offsetof(shared_var, payload) == 0x0d0, "record layout");
static_assert(offsetof(shared_var, reserved_8d0) == 0x8d0, "record layout");
static_assert(offsetof(shared_var, completion) == 0x8d4, "record layout");
static_assert(sizeof(shared_var) == SHARED_VAR_SIZE, "record layout");

// The 17 words of a kernel request, at the start of shared_var.payload.
struct kernel_payload {
    std::uint64_t packet_kind;  // always 1
    std::uint64_t dimensions;   // always 1
    std::uint64_t workgroup_size_x;
    std::uint64_t workgroup_size_y;
    std::uint64_t workgroup_size_z;
    std::uint64_t grid_size_x;
    std::uint64_t grid_size_y;
    std::uint64_t grid_size_z;
    std::uint64_t private_segment_size;
    std::uint64_t group_segment_size;
    std::uint64_t kernel_object;
    std::uint64_t kernarg_address;
    std::uint64_t completion_signal;
    std::uint64_t kernel_Sreg_num;
    std::uint64_t kernel_Dreg_num;
    std::uint64_t kernel_Qreg_num;  // always 0
    std::uint64_t guest_count;
};
static_assert(sizeof(kernel_payload) == 17 * 8, "kernel payload layout");
// Word 17 of the payload: kernel_mode, filled by the guest, unused by the host.
constexpr std::size_t KERNEL_MODE_OFFSET = sizeof(kernel_payload);
static_assert(offsetof(shared_var, payload) + KERNEL_MODE_OFFSET == 0x158, "kernel_mode");

// Fields that one side writes while the other reads without the mutex.
template <class T>
inline T link_load(const T* p) {
    return __atomic_load_n(p, __ATOMIC_SEQ_CST);
}
template <class T>
inline void link_store(T* p, T value) {
    __atomic_store_n(p, value, __ATOMIC_SEQ_CST);
}

// The object name: "/brevantis_shmem", "_u", the real user id and the first
// word of VELTRA_GPU_ID. Hidden: each deliverable keeps its own.
extern char* SHAREDMEM_FILE __attribute__((visibility("hidden")));
extern char SharedMem_KeyStr[256] __attribute__((visibility("hidden")));

// Builds the object name into SharedMem_KeyStr and points SHAREDMEM_FILE at it.
void shared_memory_key_init();

// Takes a process-shared robust mutex. Returns 0 once the caller holds it; a
// previous owner that died is reported and the mutex made consistent. Returns
// EINVAL or ENOTRECOVERABLE (without holding it) when the mutex has been torn
// down or can no longer be used: the other side is gone.
int shared_mutex_lock(pthread_mutex_t* m);

// Waits on cond with m held for at most ms milliseconds (wake-ups, spurious
// or not, simply return). Returns 0 with m held again (a dead previous owner
// of m is recovered as in shared_mutex_lock), or EINVAL / ENOTRECOVERABLE.
int shared_cond_wait_for(pthread_cond_t* cond, pthread_mutex_t* m, long ms);

// Marks the record ready for guests (host, after initialising it).
inline void shared_set_ready(shared_var* v) {
    link_store(&v->host_ready, HOST_READY_MARK);
}

// Tears the record down: stores HOST_CLOSED and withdraws the ready mark,
// wakes every waiter, destroys the two mutexes and removes the object's name.
// The record stays mapped.
void shared_param_exit(shared_var* v);

#endif
