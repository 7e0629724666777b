#include "sm/operand_delivery/SM_Operand_Collect_Unit.h"

#include <iostream>

#include "common/general_function.h"
#include "sm/decoder/Instruction_Encoding.h"

namespace {
using sm_ports::writeChanged;

// The 32 lane flags as a mask, written only when they change.
inline void putLanes(sm_ports::FlagsOut<32>& flags, uint32_t& shadow, uint32_t bits) {
    if (bits == shadow) return;
    flags.write(bits);
    shadow = bits;
}
}  // namespace

SM_Operand_Collect_Unit::SM_Operand_Collect_Unit(sc_core::sc_module_name name)
    : sc_core::sc_module(name) {
    SC_METHOD(method_statusOut);
    sensitive << IS_valid << IS_isMem << statusChanged_;

    SC_METHOD(thread_updateEntry);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();

    SC_METHOD(thread_outputEntry);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();
}

// Full flags look one entry ahead while an instruction of the ring is on the
// issue wires: that one takes the entry at the pointer at the next edge, and
// the instruction the scheduler picks now takes the one after it.
void SM_Operand_Collect_Unit::method_statusOut() {
    bool issuing = IS_valid.read();
    bool mem = IS_isMem.read();
    bool exeFull = EXEEntry[EXEptr].status != STATUS_EMPTY ||
                   (issuing && !mem && EXEEntry[(EXEptr + 1) % EXE_ENTRIES].status != STATUS_EMPTY);
    bool lsuFull = LSUEntry[LSUptr].status != STATUS_EMPTY ||
                   (issuing && mem && LSUEntry[(LSUptr + 1) % LSU_ENTRIES].status != STATUS_EMPTY);
    writeChanged(OC_EXEfull, exeFull_, exeFull);
    writeChanged(OC_LSUfull, lsuFull_, lsuFull);
    bool changed[2] = {false, false};  // an exe entry, a load/store entry
    auto offer = [&](unsigned e, bool ready, unsigned warp) {
        if (ready != ready_[e] || warp != warpOut_[e]) changed[e >= EXE_ENTRIES] = true;
        writeChanged(OC_entryReady[e], ready_[e], ready);
        writeChanged(OC_entryWarp[e], warpOut_[e], warp);
    };
    for (unsigned e = 0; e < EXE_ENTRIES; ++e) offer(e, EXEEntry[e].status == STATUS_READY, EXEEntry[e].warp);
    // A load or store is offered only once every older memory instruction
    // of its warp has left the collector, so that one warp's accesses reach
    // the load/store unit (which keeps their order from there) in program
    // order: a load with fewer registers to read must not overtake the store
    // just ahead of it. The ring is filled in issue order, so walking it from
    // the allocation pointer meets each warp's entries oldest first.
    // Entries of different warps stay unordered.
    uint64_t older = 0;  // warps met with an entry still in the collector
    for (unsigned k = 0, j = LSUptr; k < LSU_ENTRIES; ++k, j = j + 1 == LSU_ENTRIES ? 0 : j + 1) {
        const OperandCollectEntry& en = LSUEntry[j];
        const uint64_t bit = uint64_t(1) << en.warp;
        offer(EXE_ENTRIES + j, en.status == STATUS_READY && !(older & bit), en.warp);
        if (en.status != STATUS_EMPTY) older |= bit;
    }
    if (changed[0]) exeNotice_.notify();
    if (changed[1]) lsuNotice_.notify();
}

// One pass per edge: intake of register values, allocation of the issued
// instruction, release of the dispatched entries. Each step changes only
// entries in a state that the other steps leave alone (intake: collecting
// ones; allocation: an empty one; release: the ready one the dispatcher
// selected), so each decides on the entries as they were before the edge.
void SM_Operand_Collect_Unit::thread_updateEntry() {
    if (updateSleep_.wokeBetweenEdges(clk, rst)) return;
    if (rst.read()) {
        resetEntries();
    } else {
        receiveRegData();
        if (IS_valid.read()) {
            if (findEntry()) {
                updateEntry(selEntry);
            } else {
                std::cout << diagnosticTime() << " [ERROR] (OCU" << SM_ID
                          << "): can't find empty entry, warp: " << IS_warp.read().to_uint()
                          << ", type: " << (IS_isMem.read() ? 1 : 0) << std::endl;
            }
        }
        releaseEntry();
    }
    // An edge changes entries only on a register value, an issue or a
    // dispatch. With none of them asked the next edges change nothing:
    // sleep until one appears (or reset), then take the edge after it
    // as ever; a wake-up at a clock edge's own delta is that edge.
    if (!rst.read() && !entryInputPending())
        updateSleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= IS_valid.posedge_event();
            wake |= WD_EXEvalid.posedge_event();
            wake |= WD_LSUvalid.posedge_event();
            wake |= rst.posedge_event();
            for (unsigned e = 0; e < COLLECTOR_ENTRY; ++e) wake |= reg_valid[e].posedge_event();
        });
}

