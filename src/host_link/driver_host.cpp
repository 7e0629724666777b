#include "host_link/driver_host.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "dispatcher/Packet_Sender.h"
#include "gpu/GPU.h"
#include "host_link/sim_stop_request.h"
#include "memory/DRAM.h"
#include "memory/address_map.h"
#include "sm/front_end/Code_Write_Generation.h"

std::atomic<shared_var*> host_shared_record{nullptr};

namespace {

// What one SM offers an incoming workgroup when it is empty: 48 warps of 32
// work-items, 4096 register rows, 8 MiB of local memory.
constexpr std::uint64_t SM_WARPS = 48;
constexpr std::uint64_t SM_LANES = 32;
constexpr std::uint64_t SM_REG_ROWS = 4096;
constexpr std::uint64_t SM_LOCAL_MEM_BYTES = 0x800000;
// Largest workgroup count the dispatcher can count (31 bits).
constexpr std::uint64_t MAX_WORKGROUPS = 0x7FFFFFFF;

// Memory-usage figures are always against one window.
constexpr unsigned REGION_BYTES = 0x8000000u;

// One allocation list per region, in address order, owned by driver_host.
std::vector<mem_record> mem_system_allocated;
std::vector<mem_record> mem_kernarg_allocated;
std::vector<mem_record> mem_global_allocated;

// The start flag of the run being served: a kernel may be running once it
// is set (see wait_until_no_kernel).
std::atomic<std::atomic<bool>*> served_start_flag{nullptr};

// One step of a spin that waits for another thread: never sleeps.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    std::this_thread::yield();
}

Packet_Sender* sender(GPU* gpu, int i) { return gpu->u_TDP->u_Packet_Sender[i]; }

// Window index (= DRAM bank) of a device address, or -1 outside the three
// windows the host reaches.
int window_of(std::uint64_t addr) {
    if (addr < SystemBase + WindowSize) return 0;
    if (addr >= KernargBase && addr < KernargBase + WindowSize) return 1;
    if (addr >= GlobalBase && addr < GlobalBase + WindowSize) return 2;
    return -1;
}

// Copies must not race a running kernel: wait, holding the record's mutex,
// until no kernel has been handed over yet or the dispatcher holds simulated
// time after one.
void wait_until_no_kernel(GPU* gpu) {
    std::atomic<bool>* start = served_start_flag.load();
    if (start == nullptr || !start->load()) return;
    Packet_Sender* ps = sender(gpu, 0);
    while (!ps->host_hold.load()) spin_pause();
}

// Selects the window of a copy request and checks the chunk. Returns the
// bank, or -1 after the error line.
int copy_bank(const shared_var* v, std::uint64_t& offset) {
    const int bank = window_of(v->addr);
    if (bank < 0) {
        std::printf("[Driver] The address is at wrong Region.\n");
        return -1;
    }
    offset = v->addr - window_base(static_cast<unsigned>(bank));
    if (v->size > DATA_CHUNK_SIZE || v->size > WindowSize - offset) {
        std::printf("[Driver] Error: data chunk refused (addr 0x%lx, size 0x%lx).\n",
                    static_cast<unsigned long>(v->addr), static_cast<unsigned long>(v->size));
        return -1;
    }
    return bank;
}

void copy_chunk(shared_var* v, GPU* gpu, bool write) {
    std::uint64_t offset = 0;
    const int bank = copy_bank(v, offset);
    if (bank < 0) {
        v->status = STATUS_FAILURE;
        return;
    }
    wait_until_no_kernel(gpu);
    if (v->size != 0) {
        DRAM* dram = gpu->u_TLM_BUS->dram[bank];
        if (!dram->access(write, offset, static_cast<unsigned int>(v->size),
                          reinterpret_cast<unsigned long*>(v->payload))) {
            v->status = STATUS_FAILURE;
            return;
        }
    }
    if (write && bank == 0) sm_code::noteSystemWindowWrite();
    v->status = STATUS_SUCCESS;
}

