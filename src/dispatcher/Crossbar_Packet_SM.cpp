/*
 * Routes dispatch offers from senders to SMs and the SMs' answers back. forward_crossbar picks for
 * each SM the lowest valid sender whose SM_sel names it, provided that SM is not busy, copies its
 * offer fields, and records the sender in which_packet_f. keep latches that into which_packet at
 * each clock or reset rising edge, and backward_crossbar returns SM_dispatch_fail and
 * selected_by_SM to the sender latched for each SM.
 */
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
        sensitive << in.valid;
#define XBAR_SENSITIVE(field) sensitive << in.field;
        TDP_OFFER_FIELDS(XBAR_SENSITIVE)
#undef XBAR_SENSITIVE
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
        // During reset every SM's grant is TDP_NO_PACKET, so backward_crossbar routes nothing.
        const bool r = rst.read();
        for (int s = 0; s < TDP_NUM_SM; ++s)
            u_port_SM_b[s].which_packet.write(r ? sc_dt::sc_uint<32>(TDP_NO_PACKET)
                                                : u_port_SM_f[s].which_packet_f.read());
    }
}

namespace {
// Writes an output only when its value changes.
template <class Port, class V>
void put(Port& out, const V& value) {
    if (!(out.read() == value)) out.write(value);
}
}  // namespace

void Crossbar_Packet_SM::forward_crossbar() {
    // Each SM gets the offer of the lowest sender that selects it (and is
    // not refused as busy), or idle fields.
    int from[TDP_NUM_SM];
    for (int& f : from) f = -1;
    // Scanning from the highest sender down, each later match overwrites from[s], so the lowest
    // sender wins. Example: senders 1 and 3 both select SM 0, so from[0] becomes 3, then 1.
    for (int p = NUM_PS - 1; p >= 0; --p) {
        const port_packet_f& in = u_port_packet_f[p];
        if (!in.valid.read()) continue;
        const uint32_t s = in.SM_sel.read();
        // An SM_sel at or beyond TDP_NUM_SM names no SM, so that offer reaches nobody.
        if (s >= static_cast<uint32_t>(TDP_NUM_SM)) continue;
        if (u_port_SM_b[s].SM_busy.read()) continue;  // dropped: the SM is busy
        from[s] = p;
    }
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        port_SM_f& out = u_port_SM_f[s];
        // An SM with no winner gets valid low, zeroed fields and no grant, so the next edge
        // latches TDP_NO_PACKET for it.
        if (from[s] < 0) {
            put(out.valid, false);
#define XBAR_IDLE(field) put(out.field, 0u);
            TDP_OFFER_FIELDS(XBAR_IDLE)
#undef XBAR_IDLE
            put(out.which_packet_f, TDP_NO_PACKET);
            continue;
        }
        const port_packet_f& in = u_port_packet_f[from[s]];
        put(out.valid, true);
#define XBAR_COPY(field) put(out.field, in.field.read());
        TDP_OFFER_FIELDS(XBAR_COPY)
#undef XBAR_COPY
        put(out.which_packet_f, static_cast<uint32_t>(from[s]));
    }
}

void Crossbar_Packet_SM::reset_outputs_backward() {
    for (int p = 0; p < NUM_PS; ++p) {
        u_port_packet_b[p].SM_dispatch_fail.write(false);
        u_port_packet_b[p].selected_by_SM.write(false);
    }
}

void Crossbar_Packet_SM::backward_crossbar() {
    // All senders are cleared first, so a sender latched by no SM reads no fail and not selected.
    reset_outputs_backward();
    for (int s = 0; s < TDP_NUM_SM; ++s) {
        const uint32_t p = u_port_SM_b[s].which_packet.read();
        if (p >= static_cast<uint32_t>(NUM_PS)) continue;
        u_port_packet_b[p].SM_dispatch_fail.write(u_port_SM_b[s].SM_dispatch_fail.read());
        u_port_packet_b[p].selected_by_SM.write(true);
    }
}
