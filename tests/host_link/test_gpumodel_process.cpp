// The simulator program end to end: it runs as a child process under a token
// of its own, and a raw-protocol client plays the guest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_client.h"
#include "support/host_process.h"

namespace {

// The line the host prints for every refused request; expect_failure_end waits for it before it
// looks at the exit.
const char* const kFail = "[Driver] execute fail!";
// Printed only when a run ends normally after a kernel, so failing runs and an end before any
// kernel must not show it; the spelling is matched as the program prints it.
const char* const kEndBanner = "[VELTRA KORVANE] Sumilation ends.";

// Uses EXPECT rather than ASSERT so a slow start is reported but the process is still handed back,
// and the caller's later checks run against its output.
std::unique_ptr<host_process> start_host(host_process::options o = {}) {
    auto p = std::make_unique<host_process>(GPUMODEL_PATH, o);
    EXPECT_TRUE(p->wait_for(kHostReady, 30)) << p->output();
    return p;
}

// Splits on newlines without keeping them; a last line without a newline is kept, and an empty
// text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each search restarts one past the previous match, so overlapping matches are counted: "aaa"
// holds "aa" twice.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

// The simulation time in ns at the start of a slice-loop line "(<time>) ...".
double line_time_ns(const std::string& line) {
    // substr(1) drops the opening parenthesis, then the number and the unit word are read: "(43316
    // ps) ..." gives 43316 and "ps)", so 43.316 ns.
    std::istringstream in(line.substr(1));
    double value = 0;
    std::string unit;
    in >> value >> unit;
    // The unit is tested by prefix, so its closing parenthesis does not matter; any other unit, ns
    // included, returns the number unchanged.
    if (unit.rfind("ps", 0) == 0) return value / 1000;
    if (unit.rfind("us", 0) == 0) return value * 1000;
    if (unit.rfind("ms", 0) == 0) return value * 1e6;
    return value;
}

// Waits until the failed request has ended the simulator through SIGINT
// with its object removed.
void expect_failure_end(host_process& p) {
    // The order matters: the error line comes first, then the exit by SIGINT, after which the
    // shared object must be gone and the normal end banner absent.
    EXPECT_TRUE(p.wait_for(kFail, 10)) << p.output();
    EXPECT_TRUE(ended_by_sigint(p.wait_exit(10))) << p.output();
    EXPECT_FALSE(host_object_exists(p.object_name()));
    EXPECT_FALSE(has(p.output(), kEndBanner));
}

// ---------------------------------------------------------------------------

TEST(GpumodelCommandLine, OneArgumentPrintsConfigurationAndUsage) {
    // A single argument selects debug mode, which here only prints the configuration and the usage
    // text and exits with status 255.
    host_process::options o;
    o.args = {"8888"};
    host_process p(GPUMODEL_PATH, o);
    const int status = p.wait_exit(30);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << p.output();
    EXPECT_EQ(WEXITSTATUS(status), 255);

    // Every line starting with "[Config]", in the order printed; any extra, missing or reordered
    // entry fails the comparison.
    const std::vector<std::string> expected_config = {
        "[Config] TIME_SCALE: 2", "[Config] CLK_CYCLE: 0.833000", "[Config] SM_NUM: 8",
        "[Config] MAX_WG: 8", "[Config] MAX_WARP: 48", "[Config] L1_CACHE_LINE_SIZE: 8",
        "[Config] L1_CACHE_INDEX_NUMBER: 128", "[Config] L1_CACHE_WAY: 2",
        "[Config] IBUFFER_ENTRY: 2", "[Config] STACK_ENTRY: 64", "[Config] WSP_MAWS: 0",
        "[Config] WSP_GTO: 0", "[Config] WAVESIZE: 32", "[Config] COLLECTOR_ENTRY: 10",
        "[Config] COLLECTOR_ENTRY_LSU: 4", "[Config] BANK_NUM: 8", "[Config] REG_SIZE: 1048576",
        "[Config] RE_SCHEDULE_QUEUE_TABLE_ENTRY: 16", "[Config] WB_QUEUE_ENTRY: 256",
        "[Config] L1_DCACHE_WAY: 4", "[Config] L1_DCACHE_SET: 32", "[Config] MSHR_ENTRY: 16",
        "[Config] MSHR_MERGE_NUMBER: 16", "[Config] L2_CACHE_WAY: 16",
        "[Config] L2_CACHE_INDEX: 128", "[Config] dram_tRP: 15", "[Config] dram_tRCD: 15",
        "[Config] dram_tCL: 15", "[Config] dram_tRAS: 39", "[Config] SystemBase: 0x0",
        "[Config] KernargBase: 0x20000000", "[Config] GlobalBase: 0x40000000",
        "[Config] GroupBase: 0x80000000"};
    const std::vector<std::string> expected_usage = {"Error argumenet:", "For Debug Mode:",
                                                     "Example--> ./test 8888",
                                                     "For Normal Mode:", "Example--> ./test"};
    const std::vector<std::string> lines = lines_of(p.output());
    // lines.size() stands for "not found"; the comparison with it keeps the first build line only.
    std::size_t built = lines.size();
    std::vector<std::string> config;
    std::size_t last_config = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "[SystemC] The GPU is built." && built == lines.size()) built = i;
        if (lines[i].rfind("[Config]", 0) == 0) {
            config.push_back(lines[i]);
            last_config = i;
        }
    }
    // Without the build line the later ordering checks would compare against an index past the
    // end.
    ASSERT_LT(built, lines.size()) << p.output();
    EXPECT_EQ(config, expected_config);
    // Guarantees room for the usage block after the last configuration line, so the tail taken
    // below cannot start before the beginning or overlap the configuration.
    ASSERT_GE(lines.size(), last_config + 1 + expected_usage.size());
    EXPECT_GT(last_config, built);
    // The usage text closes the output (after the reset cycles).
    const std::vector<std::string> tail(lines.end() - static_cast<long>(expected_usage.size()),
                                        lines.end());
    EXPECT_EQ(tail, expected_usage);
    // None of the host side runs in this mode: no banner, no driver lines and no shared object
    // left behind.
    EXPECT_FALSE(has(p.output(), "Veltra Korvane Start"));
    EXPECT_FALSE(has(p.output(), "[Driver]"));
    EXPECT_FALSE(host_object_exists(p.object_name()));
}

