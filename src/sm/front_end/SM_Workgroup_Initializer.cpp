/*
 * Takes in one workgroup at a time and starts its warps on an SM. On an idle edge with valid high,
 * it checks that the workgroup can ever fit and that the slot, warp, register-row and local-memory
 * rings have room, then records it in the next slot. The state machine then starts one warp per
 * edge, writing its ID, lane IDs, register bases and active mask. After that it spends four edges
 * on workgroup-wide register records, goes idle and moves to the next slot. On the same edges,
 * warp exits are counted per slot: the last exit of a workgroup reports it and frees the slot,
 * while the oldest live warp and slot are kept current for other units.
 */
#include "sm/front_end/SM_Workgroup_Initializer.h"

#include <iostream>
#include <string>

#include "common/general_function.h"
#include "common/general_module.h"

SM_Workgroup_Initializer::SM_Workgroup_Initializer(sc_core::sc_module_name name)
    : sc_core::sc_module(name) {
    // Gives every register a value before the first activation, which runs at initialization
    // because dont_initialize is not used here.
    resetRegs();
    SC_METHOD(thread_WGInitFSM);
    sensitive << clk.pos() << rst.pos();
}

void SM_Workgroup_Initializer::thread_WGInitFSM() {
    // The first activation, before the first edge, starts from reset.
    if (!started_) {
        started_ = true;
        resetRegs();
        resetOutputs();
        sleepIfIdle();
        return;
    }
    if (sleep_.wokeBetweenEdges(clk, rst)) return;
    if (rst.read()) {
        resetRegs();
        resetOutputs();
        sleepIfIdle();
        return;
    }

    // Values from before this edge that the exit handling needs after
    // the state-machine step has moved on.
    tailBefore = warp_tail;
    slotBefore = WG_slot;
    // -1 means no warp was started and no slot filled at this edge; releaseWarp leaves these out
    // when it looks for the next oldest.
    startedWarp = -1;
    receivedSlot = -1;

    // State-machine step.
    switch (WGI_state) {
    case WGI_IDLE: {
        bool fail = false;
        bool busy = false;
        // fail is recomputed on every idle edge, so SM_dispatch_fail stays high for as long as
        // valid keeps offering a workgroup that does not fit.
        if (valid.read()) {
            if (canReceiveWG()) {
                receivedSlot = static_cast<int>(WG_slot);
                receiveWG(WG_slot);
                startedWarp = static_cast<int>(warp_tail);
                // initWarpCnt counts the warps started so far, and warp 0 starts at this same
                // edge.
                initWarpCnt = 1;
                initWarp();  // warp 0 of the workgroup
                WGI_state = WGI_INIT_WARP;
                busy = true;
            } else {
                fail = true;
            }
        }
        if (fail != dispatchFailOut) {
            dispatchFailOut = fail;
            SM_dispatch_fail.write(fail);
        }
        if (busy != busyOut) {
            busyOut = busy;
            SM_busy.write(busy);
        }
        break;
    }
    case WGI_INIT_WARP:
        // Example: a 3-warp workgroup starts warps at the accepting edge and the next two edges.
        // The count reaches 3 on the fourth edge, which sends the first workgroup record instead,
        // so with three more INIT_WG edges it is idle again after warp_num + 4 edges.
        if (initWarpCnt != workgroupStatus[WG_slot].warp_num) {
            startedWarp = static_cast<int>(warp_tail);
            initWarp();
            initWarpCnt = (initWarpCnt + 1) & 63;
        } else {
            initWG();
            WGI_state = WGI_INIT_WG;
            initWGStep = 1;
        }
        break;
    case WGI_INIT_WG:
        // Steps 1 and 2 send the kernel-argument and workgroup-info records; at step 3 busy and
        // regInit_valid drop.
        if (initWGStep != 3) {
            initWG();
            initWGStep = (initWGStep + 1) & 3;
        } else {
            WGI_state = WGI_IDLE;
            busyOut = false;
            SM_busy.write(false);
            regInitValidOut = false;
            regInit_valid.write(false);
            // The slot moves on only after a full initialization, so slots fill in order, which
            // canReceiveWG relies on to find the oldest live slot.
            WG_slot = (WG_slot + 1) % kSlots;
        }
        break;
    default:
        WGI_state = WGI_IDLE;
        break;
    }

    // Exit handling, on the values from before the edge: a warp started
    // (or a slot filled) at this very edge is not yet live here.
    exitFinish = false;
    // warpSlot maps the exiting warp to the slot it was started in.
    if (WB_exit.read()) releaseWarp(warpSlot[WB_warp.read().to_uint()]);
    const bool finish = exitFinish;
    // finish is recomputed on each edge, so WG_finish_o stays high for one edge per last exit
    // unless the next edge also finishes a workgroup.
    if (finish != finishOut) {
        finishOut = finish;
        WG_finish_o.write(finish);
    }

    sleepIfIdle();
}

