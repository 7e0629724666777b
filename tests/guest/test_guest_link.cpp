// The guest library's requests, checked against a fake host: the library is
// driven by a guest program in a child process, the fake host records every
// request and answers as each test tells it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "guest_child.h"

namespace {

// Paths handed in by the build as macros: PROBE is the guest program whose modes each test runs,
// SAMPLE a sample application, LIBRARY the shared guest library whose symbols are inspected.
const std::string PROBE = GUEST_PROBE;
const std::string SAMPLE = SAMPLE_APP;
const std::string LIBRARY = GUESTDRV_LIB;
// The device address the probe's copy modes use; each chunk's addr in the recorded requests is
// expected at DEV plus the chunk's offset.
constexpr std::uint64_t DEV = 0x40000000;

// Keeps the requests of one command in the order the fake host recorded them, so tests can index
// the k-th copy or kernel; the result is empty when none matched.
std::vector<host_request_record> with_command(const std::vector<host_request_record>& all,
                                              std::uint32_t command) {
    std::vector<host_request_record> out;
    for (const auto& r : all)
        if (r.command == command) out.push_back(r);
    return out;
}

// Runs cmd through the shell and returns its whole standard output; if popen fails the result is
// empty, so every export check below fails instead of the test crashing.
std::string run_command(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The status line of a guest that ended normally: exit 0, in time.
void expect_clean_exit(const child_result& r) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace

// ---------------------------------------------------------------- interface

TEST(GuestExports, EveryExportHasItsExactSignature) {
    // Demangled (-C) names of the symbols the library defines in its dynamic table; demangling is
    // why functions are listed with their parameter types.
    std::set<std::string> names;
    std::istringstream lines(run_command("nm -D --defined-only -C " + LIBRARY));
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 19) names.insert(line.substr(19));  // after address and kind
    const char* exports[] = {
        "init_gpu_driver()", "delete_gpu()", "driver_shm_init()",
        "mem_alloc(void**, bool*, unsigned long)", "mem_dealloc(void*)",
        "data_to_gpu(void*, void*, unsigned long, unsigned int)",
        "data_from_gpu(void*, void*, unsigned long, unsigned int)",
        "guest_mem_alloc(void*)", "guest_mem_dealloc(void*)", "guest_data_to_gpu(void*)",
        "guest_data_from_gpu(void*)", "shared_memory_key_init()",
        "shared_mutex_lock(pthread_mutex_t*)", "shared_param_exit(shared_var*)",
        "set_register_config(unsigned int, unsigned int, unsigned int)",
        "set_max_warp_size(unsigned int)", "gpu_drain()", "show_wg_info()",
        "set_bank_address(void*)", "show_cycle_breakdown()", "show_kernel_info()",
        "kernarg_set(void*)", "data_set(void*)", "queue_create(void*)", "queue_destory(void*)",
        "gpu_spy(void*)", "guest_send_AQL(void*)", "gpu_run(void*)",
        // globals
        "GPU_QUEUE", "queue_ptr", "queue_ID", "queue_set_flag", "mutex_gpu_spy", "spy_thread",
        "Total_ins", "Total_cycle", "Total_ins_commit", "Total_NOP", "Total_cond_fail",
        "Total_wi_dis", "Total_mem_idle", "Total_utilization", "Total_NOP_Ratio", "GPU_ins",
        "system_pointer", "kernarg_pointer", "global_pointer", "hw_queue_ptr", "packet_ptr"};
    for (const char* e : exports) EXPECT_TRUE(names.count(e)) << "missing export " << e;
    // These names must be absent from the defined dynamic symbols; any one of them showing up
    // fails the test.
    for (const char* hidden : {"var", "guest_id", "gpu_spy_exited", "SHAREDMEM_FILE",
                               "SharedMem_KeyStr", "deinit_gpu_driver()"})
        EXPECT_FALSE(names.count(hidden)) << hidden << " must stay inside the library";

    // The library carries no part of the model.
    const std::string all = run_command("nm -D -C " + LIBRARY) +
                            run_command("readelf -d " + LIBRARY);
    // The second listing includes undefined symbols and the dynamic section with its needed
    // libraries, so neither a reference into SystemC nor a dependency on it passes unseen.
    EXPECT_EQ(all.find("sc_core"), std::string::npos);
    EXPECT_EQ(all.find("systemc"), std::string::npos);
}

TEST(ObjectName, TokenIsTheFirstWordOfAtMost126Characters) {
    // The expected name without its token: a fixed prefix followed by this user's uid.
    const std::string base = "/brevantis_shmem_u" + std::to_string(getuid());
    const std::string long_word(200, 'a');
    // Traces: "   " gives an empty token; "  7 8" gives "7", since leading blanks are skipped and
    // the word stops at the next blank; tabs and newlines count as blanks too; a 200-letter word
    // is cut to 126.
    struct {
        const char* value;  // nullptr: unset
        std::string token;
    } cases[] = {
        {nullptr, ""},
        {"   ", ""},
        {"7", "7"},
        {"  7 8", "7"},
        {"\t3\n", "3"},
        {long_word.c_str(), std::string(126, 'a')},
    };
    // The name is computed inside this test process: each case sets or clears the variable, calls
    // shared_memory_key_init and reads SHAREDMEM_FILE straight afterwards.
    for (const auto& c : cases) {
        if (c.value)
            setenv("VELTRA_GPU_ID", c.value, 1);
        else
            unsetenv("VELTRA_GPU_ID");
        shared_memory_key_init();
        EXPECT_EQ(std::string(SHAREDMEM_FILE), base + c.token)
            << "VELTRA_GPU_ID=" << (c.value ? c.value : "(unset)");
    }
    // One space plus 125 letters fill the 126 characters, so the space is counted before leading
    // blanks are dropped and only 125 letters reach the name.
    const std::string spaced = " " + long_word;  // the space counts among the 126
    setenv("VELTRA_GPU_ID", spaced.c_str(), 1);
    shared_memory_key_init();
    EXPECT_EQ(std::string(SHAREDMEM_FILE), base + std::string(125, 'a'));
    // Cleared so that later tests in this process do not inherit a token.
    unsetenv("VELTRA_GPU_ID");
}

// ---------------------------------------------------------------- attach

TEST(GuestAttach, WithoutSimulatorExitsOneWithThePerrorLine) {
    use_fresh_token();  // nobody created this object
    // With no host the open fails, and the failure must appear on standard error in perror form.
    child_result r = run_guest(PROBE, {"attach"});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("<GUEST> Shared memory open FAILED: No such file or directory"),
              std::string::npos)
        << r.err;
}

