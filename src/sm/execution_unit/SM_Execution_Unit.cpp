// Frame of the execution unit: the busy signal, the single-cycle path with
// its dispatch, the four-stage pipeline, the control-flow operations and the
// multi-cycle arithmetic.
#include "sm/execution_unit/SM_Execution_Unit.h"

#include <cmath>
#include <iostream>

#include "common/general_function.h"
#include "common/general_module.h"
#include "sm/decoder/Instruction_Encoding.h"

using sc_dt::sc_uint;

namespace {
// The opcodes that the pipeline owns.
bool multiCycle(unsigned opcode) {
    using namespace isa;
    switch (opcode) {
    case OP_DIV: case OP_DIVI: case OP_REM: case OP_MUL: case OP_MULI: case OP_MULHI:
    case OP_MUL24: case OP_MUL24HI: case OP_MAD: case OP_MAD24: case OP_MAD24HI:
    case OP_FMA: case OP_SQRT: case OP_NCOS: case OP_NEXP2: case OP_NFMA: case OP_NLOG2:
    case OP_NRCP: case OP_NRSQRT: case OP_NSIN: case OP_NSQRT:
        return true;
    default:
        return false;
    }
}
}  // namespace

SM_Execution_Unit::SM_Execution_Unit(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_METHOD(method_toDisp);
    sensitive << WB_EXEstall;

    // The clocked processes run as methods (see sm/Edge_Sleep.h); like the
    // threads they stand for, each runs once at the start of simulation.
    SC_METHOD(thread_singleCycle);
    sensitive << clk.pos() << rst.pos();

    SC_METHOD(thread_pipeline0);
    sensitive << clk.pos() << rst.pos();
    SC_METHOD(thread_pipeline1);
    sensitive << clk.pos() << rst.pos();
    SC_METHOD(thread_pipeline2);
    sensitive << clk.pos() << rst.pos();
    SC_METHOD(thread_pipeline3);
    sensitive << clk.pos() << rst.pos();
}

// ---------------------------------------------------------------- busy

// The unit takes no instruction at an edge at which the write-back unit
// takes no result; the dispatcher learns it within the same time step.
void SM_Execution_Unit::method_toDisp() { EXE_busy.write(WB_EXEstall.read()); }

// ---------------------------------------------------------------- operands

void SM_Execution_Unit::inputs() {
    // Both paths take the bundle at the same edge; latch it once.
    const uint64_t delta = sc_core::sc_delta_count();
    if (delta == inputsDelta_) return;
    inputsDelta_ = delta;
    for (unsigned i = 0; i < 32; ++i) {
        src0[i] = *srcDataIn_[0][i];
        src1[i] = *srcDataIn_[1][i];
        src2[i] = *srcDataIn_[2][i];
        src3[i] = *srcDataIn_[3][i];
    }
    laneValid = static_cast<uint32_t>(laneValidIn_.mask());
}

void SM_Execution_Unit::end_of_elaboration() {
    laneValidIn_.attach(OC_EXE_laneValid);
    sm_ports::attachView(srcDataIn_, OC_EXE_srcData);
    sm_ports::attachLanes(resultData_, EXE_WB_data);
}

void SM_Execution_Unit::errorLine(const std::string& text) const {
    std::cout << diagnosticTime() << " [ERROR] (EXE" << SM_ID << "): " << text << std::endl;
}

void SM_Execution_Unit::illegalSrcType(const char* name) const {
    errorLine(std::string("illegal src data type in ") + name + ".");
}

// ---------------------------------------------------------------- single-cycle path

// Idle sleeps: a process whose next activations would all write an empty
// register over an empty one sleeps until its input can bring something
// (that input's rising valid), then acts from the following edge on. Reset
// only empties registers, so it has nothing to do for an idle process.

