// Warp dispatcher: per-path round robin over the collector's ready entries,
// hold while the unit is busy, and the active mask that the SIMT stack pairs
// with each dispatched entry. The collector is a scripted stand-in that frees
// an entry at the edge at which it is dispatched.
#include <cstdint>

#include "support/Script_Driver.h"
#include "sm/front_end/SM_SIMT_Stack.h"
#include "sm/front_end/SM_Warp_Dispatcher.h"

namespace {

struct Side {
    bool stall = false;
    bool valid = false;
    unsigned entry = 0;
    unsigned warp = 0;
};

// The collector's ten entries, the units' busy flags, and the decision the
// dispatcher took in the cycle that ended at the last edge.
class Bench {
public:
    explicit Bench(ScriptDriver& d) : d_(d), h_(d.h) {}

    bool ready[10] = {};
    unsigned warp[10] = {};
    bool exeBusy = false;
    bool lsuFull = false;
    Side exe, lsu;         // decision of the cycle that just ended
    uint32_t exeMask = 0;  // SIMT outputs seen at the last edge
    uint32_t lsuMask = 0;
    bool exeDiverged = false;
    bool pairingOn = false;
    uint32_t warpMask[48] = {};

    // Drives the collector state for one cycle, waits for the edge that ends
    // it, records the dispatcher's decision of that cycle and frees the
    // dispatched entries as the collector does at that edge.
    void cycle() {
        for (int i = 0; i < 10; ++i) {
            h_.OC_entryReady[i].write(ready[i]);
            h_.OC_entryWarp[i].write(warp[i]);
        }
        h_.EXE_busy.write(exeBusy);
        h_.LSU_full.write(lsuFull);
        Side prevExe = exe, prevLsu = lsu;
        d_.step();
        exe = read(h_.WD_EXEstall, h_.WD_EXEvalid, h_.WD_EXEentry, h_.WD_EXEwarp);
        lsu = read(h_.WD_LSUstall, h_.WD_LSUvalid, h_.WD_LSUentry, h_.WD_LSUwarp);
        // The mask written at the previous edge belongs to the decision taken
        // in the cycle before it.
        uint32_t em = h_.SIMT_EXEmask.read().to_uint();
        uint32_t lm = h_.SIMT_LSUmask.read().to_uint();
        if (pairingOn) {
            uint32_t wantE = prevExe.stall ? exeMask : prevExe.valid ? warpMask[prevExe.warp] : 0;
            uint32_t wantL = prevLsu.stall ? lsuMask : prevLsu.valid ? warpMask[prevLsu.warp] : 0;
            SC_CHECK_EQ(em, wantE);
            SC_CHECK_EQ(lm, wantL);
            SC_CHECK_EQ(h_.SIMT_diverged.read(), false);
        }
        exeMask = em;
        lsuMask = lm;
        if (exe.valid && !exe.stall) ready[exe.entry] = false;
        if (lsu.valid && !lsu.stall) ready[4 + lsu.entry] = false;
    }

