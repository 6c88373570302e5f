/* The Oro family of the device API: tasks, messages, timers, memory,
 * formatted output and trace records. The device's C support (character
 * classes, strtol, ...) is in oro_clib.h. */
#ifndef ORO_SYS_H
#define ORO_SYS_H

#include <stdarg.h>

#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tasks */
int OroCreateThread(void (*entry)(void), uint32_t stack_size);
void OroTaskYield(void);
void OroTerminateThread(void) __attribute__((noreturn));
int OroFindTask(const char* name);
void OroSetReceiveFromDevice(uint32_t device, int on);
void OroToggleMessageReceiving(int on);
int OroGetCurrentTaskID(void);
int OroGetForegroundApp(void);
uint32_t OroStackUsage(void);
uint32_t OroGetOSversion(void);

/* Messages */
int OroGetMessage(AppMessage* message);
int OroGetMessageRaw(AppMessage* message);
int OroWaitForSpecificMessage(AppMessage* message, const AppMessage* filter, uint32_t flags);
int OroPostMessage(int task, const AppMessage* message);
int OroSendMessage(int task, const AppMessage* message);
int OroSendSyncMessage(int task, const AppMessage* message, AppMessage* reply);
int OroReplyMessage(int task, const AppMessage* message);
int OroPeekMessage(void);
int OroRegisterMessageCallback(uint32_t value, uint32_t mask, MessageCallback callback);

/* Timers and time */
int OroSetTimer(int id, int32_t period, uint32_t type);
void OroKillTimer(int id);
void OroSleep(uint32_t ticks);
uint32_t OroGetTicks(void);

/* Identity, foreground and languages */
int OroRequestForeground(int task);
void OroSetPID(const PidRecord* record);
int OroGetPID(int task, PidRecord* record, const char** subtitle);
const char* OroSetSubTitle(const char* text);
int OroDisableAppSwitch(void);
int OroEnableAppSwitch(void);
void OroSetLanguage(uint32_t index);
uint32_t OroGetLanguage(void);
int OroGetSetOfLanguages(const LanguageTable** table);
void OroGetLoadedAppInfo(LoadedAppInfoRecord* record);

/* Device setup requests: the services without an API of their own, one
 * code each (oro_codes.h names them); the result is the request's. */
intptr_t OroPagerSetup(uint32_t code, intptr_t argument);

/* Failures and debugging */
void OroDebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OroCatastrophicFailure(const char* text) __attribute__((noreturn));
void OroCatastrophicAPIFailure(void);
void OroInitiateReset(void);
int OroHolsterStatus(void);

/* Memory: the device heap. Every block is 16-byte aligned. */
void* OroMalloc(uint32_t size);
void* OroRealloc(void* block, uint32_t size);
void OroFree(void* block);
/* The free bytes of the heap, block headers included. */
uint32_t OroMemoryRemaining(void);
/* The largest block OroMalloc can give now, or 0. */
uint32_t OroGetMaxAllocSize(void);

/* Formatted output */
int OroVsprintf(char* buffer, int size, const char* format, va_list args);
int OroSprintf(char* buffer, int size, const char* format, ...);

/* Trace records */
void PrintFun(uint32_t code);
void PrintNFun(uint32_t code, uint32_t value);
void Print2NFun(uint32_t code, uint32_t a, uint32_t b);
void Print3NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c);
void PrintCopyFun(uint32_t code, const char* text);

/* The LED (handheld builds only; the pager builds have no LED). */
void OroSetLed(int led, int state);
void OroConfigureLEDs(int on_ms, int off_ms, int unused);

/* Keypad repeat */
void KeypadRate(int delay, int rate);

#ifdef __cplusplus
}
#endif

#endif
