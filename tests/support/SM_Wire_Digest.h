// A fingerprint of everything the SMs show each other: every edge port and
// every wire of the SM wire table, of every SM, read at every rising and
// every falling clock edge and folded into one 64-bit digest.
//
// At the rising edge it reads what the blocks read when they act on that
// edge; at the falling edge, what they wrote in answer to it. Two builds of
// the model whose runs give the same digest showed the same value on every
// wire of every SM at every edge: a change that is meant to alter only how
// fast the model runs is checked with it. The optional log names the cycle
// and the SM of the first difference (one line per SM and edge: cycle, edge,
// SM, digest of that SM's wires at that edge).
//
// Reading about 2,500 signals per SM at both edges is slow: use it on small
// kernels.
#ifndef SUPPORT_SM_WIRE_DIGEST_H
#define SUPPORT_SM_WIRE_DIGEST_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include <systemc>

#include "sm/SM_Top_Module.h"

namespace wire_digest {

inline uint64_t mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}
inline uint64_t bits(bool v) { return v ? 1 : 0; }
inline uint64_t bits(const sc_dt::sc_uint_base& v) { return v.to_uint64(); }

// One port or signal, or an array of them element by element.
template <class P>
void fold(uint64_t& h, const P& p) {
    h = mix(h, bits(p.read()));
}
template <class P, size_t N>
void fold(uint64_t& h, const P (&p)[N]) {
    for (size_t i = 0; i < N; ++i) fold(h, p[i]);
}

// Every edge port and wire of one SM.
inline uint64_t smDigest(const SM_Top_Module& sm) {
    uint64_t h = 0x51ED270B27A0F00Dull;
#define WIRE_DIGEST_2(name, type) fold(h, sm.name);
#define WIRE_DIGEST_3(name, type, writer) fold(h, sm.name);
    WIRE_DIGEST_2(rst, bool)
    SM_EDGE_INPUTS(WIRE_DIGEST_2)
    SM_EDGE_OUTPUTS(WIRE_DIGEST_2)
    SM_WIRES(WIRE_DIGEST_3)
#undef WIRE_DIGEST_2
#undef WIRE_DIGEST_3
    return h;
}

}  // namespace wire_digest

class SM_Wire_Digest : public sc_core::sc_module {
public:
    sc_core::sc_in<bool> clk;

    SC_HAS_PROCESS(SM_Wire_Digest);
    SM_Wire_Digest(sc_core::sc_module_name name, std::vector<SM_Top_Module*> sms, uint64_t periodPs,
                   std::FILE* log = nullptr)
        : sc_core::sc_module(name), sms_(std::move(sms)), periodPs_(periodPs), log_(log) {
        SC_METHOD(sample);
        sensitive << clk.pos() << clk.neg();
        dont_initialize();
    }

    // The digest of every edge since the start, or since the last restart().
    uint64_t digest() const { return total_; }
    uint64_t edges() const { return edges_; }
    void restart() {
        total_ = 0;
        edges_ = 0;
    }

private:
    void sample() {
        const bool rising = clk.read();
        const uint64_t cycle = sc_core::sc_time_stamp().value() / periodPs_;
        for (size_t s = 0; s < sms_.size(); ++s) {
            const uint64_t h = wire_digest::smDigest(*sms_[s]);
            total_ = wire_digest::mix(total_, h);
            if (log_)
                std::fprintf(log_, "%llu %c %zu %016llx\n", static_cast<unsigned long long>(cycle),
                             rising ? 'r' : 'f', s, static_cast<unsigned long long>(h));
        }
        ++edges_;
    }

    std::vector<SM_Top_Module*> sms_;
    uint64_t periodPs_;
    std::FILE* log_;
    uint64_t total_ = 0;
    uint64_t edges_ = 0;
};

#endif
