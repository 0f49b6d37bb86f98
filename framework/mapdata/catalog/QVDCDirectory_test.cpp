/*
 * Checks loading, lookups, copying and installing of the two catalogue lists against real files in
 * the fixture's folder. Most tests compose JSON with DirRec and DirText, write it with WriteGbk
 * and load it into a fresh object; the first one instead loads files written by the data generator
 * and compares the tree with its model. Several tests go on using one object on purpose, since the
 * state kept between calls, such as the last search or the records in use after a refused copy, is
 * what they check.
 */
#include "framework/mapdata/catalog/QVDCDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/mapdata/catalog/QVDCTestFiles.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/RegionModel.h"

namespace {

using _tamor_framework::CQVDCDirectory;
using _tamor_framework::CQVDCDirectoryRecord;
using _tamor_framework::CQVDCDirectoryRecordArray;
using _tamor_framework::CQVDCDirectoryRecordPtrArray;
using _tamor_framework::CQVDCHotcity;
using _tamor_framework::Utf8;
using _tamor_framework::catalog_test::CatalogFolder;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

// A record object; extra members go in before the closing brace.
std::string DirRec(int id, const std::string& name, const std::string& p, const std::string& h, int cls, int l, int t,
                   int r, int b, const std::string& extra = "", int its = 0, int dom = 0) {
    // The bound is given as left, top, right, bottom with top the larger y. Level, position,
    // version and size are the same for every record, and "vbak" and "vlab" are absent unless
    // passed in extra. Texts go in unescaped, so they must not contain quotes or backslashes.
    // "its" and "dom" come after extra, so setting them means passing an extra, if only "".
    return "{\"i\":" + std::to_string(id) + ",\"n\":\"" + name + "\",\"p\":\"" + p + "\",\"h\":\"" + h +
           "\",\"l\":12,\"x\":1,\"y\":2,\"v\":1,\"s\":-1,\"bl\":" + std::to_string(l) + ",\"bt\":" + std::to_string(t) +
           ",\"br\":" + std::to_string(r) + ",\"bb\":" + std::to_string(b) + ",\"its\":" + std::to_string(its) +
           ",\"dom\":" + std::to_string(dom) + ",\"cl\":" + std::to_string(cls) + extra + "}";
}

// "dver" is fixed at 7, the value the hot-city check at the end expects as its data version.
std::string DirText(const std::string& cities, int fver = 1) {
    return "{\"fver\":" + std::to_string(fver) + ",\"dver\":7,\"cities\":[" + cities + "]}";
}

// A country (class 0, 0..100 x 0..100) holding a province (class 1) with two
// cities (class 2): west 0..50 with traffic, east 50..100 with traffic events
// only and imagery.
std::string CountryFile() {
    // The two cities share the edge x = 50, which lets the rectangle cases test what touching
    // without overlapping does.
    const std::string west = DirRec(101, "西城市", "xicheng", "xc", 2, 0, 100, 50, 0, "", 1, 0);
    const std::string east = DirRec(102, "东城市", "dongcheng", "dc", 2, 50, 100, 100, 0, "", 2, 1);
    const std::string province =
        DirRec(199, "北京市", "bj", "bj", 1, 0, 100, 100, 0, ",\"c\":[" + west + "," + east + "]");
    return DirText(DirRec(1, "全国", "quanguo", "qg", 0, 0, 100, 100, 0, ",\"c\":[" + province + "]"));
}

// Adds nothing of its own; it gives these tests their group name, while the folder and the file
// helpers come from the base.
class Directory : public CatalogFolder {};

// Compares the loaded tree with the catalogue its files were written from, index by index, so the
// order of provinces and cities is checked along with their fields.
TEST_F(Directory, LoadsTheGeneratedCatalogue) {
    tamor_datagen::RegionModel model;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 7, &model));
    tamor_datagen::Catalog catalog;
    std::string err;
    ASSERT_TRUE(tamor_datagen::BuildCatalog(model, &catalog, &err)) << err;
    ASSERT_TRUE(tamor_datagen::WriteCatalogFiles(catalog, Root(), &err)) << err;

    CQVDCDirectory d;
    ASSERT_EQ(d.Load(Folder()), 1);
    EXPECT_EQ(d.fileVersion, 1);
    EXPECT_EQ(d.dataVersion, 1);
    ASSERT_EQ(d.records.GetSize(), 1);
    const CQVDCDirectoryRecord& country = d.records[0];
    EXPECT_EQ(country.id, 1);
    EXPECT_EQ(Utf8(country.spelling), tamor_datagen::kOverviewPackageName);
    ASSERT_EQ(country.children.GetSize(), static_cast<int>(catalog.country.children.size()));
    for (int p = 0; p < country.children.GetSize(); ++p) {
        const CQVDCDirectoryRecord& province = *country.children[p];
        const tamor_datagen::CatalogRecord& want = catalog.country.children[static_cast<std::size_t>(p)];
        EXPECT_EQ(Utf8(province.name), want.name);
        EXPECT_EQ(province.cls, 1);
        // The count is asserted rather than expected, because the loop below uses one index for
        // both lists.
        ASSERT_EQ(province.children.GetSize(), static_cast<int>(want.children.size()));
        for (int c = 0; c < province.children.GetSize(); ++c) {
            const CQVDCDirectoryRecord& city = *province.children[c];
            const tamor_datagen::CatalogRecord& w = want.children[static_cast<std::size_t>(c)];
            EXPECT_EQ(city.id, w.id);
            EXPECT_EQ(Utf8(city.name), w.name);
            EXPECT_EQ(Utf8(city.spelling), w.spelling);
            EXPECT_EQ(Utf8(city.searchText), w.initials);
            EXPECT_EQ(city.bound, CVRect(w.left, w.top, w.right, w.bottom));
            // In the generated data the cities of the first province alone have traffic and
            // imagery; 3 sets both traffic bits.
            EXPECT_EQ(city.its, p == 0 ? 3 : 0);
            EXPECT_EQ(city.dom, p == 0 ? 1 : 0);
            EXPECT_EQ(city.level, 12);
            EXPECT_EQ(city.size, -1);
        }
    }
    // Ids: the country first, then a city of the second district by its band.
    EXPECT_EQ(d.FindById(1), &d.records[0]);
    const CQVDCDirectoryRecord* city = d.FindById(tamor_datagen::AreaCityId(model.districts[1].number, 1));
    ASSERT_NE(city, nullptr);
    // Comparing addresses shows that FindById returns the record inside the tree and not a copy.
    EXPECT_EQ(city, country.children[1]->children[1]);
    EXPECT_EQ(d.FindById(424242), nullptr);

    // "BJ" finds the province of district 1 (北京市, spelling "bj").
    CQVDCDirectoryRecordArray* found = d.Search(CVString("BJ"));
    // The country does not match, so the search goes on to its provinces. Only the first hit is
    // pinned down; it brings its two cities along although the province alone matched.
    ASSERT_GE(found->GetSize(), 1);
    EXPECT_EQ(Utf8((*found)[0].name), "北京市");
    EXPECT_EQ((*found)[0].children.GetSize(), 2);

    CQVDCHotcity hot;
    // The hot-city file was written by the same WriteCatalogFiles call, into the same folder.
    ASSERT_EQ(hot.Load(Folder()), 1);
    ASSERT_EQ(hot.GetRecords()->GetSize(), static_cast<int>(catalog.hotCities.size()));
    EXPECT_EQ((*hot.GetRecords())[0].id, catalog.hotCities[0].id);
}

