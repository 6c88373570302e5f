// Network choices of the Mobitex builds.
#pragma once

#define ORO_NET_MOBITEX 1
constexpr int kKernelTimerSlots = 24;
constexpr int kSleepTimerBase = 15;  // the sleep timer of level L is slot 15 + L
constexpr int kDeviceNetwork = 1;
