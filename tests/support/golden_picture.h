// Pictures of the LCD for tests that compare what a screen shows with a
// picture checked in beside them: one line of text per row, '#' for ink
// and '.' for paper. With ORO_UPDATE_GOLDEN=1 in the environment the
// comparison writes the picture anew instead (look at it before checking
// it in).
#pragma once
#include <functional>
#include <string>

// The picture of a width x height screen whose pixel (x, y) is ink when
// ink(x, y) says so.
std::string PictureOf(int width, int height, const std::function<bool(int x, int y)>& ink);
// Compares picture with the one in the file at path, rows [skip_from,
// skip_to) aside (a row that holds a date or a count that changes); a
// failure names the first row that differs and shows the whole picture.
void ExpectGoldenPicture(const std::string& picture, const std::string& path, int skip_from = -1, int skip_to = -1);
