// Checks for SystemC testbench programs: each failed check prints one line;
// finish() prints the closing count and gives the exit status.
#ifndef SUPPORT_SC_CHECK_H
#define SUPPORT_SC_CHECK_H

#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>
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

// While it lives, everything written to std::cout still goes out and is also
// kept, so a test can read the simulator's log (its diagnostics) as well as
// the data. Writers on several threads are serialised.
class CoutLog : public std::streambuf {
public:
    CoutLog() : out_(std::cout.rdbuf(this)) {}
    ~CoutLog() override { std::cout.rdbuf(out_); }
    CoutLog(const CoutLog&) = delete;
    CoutLog& operator=(const CoutLog&) = delete;

    // The log so far, and the part of it from byte `from` on.
    std::string text(size_t from = 0) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return from < text_.size() ? text_.substr(from) : std::string();
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_.size();
    }
    // Occurrences of `what` in the log from byte `from` on.
    size_t count(const std::string& what, size_t from = 0) const {
        const std::string t = text(from);
        size_t n = 0;
        for (size_t p = t.find(what); p != std::string::npos; p = t.find(what, p + 1)) ++n;
        return n;
    }
    // The first line holding `what` from byte `from` on (empty: none).
    std::string lineWith(const std::string& what, size_t from = 0) const {
        const std::string t = text(from);
        const size_t p = t.find(what);
        if (p == std::string::npos) return std::string();
        const size_t b = t.rfind('\n', p);
        const size_t start = b == std::string::npos ? 0 : b + 1;
        const size_t e = t.find('\n', p);
        return t.substr(start, e == std::string::npos ? std::string::npos : e - start);
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        std::lock_guard<std::mutex> lock(mutex_);
        text_.push_back(static_cast<char>(c));
        return out_->sputc(static_cast<char>(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(s, static_cast<size_t>(n));
        return out_->sputn(s, n);
    }
    int sync() override { return out_->pubsync(); }

private:
    std::streambuf* out_;
    mutable std::mutex mutex_;
    std::string text_;
};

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
