/*
 * Decodes the presented instruction word onto the decoded-instruction output ports. method_decode
 * copies the last written bundle, lets isa::decodeInstruction fill it from IF_valid, IF_warp,
 * IF_PC and IF_inst, then writeChanged writes only the fields that differ and keeps the result as
 * the current bundle. Sensitivity is either the fetch unit's announcement event, if it was
 * claimed, or the four input wires.
 */
#include "sm/decoder/SM_Instruction_Decoder.h"

#include <iostream>

SM_Instruction_Decoder::SM_Instruction_Decoder(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    log_.out = &std::cout;
    log_.timeText = [] { return sc_core::sc_time_stamp().to_string(); };
}

// The process is made once the SM has said whether the word is announced.
void SM_Instruction_Decoder::before_end_of_elaboration() {
    // The process is registered here rather than in the constructor because the choice depends on
    // word_.claimed().
    SC_METHOD(method_decode);
    if (word_.claimed())
        sensitive << word_.event();
    else
        sensitive << IF_valid << IF_warp << IF_PC << IF_inst;
}

void SM_Instruction_Decoder::method_decode() {
    // Any field decodeInstruction leaves unset keeps its last written value.
    isa::DecodedInstruction next = outputs_;
    log_.smId = SM_ID;
    isa::decodeInstruction(next, IF_valid.read(), IF_warp.read().to_uint(), IF_PC.read().to_uint64(),
                           IF_inst.read().to_uint64(), log_);
    writeChanged(next);
}

void SM_Instruction_Decoder::writeChanged(const isa::DecodedInstruction& next) {
    isa::DecodedInstruction& cur = outputs_;
#define ID_WRITE(port, field) \
    if (next.field != cur.field) port.write(next.field);
    ID_WRITE(ID_valid, valid)
    ID_WRITE(ID_warp, warp)
    ID_WRITE(ID_PC, PC)
    ID_WRITE(ID_isMem, isMem)
    ID_WRITE(ID_ldNoSeg, ldNoSeg)
    ID_WRITE(ID_opcode, opcode)
    ID_WRITE(ID_pack, pack)
    ID_WRITE(ID_opType, opType)
    ID_WRITE(ID_srcType, srcType)
    ID_WRITE(ID_dstType, dstType)
    ID_WRITE(ID_round, round)
    ID_WRITE(ID_sat, sat)
    ID_WRITE(ID_ftz, ftz)
    ID_WRITE(ID_condMode, condMode)
    ID_WRITE(ID_condReg, condReg)
    for (unsigned s = 0; s < isa::SRC_SLOTS; ++s) {
        ID_WRITE(ID_srcKind[s], srcKind[s])
        ID_WRITE(ID_srcClass[s], srcClass[s])
        ID_WRITE(ID_srcReg[s], srcReg[s])
        ID_WRITE(ID_srcImm[s], srcImm[s])
    }
    for (unsigned d = 0; d < isa::DST_SLOTS; ++d) {
        ID_WRITE(ID_dstClass[d], dstClass[d])
        ID_WRITE(ID_dstReg[d], dstReg[d])
    }
#undef ID_WRITE
    // This must come after the comparisons, so that outputs_ mirrors the ports for the next
    // decode.
    cur = next;
}
