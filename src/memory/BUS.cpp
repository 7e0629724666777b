#include "memory/BUS.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "memory/address_map.h"

namespace {
// Internal-consistency stop that does not vanish under NDEBUG: the line is
// flushed before the abort so that it reaches a pipe.
void bus_check(bool ok, const char* what) {
  if (ok) return;
  std::cout << "Assertion failed in BUS: " << what << std::endl;
  std::fflush(stdout);
  std::abort();
}
}  // namespace

BUS::BUS(sc_core::sc_module_name name)
    : sc_module(name), targ_socket("targ_socket"), init_socket("init_socket") {
  targ_socket.register_nb_transport_fw(this, &BUS::nb_transport_fw);
  init_socket.register_nb_transport_bw(this, &BUS::nb_transport_bw);
  SC_METHOD(take_requests);
  sensitive << m_take;
  dont_initialize();
}

void BUS::set_initiator_order(const std::vector<unsigned int>& first_to_last) {
  unsigned int size = 0;
  for (unsigned int id : first_to_last) size = std::max(size, id + 1);
  // Unlisted indices rank after every listed one, in index order.
  m_rank.assign(size, 0);
  for (unsigned int id = 0; id < size; ++id) m_rank[id] = size + id;
  for (unsigned int k = 0; k < first_to_last.size(); ++k) m_rank[first_to_last[k]] = k;
}

unsigned int BUS::decode_address(sc_dt::uint64 address, sc_dt::uint64& masked_address) {
  masked_address = address;
  if (address <= SystemBase + WindowSize - 1) return 0;
  if (address >= KernargBase && address < KernargBase + WindowSize) return 1;
  if (address >= GlobalBase && address < GlobalBase + WindowSize) return 2;
  if (address >= WginfoBase && address <= WginfoBase + WindowSize - 1) return 3;
  if (address >= SpareBase && address < SpareBase + WindowSize) return 4;
  // No initiator of the GPU sends such an address: this is an internal
  // inconsistency, so the run stops here.
  std::cout << "ERROR : BAD ADDRESS : " << address << "masked address :" << masked_address
            << std::endl;
  std::fflush(stdout);
  std::abort();
}

sc_dt::uint64 BUS::compose_address(unsigned int, sc_dt::uint64 address) { return address; }

tlm::tlm_sync_enum BUS::nb_transport_fw(int id, tlm::tlm_generic_payload& trans,
                                        tlm::tlm_phase& phase, sc_core::sc_time& delay) {
  bus_check(id >= 0 && static_cast<unsigned>(id) < targ_socket.size(), "id < targ_socket.size()");
  m_id_map[&trans] = static_cast<unsigned>(id);

  const sc_dt::uint64 address = trans.get_address();
  sc_dt::uint64 masked_address;
  const unsigned int target = decode_address(address, masked_address);
  if (target >= init_socket.size()) return tlm::TLM_COMPLETED;

  trans.set_address(masked_address);
  if (phase == tlm::BEGIN_REQ) {
    if (m_gathered.empty()) m_take.notify(sc_core::SC_ZERO_TIME);
    m_gathered.push_back({rank_of(static_cast<unsigned>(id)), target, &trans, delay});
    return tlm::TLM_ACCEPTED;
  }
  const tlm::tlm_sync_enum status = init_socket[target]->nb_transport_fw(trans, phase, delay);
  if (status == tlm::TLM_COMPLETED) trans.set_address(address);
  return status;
}

void BUS::take_requests() {
  m_taking.swap(m_gathered);
  // Ranks are unique per initiator, and an initiator has one request at a
  // time; a stable sort keeps even a second one behind its first.
  std::stable_sort(m_taking.begin(), m_taking.end(),
                   [](const Request& a, const Request& b) { return a.rank < b.rank; });
  for (Request& r : m_taking) {
    tlm::tlm_phase phase = tlm::BEGIN_REQ;
    // The banks accept every request and answer it later on the backward path.
    bus_check(init_socket[r.target]->nb_transport_fw(*r.trans, phase, r.delay) == tlm::TLM_ACCEPTED,
              "a bank takes a request with TLM_ACCEPTED");
  }
  m_taking.clear();
}

tlm::tlm_sync_enum BUS::nb_transport_bw(int id, tlm::tlm_generic_payload& trans,
                                        tlm::tlm_phase& phase, sc_core::sc_time& delay) {
  bus_check(id >= 0 && static_cast<unsigned>(id) < init_socket.size(), "id < init_socket.size()");
  trans.set_address(compose_address(static_cast<unsigned>(id), trans.get_address()));
  auto it = m_id_map.find(&trans);
  bus_check(it != m_id_map.end(), "backward call for a payload never forwarded");
  return targ_socket[it->second]->nb_transport_bw(trans, phase, delay);
}
