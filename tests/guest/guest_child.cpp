/*
 * Starts a guest with fork and execve, sending its standard output and error to two temporary
 * files; the polling helpers reread both files from the start on each call. finish reaps the child
 * within a deadline counted from its start and clears pid_, so the destructor only kills a child
 * that was never finished. go_file provides a private directory whose file a waiting guest watches
 * for.
 */
#include "guest_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "mono_clock.h"
#include "support/process_state.h"

extern char** environ;

namespace {

std::string temp_file() {
    char path[] = "/tmp/guest_test_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp");
    // The empty file is closed here; the child reopens it by path with O_TRUNC, and the parent
    // reads it back by path.
    close(fd);
    return path;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

int child_result::count(const std::string& text) const {
    int n = 0;
    for (const std::string* s : {&out, &err})
        for (auto pos = s->find(text); pos != std::string::npos; pos = s->find(text, pos + 1))
            ++n;
    return n;
}

guest_child::guest_child(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
    out_path_ = temp_file();
    err_path_ = temp_file();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The environment, built before fork.
    std::vector<std::string> env_strings;
    // An inherited entry is dropped when its "NAME=" prefix matches an override's, and the
    // overrides are appended after the rest. Inherited {A=0, B=2} with overrides {"A=1"} gives
    // B=2, A=1.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : env)
            if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
        if (!replaced) env_strings.push_back(entry);
    }
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    // start_ is taken before fork, so finish's timeout runs from here and not from when finish is
    // called.
    start_ = monotonic_ns() / 1e9;
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // Between fork and execve the child only opens, duplicates and execs; everything it needs
        // was allocated before fork.
        int out = open(out_path_.c_str(), O_WRONLY | O_TRUNC);
        int err = open(err_path_.c_str(), O_WRONLY | O_TRUNC);
        dup2(out, 1);
        dup2(err, 2);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only if execve fails. _exit skips exit handlers and stdio flushing inherited
        // from the parent, and 127 is the status the test sees.
        _exit(127);
    }
}

guest_child::~guest_child() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
}

std::string guest_child::output_so_far() const { return slurp(out_path_) + slurp(err_path_); }

bool guest_child::wait_output(const std::string& text, double seconds) const {
    const double deadline = monotonic_ns() / 1e9 + seconds;
    while (output_so_far().find(text) == std::string::npos) {
        if (monotonic_ns() / 1e9 > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool guest_child::wait_stopped(double seconds) const {
    const double deadline = monotonic_ns() / 1e9 + seconds;
    // Polls the child's thread states every millisecond until all are stopped or the deadline
    // passes.
    while (!all_threads_stopped(pid_)) {
        if (monotonic_ns() / 1e9 > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

go_file::go_file() {
    char dir[] = "/tmp/guest_go_XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    path_ = dir_ + "/go";
}

go_file::~go_file() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
}

void go_file::give() const { std::ofstream(path_).put('\n'); }

child_result guest_child::finish(double timeout) {
    child_result r;
    const double deadline = start_ + timeout;
    int wstatus = 0;
    for (;;) {
        // Polls with WNOHANG every 5 ms until the child is reaped or the deadline passes.
        pid_t got = waitpid(pid_, &wstatus, WNOHANG);
        if (got == pid_) break;
        if (monotonic_ns() / 1e9 > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &wstatus, 0);
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    r.seconds = monotonic_ns() / 1e9 - start_;
    // A timed-out child counts as not exited even though it was reaped, and its status stays -1.
    r.exited = !r.timed_out && WIFEXITED(wstatus);
    r.status = r.exited ? WEXITSTATUS(wstatus) : -1;
    r.out = slurp(out_path_);
    r.err = slurp(err_path_);
    return r;
}

child_result run_guest(const std::string& program, const std::vector<std::string>& args,
                       double timeout) {
    guest_child c(program, args);
    return c.finish(timeout);
}
