// Application start from the module headers, task identity, foreground,
// languages, application buffer checks and the debugger output of tasks.
#pragma once
#include "os/kernel/os_version.h"
#include <cstdarg>
#include <cstdint>

#include "oro_types.h"

constexpr uint32_t kLanguageMarkerNone = 0x22981907;
constexpr uint32_t kLanguageMarkerLoaded = 0x31037619;

struct LanguageState {
    uint32_t marker;
    const LanguageTable* table;
    uint32_t current;  // kept across device resets on the device
};
extern LanguageState g_language;

struct ResourceList {
    uint32_t count;
    const void* const* items;
};
extern ResourceList g_resource_fonts;
extern ResourceList g_resource_tunes;
extern uint8_t g_app_switch_locked;

void OsStartApplications();
const OroHeader* OsNextModuleHeader(const OroHeader* first);
void OsListModuleHeaders();
intptr_t OsRequestForeground(int task);
void OsReleaseForeground(int task);
void OsSetPid(const PidRecord* record);
intptr_t OsGetPid(int task, PidRecord* record, const char** subtitle);
const char* OsSetSubTitle(const char* text);
intptr_t OsDisableAppSwitch();
intptr_t OsEnableAppSwitch();
void OsSetLanguage(uint32_t index);
uint32_t OsGetLanguage();
intptr_t OsGetSetOfLanguages(const LanguageTable** out);
void OsGetLoadedAppInfo(LoadedAppInfoRecord* record);
void OsFakeSetupRecord(uint8_t* record);
uint32_t OsCheckAppOutBuffer(const void* pointer, uint32_t length);
uint32_t OsCheckAppInBuffer(const void* pointer, uint32_t length);
void OsDebugPrintfV(const char* format, va_list args);
// The text of an id in the loaded language, else the built-in text.
const char* OsGetSystemText(const char* builtin, int id);
