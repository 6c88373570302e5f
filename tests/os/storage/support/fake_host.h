// Fakes of the host services the flash simulation calls: message boxes and
// device notices are recorded (and echoed to standard error, where death
// tests look for them), sleeps are added up, the host parent is settable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class HostParent;

struct FakeHost {
    std::vector<std::string> boxes;  // "title|text"
    std::vector<std::pair<int, intptr_t>> notices;
    uint64_t slept_ms = 0;
    HostParent* parent = nullptr;
};
extern FakeHost g_fake_host;
void FakeHostReset();
