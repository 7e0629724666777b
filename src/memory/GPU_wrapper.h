#pragma once
// Far end of an SM's instruction channel: turns one line request of the
// instruction cache into one TLM read and delivers the answer as beats of
// two 64-bit words on consecutive steps, respLast with the last beat.
//
// The wrapper is not clocked: it steps every 0.833 ns from time 0, on the
// instants of the rising clock edges and before the clocked processes of the
// edge (it is woken by time, they by the clock signal's update). It reads the
// request pins as the client left them at the previous edge; what it writes
// is seen by the clocked processes at this very edge.
#include <cstdint>
#include <systemc>
#include <tlm>
#include <tlm_utils/peq_with_cb_and_phase.h>
#include <tlm_utils/simple_initiator_socket.h>

#include "memory/mm.h"

class GPU_wrapper : public sc_core::sc_module {
public:
  // Largest burst the read buffer holds: 8 beats of 16 bytes, one 128-byte
  // line (the instruction cache always asks 4).
  static constexpr unsigned int MAX_BEATS = 8;

  sc_core::sc_in<sc_dt::sc_uint<64>> reqAddr;
  sc_core::sc_vector<sc_core::sc_out<sc_dt::sc_uint<64>>> respData;  // 2 words per beat
  sc_core::sc_in<bool> reqValid;
  sc_core::sc_in<sc_dt::sc_uint<32>> reqLen;  // number of 16-byte beats
  sc_core::sc_out<bool> respValid;
  sc_core::sc_out<bool> busy;
  sc_core::sc_out<bool> respLast;

  tlm_utils::simple_initiator_socket<GPU_wrapper> socket;
  mm pool;  // this wrapper's payloads

  SC_HAS_PROCESS(GPU_wrapper);
  explicit GPU_wrapper(sc_core::sc_module_name name);

  void thread_process_i();
  void master_access(unsigned long address, unsigned long& data, bool write, int length);
  virtual tlm::tlm_sync_enum nb_transport_bw(tlm::tlm_generic_payload& trans,
                                             tlm::tlm_phase& phase, sc_core::sc_time& delay);
  void peq_cb(tlm::tlm_generic_payload& trans, const tlm::tlm_phase& phase);

  // A request has been taken and its last beat not yet delivered.
  bool in_flight() const { return m_state != IDLE; }

private:
  enum : unsigned { IDLE = 0, WAIT = 1, DELIVER = 2 };
  void step();
  void drive(sc_core::sc_out<bool>& pin, bool& shadow, bool value) {
    if (shadow != value) {
      shadow = value;
      pin.write(value);
    }
  }

  unsigned m_state = IDLE;
  bool m_resp_arrived = false;
  uint32_t m_addr = 0;   // low 32 bits of reqAddr
  uint32_t m_beats = 0;  // beats still to deliver
  uint32_t m_word = 0;   // next word of the read buffer to deliver
  unsigned long m_rbuf[2 * MAX_BEATS] = {};
  // Last values written to the answer pins, so that unchanged pins are not
  // rewritten.
  bool m_respValid_q = false, m_busy_q = false, m_respLast_q = false;
  const sc_core::sc_time m_period;
  tlm_utils::peq_with_cb_and_phase<GPU_wrapper> m_peq;
};
