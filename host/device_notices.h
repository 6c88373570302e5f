// Device notices: numbered messages from the device side that the window
// shows in "Device Error" boxes.
#pragma once
#include <cstdint>
#include <string>

// SimPostDeviceNotice (port/device_thread.h) posts a notice with its value
// to the window from any thread.
// The text of a notice (at most 127 characters). Notices 4 and 14 carry a
// text pointer as their value.
std::string SimDeviceNoticeText(int code, intptr_t value);
