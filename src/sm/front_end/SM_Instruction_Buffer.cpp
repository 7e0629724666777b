#include "sm/front_end/SM_Instruction_Buffer.h"

#include <cstring>
#include <iostream>
#include <string>

#include "common/general_function.h"

namespace {

inline unsigned lowestBit(uint64_t m) { return static_cast<unsigned>(__builtin_ctzll(m)); }

}  // namespace

SM_Instruction_Buffer::SM_Instruction_Buffer(sc_core::sc_module_name name)
    : sc_core::sc_module(name) {
    std::memset(IBQueue, 0, sizeof(IBQueue));
    resetRegs();
    std::memset(freeSlotOut_, 0, sizeof(freeSlotOut_));
    std::memset(firstEmpty_, 0, sizeof(firstEmpty_));
    std::memset(secondEmpty_, 0, sizeof(secondEmpty_));
    std::memset(depInfoOut_, 0, sizeof(depInfoOut_));
    std::memset(depRegsOut_, 0, sizeof(depRegsOut_));
    std::memset(readyOut_, 0, sizeof(readyOut_));
    std::memset(isMemOut_, 0, sizeof(isMemOut_));

    SC_METHOD(method_toFetch);
    sensitive << ID_valid << ID_PC << windowsChanged_;
    SC_METHOD(method_checkDepen);
    sensitive << WB_exit << WB_jump << WB_warp << windowsChanged_;
    SC_METHOD(method_toScheduler);
    sensitive << DCU_ready << windowsChanged_;
    SC_METHOD(thread_updateBuffer);
    sensitive << clk.pos() << rst.pos();
}

// A warp's free slot is its first empty slot, unless the decoder's PC
// falls on exactly that slot (the word is on its way in): then the second
// empty one. So only whether the PC hits the first empty slot depends on
// the decoder; the two empty slots change only with the window.
void SM_Instruction_Buffer::method_toFetch() {
    const bool idValid = ID_valid.read();
    const uint64_t idPC = ID_PC.read().to_uint64();
    uint64_t todo = dirtyFetch_;
    dirtyFetch_ = 0;
    for (uint64_t m = todo; m; m &= m - 1) {
        const unsigned w = lowestBit(m);
        uint8_t first = kSlots, second = kSlots;
        for (unsigned j = 0; j < kSlots; ++j) {
            if (IBQueue[w][j].status != IB_EMPTY) continue;
            if (first == kSlots) {
                first = static_cast<uint8_t>(j);
            } else {
                second = static_cast<uint8_t>(j);
                break;
            }
        }
        firstEmpty_[w] = first;
        secondEmpty_[w] = second;
    }
    // Live warps whose slot for the decoder's PC, (idPC - PC) / 8, is their
    // first empty one. With the decoder's word as at the last look, only the
    // warps whose window changed since can have changed their answer (a
    // start, an exit, an issue or a jump changes the window).
    const bool sameWord = idValid == lastIdValid_ && idPC == lastIdPC_;
    lastIdValid_ = idValid;
    lastIdPC_ = idPC;
    uint64_t hit = 0;
    if (idValid) {
        hit = sameWord ? pcOnFirstEmpty_ & ~todo : 0;
        for (uint64_t m = sameWord ? liveMask_ & todo : liveMask_; m; m &= m - 1) {
            const unsigned w = lowestBit(m);
            const unsigned first = firstEmpty_[w];
            if (first < kSlots && idPC - IBStatus[w].PC - 8 * first < 8) hit |= uint64_t{1} << w;
        }
    }
    todo |= hit ^ pcOnFirstEmpty_;
    pcOnFirstEmpty_ = hit;
    while (todo) {
        const unsigned w = lowestBit(todo);
        todo &= todo - 1;
        const uint8_t free = ((hit >> w) & 1u) ? secondEmpty_[w] : firstEmpty_[w];
        if (free != freeSlotOut_[w]) {
            freeSlotOut_[w] = free;
            IB_freeSlot[w].write(free);
        }
    }
}

