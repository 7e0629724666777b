// Two-way instruction cache between the fetch unit and the SM's
// instruction channel.
#ifndef SM_INSTRUCTION_CACHE_H
#define SM_INSTRUCTION_CACHE_H

#include <cstdint>
#include <systemc>

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_INSTRUCTION_CACHE_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(IF_req) \
    IN(IF_reqAddr) \
    IN(inst_respValid) \
    IN(inst_respData) \
    OUT(IC_busy) \
    OUT(IC_valid) \
    OUT(IC_addr) \
    OUT(IC_data) \
    OUT(inst_reqValid) \
    OUT(inst_reqAddr) \
    OUT(inst_reqLen)

class SM_Instruction_Cache : public sc_core::sc_module {
public:
    SM_INSTRUCTION_CACHE_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Instruction_Cache);
    explicit SM_Instruction_Cache(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_INSTRUCTION_CACHE_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

private:
    // Geometry: 8 words of 64 bits per line, 128 sets, 2 ways.
    static constexpr unsigned L1_CACHE_LINE_SIZE = 8;
    static constexpr unsigned L1_CACHE_INDEX_NUMBER = 128;
    static constexpr unsigned L1_CACHE_WAY = 2;
    // Kernel code lies below this address (end of the system window).
    static constexpr uint64_t kCodeLimit = 0x08000000;

    enum : unsigned { IC_IDLE = 0, IC_CHECK = 1, IC_MISS = 2, IC_FILLED = 3 };

    struct cacheLine {
        bool valid;
        uint64_t tag;
        uint64_t data[L1_CACHE_LINE_SIZE];
    };

    // Drives IC_busy from the state, the request and the lookup result.
    void method_instWait();
    // Lookup, fill and presentation at every rising edge.
    void thread_instCache();
    bool started_ = false;

    void resetAll();
    void checkHit();
    void updateCacheLine();
    void updateOutput();
    // Drops every line, and the presented one, when the host has written
    // the system window since the last look.
    void checkCodeWrites();

    static uint64_t tagOf(uint64_t addr) { return addr >> 13; }
    static unsigned setOf(uint64_t addr) { return static_cast<unsigned>((addr >> 6) & 127); }

    cacheLine cacheLineEntry[L1_CACHE_WAY][L1_CACHE_INDEX_NUMBER];
    sc_core::sc_signal<sc_dt::sc_uint<2>> IC_state{"IC_state"};
    sc_core::sc_signal<bool> IC_hit{"IC_hit"};
    uint8_t IC_LRU[L1_CACHE_INDEX_NUMBER];
    unsigned IC_fillCnt = 0;

    // The lookup refused the address (outside the system window): no fill
    // follows, the cache answers with nothing and becomes free again.
    bool refused_ = false;
    bool refusalReported_ = false;
    uint64_t refusedAddr_ = 0;

    uint64_t seenGeneration_ = 0;
    bool icValidOut_ = false;
    bool reqValidOut_ = false;
};

#endif
