// Directory search with the wildcards * and ? in the last element of a path
// (the POSIX stand-in for the platform's find-first/find-next search).
#pragma once

#include <string>
#include <vector>

namespace modsizer {

struct FoundFile {
  std::string name;  // the name in its folder
  bool isFolder = false;
};

// True when name matches pattern: * any run of characters, ? one character.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// The folder part of a specifier: everything up to and including its last
// '/', or nothing.
std::string FolderPart(const std::string& specifier);

// The entries matching the specifier's last element, sorted by name. A last
// element without wildcards names one entry, found when it exists.
std::vector<FoundFile> FindFiles(const std::string& specifier);

}  // namespace modsizer
