#include "sm/load_store/SM_Data_Cache.h"

#include <cstring>
#include <iostream>

#include "common/general_function.h"
#include "common/general_module.h"

namespace {

// Expands the 8 enable bits of a word into a 64-bit byte mask.
uint64_t bytesOf(unsigned enables) {
    uint64_t m = 0;
    for (unsigned b = 0; b < 8; ++b)
        if (enables & (1u << b)) m |= uint64_t(0xFF) << (8 * b);
    return m;
}

inline unsigned bit(uint64_t v, unsigned n) { return static_cast<unsigned>((v >> n) & 1); }

}  // namespace

SM_Data_Cache::SM_Data_Cache(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    std::memset(lineTable, 0, sizeof(lineTable));
    std::memset(mshrTable, 0, sizeof(mshrTable));
    std::memset(replPtr, 0, sizeof(replPtr));
    SC_METHOD(method_globalWait);
    sensitive << dcReq_valid << DC_state;
    SC_METHOD(thread_dataCache);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

unsigned SM_Data_Cache::hashFunction(uint64_t a) {
    return ((bit(a, 19) ^ bit(a, 11)) << 4) | ((bit(a, 17) ^ bit(a, 10)) << 3) |
           ((bit(a, 15) ^ bit(a, 9)) << 2) | ((bit(a, 14) ^ bit(a, 8)) << 1) |
           (bit(a, 13) ^ bit(a, 7));
}

uint64_t SM_Data_Cache::lineAddress(uint64_t tag, unsigned set) {
    // The partner bits of the index belong to the tag, so the same function
    // turns the set back into address bits 11..7.
    const uint64_t high = tag << 12;
    return high | (uint64_t(hashFunction(high | (uint64_t(set) << 7))) << 7);
}

// ---------------------------------------------------------------------------
// Single-bit outputs and the controller state, written only on change.

void SM_Data_Cache::writeDcState(unsigned s) {
    if (s == dcState_) return;
    dcState_ = s;
    DC_state.write(s);
}
void SM_Data_Cache::writeMemReqValid(bool v) {
    if (v == memReqValidOut_) return;
    memReqValidOut_ = v;
    mem_reqValid.write(v);
}
void SM_Data_Cache::writeRspValid(bool v) {
    if (v == rspValidOut_) return;
    rspValidOut_ = v;
    dcRsp_valid.write(v);
}
void SM_Data_Cache::writeMerged(bool v) {
    if (v == mergedOut_) return;
    mergedOut_ = v;
    dc_merged.write(v);
}
void SM_Data_Cache::writeFlushOk(bool v) {
    if (v == flushOkOut_) return;
    flushOkOut_ = v;
    flush_ok.write(v);
}

void SM_Data_Cache::setState(unsigned m, unsigned state) {
    mshrTable[m].state = state;
    const uint16_t b = static_cast<uint16_t>(1u << m);
    toSendSet_ = static_cast<uint16_t>(state == MSHR_TO_SEND ? toSendSet_ | b : toSendSet_ & ~b);
    readySet_ = static_cast<uint16_t>(state == MSHR_READY ? readySet_ | b : readySet_ & ~b);
    busySet_ = static_cast<uint16_t>(state != MSHR_FREE ? busySet_ | b : busySet_ & ~b);
}

// ---------------------------------------------------------------------------

void SM_Data_Cache::method_globalWait() {
    bool busy;
    if (DC_state.read() != DC_CHECK) {
        // A request is never taken in the cycle in which it is first seen.
        busy = dcReq_valid.read();
    } else if (isHit || canMerge) {
        busy = false;
    } else if (!canAllocate) {
        busy = true;
    } else {
        // Allocation takes the next one (clean victim) or two (dirty victim,
        // whose write-back comes first) MSHRs in ring order.
        const bool first = mshrTable[mshrPtr].state == MSHR_FREE;
        const bool second = mshrTable[(mshrPtr + 1) % MSHR_ENTRY].state == MSHR_FREE;
        if (lineTable[lookupSet][victimWay].state == LINE_DIRTY)
            busy = !(first && second);
        else
            busy = !first;
    }
    dc_busy.write(busy);
}

void SM_Data_Cache::thread_dataCache() {
    if (sleep_.wokeUp()) {
        // A request or a flush appeared (looked at from the next edge on),
        // or reset.
        if (rst.read()) resetAll();
        return;
    }
    if (rst.read()) {
        resetAll();
        return;
    }
    // Requests allocated at this edge are sent at the next one at the
    // earliest: sending looks at the MSHRs as they stood before it.
    const uint16_t toSend = toSendSet_;
    const unsigned sendStart = mshrPtr;

    // The line arriving at this edge, if any. A fill outside the global
    // window, which never went to memory, is answered with zeros at an
    // edge without a memory answer.
    fill_.valid = false;
    if (mem_respValid.read()) {
        fill_.valid = true;
        fill_.idx = mem_respIdx.read().to_uint();
        for (unsigned w = 0; w < LINE_WORDS; ++w) fill_.data[w] = mem_respData[w].read().to_uint64();
    } else if (zeroFills_) {
        bool flags[MSHR_ENTRY];
        for (unsigned m = 0; m < MSHR_ENTRY; ++m) flags[m] = (zeroFills_ >> m) & 1;
        unsigned m = 0;
        roundRobin(m, flags, sendStart, MSHR_ENTRY);
        zeroFills_ = static_cast<uint16_t>(zeroFills_ & ~(1u << m));
        fill_.valid = true;
        fill_.idx = m;
        std::memset(fill_.data, 0, sizeof(fill_.data));
    }

    switch (dcState_) {
    case DC_IDLE:
        MSHRStatus();
        if (readyFound) {
            writeDcState(DC_REPLY);
            dataToLSU();
        } else if (dcReq_valid.read()) {
            writeDcState(DC_CHECK);
            checkHit();
        } else if (flush.read() && allFree) {
            writeDcState(DC_FLUSH);
            flushDone = false;
            flushSet = 0;
            flushWay = 0;
        }
        break;
    case DC_CHECK:
        writeDcState(DC_IDLE);
        if (isHit)
            handleHit();
        else
            handleMiss();
        writeMerged(false);
        break;
    case DC_REPLY:
        writeDcState(DC_IDLE);
        writeRspValid(false);
        break;
    default:  // DC_FLUSH
        if (flushOkOut_) {
            writeDcState(DC_IDLE);
            flushDone = false;
            writeFlushOk(false);
        } else {
            flushCache();
        }
        break;
    }
    if (!mem_busy.read()) sendReq(toSend, sendStart);
    if (fill_.valid) receiveData();

    // Idle with nothing outstanding and every output at rest: nothing
    // can happen before a request or a flush appears. Sleep through the
    // edges until then; it is looked at from the edge after it appeared.
    if (dcState_ == DC_IDLE && busySet_ == 0 && zeroFills_ == 0 && !memReqValidOut_ &&
        !rspValidOut_ && !mergedOut_ && !flushOkOut_ && !dcReq_valid.read() &&
        !flush.read() && !mem_respValid.read()) {
        sleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= dcReq_valid.posedge_event();
            wake |= flush.posedge_event();
            wake |= rst.posedge_event();
        });
    }
}

