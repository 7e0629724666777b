/*
 * request() wakes the kernel through the channel's update; the resulting event runs method_stop,
 * which calls sc_stop at most once.
 */
#include "host_link/sim_stop_request.h"

using namespace sc_core;

std::atomic<sim_stop_request*> sim_stop_request::instance{nullptr};

sim_stop_request::sim_stop_request(sc_module_name name) : sc_module(name) {
    SC_METHOD(method_stop);
    sensitive << wakeup.requested;
    dont_initialize();
    instance.store(this);
}

sim_stop_request::~sim_stop_request() {
    sim_stop_request* self = this;
    // Clears the pointer only if it still holds this object, so a newer stopper stays current.
    instance.compare_exchange_strong(self, nullptr);
}

void sim_stop_request::request() { wakeup.wake(); }

sim_stop_request* sim_stop_request::current() { return instance.load(); }

void sim_stop_request::method_stop() {
    // A second request must not stop twice.
    if (stopped) return;
    stopped = true;
    sc_stop();
}