// Checks a kernel packet against what the dispatcher and an empty SM can
// take. Returns the name of the first field that fails (and its value), or
// null.
const char* check_kernel_packet(const kernel_payload& p, std::uint64_t& value) {
    const std::uint64_t wg[3] = {p.workgroup_size_x, p.workgroup_size_y, p.workgroup_size_z};
    const std::uint64_t grid[3] = {p.grid_size_x, p.grid_size_y, p.grid_size_z};
    static const char* const wg_names[3] = {"workgroup_size_x", "workgroup_size_y",
                                            "workgroup_size_z"};
    static const char* const grid_names[3] = {"grid_size_x", "grid_size_y", "grid_size_z"};
    const std::uint64_t max_items = SM_WARPS * SM_LANES;
    for (int d = 0; d < 3; ++d) {
        value = wg[d];
        if (wg[d] == 0 || wg[d] > max_items) return wg_names[d];
    }
    for (int d = 0; d < 3; ++d) {
        value = grid[d];
        if (grid[d] == 0) return grid_names[d];
    }
    const std::uint64_t items = wg[0] * wg[1] * wg[2];  // each at most 1536: no overflow
    value = items;
    if (items > max_items) return "workgroup work-items";
    std::uint64_t groups = 1;
    for (int d = 0; d < 3; ++d) {
        const std::uint64_t n = grid[d] / wg[d] + (grid[d] % wg[d] != 0 ? 1 : 0);
        // groups <= MAX_WORKGROUPS here, so the product is checked by division.
        if (n > MAX_WORKGROUPS / groups) {
            value = n;
            return "workgroup count";
        }
        groups *= n;
    }
    value = p.kernel_object;
    if (p.kernel_object >= SystemBase + WindowSize) return "kernel_object";
    value = p.group_segment_size;
    if (p.group_segment_size > SM_LOCAL_MEM_BYTES) return "group_segment_size";
    const std::uint64_t regs[3] = {p.kernel_Sreg_num, p.kernel_Dreg_num, p.kernel_Qreg_num};
    static const char* const reg_names[3] = {"kernel_Sreg_num", "kernel_Dreg_num",
                                             "kernel_Qreg_num"};
    for (int r = 0; r < 3; ++r) {
        value = regs[r];
        if (regs[r] > 2 * SM_REG_ROWS) return reg_names[r];
    }
    // Register rows of one warp; every warp of the workgroup needs its own.
    const std::uint64_t rows = 2 * p.kernel_Qreg_num + p.kernel_Dreg_num + (p.kernel_Sreg_num + 1) / 2;
    const std::uint64_t warps = (items + SM_LANES - 1) / SM_LANES;
    value = rows;
    if (rows > SM_REG_ROWS - 1 || warps * rows > SM_REG_ROWS) return "register rows";
    return nullptr;
}

struct region_info {
    std::vector<mem_record>* list;
    std::uint64_t start;
    std::uint64_t limit;
};

bool region_of(std::uint32_t region, region_info& r) {
    switch (region) {
    case REGION_SYSTEM:
        // System allocations end with the system window: beyond it neither
        // instruction fetch nor copies reach.
        r = {&mem_system_allocated, 0x1000, SystemBase + WindowSize};
        return true;
    case REGION_KERNARG:
        r = {&mem_kernarg_allocated, KernargBase, KernargBase + WindowSize};
        return true;
    case REGION_GLOBAL:
        r = {&mem_global_allocated, GlobalBase, GlobalBase + WindowSize};
        return true;
    default:
        return false;
    }
}

std::uint64_t used_bytes(const std::vector<mem_record>& list) {
    std::uint64_t sum = 0;
    for (const mem_record& b : list) sum += b.size;
    return sum;
}

