// Load/store unit: the table of in-flight memory instructions, their intake
// from the operand collector, the routing by address window, the line
// requests on the local, data-cache and wginfo channels, the replies, and
// the completed instructions handed to the write-back unit. The prefetcher
// lives in SM_Load_Store_Unit_prefetch.cpp.
#include "sm/load_store/SM_Load_Store_Unit.h"

#include <cstring>
#include <iostream>

#include "common/general_function.h"
#include "common/general_module.h"
#include "memory/address_map.h"
#include "sm/decoder/Instruction_Encoding.h"

namespace {

constexpr uint64_t kGroupSize = 0x800000;   // the SM's 8 MiB of local memory
constexpr uint64_t kAliasEnd = GroupBase + 2 * kGroupSize;  // upper 8 MiB alias the lower

const char* const kChannelName[4] = {"", "local", "global", "wginfo"};

bool inWindow(uint64_t a, uint64_t base, uint64_t size) { return a >= base && a < base + size; }

// Channel of an address (after the alias fold); TYPE_NONE when it lies in
// no window.
unsigned windowType(uint64_t a) {
    if (inWindow(a, GroupBase, kGroupSize)) return SM_Load_Store_Unit::TYPE_LOCAL;
    if (inWindow(a, SystemBase, WindowSize) || inWindow(a, GlobalBase, WindowSize) ||
        inWindow(a, SpareBase, WindowSize))
        return SM_Load_Store_Unit::TYPE_GLOBAL;
    if (inWindow(a, WginfoBase, WindowSize) || inWindow(a, KernargBase, WindowSize))
        return SM_Load_Store_Unit::TYPE_WGINFO;
    return SM_Load_Store_Unit::TYPE_NONE;
}

// Element size in bytes of a memory type code; 0 for a code that has none.
unsigned elementSize(unsigned type) {
    switch (type) {
    case isa::TYPE_U8: case isa::TYPE_S8: return 1;
    case isa::TYPE_U16: case isa::TYPE_S16: return 2;
    case isa::TYPE_B32: case isa::TYPE_S32: case isa::TYPE_U32: return 4;
    case isa::TYPE_B64: case isa::TYPE_S64: case isa::TYPE_U64: return 8;
    default: return 0;
    }
}

const char* sizeName(unsigned size) {
    return size == 2 ? "B16/S16" : size == 4 ? "B32/S32/U32" : "B64/S64/U64";
}

bool isSigned(unsigned type) {
    return type == isa::TYPE_S8 || type == isa::TYPE_S16 || type == isa::TYPE_S32;
}

unsigned lowestLane(uint32_t lanes) {
    bool flags[32];
    for (unsigned i = 0; i < 32; ++i) flags[i] = (lanes >> i) & 1;
    unsigned lane = 0;
    encoder(lane, flags, 32);
    return lane;
}

}  // namespace

