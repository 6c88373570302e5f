// Reading the SDK settings file and choosing the highest version.
#include "sdk_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace scaffold {
namespace {

// The number at the start of text, stopping at its first non-digit; a value
// too large for 32 bits stays at the largest one.
std::uint32_t LeadingNumber(std::string_view text) {
    // Sixty-four bits leave room for the step past the limit: the value is at most 4294967295
    // before each digit, so times ten plus nine still fits. "10-beta" gives 10, "4294967296" gives
    // 4294967295, and text that is empty or begins with a non-digit gives 0.
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

// The result is a view into the caller's text, not a copy. Dropping '\r' at the end lets files
// with CRLF line ends parse like the others.
std::string_view Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Section and value names compare without regard to case, as registry names do.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Starts from a fresh SettingsFile, so sections read before the bad line are dropped and ok keeps
// its default of false.
SettingsFile Malformed(int line, const std::string& what) {
    SettingsFile f;
    f.error = "line " + std::to_string(line) + ": " + what;
    return f;
}

SdkLookup Problem(const std::string& note) {
    SdkLookup l;
    l.outcome = SdkLookup::Outcome::kProblem;
    l.note = note;
    return l;
}

}  // namespace

SdkVersion ParseSdkVersion(std::string_view name) {
    SdkVersion v;
    v.major = LeadingNumber(name);
    std::size_t first = name.find('.');
    if (first == std::string_view::npos) return v;
    v.minor = LeadingNumber(name.substr(first + 1));
    std::size_t second = name.find('.', first + 1);
    if (second == std::string_view::npos) return v;
    v.build = LeadingNumber(name.substr(second + 1));
    return v;
}

// Parts compare as numbers, so 1.10.0 is higher than 1.9.0 although it sorts lower as text. Equal
// versions give false, which ChooseSdkFolder needs to keep the first one.
bool IsHigherSdkVersion(const SdkVersion& a, const SdkVersion& b) {
    if (a.major != b.major) return a.major > b.major;
    if (a.minor != b.minor) return a.minor > b.minor;
    return a.build > b.build;
}

SettingsFile ParseSettings(std::string_view text) {
    SettingsFile file;
    // A UTF-8 byte order mark would otherwise become part of the first line, and a '[' behind it
    // would not be recognized.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int line_number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t newline = text.find('\n', pos);
        std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        std::string_view raw = text.substr(pos, (newline == std::string_view::npos ? text.size() : newline) - pos);
        pos = next;
        ++line_number;
        // Tested on the raw line before comments are skipped, so a NUL inside a comment refuses
        // the file too.
        if (raw.find('\0') != std::string_view::npos) return Malformed(line_number, "holds a NUL byte");
        std::string_view line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;

        if (line[0] == '[') {
            // This also catches a line that is just "[", for which the size() - 2 below would wrap
            // around.
            if (line.back() != ']') return Malformed(line_number, "a section name without its closing ']'");
            std::string_view name = Trim(line.substr(1, line.size() - 2));
            if (name.empty()) return Malformed(line_number, "an empty section name");
            if (name.size() > kMaxVersionNameLength)
                return Malformed(line_number,
                                 "a section name longer than " + std::to_string(kMaxVersionNameLength) + " characters");
            // Names are compared as text, not as versions: [1.0] and [1.0.0] may both appear, and
            // ChooseSdkFolder settles that tie.
            for (const SettingsSection& s : file.sections)
                if (SameName(s.name, name))
                    return Malformed(line_number, "a second section [" + std::string(name) + "]");
            file.sections.push_back({std::string(name), {}});
            continue;
        }

        // Only the first '=' splits the line, so "InstallDir=/opt/a=b" has the value "/opt/a=b".
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return Malformed(line_number, "neither [version] nor name=value");
        std::string_view key = Trim(line.substr(0, equals));
        std::string_view value = Trim(line.substr(equals + 1));
        if (key.empty()) return Malformed(line_number, "a value without a name");
        // Must come before the back() below, which needs at least one section.
        if (file.sections.empty()) return Malformed(line_number, "a value before the first [version] section");
        SettingsSection& section = file.sections.back();
        for (const auto& kv : section.values)
            if (SameName(kv.first, key))
                return Malformed(line_number, "a second " + std::string(key) + " in its section");
        section.values.emplace_back(std::string(key), std::string(value));
    }
    // Empty text, or text of comments alone, is well formed and has no sections.
    file.ok = true;
    return file;
}

