#pragma once
// One DRAM bank: the TLM target behind one 128 MiB window of the address
// map. It answers each transaction after a latency from a small timing model
// (a tag-only second-level cache in front of an open-row model; zero for the
// kernel-argument and record banks) and offers the host an untimed back door,
// DRAM::access.
#include <atomic>
#include <cstdint>
#include <systemc>
#include <tlm>
#include <tlm_utils/peq_with_cb_and_phase.h>
#include <tlm_utils/simple_target_socket.h>

class DRAM : public sc_core::sc_module {
public:
  // Geometry and timing of the printed configuration.
  static constexpr int L2_CACHE_INDEX = 128;  // sets of 128-byte lines
  static constexpr int L2_CACHE_WAY = 16;
  static constexpr int dram_tRP = 15;
  static constexpr int dram_tRCD = 15;
  static constexpr int dram_tCL = 15;
  static constexpr int dram_tRAS = 39;
  static constexpr uint64_t STORAGE_SIZE = 0x08000000;  // 128 MiB

  // Tag-only second-level cache: no data, first-in-first-out per set.
  struct L2CACHE_struct {
    bool valid[L2_CACHE_WAY][L2_CACHE_INDEX];
    uint32_t tag[L2_CACHE_WAY][L2_CACHE_INDEX];
    uint32_t replace[L2_CACHE_INDEX];  // low 4 bits: next way to replace
  };

  tlm_utils::simple_target_socket<DRAM> socket;

  DRAM(sc_core::sc_module_name name, int id);
  ~DRAM() override;

  int get_id() const { return m_id; }

  virtual tlm::tlm_sync_enum nb_transport_fw(tlm::tlm_generic_payload& trans,
                                             tlm::tlm_phase& phase, sc_core::sc_time& delay);
  void peq_cb(tlm::tlm_generic_payload& trans, const tlm::tlm_phase& phase);
  tlm::tlm_sync_enum send_end_req(tlm::tlm_generic_payload& trans);
  void send_response(tlm::tlm_generic_payload& trans);

  // Latency in whole ns for an address; updates the tag store and open row.
  int calculate_delay(int address);
  // Row latency in cycles; the address's row becomes the open row.
  int row_hit_miss_latency(int address);
  int get_row_index(int address) { return address >> 9; }
  void L2cacheInit(L2CACHE_struct* cache);
  // Hit or miss; allocates the line on a miss.
  bool accessL2cache(unsigned int address);

  // Host back door, outside simulated time: copies length bytes between the
  // host buffer and the storage at the exact offset (relative to the bank's
  // window base). Refuses, with an error line and false, an access that does
  // not lie inside the 128 MiB storage; copies nothing then. Leaves the tag
  // store and the open row alone.
  bool access(bool write, unsigned long offset, unsigned int length, unsigned long* buffer);

  // Number of back-door writes performed so far. Incremented (after the
  // copy) on every accepted DRAM::access write, so a reader that sees a new
  // value knows the host has changed this bank since it last looked. Safe to
  // read from any thread.
  uint64_t host_write_count() const { return m_host_writes.load(std::memory_order_acquire); }

private:
  void storage_access(tlm::tlm_generic_payload& trans);

  int m_id;
  int m_open_row = -1;  // -1: no row open
  L2CACHE_struct* m_l2 = nullptr;
  uint8_t* m_storage = nullptr;  // reserved lazily: pages are committed when touched
  std::atomic<uint64_t> m_host_writes{0};
  tlm_utils::peq_with_cb_and_phase<DRAM> m_peq;
};
