/*
 * Holds the run's parent pointer atomically for any thread; never deletes it.
 */
#include "host/host_parent.h"

#include <atomic>

namespace {
std::atomic<HostParent*> g_parent{nullptr};
}

HostParent* SimHostParent() { return g_parent.load(); }
void SimSetHostParent(HostParent* parent) { g_parent.store(parent); }
