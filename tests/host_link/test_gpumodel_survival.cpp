// The host link against dead and hostile peers: guests killed at any moment
// of their requests, a broken peer's writes to host_state, claims that no
// request follows, and the simulator ended by a signal while guests wait on it
// behind a kernel that never ends; and the wake-ups of every exchange, seen
// by peers that wait in one long wait.
// gpumodel runs as a child process under a token of its own; the guests are
// the guest probe (the library through the stand-in runtime), and a
// raw-protocol client plays the application that hands over kernels.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "guest_child.h"
#include "support/Kernel_Encoder.h"
#include "support/host_client.h"
#include "support/host_process.h"

namespace {

using clock_type = std::chrono::steady_clock;

const std::string PROBE = GUEST_PROBE;
const char* const kFail = "[Driver] execute fail!";
const char* const kGone = "[Driver Guest] Error! the host is gone.";
const char* const kCopied = "probe: copy back ok";
// A guest that attaches to a healthy host has its copy served within this.
constexpr double kServedWithin = 5;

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

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

// Waits until the record shows a request with this command filed and
// claimed: its guest is waiting for the host's answer.
bool wait_claimed(shared_var* v, std::uint32_t command, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (!(link_load(&v->host_state) == HOST_CLAIMED && link_load(&v->command) == command)) {
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool wait_copy_claimed(shared_var* v, double seconds) {
    return wait_claimed(v, HOST_CMD_DATA_TO_GPU, seconds);
}

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// A guest that attaches now gets a short copy served in time. The guest is
// killed afterwards, so that its exit does not end the run.
::testing::AssertionResult fresh_guest_is_served() {
    guest_child g(PROBE, {"copy_then_wait", "16"});
    if (g.wait_output(kCopied, kServedWithin)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a fresh guest was not served within " << kServedWithin
                                         << " s:\n"
                                         << g.output_so_far();
}

}  // namespace

// ---------------------------------------------------------------- dead guests

TEST(HostLinkSurvival, GuestsKilledAtRandomMomentsOfLongCopiesNeverStopTheHost) {
    auto host = start_gpumodel();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> moment_us(0, 60000);
    for (int kill_no = 1; kill_no <= 20; ++kill_no) {
        SCOPED_TRACE("kill " + std::to_string(kill_no));
        {
            // 64 KiB each way, over and over: 64 requests per round trip.
            guest_child copier(PROBE, {"copy_forever", "65536"});
            ASSERT_TRUE(copier.wait_output("probe: copying", 10)) << copier.output_so_far();
            std::this_thread::sleep_for(std::chrono::microseconds(moment_us(rng)));
        }  // killed (SIGKILL) here, wherever it is
        ASSERT_TRUE(fresh_guest_is_served()) << host->output();
    }
    EXPECT_TRUE(host->running());
    EXPECT_FALSE(has(host->output(), kFail));
}

TEST(HostLinkSurvival, AGuestKilledWhileItWaitsOnOrWakesTheHostStopsNobody) {
    enum class moment { waiting_for_the_answer, inside_a_condition_wake };
    for (const moment m : {moment::waiting_for_the_answer, moment::inside_a_condition_wake}) {
        SCOPED_TRACE(m == moment::waiting_for_the_answer ? "waiting for the host's answer"
                                                         : "inside a condition-variable wake");
        auto host = start_gpumodel();
        host_client record(host->token());
        ASSERT_TRUE(record.ok());
        shared_var* v = record.record();
        if (m == moment::waiting_for_the_answer) {
            // Stopped while it waits for a request, the host cannot answer:
            // the guest files its copy and waits for the answer until it is
            // killed.
            ASSERT_TRUE(wait_host_state(v, HOST_WAITING, 10));
            ASSERT_TRUE(host->stop(10));
            {
                guest_child waiting(PROBE, {"copy", "16"});
                const bool claimed = wait_copy_claimed(v, 10);
                if (!claimed) host->resume();
                ASSERT_TRUE(claimed) << waiting.output_so_far();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }  // killed here
            ASSERT_TRUE(host->resume());
        } else {
            // What a process killed inside pthread_cond_signal or
            // pthread_cond_broadcast leaves behind: glibc keeps the
            // condition's internal lock in the low two bits of
            // __g1_orig_size, taken for good.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                __atomic_fetch_or(&v->cond.__data.__g1_orig_size, 1u, __ATOMIC_ACQUIRE);
                raise(SIGKILL);
                _exit(3);
            }
            int st = 0;
            ASSERT_EQ(waitpid(child, &st, 0), child);
            ASSERT_TRUE(WIFSIGNALED(st));
        }
        EXPECT_TRUE(fresh_guest_is_served()) << host->output();
        EXPECT_TRUE(host->running());
        EXPECT_FALSE(has(host->output(), kFail));
    }
}

// ---------------------------------------------------------------- a broken peer

TEST(HostLinkSurvival, GarbageInHostStateIsSetBackToWaitingAndTheNextGuestServed) {
    auto host = start_gpumodel();
    host_client peer(host->token());
    ASSERT_TRUE(peer.ok());
    for (const std::uint32_t garbage : {7u, HOST_REPLIED}) {
        SCOPED_TRACE("host_state := " + std::to_string(garbage));
        // The host stores its waiting state only after its ready line, and
        // again after each answer.
        ASSERT_TRUE(wait_host_state(peer.record(), HOST_WAITING, 10));
        link_store(&peer.record()->host_state, garbage);
        EXPECT_TRUE(fresh_guest_is_served()) << host->output();
        const std::string warning =
            "[Driver] Warning: host_state read " + std::to_string(garbage) + " while waiting";
        EXPECT_TRUE(host->wait_for(warning, 2)) << host->output();
        EXPECT_EQ(count_of(host->output(), warning), 1u) << host->output();
    }
    EXPECT_FALSE(has(host->output(), kFail));
}

// ---------------------------------------------------------------- stale claims

// A claim that no request follows: left by a peer that claimed the host and
// died before filing, stored by a broken peer, or left when a broken peer
// cleared the command of a guest's filed request. Made while the host is
// stopped, so that the host's count starts when it is resumed.
TEST(HostLinkSurvival, AClaimWithoutARequestIsWithdrawnAndTheNextGuestServed) {
    const std::string warning =
        "[Driver] Warning: host_state read claimed with no request filed for 2 s; set back to "
        "waiting.";
    enum class how { claimed_by_a_peer_that_died, stored_by_a_broken_peer, command_cleared };
    const struct {
        how h;
        const char* what;
    } cases[] = {
        {how::claimed_by_a_peer_that_died, "claimed by a peer that died before filing"},
        {how::stored_by_a_broken_peer, "claimed state stored by a broken peer"},
        {how::command_cleared, "command of a filed request cleared by a broken peer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = start_gpumodel();
        host_client peer(host->token());
        ASSERT_TRUE(peer.ok());
        shared_var* v = peer.record();
        ASSERT_TRUE(wait_host_state(v, HOST_WAITING, 10));
        ASSERT_TRUE(host->stop(10));
        std::unique_ptr<guest_child> robbed;
        if (c.h == how::claimed_by_a_peer_that_died) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::uint32_t expected = HOST_WAITING;
                const bool won = __atomic_compare_exchange_n(
                    &v->host_state, &expected, HOST_CLAIMED, false, __ATOMIC_SEQ_CST,
                    __ATOMIC_SEQ_CST);
                link_wake(&v->host_state);
                _exit(won ? 0 : 3);
            }
            int st = 0;
            ASSERT_EQ(waitpid(child, &st, 0), child);
            ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        } else if (c.h == how::stored_by_a_broken_peer) {
            link_store(&v->host_state, HOST_CLAIMED);
        } else {
            robbed = std::make_unique<guest_child>(PROBE, std::vector<std::string>{"copy", "16"});
            ASSERT_TRUE(wait_copy_claimed(v, 10)) << robbed->output_so_far();
            link_store(&v->command, 0u);
            // The guest finds its request gone and ends with an error,
            // without the host's help.
            const auto cleared_at = clock_type::now();
            const child_result r = robbed->finish(10);
            const double ended_after = seconds_since(cleared_at);
            EXPECT_LT(ended_after, 3) << "the guest ended " << ended_after << " s after";
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(r.count("[Driver Guest] Error! the request was lost before the host took it."),
                      1)
                << r.out << r.err;
            EXPECT_EQ(r.count("Error"), 1) << r.out << r.err;
            EXPECT_EQ(r.count(kCopied), 0);
        }
        ASSERT_EQ(link_load(&v->host_state), HOST_CLAIMED);

        // Withdrawn once the claim had its 2 s to be filed; a peer asleep on
        // the claim in one long wait (and nobody else who could wake it) is
        // woken by the withdrawal, long before its own timeout.
        // The clock is read before the resume: the host's 2 s cannot start
        // before it, however late this thread runs after it.
        host_state_sleeper sleeper(v, HOST_CLAIMED, 30);
        ASSERT_TRUE(sleeper.asleep(10));
        const auto resumed_at = clock_type::now();
        ASSERT_TRUE(host->resume());
        const double woke_after =
            std::chrono::duration<double>(sleeper.finish() - resumed_at).count();
        EXPECT_GE(woke_after, 2.0) << "withdrawn " << woke_after << " s after the resume";
        EXPECT_LT(woke_after, 8.0) << "withdrawn " << woke_after << " s after the resume";
        EXPECT_EQ(sleeper.seen(), HOST_WAITING);

        EXPECT_TRUE(fresh_guest_is_served()) << host->output();
        EXPECT_TRUE(host->wait_for(warning, 5)) << host->output();
        EXPECT_EQ(count_of(host->output(), warning), 1u) << host->output();
        EXPECT_EQ(count_of(host->output(), "Warning"), 1u) << host->output();
        EXPECT_TRUE(host->running());
        EXPECT_FALSE(has(host->output(), kFail));
    }
}

TEST(HostLinkSurvival, AGuestQueuedBehindAStaleClaimIsServed) {
    auto host = start_gpumodel();
    host_client peer(host->token());
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(wait_host_state(peer.record(), HOST_WAITING, 10));
    link_store(&peer.record()->host_state, HOST_CLAIMED);
    guest_child next(PROBE, {"copy_then_wait", "16"});
    EXPECT_TRUE(next.wait_output(kCopied, 15)) << next.output_so_far() << host->output();
    EXPECT_TRUE(host->wait_for("[Driver] Warning: host_state read claimed", 5)) << host->output();
    EXPECT_EQ(count_of(host->output(), "Warning"), 1u) << host->output();
    EXPECT_FALSE(has(host->output(), kFail));
}

// A broken peer takes a waiting guest's request out of the record before the
// host took it (the host is stopped): it clears the command under the claim,
// or takes the claim back (host_state set to waiting over the filed
// request). Whatever the request, the guest finds it gone at its next look
// and ends with the lost error; it never waits for an answer that cannot
// come (holding the request lock that every other guest waits for), and
// nothing of its request is left for the host to serve under a later claim.
TEST(HostLinkSurvival, AGuestWhoseRequestVanishedEndsWithTheLostError) {
    const char* const lost = "[Driver Guest] Error! the request was lost before the host took it.";
    enum class vanished { command_cleared, claim_taken_back };
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::uint32_t command;
    } requests[] = {
        {"copy", {"copy", "16"}, HOST_CMD_DATA_TO_GPU},
        {"allocation", {"alloc", "64", "4"}, HOST_CMD_MEM_ALLOC},
        {"release", {"dealloc", "0x40000000"}, HOST_CMD_MEM_DEALLOC},
        {"end command", {"attach"}, HOST_CMD_END},
        {"kernel dispatch", {"kernel"}, HOST_CMD_AQL},
    };
    auto host = start_gpumodel();
    host_client peer(host->token());
    ASSERT_TRUE(peer.ok());
    shared_var* v = peer.record();
    for (const vanished how : {vanished::command_cleared, vanished::claim_taken_back}) {
        for (const auto& req : requests) {
            SCOPED_TRACE(std::string(req.what) + (how == vanished::command_cleared
                                                      ? ", command cleared"
                                                      : ", claim taken back"));
            ASSERT_TRUE(wait_host_state(v, HOST_WAITING, 10));
            ASSERT_TRUE(host->stop(10));
            guest_child guest(PROBE, req.args);
            const bool claimed = wait_claimed(v, req.command, 10);
            if (!claimed) host->resume();
            ASSERT_TRUE(claimed) << guest.output_so_far();
            const auto taken_at = clock_type::now();
            if (how == vanished::command_cleared)
                link_store(&v->command, 0u);
            else
                link_store(&v->host_state, HOST_WAITING);
            const child_result r = guest.finish(10);
            const double ended_after = seconds_since(taken_at);
            EXPECT_FALSE(r.timed_out) << r.out << r.err;
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_LT(ended_after, 3) << "the guest ended " << ended_after << " s after";
            EXPECT_EQ(r.count(lost), 1) << r.out << r.err;
            EXPECT_EQ(r.count("Error"), 1) << r.out << r.err;
            // Nothing is left for the host to take under the next claim.
            EXPECT_EQ(link_load(&v->command), 0u);
            // What the broken peer left is put right before the host goes
            // on: a claim without a request would only be withdrawn after
            // 2 s.
            link_store(&v->host_state, HOST_WAITING);
            ASSERT_TRUE(host->resume());
        }
    }
    EXPECT_TRUE(fresh_guest_is_served()) << host->output();
    const std::string out = host->output();
    for (const char* served : {"[Driver] mem_alloc from guest", "[Driver] mem_dealloc from guest",
                               "[Driver] end simulation.", "[Driver] u_Packet_Sender is choose"})
        EXPECT_FALSE(has(out, served)) << out;
    EXPECT_FALSE(has(out, "Warning")) << out;
    EXPECT_FALSE(has(out, kFail));
    EXPECT_TRUE(host->running());
}

