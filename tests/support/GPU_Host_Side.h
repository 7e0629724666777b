// The host's side of whole-GPU runs inside one process: what the host
// driver does through the shared record, done directly. Kernel code goes
// into the system window (bank 0), arguments into the kernel-argument
// window (bank 1), data into the global window (bank 2), all through the
// DRAM back door while the simulation is not running or is held; the
// dispatch packet is filled in the dispatcher's packet sender.
#ifndef TESTS_SUPPORT_GPU_HOST_SIDE_H
#define TESTS_SUPPORT_GPU_HOST_SIDE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include <systemc>

#include "gpu/GPU.h"

namespace gpu_host {

// The GPU clock: 0.833 ns.
constexpr uint64_t PERIOD_PS = 833;
inline sc_core::sc_time cycles(uint64_t n) { return sc_core::sc_time(double(n * PERIOD_PS), sc_core::SC_PS); }
inline uint64_t cycleOf(const sc_core::sc_time& t) { return t.value() / PERIOD_PS; }

constexpr uint64_t kCodeAddr = 0x1000;  // in the system window (bank 0)
constexpr uint64_t kKernargBase = 0x20000000;
constexpr uint64_t kGlobalBase = 0x40000000;
constexpr uint32_t kSentinel = 0xDEADBEEF;  // output words no work-item writes

// 32-bit words (or bytes) at a byte offset inside DRAM bank `bank`.
inline void writeWords(GPU& gpu, unsigned bank, uint64_t offset, const std::vector<uint32_t>& words) {
    std::vector<uint64_t> buf((words.size() + 1) / 2, 0);
    std::memcpy(buf.data(), words.data(), words.size() * 4);
    gpu.u_TLM_BUS->dram[bank]->access(true, offset, static_cast<unsigned>(words.size() * 4),
                                      reinterpret_cast<unsigned long*>(buf.data()));
}
inline std::vector<uint32_t> readWords(GPU& gpu, unsigned bank, uint64_t offset, size_t count) {
    std::vector<uint64_t> buf((count + 1) / 2, 0);
    gpu.u_TLM_BUS->dram[bank]->access(false, offset, static_cast<unsigned>(count * 4),
                                      reinterpret_cast<unsigned long*>(buf.data()));
    std::vector<uint32_t> words(count);
    std::memcpy(words.data(), buf.data(), count * 4);
    return words;
}
inline void writeBytes(GPU& gpu, unsigned bank, uint64_t offset, const std::vector<uint8_t>& bytes) {
    std::vector<uint64_t> buf((bytes.size() + 7) / 8, 0);
    std::memcpy(buf.data(), bytes.data(), bytes.size());
    gpu.u_TLM_BUS->dram[bank]->access(true, offset, static_cast<unsigned>(bytes.size()),
                                      reinterpret_cast<unsigned long*>(buf.data()));
}

// v[i] = i * mul + add.
inline std::vector<uint32_t> iota(size_t n, uint32_t mul, uint32_t add) {
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint32_t>(i) * mul + add;
    return v;
}

// Kernel arguments in 8-byte slots, as 32-bit words (low half first).
inline std::vector<uint32_t> argWords(const std::vector<uint64_t>& args) {
    std::vector<uint32_t> words;
    for (uint64_t a : args) {
        words.push_back(static_cast<uint32_t>(a));
        words.push_back(static_cast<uint32_t>(a >> 32));
    }
    return words;
}

// The launch shape and resources of a kernel dispatch.
struct Launch {
    uint32_t wgSizeX = 64, wgSizeY = 1;
    uint32_t gridSizeX = 64, gridSizeY = 1;
    uint32_t groupSegment = 0;
    uint64_t kernarg = kKernargBase;
    uint32_t sregs = 16, dregs = 0;
};

// Fills the dispatch packet of one kernel at kCodeAddr; the caller then
// sets busy to 0 and go to 1 (go last).
inline void fillPacket(Packet_Sender& ps, const Launch& l) {
    ps.packet_kind = 1;
    ps.dimensions = l.gridSizeY > 1 ? 2 : 1;
    ps.workgroup_size_x = l.wgSizeX;
    ps.workgroup_size_y = l.wgSizeY;
    ps.workgroup_size_z = 1;
    ps.grid_size_x = l.gridSizeX;
    ps.grid_size_y = l.gridSizeY;
    ps.grid_size_z = 1;
    ps.private_segment_size = 0;
    ps.group_segment_size = l.groupSegment;
    ps.kernel_object = kCodeAddr;
    ps.kernarg_address = l.kernarg;
    ps.completion_signal = 0;
    ps.kernel_Sreg_num = l.sregs;
    ps.kernel_Dreg_num = l.dregs;
    ps.kernel_Qreg_num = 0;
    ps.guest_count = 1;
}

// After a kernel's end, before the next hand-over: the sender's workgroup
// counters back to their idle values.
inline void resetCounters(Packet_Sender& ps) {
    ps.max_num_wg_in_SM.store(0);
    ps.Workgroup_cnt.store(0);
    ps.Workgroup_cnt_limit.store(999);
}

}  // namespace gpu_host

#endif