// Idle with every pulse output at rest and neither a workgroup
// offered nor a warp exiting: the next edges change nothing. Sleep
// until one appears (or reset), then take the edge after it as ever;
// a wake-up at a clock edge's own delta is that edge.
void SM_Workgroup_Initializer::sleepIfIdle() {
    if (!rst.read() && WGI_state == WGI_IDLE && !dispatchFailOut && !busyOut && !finishOut &&
        !valid.read() && !WB_exit.read())
        sleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= valid.posedge_event();
            wake |= WB_exit.posedge_event();
            wake |= rst.posedge_event();
        });
}

bool SM_Workgroup_Initializer::neverFits() {
    const uint64_t x = cwgSize_x.read().to_uint64();
    const uint64_t y = cwgSize_y.read().to_uint64();
    const uint64_t z = cwgSize_z.read().to_uint64();
    const uint64_t maxItems = uint64_t{kWarps} * kLanes;
    const uint64_t q = Qreg_num.read().to_uint64();
    const uint64_t d = Dreg_num.read().to_uint64();
    const uint64_t s = Sreg_num.read().to_uint64();
    // Rows per warp: two per Q register, one per D register and one per pair of S registers,
    // rounded up; q = 2, d = 3, s = 5 gives 4 + 3 + 3 = 10.
    const uint64_t rows = 2 * q + d + (s + 1) / 2;
    const uint64_t lm = LM_required.read().to_uint64();

    // Sizes are checked one by one first, so the products cannot overflow.
    bool sizeBad = x == 0 || y == 0 || z == 0 || x > maxItems || y > maxItems || z > maxItems ||
                   x * y * z > maxItems;
    uint64_t warps = sizeBad ? 0 : (x * y * z + kLanes - 1) / kLanes;
    bool rowsBad = rows > kRegRows - 1 || warps * rows > kRegRows;
    bool lmBad = lm > kLocalMemBytes;
    if (!sizeBad && !rowsBad && !lmBad) return false;

    const uint64_t record = wginfo_base.read().to_uint64();
    // Printed once per workgroup record, so the same record offered again on later edges stays
    // quiet until a different one is refused.
    if (!refusalReported || refusedRecord != record) {
        refusalReported = true;
        refusedRecord = record;
        std::cout << diagnosticTime() << " [ERROR] (WGI" << SM_ID
                  << "): workgroup can never fit an SM, refused: size " << std::dec << x << "x" << y
                  << "x" << z << ", register rows per warp " << rows << ", local memory " << lm
                  << " bytes." << std::endl;
    }
    return true;
}

bool SM_Workgroup_Initializer::canReceiveWG() {
    if (neverFits()) return false;

    const uint32_t n = cwgSize_x.read().to_uint() * cwgSize_y.read().to_uint() *
                       cwgSize_z.read().to_uint();
    // The item count divided by 32 and rounded up: 100 items give 3 + 1 = 4 warps.
    warpNeeded = (n >> 5) + ((n & 31u) ? 1u : 0u);
    const uint32_t s = Sreg_num.read().to_uint();
    regPerItem = (2 * Qreg_num.read().to_uint() + Dreg_num.read().to_uint() + (s >> 1) + (s & 1u)) &
                 (kRegRows - 1);

    bool live[kSlots];
    for (unsigned i = 0; i < kSlots; ++i) live[i] = workgroupStatus[i].valid;
    unsigned o = 0;
    // Slots fill in order from WG_slot, so the first live slot found from there is the oldest one
    // still holding ring space.
    if (!roundRobin(o, live, WG_slot, kSlots)) return true;  // all rings empty
    if (o == WG_slot) return false;                          // next slot still live

    const workgroupStatus_t& old = workgroupStatus[o];
    // The room in each ring is measured from its tail up to that oldest workgroup's base. The new
    // workgroup needs warpNeeded warps, warpNeeded * regPerItem rows and LM_required bytes.
    const uint64_t freeWarps = ringSub(old.warp_base, warp_tail, kWarps).to_uint64();
    const uint64_t freeRows = ringSub(old.reg_base, reg_tail, kRegRows).to_uint64();
    const uint64_t freeLM = ringSub(old.LM_base, LM_tail, kLocalMemBytes).to_uint64();
    return warpNeeded <= freeWarps && uint64_t{warpNeeded} * regPerItem <= freeRows &&
           LM_required.read().to_uint64() <= freeLM;
}

