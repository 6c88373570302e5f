// Fuzzes the SDK settings file reader and the choice of version.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sdk_settings.h"

// Parses the input, chooses a folder from the result and traps on contradictions: a failed parse
// must name a line and keep no sections, and a folder must come exactly with kFound, a miss with a
// note.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    scaffold::SettingsFile f = scaffold::ParseSettings(text);
    if (!f.ok && (f.error.compare(0, 5, "line ") != 0 || !f.sections.empty())) __builtin_trap();
    scaffold::SdkLookup l = scaffold::ChooseSdkFolder(f, "installs.ini");
    bool found = l.outcome == scaffold::SdkLookup::Outcome::kFound;
    if (found != !l.folder.empty()) __builtin_trap();
    if (l.folder.size() > scaffold::kMaxInstallDirLength) __builtin_trap();
    if (!found && l.note.empty()) __builtin_trap();
    return 0;
}
