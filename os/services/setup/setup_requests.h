// OroPagerSetup: the device services that have no API of their own, for
// privileged applications, the modem service and test tools. Codes and
// selectors are in oro_codes.h. Every record and address a caller passes
// is outside input: it is read and written through the memory probe, and
// one that cannot be used gives ORO_SETUP_BAD_RECORD with a trace.
#pragma once
#include <cstdint>

intptr_t OsPagerSetup(uint32_t code, intptr_t argument);
