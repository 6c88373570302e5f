// The C++ run time's pure-virtual call handler of the OS builds: the
// device's own trap. On the device the fatal error does not return; should
// it, the call has nowhere to go back to.
#include <cstdlib>

#include "os/kernel/heap.h"

extern "C" void __cxa_pure_virtual() {
    OsPureCall();
    abort();
}
