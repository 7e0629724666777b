// The per-SM workgroup caps from "dranvik_experiment.txt": a table of file
// contents (missing, unreadable, partial, out of range, caps below 1), and an
// SM at its cap being skipped at a cost of one cycle. The file is read once
// per run, so every case runs as a child process of this program in a
// directory of its own.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "support/sc_check.h"
#include "tdp_bench.h"

using namespace sc_core;
using namespace tdp_test;

namespace {

struct TuningCase {
    const char* name;
    const char* content;  // null: no file
    uint32_t cap0, cap1;
    unsigned warnings;
};

const TuningCase CASES[] = {
    {"missing file", nullptr, 999999, 999999, 0},
    {"not a number", "abc\n", 999999, 999999, 0},
    {"two caps", "3 5\n", 3, 5, 0},
    {"one cap", "  3\n", 3, 999999, 0},
    {"out of range", "99999999999 2\n", 999999, 999999, 0},
    {"cap zero", "0 5\n", 999999, 5, 1},
    {"negative caps", "-4\n-1", 999999, 999999, 2},
};
constexpr int NUM_CASES = sizeof(CASES) / sizeof(CASES[0]);

int run_case(int index) {
    const TuningCase& c = CASES[index];
    std::cout << "-- case " << c.name << std::endl;
    Bench b;
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    sc_start(SC_ZERO_TIME);
    std::cout.rdbuf(old);
    SC_CHECK_EQ(b.ps->max_wg_per_SM[0], c.cap0);
    SC_CHECK_EQ(b.ps->max_wg_per_SM[1], c.cap1);
    unsigned warnings = 0;
    const std::string text = out.str();
    for (size_t pos = text.find("is below 1"); pos != std::string::npos; pos = text.find("is below 1", pos + 1))
        ++warnings;
    SC_CHECK_EQ(warnings, c.warnings);

    if (c.cap0 == 3) {
        // 26 workgroups; SM 2 finishes its workgroups quickly, the others
        // keep theirs, so from the 25th workgroup on only SM 2 has room.
        b.reset();
        for (int s = 0; s < 8; ++s) b.sm[s]->finishAfter = s == 2 ? 20 : 100000;
        Payload p;
        p.gx = 26 * 64;
        b.kick(p);
        b.runUntil([&] { return b.offers.size() >= 26; }, 1000);
        SC_CHECK_EQ(b.offers.size(), size_t(26));
        if (b.offers.size() == 26) {
            int held[8] = {};
            for (int i = 0; i < 24; ++i) ++held[b.offers[i].sm];
            bool full = true;
            for (int s = 0; s < 8; ++s) full = full && held[s] == 3;
            SC_CHECK(full);
            // One SM skipped (SM 1), then seven (SMs 3 to 1).
            SC_CHECK(b.offers[24].sm == 2 && b.offers[25].sm == 2);
            SC_CHECK_EQ(b.offers[24].cycle - b.offers[23].cycle, 13u);
            SC_CHECK_EQ(b.offers[25].cycle - b.offers[24].cycle, 19u);
            SC_CHECK_EQ(b.ps->num_wg_in_SM[1], 3);
        }
    }
    std::cout << std::dec;
    return sc_check::finish();
}

}  // namespace

int sc_main(int argc, char* argv[]) {
    if (argc == 2) return run_case(std::atoi(argv[1]));

    int failed = 0;
    for (int i = 0; i < NUM_CASES; ++i) {
        const std::string dir = "case_" + std::to_string(i);
        mkdir(dir.c_str(), 0700);
        const std::string file = dir + "/dranvik_experiment.txt";
        std::remove(file.c_str());
        if (CASES[i].content) std::ofstream(file) << CASES[i].content;
        std::cout.flush();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(2);
            const std::string arg = std::to_string(i);
            execl("/proc/self/exe", argv[0], arg.c_str(), static_cast<char*>(nullptr));
            _exit(3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::cout << "FAILED case " << CASES[i].name << std::endl;
            ++failed;
        }
    }
    std::cout << NUM_CASES - failed << " cases passed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}