SM_Load_Store_Unit::SM_Load_Store_Unit(sc_core::sc_module_name name)
    : sc_core::sc_module(name),
      debugStart(1, sc_core::SC_NS),
      debugEnd(100000, sc_core::SC_NS) {
    std::memset(LSTable, 0, sizeof(LSTable));
    std::memset(LSNext, 0, sizeof(LSNext));
    std::memset(addr, 0, sizeof(addr));
    std::memset(data, 0, sizeof(data));
    std::memset(laneSum, 0, sizeof(laneSum));
    std::memset(lineData, 0, sizeof(lineData));
    std::memset(PQueue, 0, sizeof(PQueue));
    std::memset(HTable, 0, sizeof(HTable));
    std::memset(wgSlot_, 0, sizeof(wgSlot_));

    SC_METHOD(method_toDisp);
    sensitive << OC_LSU_valid << dispState;
    SC_METHOD(method_warpStatus);
    sensitive << headVersion << oldest_warpID << liveSig;
    SC_METHOD(method_liveWarps);
    for (unsigned v = 0; v < WARPS; ++v) sensitive << sm_ports::anyFlagOf(warp_valid[v]) << warp_WGslot[v];
    SC_METHOD(thread_LSU);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

std::ostream& SM_Load_Store_Unit::err() const {
    return std::cout << diagnosticTime() << " [ERROR] (LSU" << SM_ID;
}

std::ostream& SM_Load_Store_Unit::redErr() const {
    return std::cout << diagnosticTime() << " \033[0;31m[ERROR] (LSU" << SM_ID;
}

// LSU_full: the receive entry is in use, or, while an instruction is
// offered, the entry after it.
void SM_Load_Store_Unit::method_toDisp() {
    const unsigned st = dispState.read();
    const unsigned occ = st & 15;
    const unsigned p = st >> 4;
    bool full = (occ >> p) & 1;
    if (OC_LSU_valid.read()) full = full || ((occ >> ((p + 1) & 3)) & 1);
    LSU_full.write(full);
}

void SM_Load_Store_Unit::thread_LSU() {
    if (sleep_.wokeBetweenEdges(clk, rst)) return;
    if (rst.read()) {
        resetAll();
        return;
    }
    const bool taken = OC_LSU_valid.read() && !LSU_full.read();
    // LSNext equals LSTable here: every step that wrote it was committed.
    tableChanged = false;
    recvPtrNext = recvPtr;

    // 1. Intake.
    if (taken) {
        receiveWarp(recvPtr);
        recvPtrNext = (recvPtr + 1) & 3;
    }
    // 2. Line requests.
    sendReqs();
    // 3-5. Replies.
    if (lmRsp_valid.read()) receiveLData(lmRsp_idx.read().to_uint());
    if (dcRsp_valid.read()) receiveGData(dcRsp_idx.read().to_uint());
    if (wg_respValid.read()) receiveWData(wg_respTag.read().to_uint() >> 5);
    // 6. Completion (the stall is read only when there is something to
    // offer or an offer to withdraw).
    bool anyReady = wbValidOut;
    for (unsigned e = 0; e < COLLECTOR_ENTRY_LSU && !anyReady; ++e)
        anyReady = LSTable[e].type != TYPE_NONE && LSTable[e].doneMask == ALL_LANES;
    if (anyReady && !WB_LSUstall.read()) sendReadyTable();
    // 7. Prefetcher.
    updatePQueue(taken && OC_LSU_ldNoSeg.read());

    commitTable();

    // Nothing held, nothing asked or offered, the prefetcher at rest: the
    // next edges change nothing until an instruction or a reply arrives (or
    // reset). Sleep until one of their valids rises, then take the edge
    // after it as ever; a wake-up at a clock edge's own delta is that edge.
    if (idle())
        sleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= OC_LSU_valid.posedge_event();
            wake |= lmRsp_valid.posedge_event();
            wake |= dcRsp_valid.posedge_event();
            wake |= wg_respValid.posedge_event();
            wake |= rst.posedge_event();
        });
}

bool SM_Load_Store_Unit::idle() const {
    if (OC_LSU_valid.read() || lmRsp_valid.read() || dcRsp_valid.read() || wg_respValid.read())
        return false;
    if (lmValidOut || dcValidOut || wgValidOut || wbValidOut) return false;
    // An empty queue with no pending line choice and no maintenance due, and
    // no history that the end of work would still mark.
    if (pqCount != 0 || htHasIter0 || selPending || (PQueue[0].state != 0 && pqDirty)) return false;
    for (unsigned e = 0; e < COLLECTOR_ENTRY_LSU; ++e)
        if (LSTable[e].type != TYPE_NONE) return false;
    return true;
}

// All table and pointer writes of the step become visible at once.
void SM_Load_Store_Unit::commitTable() {
    if (!tableChanged && recvPtrNext == recvPtr) return;
    std::memcpy(LSTable, LSNext, sizeof(LSTable));
    recvPtr = recvPtrNext;
    unsigned occ = 0;
    for (unsigned e = 0; e < COLLECTOR_ENTRY_LSU; ++e)
        if (LSTable[e].type != TYPE_NONE) occ |= 1u << e;
    const unsigned st = occ | recvPtr << 4;
    if (st != dispState.read()) dispState.write(st);
}

