/*
 * The instruction cache looks up the fetch unit's requested address in a two-way, 128-set store of
 * eight-word lines and presents the matching line on IC_addr and IC_data. On a miss it fills one
 * line in four beats of two words each from the instruction channel. A combinational method drives
 * IC_busy from the state signal. The clocked method steps IDLE to CHECK and back to IDLE on a hit,
 * or CHECK, MISS, FILLED, IDLE on a miss; a refused address skips MISS. A change in the code-write
 * generation drops every line while in IDLE.
 */
#include "sm/front_end/SM_Instruction_Cache.h"

#include <cstring>
#include <iostream>
#include <string>

#include "common/general_function.h"
#include "common/general_module.h"
#include "sm/front_end/Code_Write_Generation.h"

SM_Instruction_Cache::SM_Instruction_Cache(sc_core::sc_module_name name)
    : sc_core::sc_module(name) {
    std::memset(cacheLineEntry, 0, sizeof(cacheLineEntry));
    std::memset(IC_LRU, 0, sizeof(IC_LRU));
    SC_METHOD(method_instWait);
    sensitive << IC_state << IF_req << IC_hit;
    SC_METHOD(thread_instCache);
    sensitive << clk.pos() << rst.pos();
}

void SM_Instruction_Cache::method_instWait() {
    bool busy = false;
    switch (IC_state.read().to_uint()) {
    // Busy as soon as a request appears, so the fetch unit leaves its request on the wires until
    // the lookup has resolved.
    case IC_IDLE: busy = IF_req.read(); break;
    case IC_CHECK: busy = !IC_hit.read(); break;
    case IC_MISS: busy = true; break;
    default: busy = false; break;
    }
    IC_busy.write(busy);
}

void SM_Instruction_Cache::thread_instCache() {
    // The first activation, before the first edge, starts from reset.
    if (!started_) {
        started_ = true;
        resetAll();
        return;
    }
    if (rst.read()) {
        resetAll();
        return;
    }
    switch (IC_state.read().to_uint()) {
    case IC_IDLE:
        // Runs before checkHit, so a lookup at this edge cannot hit a line that was cached before
        // the host's latest code write.
        checkCodeWrites();
        if (IF_req.read()) {
            IC_state.write(IC_CHECK);
            checkHit();
        }
        break;
    case IC_CHECK:
        // IC_hit is a signal: checkHit writes it at the IDLE edge, and it is read here at the next
        // edge.
        if (IC_hit.read()) {
            IC_state.write(IC_IDLE);
            IC_hit.write(false);
        } else if (refused_) {
            // Nothing to wait for: free the fetch unit to ask again.
            refused_ = false;
            IC_state.write(IC_FILLED);
        } else {
            IC_state.write(IC_MISS);
            // The fill request raised by checkHit is dropped after one edge; beats then arrive on
            // inst_respValid.
            reqValidOut_ = false;
            inst_reqValid.write(false);
        }
        break;
    case IC_MISS:
        if (inst_respValid.read()) {
            // Taken before updateCacheLine advances the counter: beats 0 to 3 write words 0-1,
            // 2-3, 4-5 and 6-7, and only the fourth presents the line.
            const bool lastBeat = IC_fillCnt == 3;
            updateCacheLine();
            if (lastBeat) {
                IC_state.write(IC_FILLED);
                updateOutput();
            }
        }
        break;
    default:
        IC_state.write(IC_IDLE);
        break;
    }
}

void SM_Instruction_Cache::checkCodeWrites() {
    const uint64_t generation =
        sm_code::systemWindowWriteGeneration.load(std::memory_order_acquire);
    if (generation == seenGeneration_) return;
    seenGeneration_ = generation;
    for (unsigned w = 0; w < L1_CACHE_WAY; ++w)
        for (unsigned s = 0; s < L1_CACHE_INDEX_NUMBER; ++s) cacheLineEntry[w][s].valid = false;
    // The presented line may be stale too: withdraw it, so that no word of
    // it is fetched before the line has been read again.
    if (icValidOut_) {
        icValidOut_ = false;
        IC_valid.write(false);
    }
}

