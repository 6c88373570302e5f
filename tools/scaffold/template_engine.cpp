// The template engine. Conditionals nest; each open $$IF keeps whether its
// enclosing text is kept, whether one of its branches was taken and whether
// its $$ELSE was seen.
#include "template_engine.h"

#include <vector>

namespace scaffold {
namespace {

constexpr std::string_view kMarker = "$$";

struct Conditional {
    bool outer_kept;  // the text around this $$IF is kept
    bool taken;       // one of its branches held
    // Once set, a further $$ELIF or $$ELSE of this $$IF is an error.
    bool in_else;
    int line;  // of the $$IF
};

// The line without its line end and trailing blanks.
std::string_view LineBody(std::string_view line) {
    // Serves only to recognize directives; kept lines are written from the full line, so their
    // trailing blanks and line ends survive. Leading blanks are not removed, so an indented
    // directive is not taken as one.
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.substr(0, end);
}

// Takes the name out of head + name + ")"; false when the line has another form.
bool ConditionName(std::string_view body, std::string_view head, std::string_view& name) {
    // The size test leaves room for the ')' beyond head. "$$IF()" passes with an empty name, which
    // the caller refuses through IsSymbolName.
    if (body.size() < head.size() + 1 || body.substr(0, head.size()) != head || body.back() != ')') return false;
    name = body.substr(head.size(), body.size() - head.size() - 1);
    return true;
}

std::string LineError(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

}  // namespace

bool IsSymbolName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Makes one pass over the lines. kept tells whether the current text is written, and the stack
// open holds what is needed to work it out again at each branch and to restore it at $$ENDIF.
Expansion ExpandTemplate(std::string_view text, const SymbolTable& symbols) {
    Expansion result;
    std::vector<Conditional> open;
    bool kept = true;
    int line_number = 0;
    auto fail = [&](int line, const std::string& what) {
        result.ok = false;
        // Text expanded before the error is discarded, so a caller can't mistake part of a file
        // for the whole.
        result.text.clear();
        result.error = LineError(line, what);
        return result;
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t newline = text.find('\n', pos);
        std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        std::string_view line = text.substr(pos, next - pos);
        pos = next;
        ++line_number;
        std::string_view body = LineBody(line);
        std::string_view name;

        if (body.substr(0, 5) == "$$IF(") {
            if (!ConditionName(body, "$$IF(", name) || !IsSymbolName(name)) return fail(line_number, "malformed $$IF");
            // Only the symbol's presence counts, not its value. Inside dropped text nothing holds,
            // yet the entry is still pushed so that the matching $$ENDIF finds it.
            bool holds = kept && symbols.count(name) != 0;
            open.push_back({kept, holds, false, line_number});
            kept = holds;
            continue;
        }
        if (body.substr(0, 7) == "$$ELIF(") {
            if (!ConditionName(body, "$$ELIF(", name) || !IsSymbolName(name))
                return fail(line_number, "malformed $$ELIF");
            if (open.empty()) return fail(line_number, "$$ELIF without $$IF");
            Conditional& c = open.back();
            if (c.in_else) return fail(line_number, "$$ELIF after $$ELSE");
            // At most one branch is kept: with A and B both defined, $$IF(A) sets taken, so the
            // text under $$ELIF(B) is dropped.
            bool holds = c.outer_kept && !c.taken && symbols.count(name) != 0;
            c.taken = c.taken || holds;
            kept = holds;
            continue;
        }
        if (body == "$$ELSE") {
            if (open.empty()) return fail(line_number, "$$ELSE without $$IF");
            Conditional& c = open.back();
            if (c.in_else) return fail(line_number, "a second $$ELSE");
            c.in_else = true;
            // Worked out before taken is set on the next line; in the other order no $$ELSE text
            // would ever be kept.
            kept = c.outer_kept && !c.taken;
            c.taken = true;
            continue;
        }
        if (body == "$$ENDIF") {
            if (open.empty()) return fail(line_number, "$$ENDIF without $$IF");
            kept = open.back().outer_kept;
            open.pop_back();
            continue;
        }
        // Comes after the directives, so those in dropped text are still checked for form and
        // nesting, while an unknown symbol there is no error.
        if (!kept) continue;

        // A kept line: replace each $$name$$ within it.
        std::size_t at = 0;
        // With Root as "demo", "x$$Root$$.cpp" appends "x", then "demo", and goes on after the
        // closing marker to append ".cpp" and the line end.
        while (at < line.size()) {
            std::size_t start = line.find(kMarker, at);
            if (start == std::string_view::npos) {
                result.text.append(line.substr(at));
                break;
            }
            result.text.append(line.substr(at, start - at));
            // The search stays within the line, so a symbol can't span two lines and a lone $$ in
            // kept text is an error.
            std::size_t close = line.find(kMarker, start + kMarker.size());
            if (close == std::string_view::npos) return fail(line_number, "$$ without its closing $$");
            name = line.substr(start + kMarker.size(), close - start - kMarker.size());
            if (!IsSymbolName(name)) return fail(line_number, "malformed symbol $$" + std::string(name) + "$$");
            auto found = symbols.find(name);
            if (found == symbols.end()) return fail(line_number, "unknown symbol " + std::string(name));
            result.text.append(found->second);
            at = close + kMarker.size();
        }
    }
    // With several left open, the innermost one is reported.
    if (!open.empty()) return fail(open.back().line, "$$IF without $$ENDIF");
    result.ok = true;
    return result;
}

}  // namespace scaffold
