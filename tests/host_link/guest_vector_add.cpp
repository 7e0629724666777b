// A guest application that runs vectorAdd on the simulator through the
// runtime and the guest library: buffers allocated and filled, one kernel
// dispatched through a queue, its completion signal awaited, the result
// copied back and checked. The kernel's code comes from the file named by
// the first argument (the test assembles it). Prints "[Guest vectorAdd] PASS" or the first wrong
// elements and "FAIL"; exits 0 only on PASS.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "host_link/driver_common.h"
#include "standin_rt.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 2) return 2;
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> code((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (code.empty()) return 2;
    standin::init();

    constexpr std::uint32_t kItems = 192, kCount = 170;
    void* codeDev = standin::device_alloc(code.size(), REGION_SYSTEM);
    void* args = standin::device_alloc(32, REGION_KERNARG);
    void* a = standin::device_alloc(4 * kItems, REGION_GLOBAL);
    void* b = standin::device_alloc(4 * kItems, REGION_GLOBAL);
    void* c = standin::device_alloc(4 * kItems, REGION_GLOBAL);
    standin::copy_to_device(codeDev, code.data(), code.size());
    const std::uint64_t argWords[4] = {reinterpret_cast<std::uint64_t>(a), reinterpret_cast<std::uint64_t>(b),
                                       reinterpret_cast<std::uint64_t>(c), kCount};
    standin::copy_to_device(args, argWords, sizeof argWords);
    std::vector<std::uint32_t> va(kItems), vb(kItems), vc(kItems, 0xDEADBEEF);
    for (std::uint32_t i = 0; i < kItems; ++i) {
        va[i] = 9 * i + 4;
        vb[i] = 0x1000000 + 3 * i;
    }
    standin::copy_to_device(a, va.data(), 4 * kItems);
    standin::copy_to_device(b, vb.data(), 4 * kItems);
    standin::copy_to_device(c, vc.data(), 4 * kItems);

    standin::queue* q = standin::queue_open(16);
    standin::signal* done = standin::signal_create();
    standin::dispatch d;
    d.workgroup_size[0] = 64;
    d.grid_size[0] = kItems;
    d.kernel_object = reinterpret_cast<std::uint64_t>(codeDev);
    d.kernarg_address = reinterpret_cast<std::uint64_t>(args);
    d.sreg_count = 12;
    d.completion = done;
    standin::submit(q, d);
    if (!standin::signal_wait_zero(done, 30)) {
        std::printf("[Guest vectorAdd] no completion\n[Guest vectorAdd] FAIL\n");
        return 1;
    }

    standin::copy_from_device(vc.data(), c, 4 * kItems);
    int wrong = 0;
    for (std::uint32_t i = 0; i < kItems; ++i) {
        const std::uint32_t want = i < kCount ? va[i] + vb[i] : 0xDEADBEEF;
        if (vc[i] == want) continue;
        if (wrong++ < 8) std::printf("[Guest vectorAdd] c[%u] = 0x%x, expected 0x%x\n", i, vc[i], want);
    }
    std::printf("[Guest vectorAdd] %s\n", wrong == 0 ? "PASS" : "FAIL");
    return wrong == 0 ? 0 : 1;
}
