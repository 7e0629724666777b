// The end command's exchange under the thread sanitizer: the guest library
// sends it from its exit handler to a host that answers and closes the
// record at once, as the simulator does, while the guest still holds the
// request lock and is about to take the record's mutex to read the reply.
// Built with -fsanitize=thread; the sanitizer ends the program with status 66
// on any report (a lock destroyed while held or used after it was destroyed
// among them), and the program itself fails if the end command was not
// answered.
//
// Both sides live in this process. The library and the fake host each map
// the record; mmap is wrapped at link time so that the library gets the fake
// host's mapping, and the sanitizer sees both sides' locks at one address.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

#include "driver.h"
#include "fake_host.h"

namespace {

void* shared_record = nullptr;
fake_host* host = nullptr;

// Registered before the library's exit handler, so it runs after it.
void stop_host() { delete host; }

}  // namespace

extern "C" void* __real_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);

extern "C" void* __wrap_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    if (shared_record != nullptr && length == SHARED_VAR_SIZE && (flags & MAP_SHARED) != 0)
        return shared_record;
    return __real_mmap(addr, length, prot, flags, fd, offset);
}

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Kept until the library's exit handler has sent the end command.
    host = new fake_host();
    host->close_after_end = true;
    shared_record = host->record();
    std::atexit(stop_host);

    init_gpu_driver();
    // One request before the end, so that the guest has used both locks.
    bool region[3] = {false, false, true};
    void* dev = nullptr;
    mem_alloc(&dev, region, 64);
    if (dev != reinterpret_cast<void*>(std::uintptr_t{0x40000000})) {
        std::printf("test: allocation not answered\n");
        return 2;
    }
    // The exit handler sends the end command; a guest that finds the host
    // gone instead ends with status 1.
    return 0;
}