void SM_Instruction_Buffer::method_checkDepen() {
    const bool flush = WB_exit.read() || WB_jump.read();
    const int flushWarp = flush ? static_cast<int>(WB_warp.read().to_uint()) : -1;
    uint64_t todo = dirtyDep_;
    dirtyDep_ = 0;
    if (flushedWarp_ >= 0) todo |= uint64_t{1} << flushedWarp_;
    if (flushWarp >= 0) todo |= uint64_t{1} << flushWarp;
    flushedWarp_ = flushWarp;
    bool wrote = false;
    while (todo) {
        const unsigned w = lowestBit(todo);
        todo &= todo - 1;
        uint32_t info = 0;
        uint64_t regs = 0;
        const InstructionBufferQueue& h = IBQueue[w][0];
        if (static_cast<int>(w) != flushWarp && h.status == IB_FILLED) {
            info = (1u << 28) | (uint32_t{h.condMode != 0} << 27) | (uint32_t{h.condReg} << 24) |
                   (uint32_t{h.opcode} << 16);
            for (unsigned j = 0; j < 4; ++j) {
                info |= uint32_t{h.srcClass[j]} << (14 - 2 * j);
                info |= uint32_t{h.dstClass[j]} << (6 - 2 * j);
                regs |= uint64_t{h.srcReg[j]} << (56 - 8 * j);
                regs |= uint64_t{h.dstReg[j]} << (24 - 8 * j);
            }
        }
        if (info != depInfoOut_[w]) {
            depInfoOut_[w] = info;
            IB_depInfo[w].write(info);
            wrote = true;
        }
        if (regs != depRegsOut_[w]) {
            depRegsOut_[w] = regs;
            IB_depRegs[w].write(regs);
            wrote = true;
        }
    }
    if (wrote) depNotice_.notify();
}

void SM_Instruction_Buffer::method_toScheduler() {
    const uint64_t dcu = DCU_ready.read().to_uint64();
    uint64_t todo = dirtySched_ | (dcu ^ lastDcuReady_);
    dirtySched_ = 0;
    lastDcuReady_ = dcu;
    while (todo) {
        const unsigned w = lowestBit(todo);
        todo &= todo - 1;
        const InstructionBufferQueue& h = IBQueue[w][0];
        const bool ready = h.status == IB_READY || ((dcu >> w) & 1u);
        if (ready != readyOut_[w]) {
            readyOut_[w] = ready;
            IB_ready[w].write(ready);
        }
        if (h.isMem != isMemOut_[w]) {
            isMemOut_[w] = h.isMem;
            IB_isMem[w].write(h.isMem);
        }
    }
}

void SM_Instruction_Buffer::thread_updateBuffer() {
    // The first activation, before the first edge, drives the outputs idle.
    if (!started_) {
        started_ = true;
        resetOutputs();
        return;
    }
    if (rst.read()) {
        resetRegs();
        resetOutputs();
        changed_ = kAllWarps;
    } else {
        outputBuffer();
        updateQueue();
    }
    if (changed_) {
        dirtyFetch_ |= changed_;
        dirtyDep_ |= changed_;
        dirtySched_ |= changed_;
        changed_ = 0;
        windowsChanged_.notify(sc_core::SC_ZERO_TIME);
    }
}

void SM_Instruction_Buffer::outputBuffer() {
    bool send = false;
    if (WS_issueValid.read()) {
        const unsigned w = WS_issueWarp.read().to_uint();
        const bool flushed = (WB_exit.read() || WB_jump.read()) && WB_warp.read().to_uint() == w;
        if (!flushed) {
            sendEntry(w);
            send = true;
        }
    }
    if (send) {
        isValidOut_ = true;
    } else if (isValidOut_) {
        isValidOut_ = false;
        IS_valid.write(false);
    }
}

