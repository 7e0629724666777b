// The wiring of one SM: every signal at its edge and every wire between its
// eighteen blocks, with its value type and array shape. This table is the one
// place where a wire is defined; block ports, the SM's members and the
// binding between them are all generated from it (see SM_Port_Helpers.h), so
// they cannot drift apart.
//
// X(name, type) for the edge ports; X(name, type, writer) for the wires.
// Array shapes are part of the type: bool[48] is one signal per warp,
// sc_uint<64>[8][32] one per bank and lane, indexed in that order.
#ifndef SM_WIRING_SM_WIRE_TABLE_H
#define SM_WIRING_SM_WIRE_TABLE_H

#include <systemc>

// Clock and reset: the first two ports of every clocked block.
#define SM_EDGE_CLOCK(X) \
    X(clk, bool) \
    X(rst, bool)

// Workgroup offers from the dispatcher, flush requests, memory answers.
#define SM_EDGE_INPUTS(X) \
    X(valid, bool) \
    X(wginfo_base, sc_uint<64>) \
    X(cwgSize_x, sc_uint<32>) \
    X(cwgSize_y, sc_uint<32>) \
    X(cwgSize_z, sc_uint<32>) \
    X(grid_initPC, sc_uint<64>) \
    X(grid_kernarg_addr, sc_uint<64>) \
    X(LM_required, sc_uint<32>) \
    X(Sreg_num, sc_uint<32>) \
    X(Dreg_num, sc_uint<32>) \
    X(Qreg_num, sc_uint<32>) \
    X(inst_respValid, bool) \
    X(inst_respData, sc_uint<64>[2]) \
    X(wg_respValid, bool) \
    X(wg_busy, bool) \
    X(wg_respTag, sc_uint<8>) \
    X(wg_respData, sc_uint<64>[16]) \
    X(flush, bool) \
    X(mem_respValid, bool) \
    X(mem_busy, bool) \
    X(mem_respIdx, sc_uint<4>) \
    X(mem_respData, sc_uint<64>[16])

// Answers to the dispatcher, flush done, memory requests.
#define SM_EDGE_OUTPUTS(X) \
    X(WG_finish_o, bool) \
    X(SM_dispatch_fail, bool) \
    X(SM_busy, bool) \
    X(wginfo_base_o, sc_uint<64>) \
    X(inst_reqValid, bool) \
    X(inst_reqAddr, sc_uint<64>) \
    X(inst_reqLen, sc_uint<32>) \
    X(wg_reqValid, bool) \
    X(wg_reqWrite, bool) \
    X(wg_reqTag, sc_uint<8>) \
    X(wg_reqAddr, sc_uint<64>) \
    X(wg_reqByteEn, sc_uint<8>[16]) \
    X(wg_reqData, sc_uint<64>[16]) \
    X(flush_ok, bool) \
    X(mem_reqValid, bool) \
    X(mem_reqWrite, bool) \
    X(mem_reqIdx, sc_uint<4>) \
    X(mem_reqAddr, sc_uint<64>) \
    X(mem_reqByteEn, sc_uint<8>[16]) \
    X(mem_reqData, sc_uint<64>[16])

