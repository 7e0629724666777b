// A guest that speaks the host-link record and protocol directly, without the
// guest library, so that tests can send any request, malformed ones included,
// and see the raw reply. Every wait is bounded: a request that gets no answer
// in time comes back unanswered instead of hanging the test.
#ifndef TESTS_SUPPORT_HOST_CLIENT_H
#define TESTS_SUPPORT_HOST_CLIENT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_link/driver_common.h"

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

    // One exchange: `fill` writes the request fields (with the record's
    // mutex held, before `command` and `status` are written).
    host_reply request(std::uint32_t command, const std::function<void(shared_var*)>& fill,
                       double seconds = 10);

    host_reply alloc(std::uint64_t size, std::uint32_t region);
    host_reply dealloc(std::uint64_t addr);
    host_reply write_chunk(std::uint64_t addr, const std::uint8_t* data, std::uint64_t size,
                           double seconds = 10);
    host_reply read_chunk(std::uint64_t addr, std::uint64_t size, double seconds = 10);
    host_reply kernel(const kernel_payload& p, double seconds = 10);
    host_reply end();

    // Whole copies, chunk by chunk of at most 2048 bytes; false on the first
    // chunk that fails.
    bool write(std::uint64_t addr, const std::vector<std::uint8_t>& data);
    bool read(std::uint64_t addr, std::size_t size, std::vector<std::uint8_t>& out);

private:
    shared_var* v_ = nullptr;
};

// A kernel packet that an empty SM can take: one workgroup of 64 work-items.
kernel_payload host_small_kernel();

#endif
