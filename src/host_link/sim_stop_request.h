// Ends the simulation on behalf of a host thread. A host thread must not call
// sc_stop itself (the kernel is not thread-safe, and a stop between two
// sc_start calls makes the next one fail): it calls request(), which wakes
// this module through an asynchronous update, and the module's method calls
// sc_stop inside the simulation. A request made while no sc_start is running
// is kept and ends the next sc_start at once.
#ifndef HOST_LINK_SIM_STOP_REQUEST_H
#define HOST_LINK_SIM_STOP_REQUEST_H

#include <atomic>

#include <systemc>

class sim_stop_request : public sc_core::sc_module {
public:
    SC_HAS_PROCESS(sim_stop_request);
    // Must be built during elaboration, before the first sc_start. The most
    // recently built one is the one that current() returns.
    explicit sim_stop_request(sc_core::sc_module_name name);
    ~sim_stop_request() override;

    // Safe from any thread, any number of times.
    void request();

    // The stopper of this run, or null if none was built.
    static sim_stop_request* current();

private:
    // Turns the cross-thread update request into an event of the kernel.
    struct async_wakeup : sc_core::sc_prim_channel {
        sc_core::sc_event requested;
        async_wakeup() : sc_core::sc_prim_channel(sc_core::sc_gen_unique_name("stop_wakeup")) {}
        void wake() { async_request_update(); }
        void update() override { requested.notify(sc_core::SC_ZERO_TIME); }
    };

    void method_stop();

    async_wakeup wakeup;
    bool stopped = false;
    static std::atomic<sim_stop_request*> instance;
};

#endif
