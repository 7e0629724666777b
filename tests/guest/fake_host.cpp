/*
 * Plays the host side of the shared-memory link for tests. The constructor creates, locks, sizes
 * and maps the record under a fresh token, sets up its process-shared mutexes and condition, and
 * can start serve_loop on its own thread. serve_loop announces that it is waiting, takes each
 * claimed request, lets answer fill in results from a private byte map and per-region bump
 * pointers, logs a copy, and replies. close can be reached from the test or from the loop; closed_
 * under close_mutex_ lets shared_param_exit run only once.
 */
#include "fake_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

std::string use_fresh_token() {
    static int counter = 0;
    // The pid plus a per-process counter keeps tokens distinct across concurrent test processes
    // and across successive hosts in one process; the second call in process 4242 gives
    // "gt4242x2".
    std::string token = "gt" + std::to_string(getpid()) + "x" + std::to_string(++counter);
    setenv("VELTRA_GPU_ID", token.c_str(), 1);
    shared_memory_key_init();
    return token;
}

std::uint64_t host_request_record::word(unsigned i) const {
    std::uint64_t w = 0;
    // Words are read in host byte order, and a word past the end of data reads as 0. With the
    // 18-word kernel payload, word(18) is 0.
    if (data.size() >= (i + 1) * 8) std::memcpy(&w, data.data() + i * 8, 8);
    return w;
}

fake_host::fake_host(options o) {
    use_fresh_token();
    // Any leftover object of the same name is removed first so the O_EXCL create can succeed.
    shm_unlink(SHAREDMEM_FILE);
    int fd = shm_open(SHAREDMEM_FILE, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw std::runtime_error("fake host: shm_open");
    // The mode is applied with fchmod after creation because shm_open's mode is masked by the
    // umask.
    fchmod(fd, o.mode);
    // Alive as long as this object lives, as the simulator is for its life.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("fake host: flock");
    fd_ = fd;
    if (ftruncate(fd, SHARED_VAR_SIZE) != 0) throw std::runtime_error("fake host: ftruncate");
    void* p = mmap(nullptr, SHARED_VAR_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) throw std::runtime_error("fake host: mmap");
    v_ = static_cast<shared_var*>(p);

    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    // A robust mutex lets the next locker recover when a process dies while holding it.
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&v_->mutex, &ma);
    pthread_mutex_init(&v_->sub_mutex, &ma);
    pthread_mutexattr_destroy(&ma);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    pthread_cond_init(&v_->cond, &ca);
    pthread_condattr_destroy(&ca);
    v_->requester = REQUESTER_MARK;
    if (o.mark_ready) shared_set_ready(v_);
    if (o.serve) server_ = std::thread([this] { serve_loop(); });
}

fake_host::~fake_host() {
    // close joins the server thread before the mapping that thread uses is unmapped.
    close();
    munmap(v_, SHARED_VAR_SIZE);
    ::close(fd_);
}

void fake_host::close() {
    stop_ = true;
    // A join from the server thread itself is skipped, because a thread cannot join itself.
    if (server_.joinable() && server_.get_id() != std::this_thread::get_id()) server_.join();
    std::lock_guard<std::mutex> lock(close_mutex_);
    if (!closed_.exchange(true)) shared_param_exit(v_);
}

std::vector<host_request_record> fake_host::requests() {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return log_;
}

