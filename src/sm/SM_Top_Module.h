// One streaming multiprocessor as a purely structural module: its edge
// ports, the wires between its eighteen blocks, and the blocks themselves,
// created and bound in block order. It has no process of its own.
#ifndef SM_TOP_MODULE_H
#define SM_TOP_MODULE_H

#include <systemc>

#include "sm/wiring/SM_Port_Helpers.h"
#include "sm/wiring/SM_Wire_Table.h"
#include "sm/front_end/SM_Workgroup_Initializer.h"
#include "sm/front_end/SM_Instruction_Fetch_Unit.h"
#include "sm/front_end/SM_Instruction_Cache.h"
#include "sm/decoder/SM_Instruction_Decoder.h"
#include "sm/front_end/SM_Instruction_Buffer.h"
#include "sm/front_end/SM_Dependency_Check_Unit.h"
#include "sm/front_end/SM_Warp_Scheduler.h"
#include "sm/operand_delivery/SM_Operand_Collect_Unit.h"
#include "sm/operand_delivery/SM_Register_Arbitrator.h"
#include "sm/operand_delivery/SM_Register_Bank.h"
#include "sm/operand_delivery/SM_Register_Crossbar.h"
#include "sm/front_end/SM_SIMT_Stack.h"
#include "sm/front_end/SM_Warp_Dispatcher.h"
#include "sm/execution_unit/SM_Execution_Unit.h"
#include "sm/load_store/SM_Load_Store_Unit.h"
#include "sm/load_store/SM_Local_Memory.h"
#include "sm/load_store/SM_Data_Cache.h"
#include "sm/load_store/SM_Write_Back_Unit.h"

// The eighteen blocks of an SM in construction order.
#define SM_BLOCKS(X) \
    X(SM_Workgroup_Initializer) \
    X(SM_Instruction_Fetch_Unit) \
    X(SM_Instruction_Cache) \
    X(SM_Instruction_Decoder) \
    X(SM_Instruction_Buffer) \
    X(SM_Dependency_Check_Unit) \
    X(SM_Warp_Scheduler) \
    X(SM_Operand_Collect_Unit) \
    X(SM_Register_Arbitrator) \
    X(SM_Register_Bank) \
    X(SM_Register_Crossbar) \
    X(SM_SIMT_Stack) \
    X(SM_Warp_Dispatcher) \
    X(SM_Execution_Unit) \
    X(SM_Load_Store_Unit) \
    X(SM_Local_Memory) \
    X(SM_Data_Cache) \
    X(SM_Write_Back_Unit)

class SM_Top_Module : public sc_core::sc_module {
public:
    // Edge ports: inputs, then outputs.
    SM_EDGE_CLOCK(SM_EDGE_IN_PORT)
    SM_EDGE_INPUTS(SM_EDGE_IN_PORT)
    SM_EDGE_OUTPUTS(SM_EDGE_OUT_PORT)

    // The wires between the blocks, and the batch that commits those that
    // no process waits on.
    SM_WIRE_BATCH
    SM_WIRES(SM_WIRE_SIGNAL)

    // The blocks, in construction order; the GPU reaches them through these
    // to give each its SM index.
#define SM_BLOCK_POINTER(cls) cls* u_##cls = nullptr;
    SM_BLOCKS(SM_BLOCK_POINTER)
#undef SM_BLOCK_POINTER

    explicit SM_Top_Module(sc_core::sc_module_name name);
    ~SM_Top_Module() override;

    // Stores the SM index into every block and the register bank's
    // SM-index special register.
    void setSMIndex(uint32_t index);
};

#endif