TEST_F(Directory, FileShapes) {
    // file text, Load's answer, records, file version afterwards
    const struct {
        std::string text;
        // The last number is what fileVersion shows after the load: 0 when no numeric "fver" could
        // be read, otherwise the number in the file, even where the file is refused. The version 2
        // case thus ends with 2, and a file lacking "dver" with 1.
        int answer, records, fver;
    } cases[] = {
        {CountryFile(), 1, 1, 1},
        {DirText(DirRec(1, "全国", "quanguo", "qg", 0, 0, 1, 1, 0), 2), 0, 0, 2},  // a version this build does not read
        {DirText(""), 1, 0, 1},
        {"{\"fver\":1,\"cities\":[]}", 0, 0, 1},
        {"{\"fver\":1,\"dver\":\"7\",\"cities\":[]}", 0, 0, 1},
        {"{\"fver\":1,\"dver\":7,\"cities\":{}}", 0, 0, 1},
        {"{\"fver\":\"1\",\"dver\":7,\"cities\":[]}", 0, 0, 0},
        {"[1,2]", 0, 0, 0},
        {"{\"fver\":1,\"dver\":7,\"cities\":[", 0, 0, 0},
        {"not json", 0, 0, 0},
    };
    for (const auto& c : cases) {
        WriteGbk("DVDirectory.cfg", c.text);
        // A new object for each case, so that a version or record left by the case before cannot
        // make this one pass.
        CQVDCDirectory d;
        EXPECT_EQ(d.Load(Folder()), c.answer) << c.text;
        EXPECT_EQ(d.records.GetSize(), c.records) << c.text;
        EXPECT_EQ(d.fileVersion, c.fver) << c.text;
        EXPECT_TRUE(Exists("DVDirectory.cfg")) << "a damaged file stays: " << c.text;
        CQVDCDirectoryRecordPtrArray out;
        // Larger than any bound used here, again with top as the larger y. Kind 1 at level 10 asks
        // for class 0, the class of the record in the version 2 file, so that record would show up
        // if a refused file left it behind.
        CVRect everything(-1000, 1000, 1000, -1000);
        if (c.records == 0) {
            EXPECT_FALSE(d.GetRecordsInRect(1, 10, &everything, out)) << c.text;
        }
    }
}

