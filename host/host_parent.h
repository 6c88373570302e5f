// The host program's side of an embedded device window. A host that embeds
// the device window in its own window passes an object of this interface to
// StartSimulation as the parent window; a standalone simulator has none.
#pragma once
#include <cstdint>

class HostParent {
public:
    virtual ~HostParent() = default;
    // The device window was created (command 65261 with its handle).
    virtual void DeviceWindowCreated(void* device_window) = 0;
    // Progress of the flash write-back at exit: values 1 to 7 (command 0xF001).
    virtual void FlashWriteBackProgress(int value) = 0;
    // The embedded window sets the parent's title.
    virtual void SetTitle(const char* title) = 0;
};

// The parent of this run, or nullptr when the simulator runs standalone.
HostParent* SimHostParent();
void SimSetHostParent(HostParent* parent);
