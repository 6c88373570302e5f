// The pager's key map: {plain, ALT, shift} for 'A'-'Z', then Backspace,
// Enter and Space, ended by a zero row. The pager has no Delete or Escape key.
#include "os/keypad/key_map.h"

const KeyMapRow kKeyMap[] = {
    {'a', '*', 'A'},  {'b', '!', 'B'}, {'c', ';', 'C'}, {'d', '+', 'D'}, {'e', '3', 'E'}, {'f', '-', 'F'},
    {'g', '=', 'G'},  {'h', ':', 'H'}, {'i', '8', 'I'}, {'j', '\'', 'J'}, {'k', '"', 'K'}, {'l', '@', 'L'},
    {'m', '.', 'M'},  {'n', ',', 'N'}, {'o', '9', 'O'}, {'p', '0', 'P'}, {'q', '1', 'Q'}, {'r', '4', 'R'},
    {'s', '/', 'S'},  {'t', '5', 'T'}, {'u', '7', 'U'}, {'v', '?', 'V'}, {'w', '2', 'W'}, {'x', '$', 'X'},
    {'y', '6', 'Y'},  {'z', '_', 'Z'},
    {8, 127, 8},      {13, 13, 13},    {32, 32, 32},
    {0, 0, 0},
};
