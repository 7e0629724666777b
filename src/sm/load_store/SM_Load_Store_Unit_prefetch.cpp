// Load-address prefetcher of the load/store unit: it learns, per load PC, the
// lane pattern and the warp, workgroup and iteration strides of the loads
// the unit takes, predicts the lines of warps that have not reached the load
// yet, hands one line per spare data-cache cycle to the request step, and
// reports per warp whether its lines are prefetched.
//
// The queue and history are plain arrays updated in place within the clock
// step. Each rule below reads an entry's values before it writes them, and
// the one value another step writes earlier in the same clock step (the
// line choice's curAddr and nextLine) is held back until the step ends, so
// every rule sees the state from before the edge.
#include <cstring>
#include <iostream>

#include "common/general_function.h"
#include "common/general_module.h"
#include "sm/load_store/SM_Load_Store_Unit.h"

namespace {

// Forward distance from b to a on a ring of n positions (a, b < n).
inline uint64_t ringDist(unsigned a, unsigned b, unsigned n) { return a >= b ? a - b : a + n - b; }

inline unsigned lowestBit(uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }

}  // namespace

void SM_Load_Store_Unit::setWarpState(prefetchQueue& e, unsigned v, unsigned s) {
    const uint64_t bit = uint64_t(1) << v;
    e.wsLo = (s & 1) ? e.wsLo | bit : e.wsLo & ~bit;
    e.wsHi = (s & 2) ? e.wsHi | bit : e.wsHi & ~bit;
}

uint64_t SM_Load_Store_Unit::predictPQAddr(const prefetchQueue& e, unsigned v, unsigned l) const {
    uint64_t a = e.baseAddr + ringDist(v, e.baseWarp, WARPS) * e.warpStride +
                 ringDist(wgSlot_[v], wgSlot_[e.baseWarp], WG_SLOTS) * e.wgStride;
    for (unsigned k = 0; k < 5; ++k)
        if ((l >> k) & 1) a += e.pat.delta[k];
    return a & 0xFFFFFFFFull;
}

uint64_t SM_Load_Store_Unit::predictPQAddr(unsigned entry, unsigned v, unsigned l) const {
    return predictPQAddr(PQueue[entry], v, l);
}

uint64_t SM_Load_Store_Unit::predictHTAddr(unsigned slot, unsigned v) const {
    const historyTable& h = HTable[slot];
    const uint64_t a = h.baseAddr + ringDist(v, h.baseWarp, WARPS) * h.warpStride +
                       ringDist(wgSlot_[v], wgSlot_[h.baseWarp], WG_SLOTS) * h.wgStride;
    return a & 0xFFFFFFFFull;
}

// Lane pattern of a load: delta k is measured on the first group of 2^(k+1)
// lanes with an active lane in each half (each lane corrected by the deltas
// already known); the deltas past the last measured one double each step.
unsigned SM_Load_Store_Unit::getLoadPattern(uint32_t mask, const uint64_t* addresses) {
    uint32_t d[5] = {0, 0, 0, 0, 0};
    auto correction = [&d](unsigned offset, unsigned k) {
        uint32_t c = 0;
        for (unsigned j = 0; j < k; ++j)
            if ((offset >> j) & 1) c += d[j];
        return c;
    };
    unsigned level = 5;
    for (unsigned k = 0; k < 5; ++k) {
        const unsigned half = 1u << k;
        const uint32_t halfMask = static_cast<uint32_t>((uint64_t(1) << half) - 1);
        bool found = false;
        for (unsigned g = 0; g < LANES && !found; g += 2 * half) {
            const uint32_t lower = (mask >> g) & halfMask;
            const uint32_t upper = (mask >> (g + half)) & halfMask;
            if (lower == 0 || upper == 0) continue;
            const unsigned a = lowestBit(lower);
            const unsigned b = lowestBit(upper);
            const uint32_t hi = static_cast<uint32_t>(addresses[g + half + b]) - correction(b, k);
            const uint32_t lo = static_cast<uint32_t>(addresses[g + a]) - correction(a, k);
            d[k] = hi - lo;
            found = true;
        }
        if (!found) {
            level = k;
            for (unsigned j = k; j < 5 && k > 0; ++j) d[j] = d[k - 1] << (j - k + 1);
            break;
        }
    }
    std::memcpy(loadDelta, d, sizeof(d));
    return level;
}

