// The GPU top module: its hierarchy, the SM index in every block, the link
// wiring checked by walking the bound ports (an SM's edge port, the
// dispatcher's port and the wrapper pin of one link field are one signal),
// the construction line, and the dispatcher's waveform registration.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <systemc>

#include "gpu/GPU.h"
#include "gpu/Helper_trace.h"
#include "support/sc_check.h"

using namespace sc_core;

namespace {

// The interface a port is bound to. Two ports bound to the same signal return the same pointer,
// and every link check below compares ports this way.
const sc_interface* boundTo(sc_port_base& port) { return port.get_interface(); }

// The SM's edge ports, by name ("inst_respData[1]").
std::map<std::string, sc_port_base*> edgePorts(SM_Top_Module* sm) {
    std::map<std::string, sc_port_base*> ports;
    // Only the SM's direct children are scanned, keyed by basename, so each element of a port
    // array gets its own entry next to its siblings.
    for (sc_object* child : sm->get_child_objects())
        if (auto* port = dynamic_cast<sc_port_base*>(child)) ports[port->basename()] = port;
    return ports;
}

// A wrapper pin's name as the SM link names it: "reqData_3" on the data
// cache's wrapper is "mem_reqData[3]".
std::string linkName(const std::string& prefix, std::string pin) {
    std::smatch m;
    // A name ending in _digits that does not start with "req" or "resp" keeps its underscore and
    // is only prefixed: "x_2" under "wg_" gives "wg_x_2". A name with no digit suffix, such as
    // "reqValid", is also only prefixed.
    if (std::regex_match(pin, m, std::regex("(\\w+)_(\\d+)")) && pin.rfind("req", 0) != 0 &&
        pin.rfind("resp", 0) != 0)
        return prefix + pin;
    // regex_match must consume the whole pin, so the lazy group ends at the underscore before the
    // trailing digits: "respData_2" under "inst_" gives "inst_respData[2]".
    if (std::regex_match(pin, m, std::regex("(\\w+?)_(\\d+)"))) return prefix + m[1].str() + "[" + m[2].str() + "]";
    return prefix + pin;
}

std::vector<sc_port_base*> pinsOf(sc_module* wrapper) {
    std::vector<sc_port_base*> pins;
    for (sc_object* child : wrapper->get_child_objects()) {
        std::string kind = child->kind();
        // Pins are recognised by kind string, so only sc_in and sc_out are collected; other ports
        // and signals are passed over.
        if (kind == "sc_in" || kind == "sc_out") pins.push_back(dynamic_cast<sc_port_base*>(child));
        // sc_vector members hold their pins one level down.
        if (std::string(child->kind()) == "sc_vector")
            for (sc_object* element : child->get_child_objects())
                if (std::string(element->kind()) == "sc_in" || std::string(element->kind()) == "sc_out")
                    pins.push_back(dynamic_cast<sc_port_base*>(element));
    }
    return pins;
}

// Checks each SM's link from the dispatcher's side and from the three wrappers' side, then checks
// the dispatcher's own memory channel. Each failed check prints the SM and field, so a miswired
// element can be found.
void checkLinks(GPU& gpu) {
    for (int s = 0; s < GPU::SM_NUM; ++s) {
        auto edge = edgePorts(gpu.u_SM[s]);
        SC_CHECK_EQ(edge.size(), 135u);  // the 44 edge ports, element by element

        // The dispatcher's side of the link.
        struct task_dispatch::port_TDP_SM& tdp = gpu.u_TDP->port_TDP_SM[s];
        const std::pair<const char*, sc_port_base*> tdpPorts[] = {
            {"valid", &tdp.valid},
            {"wginfo_base", &tdp.wginfo_base},
            {"cwgSize_x", &tdp.cwgSize_x},
            {"cwgSize_y", &tdp.cwgSize_y},
            {"cwgSize_z", &tdp.cwgSize_z},
            {"grid_initPC", &tdp.grid_initPC},
            {"grid_kernarg_addr", &tdp.grid_kernarg_addr},
            {"LM_required", &tdp.LM_required},
            {"Sreg_num", &tdp.Sreg_num},
            {"Dreg_num", &tdp.Dreg_num},
            {"Qreg_num", &tdp.Qreg_num},
            {"flush", &tdp.flush},
            {"flush_ok", &tdp.flush_ok},
            {"WG_finish_o", &tdp.WG_finish_o},
            {"wginfo_base_o", &tdp.wginfo_base_o},
            {"SM_dispatch_fail", &tdp.SM_dispatch_fail},
            {"SM_busy", &tdp.SM_busy},
        };
        for (auto& [name, port] : tdpPorts) {
            // The name is counted before operator[] is used, so a missing name never inserts a
            // null entry that would then be dereferenced. The non-null test stops two unbound
            // ports from matching as equal.
            bool ok = edge.count(name) && boundTo(*edge[name]) == boundTo(*port) && boundTo(*port) != nullptr;
            if (!SC_CHECK(ok)) std::cout << "  SM " << s << " dispatcher field " << name << "\n";
        }

        // The three memory channels: every wrapper pin meets the SM edge
        // port of the same link name (the instruction wrapper's respLast and
        // busy reach no SM port, only their link signals).
        struct Channel {
            sc_module* wrapper;
            const char* prefix;
        };
        const Channel channels[] = {{gpu.u_TLM_BUS->gpu_wrapper[s], "inst_"},
                                    {gpu.u_TLM_BUS->gpu_dcacheside_wrapper[s], "mem_"},
                                    {gpu.u_TLM_BUS->gpu_wg_infoside_wrapper[s], "wg_"}};
        unsigned pinsSeen = 0;
        for (const Channel& ch : channels) {
            for (sc_port_base* pin : pinsOf(ch.wrapper)) {
                std::string name = linkName(ch.prefix, pin->basename());
                ++pinsSeen;
                // The instruction wrapper's respLast and busy are compared with the GPU's own
                // per-SM link signals instead of an SM edge port.
                if (name == "inst_respLast") {
                    SC_CHECK(boundTo(*pin) == &gpu.port_SM[s].inst_respLast);
                } else if (name == "inst_busy") {
                    SC_CHECK(boundTo(*pin) == &gpu.port_SM[s].inst_busy);
                } else {
                    bool ok = edge.count(name) && boundTo(*edge[name]) == boundTo(*pin);
                    if (!SC_CHECK(ok)) std::cout << "  SM " << s << " wrapper pin " << pin->name() << "\n";
                }
            }
        }
        // The instruction wrapper has 8 pins and each of the other two has 55, 118 in all. A pin
        // that pinsOf missed, or an extra one, shows up here even when every pin it did find
        // matched.
        SC_CHECK_EQ(pinsSeen, (6u + 2) + 2 * (7u + 3 * 16));  // instruction, data, uncached
    }

    // The dispatcher's own channel.
    TASK_DISPATCH_wg_infoside_Wrapper* w = gpu.u_TLM_BUS->task_dispatch_wg_infoside_wrapper;
    task_dispatch* tdp = gpu.u_TDP;
    // The dispatcher's memory ports are named differently from the wrapper's, so each pair is
    // listed by hand; for example, reqWrite pairs with the rw port.
    SC_CHECK(boundTo(w->reqValid) == boundTo(tdp->parameter_memory_valid));
    SC_CHECK(boundTo(w->reqAddr) == boundTo(tdp->parameter_memory_addr));
    SC_CHECK(boundTo(w->reqWrite) == boundTo(tdp->parameter_memory_rw));
    SC_CHECK(boundTo(w->reqTag) == boundTo(tdp->parameter_memory_id));
    SC_CHECK(boundTo(w->respValid) == boundTo(tdp->parameter_memory_rvalid_b));
    SC_CHECK(boundTo(w->respTag) == boundTo(tdp->parameter_memory_id_b));
    SC_CHECK(boundTo(w->busy) == boundTo(tdp->parameter_memory_busy_b));
    // The line-word arrays are compared element by element over LINE_WORDS.
    for (int i = 0; i < GPU::LINE_WORDS; ++i) {
        SC_CHECK(boundTo(w->reqByteEn[i]) == boundTo(tdp->parameter_memory_mask[i]));
        SC_CHECK(boundTo(w->reqData[i]) == boundTo(tdp->parameter_memory_data[i]));
        SC_CHECK(boundTo(w->respData[i]) == boundTo(tdp->parameter_memory_data_b[i]));
    }
}

// The names of the variables declared in a VCD file, with their scopes.
std::vector<std::string> vcdNames(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> scopes, names;
    std::string tok;
    while (in >> tok) {
        if (tok == "$scope") {
            std::string kind, name;
            in >> kind >> name;
            scopes.push_back(name);
        } else if (tok == "$upscope") {
            if (!scopes.empty()) scopes.pop_back();
        } else if (tok == "$var") {
            // Four tokens are read after $var; the $end that follows is read on the next pass and
            // ignored, since it matches no branch.
            std::string kind, width, id, name;
            in >> kind >> width >> id >> name;
            std::string full;
            // Scope 0 is the file's outermost scope and is left out. With scopes [top, u_GPU,
            // u_TDP], the variable SM_sel_0 is recorded as "u_GPU.u_TDP.SM_sel_0".
            for (size_t i = 1; i < scopes.size(); ++i) full += scopes[i] + ".";  // below the top scope
            names.push_back(full + name);
        } else if (tok == "$enddefinitions") {
            // Parsing stops at $enddefinitions because only value changes follow, and they declare
            // no names.
            break;
        }
    }
    return names;
}

}  // namespace

