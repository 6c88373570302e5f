// DEVAPI.EXE: the application API library. It binds its API slots at run
// time to the OS build the host program maps.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kDevapiSlots = 214;

extern "C" {
extern void* g_devapi_slots[kDevapiSlots];
extern uint32_t g_devapi_last_unbound;
extern const char* const g_devapi_slot_names[kDevapiSlots];

__attribute__((visibility("default"))) void* MapSimulationDLL(const char* path, uint32_t* error);
__attribute__((visibility("default"))) uint32_t UnMapSimulationDLL();
// Shows the unsupported-API report and returns where the call goes on.
void* DevapiReportUnsupported();
// The OS build's object creation and release and its pure-virtual trap,
// bound with the slots (objects.cpp); nullptr while unbound.
extern void* (*g_devapi_object_create)(size_t);
extern void (*g_devapi_object_release)(void*);
extern void (*g_devapi_pure_call)();
}
