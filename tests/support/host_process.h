// Runs the simulator program as a child process under a VELTRA_GPU_ID token
// of its own, collects its standard output (and error) through a pipe, and
// always cleans up: the destructor kills a child that is still running and
// removes the shared-memory object of the token.
#ifndef TESTS_SUPPORT_HOST_PROCESS_H
#define TESTS_SUPPORT_HOST_PROCESS_H

#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A token no other test process uses.
std::string host_fresh_token();
// "/brevantis_shmem_u<uid><token>": the object name both sides build.
std::string host_object_name(const std::string& token);
// The shared-memory object of that name exists.
bool host_object_exists(const std::string& name);
// A wait status (-1: the child did not end) that says SIGINT ended the child.
bool ended_by_sigint(int status);

// What gpumodel prints once it serves guests.
constexpr const char* kHostReady = "[Driver] Successful to initial.";

class host_process {
public:
    struct options {
        std::vector<std::string> args;  // command-line arguments
        bool ignore_sigint = false;     // start with SIGINT ignored
        std::string token;              // empty: a fresh one
    };
    host_process(const std::string& program, const options& o);
    explicit host_process(const std::string& program) : host_process(program, options{}) {}
    ~host_process();
    host_process(const host_process&) = delete;
    host_process& operator=(const host_process&) = delete;

    const std::string& token() const { return token_; }
    std::string object_name() const { return host_object_name(token_); }
    pid_t pid() const { return pid_; }

    // Everything the child has written so far.
    std::string output();
    // Waits until the output holds `text`; false after `seconds`.
    bool wait_for(const std::string& text, double seconds);
    // Waits until the output holds `text` `count` times.
    bool wait_for_count(const std::string& text, std::size_t count, double seconds);
    // Stops the child (SIGSTOP) and waits until every thread of it has
    // stopped; false after `seconds`. resume() lets it go on (SIGCONT).
    bool stop(double seconds);
    bool resume();
    // Waits for the child to end; returns its wait status, or -1 on timeout.
    int wait_exit(double seconds);
    bool running();

private:
    void read_loop(int fd);

    std::string token_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::string out_;
    bool eof_ = false;
};

#endif
