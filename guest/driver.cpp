#include "driver.h"

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>

// ---------------------------------------------------------------- globals

static shared_var* var = nullptr;
static std::uint32_t guest_id = 0;
// The attached object's descriptor, kept open for the host-liveness check.
static int shm_fd = -1;

std::vector<queue_table> GPU_QUEUE;
queue_table queue_ptr;
std::uint32_t queue_ID = 0;
bool queue_set_flag = false;
pthread_mutex_t mutex_gpu_spy = PTHREAD_MUTEX_INITIALIZER;
static std::atomic<bool> gpu_spy_exited{false};
pthread_t spy_thread;

int Total_ins, Total_cycle, Total_ins_commit, Total_NOP, Total_cond_fail, Total_wi_dis,
    Total_mem_idle;
double Total_utilization;
int Total_NOP_Ratio;
long GPU_ins;
unsigned int system_pointer, kernarg_pointer, global_pointer;
void* hw_queue_ptr;
void* packet_ptr;

namespace {

// The poller was started (the exit handler then stops and joins it).
std::atomic<bool> spy_started{false};

// Per queue id, the read index whose invalid packet has been reported.
// Guarded by mutex_gpu_spy.
std::map<std::uint32_t, std::uint64_t> invalid_reported;

// How long an attaching guest waits for the host's ready mark.
constexpr auto READY_WAIT = std::chrono::seconds(5);
// The longest a guest waits on the host, or on a record mutex, before it
// looks again whether the host is gone.
constexpr long REPLY_POLL_MS = 100;

// AQL kernel-dispatch packet: byte offsets of the fields read.
constexpr std::size_t PKT_HEADER = 0;
constexpr std::size_t PKT_WG_X = 4, PKT_WG_Y = 6, PKT_WG_Z = 8;
constexpr std::size_t PKT_RESERVED0 = 10;
constexpr std::size_t PKT_GRID_X = 12, PKT_GRID_Y = 16, PKT_GRID_Z = 20;
constexpr std::size_t PKT_PRIVATE = 24, PKT_GROUP = 28;
constexpr std::size_t PKT_KERNEL_OBJECT = 32, PKT_KERNARG = 40;
constexpr std::size_t PKT_RESERVED2 = 48, PKT_SIGNAL = 56;
constexpr std::uint64_t PACKET_BYTES = 64;
constexpr std::uint8_t PACKET_TYPE_INVALID = 1;
constexpr std::uint8_t PACKET_TYPE_KERNEL_DISPATCH = 2;

// Queue descriptor: byte offsets of the fields used.
constexpr std::size_t QD_RING_BASE = 0, QD_WRITE_INDEX = 8, QD_READ_INDEX = 16;
constexpr std::size_t QD_PACKET_COUNT = 32, QD_QUEUE_ID = 52;

template <class T>
T field(const void* base, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof value);
    return value;
}

// Ends the process at once: no exit handlers, so a worker thread never waits
// for the poller (which may be waiting for that very worker).
[[noreturn]] void exit_now(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

[[noreturn]] void host_gone_exit() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) std::printf("[Driver Guest] Error! the host is gone.\n");
    exit_now(1);
}

#ifdef GUESTDRV_REQUEST_POINTS
// Test builds only: the process stops itself (SIGSTOP) at the point of its
// request sequence named by GUESTDRV_STOP_AT ("<point>:<command code>"), so
// that a test can kill it exactly there.
void request_point(const char* point, std::uint32_t command) {
    static const char* const stop_at = std::getenv("GUESTDRV_STOP_AT");
    if (stop_at == nullptr) return;
    char here[64];
    std::snprintf(here, sizeof here, "%s:%u", point, command);
    if (std::strcmp(stop_at, here) != 0) return;
    std::printf("[Driver Guest] stopped at %s\n", here);
    std::fflush(stdout);
    raise(SIGSTOP);
}
#define REQUEST_POINT(point, command) request_point(point, command)
#else
#define REQUEST_POINT(point, command) ((void)0)
#endif

enum class link_result { replied, gone, lost };

// A request that got no answer: the host went, or the request was taken out
// of the record under the guest (a broken peer), so that the host will never
// answer it.
[[noreturn]] void link_failed_exit(link_result r) {
    if (r == link_result::lost) {
        std::printf("[Driver Guest] Error! the request was lost before the host took it.\n");
        exit_now(1);
    }
    host_gone_exit();
}

