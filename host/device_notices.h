// Device notices: numbered messages from the device side that the window
// shows in "Device Error" boxes.
#pragma once
#include <cstdint>
#include <string>

// Posts notice code with its value to the window; any thread.
void SimPostDeviceNotice(int code, intptr_t value);
// The text of a notice (at most 127 characters). Notices 4 and 14 carry a
// text pointer as their value.
std::string SimDeviceNoticeText(int code, intptr_t value);
