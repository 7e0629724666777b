/*
 * Builds and wires the whole model at elaboration: the dispatcher first, bound to the per-SM link
 * bundles and to the GPU's parameter_memory_* signals, then the eight SMs, bound to the same
 * bundles, then the memory system, whose wrappers are bound to the remaining bundle fields and to
 * those same signals. Each bundle field or channel signal is one wire with a module on each side.
 * The bus must exist before its channels and the quiescence hook are bound, so it is built after
 * the SMs and the hook is installed last.
 */
#include "gpu/GPU.h"

#include <cstdio>
#include <string>

#include "sm/wiring/SM_Port_Helpers.h"

// The dispatcher and every SM take the GPU's own clk and rst ports; SystemC accepts these bindings
// before the GPU's ports are themselves bound.
GPU::GPU(sc_core::sc_module_name name) : sc_core::sc_module(name), rst("rst"), clk("clk") {
    u_TDP = new task_dispatch("TDP");
    u_TDP->clk(clk);
    u_TDP->rst(rst);
    bindDispatcher();

    for (int s = 0; s < SM_NUM; ++s) buildSM(s);

    u_TLM_BUS = new TLM_BUS("u_TLM_BUS");
    // Wrapper index and link index must agree: for s = 3, wrapper 3 of each of the three kinds is
    // bound to port_SM[3], the link that SM u_SM3 drives.
    for (int s = 0; s < SM_NUM; ++s) bindMemoryChannels(*u_TLM_BUS, s, port_SM[s]);
    bindDispatcherChannel();
    // Comes after the bus is built, because the hook keeps a pointer to it.
    holdUntilMemoryQuiescent(*u_TDP, *u_TLM_BUS);

    std::printf("[SystemC] The GPU is built.\n");
}

// Modules live for the whole run; only the ports, bundles and signals that
// are members go with the GPU.
GPU::~GPU() = default;

void GPU::bindDispatcher() {
    for (int s = 0; s < SM_NUM; ++s) {
        struct task_dispatch::port_TDP_SM& tdp = u_TDP->port_TDP_SM[s];
        struct port_SM& link = port_SM[s];
        tdp.valid(link.valid);
// TDP_OFFER_FIELDS expands this once per offer field besides valid, binding the dispatcher port of
// that name to the link field of the same name, which the SM binds as well.
#define GPU_BIND_OFFER(field) tdp.field(link.field);
        TDP_OFFER_FIELDS(GPU_BIND_OFFER)
#undef GPU_BIND_OFFER
        tdp.flush(link.flush);
        tdp.flush_ok(link.flush_ok);
        tdp.WG_finish_o(link.WG_finish_o);
        tdp.wginfo_base_o(link.wginfo_base_o);
        tdp.SM_dispatch_fail(link.SM_dispatch_fail);
        tdp.SM_busy(link.SM_busy);
    }
    // The dispatcher wrapper is bound to these same GPU signals in bindDispatcherChannel, so they
    // are the only wire between the dispatcher and its memory wrapper.
    u_TDP->parameter_memory_valid(parameter_memory_valid);
    u_TDP->parameter_memory_addr(parameter_memory_addr);
    u_TDP->parameter_memory_rw(parameter_memory_rw);
    u_TDP->parameter_memory_id(parameter_memory_id);
    // Each of the 16 words carries 64 data bits and an 8-bit mask, so one request spans 16 × 8 =
    // 128 bytes.
    for (int w = 0; w < LINE_WORDS; ++w) {
        u_TDP->parameter_memory_mask[w](parameter_memory_mask[w]);
        u_TDP->parameter_memory_data[w](parameter_memory_data[w]);
    }
    u_TDP->parameter_memory_rvalid_b(parameter_memory_rvalid_b);
    for (int w = 0; w < LINE_WORDS; ++w) u_TDP->parameter_memory_data_b[w](parameter_memory_data_b[w]);
    u_TDP->parameter_memory_id_b(parameter_memory_id_b);
    u_TDP->parameter_memory_busy_b(parameter_memory_busy_b);
}

