// The trackwheel roll steps shared by the window thread, which adds the
// steps of each roll, and the device thread, which takes them when a task
// takes its roll message.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> g_roll_accumulator;
// Set while a roll message is posted and not yet taken.
extern std::atomic<bool> g_roll_outstanding;
