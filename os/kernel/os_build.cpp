// When this OS build was made, as the version reply, the error screen and
// the crash dump show it.
#include "os/kernel/os_version.h"

static_assert(sizeof(__DATE__) == 12 && sizeof(__TIME__) == 9);

const char* OsBuildDate() { return __DATE__; }
const char* OsBuildTime() { return __TIME__; }
