// The packet sender of the task dispatcher: takes one kernel packet at a time
// from the host, enumerates its workgroups (x fastest), writes each
// workgroup's information record into a slot of the record window and offers
// the workgroup to the SMs in round-robin order until one accepts. A second
// thread counts finished workgroups, returns their record slots, runs the
// end-of-kernel cache flush and then holds the simulation until the host
// releases it.
//
// Sharing with the host threads: `go`, `busy`, `host_hold`,
// `kernel_finished`, `Workgroup_cnt`, `Workgroup_cnt_limit` and
// `max_num_wg_in_SM` are sequentially consistent atomics. The 17 payload
// members are plain: the host writes them while `busy` is 0 and before it
// stores `go` = 1 (storing `busy` = 0 before `go` = 1); the sender reads them
// only after its load of `go` has returned 1.
#ifndef DISPATCHER_PACKET_SENDER_H
#define DISPATCHER_PACKET_SENDER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <systemc>

#include "dispatcher/TDP_Defs.h"

class Packet_Sender : public sc_core::sc_module {
public:
    // Dispatch states.
    enum : uint32_t { PS_IDLE = 0, PS_WRITE_INFO = 1, PS_OFFER = 2, PS_ADVANCE = 3 };

    // --- Members shared with the host and the state of one kernel ---------
    std::atomic<int> go{0};
    int pause_request = 0;
    std::atomic<int> busy{0};

    // The kernel payload, written by the host thread before `go` = 1.
    uint64_t packet_kind = 0;
    uint64_t dimensions = 0;
    uint64_t workgroup_size_x = 1;
    uint64_t workgroup_size_y = 1;
    uint64_t workgroup_size_z = 1;
    uint64_t grid_size_x = 1;
    uint64_t grid_size_y = 1;
    uint64_t grid_size_z = 1;
    uint64_t private_segment_size = 0;
    uint64_t group_segment_size = 0;
    uint64_t kernel_object = 0;
    uint64_t kernarg_address = 0;
    uint64_t completion_signal = 0;
    uint64_t kernel_Sreg_num = 0;
    uint64_t kernel_Dreg_num = 0;
    uint64_t kernel_Qreg_num = 0;
    uint64_t guest_count = 0;

    int num_wg_in_SM[TDP_NUM_SM] = {};
    uint32_t current_state = PS_IDLE;
    uint32_t SM_pointer = 0;
    std::atomic<bool> kernel_finished{false};
    bool common_built = false;
    bool local_built = false;
    bool record_written = false;
    bool last_workgroup = false;
    bool mem_sent = false;
    bool offer_sent = false;
    uint32_t current_wginfo_base = WGINFO_WINDOW_BASE;
    uint32_t sender_base = 0;
    uint32_t parameter_id_counter = 0;
    uint32_t trans_cnt = 0;
    uint32_t wg_id_x = 0;
    uint32_t wg_id_y = 0;
    uint32_t wg_id_z = 0;
    uint32_t packet_sender_id = 0;
    std::atomic<bool> host_hold{false};
    uint32_t Workgroup_dispatch_cnt = 0;
    std::atomic<int> Workgroup_cnt_limit{IDLE_WG_LIMIT};
    std::atomic<int> Workgroup_cnt{0};
    uint32_t flush_ok_latch[TDP_NUM_SM] = {};
    uint32_t wginfo_words[WGINFO_RECORD_WORDS] = {};
    uint32_t grid_remainder_x = 1, grid_remainder_y = 1, grid_remainder_z = 1;
    uint32_t gridgroups_x = 1, gridgroups_y = 1, gridgroups_z = 1;
    uint32_t cwgSize_reg_x = 1, cwgSize_reg_y = 1, cwgSize_reg_z = 1;
    bool offer_wait = false;
    bool mem_wait = false;
    bool grid_started = false;
    uint32_t max_wg_per_SM[2] = {DEFAULT_WG_CAP, DEFAULT_WG_CAP};
    std::atomic<uint32_t> max_num_wg_in_SM{0};
    std::vector<uint32_t> workgroup_empty;
    std::vector<uint32_t> workgroup_occupied;

    // --- Hooks set by the GPU top module ----------------------------------
    // Asked after the settle wait of the end-of-kernel flush: the hold (and
    // `kernel_finished`) begins only once it returns true, so that every
    // write-back of the flush has reached memory. Re-asked at every clock
    // edge until then. Default: the memory side is always quiescent.
    std::function<bool()> memoryQuiescent = [] { return true; };
    // The host's end-of-run flag. While it reads true the end-of-kernel hold
    // ends at once, so a shutdown never hangs on a held simulation. Null: no
    // end flag.
    const std::atomic<bool>* endFlag = nullptr;

