#include "memory/mm.h"

mm::~mm() {
  // Only returned payloads are ours to delete; one still in flight at
  // tear-down belongs to a transaction that never ended.
  for (tlm::tlm_generic_payload* p : m_free) delete p;
}

tlm::tlm_generic_payload* mm::allocate() {
  if (!m_free.empty()) {
    tlm::tlm_generic_payload* p = m_free.back();
    m_free.pop_back();
    return p;
  }
  ++m_created;
  m_free.reserve(m_created);  // free() never allocates while a run is going
  return new tlm::tlm_generic_payload(this);
}

void mm::free(tlm::tlm_generic_payload* trans) { m_free.push_back(trans); }
