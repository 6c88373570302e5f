/*
 * Makes a uniquely named directory under $TMPDIR or /tmp; after a failed mkdtemp, path is ".",
 * which the destructor leaves alone.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orotest.XXXXXX";
    char* made = mkdtemp(pattern.data());
    path = made ? made : ".";
}

TempDir::~TempDir() {
    std::error_code ec;
    if (path != ".") std::filesystem::remove_all(path, ec);
}
