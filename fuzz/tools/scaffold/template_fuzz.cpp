// Fuzzes the template engine with any text over a few symbols, one of whose
// values looks like a symbol itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "template_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const scaffold::SymbolTable symbols = {{"A", "1"}, {"B", "1"}, {"Root", "Demo"}, {"V", "$$A$$"}};
    std::string_view text(reinterpret_cast<const char*>(data), size);
    scaffold::Expansion e = scaffold::ExpandTemplate(text, symbols);
    if (e.ok && !e.error.empty()) __builtin_trap();
    if (!e.ok && (!e.text.empty() || e.error.compare(0, 5, "line ") != 0)) __builtin_trap();
    // Directives produce nothing and values are copied, so a text without
    // "$$" comes out as it went in.
    if (text.find("$$") == std::string_view::npos && (!e.ok || e.text != text)) __builtin_trap();
    return 0;
}
