/*
 * Models one DRAM bank as a TLM target. Each forward call is queued in a payload event queue, and
 * BEGIN_REQ is answered with END_REQ after a latency taken from a small L2 tag model and an
 * open-row model. The data are then copied into or out of a zero-filled anonymous mapping and
 * returned with BEGIN_RESP, and END_RESP releases the payload. Host copies go through access(),
 * which bypasses the timing models and the queue.
 */
#include "memory/DRAM.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "memory/address_map.h"
#include "memory/internal_ph.h"

namespace {
bool known_id(int id) { return id >= 0 && id < static_cast<int>(BankCount); }
}  // namespace

DRAM::DRAM(sc_core::sc_module_name name, int id)
    : sc_module(name), socket("socket"), m_id(id), m_peq(this, &DRAM::peq_cb) {
  socket.register_nb_transport_fw(this, &DRAM::nb_transport_fw);
  // The tag store lives on the heap and is freed in the destructor; after L2cacheInit every line
  // is invalid, so the first access to each line misses.
  m_l2 = new L2CACHE_struct;
  L2cacheInit(m_l2);
  // Anonymous mapping: reads as zero and takes memory only for the pages a
  // transaction or a host copy actually touches.
  void* p = mmap(nullptr, STORAGE_SIZE, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    std::printf("[Error-DRAM] %s: cannot reserve the bank's storage\n", this->name());
    std::fflush(stdout);
    std::abort();
  }
  m_storage = static_cast<uint8_t*>(p);
}

DRAM::~DRAM() {
  munmap(m_storage, STORAGE_SIZE);
  delete m_l2;
}

tlm::tlm_sync_enum DRAM::nb_transport_fw(tlm::tlm_generic_payload& trans, tlm::tlm_phase& phase,
                                         sc_core::sc_time& delay) {
  // Every phase goes through the queue and is handled in peq_cb once delay has passed; this call
  // itself never completes a transaction.
  m_peq.notify(trans, phase, delay);
  return tlm::TLM_ACCEPTED;
}

void DRAM::peq_cb(tlm::tlm_generic_payload& trans, const tlm::tlm_phase& phase) {
  if (phase == tlm::BEGIN_REQ) {
    // The reference taken here keeps the payload alive until END_RESP or a TLM_COMPLETED answer
    // releases it.
    trans.acquire();
    send_end_req(trans);
  } else if (phase == internal_ph) {
    storage_access(trans);
    send_response(trans);
  } else if (phase == tlm::END_RESP) {
    trans.release();  // last reference: back to the initiator's pool
  } else if (phase == tlm::END_REQ || phase == tlm::BEGIN_RESP) {
    SC_REPORT_FATAL("TLM-2", "Illegal transaction phase received by target");
  }
}

tlm::tlm_sync_enum DRAM::send_end_req(tlm::tlm_generic_payload& trans) {
  // The timing model sees requests in the order their BEGIN_REQ is handled.
  const int latency = calculate_delay(static_cast<int>(static_cast<uint32_t>(trans.get_address())));
  tlm::tlm_phase phase = tlm::END_REQ;
  sc_core::sc_time delay = sc_core::SC_ZERO_TIME + sc_core::sc_time(latency, sc_core::SC_NS);
  // delay is passed by reference, so the storage access is scheduled after the delay as the
  // initiator leaves it.
  const tlm::tlm_sync_enum status = socket->nb_transport_bw(trans, phase, delay);
  // An initiator that completes the transaction at END_REQ gets no data access and no response.
  if (status == tlm::TLM_COMPLETED) {
    trans.release();
    return status;
  }
  m_peq.notify(trans, internal_ph, delay);
  return status;
}

void DRAM::send_response(tlm::tlm_generic_payload& trans) {
  tlm::tlm_phase phase = tlm::BEGIN_RESP;
  sc_core::sc_time delay = sc_core::SC_ZERO_TIME;
  const tlm::tlm_sync_enum status = socket->nb_transport_bw(trans, phase, delay);
  // With TLM_UPDATED the returned phase is replayed through the queue; with TLM_ACCEPTED the
  // payload stays held until END_RESP comes on the forward path.
  if (status == tlm::TLM_UPDATED) {
    m_peq.notify(trans, phase, delay);
  } else if (status == tlm::TLM_COMPLETED) {
    trans.release();
  }
}