void flush_logs() {
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

[[noreturn]] void end_process(int status) {
    flush_logs();
    _exit(status);
}

// How long the request loop sleeps at most before it looks at the record
// again without being woken.
constexpr long HOST_POLL_MS = 250;

// The host's own stores of host_state and its closing of the record go
// through this lock, so that nothing the request loop stores can follow the
// closed state (an ending signal closes the record from another thread).
std::mutex state_mutex;
bool record_closed = false;  // guarded by state_mutex

// Stores a host state and wakes every waiter; false, storing nothing, once
// the record is closed.
bool host_set_state(shared_var* v, std::uint32_t state) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (record_closed) return false;
    link_store(&v->host_state, state);
    link_wake(&v->host_state);
    return true;
}

bool host_record_closed() {
    std::lock_guard<std::mutex> lock(state_mutex);
    return record_closed;
}

// Creating the record and an ending signal's teardown exclude each other:
// the teardown finds the record either whole or not begun.
std::mutex create_mutex;

// The request loop after an ending signal closed the record: the signal's
// thread ends the process in a moment.
[[noreturn]] void park_closed() {
    for (;;) pause();
}

// The signals from outside that end the simulator cleanly.
sigset_t end_signals;

// Waits for SIGINT or SIGTERM (blocked in every other thread), closes the
// record, removes the object, flushes the logs and lets the signal's default
// action end the process.
void* end_signal_watch(void*) {
    int sig = 0;
    while (sigwait(&end_signals, &sig) != 0) {
    }
    // Held until the process ends: no record is created after this.
    create_mutex.lock();
    if (shared_var* v = host_shared_record.load()) host_close_record(v);
    flush_logs();
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(sig);
    _exit(128 + sig);
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

int shared_mutex_init(shared_var* v) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    const char* failure = nullptr;
    if (pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) != 0)
        failure = "Failed to set PTHREAD_PROCESS_SHARED";
    else if (pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) != 0)
        failure = "Failed to set PTHREAD_MUTEX_ROBUST";
    else if (pthread_mutex_init(&v->mutex, &attr) != 0)
        failure = "Failed to init mutex";
    else if (pthread_mutex_init(&v->sub_mutex, &attr) != 0)
        failure = "Failed to init sub mutex";
    pthread_mutexattr_destroy(&attr);
    if (failure != nullptr) {
        std::printf("%s\n", failure);
        return -1;
    }
    return 0;
}

int shared_cond_init(shared_var* v) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    const char* failure = nullptr;
    if (pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) != 0)
        failure = "Failed to set PTHREAD_PROCESS_SHARED in mutex condition";
    else if (pthread_cond_init(&v->cond, &attr) != 0)
        failure = "Failed to init mutex condition";
    pthread_condattr_destroy(&attr);
    if (failure != nullptr) {
        std::printf("%s\n", failure);
        return -1;
    }
    return 0;
}

shared_var* shared_memory_create() {
    if (SHAREDMEM_FILE == nullptr) shared_memory_key_init();
    shm_unlink(SHAREDMEM_FILE);
    const int fd = shm_open(SHAREDMEM_FILE, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        flush_logs();
        std::perror("[Driver] Fail to create shared memory.");
        end_process(1);
    }
    // Guests accept only an object that grants nothing beyond its owner,
    // whatever the umask did to the mode.
    fchmod(fd, 0600);
    // Held for the whole life of the process and dropped by the system when
    // it ends, however it ends: guests take a free lock as a dead simulator.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        flush_logs();
        std::perror("[Driver] Fail to lock shared memory.");
        end_process(1);
    }
    std::printf("[Driver] Successful to create shared memory.\n");
    if (ftruncate(fd, SHARED_VAR_SIZE) != 0) {
        flush_logs();
        std::perror("ftruncate : ");
        end_process(1);
    }
    void* p = mmap(nullptr, SHARED_VAR_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        flush_logs();
        std::perror("mmap : ");
        end_process(1);
    }
    shared_var* v = static_cast<shared_var*>(p);
    if (shared_mutex_init(v) == -1 || shared_cond_init(v) == -1) end_process(0);
    v->requester = 0;
    link_store(&v->guest_count, 0u);
    for (unsigned g = 0; g < COMPLETION_SLOTS; ++g) link_store(&v->completion[g], std::uint8_t{0});
    // Last: from here guests may count themselves and send requests.
    shared_set_ready(v);
    std::printf("[Driver] Successful to initial.\n");
    return v;
}

