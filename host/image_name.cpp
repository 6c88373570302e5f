/*
 * Derives the image file's path from the module's base name and places it under cwd, or uses a
 * fixed name without a module.
 */
#include <climits>
#include <cstring>

#include "host/sim_run.h"

bool SimImageFileName(const char* module_path, const std::string& cwd, std::string* out) {
    std::string name;
    if (!module_path || !*module_path) {
        name = "FileSys.dmp";
    } else {
        const char* slash = strrchr(module_path, '/');
        name = slash ? slash + 1 : module_path;
        // FS replaces the first two characters, then the last extension goes: /apps/MyGame.dll
        // gives FSGame.dmp.
        name = "FS" + (name.size() > 2 ? name.substr(2) : std::string());
        size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(dot);
        name += ".dmp";
    }
    std::string path = cwd.empty() ? name : (cwd.back() == '/' ? cwd + name : cwd + "/" + name);
    // Refused rather than cut into the name of another file.
    if (path.size() >= PATH_MAX) return false;
    *out = path;
    return true;
}
