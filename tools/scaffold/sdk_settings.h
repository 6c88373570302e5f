// The SDK installations known to this computer, in a settings file:
// $XDG_CONFIG_HOME/oro-sdk/installs.ini, or ~/.config/oro-sdk/installs.ini
// when XDG_CONFIG_HOME is unset. One section per installed version, named by
// the version, with the folder it is installed in:
//
//   [1.10.0]
//   InstallDir=/opt/oro-sdk-1.10.0
//
// Blank lines and lines that begin with ';' or '#' are comments. The wizard
// offers the folder of the highest version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scaffold {

// A version name read as major.minor.build: each part is the number at the
// start of its piece (0 when there is none), a missing part counts as 0.
struct SdkVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

SdkVersion ParseSdkVersion(std::string_view name);
// True when a is a higher version than b.
bool IsHigherSdkVersion(const SdkVersion& a, const SdkVersion& b);

inline constexpr std::size_t kMaxVersionNameLength = 255;
inline constexpr std::size_t kMaxInstallDirLength = 255;  // 256 bytes with the terminator
inline constexpr std::size_t kMaxSettingsFileSize = 64 * 1024;
inline constexpr char kInstallDirKey[] = "InstallDir";

struct SettingsSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;  // in file order
};

struct SettingsFile {
    bool ok = false;
    std::string error;  // "line N: ..." when not ok
    std::vector<SettingsSection> sections;
};

SettingsFile ParseSettings(std::string_view text);

// The folder the wizard starts with, and why it is empty when it is.
struct SdkLookup {
    enum class Outcome { kFound, kNoneRegistered, kProblem };
    Outcome outcome = Outcome::kNoneRegistered;
    std::string folder;
    std::string version;  // the section the folder came from
    std::string note;     // for kNoneRegistered and kProblem: what the developer is told
};

// The settings file's path; empty when neither variable gives one.
std::string SettingsFilePath(const char* xdg_config_home, const char* home);
// Chooses the highest version of a parsed file; path names it in notes.
SdkLookup ChooseSdkFolder(const SettingsFile& file, const std::string& path);
// Reads and parses the file at path, then chooses.
SdkLookup FindSdkFolder(const std::string& path);

}  // namespace scaffold
