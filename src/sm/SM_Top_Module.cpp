#include "sm/SM_Top_Module.h"

#include <string>

SM_Top_Module::SM_Top_Module(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    // Each block is created under its class name plus "_module" and fully
    // bound before the next one is created.
#define SM_BUILD_BLOCK(cls)                        \
    u_##cls = new cls((std::string(#cls) + "_module").c_str()); \
    u_##cls->bindPorts(*this);
    SM_BLOCKS(SM_BUILD_BLOCK)
    u_SM_Register_Bank->announceAnswersOn(u_SM_Register_Crossbar->answersAnnounced());
    u_SM_Operand_Collect_Unit->announceEntriesOn(u_SM_Warp_Dispatcher->exeEntriesAnnounced(),
                                                 u_SM_Warp_Dispatcher->lsuEntriesAnnounced());
    sc_core::sc_event* queries = u_SM_Dependency_Check_Unit->queriesAnnounced();
    u_SM_Instruction_Buffer->announceDepQueriesOn(queries);
    u_SM_Register_Arbitrator->announceSrcUsedOn(queries);
    u_SM_Instruction_Fetch_Unit->announceWordOn(u_SM_Instruction_Decoder->wordAnnounced());
#undef SM_BUILD_BLOCK
}

// The blocks live for the whole run, like every module of the model.
SM_Top_Module::~SM_Top_Module() = default;

void SM_Top_Module::setSMIndex(uint32_t index) {
    u_SM_Register_Bank->setSMID(index);
#define SM_SET_ID(cls) u_##cls->SM_ID = index;
    SM_BLOCKS(SM_SET_ID)
#undef SM_SET_ID
}