void GPU::buildSM(int s) {
    SM_Top_Module* sm = new SM_Top_Module(("u_SM" + std::to_string(s)).c_str());
    u_SM[s] = sm;
    sm->setSMIndex(static_cast<uint32_t>(s));
    sm->clk(clk);
    sm->rst(rst);
    // Every other edge port meets the link field of its own name.
    struct port_SM& wires = port_SM[s];
#define GPU_BIND_EDGE(name, type) ::sm_ports::bindAll(sm->name, wires.name);
    SM_EDGE_INPUTS(GPU_BIND_EDGE)
    SM_EDGE_OUTPUTS(GPU_BIND_EDGE)
#undef GPU_BIND_EDGE
}

void GPU::holdUntilMemoryQuiescent(task_dispatch& tdp, TLM_BUS& memory) {
    TLM_BUS* bus = &memory;
    // The lambda holds the bus pointer, so every call asks the live bus again whether a
    // transaction is in flight.
    tdp.setMemoryQuiescent([bus] { return bus->quiescent(); });
}

void GPU::bindMemoryChannels(TLM_BUS& memory, int s, struct port_SM& link) {
    GPU_wrapper* inst = memory.gpu_wrapper[s];
    inst->reqAddr(link.inst_reqAddr);
    inst->reqValid(link.inst_reqValid);
    inst->reqLen(link.inst_reqLen);
    for (int w = 0; w < 2; ++w) inst->respData[w](link.inst_respData[w]);
    inst->respLast(link.inst_respLast);
    inst->busy(link.inst_busy);
    inst->respValid(link.inst_respValid);

    GPU_DcacheSide_Wrapper* data = memory.gpu_dcacheside_wrapper[s];
    data->reqValid(link.mem_reqValid);
    data->reqWrite(link.mem_reqWrite);
    data->reqAddr(link.mem_reqAddr);
    data->reqIdx(link.mem_reqIdx);
    for (int w = 0; w < LINE_WORDS; ++w) {
        data->reqByteEn[w](link.mem_reqByteEn[w]);
        data->reqData[w](link.mem_reqData[w]);
        data->respData[w](link.mem_respData[w]);
    }
    data->respValid(link.mem_respValid);
    data->busy(link.mem_busy);
    data->respIdx(link.mem_respIdx);

    GPU_WG_infoside_Wrapper* uncached = memory.gpu_wg_infoside_wrapper[s];
    uncached->reqAddr(link.wg_reqAddr);
    uncached->reqValid(link.wg_reqValid);
    uncached->reqWrite(link.wg_reqWrite);
    uncached->reqTag(link.wg_reqTag);
    for (int w = 0; w < LINE_WORDS; ++w) {
        uncached->reqByteEn[w](link.wg_reqByteEn[w]);
        uncached->reqData[w](link.wg_reqData[w]);
        uncached->respData[w](link.wg_respData[w]);
    }
    uncached->respValid(link.wg_respValid);
    uncached->respTag(link.wg_respTag);
    uncached->busy(link.wg_busy);
}

void GPU::bindDispatcherChannel() {
    TASK_DISPATCH_wg_infoside_Wrapper* w = u_TLM_BUS->task_dispatch_wg_infoside_wrapper;
    // The two sides use different names: the dispatcher's rw drives reqWrite, its id is reqTag and
    // its mask is reqByteEn, while respValid, respTag and busy come back as rvalid_b, id_b and
    // busy_b.
    w->reqValid(parameter_memory_valid);
    w->reqAddr(parameter_memory_addr);
    w->reqWrite(parameter_memory_rw);
    w->reqTag(parameter_memory_id);
    for (int i = 0; i < LINE_WORDS; ++i) {
        w->reqByteEn[i](parameter_memory_mask[i]);
        w->reqData[i](parameter_memory_data[i]);
        w->respData[i](parameter_memory_data_b[i]);
    }
    w->respValid(parameter_memory_rvalid_b);
    w->respTag(parameter_memory_id_b);
    w->busy(parameter_memory_busy_b);
}
