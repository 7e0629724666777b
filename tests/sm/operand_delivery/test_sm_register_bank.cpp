// Register bank and crossbar: data-bank reads and writes (both words, one
// word, lane masks), condition and special registers, reset values and the
// SM index, and the crossbar's routing of answers to collector entries. The
// register arbitrator is a scripted stand-in that drives the requests.
#include <cstdint>

#include "support/Script_Driver.h"
#include "sm/decoder/Instruction_Encoding.h"
#include "sm/operand_delivery/SM_Register_Bank.h"
#include "sm/operand_delivery/SM_Register_Crossbar.h"

namespace {

constexpr unsigned kSmIndex = 5;

// Test word for lane `lane` of the write numbered `seed`, mixing both into the 64 bits; the checks
// below recompute it to know which write each lane and each 32-bit half should hold.
uint64_t pattern(unsigned seed, unsigned lane) {
    return (uint64_t(0x9E3779B9u * (seed + 1)) << 32) ^ (0x85EBCA6Bull * (lane + 3)) ^ seed;
}

// Requests for one cycle, written at an edge; every valid not set in a
// cycle is driven 0.
class Requests {
public:
    explicit Requests(SM_Block_Harness& h) : h_(h) {}

    // Read of bank `b`: `hi` picks the upper 32-bit word of each lane, and the answer lands in
    // collector entry `tag` (reg_valid[tag], reg_data[tag]); marking the bank used keeps close()
    // from dropping its valid this cycle.
    void dataRead(unsigned b, unsigned row, bool hi, unsigned tag) {
        h_.DReq_valid[b].write(true);
        h_.DReq_write[b].write(false);
        h_.DReq_row[b].write(row);
        h_.DReq_hi[b].write(hi);
        h_.DReq_tag[b].write(tag);
        dUsed_[b] = true;
    }
    // Write of bank `b`: `wide` writes both words of each lane, otherwise `hi` picks which word;
    // bit l of `mask` enables lane l, and lane l carries pattern(seed, l).
    void dataWrite(unsigned b, unsigned row, bool wide, bool hi, uint32_t mask, unsigned seed) {
        h_.DReq_valid[b].write(true);
        h_.DReq_write[b].write(true);
        h_.DReq_row[b].write(row);
        h_.DReq_wide[b].write(wide);
        h_.DReq_hi[b].write(hi);
        h_.DReq_mask[b].write(mask);
        for (unsigned l = 0; l < 32; ++l) h_.DReq_data[b][l].write(pattern(seed, l));
        dUsed_[b] = true;
    }
    void condRead(unsigned warp, unsigned reg, unsigned tag) {
        h_.CReq_valid.write(true);
        h_.CReq_write.write(false);
        h_.CReq_warpID.write(warp);
        h_.CReq_reg.write(reg);
        h_.CReq_tag.write(tag);
        cUsed_ = true;
    }
    // Bit l of `bits` becomes lane l's value, 0 or 1, so the check lambdas below rebuild the
    // expected lanes from a single 32-bit word.
    void condWrite(unsigned warp, unsigned reg, uint32_t mask, uint32_t bits) {
        h_.CReq_valid.write(true);
        h_.CReq_write.write(true);
        h_.CReq_warpID.write(warp);
        h_.CReq_reg.write(reg);
        h_.CReq_mask.write(mask);
        for (unsigned l = 0; l < 32; ++l) h_.CReq_data[l].write((bits >> l) & 1u);
        cUsed_ = true;
    }
    void specRead(unsigned warp, unsigned slot, unsigned reg, unsigned tag) {
        h_.SReq_valid.write(true);
        h_.SReq_write.write(false);
        h_.SReq_warpID.write(warp);
        h_.SReq_slot.write(slot);
        h_.SReq_reg.write(reg);
        h_.SReq_tag.write(tag);
        sUsed_ = true;
    }
    void specWrite(unsigned warp, unsigned slot, unsigned reg, unsigned seed) {
        h_.SReq_valid.write(true);
        h_.SReq_write.write(true);
        h_.SReq_warpID.write(warp);
        h_.SReq_slot.write(slot);
        h_.SReq_reg.write(reg);
        for (unsigned l = 0; l < 32; ++l) h_.SReq_data[l].write(pattern(seed, l));
        sUsed_ = true;
    }
    // Drives 0 on the valids not used since the last call.
    void close() {
        for (unsigned b = 0; b < 8; ++b)
            if (!dUsed_[b]) h_.DReq_valid[b].write(false);
        if (!cUsed_) h_.CReq_valid.write(false);
        if (!sUsed_) h_.SReq_valid.write(false);
        // Clearing the marks makes each request last exactly one edge unless it is set again
        // before the next close().
        for (bool& u : dUsed_) u = false;
        cUsed_ = sUsed_ = false;
    }

private:
    SM_Block_Harness& h_;
    bool dUsed_[8] = {};
    bool cUsed_ = false;
    bool sUsed_ = false;
};

void script(ScriptDriver& d) {
    SM_Block_Harness& h = d.h;
    Requests q(h);
    // One cycle: the requests set since the last cycle go out at this edge.
    auto cycle = [&]() {
        q.close();
        d.step();
    };
    // A request driven at an edge reaches the collector wires two edges on.
    auto toCollector = [&]() {
        cycle();
        cycle();
    };
    auto lanesEqual = [&](unsigned e, auto want) {
        bool ok = true;
        for (unsigned l = 0; l < 32; ++l) ok &= h.reg_data[e][l].read().to_uint64() == want(l);
        return ok;
    };

    // A full-mask write is set while reset is high; the reads below that find 0 show it was
    // ignored.
    h.rst.write(true);
    q.dataWrite(2, 7, true, false, 0xFFFFFFFFu, 1);  // ignored: reset is on
    cycle();
    cycle();
    h.rst.write(false);

    section("special registers after reset: segment bases, SM index, unwritten ones");
    {
        struct Case {
            unsigned reg;
            uint64_t value;
        } cases[] = {{0, 0},       {1, 0},       {2, 0},       {3, 0x40000000}, {4, 0x40000},
                     {5, 0x60000}, {6, 0x70000}, {7, 0x80000}, {8, kSmIndex},   {9, 0},
                     {14, 0}};
        for (const Case& c : cases) {
            // Slots 0 and 7 both return the same reset values, so these registers do not vary by
            // slot.
            for (unsigned slot : {0u, 7u}) {
                q.specRead(3, slot, c.reg, 9);
                toCollector();
                SC_CHECK(h.reg_valid[9].read());
                SC_CHECK(lanesEqual(9, [&](unsigned) { return c.value; }));
            }
        }
    }

    section("data bank: requests during reset are ignored; two-word write and both reads");
    q.dataRead(2, 7, false, 0);
    toCollector();
    SC_CHECK(h.reg_valid[0].read());
    SC_CHECK(lanesEqual(0, [](unsigned) { return uint64_t(0); }));
    q.dataWrite(2, 7, true, false, 0xFFFFFFFFu, 1);
    // The write goes out at this edge and the read at the next, so the read sees the new data; one
    // edge later its answer reaches entry 4.
    cycle();
    q.dataRead(2, 7, false, 4);  // the read at the next edge sees the write
    cycle();
    SC_CHECK(!h.DResp_valid[2].read());  // a write gives no answer
    cycle();
    SC_CHECK(h.reg_valid[4].read());
    SC_CHECK(lanesEqual(4, [](unsigned l) { return pattern(1, l); }));
    q.dataRead(2, 7, true, 4);
    toCollector();
    // An upper-word read puts the high 32 bits in the low half of each lane, with the upper half
    // 0.
    SC_CHECK(lanesEqual(4, [](unsigned l) { return pattern(1, l) >> 32; }));

    section("data bank: one-word writes, lane masks, mask 0");
    q.dataWrite(2, 7, false, false, 0x0000FFFFu, 2);  // low word, lanes 0..15
    cycle();
    q.dataWrite(2, 7, false, true, 0xFF000000u, 3);   // high word, lanes 24..31
    cycle();
    q.dataWrite(2, 7, true, false, 0u, 4);            // mask 0: nothing
    cycle();
    SC_CHECK(!h.DResp_valid[2].read());
    q.dataRead(2, 7, false, 1);
    toCollector();
    // Expected result, traced for three lanes: lane 3 keeps seed 1's high word and takes seed 2's
    // low word; lane 20 stays all seed 1; lane 28 keeps seed 1's low word and takes seed 3's high
    // word. The mask-0 write changes none of them.
    SC_CHECK(lanesEqual(1, [](unsigned l) {
        uint64_t v = pattern(1, l);
        if (l < 16) v = (v & ~0xFFFFFFFFull) | (pattern(2, l) & 0xFFFFFFFFull);
        if (l >= 24) v = (v & 0xFFFFFFFFull) | (pattern(3, l) << 32);
        return v;
    }));

    section("eight data banks answer in one cycle, each to its own entry");
    // Each bank uses its own row (bank 3 row 508 holds seed 13); the reads use reversed tags, so
    // bank 0 answers to entry 9 and bank 7 to entry 2, leaving entries 0 and 1 idle.
    for (unsigned b = 0; b < 8; ++b) q.dataWrite(b, 511 - b, true, false, 0xFFFFFFFFu, 10 + b);
    cycle();
    for (unsigned b = 0; b < 8; ++b) q.dataRead(b, 511 - b, false, 9 - b);
    toCollector();
    for (unsigned b = 0; b < 8; ++b) {
        SC_CHECK(h.reg_valid[9 - b].read());
        SC_CHECK(lanesEqual(9 - b, [&](unsigned l) { return pattern(10 + b, l); }));
    }
    SC_CHECK(!h.reg_valid[0].read() && !h.reg_valid[1].read());
    // The answer lasts one cycle; reg_data keeps its value without one.
    cycle();
    SC_CHECK(!h.reg_valid[9].read());
    SC_CHECK(lanesEqual(9, [&](unsigned l) { return pattern(10, l); }));

    section("condition registers: masked writes, 0 or 1 per lane word");
    q.condWrite(47, 5, 0xFFFFFFFFu, 0xA5A5F00Fu);
    cycle();
    q.condWrite(47, 5, 0x0000FF00u, 0x00003C00u);
    cycle();
    q.condWrite(46, 5, 0xFFFFFFFFu, 0xFFFFFFFFu);  // another warp, same register
    cycle();
    q.condRead(47, 5, 3);
    toCollector();
    SC_CHECK(h.reg_valid[3].read());
    // 0xA5A5F00F with bits 8..15 replaced gives 0xA5A53C0F: lane 0 reads 1, lane 8 reads 0, lane
    // 10 reads 1; warp 46's all-ones write left warp 47 unchanged.
    SC_CHECK(lanesEqual(3, [](unsigned l) {
        uint32_t bits = (0xA5A5F00Fu & ~0x0000FF00u) | 0x00003C00u;
        return uint64_t((bits >> l) & 1u);
    }));
    // Warps beyond the last read 0 and write nothing.
    q.condWrite(63, 5, 0xFFFFFFFFu, 0xFFFFFFFFu);
    cycle();
    q.condRead(63, 5, 3);
    toCollector();
    SC_CHECK(lanesEqual(3, [](unsigned) { return uint64_t(0); }));
    // Spot-checks lanes 0, 10 and 8 of warp 47 after the warp-63 write.
    q.condRead(47, 5, 3);
    toCollector();
    SC_CHECK(h.reg_data[3][0].read() == 1 && h.reg_data[3][10].read() == 1 &&
             h.reg_data[3][8].read() == 0);

    section("special registers: per-lane register 15, scalars from lane 0");
    // Register 15 keeps a value per lane; the read below uses slot 0 and still finds the data
    // written through slot 6.
    q.specWrite(20, 6, 15, 30);  // slot ignored
    cycle();
    q.specWrite(33, 6, 1, 31);   // warp ignored, lane 0 only
    cycle();
    // The two reads go out on consecutive edges, so after the second edge entry 8 holds the first
    // answer and after the third it holds the second.
    q.specRead(20, 0, 15, 8);
    cycle();
    q.specRead(9, 6, 1, 8);
    cycle();
    SC_CHECK(lanesEqual(8, [](unsigned l) { return pattern(30, l); }));
    cycle();
    // Register 1 was written by warp 33 and read by warp 9 in slot 6, and every lane reads lane 0
    // of seed 31.
    SC_CHECK(lanesEqual(8, [](unsigned) { return pattern(31, 0); }));
    q.specRead(9, 5, 1, 8);  // other slot untouched
    toCollector();
    SC_CHECK(lanesEqual(8, [](unsigned) { return uint64_t(0); }));

    section("crossbar: one answer per entry, lowest source first; tags 10..15 dropped");
    // Banks 3 and 6 and the condition read all target entry 2, while the other six banks use tag
    // 12 and produce no answer; bank 3's row 508 data (seed 13) wins entry 2.
    for (unsigned b = 0; b < 8; ++b) q.dataRead(b, 511 - b, false, b == 3 || b == 6 ? 2 : 12);
    q.condRead(47, 5, 2);
    q.specRead(20, 0, 15, 5);
    toCollector();
    SC_CHECK(h.reg_valid[2].read());
    SC_CHECK(lanesEqual(2, [](unsigned l) { return pattern(13, l); }));  // bank 3 wins
    SC_CHECK(h.reg_valid[5].read());
    for (unsigned e : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u}) SC_CHECK(!h.reg_valid[e].read());
    // The condition and special reads both target entry 7, and the condition bits win.
    q.condRead(47, 5, 7);
    q.specRead(20, 0, 15, 7);
    toCollector();
    SC_CHECK(lanesEqual(7, [](unsigned l) {
        uint32_t bits = (0xA5A5F00Fu & ~0x0000FF00u) | 0x00003C00u;
        return uint64_t((bits >> l) & 1u);
    }));

