// Requests of guests that died in the middle of their request sequence,
// through the simulator program. A guest is stopped exactly at one point of
// its sequence (the library's test build stops itself there; a raw peer in a
// child process does the same) and killed there; then the next peer sends
// its own request, filing it first and then claiming the host (a guest of
// the library), or claiming first and filling a moment later. Whatever the
// dead guest left in the record must have no effect (its copy never lands,
// its end command never ends the run) unless it had handed its request over
// (filed, claimed and the record's mutex released), and the next peer's
// request must be served. A peer that claims first and is held up until the
// host has withdrawn its claim files its request all the same, and is killed
// before it clears it: nothing claims that request, so it must have no
// effect either.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "guest_child.h"
#include "support/host_client.h"
#include "support/host_process.h"

namespace {

using clock_type = std::chrono::steady_clock;

const std::string PROBE = GUEST_PROBE;
const std::string PROBE_POINTS = GUEST_PROBE_POINTS;
const char* const kFail = "[Driver] execute fail!";
const char* const kEnd = "[Driver] end simulation.";
const char* const kWithdrawn = "[Driver] Warning: host_state read claimed with no request filed";
constexpr std::uint64_t kChunk = 16;

// A guest of the library or a raw peer, both filing before they claim; or a
// raw peer that claims first, is held up past the withdrawal of its claim
// and then files its request late.
enum class dead_peer { library, raw, raw_late };
enum class left_request { copy, end };
enum class next_peer { files_first, claims_first };

const char* point_name(request_point p) {
    switch (p) {
    case request_point::before_mutex: return "before_mutex";
    case request_point::before_filing: return "before_filing";
    case request_point::filed: return "filed";
    case request_point::claimed: return "claimed";
    case request_point::waiting: return "waiting";
    }
    return "?";
}

// From taking the record's mutex until releasing it after the claim, a guest
// dies holding it: what it was filing is void.
bool holds_mutex(request_point p) {
    return p == request_point::before_filing || p == request_point::filed ||
           p == request_point::claimed;
}

struct row {
    dead_peer dead;
    request_point at;
    left_request what;
    next_peer next;
};

std::string describe(const row& r) {
    const std::string what = r.what == left_request::copy ? "copy" : "end command";
    const std::string next =
        r.next == next_peer::files_first ? "files first (library)" : "claims first";
    if (r.dead == dead_peer::raw_late)
        return "raw claims-first peer withdrawn, then killed after filing its " + what +
               " late, next peer " + next;
    return std::string(r.dead == dead_peer::library ? "library guest" : "raw files-first peer") +
           " killed at " + point_name(r.at) + " of its " + what + ", next peer " + next;
}

// The dead guest held the record's mutex when it was killed.
bool died_holding_mutex(const row& r) { return r.dead != dead_peer::raw_late && holds_mutex(r.at); }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

std::string hex(std::uint64_t x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(x));
    return buf;
}

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// One gpumodel for the rows of a test, started anew only when a row has left
// it ended or broken (a failing row then does not fail the next ones).
class shared_host {
public:
    host_process& get(bool fresh) {
        if (fresh || !p_ || !p_->running()) {
            reader_.reset();
            p_ = std::make_unique<host_process>(GPUMODEL_PATH);
            setenv("VELTRA_GPU_ID", p_->token().c_str(), 1);
            EXPECT_TRUE(p_->wait_for(kHostReady, 30)) << p_->output();
            reader_ = std::make_unique<host_client>(p_->token());
        }
        return *p_;
    }
    // The test's own peer, which reads device memory back.
    host_client& reader() { return *reader_; }
    // The host's lines that say it took the record's mutex over from a
    // process that died holding it.
    std::size_t takeovers() {
        return count_of(p_->output(), "I'm(" + std::to_string(p_->pid()) + ") died !");
    }

private:
    std::unique_ptr<host_process> p_;
    std::unique_ptr<host_client> reader_;
};

