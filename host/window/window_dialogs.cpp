// The dialogs and boxes of the device window: message boxes for the whole
// simulator while the window exists, the module dialog of the command
// line, the snapshot dialog and the help viewer.
#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Help_Dialog.H>
#include <FL/fl_ask.H>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "host/command_line.h"
#include "host/module_loader.h"
#include "host/window/device_window.h"
#include "host/window/lcd_present.h"
#include "hw/lcd.h"
#include "port/host_ui.h"

extern const char kSimulatorHelpHtml[];

namespace {

// Written by WindowInstallBoxes and compared in ShowBox to tell whether the caller may open a box
// itself.
std::thread::id g_window_thread;
std::atomic<bool> g_boxes_running{false};

// The answer given when no box can be shown: Yes for a question, OK otherwise.
int DefaultAnswer(HostBoxKind kind) { return kind == kBoxYesNo ? kBoxAnswerYes : kBoxAnswerOk; }

int ShowHere(HostBoxKind kind, const char* title, const char* text) {
    fl_message_title(title ? title : "");
    switch (kind) {
        case kBoxInformation: fl_message("%s", text); return kBoxAnswerOk;
        // fl_choice returns the button's index, 0 for No and 1 for Yes. Closing the box or
        // pressing Escape also gives 0, so it counts as No.
        case kBoxYesNo: return fl_choice("%s", "No", "Yes", static_cast<const char*>(nullptr), text) == 1 ? kBoxAnswerYes : kBoxAnswerNo;
        default: fl_alert("%s", text); return kBoxAnswerOk;
    }
}

// A box asked for by another thread, shown by the window thread.
struct BoxRequest {
    HostBoxKind kind = kBoxInformation;
    const char* title = nullptr;
    const char* text = nullptr;
    int answer = 0;
    bool done = false;
    std::mutex mutex;
    std::condition_variable cv;
};

void ShowRequested(void* data) {
    auto* r = static_cast<BoxRequest*>(data);
    int answer = ShowHere(r->kind, r->title, r->text);
    // The request lives on the waiting thread's stack. Notifying while the lock is held keeps that
    // thread from returning, and destroying the request, before this one has finished with the
    // condition variable.
    std::lock_guard<std::mutex> lock(r->mutex);
    r->answer = answer;
    r->done = true;
    r->cv.notify_all();
}

// The window thread shows the box directly, since waiting for itself would never end. Other
// threads hand it over and block until it is answered; when boxes are not running, the text goes
// to stderr and the default answer is returned.
int ShowBox(HostBoxKind kind, const char* title, const char* text) {
    if (std::this_thread::get_id() == g_window_thread) return ShowHere(kind, title, text);
    if (!g_boxes_running.load()) {
        fprintf(stderr, "[%s] %s\n", title ? title : "", text ? text : "");
        return DefaultAnswer(kind);
    }
    BoxRequest r;
    r.kind = kind;
    r.title = title;
    r.text = text;
    Fl::awake(ShowRequested, &r);
    std::unique_lock<std::mutex> lock(r.mutex);
    // The done flag covers an answer that arrives before the wait begins, as well as spurious
    // wakeups.
    r.cv.wait(lock, [&] { return r.done; });
    return r.answer;
}

const HostUiOps kWindowBoxes = {ShowBox};

std::string CurrentDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : ".";
}

// Runs a modal file chooser until the user closes it (a quit closes it
// too).
void RunChooser(Fl_File_Chooser* chooser) {
    std::string directory = CurrentDirectory();
    chooser->show();
    chooser->value("");
    chooser->directory(directory.c_str());
    while (chooser->shown()) Fl::wait();
}

// "/a/b.so" gives "/a", "/b.so" gives "/", and a bare "b.so" gives ".".
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}


