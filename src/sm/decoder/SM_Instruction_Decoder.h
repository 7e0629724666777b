// Decodes the fetched 64-bit instruction word combinationally into the
// decoded-instruction bundle.
#ifndef SM_INSTRUCTION_DECODER_H
#define SM_INSTRUCTION_DECODER_H

#include <cstdint>
#include <systemc>

#include "sm/wiring/SM_Port_Helpers.h"
#include "sm/decoder/Instruction_Decode.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_INSTRUCTION_DECODER_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(IF_valid) \
    IN(IF_warp) \
    IN(IF_PC) \
    IN(IF_inst) \
    OUT(ID_valid) \
    OUT(ID_warp) \
    OUT(ID_PC) \
    OUT(ID_isMem) \
    OUT(ID_ldNoSeg) \
    OUT(ID_opcode) \
    OUT(ID_pack) \
    OUT(ID_opType) \
    OUT(ID_srcType) \
    OUT(ID_dstType) \
    OUT(ID_round) \
    OUT(ID_sat) \
    OUT(ID_ftz) \
    OUT(ID_condMode) \
    OUT(ID_condReg) \
    OUT(ID_srcKind) \
    OUT(ID_srcClass) \
    OUT(ID_srcReg) \
    OUT(ID_srcImm) \
    OUT(ID_dstClass) \
    OUT(ID_dstReg)

class SM_Instruction_Decoder : public sc_core::sc_module {
public:
    SM_INSTRUCTION_DECODER_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    SC_HAS_PROCESS(SM_Instruction_Decoder);
    explicit SM_Instruction_Decoder(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_INSTRUCTION_DECODER_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // The presented word (IF_valid, IF_warp, IF_PC, IF_inst) is written by
    // the fetch unit alone. In an SM the fetch unit announces every change of
    // it on this event, notified in the delta it writes, so that the decode
    // follows one event instead of four wires, and those wires need no event
    // of their own. Without the announcement (a test bench that presents the
    // word itself) the decode follows the four wires. Say so during
    // elaboration.
    sc_core::sc_event* wordAnnounced() { return word_.claim(); }

private:
    void before_end_of_elaboration() override;
    sm_ports::Announcement word_{"wordChanged"};

    // Combinational decode of the presented word; runs at start and whenever
    // IF_valid, IF_warp, IF_PC or IF_inst changes (clock and reset are bound
    // but not read).
    void method_decode();
    // Writes the outputs whose value differs from the last decode.
    void writeChanged(const isa::DecodedInstruction& next);

    // The values on the output ports (all 0 before the first decode).
    isa::DecodedInstruction outputs_;
    isa::DecodeLog log_;
};

#endif
