// Whether a child process has stopped (SIGSTOP): every one of its threads is
// in the stopped state, as /proc shows it.
#ifndef TESTS_SUPPORT_PROCESS_STATE_H
#define TESTS_SUPPORT_PROCESS_STATE_H

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <string>

inline bool all_threads_stopped(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) return false;
    bool stopped = true;
    int seen = 0;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name + "/stat");
        std::string line;
        std::getline(f, line);
        // The state follows the command name, which ends with the last ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        ++seen;
        const char state = line[close + 2];
        if (state != 'T' && state != 't') stopped = false;
    }
    closedir(tasks);
    return stopped && seen > 0;
}

#endif
