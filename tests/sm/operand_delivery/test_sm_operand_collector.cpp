// Operand collector alone, with the crossbar's answers scripted: values that
// arrive for entries not collecting are discarded with their message, an
// instruction issued into an occupied entry is dropped with its message
// while the pointer stays, and one warp's loads and stores are offered in
// program order.
#include <cstdint>
#include <iostream>
#include <sstream>

#include "opdeliv_tb.h"
#include "sm/operand_delivery/SM_Operand_Collect_Unit.h"

namespace {

// Copies standard output into a string while alive (and still prints it).
class Capture : public std::streambuf {
public:
    Capture() : old_(std::cout.rdbuf(this)) {}
    ~Capture() override { std::cout.rdbuf(old_); }
    const std::string& text() const { return text_; }

protected:
    int overflow(int ch) override {
        if (ch != EOF) text_.push_back(char(ch));
        return old_->sputc(char(ch));
    }
    int sync() override { return old_->pubsync(); }

private:
    std::string text_;
    std::streambuf* old_;
};

void answer(SM_Block_Harness& h, unsigned e, uint64_t v) {
    h.reg_valid[e].write(true);
    for (unsigned l = 0; l < 32; ++l) h.reg_data[e][l].write(v + l);
}

void script(ScriptDriver& d) {
    OpBench b(d);
    SM_Block_Harness& h = b.h;
    b.reset();
    auto quiet = [&]() {
        for (unsigned e = 0; e < 10; ++e) h.reg_valid[e].write(false);
    };

    section("values for empty or ready entries are discarded");
    {
        Capture c;
        answer(h, 2, 100);  // EXE entry 2: empty
        b.cycle();
        quiet();
        Inst in;
        in.src[0] = imm(7);
        b.issue(in);  // entry 0, ready at once
        b.cycle();
        answer(h, 0, 200);  // for the ready entry
        b.cycle();
        quiet();
        b.cycle();
        SC_CHECK(c.text().find(" [ERROR] (OCU3): reg return but EXEEntry[2] is not valid.") !=
                 std::string::npos);
        SC_CHECK(c.text().find(" [ERROR] (OCU3): reg return but EXEEntry[0] is not valid.") !=
                 std::string::npos);
    }
    SC_CHECK(h.OC_entryReady[0].read());
    h.WD_EXEvalid.write(true);  // dispatch entry 0
    b.cycle();
    h.WD_EXEvalid.write(false);
    b.cycle();
    bool ok = true;
    for (unsigned l = 0; l < 32; ++l) ok &= h.OC_EXE_srcData[0][l].read() == 7;
    SC_CHECK(ok);  // the discarded value changed nothing

    section("an instruction for an occupied entry is dropped; the pointer stays");
    {
        Capture c;
        Inst in;
        in.isMem = true;
        in.warp = 9;
        in.src[0] = reg(isa::Dreg, 1);
        b.issue(in);  // LSU entry 0, collecting
        b.cycle();
        for (unsigned j = 1; j < 6; ++j) {
            b.issue(in);
            b.cycle();
        }
        in.warp = 11;
        b.issue(in);  // pointer back at entry 0: occupied
        b.cycle();
        SC_CHECK(c.text().find(" [ERROR] (OCU3): can't find empty entry, warp: 11, type: 1") !=
                 std::string::npos);
        SC_CHECK_EQ(h.OC_entryWarp[4].read().to_uint(), 9u);
        // The first value for LSU entry 0 completes it; it is dispatched
        // and the next instruction takes entry 0 again.
        answer(h, 4, 500);
        b.cycle();
        quiet();
        SC_CHECK(h.OC_entryReady[4].read());
        h.WD_LSUvalid.write(true);
        h.WD_LSUentry.write(0);
        b.cycle();
        SC_CHECK(h.OC_LSU_valid.read());
        SC_CHECK_EQ(h.OC_LSU_srcData[0][3].read().to_uint64(), 503ull);
        SC_CHECK_EQ(h.OC_LSU_warp.read().to_uint(), 9u);
        h.WD_LSUvalid.write(false);
        b.issue(in);
        b.cycle();
        SC_CHECK_EQ(h.OC_entryWarp[4].read().to_uint(), 11u);
        SC_CHECK(!h.OC_entryReady[4].read());
        SC_CHECK(c.text().find("can't find empty entry, warp: 11, type: 1", c.text().find("type: 1") + 1) ==
                 std::string::npos);
    }

    section("a warp's loads and stores are offered oldest first; other warps' are not held");
    {
        // Warp 5's younger memory instruction gathers its registers first;
        // warps 7 and 9 have one entry each, issued before and between.
        // Four entries a case, so the second case's pair straddles the
        // ring's wrap (older in entry 5, younger in entry 1).
        struct OrderCase {
            const char* name;
            unsigned olderOp, olderRegs, youngerOp, youngerRegs;
        };
        const OrderCase cases[] = {
            {"store then load", isa::OP_ST, 2, isa::OP_LD, 1},
            {"load then store", isa::OP_LD, 1, isa::OP_ST, 2},
            {"two loads on different channels", isa::OP_LD, 1, isa::OP_LD, 1},
        };
        b.reset();
        unsigned next = 0;  // the ring's allocation pointer
        for (const OrderCase& oc : cases) {
            section(oc.name);
            const unsigned other1 = next, older = (next + 1) % 6, other2 = (next + 2) % 6,
                           younger = (next + 3) % 6;
            next = (next + 4) % 6;
            auto mem = [](unsigned warp, unsigned op, unsigned regs, uint64_t pc) {
                Inst in;
                in.isMem = true;
                in.warp = warp;
                in.opcode = op;
                in.PC = pc;
                for (unsigned k = 0; k < regs; ++k) in.src[k] = reg(isa::Sreg, 3 + k);
                return in;
            };
            b.issue(mem(7, isa::OP_LD, 1, 0x100));
            b.cycle();
            b.issue(mem(5, oc.olderOp, oc.olderRegs, 0x200));
            b.cycle();
            b.issue(mem(9, isa::OP_LD, 1, 0x300));
            b.cycle();
            b.issue(mem(5, oc.youngerOp, oc.youngerRegs, 0x208));
            b.cycle();
            for (unsigned r = 0; r < oc.youngerRegs; ++r) {
                answer(h, 4 + younger, 40 + r);
                if (r == 0) answer(h, 4 + other1, 10), answer(h, 4 + other2, 20);
                b.cycle();
                quiet();
            }
            for (int i = 0; i < 3; ++i, b.cycle()) {
                SC_CHECK(!h.OC_entryReady[4 + younger].read());
                SC_CHECK(!h.OC_entryReady[4 + older].read());
                SC_CHECK(h.OC_entryReady[4 + other1].read());
                SC_CHECK(h.OC_entryReady[4 + other2].read());
            }
            auto dispatch = [&](unsigned j) {
                h.WD_LSUvalid.write(true);
                h.WD_LSUentry.write(j);
                b.cycle();
                h.WD_LSUvalid.write(false);
            };
            dispatch(other1);
            SC_CHECK(h.OC_LSU_valid.read());
            SC_CHECK_EQ(h.OC_LSU_warp.read().to_uint(), 7u);
            SC_CHECK(!h.OC_entryReady[4 + younger].read());
            for (unsigned r = 0; r < oc.olderRegs; ++r) {
                answer(h, 4 + older, 30 + r);
                b.cycle();
                quiet();
            }
            // Ready now, but still in the collector: the younger waits.
            SC_CHECK(h.OC_entryReady[4 + older].read());
            SC_CHECK(!h.OC_entryReady[4 + younger].read());
            dispatch(older);
            SC_CHECK_EQ(h.OC_LSU_PC.read().to_uint64(), 0x200ull);
            SC_CHECK_EQ(h.OC_LSU_opcode.read().to_uint(), oc.olderOp);
            SC_CHECK(h.OC_entryReady[4 + younger].read());  // from the edge the older left
            dispatch(younger);
            SC_CHECK_EQ(h.OC_LSU_PC.read().to_uint64(), 0x208ull);
            SC_CHECK_EQ(h.OC_LSU_srcData[0][5].read().to_uint64(), 45ull);
            dispatch(other2);
            SC_CHECK_EQ(h.OC_LSU_warp.read().to_uint(), 9u);
            b.cycle();
            for (unsigned e = 4; e < 10; ++e) SC_CHECK(!h.OC_entryReady[e].read());
        }
    }
}

}  // namespace

int sc_main(int, char*[]) {
    SM_Block_Harness h("h");
    h.add<SM_Operand_Collect_Unit>("SM_Operand_Collect_Unit_module", 3);
    ScriptDriver driver("driver", h, [&driver]() { script(driver); });
    return runScript();
}