void host_raise_sigint() {
    flush_logs();
    // End the process even if it was started with SIGINT ignored or blocked.
    std::signal(SIGINT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(SIGINT);
    _exit(128 + SIGINT);
}

void host_close_record(shared_var* v) {
    std::lock_guard<std::mutex> lock(state_mutex);
    record_closed = true;
    shared_param_exit(v);
}

void host_handle_end_signals() {
    sigemptyset(&end_signals);
    bool any = false;
    for (int sig : {SIGINT, SIGTERM}) {
        // A signal the process was started with ignored stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaddset(&end_signals, sig);
        any = true;
    }
    if (!any) return;
    // Blocked here, and so in every thread started from now on; only the
    // watching thread takes them.
    pthread_sigmask(SIG_BLOCK, &end_signals, nullptr);
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, end_signal_watch, nullptr) != 0) {
        pthread_sigmask(SIG_UNBLOCK, &end_signals, nullptr);
        return;
    }
    pthread_detach(watcher);
}

// ---------------------------------------------------------------------------
// Request handlers

void exe_AQL(shared_var* v, GPU* gpu, std::atomic<bool>* start_flag) {
    const int i = static_cast<int>(v->requester) - 1;
    std::printf("[Driver] u_Packet_Sender is choose %d!\n", i);
    if (i < 0 || i >= NUM_PS) {
        v->status = STATUS_FAILURE;
        return;
    }
    kernel_payload p;
    std::memcpy(&p, v->payload, sizeof p);
    std::uint64_t value = 0;
    if (const char* field = check_kernel_packet(p, value)) {
        std::printf("[Driver] Error: kernel packet refused: %s (%lu).\n", field,
                    static_cast<unsigned long>(value));
        v->status = STATUS_FAILURE;
        return;
    }

    Packet_Sender* ps = sender(gpu, i);
    // The previous kernel must be over and its completion reported.
    bool first = true;
    while (ps->busy.load() == 1 || ps->kernel_finished.load()) {
        if (first) std::printf("[Driver] u_Packet_Sender is still busy!\n");
        first = false;
        spin_pause();
    }
    ps->packet_kind = p.packet_kind;
    ps->dimensions = p.dimensions;
    ps->workgroup_size_x = p.workgroup_size_x;
    ps->workgroup_size_y = p.workgroup_size_y;
    ps->workgroup_size_z = p.workgroup_size_z;
    ps->grid_size_x = p.grid_size_x;
    ps->grid_size_y = p.grid_size_y;
    ps->grid_size_z = p.grid_size_z;
    ps->private_segment_size = p.private_segment_size;
    ps->group_segment_size = p.group_segment_size;
    ps->kernel_object = p.kernel_object;
    ps->kernarg_address = p.kernarg_address;
    ps->completion_signal = p.completion_signal;
    ps->kernel_Sreg_num = p.kernel_Sreg_num;
    ps->kernel_Dreg_num = p.kernel_Dreg_num;
    ps->kernel_Qreg_num = p.kernel_Qreg_num;
    ps->guest_count = p.guest_count;
    ps->busy.store(0);
    ps->go.store(1);
    // Releases the dispatcher held after the previous kernel.
    ps->host_hold.store(false);
    // For the first kernel this starts the slice loop, which the take needs.
    start_flag->store(true);
    while (ps->go.load() == 1) spin_pause();
    std::printf("[Driver] u_Packet_Sender is sent %d!\n", i);
    v->status = STATUS_SUCCESS;
    std::printf("===========================ONLINE TEST START===========================\n");
}