void SM_Load_Store_Unit::updatePQueue(bool training) {
    const prefetchQueue& head = PQueue[0];
    const uint8_t headState = head.state, headRr = head.rrWarp;
    const uint64_t headLo = head.wsLo, headHi = head.wsHi;
    retiredThisStep = false;

    if (allInvalid()) {
        if (pqCount != 0 || htHasIter0) endOfWork();
    } else if (training) {
        trainLoad();
    } else if (PQueue[0].state != 0 && pqDirty) {
        pqDirty = maintain();
    }

    // The line choice made by this step's request stage lands now, unless a
    // retirement moved the entries (the moved copies win).
    if (selPending) {
        if (!retiredThisStep) {
            PQueue[selEntry].curAddr = selCurAddr;
            if (selNextWrite) PQueue[selEntry].nextLine = selNextLine;
            pqDirty = true;
        }
        selPending = false;
    }

    if (head.state != headState || head.rrWarp != headRr || head.wsLo != headLo ||
        head.wsHi != headHi)
        headVersion.write(++headVersionNext);
}

// No live warp: the queue empties and history without an iteration stride
// is marked as giving none.
void SM_Load_Store_Unit::endOfWork() {
    const sc_core::sc_time now = sc_core::sc_time_stamp();
    const bool debug = SM_ID == 4 && now >= debugStart && now < debugEnd;
    for (unsigned i = 0; i < pqCount; ++i) {
        prefetchQueue& e = PQueue[i];
        if (e.state == 0 && e.iterState == 0) continue;
        if (debug) {
            std::cout << diagnosticTime() << " [DEBUG] (LSU" << SM_ID << "): all warp done but PQueue["
                      << i << "]: " << unsigned(e.state) << ", warpStatus = ";
            for (unsigned v = WARPS; v-- > 0;) std::cout << warpState(e, v);
            std::cout << "." << std::endl;
        }
        e.state = 0;
        e.iterState = 0;
    }
    pqCount = 0;
    if (htHasIter0) {
        for (unsigned h = 0; h < HT_ENTRIES; ++h)
            if (HTable[h].state != 0 && HTable[h].iterState == 0) HTable[h].iterState = 1;
        htHasIter0 = false;
    }
    pqDirty = true;
}

// Warp states of an entry filled on a warp's arrival: the warp has executed
// the load; of the four warps after it, the live ones that the source state
// lets predict are to be prefetched, the other live ones keep what the slot
// held; every other warp has none.
void SM_Load_Store_Unit::arrivalMarking(prefetchQueue& e, unsigned w, unsigned s) {
    uint64_t keep = 0, toPrefetch = 0;
    for (unsigned d = 1; d <= 4; ++d) {
        const unsigned v = (w + d) % WARPS;
        if (!((liveMask_ >> v) & 1)) continue;
        if (s == 3 || (s == 2 && wgSlot_[v] == wgSlot_[w]))
            toPrefetch |= uint64_t(1) << v;
        else
            keep |= uint64_t(1) << v;
    }
    const uint64_t self = uint64_t(1) << w;
    e.wsLo = (e.wsLo & keep) | toPrefetch | self;
    e.wsHi = (e.wsHi & keep) | self;
}

