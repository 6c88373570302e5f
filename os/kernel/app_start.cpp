/*
 * Turns the chain of module headers into running tasks and keeps the state that tasks share about
 * identity, foreground and language. OsStartApplications walks the chain, stores language and
 * resource tables in globals and creates a task for each ordinary module. The foreground calls
 * work on g_foreground_task and the switch lock, and announce a change by posting system messages.
 * OsGetSystemText reads the table that the start stored and gives the built-in text while none is
 * loaded.
 */
#include "os/kernel/app_start.h"

#include <cstdio>
#include <cstring>

#include "hw/app_image.h"
#include "oro_sys.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/debug_output.h"
#include "os/kernel/fatal.h"
#include "os/kernel/format_api.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "port/memory_probe.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_APP_START;
constexpr char kJavaVmName[] = "Java\x99 VM";
// The single cursor of the header walk. A new walk moves it, so two walks must not be interleaved.
const OroHeader* g_last_header = nullptr;

bool IsEndMarker(intptr_t link) { return link == -1 || link == 0; }

void StartTaskModule(const OroHeader* h) {
    const auto* info = static_cast<const OroTaskInfo*>(h->info);
    if (!info) {
        // Without its info record a task module has no stack size.
        OsCatastrophicFailure(OsGetSystemText("Init failure", 64));
        return;
    }
    uint32_t stack = info->stack_size;
    auto entry = reinterpret_cast<void (*)()>(h->entry);
    // The Java VM module has a creation twin of its own that behaves the same.
    bool java_vm = h->name && strcmp(h->name, kJavaVmName) == 0;
    int task = java_vm ? OsCreateTask(entry, stack) : OroCreateThread(entry, stack);
    if (task <= 0) {
        // A module whose task cannot be created stops the start, rather than
        // landing its name and flags on the System task.
        TRACE1(stack);
        OsCatastrophicFailure(OsGetSystemText("Init failure", 64));
        return;
    }
    g_tasks[task].flags |= kTaskFlagsModule;
    // The task record keeps the pointer from the header, not a copy, so the name must stay in
    // place as long as the task uses it.
    g_tasks[task].name = h->name ? h->name : "?";
    g_tasks[task].subtitle = nullptr;
    TRACE1(task);
}
}  // namespace

LanguageState g_language = {kLanguageMarkerNone, nullptr, 0};
ResourceList g_resource_fonts = {0, nullptr};
ResourceList g_resource_tunes = {0, nullptr};
uint8_t g_app_switch_locked = 0;

// The argument is only tested for null and never read through: any non-null value restarts at the
// chain head, null steps on from the cursor. After the end the cursor is null, so further steps
// keep returning null.
const OroHeader* OsNextModuleHeader(const OroHeader* first) {
    const OroHeader* next;
    if (first) next = IsEndMarker(g_header_chain_head) ? nullptr : reinterpret_cast<const OroHeader*>(g_header_chain_head);
    else next = !g_last_header || IsEndMarker(g_last_header->link) ? nullptr : reinterpret_cast<const OroHeader*>(g_last_header->link);
    g_last_header = next;
    return next;
}

