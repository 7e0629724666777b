#pragma once
// Extended TLM phase a bank uses inside its own payload event queue to
// schedule the storage access of a transaction, L ns after BEGIN_REQ. It
// never travels through the bus.
#include <tlm>

DECLARE_EXTENDED_PHASE(internal_ph);