int sc_main(int, char*[]) {
    // The clock has a 0.833 ns period and 50% duty cycle, and its first edge is a rising edge at
    // time 0.
    sc_clock clk("clk", 0.833, SC_NS, 0.5, 0, SC_NS, true);
    sc_signal<bool> rst("rst");

    // Construction, with standard output captured to count its line.
    char outPath[] = "/tmp/gpu_top_outXXXXXX";
    // mkstemp fills in the XXXXXX and opens the file. Its descriptor stands in for standard output
    // while the GPU is built.
    int outFd = mkstemp(outPath);
    // stdout is flushed before the swap so earlier buffered output stays out of the capture. It is
    // flushed again after construction so the GPU's buffered output reaches the file before the
    // old descriptor is restored.
    std::fflush(stdout);
    int saved = dup(1);
    dup2(outFd, 1);
    GPU* gpu = new GPU("GPU");
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::ifstream outFile(outPath);
    std::string printed((std::istreambuf_iterator<char>(outFile)), std::istreambuf_iterator<char>());
    unlink(outPath);
    // Construction must print exactly this one line and nothing else.
    SC_CHECK_EQ(printed, std::string("[SystemC] The GPU is built.\n"));

    gpu->rst(rst);
    gpu->clk(clk);

    char dir[] = "/tmp/gpu_traceXXXXXX";
    SC_CHECK(mkdtemp(dir) != nullptr);
    std::string vcdBase = std::string(dir) + "/tdp";
    // sc_create_vcd_trace_file adds ".vcd" to the base name, which is why vcdBase + ".vcd" is read
    // later.
    sc_trace_file* tf = sc_create_vcd_trace_file(vcdBase.c_str());
    sc_trace_gpu(tf, gpu);

    // A zero-time start ends elaboration, so port binding is complete and get_interface returns
    // the bound channels before the checks below.
    sc_start(SC_ZERO_TIME);

    // Hierarchy: the dispatcher, eight SMs, the memory system, in order.
    std::vector<std::string> children;
    for (sc_object* child : gpu->get_child_objects())
        if (dynamic_cast<sc_module*>(child)) children.push_back(child->name());
    const std::vector<std::string> expected = {"GPU.TDP",   "GPU.u_SM0", "GPU.u_SM1", "GPU.u_SM2",
                                               "GPU.u_SM3", "GPU.u_SM4", "GPU.u_SM5", "GPU.u_SM6",
                                               "GPU.u_SM7", "GPU.u_TLM_BUS"};
    SC_CHECK(children == expected);

    // The SM index in all 144 blocks.
    unsigned blocks = 0;
    for (int s = 0; s < GPU::SM_NUM; ++s) {
        SM_Top_Module* sm = gpu->u_SM[s];
// SM_BLOCKS applies CHECK_ID to each block name of an SM. Each expansion counts one block and
// compares u_<name>->SM_ID with the SM's index; 144 blocks over eight SMs is 18 per SM.
#define CHECK_ID(cls)                                         \
    ++blocks;                                                 \
    if (!SC_CHECK(sm->u_##cls->SM_ID == unsigned(s)))         \
        std::cout << "  " << sm->u_##cls->name() << " has SM_ID " << sm->u_##cls->SM_ID << "\n";
        SM_BLOCKS(CHECK_ID)
#undef CHECK_ID
    }
    SC_CHECK_EQ(blocks, 144u);

    checkLinks(*gpu);

    // Reset is held for two clock periods, then 100 periods run so the trace has value changes.
    rst.write(true);
    sc_start(sc_time(0.833 * 2, SC_NS));
    rst.write(false);
    sc_start(sc_time(0.833 * 100, SC_NS));
    // The trace file is closed before parsing so its declarations are fully written.
    sc_close_vcd_trace_file(tf);

    std::vector<std::string> names = vcdNames(vcdBase + ".vcd");
    std::set<std::string> unique(names.begin(), names.end());
    SC_CHECK_EQ(names.size(), 251u);
    // Equal sizes mean no two traced variables share the same full scoped name.
    SC_CHECK_EQ(unique.size(), names.size());
    for (const char* name :
         {"SM_CTA_count", "flush_SM_0", "flush_ok_SM_7", "u_GPU.u_TDP.u_Crossbar_Packet_SM.u_port_packet_f.SM_sel_0",
          "u_GPU.u_TDP.u_Crossbar_Packet_SM.u_port_packet_b.selected_by_SM0",
          "u_GPU.u_TDP.u_Crossbar_Packet_SM.u_port_SM_b.which_packet_7",
          "u_GPU.u_TDP.u_Packet_Sender(0).parameter_memory_data.data_15",
          "u_GPU.u_TDP.u_Packet_Sender(0).num_wg_in_SM7", "u_GPU.u_TDP.u_Crossbar_Packet_MEM.u_port_MEM_b.which_packet0",
          "u_GPU.u_TDP.u_TDP_Check_Unit.flush_i_7_0"}) {
        // The spot checks cover top-level names and the dispatcher's submodules, including the
        // first and last SM indices, 0 and 7.
        if (!SC_CHECK(unique.count(name))) std::cout << "  missing trace name " << name << "\n";
    }
    std::remove((vcdBase + ".vcd").c_str());
    // rmdir only removes an empty directory, so the VCD file is deleted first.
    rmdir(dir);
    return sc_check::finish();
}