void mem_alloc(shared_var* v, GPU*) {
    std::printf("[Driver] mem_alloc from guest %d.\n", static_cast<int>(v->requester));
    std::printf("[Driver] size:(0x%lx).\n", static_cast<unsigned long>(v->size));
    std::printf("[Driver] region:(0x%x).\n", v->region);
    region_info r;
    if (!region_of(v->region, r)) {
        std::printf("[Driver] Error: mem_alloc from guest %d.(bad region : 0x%02x)\n",
                    static_cast<int>(v->requester), v->region);
        v->status = STATUS_FAILURE;
        return;
    }
    std::vector<mem_record>& list = *r.list;
    const std::uint64_t size = v->size;

    // First fit, in 64 bits without overflow.
    std::uint64_t candidate = r.start;
    std::size_t pos = list.size();
    bool found = false;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const mem_record& b = list[k];
        if (candidate < b.addr && size <= b.addr - candidate) {
            pos = k;
            found = true;
            break;
        }
        candidate = b.addr + b.size;
    }
    if (!found && candidate < r.limit && size <= r.limit - candidate) found = true;

    if (found) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), mem_record{candidate, size});
        v->addr = candidate;
        v->status = STATUS_SUCCESS;
    } else {
        std::printf("[Driver] Error: No space for allocation.\n");
        v->status = STATUS_FAILURE;
        if (!list.empty()) {
            std::printf("[Driver] =========== Allocated Memory ===========\n");
            for (const mem_record& b : list)
                std::printf("[MemBlock] Base Address: 0x%lx, Block Size:%lu\n",
                            static_cast<unsigned long>(b.addr), static_cast<unsigned long>(b.size));
            std::printf("[Driver] Memory Usage: %lu / %u\n",
                        static_cast<unsigned long>(used_bytes(list)), REGION_BYTES);
            std::printf("[Driver] ========================================\n");
        }
    }
    if (!list.empty()) {
        const std::uint64_t used = used_bytes(list);
        const float percent = static_cast<float>(used) * 100.0f / 134217728.0f;
        std::printf("[Driver] ============ Allocated Memory@0x%x ============\n", v->region);
        std::printf("[Driver] Memory Usage: %lu / %u ( %.2f%% )\n", static_cast<unsigned long>(used),
                    REGION_BYTES, static_cast<double>(percent));
        std::printf("[Driver] ===============================================\n");
    }
}

void mem_dealloc(shared_var* v, GPU*) {
    const std::uint64_t addr = v->addr;
    const int window = window_of(addr);
    if (window < 0) {
        std::printf("[Driver] Error: The addr is at wrong Region. (0x%lx)\n",
                    static_cast<unsigned long>(addr));
        v->status = STATUS_FAILURE;
        return;
    }
    static const std::uint32_t codes[3] = {REGION_SYSTEM, REGION_KERNARG, REGION_GLOBAL};
    const std::uint32_t code = codes[window];
    std::printf("[Driver] mem_dealloc from guest %d.\n", static_cast<int>(v->requester));
    std::printf("[Driver] addr:(0x%lx).\n", static_cast<unsigned long>(addr));
    std::printf("[Driver] region:(0x%x).\n", code);
    region_info r;
    region_of(code, r);
    for (auto it = r.list->begin(); it != r.list->end(); ++it) {
        if (it->addr == addr) {
            r.list->erase(it);
            std::printf("[Driver] Successful for deallocation.\n");
            v->status = STATUS_SUCCESS;
            return;
        }
    }
    std::printf("[Driver] Fail to deallocate.\n");
    v->status = STATUS_FAILURE;
}

void data_to_gpu(shared_var* v, GPU* gpu) { copy_chunk(v, gpu, true); }