TEST_F(Directory, MissingTinyAndTruncatedFiles) {
    // The same object goes through every step, which also shows that a failed load does not hinder
    // a later good one.
    CQVDCDirectory d;
    EXPECT_EQ(d.Load(Folder()), 1) << "no file: an empty directory";
    EXPECT_EQ(d.records.GetSize(), 0);
    for (const char* tiny : {"", "{"}) {
        // Written anew in each round, because the load before it deleted the file.
        tamor_test::WriteFileText(Path("DVDirectory.cfg"), tiny);
        EXPECT_EQ(d.Load(Folder()), 0);
        EXPECT_FALSE(Exists("DVDirectory.cfg")) << "a file of 0 or 1 byte is deleted";
    }
    // Cut anywhere, the text no longer parses; the file stays.
    const std::string whole = _tamor_framework::catalog_test::Gbk(CountryFile());
    // The cuts start at 2 bytes, as anything shorter is deleted instead of parsed. The longest one
    // still loses the closing brackets. They count bytes of the GBK text, so a cut may also fall
    // inside a two-byte character.
    for (std::size_t cut : {std::size_t(2), whole.size() / 3, whole.size() / 2, whole.size() - 3}) {
        tamor_test::WriteFileText(Path("DVDirectory.cfg"), whole.substr(0, cut));
        EXPECT_EQ(d.Load(Folder()), 0) << cut;
        // Each load clears the list before it reads, so no records of an earlier round can remain.
        EXPECT_EQ(d.records.GetSize(), 0) << cut;
        EXPECT_TRUE(Exists("DVDirectory.cfg"));
    }
    // The text ends at its zero byte: what follows it is not read.
    tamor_test::WriteFileText(Path("DVDirectory.cfg"), whole + "garbage");
    EXPECT_EQ(d.Load(Folder()), 1);
    EXPECT_EQ(d.records.GetSize(), 1);
}