void SM_Workgroup_Initializer::receiveWG(unsigned slot) {
    workgroupStatus_t& wg = workgroupStatus[slot];
    wg.valid = true;
    wg.warp_base = warp_tail;
    // Masked the same way initWarpCnt counts, so INIT_WARP's equality test can match.
    wg.warp_num = warpNeeded & 63;
    wg.warp_exited = 0;
    wg.reg_base = reg_tail;
    wg.LM_base = LM_tail;
    wg.wginfo_base = wginfo_base.read().to_uint64();

    latch_cwgSize_x = cwgSize_x.read().to_uint();
    latch_cwgSize_y = cwgSize_y.read().to_uint();
    latch_cwgSize_z = cwgSize_z.read().to_uint();
    latch_grid_initPC = grid_initPC.read().to_uint64();
    latch_grid_kernarg_addr = grid_kernarg_addr.read().to_uint64();
    const uint32_t q = Qreg_num.read().to_uint();
    Qoffset = 0;
    // Within a warp's rows the Q registers come first, then D, then S; q = 2, d = 3 gives offsets
    // 0, 4 and 7.
    Doffset = (2 * q) & (kRegRows - 1);
    Soffset = (2 * q + Dreg_num.read().to_uint()) & (kRegRows - 1);
    latch_regPerItem = regPerItem;

    // Local memory is taken for the whole workgroup here, whereas warps and register rows are
    // taken one warp at a time in initWarp.
    LM_tail = static_cast<uint32_t>((uint64_t{LM_tail} + LM_required.read().to_uint64()) %
                                    kLocalMemBytes);
}

void SM_Workgroup_Initializer::initWarp() {
    // k: index of the warp inside its workgroup (0 at acceptance).
    const uint32_t k = WGI_state == WGI_IDLE ? 0 : initWarpCnt;
    const uint32_t w = warp_tail;

    warpValid[w] = true;
    warpSlot[w] = WG_slot;
    warp_valid[w].write(true);
    warp_WGslot[w].write(WG_slot);
    init_warpID.write(w);
    warp_tail = (w + 1) % kWarps;

    if (!regInitValidOut) {
        regInitValidOut = true;
        regInit_valid.write(true);
    }
    regInit_kind.write(15);

    const uint64_t X = latch_cwgSize_x;
    const uint64_t Y = latch_cwgSize_y;
    const uint64_t Z = latch_cwgSize_z;
    uint32_t mask = 0;
    for (unsigned l = 0; l < kLanes; ++l) {
        // Lane l gets linear item ID 32k + l, split into x, y and z over the latched sizes and
        // packed with x in bits 0 to 21, y in bits 22 to 43 and z from bit 44.
        const uint64_t id = (uint64_t{32} * k + l) & 0xffffffffu;
        const uint64_t z = id / (X * Y);
        const uint64_t y = (id / X) % Y;
        const uint64_t x = id % X;
        const uint64_t packed = ((z & 0xfffff) << 44) | ((y & 0x3fffff) << 22) | (x & 0x3fffff);
        regInit_data[l].write(packed);
        // Lanes past the last item get z >= Z and stay inactive. With X = 10, Y = 5, Z = 2 (100
        // items), warp 3 lane 4 has ID 100 and z = 2, so only lanes 0 to 3 are set (mask 0xF).
        if (z < Z) mask |= 1u << l;
    }

    init_Qbase.write((reg_tail + Qoffset) & (kRegRows - 1));
    init_Dbase.write((reg_tail + Doffset) & (kRegRows - 1));
    init_Sbase.write((reg_tail + Soffset) & (kRegRows - 1));
    // Every started warp moves reg_tail on by the workgroup's rows per warp.
    reg_tail = (reg_tail + latch_regPerItem) & (kRegRows - 1);

    // Both valids rise with the first warp and stay high while the remaining warps follow, one ID
    // and mask per edge; the SIMT stack takes each mask as that warp's base entry. initWG drops
    // them.
    if (!initValidOut) {
        initValidOut = true;
        init_valid.write(true);
        init_stackValid.write(true);
    }
    init_PC.write(latch_grid_initPC);
    init_mask.write(mask);
}

