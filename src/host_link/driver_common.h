// The host link: the one shared-memory record through which the simulator
// (the host) and the guest driver library talk, its codes, and the helpers
// that both sides compile in.
//
// Nobody blocks in, or signals through, the record's condition variable: a
// process killed inside a condition-variable call leaves the condition's
// internal lock taken for good (that lock is not robust), and every later
// user would block on it. The condition keeps its place in the record and is
// initialised, but the two sides wait for and wake each other through the
// host_state word instead (link_wait / link_wake: a futex on the shared
// mapping, always with a timeout), and re-check the record under the robust
// mutex when they wake.
//
// Protocol (one request at a time):
//   host:  lock mutex; command := 0; host_state := HOST_WAITING; unlock;
//          wake; wait until host_state == HOST_CLAIMED; lock mutex; (a claim
//          without a command is waited out, for 2 s at most: then it is
//          withdrawn, host_state := HOST_WAITING, wake); status := 1; handle;
//          command := 0; host_state := HOST_REPLIED; wake; unlock.
//   guest: lock sub_mutex; wait until HOST_WAITING; lock mutex; fill the
//          request, status := 0, command; claim (HOST_WAITING -> HOST_CLAIMED,
//          atomically); unlock mutex; wake; wait until the host has answered
//          (command reads 0 under the mutex); read the reply; unlock mutex;
//          unlock sub_mutex.
//   The guest claims only once its request is complete, so the host finds a
//   whole request as soon as it sees the claim, and a guest that dies before
//   claiming leaves the host waiting untouched. A peer that claims first and
//   fills afterwards is served too (the host waits for its command).
//   While the host waits, a command filed with host_state reading
//   HOST_WAITING belongs to no claim (a peer that claimed first filed it
//   after its claim was withdrawn): at every wake-up and poll the host
//   clears it under the mutex, if the state still reads HOST_WAITING, before
//   it looks for a claim, so that the next claim does not take it for its
//   own (one that the next claim reaches before the host has seen it is the
//   exception: see void_unclaimed_command in driver_host.cpp).
//   A request whose guest died holding the mutex is void: that guest waits
//   for no answer, and it may have died anywhere between filing and
//   claiming (or, claiming first, between claiming and filling). Whoever
//   takes the mutex over from a dead owner, the host or a guest, clears the
//   command it left before anything reads it (record_taken_over). A filed
//   command is then served only under the claim of the guest that filed it,
//   and a claim left without its command is withdrawn like any other. A
//   guest that released the mutex with its request filed and claimed has
//   handed it over: the host may have taken it already, so it is served
//   even if that guest dies while it waits for the answer.
//   The host clears command when it answers: a guest that finds the host
//   closed tells by command whether its request was answered first. Under
//   the mutex, a claim always has its command until the answer: a claim
//   whose command vanished, or a command whose claim vanished, tells the
//   waiting guest that its request is lost.
//   Every store of host_state that the other side may wait for is followed
//   by a wake of its waiters; their timed waits only cover a peer that died.
// Start and end of the host's life:
//   - after creating and initialising the record the host publishes
//     HOST_READY_MARK in host_ready (shared_set_ready); guests count
//     themselves only once they have seen it;
//   - before it goes, the host stores HOST_CLOSED in host_state and wakes
//     every waiter (shared_param_exit); a guest that sees it stops waiting.
//     The mutexes and the condition are never destroyed: a guest may still
//     hold one or be about to take it.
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
    pthread_mutex_t mutex;      // guards the request fields
    pthread_mutex_t sub_mutex;  // serialises whole requests among guests
    pthread_cond_t cond;        // initialised, never waited on or signalled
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

// Called by whoever has just taken the record's mutex over from an owner
// that died holding it: a request that owner was filing is void, and its
// command is cleared before anything reads it.
inline void record_taken_over(shared_var* v) { link_store(&v->command, 0u); }

// Takes the record's main mutex as shared_mutex_lock does; when its previous
// owner died holding it, the request that owner left is voided
// (record_taken_over) before the caller reads anything.
int record_mutex_lock(shared_var* v) __attribute__((visibility("hidden")));

// Waits while *word holds `expected`, for at most ms milliseconds: a wake,
// a change of the word or the timeout ends the wait (a process-shared futex
// wait on the mapped record, so it needs no lock that a dead process could
// keep). The caller re-checks what it waits for.
void link_wait(std::uint32_t* word, std::uint32_t expected, long ms);
// Wakes every thread of every process waiting on *word.
void link_wake(std::uint32_t* word);

// Marks the record ready for guests (host, after initialising it).
inline void shared_set_ready(shared_var* v) {
    link_store(&v->host_ready, HOST_READY_MARK);
}

// Tears the record down: stores HOST_CLOSED and withdraws the ready mark,
// wakes every waiter and removes the object's name. The mutexes and the
// condition are left alone (a guest may still hold or be about to take a
// mutex); the memory goes when the last process unmaps it.
void shared_param_exit(shared_var* v);

#endif
