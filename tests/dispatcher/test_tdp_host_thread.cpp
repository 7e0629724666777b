// A real host thread hands kernels to the dispatcher while sc_start runs on
// the main thread: it waits for the sender to be free, stores the payload,
// busy = 0 and then go = 1, releases the hold, waits for the take, and plays
// the completion watcher. Two kernels run back to back; then the host sets
// the end flag while the simulation is held, which ends the hold.
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "support/sc_check.h"
#include "tdp_bench.h"

using namespace sc_core;
using namespace tdp_test;

namespace {

using Clock = std::chrono::steady_clock;

// Spins (yielding) until `cond` holds; false after 20 s.
template <class F>
bool spin_until(F cond) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!cond()) {
        if (Clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

int sc_main(int, char*[]) {
    Bench b;
    b.releaserOn.store(false);
    std::atomic<bool> endFlag{false};
    b.tdp->setEndFlag(&endFlag);
    b.reset();

    std::atomic<bool> hostDone{false};
    std::atomic<int> hostErrors{0}, completions{0}, frozenHolds{0};
    const uint64_t kernelObjects[2] = {0x4000, 0x8000};
    const uint64_t gridX[2] = {5 * 64, 3 * 64};

    std::thread host([&] {
        Packet_Sender* ps = b.ps;
        for (int k = 0; k < 2; ++k) {
            if (!spin_until([&] { return ps->busy.load() == 0 && !ps->kernel_finished.load(); }))
                ++hostErrors;
            ps->packet_kind = 1;
            ps->dimensions = 1;
            ps->workgroup_size_x = 64;
            ps->workgroup_size_y = ps->workgroup_size_z = 1;
            ps->grid_size_x = gridX[k];
            ps->grid_size_y = ps->grid_size_z = 1;
            ps->group_segment_size = 0;
            ps->kernel_object = kernelObjects[k];
            ps->kernarg_address = 0x20000000;
            ps->kernel_Sreg_num = 4;
            ps->kernel_Dreg_num = 2;
            ps->kernel_Qreg_num = 0;
            ps->guest_count = 1;
            ps->busy.store(0);
            ps->go.store(1);
            ps->host_hold.store(false);
            if (!spin_until([&] { return ps->go.load() != 1; })) ++hostErrors;

            // Completion watcher: the kernel ends with the simulation held.
            if (!spin_until([&] { return ps->kernel_finished.load(); })) ++hostErrors;
            const uint64_t before = b.edges.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (b.edges.load() == before && ps->host_hold.load()) ++frozenHolds;
            ps->max_num_wg_in_SM.store(0);
            ps->Workgroup_cnt.store(0);
            ps->Workgroup_cnt_limit.store(999);
            ps->kernel_finished.store(false);
            ++completions;
        }
        // Shut down while held: the end flag alone ends the hold.
        endFlag.store(true);
        hostDone.store(true);
    });

    int pauses = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!hostDone.load() && Clock::now() < deadline) {
        const sc_time before = sc_time_stamp();
        sc_start(cycles(1000));
        // A slice cut short: the sender paused at the take.
        if (sc_time_stamp() - before < cycles(1000) && b.ps->current_state == 1) ++pauses;
    }
    const sc_time t = sc_time_stamp();
    sc_start(cycles(100));  // time goes on after the end flag
    host.join();

    SC_CHECK(hostDone.load());
    SC_CHECK_EQ(hostErrors.load(), 0);
    SC_CHECK_EQ(completions.load(), 2);
    SC_CHECK_EQ(frozenHolds.load(), 2);
    SC_CHECK_EQ(pauses, 2);
    SC_CHECK(sc_time_stamp() > t);
    SC_CHECK(b.ps->host_hold.load());
    SC_CHECK_EQ(b.offers.size(), size_t(8));
    bool payloadSeen = b.offers.size() == 8;
    for (size_t i = 0; i < b.offers.size(); ++i)
        payloadSeen = payloadSeen && b.offers[i].pc == kernelObjects[i < 5 ? 0 : 1] &&
                      b.offers[i].sreg == 4 && b.offers[i].karg == 0x20000000;
    SC_CHECK(payloadSeen);
    std::cout << std::dec;
    return sc_check::finish();
}
