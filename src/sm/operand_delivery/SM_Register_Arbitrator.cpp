/*
 * Turns the register reads that issued instructions still owe into requests on eight data-bank
 * ports, one condition port and one special port, one clock edge at a time. It keeps up to ten
 * request records: records 0 to 3 form the execution-unit ring and 4 to 9 the load/store ring. At
 * each edge, findTargets assigns each valid record the single port its first pending item needs.
 * Write-backs and warp start-up writes take their port first, and findPrior then grants at most
 * one record per remaining port. Records are freed through releaseOREntry once every item is
 * requested, and new issues fill a record afterwards. Whenever records change, method_srcUsedOut
 * rebuilds per-warp maps of registers still to be read.
 */
#include "sm/operand_delivery/SM_Register_Arbitrator.h"

#include <iostream>

#include "common/general_function.h"
#include "common/general_module.h"
#include "sm/decoder/Instruction_Encoding.h"

namespace {
// Row addresses wrap within 12 bits, split into bank (low 3 bits) and row in bank (upper 9). For
// example, base 4095 plus register 3 gives 4098 & 0xFFF = 2, which is bank 2, row 0.
constexpr unsigned kRowMask = 0xFFF;    // 4096 register rows
constexpr unsigned kSpecialMask = 0xF;  // 16 special registers
constexpr unsigned kCondMask = 0x7;     // 8 condition registers
// A start-up write of this kind fills every lane and also brings the warp's base rows (see
// updateWTable).
constexpr unsigned kLaneSpecialKind = 15;  // warp start: per-lane ids and base rows
}  // namespace

SM_Register_Arbitrator::SM_Register_Arbitrator(sc_core::sc_module_name name)
    : sc_core::sc_module(name) {
    // Runs at each clock or reset rising edge, never at time zero.
    SC_METHOD(thread_arbitration);
    sensitive << clk.pos() << rst.pos();
    dont_initialize();

    // Runs once at initialisation with no records, then in the delta after each recordsChanged_
    // notification.
    SC_METHOD(method_srcUsedOut);
    sensitive << recordsChanged_;
}

// The lane helpers can only attach once ports are bound, before simulation starts.
void SM_Register_Arbitrator::end_of_elaboration() {
    sm_ports::attachLanes(dData_, DReq_data);
    sData_.attach(SReq_data);
    sm_ports::attachView(wbData_, WB_data);
    sm_ports::attachView(initData_, regInit_data);
    cDataOut_.attach(CReq_data);
}

unsigned SM_Register_Arbitrator::slotOf(unsigned warp) const {
    // A warp number out of range maps to slot 0.
    return warp < WARPS ? warp_WGslot[warp].read().to_uint() : 0;
}

void SM_Register_Arbitrator::thread_arbitration() {
    if (sleep_.wokeBetweenEdges(clk, rst)) return;
    if (rst.read()) {
        resetRegs();
        resetOutputs();
    } else {
        // Every decision below reads the records, pointers and base rows
        // as they were before this edge: the requests are chosen first,
        // then the new record is filled (always a free one) and the
        // pointers and base rows move.
        granted_ = false;
        // With no valid record the target masks keep stale bits, but findPrior and sendDataReq
        // both test validCount_ first, so the masks are never read then.
        if (validCount_) findTargets();
        // The three senders share selEntry and selOp, so each must consume its own search result
        // before the next one runs.
        sendDataReq();
        sendCondReq();
        sendSpecReq();
        bool changed = granted_;
        if (IS_valid.read()) {
            // For example, with LSUptr at 2 a load/store takes record 6. The slot is overwritten
            // whether or not it is free.
            unsigned e = IS_isMem.read() ? LSU_FIRST + LSUptr : EXEptr;
            bool wasValid = OREntry[e].valid;
            updateOREntry(e);
            // A record that was valid counts as changed even if the new instruction reads nothing
            // and updateOREntry leaves it untouched.
            changed |= OREntry[e].valid || wasValid;
        }
        if (regInit_valid.read() && regInit_kind.read().to_uint() == kLaneSpecialKind)
            updateWTable(init_warpID.read().to_uint());
        // Zero-time notification: the pending-read maps are rebuilt in the next delta from the
        // updated records.
        if (changed) recordsChanged_.notify(sc_core::SC_ZERO_TIME);
    }
    // No record, no request on any bank port and none asked for: the next
    // edges change nothing until an instruction issues, a register is
    // written back or initialised (or reset). Sleep until then and take the
    // edge after it as ever; a wake-up at a clock edge's own delta is that
    // edge.
    if (!rst.read() && idle())
        sleep_.sleep([&](sc_core::sc_event_or_list& wake) {
            wake |= IS_valid.posedge_event();
            wake |= regInit_valid.posedge_event();
            // A write-back is signalled by a non-zero destination class, so any change of it must
            // wake the block.
            wake |= WB_dstClass.value_changed_event();
            wake |= rst.posedge_event();
        });
}

