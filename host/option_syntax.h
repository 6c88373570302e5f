// How the simulator's command line tells an option from a module name, and
// which option hides the windows: shared by the command line's parser and
// the launcher, which picks the OS build without a window for /HI.
#pragma once
#include <sys/stat.h>

#include <cstring>
#include <string>

// An argument that starts with '/' is an option, unless (on this host an
// absolute path also starts with '/') it holds another '/' and its
// directory exists: then it names modules.
inline bool SimIsOptionArgument(const char* arg) {
    if (arg[0] != '/') return false;
    const char* last = strrchr(arg, '/');
    if (last == arg) return true;
    struct stat st;
    return !(stat(std::string(arg, size_t(last - arg)).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// /H followed by I in any case (more characters allowed) hides the windows.
inline bool SimOptionHidesWindows(const char* arg) {
    return SimIsOptionArgument(arg) && (arg[1] & ~0x20) == 'H' && (arg[2] & ~0x20) == 'I';
}
