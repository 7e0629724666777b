#include "memory/GPU_WG_infoside_Wrapper.h"

#include <iostream>

GPU_WG_infoside_Wrapper::GPU_WG_infoside_Wrapper(sc_core::sc_module_name name)
    : sc_module(name),
      reqAddr("reqAddr"),
      reqValid("reqValid"),
      reqByteEn("reqByteEn", 16),
      reqWrite("reqWrite"),
      reqData("reqData", 16),
      reqTag("reqTag"),
      respValid("respValid"),
      respData("respData", 16),
      respTag("respTag"),
      busy("busy"),
      socket("socket"),
      m_period(0.833, sc_core::SC_NS),
      m_peq(this, &GPU_WG_infoside_Wrapper::peq_cb) {
  socket.register_nb_transport_bw(this, &GPU_WG_infoside_Wrapper::nb_transport_bw);
  SC_THREAD(thread_process_d);
}

void GPU_WG_infoside_Wrapper::thread_process_d() {
  for (;;) {
    step();
    wait(m_period);
  }
}

void GPU_WG_infoside_Wrapper::step() {
  if (m_state == IDLE) {
    drive(respValid, m_respValid_q, false);
    if (!reqValid.read()) {
      drive(busy, m_busy_q, false);
      return;
    }
    drive(busy, m_busy_q, true);
    if (reqWrite.read()) {
      // Read-only channel: the write is refused and never answered; the next
      // idle step without a request lowers busy again.
      std::cout << "ERROR!!" << std::endl;
      return;
    }
    m_addr = reqAddr.read();
    m_tag = static_cast<unsigned int>(reqTag.read());
    m_state = WAIT;
    m_resp_arrived = false;
    master_access(m_addr, m_rbuf[0], false, 128, m_be[0], static_cast<int>(m_tag));
    return;
  }
  // WAIT
  if (!m_resp_arrived) {
    drive(respValid, m_respValid_q, false);
    return;
  }
  m_state = IDLE;
  drive(respValid, m_respValid_q, true);
  respTag.write(m_resp_tag);
  for (int i = 0; i < 16; ++i) respData[i].write(m_rbuf[i]);
  drive(busy, m_busy_q, false);
}

void GPU_WG_infoside_Wrapper::master_access(unsigned long address, unsigned long& data, bool write,
                                            int length, unsigned long& byte_enable, int tag) {
  tlm::tlm_generic_payload* trans = pool.allocate();
  trans->acquire();
  trans->set_command(write ? tlm::TLM_WRITE_COMMAND : tlm::TLM_READ_COMMAND);
  trans->set_address(address);
  trans->set_data_ptr(reinterpret_cast<unsigned char*>(&data));
  trans->set_data_length(static_cast<unsigned int>(length));
  trans->set_streaming_width(4);
  trans->set_byte_enable_ptr(reinterpret_cast<unsigned char*>(&byte_enable));
  trans->set_byte_enable_length(static_cast<unsigned int>(tag));  // carries the tag
  trans->set_dmi_allowed(false);
  trans->set_response_status(tlm::TLM_INCOMPLETE_RESPONSE);
  tlm::tlm_phase phase = tlm::BEGIN_REQ;
  sc_core::sc_time delay = sc_core::SC_ZERO_TIME;
  socket->nb_transport_fw(*trans, phase, delay);
}

tlm::tlm_sync_enum GPU_WG_infoside_Wrapper::nb_transport_bw(tlm::tlm_generic_payload& trans,
                                                            tlm::tlm_phase& phase,
                                                            sc_core::sc_time& delay) {
  m_peq.notify(trans, phase, delay);
  return tlm::TLM_ACCEPTED;
}

void GPU_WG_infoside_Wrapper::peq_cb(tlm::tlm_generic_payload& trans, const tlm::tlm_phase& phase) {
  if (phase == tlm::BEGIN_RESP) {
    m_resp_tag = trans.get_byte_enable_length();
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
