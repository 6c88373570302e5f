// The wizard's templates, built into the program from templates/: the file
// list NEWPROJ.INF, the confirmation CONFIRM.INF, the program PAGERMAINOS.CPP,
// the picture BITMAP.BMP and its text BITMAP.DEF, and CMAKELISTS.TXT, the
// project's build settings.
#pragma once

#include <cstddef>
#include <string_view>

namespace scaffold {

struct TemplateResource {
    const char* name;
    const unsigned char* data;
    std::size_t size;

    std::string_view Text() const { return {reinterpret_cast<const char*>(data), size}; }
};

// The template of that name, found without regard to case; null when none.
const TemplateResource* FindTemplate(std::string_view name);

}  // namespace scaffold