void data_from_gpu(shared_var* v, GPU* gpu) { copy_chunk(v, gpu, false); }

// ---------------------------------------------------------------------------
// The request loop and the two threads

namespace {

// Publishes that the host waits for a request: under the mutex, whatever is
// left of the last exchange is cleared first. False once the record is
// closed, or when the mutex can no longer be taken.
bool publish_waiting(shared_var* v) {
    if (record_mutex_lock(v) != 0) return false;
    link_store(&v->command, 0u);
    const bool stored = host_set_state(v, HOST_WAITING);
    pthread_mutex_unlock(&v->mutex);
    return stored;
}

// How long a claim may stay without a filed request before the host takes
// its waiting state back. A guest of the library files before it claims; a
// peer that claims first fills within moments. A claim older than this was
// left by a peer that died or broke the record.
constexpr auto STALE_CLAIM = std::chrono::seconds(2);

// A command filed while the host waits belongs to no claim: a guest files
// and claims in one hold of the mutex, and a peer that claims first files
// under its claim. It is what a peer that claims first filed after its claim
// was withdrawn; if that peer dies before it clears it, the next claim would
// pick it up as its own request. Voided under the mutex, and only while the
// state still reads waiting. False when the mutex can no longer be taken.
bool void_unclaimed_command(shared_var* v) {
    if (record_mutex_lock(v) != 0) return false;
    // What remains: a late command that the next claim reaches before the
    // host has seen it (its filer did not wake the host, and the next claim
    // came within one poll, HOST_POLL_MS) cannot be told from that claim's
    // own request, since nothing in the record says whose it is; it is
    // served under that claim.
    if (link_load(&v->host_state) == HOST_WAITING) link_store(&v->command, 0u);
    pthread_mutex_unlock(&v->mutex);
    return true;
}

// Waits until a guest has claimed the host with its request filed. Returns
// true with the mutex held; false once the record is closed or the mutex
// can no longer be taken.
bool wait_for_request(shared_var* v) {
    using clock = std::chrono::steady_clock;
    bool claim_seen = false;  // a claim without a request is being waited out
    clock::time_point claim_since;
    for (;;) {
        const std::uint32_t state = link_load(&v->host_state);
        if (state == HOST_WAITING) {
            claim_seen = false;
            // At every wake-up and poll, before any claim is looked at.
            if (link_load(&v->command) != 0 && !void_unclaimed_command(v)) return false;
            link_wait(&v->host_state, HOST_WAITING, HOST_POLL_MS);
        } else if (state == HOST_CLAIMED) {
            // Taken over from a guest that died holding it, the mutex comes
            // with that guest's command cleared: its request is never served,
            // and a claim it left is waited out below like any other claim
            // without a request.
            if (record_mutex_lock(v) != 0) return false;
            if (link_load(&v->host_state) == HOST_CLAIMED && link_load(&v->command) != 0)
                return true;
            const clock::time_point now = clock::now();
            if (!claim_seen) {
                claim_seen = true;
                claim_since = now;
            }
            if (link_load(&v->host_state) == HOST_CLAIMED && now - claim_since >= STALE_CLAIM) {
                // Nobody files this request any more: the next guest must not
                // wait behind it. Withdrawn under the mutex, so that no guest
                // can be filling meanwhile.
                std::printf("[Driver] Warning: host_state read claimed with no request filed for "
                            "2 s; set back to waiting.\n");
                const bool stored = host_set_state(v, HOST_WAITING);
                pthread_mutex_unlock(&v->mutex);
                if (!stored) return false;
                claim_seen = false;
                continue;
            }
            // Claimed, but the request is not filed yet (a peer that claims
            // before it fills): wait for it.
            pthread_mutex_unlock(&v->mutex);
            link_wait(&v->host_state, HOST_CLAIMED, HOST_POLL_MS);
        } else {
            claim_seen = false;
            if (host_record_closed()) return false;
            // The host waits and nobody has claimed it, so nobody else may
            // write anything else here: take the waiting state back.
            std::printf("[Driver] Warning: host_state read %u while waiting for a request; "
                        "set back to waiting.\n",
                        state);
            if (!publish_waiting(v)) return false;
        }
    }
}

}  // namespace

