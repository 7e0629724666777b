#pragma once
// Far end of the task dispatcher's memory channel: one 128-byte line read or
// byte-enabled write at a time, with an 8-bit tag. The dispatcher only writes
// its workgroup records, so in this GPU the wrapper only lowers busy; a read
// would be answered as on the data-cache channel (respValid for one step,
// tag on respTag, line on respData).
//
// Not clocked: it steps every 0.833 ns from time 0, on the instants of the
// rising clock edges and before the clocked processes of the edge, so it
// reads the request the dispatcher drove at an earlier edge, and a write
// driven at edge k to the record bank (no latency) is taken at edge k + 1
// and done at edge k + 2, ready for the next one.
#include <cstdint>
#include <systemc>
#include <tlm>
#include <tlm_utils/peq_with_cb_and_phase.h>
#include <tlm_utils/simple_initiator_socket.h>

#include "memory/mm.h"

class TASK_DISPATCH_wg_infoside_Wrapper : public sc_core::sc_module {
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

  tlm_utils::simple_initiator_socket<TASK_DISPATCH_wg_infoside_Wrapper> socket;
  mm pool;  // this wrapper's payloads

  SC_HAS_PROCESS(TASK_DISPATCH_wg_infoside_Wrapper);
  explicit TASK_DISPATCH_wg_infoside_Wrapper(sc_core::sc_module_name name);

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
  tlm_utils::peq_with_cb_and_phase<TASK_DISPATCH_wg_infoside_Wrapper> m_peq;
};
