/*
 * Runs one kernel packet at a time through two SystemC threads that wake on the same clock and
 * reset edges. run waits for the host's go flag and splits the grid into workgroups. For each
 * workgroup it goes through PS_WRITE_INFO (two 128-byte line writes of its record into a free
 * slot), PS_OFFER (round-robin offers until an SM accepts) and PS_ADVANCE (next id, or end of the
 * grid). checkCTAfinish counts the completions the SMs report and returns their slots to
 * workgroup_empty. When the count reaches Workgroup_cnt_limit it runs the flush handshake and
 * holds the simulation for the host. The threads share busy, the workgroup counters, num_wg_in_SM
 * and the two slot vectors.
 */
#include "dispatcher/Packet_Sender.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "common/general_function.h"

using namespace sc_core;
using sc_dt::sc_uint;

namespace {

// Writes one formatted log line through std::cout without touching the
// stream's number format (print_module leaves it in hexadecimal).
template <class... Args>
void log_line(const char* fmt, Args... args) {
    // snprintf truncates any line longer than 159 characters and always terminates it.
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    std::cout << buf;
}

// Workgroups along one dimension and the size of the short last one. A
// workgroup size of 0 gives no workgroups instead of a division fault.
void split_dimension(uint64_t grid, uint64_t wg, uint32_t& groups, uint32_t& remainder) {
    if (wg == 0) {
        groups = 0;
        remainder = 0;
        return;
    }
    // Example: grid 100 with workgroup 64 gives rem 36, groups 2 and remainder 36; grid 128 gives
    // groups 2 and remainder 0, meaning no short workgroup.
    uint64_t rem = grid % wg;
    groups = static_cast<uint32_t>(grid / wg + (rem != 0 ? 1 : 0));
    remainder = static_cast<uint32_t>(rem);
}

}  // namespace

Packet_Sender::Packet_Sender(sc_module_name name)
    : sc_module(name),
      clk("clk"),
      rst("rst"),
      valid("valid"),
      SM_sel("SM_sel"),
      SM_dispatch_fail("SM_dispatch_fail"),
      SM_busy("SM_busy"),
      wginfo_base("wginfo_base"),
      cwgSize_x("cwgSize_x"),
      cwgSize_y("cwgSize_y"),
      cwgSize_z("cwgSize_z"),
      grid_initPC("grid_initPC"),
      grid_kernarg_addr("grid_kernarg_addr"),
      LM_required("LM_required"),
      Sreg_num("Sreg_num"),
      Dreg_num("Dreg_num"),
      Qreg_num("Qreg_num"),
      selected_by_SM("selected_by_SM"),
      PS_busy("PS_busy"),
      parameter_memory_valid("parameter_memory_valid"),
      parameter_memory_addr("parameter_memory_addr"),
      parameter_memory_rw("parameter_memory_rw"),
      parameter_memory_id("parameter_memory_id"),
      selected_by_MEM("selected_by_MEM"),
      parameter_memory_rvalid_b("parameter_memory_rvalid_b"),
      parameter_memory_id_b("parameter_memory_id_b"),
      parameter_memory_busy_b("parameter_memory_busy_b") {
    sender_base = 0;
    workgroup_empty.reserve(WGINFO_SLOT_COUNT + TDP_NUM_SM);
    workgroup_occupied.reserve(WGINFO_SLOT_COUNT + TDP_NUM_SM);
    // sender_base is still 0 here, so this pool uses the sender-0 addresses; run resets again
    // after set_packet_sender_id has run, which rebuilds the pool at the right base.
    reset_registers_packet();

    // wait() with no argument in either thread uses this static sensitivity, so both threads
    // advance once per rising clk or rst edge.
    SC_THREAD(run);
    sensitive << clk.pos() << rst.pos();
    SC_THREAD(checkCTAfinish);
    sensitive << clk.pos() << rst.pos();
}

void Packet_Sender::set_packet_sender_id(int id) {
    packet_sender_id = static_cast<uint32_t>(id);
    // Example: id 1 gives sender_base 0x10000, so its slots start at 0x10010000 and its
    // completions carry 0x1001 above bit 16.
    sender_base = packet_sender_id << 16;
}

// ---------------------------------------------------------------------------
// Tuning file