void SM_Load_Store_Unit::resetAll() {
    lmReq_valid.write(false);
    lmReq_write.write(false);
    lmReq_idx.write(0);
    lmReq_lane.write(0);
    lmReq_line.write(0);
    dcReq_valid.write(false);
    dcReq_write.write(false);
    dcReq_idx.write(0);
    dcReq_lane.write(0);
    dcReq_addr.write(0);
    wg_reqValid.write(false);
    wg_reqWrite.write(false);
    wg_reqTag.write(0);
    wg_reqAddr.write(0);
    for (unsigned w = 0; w < 16; ++w) {
        lmReq_byteEn[w].write(0);
        lmReq_data[w].write(0);
        dcReq_byteEn[w].write(0);
        dcReq_data[w].write(0);
        wg_reqByteEn[w].write(0);
        wg_reqData[w].write(0);
    }
    LSU_WB_valid.write(false);
    LSU_WB_warp.write(0);
    LSU_WB_mask.write(0);
    for (unsigned k = 0; k < 4; ++k) {
        LSU_WB_dstClass[k].write(0);
        LSU_WB_dstReg[k].write(0);
        for (unsigned i = 0; i < LANES; ++i) LSU_WB_data[k][i].write(0);
    }
    lmValidOut = dcValidOut = wgValidOut = wbValidOut = false;
    for (unsigned e = 0; e < COLLECTOR_ENTRY_LSU; ++e) {
        LSTable[e].type = TYPE_NONE;
        LSNext[e].type = TYPE_NONE;
    }
    recvPtr = recvPtrNext = 0;
    if (dispState.read() != 0) dispState.write(0);
}

void SM_Load_Store_Unit::receiveWarp(unsigned e) {
    if (LSTable[e].type != TYPE_NONE) {
        err() << "): can't find Table to receive warp." << std::endl;
        return;
    }
    LoadStoreTable& t = LSNext[e];
    const uint32_t simt = static_cast<uint32_t>(SIMT_LSUmask.read().to_uint());
    const unsigned opcode = OC_LSU_opcode.read().to_uint();
    const bool isST = opcode == isa::OP_ST;
    const bool isLDS = opcode == isa::OP_LDS;
    const unsigned warp = OC_LSU_warp.read().to_uint();
    const uint64_t pc = OC_LSU_PC.read().to_uint64();

    uint32_t active = 0;
    uint32_t refused = 0;
    uint64_t lastAddr = 0;
    for (unsigned i = 0; i < LANES; ++i) {
        if (!((simt >> i) & 1) || !OC_LSU_laneValid[i].read()) continue;
        active |= 1u << i;
        const uint64_t s1 = OC_LSU_srcData[1][i].read().to_uint64();
        uint64_t a;
        if (isLDS) {
            a = OC_LSU_srcData[0][i].read().to_uint64() + s1;
            laneSum[i] = 0;
        } else {
            // The access uses the 32-bit sum; bits 63..32 of a 32-bit
            // operand may hold a neighbouring register, so the prefetcher
            // learns from the 32-bit sum as well.
            a = (s1 + OC_LSU_srcData[2][i].read().to_uint64() +
                 OC_LSU_srcData[3][i].read().to_uint64()) &
                0xFFFFFFFFull;
            laneSum[i] = a;
        }
        a &= 0xFFFFFFFFull;
        if (a >= GroupBase + kGroupSize && a < kAliasEnd) a -= kGroupSize;
        addr[e][i] = a;
        if (isST) {
            const uint64_t value = OC_LSU_srcData[0][i].read().to_uint64();
            if (a < SystemBase + WindowSize) {
                err() << "): write " << value << " to illegal address " << a << "." << std::endl;
                refused |= 1u << i;
            } else {
                data[e][i] = value;
            }
        }
        if (a < SystemBase + WindowSize) {
            const unsigned cls = OC_LSU_dstClass[0].read().to_uint();
            err() << "): trying to access illegal address, warp = " << warp
                  << ", PC = " << (pc & 0xFFFFFFFFull) << ", OP = " << opcode
                  << ", dst = " << (cls == 1 ? "C" : cls == 2 ? "S" : "D")
                  << OC_LSU_dstReg[0].read().to_uint() << ", addr = " << a << "." << std::endl;
        }
        if (windowType(a) == TYPE_NONE)
            err() << "): illegal address[" << i << "] = " << a << " when write = " << (isST ? 1 : 0)
                  << "." << std::endl;
        lastAddr = a;
    }
    takenMask = active;

    t.isWrite = isST;
    t.warpID = static_cast<uint8_t>(warp);
    t.PC = pc;
    t.activeMask = active;
    t.sentMask = ~active;
    t.doneMask = ~active;
    t.refusedMask = refused;
    t.dataType = static_cast<uint8_t>(OC_LSU_dstType.read().to_uint());
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned cls = OC_LSU_dstClass[k].read().to_uint();
        if (k >= 1 && cls != 0) {
            err() << "): vector LD/ST are not supported yet." << std::endl;
            continue;
        }
        t.dstClass[k] = static_cast<uint8_t>(cls);
        t.dstReg[k] = static_cast<uint8_t>(OC_LSU_dstReg[k].read().to_uint());
    }
    t.type = static_cast<uint8_t>(windowType(lastAddr));
    t.skippedMask = 0;
    if (t.type == TYPE_WGINFO) {
        // The wginfo channel reaches the workgroup records and the kernel
        // arguments only. A lane whose line lies elsewhere is finished here
        // without a request (a load lane keeps its register value); lanes in
        // another window are reported as well, since nothing serves them.
        for (unsigned i = 0; i < LANES; ++i) {
            if (!((active >> i) & 1) || windowType(addr[e][i]) == TYPE_WGINFO) continue;
            if (windowType(addr[e][i]) != TYPE_NONE)
                err() << "): illegal address[" << i << "] = " << addr[e][i]
                      << " when write = " << (isST ? 1 : 0) << "." << std::endl;
            t.skippedMask |= 1u << i;
        }
        t.sentMask |= t.skippedMask;
        t.doneMask |= t.skippedMask;
    }
    if (t.type == TYPE_NONE) {
        // The instruction's channel would be no channel at all: it completes
        // without a memory access, so its warp still sees exactly one
        // write-back for it. The write-back names the destination (that is
        // what frees the register for the instructions waiting on it) with
        // no lane to write, so the register keeps its value.
        err() << "): illegal address: " << lastAddr << " when LD/ST." << std::endl;
        t.type = TYPE_GLOBAL;
        t.sentMask = ALL_LANES;
        t.doneMask = ALL_LANES;
        t.skippedMask = active;
    }
    tableChanged = true;
}

