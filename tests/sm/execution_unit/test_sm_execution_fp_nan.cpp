// NaN results of the floating-point operations, through the whole unit
// (single-cycle path and pipeline), in every pair of source and destination
// formats an operation accepts.
//
// Arithmetic (the add family, MUL, DIV, MAD, FMA, the square roots, the
// native functions, NRCP, FRACT) and CVT between float formats: the result
// is the first NaN operand in source order (for the multiply-adds the
// product's operands before the addend). An f16 or f32 result shows only
// that NaN's sign (sign followed by all ones), as does an f64 result of an
// f16 or f32 NaN; only an f64 NaN into an f64 result keeps its payload, with
// the quiet bit set. An invalid operation on numbers (0 x inf, inf - inf,
// the square root of a negative number, ...) gives the default NaN, sign bit
// set: 0xFFFF, 0xFFFFFFFF, 0xFFF8000000000000.
//
// CEIL, FLOOR, TRUNC and RINT return a NaN bit for bit (a signalling NaN
// stays signalling); ABS, NEG and COPYSIGN only move sign bits; MIN and MAX
// give the operand that is not a NaN, or 0 and a message when both are;
// CLASS tells signalling from quiet NaNs.
//
// None of this may depend on how the host's arithmetic or its compiler picks
// a NaN: the program is also built with the execution unit unoptimised.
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

constexpr uint64_t ALL = ~uint64_t(0);

// A NaN operand. `as` is what the arithmetic and CVT make of it when it is
// the first NaN, in f16, f32 and f64 (worked out by hand).
struct NaN {
    uint64_t pattern;
    bool quiet;
    uint64_t as[3];
};

struct Format {
    unsigned type;
    const char* name;
    unsigned width;
    uint64_t one, minusOne, zero, inf, minusInf;
    uint64_t defaultNaN;  // what an invalid operation gives in this format
    // A positive signalling NaN with payload 1, a negative quiet one (f16
    // and f32 with other bits above their width), a negative signalling one
    // and a positive quiet one with zero payload.
    NaN nans[4];
};

const Format kFormats[3] = {
    {TYPE_F16, "f16", 16, 0x3C00, 0xBC00, 0, 0x7C00, 0xFC00, 0xFFFF,
     {{0x7C01, false, {0x7FFF, 0x7FFFFFFF, 0x7FFFFFFFFFFFFFFF}},
      {0xABCD0000FE05, true, {0xFFFF, 0xFFFFFFFF, ALL}},
      {0xFD23, false, {0xFFFF, 0xFFFFFFFF, ALL}},
      {0x7E00, true, {0x7FFF, 0x7FFFFFFF, 0x7FFFFFFFFFFFFFFF}}}},
    {TYPE_F32, "f32", 32, 0x3F800000, 0xBF800000, 0, 0x7F800000, 0xFF800000, 0xFFFFFFFF,
     {{0x7F800001, false, {0x7FFF, 0x7FFFFFFF, 0x7FFFFFFFFFFFFFFF}},
      {0xABCD0000FFC00000, true, {0xFFFF, 0xFFFFFFFF, ALL}},
      {0xFF912345, false, {0xFFFF, 0xFFFFFFFF, ALL}},
      {0x7FC00001, true, {0x7FFF, 0x7FFFFFFF, 0x7FFFFFFFFFFFFFFF}}}},
    {TYPE_F64, "f64", 64, 0x3FF0000000000000, 0xBFF0000000000000, 0, 0x7FF0000000000000,
     0xFFF0000000000000, 0xFFF8000000000000,
     {{0x7FF0000000000001, false, {0x7FFF, 0x7FFFFFFF, 0x7FF8000000000001}},
      {0xFFF80000ABCDEF01, true, {0xFFFF, 0xFFFFFFFF, 0xFFF80000ABCDEF01}},
      {0xFFF4A00000012345, false, {0xFFFF, 0xFFFFFFFF, 0xFFFCA00000012345}},
      {0x7FF8000000000000, true, {0x7FFF, 0x7FFFFFFF, 0x7FF8000000000000}}}},
};

