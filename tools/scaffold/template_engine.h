// The template engine: expands a template with the wizard's symbols.
//
// A line that is exactly $$IF(name), $$ELIF(name), $$ELSE or $$ENDIF (trailing
// blanks allowed) is a directive and produces nothing; $$IF(name) and
// $$ELIF(name) hold when the symbol is defined. Every other line that is kept
// has each $$name$$ replaced by the symbol's value, which is not scanned again.
// Line ends are kept as they are in the template.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace scaffold {

// Symbol name to text. A flag symbol that is defined has the value "1".
using SymbolTable = std::map<std::string, std::string, std::less<>>;

inline constexpr char kFlagValue[] = "1";

struct Expansion {
    bool ok = false;
    std::string text;   // the expanded text; empty unless ok
    std::string error;  // "line N: ..." when not ok
};

Expansion ExpandTemplate(std::string_view text, const SymbolTable& symbols);

// True for a name the engine accepts between $$ and $$: letters, digits and
// '_', at least one.
bool IsSymbolName(std::string_view name);

}  // namespace scaffold
