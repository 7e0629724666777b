// The guest library against the real simulator: every case starts gpumodel
// as a child process under a token of its own, waits until it is ready, and
// runs the guest probe (the library driven through the stand-in runtime) as
// the application. gpumodel is always killed and its object removed at the
// end of the case.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "guest_child.h"
#include "host_link/driver_common.h"
#include "support/host_client.h"
#include "support/host_process.h"

namespace {

using clock_type = std::chrono::steady_clock;

const std::string PROBE = GUEST_PROBE;
const char* const kFail = "[Driver] execute fail!";
const char* const kGone = "[Driver Guest] Error! the host is gone.";
const char* const kSpyExited = "[Driver] GPU_SPY thread exited.";

// gpumodel under a fresh token, ready for guests; guests started afterwards
// inherit the token through this process's environment.
std::unique_ptr<host_process> start_gpumodel() {
    auto p = std::make_unique<host_process>(GPUMODEL_PATH);
    setenv("VELTRA_GPU_ID", p->token().c_str(), 1);
    EXPECT_TRUE(p->wait_for(kHostReady, 30)) << p->output();
    return p;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// A guest that failed: ended by itself, non-zero, with its one error line.
void expect_failed_guest(const child_result& r, const std::string& line) {
    EXPECT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.count(line), 1) << r.out << r.err;
    EXPECT_EQ(r.count(kSpyExited), 0) << "no end command after a failure";
}

// Waits until the simulator has ended through SIGINT with its object removed.
void expect_sigint_end(host_process& p) {
    EXPECT_TRUE(ended_by_sigint(p.wait_exit(10))) << p.output();
    EXPECT_FALSE(host_object_exists(p.object_name()));
}

}  // namespace

// ---------------------------------------------------------------- a whole run

