// Single-cycle path and four-stage pipeline of the arithmetic, logic and
// control-flow instructions.
#ifndef SM_EXECUTION_UNIT_H
#define SM_EXECUTION_UNIT_H

#include <cstdint>
#include <string>
#include <systemc>

#include "common/Edge_Sleep.h"
#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_EXECUTION_UNIT_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(OC_EXE_valid) \
    IN(OC_EXE_warp) \
    IN(OC_EXE_PC) \
    IN(OC_EXE_opcode) \
    IN(OC_EXE_pack) \
    IN(OC_EXE_opType) \
    IN(OC_EXE_srcType) \
    IN(OC_EXE_dstType) \
    IN(OC_EXE_round) \
    IN(OC_EXE_sat) \
    IN(OC_EXE_ftz) \
    IN(OC_EXE_laneValid) \
    IN(OC_EXE_srcData) \
    IN(OC_EXE_dstClass) \
    IN(OC_EXE_dstReg) \
    IN(SIMT_diverged) \
    IN(SIMT_nextPC) \
    IN(SIMT_RPC) \
    IN(SIMT_EXEmask) \
    IN(WB_EXEstall) \
    OUT(EXE_busy) \
    OUT(EXE_WB_valid) \
    OUT(EXE_WB_warp) \
    OUT(EXE_WB_mask) \
    OUT(EXE_WB_ctrlFlow) \
    OUT(EXE_WB_barrier) \
    OUT(EXE_WB_exit) \
    OUT(EXE_WB_jump) \
    OUT(EXE_WB_diverge) \
    OUT(EXE_WB_reconv) \
    OUT(EXE_WB_nextPC) \
    OUT(EXE_WB_targetPC) \
    OUT(EXE_WB_reconvPC) \
    OUT(EXE_WB_dstClass) \
    OUT(EXE_WB_dstReg) \
    OUT(EXE_WB_data)