std::string SettingsFilePath(const char* xdg_config_home, const char* home) {
    // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
    if (xdg_config_home && xdg_config_home[0] == '/') return std::string(xdg_config_home) + "/oro-sdk/installs.ini";
    // Reached when XDG_CONFIG_HOME is unset, empty or relative.
    if (home && home[0] != '\0') return std::string(home) + "/.config/oro-sdk/installs.ini";
    return {};
}

SdkLookup ChooseSdkFolder(const SettingsFile& file, const std::string& path) {
    // Tested before the sections: a malformed file has none either, and would otherwise be
    // reported as having no version registered.
    if (!file.ok) return Problem(path + " is malformed (" + file.error + "); no SDK folder is taken from it");
    if (file.sections.empty()) {
        SdkLookup none;
        none.note = "No SDK version is registered in " + path;
        return none;
    }
    // Equal versions keep the first one seen.
    const SettingsSection* best = &file.sections.front();
    SdkVersion best_version = ParseSdkVersion(best->name);
    // The first section meets itself here, which changes nothing because only a strictly higher
    // version replaces best. With [1.9.0], [1.10.0] and [1.2.0] the second one wins.
    for (const SettingsSection& s : file.sections) {
        SdkVersion v = ParseSdkVersion(s.name);
        if (IsHigherSdkVersion(v, best_version)) {
            best = &s;
            best_version = v;
        }
    }
    // Only the highest version is looked at. When its InstallDir is missing, empty or too long the
    // result is a problem, not a quiet fall back to a lower version.
    for (const auto& kv : best->values) {
        if (!SameName(kv.first, kInstallDirKey)) continue;
        if (kv.second.empty()) return Problem("[" + best->name + "] in " + path + " has an empty InstallDir");
        if (kv.second.size() > kMaxInstallDirLength)
            return Problem("the InstallDir of [" + best->name + "] in " + path + " is longer than " +
                           std::to_string(kMaxInstallDirLength) + " characters");
        SdkLookup found;
        found.outcome = SdkLookup::Outcome::kFound;
        found.folder = kv.second;
        found.version = best->name;
        return found;
    }
    return Problem("[" + best->name + "] in " + path + " has no InstallDir");
}

// Every failure comes back as an outcome with a note. The descriptor is closed on each path out
// after a successful open.
SdkLookup FindSdkFolder(const std::string& path) {
    SdkLookup none;
    if (path.empty()) {
        none.note = "No SDK is registered (neither XDG_CONFIG_HOME nor HOME is set)";
        return none;
    }
    // O_NONBLOCK: a FIFO in its place must not hang the wizard; it is refused below.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file or folder on the way is the ordinary case of no SDK registered; other
        // errors, such as denied permission, are reported as problems.
        if (errno == ENOENT || errno == ENOTDIR) {
            none.note = "No SDK is registered (there is no " + path + ")";
            return none;
        }
        return Problem("cannot read " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the one read below even
    // if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Problem(path + " is not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxSettingsFileSize) {
        close(fd);
        return Problem(path + " is larger than " + std::to_string(kMaxSettingsFileSize / 1024) + " KB");
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may change errno.
            int e = errno;
            close(fd);
            return Problem("cannot read " + path + ": " + std::strerror(e));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The size is checked again because the file can grow after fstat; text passes the limit
        // by at most one buffer before reading stops.
        if (text.size() > kMaxSettingsFileSize) {
            close(fd);
            return Problem(path + " is larger than " + std::to_string(kMaxSettingsFileSize / 1024) + " KB");
        }
    }
    close(fd);
    return ChooseSdkFolder(ParseSettings(text), path);
}

}  // namespace scaffold
