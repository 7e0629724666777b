// The bus passes on the requests of one instant in a fixed order of their
// initiators, whatever order the initiators called it in: a bank's latency
// depends on the order its requests come in, so that order must not follow
// the kernel's scheduling. Four initiators call the bus in every order of a
// table at one instant each; a stand-in bank records the order the requests
// reach it, and the instant and delta cycle they reach it in. Requests of a
// later delta cycle of the same instant follow those of the earlier one.
#include <cstdio>
#include <string>
#include <vector>

#include <systemc>
#include <tlm>
#include <tlm_utils/simple_initiator_socket.h>
#include <tlm_utils/simple_target_socket.h>

#include "memory/BUS.h"
#include "memory/address_map.h"
#include "support/sc_check.h"

using namespace sc_core;

namespace {

constexpr unsigned kInitiators = 4;

struct Initiator : sc_module {
  tlm_utils::simple_initiator_socket<Initiator> socket;
  tlm::tlm_generic_payload trans;
  explicit Initiator(sc_module_name name) : sc_module(name), socket("socket") {
    socket.register_nb_transport_bw(this, &Initiator::nb_transport_bw);
  }
  tlm::tlm_sync_enum nb_transport_bw(tlm::tlm_generic_payload&, tlm::tlm_phase&, sc_time&) {
    return tlm::TLM_ACCEPTED;
  }
  // A read request of a line of bank 0; the address names the initiator.
  tlm::tlm_sync_enum request(unsigned who) {
    trans.set_command(tlm::TLM_READ_COMMAND);
    trans.set_address(SystemBase + 0x80 * who);
    tlm::tlm_phase phase = tlm::BEGIN_REQ;
    sc_time delay = SC_ZERO_TIME;
    return socket->nb_transport_fw(trans, phase, delay);
  }
};

// Records every BEGIN_REQ: the initiator (from the address), the instant
// and the delta cycle.
struct Bank : sc_module {
  tlm_utils::simple_target_socket<Bank> socket;
  struct Seen {
    unsigned who;
    sc_time at;
    sc_dt::uint64 delta;
  };
  std::vector<Seen> seen;
  explicit Bank(sc_module_name name) : sc_module(name), socket("socket") {
    socket.register_nb_transport_fw(this, &Bank::nb_transport_fw);
  }
  tlm::tlm_sync_enum nb_transport_fw(tlm::tlm_generic_payload& trans, tlm::tlm_phase& phase, sc_time&) {
    if (phase == tlm::BEGIN_REQ)
      seen.push_back({static_cast<unsigned>((trans.get_address() - SystemBase) / 0x80), sc_time_stamp(),
                      sc_delta_count()});
    return tlm::TLM_ACCEPTED;
  }
};

std::string text(const std::vector<unsigned>& order) {
  std::string s;
  for (unsigned who : order) s += std::to_string(who) + " ";
  return s;
}

}  // namespace

int sc_main(int, char*[]) {
  BUS bus("bus");
  // Initiator 2 first, then 0; 1 and 3 follow in index order.
  bus.set_initiator_order({2, 0});
  std::vector<Initiator*> initiators;
  for (unsigned i = 0; i < kInitiators; ++i) {
    initiators.push_back(new Initiator(("initiator_" + std::to_string(i)).c_str()));
    initiators.back()->socket.bind(bus.targ_socket);
  }
  Bank bank("bank");
  bus.init_socket.bind(bank.socket);

  struct Case {
    std::vector<unsigned> calls;  // the order the initiators call the bus in
    std::vector<unsigned> taken;  // the order the bank sees
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, {2, 0, 1, 3}},
      {{3, 2, 1, 0}, {2, 0, 1, 3}},
      {{1, 3, 0, 2}, {2, 0, 1, 3}},
      {{3, 1}, {1, 3}},
      {{0}, {0}},
  };
  sc_start(sc_time(1, SC_NS));
  for (const Case& c : cases) {
    bank.seen.clear();
    sc_time at;
    sc_dt::uint64 delta = 0;
    sc_spawn([&] {
      at = sc_time_stamp();
      delta = sc_delta_count();
      for (unsigned who : c.calls) SC_CHECK(initiators[who]->request(who) == tlm::TLM_ACCEPTED);
    });
    sc_start(sc_time(1, SC_NS));
    std::vector<unsigned> taken;
    bool sameInstant = true, nextDelta = true;
    for (const Bank::Seen& s : bank.seen) {
      taken.push_back(s.who);
      sameInstant = sameInstant && s.at == at;
      nextDelta = nextDelta && s.delta == delta + 1;
    }
    if (!SC_CHECK(taken == c.taken && sameInstant && nextDelta))
      std::printf("  called %s: taken %s(expected %s)%s%s\n", text(c.calls).c_str(), text(taken).c_str(),
                  text(c.taken).c_str(), sameInstant ? "" : ", at another instant",
                  nextDelta ? "" : ", not in the next delta cycle");
  }

  // Initiator 3 calls in one delta cycle, initiator 0 (ranked before it) in
  // the next: each request is passed on in the delta cycle after its own,
  // so 3 comes first.
  bank.seen.clear();
  sc_event later;
  sc_spawn([&] {
    initiators[3]->request(3);
    later.notify(SC_ZERO_TIME);
    wait(later);
    initiators[0]->request(0);
  });
  sc_start(sc_time(1, SC_NS));
  SC_CHECK(bank.seen.size() == 2 && bank.seen[0].who == 3 && bank.seen[1].who == 0 &&
           bank.seen[1].delta == bank.seen[0].delta + 1);
  return sc_check::finish();
}