// Lanes of the entry not yet sent whose address lies in the given line.
uint32_t SM_Load_Store_Unit::lineLanes(unsigned e, uint64_t line) const {
    uint32_t lanes = 0;
    const uint32_t unsent = ~LSTable[e].sentMask;
    for (unsigned i = 0; i < LANES; ++i)
        if (((unsent >> i) & 1) && (addr[e][i] >> 7) == line) lanes |= 1u << i;
    return lanes;
}

void SM_Load_Store_Unit::sendReqs() {
    bool local[COLLECTOR_ENTRY_LSU], global[COLLECTOR_ENTRY_LSU], wginfo[COLLECTOR_ENTRY_LSU];
    bool anyLocal = false, anyGlobal = false, anyWginfo = false;
    for (unsigned e = 0; e < COLLECTOR_ENTRY_LSU; ++e) {
        const LoadStoreTable& t = LSTable[e];
        const bool pending = t.type != TYPE_NONE && t.sentMask != ALL_LANES;
        local[e] = pending && t.type == TYPE_LOCAL;
        global[e] = pending && t.type == TYPE_GLOBAL;
        wginfo[e] = pending && t.type == TYPE_WGINFO;
        anyLocal |= local[e];
        anyGlobal |= global[e];
        anyWginfo |= wginfo[e];
    }
    unsigned e = 0;

    // Local channel: local memory takes a request in every cycle.
    if (anyLocal) {
        roundRobin(e, local, recvPtr, COLLECTOR_ENTRY_LSU);
        const LoadStoreTable& t = LSTable[e];
        const unsigned leader = lowestLane(~t.sentMask);
        const uint64_t line = addr[e][leader] >> 7;
        const uint32_t join = lineLanes(e, line);
        LSNext[e].sentMask |= join;
        if (t.isWrite) {
            getData(e, leader);
            LSNext[e].doneMask |= join;
            for (unsigned w = 0; w < 16; ++w) {
                lmReq_byteEn[w].write(lineByteEn[w]);
                lmReq_data[w].write(lineData[w]);
            }
        }
        tableChanged = true;
        lmReq_valid.write(true);
        lmReq_write.write(t.isWrite);
        lmReq_idx.write(e);
        lmReq_lane.write(leader);
        lmReq_line.write(line & 0xFFFF);
        lmValidOut = true;
    } else if (lmValidOut) {
        lmReq_valid.write(false);
        lmValidOut = false;
    }

    // Global channel: demand requests first, prefetches on spare cycles;
    // a request stays on the wires while the data cache is busy.
    if ((anyGlobal || pqCount != 0 || dcValidOut) && !dc_busy.read()) {
        if (anyGlobal) {
            roundRobin(e, global, recvPtr, COLLECTOR_ENTRY_LSU);
            const LoadStoreTable& t = LSTable[e];
            const unsigned leader = lowestLane(~t.sentMask);
            const uint64_t line = addr[e][leader] >> 7;
            const uint32_t join = lineLanes(e, line);
            LSNext[e].sentMask |= join;
            if (t.isWrite) {
                getData(e, leader);
                LSNext[e].doneMask |= join;
                for (unsigned w = 0; w < 16; ++w) {
                    dcReq_byteEn[w].write(lineByteEn[w]);
                    dcReq_data[w].write(lineData[w]);
                }
                dcLinesZero = false;
            }
            tableChanged = true;
            dcReq_valid.write(true);
            dcReq_write.write(t.isWrite);
            dcReq_idx.write(e);
            dcReq_lane.write(leader);
            dcReq_addr.write(line << 7);
            dcValidOut = true;
        } else {
            uint64_t line = 0;
            if (pqCount != 0 && selectPrefetchLine(line)) {
                const bool send = line >= GlobalBase && line < GlobalBase + WindowSize;
                dcReq_valid.write(send);
                dcReq_write.write(true);
                dcReq_idx.write(0);
                dcReq_lane.write(0);
                dcReq_addr.write(line);
                if (!dcLinesZero) {
                    for (unsigned w = 0; w < 16; ++w) {
                        dcReq_byteEn[w].write(0);
                        dcReq_data[w].write(0);
                    }
                    dcLinesZero = true;
                }
                dcValidOut = send;
            } else if (dcValidOut) {
                dcReq_valid.write(false);
                dcValidOut = false;
            }
        }
    }

    // Wginfo channel: one read in flight; a request is withdrawn as soon as
    // the channel is busy with it.
    if (anyWginfo || wgValidOut) {
        bool present = false;
        if (!wg_busy.read() && anyWginfo) {
            roundRobin(e, wginfo, recvPtr, COLLECTOR_ENTRY_LSU);
            const LoadStoreTable& t = LSTable[e];
            if (!t.isWrite) {
                const unsigned leader = lowestLane(~t.sentMask);
                const uint64_t line = addr[e][leader] >> 7;
                LSNext[e].sentMask |= lineLanes(e, line);
                wg_reqWrite.write(false);
                wg_reqTag.write(e << 5 | leader);
                wg_reqAddr.write(line << 7);
                present = true;
            } else {
                // The channel carries reads only. The store is reported and
                // ends here without a memory write, so it neither holds its
                // table entry nor blocks the channel.
                err() << "): can't send write req to wginfo memory." << std::endl;
                LSNext[e].sentMask = ALL_LANES;
                LSNext[e].doneMask = ALL_LANES;
            }
            tableChanged = true;
        }
        if (present != wgValidOut) {
            wg_reqValid.write(present);
            wgValidOut = present;
        }
    }
}

