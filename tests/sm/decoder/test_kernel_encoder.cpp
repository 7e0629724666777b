// The test encoder against instruction words assembled by hand from the bit
// tables, its refusals, and the sample kernels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sm/decoder/Instruction_Decode.h"
#include "support/Kernel_Encoder.h"
#include "support/Sample_Kernels.h"

using namespace kenc;
using namespace isa;

namespace {

// Pairs the word a builder produced with the word assembled by hand; the name is only used to
// label a mismatch.
struct EncodeCase {
    const char* name;
    uint64_t built;
    uint64_t byHand;
};

// Each builder chain is finished with word(), so any EncodeError thrown while building fails the
// whole test rather than a single case.
TEST(KernelEncoder, BuildersGiveTheHandAssembledWords) {
    const EncodeCase cases[] = {
        {"EXIT", Exit().word(), 0x9A00000000000000ull},
        {"BARRIER", Barrier().word(), 0x6000000000000000ull},
        {"NOP", Nop().word(), 0x0000000000000000ull},
        {"ABS s32, guarded by !c3",
         Arith(OP_ABS, TYPE_S32).pred(Pred::unless(3)).dst(5).src(0, Imm(0xFE)).word(),
         0x02DA800405FE0000ull},
        {"ADD u64 with modifiers",
         Arith(OP_ADD, TYPE_U64).round(ROUND_UP).sat().ftz().dst(8).src(0, R(4)).src(1, Imm(7)).word(),
         0x0301C2C208040700ull},
        {"FMA f32",
         Arith(OP_FMA, TYPE_F32).round(ROUND_ZERO).dst(4).src(0, R(5)).src(1, Imm(0x3F)).src(2, R(6)).word(),
         0x0A03410204053F06ull},
        {"CMOV b64",
         Arith(OP_CMOV, TYPE_B64).dst(12).src(0, Imm(3)).src(1, Rinv(5)).src(2, Imm(0x80)).word(),
         0x330100050C038580ull},
        {"BITSELECT b32 immediates",
         Bitwise(OP_BITSELECT, TYPE_B32).dst(1).src(0, Imm(0x81)).src(1, Imm(0xF2)).src(2, Imm(3)).word(),
         0x2600CE0181F20300ull},
        {"BITINSERT u32",
         Bitwise(OP_BITINSERT, TYPE_U32).dst(9).src(0, R(1)).src(1, Rinv(2)).src(2, R(3)).src(3, R(4)).word(),
         0x2301800901820304ull},
        {"ADDI f32",
         LongImm(OP_ADDI, TYPE_F32).round(ROUND_DOWN).sat().ftz().dst(2).src(Rinv(1)).imm(0x3F8000).word(),
         0x90034F02813F8000ull},
        {"NOTI b64", LongImm(OP_NOTI, TYPE_B64).dst(2).imm(0x123456).word(), 0x9701000200123456ull},
        {"CMP s32 lt",
         Cmp(CMP_LT, TYPE_S32, TYPE_B1).ftz().dst(3).src(0, R(4)).src(1, Imm(0xFF)).word(),
         0x470014130304FF00ull},
        {"CVT s32 to f32",
         Cvt(TYPE_S32, TYPE_F32).round(ROUND_ZERO).sat().ftz().dst(3).src(Rinv(4)).word(),
         0x480354E003840000ull},
        {"CLASS f32", ClassTest(TYPE_F32).dst(6).src(Rinv(8)).mask(0x3FF).word(), 0x3403400688FFC000ull},
        {"MOV b128 register", Mov(move::SIZE_B128).dst(4).src(R(3)).word(), 0x2D01400403000000ull},
        {"MOV s64 immediate", Mov(move::SIZE_S64).dst(4).imm(0x80000000u).word(), 0x2D05000480000000ull},
        {"COMBINE four b32",
         Combine(combine::WIDTH_32, combine::WIDTH_128).dst(3).src(0, R(1)).src(1, R(2)).src(2, Rinv(3)).src(3, R(4)).word(),
         0x2904000301028304ull},
        {"EXPAND b128 into four b32",
         Expand(combine::WIDTH_128, combine::WIDTH_32).dst(0, 1).dst(1, 2).dst(2, 3).dst(3, 4).src(Rinv(5)).word(),
         0x2A01000102030485ull},
        {"LD absolute", Mem::ld(MEM_B32, MEM_B32).absolute(0x3FFFFF).data(R(9)).word(), 0x49048000097FFFFFull},
        {"LD register and negative offset",
         Mem::ld(MEM_S64, MEM_B64).segment(SEG_GLOBAL).addr(Rinv(5)).offset(-8192).data(R(9)).word(),
         0x4907C40009216000ull},
        {"ST kernel-argument segment",
         Mem::st(MEM_S8, MEM_U8).segment(SEG_KERNARG).data(Rinv(11)).addr(R(5)).offset(0x10).word(),
         0x4A010C008B014010ull},
        {"BRA guarded by c2", Bra().pred(Pred::when(2)).target(-1).reconv(3).word(), 0x5F9000000003FFFFull},
        {"BRA marker", Bra().marker().target(0x1234).reconv(-2).word(), 0x5F000001FFFE1234ull},
        {"LDS workgroup id y", Lds(TYPE_U32, LDS_WG_ID).dst(8).dim(1).word(), 0x7301800811010000ull},
    };
    // EXPECT rather than ASSERT, so one mismatch still lets every later case be checked and
    // reported by name.
    for (const EncodeCase& c : cases) EXPECT_EQ(c.built, c.byHand) << c.name;
}

// Refusals in this first group come from word(), which checks the instruction as a whole; the
// group after it throws at the setter itself, since no word() is called there.
TEST(KernelEncoder, RefusesWhatTheDecoderRefuses) {
    // Type rules, warnings and refused special values.
    EXPECT_THROW(Arith(OP_ADD, TYPE_B32).dst(1).src(0, R(2)).src(1, R(3)).word(), EncodeError);
    // The accepted FMA case puts its immediate in source slot 1, so an immediate in slot 0 must be
    // refused.
    EXPECT_THROW(Arith(OP_FMA, TYPE_F32).dst(1).src(0, Imm(1)).src(1, R(2)).src(2, R(3)).word(), EncodeError);
    // The same form with s32 is accepted in the CMP case above, so the refusal here depends on the
    // f32 type.
    EXPECT_THROW(Cmp(CMP_EQ, TYPE_F32, TYPE_B1).dst(1).src(0, R(2)).src(1, Imm(0x3F)).word(), EncodeError);
    EXPECT_THROW(Lds(TYPE_U32, LDS_GETDETECTEXCEPT).dst(1).word(), EncodeError);
    // dim(1) is accepted for LDS_WG_ID above, while dim(3) is refused.
    EXPECT_THROW(Lds(TYPE_U32, LDS_WG_ID).dst(1).dim(3).word(), EncodeError);
    EXPECT_THROW(Mov(6).dst(1).imm(0).word(), EncodeError);
    EXPECT_THROW(Combine(combine::WIDTH_64, combine::WIDTH_64).word(), EncodeError);
    // ADDI is accepted with f32 above but refused with f16.
    EXPECT_THROW(LongImm(OP_ADDI, TYPE_F16).dst(1).src(R(1)).imm(0x013C00).word(), EncodeError);
    // Fields that do not fit, and builders used for another format.
    EXPECT_THROW(Arith(OP_ADD, TYPE_U32).dst(128), EncodeError);
    // 0xFF fits the immediate field (the CMP case uses it), but 256 does not.
    EXPECT_THROW(Arith(OP_ADD, TYPE_U32).src(0, Imm(256)), EncodeError);
    // Arith refuses source slot 3, which Bitwise accepts for BITINSERT.
    EXPECT_THROW(Arith(OP_ADD, TYPE_U32).src(3, R(1)), EncodeError);
    // The register-addressed LD above takes -8192, so the offset range reaches -8192 but not
    // +8192.
    EXPECT_THROW(Mem::ld(MEM_B32, MEM_B32).addr(R(1)).offset(8192), EncodeError);
    // Targets -1 and 0x1234 are accepted above; 40000 is out of range.
    EXPECT_THROW(Bra().target(40000), EncodeError);
    EXPECT_THROW(Arith(OP_CMP, TYPE_U32), EncodeError);
    // NOTI takes no source register; its accepted case sets only dst and imm.
    EXPECT_THROW(LongImm(OP_NOTI, TYPE_B32).src(R(1)), EncodeError);
    // The raw form passes the same word on for the decoder's refusal tests.
    EXPECT_EQ(Arith(OP_ADD, TYPE_B32).dst(1).src(0, R(2)).src(1, Rinv(3)).raw(), 0x0300C00001028300ull);
}

// Branch offsets are counted in instructions from the one after the branch, e.g. index 1 to label
// "out" at index 3 gives 3 - 1 - 1 = 1.
TEST(KernelEncoder, KernelResolvesLabels) {
    Kernel k;
    // A label names the index of the next instruction added, so "top" is 0 and "out" is 3.
    k.label("top");
    k.add(Nop());
    k.branch("out", "out", Pred::when(1));  // index 1
    k.branch("top");                        // index 2: back to 0
    k.label("out");
    k.marker();
    const std::vector<uint64_t> w = k.words();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[1], Bra().pred(Pred::when(1)).target(1).reconv(1).word());
    // Going back to "top" from index 2 gives 0 - 2 - 1 = -3; with no reconvergence label, the word
    // equals a builder that never set reconv.
    EXPECT_EQ(w[2], Bra().target(-3).word());
    const std::vector<uint8_t> b = k.bytes();
    // Four words of 8 bytes each; the check below needs each word laid out little-endian, so byte
    // 31 is the top (opcode) byte of the marker.
    ASSERT_EQ(b.size(), 32u);
    EXPECT_EQ(b[31], 0x5F);  // opcode byte of the marker, last in memory order
    // An unknown label is accepted by branch() and only refused when words() resolves labels.
    Kernel bad;
    bad.branch("nowhere");
    EXPECT_THROW(bad.words(), EncodeError);
}

