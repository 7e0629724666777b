/*
 * Routes sender requests to memory ports in the same cycle and answers back through a registered
 * grant. forward_crossbar copies each valid sender onto the next free memory port, highest sender
 * first, and records the sender index in which_packet_f. keep latches that index into which_packet
 * at each clock or reset rising edge, and backward_crossbar uses the latched index to send each
 * port's answer to that sender. An answer therefore goes to whichever sender was granted at the
 * previous edge.
 */
#include "dispatcher/Crossbar_Packet_MEM.h"

using namespace sc_core;

Crossbar_Packet_MEM::Crossbar_Packet_MEM(sc_module_name name)
    : sc_module(name), clk("clk"), rst("rst") {
    reset_registers();

    // keep runs as a thread so it can write the initial TDP_NO_PACKET once before its first wait;
    // after that it writes only at clk or rst rising edges.
    SC_THREAD(keep);
    sensitive << clk.pos() << rst.pos();

    SC_METHOD(forward_crossbar);
    for (int p = 0; p < NUM_PS; ++p) {
        port_packet_f& in = u_port_packet_f[p];
        // forward_crossbar reads every request input, so a change in any of them recomputes the
        // grants in the same time step.
        sensitive << in.parameter_memory_valid << in.parameter_memory_addr
                  << in.parameter_memory_rw << in.parameter_memory_id;
        for (int w = 0; w < TDP_LINE_WORDS; ++w)
            sensitive << in.parameter_memory_mask[w] << in.parameter_memory_data[w];
    }

    SC_METHOD(backward_crossbar);
    for (int m = 0; m < NUM_MEM; ++m) {
        port_MEM_b& in = u_port_MEM_b[m];
        sensitive << in.parameter_memory_rvalid_b << in.parameter_memory_id_b << in.which_packet;
        for (int w = 0; w < TDP_LINE_WORDS; ++w) sensitive << in.parameter_memory_data_b[w];
    }
}

void Crossbar_Packet_MEM::reset_registers() {
    for (int m = 0; m < NUM_MEM; ++m) u_port_MEM_f[m].which_packet_f.write(TDP_NO_PACKET);
}

void Crossbar_Packet_MEM::keep() {
    for (int m = 0; m < NUM_MEM; ++m) u_port_MEM_b[m].which_packet.write(TDP_NO_PACKET);
    for (;;) {
        wait();
        // Under reset every latched grant becomes TDP_NO_PACKET, so no answer is routed.
        const bool r = rst.read();
        for (int m = 0; m < NUM_MEM; ++m)
            u_port_MEM_b[m].which_packet.write(r ? sc_dt::sc_uint<32>(TDP_NO_PACKET)
                                                 : u_port_MEM_f[m].which_packet_f.read());
    }
}

void Crossbar_Packet_MEM::reset_outputs_forward() {
    for (int m = 0; m < NUM_MEM; ++m) {
        port_MEM_f& out = u_port_MEM_f[m];
        out.parameter_memory_valid.write(false);
        out.parameter_memory_addr.write(0);
        out.parameter_memory_rw.write(false);
        out.parameter_memory_id.write(0);
        for (int w = 0; w < TDP_LINE_WORDS; ++w) {
            out.parameter_memory_mask[w].write(0);
            out.parameter_memory_data[w].write(0);
        }
    }
}

void Crossbar_Packet_MEM::forward_crossbar() {
    // Every output is set idle first and then overwritten for granted ports; the last write to a
    // signal in one activation wins, so ungranted ports end up idle with TDP_NO_PACKET.
    reset_registers();
    reset_outputs_forward();
    // The highest sender index is served first.
    int granted = 0;
    for (int p = NUM_PS - 1; p >= 0; --p) {
        const port_packet_f& in = u_port_packet_f[p];
        // Once all NUM_MEM ports are taken, lower senders get nothing this cycle. Example: with
        // three senders and one port, senders 0 and 2 valid, sender 2 takes port 0 and sender 0
        // gets none.
        if (granted >= NUM_MEM || !in.parameter_memory_valid.read()) continue;
        port_MEM_f& out = u_port_MEM_f[granted];
        out.parameter_memory_valid.write(in.parameter_memory_valid.read());
        out.parameter_memory_addr.write(in.parameter_memory_addr.read());
        out.parameter_memory_rw.write(in.parameter_memory_rw.read());
        out.parameter_memory_id.write(in.parameter_memory_id.read());
        for (int w = 0; w < TDP_LINE_WORDS; ++w) {
            out.parameter_memory_mask[w].write(in.parameter_memory_mask[w].read());
            out.parameter_memory_data[w].write(in.parameter_memory_data[w].read());
        }
        out.which_packet_f.write(static_cast<uint32_t>(p));
        ++granted;
    }
}

void Crossbar_Packet_MEM::reset_outputs_backward() {
    for (int p = 0; p < NUM_PS; ++p) {
        port_packet_b& out = u_port_packet_b[p];
        out.parameter_memory_rvalid_b.write(false);
        out.parameter_memory_id_b.write(0);
        out.parameter_memory_busy_b.write(false);
        for (int w = 0; w < TDP_LINE_WORDS; ++w) out.parameter_memory_data_b[w].write(0);
        out.selected_by_MEM.write(false);
    }
}

void Crossbar_Packet_MEM::backward_crossbar() {
    reset_outputs_backward();
    for (int m = 0; m < NUM_MEM; ++m) {
        const port_MEM_b& in = u_port_MEM_b[m];
        const uint32_t p = in.which_packet.read();
        // A port latched with TDP_NO_PACKET or any out-of-range index routes nothing, and every
        // sender it would have served keeps the idle values written above.
        if (p >= static_cast<uint32_t>(NUM_PS)) continue;
        port_packet_b& out = u_port_packet_b[p];
        out.parameter_memory_rvalid_b.write(in.parameter_memory_rvalid_b.read());
        out.parameter_memory_id_b.write(in.parameter_memory_id_b.read());
        for (int w = 0; w < TDP_LINE_WORDS; ++w)
            out.parameter_memory_data_b[w].write(in.parameter_memory_data_b[w].read());
        out.selected_by_MEM.write(true);
    }
}
