// Declaring, naming, binding and idling the array ports and wires of an SM.
//
// The type and shape of a port or wire come from its entry in
// SM_Wire_Table.h: a block that declares SM_IN_PORT(warp_valid) gets
// sm_in<bool> warp_valid[48], the SM that declares SM_WIRE_SIGNAL(warp_valid)
// gets sm_signal<bool> warp_valid[48], and SM_BIND_PORT binds the two element
// by element. Every element carries a readable object name such as
// "u_SM0.SM_Workgroup_Initializer_module.warp_valid[3]".
#ifndef SM_WIRING_SM_PORT_HELPERS_H
#define SM_WIRING_SM_PORT_HELPERS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <type_traits>
#include <string>
#include <typeinfo>
#include <vector>

#include <systemc>

#include "common/All_Awake.h"
#include "sm/wiring/SM_Wire_Table.h"

namespace sm_ports {

// Names the elements of one array member while it is being constructed:
// a NameScope member placed right before the array sets the base name and
// shape; each element's constructor then takes the next name, row-major.
class NameScope {
public:
    template <class T>
    struct shape {
        static void dims(std::vector<size_t>&) {}
    };
    template <class T, size_t N>
    struct shape<T[N]> {
        static void dims(std::vector<size_t>& d) {
            d.push_back(N);
            shape<T>::dims(d);
        }
    };
    template <class T>
    struct tag {};

    template <class T>
    NameScope(const char* base, tag<T>) {
        std::vector<size_t> d;
        shape<T>::dims(d);
        begin(base, d);
    }

    // The name of the next element to be constructed.
    static const char* next();

private:
    static void begin(const char* base, const std::vector<size_t>& dims);
};

// An input port. Once the ports are bound, read() returns the bound
// signal's current value in place: a signal keeps it in a member that its
// own read() returns by reference, so the reference taken at the end of
// elaboration is what every later read() would return, without the two
// virtual calls through the port.
template <class T>
class sm_in : public sc_core::sc_in<T> {
    using base = sc_core::sc_in<T>;

public:
    sm_in() : base(NameScope::next()) {}
    const T& read() const { return value_ ? *value_ : base::read(); }
    operator const T&() const { return read(); }

private:
    void end_of_elaboration() override {
        base::end_of_elaboration();
        value_ = &base::read();
    }
    const T* value_ = nullptr;
};

// Commits, once per delta cycle, every wire of one module that was written
// in it and that no process waits on. A wire with a value-changed, edge or
// reset event is committed as every sc_signal is, in its own update, so the
// events fire in the order they always do; a wire nobody is sensitive to (the
// lane data, most per-warp state) only has to show its new value from the
// next delta on, and the batch does that for all of them in one update
// instead of one per wire. A module declares SM_WIRE_BATCH before its wires;
// wires declared without one are committed one by one.
class WireBatch : public sc_core::sc_prim_channel {
public:
    // A wire that can be committed by the batch.
    class Member {
    public:
        virtual void commit() = 0;

    protected:
        ~Member() = default;
    };

    explicit WireBatch(const char* name);
    ~WireBatch() override;

    // The batch declared last, when it belongs to the module that `wire`
    // is being built in; nullptr otherwise.
    static WireBatch* of(const sc_core::sc_object& wire);