// The simulator holds an exclusive lock on its object for as long as it lives,
// and the system drops the lock when the process ends, however it ends. A
// shared lock that can be taken thus means the host died without reaching its
// closed state (killed, crashed): nobody will ever answer.
bool host_dead() {
    if (shm_fd < 0) return false;
    if (flock(shm_fd, LOCK_SH | LOCK_NB) != 0) return false;  // held: alive
    flock(shm_fd, LOCK_UN);
    return true;
}

class spy_lock {
public:
    spy_lock() { pthread_mutex_lock(&mutex_gpu_spy); }
    ~spy_lock() { pthread_mutex_unlock(&mutex_gpu_spy); }
    spy_lock(const spy_lock&) = delete;
    spy_lock& operator=(const spy_lock&) = delete;
};

void run_and_join(void* (*routine)(void*), void* arg, void** result) {
    pthread_t t;
    int rc = pthread_create(&t, nullptr, routine, arg);
    if (rc != 0) {
        std::fprintf(stderr, "[Driver Guest] Error! cannot start a worker thread: %s\n",
                     std::strerror(rc));
        exit_now(1);
    }
    pthread_join(t, result);
}

// The host is gone for good: it closed the record, or its process died
// without closing it.
bool host_gone() { return link_load(&var->host_state) == HOST_CLOSED || host_dead(); }

// The absolute time (as pthread_mutex_timedlock counts it) ms milliseconds
// from now.
timespec deadline_in(long ms) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    return until;
}

// Takes a record mutex without ever waiting on it for good: every
// REPLY_POLL_MS without it, looks whether the host is gone. A previous owner
// that died is reported ("died !") and the mutex made consistent; owner_died
// (if given) is then set. Returns 0 with the mutex held, or non-zero without
// it when the host is gone or the mutex can no longer be used.
int guest_lock(pthread_mutex_t* m, bool* owner_died = nullptr) {
    for (;;) {
        const timespec until = deadline_in(REPLY_POLL_MS);
        const int rc = pthread_mutex_timedlock(m, &until);
        if (rc == 0) return 0;
        if (rc == EOWNERDEAD) {
            std::printf("I'm(%d) died !\n", static_cast<int>(getpid()));
            pthread_mutex_consistent(m);
            if (owner_died != nullptr) *owner_died = true;
            return 0;
        }
        if (rc == ETIMEDOUT) {
            if (host_gone()) return ESRCH;
            continue;
        }
        if (rc == EINVAL || rc == ENOTRECOVERABLE) return rc;
        std::printf("%d cannot get mutex\n", static_cast<int>(getpid()));
    }
}

// Takes the record's mutex (guest_lock). Taken over from an owner that died
// holding it, the mutex comes with that owner's request voided: a guest that
// died while it filed or claimed waits for no answer, and its command must
// not be served under somebody else's claim.
int lock_record(shared_var* v) {
    bool owner_died = false;
    const int rc = guest_lock(&v->mutex, &owner_died);
    if (rc == 0 && owner_died) record_taken_over(v);
    return rc;
}

// A host process that died holding the record's mutex leaves it to be taken
// over; the guest that notices the death takes it over before giving up.
void recover_dead_host_mutex(shared_var* v) {
    const timespec until = deadline_in(1000);
    const int rc = pthread_mutex_timedlock(&v->mutex, &until);
    if (rc == EOWNERDEAD) {
        std::printf("I'm(%d) died !\n", static_cast<int>(getpid()));
        pthread_mutex_consistent(&v->mutex);
        record_taken_over(v);
    }
    if (rc == 0 || rc == EOWNERDEAD) pthread_mutex_unlock(&v->mutex);
}

// Waits until the host waits for a request. False when the host is gone.
// A live host always comes back to waiting: it answers what it took, and it
// withdraws within seconds a claim that has no request filed.
bool wait_until_host_waits(shared_var* v) {
    auto next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(REPLY_POLL_MS);
    for (;;) {
        const std::uint32_t state = link_load(&v->host_state);
        if (state == HOST_WAITING) return true;
        if (state == HOST_CLOSED) return false;
        // The host may also have died between a reply and its next wait.
        if (std::chrono::steady_clock::now() >= next_look) {
            if (host_dead()) return false;
            next_look += std::chrono::milliseconds(REPLY_POLL_MS);
        }
        link_wait(&v->host_state, state, REPLY_POLL_MS);
    }
}

