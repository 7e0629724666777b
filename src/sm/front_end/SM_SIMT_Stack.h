// Per-warp reconvergence stack: active masks and reconvergence PCs.
#ifndef SM_SIMT_STACK_H
#define SM_SIMT_STACK_H

#include <cstdint>
#include <systemc>

#include "common/Edge_Sleep.h"

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_SIMT_STACK_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(init_stackValid) \
    IN(init_warpID) \
    IN(init_mask) \
    IN(WD_EXEstall) \
    IN(WD_LSUstall) \
    IN(WD_EXEvalid) \
    IN(WD_LSUvalid) \
    IN(WD_EXEwarp) \
    IN(WD_LSUwarp) \
    IN(WB_diverge) \
    IN(WB_reconv) \
    IN(WB_warp) \
    IN(WB_nextPC) \
    IN(WB_targetPC) \
    IN(WB_reconvPC) \
    IN(WB_mask) \
    OUT(SIMT_diverged) \
    OUT(SIMT_nextPC) \
    OUT(SIMT_RPC) \
    OUT(SIMT_EXEmask) \
    OUT(SIMT_LSUmask)

class SM_SIMT_Stack : public sc_core::sc_module {
public:
    SM_SIMT_STACK_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration and used in diagnostics.
    uint32_t SM_ID = 0;

    // Reconvergence stack of one warp: entry 0 is the base entry; the top
    // entry describes the path the warp executes now.
    static constexpr unsigned kEntries = 64;
    struct StackEntry {
        uint64_t nextPC = 0;  // resume PC once the entry above is popped
        uint64_t RPC = 0;     // reconvergence PC of this entry's path
        uint32_t mask = 0;    // active lanes of this path
    };
    struct StackMemory {
        unsigned top = 0;
        StackEntry entry[kEntries];
    };

    SC_HAS_PROCESS(SM_SIMT_Stack);
    explicit SM_SIMT_Stack(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_SIMT_STACK_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // Read access for testbenches.
    const StackMemory& stackOf(unsigned warp) const { return stacks_[warp]; }

private:
    static constexpr unsigned kWarps = 48;

    // What the outputs show for a warp.
    struct View {
        bool diverged = false;
        uint64_t nextPC = 0;
        uint64_t RPC = 0;
        uint32_t mask = 0;
    };

    void thread_updateStack();
    Edge_Sleep updateSleep_;
    void thread_outputStack();
    Edge_Sleep outputSleep_;

    void initStack(unsigned w);
    void divergeStack(unsigned w);
    void reconvStack(unsigned w);
    void outputEXE(unsigned w);
    void outputLSU(unsigned w);
    void resetStacks();
    void resetOutputs();

    View viewOf(unsigned w) const;
    // Keeps the view of warp w as it stood before this edge, for the output
    // process of the same edge, before the update process changes the stack.
    void keepPreEdgeView(unsigned w);
    View preEdgeView(unsigned w) const;
    void writeExe(const View& v);
    void writeLsu(uint32_t mask);

    StackMemory stacks_[kWarps];

    // Views kept by the update process at the edge of delta cycle keptDelta_.
    uint64_t keptDelta_ = ~uint64_t{0};
    unsigned keptCount_ = 0;
    unsigned keptWarp_[2] = {};
    View keptView_[2];

    // Values last written to the outputs (written only when they change).
    View exeOut_;
    uint32_t lsuOut_ = 0;
};

#endif
