// What the serial fuzz target's kernel keeps of what the serial code did.
#pragma once
#include <utility>
#include <vector>

#include "oro_types.h"

constexpr int kFuzzTasks = 4;  // tasks 0 (the System task) to 3

struct FuzzKernel {
    std::vector<std::pair<int, AppMessage>> posted;  // application messages, in order
    int kernel_posts = 0;
    bool timer_armed[2] = {};
    uint32_t timer_expiry[2] = {};
    int device_off = 0;
    int modem_accepts = 0;
};
extern FuzzKernel g_fuzz;
