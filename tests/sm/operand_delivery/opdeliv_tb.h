// Shared pieces of the operand-delivery testbenches: a scripted stand-in for
// the instruction buffer's issue wires, the workgroup initializer's warp
// start-up and the write-back unit's bundle, and a cycle that settles the
// blocks' combinational outputs before the script looks at them.
#ifndef TESTS_SM_OPDELIV_TB_H
#define TESTS_SM_OPDELIV_TB_H

#include <cstdint>
#include <functional>

#include "support/Script_Driver.h"
#include "sm/decoder/Instruction_Encoding.h"

// One source slot of an issued instruction.
struct Src {
    unsigned kind = isa::KIND_NONE;
    unsigned cls = 0;
    unsigned reg = 0;
    uint64_t imm = 0;
};
inline Src none() { return Src{}; }
inline Src imm(uint64_t v) { return Src{isa::KIND_IMM, 0, 0, v}; }
inline Src reg(unsigned cls, unsigned n) { return Src{isa::KIND_REG, cls, n, 0}; }
inline Src inv(unsigned cls, unsigned n) { return Src{isa::KIND_REG_INV, cls, n, 0}; }

// An issued instruction as the instruction buffer presents it.
struct Inst {
    unsigned warp = 0;
    bool isMem = false;
    unsigned condMode = isa::COND_NONE;
    unsigned condReg = 0;
    Src src[4];
    uint64_t PC = 0x1000;
    unsigned opcode = isa::OP_ADD;
    unsigned dstClass[4] = {};
    unsigned dstReg[4] = {};
};

class OpBench {
public:
    explicit OpBench(ScriptDriver& d) : d(d), h(d.h) {}
    ScriptDriver& d;
    SM_Block_Harness& h;

    // Ends the current cycle: waits for the next rising edge and lets the
    // values the blocks write at it (and what follows combinationally)
    // settle. Inputs written before a cycle() are sampled at its edge.
    void cycle(int n = 1) {
        for (int i = 0; i < n; ++i) {
            d.step();
            for (int k = 0; k < 4; ++k) d.settle();
            if (issuing_) {
                h.IS_valid.write(false);
                issuing_ = false;
            }
            if (wbHeld_ == 0) h.WB_dstClass.write(0);
            if (wbHeld_ > 0) --wbHeld_;
            if (initHeld_) {
                h.regInit_valid.write(false);
                initHeld_ = false;
            }
            if (onEdge) onEdge();
        }
    }

    // Runs after each edge has settled (a stand-in for a combinational
    // neighbour that follows the blocks' outputs within the cycle).
    std::function<void()> onEdge;

    void reset() {
        h.rst.write(true);
        cycle(2);
        h.rst.write(false);
    }

    // Presents an instruction on the issue wires for the current cycle.
    void issue(const Inst& in) {
        h.IS_valid.write(true);
        h.IS_warp.write(in.warp);
        h.IS_PC.write(in.PC);
        h.IS_isMem.write(in.isMem);
        h.IS_ldNoSeg.write(in.isMem);
        h.IS_opcode.write(in.opcode);
        h.IS_pack.write(in.isMem ? 0 : 1);
        h.IS_opType.write(isa::TYPE_U32);
        h.IS_srcType.write(isa::TYPE_S32);
        h.IS_dstType.write(isa::TYPE_B64);
        h.IS_round.write(isa::ROUND_DOWN);
        h.IS_sat.write(true);
        h.IS_ftz.write(false);
        h.IS_condMode.write(in.condMode);
        h.IS_condReg.write(in.condReg);
        for (unsigned k = 0; k < 4; ++k) {
            h.IS_srcKind[k].write(in.src[k].kind);
            h.IS_srcClass[k].write(in.src[k].cls);
            h.IS_srcReg[k].write(in.src[k].reg);
            h.IS_srcImm[k].write(in.src[k].imm);
            h.IS_dstClass[k].write(in.dstClass[k]);
            h.IS_dstReg[k].write(in.dstReg[k]);
        }
        issuing_ = true;
    }

    // Presents a write-back for the current cycle (and `extra` more).
    void writeBack(unsigned warp, unsigned cls, unsigned n, uint32_t mask, uint64_t (*value)(unsigned),
                   int extra = 0) {
        h.WB_warp.write(warp);
        h.WB_dstClass.write(cls);
        h.WB_dstReg.write(n);
        h.WB_mask.write(mask);
        for (unsigned l = 0; l < 32; ++l) h.WB_data[l].write(value(l));
        wbHeld_ = extra;
    }

    // Presents one warp-start write for the current cycle.
    void regInit(unsigned kind, unsigned warp, uint64_t (*value)(unsigned), unsigned sbase = 0,
                 unsigned dbase = 0) {
        h.regInit_valid.write(true);
        h.regInit_kind.write(kind);
        h.init_warpID.write(warp);
        h.init_Sbase.write(sbase);
        h.init_Dbase.write(dbase);
        for (unsigned l = 0; l < 32; ++l) h.regInit_data[l].write(value(l));
        initHeld_ = true;
    }

    // Starts warp w in workgroup slot `slot` with the given base rows: one
    // cycle of start-up (kind 15, per-lane ids).
    void startWarp(unsigned w, unsigned slot, unsigned sbase, unsigned dbase,
                   uint64_t (*ids)(unsigned)) {
        h.warp_WGslot[w].write(slot);
        regInit(15, w, ids, sbase, dbase);
    }

private:
    bool issuing_ = false;
    int wbHeld_ = 0;
    bool initHeld_ = false;
};

#endif
