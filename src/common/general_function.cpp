/*
 * Formats the log-line prefixes: print_module writes the time and name fields through std::cout,
 * while diagnosticTime only builds a padded time string and never touches the stream.
 */
#include "common/general_function.h"

#include <iomanip>
#include <iostream>
#include <string>

#include <systemc>

namespace {

void printTime() {
    std::cout << std::dec << std::setfill(' ') << std::right << "(" << std::setw(15)
              << sc_core::sc_time_stamp().to_string() << ") ";
}

void printName(const char* name) {
    std::cout << "(" << std::right << std::setw(15) << name << ") ";
    std::cout << std::hex << std::setfill(' ') << std::left << std::setw(0);
}

}  // namespace

void print_module(const char* name) {
    printTime();
    printName(name);
}

void print_module(const char* name, unsigned int sm) {
    printTime();
    std::cout << "(SM_" << std::dec << sm << ") ";
    printName(name);
}

std::string diagnosticTime() {
    std::string t = sc_core::sc_time_stamp().to_string();
    // A time string of 12 characters or more is returned as it stands, unpadded.
    if (t.size() < 12) t.insert(0, 12 - t.size(), ' ');
    return t;
}
