// Model choices of the handheld builds.
#pragma once

#define ORO_MODEL_HANDHELD 1
constexpr int kLcdWidth = 160;
constexpr int kLcdHeight = 160;
constexpr int kLcdBytesPerColumn = 20;
constexpr int kDeviceType = 3;               // DeviceInfo device type
constexpr unsigned kPointTableEntries = 0x3000;