// ---------------------------------------------------------------- wake-ups

// How long a peer sleeps in its one wait, and the part of it within which a
// wake must end the wait.
constexpr double kLongWait = 20;
constexpr double kWokenWithin = kLongWait / 5;

TEST(HostLinkWakeups, APeerInOneLongWaitSeesTheAnswerAndTheClosedStateAtOnce) {
    auto host = start_gpumodel();
    host_client peer(host->token());
    ASSERT_TRUE(peer.ok());
    peer.long_waits = true;
    shared_var* v = peer.record();
    ASSERT_TRUE(wait_host_state(v, HOST_WAITING, 10));

    // The answer: the peer files its request and falls asleep on its claim
    // while the host is stopped; the host resumed answers it.
    ASSERT_TRUE(host->stop(10));
    ASSERT_TRUE(peer.file_request(HOST_CMD_MEM_ALLOC, [](shared_var* r) {
        r->size = 0x40;
        r->region = REGION_GLOBAL;
    }));
    {
        host_state_sleeper sleeper(v, HOST_CLAIMED, kLongWait);
        ASSERT_TRUE(sleeper.asleep(10));
        const auto resumed_at = clock_type::now();
        ASSERT_TRUE(host->resume());
        const double woke_after =
            std::chrono::duration<double>(sleeper.finish() - resumed_at).count();
        EXPECT_LT(woke_after, kWokenWithin) << "woken " << woke_after << " s after the resume";
        EXPECT_NE(sleeper.seen(), HOST_CLAIMED);
    }
    const host_reply r = peer.await_reply(kLongWait);
    EXPECT_TRUE(r.answered && r.status == STATUS_SUCCESS);
    EXPECT_EQ(r.addr, 0x40000000u);

    // The closed state: a peer asleep while the host waits for a request;
    // the host ended by a signal closes the record.
    ASSERT_TRUE(wait_host_state(v, HOST_WAITING, 10));
    host_state_sleeper sleeper(v, HOST_WAITING, kLongWait);
    ASSERT_TRUE(sleeper.asleep(10));
    const auto sent_at = clock_type::now();
    ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
    const double woke_after = std::chrono::duration<double>(sleeper.finish() - sent_at).count();
    EXPECT_LT(woke_after, kWokenWithin) << "woken " << woke_after << " s after SIGTERM";
    EXPECT_EQ(sleeper.seen(), HOST_CLOSED);
    EXPECT_NE(host->wait_exit(10), -1);
}