void SM_Execution_Unit::thread_singleCycle() {
    if (singleSleep_.wokeUp()) return;  // the valid rose: act from the next edge
    bool emptied = true;
    if (rst.read()) {
        resetSingle();
    } else if (WB_EXEstall.read() && EXE_WB_valid[0].read()) {
        // Hold: the result stays offered, the instruction stays on the
        // bundle.
        emptied = false;
    } else if (OC_EXE_valid.read() && !WB_EXEstall.read()) {
        inputs();
        const unsigned opcode = OC_EXE_opcode.read().to_uint();
        if (dispatchSingle(opcode)) {
            emptied = false;
        } else if (!multiCycle(opcode)) {
            // An opcode of neither path still completes: one result with
            // no register, so the rest of the SM counts the instruction
            // done.
            operation_NOP();
            emptied = false;
        } else {
            resetSingle();
        }
    } else {
        resetSingle();
    }
    if (emptied && !OC_EXE_valid.read()) sleepUntilRise(singleSleep_, OC_EXE_valid);
}

void SM_Execution_Unit::sleepUntilRise(Edge_Sleep& sleep, const sc_core::sc_in<bool>& valid) {
    sleep.sleep([&](sc_core::sc_event_or_list& wake) { wake |= valid.posedge_event(); });
}

void SM_Execution_Unit::sleepUntilRise(Edge_Sleep& sleep, const sc_core::sc_signal<bool>& valid) {
    sleep.sleep([&](sc_core::sc_event_or_list& wake) { wake |= valid.posedge_event(); });
}

bool SM_Execution_Unit::dispatchSingle(unsigned opcode) {
    using namespace isa;
    switch (opcode) {
    case OP_NOP: operation_NOP(); break;
    case OP_BRA: operation_BRA(); break;
    case OP_BARRIER: operation_BARRIER(); break;
    case OP_EXIT: operation_EXIT(); break;
    case OP_ADD: operation_ADD(); break;
    case OP_BORROW: operation_BORROW(); break;
    case OP_CARRY: operation_CARRY(); break;
    case OP_SUB: operation_SUB(); break;
    case OP_ADDI: operation_ADDI(); break;
    case OP_SUBI: operation_SUBI(); break;
    case OP_CEIL: operation_CEIL(); break;
    case OP_FLOOR: operation_FLOOR(); break;
    case OP_FRACT: operation_FRACT(); break;
    case OP_RINT: operation_RINT(); break;
    case OP_TRUNC: operation_TRUNC(); break;
    case OP_MAX: operation_MAX(); break;
    case OP_MIN: operation_MIN(); break;
    case OP_ABS: operation_ABS(); break;
    case OP_COPYSIGN: operation_COPYSIGN(); break;
    case OP_NEG: operation_NEG(); break;
    case OP_CLASS: operation_CLASS(); break;
    case OP_SHL: operation_SHL(); break;
    case OP_SHR: operation_SHR(); break;
    case OP_AND: operation_AND(); break;
    case OP_NOT: operation_NOT(); break;
    case OP_OR: operation_OR(); break;
    case OP_POPCOUNT: operation_POPCOUNT(); break;
    case OP_XOR: operation_XOR(); break;
    case OP_ANDI: operation_ANDI(); break;
    case OP_ORI: operation_ORI(); break;
    case OP_XORI: operation_XORI(); break;
    case OP_NOTI: operation_NOTI(); break;
    case OP_BITEXTRACT: operation_BITEXTRACT(); break;
    case OP_BITINSERT: operation_BITINSERT(); break;
    case OP_BITMASK: operation_BITMASK(); break;
    case OP_BITREV: operation_BITREV(); break;
    case OP_BITSELECT: operation_BITSELECT(); break;
    case OP_FIRSTBIT: operation_FIRSTBIT(); break;
    case OP_LASTBIT: operation_LASTBIT(); break;
    case OP_COMBINE: operation_COMBINE(); break;
    case OP_EXPAND: operation_EXPAND(); break;
    case OP_MOV: operation_MOV(); break;
    case OP_CMOV: operation_CMOV(); break;
    case OP_LDS: operation_LDS(); break;
    case OP_CMP: operation_CMP(); break;
    case OP_CVT: operation_CVT(); break;
    default: return false;
    }
    return true;
}