// Each case must fail within 8 s with status 1 and exactly one line of its own, without the guest
// ever adding itself to guest_count.
TEST(GuestAttach, RefusesAnObjectOpenToOthersOrNeverReady) {
    struct {
        const char* what;
        fake_host::options o;
        const char* line;
    } cases[] = {
        {"group/other bits", {true, false, 0644}, "refused"},
        {"no ready mark", {false, false, 0600}, "the simulator is not ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_host host(c.o);
        child_result r = run_guest(PROBE, {"attach"});
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_LT(r.seconds, 8);
        EXPECT_EQ(r.count(c.line), 1) << r.out << r.err;
        EXPECT_EQ(host.record()->guest_count, 0u);  // never counted itself
    }
}

TEST(GuestAttach, TwoProcessesAreGuestOneAndTwoInTheirOrder) {
    fake_host host;
    // Run one after the other, so the first guest has ended before the second attaches, yet
    // guest_count still reaches 2: an exit does not lower the count.
    child_result first = run_guest(PROBE, {"attach"});
    child_result second = run_guest(PROBE, {"attach"});
    expect_clean_exit(first);
    expect_clean_exit(second);
    EXPECT_EQ(first.count("[Driver] This process is the 1 guest to VELTRA_GPU."), 1);
    EXPECT_EQ(second.count("[Driver] This process is the 2 guest to VELTRA_GPU."), 1);
    EXPECT_EQ(host.record()->guest_count, 2u);
    // Each process ended with the end command, which leaves requester alone.
    auto reqs = host.requests();
    // Exactly two requests: attaching sends nothing, and only each exit's end command reaches the
    // host.
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& q : reqs) {
        EXPECT_EQ(q.command, HOST_CMD_END);
        // requester still holds the fake host's mark, so neither end command wrote a requester.
        EXPECT_EQ(q.requester, fake_host::REQUESTER_MARK);
    }
    EXPECT_EQ(first.count("[Driver] GPU_SPY thread exited."), 1);
}

