// Making the project's files and writing them.
#include "project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "templates.h"

namespace scaffold {
namespace {

// Turns the wizard's symbols into a list of files held in memory, then writes that list to disk.
// GenerateProject expands the file list template, has ParseFileList read it, makes each listed
// file from its template and finally adds the build settings. WriteProject first writes everything
// to a temporary folder and then renames it into place, so a failure while writing leaves the
// project folder as it was. Results carry an ok flag or a status, and error text goes with a
// failure.
constexpr char kSeparator = '/';

// A destination must stay inside the project folder.
bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// Only the presence of the symbol counts; its value is not looked at.
bool HasSymbol(const SymbolTable& symbols, const char* name) { return symbols.count(name) != 0; }

// The build settings, in place of the project settings an IDE would keep:
// the template is expanded with the wizard's symbols and those below.
bool CustomiseProject(const SymbolTable& symbols, const std::vector<GeneratedFile>& files, GeneratedFile* out,
                      std::string* error) {
    auto sdk = symbols.find("SDK_PATH");
    auto root = symbols.find("Root");
    // An empty SDK path has to be stopped here, because SdkFolderWithSeparator would turn it into
    // "/", the root folder.
    if (sdk == symbols.end() || sdk->second.empty() || root == symbols.end()) {
        *error = "the wizard has not been through its steps";
        return false;
    }
    // Works on a copy, so the names added here do not reach the caller's table.
    SymbolTable settings = symbols;
    settings["SDK_FOLDER"] = SdkFolderWithSeparator(sdk->second);
    settings["NETWORK_LIB"] = HasSymbol(symbols, "PAGER_DATATAC") ? "lib/datatac" : "lib/mobitex";
    std::string project_files;
    // Joins the names with single blanks and leaves out files marked with "-": a.cpp, a marked
    // b.bmp and c.def give "a.cpp c.def".
    for (const GeneratedFile& f : files) {
        if (!f.in_project) continue;
        if (!project_files.empty()) project_files += ' ';
        project_files += f.name;
    }
    settings["PROJECT_FILES"] = project_files;

    const TemplateResource* t = FindTemplate(kBuildSettingsTemplate);
    if (!t) {
        *error = std::string("no template ") + kBuildSettingsTemplate;
        return false;
    }
    Expansion e = ExpandTemplate(t->Text(), settings);
    if (!e.ok) {
        *error = std::string(kBuildSettingsTemplate) + " " + e.error;
        return false;
    }
    *out = GeneratedFile{kBuildSettingsFile, std::move(e.text), false};
    return true;
}

bool WriteNewFile(const std::string& path, const std::string& bytes, std::string* error) {
    // O_EXCL makes the call fail if the name is already taken, so an existing file or link is not
    // written through.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "Cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that arrives before any byte is written is no failure; the same write is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the data, which the loop allows for. A return of 0 sets no
        // errno, so it is reported as a full disk instead of going round without progress.
        if (n <= 0) {
            *error = "Cannot write " + path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            // The message is built before this close, which could change errno.
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on closing, so the file counts as written only
    // after this succeeds.
    if (close(fd) != 0) {
        *error = "Cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Removes a temporary folder with the files written into it.
void RemoveTemporary(const std::string& dir, const std::vector<GeneratedFile>& files) {
    // Results are ignored on purpose: after a partial failure some files were never written or
    // have already been moved away. The folder itself goes only if it is empty by then.
    for (const GeneratedFile& f : files) unlink((dir + kSeparator + f.name).c_str());
    rmdir(dir.c_str());
}

// The mask can be read only by setting it, so it is cleared for a moment and put back. Both calls
// act on the whole process.
mode_t CurrentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

// Reads one file per line: optional flags, the source template, a tab and the destination name.
// "=" marks a file to be copied verbatim and "-" one to be left out of the project's file list, so
// "=-logo", a tab and "logo.bmp" sets both. Empty lines are skipped but still counted. The first
// bad line discards the whole list.
FileList ParseFileList(std::string_view text) {
    FileList list;
    int line_number = 0;
    std::size_t pos = 0;
    auto fail = [&](const std::string& what) {
        FileList bad;
        bad.error = "line " + std::to_string(line_number) + ": " + what;
        return bad;
    };
    while (pos < text.size()) {
        std::size_t newline = text.find('\n', pos);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(pos, end - pos);
        // On a last line without a line end this is one past the size, which still ends the loop.
        pos = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        ProjectFile f;
        bool flag_seen = true;
        // Each flag is taken once, in either order. A second "=" or "-" is no longer a flag and
        // stays as the start of the source name.
        while (flag_seen && !line.empty()) {
            flag_seen = false;
            if (line[0] == '=' && !f.verbatim) {
                f.verbatim = true;
                flag_seen = true;
            } else if (line[0] == '-' && f.in_project) {
                f.in_project = false;
                flag_seen = true;
            }
            if (flag_seen) line.remove_prefix(1);
        }
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return fail("no tab between source and destination");
        f.source = std::string(line.substr(0, tab));
        // A second tab would end up in the destination, where IsPlainFileName refuses it as a
        // control character.
        f.destination = std::string(line.substr(tab + 1));
        if (f.source.empty()) return fail("no source");
        if (!IsPlainFileName(f.destination)) return fail("\"" + f.destination + "\" is not a plain file name");
        for (const ProjectFile& other : list.files)
            if (other.destination == f.destination) return fail("a second " + f.destination);
        list.files.push_back(std::move(f));
    }
    list.ok = true;
    return list;
}

Expansion ConfirmationText(const SymbolTable& symbols) {
    const TemplateResource* t = FindTemplate(kConfirmTemplate);
    if (!t) {
        Expansion none;
        none.error = std::string("no template ") + kConfirmTemplate;
        return none;
    }
    return ExpandTemplate(t->Text(), symbols);
}

// Adds a slash only where there is none, so that a relative path can be appended directly:
// "/opt/sdk" and "/opt/sdk/" both give "/opt/sdk/".
std::string SdkFolderWithSeparator(std::string_view sdk) {
    std::string folder(sdk);
    if (folder.empty() || folder.back() != kSeparator) folder += kSeparator;
    return folder;
}

Generation GenerateProject(const SymbolTable& symbols) {
    Generation g;
    // Returns a fresh result, so a failure hands back no files even if some were already made.
    auto fail = [&](const std::string& what) {
        Generation bad;
        bad.error = what;
        return bad;
    };
    const TemplateResource* list_template = FindTemplate(kFileListTemplate);
    if (!list_template) return fail(std::string("no template ") + kFileListTemplate);
    // The list is itself expanded before it is read, so line numbers in its errors count lines of
    // the expanded text.
    Expansion inf = ExpandTemplate(list_template->Text(), symbols);
    if (!inf.ok) return fail(std::string(kFileListTemplate) + " " + inf.error);
    FileList list = ParseFileList(inf.text);
    if (!list.ok) return fail(std::string(kFileListTemplate) + " " + list.error);

    for (const ProjectFile& f : list.files) {
        const TemplateResource* t = FindTemplate(f.source);
        if (!t) return fail(std::string(kFileListTemplate) + " names " + f.source + ", which is no template");
        GeneratedFile out{f.destination, {}, f.in_project};
        if (f.verbatim) {
            // Verbatim files skip the expansion, which would otherwise treat their bytes as
            // template text.
            out.bytes.assign(t->Text());
        } else {
            Expansion e = ExpandTemplate(t->Text(), symbols);
            if (!e.ok) return fail(std::string(t->name) + " " + e.error);
            out.bytes = std::move(e.text);
        }
        g.files.push_back(std::move(out));
    }
    // The build settings are added below under this name; a listed file of the same name would
    // make WriteNewFile fail on the second one.
    for (const GeneratedFile& f : g.files)
        if (f.name == kBuildSettingsFile) return fail(std::string(kFileListTemplate) + " lists " + kBuildSettingsFile);

    GeneratedFile settings;
    std::string error;
    // This must follow the loop, because the settings name the files that were made.
    if (!CustomiseProject(symbols, g.files, &settings, &error)) return fail(error);
    g.files.push_back(std::move(settings));
    g.ok = true;
    return g;
}

WriteStatus WriteProject(const std::string& folder, const std::vector<GeneratedFile>& files, bool force,
                         std::string* error) {
    // Splits the path at the last slash: "work/app" gives parent "work" and leaf "app", "/app"
    // gives parent "/", and a bare "app" gives parent ".".
    std::size_t cut = folder.find_last_of(kSeparator);
    std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : folder.substr(0, cut);
    std::string leaf = cut == std::string::npos ? folder : folder.substr(cut + 1);

    struct stat st {};
    bool exists = stat(folder.c_str(), &st) == 0;
    // Only a missing path means that the folder can be made. Other errors, such as a parent that
    // may not be searched, stop here.
    if (!exists && errno != ENOENT) {
        *error = "Cannot use " + folder + ": " + std::strerror(errno);
        return WriteStatus::kFailed;
    }
    struct stat link {};
    // The second test catches a symbolic link that leads nowhere: stat finds nothing, but the name
    // is taken.
    if ((exists && !S_ISDIR(st.st_mode)) || (!exists && lstat(folder.c_str(), &link) == 0)) {
        *error = folder + " exists and is not a folder";
        return WriteStatus::kFailed;
    }
    if (exists && !force) {
        *error = folder + " already exists (--force writes the project's files into it)";
        return WriteStatus::kExists;
    }
    if (!exists) {
        struct stat p {};
        if (stat(parent.c_str(), &p) != 0 || !S_ISDIR(p.st_mode)) {
            *error = "The folder " + parent + " does not exist";
            return WriteStatus::kFailed;
        }
    } else {
        // A folder in the place of a file would make the rename fail halfway, after other files
        // had been replaced, so this is checked first. lstat looks at the name itself because
        // rename replaces a link, not what it points to.
        for (const GeneratedFile& f : files) {
            std::string path = folder + kSeparator + f.name;
            if (lstat(path.c_str(), &link) == 0 && S_ISDIR(link.st_mode)) {
                *error = path + " is a folder";
                return WriteStatus::kFailed;
            }
        }
    }

    // The temporary folder lies beside the project folder (or inside the
    // existing one), so that moving it or its files is a rename.
    std::string pattern = exists ? folder + "/.scaffold-XXXXXX" : parent + "/." + leaf + ".scaffold-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a
    // zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        *error = "Cannot create a folder in " + (exists ? folder : parent) + ": " + std::strerror(errno);
        return WriteStatus::kFailed;
    }
    std::string temporary = name.data();
    // Every file is complete on disk before the first one moves, so a full disk shows up while the
    // project is still untouched.
    for (const GeneratedFile& f : files) {
        if (!WriteNewFile(temporary + kSeparator + f.name, f.bytes, error)) {
            *error += "; nothing was changed";
            RemoveTemporary(temporary, files);
            return WriteStatus::kFailed;
        }
    }

    if (!exists) {
        // mkdtemp made the folder for its owner only; a project folder gets the
        // usual permissions.
        chmod(temporary.c_str(), 0777 & ~CurrentUmask());
        // RENAME_NOREPLACE makes the move fail if the folder has appeared since the check above. A
        // file system without that flag answers EINVAL, and then plain rename is used, which still
        // refuses a folder with something in it.
        int moved = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) moved = rename(temporary.c_str(), folder.c_str());
        if (moved != 0) {
            // Kept because the calls in RemoveTemporary can change errno before it is examined.
            int e = errno;
            RemoveTemporary(temporary, files);
            if (e == EEXIST || e == ENOTEMPTY) {
                *error = folder + " already exists (--force writes the project's files into it)";
                return WriteStatus::kExists;
            }
            *error = "Cannot create " + folder + ": " + std::strerror(e);
            return WriteStatus::kFailed;
        }
        return WriteStatus::kWritten;
    }

    // Each rename replaces one file in a single step, but the set as a whole does not change at
    // once. If one fails, the files already moved stay replaced, as the message says. Other files
    // in the folder are left alone.
    for (const GeneratedFile& f : files) {
        std::string from = temporary + kSeparator + f.name;
        std::string to = folder + kSeparator + f.name;
        if (rename(from.c_str(), to.c_str()) != 0) {
            *error = "Cannot replace " + to + ": " + std::strerror(errno) + " (the files before it were replaced)";
            RemoveTemporary(temporary, files);
            return WriteStatus::kFailed;
        }
    }
    // The moves have emptied the temporary folder, so removing it is all that is left.
    rmdir(temporary.c_str());
    return WriteStatus::kWritten;
}

}  // namespace scaffold
