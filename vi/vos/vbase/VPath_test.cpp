#include "vi/vos/vbase/VPath.h"

#include <gtest/gtest.h>

#include <string>

#include "vi/vos/vbase/VCMMap.h"

namespace {

using _tamor_vi::CVString;

std::string Utf8(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

class VPathTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(_tamor_vi::CVCMMap::LoadCodePageTables(), 1); }
};

// Both string kinds give the same path for every case.
TEST_F(VPathTest, FolderAndNameJoinWithOneSlash) {
    struct Case {
        const char* dir;
        const char* name;
        const char* withSlash;  // VEnsureTrailingSlash(dir)
        const char* joined;     // VJoinPath(dir, name)
    };
    // dir           name      withSlash        joined
    const Case cases[] = {
        {"", "a.dat", "", "a.dat"},  // the current folder, never the root
        {"/", "a.dat", "/", "/a.dat"},
        {"/data", "a.dat", "/data/", "/data/a.dat"},
        {"/data/", "a.dat", "/data/", "/data/a.dat"},
        {"data//", "a.dat", "data//", "data//a.dat"},  // slashes already there stay as they are
        {"/data", "", "/data/", "/data/"},
        {"/data", "/a.dat", "/data/", "/data//a.dat"},  // a name's own slash is kept
        {"/data", "sub/a.dat", "/data/", "/data/sub/a.dat"},
        {"C:\\data\\", "a.dat", "C:\\data\\", "C:\\data\\a.dat"},  // a backslash ends a folder too
        {"C:\\data", "a.dat", "C:\\data/", "C:\\data/a.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("dir \"") + c.dir + "\" name \"" + c.name + "\"");
        EXPECT_EQ(_tamor_vi::VEnsureTrailingSlash(std::string(c.dir)), c.withSlash);
        EXPECT_EQ(_tamor_vi::VJoinPath(std::string(c.dir), std::string(c.name)), c.joined);
        EXPECT_EQ(Utf8(_tamor_vi::VEnsureTrailingSlash(CVString(c.dir))), c.withSlash);
        EXPECT_EQ(Utf8(_tamor_vi::VJoinPath(CVString(c.dir), CVString(c.name))), c.joined);
    }
}

}  // namespace
