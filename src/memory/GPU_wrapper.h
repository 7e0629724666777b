#pragma once
// Far end of an SM's instruction channel: turns one line request of the
// instruction cache into one TLM read and delivers the answer as beats of
// two 64-bit words on consecutive steps, respLast with the last beat.
//
// Steps every 0.833 ns before the clocked processes of each edge (see
// Line_Wrapper_Base): it reads the request pins as the client left them at
// the previous edge; what it writes is seen by the clocked processes at this
// very edge.
#include <cstdint>
#include <systemc>

#include "memory/Line_Wrapper_Base.h"

class GPU_wrapper : public Line_Wrapper_Base {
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

  explicit GPU_wrapper(sc_core::sc_module_name name);

  // in_flight() holds from taking a request until its last beat is delivered.

private:
  static_assert(2 * MAX_BEATS <= LINE_WORDS, "a burst fits the read buffer");
  enum : unsigned { DELIVER = WAIT + 1 };  // the answer is in: one beat a step
  void step() override;
  const sc_core::sc_in<bool>& request_valid() const override { return reqValid; }
  bool answer_pins_at_rest() const override {
    return Line_Wrapper_Base::answer_pins_at_rest() && !m_respLast_q;
  }

  uint32_t m_addr = 0;   // low 32 bits of reqAddr
  uint32_t m_beats = 0;  // beats still to deliver
  uint32_t m_word = 0;   // next word of the read buffer to deliver
  bool m_respLast_q = false;  // last value written to respLast
};
