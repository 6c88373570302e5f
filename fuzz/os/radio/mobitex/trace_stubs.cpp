// The trace calls of the radio's byte handling, as nothing (the fuzz
// targets run without the OS).
#include "port/trace.h"

void OsPrintFun(uint32_t) {}
void OsPrintNFun(uint32_t, uint32_t) {}
void OsPrint2NFun(uint32_t, uint32_t, uint32_t) {}
void OsPrint3NFun(uint32_t, uint32_t, uint32_t, uint32_t) {}
void OsPrint4NFun(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OsPrint5NFun(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OsPrintCopyFun(uint32_t, const char*) {}
void OsPrintBytesFun(uint32_t, const void*, uint32_t) {}