bool SM_Operand_Collect_Unit::entryInputPending() const {
    if (IS_valid.read() || WD_EXEvalid.read() || WD_LSUvalid.read()) return true;
    for (unsigned e = 0; e < COLLECTOR_ENTRY; ++e)
        if (reg_valid[e].read()) return true;
    return false;
}

bool SM_Operand_Collect_Unit::findEntry() {
    if (IS_isMem.read()) {
        selEntry = LSUptr;
        return LSUEntry[selEntry].status == STATUS_EMPTY;
    }
    selEntry = EXEptr;
    return EXEEntry[selEntry].status == STATUS_EMPTY;
}

void SM_Operand_Collect_Unit::updateEntry(unsigned i) {
    bool mem = IS_isMem.read();
    OperandCollectEntry& en = mem ? LSUEntry[i] : EXEEntry[i];
    unsigned condMode = IS_condMode.read().to_uint();
    bool due = condMode != isa::COND_NONE;

    en.warp = IS_warp.read().to_uint();
    en.PC = IS_PC.read().to_uint64();
    en.isMem = mem;
    en.ldNoSeg = IS_ldNoSeg.read();
    en.opcode = IS_opcode.read().to_uint();
    en.pack = IS_pack.read().to_uint();
    en.opType = IS_opType.read().to_uint();
    en.srcType = IS_srcType.read().to_uint();
    en.dstType = IS_dstType.read().to_uint();
    en.round = IS_round.read().to_uint();
    en.sat = IS_sat.read();
    en.ftz = IS_ftz.read();

    switch (condMode) {
        case isa::COND_NONE:
            en.condStatus = ITEM_PRESENT;
            en.pred = ~0u;
            break;
        case isa::COND_TRUE: en.condStatus = ITEM_AS_READ; break;
        case isa::COND_NEGATED: en.condStatus = ITEM_NOT_BIT0; break;
        default:
            // Never produced by the decoder. The register arbitrator reads
            // the predicate register all the same; it is used as read.
            std::cout << diagnosticTime() << " [ERROR] (OCU" << SM_ID
                      << "): illegal condition addressing mode: " << condMode
                      << (mem ? " in LSU entry[" : " in EXE entry[") << i << "]" << std::endl;
            en.condStatus = ITEM_AS_READ;
            break;
    }

    for (unsigned k = 0; k < SOURCES; ++k) {
        unsigned kind = IS_srcKind[k].read().to_uint();
        switch (kind) {
            case isa::KIND_NONE:
            case isa::KIND_IMM: {
                uint64_t v = kind == isa::KIND_IMM ? IS_srcImm[k].read().to_uint64() : 0;
                en.opStatus[k] = ITEM_PRESENT;
                for (unsigned l = 0; l < LANES; ++l) en.operand[k][l] = v;
                break;
            }
            case isa::KIND_REG: en.opStatus[k] = ITEM_AS_READ; due = true; break;
            default:  // register read inverted
                en.opStatus[k] = IS_srcClass[k].read().to_uint() == isa::Creg ? ITEM_NOT_BIT0 : ITEM_NOT_ALL;
                due = true;
                break;
        }
        en.dstClass[k] = IS_dstClass[k].read().to_uint();
        en.dstReg[k] = IS_dstReg[k].read().to_uint();
    }
    en.status = due ? STATUS_COLLECTING : STATUS_READY;

    if (mem)
        LSUptr = (LSUptr + 1) % LSU_ENTRIES;
    else
        EXEptr = (EXEptr + 1) % EXE_ENTRIES;
    statusChanged_.notify(sc_core::SC_ZERO_TIME);
}

void SM_Operand_Collect_Unit::end_of_elaboration() {
    sm_ports::attachView(regData_, reg_data);
    sm_ports::attachLanes(exeSrcData_, OC_EXE_srcData);
    sm_ports::attachLanes(lsuSrcData_, OC_LSU_srcData);
    exeLaneValid_.attach(OC_EXE_laneValid);
    lsuLaneValid_.attach(OC_LSU_laneValid);
}

void SM_Operand_Collect_Unit::receiveRegData() {
    for (unsigned e = 0; e < COLLECTOR_ENTRY; ++e) {
        if (!reg_valid[e].read()) continue;
        OperandCollectEntry& en = entry(e);
        bool exe = e < EXE_ENTRIES;
        unsigned idx = exe ? e : e - EXE_ENTRIES;
        if (en.status != STATUS_COLLECTING) {
            std::cout << diagnosticTime() << " [ERROR] (OCU" << SM_ID << "): reg return but "
                      << (exe ? "EXEEntry[" : "LSUEntry[") << idx << "] is not valid." << std::endl;
            continue;
        }
        storeValue(en, e);
    }
}

