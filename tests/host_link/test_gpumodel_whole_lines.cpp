// Every line of the simulator's log is whole while the host link is busy: a
// raw-protocol guest copies data and dispatches kernels one after another, so
// the host-link threads print their lines ("[Driver] ...", the ONLINE TEST
// banners) while the simulation prints its stamped lines (the slice timing
// lines, "starts grid.", "finish N workgroups.", the flushing line). While
// each kernel runs, the guest allocates and releases memory without pause,
// and the host prints the lines of each request.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Sample_Kernels.h"
#include "support/host_client.h"
#include "support/host_process.h"
#include "support/memory_capture.h"

namespace {

std::vector<std::uint8_t> wordsToBytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// The end of a log that may run to megabytes, for failure messages.
std::string tailOf(const std::string& log) {
    return log.size() <= 4000 ? log : "..." + log.substr(log.size() - 4000);
}

// The lines of `log` that are not whole, each with the reason.
std::vector<std::string> brokenLines(const std::string& log) {
    // A stamped line begins "(<time>) (<name>) ": the time and the name each
    // right-aligned in 15 columns.
    static const std::regex stampedLine(R"(^\( *[0-9]+ [munpf]?s\) \( *[A-Za-z_]+\) .*)");
    static const std::regex anyStamp(R"([0-9]+ [munpf]?s\) \()");
    // Text that only a stamped line carries.
    static const char* const stampedText[] = {"Timing Info.", "starts grid.", " workgroups.",
                                              "GPU finish flushing"};
    // Host lines begin with "[Driver]"; the banners are whole lines.
    static const char* const banners[] = {
        "===========================ONLINE TEST START===========================",
        "===========================ONLINE TEST END==========================="};

    std::vector<std::string> broken;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const auto stamps = std::distance(std::sregex_iterator(line.begin(), line.end(), anyStamp),
                                          std::sregex_iterator());
        bool needsStamp = stamps > 0;
        for (const char* t : stampedText) needsStamp = needsStamp || line.find(t) != std::string::npos;
        if (needsStamp && (stamps != 1 || !std::regex_match(line, stampedLine)))
            broken.push_back("not one stamp at its start: " + line);
        if (line.find("[Driver]") != std::string::npos && line.rfind("[Driver]", 0) != 0)
            broken.push_back("host line inside another: " + line);
        if (line.find("ONLINE TEST") != std::string::npos &&
            line != banners[0] && line != banners[1])
            broken.push_back("banner not a line of its own: " + line);
    }
    return broken;
}

TEST(GpumodelWholeLines, EveryLineIsWholeWhileTheHostLinkIsBusy) {
    // Each kernel runs 64 workgroups of 64, and lasts about one second of
    // the completion watcher's poll.
    constexpr int kKernels = 4, kWorkgroups = 64;
    constexpr std::uint32_t kItems = 64 * kWorkgroups, kCount = kItems - 6;
    constexpr std::uint64_t kCode = 0x1000, kArgs = 0x20000000;
    constexpr std::uint64_t kA = 0x40000000, kB = 0x40100000, kC = 0x40200000;

    host_process p(GPUMODEL_PATH);
    ASSERT_TRUE(p.wait_for(kHostReady, 30)) << p.output();
    host_client c(p.token());
    ASSERT_TRUE(c.ok());

    ASSERT_TRUE(c.write(kCode, samples::vectorAdd().bytes()));
    ASSERT_TRUE(c.write(kArgs, wordsToBytes({std::uint32_t(kA), 0, std::uint32_t(kB), 0,
                                             std::uint32_t(kC), 0, kCount, 0})));
    std::vector<std::uint32_t> a(kItems), b(kItems);
    int requests = 0;
    for (int k = 0; k < kKernels; ++k) {
        for (std::uint32_t i = 0; i < kItems; ++i) {
            a[i] = 7 * i + static_cast<std::uint32_t>(k);
            b[i] = 0x10000 * static_cast<std::uint32_t>(k) + i;
        }
        ASSERT_TRUE(c.write(kA, wordsToBytes(a)));
        ASSERT_TRUE(c.write(kB, wordsToBytes(b)));
        const host_reply r = c.kernel(host_vector_add_kernel(kItems, kCode, kArgs));
        ASSERT_TRUE(r.answered) << tailOf(p.output());
        ASSERT_EQ(r.status, STATUS_SUCCESS) << tailOf(p.output());
        // While the kernel runs, the host prints the lines of allocations
        // and releases.
        while (!c.wait_kernel_complete(0)) {
            const host_reply m = c.alloc(256, REGION_GLOBAL);
            ASSERT_TRUE(m.answered && m.status == STATUS_SUCCESS) << tailOf(p.output());
            ASSERT_TRUE(c.dealloc(m.addr).answered);
            ++requests;
        }
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(c.read(kC + 4 * (kCount - 1), 4, bytes));
        std::uint32_t last = 0;
        std::memcpy(&last, bytes.data(), 4);
        ASSERT_EQ(last, a[kCount - 1] + b[kCount - 1]) << "kernel " << k;
    }
    ASSERT_TRUE(c.end().answered);
    const int status = p.wait_exit(30);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << tailOf(p.output());
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string log = p.output();
    // Every line of both sides is there once.
    EXPECT_EQ(count_occurrences(log, "starts grid."), kKernels);
    EXPECT_EQ(count_occurrences(log, " workgroups."), kKernels * kWorkgroups);
    EXPECT_EQ(count_occurrences(log, "ONLINE TEST END"), kKernels);
    EXPECT_EQ(count_occurrences(log, "[Driver] mem_alloc from guest"), requests);
    EXPECT_EQ(count_occurrences(log, "[Driver] Successful for deallocation."), requests);
    const std::vector<std::string> broken = brokenLines(log);
    for (std::size_t i = 0; i < broken.size() && i < 10; ++i) ADD_FAILURE() << broken[i];
    EXPECT_TRUE(broken.empty()) << broken.size() << " broken lines, " << requests << " alloc rounds";
}

}  // namespace
