/*
 * Combinationally routes register answers to collector entries. The single method reruns whenever
 * any data-bank, condition or special answer changes. For each entry it looks for a source whose
 * valid answer carries that entry's tag, then drives the entry's valid flag and per-lane data from
 * that source. The valid_ and data_ arrays mirror what was last written, so each output is written
 * only when its value changes.
 */
#include "sm/SM_Register_Crossbar.h"

#include "host_link/general_module.h"

namespace {
// The condition and special answers share the per-source arrays with the data banks, which use
// indices from 0 up to BANK_NUM-1; kSources sizes those arrays.
constexpr unsigned kCondSource = 8;  // flag of the condition bank
constexpr unsigned kSpecSource = 9;  // flag of the special bank
constexpr unsigned kSources = 10;
}  // namespace

SM_Register_Crossbar::SM_Register_Crossbar(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    // Sensitivity covers every answer input down to each lane of data, so a change of data alone
    // also reruns the routing.
    SC_METHOD(method_crossbar);
    for (unsigned b = 0; b < BANK_NUM; ++b) {
        sensitive << DResp_valid[b] << DResp_tag[b];
        for (unsigned l = 0; l < LANES; ++l) sensitive << DResp_data[b][l];
    }
    sensitive << CResp_valid << CResp_tag << SResp_valid << SResp_tag;
    for (unsigned l = 0; l < LANES; ++l) sensitive << CResp_data[l] << SResp_data[l];
}

void SM_Register_Crossbar::method_crossbar() {
    // The tag of each answering source; a tag of 10 to 15 names no entry.
    unsigned tag[kSources];
    bool answers[kSources];
    bool any = false;
    for (unsigned b = 0; b < BANK_NUM; ++b) {
        answers[b] = DResp_valid[b].read();
        if (answers[b]) tag[b] = DResp_tag[b].read().to_uint();
        any |= answers[b];
    }
    answers[kCondSource] = CResp_valid.read();
    if (answers[kCondSource]) tag[kCondSource] = CResp_tag.read().to_uint();
    answers[kSpecSource] = SResp_valid.read();
    if (answers[kSpecSource]) tag[kSpecSource] = SResp_tag.read().to_uint();
    any |= answers[kCondSource] || answers[kSpecSource];

    // An entry left valid by the previous pass has to be revisited so its flag can fall, even when
    // no source answers now.
    bool anyValid = false;
    for (unsigned e = 0; e < ENTRIES; ++e) anyValid |= valid_[e];
    if (!any && !anyValid) return;  // nothing answers now, nothing did before

    for (unsigned e = 0; e < ENTRIES; ++e) {
        bool flags[kSources];
        // The && reads tag[s] only for answering sources, so unset tags of silent sources are
        // never looked at.
        for (unsigned s = 0; s < kSources; ++s) flags[s] = answers[s] && tag[s] == e;
        unsigned src = 0;
        // encoder yields one source index in src and reports whether any flag matched; when two
        // sources carry the same tag, only the reported one is routed.
        bool hit = encoder(src, flags, kSources);
        if (hit != valid_[e]) reg_valid[e].write(hit);
        valid_[e] = hit;
        // A dropped entry keeps its last values on reg_data; only reg_valid falls.
        if (!hit) continue;
        for (unsigned l = 0; l < LANES; ++l) {
            uint64_t v;
            // Condition answers are one bit per lane and become 0 or 1; bank and special answers
            // are read as 64 bits.
            if (src < BANK_NUM)
                v = DResp_data[src][l].read().to_uint64();
            else if (src == kCondSource)
                v = CResp_data[l].read() ? 1 : 0;
            else
                v = SResp_data[l].read().to_uint64();
            if (v != data_[e][l]) {
                reg_data[e][l].write(v);
                data_[e][l] = v;
            }
        }
    }
}