void SM_Execution_Unit::resetSingle() {
    // An empty set has every field at 0 already.
    if (!EXE_WB_valid[0].read()) return;
    EXE_WB_valid[0].write(false);
    EXE_WB_warp[0].write(0);
    EXE_WB_mask[0].write(0);
    writeControl(false, false, false, false, false, false, 0, 0, 0);
    for (unsigned j = 0; j < 4; ++j) {
        EXE_WB_dstClass[0][j].write(0);
        EXE_WB_dstReg[0][j].write(0);
    }
    resultData_[0][0].fill(0);
    singleEnd(1);
}

void SM_Execution_Unit::singleBegin() {
    EXE_WB_valid[0].write(true);
    EXE_WB_warp[0].write(OC_EXE_warp.read());
    EXE_WB_mask[0].write(activeMask());
    writeControl(false, false, false, false, false, false, 0, 0, 0);
    EXE_WB_dstClass[0][0].write(OC_EXE_dstClass[0].read());
    EXE_WB_dstReg[0][0].write(OC_EXE_dstReg[0].read());
}

void SM_Execution_Unit::singleSlot(unsigned j) {
    EXE_WB_dstClass[0][j].write(OC_EXE_dstClass[j].read());
    EXE_WB_dstReg[0][j].write(OC_EXE_dstReg[j].read());
    set0SlotUsed_[j] = true;
}

void SM_Execution_Unit::singleLanes(unsigned j, const sc_uint<64>* lanes) {
    resultData_[0][j].writeEach([lanes](unsigned i) { return lanes[i].to_uint64(); });
    set0SlotUsed_[j] = true;
}

void SM_Execution_Unit::singleEnd(unsigned firstUnused) {
    for (unsigned j = firstUnused; j < 4; ++j) {
        if (j == 0) {
            EXE_WB_dstClass[0][0].write(0);
            EXE_WB_dstReg[0][0].write(0);
            resultData_[0][0].fill(0);
            continue;
        }
        if (!set0SlotUsed_[j] && EXE_WB_dstClass[0][j].read() == 0) continue;
        EXE_WB_dstClass[0][j].write(0);
        EXE_WB_dstReg[0][j].write(0);
        resultData_[0][j].fill(0);
        set0SlotUsed_[j] = false;
    }
}

void SM_Execution_Unit::writeControl(bool ctrlFlow, bool barrier, bool exit, bool jump,
                                     bool diverge, bool reconv, uint64_t nextPC,
                                     uint64_t targetPC, uint64_t reconvPC) {
    EXE_WB_ctrlFlow.write(ctrlFlow);
    EXE_WB_barrier.write(barrier);
    EXE_WB_exit.write(exit);
    EXE_WB_jump.write(jump);
    EXE_WB_diverge.write(diverge);
    EXE_WB_reconv.write(reconv);
    EXE_WB_nextPC.write(nextPC);
    EXE_WB_targetPC.write(targetPC);
    EXE_WB_reconvPC.write(reconvPC);
}

// ---------------------------------------------------------------- branch, barrier, exit

// Valid result with the given mask and no register in any slot.
void SM_Execution_Unit::controlBegin(uint32_t mask) {
    EXE_WB_valid[0].write(true);
    EXE_WB_warp[0].write(OC_EXE_warp.read());
    EXE_WB_mask[0].write(mask);
    singleEnd(0);
}

void SM_Execution_Unit::operation_NOP() {
    controlBegin(activeMask());
    writeControl(false, false, false, false, false, false, 0, 0, 0);
}

void SM_Execution_Unit::operation_BRA() {
    const uint32_t exeMask = SIMT_EXEmask.read().to_uint();
    const uint32_t taken = laneValid.to_uint() & exeMask;
    const uint64_t pc = src0[0].to_uint64();
    const uint64_t offset = src1[0].to_uint64();
    const uint64_t reconvOffset = src2[0].to_uint64();
    controlBegin(taken);
    if (offset & 1u) {
        // Reconvergence marker: ends the current path when this is its
        // reconvergence PC, and the warp goes on where the next path starts.
        const bool ends = SIMT_diverged.read() && pc == SIMT_RPC.read().to_uint64();
        writeControl(true, false, false, ends, false, ends, 0, SIMT_nextPC.read().to_uint64(), 0);
        return;
    }
    const uint64_t nextPC = pc + 8;
    const uint64_t targetPC = nextPC + offset;
    const uint64_t reconvPC = nextPC + reconvOffset;
    bool jump = false;
    bool diverge = false;
    if (taken == 0) {
        // No lane branches: the warp falls through.
    } else if (taken == exeMask) {
        jump = true;
    } else {
        // A split; the taken path runs first only when the fall-through
        // path is empty (it starts at the reconvergence PC).
        diverge = true;
        jump = reconvOffset == 0;
    }
    writeControl(true, false, false, jump, diverge, false, nextPC, targetPC, reconvPC);
}

