// Fatal stops of the memory system, each in a child process with its stdout
// on a pipe: the message must reach the pipe and the process must end
// abnormally. A refused uncached write, by contrast, is not fatal.
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "support/memory_harness.h"
#include "support/memory_subprocess.h"

namespace {

// Memory bench whose single clocked thread runs the case's action once, then lets the system run
// on so a fault has time to surface.
struct FaultBench : MemoryBench {
  std::function<void(FaultBench&)> act;
  SC_HAS_PROCESS(FaultBench);
  FaultBench(sc_core::sc_module_name n, std::function<void(FaultBench&)> a)
      : MemoryBench(n), act(std::move(a)) {
    SC_THREAD(run);
    sensitive << clk.posedge_event();
  }
  void run() {
    // The first wait puts the action at the first rising edge, after elaboration, when all
    // wrappers are bound.
    wait();
    act(*this);
    // The 200 further cycles give the fault time to reach its stop. A non-fatal case then reaches
    // sc_stop, so sc_start returns and the child can exit normally.
    for (int i = 0; i < 200; ++i) wait();
    sc_core::sc_stop();
  }
};

// Buffer and payload are static and rewritten on each call. Any state they keep stays within one
// case, since each case runs in its own child process.
tlm::tlm_generic_payload& loose_payload() {
  static unsigned char data[128];
  static tlm::tlm_generic_payload p;
  p.set_address(0x40000000);
  p.set_data_ptr(data);
  p.set_data_length(128);
  p.set_command(tlm::TLM_READ_COMMAND);
  return p;
}

// `which` picks the wrapper: 0 is the instruction wrapper 0, 1 is data-cache wrapper 1, 2 is
// uncached wrapper 2, and any other value is the dispatcher wrapper.
void send_bw(FaultBench& tb, int which, tlm::tlm_phase phase) {
  sc_core::sc_time t = sc_core::SC_ZERO_TIME;
  tlm::tlm_generic_payload& p = loose_payload();
  switch (which) {
    case 0: tb.mem->gpu_wrapper[0]->nb_transport_bw(p, phase, t); break;
    case 1: tb.mem->gpu_dcacheside_wrapper[1]->nb_transport_bw(p, phase, t); break;
    case 2: tb.mem->gpu_wg_infoside_wrapper[2]->nb_transport_bw(p, phase, t); break;
    default: tb.mem->task_dispatch_wg_infoside_wrapper->nb_transport_bw(p, phase, t); break;
  }
}

// END_REQ and BEGIN_RESP are backward-path phases, so a bank receiving them on its forward path
// must stop.
void send_fw_to_bank(FaultBench& tb, tlm::tlm_phase phase) {
  sc_core::sc_time t = sc_core::SC_ZERO_TIME;
  tb.mem->dram[2]->nb_transport_fw(loose_payload(), phase, t);
}

}  // namespace

int sc_main(int, char*[]) {
  struct Case {
    const char* what;
    std::function<void(FaultBench&)> act;
    std::string message;
    bool fatal;
  };
  // std::to_string prints decimal, so 0x08000000 appears as 134217728, directly followed by
  // "masked address :".
  const std::string bad = "ERROR : BAD ADDRESS : " + std::to_string(0x08000000) + "masked address :";
  const std::string init = "Illegal transaction phase received by initiator";
  const std::string targ = "Illegal transaction phase received by target";
  const Case cases[] = {
      {"data-cache request to a bad address",
       [](FaultBench& tb) {
         tb.dcache[0].reqValid = true;
         tb.dcache[0].reqAddr = 0x08000000;
       },
       bad, true},
      {"uncached request to a bad address",
       [](FaultBench& tb) {
         tb.wg[3].reqValid = true;
         tb.wg[3].reqAddr = 0x30000000;
       },
       "ERROR : BAD ADDRESS : " + std::to_string(0x30000000), true},
      {"instruction wrapper gets BEGIN_REQ", [](FaultBench& tb) { send_bw(tb, 0, tlm::BEGIN_REQ); },
       init, true},
      {"data-cache wrapper gets END_RESP", [](FaultBench& tb) { send_bw(tb, 1, tlm::END_RESP); },
       init, true},
      {"uncached wrapper gets BEGIN_REQ", [](FaultBench& tb) { send_bw(tb, 2, tlm::BEGIN_REQ); },
       init, true},
      {"dispatcher wrapper gets END_RESP", [](FaultBench& tb) { send_bw(tb, 3, tlm::END_RESP); },
       init, true},
      {"bank gets END_REQ", [](FaultBench& tb) { send_fw_to_bank(tb, tlm::END_REQ); }, targ, true},
      {"bank gets BEGIN_RESP", [](FaultBench& tb) { send_fw_to_bank(tb, tlm::BEGIN_RESP); }, targ,
       true},
      {"uncached write is refused, not fatal",
       [](FaultBench& tb) {
         // A write to the 0x20000000 window through an uncached wrapper prints its line but must
         // let the run end normally.
         tb.wg[1].reqValid = true;
         tb.wg[1].reqWrite = true;
         tb.wg[1].reqAddr = 0x20000000;
       },
       "ERROR!!\n", false},
  };
  int failures = 0;
  for (const Case& c : cases) {
    // Running each case in a child means an abort ends only that child, and the loop goes on to
    // the next case.
    const ChildResult r = run_in_child([&] {
      FaultBench tb("tb", c.act);
      sc_core::sc_start();
    });
    // The message may appear anywhere in the captured stdout, not only at its start.
    const bool message = r.out.find(c.message) != std::string::npos;
    const bool ended_as_expected =
        c.fatal ? (WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT) : r.exited_ok();
    if (!message || !ended_as_expected) {
      ++failures;
      std::printf("FAIL: %s: message %s, status 0x%x; output:\n%s\n", c.what,
                  message ? "found" : "missing", r.status, r.out.c_str());
    }
  }
  std::printf(failures ? "%d fault case(s) failed\n" : "memory faults: all cases passed\n",
              failures);
  return failures ? 1 : 0;
}
