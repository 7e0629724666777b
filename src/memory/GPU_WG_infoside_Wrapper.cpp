#include "memory/GPU_WG_infoside_Wrapper.h"

#include <iostream>

GPU_WG_infoside_Wrapper::GPU_WG_infoside_Wrapper(sc_core::sc_module_name name)
    : Line_Wrapper_Base(name, "thread_process_d"),
      reqAddr("reqAddr"),
      reqValid("reqValid"),
      reqByteEn("reqByteEn", 16),
      reqWrite("reqWrite"),
      reqData("reqData", 16),
      reqTag("reqTag"),
      respValid("respValid"),
      respData("respData", 16),
      respTag("respTag"),
      busy("busy") {}

void GPU_WG_infoside_Wrapper::step() {
  if (m_state == WAIT) {
    answer_line(respValid, respData, respTag, busy);  // only reads are sent
    return;
  }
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
  // The enable bytes that travel with the read are all zero (never written).
  take_line(reqAddr.read(), static_cast<unsigned int>(reqTag.read()), false, reqData, reqByteEn);
}
