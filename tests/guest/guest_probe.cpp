// A guest application for the host-link tests: each mode drives the library
// through the stand-in runtime the way an application would, against the
// fake host of the test, and reports what it saw on standard output.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "mono_clock.h"
#include "standin_rt.h"

namespace {

std::uint8_t pattern(std::uint64_t i) { return static_cast<std::uint8_t>(i * 131 + 7); }

// Copies size bytes to device address 0x40000000 and back.
int copy_mode(std::uint64_t size) {
    standin::init();
    void* dev = reinterpret_cast<void*>(std::uintptr_t{0x40000000});
    std::vector<std::uint8_t> in(size + 1), out(size + 1, 0);
    for (std::uint64_t i = 0; i < size; ++i) in[i] = pattern(i);
    data_to_gpu(in.data(), dev, size, 0);
    data_from_gpu(out.data(), dev, size, 0);
    const bool same = std::memcmp(in.data(), out.data(), size + 1) == 0;
    std::printf("\nprobe: copy back %s\n", same ? "ok" : "differs");
    return same ? 0 : 3;
}

// Copies size bytes to device address 0x40000000 and back, over and over,
// until the process is killed.
int copy_forever_mode(std::uint64_t size) {
    standin::init();
    void* dev = reinterpret_cast<void*>(std::uintptr_t{0x40000000});
    std::vector<std::uint8_t> in(size), out(size);
    for (std::uint64_t i = 0; i < size; ++i) in[i] = pattern(i);
    std::printf("probe: copying\n");
    for (;;) {
        data_to_gpu(in.data(), dev, size, 0);
        data_from_gpu(out.data(), dev, size, 0);
    }
}

// One copy round trip, then waits to be killed: the run is not ended by this
// guest's exit.
int copy_then_wait_mode(std::uint64_t size) {
    const int rc = copy_mode(size);
    for (;;) pause();
    return rc;
}

// Copies size bytes of `byte` to device address addr, says so, then waits
// to be killed: the run is not ended by this guest's exit.
int write_then_wait_mode(std::uint64_t addr, std::uint64_t size, unsigned long byte) {
    standin::init();
    std::vector<std::uint8_t> data(size, static_cast<std::uint8_t>(byte));
    data_to_gpu(data.data(), reinterpret_cast<void*>(static_cast<std::uintptr_t>(addr)), size, 0);
    std::printf("probe: written\n");
    for (;;) pause();
}

// n copies of one 2048-byte chunk each, one request apiece; prints the median
// and the longest time a copy took, in microseconds.
int timed_copies_mode(unsigned long n) {
    standin::init();
    void* dev = reinterpret_cast<void*>(std::uintptr_t{0x40000000});
    std::vector<std::uint8_t> chunk(2048);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern(i);
    std::vector<long> us;
    for (unsigned long k = 0; k < n; ++k) {
        const std::int64_t t0 = monotonic_ns();
        data_to_gpu(chunk.data(), dev, chunk.size(), 0);
        us.push_back(static_cast<long>((monotonic_ns() - t0) / 1000));
    }
    if (us.empty()) return 64;
    std::sort(us.begin(), us.end());
    std::printf("probe: %lu copies, median %ld us, slowest %ld us\n", n, us[us.size() / 2],
                us.back());
    return 0;
}

int alloc_mode(unsigned long size, unsigned flags) {
    standin::init();
    bool region[3] = {(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
    void* dev = reinterpret_cast<void*>(std::uintptr_t{0x5a5a});
    bool r = mem_alloc(&dev, region, size);
    std::printf("probe: mem_alloc returned %d dev 0x%lx\n", r ? 1 : 0,
                reinterpret_cast<unsigned long>(dev));
    return 0;
}

int dealloc_mode(unsigned long addr) {
    standin::init();
    bool r = mem_dealloc(reinterpret_cast<void*>(addr));
    std::printf("probe: mem_dealloc returned %d\n", r ? 1 : 0);
    return 0;
}

standin::dispatch first_kernel(standin::signal* s) {
    standin::dispatch d;
    d.workgroup_size[0] = 8;
    d.workgroup_size[1] = 4;
    d.workgroup_size[2] = 2;
    d.grid_size[0] = 64;
    d.grid_size[1] = 16;
    d.grid_size[2] = 4;
    d.private_segment_size = 0x111;
    d.group_segment_size = 0x222;
    d.kernel_object = 0x1000;
    d.kernarg_address = 0x20000000;
    d.sreg_count = 37;
    d.dreg_count = 5;
    d.mode = 0xffffffff80000001ull;
    d.completion = s;
    return d;
}

// Three kernels through a ring of two packets: the third wraps to slot 0.
int kernels_mode() {
    standin::init();
    standin::queue* q = standin::queue_open(2);
    standin::signal* a = standin::signal_create();
    standin::signal* b = standin::signal_create();
    std::printf("probe: signal_a 0x%lx signal_b 0x%lx\n", reinterpret_cast<unsigned long>(a),
                reinterpret_cast<unsigned long>(b));
    std::atomic<bool> stop{false};
    std::thread monitor([&] {
        std::uint64_t seen = 0;
        // One more look after the stop, so that a busy machine that kept
        // this thread from running cannot hide the index's moves.
        for (bool last = false; !last && seen < 3;) {
            last = stop;
            std::uint64_t r = standin::read_index(q);
            // The index can move on by more than one between two looks;
            // every value passed is reported at the time it was seen passed.
            if (r != seen) {
                const long now = static_cast<long>(monotonic_ns());
                for (std::uint64_t v = seen + 1; v <= r; ++v)
                    std::printf("probe: read_index %lu at %ld\n", static_cast<unsigned long>(v), now);
                seen = r;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    standin::dispatch d1 = first_kernel(a);
    standin::dispatch d2;
    d2.workgroup_size[0] = 32;
    d2.grid_size[0] = 1024;
    d2.kernel_object = 0x2000;
    d2.kernarg_address = 0x20000100;
    d2.sreg_count = 1023;
    d2.dreg_count = 63;
    d2.completion = b;
    standin::dispatch d3;
    d3.workgroup_size[0] = 64;
    d3.grid_size[0] = 64;
    d3.kernel_object = 0x3000;
    d3.completion = nullptr;
    standin::submit(q, d1);
    standin::submit(q, d2);
    standin::submit(q, d3);  // waits for the first slot to be consumed
    const bool done_a = standin::signal_wait_zero(a, 20);
    const bool done_b = standin::signal_wait_zero(b, 20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (standin::read_index(q) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    monitor.join();
    std::printf("probe: signals a=%ld b=%ld read_index=%lu\n",
                static_cast<long>(standin::signal_value(a)),
                static_cast<long>(standin::signal_value(b)),
                static_cast<unsigned long>(standin::read_index(q)));
    return done_a && done_b ? 0 : 4;
}

// One kernel, waited for.
int kernel_mode() {
    standin::init();
    standin::queue* q = standin::queue_open(4);
    standin::signal* s = standin::signal_create();
    standin::submit(q, first_kernel(s));
    const bool done = standin::signal_wait_zero(s, 20);
    std::printf("probe: kernel %s\n", done ? "done" : "not done");
    return done ? 0 : 4;
}

// Waits until the file at path exists (the test's go-ahead), at most 20 s.
bool wait_for_file(const char* path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access(path, F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An invalid packet that the runtime turns into a kernel once the file at
// path exists (the test has seen the packet reported).
int invalid_mode(const char* path) {
    standin::init();
    standin::queue* q = standin::queue_open(4);
    standin::signal* s = standin::signal_create();
    __atomic_store_n(&q->write_index, std::uint64_t{1}, __ATOMIC_RELEASE);  // slot 0 is invalid
    if (!wait_for_file(path)) return 5;
    standin::kernel_dispatch_packet* p = standin::slot(q, 0);
    p->workgroup_size_x = p->workgroup_size_y = p->workgroup_size_z = 1;
    p->grid_size_x = p->grid_size_y = p->grid_size_z = 1;
    p->kernel_object = 0x1000;
    p->completion_signal = reinterpret_cast<std::uint64_t>(s);
    __atomic_store_n(&p->header, standin::PACKET_TYPE_KERNEL_DISPATCH, __ATOMIC_RELEASE);
    const bool done = standin::signal_wait_zero(s, 20);
    std::printf("probe: kernel %s\n", done ? "done" : "not done");
    return done ? 0 : 4;
}

// Queue ids across removals, and a packet completed without simulation.
int queues_mode() {
    standin::init();
    standin::queue* q[3];
    for (auto& x : q) x = standin::queue_open(4);
    standin::queue_close(q[1]);  // the middle one
    standin::queue* fresh = standin::queue_open(4);
    std::uint32_t unknown = 99;
    queue_destory(&unknown);  // no entry, the next id is still recomputed
    standin::queue* after = standin::queue_open(4);
    std::printf("probe: ids %u %u %u %u entries %zu last_is_after %d\n",
                q[0]->descriptor.queue_id, q[2]->descriptor.queue_id,
                fresh->descriptor.queue_id, after->descriptor.queue_id, GPU_QUEUE.size(),
                GPU_QUEUE.back().queue == &after->descriptor &&
                    GPU_QUEUE.back().base_address == after->descriptor.ring_base);

    for (standin::queue* x : {q[0], q[2], fresh, after}) standin::queue_close(x);
    standin::queue* first_again = standin::queue_open(4);
    std::printf("probe: after emptying %u\n", first_again->descriptor.queue_id);

    standin::signal* s = standin::signal_create();
    standin::kernel_dispatch_packet p{};
    p.grid_size_x = 640;
    p.grid_size_y = 2;
    p.grid_size_z = 3;
    p.workgroup_size_x = 64;
    p.workgroup_size_y = 1;
    p.workgroup_size_z = 1;
    p.completion_signal = reinterpret_cast<std::uint64_t>(s);
    standin::run_without_simulation(&p);
    std::printf("probe: run signal %ld\n", static_cast<long>(standin::signal_value(s)));
    return 0;
}

// Returns while the kernel still runs, once the file at path exists (the test
// has seen the kernel handed over): the exit waits for it.
int exit_during_kernel_mode(const char* path) {
    standin::init();
    standin::queue* q = standin::queue_open(4);
    standin::signal* s = standin::signal_create();
    standin::submit(q, first_kernel(s));
    if (!wait_for_file(path)) return 5;
    std::printf("probe: returning\n");
    return 0;
}

// A whole application session: blocks in the three regions, random bytes
// into all of them and back, two queues; the exit then ends the run.
int session_mode(unsigned long seed) {
    standin::init();
    struct block {
        std::uint32_t region;
        std::size_t size;
        void* dev;
        std::vector<std::uint8_t> data;
    } blocks[] = {
        {REGION_SYSTEM, 0x100, nullptr, {}},
        {REGION_KERNARG, 0x40, nullptr, {}},
        {REGION_GLOBAL, 5000, nullptr, {}},  // three chunks, the last one partial
        {REGION_GLOBAL, 5000, nullptr, {}},
    };
    for (block& b : blocks) b.dev = standin::device_alloc(b.size, b.region);
    std::printf("probe: allocated");
    for (const block& b : blocks) std::printf(" 0x%lx", reinterpret_cast<unsigned long>(b.dev));
    std::printf("\n");
    // All copies in first, then all back: a copy that lands in another
    // block's bytes shows.
    std::mt19937 gen(static_cast<std::mt19937::result_type>(seed));
    for (block& b : blocks) {
        b.data.resize(b.size);
        for (auto& c : b.data) c = static_cast<std::uint8_t>(gen());
        standin::copy_to_device(b.dev, b.data.data(), b.size);
    }
    int differing = 0;
    for (block& b : blocks) {
        std::vector<std::uint8_t> back(b.size, 0);
        standin::copy_from_device(back.data(), b.dev, b.size);
        if (back != b.data) ++differing;
    }
    std::printf("probe: round trip %s\n", differing == 0 ? "ok" : "differs");

    standin::queue* q0 = standin::queue_open(4);
    standin::queue* q1 = standin::queue_open(8);
    std::printf("probe: queue ids %u %u\n", q0->descriptor.queue_id, q1->descriptor.queue_id);
    return differing == 0 ? 0 : 3;
}

// One kernel of workgroup width wg_x at kernel_object; the read index is
// watched for watch_ms, then main returns (the exit waits for the kernel).
int kernel_watch_mode(unsigned long wg_x, unsigned long kernel_object, unsigned long watch_ms) {
    standin::init();
    standin::queue* q = standin::queue_open(4);
    standin::signal* s = standin::signal_create();
    std::printf("probe: queue id %u\n", q->descriptor.queue_id);
    standin::dispatch d;
    d.workgroup_size[0] = static_cast<std::uint16_t>(wg_x);
    d.grid_size[0] = 64;
    d.kernel_object = kernel_object;
    d.kernarg_address = 0x20000000;
    d.sreg_count = 4;
    d.dreg_count = 2;
    d.completion = s;
    standin::submit(q, d);
    std::uint64_t highest = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(watch_ms);
    while (std::chrono::steady_clock::now() < until) {
        highest = std::max(highest, standin::read_index(q));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("probe: after %lu ms read_index %lu signal %ld\n", watch_ms,
                static_cast<unsigned long>(highest), static_cast<long>(standin::signal_value(s)));
    return 0;
}

// Attaches, then exits once the test says so.
int attach_until_mode(const char* path) {
    standin::init();
    if (!wait_for_file(path)) return 5;
    std::printf("probe: exiting\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    auto num = [&](int i) { return argc > i ? std::strtoul(argv[i], nullptr, 0) : 0ul; };
    if (mode == "attach") {
        standin::init();
        return 0;
    }
    if (mode == "copy") return copy_mode(num(2));
    if (mode == "copy_forever") return copy_forever_mode(num(2));
    if (mode == "copy_then_wait") return copy_then_wait_mode(num(2));
    if (mode == "write_then_wait") return write_then_wait_mode(num(2), num(3), num(4));
    if (mode == "timed_copies") return timed_copies_mode(num(2));
    if (mode == "alloc") return alloc_mode(num(2), static_cast<unsigned>(num(3)));
    if (mode == "dealloc") return dealloc_mode(num(2));
    if (mode == "kernels") return kernels_mode();
    if (mode == "kernel") return kernel_mode();
    if (mode == "invalid" && argc > 2) return invalid_mode(argv[2]);
    if (mode == "queues") return queues_mode();
    if (mode == "exit_during_kernel" && argc > 2) return exit_during_kernel_mode(argv[2]);
    if (mode == "session") return session_mode(num(2));
    if (mode == "kernel_watch") return kernel_watch_mode(num(2), num(3), num(4));
    if (mode == "attach_until" && argc > 2) return attach_until_mode(argv[2]);
    std::fprintf(stderr, "guest_probe: unknown mode '%s'\n", mode.c_str());
    return 64;
}