void SM_Workgroup_Initializer::initWG() {
    // The first call comes while the state is still WGI_INIT_WARP; it ends the warp records and
    // sends record kind 0 carrying the local-memory base.
    if (WGI_state == WGI_INIT_WARP) {
        initValidOut = false;
        init_valid.write(false);
        init_stackValid.write(false);
        regInitValidOut = true;
        regInit_valid.write(true);
        regInit_kind.write(0);
        regInit_data[0].write(0x80000000ull + workgroupStatus[WG_slot].LM_base);
    } else if (initWGStep == 1) {
        regInit_kind.write(1);
        regInit_data[0].write(latch_grid_kernarg_addr);
    } else if (initWGStep == 2) {
        regInit_kind.write(2);
        regInit_data[0].write(workgroupStatus[WG_slot].wginfo_base);
    }
}

void SM_Workgroup_Initializer::releaseWarp(unsigned s) {
    const unsigned w = WB_warp.read().to_uint();
    warpValid[w] = false;
    warp_valid[w].write(false);

    if (w == oldestWarp) {
        bool live[kWarps];
        for (unsigned i = 0; i < kWarps; ++i) live[i] = warpValid[i];
        // The warp started at this edge is not yet live. If no other warp is live, the oldest
        // becomes the tail from before this edge, where that warp was placed.
        if (startedWarp >= 0) live[startedWarp] = false;
        live[w] = false;
        unsigned found = 0;
        oldestWarp = roundRobin(found, live, w, kWarps) ? found : tailBefore;
        oldest_warpID.write(oldestWarp);
    }

    workgroupStatus_t& wg = workgroupStatus[s];
    // warp_exited counts earlier exits only, so a 4-warp workgroup finishes on the exit that finds
    // warp_exited at 3.
    if (wg.warp_exited + 1 == wg.warp_num) {
        // The workgroup's last warp: report it and free its slot. Its ring
        // space comes back once it is the oldest live workgroup's.
        exitFinish = true;
        wginfo_base_o.write(wg.wginfo_base);
        wg.valid = false;
        if (s == oldestSlot) {
            bool live[kSlots];
            for (unsigned i = 0; i < kSlots; ++i) live[i] = workgroupStatus[i].valid;
            // As with warps, a slot filled at this edge is skipped, and slotBefore, the slot it
            // used, is the fallback.
            if (receivedSlot >= 0) live[receivedSlot] = false;
            live[s] = false;
            unsigned found = 0;
            oldestSlot = roundRobin(found, live, s, kSlots) ? found : slotBefore;
            oldest_WGslot.write(oldestSlot);
        }
    } else {
        wg.warp_exited = (wg.warp_exited + 1) & 63;
    }
}

void SM_Workgroup_Initializer::resetRegs() {
    for (unsigned i = 0; i < kSlots; ++i) workgroupStatus[i] = workgroupStatus_t{};
    for (unsigned w = 0; w < kWarps; ++w) {
        warpValid[w] = false;
        warpSlot[w] = 0;
    }
    WGI_state = WGI_IDLE;
    initWarpCnt = 0;
    initWGStep = 0;
    WG_slot = 0;
    warp_tail = 0;
    reg_tail = 0;
    LM_tail = 0;
    latch_cwgSize_x = latch_cwgSize_y = latch_cwgSize_z = 0;
    latch_grid_initPC = latch_grid_kernarg_addr = 0;
    Qoffset = Doffset = Soffset = 0;
    latch_regPerItem = 0;
    warpNeeded = 0;
    regPerItem = 0;
    oldestWarp = 0;
    oldestSlot = 0;
    dispatchFailOut = busyOut = finishOut = regInitValidOut = initValidOut = false;
    refusalReported = false;
    refusedRecord = 0;
}

void SM_Workgroup_Initializer::resetOutputs() {
    // Expands the port list with inputs skipped and each output written through SM_WRITE_IDLE.
    SM_WORKGROUP_INITIALIZER_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