    // Called at most once per delta for each member (the member keeps
    // track), and every member is counted when it is built, so the list
    // always has room.
    void add(Member* m) {
        if (pendingCount_ == 0) request_update();
        pending_[pendingCount_++] = m;
    }
    void count() {
        if (++members_ > capacity_) grow(2 * members_);
    }

private:
    void update() override;
    void grow(size_t capacity);
    std::unique_ptr<Member*[]> pending_;
    size_t pendingCount_ = 0;
    size_t capacity_ = 0;
    size_t members_ = 0;
};

// An SM wire. It keeps sc_signal's rule of one writing process for the
// whole run, but checks it by comparing the writer with the one it has
// recorded, instead of through the process handles of sc_signal's own check,
// whose reference counting cost more than the write itself on wires written
// every cycle. A second writer is reported as sc_signal reports it. Like
// sc_signal it asks for an update only when the written value differs from
// the pending one; a wire that no process waits on is committed by its
// module's WireBatch, with the same change stamp, so event() and a value
// read at the next delta are those of a plain sc_signal.
template <class T>
class sm_signal final : public sc_core::sc_signal<T, sc_core::SC_UNCHECKED_WRITERS>,
                        private WireBatch::Member {
    using base = sc_core::sc_signal<T, sc_core::SC_UNCHECKED_WRITERS>;

public:
    sm_signal() : base(NameScope::next()), batch_(WireBatch::of(*this)) {
        if (batch_) batch_->count();
    }
    using base::operator=;

    void write(const T& value) override {
        sc_core::sc_process_b* writer = this->simcontext()->get_current_writer();
        if (writer != writer_ && writer != nullptr) noteWriter(writer);
        if (value == this->m_new_val) return;
        this->m_new_val = value;
        if (batch_ && !sensed()) {
            if (!queued_) {
                queued_ = true;
                batch_->add(this);
            }
        } else {
            this->request_update();
        }
    }

private:
    bool sensed() const;
    void commit() override {
        queued_ = false;
        if (this->m_new_val == this->m_cur_val) return;
        // An event made while the value waited in the batch fires here.
        if (sensed()) {
            base::update();
            return;
        }
        this->m_change_stamp = this->simcontext()->change_stamp();
        this->m_cur_val = this->m_new_val;
    }
    void noteWriter(sc_core::sc_process_b* writer) {
        if (writer_ != nullptr) sc_core::sc_signal_invalid_writer(this, writer_, writer, false);
        writer_ = writer;
    }
    sc_core::sc_process_b* writer_ = nullptr;
    WireBatch* const batch_;
    bool queued_ = false;
};

template <class T>
inline bool sm_signal<T>::sensed() const {
    return this->m_change_event_p != nullptr;
}
template <>
inline bool sm_signal<bool>::sensed() const {
    return this->m_change_event_p || this->m_posedge_event_p || this->m_negedge_event_p ||
           this->m_reset_p;
}

// For the rows below: the batch of the module `wire` is built in (a fatal
// error if it has none), counting the row in; and the record of a new
// writer of an element, reported when the element had another.
WireBatch& batchFor(sc_core::sc_object& wire, const char* kind);
void noteWriter(sc_core::sc_process_b*& elementWriter, sc_core::sc_process_b*& rowWriter,
                sc_core::sc_process_b* writer, sc_core::sc_object& wire);

// What the two kinds of rows share: the elements' objects, the one-writer
// rule of each element, and the row's place in its module's WireBatch
// (the row is committed once per delta in which it was written).
template <unsigned N>
class WireRow : public WireBatch::Member {
protected:
    WireRow() = default;
    ~WireRow() = default;

    // Element i's object: the first one finds the module's batch.
    void attachWire(unsigned i, sc_core::sc_object& wire, const char* kind) {
        if (i == 0) {
            batch_ = &batchFor(wire, kind);
            simc_ = wire.simcontext();
        }
        wire_[i] = &wire;
    }
    void queue() {
        if (queued_) return;
        queued_ = true;
        batch_->add(this);
    }
    // The one-writer check of a write of element i.
    void checkWriter(unsigned i, sc_core::sc_object& wire) {
        sc_core::sc_process_b* writer = simc_->get_current_writer();
        if (writer != writer_[i] && writer != nullptr) noteWriter(writer_[i], rowWriter_, writer, wire);
    }
    // The one-writer check of a write of elements 0 to count-1: every one is
    // checked unless the row is known to be written by this process alone.
    void checkRowWriter(unsigned count) {
        sc_core::sc_process_b* writer = simc_->get_current_writer();
        if (writer == rowWriter_ || writer == nullptr) return;
        for (unsigned i = 0; i < count; ++i)
            if (writer != writer_[i]) noteWriter(writer_[i], rowWriter_, writer, *wire_[i]);
        rowWriter_ = writer;
    }

