/*
 * Provides every wrapper's timing and its TLM initiator side. The constructor spawns a thread that
 * calls the wrapper's step each period and sleeps when quiet_until names an event. take_line and
 * master_access send one BEGIN_REQ with zero delay. The bank's BEGIN_RESP comes back through
 * nb_transport_bw into a payload event queue. peq_cb then records its tag and command, sets
 * m_resp_arrived, wakes the thread and closes the exchange with END_RESP, so the next step sees
 * the answer.
 */
#include "memory/Line_Wrapper_Base.h"

#include "common/All_Awake.h"

Line_Wrapper_Base::Line_Wrapper_Base(sc_core::sc_module_name name, const char* thread_name)
    : sc_module(name),
      socket("socket"),
      m_period(0.833, sc_core::SC_NS),
      m_peq(this, &Line_Wrapper_Base::peq_cb) {
  socket.register_nb_transport_bw(this, &Line_Wrapper_Base::nb_transport_bw);
  sc_core::sc_spawn([this] { stepping_thread(); }, thread_name);
}

const sc_core::sc_event* Line_Wrapper_Base::quiet_until() const {
  if (model_all_awake()) return nullptr;  // steps at every step instant
  // An idle wrapper sleeps only once respValid and busy are low, since lowering them takes a step.
  if (m_state == IDLE && answer_pins_at_rest() && !request_valid().read())
    return &request_valid().value_changed_event();
  // A high respValid still needs a step to fall, so there is no sleep until it has been lowered.
  if (m_state == WAIT && !m_resp_arrived && !m_respValid_q) return &m_answer_in;
  return nullptr;
}

void Line_Wrapper_Base::stepping_thread() {
  // The period is in time-resolution units, so now % period tests for a step instant. With a 1 ps
  // resolution, a wake at 2000 ps gives 334, and the thread waits 499 ps to 2499 ps, the third
  // step instant.
  const sc_core::sc_time::value_type period = m_period.value();
  unsigned quiet_steps = 0;
  for (;;) {
    step();
    const sc_core::sc_event* until = quiet_until();
    if (!until) {
      quiet_steps = 0;
    } else if (++quiet_steps == kQuietStepsBeforeSleep) {
      quiet_steps = 0;
      wait(*until);
      const sc_core::sc_time::value_type now = sc_core::sc_time_stamp().value();
      // An answer handed over with a delay that ends on a step instant is
      // in before that instant's step: step now.
      if (now % period == 0 && m_resp_arrived && m_answer_delayed) continue;
      // Otherwise on to the first step instant after the wake-up.
      wait(sc_core::sc_time::from_value(period - now % period));
      continue;
    }
    wait(m_period);
  }
}

void Line_Wrapper_Base::take_line(uint64_t address, unsigned int tag, bool write,
                                  const Line_In& reqData, const Enable_In& reqByteEn) {
  // The state and flag are set before sending, so m_resp_arrived refers only to this transaction.
  m_state = WAIT;
  m_resp_arrived = false;
  if (write) {
    unsigned char* be = reinterpret_cast<unsigned char*>(m_be);
    for (unsigned int i = 0; i < LINE_WORDS; ++i) {
      m_wbuf[i] = reqData[i].read();
      be[i] = static_cast<unsigned char>(reqByteEn[i].read());
    }
    master_access(address, m_wbuf[0], true, LINE_BYTES, m_be, static_cast<int>(tag));
  } else {
    master_access(address, m_rbuf[0], false, LINE_BYTES, m_be, static_cast<int>(tag));
  }
}

void Line_Wrapper_Base::master_access(unsigned long address, unsigned long& data, bool write,
                                      int length, unsigned long* byte_enable, int tag) {
  tlm::tlm_generic_payload* trans = pool.allocate();
  // Released in peq_cb when BEGIN_RESP comes in.
  trans->acquire();
  trans->set_command(write ? tlm::TLM_WRITE_COMMAND : tlm::TLM_READ_COMMAND);
  trans->set_address(address);
  trans->set_data_ptr(reinterpret_cast<unsigned char*>(&data));
  trans->set_data_length(static_cast<unsigned int>(length));
  trans->set_streaming_width(4);
  trans->set_byte_enable_ptr(reinterpret_cast<unsigned char*>(byte_enable));
  trans->set_byte_enable_length(static_cast<unsigned int>(tag));  // carries the tag
  trans->set_dmi_allowed(false);
  trans->set_response_status(tlm::TLM_INCOMPLETE_RESPONSE);
  tlm::tlm_phase phase = tlm::BEGIN_REQ;
  sc_core::sc_time delay = sc_core::SC_ZERO_TIME;
  // The returned status is not examined; the answer is awaited on the backward path.
  socket->nb_transport_fw(*trans, phase, delay);
}

tlm::tlm_sync_enum Line_Wrapper_Base::nb_transport_bw(tlm::tlm_generic_payload& trans,
                                                      tlm::tlm_phase& phase,
                                                      sc_core::sc_time& delay) {
  if (phase == tlm::BEGIN_RESP) m_answer_delayed = delay != sc_core::SC_ZERO_TIME;
  m_peq.notify(trans, phase, delay);
  return tlm::TLM_ACCEPTED;
}

void Line_Wrapper_Base::peq_cb(tlm::tlm_generic_payload& trans, const tlm::tlm_phase& phase) {
  if (phase == tlm::BEGIN_RESP) {
    // The tag and command are read before release, since release can hand the payload back to its
    // memory manager.
    m_resp_tag = trans.get_byte_enable_length();
    m_resp_cmd = trans.get_command();
    trans.release();
    m_resp_arrived = true;
    m_answer_in.notify();  // at once: a sleeping stepping thread runs in this delta
    tlm::tlm_phase end = tlm::END_RESP;
    sc_core::sc_time delay = sc_core::SC_ZERO_TIME;
    socket->nb_transport_fw(trans, end, delay);
  } else if (phase == tlm::BEGIN_REQ || phase == tlm::END_RESP) {
    SC_REPORT_FATAL("TLM-2", "Illegal transaction phase received by initiator");
  }
  // END_REQ: the bank has accepted the request; nothing to do.
}
