// Eight SMs on one clock and reset: they elaborate side by side, every SM
// holds the same eighteen block names, the SM index reaches every block, and
// the eight run 10,000 cycles without a SystemC error or warning.
#include <string>
#include <vector>

#include <systemc>

#include "sm/SM_Edge_Signals.h"
#include "sm/SM_Top_Module.h"
#include "support/sc_check.h"

using namespace sc_core;

int sc_main(int, char*[]) {
    sc_clock clk("clk", 0.833, SC_NS, 0.5, 0, SC_NS, true);
    sc_signal<bool> rst("rst");
    SM_Edge_Signals* edges[8];
    SM_Top_Module* sms[8];
    for (int s = 0; s < 8; ++s) {
        sms[s] = new SM_Top_Module(("u_SM" + std::to_string(s)).c_str());
        sms[s]->clk(clk);
        sms[s]->rst(rst);
        edges[s] = new SM_Edge_Signals(("edge" + std::to_string(s)).c_str());
        edges[s]->bindTo(*sms[s]);
        sms[s]->setSMIndex(s);
    }
    sc_start(SC_ZERO_TIME);

    std::vector<std::string> names0;
    for (int s = 0; s < 8; ++s) {
        std::vector<std::string> names;
        for (sc_object* child : sms[s]->get_child_objects())
            if (dynamic_cast<sc_module*>(child)) names.push_back(child->basename());
        if (s == 0) names0 = names;
        SC_CHECK(names.size() == 18 && names == names0);
        SC_CHECK_EQ(std::string(sms[s]->name()), "u_SM" + std::to_string(s));
        SC_CHECK_EQ(sms[s]->u_SM_Workgroup_Initializer->SM_ID, unsigned(s));
        SC_CHECK_EQ(sms[s]->u_SM_Register_Crossbar->SM_ID, unsigned(s));
        SC_CHECK_EQ(sms[s]->u_SM_Write_Back_Unit->SM_ID, unsigned(s));
    }

    rst.write(true);
    sc_start(sc_time(0.833 * 2, SC_NS));
    rst.write(false);
    sc_start(sc_time(0.833 * 10000, SC_NS));
    SC_CHECK(sc_time_stamp() == sc_time(0.833 * 10002, SC_NS));
    return sc_check::finish();
}
