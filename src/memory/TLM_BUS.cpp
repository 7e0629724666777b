#include "memory/TLM_BUS.h"

#include <string>
#include <vector>

TLM_BUS::TLM_BUS(sc_core::sc_module_name name) : sc_module(name) {
  // The binding order fixes the bus's socket indices: 3s, 3s + 1, 3s + 2 for
  // the wrappers of SM s, 24 for the dispatcher's, k for bank k.
  bus = new BUS("bus");
  for (int s = 0; s < SM_COUNT; ++s) {
    const std::string n = std::to_string(s);
    gpu_wrapper[s] = new GPU_wrapper(("gpu_wrapper_" + n).c_str());
    gpu_dcacheside_wrapper[s] = new GPU_DcacheSide_Wrapper(("gpu_dcacheside_wrapper_" + n).c_str());
    gpu_wg_infoside_wrapper[s] =
        new GPU_WG_infoside_Wrapper(("gpu_wg_infoside_wrapper_" + n).c_str());
    gpu_wrapper[s]->socket.bind(bus->targ_socket);
    gpu_dcacheside_wrapper[s]->socket.bind(bus->targ_socket);
    gpu_wg_infoside_wrapper[s]->socket.bind(bus->targ_socket);
  }
  task_dispatch_wg_infoside_wrapper =
      new TASK_DISPATCH_wg_infoside_Wrapper("task_dispatch_wg_infoside_wrapper");
  task_dispatch_wg_infoside_wrapper->socket.bind(bus->targ_socket);
  // Requests of one instant are taken data caches first, in SM order; the
  // other channels follow in index order (each SM's instruction and uncached
  // channels, SM by SM, then the dispatcher's).
  std::vector<unsigned int> order;
  for (int s = 0; s < SM_COUNT; ++s) order.push_back(3 * static_cast<unsigned>(s) + 1);
  bus->set_initiator_order(order);
  for (unsigned k = 0; k < BankCount; ++k) {
    dram[k] = new DRAM(("dram_" + std::to_string(k)).c_str(), static_cast<int>(k));
    bus->init_socket.bind(dram[k]->socket);
  }
}

bool TLM_BUS::quiescent() const {
  for (int s = 0; s < SM_COUNT; ++s)
    if (gpu_wrapper[s]->in_flight() || gpu_dcacheside_wrapper[s]->in_flight() ||
        gpu_wg_infoside_wrapper[s]->in_flight())
      return false;
  return !task_dispatch_wg_infoside_wrapper->in_flight();
}