// The bundle's wires hold the fields last written (sent_, sentWarp_):
// only the fields that differ are written, which is what writing them all
// would change.
void SM_Instruction_Buffer::sendEntry(unsigned w) {
    const InstructionBufferQueue& h = IBQueue[w][0];
    InstructionBufferQueue& o = sent_;
    if (!isValidOut_) IS_valid.write(true);
    sm_ports::writeChanged(IS_warp, sentWarp_, w);
    sm_ports::writeChanged(IS_PC, o.PC, h.PC);
    sm_ports::writeChanged(IS_isMem, o.isMem, h.isMem);
    sm_ports::writeChanged(IS_ldNoSeg, o.ldNoSeg, h.ldNoSeg);
    sm_ports::writeChanged(IS_opcode, o.opcode, h.opcode);
    sm_ports::writeChanged(IS_pack, o.pack, h.pack);
    sm_ports::writeChanged(IS_opType, o.opType, h.opType);
    sm_ports::writeChanged(IS_srcType, o.srcType, h.srcType);
    sm_ports::writeChanged(IS_dstType, o.dstType, h.dstType);
    sm_ports::writeChanged(IS_round, o.round, h.round);
    sm_ports::writeChanged(IS_sat, o.sat, h.sat);
    sm_ports::writeChanged(IS_ftz, o.ftz, h.ftz);
    sm_ports::writeChanged(IS_condMode, o.condMode, h.condMode);
    sm_ports::writeChanged(IS_condReg, o.condReg, h.condReg);
    for (unsigned j = 0; j < 4; ++j) {
        sm_ports::writeChanged(IS_srcKind[j], o.srcKind[j], h.srcKind[j]);
        sm_ports::writeChanged(IS_srcClass[j], o.srcClass[j], h.srcClass[j]);
        sm_ports::writeChanged(IS_srcReg[j], o.srcReg[j], h.srcReg[j]);
        sm_ports::writeChanged(IS_srcImm[j], o.srcImm[j], h.srcImm[j]);
        sm_ports::writeChanged(IS_dstClass[j], o.dstClass[j], h.dstClass[j]);
        sm_ports::writeChanged(IS_dstReg[j], o.dstReg[j], h.dstReg[j]);
    }
}

void SM_Instruction_Buffer::readDecoded(InstructionBufferQueue& s) {
    s.isMem = ID_isMem.read();
    s.ldNoSeg = ID_ldNoSeg.read();
    s.opcode = static_cast<uint8_t>(ID_opcode.read().to_uint());
    s.pack = static_cast<uint8_t>(ID_pack.read().to_uint());
    s.opType = static_cast<uint8_t>(ID_opType.read().to_uint());
    s.srcType = static_cast<uint8_t>(ID_srcType.read().to_uint());
    s.dstType = static_cast<uint8_t>(ID_dstType.read().to_uint());
    s.round = static_cast<uint8_t>(ID_round.read().to_uint());
    s.sat = ID_sat.read();
    s.ftz = ID_ftz.read();
    s.condMode = static_cast<uint8_t>(ID_condMode.read().to_uint());
    s.condReg = static_cast<uint8_t>(ID_condReg.read().to_uint());
    for (unsigned j = 0; j < 4; ++j) {
        s.srcKind[j] = static_cast<uint8_t>(ID_srcKind[j].read().to_uint());
        s.srcClass[j] = static_cast<uint8_t>(ID_srcClass[j].read().to_uint());
        s.srcReg[j] = static_cast<uint8_t>(ID_srcReg[j].read().to_uint());
        s.srcImm[j] = ID_srcImm[j].read().to_uint64();
        s.dstClass[j] = static_cast<uint8_t>(ID_dstClass[j].read().to_uint());
        s.dstReg[j] = static_cast<uint8_t>(ID_dstReg[j].read().to_uint());
    }
}