void SM_Execution_Unit::barrierOrExit(bool isExit) {
    controlBegin(activeMask());
    bool effect = false;
    bool jump = false;
    if (!SIMT_diverged.read()) {
        effect = true;
    } else if (src0[0] == SIMT_RPC.read()) {
        // A diverged warp at the end of its current path: the path ends and
        // the warp goes on with the next one.
        jump = true;
    } else {
        errorLine(isExit ? "no SIMT Stack can cross EXIT." : "no SIMT Stack can cross BARRIER.");
    }
    writeControl(true, !isExit && effect, isExit && effect, jump, false, true, 0,
                 SIMT_nextPC.read().to_uint64(), 0);
}

void SM_Execution_Unit::operation_BARRIER() { barrierOrExit(false); }
void SM_Execution_Unit::operation_EXIT() { barrierOrExit(true); }

// ---------------------------------------------------------------- pipeline

bool SM_Execution_Unit::dispatchPipe(unsigned opcode) {
    using namespace isa;
    switch (opcode) {
    case OP_DIV: operation_DIV(); break;
    case OP_DIVI: operation_DIVI(); break;
    case OP_REM: operation_REM(); break;
    case OP_MUL: operation_MUL(); break;
    case OP_MULI: operation_MULI(); break;
    case OP_MULHI: operation_MULHI(); break;
    case OP_MUL24: operation_MUL24(); break;
    case OP_MUL24HI: operation_MUL24HI(); break;
    case OP_MAD: operation_MAD(); break;
    case OP_MAD24: operation_MAD24(); break;
    case OP_MAD24HI: operation_MAD24HI(); break;
    case OP_FMA: operation_FMA(); break;
    case OP_SQRT: operation_SQRT(); break;
    case OP_NCOS: operation_NCOS(); break;
    case OP_NEXP2: operation_NEXP2(); break;
    case OP_NFMA: operation_NFMA(); break;
    case OP_NLOG2: operation_NLOG2(); break;
    case OP_NRCP: operation_NRCP(); break;
    case OP_NRSQRT: operation_NRSQRT(); break;
    case OP_NSIN: operation_NSIN(); break;
    case OP_NSQRT: operation_NSQRT(); break;
    default: return false;
    }
    return true;
}

// A stage holds when the write-back unit stalls, output set 1 is full and
// every holding register from its own onward is full: then nothing can move.

void SM_Execution_Unit::thread_pipeline0() {
    if (pipeSleep_[0].wokeUp()) return;
    const bool stall = WB_EXEstall.read();
    bool emptied = true;
    if (rst.read()) {
        resetPipe0();
    } else if (stall && EXE_WB_valid[1].read() && holdingRegister[2].valid.read() &&
               holdingRegister[1].valid.read() && holdingRegister[0].valid.read()) {
        emptied = false;  // hold
    } else if (OC_EXE_valid.read() && !stall) {
        // An instruction of the other path is latched by it, at this edge.
        const unsigned opcode = OC_EXE_opcode.read().to_uint();
        if (!multiCycle(opcode)) {
            resetPipe0();
        } else {
            inputs();
            if (dispatchPipe(opcode))
                emptied = false;
            else
                resetPipe0();
        }
    } else {
        resetPipe0();
    }
    if (emptied && !OC_EXE_valid.read()) sleepUntilRise(pipeSleep_[0], OC_EXE_valid);
}

