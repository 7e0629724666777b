// The top module of the hardware model: the task dispatcher "TDP", the eight
// SMs "u_SM0".."u_SM7" and the memory system "u_TLM_BUS", with the signal
// bundles that link each SM to the dispatcher and to its three memory-side
// wrappers, and the signals of the dispatcher's own memory channel. It has
// no process of its own; the host threads reach the dispatcher and the DRAM
// banks through it.
#ifndef GPU_GPU_H
#define GPU_GPU_H

#include <systemc>

#include "dispatcher/task_dispatch.h"
#include "sm/SM_Top_Module.h"
#include "memory/TLM_BUS.h"

class GPU : public sc_core::sc_module {
public:
    static constexpr int SM_NUM = 8;
    static constexpr int LINE_WORDS = 16;

    // One SM's link: the workgroup offer and its answers, the completion and
    // flush handshakes (fields up to SM_busy), then its instruction, data
    // and uncached memory channels.
    struct port_SM {
        sc_core::sc_signal<bool> valid;
        sc_core::sc_signal<sc_dt::sc_uint<64>> wginfo_base;
        sc_core::sc_signal<sc_dt::sc_uint<32>> cwgSize_x;
        sc_core::sc_signal<sc_dt::sc_uint<32>> cwgSize_y;
        sc_core::sc_signal<sc_dt::sc_uint<32>> cwgSize_z;
        sc_core::sc_signal<sc_dt::sc_uint<64>> grid_initPC;
        sc_core::sc_signal<sc_dt::sc_uint<64>> grid_kernarg_addr;
        sc_core::sc_signal<sc_dt::sc_uint<32>> LM_required;
        sc_core::sc_signal<sc_dt::sc_uint<32>> Sreg_num;
        sc_core::sc_signal<sc_dt::sc_uint<32>> Dreg_num;
        sc_core::sc_signal<sc_dt::sc_uint<32>> Qreg_num;
        sc_core::sc_signal<bool> flush;
        sc_core::sc_signal<bool> flush_ok;
        sc_core::sc_signal<bool> WG_finish_o;
        sc_core::sc_signal<sc_dt::sc_uint<64>> wginfo_base_o;
        sc_core::sc_signal<bool> SM_dispatch_fail;
        sc_core::sc_signal<bool> SM_busy;
        sc_core::sc_signal<sc_dt::sc_uint<64>> inst_reqAddr;
        sc_core::sc_signal<bool> inst_reqValid;
        sc_core::sc_signal<sc_dt::sc_uint<32>> inst_reqLen;
        sc_core::sc_signal<sc_dt::sc_uint<64>> inst_respData[2];
        sc_core::sc_signal<bool> inst_respLast;  // driven by the wrapper, read by nobody
        sc_core::sc_signal<bool> inst_busy;      // driven by the wrapper, read by nobody
        sc_core::sc_signal<bool> inst_respValid;
        sc_core::sc_signal<bool> mem_reqValid;
        sc_core::sc_signal<bool> mem_reqWrite;
        sc_core::sc_signal<sc_dt::sc_uint<64>> mem_reqAddr;
        sc_core::sc_signal<sc_dt::sc_uint<4>> mem_reqIdx;
        sc_core::sc_signal<sc_dt::sc_uint<8>> mem_reqByteEn[LINE_WORDS];
        sc_core::sc_signal<sc_dt::sc_uint<64>> mem_reqData[LINE_WORDS];
        sc_core::sc_signal<bool> mem_respValid;
        sc_core::sc_signal<bool> mem_busy;
        sc_core::sc_signal<sc_dt::sc_uint<4>> mem_respIdx;
        sc_core::sc_signal<sc_dt::sc_uint<64>> mem_respData[LINE_WORDS];
        sc_core::sc_signal<sc_dt::sc_uint<64>> wg_reqAddr;
        sc_core::sc_signal<bool> wg_reqValid;
        sc_core::sc_signal<sc_dt::sc_uint<8>> wg_reqByteEn[LINE_WORDS];
        sc_core::sc_signal<bool> wg_reqWrite;
        sc_core::sc_signal<sc_dt::sc_uint<64>> wg_reqData[LINE_WORDS];
        sc_core::sc_signal<sc_dt::sc_uint<8>> wg_reqTag;
        sc_core::sc_signal<bool> wg_respValid;
        sc_core::sc_signal<sc_dt::sc_uint<64>> wg_respData[LINE_WORDS];
        sc_core::sc_signal<sc_dt::sc_uint<8>> wg_respTag;
        sc_core::sc_signal<bool> wg_busy;
    };

    sc_core::sc_in<bool> rst;
    sc_core::sc_in<bool> clk;

    task_dispatch* u_TDP = nullptr;
    SM_Top_Module* u_SM[SM_NUM] = {};
    TLM_BUS* u_TLM_BUS = nullptr;

    // The bundle member bears the name of its type: write `struct
    // GPU::port_SM` for the type.
    struct port_SM port_SM[SM_NUM];

    // The dispatcher's memory channel to its TLM wrapper.
    sc_core::sc_signal<bool> parameter_memory_valid;
    sc_core::sc_signal<sc_dt::sc_uint<64>> parameter_memory_addr;
    sc_core::sc_signal<bool> parameter_memory_rw;
    sc_core::sc_signal<sc_dt::sc_uint<8>> parameter_memory_id;
    sc_core::sc_signal<sc_dt::sc_uint<8>> parameter_memory_mask[LINE_WORDS];
    sc_core::sc_signal<sc_dt::sc_uint<64>> parameter_memory_data[LINE_WORDS];
    sc_core::sc_signal<bool> parameter_memory_rvalid_b;
    sc_core::sc_signal<sc_dt::sc_uint<64>> parameter_memory_data_b[LINE_WORDS];
    sc_core::sc_signal<sc_dt::sc_uint<8>> parameter_memory_id_b;
    sc_core::sc_signal<bool> parameter_memory_busy_b;

    explicit GPU(sc_core::sc_module_name name);
    ~GPU() override;

    // Binds SM s's three memory-side wrappers of `memory` to the channel
    // fields of its link.
    static void bindMemoryChannels(TLM_BUS& memory, int s, struct port_SM& link);
    // Makes the dispatcher's end-of-kernel hold wait until `memory` has no
    // transaction in flight, so that every write-back of the flush has
    // reached its bank when the kernel is reported finished.
    static void holdUntilMemoryQuiescent(task_dispatch& tdp, TLM_BUS& memory);

private:
    void bindDispatcher();
    void buildSM(int s);
    void bindDispatcherChannel();
};

#endif
