// The simulator's side of the host link: the thread `driver_host`, which
// creates the shared-memory record and serves the guests' requests one at a
// time (kernel packets to the task dispatcher, device-memory allocation and
// release, data chunks into and out of the DRAM banks), and the thread
// `watch_GPU`, which reports finished kernels to the guest once a second and
// ends the simulation after the end command; and the ending of the simulator
// by SIGINT or SIGTERM from outside.
//
// Sharing with the simulation thread: start_flag and end_flag are atomics;
// the dispatcher's packet sender is reached through its own atomics (see
// dispatcher/Packet_Sender.h). DRAM storage is written by the copy handlers
// only while no kernel runs: before the first kernel, or while the
// dispatcher holds simulated time after one.
#ifndef HOST_LINK_DRIVER_HOST_H
#define HOST_LINK_DRIVER_HOST_H

#include <atomic>
#include <cstdint>

#include "host_link/driver_common.h"

class GPU;

// The context of both host threads, built by sc_main.
struct host_thread_args {
    GPU* gpu;
    std::atomic<bool>* start_flag;  // set once the first kernel is handed over
    std::atomic<bool>* spare_flag;  // unused
    std::atomic<bool>* end_flag;    // set by the end command
};

// One allocated device-memory block of the host's allocation lists.
struct mem_record {
    std::uint64_t addr;
    std::uint64_t size;
};

// The record driver_host created (null before); watch_GPU writes the
// completion bytes through it.
extern std::atomic<shared_var*> host_shared_record;

// Thread routines; the argument is a host_thread_args*.
void* driver_host(void* args);
void* watch_GPU(void* args);

// Serves requests until the end command (returns 0) or a failed request
// (returns 1).
int host_polling(shared_var* v, GPU* gpu, std::atomic<bool>* start_flag,
                 std::atomic<bool>* end_flag);

// Request handlers, called with the record's mutex held; each reads its
// request from the record and writes its answer into it (status 0 on
// failure).
void exe_AQL(shared_var* v, GPU* gpu, std::atomic<bool>* start_flag);
void mem_alloc(shared_var* v, GPU* gpu);
void mem_dealloc(shared_var* v, GPU* gpu);
void data_to_gpu(shared_var* v, GPU* gpu);
void data_from_gpu(shared_var* v, GPU* gpu);

// Host-side initialisers of the record's process-shared robust mutexes and
// condition: 0, or -1 after printing why.
int shared_mutex_init(shared_var* v);
int shared_cond_init(shared_var* v);

// Creates the shared-memory object (replacing a leftover of the same name),
// locks it for the life of the process (see driver_common.h), maps and
// initialises the record and publishes the ready marker. Ends the
// process on failure.
shared_var* shared_memory_create();

// Flushes the logs, restores SIGINT's default action and raises it: the
// simulator process ends.
[[noreturn]] void host_raise_sigint();

// Closes the record for good: the closed state is stored (nothing the request
// loop stores can follow it), every waiting guest is woken and the object's
// name removed. The locks are left alone. Safe from any thread, more than
// once.
void host_close_record(shared_var* v);

// SIGINT and SIGTERM sent from outside end the simulator cleanly: the record
// is closed (guests waiting on the host are released at once), the object
// removed and the logs flushed, then the signal's default action ends the
// process. Blocks both signals in the calling thread, which every thread
// started afterwards inherits, and starts the one thread that waits for them.
// Call before any other thread is started. A signal the process was started
// with ignored stays ignored. The host's own SIGINT (host_raise_sigint) is
// raised at its own thread and ends the process as before.
void host_handle_end_signals();

#endif
