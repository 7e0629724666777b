#include "sm/operand_delivery/SM_Register_Crossbar.h"

#include "common/general_module.h"

namespace {
constexpr unsigned kCondSource = 8;  // flag of the condition bank
constexpr unsigned kSpecSource = 9;  // flag of the special bank
constexpr unsigned kSources = 10;
}  // namespace

SM_Register_Crossbar::SM_Register_Crossbar(sc_core::sc_module_name name) : sc_core::sc_module(name) {}

// The process is made once the SM has said whether the answers are
// announced.
void SM_Register_Crossbar::before_end_of_elaboration() {
    SC_METHOD(method_crossbar);
    if (answers_.claimed()) {
        // Before the first announcement every input is at rest, and so is
        // every output.
        sensitive << answers_.event();
        dont_initialize();
        return;
    }
    for (unsigned b = 0; b < BANK_NUM; ++b) {
        sensitive << DResp_valid[b] << DResp_tag[b];
        for (unsigned l = 0; l < LANES; ++l) sensitive << DResp_data[b][l];
    }
    sensitive << CResp_valid << CResp_tag << SResp_valid << SResp_tag;
    for (unsigned l = 0; l < LANES; ++l) sensitive << CResp_data[l] << SResp_data[l];
}

void SM_Register_Crossbar::end_of_elaboration() {
    sm_ports::attachView(dData_, DResp_data);
    cData_.attach(CResp_data);
    sm_ports::attachView(sData_, SResp_data);
    sm_ports::attachLanes(regData_, reg_data);
}

void SM_Register_Crossbar::method_crossbar() { route(); }

void SM_Register_Crossbar::route() {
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

    bool anyValid = false;
    for (unsigned e = 0; e < ENTRIES; ++e) anyValid |= valid_[e];
    if (!any && !anyValid) return;  // nothing answers now, nothing did before

    // Per entry the lowest answering source that names it.
    unsigned winner[ENTRIES];
    bool named[ENTRIES] = {};
    for (unsigned s = 0; s < kSources; ++s) {
        if (!answers[s] || tag[s] >= ENTRIES || named[tag[s]]) continue;
        named[tag[s]] = true;
        winner[tag[s]] = s;
    }
    for (unsigned e = 0; e < ENTRIES; ++e) {
        const bool hit = named[e];
        const unsigned src = hit ? winner[e] : 0;
        if (hit != valid_[e]) reg_valid[e].write(hit);
        valid_[e] = hit;
        if (!hit) continue;
        if (src < BANK_NUM) {
            const auto& lanes = dData_[src];
            regData_[e].writeEach([&](unsigned l) { return lanes[l]->to_uint64(); });
        } else if (src == kCondSource) {
            const uint64_t bits = cData_.mask();
            regData_[e].writeEach([&](unsigned l) { return (bits >> l) & 1u; });
        } else {
            regData_[e].writeEach([&](unsigned l) { return sData_[l]->to_uint64(); });
        }
    }
}
