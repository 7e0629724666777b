// The whole road of one kernel: the simulator program, and a guest
// application that allocates, copies, dispatches vectorAdd through a queue
// of the guest library, waits for the completion signal and checks the
// result; its exit ends the simulation. The same for the sample application,
// whose kernel words must be those of the checked vectorAdd.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "support/Sample_Kernels.h"
#include "support/host_process.h"
#include "vector_add_kernel.h"

namespace {

struct GuestRun {
    bool exited = false;
    int status = -1;
    std::string out;
};

// Runs `program` (with `arg` unless empty) with VELTRA_GPU_ID = token, output
// to a file; kills it after `seconds`.
GuestRun runGuest(const std::string& program, const std::string& arg, const std::string& token,
                  double seconds) {
    char path[] = "/tmp/guest_vector_add_XXXXXX";
    const int fd = mkstemp(path);
    GuestRun r;
    if (fd < 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("VELTRA_GPU_ID", token.c_str(), 1);
        if (arg.empty()) {
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        } else {
            execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    close(fd);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status != -1 && WIFEXITED(status)) {
        r.exited = true;
        r.status = WEXITSTATUS(status);
    }
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    std::remove(path);
    return r;
}

TEST(GpumodelGuestKernel, VectorAddThroughTheGuestLibrary) {
    host_process p(GPUMODEL_PATH);
    ASSERT_TRUE(p.wait_for("[Driver] Successful to initial.", 30)) << p.output();
    const std::string codePath = "/tmp/vector_add_code_" + p.token();
    {
        const std::vector<std::uint8_t> code = samples::vectorAdd().bytes();
        std::ofstream(codePath, std::ios::binary).write(reinterpret_cast<const char*>(code.data()),
                                                         static_cast<std::streamsize>(code.size()));
    }
    const GuestRun g = runGuest(GUEST_VECTOR_ADD, codePath, p.token(), 60);
    std::remove(codePath.c_str());
    EXPECT_TRUE(g.exited) << g.out << p.output();
    EXPECT_EQ(g.status, 0) << g.out << p.output();
    EXPECT_NE(g.out.find("[Guest vectorAdd] PASS"), std::string::npos) << g.out << p.output();
    // The guest's exit ends the simulation normally.
    const int status = p.wait_exit(20);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << p.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << p.output();
    EXPECT_NE(p.output().find("ONLINE TEST END"), std::string::npos) << p.output();
    // A correct kernel leaves no diagnostic of any hardware block.
    EXPECT_EQ(p.output().find(" [ERROR] ("), std::string::npos) << p.output();
}

TEST(SampleKernel, WordsAreTheCheckedVectorAdd) {
    const std::vector<std::uint64_t> want = samples::vectorAdd().words();
    const std::vector<std::uint64_t> have(std::begin(sample::VECTOR_ADD_CODE), std::end(sample::VECTOR_ADD_CODE));
    EXPECT_EQ(have, want);
}

TEST(GpumodelGuestKernel, SampleApplicationRunsVectorAdd) {
    host_process p(GPUMODEL_PATH);
    ASSERT_TRUE(p.wait_for("[Driver] Successful to initial.", 30)) << p.output();
    const GuestRun g = runGuest(SAMPLE_APP, "", p.token(), 60);
    EXPECT_TRUE(g.exited) << g.out << p.output();
    EXPECT_EQ(g.status, 0) << g.out << p.output();
    EXPECT_NE(g.out.find("[Sample] vectorAdd: all 250 elements right, 6 past the count untouched"),
              std::string::npos)
        << g.out;
    EXPECT_NE(g.out.find("[Sample] PASS"), std::string::npos) << g.out << p.output();
    // After a kernel, the end command ends gpumodel with status 0.
    const int status = p.wait_exit(20);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << p.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << p.output();
    EXPECT_NE(p.output().find("ONLINE TEST END"), std::string::npos) << p.output();
    // A correct kernel leaves no diagnostic of any hardware block.
    EXPECT_EQ(p.output().find(" [ERROR] ("), std::string::npos) << p.output();
}

}  // namespace
