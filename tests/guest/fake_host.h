// A stand-in for the simulator's side of the host link: it creates the
// shared-memory object under a test token of its own, serves requests the
// way the host does, records each one and answers as the test tells it.
#ifndef TESTS_GUEST_FAKE_HOST_H
#define TESTS_GUEST_FAKE_HOST_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host_link/driver_common.h"
#include "mono_clock.h"

// A fresh VELTRA_GPU_ID token, set in this process's environment (children
// inherit it); returns the token.
std::string use_fresh_token();

struct host_request_record {
    std::uint32_t command = 0;
    std::uint32_t requester = 0;
    std::uint32_t region = 0;
    std::uint64_t addr = 0;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> data;  // copy-in chunk, or the 18 words of a kernel
    std::int64_t t_ns = 0;           // when the request was taken

    std::uint64_t word(unsigned i) const;  // kernel payload word i
};

class fake_host {
public:
    // What the fake host writes into requester after each answer, so that a
    // request that leaves requester alone shows it.
    static constexpr std::uint32_t REQUESTER_MARK = 0xabcd;

    struct options {
        bool mark_ready = true;  // publish the ready mark
        bool serve = true;       // run the request loop
        mode_t mode = 0600;
    };
    fake_host() : fake_host(options{}) {}
    explicit fake_host(options o);
    ~fake_host();
    fake_host(const fake_host&) = delete;
    fake_host& operator=(const fake_host&) = delete;

    shared_var* record() const { return v_; }

    // Answers for the next requests.
    std::atomic<std::uint32_t> refuse_command{0};  // answer this code with failure
    std::atomic<bool> complete_kernels{true};      // set the completion byte at once
    std::atomic<bool> close_after_kernel{false};   // tear down after answering a kernel
    std::atomic<bool> close_after_end{false};      // tear down after the end command, as the
                                                   // simulator does

    std::vector<host_request_record> requests();
    // Waits until at least n requests were recorded.
    bool wait_for_requests(std::size_t n, double seconds);
    // Sets guest g's completion byte; returns when it did.
    std::int64_t complete(unsigned guest);
    // Tears the record down as the host does at its end (closed state).
    void close();

private:
    void serve_loop();
    std::uint32_t answer(host_request_record& r);

    shared_var* v_ = nullptr;
    int fd_ = -1;  // locked for the fake host's life
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    std::thread server_;
    std::mutex log_mutex_;
    std::mutex close_mutex_;
    std::vector<host_request_record> log_;
    std::unordered_map<std::uint64_t, std::uint8_t> memory_;
    std::uint64_t next_alloc_[3] = {0x1000, 0x20000000, 0x40000000};
};

#endif
