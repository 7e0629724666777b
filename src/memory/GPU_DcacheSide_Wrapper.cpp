/*
 * Steps the data-cache channel: while waiting it returns the bank's answer through answer_line,
 * and when idle it forwards a valid request with its MSHR index as the tag.
 */
#include "memory/GPU_DcacheSide_Wrapper.h"

GPU_DcacheSide_Wrapper::GPU_DcacheSide_Wrapper(sc_core::sc_module_name name)
    : Line_Wrapper_Base(name, "thread_process_d"),
      reqAddr("reqAddr"),
      reqValid("reqValid"),
      reqByteEn("reqByteEn", 16),
      reqWrite("reqWrite"),
      reqData("reqData", 16),
      reqIdx("reqIdx"),
      respValid("respValid"),
      respData("respData", 16),
      respIdx("respIdx"),
      busy("busy") {}

void GPU_DcacheSide_Wrapper::step() {
  if (m_state == WAIT) {
    answer_line(respValid, respData, respIdx, busy);
    return;
  }
  // Lowers the previous step's read answer, so respValid stays high for exactly one step.
  drive(respValid, m_respValid_q, false);
  if (!reqValid.read()) return;  // busy is already 0 in IDLE
  drive(busy, m_busy_q, true);
  take_line(reqAddr.read(), static_cast<unsigned int>(reqIdx.read()), reqWrite.read(), reqData,
            reqByteEn);
}
