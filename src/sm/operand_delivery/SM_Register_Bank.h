// The banked register file with its condition and special registers.
#ifndef SM_REGISTER_BANK_H
#define SM_REGISTER_BANK_H

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <systemc>

#include "common/Edge_Sleep.h"

#include "sm/wiring/SM_Port_Helpers.h"

// Ports in declaration order: inputs first, then outputs. Each port bears the
// name, type and shape of the SM wire (or edge port) it is bound to.
#define SM_REGISTER_BANK_PORTS(IN, OUT) \
    IN(clk) \
    IN(rst) \
    IN(DReq_valid) \
    IN(DReq_write) \
    IN(DReq_wide) \
    IN(DReq_tag) \
    IN(DReq_hi) \
    IN(DReq_row) \
    IN(DReq_mask) \
    IN(DReq_data) \
    IN(CReq_valid) \
    IN(CReq_write) \
    IN(CReq_tag) \
    IN(CReq_warpID) \
    IN(CReq_reg) \
    IN(CReq_mask) \
    IN(CReq_data) \
    IN(SReq_valid) \
    IN(SReq_write) \
    IN(SReq_tag) \
    IN(SReq_warpID) \
    IN(SReq_slot) \
    IN(SReq_reg) \
    IN(SReq_data) \
    OUT(DResp_valid) \
    OUT(DResp_tag) \
    OUT(DResp_data) \
    OUT(CResp_valid) \
    OUT(CResp_tag) \
    OUT(CResp_data) \
    OUT(SResp_valid) \
    OUT(SResp_tag) \
    OUT(SResp_data)

class SM_Register_Bank : public sc_core::sc_module {
public:
    static constexpr unsigned BANK_NUM = 8;
    static constexpr unsigned BANK_ROWS = 512;
    static constexpr unsigned LANES = 32;
    static constexpr unsigned WARPS = 48;
    static constexpr unsigned CREGS = 8;
    static constexpr unsigned SPECIAL_REGS = 16;
    static constexpr unsigned WG_SLOTS = 8;
    static constexpr unsigned LANE_SPECIAL = 15;  // the one per-lane special register

    SM_REGISTER_BANK_PORTS(SM_IN_PORT, SM_OUT_PORT)

    // Index of the SM this block belongs to; set once by the GPU during
    // elaboration. The bank carries it but does not read it.
    uint32_t SM_ID = 0;

    // Loads the SM's index into the SM-index special register of every
    // workgroup slot.
    void setSMID(uint32_t id);

    SC_HAS_PROCESS(SM_Register_Bank);
    explicit SM_Register_Bank(sc_core::sc_module_name name);

    // Binds every port to the member of the same name in `wires` (the SM's
    // wires and edge ports, or a testbench's wire set).
    template <class Wires>
    void bindPorts(Wires& wires) {
        SM_REGISTER_BANK_PORTS(SM_BIND_PORT, SM_BIND_PORT)
    }

    // Notified at every edge at which an answer is given or withdrawn, in
    // the delta of the edge (see SM_Register_Crossbar::answersAnnounced).
    void announceAnswersOn(sc_core::sc_event* e) { answerNotice_.to(e); }

private:
    // Serves one request per data bank, one on the condition bank and one on
    // the special bank at every rising edge; reset instead while rst is 1.
    void thread_regBanks();
    Edge_Sleep sleep_;
    void resetAll();
    bool idle() const;  // no request and no answer on any port
    bool answering() const;  // an answer on some port
    sm_ports::Notice answerNotice_;
    void DBankReq();
    void CBankReq();
    void SBankReq();

    // Storage. The clocked method alone reads and writes it, each bank serves one
    // request per edge, so a value written at an edge is seen by the reads
    // of later edges, exactly as with one signal per element.
    struct FreeDeleter {
        void operator()(uint64_t* p) const { std::free(p); }
    };
    // Data banks: row (bank, bankRow) lane l at [(bank * 512 + bankRow) * 32 + l],
    // word 1 in bits 63..32, word 0 in bits 31..0. Zero until first written.
    std::unique_ptr<uint64_t[], FreeDeleter> DBank;
    uint32_t CBank[WARPS][CREGS] = {};            // bit l: lane l of the condition register
    uint64_t SBank[SPECIAL_REGS][WG_SLOTS] = {};  // registers 0 to 14 per workgroup slot
    uint64_t SBankLane[WARPS][LANES] = {};        // register 15 per warp and lane

    // Values last driven on the answer ports, so that unchanged ones are not
    // rewritten.
    uint32_t dValid_ = 0;  // bit b: bank b answers
    unsigned dTag_[BANK_NUM] = {};
    bool cValid_ = false;
    unsigned cTag_ = 0;
    uint32_t cData_ = 0;
    bool sValid_ = false;
    unsigned sTag_ = 0;
    // The answers' lanes, written a row at a time.
    sm_ports::LaneOut dData_[BANK_NUM];
    // The data requests' valid flags as a mask (bit b: bank b), and their
    // write lanes.
    sm_ports::FlagsIn<BANK_NUM> dReq_;
    const sc_dt::sc_uint<64>* dReqData_[BANK_NUM][LANES] = {};
    sm_ports::LaneOut sData_;
    // The condition lanes as masks (bit l: lane l).
    sm_ports::FlagsIn<LANES> cDataIn_;
    sm_ports::FlagsOut<LANES> cDataOut_;
    void end_of_elaboration() override;

    void answerData(unsigned b, unsigned tag, const uint64_t* lanes);
};

#endif