    section("reset keeps data, condition bits and registers 8 and 15; restores 0..7");
    // Register 3 in slot 4 is overwritten before reset; reading back its reset value of 0x40000000
    // shows that reset restores it.
    q.specWrite(0, 4, 3, 40);
    cycle();
    h.rst.write(true);
    cycle();
    cycle();
    // While reset is high, no bank, condition or special answer is valid.
    SC_CHECK(!h.DResp_valid[0].read() && !h.CResp_valid.read() && !h.SResp_valid.read());
    h.rst.write(false);
    q.specRead(0, 4, 3, 0);
    cycle();
    // Reads are pipelined one per edge from here on: each check looks at the answer to the request
    // issued two edges earlier.
    q.specRead(0, 4, 8, 1);
    cycle();
    SC_CHECK(h.reg_valid[0].read());
    SC_CHECK(lanesEqual(0, [](unsigned) { return uint64_t(0x40000000); }));
    q.specRead(20, 4, 15, 2);
    q.dataRead(1, 510, false, 3);
    cycle();
    SC_CHECK(h.reg_valid[1].read());
    // Register 8 still reads the SM index after reset.
    SC_CHECK(lanesEqual(1, [](unsigned) { return uint64_t(kSmIndex); }));
    q.condRead(47, 5, 4);
    cycle();
    SC_CHECK(h.reg_valid[2].read() && h.reg_valid[3].read());
    SC_CHECK(lanesEqual(2, [](unsigned l) { return pattern(30, l); }));
    // Register 15 keeps seed 30's data, and bank 1 row 510 keeps seed 11's data from before the
    // reset.
    SC_CHECK(lanesEqual(3, [](unsigned l) { return pattern(11, l); }));
    cycle();
    SC_CHECK(h.reg_valid[4].read() && h.reg_data[4][10].read() == 1);
    cycle();
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    // The SM index reaches the bank both through its constructor and through setSMID.
    auto* bank = h.add<SM_Register_Bank>("SM_Register_Bank_module", kSmIndex);
    bank->setSMID(kSmIndex);
    h.add<SM_Register_Crossbar>("SM_Register_Crossbar_module", kSmIndex);
    // The script runs inside the driver's process, which has to capture the driver itself to call
    // script(driver).
    ScriptDriver driver("driver", h, [&driver]() { script(driver); });
    return runScript();
}
