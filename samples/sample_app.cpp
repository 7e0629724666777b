// Sample application: attaches to the running simulator through the runtime,
// allocates code, argument and data buffers, copies random inputs in and back
// out, checks them byte for byte and registers a queue. Then it runs vectorAdd
// on the GPU: a, b and c in device memory, one kernel dispatched through the
// queue over more work-items than elements (the rest take the guard path),
// its completion signal awaited, c copied back and every element checked,
// including those past the count, which must stay untouched. It prints
// "[Sample] PASS" only when everything matched, and exits (the library's exit
// handler then ends the simulation).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "host_link/driver_common.h"
#include "standin_rt.h"
#include "vector_add_kernel.h"

namespace {

struct buffer {
    const char* name;
    std::uint32_t region;
    std::size_t size;
};

constexpr std::uint32_t kItems = 256;         // work-items in the grid
constexpr std::uint32_t kWorkgroup = 64;      // work-items per workgroup
constexpr std::uint32_t kCount = 250;         // elements added; the rest are guarded off
constexpr std::uint32_t kUntouched = 0xDEADBEEF;  // c's fill, kept past the count
constexpr double kCompletionTimeout = 60;     // seconds

constexpr std::size_t kAllocAlign = 256;

constexpr std::size_t round_up(std::size_t n, std::size_t align) { return (n + align - 1) / align * align; }

std::uint64_t device_address(const void* dev) { return reinterpret_cast<std::uint64_t>(dev); }

// Runs vectorAdd on queue q and checks c; returns the number of failures.
int run_vector_add(standin::queue* q, std::mt19937& gen) {
    void* code = standin::device_alloc(sizeof sample::VECTOR_ADD_CODE, REGION_SYSTEM);
    void* args = standin::device_alloc(sample::VECTOR_ADD_ARG_BYTES, REGION_KERNARG);
    void* a = standin::device_alloc(4 * kItems, REGION_GLOBAL);
    void* b = standin::device_alloc(4 * kItems, REGION_GLOBAL);
    void* c = standin::device_alloc(4 * kItems, REGION_GLOBAL);
    standin::copy_to_device(code, sample::VECTOR_ADD_CODE, sizeof sample::VECTOR_ADD_CODE);

    std::uint64_t argWords[sample::VECTOR_ADD_ARG_BYTES / 8] = {};
    argWords[sample::VECTOR_ADD_ARG_A / 8] = device_address(a);
    argWords[sample::VECTOR_ADD_ARG_B / 8] = device_address(b);
    argWords[sample::VECTOR_ADD_ARG_C / 8] = device_address(c);
    argWords[sample::VECTOR_ADD_ARG_N / 8] = kCount;
    standin::copy_to_device(args, argWords, sizeof argWords);

    std::uniform_int_distribution<std::uint32_t> word;
    std::vector<std::uint32_t> va(kItems), vb(kItems), vc(kItems, kUntouched);
    for (std::uint32_t i = 0; i < kItems; ++i) {
        va[i] = word(gen);
        vb[i] = word(gen);
    }
    standin::copy_to_device(a, va.data(), 4 * kItems);
    standin::copy_to_device(b, vb.data(), 4 * kItems);
    standin::copy_to_device(c, vc.data(), 4 * kItems);

    standin::signal* done = standin::signal_create();
    standin::dispatch d;
    d.workgroup_size[0] = kWorkgroup;
    d.grid_size[0] = kItems;
    d.kernel_object = device_address(code);
    d.kernarg_address = device_address(args);
    d.sreg_count = sample::VECTOR_ADD_SREGS;
    d.completion = done;
    std::printf("[Sample] vectorAdd: %u work-items in workgroups of %u, %u elements\n", kItems, kWorkgroup,
                kCount);
    standin::submit(q, d);
    if (!standin::signal_wait_zero(done, kCompletionTimeout)) {
        std::printf("[Sample] vectorAdd: no completion within %.0f s\n", kCompletionTimeout);
        return 1;
    }
    standin::signal_destroy(done);

    standin::copy_from_device(vc.data(), c, 4 * kItems);
    int wrong = 0;
    for (std::uint32_t i = 0; i < kItems; ++i) {
        const std::uint32_t want = i < kCount ? va[i] + vb[i] : kUntouched;
        if (vc[i] == want) continue;
        if (wrong++ < 8) std::printf("[Sample] vectorAdd: c[%u] = 0x%x, expected 0x%x\n", i, vc[i], want);
    }
    if (wrong == 0) {
        std::printf("[Sample] vectorAdd: all %u elements right, %u past the count untouched\n", kCount,
                    kItems - kCount);
    } else {
        std::printf("[Sample] vectorAdd: %d of %u elements wrong\n", wrong, kItems);
    }
    return wrong;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    standin::init();

    // Odd sizes so that the copies end in a partial chunk.
    const buffer buffers[] = {
        {"code", REGION_SYSTEM, 4096 + 24},
        {"kernarg", REGION_KERNARG, 200},
        {"data", REGION_GLOBAL, 3 * 2048 + 77},
    };
    std::mt19937 gen(std::random_device{}());
    std::uniform_int_distribution<int> byte(0, 255);
    int failures = 0;
    std::vector<void*> devs;
    for (const buffer& b : buffers) {
        // The simulator places allocations back to back; a whole number of
        // 256-byte blocks keeps the next buffer (the kernel's code, arguments
        // and elements) aligned for the GPU's word accesses.
        void* dev = standin::device_alloc(round_up(b.size, kAllocAlign), b.region);
        devs.push_back(dev);
        std::vector<unsigned char> in(b.size), out(b.size, 0);
        for (auto& c : in) c = static_cast<unsigned char>(byte(gen));
        standin::copy_to_device(dev, in.data(), in.size());
        standin::copy_from_device(out.data(), dev, out.size());
        if (std::memcmp(in.data(), out.data(), b.size) != 0) {
            std::printf("[Sample] %s buffer at 0x%lx: copy-back differs\n", b.name,
                        reinterpret_cast<unsigned long>(dev));
            ++failures;
        } else {
            std::printf("[Sample] %s buffer at 0x%lx: %zu bytes copied back intact\n", b.name,
                        reinterpret_cast<unsigned long>(dev), b.size);
        }
    }
    standin::kernarg_announce(devs[1]);
    standin::data_announce(devs[2]);

    standin::queue* q = standin::queue_open(64);
    failures += run_vector_add(q, gen);
    std::printf("[Sample] %s\n", failures == 0 ? "PASS" : "FAIL");
    return failures == 0 ? 0 : 1;
}
