// The application images as the device OS finds them in its flash: a chain
// of module headers (OroHeader), each header's link the next one, -1 or 0
// after the last. The OS's application start owns this contract and reads
// the chain; on this host the module loader (host/module_loader.cpp) builds
// it from the modules it loads, before the device thread starts.
#pragma once
#include <cstdint>

// The first header of the chain, -1 for none.
extern intptr_t g_header_chain_head;
