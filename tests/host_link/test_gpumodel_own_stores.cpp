// A work-item reads back the word it has just stored, through the simulator
// program: kernels that store to their own group or global word and load it
// back right after, run by a raw-protocol client, their output checked word
// for word; and the same kernels, one after another on one simulator, print
// the same stamped lines whether idle processes sleep or not.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/Store_Load_Kernels.h"
#include "support/host_client.h"
#include "support/host_process.h"

namespace {

constexpr std::uint32_t kSentinel = 0xDEADBEEF;

// The group kernel word for word as hand-checked from its listing.
TEST(StoreThenLoadKernel, GroupKernelWords) {
    const std::vector<std::uint64_t> want = {
        0x7301800016000000, 0x7301800211000000, 0x7301800312000000, 0x0C01800005020300,
        0x49048C0006400000, 0x1B01843405020000, 0x2D04800A11111111, 0x2D04800B22222222,
        0x1B01843500020000, 0x4A0490000A0D4000, 0x4A0490000B0D4000, 0x490490000C0D4000,
        0x1B01843605040000, 0x9001803636000000, 0x0301800036360600, 0x4A0480000C0D8000,
        0x9A00000000000000,
    };
    EXPECT_EQ(samples::storeThenLoadGroup().words(), want);
}

struct OwnStoreCase {
    std::string name;
    kenc::Kernel kernel;
    std::uint32_t wgSize, gridSize, groupSegment, sregs, dregs;
    std::vector<std::uint32_t> args;  // the argument block as words
    std::vector<std::uint32_t> expected;  // the output area after the kernel
};

constexpr std::uint64_t kCode = 0x1000, kArgs = 0x20000000, kOut = 0x40000000;

OwnStoreCase groupCase() {
    OwnStoreCase c{"group", samples::storeThenLoadGroup(), 128, 128, 512, 58, 8,
                   {std::uint32_t(kOut), 0, 0, 0}, std::vector<std::uint32_t>(512, kSentinel)};
    for (std::uint32_t q = 0; q < 128; ++q) c.expected[4 * q] = 0x22222222;
    return c;
}

// out[q] then own[q] for 24 workgroups of 128.
OwnStoreCase globalCase(bool kernargBetween) {
    constexpr std::uint32_t kGrid = 128 * 24, kAdd = 0x05000003;
    OwnStoreCase c{kernargBetween ? "global, kernel-argument load between" : "global",
                   samples::storeThenLoadGlobal(kernargBetween), 128, kGrid, 0, 16, 0,
                   {std::uint32_t(kOut), 0, std::uint32_t(kOut + 4 * kGrid), 0, kAdd, 0},
                   std::vector<std::uint32_t>(2 * kGrid, 0x22222222)};
    if (kernargBetween)
        for (std::uint32_t q = 0; q < kGrid; ++q) c.expected[q] += kAdd;
    return c;
}

std::vector<std::uint8_t> asBytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Runs one case on a simulator that serves guests: copies the kernel, its
// arguments and a filled output area in, dispatches it, waits for its
// completion (and clears it, as a guest does, for the next kernel), and checks
// the output area word for word.
void runCase(host_process& p, host_client& c, const OwnStoreCase& oc) {
    ASSERT_TRUE(c.write(kCode, oc.kernel.bytes()));
    ASSERT_TRUE(c.write(kArgs, asBytes(oc.args)));
    ASSERT_TRUE(c.write(kOut, asBytes(std::vector<std::uint32_t>(oc.expected.size(), kSentinel))));

    kernel_payload k = host_small_kernel();
    k.workgroup_size_x = oc.wgSize;
    k.grid_size_x = oc.gridSize;
    k.group_segment_size = oc.groupSegment;
    k.kernel_object = kCode;
    k.kernarg_address = kArgs;
    k.kernel_Sreg_num = oc.sregs;
    k.kernel_Dreg_num = oc.dregs;
    const host_reply r = c.kernel(k);
    ASSERT_TRUE(r.answered) << p.output();
    ASSERT_EQ(r.status, STATUS_SUCCESS) << p.output();

    ASSERT_TRUE(c.wait_kernel_complete(30)) << p.output();

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(c.read(kOut, oc.expected.size() * 4, bytes));
    std::vector<std::uint32_t> out(oc.expected.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    unsigned wrong = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != oc.expected[i] && ++wrong <= 8)
            ADD_FAILURE() << "word " << i << ": 0x" << std::hex << out[i] << ", expected 0x"
                          << oc.expected[i];
    EXPECT_EQ(wrong, 0u);
}

// Sends the end command and requires a clean exit with no error line.
void endRun(host_process& p, host_client& c) {
    const host_reply e = c.end();
    ASSERT_TRUE(e.answered);
    const int status = p.wait_exit(10);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << p.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << p.output();
    EXPECT_EQ(p.output().find(" [ERROR] ("), std::string::npos) << p.output();
}

std::vector<OwnStoreCase> allCases() { return {groupCase(), globalCase(false), globalCase(true)}; }

TEST(GpumodelOwnStores, LoadsAfterStoresReadTheStoredWords) {
    for (const OwnStoreCase& oc : allCases()) {
        SCOPED_TRACE(oc.name);
        host_process p(GPUMODEL_PATH);
        ASSERT_TRUE(p.wait_for(kHostReady, 30)) << p.output();
        host_client c(p.token());
        ASSERT_TRUE(c.ok());
        runCase(p, c, oc);
        endRun(p, c);
    }
}

// The lines stamped with the simulated time ("(   t ps) (module) ..."): the
// model's blocks and the slice loop print them in pieces, and the host
// threads print their own lines ("[Driver] ...", the "ONLINE TEST" banners,
// each in one piece) at the same time, so on a busy machine a host line can
// land inside a stamped one. The host lines are taken out of the log first, which puts every
// stamped line back together.
std::vector<std::string> stampedLines(const std::string& log) {
    static const std::regex hostLine(
        R"((\[(Driver|DRIVER|MemBlock)\][^\n]*|=+ONLINE TEST [A-Z]+=+)\n)");
    const std::string model = std::regex_replace(log, hostLine, "");
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < model.size()) {
        std::size_t nl = model.find('\n', at);
        if (nl == std::string::npos) nl = model.size();
        const std::string line = model.substr(at, nl - at);
        if (!line.empty() && line[0] == '(' && line.find(" ps) (") != std::string::npos)
            lines.push_back(line);
        at = nl + 1;
    }
    return lines;
}