void Packet_Sender::read_tuning_file() {
    // The first integer is the cap for sender 0 and the second the cap for sender 1;
    // choose_appropriate_SM ignores caps for higher ids.
    std::ifstream in("dranvik_experiment.txt");
    for (int i = 0; i < 2; ++i) {
        int value = 0;
        // A failed extraction (no file, end of file, not an integer, out of
        // range, or an earlier failure) leaves the default.
        if (!(in >> value)) {
            max_wg_per_SM[i] = DEFAULT_WG_CAP;
            continue;
        }
        if (value < 1) {
            // A cap below 1 would let no workgroup be placed on any SM.
            log_line("[TDP] Warning: per-SM workgroup cap %d in dranvik_experiment.txt is below 1, "
                     "using %d.\n",
                     value, DEFAULT_WG_CAP);
            value = DEFAULT_WG_CAP;
        }
        max_wg_per_SM[i] = static_cast<uint32_t>(value);
    }
}

// ---------------------------------------------------------------------------
// Dispatch thread

void Packet_Sender::run() {
    // Runs once, when the thread first starts; changes to the file during the run are not seen.
    read_tuning_file();
    reset_registers_packet();
    reset_outputs();
    for (;;) {
        if (rst.read()) {
            reset_registers_packet();
            // Forcing both driven flags makes reset_outputs write zeros to every output on each
            // reset edge.
            sm_outputs_driven = mem_outputs_driven = true;
            reset_outputs();
        } else {
            check_all_packets_in_pools();
            // Clearing the last cycle's pulses before the step lets the step drive a new pulse in
            // the same cycle: both writes land in one update phase and the later one wins.
            reset_outputs();
            state_machine_step();
        }
        // pause_request is set only when a packet is taken, so sc_pause hands control back to the
        // sc_start caller once per packet; write_info_step clears it on the next edge.
        if (pause_request != 0) sc_pause();
        wait();
    }
}

void Packet_Sender::state_machine_step() {
    switch (current_state) {
    case PS_IDLE:
        // The payload is read only after this load sees 1; build_common_parameter sets
        // common_built, so write_info_step does not rebuild it.
        if (go.load() == 1) {
            pause_request = 1;
            build_common_parameter();
            busy.store(1);
            current_state = PS_WRITE_INFO;
            // go is cleared only after busy is 1, so check_all_packets_in_pools reports only a
            // packet handed in while a kernel is running.
            go.store(0);
            // Any grid dimension of 0, or any workgroup size of 0, gives a limit of 0; busy stays
            // 1 until end_of_kernel clears it.
            if (Workgroup_cnt_limit.load() == 0) {
                // An empty grid has nothing to place; the completion thread
                // sees every (zero) workgroup finished and ends the kernel.
                packet_graduate();
                current_state = PS_IDLE;
            }
        }
        break;
    case PS_WRITE_INFO:
        write_info_step();
        break;
    case PS_OFFER:
        offer_step();
        break;
    case PS_ADVANCE:
        advance_step();
        break;
    default:
        break;
    }
}

void Packet_Sender::write_info_step() {
    pause_request = 0;
    if (!common_built) build_common_parameter();
    if (common_built && !local_built) build_local_parameter();
    // An empty slot pool leaves local_built false; the step retries every edge until a completion
    // returns a slot.
    if (!local_built) return;
    // Trace for one record: send t=0, wait, check the grant (trans_cnt 1), send t=1, wait, check
    // (trans_cnt 2), set record_written, then switch to PS_OFFER. A missing selected_by_MEM
    // resends the same line.
    if (record_written) {
        current_state = PS_OFFER;
    } else if (trans_cnt > 1) {
        record_written = true;
    } else if (mem_sent) {
        mem_wait = true;
        mem_sent = false;
    } else if (mem_wait) {
        mem_wait = false;
        if (selected_by_MEM.read()) ++trans_cnt;
    } else if (!parameter_memory_busy_b.read()) {
        parameter_transaction();
        mem_sent = true;
    }
}

void Packet_Sender::offer_step() {
    if (offer_sent) {
        // The answer is read two edges after the offer; per the crossbar, the grant is registered
        // at the edge after the offer.
        offer_wait = true;
        offer_sent = false;
    } else if (offer_wait) {
        offer_wait = false;
        // An offer that is refused just clears offer_wait; the next cycle tries the next SM.
        if (!SM_dispatch_fail.read() && selected_by_SM.read()) {
            ++num_wg_in_SM[SM_pointer];
            ++Workgroup_dispatch_cnt;
            // Example: with a limit of 6, the sixth acceptance sets last_workgroup.
            if (static_cast<int>(Workgroup_dispatch_cnt) >= Workgroup_cnt_limit.load())
                last_workgroup = true;
            current_state = PS_ADVANCE;
        }
    } else if (!SM_busy.read()) {
        // choose_appropriate_SM moves the pointer even when it returns false, so an SM at its cap
        // is skipped and the next SM is tried one cycle later.
        if (choose_appropriate_SM()) try_to_dispatch_to_SM();
    }
}