// The 221 wires inside an SM, grouped by the block that writes them, in
// block order.
#define SM_WIRES(X) \
    X(warp_valid, bool[48], SM_Workgroup_Initializer) \
    X(warp_WGslot, sc_uint<3>[48], SM_Workgroup_Initializer) \
    X(init_warpID, sc_uint<6>, SM_Workgroup_Initializer) \
    X(oldest_WGslot, sc_uint<3>, SM_Workgroup_Initializer) \
    X(oldest_warpID, sc_uint<6>, SM_Workgroup_Initializer) \
    X(regInit_valid, bool, SM_Workgroup_Initializer) \
    X(regInit_kind, sc_uint<4>, SM_Workgroup_Initializer) \
    X(regInit_data, sc_uint<64>[32], SM_Workgroup_Initializer) \
    X(init_Qbase, sc_uint<12>, SM_Workgroup_Initializer) \
    X(init_Dbase, sc_uint<12>, SM_Workgroup_Initializer) \
    X(init_Sbase, sc_uint<12>, SM_Workgroup_Initializer) \
    X(init_valid, bool, SM_Workgroup_Initializer) \
    X(init_PC, sc_uint<64>, SM_Workgroup_Initializer) \
    X(init_stackValid, bool, SM_Workgroup_Initializer) \
    X(init_mask, sc_uint<32>, SM_Workgroup_Initializer) \
    X(IF_valid, bool, SM_Instruction_Fetch_Unit) \
    X(IF_warp, sc_uint<6>, SM_Instruction_Fetch_Unit) \
    X(IF_PC, sc_uint<64>, SM_Instruction_Fetch_Unit) \
    X(IF_inst, sc_uint<64>, SM_Instruction_Fetch_Unit) \
    X(IF_req, bool, SM_Instruction_Fetch_Unit) \
    X(IF_reqAddr, sc_uint<64>, SM_Instruction_Fetch_Unit) \
    X(IC_busy, bool, SM_Instruction_Cache) \
    X(IC_valid, bool, SM_Instruction_Cache) \
    X(IC_addr, sc_uint<64>, SM_Instruction_Cache) \
    X(IC_data, sc_uint<64>[8], SM_Instruction_Cache) \
    X(ID_valid, bool, SM_Instruction_Decoder) \
    X(ID_warp, sc_uint<6>, SM_Instruction_Decoder) \
    X(ID_PC, sc_uint<64>, SM_Instruction_Decoder) \
    X(ID_isMem, bool, SM_Instruction_Decoder) \
    X(ID_ldNoSeg, bool, SM_Instruction_Decoder) \
    X(ID_opcode, sc_uint<8>, SM_Instruction_Decoder) \
    X(ID_pack, sc_uint<4>, SM_Instruction_Decoder) \
    X(ID_opType, sc_uint<5>, SM_Instruction_Decoder) \
    X(ID_srcType, sc_uint<5>, SM_Instruction_Decoder) \
    X(ID_dstType, sc_uint<5>, SM_Instruction_Decoder) \
    X(ID_round, sc_uint<2>, SM_Instruction_Decoder) \
    X(ID_sat, bool, SM_Instruction_Decoder) \
    X(ID_ftz, bool, SM_Instruction_Decoder) \
    X(ID_condMode, sc_uint<2>, SM_Instruction_Decoder) \
    X(ID_condReg, sc_uint<3>, SM_Instruction_Decoder) \
    X(ID_srcKind, sc_uint<2>[4], SM_Instruction_Decoder) \
    X(ID_srcClass, sc_uint<2>[4], SM_Instruction_Decoder) \
    X(ID_srcReg, sc_uint<7>[4], SM_Instruction_Decoder) \
    X(ID_srcImm, sc_uint<64>[4], SM_Instruction_Decoder) \
    X(ID_dstClass, sc_uint<2>[4], SM_Instruction_Decoder) \
    X(ID_dstReg, sc_uint<7>[4], SM_Instruction_Decoder) \
    X(IB_freeSlot, sc_uint<3>[48], SM_Instruction_Buffer) \
    X(IB_depInfo, sc_uint<32>[48], SM_Instruction_Buffer) \
    X(IB_depRegs, sc_uint<64>[48], SM_Instruction_Buffer) \
    X(IB_ready, bool[48], SM_Instruction_Buffer) \
    X(IB_isMem, bool[48], SM_Instruction_Buffer) \
    X(IS_valid, bool, SM_Instruction_Buffer) \
    X(IS_warp, sc_uint<6>, SM_Instruction_Buffer) \
    X(IS_PC, sc_uint<64>, SM_Instruction_Buffer) \
    X(IS_isMem, bool, SM_Instruction_Buffer) \
    X(IS_ldNoSeg, bool, SM_Instruction_Buffer) \
    X(IS_opcode, sc_uint<8>, SM_Instruction_Buffer) \
    X(IS_pack, sc_uint<4>, SM_Instruction_Buffer) \
    X(IS_opType, sc_uint<5>, SM_Instruction_Buffer) \
    X(IS_srcType, sc_uint<5>, SM_Instruction_Buffer) \
    X(IS_dstType, sc_uint<5>, SM_Instruction_Buffer) \
    X(IS_round, sc_uint<2>, SM_Instruction_Buffer) \
    X(IS_sat, bool, SM_Instruction_Buffer) \
    X(IS_ftz, bool, SM_Instruction_Buffer) \
    X(IS_condMode, sc_uint<2>, SM_Instruction_Buffer) \
    X(IS_condReg, sc_uint<3>, SM_Instruction_Buffer) \
    X(IS_srcKind, sc_uint<2>[4], SM_Instruction_Buffer) \
    X(IS_srcClass, sc_uint<2>[4], SM_Instruction_Buffer) \
    X(IS_srcReg, sc_uint<7>[4], SM_Instruction_Buffer) \
    X(IS_srcImm, sc_uint<64>[4], SM_Instruction_Buffer) \
    X(IS_dstClass, sc_uint<2>[4], SM_Instruction_Buffer) \
    X(IS_dstReg, sc_uint<7>[4], SM_Instruction_Buffer) \
    X(DCU_ready, sc_uint<48>, SM_Dependency_Check_Unit) \
    X(WS_issueValid, bool, SM_Warp_Scheduler) \
    X(WS_issueWarp, sc_uint<6>, SM_Warp_Scheduler) \
    X(OC_EXE_valid, bool, SM_Operand_Collect_Unit) \
    X(OC_EXE_warp, sc_uint<6>, SM_Operand_Collect_Unit) \
    X(OC_EXE_PC, sc_uint<64>, SM_Operand_Collect_Unit) \
    X(OC_EXE_opcode, sc_uint<8>, SM_Operand_Collect_Unit) \
    X(OC_EXE_pack, sc_uint<4>, SM_Operand_Collect_Unit) \
    X(OC_EXE_opType, sc_uint<5>, SM_Operand_Collect_Unit) \
    X(OC_EXE_srcType, sc_uint<5>, SM_Operand_Collect_Unit) \
    X(OC_EXE_dstType, sc_uint<5>, SM_Operand_Collect_Unit) \
    X(OC_EXE_round, sc_uint<2>, SM_Operand_Collect_Unit) \
    X(OC_EXE_sat, bool, SM_Operand_Collect_Unit) \
    X(OC_EXE_ftz, bool, SM_Operand_Collect_Unit) \
    X(OC_EXE_laneValid, bool[32], SM_Operand_Collect_Unit) \
    X(OC_EXE_srcData, sc_uint<64>[4][32], SM_Operand_Collect_Unit) \
    X(OC_EXE_dstClass, sc_uint<2>[4], SM_Operand_Collect_Unit) \
    X(OC_EXE_dstReg, sc_uint<7>[4], SM_Operand_Collect_Unit) \
    X(OC_LSU_valid, bool, SM_Operand_Collect_Unit) \
    X(OC_LSU_ldNoSeg, bool, SM_Operand_Collect_Unit) \
    X(OC_LSU_warp, sc_uint<6>, SM_Operand_Collect_Unit) \
    X(OC_LSU_PC, sc_uint<64>, SM_Operand_Collect_Unit) \
    X(OC_LSU_opcode, sc_uint<8>, SM_Operand_Collect_Unit) \
    X(OC_LSU_srcType, sc_uint<5>, SM_Operand_Collect_Unit) \
    X(OC_LSU_dstType, sc_uint<5>, SM_Operand_Collect_Unit) \
    X(OC_LSU_laneValid, bool[32], SM_Operand_Collect_Unit) \
    X(OC_LSU_srcData, sc_uint<64>[4][32], SM_Operand_Collect_Unit) \
    X(OC_LSU_dstClass, sc_uint<2>[4], SM_Operand_Collect_Unit) \
    X(OC_LSU_dstReg, sc_uint<7>[4], SM_Operand_Collect_Unit) \
    X(OC_EXEfull, bool, SM_Operand_Collect_Unit) \
    X(OC_LSUfull, bool, SM_Operand_Collect_Unit) \
    X(OC_entryReady, bool[10], SM_Operand_Collect_Unit) \
    X(OC_entryWarp, sc_uint<6>[10], SM_Operand_Collect_Unit) \
    X(DReq_valid, bool[8], SM_Register_Arbitrator) \
    X(DReq_write, bool[8], SM_Register_Arbitrator) \
    X(DReq_wide, bool[8], SM_Register_Arbitrator) \
    X(DReq_tag, sc_uint<4>[8], SM_Register_Arbitrator) \
    X(DReq_hi, bool[8], SM_Register_Arbitrator) \
    X(DReq_row, sc_uint<9>[8], SM_Register_Arbitrator) \
    X(DReq_mask, sc_uint<32>[8], SM_Register_Arbitrator) \
    X(DReq_data, sc_uint<64>[8][32], SM_Register_Arbitrator) \
    X(CReq_valid, bool, SM_Register_Arbitrator) \
    X(CReq_write, bool, SM_Register_Arbitrator) \
    X(CReq_tag, sc_uint<4>, SM_Register_Arbitrator) \
    X(CReq_warpID, sc_uint<6>, SM_Register_Arbitrator) \
    X(CReq_reg, sc_uint<3>, SM_Register_Arbitrator) \
    X(CReq_mask, sc_uint<32>, SM_Register_Arbitrator) \
    X(CReq_data, bool[32], SM_Register_Arbitrator) \
    X(SReq_valid, bool, SM_Register_Arbitrator) \
    X(SReq_write, bool, SM_Register_Arbitrator) \
    X(SReq_tag, sc_uint<4>, SM_Register_Arbitrator) \
    X(SReq_warpID, sc_uint<6>, SM_Register_Arbitrator) \
    X(SReq_slot, sc_uint<3>, SM_Register_Arbitrator) \
    X(SReq_reg, sc_uint<4>, SM_Register_Arbitrator) \
    X(SReq_data, sc_uint<64>[32], SM_Register_Arbitrator) \
    X(RA_srcUsedC, sc_uint<8>[48], SM_Register_Arbitrator) \
    X(RA_srcUsedS, sc_uint<64>[48][2], SM_Register_Arbitrator) \
    X(RA_srcUsedD, sc_uint<64>[48][2], SM_Register_Arbitrator) \
    X(DResp_valid, bool[8], SM_Register_Bank) \
    X(DResp_tag, sc_uint<4>[8], SM_Register_Bank) \
    X(DResp_data, sc_uint<64>[8][32], SM_Register_Bank) \
    X(CResp_valid, bool, SM_Register_Bank) \
    X(CResp_tag, sc_uint<4>, SM_Register_Bank) \
    X(CResp_data, bool[32], SM_Register_Bank) \
    X(SResp_valid, bool, SM_Register_Bank) \
    X(SResp_tag, sc_uint<4>, SM_Register_Bank) \
    X(SResp_data, sc_uint<64>[32], SM_Register_Bank) \
    X(reg_valid, bool[10], SM_Register_Crossbar) \
    X(reg_data, sc_uint<64>[10][32], SM_Register_Crossbar) \
    X(SIMT_diverged, bool, SM_SIMT_Stack) \
    X(SIMT_nextPC, sc_uint<64>, SM_SIMT_Stack) \
    X(SIMT_RPC, sc_uint<64>, SM_SIMT_Stack) \
    X(SIMT_EXEmask, sc_uint<32>, SM_SIMT_Stack) \
    X(SIMT_LSUmask, sc_uint<32>, SM_SIMT_Stack) \
    X(WD_EXEstall, bool, SM_Warp_Dispatcher) \
    X(WD_LSUstall, bool, SM_Warp_Dispatcher) \
    X(WD_EXEvalid, bool, SM_Warp_Dispatcher) \
    X(WD_LSUvalid, bool, SM_Warp_Dispatcher) \
    X(WD_EXEentry, sc_uint<2>, SM_Warp_Dispatcher) \
    X(WD_LSUentry, sc_uint<3>, SM_Warp_Dispatcher) \
    X(WD_EXEwarp, sc_uint<6>, SM_Warp_Dispatcher) \
    X(WD_LSUwarp, sc_uint<6>, SM_Warp_Dispatcher) \
    X(EXE_busy, bool, SM_Execution_Unit) \
    X(EXE_WB_valid, bool[2], SM_Execution_Unit) \
    X(EXE_WB_warp, sc_uint<6>[2], SM_Execution_Unit) \
    X(EXE_WB_mask, sc_uint<32>[2], SM_Execution_Unit) \
    X(EXE_WB_ctrlFlow, bool, SM_Execution_Unit) \
    X(EXE_WB_barrier, bool, SM_Execution_Unit) \
    X(EXE_WB_exit, bool, SM_Execution_Unit) \
    X(EXE_WB_jump, bool, SM_Execution_Unit) \
    X(EXE_WB_diverge, bool, SM_Execution_Unit) \
    X(EXE_WB_reconv, bool, SM_Execution_Unit) \
    X(EXE_WB_nextPC, sc_uint<64>, SM_Execution_Unit) \
    X(EXE_WB_targetPC, sc_uint<64>, SM_Execution_Unit) \
    X(EXE_WB_reconvPC, sc_uint<64>, SM_Execution_Unit) \
    X(EXE_WB_dstClass, sc_uint<2>[2][4], SM_Execution_Unit) \
    X(EXE_WB_dstReg, sc_uint<7>[2][4], SM_Execution_Unit) \
    X(EXE_WB_data, sc_uint<64>[2][4][32], SM_Execution_Unit) \
    X(lmReq_valid, bool, SM_Load_Store_Unit) \
    X(lmReq_write, bool, SM_Load_Store_Unit) \
    X(lmReq_idx, sc_uint<2>, SM_Load_Store_Unit) \
    X(lmReq_lane, sc_uint<5>, SM_Load_Store_Unit) \
    X(lmReq_line, sc_uint<16>, SM_Load_Store_Unit) \
    X(lmReq_byteEn, sc_uint<8>[16], SM_Load_Store_Unit) \
    X(lmReq_data, sc_uint<64>[16], SM_Load_Store_Unit) \
    X(dcReq_valid, bool, SM_Load_Store_Unit) \
    X(dcReq_write, bool, SM_Load_Store_Unit) \
    X(dcReq_idx, sc_uint<2>, SM_Load_Store_Unit) \
    X(dcReq_lane, sc_uint<5>, SM_Load_Store_Unit) \
    X(dcReq_addr, sc_uint<64>, SM_Load_Store_Unit) \
    X(dcReq_byteEn, sc_uint<8>[16], SM_Load_Store_Unit) \
    X(dcReq_data, sc_uint<64>[16], SM_Load_Store_Unit) \
    X(LSU_full, bool, SM_Load_Store_Unit) \
    X(LSU_WB_valid, bool, SM_Load_Store_Unit) \
    X(LSU_WB_warp, sc_uint<6>, SM_Load_Store_Unit) \
    X(LSU_WB_mask, sc_uint<32>, SM_Load_Store_Unit) \
    X(LSU_WB_dstClass, sc_uint<2>[4], SM_Load_Store_Unit) \
    X(LSU_WB_dstReg, sc_uint<7>[4], SM_Load_Store_Unit) \
    X(LSU_WB_data, sc_uint<64>[4][32], SM_Load_Store_Unit) \
    X(PF_valid, bool, SM_Load_Store_Unit) \
    X(PF_warp, sc_uint<6>, SM_Load_Store_Unit) \
    X(PF_warpStatus, sc_uint<2>[48], SM_Load_Store_Unit) \
    X(lmRsp_valid, bool, SM_Local_Memory) \
    X(lmRsp_idx, sc_uint<2>, SM_Local_Memory) \
    X(lmRsp_lane, sc_uint<5>, SM_Local_Memory) \
    X(lmRsp_data, sc_uint<64>[16], SM_Local_Memory) \
    X(dcRsp_valid, bool, SM_Data_Cache) \
    X(dc_busy, bool, SM_Data_Cache) \
    X(dc_merged, bool, SM_Data_Cache) \
    X(dcRsp_idx, sc_uint<2>, SM_Data_Cache) \
    X(dcRsp_lane, sc_uint<5>, SM_Data_Cache) \
    X(dcRsp_data, sc_uint<64>[16], SM_Data_Cache) \
    X(WB_last, bool, SM_Write_Back_Unit) \
    X(WB_warp, sc_uint<6>, SM_Write_Back_Unit) \
    X(WB_mask, sc_uint<32>, SM_Write_Back_Unit) \
    X(WB_ctrlFlow, bool, SM_Write_Back_Unit) \
    X(WB_barrier, bool, SM_Write_Back_Unit) \
    X(WB_exit, bool, SM_Write_Back_Unit) \
    X(WB_jump, bool, SM_Write_Back_Unit) \
    X(WB_diverge, bool, SM_Write_Back_Unit) \
    X(WB_reconv, bool, SM_Write_Back_Unit) \
    X(WB_nextPC, sc_uint<64>, SM_Write_Back_Unit) \
    X(WB_targetPC, sc_uint<64>, SM_Write_Back_Unit) \
    X(WB_reconvPC, sc_uint<64>, SM_Write_Back_Unit) \
    X(WB_dstClass, sc_uint<2>, SM_Write_Back_Unit) \
    X(WB_dstReg, sc_uint<7>, SM_Write_Back_Unit) \
    X(WB_data, sc_uint<64>[32], SM_Write_Back_Unit) \
    X(WB_EXEstall, bool, SM_Write_Back_Unit) \
    X(WB_LSUstall, bool, SM_Write_Back_Unit)


