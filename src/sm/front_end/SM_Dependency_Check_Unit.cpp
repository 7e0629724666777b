#include "sm/front_end/SM_Dependency_Check_Unit.h"

#include "common/general_module.h"
#include "sm/decoder/Instruction_Encoding.h"

namespace {

// Register-initialisation kinds of the warp-start sequence: 15 starts one
// warp; 0 is the first workgroup-level write, presented once every warp of
// the workgroup has been started.
constexpr unsigned kKindWarpStart = 15;
constexpr unsigned kKindFirstWGWrite = 0;

bool isControl(unsigned op) {
    return op == isa::OP_BRA || op == isa::OP_BARRIER || op == isa::OP_EXIT;
}

// Sets or tests register r of class c (1 condition, 2 Sreg, 3 Dreg) in a set
// of maps. Condition-register numbers select a register modulo 8.
struct RegMaps {
    uint8_t c = 0;
    uint64_t s[2] = {};
    uint64_t d[2] = {};

    void set(unsigned cls, unsigned r) {
        switch (cls) {
        case 1: c |= uint8_t(1u << (r & 7u)); break;
        case 2: s[(r >> 6) & 1u] |= uint64_t{1} << (r & 63u); break;
        case 3: d[(r >> 6) & 1u] |= uint64_t{1} << (r & 63u); break;
        default: break;
        }
    }
    bool test(unsigned cls, unsigned r) const {
        switch (cls) {
        case 1: return (c >> (r & 7u)) & 1u;
        case 2: return (s[(r >> 6) & 1u] >> (r & 63u)) & 1u;
        case 3: return (d[(r >> 6) & 1u] >> (r & 63u)) & 1u;
        default: return false;
        }
    }
};
}  // namespace

SM_Dependency_Check_Unit::SM_Dependency_Check_Unit(sc_core::sc_module_name name)
    : sc_core::sc_module(name), tableChanged_("tableChanged") {}