    void put(unsigned entry, unsigned w) {
        ready[entry] = true;
        warp[entry] = w;
    }

private:
    template <class A, class B, class C, class D>
    static Side read(A& stall, B& valid, C& entry, D& w) {
        Side s;
        s.stall = stall.read();
        s.valid = valid.read();
        s.entry = entry.read().to_uint();
        s.warp = w.read().to_uint();
        return s;
    }
    ScriptDriver& d_;
    SM_Block_Harness& h_;
};

#define CHECK_SIDE(side, st, va, en, wa)   \
    do {                                   \
        SC_CHECK_EQ((side).stall, (st));   \
        SC_CHECK_EQ((side).valid, (va));   \
        SC_CHECK_EQ((side).entry, (en));   \
        SC_CHECK_EQ((side).warp, (wa));    \
    } while (0)

void resetBench(ScriptDriver& d, Bench& b) {
    d.h.rst.write(true);
    b.cycle();
    b.cycle();
    d.h.rst.write(false);
}

void script(ScriptDriver& d) {
    Bench b(d);
    resetBench(d, b);

    // Every warp's SIMT stack starts with a mask of its own, so that each
    // mask the stack presents names the warp it belongs to. From here on
    // every cycle checks that the masks presented to the two units belong to
    // the entries dispatched (or held) with them.
    for (unsigned w = 0; w < 48; ++w) {
        b.warpMask[w] = 0x01000193u * (w + 1);
        d.h.init_stackValid.write(true);
        d.h.init_warpID.write(w);
        d.h.init_mask.write(b.warpMask[w]);
        b.cycle();
    }
    d.h.init_stackValid.write(false);
    b.cycle();
    b.pairingOn = true;

    section("execution side: pointer after reset, wrap, entry after the last one");
    // Pointer 0 after reset: with 1 and 3 ready, entry 1 goes; the pointer
    // becomes 2.
    b.put(1, 7);
    b.put(3, 9);
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 1u, 7u);
    // Pointer 2, entries 0 and 3 ready: entry 3 (its warp, not the pointer's).
    b.put(0, 12);
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 3u, 9u);
    // Pointer wrapped to 0: entry 0 goes although entry 2 is ready too.
    b.put(2, 5);
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 0u, 12u);
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 2u, 5u);
    // Nothing ready: all outputs 0, pointer stays at 3.
    b.cycle();
    CHECK_SIDE(b.exe, false, false, 0u, 0u);
    b.put(0, 1);
    b.put(3, 2);
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 3u, 2u);
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 0u, 1u);
    // An entry refilled at the edge that dispatched it comes last: pointer 1,
    // with entries 0 and 1 ready entry 1 goes, and a refilled entry 1
    // then waits behind entry 0.
    b.put(0, 6);
    b.put(1, 8);
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 1u, 8u);
    b.put(1, 10);  // refilled at once; pointer 2 puts it behind entry 0
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 0u, 6u);
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 1u, 10u);

    section("load/store side: ring-local index, wrap from 5");
    // Pointer 0: n = 1 (entry 5) goes; pointer 2. Then n = 5 (entry 9) before
    // n = 1 again.
    b.put(5, 20);
    b.cycle();
    CHECK_SIDE(b.lsu, false, true, 1u, 20u);
    b.put(5, 21);
    b.put(9, 22);
    b.cycle();
    CHECK_SIDE(b.lsu, false, true, 5u, 22u);
    // Pointer wrapped to 0: entry 5 (n = 1) now, entry 4 is not ready.
    b.cycle();
    CHECK_SIDE(b.lsu, false, true, 1u, 21u);
    // Pointer 2: entries 4 (n = 0) and 8 (n = 4) ready: n = 4 first; refilled
    // at once, n = 4 waits behind n = 0.
    b.put(4, 30);
    b.put(8, 31);
    b.cycle();
    CHECK_SIDE(b.lsu, false, true, 4u, 31u);
    b.put(8, 32);
    b.cycle();
    CHECK_SIDE(b.lsu, false, true, 0u, 30u);
    b.cycle();
    CHECK_SIDE(b.lsu, false, true, 4u, 32u);

    section("busy unit holds its side only; pointers keep");
    // EXE pointer is 2 now, LSU pointer 5.
    b.put(1, 40);
    b.put(2, 41);
    b.put(6, 42);
    b.exeBusy = true;
    b.cycle();
    CHECK_SIDE(b.exe, true, false, 0u, 0u);
    CHECK_SIDE(b.lsu, false, true, 2u, 42u);
    b.cycle();
    CHECK_SIDE(b.exe, true, false, 0u, 0u);
    CHECK_SIDE(b.lsu, false, false, 0u, 0u);
    b.exeBusy = false;
    b.lsuFull = true;
    b.put(7, 43);
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 2u, 41u);
    CHECK_SIDE(b.lsu, true, false, 0u, 0u);
    b.lsuFull = false;
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 1u, 40u);
    CHECK_SIDE(b.lsu, false, true, 3u, 43u);
    b.cycle();

    section("reset returns both pointers to 0");
    b.put(3, 3);   // EXE pointer is 2 now
    b.put(9, 11);  // LSU pointer is 4 now
    b.put(0, 4);
    b.put(4, 10);
    d.h.rst.write(true);
    b.pairingOn = false;  // reset clears the SIMT outputs
    b.exeBusy = true;     // keep the entries while reset is high
    b.lsuFull = true;
    b.cycle();
    b.cycle();
    d.h.rst.write(false);
    b.exeBusy = false;
    b.lsuFull = false;
    b.cycle();
    b.pairingOn = true;
    CHECK_SIDE(b.exe, false, true, 0u, 4u);
    CHECK_SIDE(b.lsu, false, true, 0u, 10u);
    b.cycle();
    CHECK_SIDE(b.exe, false, true, 3u, 3u);
    CHECK_SIDE(b.lsu, false, true, 5u, 11u);
    b.cycle();
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Warp_Dispatcher>("SM_Warp_Dispatcher_module");
    h.add<SM_SIMT_Stack>("SM_SIMT_Stack_module");
    ScriptDriver d("driver", h, [&] { script(d); });
    return runScript();
}