    // --- Ports -------------------------------------------------------------
    sc_core::sc_in<bool> clk;
    sc_core::sc_in<bool> rst;

    // Offer towards the SM crossbar, and its answer.
    sc_core::sc_out<bool> valid;
    sc_core::sc_out<sc_dt::sc_uint<32>> SM_sel;
    sc_core::sc_in<bool> SM_dispatch_fail;
    sc_core::sc_in<bool> SM_busy;
    sc_core::sc_out<sc_dt::sc_uint<64>> wginfo_base;
    sc_core::sc_out<sc_dt::sc_uint<32>> cwgSize_x;
    sc_core::sc_out<sc_dt::sc_uint<32>> cwgSize_y;
    sc_core::sc_out<sc_dt::sc_uint<32>> cwgSize_z;
    sc_core::sc_out<sc_dt::sc_uint<64>> grid_initPC;
    sc_core::sc_out<sc_dt::sc_uint<64>> grid_kernarg_addr;
    sc_core::sc_out<sc_dt::sc_uint<32>> LM_required;
    sc_core::sc_out<sc_dt::sc_uint<32>> Sreg_num;
    sc_core::sc_out<sc_dt::sc_uint<32>> Dreg_num;
    sc_core::sc_out<sc_dt::sc_uint<32>> Qreg_num;
    sc_core::sc_in<bool> selected_by_SM;

    // Completions and flush handshake, straight from and to the SMs.
    sc_core::sc_in<bool> WG_finish_o[TDP_NUM_SM];
    sc_core::sc_in<sc_dt::sc_uint<64>> wginfo_base_o[TDP_NUM_SM];
    sc_core::sc_in<bool> flush_ok[TDP_NUM_SM];
    sc_core::sc_out<bool> flush[TDP_NUM_SM];
    sc_core::sc_out<bool> PS_busy;

    // Record writes towards the memory crossbar, and its answer.
    sc_core::sc_out<bool> parameter_memory_valid;
    sc_core::sc_out<sc_dt::sc_uint<64>> parameter_memory_addr;
    sc_core::sc_out<bool> parameter_memory_rw;
    sc_core::sc_out<sc_dt::sc_uint<8>> parameter_memory_id;
    sc_core::sc_out<sc_dt::sc_uint<8>> parameter_memory_mask[TDP_LINE_WORDS];
    sc_core::sc_out<sc_dt::sc_uint<64>> parameter_memory_data[TDP_LINE_WORDS];
    sc_core::sc_in<bool> selected_by_MEM;
    sc_core::sc_in<bool> parameter_memory_rvalid_b;
    sc_core::sc_in<sc_dt::sc_uint<64>> parameter_memory_data_b[TDP_LINE_WORDS];
    sc_core::sc_in<sc_dt::sc_uint<8>> parameter_memory_id_b;
    sc_core::sc_in<bool> parameter_memory_busy_b;

    SC_HAS_PROCESS(Packet_Sender);
    explicit Packet_Sender(sc_core::sc_module_name name);

    void set_packet_sender_id(int id);

    // Processes.
    void run();
    void checkCTAfinish();

    void check_all_packets_in_pools();
    void build_common_parameter();
    void build_local_parameter();
    void parameter_transaction();
    bool choose_appropriate_SM();
    void try_to_dispatch_to_SM();
    void prepare_next_workgroup();
    void packet_graduate();
    void reset_registers_packet();
    void reset_outputs();
    void reset_outputs_SM();
    void reset_outputs_parameter_memory();
    void reset_registers_cache_flush();
    void reset_outputs_cache_flush();

    // Reads the two per-SM caps from "dranvik_experiment.txt" in the working
    // directory.
    void read_tuning_file();

private:
    void state_machine_step();
    void write_info_step();
    void offer_step();
    void advance_step();
    bool count_finished_workgroups();
    void end_of_kernel();

    // Offer and request outputs are one-cycle pulses; these say whether they
    // were driven in the last cycle and so need to be returned to 0.
    bool sm_outputs_driven = true;
    bool mem_outputs_driven = true;
    bool ps_busy_out = false;
    bool flush_out[TDP_NUM_SM] = {};
};

#endif