void SM_Data_Cache::MSHRStatus() {
    allFree = busySet_ == 0;
    readyFound = false;
    readyMSHR = 0;
    if (!readySet_) return;
    bool flags[MSHR_ENTRY];
    for (unsigned m = 0; m < MSHR_ENTRY; ++m) flags[m] = (readySet_ >> m) & 1;
    readyFound = roundRobin(readyMSHR, flags, mshrPtr, MSHR_ENTRY);
}

bool SM_Data_Cache::storeHasBytes() const {
    for (unsigned w = 0; w < LINE_WORDS; ++w)
        if (dcReq_byteEn[w].read() != 0) return true;
    return false;
}

void SM_Data_Cache::storeInto(statusArray& line) {
    for (unsigned w = 0; w < LINE_WORDS; ++w) {
        const unsigned be = dcReq_byteEn[w].read().to_uint();
        if (!be) continue;
        const uint64_t m = bytesOf(be);
        line.data[w] = (line.data[w] & ~m) | (dcReq_data[w].read().to_uint64() & m);
        line.byteMask[w] = static_cast<uint8_t>(line.byteMask[w] | be);
    }
}

void SM_Data_Cache::checkHit() {
    const uint64_t addr = dcReq_addr.read().to_uint64();
    const bool store = dcReq_write.read();
    lookupTag = addr >> 12;
    lookupSet = hashFunction(addr);
    hitOnFill_ = false;
    canMerge = false;
    canAllocate = false;
    writeMerged(false);

    statusArray* set = lineTable[lookupSet];
    bool hits[L1_DCACHE_WAY];
    for (unsigned w = 0; w < L1_DCACHE_WAY; ++w)
        hits[w] = set[w].tag == lookupTag &&
                  (set[w].state == LINE_CLEAN || set[w].state == LINE_DIRTY);
    unsigned way = 0;
    if (encoder(way, hits, L1_DCACHE_WAY)) {
        isHit = true;
        hitWay = way;
        if (store) {
            writeRspValid(false);
            return;
        }
        writeRspValid(true);
        dcRsp_idx.write(dcReq_idx.read());
        dcRsp_lane.write(dcReq_lane.read());
        for (unsigned w = 0; w < LINE_WORDS; ++w) dcRsp_data[w].write(set[hitWay].data[w]);
        return;
    }

    isHit = false;
    writeRspValid(false);
    bool match[MSHR_ENTRY];
    for (unsigned m = 0; m < MSHR_ENTRY; ++m) {
        const missingStatusHoldingRegister& e = mshrTable[m];
        match[m] = e.state != MSHR_FREE && !e.isWriteBack && e.set == lookupSet &&
                   e.tag == lookupTag;
    }
    if (!encoder(matchMSHR, match, MSHR_ENTRY)) {
        victimWay = replPtr[lookupSet];
        canAllocate = set[victimWay].state != LINE_PENDING;
        return;
    }

    const missingStatusHoldingRegister& e = mshrTable[matchMSHR];
    if (fill_.valid && fill_.idx == matchMSHR) {
        // The awaited line arrives at this very edge: serve it as a hit,
        // locally written bytes over the arriving ones.
        isHit = true;
        hitOnFill_ = true;
        hitWay = e.way;
        if (store) {
            writeRspValid(false);
        } else {
            const statusArray& line = set[hitWay];
            writeRspValid(true);
            dcRsp_idx.write(dcReq_idx.read());
            dcRsp_lane.write(dcReq_lane.read());
            for (unsigned w = 0; w < LINE_WORDS; ++w) {
                const uint64_t m = bytesOf(line.byteMask[w]);
                dcRsp_data[w].write((line.data[w] & m) | (fill_.data[w] & ~m));
            }
        }
    } else if (store) {
        canMerge = true;
    } else {
        bool slotFree[MSHR_MERGE_NUMBER];
        for (unsigned k = 0; k < MSHR_MERGE_NUMBER; ++k) slotFree[k] = !((e.mergeValid >> k) & 1);
        canMerge = encoder(freeSlot, slotFree, MSHR_MERGE_NUMBER);
    }
    canAllocate = false;
    writeMerged(true);
}

