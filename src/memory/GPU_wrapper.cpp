/*
 * Runs the instruction channel in three states. IDLE checks the burst length and sends one read of
 * beats × 16 bytes into the read buffer. WAIT polls for the answer, and DELIVER drives two words
 * per step. The first beat therefore appears one step after the answer is in.
 */
#include "memory/GPU_wrapper.h"

#include <cstdio>

GPU_wrapper::GPU_wrapper(sc_core::sc_module_name name)
    : Line_Wrapper_Base(name, "thread_process_i"),
      reqAddr("reqAddr"),
      respData("respData", 2),
      reqValid("reqValid"),
      reqLen("reqLen"),
      respValid("respValid"),
      busy("busy"),
      respLast("respLast") {}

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
          // The state stays IDLE with busy high, so each following step examines the request pins
          // again.
          return;
        }
        m_addr = static_cast<uint32_t>(reqAddr.read());
        m_beats = beats;
      }
      m_state = WAIT;
      m_word = 0;
      m_resp_arrived = false;
      // The read carries no byte enables and tag 0: for 4 beats it reads 64 bytes into words 0 to
      // 7.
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
      // respValid stays high across beats; the next IDLE step lowers it together with respLast.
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