// Two arguments fall back to normal mode, which serves requests like a plain start but omits the
// start banner.
TEST(GpumodelCommandLine, TwoArgumentsRunNormallyWithoutBanner) {
    host_process::options o;
    o.args = {"a", "b"};
    auto p = start_host(o);
    EXPECT_TRUE(p->wait_for("Busy waiting...", 5));
    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    // The first global allocation lands on the global window's base, 0x40000000.
    const host_reply r = c.alloc(0x40, REGION_GLOBAL);
    EXPECT_TRUE(r.answered && r.status == STATUS_SUCCESS);
    EXPECT_EQ(r.addr, 0x40000000u);
    EXPECT_FALSE(has(p->output(), "Veltra Korvane Start"));
}

TEST(GpumodelStart, CreatesPrivateObjectReplacingLeftover) {
    // A leftover of a crashed run under the same name, with other contents.
    const std::string token = host_fresh_token();
    const std::string name = host_object_name(token);
    // O_EXCL makes the call fail if the name already exists, so the leftover is certainly created
    // here with the fresh token.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    // 100 bytes and mode 0644 differ from what the simulator makes, so the size and mode checks
    // below show the object was replaced, not reused.
    ASSERT_EQ(ftruncate(fd, 100), 0);
    const char junk[] = "leftover";
    ASSERT_EQ(write(fd, junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
    close(fd);

    host_process::options o;
    o.token = token;
    // Taken before the process starts, so the measured start-up includes exec and the whole
    // initialisation.
    const auto t0 = std::chrono::steady_clock::now();
    host_process p(GPUMODEL_PATH, o);
    // Read through a pipe while the simulator runs on: the line is there at once.
    ASSERT_TRUE(p.wait_for(kHostReady, 30)) << p.output();
    const double startup_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    struct stat st;
    // The object's name is appended to /dev/shm to reach its file; 2264 bytes, mode 0600 and the
    // caller's uid together show a new private object.
    ASSERT_EQ(stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2264);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, getuid());
    host_client c(token);
    ASSERT_TRUE(c.ok());
    // A freshly initialised record: the ready mark set, no guest attached and no requester chosen.
    EXPECT_EQ(link_load(&c.record()->host_ready), HOST_READY_MARK);
    EXPECT_EQ(link_load(&c.record()->guest_count), 0u);
    EXPECT_EQ(c.record()->requester, 0u);
    const std::string out = p.output();
    EXPECT_TRUE(has(out, "-----------------------------\nVeltra Korvane Start\n"
                         "-----------------------------\n"));
    // The host thread's lines come in this order; the main thread's "Busy
    // waiting..." may fall between them.
    const size_t begins = out.find("[Driver] Host POSIX thread begins.\n");
    const size_t created = out.find("[Driver] Successful to create shared memory.\n");
    const size_t initial = out.find("[Driver] Successful to initial.\n");
    ASSERT_NE(begins, std::string::npos) << out;
    ASSERT_NE(created, std::string::npos) << out;
    ASSERT_NE(initial, std::string::npos) << out;
    EXPECT_LT(begins, created);
    EXPECT_LT(created, initial);

    // Resident memory of the idle simulator.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // VmRSS is read from the kernel's status file; substr(6) keeps the text after "VmRSS:", spaces
    // and unit included.
    std::ifstream status("/proc/" + std::to_string(p.pid()) + "/status");
    std::string rss;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) rss = line.substr(6);
    // The start-up time and memory are only printed and recorded as test properties; no limit is
    // asserted.
    std::printf("[measure] start-up to \"Successful to initial.\": %.3f s; idle resident memory:%s\n",
                startup_s, rss.c_str());
    RecordProperty("startup_seconds", std::to_string(startup_s));
    RecordProperty("idle_rss", rss);
}

