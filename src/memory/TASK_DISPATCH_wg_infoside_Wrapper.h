#pragma once
// Far end of the task dispatcher's memory channel: one 128-byte line read or
// byte-enabled write at a time, with an 8-bit tag. The dispatcher only writes
// its workgroup records, so in this GPU the wrapper only lowers busy; a read
// would be answered as on the data-cache channel (respValid for one step,
// tag on respTag, line on respData).
//
// Steps every 0.833 ns before the clocked processes of each edge (see
// Line_Wrapper_Base), so it reads the request the dispatcher drove at an
// earlier edge, and a write driven at edge k to the record bank (no latency)
// is taken at edge k + 1 and done at edge k + 2, ready for the next one.
#include <systemc>

#include "memory/Line_Wrapper_Base.h"

class TASK_DISPATCH_wg_infoside_Wrapper : public Line_Wrapper_Base {
public:
  sc_core::sc_in<bool> reqValid;
  sc_core::sc_in<sc_dt::sc_uint<64>> reqAddr;
  sc_core::sc_in<bool> reqWrite;
  sc_core::sc_in<sc_dt::sc_uint<8>> reqTag;
  sc_core::sc_vector<sc_core::sc_in<sc_dt::sc_uint<8>>> reqByteEn;  // 16, byte i for word i
  sc_core::sc_vector<sc_core::sc_in<sc_dt::sc_uint<64>>> reqData;   // 16 words
  sc_core::sc_out<bool> respValid;
  sc_core::sc_vector<sc_core::sc_out<sc_dt::sc_uint<64>>> respData;  // 16 words
  sc_core::sc_out<sc_dt::sc_uint<8>> respTag;
  sc_core::sc_out<bool> busy;

  explicit TASK_DISPATCH_wg_infoside_Wrapper(sc_core::sc_module_name name);

private:
  void step() override;
  const sc_core::sc_in<bool>& request_valid() const override { return reqValid; }
};
