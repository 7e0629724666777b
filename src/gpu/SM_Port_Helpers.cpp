#include "gpu/SM_Port_Helpers.h"

namespace sm_ports {

namespace {
// Elaboration runs on one thread, one member at a time.
std::string g_base;
std::vector<size_t> g_dims;
size_t g_next = 0;
std::string g_name;
}  // namespace

void NameScope::begin(const char* base, const std::vector<size_t>& dims) {
    g_base = base;
    g_dims = dims;
    g_next = 0;
}

const char* NameScope::next() {
    g_name = g_base;
    if (!g_dims.empty()) {
        // Row-major index of element g_next.
        std::vector<size_t> idx(g_dims.size());
        size_t rest = g_next;
        for (size_t k = g_dims.size(); k-- > 0;) {
            idx[k] = rest % g_dims[k];
            rest /= g_dims[k];
        }
        for (size_t i : idx) g_name += "[" + std::to_string(i) + "]";
    }
    ++g_next;
    return g_name.c_str();
}

}  // namespace sm_ports

namespace sm_ports {

namespace {
// The batch built last; wires built after it in the same module join it.
WireBatch* g_lastBatch = nullptr;
}  // namespace

WireBatch::WireBatch(const char* name) : sc_core::sc_prim_channel(name) { g_lastBatch = this; }

WireBatch::~WireBatch() {
    if (g_lastBatch == this) g_lastBatch = nullptr;
}

WireBatch* WireBatch::of(const sc_core::sc_object& wire) {
    if (g_lastBatch && g_lastBatch->get_parent_object() == wire.get_parent_object()) return g_lastBatch;
    return nullptr;
}

// The list holds each member at most once per delta: its room grows with
// the members while they are built, none is allocated during the run.
void WireBatch::grow(size_t capacity) {
    std::unique_ptr<Member*[]> room(new Member*[capacity]);
    for (size_t i = 0; i < pendingCount_; ++i) room[i] = pending_[i];
    pending_ = std::move(room);
    capacity_ = capacity;
}

void WireBatch::update() {
    for (size_t i = 0; i < pendingCount_; ++i) pending_[i]->commit();
    pendingCount_ = 0;
}

}  // namespace sm_ports

namespace sm_ports {

namespace {
// The rows of the lane array being built, and the next lane to hand out.
LaneRow* g_rows = nullptr;
size_t g_nextLane = 0;
}  // namespace

void WireScope::beginRows(LaneRow* rows) {
    g_rows = rows;
    g_nextLane = 0;
}

LaneRow& WireScope::nextLane(unsigned& lane) {
    if (!g_rows) SC_REPORT_FATAL("sm_lane", "a lane wire is built outside the array of its rows");
    lane = static_cast<unsigned>(g_nextLane % LaneRow::LANES);
    return g_rows[g_nextLane++ / LaneRow::LANES];
}

LaneRow::~LaneRow() {
    for (sc_core::sc_event* e : changed_) delete e;
}

void LaneRow::attach(unsigned lane, sc_core::sc_object& wire) {
    if (lane == 0) {
        batch_ = WireBatch::of(wire);
        if (!batch_)
            SC_REPORT_FATAL("sm_lane", (std::string(wire.name()) +
                                        ": lane wires need SM_WIRE_BATCH in their module").c_str());
        batch_->count();
        simc_ = wire.simcontext();
    }
    wire_[lane] = &wire;
}

const sc_core::sc_event& LaneRow::changedEvent(unsigned lane) {
    if (!changed_[lane]) changed_[lane] = new sc_core::sc_event();
    sensed_ |= 1u << lane;
    return *changed_[lane];
}

// The lanes to commit are exactly those that change: every write keeps
// dirty_ as the lanes whose new value differs from the current one.
void LaneRow::commit() {
    const uint32_t changed = dirty_;
    dirty_ = 0;
    queued_ = false;
    if (!changed) return;
    if (changed == ~0u) {
        for (unsigned l = 0; l < LANES; ++l) cur_[l].set(next_[l]);
    } else {
        for (uint32_t d = changed; d; d &= d - 1) {
            const unsigned l = static_cast<unsigned>(__builtin_ctz(d));
            cur_[l].set(next_[l]);
        }
    }
    stamp_ = simc_->change_stamp();
    changedLanes_ = changed;
    for (uint32_t e = changed & sensed_; e; e &= e - 1)
        changed_[__builtin_ctz(e)]->notify(sc_core::SC_ZERO_TIME);
}

void LaneRow::noteWriter(unsigned lane, sc_core::sc_process_b* writer, sc_core::sc_object& wire) {
    if (writer_[lane] != nullptr) sc_core::sc_signal_invalid_writer(&wire, writer_[lane], writer, false);
    writer_[lane] = writer;
    rowWriter_ = nullptr;
}

}  // namespace sm_ports
