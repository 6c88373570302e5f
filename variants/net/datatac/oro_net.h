// Network choices of the DataTAC builds.
#pragma once

#define ORO_NET_DATATAC 1
constexpr int kKernelTimerSlots = 28;
constexpr int kSleepTimerBase = 19;  // the sleep timer of level L is slot 19 + L
constexpr int kDeviceNetwork = 2;    // DeviceInfo network code
