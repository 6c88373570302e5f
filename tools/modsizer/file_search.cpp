/*
 * Expands a path whose last element may hold wildcards into a sorted list of entries. FindFiles
 * splits the path with FolderPart, tests each directory entry with WildcardMatch, and then marks
 * the folders so that callers can skip them.
 */
#include "file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace modsizer {

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Iterative match with one backtrack point for the last '*'.
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      // The last star takes one more character and matching resumes behind it. With "*ab" on
      // "aab", the star first takes nothing, fails at the second "a", then takes one "a" and
      // matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string FolderPart(const std::string& specifier) {
  size_t slash = specifier.rfind('/');
  return slash == std::string::npos ? std::string() : specifier.substr(0, slash + 1);
}

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<FoundFile> FindFiles(const std::string& specifier) {
  std::vector<FoundFile> found;
  std::string folder = FolderPart(specifier);
  std::string pattern = specifier.substr(folder.size());
  if (pattern.empty()) return found;
  if (pattern.find_first_of("*?") == std::string::npos) {
    struct stat st;
    // lstat accepts a link whose target is gone, whereas IsFolder follows links.
    if (lstat(specifier.c_str(), &st) == 0) found.push_back({pattern, IsFolder(specifier)});
    return found;
  }
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return found;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (WildcardMatch(pattern, name)) found.push_back({name, false});
  }
  closedir(dir);
  // readdir promises no order, so sorting by byte value keeps reports repeatable.
  std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  for (FoundFile& f : found) f.isFolder = IsFolder(folder + f.name);
  return found;
}

}  // namespace modsizer