// ---------------------------------------------------------------- memory

TEST(GuestCopy, CopiesTravelInChunksOf2048Bytes) {
    // 4097 bytes make two full chunks at offsets 0 and 2048 and one byte at 4096; size 0 sends no
    // chunk in either direction.
    struct {
        std::uint64_t size;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;  // offset, length
    } cases[] = {
        {4097, {{0, 2048}, {2048, 2048}, {4096, 1}}},
        {2048, {{0, 2048}}},
        {1, {{0, 1}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        fake_host host;
        child_result r = run_guest(PROBE, {"copy", std::to_string(c.size)});
        expect_clean_exit(r);
        EXPECT_EQ(r.count("probe: copy back ok"), 1) << r.out;
        auto reqs = host.requests();
        auto to = with_command(reqs, HOST_CMD_DATA_TO_GPU);
        auto from = with_command(reqs, HOST_CMD_DATA_FROM_GPU);
        // ASSERT rather than EXPECT, because the loop below indexes to[k] and from[k].
        ASSERT_EQ(to.size(), c.chunks.size());
        ASSERT_EQ(from.size(), c.chunks.size());
        for (std::size_t k = 0; k < c.chunks.size(); ++k) {
            const auto [offset, length] = c.chunks[k];
            EXPECT_EQ(to[k].addr, DEV + offset);
            EXPECT_EQ(to[k].size, length);
            // Requester 1: the probe is the first guest to attach to this fresh host.
            EXPECT_EQ(to[k].requester, 1u);
            EXPECT_EQ(from[k].addr, DEV + offset);
            EXPECT_EQ(from[k].size, length);
            ASSERT_EQ(to[k].data.size(), length);
            // The probe fills its buffer with (i*131+7) mod 256, i counted from the start of the
            // whole buffer, so a chunk sent at the wrong offset shows; e.g. the chunk at 2048 must
            // begin with (2048*131+7) mod 256 = 7.
            for (std::uint64_t i = 0; i < length; ++i)
                ASSERT_EQ(to[k].data[i], static_cast<std::uint8_t>((offset + i) * 131 + 7));
        }
        // For size 0 the probe still prints ok: its memcmp covers one extra zero byte kept in each
        // buffer, and nothing was copied.
        if (c.size == 0) {
            EXPECT_EQ(r.count("[Driver] Error: data_to_gpu mem_size Wrong."), 1);
            EXPECT_EQ(r.count("[Driver] Error: data_from_gpu mem_size Wrong."), 1);
        }
        ASSERT_FALSE(reqs.empty());
        // In every case the exit's end command is the last request.
        EXPECT_EQ(reqs.back().command, HOST_CMD_END);
    }
}

// flags 7 selects system and flags 6 kernel argument, so the region sent is the first set flag,
// taken in system, kernel argument, global order.
TEST(GuestAlloc, RegionComesFromTheFirstFlagAndTheAnswerIsStored) {
    struct {
        unsigned long size;
        unsigned flags;  // bit 0 system, 1 kernel argument, 2 global
        std::uint32_t region;  // 0: nothing may be sent
        const char* dev;       // what the probe's pointer holds afterwards
        const char* error;
    } cases[] = {
        {64, 7, REGION_SYSTEM, "dev 0x1000", nullptr},
        {64, 6, REGION_KERNARG, "dev 0x20000000", nullptr},
        {5000, 4, REGION_GLOBAL, "dev 0x40000000", nullptr},
        {0, 4, 0, "dev 0x5a5a", "[Driver] Error: mem_alloc mem_size Wrong."},
        {64, 0, 0, "dev 0x5a5a", "[Driver] Error: mem_alloc region Wrong."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " flags " + std::to_string(c.flags));
        fake_host host;
        child_result r = run_guest(PROBE, {"alloc", std::to_string(c.size), std::to_string(c.flags)});
        expect_clean_exit(r);
        // mem_alloc prints 0 in every case, whether sent or not; only the pointer tells them
        // apart, and 0x5a5a is the probe's value before the call, left untouched when nothing is
        // sent.
        EXPECT_EQ(r.count(std::string("probe: mem_alloc returned 0 ") + c.dev), 1) << r.out;
        char info[64];
        // The region line is printed even when nothing is sent, then as 0x0.
        std::snprintf(info, sizeof info, "[Driver] mem_alloc: region : 0x%x", c.region);
        EXPECT_EQ(r.count(info), 1) << r.out;
        auto allocs = with_command(host.requests(), HOST_CMD_MEM_ALLOC);
        // Region 0 marks the cases the guest rejects itself: it reports the wrong size or region
        // and never asks the host.
        if (c.region == 0) {
            EXPECT_TRUE(allocs.empty());
            EXPECT_EQ(r.count(c.error), 1) << r.out;
        } else {
            ASSERT_EQ(allocs.size(), 1u);
            EXPECT_EQ(allocs[0].region, c.region);
            EXPECT_EQ(allocs[0].size, c.size);
            EXPECT_EQ(allocs[0].requester, 1u);
        }
    }
}

TEST(GuestAlloc, ARefusedReleaseIsReportedAndReturnsTrue) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "released");
        fake_host host;
        // The fake host answers the release with failure; only then does mem_dealloc return true.
        if (refuse) host.refuse_command = HOST_CMD_MEM_DEALLOC;
        child_result r = run_guest(PROBE, {"dealloc", "0x40001000"});
        expect_clean_exit(r);
        EXPECT_EQ(r.count(refuse ? "probe: mem_dealloc returned 1" : "probe: mem_dealloc returned 0"), 1);
        EXPECT_EQ(r.count("[Driver Guest] Error! the host fails to deallocate memory!"),
                  refuse ? 1 : 0);
        auto frees = with_command(host.requests(), HOST_CMD_MEM_DEALLOC);
        ASSERT_EQ(frees.size(), 1u);
        // The address given to the probe reaches the host unchanged.
        EXPECT_EQ(frees[0].addr, 0x40001000u);
    }
}

