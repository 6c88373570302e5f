// The start-up step that installs this build's composition into g_hooks.
#include <cstdio>
#include <cstdlib>

#include "os/kernel/hooks.h"

void OsHooksInstall(const OsComposition& composition) {
    std::string error;
    if (OsHooksFill(composition, &g_hooks, &error)) return;
    fprintf(stderr, "%s\n", error.c_str());
    fflush(nullptr);
    exit(kExitHooksMissing);
}
