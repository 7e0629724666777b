// Standard output through the whole-line buffer: a line written in pieces
// through std::cout by one thread is never cut by a line another thread
// prints meanwhile, and each thread's text and order stay as written. Each
// case makes the other thread print at the exact moment between two pieces.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "common/Whole_Line_Output.h"
#include "support/memory_capture.h"

namespace {

// Runs `body` with the process's standard output going to a file and returns
// what reached the file.
std::string captureStdout(const std::function<void()>& body) {
    StdoutCapture capture;
    capture.start();
    body();
    return capture.stop();
}

// A hand-over between two threads: each waits for the step the other has
// reached.
class Steps {
public:
    void reach(int step) {
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = step;
        changed_.notify_all();
    }
    void await(int step) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return step_ >= step; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int step_ = 0;
};

// The simulation's side writes `first`, lets the host's side print its
// printf line, then writes `rest`; the host thread then ends.
std::string interleave(const std::function<void()>& first, const char* hostLine,
                       const std::function<void()>& rest) {
    return captureStdout([&] {
        Steps steps;
        std::thread host([&] {
            steps.await(1);
            std::printf("%s", hostLine);
            steps.reach(2);
        });
        first();
        steps.reach(1);
        steps.await(2);
        rest();
        host.join();
    });
}

class WholeLineOutput : public ::testing::Test {
protected:
    void SetUp() override { Whole_Line_Output::install(); }
};

TEST_F(WholeLineOutput, AHostLinePrintedBetweenTheStampAndTheMessageStaysOutOfTheLine) {
    struct Case {
        const char* what;
        std::function<void()> first;
        std::function<void()> rest;
        const char* expected;
    };
    const Case cases[] = {
        {"stamp and name, then the message with endl",
         [] { std::cout << "(" << std::right << std::setw(15) << "3411135 ps" << ") "; },
         [] { std::cout << "(" << std::setw(15) << "Driver" << ") " << "Timing Info." << std::endl; },
         "[Driver] u_Packet_Sender is sent 0!\n(     3411135 ps) (         Driver) Timing Info.\n"},
        {"numbers streamed in hexadecimal, the line end in the last piece",
         [] { std::cout << "(u_Packet_Sender) [" << std::hex << 10; },
         [] { std::cout << "] finish " << 255 << " workgroups.\n" << std::dec; },
         "[Driver] u_Packet_Sender is sent 0!\n(u_Packet_Sender) [a] finish ff workgroups.\n"},
        {"a flush in the middle of the line does not let the start out",
         [] { std::cout << "(   41650 ps) " << std::flush; },
         [] { std::cout << "(Packet_Sender) [SystemC] GPU finish flushing. Busy waiting..." << std::endl; },
         "[Driver] u_Packet_Sender is sent 0!\n"
         "(   41650 ps) (Packet_Sender) [SystemC] GPU finish flushing. Busy waiting...\n"},
        {"one piece that ends a line and starts the next",
         [] { std::cout << "first line\nsecond "; },
         [] { std::cout << "line" << '\n'; },
         "first line\n[Driver] u_Packet_Sender is sent 0!\nsecond line\n"},
        {"a piece that begins with the line end of an empty line",
         [] { std::cout << "\nError: Bad Packet Assignment."; },
         [] { std::cout << " The AQL Packet Sender is busy." << std::endl; },
         "\n[Driver] u_Packet_Sender is sent 0!\nError: Bad Packet Assignment. The AQL Packet Sender is busy.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(interleave(c.first, "[Driver] u_Packet_Sender is sent 0!\n", c.rest), c.expected) << c.what;
}

TEST_F(WholeLineOutput, EachThreadKeepsItsOwnOrderAndNothingIsDropped) {
    // The same thread mixes std::cout lines with printf lines: they leave in
    // the order they were written.
    EXPECT_EQ(captureStdout([] {
                  std::cout << "(" << std::setw(6) << "12 ps" << ") " << "from the stream" << std::endl;
                  std::printf("[Error-DRAM] from printf\n");
                  std::cout << "again" << ' ' << "the stream\n";
              }),
              "( 12 ps) from the stream\n[Error-DRAM] from printf\nagain the stream\n");
    // A thread that ends in the middle of a line still has its text written.
    EXPECT_EQ(captureStdout([] {
                  std::thread t([] { std::cout << "no line end " << 7; });
                  t.join();
              }),
              "no line end 7");
}

TEST_F(WholeLineOutput, ManyThreadsWritingInPiecesGiveOnlyWholeLines) {
    constexpr int kThreads = 4, kLines = 2000;
    const std::string out = captureStdout([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) {
                    if (t == 0) {
                        std::printf("[Driver] host line %d\n", i);
                    } else {
                        // Whole strings: the stream's format state is
                        // shared, and only the simulation thread may set it.
                        std::cout << "(" + std::to_string(i) + " ps) ";
                        std::this_thread::yield();
                        std::cout << "(T" + std::to_string(t) + ") line " + std::to_string(i) + "\n";
                    }
                }
            });
        for (std::thread& t : threads) t.join();
    });
    std::istringstream lines(out);
    std::string line;
    int next[kThreads] = {};
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        if (line.rfind("[Driver] host line ", 0) == 0) {
            EXPECT_EQ(line, "[Driver] host line " + std::to_string(next[0]++));
            continue;
        }
        const std::size_t tag = line.find(" ps) (T");
        ASSERT_NE(tag, std::string::npos) << "torn line: " << line;
        const int t = line[tag + 7] - '0';
        ASSERT_TRUE(t >= 1 && t < kThreads) << line;
        EXPECT_EQ(line, "(" + std::to_string(next[t]) + " ps) (T" + std::to_string(t) + ") line " +
                            std::to_string(next[t]));
        ++next[t];
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
