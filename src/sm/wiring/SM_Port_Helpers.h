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
#include <string>
#include <vector>

#include <systemc>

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

template <class T>
class sm_in : public sc_core::sc_in<T> {
public:
    sm_in() : sc_core::sc_in<T>(NameScope::next()) {}
};

template <class T>
class sm_out : public sc_core::sc_out<T> {
public:
    sm_out() : sc_core::sc_out<T>(NameScope::next()) {}
    using sc_core::sc_out<T>::operator=;
};

// An SM wire. It keeps sc_signal's rule of one writing process for the
// whole run, but checks it by comparing the writer with the one it has
// recorded, instead of through the process handles of sc_signal's own check,
// whose reference counting cost more than the write itself on wires written
// every cycle. A second writer is reported as sc_signal reports it.
template <class T>
class sm_signal : public sc_core::sc_signal<T, sc_core::SC_UNCHECKED_WRITERS> {
    using base = sc_core::sc_signal<T, sc_core::SC_UNCHECKED_WRITERS>;

public:
    sm_signal() : base(NameScope::next()) {}
    using base::operator=;

    void write(const T& value) override {
        sc_core::sc_process_b* writer = this->simcontext()->get_current_writer();
        if (writer != writer_ && writer != nullptr) noteWriter(writer);
        base::write(value);
    }

private:
    void noteWriter(sc_core::sc_process_b* writer) {
        if (writer_ != nullptr) sc_core::sc_signal_invalid_writer(this, writer_, writer, false);
        writer_ = writer;
    }
    sc_core::sc_process_b* writer_ = nullptr;
};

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
#define SM_SIGNAL(name)                                                       \
    ::sm_ports::NameScope name##_names_{#name,                                \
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