    bool queued_ = false;  // the batch holds the row
    WireBatch* batch_ = nullptr;
    sc_core::sc_simcontext* simc_ = nullptr;
    // The change stamp of the last update that changed an element.
    uint64_t stamp_ = ~sc_dt::UINT64_ONE;

private:
    sc_core::sc_process_b* writer_[N] = {};
    sc_core::sc_process_b* rowWriter_ = nullptr;  // the writer of the whole row, if one
    sc_core::sc_object* wire_[N] = {};
};

// Lane data. A wire array whose last dimension is the 32 lanes of a warp
// and whose elements are 64-bit words (DResp_data[8][32], reg_data[10][32],
// WB_data[32], ...) carries each of an instruction's operands and results
// from block to block. Its elements are sm_lane objects: each one a signal
// of its own, with its name, its port bindings and sc_signal's behaviour
// (a written value is read from the next delta cycle on, the value-changed
// event fires in the next delta, one writing process per element), but the
// values of a row of 32 lanes live side by side in one LaneRow, which the
// module's WireBatch commits in one step. A block that moves a whole row
// (a register bank answering, the crossbar routing) writes it through the
// row without a call per lane.
class LaneRow final : public WireRow<32> {
public:
    static constexpr unsigned LANES = 32;
    using value_type = sc_dt::sc_uint<64>;

    LaneRow() = default;
    LaneRow(const LaneRow&) = delete;
    LaneRow& operator=(const LaneRow&) = delete;
    ~LaneRow();

    // The current values, lane by lane.
    const value_type& read(unsigned lane) const { return cur_[lane]; }
    uint64_t value(unsigned lane) const { return cur_[lane].get(); }

    // Lane `lane` := v, seen from the next delta cycle on. `wire` is the
    // element, for the report of a second writer.
    void write(unsigned lane, uint64_t v, sc_core::sc_object& wire) {
        checkWriter(lane, wire);
        if (v == next_[lane]) return;
        next_[lane] = v;
        uniform_ = false;
        const uint32_t bit = 1u << lane;
        dirty_ = v != cur_[lane].get() ? dirty_ | bit : dirty_ & ~bit;
        if (dirty_) queue();
    }
    // Every lane := value(lane), as 32 writes by the calling process. The
    // row is handed to the batch as written whole: the update finds the
    // lanes that change as it copies them, in one pass.
    template <class Value>
    void writeEach(Value value) {
        checkRowWriter(LANES);
#pragma GCC unroll 32
        for (unsigned l = 0; l < LANES; ++l) next_[l] = value(l);
        uniform_ = false;
        wholeRow();
    }
    // Every lane := v[lane]. A row written with the words it already holds
    // (an operand slot the instruction does not use, say) stays as it is.
    void writeAll(const uint64_t* v) {
        checkRowWriter(LANES);
        if (std::memcmp(v, next_, sizeof next_) == 0) return;
        std::memcpy(next_, v, sizeof next_);
        uniform_ = false;
        wholeRow();
    }
    // Every lane := v. A row filled with v since it was last written
    // otherwise already holds it everywhere.
    void fill(uint64_t v) {
        checkRowWriter(LANES);
        if (uniform_ && uniformValue_ == v) return;
        for (unsigned l = 0; l < LANES; ++l) next_[l] = v;
        uniform_ = true;
        uniformValue_ = v;
        wholeRow();
    }

    const sc_core::sc_event& changedEvent(unsigned lane);
    // The lane changed in the last update.
    bool event(unsigned lane) const {
        return ((changedLanes_ >> lane) & 1u) && simc_->event_occurred(stamp_);
    }

    // Used while the elements are built.
    void attach(unsigned lane, sc_core::sc_object& wire);

private:
    void wholeRow() {
        whole_ = true;
        queue();
    }
    void commit() override;

    // A lane's current value: an sc_uint<64> (what read() hands out) that
    // the commit sets as the plain 64-bit word it is, without the width
    // masking of sc_uint's assignment (a 64-bit value has nothing to mask).
    struct Word : value_type {
        uint64_t get() const { return m_val; }
        void set(uint64_t v) { m_val = v; }
    };
    Word cur_[LANES];
    uint64_t next_[LANES] = {};
    // Lanes whose next_ differs from cur_; after a whole-row write (whole_)
    // the update compares every lane instead.
    uint32_t dirty_ = 0;
    bool whole_ = false;
    // Every lane of next_ is uniformValue_ (the row is all zero at first).
    bool uniform_ = true;
    uint64_t uniformValue_ = 0;
    // The lanes the last update changed (at stamp_): what sc_signal keeps
    // per signal.
    uint32_t changedLanes_ = 0;
    uint32_t sensed_ = 0;  // lanes with a value-changed event
    sc_core::sc_event* changed_[LANES] = {};
};

// Flags. A bool wire array (IB_ready[48], reg_valid[10], DReq_valid[8],
// OC_EXE_laneValid[32], ...) keeps its flags side by side in one FlagRow,
// which also holds them as a bit mask: a block that scans the array (which
// warps are ready, which entries have their value) reads the mask, and one
// that drives the whole array writes it. Each element is still a signal of
// its own (sm_flag): its name, its port bindings and sc_signal<bool>'s
// behaviour, value-changed and edge events included. The row's update
// fires the events of its changed flags in index order, each flag's
// value-changed event before its edge event.
class FlagRow final : public WireRow<64> {
public:
    static constexpr unsigned MAX = 64;

