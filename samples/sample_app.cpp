// Sample application: attaches to the running simulator through the runtime,
// allocates code, argument and data buffers, copies random inputs in and back
// out, checks them byte for byte, registers a queue and exits (the library's
// exit handler then ends the simulation).
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "host_link/driver_common.h"
#include "standin_rt.h"

namespace {

struct buffer {
    const char* name;
    std::uint32_t region;
    std::size_t size;
};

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
        void* dev = standin::device_alloc(b.size, b.region);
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

    standin::queue_open(64);
    std::printf("[Sample] %s\n", failures == 0 ? "PASS" : "FAIL");
    return failures == 0 ? 0 : 1;
}