TEST_F(Directory, RecordsLackingMembersAreLeftOut) {
    // Each variant of a city beside a good one: kept or not, and its "vbak".
    const struct {
        // The spellings mark the limits of a package name: 63 letters pass and 64 do not, an empty
        // one passes, while "Jia", "jia.dat" and "../jia" are refused.
        std::string record;
        bool kept;
    } cases[] = {
        {DirRec(5, "甲市", "jia", "j", 2, 0, 1, 1, 0), true},  // no "vbak"/"vlab": both 0
        {DirRec(5, "甲市", "jia", "j", 2, 0, 1, 1, 0, ",\"vbak\":3,\"vlab\":4"), true},
        {DirRec(5, "甲市", "jia", "j", 2, 0, 1, 1, 0, ",\"vbak\":\"3\""), true},  // an optional non-number: its default
        {"{\"i\":5,\"n\":\"x\",\"p\":\"x\",\"h\":\"\",\"l\":1,\"x\":1,\"y\":1,\"v\":1,\"s\":1,\"bl\":0,\"bt\":1,"
         "\"br\":1,\"bb\":0,\"its\":\"1\",\"dom\":0,\"cl\":2}",
         false},  // "its" as a string
        {"{\"i\":5,\"n\":\"x\",\"p\":\"x\",\"h\":\"\",\"l\":1,\"x\":1,\"y\":1,\"v\":1,\"s\":1,\"bl\":0,\"bt\":1,"
         "\"br\":1,\"bb\":0,\"its\":1,\"dom\":0}",
         false},                                                   // no "cl"
        {DirRec(5, "甲市", "../jia", "j", 2, 0, 1, 1, 0), false},  // a package name that leaves its folder
        {DirRec(5, "甲市", "Jia", "j", 2, 0, 1, 1, 0), false},
        {DirRec(5, "甲市", "jia.dat", "j", 2, 0, 1, 1, 0), false},
        {DirRec(5, "甲市", std::string(64, 'a'), "j", 2, 0, 1, 1, 0), false},
        {DirRec(5, "甲市", std::string(63, 'a'), "j", 2, 0, 1, 1, 0), true},
        {DirRec(5, "甲市", "", "j", 2, 0, 1, 1, 0), true},
        {"7", false},
    };
    for (const auto& c : cases) {
        // The good record comes second, so finding it shows that reading goes on after a refused
        // entry. It is the last record either way, at index 1 or at index 0.
        WriteGbk("DVDirectory.cfg", DirText(c.record + "," + DirRec(6, "乙市", "yi", "y", 2, 0, 1, 1, 0)));
        CQVDCDirectory d;
        ASSERT_EQ(d.Load(Folder()), 1) << c.record;
        ASSERT_EQ(d.records.GetSize(), c.kept ? 2 : 1) << c.record;
        EXPECT_EQ(d.records[d.records.GetSize() - 1].id, 6);
        if (c.kept) {
            // Looks for the number 3 in the text: the variant with "vbak" as the string "3" has a
            // quote before the digit, does not match, and so expects the default 0.
            EXPECT_EQ(d.records[0].bakVersion, c.record.find("\"vbak\":3") != std::string::npos ? 3 : 0);
        }
    }
    // A child that lacks a member goes alone; a parent that lacks one takes
    // its children along.
    const std::string bad = "{\"i\":9}";
    // Record 1 keeps child 2 and loses the child that has nothing but an id. Record 3 fails at its
    // missing "n", before "c" is looked at, so its child 4 is never created although it is
    // complete.
    WriteGbk("DVDirectory.cfg", DirText(DirRec(1, "a", "a", "", 1, 0, 1, 1, 0,
                                               ",\"c\":[" + bad + "," + DirRec(2, "b", "b", "", 2, 0, 1, 1, 0) + "]") +
                                        ",{\"i\":3,\"c\":[" + DirRec(4, "c", "c", "", 2, 0, 1, 1, 0) + "]}"));
    CQVDCDirectory d;
    ASSERT_EQ(d.Load(Folder()), 1);
    ASSERT_EQ(d.records.GetSize(), 1);
    ASSERT_EQ(d.records[0].children.GetSize(), 1);
    EXPECT_EQ(d.records[0].children[0]->id, 2);
    EXPECT_EQ(d.FindById(4), nullptr);
}

// In the "h" value the character stands right before the closing quote. A reader working byte by
// byte would take its second byte as a backslash escaping that quote, and the whole file would
// fail to parse.
TEST_F(Directory, GbkNamesWhoseTrailByteIsABackslash) {
    // 淺 is B3 5C in GBK: read as GBK it is one character, not an escape.
    WriteGbk("DVDirectory.cfg", DirText(DirRec(5, "淺水市", "qianshui", "淺", 2, 0, 1, 1, 0)));
    CQVDCDirectory d;
    ASSERT_EQ(d.Load(Folder()), 1);
    ASSERT_EQ(d.records.GetSize(), 1);
    EXPECT_EQ(Utf8(d.records[0].name), "淺水市");
    CVString key;
    // The 3 is the length of the character in UTF-8 bytes.
    _tamor_vi::CVCMMap::Utf8ToString(key, reinterpret_cast<const unsigned char*>("淺"), 3);
    EXPECT_EQ(d.Search(key)->GetSize(), 1);
}