// How an operation treats a NaN operand.
enum class Rule {
    FirstNaN,   // the first NaN's `as` in the destination format
    Unchanged,  // the operand's bits of its width
    Abs,        // sign cleared
    Neg,        // sign flipped
    CopySign,   // src0 with src1's sign
    MinMax,     // the other operand; both NaN: 0 and a message
    Class,      // 1 for the mask of the NaN's kind
};

// Every operation of the unit that takes floating-point operands and gives
// a floating-point result or class (CMP has its own tests). Those that do
// not read the destination type give their result in the source's format.
struct Op {
    unsigned opcode;
    const char* name;
    unsigned sources;
    bool dstFormat;  // reads OC_EXE_dstType
    Rule rule;
};

const Op kOps[] = {
    {OP_ADD, "ADD", 2, true, Rule::FirstNaN},
    {OP_SUB, "SUB", 2, true, Rule::FirstNaN},
    {OP_ADDI, "ADDI", 2, true, Rule::FirstNaN},
    {OP_SUBI, "SUBI", 2, true, Rule::FirstNaN},
    {OP_MUL, "MUL", 2, true, Rule::FirstNaN},
    {OP_MULI, "MULI", 2, true, Rule::FirstNaN},
    {OP_DIV, "DIV", 2, true, Rule::FirstNaN},
    {OP_DIVI, "DIVI", 2, true, Rule::FirstNaN},
    {OP_MAD, "MAD", 3, true, Rule::FirstNaN},
    {OP_FMA, "FMA", 3, true, Rule::FirstNaN},
    {OP_NFMA, "NFMA", 3, true, Rule::FirstNaN},
    {OP_SQRT, "SQRT", 1, true, Rule::FirstNaN},
    {OP_NSQRT, "NSQRT", 1, true, Rule::FirstNaN},
    {OP_NSIN, "NSIN", 1, true, Rule::FirstNaN},
    {OP_NCOS, "NCOS", 1, true, Rule::FirstNaN},
    {OP_NEXP2, "NEXP2", 1, true, Rule::FirstNaN},
    {OP_NLOG2, "NLOG2", 1, true, Rule::FirstNaN},
    {OP_NRCP, "NRCP", 1, true, Rule::FirstNaN},
    {OP_NRSQRT, "NRSQRT", 1, true, Rule::FirstNaN},
    {OP_FRACT, "FRACT", 1, true, Rule::FirstNaN},
    {OP_CVT, "CVT", 1, true, Rule::FirstNaN},
    {OP_CEIL, "CEIL", 1, false, Rule::Unchanged},
    {OP_FLOOR, "FLOOR", 1, false, Rule::Unchanged},
    {OP_TRUNC, "TRUNC", 1, false, Rule::Unchanged},
    {OP_RINT, "RINT", 1, false, Rule::Unchanged},
    {OP_ABS, "ABS", 1, false, Rule::Abs},
    {OP_NEG, "NEG", 1, false, Rule::Neg},
    {OP_COPYSIGN, "COPYSIGN", 2, false, Rule::CopySign},
    {OP_MIN, "MIN", 2, false, Rule::MinMax},
    {OP_MAX, "MAX", 2, false, Rule::MinMax},
    {OP_CLASS, "CLASS", 2, false, Rule::Class},
};

struct LaneCase {
    std::array<uint64_t, 3> src;
    uint64_t want;
};

// Runs the lanes as one instruction (32 lanes at most; the others hold 1.0)
// and checks each lane's result and that exactly `message` was printed
// `messages` times (nothing else).
void run(Bench& b, const Op& op, const Format& from, const Format& to, unsigned round, bool ftz,
         const std::vector<LaneCase>& lanes, const std::string& message, unsigned messages,
         const std::string& what) {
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
    const int lines = count_occurrences(out, " [ERROR] (EXE");
    const int expected = messages ? count_occurrences(out, message) : 0;
    if (!SC_CHECK(lines == int(messages) && expected == int(messages)))
        std::cout << "  " << label << ": " << lines << " error lines, " << expected << " of \""
                  << message << "\", want " << messages << ":\n"
                  << out;
}

unsigned index(const Format& f) { return unsigned(&f - kFormats); }

uint64_t lowBits(uint64_t v, unsigned n) { return n >= 64 ? v : v & ((uint64_t(1) << n) - 1); }