void SM_Load_Store_Unit::getData(unsigned e, unsigned leader) {
    const LoadStoreTable& t = LSTable[e];
    for (unsigned w = 0; w < 16; ++w) {
        lineByteEn[w] = 0;
        lineData[w] = 0;
    }
    const uint32_t lanes = lineLanes(e, addr[e][leader] >> 7) & ~t.refusedMask;
    const unsigned size = elementSize(t.dataType);
    for (unsigned i = 0; i < LANES; ++i) {
        if (!((lanes >> i) & 1)) continue;
        const uint64_t a = addr[e][i];
        const unsigned b = a & 7;
        const unsigned w = (a >> 3) & 15;
        if (size == 0) {
            redErr() << "): illegal type in LSU: " << unsigned(t.dataType) << "\033[0m" << std::endl;
            continue;
        }
        if (b % size != 0) {
            redErr() << "): illegal store address " << sizeName(size) << " in LSU[" << e << "]["
                     << i << "]: " << a << ", warp = " << unsigned(t.warpID) << ".\033[0m"
                     << std::endl;
            continue;
        }
        const uint64_t fieldMask = size == 8 ? ~uint64_t(0) : ((uint64_t(1) << (8 * size)) - 1) << (8 * b);
        lineByteEn[w] = lineByteEn[w] | (((1u << size) - 1) << b);
        lineData[w] = (lineData[w] & ~fieldMask) | ((data[e][i] << (8 * b)) & fieldMask);
    }
}

