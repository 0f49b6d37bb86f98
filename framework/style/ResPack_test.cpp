/*
 * Checks the pack reader and the merge on real files in a temporary folder. A test writes pack
 * bytes, built by ResPackBytes(version, tag, ua, entries) or by hand when the index must be wrong,
 * and then opens, merges or loads them. The fixture fixes the three file names, because
 * CVStyleSet::LoadResPack is given just the folder and finds the files there by name. A merge may
 * delete its update, so the tests check the files left behind as well as the results.
 */
#include "framework/style/ResPack.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <string>
#include <vector>

#include "framework/style/StyleSet.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VFile.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;
using tamor_datagen::PackEntry;
using tamor_datagen::ResPackBytes;
using tamor_datagen::StyleBytes;
using tamor_test::ReadFileBytes;
using tamor_test::WriteFileBytes;

StyleBytes B(const std::string& s) { return StyleBytes(s.begin(), s.end()); }
CVString P(const std::string& s) { return CVString(s.c_str()); }

// Returns the entry's bytes, or a marker in angle brackets that tells a missing entry from one
// that is indexed but cannot be read. An entry of length 0 gives an empty string.
std::string Entry(const CVResPack& pack, const char* name) {
    const int n = pack.GetFileSize(CVString(name));
    if (n < 0) return "<none>";
    std::string out(static_cast<std::size_t>(n), '\0');
    if (!pack.ReadFile(CVString(name), &out[0], n)) return "<unreadable>";
    return out;
}

bool Exists(const std::string& path) { return _tamor_vi::CVFile::IsFileExist(P(path).GetBuffer()) == 1; }

class ResPackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(_tamor_vi::VOSInit(), 1); }
    std::string Base() const { return dir.file("ResPack.rs"); }
    std::string Update() const { return dir.file("ResPack.rs_svc"); }
    std::string Output() const { return dir.file("ResPack.rs_new"); }
    int Merge() const { return CVResPack::Merge(P(Base()), P(Update()), P(Output())); }
    tamor_test::TempDir dir;
};

TEST_F(ResPackTest, OpensAndReadsEntries) {
    WriteFileBytes(Base(), ResPackBytes(3, 1, 0, {{"a", B("alpha")}, {"B/b.png", B("bee")}, {"e", {}}}));
    CVResPack pack;
    ASSERT_EQ(pack.Open(P(Base())), kResPackOpened);
    EXPECT_EQ(pack.GetVersion(), 3);
    EXPECT_EQ(pack.GetEntryCount(), 3);
    EXPECT_EQ(Entry(pack, "a"), "alpha");
    EXPECT_EQ(Entry(pack, "B/b.png"), "bee");
    EXPECT_EQ(pack.GetFileSize(CVString("e")), 0);
    EXPECT_EQ(pack.GetFileSize(CVString("b/b.png")), -1);  // names compare exactly
    // A capacity below the entry's length is no error: min(5, 2) = 2 bytes are copied and the
    // result is still 1.
    char two[2];
    EXPECT_EQ(pack.ReadFile(CVString("a"), two, 2), 1);
    EXPECT_EQ(std::string(two, 2), "al");
}

TEST_F(ResPackTest, OpenResults) {
    // case | file content | Open's result
    const StyleBytes good = ResPackBytes(1, 1, 0, {{"a", B("x")}});
    StyleBytes noMagic = good;
    noMagic[0] = 'X';
    StyleBytes longIndex = good;
    longIndex[10] = 0xFF;  // an index longer than the file
    // Wraps the JSON in a header whose magic and index length are right, so that a refusal can
    // come from the index alone. No data area follows.
    auto withIndex = [](const std::string& json) {
        _tamor_vi::CVByteWriter w;
        w.U8('R'), w.U8('S'), w.S32(1), w.S32(1), w.S32(static_cast<int32_t>(json.size())), w.Zeros(32);
        w.Bytes(json.data(), json.size());
        return w.Take();
    };
    const struct {
        const char* what;
        StyleBytes bytes;
        int result;
    } cases[] = {
        // what | bytes | result
        {"good", good, kResPackOpened},
        {"no magic", noMagic, kResPackBadFormat},
        {"index past the end", longIndex, kResPackBadFormat},
        {"no ua", withIndex(R"({"files":[]})"), kResPackBadFormat},
        {"ua not a number", withIndex(R"({"ua":"0","files":[]})"), kResPackBadFormat},
        {"files not an array", withIndex(R"({"ua":0,"files":{}})"), kResPackBadFormat},
        {"not JSON", withIndex("{ua"), kResPackBadFormat},
        {"empty files", withIndex(R"({"ua":0,"files":[]})"), kResPackOpened},
        {"header only", StyleBytes(good.begin(), good.begin() + 46), kResPackBadFormat},
    };
    for (const auto& c : cases) {
        WriteFileBytes(Base(), c.bytes);
        CVResPack pack;
        EXPECT_EQ(pack.Open(P(Base())), c.result) << c.what;
    }
    CVResPack pack;
    EXPECT_EQ(pack.Open(P(dir.file("missing"))), kResPackCannotOpen);
}

