// A guest that speaks the host-link record and protocol directly, without the
// guest library, so that tests can send any request, malformed ones included,
// and see the raw reply. Every wait is bounded: a request that gets no answer
// in time comes back unanswered instead of hanging the test.
#ifndef TESTS_SUPPORT_HOST_CLIENT_H
#define TESTS_SUPPORT_HOST_CLIENT_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host_link/driver_common.h"

// The points of a files-first exchange (file_request), in order: the
// request lock taken and the host seen waiting; the record's mutex taken;
// the request filed; the host claimed with it; the mutex released and the
// host woken (waiting for the answer).
enum class request_point { before_mutex, before_filing, filed, claimed, waiting };

struct host_reply {
    bool answered = false;  // the host replied in time
    std::uint32_t status = 0;
    std::uint64_t addr = 0;
    std::vector<std::uint8_t> payload;  // the whole payload area after the reply
};

class host_client {
public:
    // Opens and maps the object of `token` (does not count itself as a guest).
    explicit host_client(const std::string& token);
    ~host_client();
    host_client(const host_client&) = delete;
    host_client& operator=(const host_client&) = delete;

    bool ok() const { return v_ != nullptr; }
    shared_var* record() const { return v_; }

    // Guest number written into `requester` with every request.
    std::uint32_t requester = 1;
    // Each wait on host_state is one wait for the whole time left, so that
    // only a wake of the other side ends it early (instead of short polls).
    bool long_waits = false;
    // Called at each point of file_request: a test can stop the peer there.
    std::function<void(request_point)> at_point;

    // One exchange: `fill` writes the request fields (with the record's
    // mutex held, before `command` and `status` are written).
    host_reply request(std::uint32_t command, const std::function<void(shared_var*)>& fill,
                       double seconds = 10);
    // The two halves of an exchange. file_request takes the request lock,
    // files the request while the host waits and claims the host with it;
    // false (the lock given back) when that did not happen in time.
    // await_reply waits for the answer, reads it and gives the lock back.
    bool file_request(std::uint32_t command, const std::function<void(shared_var*)>& fill,
                      double seconds = 10);
    host_reply await_reply(double seconds = 10);
    // The other order of a request: claim takes the request lock, waits
    // until the host waits and claims it (without the record's mutex);
    // fill_claimed then files the request under that claim. Each false (the
    // lock given back) when that did not happen in time; await_reply
    // follows.
    bool claim(double seconds = 10);
    bool fill_claimed(std::uint32_t command, const std::function<void(shared_var*)>& fill,
                      double seconds = 10);

    host_reply alloc(std::uint64_t size, std::uint32_t region);
    host_reply dealloc(std::uint64_t addr);
    host_reply write_chunk(std::uint64_t addr, const std::uint8_t* data, std::uint64_t size,
                           double seconds = 10);
    host_reply read_chunk(std::uint64_t addr, std::uint64_t size, double seconds = 10);
    host_reply kernel(const kernel_payload& p, double seconds = 10);
    host_reply end();

    // Waits until the host reports guest 1's kernel complete (its watcher
    // looks once a second) and clears the completion byte, as a guest does,
    // for the next kernel; false after `seconds`.
    bool wait_kernel_complete(double seconds);

    // Whole copies, chunk by chunk of at most 2048 bytes; false on the first
    // chunk that fails.
    bool write(std::uint64_t addr, const std::vector<std::uint8_t>& data);
    bool read(std::uint64_t addr, std::size_t size, std::vector<std::uint8_t>& out);

private:
    shared_var* v_ = nullptr;
};

// A kernel packet that an empty SM can take: one workgroup of 64 work-items.
kernel_payload host_small_kernel();
// The packet of vectorAdd (support/Sample_Kernels.h) over `items` work-items
// in workgroups of 64, its code at `code` and its arguments at `args`.
kernel_payload host_vector_add_kernel(std::uint32_t items, std::uint64_t code, std::uint64_t args);

// Waits until the record's host_state reads `state`; false after `seconds`.
bool wait_host_state(const shared_var* v, std::uint32_t state, double seconds);

// Waits until a thread of this process is blocked in a futex wait on `word`;
// false after `seconds`. Tells that a peer sleeps in its wait, so that only a
// wake (or its timeout) can end it.
bool thread_sleeps_on(const void* word, double seconds);

// One look: a thread of process `pid` (the simulator) is blocked in a futex
// wait on the host_state word of its own mapping of the object `name`,
// waiting while it reads `expected`. With `expected` HOST_CLAIMED it tells
// that the host has seen a claim and waits for its request.
bool process_sleeps_on_state(pid_t pid, const std::string& name, std::uint32_t expected);

// A peer that waits for host_state to leave `expected` in one futex wait of
// `seconds` on a thread of its own (no short polls): only a wake of the other
// side ends it before its timeout.
class host_state_sleeper {
public:
    host_state_sleeper(shared_var* v, std::uint32_t expected, double seconds);
    ~host_state_sleeper();
    host_state_sleeper(const host_state_sleeper&) = delete;
    host_state_sleeper& operator=(const host_state_sleeper&) = delete;

    // Blocked in its wait (see thread_sleeps_on).
    bool asleep(double seconds) { return thread_sleeps_on(&v_->host_state, seconds); }
    // Joins the wait; returns when it ended.
    std::chrono::steady_clock::time_point finish();
    // host_state right after the wait ended.
    std::uint32_t seen() const { return seen_; }

private:
    shared_var* v_;
    std::thread thread_;
    std::chrono::steady_clock::time_point woke_at_;
    std::uint32_t seen_ = 0;
};

#endif
