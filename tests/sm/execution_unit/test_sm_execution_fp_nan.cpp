// NaN results of the floating-point operations, through the whole unit
// (single-cycle path and pipeline): a NaN operand passes on as the first NaN
// in source order, quieted, with its sign and payload carried into the
// destination format, whatever other NaNs or invalid operands the lane has;
// an invalid operation on numbers (0 x inf, inf - inf, the square root of a
// negative number, ...) gives the default NaN of the destination format.
// Neither depends on how the host's arithmetic or its compiler picks a NaN:
// the program is also built without optimisation.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "eu_bench.h"
#include "execution_fp_tb.h"
#include "sm/decoder/Instruction_Encoding.h"

using namespace eu_tb;
using namespace isa;

namespace {

// Three NaNs of each format, of different signs, kinds and payloads: a
// positive signalling NaN, a negative quiet one, a negative signalling one
// with payload 1. `as` is the NaN passed on, quieted, in f16, f32 and f64
// (worked out by hand from the bit fields).
struct NaN {
    uint64_t pattern;
    uint64_t as[3];
};

struct Format {
    unsigned type;
    const char* name;
    uint64_t one, minusOne, zero, inf, minusInf;
    uint64_t defaultNaN;  // what an invalid operation gives in this format
    NaN nans[3];
};

const Format kFormats[3] = {
    {TYPE_F16, "f16", 0x3C00, 0xBC00, 0, 0x7C00, 0xFC00, 0xFFFF,
     {{0x7D23, {0x7F23, 0x7FE46000, 0x7FFC8C0000000000}},
      {0xFE05, {0xFE05, 0xFFC0A000, 0xFFF8140000000000}},
      {0xFC01, {0xFE01, 0xFFC02000, 0xFFF8040000000000}}}},
    {TYPE_F32, "f32", 0x3F800000, 0xBF800000, 0, 0x7F800000, 0xFF800000, 0xFFFFFFFF,
     {{0x7F912345, {0x7E89, 0x7FD12345, 0x7FFA2468A0000000}},
      {0xFFC00ABC, {0xFE00, 0xFFC00ABC, 0xFFF8015780000000}},
      {0xFF800001, {0xFE00, 0xFFC00001, 0xFFF8000020000000}}}},
    {TYPE_F64, "f64", 0x3FF0000000000000, 0xBFF0000000000000, 0, 0x7FF0000000000000,
     0xFFF0000000000000, 0xFFF8000000000000,
     {{0x7FF4A00000012345, {0x7F28, 0x7FE50000, 0x7FFCA00000012345}},
      {0xFFF80000ABCDEF01, {0xFE00, 0xFFC00005, 0xFFF80000ABCDEF01}},
      {0xFFF0000000000001, {0xFE00, 0xFFC00000, 0xFFF8000000000001}}}},
};

// Every operation of the unit that computes a float from float operands.
// Those without a destination format give their result in the source's.
struct Op {
    unsigned opcode;
    const char* name;
    unsigned sources;
    bool dstFormat;  // reads OC_EXE_dstType
};

const Op kOps[] = {
    {OP_ADD, "ADD", 2, true},     {OP_SUB, "SUB", 2, true},       {OP_ADDI, "ADDI", 2, true},
    {OP_SUBI, "SUBI", 2, true},   {OP_MUL, "MUL", 2, true},       {OP_MULI, "MULI", 2, true},
    {OP_DIV, "DIV", 2, true},     {OP_DIVI, "DIVI", 2, true},     {OP_MAD, "MAD", 3, true},
    {OP_FMA, "FMA", 3, true},     {OP_NFMA, "NFMA", 3, true},     {OP_SQRT, "SQRT", 1, true},
    {OP_NSQRT, "NSQRT", 1, true}, {OP_NSIN, "NSIN", 1, true},     {OP_NCOS, "NCOS", 1, true},
    {OP_NEXP2, "NEXP2", 1, true}, {OP_NLOG2, "NLOG2", 1, true},   {OP_NRCP, "NRCP", 1, true},
    {OP_NRSQRT, "NRSQRT", 1, true}, {OP_FRACT, "FRACT", 1, true}, {OP_CVT, "CVT", 1, true},
    {OP_CEIL, "CEIL", 1, false},  {OP_FLOOR, "FLOOR", 1, false},  {OP_TRUNC, "TRUNC", 1, false},
    {OP_RINT, "RINT", 1, false},
};

struct LaneCase {
    std::array<uint64_t, 3> src;
    uint64_t want;
};

// Runs the lanes as one instruction (32 lanes at most) and checks each
// lane's result and that nothing was printed.
void run(Bench& b, const Op& op, const Format& from, const Format& to, unsigned round, bool ftz,
         const std::vector<LaneCase>& lanes, const std::string& what) {
    Instr in;
    in.opcode = op.opcode;
    in.srcType = from.type;
    in.dstType = to.type;
    in.round = round;
    in.ftz = ftz;
    in.dstClass[0] = 3;
    in.dstReg[0] = 7;
    for (unsigned k = 0; k < 3; ++k) in.all(k, from.one);
    SC_CHECK(lanes.size() <= 32);
    for (unsigned i = 0; i < lanes.size() && i < 32; ++i)
        for (unsigned k = 0; k < 3; ++k) in.src[k][i] = lanes[i].src[k];
    std::string out;
    const std::vector<Taken> taken = b.executeCaptured({in}, out);
    const std::string label = std::string(op.name) + " " + from.name + " -> " + to.name +
                              " round " + std::to_string(round) + " ftz " + std::to_string(ftz) +
                              ": " + what;
    if (!SC_CHECK(taken.size() == 1u)) {
        std::cout << "  " << label << std::endl;
        return;
    }
    for (unsigned i = 0; i < lanes.size() && i < 32; ++i) {
        if (!FP_EQ(taken[0].data[0][i], lanes[i].want))
            std::cout << "  " << label << ", lane " << i << std::endl;
    }
    if (!SC_CHECK(out.empty())) std::cout << "  " << label << ":\n" << out;
}

unsigned index(const Format& f) { return unsigned(&f - kFormats); }

// NaNs in every operand position, alone, in pairs and all three, with
// numbers (1.0) in the other positions: the first NaN in source order is the
// result. For the multiply-adds, an addend NaN also wins over a product
// that is invalid on its own (0 x inf).
std::vector<LaneCase> nanOperands(const Op& op, const Format& from, const Format& to) {
    std::vector<LaneCase> lanes;
    const unsigned n = op.sources, t = index(to);
    const auto lane = [&](std::array<int, 3> nanAt) {  // NaN index by position, -1 for 1.0
        LaneCase c{{from.one, from.one, from.one}, 0};
        bool found = false;
        for (unsigned p = 0; p < n; ++p) {
            if (nanAt[p] < 0) continue;
            c.src[p] = from.nans[nanAt[p]].pattern;
            if (!found) c.want = from.nans[nanAt[p]].as[t];
            found = true;
        }
        lanes.push_back(c);
    };
    for (unsigned p = 0; p < n; ++p)
        for (int k = 0; k < 3; ++k) {
            std::array<int, 3> at{-1, -1, -1};
            at[p] = k;
            lane(at);
        }
    static const int kPairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (unsigned p = 0; p < n; ++p)
        for (unsigned q = p + 1; q < n; ++q)
            for (const auto& pair : kPairs) {
                std::array<int, 3> at{-1, -1, -1};
                at[p] = pair[0];
                at[q] = pair[1];
                lane(at);
            }
    if (n == 3) {
        lane({2, 1, 0});
        for (unsigned k = 0; k < 3; ++k)
            lanes.push_back({{from.zero, from.inf, from.nans[k].pattern}, from.nans[k].as[t]});
    }
    return lanes;
}

void nanOperandTable(Bench& b) {
    section("a NaN operand: the first in source order, quieted, sign and payload kept");
    for (const Op& op : kOps)
        for (const Format& from : kFormats)
            for (const Format& to : kFormats) {
                if (!op.dstFormat && &to != &from) continue;
                if (op.opcode == OP_CVT && &to == &from) continue;  // not a conversion
                const std::vector<LaneCase> lanes = nanOperands(op, from, to);
                // Neither the rounding mode nor flush to zero touches a NaN.
                run(b, op, from, to, ROUND_NEAR_EVEN, false, lanes, "NaN operands");
                run(b, op, from, to, ROUND_DOWN, true, lanes, "NaN operands");
            }
}

// Operations that are invalid on numbers, by operand: 1, -1, 0, inf, -inf.
enum Value { ONE, MINUS_ONE, ZERO, INF, MINUS_INF };

struct Invalid {
    unsigned opcode;
    Value src[3];
};

const Invalid kInvalid[] = {
    {OP_ADD, {INF, MINUS_INF}},      {OP_ADDI, {MINUS_INF, INF}},   {OP_SUB, {INF, INF}},
    {OP_SUBI, {MINUS_INF, MINUS_INF}}, {OP_MUL, {ZERO, INF}},       {OP_MULI, {MINUS_INF, ZERO}},
    {OP_DIV, {ZERO, ZERO}},          {OP_DIVI, {INF, MINUS_INF}},   {OP_MAD, {ZERO, INF, ONE}},
    {OP_MAD, {INF, ONE, MINUS_INF}}, {OP_FMA, {INF, ZERO, ONE}},    {OP_NFMA, {ONE, MINUS_INF, INF}},
    {OP_SQRT, {MINUS_ONE}},          {OP_NSQRT, {MINUS_INF}},       {OP_NRSQRT, {MINUS_ONE}},
    {OP_NLOG2, {MINUS_ONE}},         {OP_NSIN, {INF}},              {OP_NCOS, {MINUS_INF}},
};

uint64_t valueIn(const Format& f, Value v) {
    switch (v) {
        case ONE: return f.one;
        case MINUS_ONE: return f.minusOne;
        case ZERO: return f.zero;
        case INF: return f.inf;
        default: return f.minusInf;
    }
}

const Op& opOf(unsigned opcode) {
    for (const Op& op : kOps)
        if (op.opcode == opcode) return op;
    return kOps[0];
}

void invalidTable(Bench& b) {
    section("an invalid operation on numbers: the default NaN of the destination format");
    for (const Invalid& c : kInvalid)
        for (const Format& from : kFormats)
            for (const Format& to : kFormats) {
                const Op& op = opOf(c.opcode);
                LaneCase lane{{from.one, from.one, from.one}, to.defaultNaN};
                for (unsigned k = 0; k < op.sources; ++k) lane.src[k] = valueIn(from, c.src[k]);
                run(b, op, from, to, ROUND_NEAR_EVEN, false, {lane}, "invalid");
            }
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    auto* eu = h.add<SM_Execution_Unit>("SM_Execution_Unit_module");
    Bench bench("bench", h, *eu, [](Bench& b) {
        nanOperandTable(b);
        invalidTable(b);
    });
    sc_core::sc_start();
    return sc_check::finish();
}
