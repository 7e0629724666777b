#include "memory/GPU_wrapper.h"

#include <cstdio>

GPU_wrapper::GPU_wrapper(sc_core::sc_module_name name)
    : sc_module(name),
      reqAddr("reqAddr"),
      respData("respData", 2),
      reqValid("reqValid"),
      reqLen("reqLen"),
      respValid("respValid"),
      busy("busy"),
      respLast("respLast"),
      socket("socket"),
      m_period(0.833, sc_core::SC_NS),
      m_peq(this, &GPU_wrapper::peq_cb) {
  socket.register_nb_transport_bw(this, &GPU_wrapper::nb_transport_bw);
  SC_THREAD(thread_process_i);
}

void GPU_wrapper::thread_process_i() {
  for (;;) {
    step();
    wait(m_period);
  }
}

void GPU_wrapper::step() {
  switch (m_state) {
    case IDLE:
      if (!reqValid.read()) {
        drive(respValid, m_respValid_q, false);
        drive(busy, m_busy_q, false);
        drive(respLast, m_respLast_q, false);
        return;
      }
      drive(respValid, m_respValid_q, false);
      drive(busy, m_busy_q, true);
      drive(respLast, m_respLast_q, false);
      {
        const uint32_t beats = static_cast<uint32_t>(reqLen.read());
        if (beats == 0 || beats > MAX_BEATS) {
          // The read buffer bounds the burst: refuse rather than overrun it
          // (or deliver beats for ever on a burst of 0).
          std::printf("[Error-GPU_wrapper] %s: burst of %u beats refused (1 to %u)\n", name(),
                      beats, MAX_BEATS);
          std::fflush(stdout);
          return;
        }
        m_addr = static_cast<uint32_t>(reqAddr.read());
        m_beats = beats;
      }
      m_state = WAIT;
      m_word = 0;
      m_resp_arrived = false;
      master_access(m_addr, m_rbuf[0], false, static_cast<int>(m_beats * 16));
      return;
    case WAIT:
      if (m_resp_arrived) m_state = DELIVER;
      return;
    case DELIVER:
      respData[0].write(m_rbuf[m_word]);
      respData[1].write(m_rbuf[m_word + 1]);
      m_word += 2;
      drive(respValid, m_respValid_q, true);
      --m_beats;
      if (m_beats != 0) {
        drive(respLast, m_respLast_q, false);
      } else {
        drive(respLast, m_respLast_q, true);
        m_state = IDLE;
      }
      return;
  }
}

void GPU_wrapper::master_access(unsigned long address, unsigned long& data, bool write,
                                int length) {
  tlm::tlm_generic_payload* trans = pool.allocate();
  trans->acquire();
  trans->set_command(write ? tlm::TLM_WRITE_COMMAND : tlm::TLM_READ_COMMAND);
  trans->set_address(address);
  trans->set_data_ptr(reinterpret_cast<unsigned char*>(&data));
  trans->set_data_length(static_cast<unsigned int>(length));
  trans->set_streaming_width(4);
  trans->set_byte_enable_ptr(nullptr);
  trans->set_dmi_allowed(false);
  trans->set_response_status(tlm::TLM_INCOMPLETE_RESPONSE);
  tlm::tlm_phase phase = tlm::BEGIN_REQ;
  sc_core::sc_time delay = sc_core::SC_ZERO_TIME;
  socket->nb_transport_fw(*trans, phase, delay);
}

tlm::tlm_sync_enum GPU_wrapper::nb_transport_bw(tlm::tlm_generic_payload& trans,
                                                tlm::tlm_phase& phase, sc_core::sc_time& delay) {
  m_peq.notify(trans, phase, delay);
  return tlm::TLM_ACCEPTED;
}

void GPU_wrapper::peq_cb(tlm::tlm_generic_payload& trans, const tlm::tlm_phase& phase) {
  if (phase == tlm::BEGIN_RESP) {
    trans.release();
    m_resp_arrived = true;
    tlm::tlm_phase end = tlm::END_RESP;
    sc_core::sc_time delay = sc_core::SC_ZERO_TIME;
    socket->nb_transport_fw(trans, end, delay);
  } else if (phase == tlm::BEGIN_REQ || phase == tlm::END_RESP) {
    SC_REPORT_FATAL("TLM-2", "Illegal transaction phase received by initiator");
  }
  // END_REQ: the bank has accepted the request; nothing to do.
}
