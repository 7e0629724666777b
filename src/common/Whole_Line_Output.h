// Standard output of the simulator program, written a whole line at a time.
//
// The simulation writes many of its lines in pieces through std::cout (the
// stamp and the block's name from print_module, then the caller's message),
// while the host-link threads print lines of their own with printf at any
// moment. Through the C stream each piece goes out on its own, so a host line
// could land between the stamp and the message and tear both lines.
//
// Installed behind std::cout, this buffer gathers each thread's text in a
// line of that thread's own and hands every line to stdout in one call once
// it ends. The C library writes one call whole under the stream's lock, and a
// printf line is one call too, so lines of different threads only meet
// between whole lines. Nothing else changes: the text and the order of each
// thread's lines are kept, and a line still leaves as soon as it ends (stdout
// is line-buffered).
#ifndef COMMON_WHOLE_LINE_OUTPUT_H
#define COMMON_WHOLE_LINE_OUTPUT_H

#include <streambuf>

class Whole_Line_Output : public std::streambuf {
public:
    // Puts the buffer behind std::cout for the rest of the process (it is
    // never destroyed, so output at exit still reaches it).
    static void install();

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    // A flush writes out the C stream, as std::cout's own flush does. A line
    // that has not ended yet stays with its thread: it leaves whole when it
    // ends, or when its thread ends.
    int sync() override;
};

#endif