void SM_Execution_Unit::thread_pipeline1() {
    if (pipeSleep_[1].wokeUp()) return;
    HoldingRegister& from = holdingRegister[0];
    bool emptied = true;
    if (rst.read()) {
        resetPipe1();
    } else if (WB_EXEstall.read() && EXE_WB_valid[1].read() && holdingRegister[2].valid.read() &&
               holdingRegister[1].valid.read()) {
        emptied = false;  // hold
    } else {
        emptied = !from.valid.read();
        shiftHolding(from, holdingRegister[1]);
    }
    if (emptied && !from.valid.read()) sleepUntilRise(pipeSleep_[1], from.valid);
}

void SM_Execution_Unit::thread_pipeline2() {
    if (pipeSleep_[2].wokeUp()) return;
    HoldingRegister& from = holdingRegister[1];
    bool emptied = true;
    if (rst.read()) {
        resetPipe2();
    } else if (WB_EXEstall.read() && EXE_WB_valid[1].read() && holdingRegister[2].valid.read()) {
        emptied = false;  // hold
    } else {
        emptied = !from.valid.read();
        shiftHolding(from, holdingRegister[2]);
    }
    if (emptied && !from.valid.read()) sleepUntilRise(pipeSleep_[2], from.valid);
}

void SM_Execution_Unit::thread_pipeline3() {
    if (pipeSleep_[3].wokeUp()) return;
    const HoldingRegister& h = holdingRegister[2];
    bool emptied = true;
    if (rst.read()) {
        resetPipe3();
    } else if (WB_EXEstall.read() && EXE_WB_valid[1].read()) {
        emptied = false;  // hold
    } else if (!h.valid.read()) {
        resetPipe3();
    } else {
        emptied = false;
        EXE_WB_valid[1].write(true);
        EXE_WB_warp[1].write(h.warpID.read());
        EXE_WB_mask[1].write(h.activeMask.read());
        for (unsigned j = 0; j < 4; ++j) {
            const sc_uint<2> cls = h.dstClass[j].read();
            // A slot without a register carries data 0 (slot 0 is
            // always copied).
            const bool copyData = j == 0 || cls != 0 || EXE_WB_dstClass[1][j].read() != 0;
            EXE_WB_dstClass[1][j].write(cls);
            EXE_WB_dstReg[1][j].write(h.dstReg[j].read());
            if (!copyData) continue;
            const auto& lanes = h.dstData[j];
            resultData_[1][j].writeEach([&](unsigned i) { return lanes[i].read().to_uint64(); });
        }
    }
    if (emptied && !h.valid.read()) sleepUntilRise(pipeSleep_[3], h.valid);
}

void SM_Execution_Unit::shiftHolding(HoldingRegister& from, HoldingRegister& to) {
    if (!from.valid.read()) {
        // Empty source: the register becomes empty (an empty register has
        // every field at 0 already).
        if (to.valid.read()) {
            to.valid.write(false);
            to.warpID.write(0);
            to.activeMask.write(0);
            for (unsigned j = 0; j < 4; ++j) {
                to.dstClass[j].write(0);
                to.dstReg[j].write(0);
                for (unsigned i = 0; i < 32; ++i) to.dstData[j][i].write(0);
            }
        }
        return;
    }
    to.valid.write(true);
    to.warpID.write(from.warpID.read());
    to.activeMask.write(from.activeMask.read());
    for (unsigned j = 0; j < 4; ++j) {
        const sc_uint<2> cls = from.dstClass[j].read();
        const bool copyData = j == 0 || cls != 0 || to.dstClass[j].read() != 0;
        to.dstClass[j].write(cls);
        to.dstReg[j].write(from.dstReg[j].read());
        if (!copyData) continue;
        for (unsigned i = 0; i < 32; ++i) to.dstData[j][i].write(from.dstData[j][i].read());
    }
}

namespace {
void clearHolding(SM_Execution_Unit::HoldingRegister& h) {
    if (!h.valid.read()) return;
    h.valid.write(false);
    h.warpID.write(0);
    h.activeMask.write(0);
    for (unsigned j = 0; j < 4; ++j) {
        h.dstClass[j].write(0);
        h.dstReg[j].write(0);
        for (unsigned i = 0; i < 32; ++i) h.dstData[j][i].write(0);
    }
}
}  // namespace

