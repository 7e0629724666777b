// Checks for SystemC testbench programs: each failed check prints one line;
// finish() prints the closing count and gives the exit status.
#ifndef SUPPORT_SC_CHECK_H
#define SUPPORT_SC_CHECK_H

#include <iostream>
#include <sstream>
#include <string>

#include <systemc>

namespace sc_check {

struct Counts {
    unsigned passed = 0;
    unsigned failed = 0;
};

inline Counts& counts() {
    static Counts c;
    return c;
}

inline bool check(bool ok, const std::string& what, const char* file, int line) {
    if (ok) {
        ++counts().passed;
    } else {
        ++counts().failed;
        std::cout << std::dec << "FAILED " << file << ":" << line << ": " << what << std::endl;
    }
    return ok;
}

// SystemC errors and warnings raised during the run count as failures.
inline int finish() {
    using sc_core::sc_report_handler;
    unsigned errors = sc_report_handler::get_count(sc_core::SC_ERROR) +
                      sc_report_handler::get_count(sc_core::SC_FATAL);
    unsigned warnings = sc_report_handler::get_count(sc_core::SC_WARNING);
    check(errors == 0, "SystemC reported " + std::to_string(errors) + " errors", __FILE__, __LINE__);
    check(warnings == 0, "SystemC reported " + std::to_string(warnings) + " warnings", __FILE__,
          __LINE__);
    std::cout << std::dec << counts().passed << " passed, " << counts().failed << " failed" << std::endl;
    return counts().failed == 0 ? 0 : 1;
}

}  // namespace sc_check

#define SC_CHECK(cond) ::sc_check::check((cond), #cond, __FILE__, __LINE__)
// Compares two values and prints both when they differ.
#define SC_CHECK_EQ(a, b)                                                         \
    do {                                                                          \
        auto sc_check_a_ = (a);                                                   \
        auto sc_check_b_ = (b);                                                   \
        std::ostringstream sc_check_os_;                                          \
        sc_check_os_ << #a " == " #b " (" << sc_check_a_ << " vs " << sc_check_b_ << ")"; \
        ::sc_check::check(sc_check_a_ == sc_check_b_, sc_check_os_.str(), __FILE__, __LINE__); \
    } while (0)

#endif
