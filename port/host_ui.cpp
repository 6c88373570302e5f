/*
 * Answers a message box by the first of three ways that applies: the log file named in
 * ORO_BOX_LOG, the installed show_box, or standard error. HostUiBoxf only formats its text and
 * passes it to HostUiBox. The ops pointer is atomic, and a mutex keeps log writes of concurrent
 * threads apart.
 */
#include "port/host_ui.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {
std::atomic<const HostUiOps*> g_ops{nullptr};
std::mutex g_log_mutex;

int DefaultAnswer(HostBoxKind kind) { return kind == kBoxYesNo ? kBoxAnswerYes : kBoxAnswerOk; }
}  // namespace

std::string HostUiLogLine(const char* title, const char* text) {
    std::string line = title ? title : "";
    line += '|';
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') line += "\\n";
        else if (*p == '\r') line += "\\r";
        else line += *p;
    }
    line += '\n';
    return line;
}

int HostUiBox(HostBoxKind kind, const char* title, const char* text) {
    if (const char* log = getenv("ORO_BOX_LOG"); log && *log) {
        std::string line = HostUiLogLine(title, text);
        std::lock_guard<std::mutex> lock(g_log_mutex);
        if (FILE* f = fopen(log, "a")) {
            fwrite(line.data(), 1, line.size(), f);
            fclose(f);
        }
        // Reached even when the file could not be opened, so a set ORO_BOX_LOG never leads to
        // show_box.
        return DefaultAnswer(kind);
    }
    if (const HostUiOps* ops = g_ops.load()) return ops->show_box(kind, title, text);
    fprintf(stderr, "[%s] %s\n", title ? title : "", text ? text : "");
    return DefaultAnswer(kind);
}

int HostUiBoxf(HostBoxKind kind, const char* title, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    // vsnprintf uses up the list it walks, so measuring and writing need one each.
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    // n leaves out the final zero: "abc" gives 3 and needs 4 bytes.
    std::vector<char> buf(n > 0 ? size_t(n) + 1 : 1, '\0');
    vsnprintf(buf.data(), buf.size(), format, ap2);
    va_end(ap2);
    return HostUiBox(kind, title, buf.data());
}

void HostUiSetOps(const HostUiOps* ops) { g_ops.store(ops); }