enum class answer { held, closed, gone, lost };

// Waits for the host's answer to the request in the record (filed and
// claimed). The host clears command when it answers. Returns held (answered,
// the mutex held), closed (answered, then the host closed the record; the
// mutex not held), gone (the host went without answering) or lost (the
// request was taken out of the record before the host took it: its command
// cleared under the claim, or its claim taken back; the mutex not held).
answer wait_for_answer(shared_var* v) {
    auto next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(REPLY_POLL_MS);
    for (;;) {
        const std::uint32_t state = link_load(&v->host_state);
        if (state == HOST_CLOSED) return link_load(&v->command) == 0 ? answer::closed : answer::gone;
        if (state != HOST_CLAIMED || link_load(&v->command) == 0) {
            // Replied (or the host already waits again), or the request looks
            // gone: the record is read under the mutex, which the host holds
            // while it works and while it answers.
            if (lock_record(v) != 0)
                return link_load(&v->host_state) == HOST_CLOSED && link_load(&v->command) == 0
                           ? answer::closed
                           : answer::gone;
            const std::uint32_t now = link_load(&v->host_state);
            const bool claimed = now == HOST_CLAIMED;
            const bool filed = link_load(&v->command) != 0;
            if (now == HOST_CLOSED) {
                pthread_mutex_unlock(&v->mutex);
                continue;  // told apart at the top
            }
            if (!filed && !claimed) return answer::held;
            if (filed != claimed) {
                // A command left without its claim is taken back: the guest
                // reports the request lost, so nobody may serve it later
                // (under the next peer's claim).
                link_store(&v->command, 0u);
                pthread_mutex_unlock(&v->mutex);
                return answer::lost;
            }
            pthread_mutex_unlock(&v->mutex);
        }
        if (std::chrono::steady_clock::now() >= next_look) {
            if (host_dead()) {
                recover_dead_host_mutex(v);
                return answer::gone;
            }
            next_look += std::chrono::milliseconds(REPLY_POLL_MS);
        }
        link_wait(&v->host_state, state, REPLY_POLL_MS);
    }
}

enum class takeover { claimed, go_on, gone };

// Called with sub_mutex taken over from a guest that died holding it: that
// guest may have left its exchange half done. If it died holding the mutex
// too, what it was filing is void and cleared as the mutex is taken over. A
// request it filed, claimed and handed over (the mutex released) is left to
// the host, whose answer is awaited; a claim without a request (a peer that
// claims before it fills, or one whose request was voided) is taken over
// (returns claimed with the mutex held); a request it filled without
// claiming is cleared, so that the host cannot take it for a new one.
takeover recover_dead_exchange(shared_var* v) {
    if (lock_record(v) != 0) return takeover::gone;
    if (link_load(&v->host_state) == HOST_CLAIMED) {
        if (link_load(&v->command) == 0) return takeover::claimed;
        pthread_mutex_unlock(&v->mutex);
        link_wake(&v->host_state);  // it may have died before waking the host
        const answer a = wait_for_answer(v);
        if (a == answer::gone) return takeover::gone;
        // Closed: the wait that follows sees it. Lost: nothing is left of
        // that exchange.
        if (a != answer::held) return takeover::go_on;
    }
    link_store(&v->command, 0u);
    pthread_mutex_unlock(&v->mutex);
    return takeover::go_on;
}

