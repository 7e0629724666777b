// A small stand-in for the HSA-style runtime that loads libguestdrv: it owns
// the queue descriptors, the packet rings and the completion signals, and
// calls the library's exports the way the real runtime does (thread-routine
// exports on threads of their own).
#ifndef STANDIN_RT_H
#define STANDIN_RT_H

#include <cstddef>
#include <cstdint>

namespace standin {

// AQL packet header: packet type in bits 7..0.
constexpr std::uint16_t PACKET_TYPE_INVALID = 1;
constexpr std::uint16_t PACKET_TYPE_KERNEL_DISPATCH = 2;
// System-scope acquire and release fences (bits 10..9 and 12..11).
constexpr std::uint16_t PACKET_FENCES = (2u << 9) | (2u << 11);

// The 64-byte AQL kernel-dispatch packet, in the published layout.
struct kernel_dispatch_packet {
    std::uint16_t header;
    std::uint16_t setup;
    std::uint16_t workgroup_size_x, workgroup_size_y, workgroup_size_z;
    std::uint16_t reserved0;
    std::uint32_t grid_size_x, grid_size_y, grid_size_z;
    std::uint32_t private_segment_size;
    std::uint32_t group_segment_size;
    std::uint64_t kernel_object;
    std::uint64_t kernarg_address;
    std::uint64_t reserved2;
    std::uint64_t completion_signal;
};
static_assert(sizeof(kernel_dispatch_packet) == 64, "AQL packet");
static_assert(offsetof(kernel_dispatch_packet, reserved0) == 10, "AQL packet");
static_assert(offsetof(kernel_dispatch_packet, grid_size_x) == 12, "AQL packet");
static_assert(offsetof(kernel_dispatch_packet, kernel_object) == 32, "AQL packet");
static_assert(offsetof(kernel_dispatch_packet, completion_signal) == 56, "AQL packet");

// The queue descriptor handed to the library.
struct queue_descriptor {
    std::uint64_t ring_base;         // 0: address of the packet ring
    std::uint64_t write_index_addr;  // 8
    std::uint64_t read_index_addr;   // 16
    std::uint64_t reserved_24;
    std::uint32_t packet_count;  // 32: ring size in packets
    std::uint32_t reserved_36[4];
    std::uint32_t queue_id;  // 52: written by the library
    std::uint32_t reserved_56[2];
};
static_assert(sizeof(queue_descriptor) == 64, "queue descriptor");
static_assert(offsetof(queue_descriptor, packet_count) == 32, "queue descriptor");
static_assert(offsetof(queue_descriptor, queue_id) == 52, "queue descriptor");

struct queue {
    queue_descriptor descriptor;
    kernel_dispatch_packet* ring;
    std::uint64_t write_index;
    std::uint64_t read_index;
};

// A completion signal: the value at byte 8 is 1 until the kernel completes.
struct signal {
    std::int64_t kind;
    std::int64_t value;
};
static_assert(offsetof(signal, value) == 8, "signal");

// What a kernel launch needs; the header, the ring slot and the indexes are
// the runtime's business.
struct dispatch {
    std::uint16_t workgroup_size[3] = {1, 1, 1};
    std::uint32_t grid_size[3] = {1, 1, 1};
    std::uint32_t private_segment_size = 0;
    std::uint32_t group_segment_size = 0;
    std::uint64_t kernel_object = 0;
    std::uint64_t kernarg_address = 0;
    std::uint16_t sreg_count = 0;  // 32-bit registers per work-item, below 1024
    std::uint16_t dreg_count = 0;  // 64-bit registers per work-item, below 64
    std::uint64_t mode = 0;  // the packet's reserved2 word
    signal* completion = nullptr;
};

// Attaches to the simulator (ends the process when it cannot).
void init();

// Device memory; region is REGION_SYSTEM, REGION_KERNARG or REGION_GLOBAL.
void* device_alloc(std::size_t size, std::uint32_t region);
bool device_free(void* dev);
void copy_to_device(void* dev, const void* src, std::size_t size);
void copy_from_device(void* dst, void* dev, std::size_t size);

// Queues: a ring of packet_count packets registered with the library.
queue* queue_open(std::uint32_t packet_count);
void queue_close(queue* q);
// Writes a kernel-dispatch packet into the next slot (waiting for room),
// header last, then advances the write index. Returns the packet's index.
std::uint64_t submit(queue* q, const dispatch& d);
// The slot of packet index i.
kernel_dispatch_packet* slot(queue* q, std::uint64_t i);
std::uint64_t read_index(const queue* q);

signal* signal_create();
void signal_destroy(signal* s);
std::int64_t signal_value(const signal* s);
// Waits until the value is 0 or the timeout has passed; true when it is 0.
bool signal_wait_zero(const signal* s, double timeout_seconds);

// The library's print-only thread routines, run on threads of their own.
void kernarg_announce(void* kernarg);
void data_announce(void* data);
// Completes a dispatch at once without simulating it.
void run_without_simulation(const kernel_dispatch_packet* p);

}  // namespace standin

#endif