// ---------------------------------------------------------------- kernels

TEST(GuestKernels, PacketsAreForwardedOneAfterAnotherAndCompleted) {
    fake_host host;
    host.complete_kernels = false;  // the first kernel completes when the test says
    guest_child child(PROBE, {"kernels"});

    // Waits at most 5 s for the first kernel's request to reach the host.
    ASSERT_TRUE(host.wait_for_requests(1, 5)) << child.output_so_far();
    // While the first kernel has not completed nothing else is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Still one AQL request after 300 ms: the second packet is held back until the first kernel
    // completes.
    EXPECT_EQ(with_command(host.requests(), HOST_CMD_AQL).size(), 1u);
    host.complete_kernels = true;
    // complete returns when the completion was given; it is compared below with times the probe
    // took from monotonic_ns, a clock comparable between processes.
    const std::int64_t completed_at = host.complete(1);

    child_result r = child.finish(15);
    expect_clean_exit(r);
    unsigned long signal_a = 0, signal_b = 0;
    const auto at = r.out.find("probe: signal_a");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The signal addresses are parsed back because the packets carry them and the expected words
    // below need them.
    std::sscanf(r.out.c_str() + at, "probe: signal_a %lx signal_b %lx", &signal_a, &signal_b);
    // Both signals reached 0 and the read index passed all three packets.
    EXPECT_EQ(r.count("probe: signals a=0 b=0 read_index=3"), 1) << r.out;

    // The read index moves past the first packet only after its completion.
    const auto idx = r.out.find("probe: read_index 1 at ");
    ASSERT_NE(idx, std::string::npos) << r.out;
    // 23 is the length of "probe: read_index 1 at ", so atoll reads the time at which the monitor
    // thread saw index 1.
    const long long first_read = std::atoll(r.out.c_str() + idx + 23);
    EXPECT_GT(first_read, completed_at);

    auto reqs = host.requests();
    auto aql = with_command(reqs, HOST_CMD_AQL);
    ASSERT_EQ(aql.size(), 3u);
    // The second packet was sent only after the first kernel had been completed.
    EXPECT_GT(aql[1].t_ns, completed_at);
    // Words 2 to 14 follow the probe's dispatch fields in order: workgroup sizes, grid sizes, the
    // two segment sizes, kernel object, kernarg address, completion signal, then the two register
    // counts; the last word holds only the low 32 bits of mode, 0x80000001; y and z sizes left
    // unset arrive as 1, the other unset fields as 0.
    const std::uint64_t expected[3][18] = {
        {1, 1, 8, 4, 2, 64, 16, 4, 0x111, 0x222, 0x1000, 0x20000000, signal_a, 37, 5, 0, 1,
         0x80000001},
        {1, 1, 32, 1, 1, 1024, 1, 1, 0, 0, 0x2000, 0x20000100, signal_b, 1023, 63, 0, 1, 0},
        {1, 1, 64, 1, 1, 64, 1, 1, 0, 0, 0x3000, 0, 0, 0, 0, 0, 1, 0},  // wrapped to slot 0
    };
    for (int k = 0; k < 3; ++k) {
        // Every packet carries requester 1, the only guest.
        EXPECT_EQ(aql[k].requester, 1u);
        for (unsigned w = 0; w < 18; ++w)
            EXPECT_EQ(aql[k].word(w), expected[k][w]) << "kernel " << k << " word " << w;
    }
    EXPECT_EQ(reqs.back().command, HOST_CMD_END);
    // One send line per packet, with the exit's end command as the last request.
    EXPECT_EQ(r.count("[Driver Guest] Good! send AQL!"), 3);
}

