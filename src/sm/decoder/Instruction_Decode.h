// Decoding of one fetched instruction word into the decoded-instruction
// bundle (the ID_ signals of the SM). A plain function so that it can be
// driven without a SystemC simulation; SM_Instruction_Decoder calls it from
// its combinational process and copies the bundle onto its output ports.
#ifndef SM_INSTRUCTION_DECODE_H
#define SM_INSTRUCTION_DECODE_H

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "sm/decoder/Instruction_Encoding.h"

namespace isa {

// Every ID_ output of the decoder, one member per port (same names without
// the ID_ prefix). Values are held at the widths of the ports.
struct DecodedInstruction {
    bool valid = false;
    uint8_t warp = 0;       // 6 bits
    uint64_t PC = 0;
    bool isMem = false;
    bool ldNoSeg = false;
    uint8_t opcode = 0;
    uint8_t pack = 0;       // 4 bits
    uint8_t opType = 0;     // 5 bits
    uint8_t srcType = 0;    // 5 bits
    uint8_t dstType = 0;    // 5 bits
    uint8_t round = 0;      // 2 bits
    bool sat = false;
    bool ftz = false;
    uint8_t condMode = 0;   // 0, 2 or 3
    uint8_t condReg = 0;    // 3 bits
    uint8_t srcKind[SRC_SLOTS] = {};
    uint8_t srcClass[SRC_SLOTS] = {};
    uint8_t srcReg[SRC_SLOTS] = {};
    uint64_t srcImm[SRC_SLOTS] = {};
    uint8_t dstClass[DST_SLOTS] = {};
    uint8_t dstReg[DST_SLOTS] = {};

    bool operator==(const DecodedInstruction& o) const;
    bool operator!=(const DecodedInstruction& o) const { return !(*this == o); }
};

// Where the decoder's diagnostic lines go. With no stream the lines are only
// counted. The time text (the simulation time as SystemC prints it) is asked
// for only when a line is written.
struct DecodeLog {
    std::ostream* out = nullptr;
    unsigned smId = 0;
    std::function<std::string()> timeText;
};

struct DecodeReport {
    unsigned errors = 0;    // "[ERROR] (ID" lines
    unsigned warnings = 0;  // "[WARNING] (ID" lines
    bool clean() const { return errors == 0 && warnings == 0; }
};

// Decodes the word presented by the fetch unit (IF_valid, IF_warp, IF_PC,
// IF_inst) into `id`. With valid 0 every field but PC is cleared and PC keeps
// the value `id` holds. A refused field leaves its operand slot as none
// (kind 0, class 0, register 0, immediate 0) and prints its diagnostic; the
// bundle is still passed on valid.
DecodeReport decodeInstruction(DecodedInstruction& id, bool valid, unsigned warp, uint64_t pc,
                               uint64_t inst, const DecodeLog& log);

}  // namespace isa

#endif  // SM_INSTRUCTION_DECODE_H
