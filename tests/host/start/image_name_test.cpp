/*
 * Checks how the image file's path is built from the OS module's file name and the working
 * directory, and that a path too long is refused with the output left alone.
 */
#include <gtest/gtest.h>

#include <climits>

#include "host/sim_run.h"

namespace {

TEST(ImageName, BuildFileNameBecomesTheImageName) {
    struct Case {
        const char* module;
        const char* cwd;
        const char* image;
    };
    // The base name loses its last extension and its first two characters: AB.core.so becomes
    // AB.core, then .core, then FS.core.dmp. Without a module name the result is FileSys.dmp.
    const Case cases[] = {
        {"/opt/sim/bin/OSHandheldDatatac.so", "/home/dev", "/home/dev/FSHandheldDatatac.dmp"},
        {"OSPagerMobitex.so", "/w/", "/w/FSPagerMobitex.dmp"},
        {"/x/ABcore.dll", "/d", "/d/FScore.dmp"},
        {"/x/ABcore", "/d", "/d/FScore.dmp"},
        {"/x/AB.core.so", "/d", "/d/FS.core.dmp"},
        {"/x/A", "/d", "/d/FS.dmp"},
        {nullptr, "/d", "/d/FileSys.dmp"},
        {"", "/d", "/d/FileSys.dmp"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(SimImageFileName(c.module, c.cwd, &out)) << (c.module ? c.module : "(null)");
        EXPECT_EQ(out, c.image);
    }
}

TEST(ImageName, TooLongPathIsRefusedNotCut) {
    std::string cwd = "/" + std::string(PATH_MAX, 'd');
    std::string out = "unchanged";
    EXPECT_FALSE(SimImageFileName("/x/OSHandheldDatatac.so", cwd, &out));
    EXPECT_EQ(out, "unchanged");
}

}  // namespace