void OsStartApplications() {
    // The current language index is left alone here, so an earlier choice outlives the start if
    // the loaded table still has that entry.
    g_language.marker = kLanguageMarkerNone;
    g_language.table = nullptr;
    g_hooks.SysShowInitializing();
    TRACE0();
    bool language_taken = false;
    for (const OroHeader* h = OsNextModuleHeader(reinterpret_cast<const OroHeader*>(1)); h;
         h = OsNextModuleHeader(nullptr)) {
        // The entry field holds either a marker value or a code address, so the markers and zero
        // must be ruled out before it is used as a task entry.
        if (h->entry == ORO_ENTRY_LANGUAGE) {
            const auto* table = static_cast<const LanguageTable*>(h->info);
            if (language_taken) {
                OsFatalErrorWithCode("Multiple LangDLLs", 70);
                return;
            }
            if (!table || table->count == 0 || !table->languages) {
                OsFatalErrorWithCode("Bad LangDLL", 71);
                return;
            }
            language_taken = true;
            g_language.marker = kLanguageMarkerLoaded;
            g_language.table = table;
            // With a table of 2 languages, a kept index of 3 falls back to 0.
            if (g_language.current >= table->count) g_language.current = 0;
        } else if (h->entry == ORO_ENTRY_RESOURCE) {
            const auto* r = static_cast<const ResourceModuleRecord*>(h->info);
            if (!r) continue;
            // A later module of the same type replaces the list of an earlier one; other types are
            // ignored.
            if (r->type == 1) g_resource_fonts = {r->count, r->items};
            else if (r->type == 2) g_resource_tunes = {r->count, r->items};
        } else if (h->entry == 0) {
            OsCatastrophicFailure(OsGetSystemText("Init failure", 64));
            return;
        } else {
            StartTaskModule(h);
        }
    }
}

void OsListModuleHeaders() {
    for (const OroHeader* h = OsNextModuleHeader(reinterpret_cast<const OroHeader*>(1)); h;
         h = OsNextModuleHeader(nullptr)) {
        const auto* info = static_cast<const OroTaskInfo*>(h->info);
        OroDebugPrintf("%s", h->name ? h->name : "?");
        OroDebugPrintf("   Header @ %8x", unsigned(uintptr_t(h)));
        OroDebugPrintf("   Entry  @ %8x", unsigned(uintptr_t(h->entry)));
        OroDebugPrintf("   APIVersion=%u", h->api_version);
        // Language and resource modules point info at records of another type, so a stack size
        // read from them would be meaningless; they show 0.
        OroDebugPrintf("   StackSize=%u", info && h->entry != ORO_ENTRY_LANGUAGE && h->entry != ORO_ENTRY_RESOURCE
                                              ? info->stack_size : 0u);
    }
}

// Returns 1 when the task is in front at the end, 0 when the lock or the task's own state refuses
// it. Asking for the task already in front passes the lock and sends no messages, but still
// selects its display context.
intptr_t OsRequestForeground(int task) {
    TRACE2(task, g_foreground_task);
    if (g_app_switch_locked && task != g_foreground_task) return 0;
    if (!OsTaskCanBeForeground(task)) return 0;
    if (task != g_foreground_task) {
        int old = g_foreground_task;
        // The calling task gets neither message. If task 2 replaces task 5 on behalf of a third
        // task, 5 is told it lost to 2 and 2 is told it took over from 5.
        if (old != g_current_task && OsTaskLive(old)) {
            AppMessage lost{DEVICE_SYSTEM, SYS_EV_BACKGROUND, uint32_t(task), {0, 0, 0, 0}};
            OsPostAppMessage(old, &lost);
        }
        if (task != g_current_task) {
            AppMessage got{DEVICE_SYSTEM, SYS_EV_FOREGROUND, uint32_t(old), {0, 0, 0, 0}};
            OsPostAppMessage(task, &got);
        }
        g_foreground_task = task;
    }
    g_hooks.LcdSelectTaskContext(g_foreground_task);
    return 1;
}

void OsReleaseForeground(int task) {
    if (task != g_foreground_task) return;
    // The lock must go first, or the request for task 0 below would be refused.
    g_app_switch_locked = 0;
    OsRequestForeground(0);
}

void OsSetPid(const PidRecord* record) {
    OsCheckAppInBuffer(record, sizeof(PidRecord));
    // On level 5 the check above reports a null record as a fatal error; on other levels it passes
    // everything, so this test is still needed.
    if (!record) return;
    TaskRecord& t = g_tasks[g_current_task];
    // A null name keeps the old one, while the icon is replaced in either case. Both are stored as
    // given, without a copy of the text.
    if (record->name) t.name = record->name;
    t.icon = record->icon;
    if (record->may_be_foreground) {
        t.flags |= kTaskMayBeForeground;
    } else {
        t.flags &= ~kTaskMayBeForeground;
        if (g_current_task == g_foreground_task) g_hooks.OsInvokeTaskSwitcher();
    }
    g_hooks.TaskSwitcherNotifyForeground();
}

