#include "sm/wiring/SM_Port_Helpers.h"

namespace sm_ports {

namespace {
// Elaboration runs on one thread, one member at a time.
std::string g_base;
std::vector<size_t> g_dims;
size_t g_next = 0;
std::string g_name;
}  // namespace

void NameScope::begin(const char* base, const std::vector<size_t>& dims) {
    g_base = base;
    g_dims = dims;
    g_next = 0;
}

const char* NameScope::next() {
    g_name = g_base;
    if (!g_dims.empty()) {
        // Row-major index of element g_next.
        std::vector<size_t> idx(g_dims.size());
        size_t rest = g_next;
        for (size_t k = g_dims.size(); k-- > 0;) {
            idx[k] = rest % g_dims[k];
            rest /= g_dims[k];
        }
        for (size_t i : idx) g_name += "[" + std::to_string(i) + "]";
    }
    ++g_next;
    return g_name.c_str();
}

}  // namespace sm_ports