// ---------------------------------------------------------------------------
// Allocation

struct alloc_step {
    // True means size_or_addr is an address to release and region and expect_addr are ignored.
    bool release;
    std::uint64_t size_or_addr;
    std::uint32_t region;
    std::uint64_t expect_addr;
};

TEST(GpumodelAllocation, FirstFitTableThenRefusalAtTheLimit) {
    auto p = start_host();
    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    // A trace of first fit: globals at 0x40000000, +0x100 and +0x1100; freeing the middle one
    // leaves a 0x1000 gap that an 0x1000 request fills exactly; a size 0 kernarg block takes no
    // room, so the next request gets the same address; the last system request runs from 0x1100 to
    // the window end 0x8000000.
    const alloc_step steps[] = {
        {false, 0x100, REGION_SYSTEM, 0x1000},       // first of each region
        {false, 0x100, REGION_KERNARG, 0x20000000},
        {false, 0x100, REGION_GLOBAL, 0x40000000},
        {false, 0x1000, REGION_GLOBAL, 0x40000100},
        {false, 0x100, REGION_GLOBAL, 0x40001100},
        {true, 0x40000100, 0, 0},
        {false, 0x1000, REGION_GLOBAL, 0x40000100},  // exactly fills the gap
        {true, 0x40000000, 0, 0},                    // first of three released
        {false, 0x80, REGION_GLOBAL, 0x40000000},    // reused
        {false, 0, REGION_KERNARG, 0x20000100},      // size 0
        {false, 0x10, REGION_KERNARG, 0x20000100},   // same address again
        // The rest of the system window, ending exactly at its end.
        {false, 0x8000000 - 0x1100, REGION_SYSTEM, 0x1100},
    };
    for (const alloc_step& s : steps) {
        SCOPED_TRACE(s.size_or_addr);
        // A release is sent with the block's start address; the region field of the step is not
        // used.
        const host_reply r = s.release ? c.dealloc(s.size_or_addr) : c.alloc(s.size_or_addr, s.region);
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, STATUS_SUCCESS) << p->output();
        if (!s.release) {
            EXPECT_EQ(r.addr, s.expect_addr);
        }
    }
    // The reply can overtake the lines printed before it on their way
    // through the pipe: wait for them.
    EXPECT_TRUE(p->wait_for("[Driver] mem_alloc from guest 1.\n[Driver] size:(0x100).\n"
                            "[Driver] region:(0x1).\n"
                            "[Driver] ============ Allocated Memory@0x1 ============\n"
                            "[Driver] Memory Usage: 256 / 134217728 ( 0.00% )\n",
                            10));
    EXPECT_TRUE(p->wait_for("[Driver] mem_dealloc from guest 1.\n[Driver] addr:(0x40000100).\n"
                            "[Driver] region:(0x4).\n[Driver] Successful for deallocation.\n",
                            10));
    // 256 + 134213376 = 134213632 of 134217728 bytes, 4096 short because system allocations start
    // at 0x1000; 99.997 % prints rounded as 100.00 %.
    EXPECT_TRUE(p->wait_for("[Driver] Memory Usage: 134213632 / 134217728 ( 100.00% )", 10))
        << p->output();

    // One byte more in the full system window is refused, which ends the run.
    const host_reply r = c.alloc(1, REGION_SYSTEM);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, STATUS_FAILURE);
    // The dump lists both system blocks, showing the window is full and the one extra byte has no
    // place.
    EXPECT_TRUE(p->wait_for("[Driver] Error: No space for allocation.\n"
                            "[Driver] =========== Allocated Memory ===========\n"
                            "[MemBlock] Base Address: 0x1000, Block Size:256\n"
                            "[MemBlock] Base Address: 0x1100, Block Size:134213376\n"
                            "[Driver] Memory Usage: 134213632 / 134217728\n",
                            10))
        << p->output();
    expect_failure_end(*p);
}

