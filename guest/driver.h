// libguestdrv: the guest driver library. An HSA-style runtime loads it into
// an application process; it registers the runtime's queues, polls them for
// kernel-dispatch packets and turns allocations, copies and kernels into
// requests to the running simulator over the shared-memory record.
//
// The exported names and their parameter types are the interface the runtime
// links against: keep every signature exactly as it is.
#ifndef GUEST_DRIVER_H
#define GUEST_DRIVER_H

#include <pthread.h>

#include <cstdint>
#include <vector>

#include "host_link/driver_common.h"

// One registered queue.
struct queue_table {
    std::uint32_t queue_id;
    void* queue;                     // the runtime's queue descriptor
    std::uint64_t base_address;      // packet ring
    std::uint64_t* write_index_ptr;  // advanced by the runtime
    std::uint64_t* read_index_ptr;   // advanced by the poller
};

// Library globals.
extern std::vector<queue_table> GPU_QUEUE;
extern queue_table queue_ptr;
extern std::uint32_t queue_ID;
extern bool queue_set_flag;
extern pthread_mutex_t mutex_gpu_spy;
extern pthread_t spy_thread;
extern int Total_ins, Total_cycle, Total_ins_commit, Total_NOP, Total_cond_fail, Total_wi_dis,
    Total_mem_idle;
extern double Total_utilization;
extern int Total_NOP_Ratio;
extern long GPU_ins;
extern unsigned int system_pointer, kernarg_pointer, global_pointer;
extern void* hw_queue_ptr;
extern void* packet_ptr;

// Set-up and tear-down.
void init_gpu_driver();
void delete_gpu();
void driver_shm_init();

// Device memory and copies; each runs one worker thread and joins it.
bool mem_alloc(void** out, bool* region, unsigned long size);
bool mem_dealloc(void* addr);
int data_to_gpu(void* src, void* dev, unsigned long size, unsigned int);
int data_from_gpu(void* dst, void* dev, unsigned long size, unsigned int);
void* guest_mem_alloc(void* arg);
void* guest_mem_dealloc(void* arg);
void* guest_data_to_gpu(void* arg);
void* guest_data_from_gpu(void* arg);

// Thread start routines: queues, the poller, kernel forwarding.
void* queue_create(void* descriptor);
void* queue_destory(void* id);
void* gpu_spy(void*);
void* guest_send_AQL(void* arg);
void* gpu_run(void* arg);

// Print-only and empty entry points.
void set_register_config(unsigned int, unsigned int, unsigned int);
void set_max_warp_size(unsigned int);
void gpu_drain();
void show_wg_info();
int set_bank_address(void*);
void show_cycle_breakdown();
void show_kernel_info();
void* kernarg_set(void* a);
void* data_set(void* a);

#endif
