#include "sm/operand_delivery/SM_Register_Bank.h"

#include <new>

#include "sm/decoder/Instruction_Encoding.h"

namespace {
// Values of the segment-base special registers after reset, in every slot.
constexpr uint64_t kResetSpecial[8] = {
    0,           // group-segment base
    0,           // kernel-argument address
    0,           // wginfo_record address
    0x40000000,  // global window
    0x40000,     // segment 2
    0x60000,     // segment 5
    0x70000,     // segment 6
    0x80000,     // segment 7
};
}  // namespace

SM_Register_Bank::SM_Register_Bank(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    // calloc: the pages of the 1 MiB file are zero and only become resident
    // when first written.
    void* p = std::calloc(size_t(BANK_NUM) * BANK_ROWS * LANES, sizeof(uint64_t));
    if (!p) throw std::bad_alloc();
    DBank.reset(static_cast<uint64_t*>(p));

    SC_METHOD(thread_regBanks);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

void SM_Register_Bank::end_of_elaboration() {
    sm_ports::attachLanes(dData_, DResp_data);
    dReq_.attach(DReq_valid);
    sm_ports::attachView(dReqData_, DReq_data);
    sData_.attach(SResp_data);
    cDataIn_.attach(CReq_data);
    cDataOut_.attach(CResp_data);
}

void SM_Register_Bank::setSMID(uint32_t id) {
    for (unsigned s = 0; s < WG_SLOTS; ++s) SBank[isa::SPECIAL_SM_INDEX][s] = id;
}

void SM_Register_Bank::thread_regBanks() {
    if (sleep_.wokeBetweenEdges(clk, rst)) return;
    // The answer wires change only at an edge with an answer before or
    // after it: every answer field is written only with its valid set.
    const bool answered = answering();
    if (rst.read()) {
        resetAll();
    } else {
        DBankReq();
        CBankReq();
        SBankReq();
    }
    if (answered || answering()) answerNotice_.notify();
    // No request on any port and every answer withdrawn: the next edges
    // change nothing. Sleep until a request appears (or reset), then take
    // the edge after it as ever; a wake-up at a clock edge's own delta is
    // that edge.
    if (!rst.read() && idle())
        sleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= CReq_valid.posedge_event();
            wake |= SReq_valid.posedge_event();
            wake |= rst.posedge_event();
            for (unsigned b = 0; b < BANK_NUM; ++b) wake |= DReq_valid[b].posedge_event();
        });
}

bool SM_Register_Bank::answering() const {
    return cValid_ || sValid_ || dValid_;
}

bool SM_Register_Bank::idle() const {
    return !cValid_ && !sValid_ && !CReq_valid.read() && !SReq_valid.read() && !dValid_ &&
           !dReq_.mask();
}

void SM_Register_Bank::resetAll() {
    for (unsigned b = 0; b < BANK_NUM; ++b)
        if ((dValid_ >> b) & 1u) DResp_valid[b].write(false);
    dValid_ = 0;
    if (cValid_) CResp_valid.write(false);
    cValid_ = false;
    if (sValid_) SResp_valid.write(false);
    sValid_ = false;
    for (unsigned s = 0; s < WG_SLOTS; ++s)
        for (unsigned r = 0; r < 8; ++r) SBank[r][s] = kResetSpecial[r];
}

void SM_Register_Bank::answerData(unsigned b, unsigned tag, const uint64_t* lanes) {
    const uint32_t bit = 1u << b;
    if (!(dValid_ & bit)) DResp_valid[b].write(true);
    dValid_ |= bit;
    if (tag != dTag_[b]) DResp_tag[b].write(tag);
    dTag_[b] = tag;
    dData_[b].write(lanes);
}

