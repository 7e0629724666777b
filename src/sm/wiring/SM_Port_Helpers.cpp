#include "sm/wiring/SM_Port_Helpers.h"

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

void LaneRow::attach(unsigned lane, sc_core::sc_object& wire) { attachWire(lane, wire, "lane"); }

const sc_core::sc_event& LaneRow::changedEvent(unsigned lane) {
    if (!changed_[lane]) changed_[lane] = new sc_core::sc_event();
    sensed_ |= 1u << lane;
    return *changed_[lane];
}

// The lanes to commit are exactly those that change: a lane write keeps
// dirty_ as the lanes whose new value differs from the current one; after a
// whole-row write every lane is compared as it is copied.
void LaneRow::commit() {
    uint32_t changed = dirty_;
    dirty_ = 0;
    queued_ = false;
    if (whole_) {
        whole_ = false;
        changed = 0;
        // Only the lanes that change are stored: most rows written whole
        // change in some lanes and keep the others.
#pragma GCC unroll 32
        for (unsigned l = 0; l < LANES; ++l) {
            const uint64_t v = next_[l];
            if (v == cur_[l].get()) continue;
            cur_[l].set(v);
            changed |= uint32_t{1} << l;
        }
    } else {
        for (uint32_t d = changed; d; d &= d - 1) {
            const unsigned l = static_cast<unsigned>(__builtin_ctz(d));
            cur_[l].set(next_[l]);
        }
    }
    if (!changed) return;
    stamp_ = simc_->change_stamp();
    changedLanes_ = changed;
    for (uint32_t e = changed & sensed_; e; e &= e - 1)
        changed_[__builtin_ctz(e)]->notify(sc_core::SC_ZERO_TIME);
}

WireBatch& batchFor(sc_core::sc_object& wire, const char* kind) {
    WireBatch* batch = WireBatch::of(wire);
    if (!batch)
        SC_REPORT_FATAL((std::string("sm_") + kind).c_str(),
                        (std::string(wire.name()) + ": " + kind + " wires need SM_WIRE_BATCH in their module")
                            .c_str());
    batch->count();
    return *batch;
}

void noteWriter(sc_core::sc_process_b*& elementWriter, sc_core::sc_process_b*& rowWriter,
                sc_core::sc_process_b* writer, sc_core::sc_object& wire) {
    if (elementWriter != nullptr) sc_core::sc_signal_invalid_writer(&wire, elementWriter, writer, false);
    elementWriter = writer;
    rowWriter = nullptr;
}

}  // namespace sm_ports

namespace sm_ports {

namespace {
// The flag rows of the bool array being built, their size, and the next
// flag to hand out.
FlagRow* g_flagRows = nullptr;
size_t g_flagRowSize = 0;
size_t g_nextFlag = 0;
}  // namespace

void WireScope::beginFlags(FlagRow* rows, size_t size) {
    g_flagRows = rows;
    g_flagRowSize = size;
    g_nextFlag = 0;
}

FlagRow& WireScope::nextFlag(unsigned& index) {
    if (!g_flagRows) SC_REPORT_FATAL("sm_flag", "a flag wire is built outside the array of its rows");
    index = static_cast<unsigned>(g_nextFlag % g_flagRowSize);
    return g_flagRows[g_nextFlag++ / g_flagRowSize];
}

FlagRow::~FlagRow() {
    for (unsigned i = 0; i < MAX; ++i) {
        delete changed_[i];
        delete rising_[i];
        delete falling_[i];
    }
    delete anyChanged_;
}

const sc_core::sc_event& FlagRow::anyChangedEvent() {
    if (!anyChanged_) anyChanged_ = new sc_core::sc_event();
    return *anyChanged_;
}

void FlagRow::attach(unsigned i, sc_core::sc_object& wire) {
    attachWire(i, wire, "flag");
    size_ = i + 1;
    all_ = size_ == MAX ? ~uint64_t{0} : (uint64_t{1} << size_) - 1;
}

const sc_core::sc_event& FlagRow::changedEvent(unsigned i) {
    if (!changed_[i]) changed_[i] = new sc_core::sc_event();
    sensed_ |= uint64_t{1} << i;
    return *changed_[i];
}

const sc_core::sc_event& FlagRow::edgeEvent(unsigned i, bool rising) {
    sc_core::sc_event*& e = rising ? rising_[i] : falling_[i];
    if (!e) e = new sc_core::sc_event();
    sensed_ |= uint64_t{1} << i;
    return *e;
}

// The flags to commit are exactly those that change: every write keeps
// dirty_ as the flags whose new value differs from the current one.
void FlagRow::commit() {
    const uint64_t changed = dirty_;
    dirty_ = 0;
    queued_ = false;
    if (!changed) return;
    curMask_ = nextMask_;
    for (uint64_t d = changed; d; d &= d - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctzll(d));
        cur_[i] = (curMask_ >> i) & 1u;
    }
    stamp_ = simc_->change_stamp();
    changedFlags_ = changed;
    for (uint64_t e = changed & sensed_; e; e &= e - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctzll(e));
        if (changed_[i]) changed_[i]->notify(sc_core::SC_ZERO_TIME);
        sc_core::sc_event* edge = cur_[i] ? rising_[i] : falling_[i];
        if (edge) edge->notify(sc_core::SC_ZERO_TIME);
    }
    if (anyChanged_) anyChanged_->notify(sc_core::SC_ZERO_TIME);
}


}  // namespace sm_ports

namespace sm_ports {

namespace {
// The finders live as long as the ports they were made for.
std::vector<std::unique_ptr<AnyFlagFinder>>& anyFlagFinders() {
    static std::vector<std::unique_ptr<AnyFlagFinder>> finders;
    return finders;
}
}  // namespace

const sc_core::sc_event& AnyFlagFinder::find_event(sc_core::sc_interface* iface) const {
    if (!iface) iface = const_cast<sc_core::sc_port_base&>(port()).get_interface();
    if (sm_flag* flag = wireAs<sm_flag>(iface)) return flag->row().anyChangedEvent();
    auto* in = dynamic_cast<sc_core::sc_signal_in_if<bool>*>(iface);
    if (!in) {
        report_error(sc_core::SC_ID_FIND_EVENT_, "port is not bound to a bool signal");
        return sc_core::sc_event::none;
    }
    return in->value_changed_event();
}

sc_core::sc_event_finder& anyFlagOf(const sc_core::sc_port_base& port) {
    anyFlagFinders().emplace_back(new AnyFlagFinder(port));
    return *anyFlagFinders().back();
}

}  // namespace sm_ports