TEST(GuestOnGpumodel, SessionAllocatesCopiesAndRegistersQueuesThenItsExitEndsTheRun) {
    auto host = start_gpumodel();
    const std::string seed = std::to_string(std::random_device{}());
    SCOPED_TRACE("seed " + seed);
    const child_result r = run_guest(PROBE, {"session", seed}, 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The first block of each region at its start; the second global block
    // right after the first (5000 = 0x1388 bytes).
    EXPECT_EQ(r.count("probe: allocated 0x1000 0x20000000 0x40000000 0x40001388\n"), 1) << r.out;
    EXPECT_EQ(r.count("probe: round trip ok"), 1) << r.out;
    EXPECT_EQ(r.count("probe: queue ids 0 1"), 1) << r.out;
    EXPECT_EQ(r.count(kSpyExited), 1);
    EXPECT_EQ(r.count("Error"), 0) << r.out;

    // No kernel ran: the exit's end command ends the simulator by SIGINT.
    expect_sigint_end(*host);
    const std::string out = host->output();
    EXPECT_TRUE(has(out, "[Driver] mem_alloc from guest 1.\n[Driver] size:(0x1388).\n"
                         "[Driver] region:(0x4).\n"))
        << out;
    EXPECT_TRUE(has(out, "[Driver] end simulation.\n"));
    EXPECT_FALSE(has(out, kFail));
    EXPECT_FALSE(has(out, "Error"));
}

// ---------------------------------------------------------------- kernels

TEST(GuestOnGpumodel, KernelIsHandedOverAndWaitedForUntilTheSimulatorIsKilled) {
    auto host = start_gpumodel();
    guest_child kernel_guest(PROBE, {"kernel_watch", "64", "0x1000", "1500"});
    ASSERT_TRUE(host->wait_for("[Driver] u_Packet_Sender is sent 0!", 10))
        << host->output() << kernel_guest.output_so_far();
    // The kernel never finishes (nothing was copied to its code address, so
    // its warps never reach an exit): the packet stays unconsumed and its
    // signal untouched while the guest waits.
    ASSERT_TRUE(kernel_guest.wait_output("probe: after 1500 ms", 10))
        << kernel_guest.output_so_far();
    // The reply may reach the guest after its watch has ended.
    ASSERT_TRUE(kernel_guest.wait_output("[Driver] Wait for AQL completion signal", 10))
        << kernel_guest.output_so_far();
    const std::string seen = kernel_guest.output_so_far();
    EXPECT_TRUE(has(seen, "probe: queue id 0\n")) << seen;
    EXPECT_TRUE(has(seen, "[GPU SPY] Find packet in queue 0x0, dispatch packetID 0x0\n")) << seen;
    EXPECT_TRUE(has(seen, "[Driver Guest] Good! send AQL!\n[Driver] Wait for AQL completion signal\n"))
        << seen;
    EXPECT_TRUE(has(seen, "probe: after 1500 ms read_index 0 signal 1\n")) << seen;
    EXPECT_FALSE(has(host->output(), "completion to packet"));

    // A second guest's copy is held by the host (holding the record's mutex)
    // while the kernel runs.
    guest_child copy_guest(PROBE, {"copy", "16"});
    host_client watch(host->token());
    ASSERT_TRUE(watch.ok());
    // Taken: the host has set the status the guest filed as failure, and
    // holds the mutex while the copy waits for the kernel.
    const auto taken_by = clock_type::now() + std::chrono::seconds(10);
    while (!(link_load(&watch.record()->host_state) == HOST_CLAIMED &&
             link_load(&watch.record()->command) == HOST_CMD_DATA_TO_GPU &&
             link_load(&watch.record()->status) == STATUS_SUCCESS)) {
        ASSERT_LT(clock_type::now(), taken_by) << copy_guest.output_so_far();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // The simulator dies without tearing the record down: both guests must
    // notice within seconds, each with one line and a non-zero status (the
    // first from its wait for the completion, past the return of main, the
    // second from its wait for a reply).
    ASSERT_EQ(kill(host->pid(), SIGKILL), 0);
    const auto killed_at = clock_type::now();
    EXPECT_NE(host->wait_exit(5), -1);
    const child_result k = kernel_guest.finish(10);
    const child_result c = copy_guest.finish(10);
    EXPECT_LT(seconds_since(killed_at), 4);
    for (const child_result* r : {&k, &c}) expect_failed_guest(*r, kGone);
    EXPECT_EQ(k.count("This process is the 1 guest"), 1);
    EXPECT_EQ(c.count("This process is the 2 guest"), 1);
    EXPECT_EQ(c.count("probe: copy back"), 0);
    // The host died holding the record's mutex: the copy guest took it over.
    EXPECT_GE(c.count("died !"), 1) << c.out;
}

// ---------------------------------------------------------------- failures

TEST(GuestOnGpumodel, RefusedRequestsEndGuestAndSimulatorWithinSeconds) {
    struct {
        const char* what;
        std::vector<std::string> args;
        const char* host_line;
        const char* guest_line;
    } cases[] = {
        {"workgroup size 0", {"kernel_watch", "0", "0x1000", "3000"},
         "[Driver] Error: kernel packet refused: workgroup_size_x (0).",
         "[Driver Guest] Error! the host fails to send AQL!"},
        {"kernel object outside the system window", {"kernel_watch", "64", "0x40000000", "3000"},
         "[Driver] Error: kernel packet refused: kernel_object (1073741824).",
         "[Driver Guest] Error! the host fails to send AQL!"},
        {"allocation larger than the window", {"alloc", "0x8000001", "4"},
         "[Driver] Error: No space for allocation.",
         "[Driver Guest] Error! the host fails to allocate memory!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = start_gpumodel();
        const child_result r = run_guest(PROBE, c.args, 10);
        expect_failed_guest(r, c.guest_line);
        EXPECT_LT(r.seconds, 3);
        EXPECT_EQ(r.count("probe: after"), 0) << r.out;
        EXPECT_EQ(r.count("probe: mem_alloc returned"), 0) << r.out;
        EXPECT_EQ(r.count(kGone), 0) << r.out;
        EXPECT_TRUE(host->wait_for(c.host_line, 5)) << host->output();
        EXPECT_TRUE(host->wait_for(kFail, 5)) << host->output();
        expect_sigint_end(*host);
        EXPECT_FALSE(has(host->output(), "ONLINE TEST START"));
    }
}

TEST(GuestOnGpumodel, AGuestExitingAfterAnotherEndedTheRunFailsAtOnce) {
    auto host = start_gpumodel();
    const go_file go;
    guest_child first(PROBE, {"attach_until", go.path()});
    ASSERT_TRUE(first.wait_output("This process is the 1 guest", 10)) << first.output_so_far();

    // The second guest's exit ends the run (no kernel: by SIGINT).
    const child_result second = run_guest(PROBE, {"attach"}, 10);
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.count("This process is the 2 guest"), 1);
    EXPECT_EQ(second.count(kSpyExited), 1);
    expect_sigint_end(*host);

    // The first one's end command finds the host gone.
    go.give();
    const auto told_at = clock_type::now();
    const child_result r = first.finish(10);
    EXPECT_LT(seconds_since(told_at), 3);
    EXPECT_EQ(r.count("probe: exiting"), 1) << r.out;
    expect_failed_guest(r, kGone);
    EXPECT_EQ(r.count("fails to terminate"), 0);
}

TEST(GuestOnGpumodel, AGuestOfAKilledSimulatorFailsAtItsFirstRequest) {
    // The record is left behind, ready mark and all, with the host state it
    // died in: waiting for a request (the guest claims it and waits for the
    // reply), or just past a reply (the guest waits for the host to wait).
    const std::uint32_t last_states[] = {HOST_WAITING, HOST_REPLIED};
    for (const std::uint32_t state : last_states) {
        SCOPED_TRACE("host state " + std::to_string(state));
        auto host = start_gpumodel();
        host_client record(host->token());
        ASSERT_TRUE(record.ok());
        // The host stores its waiting state only after its ready line.
        ASSERT_TRUE(wait_host_state(record.record(), HOST_WAITING, 10));
        ASSERT_EQ(kill(host->pid(), SIGKILL), 0);
        ASSERT_NE(host->wait_exit(5), -1);
        ASSERT_TRUE(host_object_exists(host->object_name()));
        link_store(&record.record()->host_state, state);
        const child_result r = run_guest(PROBE, {"alloc", "64", "4"}, 10);
        expect_failed_guest(r, kGone);
        EXPECT_LT(r.seconds, 3);
        EXPECT_EQ(r.count("probe: mem_alloc returned"), 0);
    }
}