// A dead guest of either kind, stopped at its point until killed.
class dying_guest {
public:
    dying_guest(const row& r, const std::string& token, std::uint64_t addr) {
        const std::uint32_t command =
            r.what == left_request::copy ? HOST_CMD_DATA_TO_GPU : HOST_CMD_END;
        if (r.dead == dead_peer::library) {
            const std::string stop_at = std::string("GUESTDRV_STOP_AT=") + point_name(r.at) +
                                        ":" + std::to_string(command);
            // A copy, or an attach whose exit sends the end command.
            std::vector<std::string> args{"attach"};
            if (r.what == left_request::copy)
                args = {"write_then_wait", hex(addr), std::to_string(kChunk), "0xdd"};
            library_ = std::make_unique<guest_child>(PROBE_POINTS, args,
                                                     std::vector<std::string>{stop_at});
            return;
        }
        if (r.dead == dead_peer::raw_late) {
            raw_ = fork();
            if (raw_ == 0) {
                host_client c(token);
                if (!c.claim(10)) _exit(4);
                raise(SIGSTOP);  // claimed, and held up until resumed
                const std::vector<std::uint8_t> data(kChunk, 0xdd);
                c.fill_claimed(command, [&](shared_var* rec) {
                    if (command != HOST_CMD_DATA_TO_GPU) return;
                    rec->addr = addr;
                    rec->size = kChunk;
                    std::memcpy(rec->payload, data.data(), kChunk);
                });
                raise(SIGSTOP);  // filed and the host woken; its command not cleared
                _exit(3);
            }
            return;
        }
        raw_ = fork();
        if (raw_ == 0) {
            host_client c(token);
            const request_point target = r.at;
            c.at_point = [target](request_point p) {
                if (p == target) raise(SIGSTOP);
            };
            const std::vector<std::uint8_t> data(kChunk, 0xdd);
            if (command == HOST_CMD_DATA_TO_GPU)
                c.write_chunk(addr, data.data(), data.size());
            else
                c.end();
            _exit(3);  // answered: it did not stop at its point
        }
    }
    ~dying_guest() { kill_now(); }

    // Waits until it has stopped itself at its point.
    ::testing::AssertionResult stopped() {
        if (library_) {
            if (library_->wait_stopped(10)) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure()
                   << "the library guest did not stop at its point:\n"
                   << library_->output_so_far();
        }
        if (raw_ < 0) return ::testing::AssertionFailure() << "fork failed";
        // Bounded by the peer's own waits (10 s each).
        int st = 0;
        if (waitpid(raw_, &st, WUNTRACED) == raw_ && WIFSTOPPED(st))
            return ::testing::AssertionSuccess();
        raw_ = -1;
        return ::testing::AssertionFailure() << "the raw peer did not stop: wait status " << st;
    }

    // Lets a raw peer stopped at its claim go on and file its request; waits
    // until it has stopped again.
    ::testing::AssertionResult file_late() {
        if (raw_ < 0) return ::testing::AssertionFailure() << "no raw peer";
        kill(raw_, SIGCONT);
        return stopped();
    }

    void kill_now() {
        if (library_) {
            kill(library_->pid(), SIGKILL);
            library_->finish(10);
            library_.reset();
        }
        if (raw_ > 0) {
            kill(raw_, SIGKILL);
            waitpid(raw_, nullptr, 0);
            raw_ = -1;
        }
    }

private:
    std::unique_ptr<guest_child> library_;
    pid_t raw_ = -1;
};

