/*
 * Builds 64-bit instruction words field by field and strings them into kernels with branch labels.
 * Each format builder starts from a word holding only its opcode, and its setters overwrite one
 * named field at a time after a width check, so calling a setter again replaces the earlier value.
 * word() hands the finished bits to the real instruction decoder and throws unless the decoder
 * reports nothing. Kernel keeps checked words plus placeholder slots for branches, and fills the
 * placeholders only when words() or bytes() is called, so a label may be placed after a branch
 * that names it.
 */
#include "support/Kernel_Encoder.h"

#include <sstream>

#include "sm/decoder/Instruction_Decode.h"

namespace kenc {

using isa::Field;

namespace {

// Every refusal in this file goes through here, so all failures reach the caller as EncodeError
// carrying a readable message.
[[noreturn]] void refuse(const std::string& what) { throw EncodeError(what); }

// Converts a signed value to the field's raw bits after checking the two's-complement range of the
// field width, which is narrower than the unsigned range that set() would allow.
uint64_t fieldValue(const Field& f, int64_t value, const char* what) {
    // A signed value must fit the field as a two's-complement number.
    const unsigned w = f.width();
    // For a 14-bit field the range is -8192 to 8191.
    const int64_t lo = -(int64_t(1) << (w - 1));
    const int64_t hi = (int64_t(1) << (w - 1)) - 1;
    if (value < lo || value > hi)
        refuse(std::string(what) + " " + std::to_string(value) + " does not fit " +
               std::to_string(w) + " bits");
    // Keeps only the low width bits: -4 in a 14-bit field becomes 0x3FFC, which then passes
    // set()'s unsigned fit check.
    return uint64_t(value) & f.mask();
}

}  // namespace

Instr::Instr(unsigned opcode, isa::Format format) {
    // The range test comes first, so opcodeInfo is never asked about an opcode past OPCODE_COUNT.
    if (opcode >= isa::OPCODE_COUNT || isa::opcodeInfo(opcode).format != format)
        refuse("opcode " + std::to_string(opcode) + " is not of this format");
    // Every other field starts at zero, so an unset field encodes as 0 unless a builder's
    // constructor writes it.
    bits_ = isa::common::OPCODE.put(opcode);
}

void Instr::set(const Field& f, uint64_t value, const char* what) {
    if (!f.fits(value))
        refuse(std::string(what) + " " + std::to_string(value) + " does not fit " +
               std::to_string(f.width()) + " bits");
    // Clears the field's old bits before ORing in the new ones, so a later call overwrites an
    // earlier one instead of merging with it.
    bits_ = (bits_ & ~(f.mask() << f.lo)) | f.put(value);
}

void Instr::setPred(const Pred& p) {
    set(isa::common::PRED_ENABLE, p.enable, "predicate enable");
    set(isa::common::PRED_NEGATE, p.negate, "predicate negate");
    set(isa::common::PRED_REG, p.reg, "condition register");
}

// Used wherever a format accepts only a register, so an immediate source is refused rather than
// silently encoded.
void Instr::setRegByte(const Field& f, const Src& s, const char* what) {
    if (s.immediate) refuse(std::string(what) + " must be a register");
    // The register number must stay below the invert bit, or it would spill into it and read as an
    // inverted register.
    if (s.value > isa::OPERAND_REG_MASK) refuse(std::string(what) + " register above 127");
    set(f, (unsigned(s.inverted) << isa::OPERAND_INVERT_BIT) | s.value, what);
}

// The immediate flag is written on both paths, so resetting a slot from immediate to register, or
// back, leaves no stale flag.
void Instr::setSrc(const Field& byte, const Field& flag, const Src& s, const char* what) {
    if (s.immediate) {
        set(byte, s.value, what);
        set(flag, 1, what);
    } else {
        setRegByte(byte, s, what);
        set(flag, 0, what);
    }
}

// Returns the slot unchanged; its only job is to refuse before the slot indexes a format's SRC or
// IMM_FLAG array.
unsigned Instr::slotIndex(unsigned slot, unsigned count) {
    if (slot >= count) refuse("source slot " + std::to_string(slot) + " not in this format");
    return slot;
}

// The returned word is exactly bits_; decoding only checks it, and the decoded result is thrown
// away.
uint64_t Instr::word() const {
    isa::DecodedInstruction scratch;
    std::ostringstream lines;
    isa::DecodeLog log;
    log.out = &lines;
    // The decoder's log lines go into a local stream, so a refusal can quote what the decoder
    // said.
    const isa::DecodeReport r = isa::decodeInstruction(scratch, true, 0, 0, bits_, log);
    // Any report that is not clean, warnings as well as errors, makes the word unusable.
    if (!r.clean()) {
        std::ostringstream os;
        os << "the decoder refuses 0x" << std::hex << bits_ << ": " << lines.str();
        refuse(os.str());
    }
    return bits_;
}

// --- arithmetic --------------------------------------------------------------
Arith::Arith(unsigned opcode, unsigned type) : Guarded(opcode, isa::FMT_ARITH) {
    set(isa::arith::TYPE, type, "type");
}
Arith& Arith::dst(unsigned reg) { set(isa::arith::DST, reg, "destination"); return *this; }
// The slot count comes from the arith format table, so a fourth source is refused before any array
// access.
Arith& Arith::src(unsigned slot, const Src& s) {
    const unsigned i = slotIndex(slot, isa::arith::SOURCES);
    setSrc(isa::arith::SRC[i], isa::arith::IMM_FLAG[i], s, "source");
    return *this;
}
Arith& Arith::pack(unsigned p) { set(isa::arith::PACK, p, "pack"); return *this; }
Arith& Arith::round(unsigned r) { set(isa::arith::ROUND, r, "rounding"); return *this; }
Arith& Arith::sat(bool on) { set(isa::arith::SAT, on, "saturate"); return *this; }
Arith& Arith::ftz(bool on) { set(isa::arith::FTZ, on, "flush to zero"); return *this; }

// --- bitwise -----------------------------------------------------------------
Bitwise::Bitwise(unsigned opcode, unsigned type) : Guarded(opcode, isa::FMT_BITWISE) {
    set(isa::bitwise::TYPE, type, "type");
}
Bitwise& Bitwise::dst(unsigned reg) { set(isa::bitwise::DST, reg, "destination"); return *this; }
Bitwise& Bitwise::src(unsigned slot, const Src& s) {
    const unsigned i = slotIndex(slot, isa::bitwise::SOURCES);
    setSrc(isa::bitwise::SRC[i], isa::bitwise::IMM_FLAG[i], s, "source");
    return *this;
}

// --- long immediate ----------------------------------------------------------
LongImm::LongImm(unsigned opcode, unsigned type) : Guarded(opcode, isa::FMT_LONG_IMM) {
    set(isa::longimm::TYPE, type, "type");
}
LongImm& LongImm::dst(unsigned reg) { set(isa::longimm::DST, reg, "destination"); return *this; }
LongImm& LongImm::src(const Src& reg) {
    // The opcode is read back from the word, since the constructor stored it there.
    if (isa::common::OPCODE.get(raw()) == isa::OP_NOTI) refuse("NOTI has no register source");
    setRegByte(isa::longimm::SRC, reg, "register source");
    return *this;
}
LongImm& LongImm::imm(uint32_t value24) { set(isa::longimm::IMM, value24, "immediate"); return *this; }
LongImm& LongImm::round(unsigned r) { set(isa::longimm::ROUND, r, "rounding"); return *this; }
LongImm& LongImm::sat(bool on) { set(isa::longimm::SAT, on, "saturate"); return *this; }
LongImm& LongImm::ftz(bool on) { set(isa::longimm::FTZ, on, "flush to zero"); return *this; }

// --- compare -----------------------------------------------------------------
Cmp::Cmp(unsigned cmpOp, unsigned srcType, unsigned dstType) : Guarded(isa::OP_CMP, isa::FMT_COMPARE) {
    set(isa::compare::OP, cmpOp, "compare operation");
    set(isa::compare::SRC_TYPE, srcType, "source type");
    set(isa::compare::DST_TYPE, dstType, "destination type");
}
Cmp& Cmp::dst(unsigned reg) { set(isa::compare::DST, reg, "destination"); return *this; }
Cmp& Cmp::src(unsigned slot, const Src& s) {
    // The compare format has exactly two source slots.
    const unsigned i = slotIndex(slot, 2);
    setSrc(isa::compare::SRC[i], isa::compare::IMM_FLAG[i], s, "source");
    return *this;
}
Cmp& Cmp::ftz(bool on) { set(isa::compare::FTZ, on, "flush to zero"); return *this; }

// --- convert -----------------------------------------------------------------
Cvt::Cvt(unsigned srcType, unsigned dstType) : Guarded(isa::OP_CVT, isa::FMT_CONVERT) {
    set(isa::convert::SRC_TYPE, srcType, "source type");
    set(isa::convert::DST_TYPE, dstType, "destination type");
}
Cvt& Cvt::dst(unsigned reg) { set(isa::convert::DST, reg, "destination"); return *this; }
Cvt& Cvt::src(const Src& reg) { setRegByte(isa::convert::SRC, reg, "source"); return *this; }
Cvt& Cvt::round(unsigned r) { set(isa::convert::ROUND, r, "rounding"); return *this; }
Cvt& Cvt::sat(bool on) { set(isa::convert::SAT, on, "saturate"); return *this; }
Cvt& Cvt::ftz(bool on) { set(isa::convert::FTZ, on, "flush to zero"); return *this; }

// --- class test --------------------------------------------------------------
ClassTest::ClassTest(unsigned type) : Guarded(isa::OP_CLASS, isa::FMT_CLASS_TEST) {
    set(isa::classtest::TYPE, type, "type");
}
ClassTest& ClassTest::dst(unsigned creg) { set(isa::classtest::DST, creg, "destination"); return *this; }
ClassTest& ClassTest::src(const Src& reg) { setRegByte(isa::classtest::SRC, reg, "source"); return *this; }
ClassTest& ClassTest::mask(unsigned m) { set(isa::classtest::MASK, m, "class mask"); return *this; }

// --- move --------------------------------------------------------------------
Mov::Mov(unsigned sizeCode) : Guarded(isa::OP_MOV, isa::FMT_MOVE) {
    set(isa::move::SIZE, sizeCode, "size code");
}
Mov& Mov::dst(unsigned reg) { set(isa::move::DST, reg, "destination"); return *this; }
// Sets the flag and clears the immediate field, so a Mov switched from imm() to src() carries no
// leftover immediate bits.
Mov& Mov::src(const Src& reg) {
    set(isa::move::IMM_FLAG, 0, "immediate flag");
    bits_ &= ~(isa::move::IMM32.mask() << isa::move::IMM32.lo);
    setRegByte(isa::move::SRC, reg, "source");
    return *this;
}
// Sets the flag before the value; the register source field is left as it was.
Mov& Mov::imm(uint32_t value) {
    set(isa::move::IMM_FLAG, 1, "immediate flag");
    set(isa::move::IMM32, value, "immediate");
    return *this;
}

// --- combine and expand ------------------------------------------------------
Combine::Combine(unsigned srcWidth, unsigned dstWidth) : Guarded(isa::OP_COMBINE, isa::FMT_COMBINE_EXPAND) {
    set(isa::combine::SRC_WIDTH, srcWidth, "source width");
    set(isa::combine::DST_WIDTH, dstWidth, "destination width");
}
Combine& Combine::dst(unsigned reg) { set(isa::combine::DST, reg, "destination"); return *this; }
Combine& Combine::src(unsigned slot, const Src& reg) {
    // Combine takes up to four sources, all of them registers.
    setRegByte(isa::combine::SRC[slotIndex(slot, 4)], reg, "source");
    return *this;
}
Expand::Expand(unsigned srcWidth, unsigned dstWidth) : Guarded(isa::OP_EXPAND, isa::FMT_COMBINE_EXPAND) {
    set(isa::combine::SRC_WIDTH, srcWidth, "source width");
    set(isa::combine::DST_WIDTH, dstWidth, "destination width");
}
Expand& Expand::dst(unsigned slot, unsigned reg) {
    // Checked here because the slot indexes EXPAND_DST directly.
    if (slot >= isa::DST_SLOTS) refuse("destination slot out of range");
    set(isa::combine::EXPAND_DST[slot], reg, "destination");
    return *this;
}
Expand& Expand::src(const Src& reg) { setRegByte(isa::combine::EXPAND_SRC, reg, "source"); return *this; }

// --- memory ------------------------------------------------------------------
Mem::Mem(unsigned opcode, unsigned dataType, unsigned addrType) : Guarded(opcode, isa::FMT_MEMORY) {
    set(isa::memory::DATA_TYPE, dataType, "data type");
    set(isa::memory::ADDR_TYPE, addrType, "address type");
}
Mem& Mem::segment(unsigned seg) { set(isa::memory::SEGMENT, seg, "segment"); return *this; }
Mem& Mem::data(const Src& reg) {
    // LD and ST share this setter but encode the data operand in different fields.
    if (isa::common::OPCODE.get(raw()) == isa::OP_LD) {
        // An LD destination is a bare register number, with no operand byte to carry an invert bit
        // or an immediate.
        if (reg.immediate || reg.inverted) refuse("LD destination must be a plain register");
        set(isa::memory::DATA_REG, reg.value, "destination");
    } else {
        setRegByte(isa::memory::DATA_OPERAND, reg, "data register");
    }
    return *this;
}
// Clears the absolute flag, so calling addr() after absolute() switches back to
// register-plus-offset form.
Mem& Mem::addr(const Src& reg) {
    set(isa::memory::ABSOLUTE, 0, "absolute flag");
    setRegByte(isa::memory::ADDR_OPERAND, reg, "address register");
    return *this;
}
Mem& Mem::offset(int32_t bytes) {
    // Refuses when absolute() has already been called; the offset is therefore meant to follow
    // addr(), not absolute().
    if (isa::memory::ABSOLUTE.get(raw())) refuse("an absolute address takes no offset");
    set(isa::memory::OFFSET, fieldValue(isa::memory::OFFSET, bytes, "offset"), "offset");
    return *this;
}
Mem& Mem::absolute(uint32_t address) {
    set(isa::memory::ABSOLUTE, 1, "absolute flag");
    set(isa::memory::ABS_ADDR, address, "absolute address");
    return *this;
}

// --- branch, special value, no operand --------------------------------------
Bra::Bra() : Guarded(isa::OP_BRA, isa::FMT_BRANCH) {}
// Offsets are signed word counts from the next instruction, so -1 names the branch itself.
Bra& Bra::target(int words) {
    set(isa::branch::TARGET_OFFSET, fieldValue(isa::branch::TARGET_OFFSET, words, "target offset"),
        "target offset");
    return *this;
}
Bra& Bra::reconv(int words) {
    set(isa::branch::RECONV_OFFSET, fieldValue(isa::branch::RECONV_OFFSET, words, "reconvergence offset"),
        "reconvergence offset");
    return *this;
}
// Only sets the form bit; the marker carries no target.
Bra& Bra::marker() { set(isa::branch::RECONV_FORM, 1, "marker"); return *this; }

Lds::Lds(unsigned type, unsigned index) : Guarded(isa::OP_LDS, isa::FMT_SPECIAL_VALUE) {
    set(isa::special::TYPE, type, "type");
    set(isa::special::INDEX, index, "index");
}
Lds& Lds::dst(unsigned reg) { set(isa::special::DST, reg, "destination"); return *this; }
Lds& Lds::dim(unsigned d) { set(isa::special::DIM, d, "dimension"); return *this; }

NoOperand::NoOperand(unsigned opcode) : Guarded(opcode, isa::FMT_NO_OPERAND) {}

// --- kernel ------------------------------------------------------------------
Kernel& Kernel::add(const Instr& instr) {
    // word() runs first, so an instruction the decoder refuses throws and the kernel is left
    // unchanged.
    words_.push_back(instr.word());
    return *this;
}
// Skips the decoder check, for words a test wants to be malformed.
Kernel& Kernel::addRaw(uint64_t word) {
    words_.push_back(word);
    return *this;
}
Kernel& Kernel::label(const std::string& name) {
    // The label names the index the next word will take; a label placed last points one past the
    // final word.
    if (!labels_.emplace(name, words_.size()).second) refuse("label " + name + " placed twice");
    return *this;
}
Kernel& Kernel::branch(const std::string& target, const std::string& reconv, const Pred& pred) {
    // The fixup remembers the branch's index and names; labels are looked up only in words(), so
    // forward references work.
    fixups_.push_back(Fixup{words_.size(), target, reconv, pred});
    // This placeholder stays in words_, and each words() call resolves into a copy, so words() can
    // be called repeatedly.
    words_.push_back(0);  // resolved by words()
    return *this;
}
Kernel& Kernel::marker(const Pred& pred) { return add(Bra().marker().pred(pred)); }

std::vector<uint64_t> Kernel::words() const {
    std::vector<uint64_t> out = words_;
    auto offsetTo = [&](const std::string& name, size_t from) -> int {
        const auto it = labels_.find(name);
        if (it == labels_.end()) refuse("unknown label " + name);
        // Counts from the word after the branch: a branch at 5 to a label at 9 gives 3, and a
        // branch at 10 back to a label at 6 gives -5.
        return int(it->second) - int(from + 1);
    };
    for (const Fixup& f : fixups_) {
        Bra b;
        b.target(offsetTo(f.target, f.at)).pred(f.pred);
        // An empty reconv name leaves the field at 0, the instruction right after the branch.
        if (!f.reconv.empty()) b.reconv(offsetTo(f.reconv, f.at));
        // Each resolved branch passes through word(), so a bad predicate or an out-of-range offset
        // throws here too.
        out[f.at] = b.word();
    }
    return out;
}

// Calls words(), so label and offset errors surface here as well.
std::vector<uint8_t> Kernel::bytes() const {
    std::vector<uint8_t> out;
    for (uint64_t w : words())
        for (unsigned i = 0; i < isa::INSTRUCTION_BYTES; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

}  // namespace kenc
