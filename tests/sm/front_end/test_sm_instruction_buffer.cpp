// Instruction buffer: decoded words fill the windows of every warp that waits
// at that PC; the free slot offered to the fetch unit; dependency words;
// head issue; flush on jump and exit; reset of the issued bundle.
#include <cstdint>

#include <systemc>

#include "fe1_bench.h"
#include "sm/front_end/SM_Instruction_Buffer.h"

using namespace sc_core;

namespace {

// The decoded fields the tests put into the buffer; the opcode tells
// instructions apart.
void presentWord(SM_Block_Harness& h, uint64_t pc, unsigned opcode) {
    h.ID_valid.write(true);
    h.ID_PC.write(pc);
    h.ID_warp.write(47);  // not looked at
    h.ID_isMem.write(opcode & 1);
    h.ID_ldNoSeg.write(true);
    h.ID_opcode.write(opcode);
    h.ID_pack.write(9);
    h.ID_opType.write(13);
    h.ID_srcType.write(10);
    h.ID_dstType.write(11);
    h.ID_round.write(2);
    h.ID_sat.write(true);
    h.ID_ftz.write(true);
    h.ID_condMode.write(2);
    h.ID_condReg.write(5);
    const unsigned srcClass[4] = {2, 3, 1, 0};
    const unsigned dstClass[4] = {3, 0, 2, 1};
    for (unsigned j = 0; j < 4; ++j) {
        h.ID_srcKind[j].write(j);
        h.ID_srcClass[j].write(srcClass[j]);
        h.ID_srcReg[j].write(1 + j);
        h.ID_srcImm[j].write(0x1000 + j);
        h.ID_dstClass[j].write(dstClass[j]);
        h.ID_dstReg[j].write(100 + j);
    }
}

uint32_t expectedInfo(unsigned opcode) {
    // valid, predicated, condReg 5, opcode, src classes 2 3 1 0, dst 3 0 2 1
    return (1u << 28) | (1u << 27) | (5u << 24) | (opcode << 16) | (2u << 14) | (3u << 12) |
           (1u << 10) | (0u << 8) | (3u << 6) | (0u << 4) | (2u << 2) | 1u;
}
const uint64_t kExpectedRegs = (uint64_t{1} << 56) | (uint64_t{2} << 48) | (uint64_t{3} << 40) |
                               (uint64_t{4} << 32) | (uint64_t{100} << 24) |
                               (uint64_t{101} << 16) | (uint64_t{102} << 8) | 103u;

void startWarp(Fe1Bench& b, unsigned w, uint64_t pc) {
    b.h.init_valid.write(true);
    b.h.init_warpID.write(w);
    b.h.init_PC.write(pc);
    b.tick();
    b.h.init_valid.write(false);
}

void run(Fe1Bench& b) {
    SM_Block_Harness& h = b.h;
    b.reset();
    for (unsigned j = 0; j < 4; ++j) SC_CHECK_EQ(h.IS_srcReg[j].read(), 0u);
    SC_CHECK(!h.IS_valid.read());

    // Warps 0, 1, 2 wait at 0x100; warp 3 at 0x200.
    startWarp(b, 0, 0x100);
    startWarp(b, 1, 0x100);
    startWarp(b, 2, 0x100);
    startWarp(b, 3, 0x200);
    b.tick();
    for (unsigned w = 0; w < 4; ++w) SC_CHECK_EQ(h.IB_freeSlot[w].read(), 0u);

    // Word at 0x100 while it is being decoded: slot 0 is not offered again.
    presentWord(h, 0x100, 0x42);
    b.tick();
    h.ID_valid.write(false);
    SC_CHECK_EQ(h.IB_freeSlot[0].read(), 1u);
    SC_CHECK_EQ(h.IB_freeSlot[3].read(), 0u);
    b.tick();
    // Stored into all three windows at once.
    for (unsigned w = 0; w < 3; ++w) {
        SC_CHECK_EQ(h.IB_freeSlot[w].read(), 1u);
        SC_CHECK_EQ(h.IB_depInfo[w].read(), expectedInfo(0x42));
        SC_CHECK_EQ(h.IB_depRegs[w].read(), kExpectedRegs);
        SC_CHECK(!h.IB_ready[w].read());
    }
    SC_CHECK_EQ(h.IB_depInfo[3].read(), 0u);
    SC_CHECK_EQ(h.IB_freeSlot[3].read(), 0u);

    // A second copy of 0x100 leaves the slot as it is; 0x110 fills slot 2.
    presentWord(h, 0x100, 0x55);
    b.tick();
    presentWord(h, 0x110, 0x44);
    b.tick();
    h.ID_valid.write(false);
    b.tick();
    SC_CHECK_EQ(h.IB_depInfo[0].read(), expectedInfo(0x42));
    SC_CHECK_EQ(h.IB_freeSlot[0].read(), 1u);

    // The dependency check clears warp 0's head: ready in the same cycle
    // through DCU_ready, then marked ready and no longer queried.
    h.DCU_ready.write(1);
    b.tick();
    SC_CHECK(h.IB_ready[0].read());
    h.DCU_ready.write(0);
    b.tick();
    SC_CHECK(h.IB_ready[0].read());
    SC_CHECK_EQ(h.IB_depInfo[0].read(), 0u);
    SC_CHECK_EQ(h.IB_depRegs[0].read(), 0u);

    // Issue warp 0 at the same edge as 0x108 arrives: it lands in the new
    // slot 0 (old slot 1 was empty).
    h.WS_issueValid.write(true);
    h.WS_issueWarp.write(0);
    presentWord(h, 0x108, 0x43);
    b.tick();
    h.WS_issueValid.write(false);
    h.ID_valid.write(false);
    b.tick();
    SC_CHECK(h.IS_valid.read());
    SC_CHECK_EQ(h.IS_warp.read(), 0u);
    SC_CHECK_EQ(h.IS_PC.read(), 0x100u);
    SC_CHECK_EQ(h.IS_opcode.read(), 0x42u);
    SC_CHECK(h.IS_ldNoSeg.read());
    SC_CHECK_EQ(h.IS_pack.read(), 9u);
    SC_CHECK_EQ(h.IS_opType.read(), 13u);
    SC_CHECK_EQ(h.IS_srcType.read(), 10u);
    SC_CHECK_EQ(h.IS_dstType.read(), 11u);
    SC_CHECK_EQ(h.IS_round.read(), 2u);
    SC_CHECK(h.IS_sat.read() && h.IS_ftz.read());
    SC_CHECK_EQ(h.IS_condMode.read(), 2u);
    SC_CHECK_EQ(h.IS_condReg.read(), 5u);
    SC_CHECK_EQ(h.IS_srcKind[3].read(), 3u);
    SC_CHECK_EQ(h.IS_srcImm[2].read(), 0x1002u);
    SC_CHECK_EQ(h.IS_dstReg[1].read(), 101u);
    SC_CHECK_EQ(h.IS_dstClass[2].read(), 2u);
    // New head 0x108 is queried; 0x110 moved to slot 1; warps 1, 2 still
    // hold 0x100, 0x110 and got 0x108 too.
    SC_CHECK_EQ(h.IB_depInfo[0].read(), expectedInfo(0x43));
    SC_CHECK_EQ(h.IB_freeSlot[0].read(), 2u);
    SC_CHECK_EQ(h.IB_freeSlot[1].read(), 3u);
    b.tick();
    SC_CHECK(!h.IS_valid.read());
    SC_CHECK_EQ(h.IS_PC.read(), 0x100u);  // fields kept

    // Issue warp 0 (head 0x108) as 0x128 arrives (slot 3 after the shift)
    // (after the shift).
    h.DCU_ready.write(1);
    h.WS_issueValid.write(true);
    h.WS_issueWarp.write(0);
    presentWord(h, 0x128, 0x45);
    b.tick();
    h.DCU_ready.write(0);
    h.WS_issueValid.write(false);
    presentWord(h, 0x118, 0x46);
    b.tick();
    h.ID_valid.write(false);
    SC_CHECK(h.IS_valid.read());
    SC_CHECK_EQ(h.IS_PC.read(), 0x108u);
    b.tick();
    // Window of warp 0: 0x110, 0x118, -, 0x128 -> all but slot 2 filled.
    SC_CHECK_EQ(h.IB_depInfo[0].read(), expectedInfo(0x44));
    SC_CHECK_EQ(h.IB_freeSlot[0].read(), 2u);
    presentWord(h, 0x120, 0x47);
    b.tick();
    h.ID_valid.write(false);
    b.tick();
    SC_CHECK_EQ(h.IB_freeSlot[0].read(), 4u);  // full

    // Jump of warp 1 at the edge at which it issues: nothing issued, its
    // window is emptied and its head moves to the target. While the jump is
    // presented its dependency words read 0.
    h.DCU_ready.write(2);
    b.tick();
    h.DCU_ready.write(0);
    h.WS_issueValid.write(true);
    h.WS_issueWarp.write(1);
    h.WB_jump.write(true);
    h.WB_warp.write(1);
    h.WB_targetPC.write(0x400);
    b.tick();
    h.WS_issueValid.write(false);
    h.WB_jump.write(false);
    b.tick();
    SC_CHECK(!h.IS_valid.read());
    SC_CHECK_EQ(h.IB_freeSlot[1].read(), 0u);
    SC_CHECK(!h.IB_ready[1].read());
    SC_CHECK_EQ(h.IB_depInfo[2].read(), expectedInfo(0x42));  // warp 2 untouched
    presentWord(h, 0x400, 0x48);
    b.tick();
    h.ID_valid.write(false);
    b.tick();
    SC_CHECK_EQ(h.IB_depInfo[1].read(), expectedInfo(0x48));
    SC_CHECK_EQ(h.IB_depInfo[2].read(), expectedInfo(0x42));
    // Combinational flush view: jump of warp 2 presented, not yet taken.
    h.WB_jump.write(true);
    h.WB_warp.write(2);
    h.WB_targetPC.write(0x100);
    b.tick();
    h.WB_jump.write(false);
    SC_CHECK_EQ(h.IB_depInfo[2].read(), 0u);
    SC_CHECK_EQ(h.IB_depRegs[2].read(), 0u);
    b.tick();
    SC_CHECK_EQ(h.IB_depInfo[2].read(), 0u);  // window emptied

    // Exit of warp 1 while warp 0 issues: warp 0's head goes out normally;
    // warp 1 takes no more words.
    h.DCU_ready.write(1);
    h.WS_issueValid.write(true);
    h.WS_issueWarp.write(0);
    h.WB_exit.write(true);
    h.WB_warp.write(1);
    b.tick();
    h.DCU_ready.write(0);
    h.WS_issueValid.write(false);
    h.WB_exit.write(false);
    presentWord(h, 0x400, 0x49);
    b.tick();
    h.ID_valid.write(false);
    SC_CHECK(h.IS_valid.read());
    SC_CHECK_EQ(h.IS_warp.read(), 0u);
    SC_CHECK_EQ(h.IS_PC.read(), 0x110u);
    b.tick();
    SC_CHECK_EQ(h.IB_depInfo[1].read(), 0u);

    // A scheduler that issues a head not cleared: one error line, nothing
    // moves (warp 3's window is empty).
    {
        CoutCapture cap;
        h.WS_issueValid.write(true);
        h.WS_issueWarp.write(3);
        b.tick();
        h.WS_issueValid.write(false);
        b.tick();
        SC_CHECK_EQ(CoutCapture::count(cap.text(),
                                       " [ERROR] (IB0): issue warp = 3 but IBQueue[0].status = 0."),
                    1u);
    }
    presentWord(h, 0x200, 0x4a);
    b.tick();
    h.ID_valid.write(false);
    b.tick();
    SC_CHECK_EQ(h.IB_depInfo[3].read(), expectedInfo(0x4a));
    SC_CHECK_EQ(h.IB_isMem[3].read(), false);

    // Reset clears the issued bundle, all four register numbers included.
    b.reset();
    SC_CHECK(!h.IS_valid.read());
    SC_CHECK_EQ(h.IS_PC.read(), 0u);
    for (unsigned j = 0; j < 4; ++j) {
        SC_CHECK_EQ(h.IS_srcReg[j].read(), 0u);
        SC_CHECK_EQ(h.IS_dstReg[j].read(), 0u);
    }
    SC_CHECK_EQ(h.IB_depInfo[3].read(), 0u);
    SC_CHECK_EQ(h.IB_freeSlot[0].read(), 0u);
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Instruction_Buffer>("SM_Instruction_Buffer_module");
    Fe1Bench bench("bench", h, run);
    sc_start();
    return sc_check::finish();
}
