// The dispatcher's switches on their own: the SM crossbar (forwarding, the
// answer one edge later, offers to a busy SM dropped, nothing routed in
// reset), the memory crossbar (a write granted the next cycle whatever the
// memory side does) and the flush check unit.
#include <iostream>

#include "dispatcher/Crossbar_Packet_MEM.h"
#include "dispatcher/Crossbar_Packet_SM.h"
#include "dispatcher/TDP_Check_Unit.h"
#include "support/sc_check.h"

using namespace sc_core;
using sc_dt::sc_uint;

namespace {
sc_time cycles(int n) { return sc_time(833.0 * n, SC_PS); }
}  // namespace

int sc_main(int, char*[]) {
    sc_clock clk("clk", 0.833, SC_NS, 0.5, 0, SC_NS, true);
    sc_signal<bool> rst("rst");

    // SM crossbar with one sender.
    Crossbar_Packet_SM xs("Crossbar_Packet_SM");
    xs.clk(clk);
    xs.rst(rst);
    sc_signal<sc_uint<32>> sel, f32[7];
    sc_signal<sc_uint<64>> f64[3];
    sc_signal<bool> valid, fail_b, busy_b, selected;
    auto& in = xs.u_port_packet_f[0];
    in.SM_sel(sel);
    in.valid(valid);
    in.wginfo_base(f64[0]);
    in.grid_initPC(f64[1]);
    in.grid_kernarg_addr(f64[2]);
    in.cwgSize_x(f32[0]);
    in.cwgSize_y(f32[1]);
    in.cwgSize_z(f32[2]);
    in.LM_required(f32[3]);
    in.Sreg_num(f32[4]);
    in.Dreg_num(f32[5]);
    in.Qreg_num(f32[6]);
    xs.u_port_packet_b[0].SM_dispatch_fail(fail_b);
    xs.u_port_packet_b[0].SM_busy(busy_b);
    xs.u_port_packet_b[0].selected_by_SM(selected);
    sc_signal<bool> smValid[8], smFail[8], smBusy[8];
    sc_signal<sc_uint<64>> o64[8][3];
    sc_signal<sc_uint<32>> o32[8][7];
    for (int s = 0; s < 8; ++s) {
        auto& o = xs.u_port_SM_f[s];
        o.valid(smValid[s]);
        o.wginfo_base(o64[s][0]);
        o.grid_initPC(o64[s][1]);
        o.grid_kernarg_addr(o64[s][2]);
        o.cwgSize_x(o32[s][0]);
        o.cwgSize_y(o32[s][1]);
        o.cwgSize_z(o32[s][2]);
        o.LM_required(o32[s][3]);
        o.Sreg_num(o32[s][4]);
        o.Dreg_num(o32[s][5]);
        o.Qreg_num(o32[s][6]);
        xs.u_port_SM_b[s].SM_dispatch_fail(smFail[s]);
        xs.u_port_SM_b[s].SM_busy(smBusy[s]);
    }

    // Memory crossbar with one sender and one port.
    Crossbar_Packet_MEM xm("Crossbar_Packet_MEM");
    xm.clk(clk);
    xm.rst(rst);
    sc_signal<bool> rq, rw, sel_mem, rvalid_b, busy_b_out, m_valid, m_rw, m_rvalid, m_busy;
    sc_signal<sc_uint<64>> addr, data[16], data_b[16], m_addr, m_data[16], m_data_b[16];
    sc_signal<sc_uint<8>> id, mask[16], id_b, m_id, m_mask[16], m_id_b;
    auto& pf = xm.u_port_packet_f[0];
    auto& pb = xm.u_port_packet_b[0];
    auto& mf = xm.u_port_MEM_f[0];
    auto& mb = xm.u_port_MEM_b[0];
    pf.parameter_memory_valid(rq);
    pf.parameter_memory_addr(addr);
    pf.parameter_memory_rw(rw);
    pf.parameter_memory_id(id);
    pb.parameter_memory_rvalid_b(rvalid_b);
    pb.parameter_memory_id_b(id_b);
    pb.parameter_memory_busy_b(busy_b_out);
    pb.selected_by_MEM(sel_mem);
    mf.parameter_memory_valid(m_valid);
    mf.parameter_memory_addr(m_addr);
    mf.parameter_memory_rw(m_rw);
    mf.parameter_memory_id(m_id);
    mb.parameter_memory_rvalid_b(m_rvalid);
    mb.parameter_memory_id_b(m_id_b);
    mb.parameter_memory_busy_b(m_busy);
    for (int w = 0; w < 16; ++w) {
        pf.parameter_memory_mask[w](mask[w]);
        pf.parameter_memory_data[w](data[w]);
        pb.parameter_memory_data_b[w](data_b[w]);
        mf.parameter_memory_mask[w](m_mask[w]);
        mf.parameter_memory_data[w](m_data[w]);
        mb.parameter_memory_data_b[w](m_data_b[w]);
    }

    // Flush check unit.
    TDP_Check_Unit cu("TDP_Check_Unit");
    sc_signal<bool> fi[8], fo[8], psBusy;
    for (int s = 0; s < 8; ++s) {
        cu.flush_i[s][0](fi[s]);
        cu.flush_o[s](fo[s]);
    }
    cu.PS_busy[0](psBusy);

    rst.write(true);
    sc_start(cycles(2));
    rst.write(false);
    sc_start(cycles(2));

    // An offer to an idle SM: forwarded at once; the answer and
    // selected_by_SM one edge later.
    sel.write(4);
    valid.write(true);
    f64[0].write(0x10000100);
    f32[0].write(36);
    f32[4].write(12);
    sc_start(cycles(1));
    bool onlyFour = true;
    for (int s = 0; s < 8; ++s) onlyFour = onlyFour && smValid[s].read() == (s == 4);
    SC_CHECK(onlyFour);
    SC_CHECK(o64[4][0].read() == 0x10000100 && o32[4][0].read() == 36 && o32[4][4].read() == 12);
    SC_CHECK(!selected.read());
    valid.write(false);
    smFail[4].write(true);
    sc_start(cycles(1));
    SC_CHECK(selected.read() && fail_b.read());
    SC_CHECK(!smValid[4].read() && o64[4][0].read() == 0);
    smFail[4].write(false);
    sc_start(cycles(1));
    SC_CHECK(!selected.read() && !fail_b.read() && !busy_b.read());

    // An offer to a busy SM is dropped.
    smBusy[5].write(true);
    sc_start(cycles(1));
    sel.write(5);
    valid.write(true);
    sc_start(cycles(1));
    SC_CHECK(!smValid[5].read());
    valid.write(false);
    sc_start(cycles(2));
    SC_CHECK(!selected.read());
    smBusy[5].write(false);

    // In reset nothing is routed back.
    rst.write(true);
    sel.write(2);
    valid.write(true);
    sc_start(cycles(1));
    valid.write(false);
    sc_start(cycles(1));
    SC_CHECK(!selected.read());
    rst.write(false);
    sc_start(cycles(1));

    // A record write: forwarded at once, granted the next cycle; a write
    // gets no read answer.
    rq.write(true);
    rw.write(true);
    addr.write(0x10000080);
    id.write(7);
    mask[3].write(0xFF);
    data[3].write(0x1122334455667788ull);
    m_busy.write(true);  // not consulted
    sc_start(cycles(1));
    SC_CHECK(m_valid.read() && m_rw.read() && m_addr.read() == 0x10000080 && m_id.read() == 7);
    SC_CHECK(m_mask[3].read() == 0xFF && m_data[3].read() == 0x1122334455667788ull);
    SC_CHECK(!sel_mem.read());
    rq.write(false);
    sc_start(cycles(1));
    SC_CHECK(sel_mem.read() && !rvalid_b.read() && !busy_b_out.read());
    SC_CHECK(!m_valid.read() && m_data[3].read() == 0);
    sc_start(cycles(1));
    SC_CHECK(!sel_mem.read());

    // Flush check: passed on only while the sender is busy.
    fi[3].write(true);
    fi[6].write(true);
    sc_start(cycles(1));
    bool none = true;
    for (int s = 0; s < 8; ++s) none = none && !fo[s].read();
    SC_CHECK(none);
    psBusy.write(true);
    sc_start(cycles(1));
    bool two = true;
    for (int s = 0; s < 8; ++s) two = two && fo[s].read() == (s == 3 || s == 6);
    SC_CHECK(two);

    std::cout << std::dec;
    return sc_check::finish();
}
