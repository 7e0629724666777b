#pragma once
// Router between the 25 initiator wrappers and the five DRAM banks. It sends
// each transaction to the bank whose window holds its address and sends the
// backward calls to the initiator that issued the payload. Phases and delays
// pass through untouched; the bus adds no latency.
//
// A bank's latency depends on the order its requests come in (its tag store
// and its open row), and the wrappers of one step instant call the bus in
// whatever order SystemC happens to run their processes. So the bus
// gathers the requests (BEGIN_REQ) of one delta cycle and passes them on in
// the next, in a fixed order of their initiators: the order set by
// set_initiator_order, else by socket index. The banks see the same
// sequence however the processes were scheduled, and no simulated time
// passes on the way.
#include <unordered_map>
#include <vector>
#include <systemc>
#include <tlm>
#include <tlm_utils/multi_passthrough_initiator_socket.h>
#include <tlm_utils/multi_passthrough_target_socket.h>

class BUS : public sc_core::sc_module {
public:
  // Every wrapper's initiator socket is bound here, in the order that fixes
  // its index (3s, 3s+1, 3s+2 for SM s; 24 for the dispatcher).
  tlm_utils::multi_passthrough_target_socket<BUS> targ_socket;
  // Bound to the banks' target sockets: index k is bank k.
  tlm_utils::multi_passthrough_initiator_socket<BUS> init_socket;

  SC_HAS_PROCESS(BUS);
  explicit BUS(sc_core::sc_module_name name);

  // The order in which requests of the same delta cycle are passed on: the
  // target-socket indices, first taken first. Indices not listed follow in
  // index order.
  void set_initiator_order(const std::vector<unsigned int>& first_to_last);

  virtual tlm::tlm_sync_enum nb_transport_fw(int id, tlm::tlm_generic_payload& trans,
                                             tlm::tlm_phase& phase, sc_core::sc_time& delay);
  virtual tlm::tlm_sync_enum nb_transport_bw(int id, tlm::tlm_generic_payload& trans,
                                             tlm::tlm_phase& phase, sc_core::sc_time& delay);

  // Bank index of an address; sets masked_address to the address to forward
  // (the address itself). An address outside the five windows stops the run
  // with "ERROR : BAD ADDRESS : ", whatever the build's NDEBUG setting.
  unsigned int decode_address(sc_dt::uint64 address, sc_dt::uint64& masked_address);
  // The address handed back to the initiator: the address unchanged.
  sc_dt::uint64 compose_address(unsigned int target_nr, sc_dt::uint64 address);

  // Entries of the payload-to-initiator map (one per payload object ever
  // forwarded).
  std::size_t initiator_map_size() const { return m_id_map.size(); }

private:
  struct Request {
    unsigned int rank;  // place of the initiator in the order
    unsigned int target;
    tlm::tlm_generic_payload* trans;
    sc_core::sc_time delay;
  };
  // Passes on the requests gathered in the delta cycle before, in rank order.
  void take_requests();
  unsigned int rank_of(unsigned int id) const {
    return id < m_rank.size() ? m_rank[id] : static_cast<unsigned int>(m_rank.size()) + id;
  }

  std::unordered_map<const tlm::tlm_generic_payload*, unsigned int> m_id_map;
  std::vector<unsigned int> m_rank;  // by socket index; empty: index order
  std::vector<Request> m_gathered, m_taking;
  sc_core::sc_event m_take;
};
