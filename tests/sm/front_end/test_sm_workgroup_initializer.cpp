// Workgroup initializer: acceptance and refusal in ring order, the start
// sequence of one workgroup edge by edge, packed work-item ids, workgroup
// completion and the oldest live warp.
#include <cstdint>
#include <vector>

#include <systemc>

#include "fe1_bench.h"
#include "sm/front_end/SM_Workgroup_Initializer.h"

using namespace sc_core;

namespace {

struct Wg {
    uint32_t x = 32, y = 1, z = 1;
    uint32_t S = 0, D = 0, Q = 0;
    uint32_t lm = 0;
    uint64_t record = 0x10000000;
    uint64_t pc = 0x1000;
    uint64_t kernarg = 0x20000000;
};

// Offers wg for one cycle; returns after the edge at which the initializer
// answered, with its answer readable (true: accepted).
bool offer(Fe1Bench& b, const Wg& wg) {
    SM_Block_Harness& h = b.h;
    h.valid.write(true);
    h.cwgSize_x.write(wg.x);
    h.cwgSize_y.write(wg.y);
    h.cwgSize_z.write(wg.z);
    h.Sreg_num.write(wg.S);
    h.Dreg_num.write(wg.D);
    h.Qreg_num.write(wg.Q);
    h.LM_required.write(wg.lm);
    h.wginfo_base.write(wg.record);
    h.grid_initPC.write(wg.pc);
    h.grid_kernarg_addr.write(wg.kernarg);
    b.tick();
    h.valid.write(false);
    b.tick();
    bool accepted = h.SM_busy.read();
    SC_CHECK_EQ(h.SM_dispatch_fail.read(), !accepted);
    return accepted;
}

// Offers and, when accepted, waits until the initializer is idle again.
bool offerAndStart(Fe1Bench& b, const Wg& wg) {
    bool ok = offer(b, wg);
    while (b.h.SM_busy.read()) b.tick();
    return ok;
}

// Presents the EXIT of warp w for one cycle; returns after the edge at which
// the initializer handled it, with WG_finish_o readable.
void exitWarp(Fe1Bench& b, unsigned w) {
    b.h.WB_exit.write(true);
    b.h.WB_warp.write(w);
    b.tick();
    b.h.WB_exit.write(false);
    b.tick();
}

uint64_t packed(uint64_t x, uint64_t y, uint64_t z) { return (z << 44) | (y << 22) | x; }

void startSequence(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    // One warp: Sreg 5, Dreg 2 -> 5 rows per warp.
    Wg one;
    one.S = 5;
    one.D = 2;
    one.lm = 0x100;
    one.record = 0x10000100;
    h.valid.write(true);
    h.cwgSize_x.write(one.x);
    h.cwgSize_y.write(1);
    h.cwgSize_z.write(1);
    h.Sreg_num.write(one.S);
    h.Dreg_num.write(one.D);
    h.Qreg_num.write(0);
    h.LM_required.write(one.lm);
    h.wginfo_base.write(one.record);
    h.grid_initPC.write(one.pc);
    h.grid_kernarg_addr.write(one.kernarg);
    b.tick();
    h.valid.write(false);
    // Packet wires change after the offer: later cycles use latched copies.
    h.grid_kernarg_addr.write(0xdead);
    h.wginfo_base.write(0xbeef);
    b.tick();
    // Edge 0: warp 0 starts.
    SC_CHECK(h.SM_busy.read());
    SC_CHECK(!h.SM_dispatch_fail.read());
    SC_CHECK(h.warp_valid[0].read());
    SC_CHECK_EQ(h.warp_WGslot[0].read(), 0u);
    SC_CHECK_EQ(h.init_warpID.read(), 0u);
    SC_CHECK(h.init_valid.read());
    SC_CHECK(h.init_stackValid.read());
    SC_CHECK_EQ(h.init_PC.read(), 0x1000u);
    SC_CHECK_EQ(h.init_mask.read(), 0xffffffffu);
    SC_CHECK(h.regInit_valid.read());
    SC_CHECK_EQ(h.regInit_kind.read(), 15u);
    SC_CHECK_EQ(h.regInit_data[31].read(), 31u);
    SC_CHECK_EQ(h.init_Qbase.read(), 0u);
    SC_CHECK_EQ(h.init_Dbase.read(), 0u);
    SC_CHECK_EQ(h.init_Sbase.read(), 2u);
    // Edges 1, 2, 3: kinds 0, 1, 2.
    const uint64_t kindData[3] = {0x80000000u, one.kernarg, one.record};
    for (unsigned k = 0; k < 3; ++k) {
        b.tick();
        SC_CHECK(h.SM_busy.read());
        SC_CHECK(!h.init_valid.read());
        SC_CHECK(!h.init_stackValid.read());
        SC_CHECK(h.regInit_valid.read());
        SC_CHECK_EQ(h.regInit_kind.read(), k);
        SC_CHECK_EQ(h.regInit_data[0].read(), kindData[k]);
        SC_CHECK_EQ(h.regInit_data[31].read(), 31u);  // last warp's ids stay
        SC_CHECK_EQ(h.init_warpID.read(), 0u);
    }
    // Edge 4: idle; busy was high for 4 cycles.
    b.tick();
    SC_CHECK(!h.SM_busy.read());
    SC_CHECK(!h.regInit_valid.read());

    // Three warps of 70 items in slot 1, rows from 5, LM base 0x100.
    Wg three;
    three.x = 70;
    three.S = 2;
    three.D = 1;
    three.Q = 1;  // 2 + 1 + 1 = 4 rows per warp
    three.lm = 0;
    three.record = 0x10000200;
    three.pc = 0x2000;
    SC_CHECK(offer(b, three));
    const uint32_t masks[3] = {0xffffffffu, 0xffffffffu, 0x3fu};
    for (unsigned k = 0; k < 3; ++k) {
        if (k) b.tick();
        SC_CHECK(h.SM_busy.read());
        SC_CHECK(h.init_valid.read());
        SC_CHECK_EQ(h.init_warpID.read(), 1 + k);
        SC_CHECK(h.warp_valid[1 + k].read());
        SC_CHECK_EQ(h.warp_WGslot[1 + k].read(), 1u);
        SC_CHECK_EQ(h.init_mask.read(), masks[k]);
        SC_CHECK_EQ(h.init_PC.read(), 0x2000u);
        SC_CHECK_EQ(h.regInit_kind.read(), 15u);
        SC_CHECK_EQ(h.regInit_data[0].read(), 32u * k);
        SC_CHECK_EQ(h.init_Qbase.read(), 5 + 4 * k);
        SC_CHECK_EQ(h.init_Dbase.read(), 5 + 4 * k + 2);
        SC_CHECK_EQ(h.init_Sbase.read(), 5 + 4 * k + 3);
    }
    const uint64_t kindData3[3] = {0x80000100u, three.kernarg, three.record};
    for (unsigned k = 0; k < 3; ++k) {
        b.tick();
        SC_CHECK(h.SM_busy.read());
        SC_CHECK(!h.init_valid.read());
        SC_CHECK_EQ(h.regInit_kind.read(), k);
        SC_CHECK_EQ(h.regInit_data[0].read(), kindData3[k]);
        SC_CHECK_EQ(h.init_warpID.read(), 3u);
    }
    b.tick();
    SC_CHECK(!h.SM_busy.read());
    // An offer made while busy is neither accepted nor refused: covered by
    // the accept table's timing; here the next workgroup's group segment
    // base is unchanged after LM_required 0.
    Wg next;
    next.record = 0x10000300;
    SC_CHECK(offer(b, next));
    b.tick();
    SC_CHECK_EQ(h.regInit_kind.read(), 0u);
    SC_CHECK_EQ(h.regInit_data[0].read(), 0x80000100u);
    b.tick(4);
}

void workItemIds(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    Wg small;
    small.x = 3;
    small.y = 2;
    SC_CHECK(offer(b, small));
    SC_CHECK_EQ(h.init_mask.read(), 0x3fu);
    SC_CHECK_EQ(h.regInit_data[5].read(), packed(2, 1, 0));
    SC_CHECK_EQ(h.regInit_data[5].read(), (uint64_t{1} << 22) | 2u);
    SC_CHECK_EQ(h.regInit_data[6].read(), uint64_t{1} << 44);
    SC_CHECK_EQ(h.regInit_data[3].read(), packed(0, 1, 0));
    b.tick(4);

    Wg odd;
    odd.x = 33;
    SC_CHECK(offer(b, odd));
    SC_CHECK_EQ(h.init_warpID.read(), 1u);
    SC_CHECK_EQ(h.init_mask.read(), 0xffffffffu);
    SC_CHECK_EQ(h.regInit_data[31].read(), 31u);
    b.tick();
    SC_CHECK_EQ(h.init_warpID.read(), 2u);
    SC_CHECK_EQ(h.init_mask.read(), 1u);
    SC_CHECK_EQ(h.regInit_data[0].read(), 32u);
    for (unsigned l = 1; l < 32; ++l) SC_CHECK_EQ(h.regInit_data[l].read(), packed(l - 1, 0, 1));
    b.tick(4);
    SC_CHECK(!h.SM_busy.read());
}

void acceptTable(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    // Ring order: eight one-warp workgroups take slots 0 to 7; the ninth is
    // refused while slot 0 lives, even after a younger one (slot 3) ended.
    for (unsigned i = 0; i < 8; ++i) {
        Wg wg;
        wg.record = 0x10000000 + 0x100 * i;
        SC_CHECK(offerAndStart(b, wg));
        SC_CHECK_EQ(h.warp_WGslot[i].read(), i);
    }
    Wg ninth;
    ninth.record = 0x10000800;
    SC_CHECK(!offer(b, ninth));
    exitWarp(b, 3);
    SC_CHECK(h.WG_finish_o.read());
    SC_CHECK_EQ(h.wginfo_base_o.read(), 0x10000300u);
    SC_CHECK_EQ(h.oldest_WGslot.read(), 0u);  // younger one: oldest unchanged
    SC_CHECK_EQ(h.oldest_warpID.read(), 0u);
    SC_CHECK(!offer(b, ninth));
    exitWarp(b, 0);
    SC_CHECK_EQ(h.oldest_WGslot.read(), 1u);
    SC_CHECK_EQ(h.oldest_warpID.read(), 1u);
    // Slot 0 is free; warps 8.. up to warp 1 are free (41).
    Wg big;
    big.x = 41 * 32;
    big.record = 0x10000900;
    SC_CHECK(offerAndStart(b, big));  // warps 8..48 -> 8..0, slot 0
    SC_CHECK_EQ(h.warp_WGslot[0].read(), 0u);
    // Slot 1, next in ring order, still lives.
    Wg tiny;
    tiny.x = 1;
    SC_CHECK(!offer(b, tiny));
    exitWarp(b, 1);
    SC_CHECK_EQ(h.oldest_warpID.read(), 2u);
    SC_CHECK_EQ(h.oldest_WGslot.read(), 2u);
    // Free warps: warp 1 only (warp 3's space is behind warp 2, still live).
    Wg two;
    two.x = 64;
    SC_CHECK(!offer(b, two));
    SC_CHECK(offerAndStart(b, tiny));  // takes warp 1, slot 1
    SC_CHECK_EQ(h.warp_WGslot[1].read(), 1u);

    // Register rows and local memory: measured up to the oldest workgroup.
    b.reset();
    struct Case {
        uint32_t S, lm;
        bool accepted;
    };
    const Case cases[] = {
        {8000, 0x700000, true},   // 4000 rows, 7 MiB
        {200, 0, false},          // 100 rows > 96 free
        {192, 0, true},           // 96 rows: the row ring is now full
        {2, 0, false},            // 1 row > 0 free
        {0, 0x100001, false},     // local memory: 1 MiB free
        {0, 0x100000, true},      // exactly fits
        {0, 1, false},            // nothing left
        {0, 0, true},             // nothing needed
    };
    for (const Case& c : cases) {
        Wg wg;
        wg.S = c.S;
        wg.lm = c.lm;
        SC_CHECK_EQ(offerAndStart(b, wg), c.accepted);
    }
    // The oldest (warp 0) finishes: all its space comes back.
    exitWarp(b, 0);
    Wg after;
    after.S = 8000;
    after.lm = 0x700000;
    SC_CHECK(offerAndStart(b, after));

    // Workgroups that can never fit an empty SM are refused with one error
    // line each, and leave no trace: the next one still gets slot 0, warp 0.
    b.reset();
    struct Never {
        uint32_t x, y, S, D, Q, lm;
    };
    const Never never[] = {
        {49 * 32, 1, 0, 0, 0, 0},        // 49 warps
        {65536, 65536, 0, 0, 0, 0},      // product wraps in 32 bits
        {0, 1, 0, 0, 0, 0},              // empty dimension
        {64, 1, 0, 2049, 0, 0},          // 2 x 2049 rows
        {32, 1, 0, 0, 2048, 0},          // 4096 rows for one warp
        {32, 1, 0, 0, 0, 0x800001},      // local memory
    };
    {
        CoutCapture cap;
        for (unsigned i = 0; i < sizeof(never) / sizeof(never[0]); ++i) {
            Wg wg;
            wg.x = never[i].x;
            wg.y = never[i].y;
            wg.S = never[i].S;
            wg.D = never[i].D;
            wg.Q = never[i].Q;
            wg.lm = never[i].lm;
            wg.record = 0x10000000 + 0x100 * i;
            SC_CHECK(!offer(b, wg));
            SC_CHECK(!offer(b, wg));  // offered again: refused, no new line
        }
        std::string out = cap.text();
        SC_CHECK_EQ(CoutCapture::count(out, " [ERROR] (WGI0): workgroup can never fit an SM"), 6u);
    }
    Wg fits;
    fits.x = 48 * 32;
    fits.D = 85;  // 48 x 85 = 4080 rows
    fits.lm = 0x800000;
    SC_CHECK(offerAndStart(b, fits));
    SC_CHECK_EQ(h.warp_WGslot[47].read(), 0u);
    SC_CHECK(h.warp_valid[47].read());
    // The warp ring is exactly full (tail back at the oldest base), the next
    // slot is free: refused for want of warps.
    Wg tinyAgain;
    tinyAgain.x = 1;
    SC_CHECK(!offer(b, tinyAgain));
}

void finishes(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    Wg a;  // warps 0..2, slot 0
    a.x = 96;
    a.record = 0xA00;
    Wg c;  // warp 3, slot 1
    c.record = 0xC00;
    SC_CHECK(offerAndStart(b, a));
    SC_CHECK(offerAndStart(b, c));
    // Warps leave in any order; oldest_warpID moves only with the oldest.
    exitWarp(b, 1);
    SC_CHECK(!h.WG_finish_o.read());
    SC_CHECK_EQ(h.oldest_warpID.read(), 0u);
    exitWarp(b, 0);
    SC_CHECK_EQ(h.oldest_warpID.read(), 2u);
    SC_CHECK(!h.warp_valid[0].read());
    SC_CHECK(!h.WG_finish_o.read());
    // Last warp of slot 0 and the only warp of slot 1 at consecutive edges.
    h.WB_exit.write(true);
    h.WB_warp.write(2);
    b.tick();
    h.WB_warp.write(3);
    b.tick();
    h.WB_exit.write(false);
    SC_CHECK(h.WG_finish_o.read());
    SC_CHECK_EQ(h.wginfo_base_o.read(), 0xA00u);
    SC_CHECK_EQ(h.oldest_warpID.read(), 3u);
    SC_CHECK_EQ(h.oldest_WGslot.read(), 1u);
    b.tick();
    SC_CHECK(h.WG_finish_o.read());
    SC_CHECK_EQ(h.wginfo_base_o.read(), 0xC00u);
    // No warp live: the warp and slot that come next.
    SC_CHECK_EQ(h.oldest_warpID.read(), 4u);
    SC_CHECK_EQ(h.oldest_WGslot.read(), 2u);
    b.tick();
    SC_CHECK(!h.WG_finish_o.read());
    SC_CHECK_EQ(h.wginfo_base_o.read(), 0xC00u);  // held
    // Next workgroup goes to slot 2, warp 4.
    SC_CHECK(offerAndStart(b, c));
    SC_CHECK(h.warp_valid[4].read());
    SC_CHECK_EQ(h.warp_WGslot[4].read(), 2u);
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Workgroup_Initializer>("SM_Workgroup_Initializer_module");
    Fe1Bench bench("bench", h, [](Fe1Bench& b) {
        startSequence(b);
        workItemIds(b);
        acceptTable(b);
        finishes(b);
    });
    sc_start();
    return sc_check::finish();
}