    FlagRow() = default;
    FlagRow(const FlagRow&) = delete;
    FlagRow& operator=(const FlagRow&) = delete;
    ~FlagRow();

    const bool& read(unsigned i) const { return cur_[i]; }
    // The current flags, bit i for flag i.
    uint64_t mask() const { return curMask_; }

    // Flag i := v, seen from the next delta cycle on.
    void write(unsigned i, bool v, sc_core::sc_object& wire) {
        checkWriter(i, wire);
        const uint64_t bit = uint64_t{1} << i;
        const uint64_t next = v ? nextMask_ | bit : nextMask_ & ~bit;
        if (next == nextMask_) return;
        nextMask_ = next;
        dirty_ = nextMask_ ^ curMask_;
        if (dirty_) queue();
    }
    // Every flag := bit i of m, as writes of the whole row by the calling
    // process.
    void writeMask(uint64_t m) {
        checkRowWriter(size_);
        m &= all_;
        if (m == nextMask_) return;
        nextMask_ = m;
        dirty_ = nextMask_ ^ curMask_;
        if (dirty_) queue();
    }

    const sc_core::sc_event& changedEvent(unsigned i);
    const sc_core::sc_event& edgeEvent(unsigned i, bool rising);
    // Fires in the delta after an update that changed any flag of the row:
    // for a process that follows every flag of the row, one event where
    // the flags' own would be as many as changed.
    const sc_core::sc_event& anyChangedEvent();
    // The flag changed in the last update.
    bool event(unsigned i) const {
        return ((changedFlags_ >> i) & 1u) && simc_->event_occurred(stamp_);
    }

    // Used while the elements are built.
    void attach(unsigned i, sc_core::sc_object& wire);

private:
    void commit() override;

    bool cur_[MAX] = {};
    uint64_t curMask_ = 0;
    uint64_t nextMask_ = 0;
    uint64_t dirty_ = 0;   // flags whose next value differs from the current one
    uint64_t all_ = 0;     // the row's flags
    unsigned size_ = 0;
    uint64_t changedFlags_ = 0;  // the flags the last update changed (at stamp_)
    uint64_t sensed_ = 0;        // flags with an event
    sc_core::sc_event* changed_[MAX] = {};
    sc_core::sc_event* rising_[MAX] = {};
    sc_core::sc_event* falling_[MAX] = {};
    sc_core::sc_event* anyChanged_ = nullptr;
};

// Makes the rows of one lane array while it is being built: a WireScope
// member placed right before the array (SM_SIGNAL does it) names the
// elements as NameScope does and, for a lane array, hands each element its
// row and lane, row-major.
class WireScope : public NameScope {
public:
    template <class T>
    WireScope(const char* base, tag<T> t) : NameScope(base, t) {
        if (lane_array<T>::rows) rows_.reset(new LaneRow[lane_array<T>::rows]);
        beginRows(rows_.get());
        if (flag_array<T>::rows) flagRows_.reset(new FlagRow[flag_array<T>::rows]);
        beginFlags(flagRows_.get(), flag_array<T>::size);
    }

    // sc_uint<64>[...][32]: one sm_lane per element, `rows` LaneRows.
    template <class T>
    struct lane_array {
        static constexpr size_t rows = 0;
    };
    template <class T, size_t N>
    struct lane_array<T[N]> {
        static constexpr size_t rows = N * lane_array<T>::rows;
    };

    // bool[...][N] (N up to 64): one sm_flag per element, `rows`
    // FlagRows of `size` flags.
    template <class T>
    struct flag_array {
        static constexpr size_t rows = 0;
        static constexpr size_t size = 0;
    };
    template <class T, size_t N>
    struct flag_array<T[N]> {
        static constexpr size_t rows = N * flag_array<T>::rows;
        static constexpr size_t size = flag_array<T>::size;
    };
    template <size_t N>
    struct flag_array<bool[N]> {
        static_assert(N <= FlagRow::MAX, "a flag row holds up to 64 flags");
        static constexpr size_t rows = 1;
        static constexpr size_t size = N;
    };