class SM_Execution_Unit : public sc_core::sc_module {
public:
    SM_EXECUTION_UNIT_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Execution_Unit);
    explicit SM_Execution_Unit(sc_core::sc_module_name name);

    // What a floating-point operation computes in host doubles, given the
    // sources as host doubles in source order.
    using HostArithmetic = double (*)(const double* x);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_EXECUTION_UNIT_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // ===== Frame: processes, latched operands, holding registers, the
    // ===== single-cycle path, the four-stage pipeline, branch/barrier/exit
    // ===== and the multi-cycle operations.

    // One register between two pipeline stages: the fields of an output set
    // without the control-flow result. Every field is a signal, so a stage
    // reads at an edge what the stage before it wrote at the previous edge.
    // An empty register (valid 0) has every field at 0.
    struct HoldingRegister {
        sc_core::sc_signal<bool> valid;
        sc_core::sc_signal<sc_dt::sc_uint<6>> warpID;
        sc_core::sc_signal<sc_dt::sc_uint<32>> activeMask;
        sc_core::sc_signal<sc_dt::sc_uint<2>> dstClass[4];
        sc_core::sc_signal<sc_dt::sc_uint<7>> dstReg[4];
        sc_core::sc_signal<sc_dt::sc_uint<64>> dstData[4][32];
    };
    HoldingRegister holdingRegister[3];

    // Operands of the instruction last taken: bit i of laneValid is lane i's
    // predicate; srcK[i] is source slot K of lane i. Written by inputs().
    sc_dt::sc_uint<32> laneValid;
    sc_dt::sc_uint<64> src0[32];
    sc_dt::sc_uint<64> src1[32];
    sc_dt::sc_uint<64> src2[32];
    sc_dt::sc_uint<64> src3[32];
    // Lane results of destination slots 0 to 3. Only the operations write
    // them and nothing clears them, reset included: a lane an operation
    // leaves unassigned keeps (and drives again) its last value.
    sc_dt::sc_uint<64> dst0[32];
    sc_dt::sc_uint<64> dst1[32];
    sc_dt::sc_uint<64> dst2[32];
    sc_dt::sc_uint<64> dst3[32];

    // Processes. The clocked ones run as SystemC methods, woken by the
    // rising clock and reset edges; an idle one sleeps until the valid of
    // its input rises and acts from the edge after it.
    void method_toDisp();
    void thread_singleCycle();
    void thread_pipeline0();
    void thread_pipeline1();
    void thread_pipeline2();
    void thread_pipeline3();

    // Latches laneValid and src0..src3 from the bundle.
    void inputs();
    // Empty output set 0 (control-flow result included).
    void resetSingle();
    // Empty holding register 0, 1 or 2; empty output set 1.
    void resetPipe0();
    void resetPipe1();
    void resetPipe2();
    void resetPipe3();

    // --- Helpers shared by the operations of both paths.

    // laneValid AND SIMT_EXEmask: the lanes a result is written for.
    uint32_t activeMask() const { return laneValid.to_uint() & SIMT_EXEmask.read().to_uint(); }
    // Lane is in laneValid and in SIMT_EXEmask.
    bool laneActive(unsigned lane) const { return (activeMask() >> lane) & 1u; }
    // One diagnostic line of the unit: time, " [ERROR] (EXE<sm>): ", text.
    void errorLine(const std::string& text) const;
    // "illegal src data type in <name>."
    void illegalSrcType(const char* name) const;

    // --- Output set 0, for the single-cycle operations. An operation writes
    // output set 0 only through these, so that the unit knows which wires
    // carry something.
    //
    // singleBegin(): frame steps 1 to 5 (valid 1, warp, mask laneValid AND
    // SIMT_EXEmask, the control-flow result 0, slot 0's class and number).
    void singleBegin();
    // Class and number of destination slot j from the bundle (slots 1..3 of
    // COMBINE, EXPAND and MOV).
    void singleSlot(unsigned j);
    // The data wires of destination slot j, every lane: lanes[i] for lane i.
    void singleLanes(unsigned j, const sc_dt::sc_uint<64>* lanes);
    // Frame step 7: slots from firstUnused to 3 carry class 0, number 0 and
    // data 0.
    void singleEnd(unsigned firstUnused = 1);
    // The whole frame of an operation that computes slot 0 only. laneStep(i)
    // computes dst0[i] and returns false when the type has no case (the
    // frame then prints the illegal-type line and dst0[i] stays as it was).
    // With activeOnly, lanes outside laneValid AND SIMT_EXEmask get dst0 0
    // without a type test. The lane loop runs only when OC_EXE_pack is 0.
    template <class LaneStep>
    void singleFrame(const char* name, bool activeOnly, LaneStep laneStep) {
        singleBegin();
        if (OC_EXE_pack.read() == 0) {
            const uint32_t mask = activeMask();
            for (unsigned i = 0; i < 32; ++i) {
                if (activeOnly && !((mask >> i) & 1u)) {
                    dst0[i] = 0;
                } else if (!laneStep(i)) {
                    illegalSrcType(name);
                }
            }
            singleLanes(0, dst0);
        }
        singleEnd(1);
    }

    // --- Holding register 0, for the multi-cycle operations (the pipeline
    // form of the same frame; no control-flow result).
    void pipeBegin();
    void pipeData(unsigned lane, sc_dt::sc_uint<64> value);
    void pipeEnd();
    template <class LaneStep>
    void pipeFrame(const char* name, bool activeOnly, LaneStep laneStep) {
        pipeBegin();
        if (OC_EXE_pack.read() == 0) {
            const uint32_t mask = activeMask();
            for (unsigned i = 0; i < 32; ++i) {
                if (activeOnly && !((mask >> i) & 1u)) {
                    dst0[i] = 0;
                } else if (!laneStep(i)) {
                    illegalSrcType(name);
                }
                pipeData(i, dst0[i]);
            }
        }
        pipeEnd();
    }

    // Control-flow operations (single-cycle).
    void operation_NOP();
    void operation_BRA();
    void operation_BARRIER();
    void operation_EXIT();

    // Integer multiply, divide and multiply-add (multi-cycle).
    void operation_DIV();
    void operation_DIVI();
    void operation_REM();
    void operation_MUL();
    void operation_MULI();
    void operation_MULHI();
    void operation_MUL24();
    void operation_MUL24HI();
    void operation_MAD();
    void operation_MAD24();
    void operation_MAD24HI();

    // Floating-point functions (multi-cycle).
    void operation_SQRT();
    void operation_NSQRT();
    void operation_NSIN();
    void operation_NCOS();
    void operation_NEXP2();
    void operation_NLOG2();
    void operation_NRCP();
    void operation_NRSQRT();
    void operation_FMA();
    void operation_NFMA();

