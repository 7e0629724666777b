#pragma once
// What the four memory-side wrappers share: the TLM initiator end of a pin
// channel. A wrapper holds at most one transaction at a time; it sends it as
// one read or write of up to a 128-byte line, the client's tag riding in the
// byte-enable length, and learns of the answer when the bus hands back
// BEGIN_RESP.
//
// A wrapper is not clocked: its stepping thread runs every 0.833 ns from
// time 0, on the instants of the rising clock edges and before the clocked
// processes of the edge (it is woken by time, they by the clock signal's
// update). So it reads the request pins as the client left them at an earlier
// edge, and what it writes is seen by the clocked processes at this very edge.
//
// A quiet wrapper steps without effect: idle (nothing in flight, no
// request, its answer pins at rest) or waiting for an answer not yet in.
// After a few such steps it sleeps until what it waits for happens (the
// request valid pin changes, the answer comes in) and resumes at the first
// step instant after that. A pin change is never seen by the step of its own
// instant (that step runs before anything written at the instant is
// visible), nor is an answer handed over with no delay (it comes in a delta
// cycle after the instant's step); an answer handed over with a delay comes
// in the timed phase of its instant, before the step, which then runs at
// once. So every step the sleeping wrapper skips is one that would have
// changed nothing.
#ifndef SC_INCLUDE_DYNAMIC_PROCESSES  // sc_spawn, for the stepping thread
#define SC_INCLUDE_DYNAMIC_PROCESSES
#endif
#include <cstdint>
#include <systemc>
#include <tlm>
#include <tlm_utils/peq_with_cb_and_phase.h>
#include <tlm_utils/simple_initiator_socket.h>

#include "memory/mm.h"

class Line_Wrapper_Base : public sc_core::sc_module {
public:
  static constexpr unsigned int LINE_WORDS = 16;  // 64-bit words in a 128-byte line
  static constexpr int LINE_BYTES = 8 * LINE_WORDS;

  tlm_utils::simple_initiator_socket<Line_Wrapper_Base> socket;
  mm pool;  // this wrapper's payloads

  // Sends one transaction of `length` bytes from (write) or into (read) the
  // words at `data`. `byte_enable` holds one enable byte per word of a write
  // (none: every byte is written); `tag` travels in the byte-enable length
  // and comes back with the answer.
  void master_access(unsigned long address, unsigned long& data, bool write, int length,
                     unsigned long* byte_enable = nullptr, int tag = 0);
  virtual tlm::tlm_sync_enum nb_transport_bw(tlm::tlm_generic_payload& trans,
                                             tlm::tlm_phase& phase, sc_core::sc_time& delay);
  void peq_cb(tlm::tlm_generic_payload& trans, const tlm::tlm_phase& phase);

  // A request has been taken and not yet fully answered.
  bool in_flight() const { return m_state != IDLE; }

protected:
  // `thread_name` names the stepping thread of this wrapper.
  Line_Wrapper_Base(sc_core::sc_module_name name, const char* thread_name);

  using Line_In = sc_core::sc_vector<sc_core::sc_in<sc_dt::sc_uint<64>>>;
  using Line_Out = sc_core::sc_vector<sc_core::sc_out<sc_dt::sc_uint<64>>>;
  using Enable_In = sc_core::sc_vector<sc_core::sc_in<sc_dt::sc_uint<8>>>;

  // States shared by all wrappers; a wrapper may add its own after WAIT.
  enum : unsigned { IDLE = 0, WAIT = 1 };

  // Writes an answer pin only when its value changes.
  static void drive(sc_core::sc_out<bool>& pin, bool& shadow, bool value) {
    if (shadow != value) {
      shadow = value;
      pin.write(value);
    }
  }

  // Takes a line request and sends it to the banks: a write carries the 16
  // data words and their enable bytes as the client drives them now, a read
  // fills the read buffer. The wrapper then waits for the answer.
  void take_line(uint64_t address, unsigned int tag, bool write, const Line_In& reqData,
                 const Enable_In& reqByteEn);

  // One step while waiting for a line: when the answer is in, a read raises
  // respValid for one step with its tag and the line, and busy falls (a
  // write is answered by busy falling alone).
  template <class Tag_Out>
  void answer_line(sc_core::sc_out<bool>& respValid, Line_Out& respData, Tag_Out& respTag,
                   sc_core::sc_out<bool>& busy) {
    if (!m_resp_arrived) {
      drive(respValid, m_respValid_q, false);
      return;
    }
    m_state = IDLE;
    if (m_resp_cmd == tlm::TLM_READ_COMMAND) {
      drive(respValid, m_respValid_q, true);
      respTag.write(m_resp_tag);
      for (unsigned int i = 0; i < LINE_WORDS; ++i) respData[i].write(m_rbuf[i]);
    }
    drive(busy, m_busy_q, false);
  }

  unsigned m_state = IDLE;
  bool m_resp_arrived = false;  // BEGIN_RESP of the outstanding transaction is in
  unsigned int m_resp_tag = 0;  // tag and command of that answer
  tlm::tlm_command m_resp_cmd = tlm::TLM_READ_COMMAND;
  unsigned long m_rbuf[LINE_WORDS] = {};  // read buffer
  unsigned long m_wbuf[LINE_WORDS] = {};  // write buffer
  unsigned long m_be[2] = {};             // the 16 enable bytes of the last write
  // Last values written to respValid and busy, so that unchanged pins are
  // not rewritten.
  bool m_respValid_q = false, m_busy_q = false;

  // Every answer pin holds its resting value (all of them low).
  virtual bool answer_pins_at_rest() const { return !m_respValid_q && !m_busy_q; }

private:
  // One step of the wrapper's channel, every 0.833 ns.
  virtual void step() = 0;
  // The client's request valid pin, which ends an idle wrapper's sleep.
  virtual const sc_core::sc_in<bool>& request_valid() const = 0;
  // When the next step would change nothing: the event after which it may
  // (the request valid pin changing, or the answer coming in); else null,
  // and always null in a model kept awake (model_all_awake; held to it by
  // the wrapper row of tests/common/test_all_awake.cpp).
  const sc_core::sc_event* quiet_until() const;
  void stepping_thread();

  // Quiet steps in a row before the wrapper sleeps: a short pause costs the
  // kernel less stepped through than slept through.
  static constexpr unsigned kQuietStepsBeforeSleep = 4;

  const sc_core::sc_time m_period;
  tlm_utils::peq_with_cb_and_phase<Line_Wrapper_Base> m_peq;
  sc_core::sc_event m_answer_in;  // notified when BEGIN_RESP comes in
  bool m_answer_delayed = false;   // that BEGIN_RESP was handed over with a delay
};