bool SM_Register_Arbitrator::idle() const {
    // A non-zero WB_dstClass means a write-back needs a bank port at the next edge.
    if (validCount_ || IS_valid.read() || regInit_valid.read() || WB_dstClass.read() != 0)
        return false;
    if (cOut_.valid || sOut_.valid) return false;
    for (unsigned b = 0; b < BANK_NUM; ++b)
        if (dOut_[b].valid) return false;
    return true;
}

void SM_Register_Arbitrator::resetRegs() {
    bool any = validCount_ != 0;
    for (auto& r : OREntry) r.valid = false;
    validCount_ = 0;
    EXEptr = 0;
    LSUptr = 0;
    // Notify only if records were dropped, so the maps clear only when they could be non-zero.
    if (any) recordsChanged_.notify(sc_core::SC_ZERO_TIME);
}

void SM_Register_Arbitrator::resetOutputs() {
    // Each withdrawal writes the wire only if it was driven valid; the shadow copies are cleared
    // either way.
    for (unsigned b = 0; b < BANK_NUM; ++b) driveDataValid(b, false);
    if (cOut_.valid) CReq_valid.write(false);
    cOut_.valid = false;
    if (sOut_.valid) SReq_valid.write(false);
    sOut_.valid = false;
}

void SM_Register_Arbitrator::updateWTable(unsigned warp) {
    if (warp >= WARPS) return;
    WTable[warp].Sbase = init_Sbase.read().to_uint();
    WTable[warp].Dbase = init_Dbase.read().to_uint();
}

void SM_Register_Arbitrator::updateOREntry(unsigned e) {
    unsigned condMode = IS_condMode.read().to_uint();
    unsigned kind[SOURCES];
    // The instruction needs a record only for a predicate or for at least one register-kind
    // source.
    bool reads = condMode != isa::COND_NONE;
    for (unsigned j = 0; j < SOURCES; ++j) {
        kind[j] = IS_srcKind[j].read().to_uint();
        reads |= kind[j] == isa::KIND_REG || kind[j] == isa::KIND_REG_INV;
    }
    bool isMem = IS_isMem.read();
    // The ring pointer advances on every issue, even when nothing is read, so the ring slot is
    // used up regardless.
    if (isMem)
        LSUptr = (LSUptr + 1) % LSU_ENTRIES;
    else
        EXEptr = (EXEptr + 1) % EXE_ENTRIES;
    if (!reads) return;  // nothing to read: the record stays free

    OperandRequestList& r = OREntry[e];
    // validCount_ counts only records going from free to valid.
    if (!r.valid) ++validCount_;
    r.valid = true;
    r.isMem = isMem;
    r.warp = IS_warp.read().to_uint();
    // Without a predicate the predicate item counts as already requested.
    r.condReady = condMode == isa::COND_NONE;
    r.condReg = IS_condReg.read().to_uint();
    for (unsigned j = 0; j < SOURCES; ++j) {
        unsigned cls = IS_srcClass[j].read().to_uint();
        unsigned n = IS_srcReg[j].read().to_uint();
        r.srcClass[j] = cls;
        r.srcReg[j] = n;
        if (kind[j] != isa::KIND_REG && kind[j] != isa::KIND_REG_INV) {
            r.reqStatus[j] = REQ_NONE;
            continue;
        }
        unsigned row;
        switch (cls) {
            case isa::CLASS_SPECIAL:
                r.reqStatus[j] = REQ_SPECIAL;
                // Special registers: row holds the register number, not an address.
                r.row[j] = n & kSpecialMask;
                break;
            case isa::Creg:
                r.reqStatus[j] = REQ_COND;
                r.row[j] = n & kCondMask;
                break;
            case isa::Sreg:
                // Two 32-bit S registers share one 64-bit row. For example, with Sbase 16 and n 5,
                // row 18 gives bank 2, row 2 in bank, upper half.
                row = (sbase(r.warp) + (n >> 1)) & kRowMask;
                r.reqStatus[j] = REQ_DATA;
                r.bank[j] = row & 7;
                r.hi[j] = n & 1;
                r.row[j] = row >> 3;
                break;
            default:  // Dreg
                // One D register fills a whole row. For example, with Dbase 40 and n 3, row 43
                // gives bank 3, row 5 in bank.
                row = (dbase(r.warp) + n) & kRowMask;
                r.reqStatus[j] = REQ_DATA;
                r.bank[j] = row & 7;
                r.hi[j] = false;
                r.row[j] = row >> 3;
                break;
        }
    }
}

