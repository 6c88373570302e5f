// Execution contexts of the device thread: a saved stack pointer and the
// bounds of the stack it lies on. Switching between contexts is a plain
// function call of the switch routine; sanitizer and Valgrind builds are
// told about every stack and every switch.
#pragma once
#include <cstddef>
#include <cstdint>

struct StackBounds {
    void* bottom = nullptr;  // lowest usable address
    size_t size = 0;
};

struct ExecContext {
    void* sp = nullptr;  // saved stack pointer while the context does not run
    StackBounds stack;   // the stack the context runs on now
};

struct ExecContext;
using ContextService = ExecContext* (*)(void* arg);

extern "C" {
void OsSwitchStack(void** save_sp, void* new_sp);
void OsCallOnStack(void* stack_top, void (*fn)(void*), void* arg);
void OsCallAndResume(void** save_sp, void* stack_top, ContextService service, void* arg);
void OsContextTrampoline();
}

using ContextEntry = void (*)(void* arg);

// Builds the first frame of a context at stack_top (16-byte aligned) so that
// the first switch to it calls entry(arg); entry must never return.
void OsContextPrepare(ExecContext* context, uintptr_t stack_top, StackBounds stack, ContextEntry entry,
                      void* arg);
// Saves the running context into from and resumes to. Only sanitizer builds
// keep track of the stack each context runs on (they are told of every
// switch); the others only switch.
#if defined(ORO_SANITIZE)
void OsContextSwitch(ExecContext* from, ExecContext* to);
#else
inline void OsContextSwitch(ExecContext* from, ExecContext* to) {
    if (from != to) OsSwitchStack(&from->sp, to->sp);
}
#endif
// The first thing a context entry does (completes the sanitizer hand-over).
void OsContextEntered();
// Saves the running context into from, runs service(arg) at stack_top (on
// stack), and resumes the context the service returns: from itself when
// the service switched nothing, else any other saved or prepared context.
// One save and one resume; a context saved here may be resumed by
// OsContextSwitch and the other way round.
#if defined(ORO_SANITIZE)
void OsContextCallAndResume(ExecContext* from, StackBounds stack, uintptr_t stack_top, ContextService service,
                            void* arg);
#else
inline void OsContextCallAndResume(ExecContext* from, StackBounds, uintptr_t stack_top, ContextService service,
                                   void* arg) {
    OsCallAndResume(&from->sp, reinterpret_cast<void*>(stack_top), service, arg);
}
#endif
// Runs fn(arg) on another stack and returns.
void OsContextCallOn(StackBounds stack, uintptr_t stack_top, void (*fn)(void*), void* arg);
// Forgets what sanitizers knew of a stack's earlier frames, before the
// stack is used again (no effect in other builds).
void OsStackForget(StackBounds stack);
// Registers a stack with Valgrind (no effect when not under Valgrind).
void OsRegisterStack(StackBounds stack);
// The bounds of the calling thread's own stack.
StackBounds OsThreadStackBounds();
// The stack the device thread runs on now.
StackBounds OsCurrentStack();
