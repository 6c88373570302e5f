// The key map of this build's model: rows {plain, ALT, shift} for the
// letters a-z, then Backspace, Enter, Space, Delete and Escape, ended by a
// zero row. The key processing and the window's PC keyboard mapping read it.
#pragma once
#include <cstdint>

struct KeyMapRow {
    uint16_t plain;
    uint16_t alt;
    uint16_t shift;
};

extern const KeyMapRow kKeyMap[];
