// Runs a guest program as a child process with its output captured, and
// makes sure it never outlives the test.
#ifndef TESTS_GUEST_GUEST_CHILD_H
#define TESTS_GUEST_GUEST_CHILD_H

#include <sys/types.h>

#include <string>
#include <vector>

struct child_result {
    bool exited = false;     // ended by exit (not by a signal, not killed by us)
    int status = -1;         // exit status when exited
    bool timed_out = false;  // still running at the deadline, then killed
    double seconds = 0;      // how long it ran
    std::string out, err;    // standard output and standard error

    int count(const std::string& text) const;  // occurrences in out + err
};

class guest_child {
public:
    guest_child(const std::string& program, const std::vector<std::string>& args)
        : guest_child(program, args, {}) {}
    // With these "NAME=value" entries added to (or replacing those of) this
    // process's environment.
    guest_child(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& env);
    ~guest_child();  // kills a child that is still running
    guest_child(const guest_child&) = delete;
    guest_child& operator=(const guest_child&) = delete;

    // Waits for the end, at most timeout seconds (then kills it).
    child_result finish(double timeout = 10);
    // The output so far.
    std::string output_so_far() const;
    // Waits until the output holds `text`; false after `seconds`.
    bool wait_output(const std::string& text, double seconds) const;
    // Waits until the child has stopped itself (SIGSTOP); false after
    // `seconds`.
    bool wait_stopped(double seconds) const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string out_path_, err_path_;
    double start_ = 0;
};

// A go-ahead for a guest program that waits for a file to appear (in a
// directory of its own, removed with it).
class go_file {
public:
    go_file();
    ~go_file();
    go_file(const go_file&) = delete;
    go_file& operator=(const go_file&) = delete;

    const std::string& path() const { return path_; }
    // Creates the file: the guest goes on.
    void give() const;

private:
    std::string dir_, path_;
};

// Starts, waits, returns.
child_result run_guest(const std::string& program, const std::vector<std::string>& args,
                       double timeout = 10);

#endif