TEST_F(ResPackTest, EntriesOutsideTheDataAreaAreLeftOut) {
    // Against the 4-byte data area "abcd", "ok" ends at 0 + 3 = 3 and fits, "past" would end at 2
    // + 5 = 7, "neg" starts before the area, "nol" has no length and the last name is a number.
    // The pack still opens, with one entry.
    const std::string json =
        R"({"ua":0,"files":[{"n":"ok","p":0,"l":3},{"n":"past","p":2,"l":5},{"n":"neg","p":-1,"l":1},)"
        R"({"n":"nol","p":0},{"n":5,"p":0,"l":1}]})";
    _tamor_vi::CVByteWriter w;
    w.U8('R'), w.U8('S'), w.S32(1), w.S32(1), w.S32(static_cast<int32_t>(json.size())), w.Zeros(32);
    w.Bytes(json.data(), json.size());
    w.Bytes("abcd", 4);
    WriteFileBytes(Base(), w.Take());
    CVResPack pack;
    ASSERT_EQ(pack.Open(P(Base())), kResPackOpened);
    EXPECT_EQ(pack.GetEntryCount(), 1);
    EXPECT_EQ(Entry(pack, "ok"), "abc");
    EXPECT_EQ(pack.GetFileSize(CVString("past")), -1);
}

TEST_F(ResPackTest, MergeKeepsUpdatedEntriesAndInheritsTheRest) {
    // Both packs carry tag 7 and the update's version 2 is above the base's 1; otherwise the merge
    // would refuse. With ua 1 the update adds to the base instead of replacing it.
    WriteFileBytes(Base(), ResPackBytes(1, 7, 0, {{"a", B("AAAA")}, {"b", B("old b")}}));
    const StyleBytes update = ResPackBytes(2, 7, 1, {{"b", B("new b!")}, {"c", B("C")}});
    WriteFileBytes(Update(), update);
    ASSERT_EQ(Merge(), 1);
    // A successful merge removes the update; LoadResPack takes an update that is still there as
    // the sign of a merge cut short.
    EXPECT_FALSE(Exists(Update()));

    const StyleBytes out = ReadFileBytes(Output());
    _tamor_vi::CVByteReader r(out.data(), out.size());
    ASSERT_EQ(r.U8(), 'R');
    ASSERT_EQ(r.U8(), 'S');
    EXPECT_EQ(r.S32(), 2);
    EXPECT_EQ(r.S32(), 7);
    const int32_t n = r.S32();
    EXPECT_EQ(StyleBytes(out.begin() + 14, out.begin() + 46), StyleBytes(32, 0));
    // The index: b and c as in the update, then a after the update's data.
    cJSON* index = cJSON_ParseWithLength(reinterpret_cast<const char*>(out.data() + 46), static_cast<size_t>(n));
    ASSERT_TRUE(index);
    const cJSON* files = cJSON_GetObjectItem(index, "files");
    ASSERT_EQ(cJSON_GetArraySize(files), 3);
    const char* names[] = {"b", "c", "a"};
    // The update's data comes first, so its offsets stay valid: "new b!" takes bytes 0 to 5 and
    // "C" byte 6. Inherited data follows, so "a" moves from its base offset 0 to 7 + 0. The base's
    // "b" gets no element, since the update has that name.
    const int offsets[] = {0, 6, 7};  // D = 7: the update's data area
    for (int k = 0; k < 3; ++k) {
        const cJSON* e = cJSON_GetArrayItem(files, k);
        EXPECT_STREQ(cJSON_GetObjectItem(e, "n")->valuestring, names[k]);
        EXPECT_EQ(cJSON_GetObjectItem(e, "p")->valueint, offsets[k]);
    }
    cJSON_Delete(index);

    CVResPack merged;
    ASSERT_EQ(merged.Open(P(Output())), kResPackOpened);
    EXPECT_EQ(Entry(merged, "a"), "AAAA");
    EXPECT_EQ(Entry(merged, "b"), "new b!");
    EXPECT_EQ(Entry(merged, "c"), "C");
}