int host_polling(shared_var* v, GPU* gpu, std::atomic<bool>* start_flag,
                 std::atomic<bool>* end_flag) {
    served_start_flag.store(start_flag);
    std::printf("[Driver] Host POSIX thread starts to server.\n");
    for (;;) {
        if (!publish_waiting(v) || !wait_for_request(v)) {
            if (host_record_closed()) park_closed();
            return 1;
        }
        v->status = STATUS_SUCCESS;
        switch (v->command) {
        case HOST_CMD_AQL:
            exe_AQL(v, gpu, start_flag);
            break;
        case HOST_CMD_MEM_ALLOC:
            mem_alloc(v, gpu);
            break;
        case HOST_CMD_MEM_DEALLOC:
            mem_dealloc(v, gpu);
            break;
        case HOST_CMD_DATA_TO_GPU:
            data_to_gpu(v, gpu);
            break;
        case HOST_CMD_DATA_FROM_GPU:
            data_from_gpu(v, gpu);
            break;
        case HOST_CMD_END:
            std::printf("[Driver] end simulation.\n");
            end_flag->store(true);
            break;
        default:
            std::printf("[Driver] Error: host get wrong command !!\n");
            break;
        }
        const std::uint32_t status = v->status;
        // Answered: the cleared command tells the guest so even if it next
        // finds the host closed.
        link_store(&v->command, 0u);
        const bool replied = host_set_state(v, HOST_REPLIED);
        pthread_mutex_unlock(&v->mutex);
        if (!replied) park_closed();
        if (status == STATUS_FAILURE) return 1;
        if (end_flag->load()) return 0;
    }
}

void* driver_host(void* arg) {
    host_thread_args* args = static_cast<host_thread_args*>(arg);
    std::printf("[Driver] Host POSIX thread begins.\n");
    shared_var* v;
    {
        std::lock_guard<std::mutex> lock(create_mutex);
        v = shared_memory_create();
        host_shared_record.store(v);
    }
    const int rc = host_polling(v, args->gpu, args->start_flag, args->end_flag);
    if (rc == 1) {
        std::printf("[Driver] execute fail!\n");
        host_close_record(v);
        host_raise_sigint();
    }
    if (v->requester > 0) sender(args->gpu, 0)->host_hold.store(false);
    if (!args->start_flag->load()) {
        // No kernel ever ran: sc_main still waits for one and cannot end.
        host_close_record(v);
        host_raise_sigint();
    }
    std::printf("[Driver] Host POSIX thread ends.\n");
    host_close_record(v);
    return nullptr;
}

void* watch_GPU(void* arg) {
    host_thread_args* args = static_cast<host_thread_args*>(arg);
    Packet_Sender* ps = sender(args->gpu, 0);
    for (;;) {
        if (ps->kernel_finished.load()) {
            std::printf("[Driver] completion to packet %d !\n", 0);
            std::printf("===========================ONLINE TEST END===========================\n");
            ps->max_num_wg_in_SM.store(0);
            ps->Workgroup_cnt.store(0);
            ps->Workgroup_cnt_limit.store(IDLE_WG_LIMIT);
            ps->kernel_finished.store(false);
            if (shared_var* v = host_shared_record.load())
                link_store(&v->completion[0], std::uint8_t{1});
        }
        if (!args->end_flag->load()) usleep(1000000);
        if (args->end_flag->load()) break;
    }
    // The stop itself happens inside the simulation.
    if (sim_stop_request* stop = sim_stop_request::current()) stop->request();
    return nullptr;
}
