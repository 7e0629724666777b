#include "sm/load_store/SM_Local_Memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Zero-initialised storage whose pages the system commits only when they
// are first written.
uint64_t* allocateZeroed(size_t words) {
    void* p = std::calloc(words, sizeof(uint64_t));
    if (!p) throw std::bad_alloc();
    return static_cast<uint64_t*>(p);
}

// Expands the 8 enable bits of a word into a 64-bit byte mask.
uint64_t byteMaskOf(unsigned enables) {
    uint64_t m = 0;
    for (unsigned b = 0; b < 8; ++b)
        if (enables & (1u << b)) m |= uint64_t(0xFF) << (8 * b);
    return m;
}

}  // namespace

SM_Local_Memory::SM_Local_Memory(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    storage_ = allocateZeroed(size_t(BANK_NUMBER) * BANK_WORDS);
    for (unsigned w = 0; w < BANK_NUMBER; ++w) LMBank[w].data = storage_ + size_t(w) * BANK_WORDS;
    SC_METHOD(thread_localmemory);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

SM_Local_Memory::~SM_Local_Memory() { std::free(storage_); }

void SM_Local_Memory::thread_localmemory() {
    if (sleep_.wokeUp()) {
        // A request appeared (carried out from the next edge on), or reset.
        if (rst.read()) resetBanks();
        return;
    }
    if (rst.read()) {
        resetBanks();
        return;
    }
    if (!lmReq_valid.read()) {
        if (rspValid_) {
            rspValid_ = false;
            lmRsp_valid.write(false);
            return;
        }
        // Nothing to do until a request appears: sleep through the
        // edges until then (a request driven at an edge is carried out
        // at the next one, as always).
        sleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= lmReq_valid.posedge_event();
            wake |= rst.posedge_event();
        });
    } else if (!lmReq_write.read()) {
        readData();
    } else {
        if (rspValid_) {
            rspValid_ = false;
            lmRsp_valid.write(false);
        }
        writeData();
    }
}

void SM_Local_Memory::resetBanks() {
    if (!anyLive_) return;
    std::memset(live_, 0, sizeof(live_));
    anyLive_ = false;
}

void SM_Local_Memory::readData() {
    const unsigned line = lmReq_line.read().to_uint();
    if (!rspValid_) {
        rspValid_ = true;
        lmRsp_valid.write(true);
    }
    lmRsp_idx.write(lmReq_idx.read());
    lmRsp_lane.write(lmReq_lane.read());
    const bool live = lineLive(line);
    for (unsigned w = 0; w < BANK_NUMBER; ++w) lmRsp_data[w].write(live ? LMBank[w].data[line] : 0);
}

void SM_Local_Memory::writeData() {
    const unsigned line = lmReq_line.read().to_uint();
    unsigned enables[BANK_NUMBER];
    bool any = false;
    for (unsigned w = 0; w < BANK_NUMBER; ++w) {
        enables[w] = lmReq_byteEn[w].read().to_uint();
        any = any || enables[w] != 0;
    }
    if (!any) return;
    if (!lineLive(line)) {
        for (unsigned w = 0; w < BANK_NUMBER; ++w) LMBank[w].data[line] = 0;
        live_[line >> 6] |= uint64_t(1) << (line & 63);
        anyLive_ = true;
    }
    for (unsigned w = 0; w < BANK_NUMBER; ++w) {
        if (!enables[w]) continue;
        const uint64_t m = byteMaskOf(enables[w]);
        uint64_t& word = LMBank[w].data[line];
        word = (word & ~m) | (lmReq_data[w].read().to_uint64() & m);
    }
}
