// The simulator's entry: builds the clock, the reset and the GPU, prints the
// configuration, runs the reset cycles, starts the host-link threads, waits
// for the first kernel and then runs the simulation in slices of 10,000
// cycles until the end command (or until SIGINT or SIGTERM from outside).
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include <systemc>

#include "gpu/GPU.h"
#include "host_link/driver_host.h"
#include "common/Whole_Line_Output.h"
#include "common/general_function.h"
#include "host_link/sim_stop_request.h"

using namespace sc_core;

GPU* u_GPU = nullptr;

namespace {

void print_configuration() {
    std::printf("[Config] TIME_SCALE: %u\n", 2u);
    std::printf("[Config] CLK_CYCLE: %f\n", 0.833);
    std::printf("[Config] SM_NUM: %d\n", 8);
    std::printf("[Config] MAX_WG: %d\n", 8);
    std::printf("[Config] MAX_WARP: %d\n", 48);
    std::printf("[Config] L1_CACHE_LINE_SIZE: %d\n", 8);
    std::printf("[Config] L1_CACHE_INDEX_NUMBER: %d\n", 128);
    std::printf("[Config] L1_CACHE_WAY: %d\n", 2);
    std::printf("[Config] IBUFFER_ENTRY: %d\n", 2);
    std::printf("[Config] STACK_ENTRY: %d\n", 64);
    std::printf("[Config] WSP_MAWS: %d\n", 0);
    std::printf("[Config] WSP_GTO: %d\n", 0);
    std::printf("[Config] WAVESIZE: %d\n", 32);
    std::printf("[Config] COLLECTOR_ENTRY: %d\n", 10);
    std::printf("[Config] COLLECTOR_ENTRY_LSU: %d\n", 4);
    std::printf("[Config] BANK_NUM: %d\n", 8);
    std::printf("[Config] REG_SIZE: %d\n", 1048576);
    std::printf("[Config] RE_SCHEDULE_QUEUE_TABLE_ENTRY: %d\n", 16);
    std::printf("[Config] WB_QUEUE_ENTRY: %d\n", 256);
    std::printf("[Config] L1_DCACHE_WAY: %d\n", 4);
    std::printf("[Config] L1_DCACHE_SET: %d\n", 32);
    std::printf("[Config] MSHR_ENTRY: %d\n", 16);
    std::printf("[Config] MSHR_MERGE_NUMBER: %d\n", 16);
    std::printf("[Config] L2_CACHE_WAY: %d\n", 16);
    std::printf("[Config] L2_CACHE_INDEX: %d\n", 128);
    std::printf("[Config] dram_tRP: %d\n", 15);
    std::printf("[Config] dram_tRCD: %d\n", 15);
    std::printf("[Config] dram_tCL: %d\n", 15);
    std::printf("[Config] dram_tRAS: %d\n", 39);
    std::printf("[Config] SystemBase: 0x%x\n", 0x0u);
    std::printf("[Config] KernargBase: 0x%x\n", 0x20000000u);
    std::printf("[Config] GlobalBase: 0x%x\n", 0x40000000u);
    std::printf("[Config] GroupBase: 0x%x\n", 0x80000000u);
}

void print_timing_info() {
    print_module("Driver");
    std::cout << "Timing Info." << std::endl;
}

}  // namespace

int sc_main(int argc, char* argv[]) {
    (void)argv;  // only the number of arguments matters
    // Logs go through pipes and must survive a kill: one line at a time, and
    // each line whole whichever thread prints it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Whole_Line_Output::install();
    // SIGINT and SIGTERM from outside close the host link before the process
    // ends; set up before any thread starts, so that all of them leave the
    // two signals to the one thread that waits for them.
    host_handle_end_signals();

    auto* start_flag = new std::atomic<bool>(false);
    auto* spare_flag = new std::atomic<bool>(false);
    auto* end_flag = new std::atomic<bool>(false);

    sc_clock clock("clock", 0.833, SC_NS, 0.5, 0, SC_NS, true);
    sc_signal<bool> reset;

    u_GPU = new GPU("GPU");
    u_GPU->rst(reset);
    u_GPU->clk(clock);
    // Shutdown ends the dispatcher's hold after the last kernel.
    u_GPU->u_TDP->setEndFlag(end_flag);
    // Host threads end the run through it.
    new sim_stop_request("stop_request");

    print_configuration();

    reset.write(true);
    sc_start(1.666, SC_NS);
    reset.write(false);
    sc_start(41.65, SC_NS);

    if (argc == 1) {
        std::printf("-----------------------------\n");
        std::printf("Veltra Korvane Start\n");
        std::printf("-----------------------------\n");
    } else if (argc == 2) {
        std::printf("Error argumenet:\n");
        std::printf("For Debug Mode:\n");
        std::printf("Example--> ./test 8888\n");
        std::printf("For Normal Mode:\n");
        std::printf("Example--> ./test\n");
        std::fflush(stdout);
        return -1;
    }

    auto* args = new host_thread_args{u_GPU, start_flag, spare_flag, end_flag};
    pthread_t host_thread;
    pthread_t watch_thread;
    pthread_create(&host_thread, nullptr, driver_host, args);
    pthread_create(&watch_thread, nullptr, watch_GPU, args);

    std::printf("Busy waiting...\n");
    while (!start_flag->load()) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        std::this_thread::yield();
    }

    while (!end_flag->load()) {
        sc_start(8330, SC_NS);
        print_timing_info();
        std::cout << "---------------- sc_start times up ------------------" << std::endl;
        print_timing_info();
    }

    std::printf("[VELTRA KORVANE] Sumilation ends.\n");
    pthread_join(host_thread, nullptr);
    pthread_join(watch_thread, nullptr);
    return 0;
}
