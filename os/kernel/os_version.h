// The version of the device OS ("Tarn 2.5.5"): 2.5.5.0, and when this build
// was made.
#pragma once
#include <cstdint>

constexpr uint32_t kOsVersion = 0x02050500;
constexpr char kOsVersionBanner[] = "Tarn 2.5.5";

// The build's date ("Mmm dd yyyy", 11 characters and a NUL) and time
// ("hh:mm:ss", 8 characters and a NUL).
const char* OsBuildDate();
const char* OsBuildTime();