// The expected result of a lane whose operand in position p is NaN nanAt[p]
// of `from` (-1: the number 1.0), by the operation's rule; counts the
// lanes that print a message.
uint64_t expected(const Op& op, const Format& from, const Format& to,
                  const std::array<int, 3>& nanAt, const std::array<uint64_t, 3>& src,
                  unsigned& messages) {
    const uint64_t sign = uint64_t(1) << (from.width - 1);
    switch (op.rule) {
        case Rule::FirstNaN:
            for (unsigned p = 0; p < op.sources; ++p)
                if (nanAt[p] >= 0) return from.nans[nanAt[p]].as[index(to)];
            return 0;
        case Rule::Unchanged: return lowBits(src[0], from.width);
        case Rule::Abs: return lowBits(src[0], from.width - 1);
        case Rule::Neg: return lowBits(src[0] ^ sign, from.width);
        case Rule::CopySign: return lowBits(src[0], from.width - 1) | (src[1] & sign);
        case Rule::MinMax:
            if (nanAt[0] >= 0 && nanAt[1] >= 0) {
                ++messages;
                return 0;
            }
            return lowBits(nanAt[0] >= 0 ? src[1] : src[0], from.width);
        case Rule::Class: break;
    }
    return 0;
}

// NaNs in every operand position, alone, in pairs and all three, with
// numbers (1.0) in the other positions. For the multiply-adds, an addend NaN
// also wins over a product that is invalid on its own (0 x inf).
std::vector<LaneCase> nanOperands(const Op& op, const Format& from, const Format& to,
                                  unsigned& messages) {
    std::vector<LaneCase> lanes;
    const unsigned n = op.sources;
    const auto lane = [&](std::array<int, 3> nanAt) {
        LaneCase c{{from.one, from.one, from.one}, 0};
        for (unsigned p = 0; p < n; ++p)
            if (nanAt[p] >= 0) c.src[p] = from.nans[nanAt[p]].pattern;
        c.want = expected(op, from, to, nanAt, c.src, messages);
        lanes.push_back(c);
    };
    for (unsigned p = 0; p < n; ++p)
        for (int k = 0; k < 4; ++k) {
            std::array<int, 3> at{-1, -1, -1};
            at[p] = k;
            lane(at);
        }
    // Pairs of NaNs of either sign in either order.
    static const int kPairs[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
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
        lane({3, 0, 1});
        if (op.rule == Rule::FirstNaN)
            for (unsigned k = 0; k < 4; ++k)
                lanes.push_back({{from.zero, from.inf, from.nans[k].pattern},
                                 from.nans[k].as[index(to)]});
    }
    return lanes;
}

// CLASS: each NaN against the signalling-NaN mask, the quiet-NaN mask and
// the mask of every other class.
std::vector<LaneCase> classLanes(const Format& f) {
    std::vector<LaneCase> lanes;
    for (const NaN& nan : f.nans) {
        lanes.push_back({{nan.pattern, 0x001, 0}, nan.quiet ? 0u : 1u});
        lanes.push_back({{nan.pattern, 0x002, 0}, nan.quiet ? 1u : 0u});
        lanes.push_back({{nan.pattern, 0x3FC, 0}, 0});
    }
    return lanes;
}

void nanOperandTable(Bench& b) {
    section("NaN operands of every floating-point operation, every pair of formats");
    for (const Op& op : kOps)
        for (const Format& from : kFormats)
            for (const Format& to : kFormats) {
                if (!op.dstFormat && &to != &from) continue;
                if (op.opcode == OP_CVT && &to == &from) continue;  // not a conversion
                unsigned messages = 0;
                const std::vector<LaneCase> lanes = op.rule == Rule::Class
                                                        ? classLanes(from)
                                                        : nanOperands(op, from, to, messages);
                const std::string message =
                    std::string("operands are both NaN in ") + op.name + ".";
                // Neither the rounding mode nor flush to zero touches a NaN.
                run(b, op, from, to, ROUND_NEAR_EVEN, false, lanes, message, messages,
                    "NaN operands");
                run(b, op, from, to, ROUND_DOWN, true, lanes, message, messages, "NaN operands");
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
                run(b, op, from, to, ROUND_NEAR_EVEN, false, {lane}, "", 0, "invalid");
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
