#pragma once
// Far end of an SM's uncached channel: the load/store unit's reads of the
// kernel-argument and workgroup-record windows, one 128-byte line at a time
// with an 8-bit tag. Every answer is a read answer: respValid for one step,
// the tag on respTag, the line on respData, busy falling. The channel is
// read-only: a write request is refused with "ERROR!!".
//
// Steps every 0.833 ns before the clocked processes of each edge (see
// Line_Wrapper_Base), so it reads the request the unit drove at an earlier
// edge and the unit sees its answer pins at the edge they are written.
#include <systemc>

#include "memory/Line_Wrapper_Base.h"

class GPU_WG_infoside_Wrapper : public Line_Wrapper_Base {
public:
  sc_core::sc_in<sc_dt::sc_uint<64>> reqAddr;
  sc_core::sc_in<bool> reqValid;
  sc_core::sc_vector<sc_core::sc_in<sc_dt::sc_uint<8>>> reqByteEn;  // 16, bound, not used by reads
  sc_core::sc_in<bool> reqWrite;
  sc_core::sc_vector<sc_core::sc_in<sc_dt::sc_uint<64>>> reqData;   // 16, bound, not used by reads
  sc_core::sc_in<sc_dt::sc_uint<8>> reqTag;
  sc_core::sc_out<bool> respValid;
  sc_core::sc_vector<sc_core::sc_out<sc_dt::sc_uint<64>>> respData;  // 16 words
  sc_core::sc_out<sc_dt::sc_uint<8>> respTag;
  sc_core::sc_out<bool> busy;

  explicit GPU_WG_infoside_Wrapper(sc_core::sc_module_name name);

private:
  void step() override;
  const sc_core::sc_in<bool>& request_valid() const override { return reqValid; }
};
