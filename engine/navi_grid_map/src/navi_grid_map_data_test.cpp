/*
 * Exercises the junction-picture reader against package files written into a temporary folder. A
 * test writes a package through the datagen writer or as raw bytes, then asks for a picture as
 * "package&picture" and compares the text that comes back. The reader's count of opened files
 * shows what came from a cache slot and what was refused early, and the last recorded failure
 * shows why a damaged package was turned down. Folder and reader are new for each test, so no
 * cached picture carries over.
 */
#include "engine/navi_grid_map/src/navi_grid_map_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/datagen/JunctionPackageWriter.h"
#include "vi/vos/vsi/VError.h"

namespace {

using tamor_datagen::JunctionPicture;

std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

class GridMapDataTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/ngmdXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        reader.SetResPath((dir + "/").c_str());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // An ASSERT inside a helper returns from the helper only: if writing fails, the test is marked
    // failed but its body goes on.
    void Write(const std::string& package, const std::vector<JunctionPicture>& pictures) {
        std::string error;
        ASSERT_TRUE(tamor_datagen::WriteJunctionPackage(dir, package, pictures, &error)) << error;
    }
    // Puts the bytes at <dir>/<package>/<package>.gd, replacing what was there. The stream is a
    // temporary, so it is flushed and closed at the end of the statement, before a later Get opens
    // the file.
    void WriteRaw(const std::string& package, const std::vector<unsigned char>& bytes) {
        std::filesystem::create_directories(dir + "/" + package);
        std::ofstream(dir + "/" + package + "/" + package + ".gd", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The picture's bytes as a string; "" when the reader answers 0 (and
    // then the out values must be cleared).
    std::string Get(const std::string& name, int kind = 3) {
        // The out values start as a non-null pointer and -1, so a reader that leaves them
        // untouched on failure is caught.
        void* data = reinterpret_cast<void*>(1);
        int size = -1;
        if (!reader.GetResourceData(name.c_str(), kind, &data, &size)) {
            EXPECT_EQ(nullptr, data) << name;
            EXPECT_EQ(0, size) << name;
            return "";
        }
        // Copied by the reported size, not up to a zero byte, and before the buffer is freed.
        std::string out(static_cast<const char*>(data), static_cast<size_t>(size));
        CNaviGridMapData::FreeResourceData(data);
        return out;
    }

    std::string dir;
    CNaviGridMapData reader;
};

// The 57 numbered pictures and "EXIT" make 58 entries, enough for several halvings. Asking for
// each of them catches a search that skips a position, above all at the two ends.
TEST_F(GridMapDataTest, FindsEveryEntryOfALargePackageByBinarySearch) {
    std::vector<JunctionPicture> pics;
    for (int i = 0; i < 57; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "EXIT %02d", i);
        pics.push_back({name, Bytes(std::string("picture ") + name), false});
    }
    pics.push_back({"EXIT", Bytes("arrow"), false});  // sorts first
    Write("1", pics);
    EXPECT_EQ("arrow", Get("1&EXIT")) << "first entry";
    EXPECT_EQ("picture EXIT 56", Get("1&EXIT 56")) << "last entry";
    for (int i = 0; i < 57; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "1&EXIT %02d", i);
        // name + 2 drops the "1&", so "1&EXIT 07" must give "picture EXIT 07".
        EXPECT_EQ(std::string("picture ") + (name + 2), Get(name));
    }
    // Before the first, between two, after the last, a prefix of a name.
    for (const char* absent : {"1&A", "1&EXIT 05x", "1&ZZZ", "1&EXIT 5", "1&EXI"}) EXPECT_EQ("", Get(absent));
}

TEST_F(GridMapDataTest, PackagesOfOneAndTwoEntries) {
    Write("one", {{"only", Bytes("solo"), false}});
    // "b" is handed over before "a", so the lookups must not depend on the order in which pictures
    // are given.
    Write("two", {{"b", Bytes("second"), false}, {"a", Bytes("first"), false}});
    EXPECT_EQ("solo", Get("one&only"));
    EXPECT_EQ("", Get("one&other"));
    EXPECT_EQ("first", Get("two&a"));
    EXPECT_EQ("second", Get("two&b"));
    EXPECT_EQ("", Get("two&c"));
    EXPECT_EQ("", Get("three&a")) << "no such package";
}

// The expected opens add up as follows: "back" as kind 1 costs one, as kind 2 a second, and as
// kind 7 none because slot 2 has it. "arrow" as kind 7 costs one each time, giving 4, and the
// failed lookup of "none" makes 5.
TEST_F(GridMapDataTest, TheCacheSlotsKeepTheLastBackgroundAndArrow) {
    Write("p", {{"back", Bytes("B"), false}, {"arrow", Bytes("A"), false}});
    EXPECT_EQ("B", Get("p&back", 1));
    EXPECT_EQ("B", Get("p&back", 1));
    EXPECT_EQ(1, reader.GetOpenCount()) << "kind 1 twice reads the file once";
    EXPECT_EQ("B", Get("p&back", 2));
    EXPECT_EQ(2, reader.GetOpenCount()) << "slot 2 does not hold what slot 1 holds";
    EXPECT_EQ("B", Get("p&back", 7));
    EXPECT_EQ(2, reader.GetOpenCount()) << "other kinds look in slot 2";
    EXPECT_EQ("A", Get("p&arrow", 7));
    EXPECT_EQ("A", Get("p&arrow", 7));
    EXPECT_EQ(4, reader.GetOpenCount()) << "other kinds are not cached";
    // A failure leaves the slots as they were.
    EXPECT_EQ("", Get("p&none", 1));
    EXPECT_EQ("B", Get("p&back", 1));
    EXPECT_EQ(5, reader.GetOpenCount());
}