// Either output may be null to leave it out. The name and subtitle handed back are the task's own
// pointers, not copies.
intptr_t OsGetPid(int task, PidRecord* record, const char** subtitle) {
    if (!OsTaskLive(task)) return 0;
    const TaskRecord& t = g_tasks[task];
    if (record) {
        OsCheckAppOutBuffer(record, sizeof(PidRecord));
        record->name = t.name;
        record->may_be_foreground = (t.flags & kTaskMayBeForeground) ? 1 : 0;
        record->icon = t.icon;
    }
    if (subtitle) {
        OsCheckAppOutBuffer(subtitle, sizeof *subtitle);
        *subtitle = t.subtitle;
    }
    return 1;
}

// Returns the previous pointer so that the caller can put it back later; null means no subtitle.
const char* OsSetSubTitle(const char* text) {
    TaskRecord& t = g_tasks[g_current_task];
    const char* previous = t.subtitle;
    t.subtitle = text;
    g_hooks.TaskSwitcherNotifyForeground();
    return previous;
}

// The result says whether the caller is the foreground task. The lock is a flag, not a count, so
// one enable undoes several disables.
intptr_t OsDisableAppSwitch() {
    bool foreground = g_current_task == g_foreground_task;
    if (g_app_switch_locked) return foreground;
    if (!foreground) return 0;
    g_app_switch_locked = 1;
    return 1;
}

intptr_t OsEnableAppSwitch() {
    if (!g_app_switch_locked) return 1;
    // While the lock is set, only the foreground task may clear it; when it is clear, any task
    // gets 1.
    if (g_current_task != g_foreground_task) return 0;
    g_app_switch_locked = 0;
    return 1;
}

void OsSetLanguage(uint32_t index) {
    // With 3 languages loaded, 0 to 2 are accepted and 3 is ignored silently. Without a table any
    // index is stored, and the start checks it once a table arrives.
    if (g_language.marker == kLanguageMarkerLoaded && g_language.table && index >= g_language.table->count) return;
    g_language.current = index;
}

uint32_t OsGetLanguage() { return g_language.current; }

intptr_t OsGetSetOfLanguages(const LanguageTable** out) {
    OsCheckAppOutBuffer(out, sizeof *out);
    if (!out) return 0;
    if (g_language.marker == kLanguageMarkerNone) {
        *out = nullptr;
        return 0;
    }
    // A marker that is neither of the two known values means the state cannot be relied on, so it
    // is a fatal error.
    if (g_language.marker != kLanguageMarkerLoaded) {
        OsFatalError("", 0, 0);
        return 0;
    }
    *out = g_language.table;
    return 1;
}

void OsGetLoadedAppInfo(LoadedAppInfoRecord* record) {
    OsCheckAppOutBuffer(record, sizeof *record);
    if (!record) return;
    // Word 0 is both input and output: the low two bits pick the record, and the next index is
    // written back at the end, so 3 wraps to 0.
    uint32_t index = record->words[0] & 3;
    record->words[1] = record->words[2] = 0;
    record->words[3] = 0x12345678;
    record->words[4] = record->words[6] = record->words[7] = 0;
    record->words[5] = index == 0 ? 0x40000 : 40128;
    memset(record->name, 0, sizeof record->name);
    strcpy(record->name, index == 0 ? "PagerK2.EXE" : "FakeApp.DLL");
    record->words[0] = (index + 1) & 3;
}

// Like OroGetLoadedAppInfo, the record carries its own index in word 0, so
// that each caller walks the four records on its own.
void OsFakeSetupRecord(uint8_t* record) {
    uint32_t index, zero = 0, magic = 0x12345678;
    // Copied bytewise because a byte pointer need not be aligned for a 32-bit read.
    memcpy(&index, record, 4);
    index &= 3;
    memcpy(record + 4, &zero, 4);
    memcpy(record + 8, &magic, 4);
    memset(record + 12, 0, 10);
    const char* name = index == 0 ? "PagerK2" : "Fake app";
    // The terminator is not copied; the 10 bytes zeroed above supply it, since the longer name
    // takes only 8.
    memcpy(record + 12, name, strlen(name));
    index = (index + 1) & 3;
    memcpy(record, &index, 4);
}