// Idle blocks and memory-side wrappers sleep only to run faster: with every
// process kept awake (GPUMODEL_ALL_AWAKE=1) the simulator prints the same
// stamped lines at the same simulated instants, kernel after kernel on one
// simulator. The lines are compared up to the last kernel's completion; the
// end command then stops the run at a moment the host chooses.
TEST(GpumodelOwnStores, SameLinesSleepingAndAwake) {
    std::vector<std::string> lines[2];
    std::string logs[2];
    for (int awake = 0; awake < 2; ++awake) {
        SCOPED_TRACE(awake ? "awake" : "sleeping");
        if (awake)
            setenv("GPUMODEL_ALL_AWAKE", "1", 1);
        else
            unsetenv("GPUMODEL_ALL_AWAKE");
        host_process p(GPUMODEL_PATH);
        unsetenv("GPUMODEL_ALL_AWAKE");
        ASSERT_TRUE(p.wait_for(kHostReady, 30)) << p.output();
        host_client c(p.token());
        ASSERT_TRUE(c.ok());
        const std::vector<OwnStoreCase> cases = allCases();
        for (const OwnStoreCase& oc : cases) {
            SCOPED_TRACE(oc.name);
            runCase(p, c, oc);
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(p.wait_for_count("GPU finish flushing", cases.size(), 30)) << p.output();
        logs[awake] = p.output();
        lines[awake] = stampedLines(logs[awake]);
        endRun(p, c);
    }
    ASSERT_GE(lines[0].size(), 3 * 3u);  // a start, a finish and a flush line per kernel at least
    EXPECT_EQ(lines[0], lines[1]) << "sleeping:\n" << logs[0] << "\nawake:\n" << logs[1];
}

}  // namespace