private:
    // Runs the operation of the opcode on its path; false for an opcode the
    // path does not own.
    bool dispatchSingle(unsigned opcode);
    bool dispatchPipe(unsigned opcode);
    // Stage n+1 of the pipeline takes holding register n.
    void shiftHolding(HoldingRegister& from, HoldingRegister& to);
    // Common steps of DIV/DIVI/REM and MUL/MULI.
    void divide(const char* name, bool remainder);
    void multiply(const char* name);
    // The family of floating-point functions: r = f(a[, b, c]) of the first
    // `sources` source slots.
    void fpFunction(const char* name, unsigned sources, HostArithmetic f);
    // Control-flow result of output set 0.
    void writeControl(bool ctrlFlow, bool barrier, bool exit, bool jump, bool diverge,
                      bool reconv, uint64_t nextPC, uint64_t targetPC, uint64_t reconvPC);
    void controlBegin(uint32_t mask);
    void barrierOrExit(bool isExit);

    // The bundle's lanes, read in place (see view_t); the result lanes,
    // written a row at a time.
    void end_of_elaboration() override;
    sm_ports::FlagsIn<32> laneValidIn_;
    sm_ports::view_t<decltype(OC_EXE_srcData)> srcDataIn_;
    sm_ports::LaneOut resultData_[2][4];

    Edge_Sleep singleSleep_;
    Edge_Sleep pipeSleep_[4];
    void sleepUntilRise(Edge_Sleep& sleep, const sc_core::sc_in<bool>& valid);
    void sleepUntilRise(Edge_Sleep& sleep, const sc_core::sc_signal<bool>& valid);

    // Delta cycle at which inputs() last latched the bundle (both paths take
    // the same bundle at the same edge; it is read once).
    uint64_t inputsDelta_ = ~uint64_t{0};
    // Slots 1..3 of output set 0 that may carry a nonzero class, number or
    // data (slot 0 is always rewritten).
    bool set0SlotUsed_[4] = {};

