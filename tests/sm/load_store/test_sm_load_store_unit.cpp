// Load/store unit against scripted local memory, data cache, wginfo channel
// and write-back unit: stores and loads of every element type to every
// window, coalescing per line, request and completion timing, LDS reads of
// the workgroup record, misaligned, refused and out-of-window accesses with
// their diagnostics, the full flag's look-ahead, stalls, and reset.
#include <cstdint>
#include <string>
#include <vector>

#include <systemc>

#include "lsu_bench.h"

using namespace sc_core;
using namespace lsu_tb;

namespace {

uint64_t pattern(unsigned lane) { return 0x8877665544332211ull * (lane + 1) ^ 0xF0E1D2C3B4A59687ull; }

uint64_t expectedLoad(uint64_t v, unsigned size, bool isSigned) {
    if (size == 8) return v;
    v &= (uint64_t(1) << (8 * size)) - 1;
    if (isSigned && ((v >> (8 * size - 1)) & 1)) v |= ~uint64_t(0) << (8 * size);
    return v;
}

// A store of every lane, then a load back, for each element type and each
// window that takes stores; loads of the wginfo windows from seeded memory.
void typesAndWindows(Bench& b) {
    struct TypeCase {
        unsigned type, size;
        bool isSigned;
    };
    const TypeCase types[] = {
        {isa::TYPE_U8, 1, false},  {isa::TYPE_S8, 1, true},   {isa::TYPE_U16, 2, false},
        {isa::TYPE_S16, 2, true},  {isa::TYPE_B32, 4, false}, {isa::TYPE_S32, 4, true},
        {isa::TYPE_U32, 4, false}, {isa::TYPE_B64, 8, false}, {isa::TYPE_S64, 8, false},
        {isa::TYPE_U64, 8, false},
    };
    struct WindowCase {
        uint64_t base;
        Channel ch;
        bool stores;
    };
    const WindowCase windows[] = {
        {GroupBase + 0x1000, CH_LOCAL, true},
        {GlobalBase + 0x2000, CH_GLOBAL, true},
        {SpareBase + 0x3000, CH_GLOBAL, true},
        {KernargBase + 0x100, CH_WGINFO, false},
        {WginfoBase + 0x200, CH_WGINFO, false},
    };
    b.reset();
    for (const WindowCase& w : windows) {
        for (const TypeCase& t : types) {
            std::vector<uint64_t> values(32);
            for (unsigned i = 0; i < 32; ++i) values[i] = pattern(i + t.type);
            const std::vector<uint64_t> addrs = strided(w.base, t.size);
            if (w.stores) {
                b.reqs.clear();
                b.bundles.clear();
                b.offer(store(t.type, addrs, values, 3));
                SC_CHECK(b.drain(1));
                SC_CHECK_EQ(b.bundles[0].cls[0], 0u);
                SC_CHECK_EQ(b.bundles[0].mask, 0xFFFFFFFFu);
                // One request per line covered: 32 * size bytes from an
                // aligned base.
                SC_CHECK_EQ(b.count(w.ch), size_t(t.size == 8 ? 2 : 1));
                for (unsigned i = 0; i < 32; ++i)
                    SC_CHECK_EQ(b.wordAt(addrs[i]) & ((t.size == 8 ? 0 : uint64_t(1) << (8 * t.size)) - 1),
                                expectedLoad(values[i], t.size, false));
            } else {
                for (unsigned i = 0; i < 32; ++i) b.poke(addrs[i], values[i], t.size);
            }
            b.reqs.clear();
            b.bundles.clear();
            Inst ld = load(t.type, addrs, 7);
            ld.dstClass[0] = 3;
            ld.dstReg[0] = 9;
            b.offer(ld);
            SC_CHECK(b.drain(1));
            SC_CHECK_EQ(b.count(w.ch), size_t(t.size == 8 ? 2 : 1));
            const Bundle& bd = b.bundles[0];
            SC_CHECK_EQ(bd.warp, 7u);
            SC_CHECK_EQ(bd.cls[0], 3u);
            SC_CHECK_EQ(bd.reg[0], 9u);
            for (unsigned i = 0; i < 32; ++i)
                SC_CHECK_EQ(bd.data[i], expectedLoad(values[i], t.size, t.isSigned));
        }
    }
}

// Request and completion timing, coalescing and leaders.
void timingAndCoalescing(Bench& b) {
    b.reset();
    // One-line local load taken at t: request at t+1, carried out at t+2,
    // reply read at t+3, bundle offered at t+4 and taken at t+5.
    b.offer(load(isa::TYPE_U32, strided(GroupBase, 4)));
    SC_CHECK(b.drain(1));
    const unsigned t = b.takenEdges[0];
    SC_CHECK_EQ(b.reqs.size(), size_t(1));
    SC_CHECK_EQ(b.reqs[0].edge, t + 2);  // the edge local memory carries it out
    SC_CHECK_EQ(b.bundles[0].edge, t + 5);

    // Three lines: three requests on consecutive cycles, leaders 0, 1, 2.
    b.reset();
    std::vector<uint64_t> a(32);
    for (unsigned i = 0; i < 32; ++i) a[i] = GroupBase + 0x400 + (i % 3) * 128 + (i / 3) * 4;
    b.offer(load(isa::TYPE_U32, a));
    SC_CHECK(b.drain(1));
    SC_CHECK_EQ(b.reqs.size(), size_t(3));
    for (unsigned r = 0; r < 3 && r < b.reqs.size(); ++r) {
        SC_CHECK_EQ(b.reqs[r].lane, r);
        SC_CHECK_EQ(b.reqs[r].edge, b.reqs[0].edge + r);
        SC_CHECK_EQ(b.reqs[r].addr, GroupBase + 0x400 + r * 128);
    }
    SC_CHECK_EQ(b.bundles[0].edge, b.reqs[2].edge + 3);

    // Every lane on one address: one request, every lane the same element.
    b.reset();
    b.poke(GlobalBase + 0x88, 0xABCD, 2);
    b.offer(load(isa::TYPE_U16, std::vector<uint64_t>(32, GlobalBase + 0x88)));
    SC_CHECK(b.drain(1));
    SC_CHECK_EQ(b.count(CH_GLOBAL), size_t(1));
    for (unsigned i = 0; i < 32; ++i) SC_CHECK_EQ(b.bundles[0].data[i], 0xABCDu);

    // A u32 store of 32 consecutive words: one request with all 16 enable
    // bytes set; complete two edges after intake whatever the cache does.
    b.reset();
    b.dcRefuse = 5;
    b.offer(store(isa::TYPE_U32, strided(GlobalBase + 0x1000, 4), strided(1, 1)));
    SC_CHECK(b.drain(1));
    SC_CHECK_EQ(b.bundles[0].edge, b.takenEdges[0] + 3);
    SC_CHECK(b.drain(1, 20));
    b.tick(20);
    SC_CHECK_EQ(b.count(CH_GLOBAL), size_t(1));
    for (unsigned w = 0; w < 16 && !b.reqs.empty(); ++w) SC_CHECK_EQ(unsigned(b.reqs[0].be[w]), 0xFFu);

    // While the cache is busy the request stays on the wires and no further
    // lane is marked: with two lines, the second line goes out only after
    // the first is taken.
    b.reset();
    b.dcRefuse = 3;
    std::vector<uint64_t> two = strided(GlobalBase + 0x4000, 8);
    b.offer(load(isa::TYPE_U64, two));
    b.tick(4);
    const uint64_t held = b.h.dcReq_addr.read().to_uint64();
    unsigned heldEdges = 0;
    for (unsigned i = 0; i < 8 && b.h.dc_busy.read(); ++i, ++heldEdges) {
        SC_CHECK_EQ(b.h.dcReq_addr.read().to_uint64(), held);
        SC_CHECK_EQ(b.h.dcReq_lane.read().to_uint(), 0u);
        b.tick();
    }
    SC_CHECK(heldEdges >= 3);
    SC_CHECK(b.drain(1));
    SC_CHECK_EQ(b.count(CH_GLOBAL), size_t(2));
    SC_CHECK_EQ(b.reqs[1].lane, 16u);

    // Replies after a miss, out of line order: the data still lands per lane.
    b.reset();
    b.dcMissDelay = 9;
    for (unsigned i = 0; i < 32; ++i) b.poke(GlobalBase + 0x6000 + 8 * i, 1000 + i, 8);
    b.offer(load(isa::TYPE_U64, strided(GlobalBase + 0x6000, 8)));
    SC_CHECK(b.drain(1));
    for (unsigned i = 0; i < 32; ++i) SC_CHECK_EQ(b.bundles[0].data[i], 1000u + i);
    b.dcMissDelay = 0;
}

// Address sums, LDS indices, the alias fold and the routing by the last
// active lane.
void addressesAndRouting(Bench& b) {
    b.reset();
    // Slots 1..3 add up; the sum wraps modulo 2^32.
    Inst ld = load(isa::TYPE_U32, std::vector<uint64_t>(32, GlobalBase));
    for (unsigned i = 0; i < 32; ++i) {
        ld.src[2][i] = 0x10;
        ld.src[3][i] = 0x8 + 4 * i;
    }
    b.offer(ld);
    SC_CHECK(b.drain(1));
    SC_CHECK_EQ(b.reqs[0].addr, GlobalBase);
    {
        CoutCapture cap;
        Inst wrap = load(isa::TYPE_U32, std::vector<uint64_t>(32, 0xFFFFFFF0ull));
        for (unsigned i = 0; i < 32; ++i) wrap.src[2][i] = 0x20;
        wrap.pred = 1;
        b.reqs.clear();
        b.offer(wrap);
        SC_CHECK(b.drain(2));
        SC_CHECK_EQ(b.reqs[0].addr, 0u);  // 0x10: the system window, via the cache
        SC_CHECK_EQ(cap.count("trying to access illegal address"), size_t(1));
        SC_CHECK_EQ(cap.count("): write "), size_t(0));
    }

    // LDS: the record address in slot 0 plus the byte offset in slot 1, read
    // through the wginfo channel; slots 2 and 3 do not matter.
    b.reset();
    b.poke(WginfoBase + 0x80 + 0x18, 0x1122334455667788ull, 8);
    b.poke(WginfoBase + 0x80 + 0x24, 0xCAFEF00Du, 4);
    for (unsigned t = 0; t < 2; ++t) {
        Inst lds;
        lds.opcode = isa::OP_LDS;
        lds.type = t == 0 ? isa::TYPE_B64 : isa::TYPE_B32;
        for (unsigned i = 0; i < 32; ++i) {
            lds.src[0][i] = WginfoBase + 0x80;
            lds.src[1][i] = t == 0 ? 0x18 : 0x24;
            lds.src[2][i] = 0x777777;
            lds.src[3][i] = 0x5555;
        }
        b.offer(lds);
    }
    SC_CHECK(b.drain(2));
    SC_CHECK_EQ(b.count(CH_WGINFO), size_t(2));
    SC_CHECK_EQ(b.bundles[0].data[31], 0x1122334455667788ull);
    SC_CHECK_EQ(b.bundles[1].data[0], 0xCAFEF00Du);

    // The upper 8 MiB above the group segment alias it.
    b.reset();
    b.offer(load(isa::TYPE_U32, std::vector<uint64_t>(32, GroupBase + 0x800000 + 0x40)));
    SC_CHECK(b.drain(1));
    SC_CHECK_EQ(b.count(CH_LOCAL), size_t(1));
    SC_CHECK_EQ(b.reqs[0].addr, GroupBase);

    // The last active lane decides the channel.
    b.reset();
    std::vector<uint64_t> mixed = strided(GlobalBase + 0x200, 4);
    mixed[31] = GroupBase + 0x40;
    b.offer(load(isa::TYPE_U32, mixed));
    Inst inactive31 = load(isa::TYPE_U32, mixed);
    inactive31.simt = 0x7FFFFFFF;
    b.offer(inactive31);
    SC_CHECK(b.drain(2));
    // Local entry: lane 0's line index (bits 22..7) then lane 31's.
    SC_CHECK_EQ(b.count(CH_LOCAL), size_t(2));
    SC_CHECK_EQ(b.count(CH_GLOBAL), size_t(1));
    if (b.reqs.size() == 3) {
        SC_CHECK_EQ(b.reqs[0].addr, GroupBase + 0x200);
        SC_CHECK_EQ(b.reqs[1].addr, GroupBase);
        SC_CHECK_EQ(b.bundles[1].mask, 0x7FFFFFFFu);
    }

    // Bits 63..32 of the address operands play no part: a 32-bit address
    // register may carry its neighbour there. Each window's line is reached
    // by the 32-bit sum.
    {
        struct UpperCase {
            uint64_t base;
            Channel ch;
        };
        const UpperCase uppers[] = {
            {GlobalBase + 0x7000, CH_GLOBAL},
            {GroupBase + 0x7000, CH_LOCAL},
            {KernargBase + 0x700, CH_WGINFO},
        };
        for (const UpperCase& u : uppers) {
            b.reset();
            for (unsigned i = 0; i < 32; ++i) b.poke(u.base + 4 * i, 0x1000 + i, 4);
            Inst ld = load(isa::TYPE_U32, strided(u.base - 0x10, 4));
            for (unsigned i = 0; i < 32; ++i) {
                ld.src[1][i] |= (u.base + 0x3000 + 4 * i) << 32;
                ld.src[2][i] = 0xFFFFFFFF00000010ull;
                ld.src[3][i] = 0x0000000100000000ull;
            }
            CoutCapture cap;
            b.offer(ld);
            SC_CHECK(b.drain(1));
            SC_CHECK_EQ(b.reqs.size(), size_t(1));
            if (!b.reqs.empty()) {
                SC_CHECK_EQ(unsigned(b.reqs[0].ch), unsigned(u.ch));
                SC_CHECK_EQ(b.reqs[0].addr, u.base);
            }
            SC_CHECK_EQ(b.bundles[0].mask, 0xFFFFFFFFu);
            for (unsigned i = 0; i < 32; ++i) SC_CHECK_EQ(b.bundles[0].data[i], 0x1000u + i);
            SC_CHECK(cap.text().find("[ERROR]") == std::string::npos);
        }
    }

    // The wginfo channel reaches the workgroup records and the kernel
    // arguments only. A load whose last lane lies there and whose other
    // lanes lie elsewhere asks for the window's lines alone; the other
    // lanes finish at once with their per-lane line, and the write-back
    // leaves their registers alone.
    {
        struct StraddleCase {
            const char* what;
            std::vector<uint64_t> addrs;  // lanes 0..31
            uint32_t served;              // lanes the window's lines serve
            size_t lines;                 // "illegal address[" lines
        };
        std::vector<uint64_t> below = strided(KernargBase - 124, 4);  // lane 31 at KernargBase
        std::vector<uint64_t> global = strided(KernargBase + 0x200, 4);
        global[0] = GlobalBase + 0x40;
        global[1] = GroupBase + 0x40;
        global[2] = 0x90000000;
        const StraddleCase straddles[] = {
            {"below the kernel arguments", below, 0x80000000u, 31},
            {"lanes in other windows", global, 0xFFFFFFF8u, 3},
        };
        for (const StraddleCase& c : straddles) {
            b.reset();
            for (unsigned i = 0; i < 32; ++i) b.poke(c.addrs[i], 0xC0DE0000u + i, 4);
            CoutCapture cap;
            b.offer(load(isa::TYPE_U32, c.addrs));
            SC_CHECK(b.drain(1));
            bool onlyWindowLines = !b.reqs.empty();
            for (const Req& r : b.reqs)
                onlyWindowLines = onlyWindowLines && r.ch == CH_WGINFO && r.addr >= KernargBase &&
                                  r.addr < KernargBase + 0x8000000;
            if (!SC_CHECK(onlyWindowLines)) std::cout << "  " << c.what << std::endl;
            SC_CHECK_EQ(b.bundles[0].mask, c.served);
            SC_CHECK_EQ(b.bundles[0].cls[0], 2u);
            for (unsigned i = 0; i < 32; ++i)
                if ((c.served >> i) & 1) SC_CHECK_EQ(b.bundles[0].data[i], 0xC0DE0000u + i);
            SC_CHECK_EQ(cap.count("): illegal address["), c.lines);
        }
    }

    // No active lane: occupies an entry, sends nothing, bundle with mask 0.
    b.reset();
    Inst none = load(isa::TYPE_U32, strided(GroupBase, 4));
    none.pred = 0;
    b.offer(none);
    SC_CHECK(b.drain(1));
    SC_CHECK(b.reqs.empty());
    SC_CHECK_EQ(b.bundles[0].mask, 0u);
    SC_CHECK_EQ(b.bundles[0].edge, b.takenEdges[0] + 2);
}

// Diagnostics, and what each faulty access does.
void faults(Bench& b) {
    b.reset();
    {
        // Out of every window (the first address past the alias range): one
        // write-back that names the load's destination with no lane to write
        // (that frees the register for its readers and leaves its value), no
        // request, one line per lane and one for the instruction.
        CoutCapture cap;
        Inst ld = load(isa::TYPE_U32, std::vector<uint64_t>(32, GroupBase + 0x1000000));
        ld.pred = 0x5;
        b.offer(ld);
        Inst st = store(isa::TYPE_U32, std::vector<uint64_t>(32, 0x30000000), strided(0, 1));
        st.pred = 0x1;
        b.offer(st);
        SC_CHECK(b.drain(2));
        SC_CHECK(b.reqs.empty());
        SC_CHECK_EQ(b.bundles[0].mask, 0u);
        SC_CHECK_EQ(b.bundles[0].cls[0], 2u);
        SC_CHECK_EQ(b.bundles[0].reg[0], 5u);
        for (unsigned k = 0; k < 4; ++k) SC_CHECK_EQ(b.bundles[1].cls[k], 0u);
        SC_CHECK_EQ(cap.count("illegal address[0] = 2164260864 when write = 0."), size_t(1));
        SC_CHECK_EQ(cap.count("illegal address[2] = "), size_t(1));
        SC_CHECK_EQ(cap.count("): illegal address: 2164260864 when LD/ST."), size_t(1));
        SC_CHECK_EQ(cap.count("illegal address[0] = 805306368 when write = 1."), size_t(1));
        SC_CHECK_EQ(cap.count(" [ERROR] (LSU2): illegal address: 805306368 when LD/ST."), size_t(1));
    }
    b.reset();
    {
        // A store into the system window: both lines, routed to the cache,
        // the refused lane enables no byte.
        CoutCapture cap;
        Inst st = store(isa::TYPE_U32, {0x1000, 0x1004}, {0xAA, 0xBB});
        st.pred = 0x3;
        for (unsigned i = 0; i < 32; ++i) st.src[1][i] = 0x1000 + 4 * (i & 1);
        st.src[0][0] = 0xAA;
        st.warp = 4;
        st.pc = 0x123456789ull;
        b.offer(st);
        SC_CHECK(b.drain(1));
        // Both lanes refused: the line goes out with no enabled byte.
        SC_CHECK_EQ(b.reqs.size(), size_t(1));
        if (!b.reqs.empty()) SC_CHECK(b.reqs[0].write && b.reqs[0].prefetch());
        SC_CHECK_EQ(cap.count("): write 170 to illegal address 4096."), size_t(1));
        SC_CHECK_EQ(cap.count("): trying to access illegal address, warp = 4, PC = 591751049, OP = 74, "
                              "dst = D5, addr = 4096."),
                    size_t(1));
    }
    b.reset();
    {
        // Two lanes storing one byte: the higher lane's byte is written.
        // A u16 store at byte offset 3: red line, no byte, still completes.
        CoutCapture cap;
        Inst st = store(isa::TYPE_U8, std::vector<uint64_t>(32, GroupBase + 0x10), strided(0x41, 1));
        st.pred = 0x6;
        b.offer(st);
        Inst mis = store(isa::TYPE_U16, {GroupBase + 0x23, GroupBase + 0x20}, {0xFFFF, 0x1234});
        mis.pred = 0x3;
        mis.warp = 9;
        b.offer(mis);
        SC_CHECK(b.drain(2));
        SC_CHECK_EQ(unsigned(b.byteAt(GroupBase + 0x10)), 0x43u);
        SC_CHECK_EQ(b.wordAt(GroupBase + 0x20), 0x1234u);
        SC_CHECK_EQ(cap.count(" \033[0;31m[ERROR] (LSU2): illegal store address B16/S16 in LSU[1][0]: "
                              "2147483683, warp = 9.\033[0m"),
                    size_t(1));
    }
    {
        // A store line with no enabled byte (its only lanes are misaligned),
        // right after a line with enabled bytes on the same channel: the
        // line still goes out, with no byte enabled and no data, memory is
        // unchanged, and the store completes.
        struct EmptyLineCase {
            uint64_t base;
            Channel ch;
        };
        const EmptyLineCase emptyLines[] = {{GlobalBase + 0x5000, CH_GLOBAL}, {GroupBase + 0x5000, CH_LOCAL}};
        for (const EmptyLineCase& c : emptyLines) {
            b.reset();
            CoutCapture cap;
            b.poke(c.base + 0x80, 0x0123456789ABCDEFull, 8);
            std::vector<uint64_t> addrs(32, c.base + 0x83);
            for (unsigned i = 0; i < 16; ++i) addrs[i] = c.base + 4 * i;
            b.offer(store(isa::TYPE_U32, addrs, strided(0x77770000, 1)));
            SC_CHECK(b.drain(1));
            SC_CHECK_EQ(b.reqs.size(), size_t(2));
            SC_CHECK_EQ(b.bundles[0].mask, 0xFFFFFFFFu);
            if (b.reqs.size() == 2) {
                SC_CHECK(b.reqs[0].ch == c.ch && b.reqs[1].ch == c.ch);
                SC_CHECK(!b.reqs[0].prefetch());
                SC_CHECK_EQ(b.reqs[1].addr, c.base + 0x80);
                SC_CHECK(b.reqs[1].write);
                bool empty = true;
                for (unsigned w = 0; w < 16; ++w) empty = empty && b.reqs[1].be[w] == 0 && b.reqs[1].data[w] == 0;
                SC_CHECK(empty);
            }
            SC_CHECK_EQ(b.wordAt(c.base + 0x80), 0x0123456789ABCDEFull);
            SC_CHECK_EQ(b.wordAt(c.base), 0x7777000177770000ull);
            SC_CHECK_EQ(cap.count("illegal store address B32/S32/U32"), size_t(16));
        }
    }
    b.reset();
    {
        // Misaligned loads and an illegal type: messages per lane, the lane
        // still completes.
        CoutCapture cap;
        b.offer(load(isa::TYPE_B64, std::vector<uint64_t>(32, GlobalBase + 0x4)));
        Inst bad = load(isa::TYPE_F32, std::vector<uint64_t>(32, GroupBase));
        bad.pred = 1;
        b.offer(bad);
        Inst badSt = store(isa::TYPE_B128, std::vector<uint64_t>(32, GroupBase), strided(0, 0));
        badSt.pred = 1;
        b.offer(badSt);
        SC_CHECK(b.drain(3));
        SC_CHECK_EQ(cap.count("): illegal global address B64/S64/U64 in LSU[0]: 4."), size_t(32));
        SC_CHECK_EQ(cap.count("): illegal type in LSU[1]: 13\n"), size_t(1));
        SC_CHECK_EQ(cap.count(" \033[0;31m[ERROR] (LSU2): illegal type in LSU: 5\033[0m"), size_t(1));
    }
    b.reset();
    {
        // Vector destination: one message per slot, the slot is not entered.
        CoutCapture cap;
        Inst ld = load(isa::TYPE_U32, strided(GroupBase, 4));
        ld.dstClass[2] = 3;
        ld.dstReg[2] = 40;
        b.offer(ld);
        SC_CHECK(b.drain(1));
        SC_CHECK_EQ(cap.count("): vector LD/ST are not supported yet."), size_t(1));
        SC_CHECK_EQ(b.bundles[0].cls[2], 0u);
        SC_CHECK_EQ(b.bundles[0].cls[0], 2u);
    }
    b.reset();
    {
        // A reply for a free entry: mismatch message, nothing else.
        CoutCapture cap;
        b.h.lmRsp_idx.write(2);
        b.h.lmRsp_valid.write(true);
        b.tick();  // the bench lowers it again at this edge
        b.tick();
        SC_CHECK_EQ(cap.count("): LSTable[2].type = 0 mismatch when receiving local return."), size_t(1));
        SC_CHECK(b.bundles.empty());
    }
}

// The wginfo channel: one read in flight, stores refused without hanging.
void wginfoChannel(Bench& b) {
    b.reset();
    b.wgLatency = 4;
    b.offer(load(isa::TYPE_U32, std::vector<uint64_t>(32, KernargBase + 0x10)));
    b.offer(load(isa::TYPE_U32, std::vector<uint64_t>(32, KernargBase + 0x400)));
    b.tick(3);
    // First request out at t, withdrawn at t+1 (wrapper busy).
    const unsigned t = b.takenEdges[0] + 1;
    SC_CHECK(b.drain(2));
    SC_CHECK_EQ(b.count(CH_WGINFO), size_t(2));
    SC_CHECK_EQ(b.reqs[0].edge, t + 1);             // the wrapper's step at t+1 takes it
    SC_CHECK_EQ(b.reqs[1].edge, t + 1 + 4 + 2);     // after the answer step, at the next
    SC_CHECK_EQ(b.reqs[0].addr, KernargBase);
    SC_CHECK_EQ(b.reqs[1].idx, 1u);
    {
        CoutCapture cap;
        b.offer(store(isa::TYPE_U32, std::vector<uint64_t>(32, WginfoBase + 0x40), strided(0, 1)));
        b.offer(load(isa::TYPE_U32, std::vector<uint64_t>(32, WginfoBase + 0x40)));
        SC_CHECK(b.drain(4));
        SC_CHECK_EQ(cap.count(" [ERROR] (LSU2): can't send write req to wginfo memory."), size_t(1));
        SC_CHECK_EQ(b.wgWritesSeen, 0u);
        SC_CHECK_EQ(b.count(CH_WGINFO), size_t(3));
    }
}

// LSU_full's look-ahead, completion order, the write-back stall, reset.
void fullStallReset(Bench& b) {
    b.reset();
    SC_CHECK(!b.h.LSU_full.read());
    // Entries that never complete: global loads the cache refuses.
    b.dcRefuse = 1000;
    for (unsigned i = 0; i < 3; ++i) b.offer(load(isa::TYPE_U32, strided(GlobalBase, 4), i));
    b.tick(6);
    SC_CHECK_EQ(b.takenEdges.size(), size_t(3));
    // recvPtr 3, entry 3 free, entry 0 busy: full only while offered.
    SC_CHECK(!b.h.LSU_full.read());
    b.offer(load(isa::TYPE_U32, strided(GroupBase, 4), 3));
    b.tick(2);
    SC_CHECK(b.h.LSU_full.read());
    b.tick(4);
    SC_CHECK_EQ(b.takenEdges.size(), size_t(3));

    // Reset: entries freed and outputs idle; the unit takes work again.
    b.reset();
    b.dcRefuse = 0;
    b.tick(2);
    SC_CHECK(!b.h.dcReq_valid.read());
    SC_CHECK(!b.h.LSU_WB_valid.read());
    SC_CHECK(!b.h.LSU_full.read());
    SC_CHECK(b.bundles.empty());
    b.offer(load(isa::TYPE_U32, strided(GroupBase, 4), 5));
    SC_CHECK(b.drain(1));
    SC_CHECK_EQ(b.bundles[0].warp, 5u);

    // Out-of-order completion: entries 1 and 2 (local) finish while entry 0
    // (global, refused) waits; with recvPtr at 3 the look-ahead to entry 0
    // keeps LSU_full at 1 while an instruction is offered.
    b.reset();
    b.dcRefuse = 1000;
    b.offer(load(isa::TYPE_U32, strided(GlobalBase, 4), 0));
    for (unsigned i = 1; i < 5; ++i) b.offer(load(isa::TYPE_U32, strided(GroupBase, 4), i));
    b.tick(30);
    SC_CHECK_EQ(b.bundles.size(), size_t(2));
    SC_CHECK_EQ(b.takenEdges.size(), size_t(3));
    SC_CHECK(b.h.LSU_full.read());
    b.dcRefuse = 0;
    SC_CHECK(b.drain(5));
    const unsigned order[5] = {1, 2, 0, 3, 4};
    for (unsigned i = 0; i < 5; ++i) SC_CHECK_EQ(b.bundles[i].warp, order[i]);

    // Write-back stall: the offered bundle stays unchanged, the next complete
    // entry is neither offered nor freed until the stall drops.
    b.reset();
    b.offer(load(isa::TYPE_U32, strided(GroupBase, 4), 1));
    b.offer(load(isa::TYPE_U32, strided(GroupBase + 0x80, 4), 2));
    while (b.takenEdges.empty()) b.tick();
    const unsigned t = b.takenEdges[0];
    // The first bundle is offered at t+4; the stall reads 1 at t+5..t+7.
    b.stallEdges = {t + 5, t + 6, t + 7};
    b.tick(7);
    SC_CHECK(b.bundles.empty());
    SC_CHECK(b.h.LSU_WB_valid.read());
    SC_CHECK_EQ(b.h.LSU_WB_warp.read().to_uint(), 1u);
    SC_CHECK(b.drain(2));
    SC_CHECK_EQ(b.bundles[0].edge, t + 8);
    SC_CHECK_EQ(b.bundles[1].edge, t + 9);
    SC_CHECK_EQ(b.bundles[1].warp, 2u);
    b.stallEdges.clear();
}

void body(Bench& b) {
    typesAndWindows(b);
    timingAndCoalescing(b);
    addressesAndRouting(b);
    faults(b);
    wginfoChannel(b);
    fullStallReset(b);
}

}  // namespace

int sc_main(int, char*[]) {
    Bench bench("bench", body, 2);
    sc_start();
    return sc_check::finish();
}