void SM_Execution_Unit::resetPipe0() { clearHolding(holdingRegister[0]); }
void SM_Execution_Unit::resetPipe1() { clearHolding(holdingRegister[1]); }
void SM_Execution_Unit::resetPipe2() { clearHolding(holdingRegister[2]); }

void SM_Execution_Unit::resetPipe3() {
    if (!EXE_WB_valid[1].read()) return;
    EXE_WB_valid[1].write(false);
    EXE_WB_warp[1].write(0);
    EXE_WB_mask[1].write(0);
    for (unsigned j = 0; j < 4; ++j) {
        EXE_WB_dstClass[1][j].write(0);
        EXE_WB_dstReg[1][j].write(0);
        resultData_[1][j].fill(0);
    }
}

void SM_Execution_Unit::pipeBegin() {
    HoldingRegister& h = holdingRegister[0];
    h.valid.write(true);
    h.warpID.write(OC_EXE_warp.read());
    h.activeMask.write(activeMask());
    h.dstClass[0].write(OC_EXE_dstClass[0].read());
    h.dstReg[0].write(OC_EXE_dstReg[0].read());
}

void SM_Execution_Unit::pipeData(unsigned lane, sc_uint<64> value) {
    holdingRegister[0].dstData[0][lane].write(value);
}

void SM_Execution_Unit::pipeEnd() {
    // Slots 1..3 of the multi-cycle results never carry a register; their
    // data is 0 already whenever their class is.
    HoldingRegister& h = holdingRegister[0];
    for (unsigned j = 1; j < 4; ++j) {
        if (h.dstClass[j].read() != 0)
            for (unsigned i = 0; i < 32; ++i) h.dstData[j][i].write(0);
        h.dstClass[j].write(0);
        h.dstReg[j].write(0);
    }
}

// ---------------------------------------------------------------- integer multiply, divide

namespace {
inline uint64_t low32(sc_uint<64> v) { return v.to_uint64() & 0xFFFFFFFFull; }

inline bool floatType(unsigned type) {
    return type == isa::TYPE_F16 || type == isa::TYPE_F32 || type == isa::TYPE_F64;
}

// 24-bit operand widened to 64 bits: zero-extended for u32, sign-extended for s32.
inline uint64_t operand24(sc_uint<64> v, bool isSigned) {
    return isSigned ? signExtension(v, 24).to_uint64() : zeroExtension(v, 24).to_uint64();
}
}  // namespace

// DIV, DIVI and REM: active lanes only; a zero divisor and the one signed
// quotient that does not fit give 0 with a message.
void SM_Execution_Unit::divide(const char* name, bool remainder) {
    const unsigned type = OC_EXE_srcType.read().to_uint();
    pipeFrame(name, true, [&](unsigned i) {
        const uint64_t a = src0[i].to_uint64();
        const uint64_t b = src1[i].to_uint64();
        switch (type) {
        case isa::TYPE_U32:
        case isa::TYPE_S32: {
            const uint32_t a32 = static_cast<uint32_t>(a);
            const uint32_t b32 = static_cast<uint32_t>(b);
            if (b32 == 0) {
                dst0[i] = 0;
                errorLine(std::string("divide by 0 in ") + name + ".");
            } else if (type == isa::TYPE_U32) {
                dst0[i] = remainder ? a32 % b32 : a32 / b32;
            } else if (a32 == 0x80000000u && b32 == 0xFFFFFFFFu) {
                dst0[i] = 0;
                errorLine(std::string("result out of range in ") + name + ".");
            } else {
                const int32_t sa = static_cast<int32_t>(a32);
                const int32_t sb = static_cast<int32_t>(b32);
                dst0[i] = static_cast<uint32_t>(remainder ? sa % sb : sa / sb);
            }
            return true;
        }
        case isa::TYPE_U64:
        case isa::TYPE_S64:
            if (b == 0) {
                dst0[i] = 0;
                errorLine(std::string("divide by 0 in ") + name + ".");
            } else if (type == isa::TYPE_U64) {
                dst0[i] = remainder ? a % b : a / b;
            } else if (a == 0x8000000000000000ull && b == ~0ull) {
                dst0[i] = 0;
                errorLine(std::string("result out of range in ") + name + ".");
            } else {
                const int64_t sa = static_cast<int64_t>(a);
                const int64_t sb = static_cast<int64_t>(b);
                dst0[i] = static_cast<uint64_t>(remainder ? sa % sb : sa / sb);
            }
            return true;
        case isa::TYPE_F16:
        case isa::TYPE_F32:
        case isa::TYPE_F64: {
            if (remainder) return false;
            // A zero divisor gives the infinity or NaN of the destination
            // format, without a message.
            const uint64_t ab[2] = {a, b};
            dst0[i] = floatArithmetic(ab, 2, type, OC_EXE_dstType.read(),
                                      [](const double* x) { return x[0] / x[1]; });
            return true;
        }
        default:
            return false;
        }
    });
}

