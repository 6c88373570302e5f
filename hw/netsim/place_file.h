// Puts a fully written file under its final name unless a file of that name
// is there: the network simulators' writers never replace what a reader has
// yet to take.
#pragma once
#include <string>

// 1 placed, 0 the name exists, -1 another failure. File systems without
// renameat2's RENAME_NOREPLACE get a new link and the old name removed.
int PlaceFile(const std::string& from, const std::string& to);
