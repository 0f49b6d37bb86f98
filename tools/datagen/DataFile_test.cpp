/*
 * Checks WriteDataFile on real temporary folders: the bytes a target holds afterwards, the names
 * left beside it and the message given on failure. Names() lists a folder as a set, so a forgotten
 * temporary file shows as an extra entry. The failure test takes one listing before its loop and
 * compares it after each case, so a case that changed the tree would also fail those after it.
 */
#include "tools/datagen/DataFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_datagen {
namespace {

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

TEST(DataFile, ReplacesTheTargetWithExactlyTheBytes) {
    tamor_test::TempDir tmp;
    const std::string path = tmp.file("a.dat");
    tamor_test::WriteFileText(path, "an older and longer content");
    // Zeros at both ends and a newline inside show whether the bytes are cut at a zero or
    // translated as text.
    const std::vector<unsigned char> bytes = {0, 1, 2, 0xFF, '\n', 0};
    std::string why;
    ASSERT_TRUE(WriteDataFile(path, bytes, &why)) << why;
    EXPECT_EQ(tamor_test::ReadFileBytes(path), bytes);
    ASSERT_TRUE(WriteDataFile(path, std::string(), &why)) << why;
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(Names(tmp.path()), std::set<std::string>{"a.dat"});
}

TEST(DataFile, AFailureNamesTheFileAndLeavesNoTemporary) {
    tamor_test::TempDir tmp;
    tamor_test::WriteFileText(tmp.file("plain"), "x");
    ASSERT_EQ(mkdir(tmp.file("folder").c_str(), 0755), 0);
    // Mode 0555 still lets the folder be listed, which Names() needs below, while creating a file
    // in it fails.
    ASSERT_EQ(mkdir(tmp.file("locked").c_str(), 0555), 0);
    // target (in tmp), why it cannot be written
    std::vector<std::pair<std::string, std::string>> cases = {
        {"plain/a.dat", "Not a directory"},                // the folder is a file
        {"missing/a.dat", "No such file or directory"},    // the folder is not there
        {"folder", "it is a folder, not a regular file"},  // the target is a folder
    };
    if (geteuid() != 0) cases.push_back({"locked/a.dat", "Permission denied"});  // root writes anywhere
    const std::set<std::string> before = Names(tmp.path());
    for (const auto& [target, reason] : cases) {
        SCOPED_TRACE(target);
        const std::string path = tmp.file(target);
        // Cleared for each case, so the message compared below comes from this call.
        _tamor_vi::VClearLastFailure();
        std::string why;
        EXPECT_FALSE(WriteDataFile(path, std::string("bytes"), &why));
        EXPECT_NE(why.find("cannot write " + path + ": "), std::string::npos) << why;
        EXPECT_NE(why.find(reason), std::string::npos) << why;
        EXPECT_EQ(why, _tamor_vi::VLastFailure().message);
        EXPECT_EQ(Names(tmp.path()), before);
        EXPECT_TRUE(Names(tmp.file("folder")).empty());
        EXPECT_TRUE(Names(tmp.file("locked")).empty());
    }
}

}  // namespace
}  // namespace tamor_datagen