void SM_Execution_Unit::operation_DIV() { divide("DIV", false); }
void SM_Execution_Unit::operation_DIVI() { divide("DIVI", false); }
void SM_Execution_Unit::operation_REM() { divide("REM", true); }

void SM_Execution_Unit::multiply(const char* name) {
    const unsigned type = OC_EXE_srcType.read().to_uint();
    pipeFrame(name, false, [&](unsigned i) {
        switch (type) {
        case isa::TYPE_U32:
        case isa::TYPE_S32:
            dst0[i] = (low32(src0[i]) * low32(src1[i])) & 0xFFFFFFFFull;
            return true;
        case isa::TYPE_U64:
        case isa::TYPE_S64:
            dst0[i] = src0[i].to_uint64() * src1[i].to_uint64();
            return true;
        case isa::TYPE_F16:
        case isa::TYPE_F32:
        case isa::TYPE_F64: {
            const uint64_t ab[2] = {src0[i].to_uint64(), src1[i].to_uint64()};
            dst0[i] = floatArithmetic(ab, 2, type, OC_EXE_dstType.read(),
                                      [](const double* x) { return x[0] * x[1]; });
            return true;
        }
        default:
            return false;
        }
    });
}

void SM_Execution_Unit::operation_MUL() { multiply("MUL"); }
void SM_Execution_Unit::operation_MULI() { multiply("MULI"); }

void SM_Execution_Unit::operation_MULHI() {
    const unsigned type = OC_EXE_srcType.read().to_uint();
    pipeFrame("MULHI", false, [&](unsigned i) {
        switch (type) {
        case isa::TYPE_U32:
        case isa::TYPE_S32:
            // The high half of the unsigned product, for both signs.
            dst0[i] = (low32(src0[i]) * low32(src1[i])) >> 32;
            return true;
        case isa::TYPE_U64:
        case isa::TYPE_S64: {
            const unsigned __int128 p = static_cast<unsigned __int128>(src0[i].to_uint64()) *
                                        src1[i].to_uint64();
            dst0[i] = static_cast<uint64_t>(p >> 64);
            return true;
        }
        default:
            return false;
        }
    });
}

void SM_Execution_Unit::operation_MAD() {
    const unsigned type = OC_EXE_srcType.read().to_uint();
    pipeFrame("MAD", false, [&](unsigned i) {
        switch (type) {
        case isa::TYPE_U32:
        case isa::TYPE_S32:
            dst0[i] = (low32(src0[i]) * low32(src1[i]) + low32(src2[i])) & 0xFFFFFFFFull;
            return true;
        case isa::TYPE_U64:
        case isa::TYPE_S64:
            dst0[i] = src0[i].to_uint64() * src1[i].to_uint64() + src2[i].to_uint64();
            return true;
        case isa::TYPE_F16:
        case isa::TYPE_F32:
        case isa::TYPE_F64: {
            const uint64_t abc[3] = {src0[i].to_uint64(), src1[i].to_uint64(),
                                     src2[i].to_uint64()};
            dst0[i] = floatArithmetic(abc, 3, type, OC_EXE_dstType.read(), [](const double* x) {
                // Two roundings: the product is rounded to a double before
                // the addition (volatile keeps the compiler from fusing them).
                volatile double product = x[0] * x[1];
                return product + x[2];
            });
            return true;
        }
        default:
            return false;
        }
    });
}

