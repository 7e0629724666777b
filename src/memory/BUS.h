#pragma once
// Router between the 25 initiator wrappers and the five DRAM banks. It sends
// each transaction to the bank whose window holds its address and sends the
// backward calls to the initiator that issued the payload. Phases and delays
// pass through untouched; the bus adds no latency.
#include <unordered_map>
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

  explicit BUS(sc_core::sc_module_name name);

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
  std::unordered_map<const tlm::tlm_generic_payload*, unsigned int> m_id_map;
};