// The processes are made once the SM has said whether the queries are
// announced.
void SM_Dependency_Check_Unit::before_end_of_elaboration() {
    // IS_condMode and IS_condReg are bound but not read: the issued
    // instruction's predicate is covered by the arbitrator's pending reads.
    // The issued bundle's other fields count only while IS_valid is 1, and
    // they change only at an edge: one at which IS_valid rises (its own
    // change wakes the check) or one that follows an issue, which the table
    // records and announces with tableChanged_. So IS_valid and the table
    // event cover them.
    SC_METHOD(method_checkDepen);
    sensitive << tableChanged_ << IS_valid;
    if (queries_.claimed()) {
        sensitive << queries_.event();
    } else {
        for (unsigned w = 0; w < kWarps; ++w) {
            sensitive << IB_depInfo[w] << IB_depRegs[w] << RA_srcUsedC[w];
            for (unsigned k = 0; k < 2; ++k) sensitive << RA_srcUsedS[w][k] << RA_srcUsedD[w][k];
        }
    }

    SC_METHOD(thread_updateDTable);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

void SM_Dependency_Check_Unit::end_of_elaboration() {
    sm_ports::attachView(depInfo_, IB_depInfo);
    sm_ports::attachView(depRegs_, IB_depRegs);
    sm_ports::attachView(usedC_, RA_srcUsedC);
    sm_ports::attachView(usedS_, RA_srcUsedS);
    sm_ports::attachView(usedD_, RA_srcUsedD);
}

// ---------------------------------------------------------------- check

bool SM_Dependency_Check_Unit::headReady(unsigned w, bool fold) {
    const uint32_t info = depInfo_[w]->to_uint();
    if (!((info >> 28) & 1u)) return false;

    const dependencyTable& e = DTable[w];
    // The instruction issued at the last edge is not in the table yet.
    const bool ctrl = e.ctrlPending || (fold && isControl(IS_opcode.read().to_uint()));
    if (!((validMask_ >> w) & 1u) || ctrl || ((atBarrierMask_ >> w) & 1u)) return false;

    // A control instruction waits until every earlier one has completed.
    if (isControl((info >> 16) & 0xFFu)) return uint64_t{e.inflight} + (fold ? 1 : 0) == 0;

    RegMaps pendW;  // writes outstanding
    pendW.c = e.pendC;
    pendW.s[0] = e.pendS[0];
    pendW.s[1] = e.pendS[1];
    pendW.d[0] = e.pendD[0];
    pendW.d[1] = e.pendD[1];
    RegMaps foldR;  // reads of the instruction on the issued bundle
    if (fold) {
        for (unsigned j = 0; j < 4; ++j) {
            foldR.set(IS_srcClass[j].read().to_uint(), IS_srcReg[j].read().to_uint());
            pendW.set(IS_dstClass[j].read().to_uint(), IS_dstReg[j].read().to_uint());
        }
    }

    // Predicate register.
    if (((info >> 27) & 1u) && pendW.test(1, (info >> 24) & 7u)) return false;

    const uint64_t regs = depRegs_[w]->to_uint64();
    for (unsigned j = 0; j < 4; ++j) {
        unsigned srcClass = (info >> (14 - 2 * j)) & 3u;
        unsigned dstClass = (info >> (6 - 2 * j)) & 3u;
        // Read after write.
        if (srcClass != 0 && pendW.test(srcClass, (regs >> (56 - 8 * j)) & 0x7Fu)) return false;
        if (dstClass == 0) continue;
        unsigned dst = (regs >> (24 - 8 * j)) & 0x7Fu;
        // Write after write.
        if (pendW.test(dstClass, dst)) return false;
        // Write after a read still outstanding in the arbitrator or on the
        // issued bundle.
        if (foldR.test(dstClass, dst)) return false;
        bool readPending = false;
        switch (dstClass) {
        case 1: readPending = (usedC_[w]->to_uint() >> (dst & 7u)) & 1u; break;
        case 2: readPending = (usedS_[w][dst >> 6]->to_uint64() >> (dst & 63u)) & 1u; break;
        default: readPending = (usedD_[w][dst >> 6]->to_uint64() >> (dst & 63u)) & 1u; break;
        }
        if (readPending) return false;
    }
    return true;
}

void SM_Dependency_Check_Unit::method_checkDepen() {
    // The inputs of an edge arrive over two delta cycles: the table and the
    // issued bundle in the first after the edge, the buffer's head queries
    // and the arbitrator's pending reads (each computed from the edge's
    // first results) in the second. Looking once, in the second, gives the
    // value the check would settle to anyway, without the passing value of
    // the first and the re-evaluations it would cause downstream.
    if (sc_core::sc_delta_count() == edgeDelta_ + 1) {
        sc_core::next_trigger(sc_core::SC_ZERO_TIME);
        return;
    }
    const bool isValid = IS_valid.read();
    const unsigned isWarp = IS_warp.read().to_uint();
    uint64_t r = 0;
    // A warp that is not live is never ready.
    for (uint64_t m = validMask_; m; m &= m - 1) {
        const unsigned w = static_cast<unsigned>(__builtin_ctzll(m));
        // A warp whose window has no instruction at its head is not ready
        // (headReady's first test, made here for the many such warps).
        if (!((depInfo_[w]->to_uint() >> 28) & 1u)) continue;
        if (headReady(w, isValid && isWarp == w)) r |= uint64_t{1} << w;
    }
    if (r != readyOut_) {
        DCU_ready.write(r);
        readyOut_ = r;
    }
}

// ---------------------------------------------------------------- table

void SM_Dependency_Check_Unit::thread_updateDTable() {
    edgeDelta_ = sc_core::sc_delta_count();
    if (rst.read()) {
        resetRegs();
        tableChanged_.notify(sc_core::SC_ZERO_TIME);
        return;
    }
    bool changed = false;
    const bool isValid = IS_valid.read();
    const bool wbLast = WB_last.read();
    const unsigned wbWarp = WB_warp.read().to_uint() % kWarps;
    const unsigned isWarp = IS_warp.read().to_uint() % kWarps;

    // Barrier arrival first: it counts the warps as they were before
    // this edge, and a warp started at this edge is never one of them.
    if (WB_barrier.read()) {
        synchronizeWG(wbWarp);
        changed = true;
    }
    if (regInit_valid.read()) {
        const unsigned kind = regInit_kind.read().to_uint();
        const unsigned w = init_warpID.read().to_uint() % kWarps;
        if (kind == kKindWarpStart) {
            initDependency(w);
            changed = true;
        } else if (kind == kKindFirstWGWrite) {
            // Every warp of the workgroup is started: its barrier may now
            // release.
            const unsigned s = warp_WGslot[w].read().to_uint();
            if (!startDone_[s]) {
                startDone_[s] = true;
                releaseBarrierIfComplete(s);
                changed = true;
            }
        }
    }
    if (isValid) {
        setDependency(isWarp);
        changed = true;
    }
    if (WB_dstClass.read().to_uint() != 0 || wbLast) {
        releaseDependency(wbWarp);
        changed = true;
    }
    // In-flight count; an issue and a completion of one warp cancel.
    if (!(isValid && wbLast && isWarp == wbWarp)) {
        if (isValid) DTable[isWarp].inflight += 1;
        // Never below zero: a completion without an issue is ignored.
        if (wbLast && DTable[wbWarp].inflight != 0) DTable[wbWarp].inflight -= 1;
    }
    if (changed) tableChanged_.notify(sc_core::SC_ZERO_TIME);
}

void SM_Dependency_Check_Unit::resetRegs() {
    validMask_ = 0;
    for (bool& d : startDone_) d = false;
}

void SM_Dependency_Check_Unit::initDependency(unsigned w) {
    dependencyTable& e = DTable[w];
    e = dependencyTable();
    const unsigned s = warp_WGslot[w].read().to_uint();
    e.WG_slot = s;
    validMask_ |= uint64_t{1} << w;
    atBarrierMask_ &= ~(uint64_t{1} << w);
    // A workgroup being started is not complete until its last warp is.
    startDone_[s] = false;
}

void SM_Dependency_Check_Unit::setDependency(unsigned w) {
    dependencyTable& e = DTable[w];
    if (isControl(IS_opcode.read().to_uint())) {
        e.ctrlPending = true;
        return;
    }
    RegMaps m;
    m.c = e.pendC;
    m.s[0] = e.pendS[0];
    m.s[1] = e.pendS[1];
    m.d[0] = e.pendD[0];
    m.d[1] = e.pendD[1];
    for (unsigned j = 0; j < 4; ++j) m.set(IS_dstClass[j].read().to_uint(), IS_dstReg[j].read().to_uint());
    e.pendC = m.c;
    e.pendS[0] = m.s[0];
    e.pendS[1] = m.s[1];
    e.pendD[0] = m.d[0];
    e.pendD[1] = m.d[1];
}

uint64_t SM_Dependency_Check_Unit::slotWarps(unsigned s) const {
    uint64_t m = 0;
    for (unsigned w = 0; w < kWarps; ++w)
        if (DTable[w].WG_slot == s) m |= uint64_t{1} << w;
    return m & validMask_;
}

void SM_Dependency_Check_Unit::synchronizeWG(unsigned w) {
    const unsigned s = DTable[w].WG_slot;
    // Live warps of the workgroup not yet at the barrier, w included.
    const uint64_t notArrived = slotWarps(s) & ~atBarrierMask_;
    const unsigned count = countOnes(sc_dt::sc_uint<64>(notArrived), kWarps).to_uint();
    if (count > 1 || !startDone_[s]) {
        // Others still to come (or still to be started): w waits.
        atBarrierMask_ |= uint64_t{1} << w;
    } else {
        // w is the last to arrive: the whole workgroup goes on.
        atBarrierMask_ &= ~slotWarps(s);
    }
}

void SM_Dependency_Check_Unit::releaseBarrierIfComplete(unsigned s) {
    if (!startDone_[s]) return;
    const uint64_t live = slotWarps(s);
    if ((live & atBarrierMask_) != 0 && (live & ~atBarrierMask_) == 0) atBarrierMask_ &= ~live;
}

void SM_Dependency_Check_Unit::releaseDependency(unsigned w) {
    dependencyTable& e = DTable[w];
    if (WB_ctrlFlow.read()) {
        if (WB_exit.read()) {
            validMask_ &= ~(uint64_t{1} << w);
            atBarrierMask_ &= ~(uint64_t{1} << w);
            // An exited warp counts as arrived: the others may now be all
            // that the barrier waits for.
            releaseBarrierIfComplete(e.WG_slot);
        } else {
            e.ctrlPending = false;
        }
        return;
    }
    const unsigned r = WB_dstReg.read().to_uint();
    switch (WB_dstClass.read().to_uint()) {
    case 1: e.pendC &= uint8_t(~(1u << (r & 7u))); break;
    case 2: e.pendS[(r >> 6) & 1u] &= ~(uint64_t{1} << (r & 63u)); break;
    case 3: e.pendD[(r >> 6) & 1u] &= ~(uint64_t{1} << (r & 63u)); break;
    default: break;
    }
}
