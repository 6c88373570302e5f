// A host program that embeds the device window in its own window, as an
// IDE or a test harness does: it loads DEVAPI.EXE and an OS build as orosim
// does and passes its window to StartSimulation. It reports on standard
// output what the device window does to it.
//   window_embed_host BIN_DIR OS_BUILD [simulator arguments...]
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/window/host_parent_window.h"

namespace {

using StartSimulationFn = int (*)(void*, void*, char*, const char*);
using MapFn = void* (*)(const char*, uint32_t*);

// Height of the strip above the device's area; the constructor and FitDeviceWindow must both allow
// for it.
constexpr int kHostMenuHeight = 25;

void Nothing(Fl_Widget*, void*) {}

// Stands for the embedding program. The simulation calls these methods during StartSimulation, and
// most of them print a line and flush it, so that a reader on a pipe sees it at once.
class Host : public HostParentWindow {
public:
    Host() {
        window_ = new Fl_Double_Window(0, 0, 300, 200, "Host");
        window_->xclass("EmbedHost");
        menu_ = new Fl_Menu_Bar(0, 0, 300, kHostMenuHeight);
        for (const char* item : {"&File/&New", "&Edit/&Copy", "&View/&Zoom", "&Window/&Tile"})
            menu_->add(item, 0, Nothing);
        // In FLTK, new widgets join the group that is currently open. The group is closed before
        // the window, so that it stays empty for the device and nothing made later lands in
        // either.
        group_ = new Fl_Group(0, kHostMenuHeight, 300, 200 - kHostMenuHeight);
        group_->end();
        window_->end();
        window_->show();
    }
    void DeviceWindowCreated(void* device_window) override {
        printf("host: device window created %s\n", device_window ? "yes" : "no");
        // Reports the menus 0.2 seconds later from FLTK's event loop, so that changes made to the
        // menu bar shortly after this call are included.
        Fl::add_timeout(0.2, ReportMenus, this);
        fflush(stdout);
    }
    void FlashWriteBackProgress(int value) override { printf("host: write-back %d\n", value); }
    void SetTitle(const char* title) override {
        window_->copy_label(title);
        printf("host: title %s\n", title);
        fflush(stdout);
    }
    Fl_Group* DeviceWindowGroup() override { return group_; }
    Fl_Menu_Bar* MenuBar() override { return menu_; }
    // The size given is that of the device area alone. A device of 300 by 400 makes the window 300
    // by 425, with the group starting at y 25.
    void FitDeviceWindow(int width, int height) override {
        window_->size(width, height + kHostMenuHeight);
        menu_->size(width, kHostMenuHeight);
        group_->resize(0, kHostMenuHeight, width, height);
        printf("host: fit %dx%d\n", width, height);
        fflush(stdout);
    }
    void SystemKey(int fl_event, int key, int) override {
        printf("host: system key %s %d\n", fl_event == FL_KEYUP ? "up" : "down", key);
        fflush(stdout);
    }

private:
    // Static because FLTK's timers take a plain function and a pointer, which carries the Host.
    static void ReportMenus(void* self) {
        const Fl_Menu_Item* m = static_cast<Host*>(self)->menu_->menu();
        printf("host: menus");
        // next() steps over the contents of submenus, so only the top-level titles are printed; an
        // item without a label ends the list.
        for (const Fl_Menu_Item* p = m; p && p->label(); p = p->next()) printf(" %s", p->label());
        printf("\n");
        fflush(stdout);
    }
    Fl_Double_Window* window_;
    Fl_Menu_Bar* menu_;
    Fl_Group* group_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: window_embed_host BIN_DIR OS_BUILD [arguments...]\n");
        return 2;
    }
    std::string dir = argv[1];
    void* devapi = dlopen((dir + "/DEVAPI.EXE").c_str(), RTLD_NOW | RTLD_LOCAL);
    // Each step runs only if the one before it gave a result, so the single test of start covers a
    // missing library, symbol or OS build.
    auto map = devapi ? reinterpret_cast<MapFn>(dlsym(devapi, "MapSimulationDLL")) : nullptr;
    std::string path = dir + "/OS" + argv[2] + ".so";
    uint32_t error = 0;
    void* os = map ? map(path.c_str(), &error) : nullptr;
    auto start = os ? reinterpret_cast<StartSimulationFn>(dlsym(os, "StartSimulation")) : nullptr;
    if (!start) {
        fprintf(stderr, "window_embed_host: cannot start %s\n", path.c_str());
        return 2;
    }
    Host host;
    std::string line;
    // The simulator takes its arguments as one writable line, so they are joined with single
    // blanks.
    for (int i = 3; i < argc; ++i) line += std::string(i > 3 ? " " : "") + argv[i];
    // The parameter is a void pointer, which loses the type. The cast fixes the address of the
    // HostParent base, which need not be that of the Host object.
    int rc = start(os, static_cast<HostParent*>(&host), line.data(), path.c_str());
    printf("host: simulation ended %d\n", rc);
    // _exit runs no exit handlers or static destructors and does not flush stdio, so the buffered
    // lines, such as the write-back ones, are written out first. An exit status has eight bits: -1
    // becomes 255.
    fflush(nullptr);
    _exit(rc & 0xFF);
}