// The first pending item of every valid record decides the one bank it asks.
void SM_Register_Arbitrator::findTargets() {
    // The masks are rebuilt from scratch at every edge that has valid records.
    for (uint32_t& m : dataTargets_) m = 0;
    condTargets_ = specTargets_ = brokenTargets_ = 0;
    for (unsigned e = 0; e < COLLECTOR_ENTRY; ++e) {
        const OperandRequestList& r = OREntry[e];
        target_[e] = TGT_NONE;
        if (!r.valid) continue;
        // An unrequested predicate comes before any source, so the record asks only the condition
        // port.
        if (!r.condReady) {
            target_[e] = TGT_COND;
            continue;
        }
        // Stays TGT_BROKEN only if a valid record has no pending predicate or source.
        target_[e] = TGT_BROKEN;
        for (unsigned j = 0; j < SOURCES; ++j) {
            if (r.reqStatus[j] == REQ_NONE) continue;
            if (r.reqStatus[j] == REQ_DATA) {
                target_[e] = TGT_DATA;
                targetBank_[e] = r.bank[j];
            } else {
                target_[e] = r.reqStatus[j] == REQ_COND ? TGT_COND : TGT_SPEC;
            }
            break;
        }
    }
    for (unsigned e = 0; e < COLLECTOR_ENTRY; ++e) {
        // Bit e stands for record e; ten records fit in 32 bits.
        const uint32_t bit = 1u << e;
        switch (target_[e]) {
            case TGT_DATA: dataTargets_[targetBank_[e]] |= bit; break;
            case TGT_COND: condTargets_ |= bit; break;
            case TGT_SPEC: specTargets_ |= bit; break;
            case TGT_BROKEN: brokenTargets_ |= bit; break;
            default: break;
        }
    }
}

// Load/store records before execution-unit records; within each ring the
// oldest, i.e. the first at or after the ring's allocation pointer.
bool SM_Register_Arbitrator::findPrior(Target t, unsigned bank) {
    if (!validCount_) return false;
    // One message per broken record on every call, so several per edge; broken records are never
    // selected.
    for (uint32_t m = brokenTargets_; m; m &= m - 1)
        std::cout << diagnosticTime()
                  << " [ERROR] (RA): OREntry should not valid but no operand to collect."
                  << std::endl;
    const uint32_t wanted = t == TGT_DATA   ? dataTargets_[bank]
                            : t == TGT_COND ? condTargets_
                            : t == TGT_SPEC ? specTargets_
                                            : 0;
    unsigned k = 0;
    // After shifting, bit k stands for record 4 + k, so k is rebased by LSU_FIRST below.
    if (roundRobinMask(k, wanted >> LSU_FIRST, LSUptr, LSU_ENTRIES)) {
        selEntry = LSU_FIRST + k;
        return true;
    }
    if (roundRobinMask(k, wanted, EXEptr, EXE_ENTRIES)) {
        selEntry = k;
        return true;
    }
    return false;
}