public:
    // ===== End of frame.

    // ===== Single-cycle operations: add and subtract, rounding, minimum and
    // ===== maximum, sign and class, logic and shifts, bit fields, data
    // ===== movement and special values. Each writes output set 0.
    void operation_ADD();
    void operation_BORROW();
    void operation_CARRY();
    void operation_SUB();
    void operation_ADDI();
    void operation_SUBI();
    void operation_CEIL();
    void operation_FLOOR();
    void operation_FRACT();
    void operation_RINT();
    void operation_TRUNC();
    void operation_MAX();
    void operation_MIN();
    void operation_ABS();
    void operation_COPYSIGN();
    void operation_NEG();
    void operation_CLASS();
    void operation_SHL();
    void operation_SHR();
    void operation_AND();
    void operation_NOT();
    void operation_OR();
    void operation_POPCOUNT();
    void operation_XOR();
    void operation_ANDI();
    void operation_ORI();
    void operation_XORI();
    void operation_NOTI();
    void operation_BITEXTRACT();
    void operation_BITINSERT();
    void operation_BITMASK();
    void operation_BITREV();
    void operation_BITSELECT();
    void operation_FIRSTBIT();
    void operation_LASTBIT();
    void operation_COMBINE();
    void operation_EXPAND();
    void operation_MOV();
    void operation_CMOV();
    void operation_LDS();

    // Per-lane computations of the operations above, on explicit operands.
    // Each writes the lane's result word(s) and returns nullptr, or returns
    // the text of the lane's diagnostic line. NO_CASE (an empty text) means
    // the type has no case: the result words are left as they were and the
    // line reads "illegal src data type in <operation>.". With any other
    // text the result words hold what the operation leaves for that case.
    // The members that are not static read OC_EXE_ftz / OC_EXE_round through
    // the floating-point field split and conversions.
    static constexpr const char* NO_CASE = "";

    // ADD, SUB, ADDI, SUBI on integer types (floating-point types: NO_CASE).
    static const char* laneAddSubInt(unsigned opcode, unsigned type, bool sat, uint64_t a,
                                     uint64_t b, uint64_t& dst);
    // ADD, SUB, ADDI, SUBI on f16, f32, f64 sources, through host doubles.
    const char* laneAddSubFloat(unsigned opcode, unsigned srcType, unsigned dstType, uint64_t a,
                                uint64_t b, uint64_t& dst);
    static const char* laneCarryBorrow(unsigned opcode, unsigned type, uint64_t a, uint64_t b,
                                       uint64_t& dst);
    // CEIL, FLOOR, TRUNC, RINT on the fields of the operand.
    const char* laneRoundIntegral(unsigned opcode, unsigned type, uint64_t a, uint64_t& dst);
    const char* laneFract(unsigned srcType, unsigned dstType, uint64_t a, uint64_t& dst);
    const char* laneMinMax(unsigned opcode, unsigned type, uint64_t a, uint64_t b, uint64_t& dst);
    // ABS, NEG, COPYSIGN (b: the sign source of COPYSIGN).
    static const char* laneSign(unsigned opcode, unsigned type, uint64_t a, uint64_t b,
                                uint64_t& dst);
    const char* laneClass(unsigned type, uint64_t a, uint64_t classMask, uint64_t& dst);
    // AND, OR, XOR, NOT and their second forms.
    static const char* laneLogic(unsigned opcode, unsigned type, uint64_t a, uint64_t b,
                                 uint64_t& dst);
    static const char* laneShift(unsigned opcode, unsigned type, uint64_t a, uint64_t b,
                                 uint64_t& dst);
    static const char* lanePopcount(unsigned type, uint64_t a, uint64_t& dst);
    static const char* laneBitrev(unsigned type, uint64_t a, uint64_t& dst);
    // FIRSTBIT, LASTBIT.
    static const char* laneBitPosition(unsigned opcode, unsigned type, uint64_t a, uint64_t& dst);
    static const char* laneBitmask(unsigned type, uint64_t offset, uint64_t width, uint64_t& dst);
    static const char* laneBitselect(unsigned type, uint64_t sel, uint64_t a, uint64_t b,
                                     uint64_t& dst);
    static const char* laneBitextract(unsigned type, uint64_t a, uint64_t offset, uint64_t width,
                                      uint64_t& dst);
    static const char* laneBitinsert(unsigned type, uint64_t base, uint64_t ins, uint64_t offset,
                                     uint64_t width, uint64_t& dst);
    static const char* laneCmov(unsigned type, uint64_t cond, uint64_t a, uint64_t b,
                                uint64_t& dst);
    // COMBINE: s[0..3] sources, d[0..1] results.
    static const char* laneCombine(unsigned dstType, unsigned srcType, const uint64_t* s,
                                   uint64_t* d);
    // EXPAND: s[0..1] sources, d[0..3] results.
    static const char* laneExpand(unsigned dstType, unsigned srcType, const uint64_t* s,
                                  uint64_t* d);
    // MOV: s[0..1] sources, d[0..1] results.
    static const char* laneMov(unsigned type, const uint64_t* s, uint64_t* d);
    // LDS of lane `lane` of warp `warp`: index and dimension as delivered.
    static const char* laneLds(unsigned lane, unsigned warp, uint64_t value, uint64_t dimension,
                               uint64_t index, uint64_t& dst);

    // The frame's view of a lane's outcome: false for NO_CASE (the frame
    // prints the illegal-type line); any other text is printed as the lane's
    // diagnostic line.
    bool laneDone(const char* message) const;
    // Frame of an operation that writes slot 0 only: compute(lane, word)
    // updates the lane's result word and returns its outcome.
    template <class Compute>
    void slot0Lanes(const char* name, bool activeOnly, Compute compute);
    // Frame of COMBINE, EXPAND and MOV, which drive slots 0 to slots - 1:
    // compute(lane, words) updates the lane's result words of those slots.
    template <class Compute>
    void multiSlotLanes(const char* name, unsigned slots, Compute compute);
    void addSub(unsigned opcode);
    void carryBorrow(unsigned opcode);
    void roundIntegral(unsigned opcode);
    void minMax(unsigned opcode);
    void signOp(unsigned opcode);
    void logic(unsigned opcode);
    void shift(unsigned opcode);
    void bitPosition(unsigned opcode);

    // Sign, biased exponent and fraction of the split value in the format of
    // a float type code: set A, set B.
    void splitFieldsA(unsigned type, bool& s, uint64_t& e, uint64_t& f) const;
    void splitFieldsB(unsigned type, bool& s, uint64_t& e, uint64_t& f) const;

    // ===== End of single-cycle operations.

    // ===== Floating-point formats, compare and convert: the field split of
    // ===== a 64-bit value, conversions between register patterns and host
    // ===== doubles or integers, and the CMP and CVT operations.

    // Splits v at once as f64 (all bits), f32 (bits 31..0) and f16 (bits
    // 15..0) into field set A (floatingBinary) or set B (floatingBinary_2).
    // With OC_EXE_ftz set, a format whose exponent field is 0 gets fraction
    // and significand 0, so a subnormal reads as a zero of its sign.
    void floatingBinary(sc_dt::sc_uint<64> v);
    void floatingBinary_2(sc_dt::sc_uint<64> v);

    // Rounds the f16/f32/f64 value (type 12/13/14) to a 64-bit integer by
    // OC_EXE_round into float2intResult, in the signed or unsigned 64-bit
    // range. Out of range or NaN: clamped (0 for a NaN) with OC_EXE_sat,
    // otherwise a diagnostic line and float2intResult unchanged. Leaves the
    // value's split in set A.
    void float2int(sc_dt::sc_uint<64> value, sc_dt::sc_uint<5> srcType, bool signedDst);

    // The f16/f32/f64 (type 12/13/14) pattern of the integer (negative ?
    // -magnitude : magnitude) into int2floatResult, rounded by OC_EXE_round
    // when inexact. Another type: a diagnostic line, result unchanged.
    void int2float(sc_dt::sc_uint<64> magnitude, bool negative, sc_dt::sc_uint<5> type);

    // Widens the f16/f32/f64 register pattern of the given type exactly to a
    // host double (NaNs lose their payload). Leaves the split in set A.
    double unsign2double(sc_dt::sc_uint<64> pattern, sc_dt::sc_uint<5> type);

    // Narrows a host double to the f16/f32/f64 pattern of the given type,
    // rounded by OC_EXE_round; f16 and f32 results are never subnormal.
    // Another type: 0 and a diagnostic line. Leaves the split in set A.
    sc_dt::sc_uint<64> double2unsign(double x, sc_dt::sc_uint<5> type);

    // One lane of a floating-point operation on the n (1 to 3) register
    // values src of float type srcType, narrowed to dstType. The sources are
    // widened to host doubles (an f16 or f32 NaN becomes its sign with every
    // other bit set; f64 bits as they are). A NaN source gives the first NaN
    // in source order, quieted; otherwise f computes, and a NaN that f makes
    // of numbers (0 x inf, inf - inf, the square root of a negative number)
    // is the default NaN 0xFFF8000000000000. The double is then narrowed as
    // every result is: an f16 or f32 NaN keeps only its sign (0x7FFF/0xFFFF,
    // 0x7FFFFFFF/0xFFFFFFFF), an f64 NaN keeps its payload. No NaN pattern
    // is left to the host's arithmetic. A dstType that is not a float type:
    // 0 and double2unsign's diagnostic line.
    uint64_t floatArithmetic(const uint64_t* src, unsigned n, unsigned srcType,
                             sc_dt::sc_uint<5> dstType, HostArithmetic f);

    // One lane of the compare instruction: the result flag of comparing a
    // with c under OC_EXE_srcType and compare code op; prints the lane's
    // messages (false after an error line).
    bool cmpLane(sc_dt::sc_uint<64> a, sc_dt::sc_uint<64> c, sc_dt::sc_uint<64> op) {
        return cmpLaneAs(OC_EXE_srcType.read().to_uint(), a.to_uint64(), c.to_uint64(),
                         op.to_uint64());
    }
    // Writes the flag into lane in the representation of OC_EXE_dstType;
    // a destination type without one leaves lane as it is.
    void cmpStore(bool flag, sc_dt::sc_uint<64>& lane) {
        cmpStoreAs(flag, OC_EXE_dstType.read().to_uint(), lane);
    }
    // The same with the source or destination type given: the instruction
    // reads its types once for all 32 lanes.
    bool cmpLaneAs(unsigned type, uint64_t A, uint64_t C, uint64_t o);
    static void cmpStoreAs(bool flag, unsigned type, sc_dt::sc_uint<64>& lane);
    // cmpLaneAs for the lanes other than an integer or b1 compare with a
    // legal code: the floating-point compares and the illegal ones.
    bool cmpOtherLane(unsigned type, uint64_t A, uint64_t C, uint64_t o);

    // One lane of the convert instruction: converts src from OC_EXE_srcType
    // to OC_EXE_dstType into dst; a lane that fails prints its line and
    // keeps dst.
    void cvtLane(sc_dt::sc_uint<64> src, sc_dt::sc_uint<64>& dst);
    // The convert cells between two float types (codes 12 to 14, not
    // equal): narrowing rounds by OC_EXE_round, never to a subnormal;
    // widening is exact.
    sc_dt::sc_uint<64> cvtFloat(sc_dt::sc_uint<64> v, unsigned fromType, unsigned toType);

    // Steps of the operation frame around the lane loop of CMP and CVT on
    // output set 0: valid, warp, mask, control-flow fields and slot 0's
    // register (open); slots 1 to 3 cleared (close).
    void fpFrameOpen();
    void fpFrameClose();

    void operation_CMP();
    void operation_CVT();

    // Field set A (no suffix) and set B (suffix _2); see floatingBinary.
    bool sign16 = false;
    bool sign32 = false;
    bool sign64 = false;
    bool sign16_2 = false;
    bool sign32_2 = false;
    bool sign64_2 = false;
    sc_dt::sc_uint<5> exp16;
    sc_dt::sc_uint<5> exp16_2;
    sc_dt::sc_uint<8> exp32;
    sc_dt::sc_uint<8> exp32_2;
    sc_dt::sc_uint<11> exp64;
    sc_dt::sc_uint<11> exp64_2;
    sc_dt::sc_uint<10> frac16;
    sc_dt::sc_uint<10> frac16_2;
    sc_dt::sc_uint<23> frac32;
    sc_dt::sc_uint<23> frac32_2;
    sc_dt::sc_uint<52> frac64;
    sc_dt::sc_uint<52> frac64_2;
    sc_dt::sc_uint<11> sig16;
    sc_dt::sc_uint<11> sig16_2;
    sc_dt::sc_uint<24> sig32;
    sc_dt::sc_uint<24> sig32_2;
    sc_dt::sc_uint<53> sig64;
    sc_dt::sc_uint<53> sig64_2;
    // Results of the last float2int and int2float.
    sc_dt::sc_uint<64> float2intResult;
    sc_dt::sc_uint<64> int2floatResult;

    // ===== End of floating-point formats, compare and convert.
};

#endif
