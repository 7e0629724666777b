// A whole kernel through the simulator program: a raw-protocol client copies
// vectorAdd's code, arguments and input into the three windows, hands the
// kernel over, waits for the completion byte that the completion watcher
// sets, copies the result out and ends the run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/Sample_Kernels.h"
#include "support/host_client.h"
#include "support/host_process.h"

namespace {

std::vector<std::uint8_t> wordsToBytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

TEST(GpumodelKernelRun, VectorAddResultsComeBackAfterCompletion) {
    host_process p(GPUMODEL_PATH);
    ASSERT_TRUE(p.wait_for("[Driver] Successful to initial.", 30)) << p.output();
    host_client c(p.token());
    ASSERT_TRUE(c.ok());

    constexpr std::uint32_t kItems = 128, kCount = 100;
    constexpr std::uint64_t kCode = 0x1000, kArgs = 0x20000000;
    constexpr std::uint64_t kA = 0x40000000, kB = 0x40001000, kC = 0x40002000;
    ASSERT_TRUE(c.write(kCode, samples::vectorAdd().bytes()));
    ASSERT_TRUE(c.write(kArgs, wordsToBytes({std::uint32_t(kA), 0, std::uint32_t(kB), 0,
                                             std::uint32_t(kC), 0, kCount, 0})));
    std::vector<std::uint32_t> a(kItems), b(kItems), out(kItems, 0xDEADBEEF);
    for (std::uint32_t i = 0; i < kItems; ++i) {
        a[i] = 5 * i + 2;
        b[i] = 0x10000 * i;
    }
    ASSERT_TRUE(c.write(kA, wordsToBytes(a)));
    ASSERT_TRUE(c.write(kB, wordsToBytes(b)));
    ASSERT_TRUE(c.write(kC, wordsToBytes(out)));

    const host_reply r = c.kernel(host_vector_add_kernel(kItems, kCode, kArgs));
    ASSERT_TRUE(r.answered) << p.output();
    ASSERT_EQ(r.status, STATUS_SUCCESS) << p.output();

    ASSERT_TRUE(c.wait_kernel_complete(10)) << p.output();
    EXPECT_TRUE(p.wait_for("ONLINE TEST END", 5)) << p.output();

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(c.read(kC, kItems * 4, bytes));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    for (std::uint32_t i = 0; i < kItems; ++i)
        EXPECT_EQ(out[i], i < kCount ? a[i] + b[i] : 0xDEADBEEF) << "element " << i;

    const host_reply e = c.end();
    ASSERT_TRUE(e.answered);
    const int status = p.wait_exit(10);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << p.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << p.output();
    EXPECT_EQ(p.output().find("[Driver] Error"), std::string::npos) << p.output();
    // A correct kernel leaves no diagnostic of any hardware block.
    EXPECT_EQ(p.output().find(" [ERROR] ("), std::string::npos) << p.output();
}

}  // namespace