bool SM_Register_Arbitrator::findPriorDReq(unsigned bank) {
    if (!findPrior(TGT_DATA, bank)) return false;
    bool flags[SOURCES];
    // selOp becomes a source index 0 to 3 among those with data reads pending.
    for (unsigned j = 0; j < SOURCES; ++j) flags[j] = OREntry[selEntry].reqStatus[j] == REQ_DATA;
    encoder(selOp, flags, SOURCES);
    return true;
}

bool SM_Register_Arbitrator::findPriorCReq() {
    if (!findPrior(TGT_COND, 0)) return false;
    const OperandRequestList& r = OREntry[selEntry];
    bool flags[SOURCES + 1];
    // Item 0 is the predicate, so selOp is 0 for it and j + 1 for source j.
    flags[0] = !r.condReady;
    for (unsigned j = 0; j < SOURCES; ++j) flags[j + 1] = r.reqStatus[j] == REQ_COND;
    encoder(selOp, flags, SOURCES + 1);
    return true;
}

bool SM_Register_Arbitrator::findPriorSReq() {
    if (!findPrior(TGT_SPEC, 0)) return false;
    bool flags[SOURCES];
    for (unsigned j = 0; j < SOURCES; ++j)
        flags[j] = OREntry[selEntry].reqStatus[j] == REQ_SPECIAL;
    encoder(selOp, flags, SOURCES);
    return true;
}

// The caller clears the granted item before calling. item 0 is the predicate and j + 1 is source
// j.
void SM_Register_Arbitrator::releaseOREntry(unsigned e, unsigned item) {
    granted_ = true;
    OperandRequestList& r = OREntry[e];
    bool requested[SOURCES + 1];
    // Each flag is true if that item needs no further request. For example, with condReady set,
    // source 1 granted (item 2) and the other sources REQ_NONE, all five flags are true and the
    // record is freed.
    requested[0] = item == 0 || r.condReady;
    for (unsigned j = 0; j < SOURCES; ++j)
        requested[j + 1] = r.reqStatus[j] == REQ_NONE || item == j + 1;
    // The r.valid test keeps validCount_ from being decremented twice.
    if (countOnes(requested, SOURCES + 1) == SOURCES + 1 && r.valid) {
        r.valid = false;
        --validCount_;
    }
}

void SM_Register_Arbitrator::driveDataValid(unsigned b, bool v) {
    // The wire is written only on a change; the shadow copy records the value either way.
    if (dOut_[b].valid != v) DReq_valid[b].write(v);
    dOut_[b].valid = v;
}

void SM_Register_Arbitrator::driveData(unsigned b, bool write, bool wide, bool hi, unsigned tag,
                                       unsigned row, uint32_t mask) {
    DOut& o = dOut_[b];
    driveDataValid(b, true);
    // Each field wire is compared with the shadow value last driven, so unchanged wires see no
    // write.
    if (o.write != write) DReq_write[b].write(write);
    if (o.wide != wide) DReq_wide[b].write(wide);
    if (o.hi != hi) DReq_hi[b].write(hi);
    if (o.tag != tag) DReq_tag[b].write(tag);
    if (o.row != row) DReq_row[b].write(row);
    if (o.mask != mask) DReq_mask[b].write(mask);
    o.write = write;
    o.wide = wide;
    o.hi = hi;
    o.tag = tag;
    o.row = row;
    o.mask = mask;
}

