/*
 * Tests the store through its one shared instance, with the file in a temporary folder. Calling
 * reload after synchronize forces the next read to come from disk, which separates what was
 * written from what was only in memory.
 */
#include "stats/TamorUserDefaults.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "stats/TamorStatPaths.h"
#include "testsupport/TempDir.h"

using tamor_platform::PlistValue;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TamorStatSetDataDirectory(dir_.path());
        // The instance outlives each test, so values left in its memory must be dropped once the
        // folder has changed.
        TamorUserDefaults::standardUserDefaults().reload();
    }
    void TearDown() override {
        TamorStatSetDataDirectory("");
        TamorUserDefaults::standardUserDefaults().reload();
    }
    tamor_test::TempDir dir_;
};

TEST_F(UserDefaultsTest, SynchronizedKeysSurviveAReloadWithTheirKinds) {
    auto& d = TamorUserDefaults::standardUserDefaults();
    PlistValue::Array logs{PlistValue("a.log"), PlistValue("b.log")};
    d.setObject("text", "汉字 \"quoted\"\n");
    // Stored as a real but read below as an integer, because JSON does not keep the kind of a
    // whole number. The 0.5 remains a real.
    d.setObject("ms", PlistValue::Real(1700000000123.0));
    d.setObject("half", PlistValue::Real(0.5));
    d.setObject("flag", PlistValue::Boolean(true));
    d.setObject("logs", PlistValue(logs));
    d.setObject("gone", "x");
    d.removeObjectForKey("gone");
    ASSERT_TRUE(d.synchronize());

    struct stat st {};
    ASSERT_EQ(::stat(TamorUserDefaults::path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    d.reload();
    EXPECT_EQ(d.stringForKey("text"), "汉字 \"quoted\"\n");
    EXPECT_EQ(d.objectForKey("ms").integerValue(), 1700000000123);
    EXPECT_EQ(d.objectForKey("half").realValue(), 0.5);
    EXPECT_TRUE(d.objectForKey("flag").booleanValue());
    EXPECT_EQ(d.objectForKey("logs"), PlistValue(logs));
    EXPECT_TRUE(d.objectForKey("gone").isNull());
    // The key exists but holds a number, so the string getter gives empty text instead of
    // converting it.
    EXPECT_EQ(d.stringForKey("half"), "");
}

TEST_F(UserDefaultsTest, UnsynchronizedChangesAreNotStoredAndADamagedFileStartsEmpty) {
    auto& d = TamorUserDefaults::standardUserDefaults();
    d.setObject("kept", "1");
    ASSERT_TRUE(d.synchronize());
    d.setObject("lost", "2");
    // Drops the value set after the last write, so just "kept" is found in the file.
    d.reload();
    EXPECT_EQ(d.stringForKey("kept"), "1");
    EXPECT_TRUE(d.objectForKey("lost").isNull());

    // JSON cut off in the middle: the earlier key is gone, yet the store must still accept and
    // write new ones.
    tamor_test::WriteFileText(TamorUserDefaults::path(), "{\"kept\": ");
    d.reload();
    EXPECT_TRUE(d.objectForKey("kept").isNull());
    d.setObject("again", "3");
    ASSERT_TRUE(d.synchronize());
    d.reload();
    EXPECT_EQ(d.stringForKey("again"), "3");
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedAndLeavesNoTemporaryFile) {
    auto& d = TamorUserDefaults::standardUserDefaults();
    // A folder in the file's place cannot be replaced by the rename.
    ASSERT_EQ(::mkdir(TamorUserDefaults::path().c_str(), 0700), 0);
    // Its survival shows that the failed write did not touch the folder standing at the store's
    // path.
    tamor_test::WriteFileText(TamorUserDefaults::path() + "/keep", "x");
    d.setObject("k", "new");
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(tamor_test::ReadFileText(TamorUserDefaults::path() + "/keep"), "x");
    int entries = 0;
    // The loop has no step of its own; it ends when readdir returns null. A folder that cannot be
    // opened gives zero rounds, and the count check below then fails.
    for (DIR* dir = ::opendir(dir_.path().c_str()); dir;) {
        const dirent* e = ::readdir(dir);
        if (!e) {
            ::closedir(dir);
            break;
        }
        if (e->d_name[0] != '.') ++entries;
    }
    // The one entry is the folder made above; a temporary file left behind would raise the count
    // to 2.
    EXPECT_EQ(entries, 1);
}

}  // namespace