void SM_Load_Store_Unit::receiveLData(unsigned e) {
    uint64_t words[16];
    for (unsigned w = 0; w < 16; ++w) words[w] = lmRsp_data[w].read().to_uint64();
    receiveLine(e, TYPE_LOCAL, lmRsp_lane.read().to_uint(), words);
}

void SM_Load_Store_Unit::receiveGData(unsigned e) {
    uint64_t words[16];
    for (unsigned w = 0; w < 16; ++w) words[w] = dcRsp_data[w].read().to_uint64();
    receiveLine(e, TYPE_GLOBAL, dcRsp_lane.read().to_uint(), words);
}

void SM_Load_Store_Unit::receiveWData(unsigned e) {
    uint64_t words[16];
    for (unsigned w = 0; w < 16; ++w) words[w] = wg_respData[w].read().to_uint64();
    receiveLine(e, TYPE_WGINFO, wg_respTag.read().to_uint() & 31, words);
}

// A line reply: every active lane of the entry in the replied line takes
// its element (signed types sign-extended) and is done.
void SM_Load_Store_Unit::receiveLine(unsigned e, unsigned channel, unsigned lane,
                                     const uint64_t* words) {
    const LoadStoreTable& t = LSTable[e];
    if (t.type != channel) {
        err() << "): LSTable[" << e << "].type = " << unsigned(t.type) << " mismatch when receiving "
              << kChannelName[channel] << " return." << std::endl;
        return;
    }
    const uint64_t line = addr[e][lane] >> 7;
    const unsigned size = elementSize(t.dataType);
    uint32_t lanes = 0;
    for (unsigned i = 0; i < LANES; ++i) {
        if (!((t.activeMask >> i) & 1) || (addr[e][i] >> 7) != line) continue;
        lanes |= 1u << i;
        const uint64_t a = addr[e][i];
        const unsigned b = a & 7;
        if (size == 0) {
            err() << "): illegal type in LSU[" << e << "]: " << unsigned(t.dataType) << std::endl;
            continue;
        }
        if (b % size != 0) {
            err() << "): illegal " << kChannelName[channel] << " address " << sizeName(size)
                  << " in LSU[" << e << "]: " << b << "." << std::endl;
            continue;
        }
        uint64_t v = words[(a >> 3) & 15] >> (8 * b);
        if (size < 8) {
            v &= (uint64_t(1) << (8 * size)) - 1;
            if (isSigned(t.dataType)) v = signExtension(v, 8 * size).to_uint64();
        }
        data[e][i] = v;
    }
    LSNext[e].doneMask |= lanes;
    tableChanged = true;
}

void SM_Load_Store_Unit::sendReadyTable() {
    bool ready[COLLECTOR_ENTRY_LSU];
    for (unsigned e = 0; e < COLLECTOR_ENTRY_LSU; ++e)
        ready[e] = LSTable[e].type != TYPE_NONE && LSTable[e].doneMask == ALL_LANES;
    unsigned e = 0;
    if (!roundRobin(e, ready, recvPtr, COLLECTOR_ENTRY_LSU)) {
        if (wbValidOut) {
            LSU_WB_valid.write(false);
            wbValidOut = false;
        }
        return;
    }
    const LoadStoreTable& t = LSTable[e];
    LSU_WB_valid.write(true);
    LSU_WB_warp.write(t.warpID);
    LSU_WB_mask.write(t.activeMask & ~t.skippedMask);
    for (unsigned k = 0; k < 4; ++k) {
        LSU_WB_dstClass[k].write(t.dstClass[k]);
        LSU_WB_dstReg[k].write(t.dstReg[k]);
        if (t.dstClass[k] != 0)
            for (unsigned i = 0; i < LANES; ++i) LSU_WB_data[k][i].write(data[e][i]);
    }
    wbValidOut = true;
    LSNext[e].type = TYPE_NONE;
    tableChanged = true;
}
