// The SM's local (group-segment) memory: 8 MiB in 16 banks of 65536 words,
// one 128-byte line per request, read or written whole in one cycle.
#ifndef SM_LOCAL_MEMORY_H
#define SM_LOCAL_MEMORY_H

#include <cstdint>
#include <systemc>

#include "common/Edge_Sleep.h"

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_LOCAL_MEMORY_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(lmReq_valid) \
    IN(lmReq_write) \
    IN(lmReq_idx) \
    IN(lmReq_lane) \
    IN(lmReq_line) \
    IN(lmReq_byteEn) \
    IN(lmReq_data) \
    OUT(lmRsp_valid) \
    OUT(lmRsp_idx) \
    OUT(lmRsp_lane) \
    OUT(lmRsp_data)

class SM_Local_Memory : public sc_core::sc_module {
public:
    SM_LOCAL_MEMORY_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    static constexpr unsigned BANK_NUMBER = 16;     // one bank per word of a line
    static constexpr unsigned BANK_WORDS = 65536;   // lines

    SC_HAS_PROCESS(SM_Local_Memory);
    explicit SM_Local_Memory(sc_core::sc_module_name name);
    ~SM_Local_Memory() override;
    SM_Local_Memory(const SM_Local_Memory&) = delete;
    SM_Local_Memory& operator=(const SM_Local_Memory&) = delete;

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_LOCAL_MEMORY_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Bank w holds word w of every line.
    struct LocalMemoryBank {
        uint64_t* data;  // BANK_WORDS words
    };

    // One request per rising edge; reset clears the whole memory.
    void thread_localmemory();
    Edge_Sleep sleep_;
    void resetBanks();
    void readData();
    void writeData();

    // The storage is zero until touched: a line whose bit is clear in
    // `live_` reads as zero, whatever its words hold, and is zeroed when it
    // is first written after reset. So reset clears 8 KiB of flags instead
    // of 8 MiB of words, and untouched pages are never committed.
    bool lineLive(unsigned line) const { return (live_[line >> 6] >> (line & 63)) & 1; }

    uint64_t* storage_ = nullptr;  // all banks, bank-major (calloc)
    LocalMemoryBank LMBank[BANK_NUMBER];
    uint64_t live_[BANK_WORDS / 64] = {};
    bool anyLive_ = false;
    bool rspValid_ = false;  // last value written to lmRsp_valid
};

#endif