TEST_F(GridMapDataTest, MissingPicturesAndNamesThatNeverReachTheFiles) {
    Write("p", {{"zgone", Bytes("x"), true}, {"here", Bytes("y"), false}});
    EXPECT_EQ("", Get("p&zgone")) << "data offset 0";
    EXPECT_EQ("y", Get("p&here"));
    // Taken after the lookups that do open the file, so any further open must come from the bad
    // names below.
    const int opens = reader.GetOpenCount();
    const std::string longPicture(64, 'a');
    for (const std::string& name :
         {std::string("no ampersand"), std::string("&here"), std::string("p&"), std::string("../p&here"),
          std::string("p/../p&here"), std::string(".&here"), std::string(32, 'p') + "&here", "p&" + longPicture})
        EXPECT_EQ("", Get(name)) << name;
    EXPECT_EQ(opens, reader.GetOpenCount()) << "refused before any file is opened";
}

// Damaged copies of a good package of three pictures all answer 0, and
// the failure names the file and what is wrong with it.
TEST_F(GridMapDataTest, DamagedPackagesFailWithoutACrash) {
    const std::vector<unsigned char> good = tamor_datagen::BuildJunctionPackage(
        {{"a", Bytes(std::string(300, 'a')), false}, {"b", Bytes("bb"), false}, {"c", Bytes("cc"), false}});
    ASSERT_FALSE(good.empty());
    // Copied out with memcpy because the offset into the byte vector need not be aligned for an
    // int32_t.
    auto i32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, &good[at], 4);
        return v;
    };
    // Byte 40 holds the picture count, 44 the index end and 48 the head end. Bytes 52 and 56 hold
    // the name and data offsets of "b", whose data starts with U and Z, four bytes each, followed
    // by the zlib stream.
    const int32_t B = i32(44), C = i32(48), dataB = i32(56);  // entry 1 is "b"
    // Returns a fresh copy with one number replaced, so each case carries a single fault.
    auto with = [&](size_t at, int32_t v) {
        std::vector<unsigned char> b = good;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    std::vector<unsigned char> badZlib = good;
    // Flips bits only past U and Z, so the size checks still pass and the failure comes from
    // inflating.
    for (int k = 8; k < 12; ++k) badZlib[static_cast<size_t>(dataB) + static_cast<size_t>(k)] ^= 0x5a;
    std::vector<unsigned char> longName = good;
    // The name offset points at a length byte; 200 runs far beyond the few bytes of names in the
    // head.
    longName[static_cast<size_t>(i32(52))] = 200;
    const std::string count = "no picture count at byte 40", head = "do not fit the file's",
                      name = "lies outside the head", sizes = "the sizes of picture \"b\"", inflate = "picture \"b\" (";
    // what is damaged, the bytes, what the failure says after the file's name
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        // A reference to one of the strings above, which therefore have to outlive the table.
        const std::string& said;
    } cases[] = {
        {"empty", {}, count},
        {"cut in the header", std::vector<unsigned char>(good.begin(), good.begin() + 40), count},
        {"cut in the index", std::vector<unsigned char>(good.begin(), good.begin() + 50), head},
        {"cut in the names", std::vector<unsigned char>(good.begin(), good.begin() + C - 1), head},
        {"cut in the data", std::vector<unsigned char>(good.begin(), good.begin() + dataB + 10), sizes},
        {"count 0", with(40, 0), head},
        {"count negative", with(40, -3), count},
        {"index end past the file", with(44, 1 << 20), head},
        {"index end below one entry", with(44, 48), head},
        {"index end off the grid", with(44, B + 4), head},
        {"head end past the file", with(48, static_cast<int32_t>(good.size()) + 1), head},
        {"head end before the index end", with(48, B - 8), head},
        {"name offset past the head", with(52, C), name},
        {"name offset negative", with(52, -1), name},
        {"data offset past the file", with(56, static_cast<int32_t>(good.size())), sizes},
        {"data offset negative", with(56, -8), sizes},
        {"huge U", with(static_cast<size_t>(dataB), 0x7fffffff), sizes},
        {"huge Z", with(static_cast<size_t>(dataB) + 4, 0x7fffffff), sizes},
        {"Z past the file", with(static_cast<size_t>(dataB) + 4, static_cast<int32_t>(good.size())), sizes},
        {"U too small", with(static_cast<size_t>(dataB), 1), inflate},
        {"bad zlib data", badZlib, inflate},
        {"name length past the head", longName, name},
    };
    for (const auto& c : cases) {
        WriteRaw("d", c.bytes);
        // Cleared in each round, so a message left by the previous case cannot satisfy the checks.
        _tamor_vi::VClearLastFailure();
        EXPECT_EQ("", Get("d&b")) << c.what;
        const std::string said = _tamor_vi::VLastFailure().message;
        // Position 0 means the message begins with the file's path, not merely that it contains
        // it.
        EXPECT_EQ(0u, said.find(dir + "/d/d.gd: ")) << c.what << ": " << said;
        EXPECT_NE(std::string::npos, said.find(c.said)) << c.what << ": " << said;
    }
    WriteRaw("d", good);
    EXPECT_EQ("bb", Get("d&b")) << "the good package itself";
    EXPECT_EQ("", Get("d&x"));
    EXPECT_EQ(dir + "/d/d.gd: no picture \"x\"", _tamor_vi::VLastFailure().message);
}

}  // namespace