void SM_Data_Cache::handleHit() {
    if (!dcReq_write.read()) {
        writeRspValid(false);  // the answer was on the wires for one cycle
        return;
    }
    if (!storeHasBytes()) return;  // a prefetch of a line already here
    statusArray& line = lineTable[lookupSet][hitWay];
    storeInto(line);
    line.state = LINE_DIRTY;
    // Readers still wait on the line that arrived at the lookup edge: it
    // must stay dirty once the last of them has been served.
    if (hitOnFill_ && mshrTable[matchMSHR].state == MSHR_READY) mshrTable[matchMSHR].dirtyOnFill = true;
}

void SM_Data_Cache::setUpWriteBack(unsigned m, unsigned set, const statusArray& line) {
    missingStatusHoldingRegister& e = mshrTable[m];
    setState(m, MSHR_TO_SEND);
    e.isWriteBack = true;
    e.set = set;
    e.tag = line.tag;
    std::memcpy(e.byteEn, line.byteMask, sizeof(e.byteEn));
    std::memcpy(e.data, line.data, sizeof(e.data));
}

void SM_Data_Cache::handleMiss() {
    const bool store = dcReq_write.read();
    if (canMerge) {
        missingStatusHoldingRegister& e = mshrTable[matchMSHR];
        if (!store) {
            e.mergeValid = static_cast<uint16_t>(e.mergeValid | (1u << freeSlot));
            e.mergeIdx[freeSlot] = static_cast<uint8_t>(dcReq_idx.read().to_uint());
            e.mergeLane[freeSlot] = static_cast<uint8_t>(dcReq_lane.read().to_uint());
            return;
        }
        if (fill_.valid && fill_.idx == matchMSHR)
            mergeAtFill = true;  // the fill step of this edge takes the bytes
        else
            storeInto(lineTable[lookupSet][e.way]);
        if (storeHasBytes()) e.dirtyOnFill = true;
        return;
    }
    if (!canAllocate) return;  // refused: looked up again later

    statusArray& victim = lineTable[lookupSet][victimWay];
    unsigned f = mshrPtr;
    if (victim.state == LINE_DIRTY) {
        if (mshrTable[mshrPtr].state != MSHR_FREE) return;
        setUpWriteBack(mshrPtr, lookupSet, victim);
        victim.state = LINE_INVALID;
        f = (mshrPtr + 1) % MSHR_ENTRY;
    }
    // Without the fill's MSHR the request is refused; a write-back set up
    // above stays and leaves first.
    if (mshrTable[f].state != MSHR_FREE) return;

    missingStatusHoldingRegister& e = mshrTable[f];
    setState(f, MSHR_TO_SEND);
    e.isWriteBack = false;
    e.dirtyOnFill = store && storeHasBytes();
    e.set = lookupSet;
    e.tag = lookupTag;
    e.way = victimWay;
    if (!store) {
        e.mergeValid = 1;
        e.mergeIdx[0] = static_cast<uint8_t>(dcReq_idx.read().to_uint());
        e.mergeLane[0] = static_cast<uint8_t>(dcReq_lane.read().to_uint());
        std::memset(victim.byteMask, 0, sizeof(victim.byteMask));
    } else {
        // Write-allocate: the stored bytes now, the fill supplies the rest.
        e.mergeValid = 0;
        for (unsigned w = 0; w < LINE_WORDS; ++w) {
            const unsigned be = dcReq_byteEn[w].read().to_uint();
            victim.data[w] = dcReq_data[w].read().to_uint64() & bytesOf(be);
            victim.byteMask[w] = static_cast<uint8_t>(be);
        }
    }
    victim.state = LINE_PENDING;
    victim.tag = lookupTag;
    replPtr[lookupSet] = (victimWay + 1) % L1_DCACHE_WAY;
    mshrPtr = (f + 1) % MSHR_ENTRY;
}