void Packet_Sender::advance_step() {
    // All three ids are 0 only for the first workgroup of a grid, so this logs once per grid.
    if (wg_id_x == 0 && wg_id_y == 0 && wg_id_z == 0) {
        print_module("u_Packet_Sender");
        log_line("[%d] starts grid.\n", static_cast<int>(packet_sender_id));
        grid_started = true;
    }
    // Only SM 0's count is sampled, after each acceptance, keeping its peak.
    if (num_wg_in_SM[0] > static_cast<int>(max_num_wg_in_SM.load()))
        max_num_wg_in_SM.store(static_cast<uint32_t>(num_wg_in_SM[0]));
    if (last_workgroup) {
        // busy stays 1 here; only end_of_kernel clears it, after every workgroup has finished.
        packet_graduate();
        current_state = PS_IDLE;
    } else {
        prepare_next_workgroup();
        current_state = PS_WRITE_INFO;
    }
}

void Packet_Sender::check_all_packets_in_pools() {
    if (go.load() == 1 && busy.load() == 1)
        std::cout << "\nError: Bad Packet Assignment. The AQL Packet Sender is busy, don't assign "
                     "new packet to it."
                  << std::endl;
}

void Packet_Sender::build_common_parameter() {
    split_dimension(grid_size_x, workgroup_size_x, gridgroups_x, grid_remainder_x);
    split_dimension(grid_size_y, workgroup_size_y, gridgroups_y, grid_remainder_y);
    split_dimension(grid_size_z, workgroup_size_z, gridgroups_z, grid_remainder_z);
    // Example: a grid of 100×1×1 with workgroups of 64×1×1 gives 2×1×1 groups and a limit of 2;
    // the product is formed in 32 bits.
    Workgroup_cnt_limit.store(static_cast<int>(gridgroups_z * (gridgroups_x * gridgroups_y)));
    current_wginfo_base = sender_base + WGINFO_WINDOW_BASE;

    // Words 3–11 and 15–31 are the same for every workgroup of the grid; build_local_parameter
    // fills words 0–2 and 12–14.
    wginfo_words[3] = static_cast<uint32_t>(dimensions);
    wginfo_words[4] = gridgroups_x;
    wginfo_words[5] = gridgroups_y;
    wginfo_words[6] = gridgroups_z;
    wginfo_words[7] = 8;
    wginfo_words[8] = static_cast<uint32_t>(grid_size_x);
    wginfo_words[9] = static_cast<uint32_t>(grid_size_y);
    wginfo_words[10] = static_cast<uint32_t>(grid_size_z);
    wginfo_words[11] = 0;
    wginfo_words[15] = 0;
    wginfo_words[16] = static_cast<uint32_t>(workgroup_size_x);
    wginfo_words[17] = static_cast<uint32_t>(workgroup_size_y);
    wginfo_words[18] = static_cast<uint32_t>(workgroup_size_z);
    wginfo_words[19] = 0;
    // The high half of each 64-bit value goes in the lower word index.
    wginfo_words[20] = static_cast<uint32_t>(kernarg_address >> 32);
    wginfo_words[21] = static_cast<uint32_t>(kernarg_address);
    wginfo_words[22] = static_cast<uint32_t>(guest_count >> 32);
    wginfo_words[23] = static_cast<uint32_t>(guest_count);
    for (int w = 24; w < WGINFO_RECORD_WORDS; ++w) wginfo_words[w] = 0;
    common_built = true;
}

