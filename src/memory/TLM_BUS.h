#pragma once
// The memory system behind the SMs and the task dispatcher: 25 initiator
// wrappers, the router "bus" and the five DRAM banks "dram_0" to "dram_4".
// The GPU module binds the wrappers' pins to its channel signals; the host
// reaches bank k's storage as dram[k] (DRAM::access).
#include <systemc>

#include "memory/BUS.h"
#include "memory/DRAM.h"
#include "memory/GPU_DcacheSide_Wrapper.h"
#include "memory/GPU_WG_infoside_Wrapper.h"
#include "memory/GPU_wrapper.h"
#include "memory/TASK_DISPATCH_wg_infoside_Wrapper.h"
#include "memory/address_map.h"

class TLM_BUS : public sc_core::sc_module {
public:
  static constexpr int SM_COUNT = 8;

  GPU_wrapper* gpu_wrapper[SM_COUNT];                        // instruction channel of SM s
  GPU_DcacheSide_Wrapper* gpu_dcacheside_wrapper[SM_COUNT];  // data-cache channel of SM s
  GPU_WG_infoside_Wrapper* gpu_wg_infoside_wrapper[SM_COUNT];  // uncached channel of SM s
  TASK_DISPATCH_wg_infoside_Wrapper* task_dispatch_wg_infoside_wrapper;  // dispatcher's channel
  DRAM* dram[BankCount];
  BUS* bus;

  explicit TLM_BUS(sc_core::sc_module_name name);

  // No transaction in flight on any wrapper: every request taken so far has
  // been performed in its bank and answered. Used by the dispatcher before it
  // reports a kernel finished, so that its results are in memory.
  bool quiescent() const;
};
