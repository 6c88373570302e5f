// The version of the device OS ("Tarn 2.5.5"): 2.5.5.0.
#pragma once
#include <cstdint>

constexpr uint32_t kOsVersion = 0x02050500;