void SM_Register_Arbitrator::sendDataReq() {
    // The write-back takes its bank first.
    int writeBank = -1;
    unsigned cls = WB_dstClass.read().to_uint();
    if (cls == isa::Sreg || cls == isa::Dreg) {
        unsigned w = WB_warp.read().to_uint();
        unsigned n = WB_dstReg.read().to_uint();
        // Uses the same row mapping as updateOREntry, so a write lands where reads of that
        // register look.
        unsigned row = cls == isa::Sreg ? (sbase(w) + (n >> 1)) & kRowMask : (dbase(w) + n) & kRowMask;
        writeBank = int(row & 7);
        bool wide = cls == isa::Dreg;
        // D write-backs are wide. S write-backs fill the half chosen by the odd bit of the
        // register number. Tag 0 and the lane mask come from the write-back.
        driveData(row & 7, true, wide, wide ? false : (n & 1) != 0, 0, row >> 3,
                  WB_mask.read().to_uint());
        dData_[row & 7].writeEach([&](unsigned l) { return wbData_[l]->to_uint64(); });
    }
    for (unsigned b = 0; b < BANK_NUM; ++b) {
        // A read aimed at the write-back's bank stays pending and competes again at the next edge.
        if (int(b) == writeBank) continue;
        // No record asks this bank (and none to report as broken): the
        // search would find nothing.
        const bool none = !validCount_ || (dataTargets_[b] == 0 && brokenTargets_ == 0);
        if (none || !findPriorDReq(b)) {
            driveDataValid(b, false);
            continue;
        }
        OperandRequestList& r = OREntry[selEntry];
        unsigned j = selOp;
        // Reads are always wide with mask 0. The tag is the record index, so the answer can be
        // matched to its record.
        driveData(b, false, true, r.hi[j], selEntry, r.row[j], 0);
        // Data lanes are zeroed for reads.
        dData_[b].fill(0);
        r.reqStatus[j] = REQ_NONE;
        releaseOREntry(selEntry, j + 1);
    }
}

void SM_Register_Arbitrator::sendCondReq() {
    COut& o = cOut_;
    auto drive = [&](bool write, unsigned tag, unsigned warp, unsigned reg, uint32_t mask) {
        if (!o.valid) CReq_valid.write(true);
        if (o.write != write) CReq_write.write(write);
        if (o.tag != tag) CReq_tag.write(tag);
        if (o.warp != warp) CReq_warpID.write(warp);
        if (o.reg != reg) CReq_reg.write(reg);
        if (o.mask != mask) CReq_mask.write(mask);
        o.valid = true;
        o.write = write;
        o.tag = tag;
        o.warp = warp;
        o.reg = reg;
        o.mask = mask;
    };
    auto driveBits = [&](uint32_t bits) {
        if (bits != o.data) cDataOut_.write(bits);
        o.data = bits;
    };

    if (WB_dstClass.read().to_uint() == isa::Creg) {
        // A condition write-back takes the port outright, and no condition read is granted at this
        // edge.
        drive(true, 0, WB_warp.read().to_uint(), WB_dstReg.read().to_uint() & kCondMask,
              WB_mask.read().to_uint());
        uint32_t bits = 0;
        // Bit l is bit 0 of lane l. For example, odd values in lanes 0 and 3 give 0b1001.
        for (unsigned l = 0; l < LANES; ++l) bits |= uint32_t(WB_data[l].read().to_uint64() & 1u) << l;
        driveBits(bits);
        return;
    }
    if (!findPriorCReq()) {
        if (o.valid) CReq_valid.write(false);
        o.valid = false;
        return;
    }
    OperandRequestList& r = OREntry[selEntry];
    // For a source, row already holds the condition register number masked to 3 bits.
    unsigned reg = selOp == 0 ? r.condReg : r.row[selOp - 1];
    drive(false, selEntry, r.warp, reg, 0);
    driveBits(0);
    // Clear the granted item before releaseOREntry tests whether the record is done.
    if (selOp == 0)
        r.condReady = true;
    else
        r.reqStatus[selOp - 1] = REQ_NONE;
    releaseOREntry(selEntry, selOp);
}

void SM_Register_Arbitrator::sendSpecReq() {
    SOut& o = sOut_;
    auto drive = [&](bool write, unsigned tag, unsigned warp, unsigned slot, unsigned reg) {
        if (!o.valid) SReq_valid.write(true);
        if (o.write != write) SReq_write.write(write);
        if (o.tag != tag) SReq_tag.write(tag);
        if (o.warp != warp) SReq_warpID.write(warp);
        if (o.slot != slot) SReq_slot.write(slot);
        if (o.reg != reg) SReq_reg.write(reg);
        o.valid = true;
        o.write = write;
        o.tag = tag;
        o.warp = warp;
        o.slot = slot;
        o.reg = reg;
    };
    // A start-up write takes the special port; any pending special read waits for a later edge.
    if (regInit_valid.read()) {
        // Warp start-up writes are never refused: the initializer does not wait.
        unsigned w = init_warpID.read().to_uint();
        unsigned kind = regInit_kind.read().to_uint();
        // The register number sent is the start-up kind itself.
        drive(true, 0, w, slotOf(w), kind);
        if (kind == kLaneSpecialKind) {
            sData_.writeEach([&](unsigned l) { return initData_[l]->to_uint64(); });
        } else {
            sData_.write(0, initData_[0]->to_uint64());
        }
        return;
    }
    if (!findPriorSReq()) {
        if (o.valid) SReq_valid.write(false);
        o.valid = false;
        return;
    }
    OperandRequestList& r = OREntry[selEntry];
    unsigned j = selOp;
    // Tag is the record index; row holds the special register number.
    drive(false, selEntry, r.warp, slotOf(r.warp), r.row[j]);
    sData_.fill(0);
    r.reqStatus[j] = REQ_NONE;
    releaseOREntry(selEntry, j + 1);
}