bool fake_host::wait_for_requests(std::size_t n, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (requests().size() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check after the deadline lets a request filed at the very end still count.
    return requests().size() >= n;
}

std::int64_t fake_host::complete(unsigned guest) {
    std::int64_t t = monotonic_ns();
    // Guests are numbered from 1, so guest g uses completion slot g-1. The time is taken before
    // the store, so it never comes after the byte is set.
    link_store(&v_->completion[guest - 1], std::uint8_t{1});
    return t;
}

std::uint32_t fake_host::answer(host_request_record& r) {
    // refuse_command defaults to 0, and serve_loop only takes requests with a non-zero command, so
    // by default nothing is refused.
    if (r.command == refuse_command.load()) return STATUS_FAILURE;
    switch (r.command) {
    case HOST_CMD_MEM_ALLOC: {
        const int k = r.region == REGION_SYSTEM ? 0 : r.region == REGION_KERNARG ? 1 : 2;
        v_->addr = next_alloc_[k];
        // Each region has its own bump pointer, which advances by the size rounded up to 4 KiB:
        // 5000 bytes moves it by 8192. A size of 0 leaves it in place, so the next allocation gets
        // the same address.
        next_alloc_[k] += (r.size + 0xfff) & ~std::uint64_t{0xfff};
        break;
    }
    case HOST_CMD_DATA_TO_GPU:
        // Memory is a sparse byte map, so bytes never written read back as 0.
        for (std::uint64_t i = 0; i < r.size; ++i) memory_[r.addr + i] = v_->payload[i];
        break;
    case HOST_CMD_DATA_FROM_GPU:
        for (std::uint64_t i = 0; i < r.size; ++i) {
            auto it = memory_.find(r.addr + i);
            v_->payload[i] = it == memory_.end() ? 0 : it->second;
        }
        break;
    default:
        break;
    }
    return STATUS_SUCCESS;
}

void fake_host::serve_loop() {
    while (!stop_) {
        if (shared_mutex_lock(&v_->mutex) != 0) return;
        // command is cleared under the lock before HOST_WAITING is announced, so a stale command
        // cannot be taken as a new request.
        link_store(&v_->command, 0u);
        link_store(&v_->host_state, HOST_WAITING);
        link_wake(&v_->host_state);
        pthread_mutex_unlock(&v_->mutex);
        // A claim with its request filed; a claim made before the request
        // was filled is waited out.
        for (;;) {
            if (stop_) return;
            const std::uint32_t state = link_load(&v_->host_state);
            if (state == HOST_CLAIMED) {
                if (shared_mutex_lock(&v_->mutex) != 0) return;
                // State and command are re-read under the lock. On break the mutex stays held
                // until the reply below is published.
                if (link_load(&v_->host_state) == HOST_CLAIMED && link_load(&v_->command) != 0)
                    break;
                pthread_mutex_unlock(&v_->mutex);
            }
            // Waits for host_state to move off the value just seen, with a bounded wait so stop_
            // is rechecked.
            link_wait(&v_->host_state, state, 20);
        }
        v_->status = STATUS_SUCCESS;
        host_request_record r;
        r.t_ns = monotonic_ns();
        r.command = v_->command;
        r.requester = v_->requester;
        r.region = v_->region;
        r.addr = v_->addr;
        r.size = v_->size;
        // Copy-in data is recorded only when it fits in one chunk.
        if (r.command == HOST_CMD_DATA_TO_GPU && r.size <= DATA_CHUNK_SIZE)
            r.data.assign(v_->payload, v_->payload + r.size);
        if (r.command == HOST_CMD_AQL) r.data.assign(v_->payload, v_->payload + 18 * 8);
        const std::uint32_t status = answer(r);
        v_->status = status;
        const bool kernel = r.command == HOST_CMD_AQL && status == STATUS_SUCCESS;
        const bool end = r.command == HOST_CMD_END;
        // Completion is marked only for a kernel answered with success whose requester is a slot
        // number from 1 to COMPLETION_SLOTS.
        if (kernel && complete_kernels && r.requester >= 1 && r.requester <= COMPLETION_SLOTS)
            link_store(&v_->completion[r.requester - 1], std::uint8_t{1});
        {
            std::lock_guard<std::mutex> lock(log_mutex_);
            log_.push_back(std::move(r));
        }
        // requester is reset to REQUESTER_MARK so a later request that leaves requester untouched
        // shows the mark.
        v_->requester = REQUESTER_MARK;
        link_store(&v_->command, 0u);
        link_store(&v_->host_state, HOST_REPLIED);
        link_wake(&v_->host_state);
        pthread_mutex_unlock(&v_->mutex);
        // Teardown comes after the reply and unlock so the requester sees its answer first; the
        // loop then ends.
        if ((kernel && close_after_kernel) || (end && close_after_end)) {
            std::lock_guard<std::mutex> lock(close_mutex_);
            if (!closed_.exchange(true)) shared_param_exit(v_);
            return;
        }
    }
}
