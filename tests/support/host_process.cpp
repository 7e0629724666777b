/*
 * Starts the simulator program as a child process for tests and watches it. The constructor builds
 * the environment and arguments, then forks and execs the program with its stdout and stderr sent
 * into a pipe, and a reader thread appends everything from that pipe to out_ under mutex_.
 * wait_for and wait_for_count poll that text, while wait_exit, running, stop and resume act on the
 * child by pid and record reaping in reaped_ and status_. The destructor kills and reaps a child
 * not yet reaped, joins the reader and unlinks the shared-memory object named from the token.
 */
#include "support/host_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/process_state.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// Counts the tokens made in this process, so two calls in the same clock tick still differ.
std::atomic<int> token_counter{0};

}  // namespace

std::string host_fresh_token() {
    // A token joins the pid, the counter and the steady-clock reading reduced modulo a constant,
    // for example hl123x1t456.
    const auto now = clock_type::now().time_since_epoch().count();
    return "hl" + std::to_string(getpid()) + "x" + std::to_string(++token_counter) + "t" +
           std::to_string(static_cast<unsigned long long>(now) % 1000000007ull);
}

std::string host_object_name(const std::string& token) {
    // The name includes the uid, so different users get different objects for the same token.
    return "/brevantis_shmem_u" + std::to_string(getuid()) + token;
}

bool host_object_exists(const std::string& name) {
    struct stat st;
    return stat(("/dev/shm" + name).c_str(), &st) == 0;
}

// -1 is wait_exit's timeout value, not a wait status, so it is refused before the macros look at
// it.
bool ended_by_sigint(int status) {
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
}

host_process::host_process(const std::string& program, const options& o)
    : token_(o.token.empty() ? host_fresh_token() : o.token) {
    // Everything the child needs is built before fork.
    std::vector<std::string> env_strings;
    // 14 is the length of the prefix, so only that exact variable is dropped and the child sees
    // only this token.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "VELTRA_GPU_ID=", 14) != 0) env_strings.emplace_back(*e);
    env_strings.push_back("VELTRA_GPU_ID=" + token_);
    std::vector<char*> envp;
    // envp and argv point into env_strings and arg_strings, which stay alive through execve;
    // building them before fork leaves the child only system calls.
    for (std::string& s : env_strings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings{program};
    arg_strings.insert(arg_strings.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    for (std::string& s : arg_strings) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    int fds[2];
    // O_CLOEXEC keeps the pipe out of the exec'd program except for the copies that dup2 puts on 1
    // and 2, which do not carry the flag; the reader sees EOF once every write end is closed.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // The simulator must not outlive a test that is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        // Dispositions and the signal mask carry over from the test process, so SIGINT is set as
        // the options ask and no signal stays blocked.
        signal(SIGINT, o.ignore_sigint ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; _exit skips the copied parent's atexit handlers and
        // stream flushes.
        _exit(127);
    }
    // The parent closes its write end, or the reader would never see EOF.
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] { read_loop(fd); });
}

host_process::~host_process() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    if (reader_.joinable()) reader_.join();
    // Unlinks whether or not the child made the object; a failure is ignored.
    shm_unlink(object_name().c_str());
}

void host_process::read_loop(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // EINTR is retried; 0 (every writer closed) or any other error ends the loop and sets
        // eof_.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        out_.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    eof_ = true;
}

std::string host_process::output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

bool host_process::wait_for_count(const std::string& text, std::size_t count, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        bool eof;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Matches are counted without overlap, because each search resumes after the previous
            // match: "aa" in "aaa" counts once.
            std::size_t found = 0;
            for (std::size_t pos = out_.find(text); pos != std::string::npos;
                 pos = out_.find(text, pos + text.size()))
                ++found;
            if (found >= count) return true;
            eof = eof_;
        }
        // After EOF no more text can arrive, so it returns false at once instead of waiting out
        // the deadline.
        if (eof || clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool host_process::wait_for(const std::string& text, double seconds) {
    return wait_for_count(text, 1, seconds);
}

// Returns the raw waitpid status, or -1 on timeout; after a reap the reader is joined before
// returning.
int host_process::wait_exit(double seconds) {
    if (reaped_) return status_;
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            if (reader_.joinable()) reader_.join();
            return status_;
        }
        if (clock_type::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool host_process::stop(double seconds) {
    // Success needs all_threads_stopped to see every thread stopped before the deadline.
    if (kill(pid_, SIGSTOP) != 0) return false;
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (!all_threads_stopped(pid_)) {
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool host_process::resume() { return kill(pid_, SIGCONT) == 0; }

// Any nonzero waitpid result, a reap or -1, counts as not running.
bool host_process::running() {
    if (reaped_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
    reaped_ = true;
    return false;
}