// Even when the child is started with SIGINT ignored, the failed request must still end the run
// the way expect_failure_end requires.
TEST(GpumodelAllocation, HugeRequestIsRefusedEvenWithSigintIgnored) {
    host_process::options o;
    o.ignore_sigint = true;
    auto p = start_host(o);
    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.alloc(0x100, REGION_GLOBAL).addr, 0x40000000u);
    // candidate + size wraps around 64 bits: must not be taken for a fit.
    const host_reply r = c.alloc(~std::uint64_t{0} - 0xff, REGION_GLOBAL);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, STATUS_FAILURE);
    EXPECT_TRUE(p->wait_for("[Driver] Error: No space for allocation.", 5));
    expect_failure_end(*p);
}

// ---------------------------------------------------------------------------
// Requests that fail: each ends the simulator with SIGINT.

struct failing_case {
    const char* name;
    // Sends one request on a fresh client and returns its reply.
    std::function<host_reply(host_client&)> send;
    const char* line;  // the error line the host prints
};

// Lets gtest print a parameter by its name instead of dumping its bytes.
void PrintTo(const failing_case& c, std::ostream* os) { *os << c.name; }

class GpumodelFailure : public ::testing::TestWithParam<failing_case> {};

// Each kernel case differs from the accepted small kernel in just the fields the callback changes.
kernel_payload kernel_with(const std::function<void(kernel_payload&)>& change) {
    kernel_payload k = host_small_kernel();
    change(k);
    return k;
}

