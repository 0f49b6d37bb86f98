/*
 * Checks the stamp that WriteRouteData leaves in the data folder: that it lists what was written,
 * that RouteDataStampCurrent turns down a copy which no longer matches it, and that a refused
 * write gives its reason. The fixture writes the tiny region with seed 1 to a temporary folder
 * before its tests, which then compare or spoil that copy. The last test needs no finished copy,
 * so it stands outside the fixture and puts obstacles in the way of the writer instead.
 */
#include "tools/datagen/RouteDataWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace {

using namespace tamor_datagen;
namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class GeneratedRegion : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // complete copy and a filled report_.
        ASSERT_TRUE(GenerateRegion("tiny", 1, &model_));
        std::string error;
        ASSERT_TRUE(WriteRouteData(model_, dir_.path(), RouteDataOptions(), &report_, &error)) << error;
    }
    bool Current(std::string* why, const RouteDataOptions& o = RouteDataOptions()) {
        return RouteDataStampCurrent(model_, dir_.path(), o, why);
    }
    std::string StampFile() const { return dir_.file(kRouteDataStampName); }
    RegionModel model_;
    RouteDataReport report_;
    tamor_test::TempDir dir_;
};

// The stamp names the generator's version, the region and options, then
// every file written with its size, as the report counts them, the
// junction-picture packages last.
TEST_F(GeneratedRegion, ListsTheVersionTheRegionAndEveryFileAtItsSize) {
    // The digit pairs stand for levels 0, 1 and 2, calc before region: the default options leave
    // only the calc units of level 0 undeflated, hence "01 11 11".
    std::string expected = "tamor-navi route data generator " + std::to_string(kRouteDataGeneratorVersion) +
                           "\nregion tiny seed 1 little-endian deflated 01 11 11\nmesh/mesh.rp " +
                           std::to_string(report_.meshBytes) + "\n";
    for (const auto& d : report_.districts) {
        // District sizes are read from the disk, so the stamp is held against the real files and
        // not just against the report's own counts.
        const std::string n = RouteDataFileName(d.district);
        expected += n + "/" + n + ".rp " + std::to_string(fs::file_size(d.path)) + "\n";
    }
    EXPECT_FALSE(report_.junctionPackages.empty()) << "the tiny region has direction boards";
    for (const std::string& p : report_.junctionPackages)
        expected += p + " " + std::to_string(fs::file_size(dir_.file(p))) + "\n";
    EXPECT_EQ(tamor_test::ReadFileText(StampFile()), expected);
    std::string why;
    EXPECT_TRUE(Current(&why)) << why;
}

TEST_F(GeneratedRegion, AStaleOrDamagedCopyIsKnownAndSaysWhy) {
    // The path is copied because report_ is handed to WriteRouteData again after each case.
    const std::string district = report_.districts[1].path;
    const std::string original = tamor_test::ReadFileText(StampFile());
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string words;  // in the reason
    };
    const std::vector<Case> cases = {
        // what, how the copy is spoilt, what the reason says
        {"no stamp", [&] { fs::remove(StampFile()); }, "no generator stamp"},
        {"an older generator",
         [&] {
             std::string s = original;
             // The words before the version hold no digit, so the first match is the version
             // itself; the length of 1 fits a version of one digit.
             s.replace(s.find(std::to_string(kRouteDataGeneratorVersion)), 1, "0");
             std::ofstream(StampFile()) << s;
         },
         "its stamp says \"tamor-navi route data generator 0\""},
        {"a district file cut short", [&] { fs::resize_file(district, 100); },
         district + " is 100 bytes, the stamp says "},
        {"a district file gone", [&] { fs::remove(district); }, district + ": "},
        {"a stamp cut short", [&] { std::ofstream(StampFile()) << original.substr(0, original.size() - 12); },
         "is damaged"},
        {"a stamp that is a folder", [&] { fs::remove(StampFile()), fs::create_directory(StampFile()); },
         "a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a current copy, since the end of the loop body writes everything
        // again; the order of the cases therefore doesn't matter.
        c.spoil();
        std::string why;
        EXPECT_FALSE(Current(&why));
        EXPECT_TRUE(Contains(why, c.words)) << why;
        // Writing again puts everything right.
        fs::remove_all(StampFile());
        std::string error;
        // An assertion, because after a failed rewrite the later cases would fail for the wrong
        // reason.
        ASSERT_TRUE(WriteRouteData(model_, dir_.path(), RouteDataOptions(), &report_, &error)) << error;
        EXPECT_TRUE(Current(&why)) << why;
    }
    // Other options make other files.
    RouteDataOptions plain;
    // The copy was just written again and is current for the default options, so the options alone
    // can make it stale here.
    plain.SetAllDeflated(false);
    std::string why;
    EXPECT_FALSE(Current(&why, plain));
}

TEST(RouteDataWriter, RefusesTheRootFolderAndWhatIsNotAFileAndSaysWhy) {
    RegionModel model;
    ASSERT_TRUE(GenerateRegion("tiny", 1, &model));
    std::string error;
    EXPECT_FALSE(WriteRouteData(model, "/", RouteDataOptions(), nullptr, &error));
    EXPECT_TRUE(Contains(error, "root folder")) << error;
    EXPECT_FALSE(fs::exists("/mesh/mesh.rp"));

    // A FIFO where a district file goes is refused, not written into or
    // replaced; a file where a folder goes is said as such.
    tamor_test::TempDir tmp;
    fs::create_directory(tmp.file("bj"));
    ASSERT_EQ(mkfifo(tmp.file("bj/bj.rp").c_str(), 0644), 0);
    EXPECT_FALSE(WriteRouteData(model, tmp.path(), RouteDataOptions(), nullptr, &error));
    EXPECT_TRUE(Contains(error, tmp.file("bj/bj.rp") + ": it is a FIFO, not a regular file")) << error;
    struct stat st;
    // lstat looks at the entry itself, so a FIFO swapped for a regular file or a link would show.
    ASSERT_EQ(lstat(tmp.file("bj/bj.rp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    tamor_test::TempDir other;
    std::ofstream(other.file("tj")) << "not a folder";
    EXPECT_FALSE(WriteRouteData(model, other.path(), RouteDataOptions(), nullptr, &error));
    EXPECT_TRUE(Contains(error, "cannot create folder " + other.file("tj") + ": ")) << error;
}

}  // namespace