TEST_F(Directory, Search) {
    // Record 22 is there for what must not match: its name has capital letters and is compared as
    // stored with the lower-cased key, and its spelling "xbj" contains "bj" without beginning with
    // it. So "bj" finds 10 alone.
    WriteGbk("DVDirectory.cfg",
             DirText(DirRec(10, "北京市", "bj", "bj", 1, 0, 1, 1, 0,
                            ",\"c\":[" + DirRec(11, "东城区", "dongcheng", "dc", 2, 0, 1, 1, 0) + "]") +
                     "," +
                     DirRec(20, "河北省", "heb", "hebei", 1, 0, 1, 1, 0,
                            ",\"c\":[" + DirRec(21, "保定市", "baoding", "bd", 2, 0, 1, 1, 0) + "," +
                                DirRec(22, "BJ市", "xbj", "", 2, 0, 1, 1, 0) + "]")));
    CQVDCDirectory d;
    ASSERT_EQ(d.Load(Folder()), 1);

    // text, ids found in order
    const struct {
        const char* text;
        // The ids are in depth-first order. "b" gives 10 and 20 but not 21, although "baoding"
        // begins with it, because its province 20 already matched and is returned with its
        // children.
        std::vector<int> ids;
    } cases[] = {
        {"BJ", {10}},                     // lower-cased; the province matches, its children are not looked at
        {"bj", {10}},                     // the same text: the results as they were
        {"dong", {11}},                   // a spelling's beginning
        {"cheng", {}},                    // not the middle of a spelling
        {"dc", {11}},                     // the search text anywhere
        {"ebe", {20}},  {"b", {10, 20}},  // 北京 by its spelling, 河北 by its search text
        {"bao", {21}},  {"x", {22}},     {"zzz", {}},
    };
    for (const auto& c : cases) {
        // The cases share one directory and run in order, so the second one, "bj" after "BJ",
        // takes the path that returns the kept results. The pointer is the same each time and has
        // to be read before the next search.
        CQVDCDirectoryRecordArray* found = d.Search(CVString(c.text));
        ASSERT_EQ(found->GetSize(), static_cast<int>(c.ids.size())) << c.text;
        for (std::size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ((*found)[static_cast<int>(i)].id, c.ids[i]) << c.text;
    }
    // A search that finds nothing is remembered like any other.
    EXPECT_EQ(Utf8(d.lastSearch), "zzz");

    // The same text again: no new scan (the same array storage).
    CQVDCDirectoryRecordArray* first = d.Search(CVString("BJ"));
    // A new scan builds its array while the old one still exists and then swaps it in, so its
    // storage would be at another address. An unchanged address therefore shows that nothing was
    // scanned.
    const CQVDCDirectoryRecord* storage = first->GetData();
    EXPECT_EQ(d.Search(CVString("bJ"))->GetData(), storage);
    EXPECT_EQ(d.Search(CVString("bj"))->GetData(), storage);
    EXPECT_EQ(d.Search(CVString("BJ"))->GetSize(), 1);

    // Empty: every top-level record with its children, as copies.
    CQVDCDirectoryRecordArray* all = d.Search(CVString(""));
    ASSERT_EQ(all->GetSize(), 2);
    EXPECT_EQ((*all)[1].children.GetSize(), 2);
    // Different addresses for the same child show that the children were cloned, not shared with
    // the directory.
    EXPECT_NE((*all)[1].children[0], d.records[1].children[0]);
    EXPECT_EQ(Utf8(d.lastSearch), "");

    // A reload forgets the search.
    d.Search(CVString("bj"));
    ASSERT_EQ(d.Load(Folder()), 1);
    // Results and key have to be dropped together: with "bj" kept as the last key, the next search
    // for it would return this empty list without looking at the new records.
    EXPECT_EQ(d.results.GetSize(), 0);
    EXPECT_TRUE(d.lastSearch.IsEmpty());
}

TEST_F(Directory, RecordsInARectangleByKindAndLevel) {
    WriteGbk("DVDirectory.cfg", CountryFile());
    CQVDCDirectory d;
    ASSERT_EQ(d.Load(Folder()), 1);
    // The first rectangle lies inside the west city; the second runs from x = 40 to 60, across the
    // edge at 50, and so overlaps both.
    const CVRect west(10, 60, 20, 40), both(40, 60, 60, 40);
    // kind, level, rectangle, ids found
    const struct {
        // Kind 65537 is in the table because its low 16 bits are 1: unlike the level, the kind is
        // compared whole and must not pass for kind 1.
        unsigned kind;
        int level;
        CVRect rect;
        std::vector<int> ids;
    } cases[] = {
        {1, 10, both, {1}},         // below 11: class 0, the country
        {1, 11, both, {101, 102}},  // from 11: the cities, never the province
        {1, 11, west, {101}},
        {1, 3, west, {1}},
        {1, 2, west, {}},  // levels 3 to 20 only
        {1, 21, west, {}},
        {1, 65536 + 11, west, {101}},  // taken as a 16-bit level
        {0x100000, 11, west, {101}},
        {16, 5, west, {}},  // traffic from level 6
        {16, 9, west, {1}},
        {16, 10, west, {101}},  // traffic's threshold is 10
        {256, 13, west, {1}},
        {256, 14, west, {101}},
        {65537, 12, west, {}},  // other kinds collect nothing
        {0xFFFFFFFFu, 12, west, {}},
        {1, 11, CVRect(50, 60, 60, 40), {102}},  // touching the west city's right edge only
        {1, 11, CVRect(100, 60, 120, 40), {}},   // touching the country's edge
        {1, 11, CVRect(10, 0, 20, -10), {}},     // top on the bottom edge
        {1, 11, CVRect(10, 110, 20, 100), {}},   // bottom on the top edge
    };
    for (const auto& c : cases) {
        // A new list for each case, since the call appends to what it is given and its answer
        // depends on the size of that list.
        CQVDCDirectoryRecordPtrArray out;
        const bool any = d.GetRecordsInRect(c.kind, c.level, &c.rect, out);
        EXPECT_EQ(any, !c.ids.empty()) << c.kind << " " << c.level;
        ASSERT_EQ(out.GetSize(), static_cast<int>(c.ids.size())) << c.kind << " " << c.level;
        for (std::size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(out[static_cast<int>(i)]->id, c.ids[i]);
    }
    CQVDCDirectoryRecordPtrArray out;
    // Kind and level are valid here, so it is the null rectangle alone that is refused.
    EXPECT_FALSE(d.GetRecordsInRect(1, 11, nullptr, out));

    // Real-time traffic needs bit 0 (the west city); bit 1 alone is events.
    EXPECT_TRUE(d.IsITSAvailable(12, &west));
    // Lies within the east city alone, whose "its" is 2 and "dom" 1: no real-time traffic, but
    // imagery.
    const CVRect east(60, 60, 70, 40);
    EXPECT_FALSE(d.IsITSAvailable(12, &east));
    // The west city does have traffic, but level 5 is under the lowest level for that kind, 6, so
    // nothing is collected and the answer is no.
    EXPECT_FALSE(d.IsITSAvailable(5, &west));
    EXPECT_TRUE(d.IsDOMAvailable(14, &east));
    EXPECT_FALSE(d.IsDOMAvailable(14, &west));
    EXPECT_FALSE(d.IsDOMAvailable(13, &east)) << "below 14 the country answers, without imagery";
}

TEST_F(Directory, LeavesAndDeepCopies) {
    WriteGbk("DVDirectory.cfg", CountryFile());
    CQVDCDirectory d;
    ASSERT_EQ(d.Load(Folder()), 1);
    CQVDCDirectoryRecordPtrArray leaves;
    // The country and the province have children and are passed over; the two cities come in the
    // order of the file.
    EXPECT_EQ(d.records[0].GetLeafRecords(&leaves), 1);
    ASSERT_EQ(leaves.GetSize(), 2);
    EXPECT_EQ(leaves[0]->id, 101);
    EXPECT_EQ(leaves[1]->id, 102);
    CQVDCDirectoryRecordPtrArray one;
    CQVDCDirectoryRecord* city = d.FindById(102);
    ASSERT_NE(city, nullptr);
    city->GetLeafRecords(&one);
    ASSERT_EQ(one.GetSize(), 1);
    // A record without children yields itself, as a pointer to the same object.
    EXPECT_EQ(one[0], city);
    EXPECT_EQ(city->GetLeafRecords(nullptr), 0);

    // The copy is made first, then the tree is changed at two depths, the province's name and a
    // city's id. Both old values surviving in the copy shows that the grandchildren were cloned
    // too.
    CQVDCDirectoryRecord copy = d.records[0];
    d.records[0].children[0]->name = "改";
    d.records[0].children[0]->children[0]->id = 7;
    EXPECT_EQ(Utf8(copy.children[0]->name), "北京市");
    EXPECT_EQ(copy.children[0]->children[0]->id, 101);
    // Frees the nodes of the copy only; the directory still owns its own and deletes them when it
    // is destroyed.
    copy.Reset();
    EXPECT_EQ(copy.children.GetSize(), 0);
    EXPECT_EQ(copy.size, -1);
    EXPECT_EQ(copy.cls, -1);
}

TEST_F(Directory, InstallsADownloadedCopy) {
    WriteGbk("DVDirectory.cfg", CountryFile());
    CQVDCDirectory d;
    ASSERT_EQ(d.Load(Folder()), 1);
    EXPECT_EQ(d.UpdateFromService(), 1) << "no copy: nothing to install";

    // One byte counts as an empty file, so this copy goes the way of deletion and not, like the
    // next ones, of being refused and kept.
    tamor_test::WriteFileText(Path("DVDirectory.cfg_svc"), "x");
    EXPECT_EQ(d.UpdateFromService(), 0);
    EXPECT_FALSE(Exists("DVDirectory.cfg_svc")) << "a copy of 1 byte is deleted";
    EXPECT_EQ(d.records.GetSize(), 1) << "the installed file stays in use";

    // One text for each ground of refusal: another version, a root that is not an object, a
    // missing "fver", and text that does not parse. All are found before anything is moved, so the
    // loaded records stay as they were.
    for (const std::string& bad : {DirText("", 2), std::string("[]"), std::string("{\"dver\":1}"), std::string("{{")}) {
        WriteGbk("DVDirectory.cfg_svc", bad);
        EXPECT_EQ(d.UpdateFromService(), 0) << bad;
        EXPECT_TRUE(Exists("DVDirectory.cfg_svc")) << bad;
        EXPECT_EQ(d.records.GetSize(), 1) << bad;
    }

    WriteGbk("DVDirectory.cfg_svc",
             DirText(DirRec(5, "甲市", "jia", "j", 2, 0, 1, 1, 0) + "," + DirRec(6, "乙市", "yi", "y", 2, 0, 1, 1, 0)));
    d.Search(CVString("jia"));
    EXPECT_EQ(d.UpdateFromService(), 1);
    EXPECT_FALSE(Exists("DVDirectory.cfg_svc"));
    // The new file replaces the old list instead of adding to it: the country is gone and the two
    // cities are the top-level records.
    EXPECT_EQ(d.records.GetSize(), 2);
    // The reload has to forget the search: the old records had no match for "jia", while record 5
    // now has exactly that spelling, so a kept key would go on answering with nothing.
    EXPECT_EQ(d.results.GetSize(), 0);

    // The hot cities have a file of their own.
    CQVDCHotcity hot;
    // No hot-city file exists yet, which loads as an empty list. The call is still needed, as it
    // sets the folder without which UpdateFromService answers 0.
    ASSERT_EQ(hot.Load(Folder()), 1);
    EXPECT_EQ(hot.GetRecords()->GetSize(), 0);
    WriteGbk("DVHotcity.cfg_svc", DirText(DirRec(5, "甲市", "jia", "j", 2, 0, 1, 1, 0)));
    EXPECT_EQ(hot.UpdateFromService(), 1);
    EXPECT_EQ(hot.GetRecords()->GetSize(), 1);
    EXPECT_EQ(hot.dataVersion, 7);
    // Again a single byte: the copy is deleted, the update answers 0 and the record installed
    // before stays in the list.
    tamor_test::WriteFileText(Path("DVHotcity.cfg_svc"), "[");
    EXPECT_EQ(hot.UpdateFromService(), 0);
    EXPECT_FALSE(Exists("DVHotcity.cfg_svc"));
    EXPECT_EQ(hot.GetRecords()->GetSize(), 1);
}

}  // namespace
