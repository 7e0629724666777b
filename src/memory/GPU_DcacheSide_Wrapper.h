#pragma once
// Far end of an SM's data-cache channel: one 128-byte line read (fill) or
// byte-enabled write (write-back) at a time, tagged with the MSHR index.
// A read is answered with respValid for one step, the tag on respIdx and the
// line on respData; a write only by busy falling.
//
// Steps every 0.833 ns before the clocked processes of each edge (see
// Line_Wrapper_Base), so it reads the request the cache drove at an earlier
// edge and the cache sees its answer pins at the edge they are written.
#include <systemc>

#include "memory/Line_Wrapper_Base.h"

class GPU_DcacheSide_Wrapper : public Line_Wrapper_Base {
public:
  sc_core::sc_in<sc_dt::sc_uint<64>> reqAddr;
  sc_core::sc_in<bool> reqValid;
  sc_core::sc_vector<sc_core::sc_in<sc_dt::sc_uint<8>>> reqByteEn;  // 16, byte i for word i
  sc_core::sc_in<bool> reqWrite;
  sc_core::sc_vector<sc_core::sc_in<sc_dt::sc_uint<64>>> reqData;   // 16 words
  sc_core::sc_in<sc_dt::sc_uint<4>> reqIdx;
  sc_core::sc_out<bool> respValid;
  sc_core::sc_vector<sc_core::sc_out<sc_dt::sc_uint<64>>> respData;  // 16 words
  sc_core::sc_out<sc_dt::sc_uint<4>> respIdx;
  sc_core::sc_out<bool> busy;

  explicit GPU_DcacheSide_Wrapper(sc_core::sc_module_name name);

private:
  void step() override;
  const sc_core::sc_in<bool>& request_valid() const override { return reqValid; }
};