std::vector<failing_case> failing_cases() {
    // Static so the capture-less lambdas below can use it after this function returns; only the
    // first byte is nonzero.
    static const std::uint8_t chunk[DATA_CHUNK_SIZE + 8] = {1};
    return {
        {"AllocBadRegion", [](host_client& c) { return c.alloc(0x10, 3); },
         "[Driver] Error: mem_alloc from guest 1.(bad region : 0x03)"},
        {"ReleaseOutsideWindows", [](host_client& c) { return c.dealloc(0x10000000); },
         "[Driver] Error: The addr is at wrong Region. (0x10000000)"},
        {"ReleaseInsideBlock",
         [](host_client& c) {
             // The block starts at 0x40000000, so 0x40000010 lies inside it but is not a block
             // start.
             c.alloc(0x100, REGION_GLOBAL);
             return c.dealloc(0x40000010);
         },
         "[Driver] Fail to deallocate."},
        {"ChunkOver2048", [](host_client& c) { return c.write_chunk(0x40000000, chunk, 2049); },
         "[Driver] Error: data chunk refused (addr 0x40000000, size 0x801)."},
        {"ChunkCrossesWindowEnd",
         [](host_client& c) { return c.write_chunk(0x47FFFF00, chunk, 0x200); },
         "[Driver] Error: data chunk refused (addr 0x47ffff00, size 0x200)."},
        {"ReadCrossesWindowEnd", [](host_client& c) { return c.read_chunk(0x27FFFFF0, 0x20); },
         "[Driver] Error: data chunk refused (addr 0x27fffff0, size 0x20)."},
        {"CopyPastSystemWindow", [](host_client& c) { return c.write_chunk(0x8000000, chunk, 8); },
         "[Driver] The address is at wrong Region."},
        {"ReadOutsideWindows", [](host_client& c) { return c.read_chunk(0x10000000, 8); },
         "[Driver] The address is at wrong Region."},
        {"KernelFromGuest2",
         [](host_client& c) {
             // Only requester 1 may hand over kernels; the host's line names the one it expects.
             c.requester = 2;
             return c.kernel(host_small_kernel());
         },
         "[Driver] u_Packet_Sender is choose 1!"},
        {"KernelWorkgroupSizeZero",
         [](host_client& c) { return c.kernel(kernel_with([](kernel_payload& k) { k.workgroup_size_y = 0; })); },
         "refused: workgroup_size_y (0)."},
        {"KernelGridSizeZero",
         [](host_client& c) { return c.kernel(kernel_with([](kernel_payload& k) { k.grid_size_z = 0; })); },
         "refused: grid_size_z (0)."},
        {"KernelWorkgroupOver48Warps",
         [](host_client& c) {
             // The refusal reports 1600 work-items, 25 times 64; at the configured wave size 32
             // that is 50 warps, past MAX_WARP 48.
             return c.kernel(kernel_with([](kernel_payload& k) { k.workgroup_size_y = 25; }));
         },
         "refused: workgroup work-items (1600)."},
        {"KernelTooManyWorkgroups",
         [](host_client& c) {
             // 0x10000 by 0x8000 single-item workgroups is 2^31 workgroups in x and y alone.
             return c.kernel(kernel_with([](kernel_payload& k) {
                 k.workgroup_size_x = 1;
                 k.grid_size_x = 0x10000;
                 k.grid_size_y = 0x8000;
             }));
         },
         "refused: workgroup count"},
        {"KernelObjectOutsideSystemWindow",
         [](host_client& c) {
             // 0x40000000 is the global base, beyond the system window that ends at 0x8000000.
             return c.kernel(kernel_with([](kernel_payload& k) { k.kernel_object = 0x40000000; }));
         },
         "refused: kernel_object (1073741824)."},
        {"KernelGroupSegmentTooLarge",
         [](host_client& c) {
             // 0x800001 is 8388609, one byte past 8 MiB.
             return c.kernel(kernel_with([](kernel_payload& k) { k.group_segment_size = 0x800001; }));
         },
         "refused: group_segment_size (8388609)."},
        {"KernelRegisterRowsTooMany",
         [](host_client& c) {
             return c.kernel(kernel_with([](kernel_payload& k) { k.kernel_Dreg_num = 2100; }));
         },
         "refused: register rows (2102)."},
    };
}

// Each case needs an answered failure, its own error line, no simulation slice started and the
// SIGINT end of the run.
TEST_P(GpumodelFailure, IsAnsweredAsFailureAndEndsTheRun) {
    auto p = start_host();
    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    const host_reply r = GetParam().send(c);
    ASSERT_TRUE(r.answered) << p->output();
    EXPECT_EQ(r.status, STATUS_FAILURE);
    EXPECT_TRUE(p->wait_for(GetParam().line, 5)) << p->output();
    EXPECT_FALSE(has(p->output(), "ONLINE TEST START"));
    expect_failure_end(*p);
}