// Files the value under the entry's first due item: the register arbitrator
// requests the items of an entry in this order, one at a time, and every bank
// answers after the same delay.
void SM_Operand_Collect_Unit::storeValue(OperandCollectEntry& en, unsigned e) {
    if (en.condStatus != ITEM_PRESENT) {
        uint32_t bits = 0;
        for (unsigned l = 0; l < LANES; ++l) bits |= uint32_t(regData_[e][l]->to_uint64() & 1u) << l;
        en.pred = en.condStatus == ITEM_NOT_BIT0 ? ~bits : bits;
        en.condStatus = ITEM_PRESENT;
        bool all = true;
        for (unsigned k = 0; k < SOURCES; ++k) all &= en.opStatus[k] == ITEM_PRESENT;
        if (all) en.status = STATUS_READY;
        statusChanged_.notify(sc_core::SC_ZERO_TIME);
        return;
    }
    for (unsigned k = 0; k < SOURCES; ++k) {
        if (en.opStatus[k] == ITEM_PRESENT) continue;
        const auto& in = regData_[e];
        uint64_t* out = en.operand[k];
        switch (en.opStatus[k]) {
            case ITEM_AS_READ:
                for (unsigned l = 0; l < LANES; ++l) out[l] = in[l]->to_uint64();
                break;
            case ITEM_NOT_BIT0:
                for (unsigned l = 0; l < LANES; ++l) out[l] = (in[l]->to_uint64() & 1u) ? 0 : 1;
                break;
            default:
                for (unsigned l = 0; l < LANES; ++l) out[l] = ~in[l]->to_uint64();
                break;
        }
        en.opStatus[k] = ITEM_PRESENT;
        bool rest = true;
        for (unsigned m = k + 1; m < SOURCES; ++m) rest &= en.opStatus[m] == ITEM_PRESENT;
        if (rest) {
            en.status = STATUS_READY;
            statusChanged_.notify(sc_core::SC_ZERO_TIME);
        }
        return;
    }
    bool exe = e < EXE_ENTRIES;
    std::cout << diagnosticTime() << " [ERROR] (OCU" << SM_ID << "): reg return but "
              << (exe ? "EXEEntry[" : "LSUEntry[") << (exe ? e : e - EXE_ENTRIES) << "] all ready."
              << std::endl;
}

void SM_Operand_Collect_Unit::releaseEntry() {
    if (!WD_EXEstall.read() && WD_EXEvalid.read()) {
        EXEEntry[WD_EXEentry.read().to_uint() % EXE_ENTRIES].status = STATUS_EMPTY;
        statusChanged_.notify(sc_core::SC_ZERO_TIME);
    }
    if (!WD_LSUstall.read() && WD_LSUvalid.read()) {
        // A select beyond the ring (6 or 7) names no entry.
        unsigned j = WD_LSUentry.read().to_uint();
        if (j < LSU_ENTRIES) {
            LSUEntry[j].status = STATUS_EMPTY;
            statusChanged_.notify(sc_core::SC_ZERO_TIME);
        }
    }
}

void SM_Operand_Collect_Unit::resetEntries() {
    for (unsigned e = 0; e < COLLECTOR_ENTRY; ++e) entry(e) = OperandCollectEntry();
    EXEptr = 0;
    LSUptr = 0;
    statusChanged_.notify(sc_core::SC_ZERO_TIME);
}

void SM_Operand_Collect_Unit::thread_outputEntry() {
    if (outputSleep_.wokeBetweenEdges(clk, rst)) return;
    if (rst.read()) {
        resetOutputs();
    } else {
        // Both the dispatch and the release of an entry happen at this
        // edge; the entry is read as it was before it.
        if (!WD_EXEstall.read()) {
            if (WD_EXEvalid.read())
                EXEDispatch(WD_EXEentry.read().to_uint() % EXE_ENTRIES);
            else
                writeChanged(OC_EXE_valid, exeOut_.valid, false);
        }
        if (!WD_LSUstall.read()) {
            unsigned j = WD_LSUentry.read().to_uint();
            if (WD_LSUvalid.read() && j < LSU_ENTRIES)
                LSUDispatch(j);
            else
                writeChanged(OC_LSU_valid, lsuOut_.valid, false);
        }
    }
    // Both outputs at rest and no dispatch asked: the next edges change
    // nothing. Sleep until a dispatch appears (or reset), then take the
    // edge after it as ever; a wake-up at a clock edge's own delta is
    // that edge.
    if (!rst.read() && !exeOut_.valid && !lsuOut_.valid && !WD_EXEvalid.read() &&
        !WD_LSUvalid.read())
        outputSleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= WD_EXEvalid.posedge_event();
            wake |= WD_LSUvalid.posedge_event();
            wake |= rst.posedge_event();
        });
}

