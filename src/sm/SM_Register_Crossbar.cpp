#include "sm/SM_Register_Crossbar.h"

SM_Register_Crossbar::SM_Register_Crossbar(sc_core::sc_module_name name) : sc_core::sc_module(name) {
    SC_METHOD(method_reset);
}

void SM_Register_Crossbar::method_reset() { resetOutputs(); }

void SM_Register_Crossbar::resetOutputs() {
    SM_REGISTER_CROSSBAR_PORTS(SM_PORT_SKIP, SM_WRITE_IDLE)
}