    // The row and lane of the next lane element to be constructed.
    static LaneRow& nextLane(unsigned& lane);
    // The row and index of the next flag element to be constructed.
    static FlagRow& nextFlag(unsigned& index);

private:
    static void beginRows(LaneRow* rows);
    static void beginFlags(FlagRow* rows, size_t size);
    std::unique_ptr<LaneRow[]> rows_;
    std::unique_ptr<FlagRow[]> flagRows_;
};
template <>
struct WireScope::lane_array<LaneRow::value_type[LaneRow::LANES]> {
    static constexpr size_t rows = 1;
};

// One lane of a LaneRow, as a signal.
class sm_lane final : public sc_core::sc_object,
                      public sc_core::sc_signal_inout_if<sc_dt::sc_uint<64>> {
public:
    using value_type = sc_dt::sc_uint<64>;

    sm_lane() : sc_core::sc_object(NameScope::next()), row_(WireScope::nextLane(lane_)) {
        row_.attach(lane_, *this);
    }

    const char* kind() const override { return "sc_signal"; }
    const value_type& read() const override { return row_.read(lane_); }
    const value_type& get_data_ref() const override { return row_.read(lane_); }
    operator const value_type&() const { return read(); }
    void write(const value_type& v) override { row_.write(lane_, v.to_uint64(), *this); }
    sm_lane& operator=(const value_type& v) {
        write(v);
        return *this;
    }
    sm_lane& operator=(const sm_lane& other) {
        write(other.read());
        return *this;
    }
    sc_core::sc_writer_policy get_writer_policy() const override {
        return sc_core::SC_UNCHECKED_WRITERS;
    }
    const sc_core::sc_event& value_changed_event() const override {
        return row_.changedEvent(lane_);
    }
    const sc_core::sc_event& default_event() const override { return value_changed_event(); }
    bool event() const override { return row_.event(lane_); }
    void print(std::ostream& os = std::cout) const override { os << read(); }

    // The row this lane belongs to, and its place in it.
    LaneRow& row() const { return row_; }
    unsigned lane() const { return lane_; }

private:
    unsigned lane_ = 0;
    LaneRow& row_;
};

// One flag of a FlagRow, as a signal.
class sm_flag final : public sc_core::sc_object, public sc_core::sc_signal_inout_if<bool> {
public:
    sm_flag() : sc_core::sc_object(NameScope::next()), row_(WireScope::nextFlag(index_)) {
        row_.attach(index_, *this);
    }

    const char* kind() const override { return "sc_signal"; }
    const bool& read() const override { return row_.read(index_); }
    const bool& get_data_ref() const override { return row_.read(index_); }
    operator const bool&() const { return read(); }
    void write(const bool& v) override { row_.write(index_, v, *this); }
    sm_flag& operator=(const bool& v) {
        write(v);
        return *this;
    }
    sm_flag& operator=(const sm_flag& other) {
        write(other.read());
        return *this;
    }
    sc_core::sc_writer_policy get_writer_policy() const override {
        return sc_core::SC_UNCHECKED_WRITERS;
    }
    const sc_core::sc_event& value_changed_event() const override {
        return row_.changedEvent(index_);
    }
    const sc_core::sc_event& posedge_event() const override { return row_.edgeEvent(index_, true); }
    const sc_core::sc_event& negedge_event() const override { return row_.edgeEvent(index_, false); }
    const sc_core::sc_event& default_event() const override { return value_changed_event(); }
    bool event() const override { return row_.event(index_); }
    bool posedge() const override { return event() && read(); }
    bool negedge() const override { return event() && !read(); }
    void print(std::ostream& os = std::cout) const override { os << read(); }