void SM_Operand_Collect_Unit::EXEDispatch(unsigned i) {
    const OperandCollectEntry& en = EXEEntry[i];
    Bundle& o = exeOut_;
    writeChanged(OC_EXE_valid, o.valid, true);
    writeChanged(OC_EXE_warp, o.warp, en.warp);
    writeChanged(OC_EXE_PC, o.PC, en.PC);
    writeChanged(OC_EXE_opcode, o.opcode, en.opcode);
    writeChanged(OC_EXE_pack, o.pack, en.pack);
    writeChanged(OC_EXE_opType, o.opType, en.opType);
    writeChanged(OC_EXE_srcType, o.srcType, en.srcType);
    writeChanged(OC_EXE_dstType, o.dstType, en.dstType);
    writeChanged(OC_EXE_round, o.round, en.round);
    writeChanged(OC_EXE_sat, o.sat, en.sat);
    writeChanged(OC_EXE_ftz, o.ftz, en.ftz);
    putLanes(exeLaneValid_, o.laneValid, en.pred);
    for (unsigned k = 0; k < SOURCES; ++k) {
        exeSrcData_[k].write(en.operand[k]);
        writeChanged(OC_EXE_dstClass[k], o.dstClass[k], en.dstClass[k]);
        writeChanged(OC_EXE_dstReg[k], o.dstReg[k], en.dstReg[k]);
    }
}

void SM_Operand_Collect_Unit::LSUDispatch(unsigned j) {
    const OperandCollectEntry& en = LSUEntry[j];
    Bundle& o = lsuOut_;
    writeChanged(OC_LSU_valid, o.valid, true);
    writeChanged(OC_LSU_ldNoSeg, o.ldNoSeg, en.ldNoSeg);
    writeChanged(OC_LSU_warp, o.warp, en.warp);
    writeChanged(OC_LSU_PC, o.PC, en.PC);
    writeChanged(OC_LSU_opcode, o.opcode, en.opcode);
    writeChanged(OC_LSU_srcType, o.srcType, en.srcType);
    writeChanged(OC_LSU_dstType, o.dstType, en.dstType);
    putLanes(lsuLaneValid_, o.laneValid, en.pred);
    for (unsigned k = 0; k < SOURCES; ++k) {
        lsuSrcData_[k].write(en.operand[k]);
        writeChanged(OC_LSU_dstClass[k], o.dstClass[k], en.dstClass[k]);
        writeChanged(OC_LSU_dstReg[k], o.dstReg[k], en.dstReg[k]);
    }
}

// Both bundles to 0, every field and lane.
void SM_Operand_Collect_Unit::resetOutputs() {
    exeOut_.valid = true;  // force the valid flags out even if already 0
    lsuOut_.valid = true;
    writeChanged(OC_EXE_valid, exeOut_.valid, false);
    writeChanged(OC_LSU_valid, lsuOut_.valid, false);
    Bundle& o = exeOut_;
    writeChanged(OC_EXE_warp, o.warp, 0u);
    writeChanged(OC_EXE_PC, o.PC, uint64_t(0));
    writeChanged(OC_EXE_opcode, o.opcode, 0u);
    writeChanged(OC_EXE_pack, o.pack, 0u);
    writeChanged(OC_EXE_opType, o.opType, 0u);
    writeChanged(OC_EXE_srcType, o.srcType, 0u);
    writeChanged(OC_EXE_dstType, o.dstType, 0u);
    writeChanged(OC_EXE_round, o.round, 0u);
    writeChanged(OC_EXE_sat, o.sat, false);
    writeChanged(OC_EXE_ftz, o.ftz, false);
    putLanes(exeLaneValid_, o.laneValid, 0u);
    Bundle& m = lsuOut_;
    writeChanged(OC_LSU_ldNoSeg, m.ldNoSeg, false);
    writeChanged(OC_LSU_warp, m.warp, 0u);
    writeChanged(OC_LSU_PC, m.PC, uint64_t(0));
    writeChanged(OC_LSU_opcode, m.opcode, 0u);
    writeChanged(OC_LSU_srcType, m.srcType, 0u);
    writeChanged(OC_LSU_dstType, m.dstType, 0u);
    putLanes(lsuLaneValid_, m.laneValid, 0u);
    for (unsigned k = 0; k < SOURCES; ++k) {
        exeSrcData_[k].fill(0);
        lsuSrcData_[k].fill(0);
        writeChanged(OC_EXE_dstClass[k], o.dstClass[k], 0u);
        writeChanged(OC_EXE_dstReg[k], o.dstReg[k], 0u);
        writeChanged(OC_LSU_dstClass[k], m.dstClass[k], 0u);
        writeChanged(OC_LSU_dstReg[k], m.dstReg[k], 0u);
    }
}
