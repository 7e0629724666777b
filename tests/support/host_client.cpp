/*
 * Implements a test guest that talks to the host through a shared-memory record mapped from a
 * token, using two locks: the request lock sub_mutex, held for a whole exchange so that exchanges
 * of clients taking it do not overlap, and the record's robust mutex, taken only while fields are
 * written or read. An exchange is file_request (or claim followed by fill_claimed) and then
 * await_reply, and request runs both under one deadline. alloc, dealloc, the chunk copies, kernel
 * and end are requests with their own fill of the record. Every wait on host_state goes through
 * link_wait and is bounded by a deadline. Free helpers build kernel packets and look in /proc to
 * tell whether a thread sleeps in a futex wait.
 */
#include "support/host_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/host_process.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Takes a robust mutex, giving up at `deadline` (the host holds the record's
// mutex while it works on a request, which may take arbitrarily long).
bool lock_until(pthread_mutex_t* m, clock_type::time_point deadline) {
    // pthread_mutex_timedlock wants an absolute CLOCK_REALTIME time, so the steady-clock time left
    // is added to the current real time; with 1.5 s left and tv_nsec 700000000, ns is 2200000000,
    // so 2 s are added and tv_nsec becomes 200000000. A deadline already past counts as 0 left: a
    // free mutex is still taken, but there is no waiting.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock_type::now());
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    const long long ns = std::max<long long>(0, left.count()) + until.tv_nsec;
    until.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    until.tv_nsec = static_cast<long>(ns % 1000000000LL);
    const int rc = pthread_mutex_timedlock(m, &until);
    // EOWNERDEAD means the previous holder died holding the mutex; the lock is now held, and
    // marking it consistent lets later lockers take it normally after it is released.
    if (rc == EOWNERDEAD) {
        std::printf("I'm(%d) died !\n", static_cast<int>(getpid()));
        pthread_mutex_consistent(m);
        return true;
    }
    // Any other code, such as ETIMEDOUT, leaves the mutex not held.
    return rc == 0;
}

}  // namespace

// If the object is missing or mmap fails, v_ stays null, ok() is false, and file_request and claim
// return false.
host_client::host_client(const std::string& token) {
    const std::string name = host_object_name(token);
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return;
    void* p = mmap(nullptr, SHARED_VAR_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (p != MAP_FAILED) v_ = static_cast<shared_var*>(p);
}

// Only unmaps; the shared-memory object is not unlinked here.
host_client::~host_client() {
    if (v_ != nullptr) munmap(v_, SHARED_VAR_SIZE);
}

namespace {

// Fractional seconds become the steady clock's own duration, so 0.25 gives a point 250 ms ahead.
clock_type::time_point deadline_after(double seconds) {
    return clock_type::now() +
           std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
}

// Sleeps while host_state reads `state`: a short poll, or with long waits
// one wait for the time left to the deadline.
void wait_on_state(shared_var* v, std::uint32_t state, bool long_wait,
                   clock_type::time_point deadline) {
    // A long wait lasts the time left plus 1 ms, so truncation to whole milliseconds does not end
    // it just before the deadline.
    long ms = 10;
    if (long_wait)
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now())
                 .count() +
             1;
    link_wait(&v->host_state, state, ms);
}

// With the request lock held: waits until the host waits for a request;
// false, with the request lock given back, at the deadline.
bool until_host_waits(shared_var* v, bool long_waits, clock_type::time_point deadline) {
    for (;;) {
        // The deadline is checked before the state, so a host seen waiting after the deadline
        // still counts as a timeout.
        const std::uint32_t state = link_load(&v->host_state);
        if (clock_type::now() > deadline) {
            // sub_mutex is given back here, so a caller that sees false must not unlock it again.
            pthread_mutex_unlock(&v->sub_mutex);
            return false;
        }
        if (state == HOST_WAITING) return true;
        wait_on_state(v, state, long_waits, deadline);
    }
}

}  // namespace

