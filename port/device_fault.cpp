/*
 * Turns a memory fault of one registered thread into a jump to a handler's code on a separate
 * stack. PortTryDeviceFault runs in the signal handler, copies the saved registers into the shared
 * g_fault, asks accept, and then rewrites the saved context so that returning from the signal
 * enters FaultEntry. That needs a handler set and PortDeviceFaultThreadInit run on the thread
 * beforehand; otherwise the fault is declined.
 */
#include "port/device_fault.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {
constexpr size_t kAltStackBytes = 64 * 1024;
constexpr size_t kFaultStackBytes = 256 * 1024;

struct DeviceFaultState {
    std::atomic<const DeviceFaultHandler*> handler{nullptr};
    std::atomic<pid_t> device_tid{0};
    uint8_t* fault_stack = nullptr;  // below 4 GB: the registers are kept on it
    DeviceFault fault{};
    struct sigaction previous[2]{};  // SIGSEGV, SIGBUS
};
DeviceFaultState g_fault;

pid_t ThreadId() { return pid_t(syscall(SYS_gettid)); }

[[noreturn]] void FaultEntry(const DeviceFault* fault) {
    g_fault.handler.load()->resume(*fault);
    __builtin_trap();
}

void Registers(const ucontext_t* uc, RegisterBlock* r) {
    const greg_t* g = uc->uc_mcontext.gregs;
    r->rdi = uint64_t(g[REG_RDI]);
    r->rsi = uint64_t(g[REG_RSI]);
    r->rbp = uint64_t(g[REG_RBP]);
    r->rsp = uint64_t(g[REG_RSP]);
    r->rbx = uint64_t(g[REG_RBX]);
    r->rdx = uint64_t(g[REG_RDX]);
    r->rcx = uint64_t(g[REG_RCX]);
    r->rax = uint64_t(g[REG_RAX]);
    r->r8 = uint64_t(g[REG_R8]);
    r->r9 = uint64_t(g[REG_R9]);
    r->r10 = uint64_t(g[REG_R10]);
    r->r11 = uint64_t(g[REG_R11]);
    r->r12 = uint64_t(g[REG_R12]);
    r->r13 = uint64_t(g[REG_R13]);
    r->r14 = uint64_t(g[REG_R14]);
    r->r15 = uint64_t(g[REG_R15]);
    r->rip = uint64_t(g[REG_RIP]);
    // This one slot packs several segment selectors; cs is the low 16 bits.
    r->cs = uint64_t(g[REG_CSGSFS]) & 0xFFFF;
    r->rflags = uint64_t(g[REG_EFL]);
}

void FallbackHandler(int sig, siginfo_t* info, void* uc) {
    if (PortTryDeviceFault(sig, info, uc)) return;
    const struct sigaction& before = g_fault.previous[sig == SIGSEGV ? 0 : 1];
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
        before.sa_sigaction(sig, info, uc);
        return;
    }
    // SIG_IGN is handled like the default, because returning with nothing changed would only
    // repeat the faulting access.
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler) {
        before.sa_handler(sig);
        return;
    }
    // The default action: the access is made again and ends the process.
    signal(sig, SIG_DFL);
}
}  // namespace

void PortSetDeviceFaultHandler(const DeviceFaultHandler* handler) { g_fault.handler.store(handler); }

void PortDeviceFaultThreadInit() {
    // A signal stack belongs to the thread that sets it, so this must run on the device thread
    // itself. Without it, a fault on a guard page would leave no room for the signal frame.
    void* alt = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (alt != MAP_FAILED) {
        stack_t ss{};
        ss.ss_sp = alt;
        ss.ss_size = kAltStackBytes;
        sigaltstack(&ss, nullptr);
    }
    if (!g_fault.fault_stack) {
        void* p =
            mmap(nullptr, kFaultStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (p != MAP_FAILED) g_fault.fault_stack = static_cast<uint8_t*>(p);
    }
    g_fault.device_tid.store(ThreadId());
}

bool PortTryDeviceFault(int sig, siginfo_t* info, void* ucontext) {
    const DeviceFaultHandler* handler = g_fault.handler.load();
    if (!handler || !g_fault.fault_stack || !ucontext || ThreadId() != g_fault.device_tid.load()) return false;
    auto* uc = static_cast<ucontext_t*>(ucontext);
    DeviceFault& f = g_fault.fault;
    f.signal = sig;
    f.address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    Registers(uc, &f.registers);
    f.registers.fault_address = f.address;
    // Nothing in the saved context has been changed yet, so a refused fault can still go to the
    // earlier handler with its registers intact.
    if (!handler->accept(f)) return false;
    // Go on in FaultEntry(&fault) on the fault stack, as if called there.
    greg_t* g = uc->uc_mcontext.gregs;
    const uintptr_t top = (reinterpret_cast<uintptr_t>(g_fault.fault_stack) + kFaultStackBytes) & ~uintptr_t(15);
    // A call would have pushed a return address, so a function expects rsp to start 8 below a
    // 16-byte boundary: with top at 0x40000, rsp is 0x3FFF8.
    g[REG_RSP] = greg_t(top - 8);
    g[REG_RBP] = 0;
    g[REG_RIP] = greg_t(reinterpret_cast<uintptr_t>(&FaultEntry));
    // f lies in the static g_fault, not on the signal stack, so the pointer stays good after the
    // signal handler returns.
    g[REG_RDI] = greg_t(reinterpret_cast<uintptr_t>(&f));
    return true;
}

void PortInstallDeviceFaultHandler() {
    struct sigaction sa {};
    sa.sa_sigaction = FallbackHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &g_fault.previous[0]);
    sigaction(SIGBUS, &sa, &g_fault.previous[1]);
}
