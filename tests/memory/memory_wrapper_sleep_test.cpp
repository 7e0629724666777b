// A quiet wrapper sleeps, and its answers come out at the steps they would
// come out at had it stepped all along. One data-cache wrapper talks to a
// stand-in bank that answers each read with a chosen delay; before each
// request the wrapper lies idle long enough to fall asleep. The request is
// raised just after a step instant, so the wrapper takes it at the next
// one; the answer comes out (respValid rises, busy falls) at:
//   - the step after the take, for an answer handed over with no delay (it
//     comes in a delta cycle after the take's step);
//   - the answer's own instant, for a delay that ends on a step instant (a
//     timed answer is in before that instant's step);
//   - the next step instant, for a delay that ends between two.
#include <cstdio>

#include <systemc>
#include <tlm>
#include <tlm_utils/simple_target_socket.h>

#include "support/memory_harness.h"
#include "support/sc_check.h"

using namespace sc_core;

namespace {

constexpr sc_time::value_type kStep = 833;  // ps between step instants

// Answers every read at once, its BEGIN_RESP handed over with `delay`.
struct Answerer : sc_module {
  tlm_utils::simple_target_socket<Answerer> socket;
  sc_time delay;
  explicit Answerer(sc_module_name name) : sc_module(name), socket("socket") {
    socket.register_nb_transport_fw(this, &Answerer::nb_transport_fw);
  }
  tlm::tlm_sync_enum nb_transport_fw(tlm::tlm_generic_payload& trans, tlm::tlm_phase& phase, sc_time&) {
    if (phase == tlm::BEGIN_REQ) {
      trans.acquire();  // released with END_RESP
      trans.set_response_status(tlm::TLM_OK_RESPONSE);
      tlm::tlm_phase resp = tlm::BEGIN_RESP;
      sc_time d = delay;
      socket->nb_transport_bw(trans, resp, d);
    } else if (phase == tlm::END_RESP) {
      trans.release();
    }
    return tlm::TLM_ACCEPTED;
  }
};

// The step instants at which respValid last rose and busy last rose and fell.
struct PinWatch : sc_module {
  sc_in<bool> respValid, busy;
  sc_time::value_type respRise = 0, busyRise = 0, busyFall = 0;
  SC_HAS_PROCESS(PinWatch);
  explicit PinWatch(sc_module_name name) : sc_module(name) {
    SC_METHOD(watch);
    sensitive << respValid << busy;
    dont_initialize();
  }
  void watch() {
    const sc_time::value_type step = sc_time_stamp().value() / kStep;
    if (respValid.event() && respValid.read()) respRise = step;
    if (busy.event()) (busy.read() ? busyRise : busyFall) = step;
  }
};

sc_time ps(sc_time::value_type v) { return sc_time::from_value(v); }

// Runs the simulation up to (not including) time `t`.
void runTo(sc_time::value_type t) { sc_start(ps(t) - sc_time_stamp()); }

}  // namespace

int sc_main(int, char*[]) {
  GPU_DcacheSide_Wrapper wrapper("wrapper");
  Answerer bank("bank");
  wrapper.socket.bind(bank.socket);
  DcacheChannel pins;
  pins.bind(wrapper);
  PinWatch watch("watch");
  watch.respValid(pins.respValid);
  watch.busy(pins.busy);

  struct Case {
    const char* name;
    sc_time::value_type delay;  // ps
    sc_time::value_type answerAfterTake;  // steps
  };
  const Case cases[] = {
      {"no delay", 0, 1},
      {"delay shorter than the quiet run before a sleep", 2 * kStep, 2},
      {"delay ending on a step instant", 12 * kStep, 12},
      {"delay ending between two step instants", 12 * kStep + 100, 13},
      {"delay ending just after a step instant", 20 * kStep + 1, 21},
  };

  sc_time::value_type step = 10;  // the step instant the next request follows
  for (const Case& c : cases) {
    bank.delay = ps(c.delay);
    runTo(step * kStep + 1);
    pins.reqValid.write(true);
    pins.reqWrite.write(false);
    pins.reqAddr.write(0x40000000 + 0x80 * step);
    runTo((step + 1) * kStep + 1);
    pins.reqValid.write(false);
    const sc_time::value_type take = step + 1;
    runTo((take + c.answerAfterTake + 4) * kStep);
    if (!SC_CHECK(watch.busyRise == take && watch.busyFall == take + c.answerAfterTake &&
                  watch.respRise == take + c.answerAfterTake))
      std::printf("  %s: taken at step %lld (expected %lld), answered at step %lld, busy fell at %lld "
                  "(expected %lld)\n",
                  c.name, static_cast<long long>(watch.busyRise), static_cast<long long>(take),
                  static_cast<long long>(watch.respRise), static_cast<long long>(watch.busyFall),
                  static_cast<long long>(take + c.answerAfterTake));
    step = take + c.answerAfterTake + 30;  // long enough idle to fall asleep again
  }
  return sc_check::finish();
}