// The module dialog: shown again by the command line until cancelled.
bool PromptForModules() {
    // False ends the prompting; it is returned for a hidden run, when the display cannot be
    // opened, and when nothing was chosen.
    if (g_cmdline.hidden || !WindowOpenDisplay()) return false;
    Fl_File_Chooser chooser(CurrentDirectory().c_str(), "Applications (*.so)", Fl_File_Chooser::MULTI,
                            "Select Applications, Cancel when Done");
    chooser.preview(0);
    RunChooser(&chooser);
    const int count = chooser.count();
    if (count == 0 || !chooser.value(1)) return false;
    std::string first = chooser.value(1);
    // The next chooser opens in the current directory, so moving there lets the user continue
    // where the last choice was made. A failure only means that it opens in the old place.
    if (chdir(DirectoryOf(first).c_str()) != 0) {}
    // The chooser numbers its files from 1. Modules are chained in that order, and one that fails
    // to load is passed over.
    for (int i = 1; i <= count; ++i) {
        const char* path = chooser.value(i);
        if (!path) continue;
        if (const OroHeader* header = SimLoadModule(path)) SimChainHeader(header, path);
    }
    return true;
}

// The dialog is there from the moment the OS build is loaded, so that the
// command line can show it before the window exists.
const bool g_dialog_installed = (SimSetModuleDialog(PromptForModules), true);

// Only a dot in the last path component counts: "/a.b/shot" has no extension, and neither has
// "/tmp/.bmp", whose dot directly follows the slash.
bool HasExtension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

Fl_Help_Dialog* g_help = nullptr;

}  // namespace

// Must be called on the window thread, because the calling thread is recorded as the one that
// shows boxes. The id is stored before the flag is raised.
void WindowInstallBoxes() {
    (void)g_dialog_installed;
    g_window_thread = std::this_thread::get_id();
    g_boxes_running.store(true);
    HostUiSetOps(&kWindowBoxes);
}

void WindowBoxesStopped() {
    // From now on, other threads that find the flag cleared get the default answer instead of
    // waiting for a window thread that is stopping.
    g_boxes_running.store(false);
    // Boxes already asked for are still shown.
    Fl::wait(0);
}

void SimSaveSnapshot() {
    constexpr LcdGeometry kLcd{kLcdWidth, kLcdHeight, kLcdBytesPerColumn};
    // Repeats only when the user declines to replace an existing file; a quit, a cancel or an
    // attempted write ends it.
    for (;;) {
        Fl_File_Chooser chooser(CurrentDirectory().c_str(), "Windows Bitmap (*.bmp)", Fl_File_Chooser::CREATE,
                                "Save Snapshot");
        chooser.preview(0);
        RunChooser(&chooser);
        if (g_win.quit) return;
        const char* chosen = chooser.value();
        if (!chosen || !*chosen) return;
        std::string name = chosen;
        // The extension is added before the existence test, so the question concerns the name that
        // will really be written.
        if (!HasExtension(name)) name += ".bmp";
        if (Exists(name) &&
            HostUiBoxf(kBoxYesNo, "Save Snapshot", "%s already exists.\nDo you want to replace it?", name.c_str()) !=
                kBoxAnswerYes)
            continue;
        uint8_t frame[kLcdFrameBytes];
        // The frame is copied after the dialogs close, so the snapshot shows the LCD as it is at
        // saving, not when the dialog opened.
        HwLcdCopyFrame(frame);
        if (!SimWriteSnapshotFile(name.c_str(), SnapshotPixels(frame, kLcd), kLcd))
            HostUiBox(kBoxInformation, "ORO Simulator", "Error writing snapshot");
        return;
    }
}

void WindowShowHelp() {
    // The dialog is created on first use and kept; closing only hides it, so later calls show the
    // same one.
    if (!g_help) {
        g_help = new Fl_Help_Dialog();
        g_help->value(kSimulatorHelpHtml);
    }
    g_help->show();
}

void WindowCloseHelp() {
    if (g_help) g_help->hide();
}