void Packet_Sender::build_local_parameter() {
    // The pool cannot run dry while SMs hold at most eight workgroups each;
    // should it ever, wait for a finished workgroup to return a slot.
    if (workgroup_empty.empty()) return;
    // Only the last workgroup of a dimension takes the remainder: with 2 groups and remainder 36,
    // wg_id_x 1 gets 36 and wg_id_x 0 gets 64.
    cwgSize_reg_x = (grid_remainder_x != 0 && wg_id_x == gridgroups_x - 1)
                        ? grid_remainder_x
                        : static_cast<uint32_t>(workgroup_size_x);
    cwgSize_reg_y = (grid_remainder_y != 0 && wg_id_y == gridgroups_y - 1)
                        ? grid_remainder_y
                        : static_cast<uint32_t>(workgroup_size_y);
    cwgSize_reg_z = (grid_remainder_z != 0 && wg_id_z == gridgroups_z - 1)
                        ? grid_remainder_z
                        : static_cast<uint32_t>(workgroup_size_z);
    wginfo_words[0] = cwgSize_reg_x;
    wginfo_words[1] = cwgSize_reg_y;
    wginfo_words[2] = cwgSize_reg_z;
    wginfo_words[12] = wg_id_x;
    wginfo_words[13] = wg_id_y;
    wginfo_words[14] = wg_id_z;

    // The pool is filled in descending order, so the first slots taken have the lowest addresses:
    // 0x10000000, then 0x10000100, for sender 0.
    current_wginfo_base = workgroup_empty.back();
    workgroup_empty.pop_back();
    // The slot stays in workgroup_occupied until count_finished_workgroups sees that workgroup
    // finish.
    workgroup_occupied.push_back(current_wginfo_base);
    local_built = true;
}

void Packet_Sender::parameter_transaction() {
    const uint32_t t = trans_cnt;
    parameter_memory_valid.write(true);
    // t selects the line within the 256-byte slot: t=0 at the slot base, t=1 at base + 128.
    parameter_memory_addr.write(uint64_t{current_wginfo_base} + 128u * t);
    parameter_memory_rw.write(true);
    // The id counter wraps modulo 256 to fit the 8-bit id port.
    parameter_memory_id.write(parameter_id_counter % 256);
    ++parameter_id_counter;
    for (int i = 0; i < TDP_LINE_WORDS; ++i) {
        parameter_memory_mask[i].write(0xFF);
        // The first line carries the record, two words per 64-bit data word
        // (even word in the low half); the second line clears the rest of
        // the slot.
        uint64_t data = 0;
        if (t == 0)
            data = uint64_t{wginfo_words[2 * i]} | (uint64_t{wginfo_words[2 * i + 1]} << 32);
        parameter_memory_data[i].write(data);
    }
    mem_outputs_driven = true;
}

bool Packet_Sender::choose_appropriate_SM() {
    // The pointer moves before the check, so after a reset the first offer goes to SM 1.
    SM_pointer = (SM_pointer + 1) % TDP_NUM_SM;
    if (packet_sender_id > 1) return true;
    // Example: with a cap of 2, an SM already holding 2 workgroups from this sender is skipped.
    return num_wg_in_SM[SM_pointer] < static_cast<int>(max_wg_per_SM[packet_sender_id]);
}

void Packet_Sender::try_to_dispatch_to_SM() {
    // Every field is held for one cycle only; reset_outputs_SM clears them at the next edge unless
    // a new offer is driven.
    SM_sel.write(SM_pointer);
    valid.write(true);
    wginfo_base.write(current_wginfo_base);
    cwgSize_x.write(cwgSize_reg_x);
    cwgSize_y.write(cwgSize_reg_y);
    cwgSize_z.write(cwgSize_reg_z);
    grid_initPC.write(kernel_object);
    grid_kernarg_addr.write(kernarg_address);
    LM_required.write(static_cast<uint32_t>(group_segment_size));
    Sreg_num.write(static_cast<uint32_t>(kernel_Sreg_num));
    Dreg_num.write(static_cast<uint32_t>(kernel_Dreg_num));
    Qreg_num.write(static_cast<uint32_t>(kernel_Qreg_num));
    sm_outputs_driven = true;
    offer_sent = true;
}

void Packet_Sender::prepare_next_workgroup() {
    // common_built is kept, so only the per-workgroup words are rebuilt for the next workgroup.
    record_written = local_built = mem_sent = offer_sent = offer_wait = mem_wait = false;
    trans_cnt = 0;
    current_wginfo_base += 128;
    // x runs fastest: 2×2×1 groups go (0,0,0), (1,0,0), (0,1,0), (1,1,0). After the last id
    // nothing changes, because last_workgroup ends the grid first.
    if (wg_id_x + 1 < gridgroups_x) {
        ++wg_id_x;
    } else if (wg_id_y + 1 < gridgroups_y) {
        wg_id_x = 0;
        ++wg_id_y;
    } else if (wg_id_z + 1 < gridgroups_z) {
        wg_id_x = wg_id_y = 0;
        ++wg_id_z;
    }
}