// One request to the host. fill(v) writes the request's own fields and
// read(v, status) reads the reply; both run with the record's mutex held
// (read without it when the host closed the record right after answering).
template <class Fill, class Read>
link_result host_request(std::uint32_t command, bool with_requester, Fill fill, Read read) {
    shared_var* v = var;
    bool owner_died = false;
    if (guest_lock(&v->sub_mutex, &owner_died) != 0) return link_result::gone;
    auto give_up = [&](bool holding_mutex) {
        if (holding_mutex) pthread_mutex_unlock(&v->mutex);
        pthread_mutex_unlock(&v->sub_mutex);
        return link_result::gone;
    };

    bool claimed = false;  // the claim taken over from a dead guest, mutex held
    if (owner_died) {
        const takeover t = recover_dead_exchange(v);
        if (t == takeover::gone) return give_up(false);
        claimed = t == takeover::claimed;
    }
    // File the request, then claim the host with it.
    for (;;) {
        if (!claimed) {
            if (!wait_until_host_waits(v)) return give_up(false);
            REQUEST_POINT("before_mutex", command);
            if (lock_record(v) != 0) return give_up(false);
            if (link_load(&v->host_state) != HOST_WAITING) {
                pthread_mutex_unlock(&v->mutex);
                continue;
            }
        }
        REQUEST_POINT("before_filing", command);
        if (with_requester) v->requester = guest_id;
        fill(v);
        v->status = STATUS_FAILURE;
        link_store(&v->command, command);
        REQUEST_POINT("filed", command);
        if (claimed) break;
        std::uint32_t expected = HOST_WAITING;
        if (__atomic_compare_exchange_n(&v->host_state, &expected, HOST_CLAIMED, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
            REQUEST_POINT("claimed", command);
            break;
        }
        // The state changed under the filled request: take it back.
        link_store(&v->command, 0u);
        pthread_mutex_unlock(&v->mutex);
    }
    pthread_mutex_unlock(&v->mutex);
    link_wake(&v->host_state);
    REQUEST_POINT("waiting", command);

    const answer a = wait_for_answer(v);
    if (a == answer::gone) return give_up(false);
    if (a == answer::lost) {
        pthread_mutex_unlock(&v->sub_mutex);
        return link_result::lost;
    }
    read(v, v->status);
    if (a == answer::held) pthread_mutex_unlock(&v->mutex);
    pthread_mutex_unlock(&v->sub_mutex);
    return link_result::replied;
}

void no_fill(shared_var*) {}

struct alloc_args {
    void** out;
    std::uint64_t size;
    bool system, kernarg, global;
};

struct copy_args {
    void* host;
    void* dev;
    std::uint64_t size;
    std::uint32_t unused;
};

// Sends one copy, chunk by chunk.
void copy_chunks(const copy_args& a, bool to_gpu) {
    const std::uint64_t chunks = (a.size + DATA_CHUNK_SIZE - 1) / DATA_CHUNK_SIZE;
    auto* host = static_cast<std::uint8_t*>(a.host);
    const auto dev = reinterpret_cast<std::uint64_t>(a.dev);
    for (std::uint64_t k = 0; k < chunks; ++k) {
        const std::uint64_t offset = k * DATA_CHUNK_SIZE;
        const std::uint64_t length =
            (a.size - offset < DATA_CHUNK_SIZE) ? a.size - offset : DATA_CHUNK_SIZE;
        std::uint32_t status = STATUS_FAILURE;
        link_result r = host_request(
            to_gpu ? HOST_CMD_DATA_TO_GPU : HOST_CMD_DATA_FROM_GPU, true,
            [&](shared_var* v) {
                v->addr = dev + offset;
                v->size = length;
                if (to_gpu) std::memcpy(v->payload, host + offset, length);
            },
            [&](shared_var* v, std::uint32_t s) {
                status = s;
                if (!to_gpu && s == STATUS_SUCCESS) std::memcpy(host + offset, v->payload, length);
            });
        if (r != link_result::replied) link_failed_exit(r);
        if (status != STATUS_SUCCESS) {
            std::printf(to_gpu ? "[Driver Guest] Error! the host fails to data_to_gpu!\n"
                               : "[Driver Guest] Error! the host fails to data_from_gpu!\n");
            exit_now(1);
        }
    }
}

void complete_signal(std::uint64_t handle) {
    if (handle == 0) return;
    auto* value = reinterpret_cast<std::int64_t*>(handle + 8);
    __atomic_store_n(value, std::int64_t{0}, __ATOMIC_RELEASE);
}

// Stops the poller and waits for it; the poller sends the end command.
void deinit_gpu_driver() {
    if (!spy_started.load()) return;
    delete_gpu();
    if (!pthread_equal(pthread_self(), spy_thread)) pthread_join(spy_thread, nullptr);
}

// One pass of the poller over the registered queues.
void spy_pass() {
    std::size_t n;
    {
        spy_lock lock;
        n = GPU_QUEUE.size();
    }
    for (std::size_t i = 0;; ++i) {
        spy_lock lock;
        if (i >= GPU_QUEUE.size()) return;
        if (gpu_spy_exited.load()) return;
        if (GPU_QUEUE.size() != n) return;  // a queue came or went: start again
        queue_table& q = GPU_QUEUE[i];
        const std::uint64_t w = __atomic_load_n(q.write_index_ptr, __ATOMIC_ACQUIRE);
        const std::uint64_t r = __atomic_load_n(q.read_index_ptr, __ATOMIC_ACQUIRE);
        if (w == r) continue;
        // The ring holds `count` packets; index r lives in slot r mod count.
        const auto count = field<std::uint32_t>(q.queue, QD_PACKET_COUNT);
        if (count == 0) continue;
        const std::uint64_t packet = q.base_address + PACKET_BYTES * (r % count);
        const std::uint16_t header =
            __atomic_load_n(reinterpret_cast<const std::uint16_t*>(packet + PKT_HEADER),
                            __ATOMIC_ACQUIRE);
        const std::uint8_t type = header & 0xff;
        if (type == PACKET_TYPE_KERNEL_DISPATCH) {
            std::printf("[GPU SPY] Find packet in queue 0x%x, dispatch packetID 0x%lx\n",
                        static_cast<unsigned>(i), static_cast<unsigned long>(r));
            std::printf("[GPU SPY] packet address 0x%lX\n", static_cast<unsigned long>(packet));
            std::uint64_t record[4] = {packet, i, r, packet};
            pthread_t worker;
            if (pthread_create(&worker, nullptr, guest_send_AQL, record) != 0)
                throw std::runtime_error("cannot start the kernel worker");
            pthread_join(worker, nullptr);
            __atomic_store_n(q.read_index_ptr, r + 1, __ATOMIC_RELEASE);
            invalid_reported.erase(q.queue_id);
        } else if (type == PACKET_TYPE_INVALID) {
            auto seen = invalid_reported.find(q.queue_id);
            if (seen == invalid_reported.end() || seen->second != r) {
                std::printf("[GPU SPY] Invalid packet\n");
                invalid_reported[q.queue_id] = r;
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- set-up

void init_gpu_driver() {
    Total_ins = Total_cycle = Total_ins_commit = Total_NOP = Total_cond_fail = Total_wi_dis =
        Total_mem_idle = 0;
    Total_utilization = 0.0;
    Total_NOP_Ratio = 0;
    GPU_ins = 0;
    system_pointer = 0;
    kernarg_pointer = 0x20000000;
    global_pointer = 0x40000000;

    if (std::atexit(deinit_gpu_driver) != 0)
        std::printf("[DRIVER] Failed to register unload handler, may cause segmentation fault\n");
    driver_shm_init();
    {
        spy_lock lock;
        queue_ID = 0;
        queue_set_flag = false;
        gpu_spy_exited.store(false);
    }
    int rc = pthread_create(&spy_thread, nullptr, gpu_spy, nullptr);
    if (rc != 0) {
        std::fprintf(stderr, "[Driver Guest] Error! cannot start the queue poller: %s\n",
                     std::strerror(rc));
        exit_now(1);
    }
    spy_started.store(true);
    std::printf("[DRIVER] Initial\n");
}

void driver_shm_init() {
    if (SHAREDMEM_FILE == nullptr) shared_memory_key_init();
    int fd = shm_open(SHAREDMEM_FILE, O_RDWR, 0600);
    if (fd < 0) {
        std::perror("<GUEST> Shared memory open FAILED");
        exit_now(1);
    }
    // Only an object of our own user that nobody else may touch is trusted.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        std::perror("<GUEST> Shared memory open FAILED");
        exit_now(1);
    }
    if (st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        std::fprintf(stderr,
                     "<GUEST> Shared memory %s refused: it must belong to this user with "
                     "mode 0600\n",
                     SHAREDMEM_FILE);
        exit_now(1);
    }
    if (ftruncate(fd, SHARED_VAR_SIZE) != 0) {
        std::perror("ftruncate : ");
        exit_now(1);
    }
    void* p = mmap(nullptr, SHARED_VAR_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        std::perror("mmap : ");
        exit_now(1);
    }
    var = static_cast<shared_var*>(p);
    shm_fd = fd;

    // The host marks the record ready once its mutexes and fields are set.
    const auto deadline = std::chrono::steady_clock::now() + READY_WAIT;
    while (link_load(&var->host_ready) != HOST_READY_MARK) {
        if (link_load(&var->host_state) == HOST_CLOSED) host_gone_exit();
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "<GUEST> Shared memory %s: the simulator is not ready\n",
                         SHAREDMEM_FILE);
            exit_now(1);
        }
        sched_yield();
    }
    guest_id = __atomic_add_fetch(&var->guest_count, 1u, __ATOMIC_SEQ_CST);
    std::printf("[Driver] This process is the %d guest to VELTRA_GPU.\n",
                static_cast<int>(guest_id));
}

void delete_gpu() {
    spy_lock lock;
    gpu_spy_exited.store(true);
}

// ---------------------------------------------------------------- memory

bool mem_alloc(void** out, bool* region, unsigned long size) {
    alloc_args a{out, size, region[0], region[1], region[2]};
    run_and_join(guest_mem_alloc, &a, nullptr);
    return false;
}

bool mem_dealloc(void* addr) {
    void* result = nullptr;
    run_and_join(guest_mem_dealloc, addr, &result);
    return result != nullptr;
}

int data_to_gpu(void* src, void* dev, unsigned long size, unsigned int mode) {
    copy_args a{src, dev, size, mode};
    run_and_join(guest_data_to_gpu, &a, nullptr);
    return 0;
}

int data_from_gpu(void* dst, void* dev, unsigned long size, unsigned int mode) {
    copy_args a{dst, dev, size, mode};
    run_and_join(guest_data_from_gpu, &a, nullptr);
    return 0;
}

void* guest_mem_alloc(void* arg) {
    auto* a = static_cast<alloc_args*>(arg);
    std::uint32_t region = 0;
    bool bad = false;
    if (a->size == 0) {
        std::printf("[Driver] Error: mem_alloc mem_size Wrong.\n");
        bad = true;
    } else if (a->system) {
        region = REGION_SYSTEM;
    } else if (a->kernarg) {
        region = REGION_KERNARG;
    } else if (a->global) {
        region = REGION_GLOBAL;
    } else {
        std::printf("[Driver] Error: mem_alloc region Wrong.\n");
        bad = true;
    }
    std::printf("[Driver] mem_alloc: size : 0x%lx\n", static_cast<unsigned long>(a->size));
    std::printf("[Driver] mem_alloc: region : 0x%x\n", region);
    if (bad) return nullptr;

    std::uint32_t status = STATUS_FAILURE;
    link_result r = host_request(
        HOST_CMD_MEM_ALLOC, true,
        [&](shared_var* v) {
            v->region = region;
            v->size = a->size;
        },
        [&](shared_var* v, std::uint32_t s) {
            status = s;
            if (s == STATUS_SUCCESS)
                *a->out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(v->addr));
            else
                std::printf("[Driver Guest] Error! the host fails to allocate memory!\n");
        });
    if (r != link_result::replied) link_failed_exit(r);
    if (status != STATUS_SUCCESS) exit_now(1);
    return nullptr;
}

void* guest_mem_dealloc(void* arg) {
    std::uint32_t status = STATUS_FAILURE;
    link_result r = host_request(
        HOST_CMD_MEM_DEALLOC, true,
        [&](shared_var* v) { v->addr = reinterpret_cast<std::uint64_t>(arg); },
        [&](shared_var*, std::uint32_t s) { status = s; });
    if (r != link_result::replied) link_failed_exit(r);
    if (status == STATUS_SUCCESS) return nullptr;
    std::printf("[Driver Guest] Error! the host fails to deallocate memory!\n");
    return reinterpret_cast<void*>(1);
}

void* guest_data_to_gpu(void* arg) {
    auto* a = static_cast<copy_args*>(arg);
    if (a->size == 0) {
        std::printf("[Driver] Error: data_to_gpu mem_size Wrong.");
        return nullptr;
    }
    copy_chunks(*a, true);
    return nullptr;
}

void* guest_data_from_gpu(void* arg) {
    auto* a = static_cast<copy_args*>(arg);
    if (a->size == 0) {
        std::printf("[Driver] Error: data_from_gpu mem_size Wrong.");
        return nullptr;
    }
    copy_chunks(*a, false);
    return nullptr;
}

// ---------------------------------------------------------------- queues

void* queue_create(void* descriptor) {
    spy_lock lock;
    queue_ptr.queue_id = queue_ID;
    queue_ptr.queue = descriptor;
    queue_ptr.base_address = field<std::uint64_t>(descriptor, QD_RING_BASE);
    queue_ptr.write_index_ptr = field<std::uint64_t*>(descriptor, QD_WRITE_INDEX);
    queue_ptr.read_index_ptr = field<std::uint64_t*>(descriptor, QD_READ_INDEX);
    GPU_QUEUE.push_back(queue_ptr);
    std::memcpy(static_cast<char*>(descriptor) + QD_QUEUE_ID, &queue_ID, sizeof queue_ID);
    std::printf("[DRIVER] Create Queue %d, Queue Addr 0x%lx, base addr 0x%lx, size 0x%x\n",
                static_cast<int>(queue_ID), reinterpret_cast<unsigned long>(descriptor),
                static_cast<unsigned long>(queue_ptr.base_address),
                field<std::uint32_t>(descriptor, QD_PACKET_COUNT));
    queue_ID = queue_ID + 1;
    queue_set_flag = true;
    return nullptr;
}

void* queue_destory(void* id) {
    spy_lock lock;
    const std::uint32_t qid = *static_cast<const std::uint32_t*>(id);
    std::printf("[DRIVER] Remove Queue %u\n", qid);
    for (auto it = GPU_QUEUE.begin(); it != GPU_QUEUE.end(); ++it) {
        if (it->queue_id == qid) {
            GPU_QUEUE.erase(it);
            invalid_reported.erase(qid);
            break;
        }
    }
    if (GPU_QUEUE.empty()) {
        queue_ID = 0;
        queue_set_flag = false;
    } else {
        queue_ID = GPU_QUEUE.back().queue_id + 1;
    }
    return nullptr;
}

// ---------------------------------------------------------------- poller

void* gpu_spy(void*) {
    std::printf("[GPU SPY] Initial\n");
    for (;;) {
        {
            spy_lock lock;
            if ((!GPU_QUEUE.empty() && queue_set_flag) || gpu_spy_exited.load()) {
                queue_set_flag = false;
                break;
            }
        }
        sched_yield();
    }
    while (!gpu_spy_exited.load()) {
        try {
            spy_pass();
        } catch (...) {
            std::printf("gpu_spy excpeiton");
        }
        sched_yield();
    }

    std::uint32_t status = STATUS_FAILURE;
    link_result r = host_request(HOST_CMD_END, false, no_fill,
                                 [&](shared_var*, std::uint32_t s) { status = s; });
    // The run was ended by another guest, or the host died: this guest's
    // end of work was never acknowledged.
    if (r != link_result::replied) link_failed_exit(r);
    if (status != STATUS_SUCCESS)
        std::printf("[Driver Guest] Error! the host fails to terminate!\n");
    std::printf("[Driver] GPU_SPY thread exited.\n");
    return nullptr;
}

void* guest_send_AQL(void* arg) {
    const auto packet = static_cast<const std::uint64_t*>(arg)[0];
    const void* p = reinterpret_cast<const void*>(packet);
    const auto reserved0 = field<std::uint16_t>(p, PKT_RESERVED0);

    kernel_payload k{};
    k.packet_kind = 1;
    k.dimensions = 1;
    k.workgroup_size_x = field<std::uint16_t>(p, PKT_WG_X);
    k.workgroup_size_y = field<std::uint16_t>(p, PKT_WG_Y);
    k.workgroup_size_z = field<std::uint16_t>(p, PKT_WG_Z);
    k.grid_size_x = field<std::uint32_t>(p, PKT_GRID_X);
    k.grid_size_y = field<std::uint32_t>(p, PKT_GRID_Y);
    k.grid_size_z = field<std::uint32_t>(p, PKT_GRID_Z);
    k.private_segment_size = field<std::uint32_t>(p, PKT_PRIVATE);
    k.group_segment_size = field<std::uint32_t>(p, PKT_GROUP);
    k.kernel_object = field<std::uint64_t>(p, PKT_KERNEL_OBJECT);
    k.kernarg_address = field<std::uint64_t>(p, PKT_KERNARG);
    k.completion_signal = field<std::uint64_t>(p, PKT_SIGNAL);
    k.kernel_Sreg_num = reserved0 & 0x3ff;
    k.kernel_Dreg_num = reserved0 >> 10;
    k.kernel_Qreg_num = 0;
    k.guest_count = link_load(&var->guest_count);
    const std::uint64_t kernel_mode =
        static_cast<std::uint32_t>(field<std::uint64_t>(p, PKT_RESERVED2));

    std::uint32_t status = STATUS_FAILURE;
    link_result r = host_request(
        HOST_CMD_AQL, true,
        [&](shared_var* v) {
            std::memcpy(v->payload, &k, sizeof k);
            std::memcpy(v->payload + KERNEL_MODE_OFFSET, &kernel_mode, sizeof kernel_mode);
        },
        [&](shared_var*, std::uint32_t s) {
            status = s;
            if (s != STATUS_SUCCESS)
                std::printf("[Driver Guest] Error! the host fails to send AQL!\n");
            else
                std::printf("[Driver Guest] Good! send AQL!\n");
        });
    if (r != link_result::replied) link_failed_exit(r);
    if (status != STATUS_SUCCESS) exit_now(1);

    std::printf("[Driver] Wait for AQL completion signal\n");
    if (guest_id == 0 || guest_id > COMPLETION_SLOTS) {
        std::printf("[Driver Guest] Error! guest %u has no completion byte!\n", guest_id);
        exit_now(1);
    }
    // Looked at once a second, and at once when the host closes the record
    // (the wait ends early whenever host_state changes).
    std::uint8_t* done = &var->completion[guest_id - 1];
    while (link_load(done) == 0) {
        const std::uint32_t state = link_load(&var->host_state);
        if (state == HOST_CLOSED || host_dead()) host_gone_exit();
        link_wait(&var->host_state, state, 1000);
    }
    link_store(done, std::uint8_t{0});
    complete_signal(k.completion_signal);
    return nullptr;
}

void* gpu_run(void* arg) {
    const void* p = reinterpret_cast<const void*>(static_cast<const std::uint64_t*>(arg)[0]);
    std::printf("[DRIVER] Grid X: %d, Grid Y: %d, Grid Z: %d\n",
                static_cast<int>(field<std::uint32_t>(p, PKT_GRID_X)),
                static_cast<int>(field<std::uint32_t>(p, PKT_GRID_Y)),
                static_cast<int>(field<std::uint32_t>(p, PKT_GRID_Z)));
    std::printf("[DRIVER] Group X: %d, Group Y: %d, Group Z: %d\n",
                static_cast<int>(field<std::uint16_t>(p, PKT_WG_X)),
                static_cast<int>(field<std::uint16_t>(p, PKT_WG_Y)),
                static_cast<int>(field<std::uint16_t>(p, PKT_WG_Z)));
    std::printf("[DRIVER] GPU HiHiHiHi starts working...\n");
    complete_signal(field<std::uint64_t>(p, PKT_SIGNAL));
    return nullptr;
}

// ---------------------------------------------------------------- stubs

void set_register_config(unsigned int, unsigned int, unsigned int) {
    std::printf("[Driver] register configuration: %d\n", 0);
}

void set_max_warp_size(unsigned int) {}

void gpu_drain() {}

void show_wg_info() {}

int set_bank_address(void*) { return 0; }

void show_cycle_breakdown() {
    std::printf("\n============== CYCLE BREAKDOWN INFORMATION ==============\n");
    std::printf("Dranvik print mem\n");
}

void show_kernel_info() {
    std::printf("======================= KERNEL INFO ========================\n");
    std::printf("============================================================\n\n");
}

void* kernarg_set(void* a) {
    std::printf("[DRIVER] Kernarg Address 0x%lx\n", reinterpret_cast<unsigned long>(a));
    return nullptr;
}

void* data_set(void* a) {
    std::printf("[DRIVER] Data Address 0x%lx\n", reinterpret_cast<unsigned long>(a));
    return nullptr;
}
