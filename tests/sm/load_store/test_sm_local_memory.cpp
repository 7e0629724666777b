// Local memory: answer timing of reads, byte-enabled writes, consecutive
// requests, answer wires held over writes and idle cycles, the whole 16-bit
// line range, and reset clearing the contents.
#include <cstdint>

#include "data_path_tb.h"
#include "sm/load_store/SM_Local_Memory.h"

namespace {

struct Line {
    uint64_t w[16];
};

Line pattern(uint64_t seed) {
    Line l;
    for (unsigned i = 0; i < 16; ++i) l.w[i] = seed * 0x0101010101010101ull + i * 0x1111ull;
    return l;
}

class LmBench {
public:
    LmBench(DataPathDriver& d) : d_(d), h_(d.h) {}

    // Request wires driven at the current edge, taken at the next one.
    void read(unsigned line, unsigned idx, unsigned lane) {
        h_.lmReq_valid.write(true);
        h_.lmReq_write.write(false);
        h_.lmReq_idx.write(idx);
        h_.lmReq_lane.write(lane);
        h_.lmReq_line.write(line);
        // Enables and data of a read play no part: leave junk on them.
        for (unsigned w = 0; w < 16; ++w) {
            h_.lmReq_byteEn[w].write(0xFF);
            h_.lmReq_data[w].write(~uint64_t(0));
        }
    }
    void write(unsigned line, const Line& data, const unsigned (&enables)[16]) {
        h_.lmReq_valid.write(true);
        h_.lmReq_write.write(true);
        h_.lmReq_idx.write(3);
        h_.lmReq_lane.write(31);
        h_.lmReq_line.write(line);
        for (unsigned w = 0; w < 16; ++w) {
            h_.lmReq_byteEn[w].write(enables[w]);
            h_.lmReq_data[w].write(data.w[w]);
        }
    }
    void writeAll(unsigned line, const Line& data) {
        unsigned en[16];
        for (unsigned& e : en) e = 0xFF;
        write(line, data, en);
    }
    void idle() { h_.lmReq_valid.write(false); }

    // Next edge; returns after the memory has acted on it.
    void edge() {
        d_.step();
        d_.settle();
    }

    bool valid() const { return h_.lmRsp_valid.read(); }
    unsigned idx() const { return h_.lmRsp_idx.read().to_uint(); }
    unsigned lane() const { return h_.lmRsp_lane.read().to_uint(); }
    uint64_t word(unsigned w) const { return h_.lmRsp_data[w].read().to_uint64(); }
    bool dataIs(const Line& l) const {
        for (unsigned w = 0; w < 16; ++w)
            if (word(w) != l.w[w]) return false;
        return true;
    }

