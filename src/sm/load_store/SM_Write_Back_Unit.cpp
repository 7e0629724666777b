#include "sm/load_store/SM_Write_Back_Unit.h"

#include <cstring>

#include "common/general_module.h"

SM_Write_Back_Unit::SM_Write_Back_Unit(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    std::memset(ring, 0, sizeof(ring));
    std::memset(slotValid, 0, sizeof(slotValid));
    SC_METHOD(method_waitOut);
    sensitive << EXE_WB_valid[0] << EXE_WB_valid[1] << LSU_WB_valid << tail << ringChanged_;
    for (unsigned k = 0; k < DST_SLOTS; ++k)
        sensitive << EXE_WB_dstClass[0][k] << EXE_WB_dstClass[1][k] << LSU_WB_dstClass[k];
    SC_METHOD(thread_writeBuffer);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

void SM_Write_Back_Unit::end_of_elaboration() {
    sm_ports::attachView(exeData_[0], EXE_WB_data[0]);
    sm_ports::attachView(exeData_[1], EXE_WB_data[1]);
    sm_ports::attachView(lsuData_, LSU_WB_data);
    data_.attach(WB_data);
}

void SM_Write_Back_Unit::computeDemand(bool& exeStall, bool& lsuStall) {
    // Slot 0 of a result counts whatever its class; slots 1 to 3 only with
    // a register to write. Bit 4s + k: slot k of source s (load/store, set
    // 1, set 0).
    const bool lsu = LSU_WB_valid.read();
    const bool exe1 = EXE_WB_valid[1].read();
    const bool exe0 = EXE_WB_valid[0].read();
    uint32_t flags = (lsu ? 0x1u : 0u) | (exe1 ? 0x10u : 0u) | (exe0 ? 0x100u : 0u);
    for (unsigned k = 1; k < DST_SLOTS; ++k) {
        if (lsu && LSU_WB_dstClass[k].read() != 0) flags |= 1u << k;
        if (exe1 && EXE_WB_dstClass[1][k].read() != 0) flags |= 1u << (4 + k);
        if (exe0 && EXE_WB_dstClass[0][k].read() != 0) flags |= 1u << (8 + k);
    }
    const unsigned c4 = static_cast<unsigned>(__builtin_popcount(flags & 0xFu));
    const unsigned c8 = static_cast<unsigned>(__builtin_popcount(flags & 0xFFu));
    const unsigned c12 = static_cast<unsigned>(__builtin_popcount(flags));
    const unsigned t = tail_;
    LSUstart = t;
    LSUcount = c4;
    EXE1start = (t + c4) % WB_RING_ENTRY;
    EXE1count = c8 - c4;
    EXE0start = (t + c8) % WB_RING_ENTRY;
    EXE0count = c12 - c8;
    // The free slots form one run from `tail`: testing the last slot a
    // source needs tests them all. The load/store result is counted first,
    // so it may be taken alone while the execution unit waits.
    exeStall = (exe0 || exe1) && slotValid[(t + c12 + WB_RING_ENTRY - 1) % WB_RING_ENTRY];
    lsuStall = lsu && slotValid[(LSUstart + LSUcount + WB_RING_ENTRY - 1) % WB_RING_ENTRY];
}

void SM_Write_Back_Unit::method_waitOut() {
    bool exeStall = false, lsuStall = false;
    computeDemand(exeStall, lsuStall);
    if (exeStall != exeStallOut_) {
        exeStallOut_ = exeStall;
        WB_EXEstall.write(exeStall);
    }
    if (lsuStall != lsuStallOut_) {
        lsuStallOut_ = lsuStall;
        WB_LSUstall.write(lsuStall);
    }
}

void SM_Write_Back_Unit::thread_writeBuffer() {
    if (sleep_.wokeUp()) {
        // A result was offered (taken from the next edge on), or reset.
        if (rst.read()) resetAll();
        return;
    }
    if (rst.read()) {
        resetAll();
        return;
    }
    // Nothing offered and nothing to write back: nothing moves.
    if (occupied_ == 0 && !LSU_WB_valid.read() && !EXE_WB_valid[0].read() &&
        !EXE_WB_valid[1].read()) {
        // Sleep through the edges until a result is offered; it is
        // taken at the edge after the one at which it appeared.
        sleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= LSU_WB_valid.posedge_event();
            wake |= EXE_WB_valid[0].posedge_event();
            wake |= EXE_WB_valid[1].posedge_event();
            wake |= rst.posedge_event();
        });
        return;
    }
    updateBuffer();
    releaseBuffer();
    presentHead();
    ringChanged_.notify(sc_core::SC_ZERO_TIME);
}

