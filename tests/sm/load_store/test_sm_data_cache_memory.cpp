// Data cache against the real memory system: its channel bound to the
// data-cache wrapper of SM 0 on a TLM_BUS. Fills bring what the host put in
// global memory, stores reach memory through eviction and flush with their
// byte enables only, and a flushed line is in memory when flush_ok rises.
#include <cstdint>

#include "dc_bench.h"
#include "memory/TLM_BUS.h"
#include "sm/load_store/SM_Data_Cache.h"
#include "support/memory_harness.h"

using namespace dc_tb;

namespace {

constexpr uint64_t G = GlobalBase;

// Host view of a global line through the bank's back door.
Line hostRead(TLM_BUS& bus, uint64_t addr) {
    Line l;
    unsigned long buf[16];
    SC_CHECK(bus.dram[2]->access(false, addr - G, 128, buf));
    for (unsigned w = 0; w < 16; ++w) l.w[w] = buf[w];
    return l;
}
void hostWrite(TLM_BUS& bus, uint64_t addr, const Line& l) {
    unsigned long buf[16];
    for (unsigned w = 0; w < 16; ++w) buf[w] = l.w[w];
    SC_CHECK(bus.dram[2]->access(true, addr - G, 128, buf));
}

Line pattern(uint64_t seed) {
    Line l;
    for (unsigned w = 0; w < 16; ++w) l.w[w] = seed * 0x0001000100010001ull + w * 0x1010101ull;
    return l;
}

Line with(Line base, unsigned w, unsigned be, uint64_t value) {
    const uint64_t m = bytesOf(be);
    base.w[w] = (base.w[w] & ~m) | (value & m);
    return base;
}

bool sameLine(const Line& a, const Line& b) {
    for (unsigned w = 0; w < 16; ++w)
        if (a.w[w] != b.w[w]) return false;
    return true;
}

void scenario(DataPathDriver& d, LsuSide& lsu, TLM_BUS& bus) {
    // b lies in set 31, the last of the walk: its write-back is still on its
    // way when the walk ends.
    const uint64_t a = G | 0x10000, b = G | 0x01F80;
    hostWrite(bus, a, pattern(0xA));
    hostWrite(bus, b, pattern(0xB));

    dpSection("fills from global memory");
    lsu.issue(load(a, 1, 3));
    SC_CHECK(lsu.waitAnswers(1));
    SC_CHECK(sameLine(lsu.rsps[0].data, pattern(0xA)));
    SC_CHECK_EQ(lsu.rsps[0].lane, 3u);

    dpSection("stores reach memory at the flush, their bytes only");
    lsu.issue(store(a, 3, 0x0F, 0x11223344));              // hit
    lsu.issue(store(b, 12, 0xC0, 0xABCD000000000000ull));  // miss, write-allocate
    d.step(200);
    // Nothing written back yet.
    SC_CHECK(sameLine(hostRead(bus, a), pattern(0xA)));
    // The host changes other bytes of b meanwhile: the write-back leaves them.
    Line hostB = with(pattern(0xB), 0, 0xFF, 0x5555555555555555ull);
    hostWrite(bus, b, hostB);
    long start = 0, ok = 0;
    lsu.flushAll(start, ok);
    // At the edge flush_ok is sampled, the lines are in memory.
    SC_CHECK(sameLine(hostRead(bus, a), with(pattern(0xA), 3, 0x0F, 0x11223344)));
    SC_CHECK(sameLine(hostRead(bus, b), with(hostB, 12, 0xC0, 0xABCD000000000000ull)));
    SC_CHECK(bus.quiescent());
    SC_CHECK(ok - start > 140);  // flush_ok waited for that write-back

    dpSection("dirty victim written back before its replacement is read");
    // Five lines of one set; the first is stored to, then evicted by the
    // fifth. Reading it again returns the stored bytes from memory.
    const uint64_t base = G | 0x00380;
    const uint64_t lines[5] = {base, base | 1u << 12, base | 1u << 16, base | 1u << 18,
                               base | 1u << 20};
    for (unsigned i = 0; i < 5; ++i) hostWrite(bus, lines[i], pattern(0x100 + i));
    lsu.issue(store(lines[0], 7, 0x01, 0x77));
    for (unsigned i = 1; i < 5; ++i) lsu.issue(load(lines[i], 0, i));
    d.step(400);
    SC_CHECK(sameLine(hostRead(bus, lines[0]), with(pattern(0x100), 7, 0x01, 0x77)));
    const size_t r = lsu.rsps.size();
    lsu.issue(load(lines[0], 2, 30));
    SC_CHECK(lsu.waitAnswers(r + 1));
    SC_CHECK(sameLine(lsu.rsps.back().data, with(pattern(0x100), 7, 0x01, 0x77)));
    lsu.flushAll(start, ok);
    SC_CHECK_EQ(ok - start, 130);  // no dirty line left: the walk alone
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Data_Cache>("SM_Data_Cache_module");
    TLM_BUS* bus = new TLM_BUS("u_TLM_BUS");
    // SM 0's data-cache channel to the cache; the other channels idle.
    GPU_DcacheSide_Wrapper& w = *bus->gpu_dcacheside_wrapper[0];
    w.reqAddr(h.mem_reqAddr);
    w.reqValid(h.mem_reqValid);
    w.reqWrite(h.mem_reqWrite);
    w.reqIdx(h.mem_reqIdx);
    w.respValid(h.mem_respValid);
    w.respIdx(h.mem_respIdx);
    w.busy(h.mem_busy);
    for (unsigned i = 0; i < 16; ++i) {
        w.reqByteEn[i](h.mem_reqByteEn[i]);
        w.reqData[i](h.mem_reqData[i]);
        w.respData[i](h.mem_respData[i]);
    }
    static InstChannel inst[TLM_BUS::SM_COUNT];
    static DcacheChannel dcache[TLM_BUS::SM_COUNT];
    static WgChannel wg[TLM_BUS::SM_COUNT];
    static WgChannel dispatch;
    for (int s = 0; s < TLM_BUS::SM_COUNT; ++s) {
        inst[s].bind(*bus->gpu_wrapper[s]);
        if (s) dcache[s].bind(*bus->gpu_dcacheside_wrapper[s]);
        wg[s].bind(*bus->gpu_wg_infoside_wrapper[s]);
    }
    dispatch.bind(*bus->task_dispatch_wg_infoside_wrapper);

    LsuSide* lsu = nullptr;
    DataPathDriver d("driver", h, [&] {
        d.h.rst.write(true);
        d.step(2);
        d.h.rst.write(false);
        d.step();
        scenario(d, *lsu, *bus);
    });
    lsu = new LsuSide("lsu", d);
    return runDataPathScript();
}
