#include "support/Store_Load_Kernels.h"

namespace samples {

using namespace kenc;
using namespace isa;

namespace {

// s0 work-item id x, s2 workgroup id x, s3 workgroup size x, s5 global id q.
void globalId(Kernel& k) {
    k.add(Lds(TYPE_U32, LDS_WORKITEM_ID).dst(0).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_ID).dst(2).dim(0));
    k.add(Lds(TYPE_U32, LDS_WG_SIZE).dst(3).dim(0));
    k.add(Arith(OP_MAD, TYPE_U32).dst(5).src(0, R(2)).src(1, R(3)).src(2, R(0)));
}

Mem argument(unsigned dst, unsigned offset) {
    return Mem::ld(MEM_B32, MEM_B32).segment(SEG_KERNARG).absolute(offset).data(R(dst));
}
Mem load32(unsigned seg, unsigned dst, unsigned addr) {
    return Mem::ld(MEM_B32, MEM_B32).segment(seg).addr(R(addr)).offset(0).data(R(dst));
}
Mem store32(unsigned seg, unsigned addr, unsigned data) {
    return Mem::st(MEM_B32, MEM_B32).segment(seg).addr(R(addr)).offset(0).data(R(data));
}

}  // namespace

Kernel storeThenLoadGroup() {
    Kernel k;
    globalId(k);
    k.add(argument(6, 0));                                                     // out
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(52).src(0, R(5)).src(1, Imm(2)));
    k.add(Mov(move::SIZE_B32).dst(10).imm(0x11111111));
    k.add(Mov(move::SIZE_B32).dst(11).imm(0x22222222));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(53).src(0, R(0)).src(1, Imm(2)));      // own group word
    k.add(store32(SEG_GROUP, 53, 10));
    k.add(store32(SEG_GROUP, 53, 11));
    k.add(load32(SEG_GROUP, 12, 53));
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(54).src(0, R(5)).src(1, Imm(4)));      // out word 4q
    k.add(LongImm(OP_ADDI, TYPE_U32).dst(54).src(R(54)).imm(0));
    k.add(Arith(OP_ADD, TYPE_U32).dst(54).src(0, R(54)).src(1, R(6)));
    k.add(Mem::st(MEM_B32, MEM_B32).addr(R(54)).offset(0).data(R(12)));
    k.add(Exit());
    return k;
}

Kernel storeThenLoadGlobal(bool kernargBetween) {
    Kernel k;
    globalId(k);
    k.add(argument(6, 0));  // out
    k.add(argument(7, 8));  // own
    k.add(Bitwise(OP_SHL, TYPE_U32).dst(8).src(0, R(5)).src(1, Imm(2)));
    k.add(Arith(OP_ADD, TYPE_U32).dst(9).src(0, R(7)).src(1, R(8)));           // &own[q]
    k.add(Arith(OP_ADD, TYPE_U32).dst(6).src(0, R(6)).src(1, R(8)));           // &out[q]
    k.add(Mov(move::SIZE_B32).dst(10).imm(0x11111111));
    k.add(Mov(move::SIZE_B32).dst(11).imm(0x22222222));
    // c1 holds for every work-item; the second store reads it as its guard
    // and so has three items to gather against the load's one.
    k.add(Cmp(CMP_GE, TYPE_U32, TYPE_B1).dst(1).src(0, R(5)).src(1, Imm(0)));
    k.add(store32(SEG_NONE, 9, 10));
    k.add(store32(SEG_NONE, 9, 11).pred(Pred::when(1)));
    if (kernargBetween) k.add(argument(13, 16));
    k.add(load32(SEG_NONE, 12, 9));
    if (kernargBetween) k.add(Arith(OP_ADD, TYPE_U32).dst(12).src(0, R(12)).src(1, R(13)));
    k.add(store32(SEG_NONE, 6, 12));
    k.add(Exit());
    return k;
}

}  // namespace samples