void SM_Write_Back_Unit::fillSlots(
    unsigned start, unsigned count, unsigned warp, uint32_t mask,
    const ::sm_ports::in_t<sc_dt::sc_uint<2>[DST_SLOTS]>& dstClass,
    const ::sm_ports::in_t<sc_dt::sc_uint<7>[DST_SLOTS]>& dstReg,
    const DataView& data, bool withControl) {
    for (unsigned k = 0; k < count; ++k) {
        const unsigned i = (start + k) % WB_RING_ENTRY;
        writeBuffer& s = ring[i];
        slotValid[i] = true;
        validMask_ |= uint64_t{1} << i;
        s.last = k + 1 == count;
        s.warpID = warp;
        s.mask = mask;
        if (withControl) {
            s.ctrlFlow = EXE_WB_ctrlFlow.read();
            s.barrier = EXE_WB_barrier.read();
            s.exit = EXE_WB_exit.read();
            s.jump = EXE_WB_jump.read();
            s.diverge = EXE_WB_diverge.read();
            s.reconv = EXE_WB_reconv.read();
            s.nextPC = EXE_WB_nextPC.read().to_uint64();
            s.targetPC = EXE_WB_targetPC.read().to_uint64();
            s.reconvPC = EXE_WB_reconvPC.read().to_uint64();
        } else {
            s.ctrlFlow = s.barrier = s.exit = s.jump = s.diverge = s.reconv = false;
            s.nextPC = s.targetPC = s.reconvPC = 0;
        }
        s.dstClass = dstClass[k].read().to_uint();
        s.dstReg = dstReg[k].read().to_uint();
        for (unsigned l = 0; l < LANES; ++l) s.dstData[l] = data[k][l]->to_uint64();
    }
    occupied_ += count;
}

void SM_Write_Back_Unit::updateBuffer() {
    // The offers and the ring as they stand before this edge: exactly what
    // the stalls that the producers read at this edge were computed from.
    bool exeStall = false, lsuStall = false;
    computeDemand(exeStall, lsuStall);
    const bool lsu = LSU_WB_valid.read() && !lsuStall;
    const bool exe1 = EXE_WB_valid[1].read() && !exeStall;
    const bool exe0 = EXE_WB_valid[0].read() && !exeStall;
    // Ring order within one edge: load/store result, set 1, set 0.
    if (lsu)
        fillSlots(LSUstart, LSUcount, LSU_WB_warp.read().to_uint(), LSU_WB_mask.read().to_uint(),
                  LSU_WB_dstClass, LSU_WB_dstReg, lsuData_, false);
    if (exe1)
        fillSlots(EXE1start, EXE1count, EXE_WB_warp[1].read().to_uint(),
                  EXE_WB_mask[1].read().to_uint(), EXE_WB_dstClass[1], EXE_WB_dstReg[1],
                  exeData_[1], false);
    if (exe0)
        fillSlots(EXE0start, EXE0count, EXE_WB_warp[0].read().to_uint(),
                  EXE_WB_mask[0].read().to_uint(), EXE_WB_dstClass[0], EXE_WB_dstReg[0],
                  exeData_[0], true);
    if (exe0 || exe1)
        tail_ = (EXE0start + EXE0count) % WB_RING_ENTRY;
    else if (lsu)
        tail_ = (LSUstart + LSUcount) % WB_RING_ENTRY;
    tail.write(tail_);
}

void SM_Write_Back_Unit::releaseBuffer() {
    // The slot presented during the cycle that this edge ends.
    if (headValid && slotValid[headIdx]) {
        slotValid[headIdx] = false;
        validMask_ &= ~(uint64_t{1} << headIdx);
        --occupied_;
    }
}

void SM_Write_Back_Unit::presentHead() {
    // The oldest slot is the first valid one at or after the tail that this
    // edge leaves.
    unsigned idx = 0;
    headValid = roundRobinMask(idx, validMask_, tail_, WB_RING_ENTRY);
    headIdx = idx;
    if (!headValid) {
        if (!presenting_) return;
        presenting_ = false;
        static const writeBuffer kIdle = {};
        show(kIdle);
        data_.fill(0);
        return;
    }
    presenting_ = true;
    const writeBuffer& s = ring[headIdx];
    show(s);
    data_.write(s.dstData);
}

// The presented fields' wires hold the values last written (shown_): only
// the fields that differ are written, which is what writing them all would
// change.
void SM_Write_Back_Unit::show(const writeBuffer& s) {
    writeBuffer& o = shown_;
    sm_ports::writeChanged(WB_last, o.last, s.last);
    sm_ports::writeChanged(WB_warp, o.warpID, s.warpID);
    sm_ports::writeChanged(WB_mask, o.mask, s.mask);
    sm_ports::writeChanged(WB_ctrlFlow, o.ctrlFlow, s.ctrlFlow);
    sm_ports::writeChanged(WB_barrier, o.barrier, s.barrier);
    sm_ports::writeChanged(WB_exit, o.exit, s.exit);
    sm_ports::writeChanged(WB_jump, o.jump, s.jump);
    sm_ports::writeChanged(WB_diverge, o.diverge, s.diverge);
    sm_ports::writeChanged(WB_reconv, o.reconv, s.reconv);
    sm_ports::writeChanged(WB_nextPC, o.nextPC, s.nextPC);
    sm_ports::writeChanged(WB_targetPC, o.targetPC, s.targetPC);
    sm_ports::writeChanged(WB_reconvPC, o.reconvPC, s.reconvPC);
    sm_ports::writeChanged(WB_dstClass, o.dstClass, s.dstClass);
    sm_ports::writeChanged(WB_dstReg, o.dstReg, s.dstReg);
}

void SM_Write_Back_Unit::resetAll() {
    std::memset(ring, 0, sizeof(ring));
    std::memset(slotValid, 0, sizeof(slotValid));
    validMask_ = 0;
    occupied_ = 0;
    tail_ = 0;
    tail.write(0);
    headValid = false;
    headIdx = 0;
    presentHead();
    ringChanged_.notify(sc_core::SC_ZERO_TIME);
}