namespace {
// The 24-bit forms: which part of p24 = a24 x b24 (mod 2^64) they keep and
// whether they add src2.
enum class Form24 { Low, High, LowAdd, HighAdd };
}  // namespace

#define SM_EU_FORM24(NAME, FORM)                                                         \
    void SM_Execution_Unit::operation_##NAME() {                                          \
        const unsigned type = OC_EXE_srcType.read().to_uint();                           \
        pipeFrame(#NAME, false, [&](unsigned i) {                                         \
            if (type != isa::TYPE_U32 && type != isa::TYPE_S32) return false;             \
            const bool isSigned = type == isa::TYPE_S32;                                  \
            const uint64_t p24 = operand24(src0[i], isSigned) * operand24(src1[i], isSigned); \
            uint64_t r = (FORM == Form24::High || FORM == Form24::HighAdd)                \
                             ? (p24 >> 32) & 0xFFFFu                                      \
                             : p24;                                                       \
            if (FORM == Form24::LowAdd || FORM == Form24::HighAdd) r += low32(src2[i]);  \
            dst0[i] = r & 0xFFFFFFFFull;                                                  \
            return true;                                                                  \
        });                                                                               \
    }

SM_EU_FORM24(MUL24, Form24::Low)
SM_EU_FORM24(MUL24HI, Form24::High)
SM_EU_FORM24(MAD24, Form24::LowAdd)
SM_EU_FORM24(MAD24HI, Form24::HighAdd)

#undef SM_EU_FORM24

// ---------------------------------------------------------------- floating-point functions

// Each source pattern is widened exactly to a host double, the function is
// computed in host double arithmetic (default rounding), and the result is
// narrowed to the destination format by the instruction's rounding mode; a
// NaN source passes on as floatArithmetic passes it. Every lane is
// computed, active or not.

void SM_Execution_Unit::fpFunction(const char* name, unsigned sources, HostArithmetic f) {
    const unsigned type = OC_EXE_srcType.read().to_uint();
    const sc_uint<5> dstType = OC_EXE_dstType.read();
    pipeFrame(name, false, [&](unsigned i) {
        if (!floatType(type)) return false;
        const uint64_t abc[3] = {src0[i].to_uint64(), src1[i].to_uint64(), src2[i].to_uint64()};
        dst0[i] = floatArithmetic(abc, sources, type, dstType, f);
        return true;
    });
}

namespace {
double squareRoot(const double* x) { return std::sqrt(x[0]); }
double sine(const double* x) { return std::sin(x[0]); }
double cosine(const double* x) { return std::cos(x[0]); }
double exponential2(const double* x) { return std::exp2(x[0]); }
double logarithm2(const double* x) { return std::log2(x[0]); }
double reciprocal(const double* x) { return 1.0 / x[0]; }
double reciprocalSquareRoot(const double* x) { return 1.0 / std::sqrt(x[0]); }
double fused(const double* x) { return std::fma(x[0], x[1], x[2]); }
}  // namespace

void SM_Execution_Unit::operation_SQRT() { fpFunction("SQRT", 1, squareRoot); }
void SM_Execution_Unit::operation_NSQRT() { fpFunction("NSQRT", 1, squareRoot); }
void SM_Execution_Unit::operation_NSIN() { fpFunction("NSIN", 1, sine); }
void SM_Execution_Unit::operation_NCOS() { fpFunction("NCOS", 1, cosine); }
void SM_Execution_Unit::operation_NEXP2() { fpFunction("NEXP2", 1, exponential2); }
void SM_Execution_Unit::operation_NLOG2() { fpFunction("NLOG2", 1, logarithm2); }
void SM_Execution_Unit::operation_NRCP() { fpFunction("NRCP", 1, reciprocal); }
void SM_Execution_Unit::operation_NRSQRT() { fpFunction("NRSQRT", 1, reciprocalSquareRoot); }
void SM_Execution_Unit::operation_FMA() { fpFunction("FMA", 3, fused); }
void SM_Execution_Unit::operation_NFMA() { fpFunction("NFMA", 3, fused); }
