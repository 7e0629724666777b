// The prefix of the log lines of the task dispatcher and the slice loop.
#ifndef COMMON_GENERAL_FUNCTION_H
#define COMMON_GENERAL_FUNCTION_H

#include <string>

// Writes "(<time>) (<name>) " to standard output: the simulation time and
// the module name, each right-aligned in 15 columns. Leaves the stream in
// hexadecimal with blank fill and left alignment, so numbers that follow on
// the line come out in hexadecimal.
void print_module(const char* name);

// As above, with "(SM_<sm>) " between the two fields.
void print_module(const char* name, unsigned int sm);

// The simulation time right-aligned in 12 columns: how every diagnostic line
// of the SM blocks begins. Leaves the stream's formatting alone.
std::string diagnosticTime();

#endif
