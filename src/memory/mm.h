#pragma once
// Payload pool of one initiator wrapper. Payloads are created on demand and
// handed back by TLM when their reference count drops to zero; a wrapper
// with one transaction outstanding therefore reuses a single payload.
#include <cstddef>
#include <vector>
#include <tlm>

class mm : public tlm::tlm_mm_interface {
public:
  mm() = default;
  mm(const mm&) = delete;
  mm& operator=(const mm&) = delete;
  ~mm() override;

  // A returned payload if there is one, else a new one managed by this pool.
  tlm::tlm_generic_payload* allocate();
  // Called by TLM when a payload's reference count drops to zero. The
  // payload's fields are kept; every send sets all the fields it uses.
  void free(tlm::tlm_generic_payload* trans) override;

  // Number of payload objects this pool has ever created.
  std::size_t created() const { return m_created; }

private:
  std::vector<tlm::tlm_generic_payload*> m_free;  // returned payloads, last returned on top
  std::size_t m_created = 0;
};