    FlagRow& row() const { return row_; }
    unsigned index() const { return index_; }

private:
    unsigned index_ = 0;
    FlagRow& row_;
};

// The SM wire of class W a port is bound to, or nullptr if it is bound to
// something else. W is final, so a wire of class W is exactly an object
// whose dynamic type is W, and the complete object is the W: a comparison
// of types and the offset to the complete object, instead of a cast that
// searches the class graph (tens of thousands of ports are looked at once
// the ports are bound).
template <class W>
W* wireAs(const sc_core::sc_interface* iface) {
    static_assert(std::is_final<W>::value, "wireAs needs a final wire class");
    if (iface == nullptr || typeid(*iface) != typeid(W)) return nullptr;
    return static_cast<W*>(const_cast<void*>(dynamic_cast<const void*>(iface)));
}

// Makes a process follow every flag of a bool port array:
//   for (w...) sensitive << sm_ports::anyFlagOf(IB_ready[w]);
// A port bound to a flag of a FlagRow gives the row's any-changed event, so
// a process following all the flags of one row waits on that one event
// (the same event given again is not added twice); a port bound to any
// other bool signal gives that signal's value-changed event.
class AnyFlagFinder final : public sc_core::sc_event_finder {
public:
    explicit AnyFlagFinder(const sc_core::sc_port_base& port) : sc_core::sc_event_finder(port) {}
    const sc_core::sc_event& find_event(sc_core::sc_interface* iface = nullptr) const override;
};
sc_core::sc_event_finder& anyFlagOf(const sc_core::sc_port_base& port);

// The element of a row that an output of type T may also be bound to: a
// lane of a LaneRow for the 64-bit words, a flag of a FlagRow for the
// flags; none for the other types.
template <class T>
struct RowElement {
    using type = void;
};
template <>
struct RowElement<LaneRow::value_type> {
    using type = sm_lane;
};
template <>
struct RowElement<bool> {
    using type = sm_flag;
};

// An output port. Once the ports are bound, write() goes straight to the
// SM wire it is bound to, a plain wire or an element of a row (the same
// write, without the virtual call through the port); bound to any other
// signal, it writes as sc_out does.
template <class T>
class sm_out : public sc_core::sc_out<T> {
    using base = sc_core::sc_out<T>;
    using Element = typename RowElement<T>::type;
    static constexpr bool kRows = !std::is_void<Element>::value;

public:
    sm_out() : base(NameScope::next()) {}
    using base::operator=;
    void write(const T& v) {
        if constexpr (kRows) {
            if (element_) {
                element_->write(v);  // a final class: no virtual call
                return;
            }
        }
        if (wire_)
            wire_->sm_signal<T>::write(v);
        else
            base::write(v);
    }
    sm_out& operator=(const T& v) {
        write(v);
        return *this;
    }

private:
    void end_of_elaboration() override {
        base::end_of_elaboration();
        wire_ = wireAs<sm_signal<T>>(this->get_interface());
        if constexpr (kRows) element_ = wireAs<Element>(this->get_interface());
    }
    sm_signal<T>* wire_ = nullptr;
    Element* element_ = nullptr;  // void* when T has no rows
};

// The flag row behind N ports (or wires) bound to flags 0 to N-1 of one
// FlagRow, in order; nullptr if they are not (a test bench's own signals).
// Call once the ports are bound.
template <class P, size_t N>
FlagRow* flagsOf(P (&ports)[N]) {
    FlagRow* row = nullptr;
    for (unsigned i = 0; i < N; ++i) {
        auto* flag = wireAs<sm_flag>(ports[i].get_interface());
        if (!flag || flag->index() != i || (row && &flag->row() != row)) return nullptr;
        row = &flag->row();
    }
    return row;
}

// N flag inputs as a bit mask (bit i: port i): from their FlagRow in one
// read when there is one, port by port otherwise.
template <size_t N>
class FlagsIn {
public:
    template <class P>
    void attach(P (&ports)[N]) {
        row_ = flagsOf(ports);
        attachView(view_, ports);
    }
    uint64_t mask() const {
        if (row_) return row_->mask();
        uint64_t m = 0;
        for (size_t i = 0; i < N; ++i)
            if (*view_[i]) m |= uint64_t{1} << i;
        return m;
    }

private:
    const FlagRow* row_ = nullptr;
    const bool* view_[N] = {};
};

// N flag outputs written as a bit mask, in one step through their FlagRow
// when there is one, port by port otherwise.
template <size_t N>
class FlagsOut {
public:
    void attach(sm_out<bool> (&ports)[N]) {
        ports_ = ports;
        row_ = flagsOf(ports);
    }
    void write(uint64_t m) {
        if (row_) {
            row_->writeMask(m);
            return;
        }
        for (size_t i = 0; i < N; ++i) ports_[i].write(((m >> i) & 1u) != 0);
    }

private:
    sm_out<bool>* ports_ = nullptr;
    FlagRow* row_ = nullptr;
};

// The row behind 32 ports (or wires) that are bound to lanes 0 to 31 of one
// LaneRow, in order; nullptr if they are not (a test bench's own signals).
// Call once the ports are bound.
template <class P>
LaneRow* rowOf(P (&ports)[LaneRow::LANES]) {
    LaneRow* row = nullptr;
    for (unsigned l = 0; l < LaneRow::LANES; ++l) {
        auto* lane = wireAs<sm_lane>(ports[l].get_interface());
        if (!lane || lane->lane() != l || (row && &lane->row() != row)) return nullptr;
        row = &lane->row();
    }
    return row;
}

// The 32 output ports of one row of a lane array, written as a whole: in
// one step through the LaneRow they are bound to (in an SM and in the block
// harness), port by port otherwise. attach() once the ports are bound.
class LaneOut {
public:
    using port_type = sm_out<sc_dt::sc_uint<64>>;

