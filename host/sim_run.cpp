// StartSimulation: the one entry the host program calls in an OS build. It
// reads the command line, loads the modules, opens the flash, starts the
// device thread, makes the window while the device boots and runs the
// window side until quit; at exit the flash image is written back.
#include "host/sim_run.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/command_line.h"
#include "host/flash_open.h"
#include "host/host_parent.h"
#include "host/module_loader.h"
#include "host/option_syntax.h"
#include "host/process_exits.h"
#include "host/window/radio_panel.h"
#include "host/window_host.h"
#include "host/window_queue.h"
#include "hw/debug_channel.h"
#include "hw/flash/flash_sim.h"
#include "hw/tone.h"
#include "os/kernel/boot.h"
#include "os/kernel/debug_output.h"
#include "os/kernel/hooks.h"
#include "os/kernel/time_base.h"
#include "port/device_thread.h"
#include "port/host_ui.h"

namespace {
void* g_instance = nullptr;

void PostWindow(uint32_t message, uintptr_t wparam, intptr_t lparam) { WindowQueuePost(message, wparam, lparam); }
void SendWindow(uint32_t message, uintptr_t wparam, intptr_t lparam) { WindowQueueSend(message, wparam, lparam); }
const WindowSink kWindowSink = {PostWindow, SendWindow};

// Whether the command line holds /HI (split in a copy of its own).
bool HiddenOnCommandLine(const std::vector<char>& text) {
    std::vector<char> copy = text;
    if (copy.empty()) return false;
    for (char* arg : SimSplitArguments(copy.data()))
        if (SimOptionHidesWindows(arg)) return true;
    return false;
}

std::string CurrentDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

int SimRun(void* instance, void* parent_window, char* command_line, const char* module_path) {
    // A build that lacks a hook ends here, before anything is shown.
    OsHooksInstall();
    SimSetWindowSink(&kWindowSink);
    SimSetHostParent(static_cast<HostParent*>(parent_window));
    g_instance = instance;
    // The ways out of a run, the fatal signals among them (a fault of the
    // device thread becomes the device error screen).
    SimInstallExitHandling();

    // The caller's text may be read-only: it is split in a copy.
    std::vector<char> text;
    if (command_line) {
        const char* p = command_line;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p) text.assign(p, p + strlen(p) + 1);
    }
    // Unless /HI hides the windows, the boxes of the start (refused
    // options and modules, the flash image's) are real ones already.
    const WindowHost* window = HiddenOnCommandLine(text) ? nullptr : SimDeviceWindowHost();
    if (window && !window->prepare()) {
        OsDebugOutput("No display can be opened; running without the window.\n");
        window = nullptr;
    }
    SimParseCommandLine(text.empty() ? nullptr : text.data());

    std::string image;
    if (!SimImageFileName(module_path, CurrentDirectory(), &image)) {
        HostUiBox(kBoxError, "Flash error", "The path of the flash image file is too long.");
        return -1;
    }

    uint32_t heap_bytes = 0;
    uint32_t flash_bytes = uint32_t(g_cmdline.flash_kb) * 1024u;
    if (!OsComputeHeapSize(g_module_data_total, flash_bytes, &heap_bytes)) {
        HostUiBoxf(kBoxWarning, "Pager Error",
                   "The data sections of the application modules (%u bytes) leave no room for the device heap.",
                   unsigned(g_module_data_total));
        return -1;
    }
    SimFlashOpen(g_cmdline.flash_kb, g_cmdline.fs_sectors, g_cmdline.os_sectors, g_cmdline.erase_alloc_log,
                 image.c_str());
    g_boot_config.module_data_total = g_module_data_total;
    g_boot_config.flash_bytes = SimFlashGetSize();
    for (int port = 0; port < 2; ++port) g_boot_config.serial_com[port] = g_cmdline.serial_com[port];
    g_boot_config.heap_check_level = g_cmdline.heap_check_level;
    g_boot_config.app_parameters = g_cmdline.app_parameters;

    // The device boots while the window is made: the window queue keeps
    // what the device posts until the window takes it.
    SimToneOpen(g_cmdline.sound_off);
    if (!SimStartDeviceThread(OsDeviceMain)) {
        HostUiBox(kBoxError, "Pager Error", "The device thread could not be started.");
        return -1;
    }
    if (window && !window->create(instance, false)) {
        OsDebugOutput("The device window could not be opened; running without it.\n");
        window = nullptr;
    }
    if (!window) {
        window = &kHeadlessWindow;
        window->create(instance, true);
    }
    SimRadioPanelInit(instance, window != &kHeadlessWindow);
    window->focus();
    SimWindowLoopStarted();
    int rc = window->run();

    SimRadioEndOfRun();
    SimFlashWriteBack();
    SimToneClose();
    SimDebugPortEndOfRun();
    return rc;
}
}  // namespace

void* SimInstance() { return g_instance; }

// The boxes of this build, for DEVAPI.EXE's report of an unsupported call.
extern "C" ORO_EXPORT int SimHostBox(int kind, const char* title, const char* text) {
    return HostUiBox(HostBoxKind(kind), title, text);
}

void SimWarningBox(const char* text) {
    char buf[512];
    snprintf(buf, sizeof buf, "%s", text);
    HostUiBox(kBoxWarning, "Pager Error", buf);
}

int StartSimulation(void* instance, void* parent_window, char* command_line, const char* module_path) {
    return SimRun(instance, parent_window, command_line, module_path);
}
