/*
 * Steps the dispatcher's channel: while waiting it returns the answer through answer_line, and
 * when idle it hands a valid request, with its tag from reqTag, to take_line.
 */
#include "memory/TASK_DISPATCH_wg_infoside_Wrapper.h"

TASK_DISPATCH_wg_infoside_Wrapper::TASK_DISPATCH_wg_infoside_Wrapper(sc_core::sc_module_name name)
    : Line_Wrapper_Base(name, "thread_process_d"),
      reqValid("reqValid"),
      reqAddr("reqAddr"),
      reqWrite("reqWrite"),
      reqTag("reqTag"),
      reqByteEn("reqByteEn", 16),
      reqData("reqData", 16),
      respValid("respValid"),
      respData("respData", 16),
      respTag("respTag"),
      busy("busy") {}

// The same protocol as the data-cache channel, with an 8-bit tag.
void TASK_DISPATCH_wg_infoside_Wrapper::step() {
  if (m_state == WAIT) {
    answer_line(respValid, respData, respTag, busy);
    return;
  }
  drive(respValid, m_respValid_q, false);
  if (!reqValid.read()) return;  // busy is already 0 in IDLE
  // busy rises in the same step that takes the request, so the dispatcher sees it at this edge.
  drive(busy, m_busy_q, true);
  take_line(reqAddr.read(), static_cast<unsigned int>(reqTag.read()), reqWrite.read(), reqData,
            reqByteEn);
}