// The host looks at the record by itself only every quarter of a second: a
// guest that claimed it without waking it would wait that long for every
// request.
TEST(HostLinkWakeups, TheLibraryGuestWakesTheHostWithEveryRequest) {
    auto host = start_gpumodel();
    const child_result r = run_guest(PROBE, {"timed_copies", "20"}, 60);
    ASSERT_TRUE(r.exited) << r.out << r.err;
    const auto at = r.out.find("probe: 20 copies, median ");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    const long median_us = std::atol(r.out.c_str() + at + 25);
    EXPECT_LT(median_us, 50000) << r.out;
}

// ---------------------------------------------------------------- ending by signal

// A kernel whose one instruction branches to itself for ever.
std::vector<std::uint8_t> endless_kernel() {
    kenc::Kernel k;
    k.label("spin");
    k.branch("spin");
    k.marker();
    k.add(kenc::Exit());
    return k.bytes();
}

TEST(GpumodelSignals, EndTheRunCleanlyAndReleaseTheWaitingGuests) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        auto host = start_gpumodel();
        host_client app(host->token());
        ASSERT_TRUE(app.ok());
        ASSERT_TRUE(app.write(0x1000, endless_kernel()));

        // Guest 1 runs the endless kernel and waits for its completion; a
        // second guest's copy waits behind the kernel.
        guest_child kernel_guest(PROBE, {"kernel"});
        ASSERT_TRUE(host->wait_for("[Driver] u_Packet_Sender is sent 0!", 10))
            << host->output() << kernel_guest.output_so_far();
        guest_child copy_guest(PROBE, {"copy", "16"});
        ASSERT_TRUE(wait_copy_claimed(app.record(), 10)) << copy_guest.output_so_far();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(host->running());

        const auto sent_at = clock_type::now();
        ASSERT_EQ(kill(host->pid(), sig), 0);
        const int status = host->wait_exit(5);
        ASSERT_NE(status, -1) << host->output();
        const double ended_after = seconds_since(sent_at);
        EXPECT_LT(ended_after, 3) << "gpumodel ended " << ended_after << " s after the signal";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_FALSE(host_object_exists(host->object_name()));
        EXPECT_EQ(link_load(&app.record()->host_state), HOST_CLOSED);

        // Both guests end by themselves at once, non-zero, with one line.
        const child_result k = kernel_guest.finish(5);
        const child_result c = copy_guest.finish(5);
        const double released_after = seconds_since(sent_at);
        EXPECT_LT(released_after, 3) << "the guests ended " << released_after
                                     << " s after the signal";
        for (const child_result* r : {&k, &c}) {
            EXPECT_FALSE(r->timed_out) << r->out << r->err;
            EXPECT_TRUE(r->exited);
            EXPECT_NE(r->status, 0);
            EXPECT_EQ(r->count(kGone), 1) << r->out << r->err;
            EXPECT_EQ(r->count("Error"), 1) << r->out << r->err;
        }
        EXPECT_EQ(c.count(kCopied), 0);
    }
}