    void attach(port_type (&ports)[LaneRow::LANES]) {
        ports_ = ports;
        row_ = rowOf(ports);
    }
    // Lane l := value(l) for every lane.
    template <class Value>
    void writeEach(Value value) {
        if (row_) {
            row_->writeEach(value);
            return;
        }
        for (unsigned l = 0; l < LaneRow::LANES; ++l) ports_[l].write(value(l));
    }
    void write(const uint64_t* v) {
        if (row_) {
            row_->writeAll(v);
            return;
        }
        writeEach([v](unsigned l) { return v[l]; });
    }
    void fill(uint64_t v) {
        if (row_) {
            row_->fill(v);
            return;
        }
        writeEach([v](unsigned) { return v; });
    }
    // One lane only.
    void write(unsigned lane, uint64_t v) { ports_[lane].write(v); }

private:
    port_type* ports_ = nullptr;
    LaneRow* row_ = nullptr;
};
template <class P, size_t N>
void attachLanes(LaneOut (&out)[N], P (&ports)[N][LaneRow::LANES]) {
    for (size_t i = 0; i < N; ++i) out[i].attach(ports[i]);
}
template <class P, size_t M, size_t N>
void attachLanes(LaneOut (&out)[M][N], P (&ports)[M][N][LaneRow::LANES]) {
    for (size_t i = 0; i < M; ++i) attachLanes(out[i], ports[i]);
}

// sm_in<bool>[48] for bool[48], and so on.
template <template <class> class P, class T>
struct array_of {
    using type = P<T>;
};
template <template <class> class P, class T, size_t N>
struct array_of<P, T[N]> {
    using type = typename array_of<P, T>::type[N];
};
template <class T>
using in_t = typename array_of<sm_in, T>::type;
template <class T>
using out_t = typename array_of<sm_out, T>::type;
// A flag array gets sm_flag elements (see WireScope::flag_array).
template <size_t N>
struct array_of<sm_signal, bool[N]> {
    using type = sm_flag[N];
};
// A lane array gets sm_lane elements (see WireScope::lane_array).
template <>
struct array_of<sm_signal, LaneRow::value_type[LaneRow::LANES]> {
    using type = sm_lane[LaneRow::LANES];
};
template <class T>
using signal_t = typename array_of<sm_signal, T>::type;

// Binds a port (or port array) to the signal or parent port of the same
// shape, element by element.
template <class P, class S>
void bindAll(P& port, S& target) {
    port(target);
}
template <class P, class S, size_t N>
void bindAll(P (&port)[N], S (&target)[N]) {
    for (size_t i = 0; i < N; ++i) bindAll(port[i], target[i]);
}

// In-place views of bound input ports. A signal keeps its current value in
// a member that its read() returns by reference, so a reference taken once
// the ports are bound (end_of_elaboration) shows the value read() would
// return, at every later moment of the run, without read()'s two virtual
// calls. Blocks that scan an input per warp or per lane at every edge read
// it through a view: view_t<decltype(IB_ready)> is const bool*[48] for
// sm_in<bool>[48], and attachView(view, ports) fills it.
template <class P>
struct view_of;
template <class T>
struct view_of<sm_in<T>> {
    using type = const T*;
};
template <class P, size_t N>
struct view_of<P[N]> {
    using type = typename view_of<P>::type[N];
};
template <class P>
using view_t = typename view_of<P>::type;

template <class T>
void attachView(const T*& view, const sc_core::sc_in<T>& port) {
    view = &port.read();
}
template <class V, class P, size_t N>
void attachView(V (&view)[N], const P (&port)[N]) {
    for (size_t i = 0; i < N; ++i) attachView(view[i], port[i]);
}

// One block's wires written by another block alone, announced as a whole.
// Inside an SM the writer notifies the reader's event in every delta in
// which it writes a new value to any of them, so that the event fires in
// the delta the new values are seen in: the reader follows that one event
// instead of each wire's own. A test bench that drives the wires itself
// claims no announcement, and the reader follows the wires as ever; so does
// every reader of a model kept awake (model_all_awake), whose writers then
// announce nothing.
//
// The reader's end: the SM claims the event while it is built; the claim
// gives null when the model is kept awake (held to it by the announced-event
// row of tests/common/test_all_awake.cpp).
class Announcement {
public:
    explicit Announcement(const char* name) : event_(name) {}
    sc_core::sc_event* claim() {
        if (model_all_awake()) return nullptr;
        claimed_ = true;
        return &event_;
    }
    bool claimed() const { return claimed_; }
    const sc_core::sc_event& event() const { return event_; }

private:
    sc_core::sc_event event_;
    bool claimed_ = false;
};
// The writer's end: notify() in the delta of a write that changes a value.
class Notice {
public:
    void to(sc_core::sc_event* e) { event_ = e; }
    void notify() {
        if (event_) event_->notify(sc_core::SC_ZERO_TIME);
    }

private:
    sc_core::sc_event* event_ = nullptr;
};

// Writes an output only when its value changes: `shadow` holds the value
// last written to it (a block keeps the fields of what it drives), and a
// write of the same value again would change nothing.
template <class P, class S, class V>
inline void writeChanged(P& port, S& shadow, const V& v) {
    if (shadow != S(v)) {
        port.write(v);
        shadow = S(v);
    }
}

// Writes the idle value (false or 0) to an output port or port array.
template <class T>
void writeIdle(sc_core::sc_out<T>& port) {
    port.write(T());
}
template <class P, size_t N>
void writeIdle(P (&port)[N]) {
    for (size_t i = 0; i < N; ++i) writeIdle(port[i]);
}

}  // namespace sm_ports