void SM_Instruction_Cache::checkHit() {
    const uint64_t addr = IF_reqAddr.read().to_uint64();
    // Bits 6 to 12 select the set and the bits from 13 up form the tag; for example, 0x2040 gives
    // set 1 and tag 1.
    const uint64_t tag = tagOf(addr);
    const unsigned set = setOf(addr);
    bool hits[L1_CACHE_WAY];
    for (unsigned w = 0; w < L1_CACHE_WAY; ++w)
        hits[w] = cacheLineEntry[w][set].valid && cacheLineEntry[w][set].tag == tag;
    unsigned way = 0;
    if (encoder(way, hits, L1_CACHE_WAY)) {
        IC_hit.write(true);
        if (!icValidOut_) {
            icValidOut_ = true;
            IC_valid.write(true);
        }
        IC_addr.write(addr);
        for (unsigned i = 0; i < L1_CACHE_LINE_SIZE; ++i)
            IC_data[i].write(cacheLineEntry[way][set].data[i]);
        return;
    }
    IC_hit.write(false);
    if (addr < kCodeLimit) {
        reqValidOut_ = true;
        inst_reqValid.write(true);
        inst_reqAddr.write(addr);
        inst_reqLen.write(4);
        return;
    }
    // No fill can come for an address outside the system window. The
    // fetch unit may ask for it again and again: report it once.
    refused_ = true;
    // Reported once per distinct address, however often the same address is asked for again.
    if (!refusalReported_ || refusedAddr_ != addr) {
        refusalReported_ = true;
        refusedAddr_ = addr;
        std::cout << diagnosticTime() << " [ERROR] (IC" << SM_ID
                  << "): illegal req addr = " << IF_reqAddr.read() << std::endl;
    }
}

void SM_Instruction_Cache::updateCacheLine() {
    // IF_reqAddr stays put during the fill, because the fetch unit sends no new request while
    // IC_busy is high.
    const unsigned set = setOf(IF_reqAddr.read().to_uint64());
    // The victim is the way IC_LRU names for the set, whatever its valid bit. updateOutput later
    // validates and tags it and points IC_LRU at the other way, so the two ways take fills in
    // turn.
    cacheLine& line = cacheLineEntry[IC_LRU[set]][set];
    line.data[2 * IC_fillCnt] = inst_respData[0].read().to_uint64();
    line.data[2 * IC_fillCnt + 1] = inst_respData[1].read().to_uint64();
    // The mask wraps the counter back to 0 after the fourth beat, ready for the next miss.
    IC_fillCnt = (IC_fillCnt + 1) & 3;
}

void SM_Instruction_Cache::updateOutput() {
    const uint64_t addr = IF_reqAddr.read().to_uint64();
    const unsigned set = setOf(addr);
    const unsigned v = IC_LRU[set];
    cacheLine& line = cacheLineEntry[v][set];
    if (!icValidOut_) {
        icValidOut_ = true;
        IC_valid.write(true);
    }
    IC_addr.write(addr);
    for (unsigned i = 0; i < L1_CACHE_LINE_SIZE; ++i) IC_data[i].write(line.data[i]);
    line.valid = true;
    line.tag = tagOf(addr);
    IC_LRU[set] = static_cast<uint8_t>(1 - v);
}

void SM_Instruction_Cache::resetAll() {
    icValidOut_ = false;
    reqValidOut_ = false;
    IC_valid.write(false);
    IC_addr.write(0);
    for (unsigned i = 0; i < L1_CACHE_LINE_SIZE; ++i) IC_data[i].write(0);
    inst_reqValid.write(false);
    inst_reqAddr.write(0);
    inst_reqLen.write(0);
    std::memset(cacheLineEntry, 0, sizeof(cacheLineEntry));
    IC_state.write(IC_IDLE);
    IC_hit.write(false);
    std::memset(IC_LRU, 0, sizeof(IC_LRU));
    IC_fillCnt = 0;
    refused_ = false;
    refusalReported_ = false;
    refusedAddr_ = 0;
    // Adopting the current generation keeps writes made before reset from dropping lines again at
    // the first IDLE edge.
    seenGeneration_ = sm_code::systemWindowWriteGeneration.load(std::memory_order_acquire);
}
