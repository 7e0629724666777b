// Sizes shared by the blocks of the task dispatcher.
#ifndef DISPATCHER_TDP_DEFS_H
#define DISPATCHER_TDP_DEFS_H

#include <cstdint>

// Packet senders in the dispatcher (one: only guest number 1 runs kernels).
constexpr int NUM_PS = 1;
// Memory ports of the dispatcher (its one line-request channel).
constexpr int NUM_MEM = 1;
// SMs the dispatcher serves.
constexpr int TDP_NUM_SM = 8;
// Words of 64 bits in one 128-byte memory line.
constexpr int TDP_LINE_WORDS = 16;

// Workgroup-record window, and the record slots of each sender inside it.
constexpr uint32_t WGINFO_WINDOW_BASE = 0x10000000u;
constexpr int WGINFO_SLOT_COUNT = 65;
constexpr uint32_t WGINFO_SLOT_SIZE = 256;
constexpr int WGINFO_RECORD_WORDS = 32;

// Per-SM workgroup cap when the tuning file gives none.
constexpr int DEFAULT_WG_CAP = 999999;
// Workgroup limit of a sender with no kernel.
constexpr int IDLE_WG_LIMIT = 999;

// The fields of a workgroup offer that follow its valid bit, in link order;
// X(field) once per field.
#define TDP_OFFER_FIELDS(X) \
    X(wginfo_base) X(cwgSize_x) X(cwgSize_y) X(cwgSize_z) X(grid_initPC) X(grid_kernarg_addr) \
    X(LM_required) X(Sreg_num) X(Dreg_num) X(Qreg_num)

// "No sender" in the crossbars' grant registers.
constexpr uint32_t TDP_NO_PACKET = 0xFFFFFFFFu;

#endif
