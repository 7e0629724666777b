#pragma once
// Test bench for the memory system: a TLM_BUS with every wrapper's pins
// bound to signals (as the GPU module does), the SM clock (0.833 ns, duty
// 0.5, first rising edge at 0) and helpers for clocked test processes that
// drive the request pins and read the answers.
#include <cstdint>
#include <systemc>

#include "memory/TLM_BUS.h"

using sc_dt::sc_uint;

// Instruction channel of one SM; a test may give the request valid pin a
// wire of its own kind (one that counts its reads, say).
template <class ValidWire = sc_core::sc_signal<bool>>
struct Inst_Channel_Of {
  sc_core::sc_signal<sc_uint<64>> reqAddr;
  ValidWire reqValid;
  sc_core::sc_signal<sc_uint<32>> reqLen;
  sc_core::sc_signal<sc_uint<64>> respData[2];
  sc_core::sc_signal<bool> respValid, busy, respLast;

  void bind(GPU_wrapper& w) {
    w.reqAddr(reqAddr);
    w.respData[0](respData[0]);
    w.respData[1](respData[1]);
    w.reqValid(reqValid);
    w.reqLen(reqLen);
    w.respValid(respValid);
    w.busy(busy);
    w.respLast(respLast);
  }
};
using InstChannel = Inst_Channel_Of<>;

// A 128-byte line channel (data cache, uncached, dispatcher).
template <int TagBits>
struct LineChannel {
  sc_core::sc_signal<bool> reqValid, reqWrite;
  sc_core::sc_signal<sc_uint<64>> reqAddr;
  sc_core::sc_signal<sc_uint<TagBits>> reqTag;
  sc_core::sc_signal<sc_uint<8>> reqByteEn[16];
  sc_core::sc_signal<sc_uint<64>> reqData[16];
  sc_core::sc_signal<bool> respValid, busy;
  sc_core::sc_signal<sc_uint<TagBits>> respTag;
  sc_core::sc_signal<sc_uint<64>> respData[16];

  template <class W>
  void bind_common(W& w) {
    w.reqAddr(reqAddr);
    w.reqValid(reqValid);
    w.reqWrite(reqWrite);
    for (int i = 0; i < 16; ++i) {
      w.reqByteEn[i](reqByteEn[i]);
      w.reqData[i](reqData[i]);
      w.respData[i](respData[i]);
    }
    w.respValid(respValid);
    w.busy(busy);
  }
  void bind(GPU_DcacheSide_Wrapper& w) {
    bind_common(w);
    w.reqIdx(reqTag);
    w.respIdx(respTag);
  }
  void bind(GPU_WG_infoside_Wrapper& w) {
    bind_common(w);
    w.reqTag(reqTag);
    w.respTag(respTag);
  }
  void bind(TASK_DISPATCH_wg_infoside_Wrapper& w) {
    bind_common(w);
    w.reqTag(reqTag);
    w.respTag(respTag);
  }
};

using DcacheChannel = LineChannel<4>;
using WgChannel = LineChannel<8>;

// The whole memory system with all 25 channels bound.
struct MemoryBench : sc_core::sc_module {
  sc_core::sc_clock clk;
  TLM_BUS* mem;
  InstChannel inst[TLM_BUS::SM_COUNT];
  DcacheChannel dcache[TLM_BUS::SM_COUNT];
  WgChannel wg[TLM_BUS::SM_COUNT];
  WgChannel dispatch;

  explicit MemoryBench(sc_core::sc_module_name name)
      : sc_module(name),
        clk("clk", sc_core::sc_time(0.833, sc_core::SC_NS), 0.5, sc_core::SC_ZERO_TIME, true),
        mem(new TLM_BUS("u_TLM_BUS")) {
    for (int s = 0; s < TLM_BUS::SM_COUNT; ++s) {
      inst[s].bind(*mem->gpu_wrapper[s]);
      dcache[s].bind(*mem->gpu_dcacheside_wrapper[s]);
      wg[s].bind(*mem->gpu_wg_infoside_wrapper[s]);
    }
    dispatch.bind(*mem->task_dispatch_wg_infoside_wrapper);
  }

  // Index of the rising edge the calling clocked process runs at.
  static long edge() {
    return static_cast<long>(sc_core::sc_time_stamp().value() /
                             sc_core::sc_time(0.833, sc_core::SC_NS).value());
  }
};