// Per warp, the registers that issued instructions have still to read, as
// the dependency check sees them. Rebuilt from the records whenever they
// change; only words that differ are rewritten.
void SM_Register_Arbitrator::method_srcUsedOut() {
    // Only the warps of valid records can have reads pending, and only the
    // warps whose maps were not all zero can need clearing: the others keep
    // their all-zero maps.
    uint8_t c[WARPS];
    // These arrays are not initialised; touch zeroes a warp's entries on first use, and only
    // touched warps are read.
    uint64_t s[WARPS][2];
    uint64_t d[WARPS][2];
    uint64_t touched = 0;
    auto touch = [&](unsigned w) {
        if ((touched >> w) & 1u) return;
        touched |= uint64_t{1} << w;
        c[w] = 0;
        s[w][0] = s[w][1] = d[w][0] = d[w][1] = 0;
    };
    for (const OperandRequestList& r : OREntry) {
        if (!r.valid || r.warp >= WARPS) continue;
        unsigned w = r.warp;
        touch(w);
        // Bit r of the 8-bit condition map marks condition register r.
        if (!r.condReady) c[w] |= uint8_t(1u << (r.condReg & kCondMask));
        for (unsigned j = 0; j < SOURCES; ++j) {
            if (r.reqStatus[j] == REQ_NONE) continue;
            unsigned n = r.srcReg[j];
            switch (r.srcClass[j]) {
                case isa::Creg: c[w] |= uint8_t(1u << (n & kCondMask)); break;
                // A register number selects a 64-bit word with bit 6 and a bit within it with its
                // low 6 bits. For example, n = 70 sets word 1, bit 6.
                case isa::Sreg: s[w][(n >> 6) & 1] |= 1ull << (n & 63); break;
                case isa::Dreg: d[w][(n >> 6) & 1] |= 1ull << (n & 63); break;
                default: break;  // special registers are never written back
            }
        }
    }
    // Warps whose maps were non-zero are also touched, so their maps drop to zero once nothing of
    // theirs is pending.
    for (uint64_t m = usedWarps_; m; m &= m - 1) touch(static_cast<unsigned>(__builtin_ctzll(m)));
    uint64_t used = 0;
    bool wrote = false;
    for (uint64_t m = touched; m; m &= m - 1) {
        const unsigned w = static_cast<unsigned>(__builtin_ctzll(m));
        if (c[w] != usedC_[w]) {
            RA_srcUsedC[w].write(c[w]);
            wrote = true;
        }
        usedC_[w] = c[w];
        for (unsigned k = 0; k < 2; ++k) {
            if (s[w][k] != usedS_[w][k]) {
                RA_srcUsedS[w][k].write(s[w][k]);
                wrote = true;
            }
            usedS_[w][k] = s[w][k];
            if (d[w][k] != usedD_[w][k]) {
                RA_srcUsedD[w][k].write(d[w][k]);
                wrote = true;
            }
            usedD_[w][k] = d[w][k];
        }
        // Only warps left with a non-zero map need revisiting on the next rebuild.
        if (c[w] || s[w][0] || s[w][1] || d[w][0] || d[w][1]) used |= uint64_t{1} << w;
    }
    usedWarps_ = used;
    // The notice fires only if some map wire was actually rewritten.
    if (wrote) usedNotice_.notify();
}
