// Making the project: the files NEWPROJ.INF lists, generated from the
// templates with the wizard's symbols; the project's build settings
// (CMakeLists.txt); and writing them all into the project folder, never
// leaving a half-written project behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "template_engine.h"

namespace scaffold {

inline constexpr char kFileListTemplate[] = "NEWPROJ.INF";
inline constexpr char kConfirmTemplate[] = "CONFIRM.INF";
inline constexpr char kBuildSettingsTemplate[] = "CMAKELISTS.TXT";
inline constexpr char kBuildSettingsFile[] = "CMakeLists.txt";

// One line of NEWPROJ.INF: source template, a tab, destination file; a
// leading '=' copies the template byte for byte, a leading '-' keeps the
// file out of the project's file list.
struct ProjectFile {
    std::string source;
    std::string destination;
    bool verbatim = false;
    bool in_project = true;
};

struct FileList {
    bool ok = false;
    std::string error;
    std::vector<ProjectFile> files;
};

// Reads an expanded NEWPROJ.INF.
FileList ParseFileList(std::string_view text);

struct GeneratedFile {
    std::string name;
    std::string bytes;
    bool in_project = true;
};

struct Generation {
    bool ok = false;
    std::string error;
    std::vector<GeneratedFile> files;  // NEWPROJ.INF's files in order, then CMakeLists.txt
};

// The confirmation text shown before the project is made.
Expansion ConfirmationText(const SymbolTable& symbols);

// The SDK folder followed by a separator unless it ends in one.
std::string SdkFolderWithSeparator(std::string_view sdk);

// Every file of the project, from the symbols of a finished wizard.
Generation GenerateProject(const SymbolTable& symbols);

enum class WriteStatus { kWritten, kExists, kFailed };

// Writes the files into folder, which must not exist unless force is set;
// with force, the files replace those of the same name in an existing folder
// and its other files stay. The files are written into a temporary folder
// first and moved into place at the end.
WriteStatus WriteProject(const std::string& folder, const std::vector<GeneratedFile>& files, bool force,
                         std::string* error);

}  // namespace scaffold
