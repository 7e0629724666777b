#include "standin_rt.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "driver.h"

namespace standin {

namespace {

// Runs one of the library's thread routines on a thread of its own.
void run_routine(void* (*routine)(void*), void* arg) {
    pthread_t t;
    // A failed thread start ends the process. The join below makes every wrapped routine
    // synchronous for the caller.
    if (pthread_create(&t, nullptr, routine, arg) != 0) {
        std::fprintf(stderr, "[Runtime] cannot start a thread\n");
        std::exit(1);
    }
    pthread_join(t, nullptr);
}

}  // namespace

void init() { init_gpu_driver(); }

void* device_alloc(std::size_t size, std::uint32_t region) {
    // The library takes three region flags in the order system, kernarg, global; a recognised
    // region sets exactly one of them.
    bool flags[3] = {region == REGION_SYSTEM, region == REGION_KERNARG,
                     region == REGION_GLOBAL};
    void* dev = nullptr;
    mem_alloc(&dev, flags, size);
    return dev;
}

bool device_free(void* dev) { return !mem_dealloc(dev); }

void copy_to_device(void* dev, const void* src, std::size_t size) {
    data_to_gpu(const_cast<void*>(src), dev, size, 0);
}

void copy_from_device(void* dst, void* dev, std::size_t size) {
    data_from_gpu(dst, dev, size, 0);
}

queue* queue_open(std::uint32_t packet_count) {
    auto* q = new queue{};
    // Any packet_count gives a size that is a multiple of the 64-byte alignment, because each
    // packet is 64 bytes.
    void* ring = std::aligned_alloc(64, sizeof(kernel_dispatch_packet) * packet_count);
    if (ring == nullptr) throw std::bad_alloc();
    q->ring = static_cast<kernel_dispatch_packet*>(ring);
    for (std::uint32_t i = 0; i < packet_count; ++i) {
        std::memset(&q->ring[i], 0, sizeof q->ring[i]);
        // Every slot starts as an invalid packet, so a slot the runtime has not yet written never
        // reads as a dispatch.
        q->ring[i].header = PACKET_TYPE_INVALID;
    }
    q->descriptor.ring_base = reinterpret_cast<std::uint64_t>(q->ring);
    q->descriptor.write_index_addr = reinterpret_cast<std::uint64_t>(&q->write_index);
    q->descriptor.read_index_addr = reinterpret_cast<std::uint64_t>(&q->read_index);
    q->descriptor.packet_count = packet_count;
    // queue_create fills in descriptor.queue_id, which queue_close later reads.
    run_routine(queue_create, &q->descriptor);
    return q;
}

void queue_close(queue* q) {
    std::uint32_t id = q->descriptor.queue_id;
    // Passing the address of the local id is fine here because run_routine joins the thread before
    // returning.
    run_routine(queue_destory, &id);
    std::free(q->ring);
    delete q;
}

kernel_dispatch_packet* slot(queue* q, std::uint64_t i) {
    // With 64 packets, index 70 maps to slot 6.
    return &q->ring[i % q->descriptor.packet_count];
}

std::uint64_t read_index(const queue* q) {
    return __atomic_load_n(&q->read_index, __ATOMIC_ACQUIRE);
}

std::uint64_t submit(queue* q, const dispatch& d) {
    const std::uint64_t index = q->write_index;
    while (index - read_index(q) >= q->descriptor.packet_count) sched_yield();  // ring full
    kernel_dispatch_packet* p = slot(q, index);
    p->setup = 1;  // one dimension
    p->workgroup_size_x = d.workgroup_size[0];
    p->workgroup_size_y = d.workgroup_size[1];
    p->workgroup_size_z = d.workgroup_size[2];
    // With sreg 20 and dreg 3, the word is 20 | (3 << 10) = 3092.
    p->reserved0 = static_cast<std::uint16_t>((d.sreg_count & 0x3ff) | (d.dreg_count << 10));
    p->grid_size_x = d.grid_size[0];
    p->grid_size_y = d.grid_size[1];
    p->grid_size_z = d.grid_size[2];
    p->private_segment_size = d.private_segment_size;
    p->group_segment_size = d.group_segment_size;
    p->kernel_object = d.kernel_object;
    p->kernarg_address = d.kernarg_address;
    p->reserved2 = d.mode;
    p->completion_signal = reinterpret_cast<std::uint64_t>(d.completion);
    // The header makes the packet valid: store it last, with release order.
    __atomic_store_n(&p->header,
                     static_cast<std::uint16_t>(PACKET_TYPE_KERNEL_DISPATCH | PACKET_FENCES),
                     __ATOMIC_RELEASE);
    // The index advances only after the header is stored, so a packet counted by the index is
    // already valid.
    __atomic_store_n(&q->write_index, index + 1, __ATOMIC_RELEASE);
    return index;
}

// kind is 0 and value is 1; a completed kernel brings value to 0.
signal* signal_create() { return new signal{0, 1}; }

void signal_destroy(signal* s) { delete s; }

std::int64_t signal_value(const signal* s) {
    return __atomic_load_n(&s->value, __ATOMIC_ACQUIRE);
}

bool signal_wait_zero(const signal* s, double timeout_seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(timeout_seconds);
    while (signal_value(s) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void kernarg_announce(void* kernarg) { run_routine(kernarg_set, kernarg); }

void data_announce(void* data) { run_routine(data_set, data); }

void run_without_simulation(const kernel_dispatch_packet* p) {
    // gpu_run receives a one-word record that holds the packet's address.
    std::uint64_t record[1] = {reinterpret_cast<std::uint64_t>(p)};
    run_routine(gpu_run, record);
}

}  // namespace standin