void SM_Data_Cache::dataToLSU() {
    missingStatusHoldingRegister& e = mshrTable[readyMSHR];
    bool waiting[MSHR_MERGE_NUMBER];
    for (unsigned k = 0; k < MSHR_MERGE_NUMBER; ++k) waiting[k] = (e.mergeValid >> k) & 1;
    unsigned k = 0;
    if (!encoder(k, waiting, MSHR_MERGE_NUMBER)) {
        std::cout << diagnosticTime() << " [ERROR] (DC" << SM_ID << "): can't find ready merge entry."
                  << std::endl;
        return;
    }
    statusArray& line = lineTable[e.set][e.way];
    writeRspValid(true);
    dcRsp_idx.write(e.mergeIdx[k]);
    dcRsp_lane.write(e.mergeLane[k]);
    for (unsigned w = 0; w < LINE_WORDS; ++w) dcRsp_data[w].write(line.data[w]);
    e.mergeValid = static_cast<uint16_t>(e.mergeValid & ~(1u << k));
    if (e.mergeValid == 0) {
        setState(readyMSHR, MSHR_FREE);
        line.state = e.dirtyOnFill ? LINE_DIRTY : LINE_CLEAN;
    }
}

void SM_Data_Cache::sendReq(uint16_t toSend, unsigned start) {
    if (!toSend) {
        writeMemReqValid(false);
        return;
    }
    bool flags[MSHR_ENTRY];
    for (unsigned m = 0; m < MSHR_ENTRY; ++m) flags[m] = (toSend >> m) & 1;
    unsigned m = 0;
    roundRobin(m, flags, start, MSHR_ENTRY);  // the oldest waiting request
    const missingStatusHoldingRegister& e = mshrTable[m];
    const uint64_t addr = lineAddress(e.tag, e.set);
    setState(m, e.isWriteBack ? MSHR_FREE : MSHR_SENT);
    if (addr < kGlobalLow || addr > kGlobalHigh) {
        // Only the global window lies behind this channel. The line never
        // goes to memory: a write-back is dropped, a fill is answered with
        // zeros at a later edge.
        std::cout << diagnosticTime() << " \033[1;31m[ERROR] (DC" << SM_ID
                  << "): illegal address: " << addr << " in MSHR[" << m << "], tag = " << e.tag
                  << ", index = " << e.set << ".\033[0m" << std::endl;
        if (!e.isWriteBack) zeroFills_ = static_cast<uint16_t>(zeroFills_ | (1u << m));
        writeMemReqValid(false);
        return;
    }
    writeMemReqValid(true);
    mem_reqWrite.write(e.isWriteBack);
    mem_reqIdx.write(m);
    mem_reqAddr.write(addr);
    for (unsigned w = 0; w < LINE_WORDS; ++w) {
        mem_reqByteEn[w].write(e.byteEn[w]);
        mem_reqData[w].write(e.data[w]);
    }
}