void SM_Load_Store_Unit::trainLoad() {
    const unsigned w = OC_LSU_warp.read().to_uint();
    const uint64_t pc = OC_LSU_PC.read().to_uint64();
    const uint32_t tmask = takenMask;
    const unsigned level = getLoadPattern(tmask, laneSum);
    uint64_t base = 0;
    if (tmask != 0) {
        const unsigned f = lowestBit(tmask);
        base = laneSum[f];
        for (unsigned k = 0; k < 5; ++k)
            if ((f >> k) & 1) base -= uint64_t(loadDelta[k]);
    }
    pqDirty = true;

    // 1. An entry of this PC that the warp has not executed yet.
    for (unsigned i = 0; i < pqCount; ++i) {
        if (PQueue[i].PC == pc && warpState(PQueue[i], w) != 3) {
            updateEntry(i, w, level, base);
            return;
        }
    }
    auto fillCommon = [&](prefetchQueue& s, unsigned state, uint64_t warpStride, uint64_t wgStride) {
        s.state = static_cast<uint8_t>(state);
        s.PC = pc;
        s.baseWarp = s.rrWarp = static_cast<uint8_t>(w);
        s.mask = tmask;
        s.pat.level = static_cast<uint8_t>(level);
        std::memcpy(s.pat.delta, loadDelta, sizeof(loadDelta));
        s.baseAddr = base;
        s.curAddr = s.nextLine = 0;
        s.warpStride = warpStride;
        s.wgStride = wgStride;
    };
    // 2. The warp has executed every entry of this PC: the next iteration.
    for (unsigned j = pqCount; j-- > 0;) {
        if (PQueue[j].PC != pc) continue;
        if (pqCount == PQ_ENTRIES) return;
        prefetchQueue& src = PQueue[j];
        prefetchQueue& s = PQueue[pqCount++];
        const uint64_t pred = predictPQAddr(src, w, 0);
        fillCommon(s, src.state, src.warpStride, src.wgStride);
        arrivalMarking(s, w, src.state);
        if (src.iterState == 3) {
            src.iterState = 2;
            s.iterState = 3;
            s.iterStride = src.iterStride;
        } else if (src.iterState == 0) {
            s.iterState = 3;
            s.iterStride = base - pred;
        } else {
            s.iterState = 0;
            s.iterStride = 0;
        }
        return;
    }
    // 3. A retired entry of this PC seeds a new one.
    for (unsigned h = 0; h < HT_ENTRIES; ++h) {
        const historyTable& ht = HTable[h];
        if (ht.state == 0 || ht.PC != pc) continue;
        if (pqCount == PQ_ENTRIES) return;
        prefetchQueue& s = PQueue[pqCount++];
        fillCommon(s, ht.state, ht.warpStride, ht.wgStride);
        arrivalMarking(s, w, ht.state);
        if (ht.iterState == 2) {
            s.iterState = 3;
            s.iterStride = ht.iterStride;
        } else if (ht.iterState == 0) {
            s.iterState = 3;
            s.iterStride = base - predictHTAddr(h, w);
        } else {
            s.iterState = 0;
            s.iterStride = 0;
        }
        return;
    }
    // 4. A load never seen: a new entry.
    if (pqCount < PQ_ENTRIES) {
        prefetchQueue& s = PQueue[pqCount++];
        fillCommon(s, 1, 0, 0);
        s.iterState = 0;
        s.iterStride = 0;
        s.wsLo = s.wsHi = uint64_t(1) << w;
        return;
    }
    // 5. No room.
    err() << "): warp = " << w << " arrived but no empty PQueue, PC = " << (pc & 0xFFFFFFFFull)
          << ", mask = " << tmask << "." << std::endl;
}

// A warp arrives at a load that the entry tracks: widen the lane model,
// learn the warp or workgroup stride, or rebase, then mark the warps ahead.
void SM_Load_Store_Unit::updateEntry(unsigned i, unsigned w, unsigned level, uint64_t base) {
    const prefetchQueue old = PQueue[i];
    prefetchQueue& e = PQueue[i];
    const uint32_t tmask = takenMask;
    const uint64_t pred = predictPQAddr(old, w, 0);
    unsigned changed = 0;
    const uint32_t newLanes = tmask & ~old.mask;
    const uint32_t common = tmask & old.mask;
    const unsigned l = common ? lowestBit(common) : 0;

    if (newLanes) {
        if (level > old.pat.level) {
            e.pat.level = static_cast<uint8_t>(level);
            std::memcpy(e.pat.delta, loadDelta, sizeof(loadDelta));
        }
        e.mask = old.mask | tmask;
        const uint64_t pc32 = old.PC & 0xFFFFFFFFull;
        if (common) {
            if (laneSum[l] - predictPQAddr(old, old.baseWarp, l) != base - old.baseAddr)
                err() << "): warp = " << w << " find PQueue[" << i << "]: s1t" << unsigned(old.iterState)
                      << ", you don't want to see this, PC = " << pc32 << ", mask = " << tmask << "."
                      << std::endl;
        } else {
            err() << "): warp = " << w << " find PQueue[" << i << "]: s1t" << unsigned(old.iterState)
                  << ", you don't want to see this too, PC = " << pc32 << ", mask = " << tmask << "."
                  << std::endl;
        }
    }

    if (base < old.baseAddr) {
        e.baseWarp = static_cast<uint8_t>(w);
        e.baseAddr = base;
    } else if (old.state == 1) {
        if (w != old.baseWarp && wgSlot_[w] == wgSlot_[old.baseWarp]) {
            const uint64_t d = ringDist(w, old.baseWarp, WARPS);
            uint64_t q = 0;
            if (!newLanes)
                q = (base - old.baseAddr) / d;
            else if (common)
                q = (laneSum[l] - predictPQAddr(old, old.baseWarp, l)) / d;
            e.state = 2;
            e.warpStride = q;
            changed = 1;
        }
    } else if (old.state == 2) {
        if (wgSlot_[w] != wgSlot_[old.baseWarp]) {
            const uint64_t diff = base < pred ? pred - base : base - pred;
            const uint64_t q = diff / ringDist(wgSlot_[w], wgSlot_[old.baseWarp], WG_SLOTS);
            e.wgStride = base < pred ? uint64_t(0) - q : q;
            e.state = 3;
            changed = 1;
        }
    } else if (old.state == 3 && base != pred) {
        e.iterState = 1;
        e.baseWarp = static_cast<uint8_t>(w);
        e.baseAddr = base;
    }

    // Marking: the warp has executed the load; the live warps just after it
    // with no state yet are to be prefetched when the strides predict them.
    const unsigned s = old.state + changed;
    setWarpState(e, w, 3);
    for (unsigned d = 1; d <= 4; ++d) {
        const unsigned v = (w + d) % WARPS;
        if (!((liveMask_ >> v) & 1) || warpState(old, v) != 0) continue;
        if (s == 3 || (s == 2 && wgSlot_[v] == wgSlot_[w])) setWarpState(e, v, 1);
    }
    e.rrWarp = static_cast<uint8_t>(w);
}