void SM_Instruction_Buffer::updateQueue() {
    // Warps live before this edge: a warp started now takes no instruction.
    const uint64_t live = liveMask_;

    // Issue step: the head leaves and the window moves up by one slot.
    const bool issueValid = WS_issueValid.read();
    const unsigned issueWarp = issueValid ? WS_issueWarp.read().to_uint() : kWarps;
    const uint64_t dcu = DCU_ready.read().to_uint64();
    if (issueValid) {
        InstructionBufferQueue* q = IBQueue[issueWarp];
        if (q[0].status == IB_READY || ((dcu >> issueWarp) & 1u)) {
            IBStatus[issueWarp].PC += 8;
            for (unsigned j = 0; j + 1 < kSlots; ++j) q[j] = q[j + 1];
            q[kSlots - 1].status = IB_EMPTY;
            markChanged(issueWarp);
        } else {
            std::cout << diagnosticTime() << " [ERROR] (IB" << SM_ID << "): issue warp = " << issueWarp
                      << " but IBQueue[0].status = " << unsigned{q[0].status} << "." << std::endl;
        }
    }

    // Ready marking: a head cleared by the dependency check at an edge at
    // which its warp does not issue.
    uint64_t mark = dcu & kAllWarps;
    if (issueValid) mark &= ~(uint64_t{1} << issueWarp);
    while (mark) {
        const unsigned w = lowestBit(mark);
        mark &= mark - 1;
        if (IBQueue[w][0].status == IB_FILLED) {
            IBQueue[w][0].status = IB_READY;
            markChanged(w);
        }
    }

    // Store: the decoded instruction goes into every live warp whose window
    // (as it stands after the shift) covers its PC, in a slot still empty.
    // A refused issue did not shift, so the window is taken as it is.
    if (ID_valid.read() && live) {
        const uint64_t idPC = ID_PC.read().to_uint64();
        bool haveWord = false;
        InstructionBufferQueue word;
        uint64_t todo = live;
        while (todo) {
            const unsigned w = lowestBit(todo);
            todo &= todo - 1;
            const uint64_t i = (idPC - IBStatus[w].PC) / 8;
            if (i >= kSlots || IBQueue[w][i].status != IB_EMPTY) continue;
            if (!haveWord) {
                readDecoded(word);
                word.status = IB_FILLED;
                word.PC = idPC;
                haveWord = true;
            }
            IBQueue[w][i] = word;
            markChanged(w);
        }
    }

    // Warp start.
    if (init_valid.read()) {
        const unsigned w = init_warpID.read().to_uint();
        IBStatus[w].valid = true;
        liveMask_ |= uint64_t{1} << w;
        IBStatus[w].PC = init_PC.read().to_uint64();
        resetEntry(w);
    }

    // Flush: an exit ends the warp, a jump moves its head; both empty the
    // window and discard what this edge stored or shifted for it.
    if (WB_exit.read()) {
        const unsigned w = WB_warp.read().to_uint();
        IBStatus[w].valid = false;
        liveMask_ &= ~(uint64_t{1} << w);
        resetEntry(w);
    } else if (WB_jump.read()) {
        const unsigned w = WB_warp.read().to_uint();
        IBStatus[w].PC = WB_targetPC.read().to_uint64();
        resetEntry(w);
    }
}

void SM_Instruction_Buffer::resetEntry(unsigned w) {
    for (unsigned j = 0; j < kSlots; ++j) IBQueue[w][j].status = IB_EMPTY;
    markChanged(w);
}

void SM_Instruction_Buffer::resetRegs() {
    liveMask_ = 0;
    for (unsigned w = 0; w < kWarps; ++w) {
        IBStatus[w].valid = false;
        IBStatus[w].PC = 0;
        for (unsigned j = 0; j < kSlots; ++j) IBQueue[w][j].status = IB_EMPTY;
    }
}

void SM_Instruction_Buffer::resetOutputs() {
    // The issued bundle only: the per-warp outputs belong to the
    // combinational processes, which follow the emptied windows.
    isValidOut_ = false;
    std::memset(&sent_, 0, sizeof(sent_));
    sentWarp_ = 0;
    IS_valid.write(false);
    IS_warp.write(0);
    IS_PC.write(0);
    IS_isMem.write(false);
    IS_ldNoSeg.write(false);
    IS_opcode.write(0);
    IS_pack.write(0);
    IS_opType.write(0);
    IS_srcType.write(0);
    IS_dstType.write(0);
    IS_round.write(0);
    IS_sat.write(false);
    IS_ftz.write(false);
    IS_condMode.write(0);
    IS_condReg.write(0);
    for (unsigned j = 0; j < 4; ++j) {
        IS_srcKind[j].write(0);
        IS_srcClass[j].write(0);
        IS_srcReg[j].write(0);
        IS_srcImm[j].write(0);
        IS_dstClass[j].write(0);
        IS_dstReg[j].write(0);
    }
}
