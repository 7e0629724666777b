// Test encoder for kernel code: one builder per instruction format with named
// fields, and a small assembler with labels for branches.
//
// word() refuses (throws EncodeError) any field that does not fit its bits
// and any combination the decoder would refuse or warn about, so test kernels
// are legal by construction; raw() gives the word without the decoder's
// check, for tests of the decoder's own refusals.
//
//   using namespace kenc;
//   uint64_t w = Arith(isa::OP_ADD, isa::TYPE_U32).dst(3).src(0, R(1)).src(1, Imm(4)).word();
#ifndef SUPPORT_KERNEL_ENCODER_H
#define SUPPORT_KERNEL_ENCODER_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "sm/decoder/Instruction_Encoding.h"

namespace kenc {

class EncodeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Instruction guard: none, a condition register, or its complement.
struct Pred {
    bool enable = false;
    bool negate = false;
    unsigned reg = 0;
    static Pred none() { return Pred{}; }
    static Pred when(unsigned c) { return Pred{true, false, c}; }
    static Pred unless(unsigned c) { return Pred{true, true, c}; }
};

// A source operand named by an operand byte: a register (read plainly or
// inverted) or an 8-bit immediate.
struct Src {
    bool immediate = false;
    bool inverted = false;
    unsigned value = 0;  // register number (0..127) or immediate byte (0..255)
};
inline Src R(unsigned n) { return Src{false, false, n}; }
inline Src Rinv(unsigned n) { return Src{false, true, n}; }
inline Src Imm(unsigned byte) { return Src{true, false, byte}; }

// Common part of every builder: the word, the opcode, the guard.
class Instr {
public:
    uint64_t raw() const { return bits_; }
    // The word, after the decoder has accepted it without any diagnostic.
    uint64_t word() const;

protected:
    Instr(unsigned opcode, isa::Format format);
    void set(const isa::Field& f, uint64_t value, const char* what);
    void setPred(const Pred& p);
    // The operand byte of a register source (bit 7: inverted read).
    void setRegByte(const isa::Field& f, const Src& s, const char* what);
    // The operand byte and immediate flag of a source.
    void setSrc(const isa::Field& byte, const isa::Field& flag, const Src& s, const char* what);
    static unsigned slotIndex(unsigned slot, unsigned count);
    uint64_t bits_ = 0;
};

// Adds pred() returning the concrete builder.
template <class D>
class Guarded : public Instr {
public:
    D& pred(const Pred& p) {
        setPred(p);
        return static_cast<D&>(*this);
    }

protected:
    using Instr::Instr;
    D& self() { return static_cast<D&>(*this); }
};

// Arithmetic format: ABS ... MUL24HI, CMOV, NCOS ... NSQRT.
class Arith : public Guarded<Arith> {
public:
    Arith(unsigned opcode, unsigned type);
    Arith& dst(unsigned reg);
    Arith& src(unsigned slot, const Src& s);  // slots 0..2
    Arith& pack(unsigned p);
    Arith& round(unsigned r);
    Arith& sat(bool on = true);
    Arith& ftz(bool on = true);
};

// Bitwise format: SHL ... LASTBIT.
class Bitwise : public Guarded<Bitwise> {
public:
    Bitwise(unsigned opcode, unsigned type);
    Bitwise& dst(unsigned reg);
    Bitwise& src(unsigned slot, const Src& s);  // slots 0..3
};

// Long-immediate format: ADDI ... NOTI.
class LongImm : public Guarded<LongImm> {
public:
    LongImm(unsigned opcode, unsigned type);
    LongImm& dst(unsigned reg);
    LongImm& src(const Src& reg);     // the register source (not NOTI)
    LongImm& imm(uint32_t value24);   // the 24-bit immediate field
    LongImm& round(unsigned r);       // ADDI group only
    LongImm& sat(bool on = true);
    LongImm& ftz(bool on = true);
};

// Compare format: CMP.
class Cmp : public Guarded<Cmp> {
public:
    Cmp(unsigned cmpOp, unsigned srcType, unsigned dstType);
    Cmp& dst(unsigned reg);
    Cmp& src(unsigned slot, const Src& s);  // slots 0..1
    Cmp& ftz(bool on = true);
};

// Convert format: CVT.
class Cvt : public Guarded<Cvt> {
public:
    Cvt(unsigned srcType, unsigned dstType);
    Cvt& dst(unsigned reg);
    Cvt& src(const Src& reg);
    Cvt& round(unsigned r);
    Cvt& sat(bool on = true);
    Cvt& ftz(bool on = true);
};

// Class-test format: CLASS.
class ClassTest : public Guarded<ClassTest> {
public:
    explicit ClassTest(unsigned type);
    ClassTest& dst(unsigned creg);
    ClassTest& src(const Src& reg);
    ClassTest& mask(unsigned classMask10);
};

// Move format: MOV of a register or a 32-bit immediate.
class Mov : public Guarded<Mov> {
public:
    explicit Mov(unsigned sizeCode);  // isa::move::SIZE_*
    Mov& dst(unsigned reg);           // for SIZE_B128 the pair number
    Mov& src(const Src& reg);         // for SIZE_B128 the pair number
    Mov& imm(uint32_t value);
};

// Combine and expand format. Width codes isa::combine::WIDTH_*.
class Combine : public Guarded<Combine> {
public:
    Combine(unsigned srcWidth, unsigned dstWidth);
    Combine& dst(unsigned reg);                 // for a 128-bit whole the pair number
    Combine& src(unsigned slot, const Src& reg);  // slots 0..3
};
class Expand : public Guarded<Expand> {
public:
    Expand(unsigned srcWidth, unsigned dstWidth);
    Expand& dst(unsigned slot, unsigned reg);   // slots 0..3
    Expand& src(const Src& reg);                // for a 128-bit whole the pair number
};

// Memory format: LD and ST. Types are memory type codes (isa::MEM_*).
class Mem : public Guarded<Mem> {
public:
    static Mem ld(unsigned dataType, unsigned addrType) { return Mem(isa::OP_LD, dataType, addrType); }
    static Mem st(unsigned dataType, unsigned addrType) { return Mem(isa::OP_ST, dataType, addrType); }
    Mem& segment(unsigned seg);        // isa::SEG_*
    Mem& data(const Src& reg);         // LD: destination register; ST: data register
    Mem& addr(const Src& reg);         // address register
    Mem& offset(int32_t bytes);        // signed 14-bit byte offset
    Mem& absolute(uint32_t address);   // 22-bit absolute address instead of register + offset

private:
    Mem(unsigned opcode, unsigned dataType, unsigned addrType);
};

// Branch format: BRA. Offsets count instruction words from the next one.
class Bra : public Guarded<Bra> {
public:
    Bra();
    Bra& target(int words);
    Bra& reconv(int words);
    Bra& marker();  // the reconvergence-point form
};

// Special-value format: LDS.
class Lds : public Guarded<Lds> {
public:
    Lds(unsigned type, unsigned index);  // isa::LDS_*
    Lds& dst(unsigned reg);
    Lds& dim(unsigned d);
};

// No-operand format: NOP, BARRIER, EXIT.
class NoOperand : public Guarded<NoOperand> {
public:
    explicit NoOperand(unsigned opcode);
};
inline NoOperand Nop() { return NoOperand(isa::OP_NOP); }
inline NoOperand Barrier() { return NoOperand(isa::OP_BARRIER); }
inline NoOperand Exit() { return NoOperand(isa::OP_EXIT); }

// A kernel under construction: checked words in order, with labels that
// branches can name before they are placed.
class Kernel {
public:
    Kernel& add(const Instr& instr);          // the checked word
    Kernel& addRaw(uint64_t word);
    Kernel& label(const std::string& name);   // names the next instruction
    // A branch to `target`, reconverging at `reconv` (empty: offset 0, the
    // instruction after the branch, as for a loop's back branch).
    Kernel& branch(const std::string& target, const std::string& reconv = "",
                   const Pred& pred = Pred::none());
    Kernel& marker(const Pred& pred = Pred::none());  // BRA in reconvergence form
    size_t size() const { return words_.size(); }
    // The words with every branch resolved; throws EncodeError for an
    // unknown label or an offset that does not fit.
    std::vector<uint64_t> words() const;
    // The words as bytes in memory order (little-endian 64-bit words).
    std::vector<uint8_t> bytes() const;

private:
    struct Fixup {
        size_t at;
        std::string target;
        std::string reconv;
        Pred pred;
    };
    std::vector<uint64_t> words_;
    std::map<std::string, size_t> labels_;
    std::vector<Fixup> fixups_;
};

}  // namespace kenc

#endif
