// The host serial port under the radio modem's COM link.
#include "hw/radio/com_link.h"

namespace {
int OpenNothing(int, int) { return -1; }
void CloseNothing(int) {}
int NoFd(int) { return -1; }
ssize_t NoIo(int, void*, size_t) { return -1; }
ssize_t NoWrite(int, const void*, size_t) { return -1; }
bool NoLine(int, bool) { return false; }
int NoStatus(int) { return -1; }
const RadioComPortOps kNoPort = {OpenNothing, CloseNothing, NoFd, NoIo, NoWrite, NoLine, NoLine, NoStatus};
}  // namespace

const RadioComPortOps* RadioComHostPortOps() { return &kNoPort; }
