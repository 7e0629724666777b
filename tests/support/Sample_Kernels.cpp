/*
 * Builds the sample test kernels from the encoder, sharing helpers for the global work-item id,
 * kernel-argument loads and element addresses. Each kernel computes s3 first, then reads arguments
 * through absolute kernarg-segment loads at fixed byte offsets, and ends in Exit().
 */
#include "support/Sample_Kernels.h"

namespace samples {

using namespace kenc;
using namespace isa;

namespace {

// Sreg numbers shared by the kernels.
constexpr unsigned kLocalId = 0, kGroupId = 1, kGroupSize = 2, kGlobalId = 3;

// s0 work-item id x, s1 workgroup id x, s2 workgroup size x, s3 global id.
void globalId(Kernel& k) {
    k.add(Lds(TYPE_U32, LDS_WORKITEM_ID).dst(kLocalId).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_ID).dst(kGroupId).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_SIZE).dst(kGroupSize).dim(0));
    // s3 = s1 * s2 + s0, that is, workgroup id times workgroup size plus local id.
    k.add(Arith(OP_MAD, TYPE_U32).dst(kGlobalId).src(0, R(kGroupId)).src(1, R(kGroupSize)).src(2, R(kLocalId)));
}

// Sreg `dst` := the 32-bit kernel argument at byte `offset`.
void argument(Kernel& k, unsigned dst, unsigned offset) {
    // The absolute() form is used because a kernel argument sits at a fixed byte offset in the
    // kernarg segment.
    k.add(Mem::ld(MEM_B32, MEM_B32).segment(SEG_KERNARG).absolute(offset).data(R(dst)));
}

// Sreg `addr` := (argument at `offset`) + 4 * Sreg `index`, using Sreg `tmp`.
void elementAddress(Kernel& k, unsigned addr, unsigned offset, unsigned index, unsigned tmp) {
    argument(k, addr, offset);
    // tmp = index << 2, so index 5 gives byte offset 20 for 32-bit elements.
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(tmp).src(0, R(index)).src(1, Imm(2)));
    k.add(Arith(OP_ADD, TYPE_U32).dst(addr).src(0, R(addr)).src(1, R(tmp)));
}

// addr() comes before offset(), so offset() finds the absolute flag cleared.
Mem load32(unsigned dst, unsigned addr) { return Mem::ld(MEM_B32, MEM_B32).addr(R(addr)).offset(0).data(R(dst)); }
Mem store32(unsigned addr, unsigned data) { return Mem::st(MEM_B32, MEM_B32).addr(R(addr)).offset(0).data(R(data)); }

}  // namespace

Kernel vectorAdd() {
    Kernel k;
    globalId(k);
    argument(k, 4, 24);  // n
    // c0 is set for work-items whose global id is at or past n.
    k.add(Cmp(CMP_GE, TYPE_U32, TYPE_B1).dst(0).src(0, R(kGlobalId)).src(1, R(4)));
    // Those work-items skip straight to the marker at "end", which is also their reconvergence
    // point.
    k.branch("end", "end", Pred::when(0));
    elementAddress(k, 6, 0, kGlobalId, 5);
    elementAddress(k, 7, 8, kGlobalId, 5);
    elementAddress(k, 8, 16, kGlobalId, 5);
    k.add(load32(9, 6));
    k.add(load32(10, 7));
    k.add(Arith(OP_ADD, TYPE_U32).dst(11).src(0, R(9)).src(1, R(10)));
    k.add(store32(8, 11));
    k.label("end");
    k.marker();
    k.add(Exit());
    return k;
}

Kernel ifElse() {
    Kernel k;
    globalId(k);
    k.add(Lds(TYPE_U32, LDS_LANE).dst(4));
    k.add(Cmp(CMP_LT, TYPE_U32, TYPE_B1).dst(1).src(0, R(4)).src(1, Imm(16)));
    // c1 selects lanes 0 to 15, which take the shift path.
    k.branch("then", "join", Pred::when(1));
    // else path (runs first): lanes 16 to 31
    k.add(LongImm(OP_ADDI, TYPE_U32).dst(5).src(R(kGlobalId)).imm(100));
    // Unconditional, so the else path skips over the then path.
    k.branch("join");
    k.label("then");  // lanes 0 to 15
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(5).src(0, R(kGlobalId)).src(1, Imm(1)));
    k.label("join");
    k.marker();
    elementAddress(k, 6, 0, kGlobalId, 7);
    k.add(store32(6, 5));
    k.add(Exit());
    return k;
}

Kernel countedLoop() {
    Kernel k;
    globalId(k);
    argument(k, 4, 8);  // n
    // Counter s5 starts at 0 and sum s6 at the global id.
    k.add(Mov(move::SIZE_B32).dst(5).imm(0));            // counter
    k.add(Mov(move::SIZE_B32).dst(6).src(R(kGlobalId))); // sum
    k.label("loop");
    k.add(Arith(OP_ADD, TYPE_U32).dst(6).src(0, R(6)).src(1, R(5)));
    k.add(Arith(OP_ADD, TYPE_U32).dst(5).src(0, R(5)).src(1, Imm(1)));
    k.add(Cmp(CMP_LT, TYPE_U32, TYPE_B1).dst(2).src(0, R(5)).src(1, R(4)));
    // The test comes after the body, so the body runs at least once: with n 3 and global id 10 the
    // sum is 10+0+1+2 = 13, and with n 0 it is 10.
    k.branch("loop", "", Pred::when(2));
    k.marker();  // the loop's reconvergence point
    elementAddress(k, 7, 0, kGlobalId, 8);
    k.add(store32(7, 6));
    k.add(Exit());
    return k;
}

Kernel barrierExchange() {
    Kernel k;
    globalId(k);
    // Byte address 4 * local id in group memory.
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(4).src(0, R(kLocalId)).src(1, Imm(2)));
    k.add(Mem::st(MEM_B32, MEM_B32).segment(SEG_GROUP).addr(R(4)).offset(0).data(R(kGlobalId)));
    // Every work-item's store completes before any neighbour's slot is read.
    k.add(Barrier());
    // s5 = local id + 1, the neighbour's index.
    k.add(LongImm(OP_ADDI, TYPE_U32).dst(5).src(R(kLocalId)).imm(1));
    k.add(Cmp(CMP_GE, TYPE_U32, TYPE_B1).dst(3).src(0, R(5)).src(1, R(kGroupSize)));
    // c3 marks the work-item whose neighbour index reaches the group size; CMOV uses it to pick
    // either 0 or s5 as the index read below.
    k.add(Arith(OP_CMOV, TYPE_B32).dst(5).src(0, R(3)).src(1, Imm(0)).src(2, R(5)));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(6).src(0, R(5)).src(1, Imm(2)));
    k.add(Mem::ld(MEM_B32, MEM_B32).segment(SEG_GROUP).addr(R(6)).offset(0).data(R(7)));
    elementAddress(k, 8, 0, kGlobalId, 9);
    k.add(store32(8, 7));
    k.add(Exit());
    return k;
}

}  // namespace samples
