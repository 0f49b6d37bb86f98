#include "app/mapview/QMapStartView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/TempDir.h"

namespace {

// The region's centre comes from the folder given, whatever bytes its name
// holds: a UTF-8 name is that folder, and one that is not UTF-8 is not its
// sibling without those bytes.
TEST(QMapRegionCenter, ReadsTheFolderGiven) {
    tamor_test::TempDir dir;
    const std::string plain = dir.file("n") + "/", odd = dir.file("n\xe9\xff") + "/", wide = dir.file("数据") + "/";
    // One record whose bound runs from 0 to 50 across and 0 to 100 up.
    const std::string directory =
        "{\"fver\":1,\"dver\":7,\"cities\":[{\"i\":1,\"n\":\"a\",\"p\":\"a\",\"h\":\"a\",\"l\":12,\"x\":1,\"y\":2,"
        "\"v\":1,\"s\":-1,\"bl\":0,\"bt\":100,\"br\":50,\"bb\":0,\"its\":0,\"dom\":0,\"cl\":0}]}";
    for (const std::string& folder : {plain, wide}) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "DVDirectory.cfg") << directory;
    }
    std::filesystem::create_directories(odd);
    for (const std::string& folder : {plain, wide}) {
        double x = 0, y = 0;
        std::string why;
        EXPECT_TRUE(QMapRegionCenter(folder, &x, &y, &why)) << folder << ": " << why;
        EXPECT_EQ(x, 25.0) << folder;
        EXPECT_EQ(y, 50.0) << folder;
    }
    double x = 0, y = 0;
    std::string why;
    EXPECT_FALSE(QMapRegionCenter(odd, &x, &y, &why));
    EXPECT_EQ(why, odd + ": no city directory");
}

}  // namespace
