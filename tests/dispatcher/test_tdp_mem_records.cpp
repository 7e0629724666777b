// The task dispatcher on the real memory system, kernels of a table of grids
// run back to back from a host thread: after each kernel, with the simulation
// held, the record window of bank 3 (every slot, and the bytes after the
// last slot) is read back through DRAM::access and compared byte for byte
// with the records of the workgroups that last used each slot (slots are
// reused within and across kernels). At the end the host sets the end flag
// while the simulation is held: the hold ends and the run returns.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "support/sc_check.h"
#include "tdp_mem_bench.h"

using namespace sc_core;
using namespace tdp_test;

namespace {

constexpr uint64_t WINDOW = 0x10000000;
constexpr unsigned AREA = WGINFO_SLOT_COUNT * WGINFO_SLOT_SIZE;  // the sender's slots
constexpr unsigned CHECKED = AREA + 1024;                       // and a margin after them

struct Grid {
    const char* name;
    Payload p;
    uint64_t finishAfter;
};

Payload grid(uint64_t dims, uint64_t gx, uint64_t gy, uint64_t gz, uint64_t wx, uint64_t wy, uint64_t wz,
             uint64_t kernarg, uint64_t guests) {
    Payload p;
    p.dims = dims;
    p.gx = gx;
    p.gy = gy;
    p.gz = gz;
    p.wx = wx;
    p.wy = wy;
    p.wz = wz;
    p.kernarg = kernarg;
    p.guests = guests;
    return p;
}

uint32_t groups(uint64_t g, uint64_t w) { return uint32_t(g / w + (g % w ? 1 : 0)); }

}  // namespace

int sc_main(int, char*[]) {
    MemBench b;
    b.reset();

    const Grid table[] = {
        {"1D, whole workgroups", grid(1, 5 * 64, 1, 1, 64, 1, 1, 0x20000000, 1), 30},
        {"1D, short last workgroup", grid(1, 300, 1, 1, 64, 1, 1, 0x20000100, 2), 30},
        {"2D, short edges", grid(2, 100, 70, 1, 32, 16, 1, 0x20000200, 1), 40},
        {"3D, short edges", grid(3, 40, 9, 5, 16, 4, 2, 0x20000300, 3), 25},
        // More workgroups than slots, finishing early: slots are reused.
        {"1D, 90 workgroups", grid(1, 90 * 32, 1, 1, 32, 1, 1, 0x27FFFF80, 1), 20},
    };
    const size_t kernels = sizeof table / sizeof table[0];

    // The expected contents of the checked area, kept across kernels.
    std::vector<uint8_t> image(CHECKED, 0);
    size_t offer0 = 0;
    std::vector<std::string> mismatch(kernels);
    std::vector<size_t> accepted(kernels);

    std::vector<KernelJob> jobs;
    for (size_t k = 0; k < kernels; ++k) {
        const Grid& g = table[k];
        KernelJob job;
        job.payload = g.p;
        job.setup = [&b, &offer0, &g] {
            offer0 = b.offers.size();
            for (TestSM* t : b.sm) t->finishAfter = g.finishAfter;
        };
        job.atCompletion = [&b, &offer0, &image, &mismatch, &accepted, &g, k] {
            std::vector<Offer> acc;
            for (size_t i = offer0; i < b.offers.size(); ++i)
                if (b.offers[i].accepted) acc.push_back(b.offers[i]);
            accepted[k] = acc.size();
            const Payload& p = g.p;
            const uint32_t nx = groups(p.gx, p.wx), ny = groups(p.gy, p.wy), nz = groups(p.gz, p.wz);
            // Accepted offers come in x-fastest workgroup order; a slot holds
            // the record of the last workgroup placed from it, then zeros.
            size_t i = 0;
            for (uint32_t z = 0; z < nz; ++z)
                for (uint32_t y = 0; y < ny; ++y)
                    for (uint32_t x = 0; x < nx && i < acc.size(); ++x, ++i) {
                        const uint64_t off = acc[i].base - WINDOW;
                        if (acc[i].base < WINDOW || off + WGINFO_SLOT_SIZE > AREA) continue;
                        const auto rec = expected_record(p, x, y, z);
                        for (int w = 0; w < 32; ++w)
                            for (int byte = 0; byte < 4; ++byte)
                                image[off + 4 * w + byte] = uint8_t(rec[w] >> (8 * byte));
                        std::memset(&image[off + 128], 0, 128);
                    }
            const std::vector<uint8_t> bank = b.read(WINDOW, CHECKED);
            for (unsigned a = 0; a < CHECKED; ++a)
                if (bank[a] != image[a]) {
                    mismatch[k] = "first difference at 0x" + [](unsigned v) {
                        char buf[32];
                        std::snprintf(buf, sizeof buf, "%x", v);
                        return std::string(buf);
                    }(unsigned(WINDOW) + a);
                    break;
                }
        };
        jobs.push_back(job);
    }

    const MemBench::HostResult r = b.runHost(jobs);
    const sc_time t = sc_time_stamp();
    sc_start(cycles(100));  // time goes on after the end flag

    std::cout << std::dec;
    for (size_t k = 0; k < kernels; ++k) {
        const Payload& p = table[k].p;
        std::cout << "-- " << table[k].name << std::endl;
        SC_CHECK_EQ(accepted[k], size_t(groups(p.gx, p.wx) * groups(p.gy, p.wy) * groups(p.gz, p.wz)));
        SC_CHECK_EQ(mismatch[k], std::string());
    }
    std::cout << "-- host script and shutdown while held" << std::endl;
    SC_CHECK(r.finished);
    SC_CHECK_EQ(r.errors, 0);
    SC_CHECK_EQ(r.completions, int(kernels));
    SC_CHECK_EQ(r.frozenHolds, int(kernels));
    SC_CHECK(sc_time_stamp() > t);
    SC_CHECK(b.ps->host_hold.load());  // the end flag, not a release, ended the hold
    SC_CHECK(b.bus->quiescent());
    return sc_check::finish();
}
