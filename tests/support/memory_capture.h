#pragma once
// Captures what the process writes to stdout between start() and stop(),
// through a temporary file, for checking diagnostics printed in-process.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

class StdoutCapture {
public:
  void start() {
    std::cout.flush();
    std::fflush(stdout);
    char name[] = "/tmp/memory_capture_XXXXXX";
    m_fd = mkstemp(name);
    if (m_fd < 0) std::abort();
    m_path = name;
    m_saved = dup(STDOUT_FILENO);
    dup2(m_fd, STDOUT_FILENO);
  }
  std::string stop() {
    std::cout.flush();
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
    close(m_fd);
    std::ifstream in(m_path);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(m_path.c_str());
    return ss.str();
  }

private:
  int m_fd = -1, m_saved = -1;
  std::string m_path;
};

inline int count_occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}