// Waits until the text holds `part` at least n times; false after `seconds`.
bool wait_count(const guest_child& g, const std::string& part, std::size_t n, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (count_of(g.output_so_far(), part) < n) {
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool wait_command_cleared(const shared_var* v, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (link_load(&v->command) != 0) {
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until the host has seen the claim in the record: it waits for the
// claim's request (asleep on the claimed state), or it has already answered
// under it.
bool wait_claim_seen(host_process& host, const shared_var* v, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (link_load(&v->host_state) == HOST_CLAIMED &&
           !process_sleeps_on_state(host.pid(), host.object_name(), HOST_CLAIMED)) {
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool wait_takeovers(shared_host& h, std::size_t n, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (h.takeovers() < n) {
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One row on the shared host; the dead guest copies to `dead_addr`, the next
// peer to the chunk after it.
void run_row(shared_host& h, const row& r, std::uint64_t dead_addr, bool fresh) {
    SCOPED_TRACE(describe(r));
    host_process& host = h.get(fresh);
    shared_var* v = h.reader().record();
    ASSERT_TRUE(wait_host_state(v, HOST_WAITING, 10)) << host.output();
    const std::uint64_t next_addr = dead_addr + 0x1000;
    const std::uint8_t next_byte = 0x5a;
    const std::size_t ends_before = count_of(host.output(), kEnd);
    const std::size_t withdrawals_before = count_of(host.output(), kWithdrawn);

    dying_guest dead(r, host.token(), dead_addr);
    ASSERT_TRUE(dead.stopped());
    const bool late = r.dead == dead_peer::raw_late;
    if (late) {
        // Its claim withdrawn (under the record's mutex, which the late
        // filing then waits for), the peer files its request anyway.
        ASSERT_TRUE(host.wait_for_count(kWithdrawn, withdrawals_before + 1, 10)) << host.output();
        ASSERT_TRUE(dead.file_late());
    }
    const std::size_t takeovers_before = h.takeovers();
    // The next peer is served within moments, or within the withdrawal of a
    // claim the dead guest left (2 s) and moments.
    const bool withdrawn =
        late || (r.at == request_point::claimed && r.next == next_peer::claims_first);
    const double served_within = withdrawn && !late ? 8 : 5;

    if (r.next == next_peer::files_first) {
        // A guest of the library is the first to take over what the dead
        // guest held: the host stays stopped meanwhile.
        ASSERT_TRUE(host.stop(10));
        dead.kill_now();
        guest_child next(PROBE, {"write_then_wait", hex(next_addr), std::to_string(kChunk),
                                 hex(next_byte)});
        const std::size_t held = died_holding_mutex(r) ? 2 : 1;
        const bool took_over = wait_count(next, "died !", held, 10);
        const auto resumed_at = clock_type::now();
        ASSERT_TRUE(host.resume());
        ASSERT_TRUE(took_over) << next.output_so_far();
        EXPECT_TRUE(next.wait_output("probe: written", 10)) << next.output_so_far() << host.output();
        const double served_after = seconds_since(resumed_at);
        EXPECT_LT(served_after, served_within)
            << "served " << served_after << " s after the host was resumed";
        EXPECT_EQ(count_of(next.output_so_far(), "Error"), 0u) << next.output_so_far();
    } else {
        // Claimed first; filled once the host, woken by the claim, has taken
        // over the dead guest's mutex (for a claim the dead guest left, the
        // host took it over before it withdrew that claim).
        auto killed_at = clock_type::now();
        dead.kill_now();
        if (late) {
            // A request filed after its claim was withdrawn is taken out of
            // the record once the host has seen it (woken by the filing).
            EXPECT_TRUE(wait_command_cleared(v, 5))
                << "the late request is still filed: command " << link_load(&v->command);
            killed_at = clock_type::now();
        }
        host_client next(host.token());
        ASSERT_TRUE(next.ok());
        ASSERT_TRUE(next.claim(10)) << "no claim after " << seconds_since(killed_at) << " s\n"
                                    << host.output();
        if (died_holding_mutex(r)) {
            ASSERT_TRUE(wait_takeovers(h, takeovers_before + 1, 10)) << host.output();
        }
        if (late) {
            // Filled only once the host has looked at the claim, as a peer
            // does that is slower than the host: anything the host could
            // take for this claim's request was in the record before.
            ASSERT_TRUE(wait_claim_seen(host, v, 10)) << host.output();
        }
        const std::vector<std::uint8_t> data(kChunk, next_byte);
        ASSERT_TRUE(next.fill_claimed(HOST_CMD_DATA_TO_GPU, [&](shared_var* rec) {
            rec->addr = next_addr;
            rec->size = kChunk;
            std::memcpy(rec->payload, data.data(), kChunk);
        }));
        const host_reply reply = next.await_reply(10);
        EXPECT_TRUE(reply.answered) << host.output();
        EXPECT_EQ(reply.status, STATUS_SUCCESS) << "the claiming peer's own copy was refused\n"
                                                << host.output();
        const double served_after = seconds_since(killed_at);
        EXPECT_LT(served_after, served_within)
            << "served " << served_after << " s after the dead guest was killed";
    }

    // The dead guest's request had no effect, unless it had handed it over.
    const bool handed_over = !late && r.at == request_point::waiting;
    if (r.what == left_request::copy) {
        std::vector<std::uint8_t> got;
        ASSERT_TRUE(h.reader().read(dead_addr, kChunk, got)) << host.output();
        const std::vector<std::uint8_t> expected(kChunk, handed_over ? 0xdd : 0x00);
        EXPECT_EQ(got, expected) << (handed_over ? "the handed-over copy is missing"
                                                 : "the dead guest's copy landed");
    } else {
        EXPECT_EQ(count_of(host.output(), kEnd), ends_before) << host.output();
    }
    // The next peer's request took effect.
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(h.reader().read(next_addr, kChunk, got)) << host.output();
    EXPECT_EQ(got, std::vector<std::uint8_t>(kChunk, next_byte)) << "the next peer's copy";
    // A claim the dead guest left was withdrawn, unless the next guest of the
    // library took it over.
    // The warning line may reach this process after the state it precedes.
    if (withdrawn) {
        EXPECT_TRUE(host.wait_for_count(kWithdrawn, withdrawals_before + 1, 5)) << host.output();
    }
    EXPECT_EQ(count_of(host.output(), kWithdrawn), withdrawals_before + (withdrawn ? 1 : 0))
        << host.output();
    EXPECT_TRUE(host.running());
    EXPECT_EQ(count_of(host.output(), kFail), 0u) << host.output();
}

// Runs the rows in order on one gpumodel, the dead guests' requests at
// addresses 8 KiB apart from `first_addr`.
void run_table(const std::vector<row>& rows, std::uint64_t first_addr) {
    shared_host h;
    std::uint64_t addr = first_addr;
    bool failed = false;
    for (const row& r : rows) {
        run_row(h, r, addr, failed);
        failed = ::testing::Test::HasFailure();
        addr += 0x2000;
    }
}

// The rows of one dead peer kind, except a claim left behind with a claiming
// next peer (those wait for the 2 s withdrawal: their own test).
void run_rows(dead_peer dead) {
    std::vector<row> rows;
    for (const request_point at :
         {request_point::before_mutex, request_point::before_filing, request_point::filed,
          request_point::claimed, request_point::waiting})
        for (const next_peer next : {next_peer::files_first, next_peer::claims_first})
            if (!(at == request_point::claimed && next == next_peer::claims_first))
                rows.push_back({dead, at, left_request::copy, next});
    // An end command left behind: filed, or filed and claimed.
    rows.push_back({dead, request_point::filed, left_request::end, next_peer::files_first});
    rows.push_back({dead, request_point::filed, left_request::end, next_peer::claims_first});
    rows.push_back({dead, request_point::claimed, left_request::end, next_peer::files_first});

    run_table(rows, 0x40000000);
}

}  // namespace

TEST(HalfFiledRequests, OfADeadLibraryGuestAreNeverServedAndTheNextPeersAre) {
    run_rows(dead_peer::library);
}

TEST(HalfFiledRequests, OfADeadRawPeerThatFilesFirstAreNeverServedAndTheNextPeersAre) {
    run_rows(dead_peer::raw);
}

// The rows whose dead guest's claim is withdrawn: a claim left behind with a
// claiming next peer, and a claiming peer held up past the withdrawal that
// files its request late.
TEST(HalfFiledRequests, AClaimLeftByADeadGuestIsWithdrawnAndTheClaimingPeerServed) {
    std::vector<row> rows;
    for (const dead_peer dead : {dead_peer::library, dead_peer::raw, dead_peer::raw_late})
        for (const left_request what : {left_request::copy, left_request::end})
            rows.push_back({dead, request_point::claimed, what, next_peer::claims_first});
    run_table(rows, 0x40100000);
}
