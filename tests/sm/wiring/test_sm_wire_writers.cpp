// Every SM wire element has one writing process for the whole run, as an
// sc_signal has: a second process writing it is reported, however the two
// write it (the element alone, or the whole lane row or flag row at once).
// Two writer processes take turns through a script on the wires of an SM
// wire set; after each step the test counts the reports it raised.
#include <functional>
#include <string>
#include <vector>

#include <systemc>

#include "support/SM_Block_Harness.h"
#include "support/sc_check.h"

using namespace sc_core;

namespace {

struct Step {
    const char* what;
    unsigned writer;  // 0 or 1
    std::function<void(SM_Block_Harness&)> write;
    unsigned reports;  // second-writer reports the write raises
};

unsigned reportsSoFar() { return sc_report_handler::get_count(SC_ID_MORE_THAN_ONE_SIGNAL_DRIVER_); }

// Two processes; step k runs at k ns in the process it names.
struct Writers : sc_module {
    SM_Block_Harness& h;
    const std::vector<Step>& steps;
    SC_HAS_PROCESS(Writers);
    Writers(sc_module_name name, SM_Block_Harness& harness, const std::vector<Step>& script)
        : sc_module(name), h(harness), steps(script) {
        SC_THREAD(writer0);
        SC_THREAD(writer1);
    }
    void writer0() { run(0); }
    void writer1() { run(1); }
    void run(unsigned self) {
        for (size_t k = 0; k < steps.size(); ++k) {
            const Step& s = steps[k];
            if (s.writer != self) continue;
            wait(sc_time(double(k + 1), SC_NS) - sc_time_stamp());
            const unsigned before = reportsSoFar();
            s.write(h);
            const unsigned raised = reportsSoFar() - before;
            if (!SC_CHECK(raised == s.reports))
                std::cout << "  " << s.what << ": " << raised << " reports, expected " << s.reports << std::endl;
        }
        // A writer lives on, as the SM's processes do: a report names it.
        wait();
    }
};

}  // namespace

int sc_main(int, char*[]) {
    // Reported and counted, not thrown: the script goes on.
    sc_report_handler::set_actions(SC_ID_MORE_THAN_ONE_SIGNAL_DRIVER_, SC_DISPLAY);

    SM_Block_Harness h("h");
    const std::vector<Step> steps = {
        // A plain wire.
        {"IS_PC by writer 0", 0, [](SM_Block_Harness& w) { w.IS_PC.write(1); }, 0},
        {"IS_PC again by writer 0", 0, [](SM_Block_Harness& w) { w.IS_PC.write(2); }, 0},
        {"IS_PC by writer 1", 1, [](SM_Block_Harness& w) { w.IS_PC.write(3); }, 1},
        // A lane: element by element, then the whole row.
        {"WB_data[5] by writer 0", 0, [](SM_Block_Harness& w) { w.WB_data[5].write(7); }, 0},
        {"WB_data[5] by writer 1", 1, [](SM_Block_Harness& w) { w.WB_data[5].write(8); }, 1},
        {"WB_data row filled by writer 0 (lane 5 is writer 1's)", 0,
         [](SM_Block_Harness& w) { w.WB_data[0].row().fill(9); }, 1},
        {"WB_data row filled again by writer 0", 0, [](SM_Block_Harness& w) { w.WB_data[0].row().fill(10); }, 0},
        {"WB_data[3] by writer 1 after writer 0's row", 1, [](SM_Block_Harness& w) { w.WB_data[3].write(11); }, 1},
        {"WB_data row filled by writer 0 after writer 1's lane", 0,
         [](SM_Block_Harness& w) { w.WB_data[0].row().fill(12); }, 1},
        // A flag: element by element, then the whole row.
        {"warp_valid[7] by writer 1", 1, [](SM_Block_Harness& w) { w.warp_valid[7].write(true); }, 0},
        {"warp_valid[7] by writer 0", 0, [](SM_Block_Harness& w) { w.warp_valid[7].write(false); }, 1},
        {"warp_valid row by writer 1 (flag 7 is writer 0's)", 1,
         [](SM_Block_Harness& w) { w.warp_valid[0].row().writeMask(0xF0); }, 1},
        {"warp_valid row again by writer 1", 1, [](SM_Block_Harness& w) { w.warp_valid[0].row().writeMask(0x0F); }, 0},
        {"warp_valid[40] by writer 0 after writer 1's row", 0,
         [](SM_Block_Harness& w) { w.warp_valid[40].write(true); }, 1},
        {"warp_valid row by writer 1 after writer 0's flag", 1,
         [](SM_Block_Harness& w) { w.warp_valid[0].row().writeMask(0); }, 1},
    };
    Writers writers("writers", h, steps);
    sc_start(sc_time(double(steps.size() + 2), SC_NS));

    unsigned expected = 0;
    for (const Step& s : steps) expected += s.reports;
    SC_CHECK(reportsSoFar() == expected);
    // Nothing else may have gone wrong.
    SC_CHECK(sc_report_handler::get_count(SC_ERROR) == int(expected));
    SC_CHECK(sc_report_handler::get_count(SC_WARNING) == 0 && sc_report_handler::get_count(SC_FATAL) == 0);
    std::cout << sc_check::counts().passed << " passed, " << sc_check::counts().failed << " failed" << std::endl;
    return sc_check::counts().failed == 0 ? 0 : 1;
}