// Member declarations, for use with the tables and the block port lists.
#define SM_IN_PORT(name)                                                      \
    ::sm_ports::NameScope name##_names_{#name,                                \
                                        ::sm_ports::NameScope::tag<::sm_wire::name>()}; \
    ::sm_ports::in_t<::sm_wire::name> name;
#define SM_OUT_PORT(name)                                                     \
    ::sm_ports::NameScope name##_names_{#name,                                \
                                        ::sm_ports::NameScope::tag<::sm_wire::name>()}; \
    ::sm_ports::out_t<::sm_wire::name> name;
// The batch that commits the wires declared after it (see WireBatch).
#define SM_WIRE_BATCH ::sm_ports::WireBatch sm_wire_batch_{"sm_wire_batch"};
#define SM_SIGNAL(name)                                                       \
    ::sm_ports::WireScope name##_names_{#name,                                \
                                        ::sm_ports::NameScope::tag<::sm_wire::name>()}; \
    ::sm_ports::signal_t<::sm_wire::name> name;

// Adapters from the table's X(name, type[, writer]) rows.
#define SM_EDGE_IN_PORT(name, type) SM_IN_PORT(name)
#define SM_EDGE_OUT_PORT(name, type) SM_OUT_PORT(name)
#define SM_EDGE_SIGNAL(name, type) SM_SIGNAL(name)
#define SM_WIRE_SIGNAL(name, type, writer) SM_SIGNAL(name)

// Inside a block's bindPorts(wires): bind port `name` to wires.name.
#define SM_BIND_PORT(name) ::sm_ports::bindAll(name, wires.name);
// Inside a block's resetOutputs(): idle every output, skip the inputs.
#define SM_PORT_SKIP(name)
#define SM_WRITE_IDLE(name) ::sm_ports::writeIdle(name);

#endif
