// The SystemC library carries its own main() that calls sc_main(); the
// GoogleTest programs bring gtest's main(), so this sc_main is never called
// and only satisfies the library's reference to it.
#include <systemc>

int sc_main(int, char*[]) { return 0; }