void Packet_Sender::packet_graduate() {
    // busy, SM_pointer, num_wg_in_SM and the slot pool are left alone; completions return the
    // slots and adjust the counts.
    common_built = local_built = record_written = last_workgroup = false;
    mem_sent = offer_sent = offer_wait = mem_wait = false;
    current_wginfo_base = sender_base + WGINFO_WINDOW_BASE;
    parameter_id_counter = trans_cnt = 0;
    wg_id_x = wg_id_y = wg_id_z = 0;
    Workgroup_dispatch_cnt = 0;
    std::fill(std::begin(wginfo_words), std::end(wginfo_words), 0u);
}

void Packet_Sender::reset_registers_packet() {
    go.store(0);
    pause_request = 0;
    busy.store(0);
    current_state = PS_IDLE;
    SM_pointer = 0;
    common_built = local_built = record_written = last_workgroup = false;
    mem_sent = offer_sent = offer_wait = mem_wait = grid_started = false;
    Workgroup_dispatch_cnt = 0;
    current_wginfo_base = WGINFO_WINDOW_BASE;
    parameter_id_counter = trans_cnt = 0;
    // An idle limit of 999 keeps the completion thread's cnt >= limit test false while no kernel
    // runs.
    Workgroup_cnt_limit.store(IDLE_WG_LIMIT);
    grid_remainder_x = grid_remainder_y = grid_remainder_z = 1;
    gridgroups_x = gridgroups_y = gridgroups_z = 1;
    cwgSize_reg_x = cwgSize_reg_y = cwgSize_reg_z = 1;
    wg_id_x = wg_id_y = wg_id_z = 0;
    workgroup_size_x = workgroup_size_y = workgroup_size_z = 1;
    grid_size_x = grid_size_y = grid_size_z = 1;
    private_segment_size = group_segment_size = kernel_object = kernarg_address = 0;
    completion_signal = kernel_Sreg_num = kernel_Dreg_num = kernel_Qreg_num = 0;
    std::fill(std::begin(wginfo_words), std::end(wginfo_words), 0u);
    std::fill(std::begin(flush_ok_latch), std::end(flush_ok_latch), 0u);
    std::fill(std::begin(num_wg_in_SM), std::end(num_wg_in_SM), 0);
    workgroup_empty.clear();
    // All 65 slots are pushed, the highest first, so slot 0 ends at the back.
    for (int n = WGINFO_SLOT_COUNT - 1; n >= 0; --n)
        workgroup_empty.push_back(WGINFO_WINDOW_BASE + sender_base + WGINFO_SLOT_SIZE * n);
}

void Packet_Sender::reset_outputs() {
    reset_outputs_SM();
    reset_outputs_parameter_memory();
}

void Packet_Sender::reset_outputs_SM() {
    // When nothing was driven in the last cycle, the outputs are skipped instead of being
    // rewritten with zeros on every edge.
    if (!sm_outputs_driven) return;
    SM_sel.write(0);
    valid.write(false);
    wginfo_base.write(0);
    cwgSize_x.write(0);
    cwgSize_y.write(0);
    cwgSize_z.write(0);
    grid_initPC.write(0);
    grid_kernarg_addr.write(0);
    LM_required.write(0);
    Sreg_num.write(0);
    Dreg_num.write(0);
    Qreg_num.write(0);
    sm_outputs_driven = false;
}

void Packet_Sender::reset_outputs_parameter_memory() {
    if (!mem_outputs_driven) return;
    parameter_memory_valid.write(false);
    parameter_memory_addr.write(0);
    parameter_memory_rw.write(false);
    parameter_memory_id.write(0);
    for (int i = 0; i < TDP_LINE_WORDS; ++i) {
        parameter_memory_mask[i].write(0);
        parameter_memory_data[i].write(0);
    }
    mem_outputs_driven = false;
}

// ---------------------------------------------------------------------------
// Completion thread

