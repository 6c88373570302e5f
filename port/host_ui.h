// Message boxes of the host. Every box of the simulator goes through here.
// With ORO_BOX_LOG=FILE each box appends one line "title|text" to FILE (line
// breaks in the text written as \n) and is answered at once with its default
// button; otherwise the installed window-system layer shows it, and without
// one it is written to standard error.
#pragma once
#include <sys/stat.h>

#include <string>

enum HostBoxKind {
    kBoxInformation = 0,
    kBoxWarning = 1,
    kBoxError = 2,
    kBoxYesNo = 3,  // answers kBoxAnswerYes or kBoxAnswerNo; default Yes
};
enum { kBoxAnswerOk = 1, kBoxAnswerYes = 6, kBoxAnswerNo = 7 };

struct HostUiOps {
    int (*show_box)(HostBoxKind kind, const char* title, const char* text);
};

int HostUiBox(HostBoxKind kind, const char* title, const char* text);
int HostUiBoxf(HostBoxKind kind, const char* title, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The window-system layer registers itself here (nullptr removes it).
void HostUiSetOps(const HostUiOps* ops);

// The line that ORO_BOX_LOG gets for one box.
std::string HostUiLogLine(const char* title, const char* text);

// What a path that is no regular file is (from its st_mode), as the one
// sentence the boxes that refuse it add.
inline const char* HostUiKindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "It is a directory, not a file.";
    if (S_ISFIFO(mode)) return "It is a FIFO, not a file.";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "It is a device, not a file.";
    if (S_ISSOCK(mode)) return "It is a socket, not a file.";
    return "It is not a regular file.";
}
