#include "common/Whole_Line_Output.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

void put_out(const char* s, std::size_t n) { std::fwrite(s, 1, n, stdout); }

// The calling thread's text since its last line end. When the thread ends,
// what is left goes out as it stands: nothing written is dropped.
struct Pending_Line {
    std::string text;
    ~Pending_Line();
};

// Set once the thread's Pending_Line is gone (text written while a thread or
// the process winds down goes straight out). A plain flag, so it can be read
// at any time.
thread_local bool t_line_gone = false;
thread_local Pending_Line t_line;

Pending_Line::~Pending_Line() {
    if (!text.empty()) put_out(text.data(), text.size());
    t_line_gone = true;
}

}  // namespace

void Whole_Line_Output::install() {
    static Whole_Line_Output* const buffer = new Whole_Line_Output;
    std::cout.rdbuf(buffer);
}

std::streamsize Whole_Line_Output::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    const std::string_view piece(s, static_cast<std::size_t>(n));
    if (t_line_gone) {
        put_out(piece.data(), piece.size());
        return n;
    }
    std::string& line = t_line.text;
    const std::size_t last_end = piece.rfind('\n');
    if (last_end == std::string_view::npos) {
        line.append(piece);
        return n;
    }
    // Every line this piece ends leaves in one call; the rest waits.
    const std::size_t ended = last_end + 1;
    if (line.empty()) {
        put_out(piece.data(), ended);
    } else {
        line.append(piece.substr(0, ended));
        put_out(line.data(), line.size());
        line.clear();
    }
    line.append(piece.substr(ended));
    return n;
}

Whole_Line_Output::int_type Whole_Line_Output::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
}

int Whole_Line_Output::sync() { return std::fflush(stdout) == 0 ? 0 : -1; }
