// The task dispatcher on eight test SMs and a scripted memory channel:
// packet intake with the pause at the take edge, workgroup enumeration and
// offers for a table of grids, the records written, request tags, record
// slot reuse, round robin across kernels, refusals and busy SMs, completion
// counting, the end-of-kernel flush, the hold after the memory side is idle,
// an empty grid, the bad-assignment diagnostic, and shutdown while held.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/sc_check.h"
#include "tdp_bench.h"

using namespace sc_core;
using namespace tdp_test;

namespace {

// Captures std::cout for the lifetime of the object.
struct Capture {
    std::ostringstream out;
    std::streambuf* old;
    Capture() : old(std::cout.rdbuf(out.rdbuf())) {}
    ~Capture() { stop(); }
    // Ends the capture and returns what was written.
    std::string stop() {
        if (old) std::cout.rdbuf(old);
        old = nullptr;
        std::cout << std::dec;  // the log prefix leaves the stream in hexadecimal
        return out.str();
    }
};

unsigned count_of(const std::string& text, const std::string& what) {
    unsigned n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

const sc_time SETTLE(31.2362505, SC_NS);

// The record slots as the dispatcher hands them out: a stack, slot 0 on top
// after reset; a finished workgroup's slot is the next one handed out.
struct SlotModel {
    std::vector<uint64_t> stack;
    SlotModel() {
        for (int n = 64; n >= 0; --n) stack.push_back(0x10000000u + 256u * n);
    }
};

// Checks the offers and record writes of one kernel run on `b` from the
// given indexes on, against the workgroups of `p` in x-fastest order.
void check_kernel(Bench& b, const Payload& p, size_t offer0, size_t write0, size_t finish0,
                  SlotModel& slots, int& lastSM, const char* name) {
    std::cout << "-- kernel " << name << std::endl;
    auto groups = [](uint64_t g, uint64_t w) { return uint32_t(g / w + (g % w ? 1 : 0)); };
    const uint32_t nx = groups(p.gx, p.wx), ny = groups(p.gy, p.wy), nz = groups(p.gz, p.wz);
    const uint32_t count = nx * ny * nz;

    std::vector<Offer> acc;
    for (size_t i = offer0; i < b.offers.size(); ++i)
        if (b.offers[i].accepted) acc.push_back(b.offers[i]);
    SC_CHECK_EQ(acc.size(), size_t(count));
    SC_CHECK_EQ(b.mem->writes.size() - write0, size_t(2 * count));
    if (acc.size() != count || b.mem->writes.size() - write0 != 2 * count) return;

    // Slot bookkeeping: completions return slots, builds take them. A build
    // happens the cycle before its first write is taken; a completion is
    // counted the cycle after the SM reports it.
    struct Ev {
        uint64_t cycle;
        bool take;
        uint64_t addr;
    };
    std::vector<Ev> ev;
    for (size_t i = finish0; i < b.finishLog.size(); ++i)
        ev.push_back({b.finishLog[i].first + 1, false, b.finishLog[i].second});
    for (size_t i = write0; i < b.mem->writes.size(); i += 2)
        ev.push_back({b.mem->writes[i].cycle - 1, true, b.mem->writes[i].addr});
    std::stable_sort(ev.begin(), ev.end(), [](const Ev& a, const Ev& c) { return a.cycle < c.cycle; });
    bool slotsOk = true;
    for (const Ev& e : ev) {
        if (e.take) {
            slotsOk = slotsOk && !slots.stack.empty() && slots.stack.back() == e.addr;
            if (!slots.stack.empty()) slots.stack.pop_back();
        } else {
            slots.stack.push_back(e.addr);
        }
    }
    SC_CHECK(slotsOk);

    bool orderOk = true, recordOk = true, rrOk = true, cadenceOk = true, fieldsOk = true;
    uint32_t i = 0;
    for (uint32_t z = 0; z < nz; ++z)
        for (uint32_t y = 0; y < ny; ++y)
            for (uint32_t x = 0; x < nx; ++x, ++i) {
                const Offer& o = acc[i];
                const auto rec = expected_record(p, x, y, z);
                orderOk = orderOk && o.x == rec[0] && o.y == rec[1] && o.z == rec[2];
                fieldsOk = fieldsOk && o.pc == p.kernel_object && o.karg == p.kernarg &&
                           o.lm == uint32_t(p.group_segment) && o.sreg == p.sreg && o.dreg == p.dreg &&
                           o.qreg == p.qreg;
                rrOk = rrOk && o.sm == (lastSM + 1) % 8;
                lastSM = o.sm;
                if (i > 0) cadenceOk = cadenceOk && o.cycle - acc[i - 1].cycle == 12;
                // The two writes of this workgroup: its record, then zeros.
                const MemWrite& w0 = b.mem->writes[write0 + 2 * i];
                const MemWrite& w1 = b.mem->writes[write0 + 2 * i + 1];
                bool ok = w0.write && w1.write && w0.addr == o.base && w1.addr == o.base + 128 &&
                          w0.tag == (2 * i) % 256 && w1.tag == (2 * i + 1) % 256 &&
                          w1.cycle == w0.cycle + 3 && o.cycle == w0.cycle + 8;
                for (int k = 0; k < 16; ++k) {
                    ok = ok && w0.mask[k] == 0xFF && w1.mask[k] == 0xFF && w1.data[k] == 0;
                    for (int byte = 0; byte < 8; ++byte) {
                        const uint32_t word = rec[2 * k + byte / 4];
                        ok = ok && uint8_t(w0.data[k] >> (8 * byte)) == uint8_t(word >> (8 * (byte % 4)));
                    }
                }
                recordOk = recordOk && ok;
            }
    SC_CHECK(orderOk);
    SC_CHECK(fieldsOk);
    SC_CHECK(recordOk);
    SC_CHECK(rrOk);
    SC_CHECK(cadenceOk);
}

}  // namespace

int sc_main(int, char*[]) {
    Bench b;
    sc_start(SC_ZERO_TIME);

    // Module tree.
    {
        std::vector<std::string> names;
        for (sc_object* c : b.tdp->get_child_objects())
            if (dynamic_cast<sc_module*>(c)) names.push_back(c->name());
        SC_CHECK(names == (std::vector<std::string>{"TDP.Packet_Sender_0", "TDP.Crossbar_Packet_SM",
                                                    "TDP.Crossbar_Packet_MEM", "TDP.TDP_Check_Unit"}));
    }

    b.reset();
    sc_start(cycles(20));
    // Idle: nothing offered, written or flushed.
    {
        bool quiet = b.offers.empty() && b.mem->writes.empty();
        for (int s = 0; s < 8; ++s)
            quiet = quiet && !b.link[s].valid.read() && b.link[s].wginfo_base.read() == 0 &&
                    !b.link[s].flush.read() && b.sm[s]->flushRise.empty();
        SC_CHECK(quiet);
        SC_CHECK_EQ(b.ps->Workgroup_cnt_limit.load(), 999);
    }

    SlotModel slots;
    int lastSM = 0;  // after reset the first offer goes to SM 1

    // First kernel: the run pauses at the take edge; grid 100 / 64 has a
    // short second workgroup; each SM answers the flush after s + 1 cycles.
    {
        for (int s = 0; s < 8; ++s) b.sm[s]->flushDelay = s + 1;
        Payload p;
        p.gx = 100;
        p.wx = 64;
        p.group_segment = 0x400;
        p.kernel_object = 0x2000;
        p.kernarg = 0x123456789ABCull;
        p.guests = 3;
        const uint64_t take = cycle_now();
        const int h0 = b.holds.load();
        Capture cap;
        b.kick(p);
        sc_start(cycles(100));
        const bool paused = sc_get_status() == SC_PAUSED;
        const sc_time pausedAt = sc_time_stamp();
        const int goAfter = b.ps->go.load(), busyAfter = b.ps->busy.load();
        const uint32_t stateAfter = b.ps->current_state;
        const int limitAfter = b.ps->Workgroup_cnt_limit.load();
        const bool done = b.runUntil([&] { return b.holds.load() > h0; }, 2000);
        const std::string out = cap.stop();
        SC_CHECK(paused);
        SC_CHECK(pausedAt == cycles(take));
        SC_CHECK_EQ(goAfter, 0);
        SC_CHECK_EQ(busyAfter, 1);
        SC_CHECK_EQ(stateAfter, 1u);
        SC_CHECK_EQ(limitAfter, 2);
        SC_CHECK(done);
        SC_CHECK_EQ(b.offers.size(), size_t(2));
        if (b.offers.size() == 2) {
            // Record built at the cycle after the take, offer 8 cycles later.
            SC_CHECK_EQ(b.mem->writes.at(0).cycle, take + 2);
            SC_CHECK_EQ(b.offers[0].cycle, take + 10);
            SC_CHECK_EQ(b.offers[0].x, 64u);
            SC_CHECK_EQ(b.offers[1].x, 36u);
            SC_CHECK_EQ(b.offers[0].base, 0x10000000ull);
            SC_CHECK_EQ(b.offers[1].base, 0x10000100ull);
        }
        check_kernel(b, p, 0, 0, 0, slots, lastSM, "100/64");
        // The record as memory holds it: the 64-bit kernel-argument address
        // high word first.
        SC_CHECK_EQ(b.mem->word32(0x10000000 + 80), 0x1234u);
        SC_CHECK_EQ(b.mem->word32(0x10000000 + 84), 0x56789ABCu);
        SC_CHECK_EQ(b.mem->word32(0x10000000 + 92), 3u);
        SC_CHECK_EQ(b.mem->word32(0x10000000 + 28), 8u);

        SC_CHECK_EQ(count_of(out, "[0] starts grid.\n"), 1u);
        SC_CHECK_EQ(count_of(out, "(u_Packet_Sender) [0] finish 1 workgroups.\n"), 1u);
        SC_CHECK_EQ(count_of(out, "(u_Packet_Sender) [0] finish 2 workgroups.\n"), 1u);
        SC_CHECK_EQ(count_of(out, "(  Packet_Sender) [SystemC] GPU finish flushing. Busy waiting...\n"), 1u);

        // Flush: raised to all eight SMs at the edge that counts the last
        // workgroup (seen by the SMs one edge later), lowered per SM at the
        // edge at which its flush_ok is seen.
        const uint64_t lastFinish = b.finishLog.back().first;
        bool flushOk = true;
        for (int s = 0; s < 8; ++s) {
            const TestSM& t = *b.sm[s];
            flushOk = flushOk && t.flushRise.size() == 1 && t.flushFall.size() == 1 &&
                      t.flushOk.size() == 1 && t.flushRise[0] == lastFinish + 2 &&
                      t.flushOk[0] == t.flushRise[0] + s + 1 && t.flushFall[0] == t.flushOk[0] + 2;
        }
        SC_CHECK(flushOk);
        // The hold begins the settle time after the last flush_ok is latched.
        SC_CHECK_EQ(b.holdStart.size(), size_t(1));
        if (!b.holdStart.empty() && !b.sm[7]->flushOk.empty())
            SC_CHECK(b.holdStart.back() == cycles(b.sm[7]->flushOk[0] + 1) + SETTLE);
        SC_CHECK(b.frozenDuringHold.load());
        SC_CHECK_EQ(b.ps->busy.load(), 0);
        SC_CHECK_EQ(b.ps->max_num_wg_in_SM.load(), 0u);
        SC_CHECK_EQ(b.mem->missed, 0u);
    }

    // A table of grids, back to back: order, sizes, records, tags (restart
    // per kernel, wrap after 255), round robin continuing across kernels,
    // 12-cycle cadence, slot reuse.
    {
        struct GridCase {
            const char* name;
            Payload p;
            uint64_t finishAfter;
        };
        auto mk = [](uint64_t gx, uint64_t gy, uint64_t gz, uint64_t wx, uint64_t wy, uint64_t wz) {
            Payload p;
            p.gx = gx, p.gy = gy, p.gz = gz, p.wx = wx, p.wy = wy, p.wz = wz;
            p.dims = gz > 1 ? 3 : gy > 1 ? 2 : 1;
            p.sreg = 12, p.dreg = 6, p.kernel_object = 0x3000, p.group_segment = 256;
            return p;
        };
        const GridCase table[] = {
            {"8x8x1 / 4x4x1", mk(8, 8, 1, 4, 4, 1), 30},
            {"128 / 64 exact", mk(128, 1, 1, 64, 1, 1), 30},
            {"5x3x2 / 2x2x1", mk(5, 3, 2, 2, 2, 1), 5},
            {"7x5x3 / 4x2x2", mk(7, 5, 3, 4, 2, 2), 30},
            {"one workgroup", mk(1, 1, 1, 1, 1, 1), 30},
            {"130 workgroups", mk(130 * 32, 1, 1, 32, 1, 1), 30},
        };
        for (const GridCase& c : table) {
            for (int s = 0; s < 8; ++s) b.sm[s]->finishAfter = c.finishAfter;
            const size_t o0 = b.offers.size(), w0 = b.mem->writes.size(), f0 = b.finishLog.size();
            Capture cap;
            const bool done = b.runKernel(c.p);
            const std::string out = cap.stop();
            SC_CHECK(done);
            check_kernel(b, c.p, o0, w0, f0, slots, lastSM, c.name);
            SC_CHECK_EQ(count_of(out, "[0] starts grid.\n"), 1u);
        }
        // 8x8 / 4x4: (0,0), (1,0), (0,1), (1,1) were offered in that order;
        // check_kernel compared each offer's record ids.
        SC_CHECK(b.frozenDuringHold.load());
        SC_CHECK_EQ(b.mem->missed, 0u);
    }

    // A refused offer, then a busy SM: offers go out 3 cycles apart and the
    // busy SM never sees one.
    {
        for (int s = 0; s < 8; ++s) b.sm[s]->finishAfter = 30;
        const int a = (lastSM + 1) % 8, busySM = (a + 1) % 8;
        b.sm[a]->refuse = {true};
        const uint64_t now = cycle_now();
        b.sm[busySM]->forcedBusyFrom = now;
        b.sm[busySM]->forcedBusyUntil = now + 40;
        const size_t o0 = b.offers.size();
        Payload p;
        p.gx = 4 * 64;
        SC_CHECK(b.runKernel(p));
        SC_CHECK(b.offers.size() - o0 == 5);
        if (b.offers.size() - o0 == 5) {
            const Offer& r = b.offers[o0];
            const Offer& n = b.offers[o0 + 1];
            SC_CHECK(r.sm == a && !r.accepted);
            SC_CHECK(n.sm == (a + 2) % 8 && n.accepted);
            SC_CHECK_EQ(n.cycle - r.cycle, 6u);
            lastSM = b.offers.back().sm;
        }
        SC_CHECK_EQ(b.sm[busySM]->validWhileBusy, 0u);
        b.sm[busySM]->forcedBusyUntil = 0;
    }

    // Two SMs report finished workgroups at the same edge: both counted in
    // order in one activation; the flush rises at the next edge.
    {
        const int s0 = (lastSM + 1) % 8, s1 = (lastSM + 2) % 8;
        b.sm[s0]->finishAfter = 42;
        b.sm[s1]->finishAfter = 30;
        Payload p;
        p.gx = 2 * 64;
        const size_t f0 = b.finishLog.size();
        Capture cap;
        const bool done = b.runKernel(p);
        const std::string out = cap.stop();
        SC_CHECK(done);
        SC_CHECK(b.finishLog.size() - f0 == 2 && b.finishLog[f0].first == b.finishLog[f0 + 1].first);
        const size_t l1 = out.find("[0] finish 1 workgroups.\n"), l2 = out.find("[0] finish 2 workgroups.\n");
        SC_CHECK(l1 != std::string::npos && l2 != std::string::npos && l1 < l2);
        // Both lines carry the same time prefix.
        if (l1 != std::string::npos && l2 != std::string::npos) {
            const size_t p1 = out.rfind('\n', l1), p2 = out.rfind('\n', l2);
            const std::string t1 = out.substr(p1 == std::string::npos ? 0 : p1 + 1, 17);
            SC_CHECK_EQ(out.substr(p2 + 1, 17), t1);
        }
        SC_CHECK_EQ(b.sm[0]->flushRise.back(), b.finishLog.back().first + 2);
        lastSM = s1;
        b.sm[s0]->finishAfter = b.sm[s1]->finishAfter = 30;
    }

    // The hold waits for the memory side to be idle.
    {
        Payload p;
        p.gx = 64;
        const uint64_t now = cycle_now();
        b.memBusyUntil = now + 200;
        const size_t asked0 = b.quiescentAsked.size();
        SC_CHECK(b.runKernel(p));
        SC_CHECK(b.holdStart.back() == cycles(now + 200));
        SC_CHECK(b.quiescentAsked.size() - asked0 > 1);
        SC_CHECK(b.quiescentAsked[asked0] < now + 200);
        b.memBusyUntil = 0;
        lastSM = (lastSM + 1) % 8;
    }

    // An empty grid: nothing offered or written; the kernel still flushes
    // and ends.
    {
        Payload p;
        p.gx = 0;
        const size_t o0 = b.offers.size(), w0 = b.mem->writes.size();
        const size_t r0 = b.sm[3]->flushRise.size();
        SC_CHECK(b.runKernel(p, 500));
        SC_CHECK_EQ(b.offers.size(), o0);
        SC_CHECK_EQ(b.mem->writes.size(), w0);
        SC_CHECK_EQ(b.sm[3]->flushRise.size(), r0 + 1);
        Payload z;
        z.wy = 0;
        SC_CHECK(b.runKernel(z, 500));
        SC_CHECK_EQ(b.offers.size(), o0);
    }

    // A packet given while the sender is busy: one diagnostic line per cycle.
    {
        Payload p;
        p.gx = 3 * 64;
        const int h0 = b.holds.load();
        b.kick(p);
        sc_start(cycles(5));  // paused at the take
        sc_start(cycles(5));
        {
            Capture cap;
            b.ps->go.store(1);
            sc_start(cycles(3));
            b.ps->go.store(0);
            SC_CHECK_EQ(count_of(cap.stop(),
                                 "\nError: Bad Packet Assignment. The AQL Packet Sender is busy, "
                                 "don't assign new packet to it.\n"),
                        3u);
        }
        SC_CHECK(b.runUntil([&] { return b.holds.load() > h0; }, 2000));
    }

    // Shutdown while held: with the end flag set the hold ends by itself and
    // time goes on, host_hold still set.
    {
        std::atomic<bool> endFlag{false};
        b.tdp->setEndFlag(&endFlag);
        b.releaserOn.store(false);
        endFlag.store(true);
        Payload p;
        p.gx = 64;
        b.kick(p);
        const bool held = b.runUntil([&] { return b.ps->kernel_finished.load(); }, 2000);
        SC_CHECK(held);
        const sc_time t = sc_time_stamp();
        sc_start(cycles(10));
        SC_CHECK(sc_time_stamp() > t);
        SC_CHECK(b.ps->host_hold.load());
        b.tdp->setEndFlag(nullptr);
    }

    std::cout << std::dec;
    return sc_check::finish();
}