void DRAM::storage_access(tlm::tlm_generic_payload& trans) {
  // A bank whose id is outside 0 to BankCount - 1 answers every access with a generic error.
  if (!known_id(m_id)) {
    std::cout << "[Error-DRAM] Unknown ID type" << std::endl;
    trans.set_response_status(tlm::TLM_GENERIC_ERROR_RESPONSE);
    return;
  }
  const tlm::tlm_command cmd = trans.get_command();
  if (cmd == tlm::TLM_IGNORE_COMMAND) {
    trans.set_response_status(tlm::TLM_OK_RESPONSE);
    return;
  }
  // An address below the window wraps to a huge offset and is refused below. Example: window base
  // + 0x13 gives offset 0x13 and start 0x10, so the copy runs from byte 0x10.
  const uint64_t offset = trans.get_address() - window_base(static_cast<unsigned>(m_id));
  const uint64_t start = offset & ~uint64_t(7);  // timed accesses work on 64-bit words
  const unsigned int length = trans.get_data_length();
  unsigned char* data = trans.get_data_ptr();

  // offset is checked first, so STORAGE_SIZE - start cannot wrap; the length is measured from the
  // rounded start.
  if (offset >= STORAGE_SIZE || length > STORAGE_SIZE - start) {
    std::printf("[Error-DRAM] %s: access outside the bank refused: address 0x%llx, length %u\n",
                name(), static_cast<unsigned long long>(trans.get_address()), length);
    std::fflush(stdout);
    // A refused read must not hand back the previous line of the buffer.
    if (cmd == tlm::TLM_READ_COMMAND && data) std::memset(data, 0, length);
    trans.set_response_status(tlm::TLM_ADDRESS_ERROR_RESPONSE);
    return;
  }

  uint8_t* mem = m_storage + start;
  if (cmd == tlm::TLM_READ_COMMAND) {
    std::memcpy(data, mem, length);
  } else if (const unsigned char* be = trans.get_byte_enable_ptr()) {
    // One enable byte per 64-bit word: bit b enables byte b of the word.
    // The byte-enable length carries the initiator's tag and is not read.
    const unsigned int words = length / 8;
    // Only the first length / 8 whole words are written under byte enables.
    for (unsigned int w = 0; w < words; ++w) {
      const unsigned char mask = be[w];
      // A full mask copies the word at once; a zero mask leaves the stored word unchanged.
      if (mask == 0xFF) {
        std::memcpy(mem + 8 * w, data + 8 * w, 8);
      } else if (mask != 0) {
        for (unsigned int b = 0; b < 8; ++b)
          if (mask & (1u << b)) mem[8 * w + b] = data[8 * w + b];
      }
    }
  } else {
    std::memcpy(mem, data, length);
  }
  trans.set_response_status(tlm::TLM_OK_RESPONSE);
}

int DRAM::calculate_delay(int address) {
  if (m_id == 1 || m_id == 3) return 0;  // kernel arguments and records: no latency
  // A hit costs a flat 15 ns and skips the row model, so the open row stays as it was.
  if (accessL2cache(static_cast<unsigned int>(address))) return 15;
  const int cycles = row_hit_miss_latency(address);
  // Cycles become whole nanoseconds by truncation: 15 cycles give 15 × 0.8333 / 0.833 × 0.833 =
  // 12.4995, returned as 12.
  return static_cast<int>(((cycles * 0.8333) / 0.833) * 0.833);
}

int DRAM::row_hit_miss_latency(int address) {
  const int row = get_row_index(address);
  int cycles;
  // While m_open_row is -1 no row is open yet and the access pays tRAS + tRP + tRCD; a hit on the
  // open row pays only tCL.
  if (m_open_row == -1)
    cycles = dram_tRAS + dram_tRP + dram_tRCD;
  else if (m_open_row == row)
    cycles = dram_tCL;
  else
    cycles = dram_tRP + dram_tRCD + dram_tCL;
  // Every L2 miss leaves its row open for the next access.
  m_open_row = row;
  return cycles;
}

void DRAM::L2cacheInit(L2CACHE_struct* cache) {
  for (int w = 0; w < L2_CACHE_WAY; ++w)
    for (int s = 0; s < L2_CACHE_INDEX; ++s) cache->valid[w][s] = false;
  // Tags are left as they are; a line whose valid flag is false never hits, whatever its tag.
  for (int s = 0; s < L2_CACHE_INDEX; ++s) cache->replace[s] = 0;
}

bool DRAM::accessL2cache(unsigned int address) {
  // Bits from 7 up choose the set, so a line spans 128 bytes; the mask needs L2_CACHE_INDEX to be
  // a power of two. The tag is the address from bit 14 up.
  const unsigned int set = (address >> 7) & (L2_CACHE_INDEX - 1);
  const uint32_t tag = address >> 14;
  bool hit = false;
  for (int w = 0; w < L2_CACHE_WAY; ++w)
    if (m_l2->valid[w][set] && m_l2->tag[w][set] == tag) hit = true;
  if (hit) return true;
  // Replacement is round robin per set and hits leave the counter alone, so the oldest fill goes
  // first. Example: with the counter at 3, way 3 is filled and the counter becomes 4 modulo
  // L2_CACHE_WAY.
  const unsigned int way = m_l2->replace[set] & (L2_CACHE_WAY - 1);
  m_l2->replace[set] = (m_l2->replace[set] + 1) % L2_CACHE_WAY;
  m_l2->tag[way][set] = tag;
  m_l2->valid[way][set] = true;
  return false;
}

bool DRAM::access(bool write, unsigned long offset, unsigned int length, unsigned long* buffer) {
  const uint64_t off = offset;
  // off may equal STORAGE_SIZE only with length 0; checking off first keeps STORAGE_SIZE - off
  // from wrapping. A refused copy touches neither the bank nor the buffer.
  if (off > STORAGE_SIZE || length > STORAGE_SIZE - off || (length != 0 && buffer == nullptr)) {
    std::printf("[Error-DRAM] %s: host %s outside the bank refused: offset 0x%llx, length %u\n",
                name(), write ? "write" : "read", static_cast<unsigned long long>(off), length);
    std::fflush(stdout);
    return false;
  }
  if (write) {
    std::memcpy(m_storage + off, buffer, length);
    // Counts host writes; the release order makes the copied bytes visible to a thread that reads
    // the counter with acquire.
    m_host_writes.fetch_add(1, std::memory_order_release);
  } else {
    std::memcpy(buffer, m_storage + off, length);
  }
  return true;
}
