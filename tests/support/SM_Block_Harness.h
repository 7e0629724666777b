// A testbench stand-in for one SM: the SM's whole wire set, its edge signals,
// a clock (0.833 ns, first edge rising at time 0) and a reset, all as plain
// signals. A test adds the block (or blocks) under test with add<Block>(),
// which binds every port to the signal of its name; the wires that the
// missing blocks would drive are then free for the test's own clocked
// process to write (one writer process per signal, as always).
//
//   SM_Block_Harness h("h");
//   auto* dec = h.add<SM_Instruction_Decoder>("SM_Instruction_Decoder_module");
//   // a test module with an SC_THREAD sensitive to h.clk.pos() writes
//   // h.IF_valid, h.IF_inst, ... and reads h.ID_valid, ...
#ifndef SUPPORT_SM_BLOCK_HARNESS_H
#define SUPPORT_SM_BLOCK_HARNESS_H

#include <cstdint>

#include <systemc>

#include "sm/wiring/SM_Port_Helpers.h"
#include "sm/wiring/SM_Wire_Table.h"

class SM_Block_Harness : public sc_core::sc_module {
public:
    static constexpr double kClockPeriodNs = 0.833;

    sc_core::sc_clock clk;
    sc_core::sc_signal<bool> rst;
    SM_WIRE_BATCH
    SM_EDGE_INPUTS(SM_EDGE_SIGNAL)
    SM_EDGE_OUTPUTS(SM_EDGE_SIGNAL)
    SM_WIRES(SM_WIRE_SIGNAL)

    explicit SM_Block_Harness(sc_core::sc_module_name name)
        : sc_core::sc_module(name),
          clk("clk", kClockPeriodNs, sc_core::SC_NS, 0.5, 0, sc_core::SC_NS, true),
          rst("rst") {}

    // Creates a block with the given instance name and SM index and binds
    // all its ports to this wire set.
    template <class Block>
    Block* add(const char* instanceName, uint32_t smId = 0) {
        Block* block = new Block(instanceName);
        block->SM_ID = smId;
        block->bindPorts(*this);
        return block;
    }
};

#endif
