#pragma once
// Far end of an SM's data-cache channel: one 128-byte line read (fill) or
// byte-enabled write (write-back) at a time, tagged with the MSHR index.
// A read is answered with respValid for one step, the tag on respIdx and the
// line on respData; a write only by busy falling.
//
// Not clocked: it steps every 0.833 ns from time 0, on the instants of the
// rising clock edges and before the clocked processes of the edge, so it
// reads the request the cache drove at an earlier edge and the cache sees
// its answer pins at the edge they are written.
#include <cstdint>
#include <systemc>
#include <tlm>
#include <tlm_utils/peq_with_cb_and_phase.h>
#include <tlm_utils/simple_initiator_socket.h>

#include "memory/mm.h"

class GPU_DcacheSide_Wrapper : public sc_core::sc_module {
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

  tlm_utils::simple_initiator_socket<GPU_DcacheSide_Wrapper> socket;
  mm pool;  // this wrapper's payloads

  SC_HAS_PROCESS(GPU_DcacheSide_Wrapper);
  explicit GPU_DcacheSide_Wrapper(sc_core::sc_module_name name);

  void thread_process_d();
  void master_access(unsigned long address, unsigned long& data, bool write, int length,
                     unsigned long& byte_enable, int tag);
  virtual tlm::tlm_sync_enum nb_transport_bw(tlm::tlm_generic_payload& trans,
                                             tlm::tlm_phase& phase, sc_core::sc_time& delay);
  void peq_cb(tlm::tlm_generic_payload& trans, const tlm::tlm_phase& phase);

  // A request has been taken and not yet answered.
  bool in_flight() const { return m_state != IDLE; }

private:
  enum : unsigned { IDLE = 0, WAIT = 1 };
  void step();
  void drive(sc_core::sc_out<bool>& pin, bool& shadow, bool value) {
    if (shadow != value) {
      shadow = value;
      pin.write(value);
    }
  }

  unsigned m_state = IDLE;
  bool m_resp_arrived = false;
  uint64_t m_addr = 0;
  unsigned int m_tag = 0;
  unsigned long m_rbuf[16] = {};
  unsigned long m_wbuf[16] = {};
  unsigned long m_be[2] = {};  // the 16 enable bytes
  unsigned int m_resp_tag = 0;
  tlm::tlm_command m_resp_cmd = tlm::TLM_READ_COMMAND;
  bool m_respValid_q = false, m_busy_q = false;
  const sc_core::sc_time m_period;
  tlm_utils::peq_with_cb_and_phase<GPU_DcacheSide_Wrapper> m_peq;
};