// The copy of entry src for the next loop iteration, written into the empty
// index dst.
void SM_Load_Store_Unit::nextIterationCopy(const prefetchQueue& src, unsigned dst) {
    prefetchQueue& d = PQueue[dst];
    d.state = src.state;
    d.iterState = 3;
    d.PC = src.PC;
    d.baseWarp = src.baseWarp;
    d.rrWarp = src.baseWarp;
    d.mask = src.mask;
    d.pat = src.pat;
    d.warpStride = src.warpStride;
    d.wgStride = src.wgStride;
    d.iterStride = src.iterStride;
    d.baseAddr = src.baseAddr + src.iterStride;
    d.curAddr = d.nextLine = 0;
    uint64_t keep = 0, toPrefetch = 0;
    for (unsigned k = 0; k <= 3; ++k) {
        const unsigned v = (src.baseWarp + k) % WARPS;
        if (!((liveMask_ >> v) & 1)) continue;
        if (src.state == 3 || (src.state == 2 && wgSlot_[v] == wgSlot_[src.baseWarp]))
            toPrefetch |= uint64_t(1) << v;
        else
            keep |= uint64_t(1) << v;
    }
    d.wsLo = (d.wsLo & keep) | toPrefetch;
    d.wsHi = d.wsHi & keep;
}

void SM_Load_Store_Unit::clearEntry(unsigned i) {
    PQueue[i].state = 0;
    PQueue[i].iterState = 0;
    PQueue[i].wsLo = PQueue[i].wsHi = 0;
}

// Queue upkeep in a cycle without training: retire the head once every
// live warp has executed it, mark walked warps as prefetched, and issue
// next-iteration entries ahead of the warps. Returns whether anything
// changed.
bool SM_Load_Store_Unit::maintain() {
    bool changed = false;
    const uint64_t live = liveMask_;
    unsigned first = 0;  // index of the first entry to keep up
    unsigned last = pqCount;

    const prefetchQueue& head = PQueue[0];
    if ((live & ~(head.wsLo & head.wsHi)) == 0) {
        const prefetchQueue oldHead = head;
        unsigned slot = HT_ENTRIES;
        for (unsigned h = 0; h < HT_ENTRIES; ++h) {
            if (HTable[h].state != 0 && HTable[h].PC == oldHead.PC) {
                slot = h;
                break;
            }
        }
        if (slot == HT_ENTRIES) {
            slot = htPtr;
            htPtr = (htPtr + 1) % HT_ENTRIES;
        }
        historyTable& ht = HTable[slot];
        ht.state = oldHead.state;
        ht.PC = oldHead.PC;
        ht.baseWarp = oldHead.baseWarp;
        ht.baseAddr = oldHead.baseAddr;
        ht.warpStride = oldHead.warpStride;
        ht.wgStride = oldHead.wgStride;
        ht.iterStride = oldHead.iterStride;
        ht.iterState = oldHead.iterState == 3 ? 2 : oldHead.iterState;
        if (ht.state != 0 && ht.iterState == 0) htHasIter0 = true;

        for (unsigned i = 0; i + 1 < pqCount; ++i) PQueue[i] = PQueue[i + 1];
        for (unsigned i = pqCount - 1; i < PQ_ENTRIES; ++i) clearEntry(i);
        --pqCount;
        last = pqCount;
        if (oldHead.iterState == 3) nextIterationCopy(oldHead, pqCount++);
        retiredThisStep = true;
        changed = true;
    }

    for (unsigned i = first; i < last; ++i) {
        prefetchQueue& e = PQueue[i];
        // Warps whose walk has requested every line of theirs.
        uint64_t toPrefetched = 0;
        for (uint64_t walking = e.wsLo & ~e.wsHi; walking; walking &= walking - 1) {
            const unsigned v = lowestBit(walking);
            if (predictPQAddr(e, v, 0) != e.curAddr) continue;
            bool more = false;
            for (uint32_t m = e.mask; m && !more; m &= m - 1)
                more = predictPQAddr(e, v, lowestBit(m)) >= e.nextLine;
            if (!more) toPrefetched |= uint64_t(1) << v;
        }
        const bool ahead = e.iterState == 3 && (live & ~e.wsHi) == 0 && (e.wsLo & e.wsHi) != 0 &&
                           pqCount < PQ_ENTRIES;
        if (toPrefetched) {
            e.wsHi |= toPrefetched;
            e.wsLo &= ~toPrefetched;
            changed = true;
        }
        if (ahead) {
            e.iterState = 2;
            nextIterationCopy(e, pqCount++);
            changed = true;
        }
    }
    return changed;
}