// One type per name: sm_wire::warp_valid is bool[48], and so on.
namespace sm_wire {
using sc_dt::sc_uint;
// Two-argument form used for the edge ports: X(valid, bool) becomes "using valid = bool;" and
// X(inst_respData, sc_uint<64>[2]) becomes an alias of a two-element array type. The type is a
// single macro argument, so it must contain no top-level comma. A template type such as one with
// two parameters would split into extra arguments and break the expansion. The array shapes in the
// tables avoid commas because they use brackets.
#define SM_WIRE_TYPE_2(name, type) using name = type;
// Three-argument form for the internal wires. It drops the writer argument, so the alias is the
// same whichever block is named as writer, and that block's type need not be declared for this
// header to compile. All four tables expand into the one sm_wire namespace, so every name must be
// unique across them. If a name is repeated with a different type, compilation fails. If it is
// repeated with the identical type, it is accepted silently, because C++ allows an alias to be
// redeclared to the same type.
#define SM_WIRE_TYPE_3(name, type, writer) using name = type;
// The tables expand in order: clock, inputs, outputs, then wires. Bare sc_uint in the tables
// resolves through the using-declaration just above, to sc_dt::sc_uint. For example, X(warp_valid,
// bool[48], SM_Workgroup_Initializer) yields sm_wire::warp_valid as bool[48]. X(EXE_WB_data,
// sc_uint<64>[2][4][32], SM_Execution_Unit) yields a 2×4×32 array, with the outermost index first.
// Because these aliases name built-in array types, values of them cannot be assigned as a whole or
// returned by value. Both helper macros are undefined right after, so they do not leak to files
// that include this header.
SM_EDGE_CLOCK(SM_WIRE_TYPE_2)
SM_EDGE_INPUTS(SM_WIRE_TYPE_2)
SM_EDGE_OUTPUTS(SM_WIRE_TYPE_2)
SM_WIRES(SM_WIRE_TYPE_3)
#undef SM_WIRE_TYPE_2
#undef SM_WIRE_TYPE_3
}  // namespace sm_wire

#endif