// The case name becomes the test name, so a failing case is identified directly.
INSTANTIATE_TEST_SUITE_P(Requests, GpumodelFailure, ::testing::ValuesIn(failing_cases()),
                         [](const ::testing::TestParamInfo<failing_case>& i) { return i.param.name; });

// ---------------------------------------------------------------------------
// Copies

TEST(GpumodelCopies, RandomBytesInAndOutOfEachWindow) {
    auto p = start_host();
    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    // A fixed seed makes the random bytes the same on every run.
    std::mt19937 rng(12345);
    const std::uint64_t bases[] = {0x0, 0x20000000, 0x40000000};
    for (std::uint64_t base : bases) {
        // One copy at an odd address near the start, one ending at the window's last byte.
        for (std::uint64_t addr : {base + 0x1003, base + 0x8000000 - 4097}) {
            SCOPED_TRACE(addr);
            std::vector<std::uint8_t> data(4097);
            for (auto& b : data) b = static_cast<std::uint8_t>(rng());
            ASSERT_TRUE(c.write(addr, data)) << p->output();
            std::vector<std::uint8_t> back;
            ASSERT_TRUE(c.read(addr, data.size(), back));
            EXPECT_EQ(back, data);
            // The bytes just before the copy are untouched.
            ASSERT_TRUE(c.read(addr - 16, 16, back));
            // Memory starts as zeros, so zeros just before each copy show it did not spill
            // backwards.
            EXPECT_EQ(back, std::vector<std::uint8_t>(16, 0));
        }
    }
    // A chunk of size 0 is a copy of nothing.
    const host_reply r = c.write_chunk(0x40000000, nullptr, 0);
    // A zero-size chunk with a null pointer must succeed without touching memory or printing an
    // error.
    EXPECT_TRUE(r.answered && r.status == STATUS_SUCCESS);
    EXPECT_FALSE(has(p->output(), "Error"));
}

// ---------------------------------------------------------------------------
// Protocol

TEST(GpumodelProtocol, UnknownCommandIsAnsweredAndTheNextServed) {
    auto p = start_host();
    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    // Command 9 is not one the host knows; it is still answered, with success, and only an error
    // line is printed.
    const host_reply r = c.request(9, nullptr);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_TRUE(p->wait_for("[Driver] Error: host get wrong command !!", 5));
    // The host keeps serving after the unknown command, and nothing was allocated by it, so the
    // kernarg base is returned.
    const host_reply next = c.alloc(0x20, REGION_KERNARG);
    EXPECT_TRUE(next.answered && next.status == STATUS_SUCCESS);
    EXPECT_EQ(next.addr, 0x20000000u);
}

TEST(GpumodelProtocol, GuestKilledHoldingSubMutexIsRecovered) {
    auto p = start_host();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child locks the record's sub_mutex and dies by SIGKILL while holding it; exit codes 3
    // and 4 mark the paths where that did not happen.
    if (child == 0) {
        host_client dying(p->token());
        if (!dying.ok() || pthread_mutex_lock(&dying.record()->sub_mutex) != 0) _exit(3);
        raise(SIGKILL);
        _exit(4);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);

    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    // Flushing before and after keeps earlier buffered output out of the capture and lets the
    // recovery message reach it.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    const host_reply r = c.alloc(0x20, REGION_GLOBAL);
    std::fflush(stdout);
    const std::string said = ::testing::internal::GetCapturedStdout();
    // The client that finds the dead owner's lock prints the message with its own process id, this
    // test's.
    EXPECT_TRUE(has(said, "I'm(" + std::to_string(getpid()) + ") died !")) << said;
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.addr, 0x40000000u);
}

// ---------------------------------------------------------------------------
// Kernels and the end of a run