TEST(GuestKernels, AnInvalidPacketIsReportedOncePerIndex) {
    fake_host host;
    const go_file go;
    guest_child child(PROBE, {"invalid", go.path()});
    // The probe publishes write index 1 before slot 0 has a valid header, so the spy finds an
    // invalid packet there.
    ASSERT_TRUE(child.wait_output("[GPU SPY] Invalid packet", 10)) << child.output_so_far();
    // The poller passes over the packet again and again meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    go.give();
    child_result r = child.finish(20);
    expect_clean_exit(r);
    // One report although the poller passed the packet many times: invalid packets are reported
    // once per index.
    EXPECT_EQ(r.count("[GPU SPY] Invalid packet"), 1) << r.out;
    EXPECT_EQ(r.count("probe: kernel done"), 1);
    // Only the packet made valid afterwards is sent to the host.
    EXPECT_EQ(with_command(host.requests(), HOST_CMD_AQL).size(), 1u);
}

// ---------------------------------------------------------------- failures

TEST(GuestFailures, EndWithinSecondsNonZeroAndOneLine) {
    struct {
        const char* what;
        std::vector<std::string> args;
        std::uint32_t refuse;  // command answered with failure
        bool serve;            // false: the host never waits; it closes while the guest waits
        bool close_after_kernel;
        const char* line;
    } cases[] = {
        {"refused allocation", {"alloc", "64", "4"}, HOST_CMD_MEM_ALLOC, true, false,
         "[Driver Guest] Error! the host fails to allocate memory!"},
        {"refused copy in", {"copy", "100"}, HOST_CMD_DATA_TO_GPU, true, false,
         "[Driver Guest] Error! the host fails to data_to_gpu!"},
        {"refused copy out", {"copy", "100"}, HOST_CMD_DATA_FROM_GPU, true, false,
         "[Driver Guest] Error! the host fails to data_from_gpu!"},
        {"refused kernel", {"kernel"}, HOST_CMD_AQL, true, false,
         "[Driver Guest] Error! the host fails to send AQL!"},
        {"host gone during a kernel", {"kernel"}, 0, true, true,
         "[Driver Guest] Error! the host is gone."},
        {"host gone before answering", {"alloc", "64", "4"}, 0, false, false,
         "[Driver Guest] Error! the host is gone."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_host::options o;
        o.serve = c.serve;
        // With serve false the fake host never waits for a request, so the guest is left waiting
        // until the host closes.
        fake_host host(o);
        host.refuse_command = c.refuse;
        if (c.close_after_kernel) {
            host.complete_kernels = false;
            host.close_after_kernel = true;
        }
        guest_child child(PROBE, c.args);
        if (!c.serve) {
            // Closed once the guest has attached: it waits for the host to
            // wait, or is about to.
            ASSERT_TRUE(child.wait_output("This process is the 1 guest", 10))
                << child.output_so_far();
            host.close();
        }
        child_result r = child.finish(10);
        EXPECT_FALSE(r.timed_out);
        EXPECT_TRUE(r.exited);
        // Any non-zero status within 5 s, exactly one error line, and no end command: a guest that
        // failed leaves without ending the run.
        EXPECT_NE(r.status, 0);
        EXPECT_LT(r.seconds, 5);
        EXPECT_EQ(r.count(c.line), 1) << r.out << r.err;
        EXPECT_EQ(with_command(host.requests(), HOST_CMD_END).size(), 0u);
    }
}

// ---------------------------------------------------------------- recovery

TEST(GuestRecovery, AnExchangeLeftByADeadGuestIsCompleted) {
    // filed false: the dead guest claimed the host and still holds both mutexes; filed true: it
    // also filed an allocation as requester 7, signalled the host and released mutex, keeping
    // sub_mutex.
    for (bool filed : {false, true}) {
        SCOPED_TRACE(filed ? "died after filing" : "died after claiming");
        fake_host host;
        shared_var* v = host.record();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {  // a guest that dies in the middle of its exchange
            // The child locks sub_mutex, moves host_state from HOST_WAITING to HOST_CLAIMED, then
            // locks mutex, and dies at one of two points in that exchange.
            pthread_mutex_lock(&v->sub_mutex);
            std::uint32_t waiting = HOST_WAITING;
            // A failed compare-exchange overwrites waiting with the current state, so it is reset
            // before each retry; sched_yield lets the fake host reach its waiting state.
            while (!__atomic_compare_exchange_n(&v->host_state, &waiting, HOST_CLAIMED, false,
                                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
                waiting = HOST_WAITING;
                sched_yield();
            }
            pthread_mutex_lock(&v->mutex);
            if (filed) {
                v->requester = 7;
                v->size = 99;
                v->region = REGION_GLOBAL;
                v->command = HOST_CMD_MEM_ALLOC;
                v->status = 0;
                pthread_cond_signal(&v->cond);
                pthread_mutex_unlock(&v->mutex);
            }
            // _exit skips atexit handlers, so the child dies with its locks held and sends no end
            // command.
            _exit(0);
        }
        waitpid(pid, nullptr, 0);
        // The next guest must take over the locks the dead process held, reporting died !, and
        // still finish its own allocation.
        child_result r = run_guest(PROBE, {"alloc", "64", "4"});
        expect_clean_exit(r);
        EXPECT_GE(r.count("died !"), 1) << r.out;
        auto allocs = with_command(host.requests(), HOST_CMD_MEM_ALLOC);
        // When the dead guest had filed, its allocation is served as well and recorded first, so
        // there are two and the probe's is last.
        ASSERT_EQ(allocs.size(), filed ? 2u : 1u);
        EXPECT_EQ(allocs.back().requester, 1u);
        EXPECT_EQ(allocs.back().size, 64u);
        if (filed) {
            EXPECT_EQ(allocs.front().requester, 7u);
        }
    }
}

// ---------------------------------------------------------------- sample

// The fake host keeps the copies but completes the kernel without running
// it: the round trips pass, c comes back unchanged, and the sample must say
// so rather than report success.
TEST(SampleApp, CopiesRoundTripDispatchesAndEndsTheSimulation) {
    fake_host host;
    child_result r = run_guest(SAMPLE, {});
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.count("bytes copied back intact"), 3) << r.out;
    EXPECT_EQ(r.count("[Sample] vectorAdd: 250 of 256 elements wrong"), 1) << r.out;
    EXPECT_EQ(r.count("[Sample] FAIL"), 1) << r.out;
    EXPECT_EQ(r.count("[Sample] PASS"), 0) << r.out;
    // One queue is created, and it gets id 0.
    EXPECT_EQ(r.count("[DRIVER] Create Queue 0,"), 1);
    auto reqs = host.requests();
    EXPECT_EQ(with_command(reqs, HOST_CMD_MEM_ALLOC).size(), 8u);  // 3 round trip, 5 vectorAdd
    EXPECT_EQ(with_command(reqs, HOST_CMD_AQL).size(), 1u);
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().command, HOST_CMD_END);
}

