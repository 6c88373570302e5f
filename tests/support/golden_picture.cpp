/*
 * Turns a screen into lines of text and compares them row by row with a stored file, or rewrites
 * that file when the environment asks for it.
 */
#include "tests/support/golden_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string PictureOf(int width, int height, const std::function<bool(int x, int y)>& ink) {
    std::string out;
    // One extra character per row for the newline.
    out.reserve(size_t(width + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) out += ink(x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

void ExpectGoldenPicture(const std::string& picture, const std::string& path, int skip_from, int skip_to) {
    const char* update = getenv("ORO_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::ofstream(path) << picture;
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    std::istringstream want(golden.str()), got(picture);
    std::string w, g;
    for (int y = 0; std::getline(got, g); ++y) {
        std::getline(want, w);
        // Skipped only after both lines are read, so the two pictures stay in step.
        if (y >= skip_from && y < skip_to) continue;
        ASSERT_EQ(g, w) << path << " row " << y << "\n" << picture;
    }
    // The loop ends with the screen's rows, so surplus rows in the file show up only here.
    EXPECT_FALSE(std::getline(want, w)) << path << ": the picture has more rows than the screen";
}