TEST_F(ResPackTest, MergeRefusalsAndWholeReplacements) {
    // The base is version 5 with tag 1. An update with ua 1 needs the same tag and a higher
    // version: tag 2, version 4 and version 5 are refused, and the update file is deleted. With ua
    // 0 a lower version is accepted, so 2 replaces 5. An unreadable update also gives 0, but its
    // file stays.
    const StyleBytes base = ResPackBytes(5, 1, 0, {{"a", B("A")}});
    // case | update | merge result | update kept | output written
    const struct {
        const char* what;
        StyleBytes update;
        int result;
        bool kept;
        bool output;
    } cases[] = {
        {"tag mismatch", ResPackBytes(6, 2, 1, {{"a", B("Z")}}), 0, false, false},
        {"older version", ResPackBytes(4, 1, 1, {{"a", B("Z")}}), 0, false, false},
        {"same version", ResPackBytes(5, 1, 1, {{"a", B("Z")}}), 0, false, false},
        {"empty update", ResPackBytes(6, 1, 1, {}), 1, false, false},
        {"ua 0, older: replaces whole", ResPackBytes(2, 1, 0, {{"z", B("Z")}}), 1, false, true},
        {"unreadable update", B("RS garbage"), 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(Base(), base);
        WriteFileBytes(Update(), c.update);
        std::remove(Output().c_str());
        EXPECT_EQ(Merge(), c.result);
        EXPECT_EQ(Exists(Update()), c.kept);
        EXPECT_EQ(Exists(Output()), c.output);
        EXPECT_EQ(ReadFileBytes(Base()), base);
        if (c.output) {
            // A whole replacement is the update byte for byte, MD5 field included, whereas merged
            // output has zeros in that field.
            EXPECT_EQ(ReadFileBytes(Output()), c.update);
        }
    }
    // No pack yet: the update becomes the output as it is.
    std::remove(Base().c_str());
    // With the base gone there is no tag or version to compare with, so even an update with ua 1
    // is taken whole.
    WriteFileBytes(Update(), ResPackBytes(6, 1, 1, {{"a", B("Z")}}));
    EXPECT_EQ(Merge(), 1);
    EXPECT_TRUE(Exists(Output()));
    EXPECT_EQ(CVResPack::Merge(CVString(), P(Update()), P(Output())), 0);
}

TEST_F(ResPackTest, OpeningAFolderSettlesMergeLeftovers) {
    const StyleBytes installed = ResPackBytes(1, 1, 0, {{"a", B("old")}});
    const StyleBytes merged = ResPackBytes(2, 1, 0, {{"a", B("new")}});
    // A finished merge: the output replaces the pack.
    WriteFileBytes(Base(), installed);
    // No update lies beside this output, which marks the merge as finished, so loading the folder
    // makes version 2 the pack.
    WriteFileBytes(Output(), merged);
    {
        CVStyleSet set;
        ASSERT_EQ(set.LoadResPack(P(dir.path())), 1);
        EXPECT_EQ(set.GetPack().GetVersion(), 2);
        EXPECT_FALSE(Exists(Output()));
    }
    // A merge cut short (the update still there): its output is dropped.
    WriteFileBytes(Base(), installed);
    WriteFileBytes(Output(), merged);
    WriteFileBytes(Update(), ResPackBytes(2, 1, 1, {{"a", B("new")}}));
    CVStyleSet set;
    // The folder is passed with an added slash here and without one above; both forms must find
    // the files.
    ASSERT_EQ(set.LoadResPack(P(dir.path() + "/")), 1);
    EXPECT_EQ(set.GetPack().GetVersion(), 1);
    EXPECT_FALSE(Exists(Output()));
    EXPECT_TRUE(Exists(Update()));
}

TEST_F(ResPackTest, DamagedPacksOnlyFailTheirReads) {
    std::vector<PackEntry> entries = tamor_datagen::UpdatePackEntries();
    entries.push_back({"c", B("0123456789")});
    const StyleBytes good = ResPackBytes(1, 1, 0, entries);
    // Cuts and single flipped bits all over the header and the index, and
    // a sample of the data area: Open answers, reads stay inside the file.
    std::vector<StyleBytes> damaged;
    for (std::size_t n :
         {std::size_t(0), std::size_t(10), std::size_t(46), std::size_t(200), good.size() / 2, good.size() - 1})
        damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
    // Each of the first 400 bytes gets one flipped bit, then one byte in 97. The bit moves with
    // the position: at byte 10, in the index length, 10 % 8 = 2 flips the bit worth 4.
    for (std::size_t at = 0; at < good.size(); at += at < 400 ? 1 : 97) {
        StyleBytes b = good;
        b[at] ^= static_cast<unsigned char>(1u << (at % 8));
        damaged.push_back(b);
    }
    for (const StyleBytes& b : damaged) {
        WriteFileBytes(Base(), b);
        CVResPack pack;
        // Refusing a damaged pack is a valid answer. Once Open accepts one, its listed entries
        // must be readable in full, so bad ranges have to be dropped while indexing and not found
        // at read time.
        if (pack.Open(P(Base())) != kResPackOpened) continue;
        _tamor_vi::CVArray<CVString, CVString&> names;
        pack.GetNames(names);
        for (int k = 0; k < names.GetSize(); ++k) {
            const int n = pack.GetFileSize(names[k]);
            ASSERT_GE(n, 0);
            std::vector<char> buf(static_cast<std::size_t>(n) + 1);
            EXPECT_EQ(pack.ReadFile(names[k], buf.data(), n), 1);
        }
    }
}

}  // namespace