// The next line to prefetch: the lowest entry with a warp to prefetch, the
// warp found round robin from the entry's last arrival, and its lowest
// predicted line not yet requested.
bool SM_Load_Store_Unit::selectPrefetchLine(uint64_t& line) {
    if (PQueue[0].state == 0) return false;
    unsigned e = 0;
    while (e < pqCount && (PQueue[e].wsLo & ~PQueue[e].wsHi) == 0) ++e;
    if (e == pqCount) return false;
    const prefetchQueue& q = PQueue[e];
    const uint64_t walking = q.wsLo & ~q.wsHi;
    bool flags[WARPS];
    for (unsigned v = 0; v < WARPS; ++v) flags[v] = (walking >> v) & 1;
    unsigned v = 0;
    roundRobin(v, flags, q.rrWarp, WARPS);

    auto lowestFrom = [&](uint64_t floor) {
        uint64_t m = ~uint64_t(0);
        for (uint32_t lanes = q.mask; lanes; lanes &= lanes - 1) {
            const uint64_t p = predictPQAddr(q, v, lowestBit(lanes));
            if (p >= floor && p < m) m = p;
        }
        return m;
    };
    const uint64_t p0 = predictPQAddr(q, v, 0);
    uint64_t m;
    selCurAddr = q.curAddr;
    if (p0 == q.curAddr) {
        m = lowestFrom(q.nextLine);
    } else {
        selCurAddr = p0;
        if (p0 < q.nextLine && q.nextLine <= predictPQAddr(q, v, 31))
            m = q.nextLine;
        else
            m = lowestFrom(0);
    }
    line = m & ~uint64_t(127);
    selNextWrite = m != ~uint64_t(0);
    selNextLine = line + 128;
    selEntry = e;
    selPending = true;
    return true;
}

void SM_Load_Store_Unit::method_liveWarps() {
    uint64_t live = 0;
    for (unsigned v = 0; v < WARPS; ++v) {
        if (warp_valid[v].read()) live |= uint64_t(1) << v;
        wgSlot_[v] = static_cast<uint8_t>(warp_WGslot[v].read().to_uint());
    }
    liveMask_ = live;
    pqDirty = true;
    if (liveSig.read() != live) liveSig.write(live);
}

// Prefetch status of the head entry for the fetch unit and the scheduler.
void SM_Load_Store_Unit::method_warpStatus() {
    const prefetchQueue& head = PQueue[0];
    bool valid = false;
    unsigned warp = oldest_warpID.read().to_uint();
    uint64_t lo = 0, hi = 0;
    if (head.state != 0) {
        lo = head.wsLo;
        hi = head.wsHi;
        const uint64_t waiting = liveMask_ & ~(lo & hi);
        if (waiting) {
            bool flags[WARPS];
            for (unsigned v = 0; v < WARPS; ++v) flags[v] = (waiting >> v) & 1;
            unsigned v = 0;
            roundRobin(v, flags, head.rrWarp, WARPS);
            valid = true;
            warp = v;
        }
    }
    if (valid != pfValidOut) {
        PF_valid.write(valid);
        pfValidOut = valid;
    }
    if (warp != pfWarpOut) {
        PF_warp.write(warp);
        pfWarpOut = warp;
    }
    for (uint64_t diff = (lo ^ pfLoOut) | (hi ^ pfHiOut); diff; diff &= diff - 1) {
        const unsigned v = lowestBit(diff);
        PF_warpStatus[v].write(static_cast<unsigned>(((hi >> v) & 1) << 1 | ((lo >> v) & 1)));
    }
    pfLoOut = lo;
    pfHiOut = hi;
}
