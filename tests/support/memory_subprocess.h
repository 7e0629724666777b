#pragma once
// Runs a piece of code in a forked child with its standard output on a pipe,
// and reports how the child ended and what it printed. Used for the memory
// system's fatal stops (which must end the process and leave their message
// on a piped stdout).
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

struct ChildResult {
  int status = 0;        // as returned by waitpid
  std::string out;       // everything the child wrote to stdout
  bool abnormal() const { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); }
  bool exited_ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline ChildResult run_in_child(const std::function<void()>& body) {
  std::cout.flush();
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    // Keep core dumps of the expected aborts out of the way.
    std::signal(SIGABRT, SIG_DFL);
    body();
    std::cout.flush();
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  ChildResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, &r.status, 0);
  return r;
}
