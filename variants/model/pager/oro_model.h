// Model choices of the pager builds.
#pragma once

#define ORO_MODEL_PAGER 1
constexpr int kLcdWidth = 132;
constexpr int kLcdHeight = 65;
constexpr int kLcdBytesPerColumn = 9;
constexpr int kDeviceType = 1;
constexpr unsigned kPointTableEntries = 0x1800;