void SM_Register_Bank::DBankReq() {
    // Only a bank with a request, or with an answer to withdraw, has work;
    // the banks are served in order.
    for (uint32_t todo = static_cast<uint32_t>(dReq_.mask()) | dValid_; todo; todo &= todo - 1) {
        const unsigned b = static_cast<unsigned>(__builtin_ctz(todo));
        const uint32_t bit = 1u << b;
        if (!DReq_valid[b].read()) {
            DResp_valid[b].write(false);  // it was answering
            dValid_ &= ~bit;
            continue;
        }
        uint64_t* row = &DBank[(size_t(b) * BANK_ROWS + DReq_row[b].read().to_uint()) * LANES];
        if (!DReq_write[b].read()) {
            if (DReq_hi[b].read()) {
                uint64_t lanes[LANES];
                for (unsigned l = 0; l < LANES; ++l) lanes[l] = row[l] >> 32;
                answerData(b, DReq_tag[b].read().to_uint(), lanes);
            } else {
                answerData(b, DReq_tag[b].read().to_uint(), row);
            }
            continue;
        }
        if (dValid_ & bit) DResp_valid[b].write(false);
        dValid_ &= ~bit;
        const uint32_t mask = DReq_mask[b].read().to_uint();
        const bool wide = DReq_wide[b].read();
        const bool hi = DReq_hi[b].read();
        const auto& in = dReqData_[b];
        for (uint32_t m = mask; m; m &= m - 1) {
            const unsigned l = static_cast<unsigned>(__builtin_ctz(m));
            const uint64_t v = in[l]->to_uint64();
            if (wide)
                row[l] = v;
            else if (hi)
                row[l] = (row[l] & 0xFFFFFFFFull) | (v << 32);
            else
                row[l] = (row[l] & ~0xFFFFFFFFull) | (v & 0xFFFFFFFFull);
        }
    }
}

void SM_Register_Bank::CBankReq() {
    if (!CReq_valid.read()) {
        if (cValid_) CResp_valid.write(false);
        cValid_ = false;
        return;
    }
    unsigned w = CReq_warpID.read().to_uint();
    unsigned r = CReq_reg.read().to_uint() & (CREGS - 1);
    if (!CReq_write.read()) {
        // A warp number beyond the last warp names no register: it reads 0.
        uint32_t bits = w < WARPS ? CBank[w][r] : 0;
        if (!cValid_) CResp_valid.write(true);
        cValid_ = true;
        unsigned tag = CReq_tag.read().to_uint();
        if (tag != cTag_) CResp_tag.write(tag);
        cTag_ = tag;
        if (bits != cData_) cDataOut_.write(bits);
        cData_ = bits;
        return;
    }
    if (cValid_) CResp_valid.write(false);
    cValid_ = false;
    if (w >= WARPS) return;  // no such warp: nothing is written
    uint32_t mask = CReq_mask.read().to_uint();
    if (!mask) return;
    const uint32_t in = static_cast<uint32_t>(cDataIn_.mask());
    CBank[w][r] = (CBank[w][r] & ~mask) | (in & mask);
}

void SM_Register_Bank::SBankReq() {
    if (!SReq_valid.read()) {
        if (sValid_) SResp_valid.write(false);
        sValid_ = false;
        return;
    }
    unsigned reg = SReq_reg.read().to_uint();
    unsigned w = SReq_warpID.read().to_uint();
    if (!SReq_write.read()) {
        uint64_t lanes[LANES];
        if (reg == LANE_SPECIAL) {
            for (unsigned l = 0; l < LANES; ++l) lanes[l] = w < WARPS ? SBankLane[w][l] : 0;
        } else {
            uint64_t v = SBank[reg][SReq_slot.read().to_uint()];
            for (unsigned l = 0; l < LANES; ++l) lanes[l] = v;
        }
        if (!sValid_) SResp_valid.write(true);
        sValid_ = true;
        unsigned tag = SReq_tag.read().to_uint();
        if (tag != sTag_) SResp_tag.write(tag);
        sTag_ = tag;
        sData_.write(lanes);
        return;
    }
    if (sValid_) SResp_valid.write(false);
    sValid_ = false;
    if (reg == LANE_SPECIAL) {
        if (w >= WARPS) return;  // no such warp: nothing is written
        for (unsigned l = 0; l < LANES; ++l) SBankLane[w][l] = SReq_data[l].read().to_uint64();
    } else {
        SBank[reg][SReq_slot.read().to_uint()] = SReq_data[0].read().to_uint64();
    }
}