void SM_Data_Cache::receiveData() {
    const unsigned m = fill_.idx;
    missingStatusHoldingRegister& e = mshrTable[m];
    if (e.state != MSHR_SENT) return;  // no line is awaited by this MSHR
    statusArray& line = lineTable[e.set][e.way];

    // A load that joined at this edge has already set its merge bit.
    bool written = false;
    if (e.mergeValid) {
        setState(m, MSHR_READY);  // the line stays pending until served
    } else {
        setState(m, MSHR_FREE);
        for (unsigned w = 0; w < LINE_WORDS && !written; ++w)
            written = line.byteMask[w] != 0 || (mergeAtFill && dcReq_byteEn[w].read() != 0);
        line.state = written ? LINE_DIRTY : LINE_CLEAN;
    }
    // Locally written bytes always win over the fill; a store joining at
    // this edge wins over both.
    for (unsigned w = 0; w < LINE_WORDS; ++w) {
        const uint64_t local = bytesOf(line.byteMask[w]);
        uint64_t v = (line.data[w] & local) | (fill_.data[w] & ~local);
        if (mergeAtFill) {
            const unsigned be = dcReq_byteEn[w].read().to_uint();
            const uint64_t st = bytesOf(be);
            v = (dcReq_data[w].read().to_uint64() & st) | (v & ~st);
            line.byteMask[w] = static_cast<uint8_t>(line.byteMask[w] | be);
        }
        line.data[w] = v;
    }
    mergeAtFill = false;
}

void SM_Data_Cache::flushCache() {
    if (flushDone) {
        // Every write-back has left and the memory side has completed the
        // last one: the cache's results are in memory.
        if (busySet_ == 0 && !memReqValidOut_ && !mem_busy.read()) writeFlushOk(true);
        return;
    }
    statusArray& line = lineTable[flushSet][flushWay];
    if (line.state == LINE_DIRTY) {
        if (mshrTable[mshrPtr].state != MSHR_FREE) return;  // try this line again
        setUpWriteBack(mshrPtr, flushSet, line);
        mshrPtr = (mshrPtr + 1) % MSHR_ENTRY;
    }
    line.state = LINE_INVALID;
    if (flushWay < L1_DCACHE_WAY - 1) {
        ++flushWay;
    } else if (flushSet < L1_DCACHE_SET - 1) {
        ++flushSet;
        flushWay = 0;
    } else {
        flushDone = true;
        flushSet = 0;
        flushWay = 0;
    }
}

void SM_Data_Cache::resetAll() {
    flushOkOut_ = rspValidOut_ = mergedOut_ = memReqValidOut_ = false;
    flush_ok.write(false);
    dcRsp_valid.write(false);
    dc_merged.write(false);
    dcRsp_idx.write(0);
    dcRsp_lane.write(0);
    mem_reqValid.write(false);
    mem_reqWrite.write(false);
    mem_reqIdx.write(0);
    mem_reqAddr.write(0);
    for (unsigned w = 0; w < LINE_WORDS; ++w) {
        dcRsp_data[w].write(0);
        mem_reqByteEn[w].write(0);
        mem_reqData[w].write(0);
    }
    for (auto& set : lineTable)
        for (auto& line : set) line.state = LINE_INVALID;
    for (unsigned m = 0; m < MSHR_ENTRY; ++m) mshrTable[m].state = MSHR_FREE;
    toSendSet_ = readySet_ = busySet_ = 0;
    zeroFills_ = 0;
    dcState_ = DC_IDLE;
    DC_state.write(DC_IDLE);
    mshrPtr = 0;
    std::memset(replPtr, 0, sizeof(replPtr));
    flushDone = false;
    flushSet = 0;
    flushWay = 0;
    isHit = canMerge = canAllocate = hitOnFill_ = false;
    mergeAtFill = false;
}
