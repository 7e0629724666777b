#include "dispatcher/Crossbar_Packet_SM.h"

using namespace sc_core;

Crossbar_Packet_SM::Crossbar_Packet_SM(sc_module_name name)
    : sc_module(name), clk("clk"), rst("rst") {
    reset_registers();

    SC_THREAD(keep);
    sensitive << clk.pos() << rst.pos();

    // SM_sel and the SMs' SM_busy change only at clock edges, like valid, and
    // every offer raises valid from 0, so valid and the fields suffice.
    SC_METHOD(forward_crossbar);
    for (int p = 0; p < NUM_PS; ++p) {
        port_packet_f& in = u_port_packet_f[p];
        sensitive << in.valid << in.wginfo_base << in.cwgSize_x << in.cwgSize_y << in.cwgSize_z
                  << in.grid_initPC << in.grid_kernarg_addr << in.LM_required << in.Sreg_num
                  << in.Dreg_num << in.Qreg_num;
    }

    SC_METHOD(backward_crossbar);
    for (int s = 0; s < TDP_NUM_SM; ++s)
        sensitive << u_port_SM_b[s].SM_dispatch_fail << u_port_SM_b[s].SM_busy
                  << u_port_SM_b[s].which_packet;
    for (int p = 0; p < NUM_PS; ++p) sensitive << u_port_packet_f[p].SM_sel;
}

void Crossbar_Packet_SM::reset_registers() {
    for (int s = 0; s < TDP_NUM_SM; ++s) u_port_SM_f[s].which_packet_f.write(TDP_NO_PACKET);
}

void Crossbar_Packet_SM::keep() {
    for (int s = 0; s < TDP_NUM_SM; ++s) u_port_SM_b[s].which_packet.write(TDP_NO_PACKET);
    for (;;) {
        wait();
        const bool r = rst.read();
        for (int s = 0; s < TDP_NUM_SM; ++s)
            u_port_SM_b[s].which_packet.write(r ? sc_dt::sc_uint<32>(TDP_NO_PACKET)
                                                : u_port_SM_f[s].which_packet_f.read());
    }
}

void Crossbar_Packet_SM::reset_outputs_forward() {
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        port_SM_f& out = u_port_SM_f[s];
        out.valid.write(false);
        out.wginfo_base.write(0);
        out.cwgSize_x.write(0);
        out.cwgSize_y.write(0);
        out.cwgSize_z.write(0);
        out.grid_initPC.write(0);
        out.grid_kernarg_addr.write(0);
        out.LM_required.write(0);
        out.Sreg_num.write(0);
        out.Dreg_num.write(0);
        out.Qreg_num.write(0);
    }
}

void Crossbar_Packet_SM::forward_crossbar() {
    reset_outputs_forward();
    reset_registers();
    // The lowest sender index is copied last and so wins an SM.
    for (int p = NUM_PS - 1; p >= 0; --p) {
        const port_packet_f& in = u_port_packet_f[p];
        if (!in.valid.read()) continue;
        const uint32_t s = in.SM_sel.read();
        if (s >= static_cast<uint32_t>(TDP_NUM_SM)) continue;
        if (u_port_SM_b[s].SM_busy.read()) continue;  // dropped: the SM is busy
        port_SM_f& out = u_port_SM_f[s];
        out.valid.write(in.valid.read());
        out.wginfo_base.write(in.wginfo_base.read());
        out.cwgSize_x.write(in.cwgSize_x.read());
        out.cwgSize_y.write(in.cwgSize_y.read());
        out.cwgSize_z.write(in.cwgSize_z.read());
        out.grid_initPC.write(in.grid_initPC.read());
        out.grid_kernarg_addr.write(in.grid_kernarg_addr.read());
        out.LM_required.write(in.LM_required.read());
        out.Sreg_num.write(in.Sreg_num.read());
        out.Dreg_num.write(in.Dreg_num.read());
        out.Qreg_num.write(in.Qreg_num.read());
        out.which_packet_f.write(static_cast<uint32_t>(p));
    }
}

void Crossbar_Packet_SM::reset_outputs_backward() {
    for (int p = 0; p < NUM_PS; ++p) {
        u_port_packet_b[p].SM_dispatch_fail.write(false);
        u_port_packet_b[p].selected_by_SM.write(false);
    }
}

void Crossbar_Packet_SM::backward_crossbar() {
    reset_outputs_backward();
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        const uint32_t p = u_port_SM_b[s].which_packet.read();
        if (p >= static_cast<uint32_t>(NUM_PS)) continue;
        u_port_packet_b[p].SM_dispatch_fail.write(u_port_SM_b[s].SM_dispatch_fail.read());
        u_port_packet_b[p].selected_by_SM.write(true);
    }
}
