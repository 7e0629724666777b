// One SM built and bound to a testbench edge, checked by walking the object
// hierarchy: every block port element is bound to the SM wire of the same
// name and index (or through the SM's edge port of that name), every wire
// has exactly one writer, every edge port reaches the right number of
// blocks, and each block declares the number of inputs and outputs the
// design gives it. Then the SM runs 10,000 cycles.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <systemc>

#include "sm/SM_Edge_Signals.h"
#include "sm/SM_Top_Module.h"
#include "support/sc_check.h"

using namespace sc_core;

namespace {

// Block, instance name, port declarations in / out (an array counts once,
// clk and rst included) as the design lists them, in construction order.
struct BlockSpec {
    const char* instance;
    unsigned in;
    unsigned out;
};
const BlockSpec kBlocks[] = {
    {"SM_Workgroup_Initializer_module", 15, 19}, {"SM_Instruction_Fetch_Unit_module", 20, 6},
    {"SM_Instruction_Cache_module", 6, 7},       {"SM_Instruction_Decoder_module", 6, 21},
    {"SM_Instruction_Buffer_module", 33, 26},    {"SM_Dependency_Check_Unit_module", 27, 1},
    {"SM_Warp_Scheduler_module", 15, 2},         {"SM_Operand_Collect_Unit_module", 29, 30},
    {"SM_Register_Arbitrator_module", 24, 25},   {"SM_Register_Bank_module", 24, 9},
    {"SM_Register_Crossbar_module", 9, 2},       {"SM_SIMT_Stack_module", 18, 5},
    {"SM_Warp_Dispatcher_module", 6, 8},         {"SM_Execution_Unit_module", 22, 16},
    {"SM_Load_Store_Unit_module", 33, 30},       {"SM_Local_Memory_module", 9, 4},
    {"SM_Data_Cache_module", 14, 13},            {"SM_Write_Back_Unit_module", 23, 17},
};

std::string baseOf(const std::string& name) { return name.substr(0, name.find('[')); }

const sc_object* boundTo(sc_port_base* port) {
    return dynamic_cast<const sc_object*>(port->get_interface());
}

struct Top {
    sc_clock clk{"clk", 0.833, SC_NS, 0.5, 0, SC_NS, true};
    sc_signal<bool> rst{"rst"};
    SM_Edge_Signals edge{"edge"};
    SM_Top_Module* sm;

    Top() {
        sm = new SM_Top_Module("u_SM0");
        sm->clk(clk);
        sm->rst(rst);
        edge.bindTo(*sm);
    }
};

void checkStructure(SM_Top_Module& sm) {
    // The SM's own children: edge ports, wires, blocks.
    std::map<std::string, sc_port_base*> edgePorts;  // element name -> SM edge port
    std::set<const sc_object*> wires;
    std::set<std::string> wireBases;
    std::vector<sc_module*> blocks;
    for (sc_object* child : sm.get_child_objects()) {
        if (auto* port = dynamic_cast<sc_port_base*>(child)) {
            edgePorts[port->basename()] = port;
        } else if (auto* mod = dynamic_cast<sc_module*>(child)) {
            blocks.push_back(mod);
        } else if (dynamic_cast<sc_interface*>(child)) {
            wires.insert(child);
            wireBases.insert(baseOf(child->basename()));
        }
    }
    std::set<std::string> edgeBases;
    for (auto& e : edgePorts) edgeBases.insert(baseOf(e.first));
    SC_CHECK_EQ(edgeBases.size(), 44u);
    SC_CHECK_EQ(wireBases.size(), 221u);
    SC_CHECK_EQ(wires.size(), 2805u);

    // Blocks in construction order with their instance names.
    SC_CHECK_EQ(blocks.size(), 18u);
    for (size_t i = 0; i < blocks.size() && i < 18; ++i)
        SC_CHECK_EQ(std::string(blocks[i]->basename()), std::string(kBlocks[i].instance));

    std::map<const sc_object*, unsigned> writers, readers;  // per wire or edge signal
    unsigned elements = 0;
    for (size_t b = 0; b < blocks.size() && b < 18; ++b) {
        sc_module* block = blocks[b];
        std::set<std::string> ins, outs;
        bool seenOutput = false;
        bool orderOk = true;
        std::vector<std::string> order;
        for (sc_object* child : block->get_child_objects()) {
            auto* port = dynamic_cast<sc_port_base*>(child);
            if (!port) continue;
            ++elements;
            std::string kind = port->kind();
            bool isOut = kind == "sc_out";
            SC_CHECK(isOut || kind == "sc_in");
            std::string base = baseOf(port->basename());
            if (order.empty() || order.back() != base) order.push_back(base);
            if (isOut) {
                outs.insert(base);
                seenOutput = true;
            } else {
                ins.insert(base);
                if (seenOutput) orderOk = false;
            }
            const sc_object* target = boundTo(port);
            if (!SC_CHECK(target != nullptr)) continue;
            auto edge = edgePorts.find(port->basename());
            if (edge != edgePorts.end()) {
                // Bound through the SM's edge port of the same name: both
                // resolve to the same outside signal, in the same direction.
                SC_CHECK(boundTo(edge->second) == target);
                SC_CHECK_EQ(std::string(edge->second->kind()), kind);
            } else {
                bool ok = wires.count(target) && std::string(target->basename()) == port->basename();
                if (!SC_CHECK(ok)) std::cout << "  port " << port->name() << " -> " << target->name() << "\n";
            }
            (isOut ? writers : readers)[target]++;
        }
        SC_CHECK(orderOk);
        SC_CHECK_EQ(ins.size(), kBlocks[b].in);
        SC_CHECK_EQ(outs.size(), kBlocks[b].out);
        bool clocked = std::string(kBlocks[b].instance) != "SM_Register_Crossbar_module";
        if (clocked) {
            SC_CHECK(order.size() >= 2 && order[0] == "clk" && order[1] == "rst");
        } else {
            SC_CHECK(!ins.count("clk") && !ins.count("rst"));
        }
    }
    SC_CHECK_EQ(elements, 6039u);

    // Every wire element: one writer, at least one reader.
    for (const sc_object* w : wires) {
        if (!SC_CHECK(writers[w] == 1 && readers[w] >= 1))
            std::cout << "  wire " << w->name() << ": " << writers[w] << " writers, " << readers[w]
                      << " readers\n";
    }
    // Every edge port element: an input reaches exactly one block input
    // (clk and rst seventeen), an output comes from exactly one block output.
    for (auto& e : edgePorts) {
        const sc_object* target = boundTo(e.second);
        bool isOut = std::string(e.second->kind()) == "sc_out";
        std::string base = baseOf(e.first);
        unsigned expected = (base == "clk" || base == "rst") ? 17 : 1;
        unsigned got = isOut ? writers[target] : readers[target];
        if (got != expected) std::cout << "  edge port " << e.first << "\n";
        SC_CHECK_EQ(got, expected);
    }
}

}  // namespace

int sc_main(int, char*[]) {
    Top top;
    sc_start(SC_ZERO_TIME);  // completes elaboration and binding
    checkStructure(*top.sm);

    // Two cycles of reset, then 10,000 cycles.
    top.rst.write(true);
    sc_start(sc_time(0.833 * 2, SC_NS));
    top.rst.write(false);
    sc_start(sc_time(0.833 * 10000, SC_NS));
    SC_CHECK(top.edge.wg_reqByteEn[5].read() == 0 && top.edge.wg_reqData[15].read() == 0);
    SC_CHECK(sc_time_stamp() == sc_time(0.833 * 10002, SC_NS));
    return sc_check::finish();
}