// Every sample kernel assembles, every word decodes without a diagnostic,
// every branch lands inside the kernel, every guarded branch (which can split
// a warp) has a marker at its reconvergence point, and the kernel ends with
// EXIT.
TEST(KernelEncoder, SampleKernelsAreLegal) {
    const std::pair<const char*, Kernel (*)()> kernels[] = {
        {"vector add", samples::vectorAdd},
        {"if/else", samples::ifElse},
        {"counted loop", samples::countedLoop},
        {"barrier exchange", samples::barrierExchange},
    };
    for (const auto& [name, make] : kernels) {
        SCOPED_TRACE(name);
        std::vector<uint64_t> words;
        // An ASSERT failing inside the loop returns from the whole test, so the remaining kernels
        // are then skipped.
        ASSERT_NO_THROW(words = make().words());
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words.back(), Exit().word());
        bool branches = false;
        for (size_t i = 0; i < words.size(); ++i) {
            DecodedInstruction d;
            // The address passed is 8 * i, the byte address of word i within the kernel.
            EXPECT_TRUE(decodeInstruction(d, true, 0, 8 * i, words[i], DecodeLog{}).clean()) << i;
            if (d.opcode != OP_BRA || d.srcImm[1] == 1) continue;
            branches = true;
            // Decoded offsets are in bytes from the next instruction: a branch at i = 2 with an
            // offset of -24 lands at 2 + 1 - 3 = 0.
            const int64_t target = int64_t(i) + 1 + int64_t(d.srcImm[1]) / 8;
            const int64_t reconv = int64_t(i) + 1 + int64_t(d.srcImm[2]) / 8;
            EXPECT_TRUE(target >= 0 && target < int64_t(words.size())) << i;
            // ASSERT, not EXPECT, because reconv is used below to index words.
            ASSERT_TRUE(reconv >= 0 && reconv < int64_t(words.size())) << i;
            if (d.condMode == COND_NONE) continue;  // uniform jump: never splits the warp
            // Clearing both offset fields (the reconvergence mask shifted to its place 16 bits up)
            // leaves only what every marker shares, whatever offsets it carries.
            EXPECT_EQ(words[reconv] & ~(branch::TARGET_OFFSET.mask() | branch::RECONV_OFFSET.mask() << 16),
                      Bra().marker().word())
                << "no marker at the reconvergence point of the branch at " << i;
        }
        // Every sample must contain at least one branch, except the barrier exchange kernel.
        EXPECT_TRUE(branches || std::string(name) == "barrier exchange");
    }
}

}  // namespace