TEST(GpumodelKernel, HandOverThenEndCommandEndsTheRun) {
    auto p = start_host();
    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    const host_reply k = c.kernel(host_small_kernel());
    ASSERT_TRUE(k.answered) << p->output();
    EXPECT_EQ(k.status, STATUS_SUCCESS);
    // "Timing Info." comes from the slice loop, so the kernel has been taken into a simulation
    // slice.
    ASSERT_TRUE(p->wait_for("Timing Info.", 10));
    ASSERT_TRUE(p->wait_for("ONLINE TEST START", 10));
    // The slice's closing lines may still be on their way through the pipe.
    ASSERT_TRUE(p->wait_for("---------------- sc_start times up ------------------", 10));
    const std::string out = p->output();
    // In this order (the slice loop's lines may come in between).
    const std::size_t chose = out.find("[Driver] u_Packet_Sender is choose 0!\n");
    const std::size_t sent = out.find("[Driver] u_Packet_Sender is sent 0!\n");
    const std::size_t started =
        out.find("===========================ONLINE TEST START===========================\n");
    EXPECT_TRUE(chose != std::string::npos && sent != std::string::npos &&
                started != std::string::npos && chose < sent && sent < started)
        << out;
    // The first slice ends early, at the take, not after 10,000 cycles.
    for (const std::string& line : lines_of(out)) {
        if (!has(line, "Timing Info.")) continue;
        const double t = line_time_ns(line);
        EXPECT_GT(t, 43.3);
        EXPECT_LT(t, 43.316 + 8330 - 1) << line;
        break;
    }
    EXPECT_TRUE(has(out, "---------------- sc_start times up ------------------"));

    // After a kernel the end command ends the program normally: status 0, the end lines and banner
    // printed, and the shared object removed.
    const host_reply e = c.end();
    ASSERT_TRUE(e.answered);
    EXPECT_EQ(e.status, STATUS_SUCCESS);
    const int status = p->wait_exit(10);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << p->output();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string end = p->output();
    EXPECT_TRUE(has(end, "[Driver] end simulation.\n"));
    EXPECT_TRUE(has(end, "[Driver] Host POSIX thread ends.\n"));
    EXPECT_TRUE(has(end, std::string(kEndBanner) + "\n"));
    EXPECT_FALSE(has(end, "E546"));
    EXPECT_FALSE(has(end, "Error"));
    EXPECT_FALSE(host_object_exists(p->object_name()));
}

TEST(GpumodelKernel, CopyWaitsWhileAKernelRuns) {
    auto p = start_host();
    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.kernel(host_small_kernel()).status, STATUS_SUCCESS) << p->output();
    // The kernel does not finish, so the copy is held back, not served.
    const host_reply r = c.read_chunk(0x40000000, 16, 1.5);
    EXPECT_FALSE(r.answered);
}

TEST(GpumodelKernel, SecondKernelWaitsForTheFirst) {
    auto p = start_host();
    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.kernel(host_small_kernel()).status, STATUS_SUCCESS) << p->output();
    // The second hand-over gets no answer within 1.5 s while the first kernel still occupies the
    // packet sender.
    const host_reply r = c.kernel(host_small_kernel(), 1.5);
    EXPECT_FALSE(r.answered);
    // The line can still be on its way through the pipe.
    EXPECT_TRUE(p->wait_for("[Driver] u_Packet_Sender is still busy!", 10)) << p->output();
    // Exactly one busy line and one send show the held request was neither retried nor dispatched.
    EXPECT_EQ(count_of(p->output(), "[Driver] u_Packet_Sender is still busy!"), 1u);
    EXPECT_EQ(count_of(p->output(), "[Driver] u_Packet_Sender is sent 0!"), 1u);
}

// With no kernel run yet, the end command is answered but the program stops by SIGINT without the
// normal banner or any failure line.
TEST(GpumodelEnd, EndBeforeAnyKernelEndsBySigint) {
    auto p = start_host();
    host_client c(p->token());
    ASSERT_TRUE(c.ok());
    const host_reply e = c.end();
    ASSERT_TRUE(e.answered);
    EXPECT_EQ(e.status, STATUS_SUCCESS);
    EXPECT_TRUE(ended_by_sigint(p->wait_exit(10))) << p->output();
    EXPECT_TRUE(has(p->output(), "[Driver] end simulation.\n"));
    EXPECT_FALSE(has(p->output(), kEndBanner));
    EXPECT_FALSE(has(p->output(), kFail));
    EXPECT_FALSE(host_object_exists(p->object_name()));
}

}  // namespace