bool host_client::file_request(std::uint32_t command,
                               const std::function<void(shared_var*)>& fill, double seconds) {
    if (v_ == nullptr) return false;
    const clock_type::time_point deadline = deadline_after(seconds);
    // sub_mutex is held from here until await_reply or a failure path gives it back.
    if (shared_mutex_lock(&v_->sub_mutex) != 0) return false;
    // File the request while the host waits, then claim the host with it.
    for (;;) {
        if (!until_host_waits(v_, long_waits, deadline)) return false;
        if (at_point) at_point(request_point::before_mutex);
        // This can block for as long as the host works on an earlier request; on timeout neither
        // lock is left held.
        if (!lock_until(&v_->mutex, deadline)) {
            pthread_mutex_unlock(&v_->sub_mutex);
            return false;
        }
        // The host may have left HOST_WAITING between the check and taking the mutex; the mutex is
        // dropped and the wait starts over.
        if (link_load(&v_->host_state) != HOST_WAITING) {
            pthread_mutex_unlock(&v_->mutex);
            continue;
        }
        if (at_point) at_point(request_point::before_filing);
        v_->requester = requester;
        if (fill) fill(v_);
        // status is preset to failure and command is written last, so a host that never writes
        // status leaves a failure reply.
        v_->status = STATUS_FAILURE;
        link_store(&v_->command, command);
        if (at_point) at_point(request_point::filed);
        // The compare-exchange claims the host only if it still waits; otherwise the filed command
        // is withdrawn (set to 0) under the mutex and the loop files again.
        std::uint32_t expected = HOST_WAITING;
        if (__atomic_compare_exchange_n(&v_->host_state, &expected, HOST_CLAIMED, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
            if (at_point) at_point(request_point::claimed);
            break;
        }
        link_store(&v_->command, 0u);
        pthread_mutex_unlock(&v_->mutex);
    }
    // The loop leaves with the mutex still held; it is released only after the claim, and then the
    // host is woken.
    pthread_mutex_unlock(&v_->mutex);
    link_wake(&v_->host_state);
    if (at_point) at_point(request_point::waiting);
    return true;
}

// The same wait-and-claim as file_request, without the record's mutex and without writing any
// field; on success sub_mutex stays held for fill_claimed and await_reply.
bool host_client::claim(double seconds) {
    if (v_ == nullptr) return false;
    const clock_type::time_point deadline = deadline_after(seconds);
    if (shared_mutex_lock(&v_->sub_mutex) != 0) return false;
    for (;;) {
        if (!until_host_waits(v_, long_waits, deadline)) return false;
        std::uint32_t expected = HOST_WAITING;
        if (__atomic_compare_exchange_n(&v_->host_state, &expected, HOST_CLAIMED, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            break;
    }
    link_wake(&v_->host_state);
    return true;
}

bool host_client::fill_claimed(std::uint32_t command,
                               const std::function<void(shared_var*)>& fill, double seconds) {
    // Relies on a successful claim: sub_mutex is already held, and it is given back when the
    // record's mutex is not had in time.
    if (!lock_until(&v_->mutex, deadline_after(seconds))) {
        pthread_mutex_unlock(&v_->sub_mutex);
        return false;
    }
    // The fields go in the same order as in file_request: requester, the fill, status, and command
    // last.
    v_->requester = requester;
    if (fill) fill(v_);
    v_->status = STATUS_FAILURE;
    link_store(&v_->command, command);
    pthread_mutex_unlock(&v_->mutex);
    link_wake(&v_->host_state);
    return true;
}

host_reply host_client::await_reply(double seconds) {
    // A default host_reply has answered false, and that is what a timeout returns.
    host_reply reply;
    const clock_type::time_point deadline = deadline_after(seconds);
    // Wait for the reply without the mutex: the host holds it while it works
    // on the request, which may take arbitrarily long.
    while (link_load(&v_->host_state) == HOST_CLAIMED) {
        if (clock_type::now() > deadline) {
            pthread_mutex_unlock(&v_->sub_mutex);
            return reply;
        }
        wait_on_state(v_, HOST_CLAIMED, long_waits, deadline);
    }
    // After a failed request the host closes the record right after its
    // reply: the reply is read all the same.
    const bool locked = lock_until(&v_->mutex, clock_type::now() + std::chrono::seconds(5));
    // The host clears the command when it answers; a host that closed the
    // record without answering leaves it.
    reply.answered = link_load(&v_->host_state) != HOST_CLOSED || link_load(&v_->command) == 0;
    // If the 5 s lock attempt failed, the fields are read without the mutex; status, addr and the
    // whole payload are copied even when answered is false.
    reply.status = v_->status;
    reply.addr = v_->addr;
    reply.payload.assign(v_->payload, v_->payload + DATA_CHUNK_SIZE);
    // The command is cleared after reading, so no command is left pending for the next exchange.
    link_store(&v_->command, 0u);
    if (locked) pthread_mutex_unlock(&v_->mutex);
    // sub_mutex is released on every path out, ending the exchange that file_request or claim
    // began.
    pthread_mutex_unlock(&v_->sub_mutex);
    return reply;
}

host_reply host_client::request(std::uint32_t command,
                                const std::function<void(shared_var*)>& fill, double seconds) {
    // The deadline is taken before filing, so filing and waiting share one budget: if filing uses
    // 3 s of 10, await_reply gets about 7.
    const clock_type::time_point deadline = deadline_after(seconds);
    if (!file_request(command, fill, seconds)) return host_reply{};
    return await_reply(std::chrono::duration<double>(deadline - clock_type::now()).count());
}

host_reply host_client::alloc(std::uint64_t size, std::uint32_t region) {
    // The fill captures by reference; it runs inside request while size and region are still in
    // scope.
    return request(HOST_CMD_MEM_ALLOC, [&](shared_var* v) {
        v->size = size;
        v->region = region;
    });
}

host_reply host_client::dealloc(std::uint64_t addr) {
    return request(HOST_CMD_MEM_DEALLOC, [&](shared_var* v) { v->addr = addr; });
}

host_reply host_client::write_chunk(std::uint64_t addr, const std::uint8_t* data,
                                    std::uint64_t size, double seconds) {
    return request(
        HOST_CMD_DATA_TO_GPU,
        [&](shared_var* v) {
            v->addr = addr;
            v->size = size;
            // At most DATA_CHUNK_SIZE bytes are copied into the payload area; write() never passes
            // more in one chunk.
            std::memcpy(v->payload, data, std::min<std::uint64_t>(size, DATA_CHUNK_SIZE));
        },
        seconds);
}

host_reply host_client::read_chunk(std::uint64_t addr, std::uint64_t size, double seconds) {
    return request(
        HOST_CMD_DATA_FROM_GPU,
        [&](shared_var* v) {
            v->addr = addr;
            v->size = size;
        },
        seconds);
}

host_reply host_client::kernel(const kernel_payload& p, double seconds) {
    return request(
        HOST_CMD_AQL, [&](shared_var* v) { std::memcpy(v->payload, &p, sizeof p); }, seconds);
}

// Uses the default 10 s bound.
host_reply host_client::end() { return request(HOST_CMD_END, nullptr); }

bool host_client::wait_kernel_complete(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Polls every 10 ms, looking only at completion[0]; clearing it before returning true means
    // the next wait needs a new completion.
    while (link_load(&v_->completion[0]) == 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    link_store(&v_->completion[0], std::uint8_t{0});
    return true;
}

bool host_client::write(std::uint64_t addr, const std::vector<std::uint8_t>& data) {
    // Example: 5000 bytes go as 2048 at addr, 2048 at addr + 2048 and 904 at addr + 4096; empty
    // data sends nothing and returns true.
    for (std::size_t done = 0; done < data.size(); done += DATA_CHUNK_SIZE) {
        const std::size_t n = std::min(DATA_CHUNK_SIZE, data.size() - done);
        const host_reply r = write_chunk(addr + done, data.data() + done, n);
        if (!r.answered || r.status != STATUS_SUCCESS) return false;
    }
    return true;
}

bool host_client::read(std::uint64_t addr, std::size_t size, std::vector<std::uint8_t>& out) {
    // out is cleared first, so after a failure it holds the chunks read before it; from each reply
    // only the first n payload bytes are kept.
    out.clear();
    for (std::size_t done = 0; done < size; done += DATA_CHUNK_SIZE) {
        const std::size_t n = std::min(DATA_CHUNK_SIZE, size - done);
        const host_reply r = read_chunk(addr + done, n);
        if (!r.answered || r.status != STATUS_SUCCESS) return false;
        out.insert(out.end(), r.payload.begin(), r.payload.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return true;
}

kernel_payload host_small_kernel() {
    // Value-initialised, so every field not set below is zero; grid and workgroup size x are both
    // 64, giving one workgroup.
    kernel_payload p{};
    p.packet_kind = 1;
    p.dimensions = 1;
    p.workgroup_size_x = 64;
    p.workgroup_size_y = 1;
    p.workgroup_size_z = 1;
    p.grid_size_x = 64;
    p.grid_size_y = 1;
    p.grid_size_z = 1;
    p.kernel_object = 0x1000;
    p.kernarg_address = 0x20000000;
    p.kernel_Sreg_num = 4;
    p.kernel_Dreg_num = 2;
    p.guest_count = 1;
    return p;
}

kernel_payload host_vector_add_kernel(std::uint32_t items, std::uint64_t code, std::uint64_t args) {
    // Only grid size, code, arguments and register counts differ from the small packet; workgroups
    // stay 64 wide.
    kernel_payload p = host_small_kernel();
    p.grid_size_x = items;
    p.kernel_object = code;
    p.kernarg_address = args;
    p.kernel_Sreg_num = 12;
    p.kernel_Dreg_num = 0;
    return p;
}

// Polls every 1 ms, and the deadline is checked only while the state differs, so a state reached
// late still returns true.
bool wait_host_state(const shared_var* v, std::uint32_t state, double seconds) {
    const clock_type::time_point deadline = deadline_after(seconds);
    while (link_load(&v->host_state) != state) {
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace {

// A thread listed in `tasks` (a /proc/<pid>/task folder) is blocked in a
// futex wait on `word`; with `expected`, one that waits while the word reads
// that value.
bool task_waits_on(const std::string& tasks, std::uintptr_t word, const std::uint32_t* expected) {
    // Entries starting with '.' are skipped; a task whose syscall file does not yield a number and
    // three more fields is skipped too.
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        // <task>/syscall: the number of the call a blocked thread is in, then
        // its arguments in hex: futex(word, op, value, ...).
        std::ifstream f(tasks + "/" + e->d_name + "/syscall");
        long number = -1;
        std::string addr, op, value;
        if (!(f >> number >> addr >> op >> value)) continue;
        // Without expected, any futex call on the word matches; with it, the op must equal
        // FUTEX_WAIT exactly and the value must equal *expected.
        if (number == SYS_futex && std::strtoull(addr.c_str(), nullptr, 16) == word &&
            (expected == nullptr || (std::strtoull(op.c_str(), nullptr, 16) == FUTEX_WAIT &&
                                     std::strtoull(value.c_str(), nullptr, 16) == *expected)))
            found = true;
    }
    closedir(dir);
    return found;
}

// Start of `pid`'s mapping of the shared-memory object `name`, or 0.
std::uintptr_t mapping_of(pid_t pid, const std::string& name) {
    // /proc/<pid>/maps: "start-end perms offset dev inode path" per line.
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    // name begins with '/', so this is the path as the maps file shows it; requiring a space
    // before it keeps a longer name with the same ending from matching, and strtoull stops at '-',
    // giving the start address of the first matching mapping.
    const std::string path = "/dev/shm" + name;
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() <= path.size() || line.compare(line.size() - path.size(), path.size(), path) != 0)
            continue;
        if (line[line.size() - path.size() - 1] != ' ') continue;
        return static_cast<std::uintptr_t>(std::strtoull(line.c_str(), nullptr, 16));
    }
    return 0;
}

}  // namespace

bool thread_sleeps_on(const void* word, double seconds) {
    const clock_type::time_point deadline = deadline_after(seconds);
    // The word's address in this process is compared with the futex address the kernel reports, so
    // this fits only words in this process's address space.
    while (!task_waits_on("/proc/self/task", reinterpret_cast<std::uintptr_t>(word), nullptr)) {
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool process_sleeps_on_state(pid_t pid, const std::string& name, std::uint32_t expected) {
    // The peer maps the object at its own address, so its word is at that mapping's start plus the
    // offset of host_state; a pid without the mapping gives false.
    const std::uintptr_t base = mapping_of(pid, name);
    return base != 0 && task_waits_on("/proc/" + std::to_string(pid) + "/task",
                                      base + offsetof(shared_var, host_state), &expected);
}

host_state_sleeper::host_state_sleeper(shared_var* v, std::uint32_t expected, double seconds)
    : v_(v) {
    // The wait starts at construction; seconds become whole milliseconds, so 2.5 gives 2500.
    thread_ = std::thread([this, expected, seconds] {
        link_wait(&v_->host_state, expected, static_cast<long>(seconds * 1000));
        // woke_at_ and seen_ are written on the thread; finish joins it first, so they are
        // complete when it returns.
        woke_at_ = clock_type::now();
        seen_ = link_load(&v_->host_state);
    });
}

host_state_sleeper::~host_state_sleeper() {
    // Joining here too means destruction can block until the wait wakes or times out.
    if (thread_.joinable()) thread_.join();
}

clock_type::time_point host_state_sleeper::finish() {
    // joinable() keeps a second call from joining again; later calls return the same time.
    if (thread_.joinable()) thread_.join();
    return woke_at_;
}
