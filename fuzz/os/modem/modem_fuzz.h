// The driver of the modem service's fuzz targets: random bytes from the
// computer in random pieces, with the serial driver's transmit-empty
// messages, the radio's notices and received SDUs, and time, between them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "oro_types.h"

// Runs a session over the input: handle is the session's message handler
// (false when the session ended).
void FuzzSession(const uint8_t* data, size_t size, bool (*handle)(const AppMessage& m));
