#include "host/process_exits.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/window_queue.h"
#include "hw/flash/flash_sim.h"
#include "port/device_fault.h"

namespace {

constexpr int kMaxModules = 128;
constexpr int kMaxFrames = 64;
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

pthread_t g_window_thread;
std::atomic<bool> g_window_loop{false};
std::atomic<bool> g_ending{false};
const char* g_modules[kMaxModules];
std::atomic<int> g_module_count{0};

// A line built without taking memory or a lock (signal handlers).
struct Line {
    char text[1024];
    size_t n = 0;
    Line& Add(const char* s) {
        while (s && *s && n < sizeof text - 2) text[n++] = *s++;
        return *this;
    }
    Line& Hex(uintptr_t v) {
        char digits[20];
        int d = 0;
        do {
            digits[d++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        Add("0x");
        while (d > 0 && n < sizeof text - 2) text[n++] = digits[--d];
        return *this;
    }
    Line& Dec(long v) {
        char digits[24];
        int d = 0;
        const bool negative = v < 0;
        unsigned long u = negative ? 0ul - (unsigned long)v : (unsigned long)v;
        do {
            digits[d++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (negative) Add("-");
        while (d > 0 && n < sizeof text - 2) text[n++] = digits[--d];
        return *this;
    }
    void Say() {
        text[n++] = '\n';
        for (size_t done = 0; done < n;) {
            ssize_t w = write(2, text + done, n - done);
            if (w <= 0) return;
            done += size_t(w);
        }
    }
};

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The application module whose code holds pc, or null.
const char* ApplicationModuleAt(const void* pc, Dl_info* where) {
    if (!dladdr(pc, where) || !where->dli_fname) return nullptr;
    const int count = g_module_count.load();
    for (int i = 0; i < count; ++i)
        if (strcmp(g_modules[i], where->dli_fname) == 0) return g_modules[i];
    return nullptr;
}

// "object+offset" of a code address.
Line& AddCode(Line& line, const void* pc) {
    Dl_info where;
    if (!dladdr(pc, &where) || !where.dli_fname) return line.Hex(uintptr_t(pc));
    return line.Add(BaseName(where.dli_fname)).Add("+").Hex(uintptr_t(pc) - uintptr_t(where.dli_fbase));
}

// The first application module on the calling thread's stack, skipping
// the frames of this file.
const char* ApplicationModuleOnStack() {
    void* frames[kMaxFrames];
    const int n = backtrace(frames, kMaxFrames);
    for (int i = 0; i < n; ++i) {
        Dl_info where;
        if (const char* module = ApplicationModuleAt(frames[i], &where)) return module;
    }
    return nullptr;
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV (invalid memory access)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        case SIGFPE:
            return "SIGFPE (arithmetic fault)";
        case SIGABRT:
            return "SIGABRT (abort)";
        case SIGTRAP:
            return "SIGTRAP (trap)";
        default:
            return "SIGSYS (bad system call)";
    }
}

const void* FaultPc(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
}

// The last resort: the fault is named, the image written back, and the
// signal ends the process as it would have without a handler.
void OnFatalSignal(int sig, siginfo_t* info, void* context) {
    if (PortTryDeviceFault(sig, info, context)) return;
    if (g_ending.exchange(true)) {
        // Another thread is ending the process already.
        for (;;) pause();
    }
    const void* pc = FaultPc(context);
    Line line;
    line.Add("orosim: ").Add(SignalName(sig));
    if (info->si_code > 0 && sig != SIGABRT) line.Add(" at address ").Hex(uintptr_t(info->si_addr));
    Dl_info where;
    if (const char* module = ApplicationModuleAt(pc, &where)) {
        line.Add(" in application module ").Add(module).Add(" (");
        AddCode(line, pc).Add(")");
    } else {
        line.Add(" in ");
        AddCode(line, pc);
        if (const char* caller = ApplicationModuleOnStack()) line.Add(", called from application module ").Add(caller);
    }
    line.Say();
    SimFlashWriteBackAtEnd();
    signal(sig, SIG_DFL);
    raise(sig);
}

// exit() called by device code (or any thread but the window's): an
// orderly quit through the window loop, which writes the image back and
// ends the process. This thread waits for that end here, so that nothing
// is destroyed under the threads that still run.
void OnExit(int status, void*) {
    if (pthread_equal(pthread_self(), g_window_thread)) return;
    Line line;
    line.Add("orosim: ");
    if (const char* module = ApplicationModuleOnStack()) line.Add("application module ").Add(module).Add(" called");
    else line.Add("device code called");
    line.Add(" exit(").Dec(status).Add("): the simulator quits").Say();
    WindowQueuePostQuit(status);
    for (;;) pause();
}

// SIGINT and SIGTERM end the run as closing the window does; while the
// modules still load (a constructor may never return) the run ends at
// once, with the image written back. A second signal ends the process.
void* SignalThread(void* arg) {
    sigset_t* set = static_cast<sigset_t*>(arg);
    int sig = 0;
    bool quitting = false;
    for (;;) {
        if (sigwait(set, &sig) != 0) continue;
        if (quitting) _exit(128 + sig);
        quitting = true;
        if (!g_window_loop.load()) {
            SimFlashWriteBackAtEnd();
            _exit(0);
        }
        WindowQueuePostQuit(0);
    }
}

void StartSignalThread() {
    static sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SignalThread, &set) == 0) {
        pthread_setname_np(thread, "signals");
        pthread_detach(thread);
    }
}

// The window thread's own alternate signal stack (the device thread takes
// one in PortDeviceFaultThreadInit), with a guard page below it.
void UseAltSignalStack() {
    constexpr size_t kGuard = 4096, kBytes = 64 * 1024;
    void* block = mmap(nullptr, kGuard + kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return;
    mprotect(block, kGuard, PROT_NONE);
    stack_t st{};
    st.ss_sp = static_cast<char*>(block) + kGuard;
    st.ss_size = kBytes;
    sigaltstack(&st, nullptr);
}

}  // namespace

void SimInstallExitHandling() {
    g_window_thread = pthread_self();
    // The unwinder is loaded now, not inside a signal handler.
    void* frames[2];
    backtrace(frames, 2);
    UseAltSignalStack();
    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
    on_exit(OnExit, nullptr);
    // Signals are blocked before any other thread starts, so that only the
    // signal thread takes them.
    StartSignalThread();
}

void SimWindowLoopStarted() { g_window_loop.store(true); }

void SimNoteApplicationModule(const char* path) {
    const int i = g_module_count.load();
    if (i >= kMaxModules || !path) return;
    g_modules[i] = strdup(path);
    g_module_count.store(i + 1);
}
