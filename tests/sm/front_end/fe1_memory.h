// The far end of an SM's instruction channel for the front-end testbenches:
// the real instruction wrapper, the bus and bank 0 (the system window), the
// wrapper's pins bound to the block harness's inst_ edge signals plus two
// signals of its own for the pins that reach no SM port (respLast, busy).
#ifndef TESTS_SM_FE1_MEMORY_H
#define TESTS_SM_FE1_MEMORY_H

#include <cstdint>
#include <vector>

#include <systemc>

#include "memory/BUS.h"
#include "memory/DRAM.h"
#include "memory/GPU_wrapper.h"
#include "support/SM_Block_Harness.h"

class InstMemory : public sc_core::sc_module {
public:
    BUS bus;
    GPU_wrapper wrapper;
    DRAM bank0;
    sc_core::sc_signal<bool> respLast{"respLast"};
    sc_core::sc_signal<bool> busy{"busy"};

    InstMemory(sc_core::sc_module_name name, SM_Block_Harness& h)
        : sc_core::sc_module(name), bus("bus"), wrapper("gpu_wrapper_0"), bank0("dram_0", 0) {
        wrapper.socket.bind(bus.targ_socket);
        bus.init_socket.bind(bank0.socket);
        wrapper.reqAddr(h.inst_reqAddr);
        wrapper.respData[0](h.inst_respData[0]);
        wrapper.respData[1](h.inst_respData[1]);
        wrapper.reqValid(h.inst_reqValid);
        wrapper.reqLen(h.inst_reqLen);
        wrapper.respValid(h.inst_respValid);
        wrapper.busy(busy);
        wrapper.respLast(respLast);
    }

    // Host back door: the words at byte address `addr` of the system window.
    void write(uint64_t addr, const std::vector<uint64_t>& words) {
        std::vector<unsigned long> buf(words.begin(), words.end());
        bank0.access(true, addr, static_cast<unsigned>(8 * buf.size()), buf.data());
    }
    uint64_t read(uint64_t addr) {
        unsigned long w = 0;
        bank0.access(false, addr, 8, &w);
        return w;
    }
};

// Steps of the wrapper from taking a request to the first step that sees the
// bank's answer, for a bank latency in whole ns: floor(L / 0.833 ns) + 1.
inline unsigned answerSteps(unsigned latencyNs) { return latencyNs * 1000u / 833u + 1u; }

#endif