    // Reads a line with a request of its own and returns it.
    Line fetch(unsigned line) {
        read(line, 0, 0);
        edge();
        idle();
        Line l;
        for (unsigned w = 0; w < 16; ++w) l.w[w] = word(w);
        edge();
        return l;
    }

private:
    DataPathDriver& d_;
    SM_Block_Harness& h_;
};

bool sameLine(const Line& a, const Line& b) {
    for (unsigned w = 0; w < 16; ++w)
        if (a.w[w] != b.w[w]) return false;
    return true;
}

const Line kZero = {};

void readTiming(DataPathDriver& d, LmBench& b) {
    dpSection("read timing and zero after reset");
    // Driven at edge t, carried out at t+1, on the wires for one cycle.
    b.read(1234, 2, 17);
    d.step();
    SC_CHECK(!b.valid());  // before the memory acts at t+1
    d.settle();
    SC_CHECK(b.valid());
    SC_CHECK_EQ(b.idx(), 2u);
    SC_CHECK_EQ(b.lane(), 17u);
    SC_CHECK(b.dataIs(kZero));
    b.idle();
    d.step();
    SC_CHECK(b.valid());  // sampled by the unit at t+2
    d.settle();
    SC_CHECK(!b.valid());
}

void byteEnables(DataPathDriver& d, LmBench& b) {
    dpSection("byte-enabled writes");
    (void)d;
    const Line base = pattern(0x21);
    b.writeAll(77, base);
    b.edge();
    SC_CHECK(!b.valid());
    // Enables 0x0F in word 3 and 0xF0 in word 9, nothing elsewhere.
    const Line fresh = pattern(0xC4);
    unsigned en[16] = {};
    en[3] = 0x0F;
    en[9] = 0xF0;
    b.write(77, fresh, en);
    b.edge();
    SC_CHECK(!b.valid());
    Line want = base;
    want.w[3] = (base.w[3] & 0xFFFFFFFF00000000ull) | (fresh.w[3] & 0x00000000FFFFFFFFull);
    want.w[9] = (base.w[9] & 0x00000000FFFFFFFFull) | (fresh.w[9] & 0xFFFFFFFF00000000ull);
    SC_CHECK(sameLine(b.fetch(77), want));

    // Single scattered bytes, and a write with no enabled byte changes nothing.
    unsigned en2[16] = {};
    en2[0] = 0x81;
    en2[15] = 0x10;
    const Line ones = pattern(0xFF);
    b.write(77, ones, en2);
    b.edge();
    unsigned none[16] = {};
    b.write(77, pattern(0x55), none);
    b.edge();
    want.w[0] = (want.w[0] & 0x00FFFFFFFFFFFF00ull) | (ones.w[0] & 0xFF000000000000FFull);
    want.w[15] = (want.w[15] & ~0x000000FF00000000ull) | (ones.w[15] & 0x000000FF00000000ull);
    SC_CHECK(sameLine(b.fetch(77), want));

    // A partial write into a line never written since reset sees zeros around it.
    b.write(500, fresh, en);
    b.edge();
    Line part = kZero;
    part.w[3] = fresh.w[3] & 0x00000000FFFFFFFFull;
    part.w[9] = fresh.w[9] & 0xFFFFFFFF00000000ull;
    SC_CHECK(sameLine(b.fetch(500), part));
}

void backToBack(DataPathDriver& d, LmBench& b) {
    dpSection("write then read, consecutive reads, answer held");
    (void)d;
    const Line a = pattern(0x3A), c = pattern(0x5C);
    b.writeAll(10, a);
    b.edge();
    b.writeAll(11, c);
    b.edge();
    // Write at one edge, read of the same line at the next.
    b.writeAll(12, pattern(0x77));
    b.edge();
    b.read(12, 1, 4);
    b.edge();
    SC_CHECK(b.valid());
    SC_CHECK(b.dataIs(pattern(0x77)));

    // Two reads in consecutive cycles: two answer cycles, each its own.
    b.read(10, 0, 5);
    b.edge();
    SC_CHECK(b.valid());
    SC_CHECK_EQ(b.idx(), 0u);
    SC_CHECK_EQ(b.lane(), 5u);
    SC_CHECK(b.dataIs(a));
    b.read(11, 3, 30);
    b.edge();
    SC_CHECK(b.valid());
    SC_CHECK_EQ(b.idx(), 3u);
    SC_CHECK_EQ(b.lane(), 30u);
    SC_CHECK(b.dataIs(c));

    // Then a write and an idle cycle: valid falls, the rest stays the read's.
    b.writeAll(10, pattern(0x99));
    b.edge();
    SC_CHECK(!b.valid());
    SC_CHECK_EQ(b.idx(), 3u);
    SC_CHECK_EQ(b.lane(), 30u);
    SC_CHECK(b.dataIs(c));
    b.idle();
    b.edge();
    SC_CHECK(!b.valid());
    SC_CHECK_EQ(b.idx(), 3u);
    SC_CHECK(b.dataIs(c));
}

void lineRangeAndReset(DataPathDriver& d, LmBench& b) {
    dpSection("line range and reset");
    const Line last = pattern(0xE1), first = pattern(0x1E);
    b.writeAll(65535, last);
    b.edge();
    b.writeAll(0, first);
    b.edge();
    SC_CHECK(sameLine(b.fetch(65535), last));
    SC_CHECK(sameLine(b.fetch(0), first));
    SC_CHECK(sameLine(b.fetch(65534), kZero));

    // Reset clears every line; the answer wires keep their values through it.
    b.read(65535, 2, 9);
    b.edge();
    b.idle();
    d.h.rst.write(true);
    b.edge();
    b.edge();
    SC_CHECK(b.dataIs(last));
    d.h.rst.write(false);
    b.edge();
    for (unsigned line : {0u, 10u, 77u, 65535u}) SC_CHECK(sameLine(b.fetch(line), kZero));
    // And the memory works as before afterwards.
    b.writeAll(77, pattern(0x42));
    b.edge();
    SC_CHECK(sameLine(b.fetch(77), pattern(0x42)));
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Local_Memory>("SM_Local_Memory_module");
    DataPathDriver d("driver", h, [&] {
        LmBench b(d);
        d.h.rst.write(true);
        d.step(2);
        d.h.rst.write(false);
        d.step();
        readTiming(d, b);
        byteEnables(d, b);
        backToBack(d, b);
        lineRangeAndReset(d, b);
    });
    return runDataPathScript();
}