void Packet_Sender::checkCTAfinish() {
    reset_registers_cache_flush();
    reset_outputs_cache_flush();
    for (;;) {
        if (rst.read()) {
            reset_registers_cache_flush();
            reset_outputs_cache_flush();
        } else {
            const bool b = busy.load() != 0;
            // PS_busy is written only when busy changes; ps_busy_out mirrors the last value
            // written.
            if (b != ps_busy_out) {
                PS_busy.write(b);
                ps_busy_out = b;
            }
            count_finished_workgroups();
            // end_of_kernel is re-entered on each edge until all SMs have acknowledged the flush;
            // it then raises the limit back to the idle value, which stops this test.
            if (Workgroup_cnt.load() >= Workgroup_cnt_limit.load()) end_of_kernel();
        }
        wait();
    }
}

bool Packet_Sender::count_finished_workgroups() {
    bool any = false;
    // Example: sender 0 has area 0x1000. Every slot lies below base + 0x10000 (64 × 256 = 0x4000),
    // so each slot shares those upper bits.
    const uint64_t area = (uint64_t{sender_base} + WGINFO_WINDOW_BASE) >> 16;
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        if (!WG_finish_o[s].read()) continue;
        any = true;
        const uint64_t a = wginfo_base_o[s].read().to_uint64();
        // A completion from another sender's slot still sets any, but leaves this sender's counts
        // alone.
        if ((a >> 16) == area) {
            const int cnt = Workgroup_cnt.load() + 1;
            Workgroup_cnt.store(cnt);
            --num_wg_in_SM[s];
            print_module("u_Packet_Sender");
            log_line("[%d] finish %d workgroups.\n", static_cast<int>(packet_sender_id), cnt);
            const uint32_t slot = static_cast<uint32_t>(a);
            workgroup_occupied.erase(
                std::remove(workgroup_occupied.begin(), workgroup_occupied.end(), slot),
                workgroup_occupied.end());
            workgroup_empty.push_back(slot);
            // Each completion of this sender clears the flush latches, so the flush handshake
            // starts over from nothing.
            std::fill(std::begin(flush_ok_latch), std::end(flush_ok_latch), 0u);
            kernel_finished.store(false);
        }
        if (Workgroup_cnt.load() >= Workgroup_cnt_limit.load()) grid_started = false;
    }
    return any;
}

void Packet_Sender::end_of_kernel() {
    bool all = true;
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        // Once an SM shows flush_ok, its latch stays set, so a later low flush_ok does not raise
        // flush again. Example: if only SM 7 is unlatched, flush[7] alone stays high and the
        // function returns.
        if (flush_ok[s].read()) flush_ok_latch[s] = 1;
        const bool f = flush_ok_latch[s] == 0;
        if (f != flush_out[s]) {
            flush[s].write(f);
            flush_out[s] = f;
        }
        all = all && !f;
    }
    if (!all) return;

    // The count and limit are restored before the waits, so checkCTAfinish does not call
    // end_of_kernel again for the same kernel.
    Workgroup_cnt_limit.store(IDLE_WG_LIMIT);
    Workgroup_cnt.store(0);
    std::fill(std::begin(flush_ok_latch), std::end(flush_ok_latch), 0u);
    wait(sc_time(31.2362505, SC_NS));
    // The flushed lines must be in memory before the host reads results:
    // wait, clock edge by clock edge, until the memory side is idle.
    while (memoryQuiescent && !memoryQuiescent()) wait();

    host_hold.store(true);
    kernel_finished.store(true);
    print_module("Packet_Sender");
    std::cout << "[SystemC] GPU finish flushing. Busy waiting..." << std::endl;
    // Clearing busy lets the host write the next packet, since the host writes the payload only
    // while busy is 0.
    if (busy.load() != 0) {
        Workgroup_cnt.store(0);
        Workgroup_cnt_limit.store(IDLE_WG_LIMIT);
        busy.store(0);
    }
    // Hold the whole simulation: no process runs and no simulated time
    // passes until a host thread clears host_hold or the run is ending.
    while (host_hold.load() && !(endFlag != nullptr && endFlag->load()))
        std::this_thread::yield();
}

void Packet_Sender::reset_registers_cache_flush() {
    // busy is not touched here; run's reset clears it.
    Workgroup_cnt.store(0);
    Workgroup_cnt_limit.store(IDLE_WG_LIMIT);
    kernel_finished.store(false);
    std::fill(std::begin(flush_ok_latch), std::end(flush_ok_latch), 0u);
}

void Packet_Sender::reset_outputs_cache_flush() {
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        flush[s].write(false);
        flush_out[s] = false;
    }
    PS_busy.write(false);
    ps_busy_out = false;
}