namespace {
// Returns the length for an accepted buffer. Zero does not by itself mean a bad one, as levels
// other than 5 and empty buffers give it too.
uint32_t CheckBuffer(const void* pointer, uint32_t length) {
    if (g_kernel.current_level != 5) return 0;
    uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    // The sums find the last byte's address and catch a range that wraps: 32 bytes starting 16
    // below the top of the address space end at address 15, below the start. A zero length is
    // tested for null only.
    if (!pointer || (length && p + length - 1 == 0) || (length && p + length - 1 < p)) {
        OsFatalError("Bad app pointer", 65, 55);
        return 0;
    }
    return length;
}
}  // namespace

uint32_t OsCheckAppOutBuffer(const void* pointer, uint32_t length) { return CheckBuffer(pointer, length); }
uint32_t OsCheckAppInBuffer(const void* pointer, uint32_t length) { return CheckBuffer(pointer, length); }

void OsDebugPrintfV(const char* format, va_list args) {
    char text[40];
    // The buffer holds 39 characters and the terminator; after a negative result the end is set by
    // hand before the text is printed.
    if (OsVsprintf(text, sizeof text, format ? format : "", args) < 0) text[sizeof text - 1] = '\0';
    OsPrintCopyFun(TraceCode(kTraceModule, __LINE__, 4), text);
    const char* name = g_tasks[g_current_task].name;
    OsDebugPrintf("%s: %s\n", name ? name : "?", text);
}

namespace {
// A language module is outside input: its tables are read through the
// memory probe, so that a short text array, a stray pointer or a text
// without its end gives the built-in text instead of a fault.
constexpr size_t kSystemTextBytesAtMost = 256;
// A language record holds one text per system text id, and the system's ids
// stay far below this: a larger id is no text of it (its word would be read
// from whatever memory lies that far past the record's array).
constexpr int kSystemTextIdsAtMost = 256;

template <class T>
bool Fetch(const T* at, T* out) {
    return PortMemoryRead(out, at, sizeof(T));
}

// True only when a zero byte is found within the first 256 bytes, read as 8 chunks of 32.
bool TextReadable(const char* text) {
    char chunk[32];
    for (size_t at = 0; at < kSystemTextBytesAtMost; at += sizeof chunk) {
        // A chunk may run into an unreadable page even though the text ends
        // before it: then look byte by byte.
        if (!PortMemoryRead(chunk, text + at, sizeof chunk)) {
            for (size_t i = 0; i < sizeof chunk; ++i) {
                if (!PortMemoryRead(chunk, text + at + i, 1)) return false;
                if (chunk[0] == 0) return true;
            }
            // All 32 bytes were readable one at a time without an end, so the search goes on with
            // the next chunk.
            continue;
        }
        if (memchr(chunk, 0, sizeof chunk)) return true;
    }
    return false;
}
}  // namespace

const char* OsGetSystemText(const char* builtin, int id) {
    if (g_language.marker != kLanguageMarkerLoaded || !g_language.table || id < 0 || id >= kSystemTextIdsAtMost)
        return builtin;
    LanguageTable t;
    const LanguageRecord* record = nullptr;
    LanguageRecord r;
    const char* text = nullptr;
    // Each step copies one level into a local before the next uses it: table, record pointer,
    // record, text pointer, then the text itself. The order matters, as every test relies on those
    // before it. The index is checked again because it can be set without a table.
    if (!Fetch(g_language.table, &t) || g_language.current >= t.count || !t.languages ||
        !Fetch(&t.languages[g_language.current], &record) || !record || !Fetch(record, &r) || !r.texts ||
        !Fetch(&r.texts[id], &text) || !text || !TextReadable(text))
        return builtin;
    return text;
}