// ---------------------------------------------------------------- queues, exit

TEST(GuestQueues, IdsFollowTheLastEntryAndRestartWhenEmpty) {
    fake_host host;
    child_result r = run_guest(PROBE, {"queues"});
    expect_clean_exit(r);
    // 0, 1, 2; remove 1; new gets 2 + 1; removing an unknown id recomputes 3 + 1.
    EXPECT_EQ(r.count("probe: ids 0 2 3 4 entries 4 last_is_after 1"), 1) << r.out;
    // Removing id 99 is logged although no queue has that id.
    EXPECT_EQ(r.count("[DRIVER] Remove Queue 99"), 1);
    // Closing every queue makes the next one start again at id 0.
    EXPECT_EQ(r.count("probe: after emptying 0"), 1);
    // run_without_simulation logs the packet's grid and group sizes, brings its signal to 0 and
    // sends nothing to the host, as the check for no AQL request shows.
    EXPECT_EQ(r.count("[DRIVER] Grid X: 640, Grid Y: 2, Grid Z: 3"), 1);
    EXPECT_EQ(r.count("[DRIVER] Group X: 64, Group Y: 1, Group Z: 1"), 1);
    EXPECT_EQ(r.count("probe: run signal 0"), 1);
    EXPECT_TRUE(with_command(host.requests(), HOST_CMD_AQL).empty());
}

TEST(GuestExit, AnExitWaitsForTheRunningKernelThenEndsTheSimulation) {
    fake_host host;
    host.complete_kernels = false;
    const go_file go;
    guest_child child(PROBE, {"exit_during_kernel", go.path()});
    // The kernel has reached the host and stays uncompleted while the guest returns from main.
    ASSERT_TRUE(host.wait_for_requests(1, 5)) << child.output_so_far();
    go.give();
    ASSERT_TRUE(child.wait_output("probe: returning", 10)) << child.output_so_far();
    // 400 ms after main returned: an exit that did not wait for the kernel would have sent its end
    // command by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(host.requests().size(), 1u);  // no end command while the kernel runs
    const std::int64_t completed_at = host.complete(1);
    child_result r = child.finish(10);
    expect_clean_exit(r);
    auto reqs = host.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].command, HOST_CMD_END);
    // The end command is sent only after the kernel was completed.
    EXPECT_GT(reqs[1].t_ns, completed_at);
}
