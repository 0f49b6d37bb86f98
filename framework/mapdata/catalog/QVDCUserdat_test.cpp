/*
 * Exercises the user's record list and the wifi log against real files in a temporary folder. The
 * records file and the package files lie in "vmp", the city directory in "cfg". A test builds
 * records with Record, or writes the records file or package shells itself, then calls Load, Save,
 * Rebuild or a removal and compares the return code, the records in memory and the bytes or files
 * left on disk. Return codes are part of what is checked: mostly 1 for done and 0 for refused or
 * nothing to do. Expected texts are spelled out in full, so a change of key order or line ends
 * shows up here.
 */
#include "framework/mapdata/catalog/QVDCUserdat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCTestFiles.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/MapPackageShell.h"
#include "vi/vos/vsi/VError.h"

namespace {

using _tamor_framework::CQVDBMission;
using _tamor_framework::CQVDBUrl;
using _tamor_framework::CQVDCUserdat;
using _tamor_framework::CQVDCUserdatRecord;
using _tamor_framework::CQVDCWifilog;
using _tamor_framework::Utf8;
using _tamor_framework::catalog_test::CatalogFolder;
using _tamor_framework::catalog_test::Gbk;
using _tamor_vi::CVArray;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using ByteVec = std::vector<unsigned char>;

// The length is passed on its own, so the conversion does not depend on where a terminating NUL
// stands.
CVString U(const std::string& utf8) {
    CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
    return s;
}

// A record of a city in a state; the server half equals the local half.
CQVDCUserdatRecord Record(int id, const std::string& package, int state, int format = 1000) {
    CQVDCUserdatRecord r;
    r.local.id = id;
    r.local.name = U("北京市");
    r.local.packageName = U(package);
    r.local.searchText = "bj";
    r.local.level = 12;
    r.local.x = 100;
    r.local.y = 200;
    r.local.version = 5;
    r.local.size = 1000;
    // State 4 is the installed one, so only there does the record start at 100 percent; a test
    // that needs other progress sets it afterwards.
    r.local.progress = state == 4 ? 100 : 0;
    r.local.state = state;
    // Only a format-2000 record has separate background and label parts. Their sizes, 600 and 400,
    // add up to the 1000 of the whole.
    if (format == 2000) {
        r.local.bakState = r.local.labState = state;
        r.local.bakVersion = 7;
        r.local.labVersion = 8;
        r.local.bakSize = 600;
        r.local.labSize = 400;
    }
    r.format = format;
    r.rect = CVRect(1, 20, 30, 4);
    // Copied last, when the local half is complete. What a test changes in r.local afterwards does
    // not reach the server half, and the other way round.
    r.server = r.local;
    return r;
}

// The text of that record with its server version 6.
const char kShortText[] =
    "{\"ln\":\"北京市\",\"lp\":\"beijing\",\"lh\":\"bj\",\"li\":131,\"ll\":12,\"lx\":100,\"ly\":200,\"lv\":5,"
    "\"ls\":1000,\"lr\":100,\"lu\":0,\"ld\":4,\"sn\":\"北京市\",\"sp\":\"beijing\",\"sh\":\"bj\",\"si\":131,"
    "\"sl\":12,\"sx\":100,\"sy\":200,\"sv\":6,\"ss\":1000,\"sr\":100,\"su\":0,\"sd\":4,\"bl\":1,\"bt\":20,"
    "\"br\":30,\"bb\":4 }";
// The text of a format-2000 record. After "ld" and again after "sd" it carries the version, size,
// update flag and state of the two parts, and it ends in "fm" in place of the short form's plain "
// }".
const char kLongText[] =
    "{\"ln\":\"北京市\",\"lp\":\"bj2\",\"lh\":\"bj\",\"li\":132,\"ll\":12,\"lx\":100,\"ly\":200,\"lv\":5,"
    "\"ls\":1000,\"lr\":0,\"lu\":0,\"ld\":1,\"lbv\":7,\"lbs\":600,\"lbu\":0,\"lbd\":1,\"llv\":8,\"lls\":400,"
    "\"llu\":0,\"lld\":1,\"sn\":\"北京市\",\"sp\":\"bj2\",\"sh\":\"bj\",\"si\":132,\"sl\":12,\"sx\":100,"
    "\"sy\":200,\"sv\":5,\"ss\":1000,\"sr\":0,\"su\":0,\"sd\":1,\"sbv\":7,\"sbs\":600,\"sbu\":0,\"sbd\":1,"
    "\"slv\":8,\"sls\":400,\"slu\":0,\"sld\":1,\"bl\":1,\"bt\":20,\"br\":30,\"bb\":4 ,\"fm\":2000}";

// Gives each test a fresh pair of folders and the helpers to fill them. WriteDirectory and Package
// belong together: a package of city 101 or 102 finds its city in that directory, one of any other
// number does not.
class Userdat : public CatalogFolder {
protected:
    // The base class is set up first, because Path is used right after it.
    void SetUp() override {
        CatalogFolder::SetUp();
        std::filesystem::create_directories(Path("vmp"));
        std::filesystem::create_directories(Path("cfg"));
    }
    CVString Vmp() const { return CVString((Path("vmp") + "/").c_str()); }
    CVString Cfg() const { return CVString((Path("cfg") + "/").c_str()); }
    std::string RecordsFile() const { return Content("vmp/DVUserdat.cfg"); }
    // One byte is enough where only the presence of a file counts: Load keeps a recorded city
    // whose file is made this way, although it is no valid package.
    void Touch(const std::string& name) const { tamor_test::WriteFileText(Path("vmp/" + name), "x"); }

    // A city directory of the cities 101 and 102 in the configuration folder.
    void WriteDirectory() const {
        // Number, name and package name vary, the rest is fixed. The rectangle 0, 1, 1, 0 differs
        // from the one Package writes, so a test can tell which of the two a record took.
        auto rec = [](int id, const char* name, const char* p) {
            return "{\"i\":" + std::to_string(id) + ",\"n\":\"" + name + "\",\"p\":\"" + p +
                   "\",\"h\":\"h\",\"l\":12,\"x\":3,\"y\":4,\"v\":1,\"s\":-1,\"bl\":0,\"bt\":1,\"br\":1,\"bb\":0,"
                   "\"its\":0,\"dom\":0,\"cl\":2}";
        };
        WriteGbk("cfg/DVDirectory.cfg",
                 "{\"fver\":1,\"dver\":1,\"cities\":[" + rec(101, "甲市", "jia") + "," + rec(102, "乙市", "yi") + "]}");
    }

    // A package shell of a city: format, data version and city rectangle.
    ByteVec Package(int city, int format, int version, std::size_t body) const {
        tamor_datagen::MapPackageHeader h;
        h.cityId = city;
        h.format = format;
        h.dataVersion = version;
        h.cityMinX = 10;
        h.cityMinY = 20;
        h.cityMaxX = 30;
        h.cityMaxY = 40;
        h.gridMinX = 10;
        h.gridMinY = 20;
        h.gridMaxX = 30;
        h.gridMaxY = 40;
        ByteVec body_(body, 0x5A);
        // Overwrites the whole fill with a pattern that starts at the city number: for 101 the
        // bytes run 101, 108, 115 and so on, modulo 256. Packages of different cities thus have
        // different bodies.
        for (std::size_t i = 0; i < body; ++i) body_[i] = static_cast<unsigned char>(i * 7 + city);
        ByteVec out;
        std::string err;
        // EXPECT and not ASSERT, since the fatal form returns without a value and so cannot stand
        // in a function that returns the bytes.
        EXPECT_TRUE(tamor_datagen::WriteMapPackageShell(h, body_, &out, &err)) << err;
        return out;
    }
};

// Fixes the exact output of Save and ToText: no records, one record of each form, then a record
// whose texts need escaping. Changing any of these bytes means changing kShortText or kLongText as
// well.
TEST_F(Userdat, TheFileInBothFormsByteForByte) {
    CQVDCUserdat u;
    u.folder = Vmp();
    EXPECT_EQ(u.Save(), 1);
    // The length 5 counts the NUL that Save puts after the closing bracket; without it the literal
    // would end before that byte and the comparison would fail.
    EXPECT_EQ(RecordsFile(), std::string("[\r\n]\0", 5)) << "no records";

    CQVDCUserdatRecord a = Record(131, "beijing", 4);
    // Local 5 against server 6 shows that "lv" and "sv" come from their own halves. "lu" still
    // reads 0, because ToText writes the flags as they stand and works out nothing.
    a.server.version = 6;
    CQVDCUserdatRecord b = Record(132, "bj2", 1, 2000);
    b.local.progress = b.server.progress = 0;
    u.records.Add(a);
    u.records.Add(b);
    EXPECT_EQ(Utf8(a.ToText()), kShortText);
    EXPECT_EQ(Utf8(b.ToText()), kLongText);
    ASSERT_EQ(u.Save(), 1);
    // Records are separated by a comma and a line end, with none after the last. The expectation
    // goes through Gbk because the file holds the names in that encoding, while ToText is compared
    // as UTF-8.
    EXPECT_EQ(RecordsFile(), Gbk(std::string("[\r\n") + kShortText + ",\r\n" + kLongText + "\r\n]"));

    // Names that are no plain text are escaped; a format other than 1000 and
    // 2000 is written in the short form. Both read back to the same text.
    CQVDCUserdatRecord odd = Record(133, "x", 2);
    // The literal is split before "d" because a hex escape takes in all hex digits that follow:
    // "\x01d" would be one character and not the control character 1 with a "d" after it.
    odd.local.name =
        U("a\"b\\c\n\x01"
          "d");
    odd.local.searchText = U("\t");
    odd.format = 3000;
    const std::string text = Utf8(odd.ToText());
    EXPECT_NE(text.find("\"ln\":\"a\\\"b\\\\c\\n\\u0001d\","), std::string::npos) << text;
    EXPECT_NE(text.find("\"lh\":\"\\t\","), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " }");
    EXPECT_EQ(text.find("lbv"), std::string::npos);
    u.records.RemoveAll();
    u.records.Add(odd);
    ASSERT_EQ(u.Save(), 1);
    // A second object proves the way through the file. State 2 lets the record pass Load without a
    // package file.
    CQVDCUserdat again;
    ASSERT_EQ(again.Load(Vmp(), Cfg()), 1);
    ASSERT_EQ(again.records.GetSize(), 1);
    EXPECT_EQ(again.records[0].local.name, odd.local.name);
    EXPECT_EQ(again.records[0].local.searchText, odd.local.searchText);
    // The texts are compared and not the formats: 3000 is not written, and a record without "fm"
    // reads as format 1000, which gives the same short text.
    EXPECT_EQ(Utf8(again.records[0].ToText()), text);
}

// Load checks each record against the folder. In state 4 format 1000 needs its .dat, format 2000
// needs .b and .p for those parts that are themselves in state 4; records in other states need no
// file. Elements that cannot be read are dropped too, and the file is then written again.
TEST_F(Userdat, LoadKeepsWhatIsThereAndDropsPackagesThatAreGone) {
    CQVDCUserdat u;
    u.folder = Vmp();
    CQVDCUserdatRecord split = Record(1, "d", 4, 2000);
    CQVDCUserdatRecord noFm = Record(2, "f", 1);
    u.records.Add(Record(3, "a", 4));        // a.dat is there: kept
    u.records.Add(Record(4, "b", 4));        // b.dat is gone: dropped
    u.records.Add(Record(5, "c", 1));        // still downloading: kept without a file
    u.records.Add(split);                    // d.b and d.p are there: kept
    u.records.Add(Record(6, "e", 4, 2000));  // e.p is gone: dropped
    CQVDCUserdatRecord halfDone = Record(7, "g", 4, 2000);
    halfDone.local.labState = 1;  // the label part still downloading: only g.b is needed
    u.records.Add(halfDone);
    Touch("a.dat");
    Touch("d.b");
    Touch("d.p");
    Touch("e.b");
    Touch("g.b");
    // A "_svc" file does not stand in for the package: record 4 is dropped although b.dat_svc is
    // there.
    Touch("b.dat_svc");

    // After the records as Save writes them, a format-2000 record, one
    // without "fm", one with a bad package name and one without "sd", as
    // written by hand.
    std::string text = "[\r\n";
    // The text is put together by hand and not by Save, so that elements Save would not produce
    // can follow the regular ones.
    for (int i = 0; i < u.records.GetSize(); ++i) text += Utf8(u.records[i].ToText()) + ",\r\n";
    text += Utf8(split.ToText()) + ",";
    const std::string withoutFm = Utf8(noFm.ToText());
    text += withoutFm + ",";
    std::string badName = withoutFm;
    // The 8 characters replaced are "lp":"f" with its quotes. The new name would lead out of the
    // package folder, and Load leaves the record out.
    badName.replace(badName.find("\"lp\":\"f\""), 8, "\"lp\":\"../f\"");
    text += badName + ",";
    std::string noSd = withoutFm;
    // Cuts "sd":1 together with its comma, 7 characters, so the text stays valid JSON and only the
    // required key is absent.
    noSd.replace(noSd.find("\"sd\":1,"), 7, "");
    text += noSd + "\r\n]";
    WriteGbk("vmp/DVUserdat.cfg", text);

    CQVDCUserdat loaded;
    ASSERT_EQ(loaded.Load(Vmp(), Cfg()), 1);
    std::vector<int> ids;
    for (int i = 0; i < loaded.records.GetSize(); ++i) ids.push_back(loaded.records[i].local.id);
    // The order of the file is kept. City 1 appears twice, since Load does not merge records of
    // the same number; 4 and 6 lack files, and the last two elements, both with number 2, are
    // refused.
    EXPECT_EQ(ids, (std::vector<int>{3, 5, 1, 7, 1, 2}));
    const CQVDCUserdatRecord& last = loaded.records[5];
    EXPECT_EQ(last.format, 1000);
    // Part fields that the short form does not carry read as -1, which keeps them apart from a
    // real 0.
    EXPECT_EQ(last.local.bakState, -1);
    EXPECT_EQ(last.local.labSize, -1);
    EXPECT_EQ(loaded.records[4].format, 2000);
    EXPECT_EQ(loaded.records[4].local.labVersion, 8);

    // The file is written anew without the dropped records.
    CQVDCUserdat expected;
    expected.folder = Vmp();
    expected.records.Copy(loaded.records);
    // Read before the Save below, which writes to the same path; afterwards the text that Load
    // left could no longer be compared.
    const std::string rewritten = RecordsFile();
    ASSERT_EQ(expected.Save(), 1);
    EXPECT_EQ(rewritten, RecordsFile());
}

// An empty file, cut-off JSON and JSON that is no array all make Load fall back to the rebuild,
// which removes the records file first. Its result, 0 here, becomes the result of Load.
TEST_F(Userdat, DamagedFilesLeadToTheRebuild) {
    // Without packages the rebuild finds nothing: no records, no file.
    for (const std::string& text : {std::string(""), std::string("["), std::string("{\"a\":1}"),
                                    std::string("[{\"li\":"), Gbk("[{}]").substr(0, 3)}) {
        tamor_test::WriteFileText(Path("vmp/DVUserdat.cfg"), text);
        CQVDCUserdat u;
        EXPECT_EQ(u.Load(Vmp(), Cfg()), 0) << text;
        EXPECT_EQ(u.records.GetSize(), 0);
        EXPECT_FALSE(Exists("vmp/DVUserdat.cfg")) << text;
    }
    CQVDCUserdat u;
    // Both folders are required: with either one empty Load returns 0 and the object is left
    // without a folder, so the calls that follow have nothing to work on.
    EXPECT_EQ(u.Load(CVString(""), Cfg()), 0);
    EXPECT_EQ(u.Load(Vmp(), CVString("")), 0);
    EXPECT_EQ(u.Save(), 0) << "no folder yet";
    EXPECT_EQ(u.Remove(1, 1), 0);
    EXPECT_EQ(u.RemoveAll(), 0);
    EXPECT_EQ(u.GetTotalSize(), 0);
}

// What stands in the records file's place and is no file is refused, named,
// and left there: the rebuild deletes only a records file.
TEST_F(Userdat, ARecordsFileThatIsNoFileIsLeftAlone) {
    const std::string path = Path("vmp/DVUserdat.cfg");
    // kind, how it is made
    const struct {
        const char* kind;
        // Returns nothing, so that ASSERT may be used inside. A failed ASSERT leaves only this
        // function, not the test around it.
        std::function<void()> make;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"link loop", [&] { ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0); }},
        {"folder", [&] { std::filesystem::create_directories(path + "/x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Clears what the previous case made. remove_all takes a symbolic link away itself and
        // does not follow it, so it also works on the link that points to itself.
        std::filesystem::remove_all(path);
        c.make();
        // Emptied before Load, so the path found in the message below can only come from this
        // call.
        _tamor_vi::VClearLastFailure();
        CQVDCUserdat u;
        EXPECT_EQ(u.Load(Vmp(), Cfg()), 0);
        EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find(path), std::string::npos)
            << _tamor_vi::VLastFailure().message;
        std::error_code ec;
        // exists follows links and fails on the loop, hence the question about the link itself
        // first. The error_code forms return false where the others would throw.
        EXPECT_TRUE(std::filesystem::is_symlink(path, ec) || std::filesystem::exists(path, ec)) << "still there";
        EXPECT_FALSE(std::filesystem::is_regular_file(path, ec));
    }
    std::filesystem::remove_all(path);
}

// The list this class writes when no package is valid reads back as that:
// no records, no failure, nothing rebuilt, however often it is read.
TEST_F(Userdat, AnEmptyRecordListIsSound) {
    for (const std::string& text : {std::string("[\r\n]\0", 5), std::string("[]")}) {
        tamor_test::WriteFileText(Path("vmp/DVUserdat.cfg"), text);
        // The invalid package is there to show that an empty list does not start a rebuild and
        // that Load says nothing about such a file.
        tamor_test::WriteFileBytes(Path("vmp/broken.dat"), ByteVec(300, 7));  // no valid package
        // The second run reads what the first one left. For "[]" that is already the 5-byte form,
        // since Load has rewritten it.
        for (int run = 0; run < 2; ++run) {
            _tamor_vi::VClearLastFailure();
            CQVDCUserdat u;
            EXPECT_EQ(u.Load(Vmp(), Cfg()), 1) << run;
            EXPECT_EQ(u.records.GetSize(), 0);
            EXPECT_STREQ(_tamor_vi::VLastFailure().message, "") << run;
            EXPECT_EQ(RecordsFile(), std::string("[\r\n]\0", 5));
        }
    }
}

// With no records file Load goes through the packages, looks up each header's city number in the
// directory and makes an installed record of each sound match. Name, package name and position
// come from the directory; version and rectangle come from the header, the size from the file. Of
// the seven files only x1.dat and x2.dat pass.
TEST_F(Userdat, RebuildFromThePackages) {
    WriteDirectory();
    const ByteVec jia = Package(101, 1000, 20230601, 5000);
    const ByteVec yi = Package(102, 1000, 7, 1100000);  // checked by its three samples
    tamor_test::WriteFileBytes(Path("vmp/x1.dat"), jia);
    tamor_test::WriteFileBytes(Path("vmp/x2.dat"), yi);
    ByteVec upper = Package(101, 1000, 1, 3000);
    // Only the first 32 bytes, the check text, change; the content stays intact. The package is
    // still refused, so the comparison minds upper and lower case.
    for (int i = 0; i < 32; ++i) upper[i] = static_cast<unsigned char>(std::toupper(upper[i]));
    tamor_test::WriteFileBytes(Path("vmp/upper.dat"), upper);                          // check text in upper case
    tamor_test::WriteFileBytes(Path("vmp/split.dat"), Package(101, 2000, 1, 300));     // another format
    tamor_test::WriteFileBytes(Path("vmp/stranger.dat"), Package(555, 1000, 1, 300));  // no such city
    ByteVec damaged = Package(102, 1000, 1, 3000);
    // A single flipped bit is enough to have the package refused, though its header is intact.
    damaged[1000] ^= 1;
    tamor_test::WriteFileBytes(Path("vmp/damaged.dat"), damaged);
    tamor_test::WriteFileBytes(Path("vmp/short.dat"), ByteVec(jia.begin(), jia.begin() + 255));

    CQVDCUserdat u;
    ASSERT_EQ(u.Load(Vmp(), Cfg()), 1) << "no records file: rebuilt";
    ASSERT_EQ(u.records.GetSize(), 2);
    // Sorted by city number so that the checks below do not depend on the order in which the
    // packages were found. Adding 2 to the pointer relies on the size asserted just before.
    std::sort(u.records.GetData(), u.records.GetData() + 2,
              [](const CQVDCUserdatRecord& a, const CQVDCUserdatRecord& b) { return a.local.id < b.local.id; });
    const CQVDCUserdatRecord& r = u.records[0];
    EXPECT_EQ(r.local.id, 101);
    EXPECT_EQ(Utf8(r.local.name), "甲市");
    EXPECT_EQ(Utf8(r.local.packageName), "jia") << "the directory's spelling, not the file's name";
    EXPECT_EQ(r.local.version, 20230601);
    EXPECT_EQ(r.local.size, static_cast<int>(jia.size()));
    EXPECT_EQ(r.local.progress, 100);
    EXPECT_EQ(r.local.state, 4);
    EXPECT_EQ(r.local.x, 3);
    // The rectangle is left, top, right, bottom with the top as the larger y: minimum x 10,
    // maximum y 40, maximum x 30, minimum y 20.
    EXPECT_EQ(r.rect, CVRect(10, 40, 30, 20));
    EXPECT_EQ(r.format, 1000);
    EXPECT_EQ(r.local.bakSize, -1);
    EXPECT_EQ(r.server.version, r.local.version);
    EXPECT_EQ(u.records[1].local.version, 7);
    EXPECT_EQ(u.records[1].local.size, static_cast<int>(yi.size()));
    EXPECT_TRUE(Exists("vmp/DVUserdat.cfg"));
    EXPECT_TRUE(Exists("vmp/upper.dat")) << "a refused package stays";

    // Without a directory nothing is rebuilt.
    std::filesystem::remove(Path("cfg/DVDirectory.cfg"));
    WriteGbk("cfg/DVDirectory.cfg", "{\"fver\":2,\"dver\":1,\"cities\":[]}");
    CQVDCUserdat none;
    // Rebuild is called directly here, without a Load that would set the folder.
    none.folder = Vmp();
    EXPECT_EQ(none.Rebuild(Cfg()), 0);
    EXPECT_FALSE(Exists("vmp/DVUserdat.cfg")) << "the rebuild deletes the file first";
}

// Packages installed beside the records without one (a province's download
// puts its city packages in the folder under their names): each sound one of
// a catalogued city under its city's name is given a record; the others are
// left as they are, unsaid (the rebuild named them once).
TEST_F(Userdat, LoadRecordsPackagesInstalledWithoutARecord) {
    WriteDirectory();
    CQVDCUserdat first;
    first.folder = Vmp();
    first.records.Add(Record(101, "jia", 4));
    ASSERT_EQ(first.Save(), 1);
    tamor_test::WriteFileBytes(Path("vmp/jia.dat"), Package(101, 1000, 3, 2000));
    const ByteVec yi = Package(102, 1000, 20240101, 4000);
    // Named after the city's package name in the directory, "yi", and therefore taken up;
    // other.dat holds the same city under another name and is not.
    tamor_test::WriteFileBytes(Path("vmp/yi.dat"), yi);
    tamor_test::WriteFileBytes(Path("vmp/other.dat"), Package(102, 1000, 1, 300));     // not its city's name
    tamor_test::WriteFileBytes(Path("vmp/stranger.dat"), Package(555, 1000, 1, 300));  // no such city

    // Cleared so that the empty message checked below proves Load silent about the two packages it
    // passes over.
    _tamor_vi::VClearLastFailure();
    CQVDCUserdat u;
    ASSERT_EQ(u.Load(Vmp(), Cfg()), 1);
    ASSERT_EQ(u.records.GetSize(), 2);
    EXPECT_EQ(u.records[0].local.id, 101);
    // The header of jia.dat says version 3 while the record says 5. Load leaves the record alone
    // and does not read the version again from the package.
    EXPECT_EQ(u.records[0].local.version, 5) << "a recorded package keeps its record";
    const CQVDCUserdatRecord& r = u.records[1];
    EXPECT_EQ(r.local.id, 102);
    EXPECT_EQ(Utf8(r.local.name), "乙市");
    EXPECT_EQ(Utf8(r.local.packageName), "yi");
    EXPECT_EQ(r.local.version, 20240101);
    EXPECT_EQ(r.local.size, static_cast<int>(yi.size()));
    EXPECT_EQ(r.local.state, 4);
    EXPECT_EQ(r.format, 1000);
    EXPECT_EQ(r.rect, CVRect(10, 40, 30, 20));
    EXPECT_STREQ(_tamor_vi::VLastFailure().message, "");
    EXPECT_TRUE(Exists("vmp/other.dat"));

    // Written: the next start finds the record in the file.
    CQVDCUserdat again;
    ASSERT_EQ(again.Load(Vmp(), Cfg()), 1);
    ASSERT_EQ(again.records.GetSize(), 2);
    EXPECT_EQ(Utf8(again.records[1].ToText()), Utf8(r.ToText()));
    EXPECT_NE(RecordsFile().find("\"lp\":\"yi\""), std::string::npos);
}

// For format 2000 progress and state are worked out from the two parts, for format 1000 from the
// record's own state. The update flags come from comparing local with server versions.
TEST_F(Userdat, RefreshState) {
    // format, background and label state, background + label size, total
    // size, resulting progress and state
    const struct {
        // The parts add up to 500. Of 1000 that is 50 percent; of 400 it would be 125 and is held
        // at 100; of 501 it is 99.8, cut to 99. A total of 0 or -1 gives 0 without a division.
        // Both parts in state 4 give 100 and state 4 whatever the total is; full progress alone
        // does not.
        int format, bakState, labState, bakSize, labSize, total, progress, state;
    } cases[] = {
        {2000, 1, 2, 300, 200, 1000, 50, 2}, {2000, 1, 2, 300, 200, 400, 100, 2}, {2000, 1, 2, 300, 200, 501, 99, 2},
        {2000, 1, 2, 300, 200, 0, 0, 2},     {2000, 1, 2, 300, 200, -1, 0, 2},    {2000, 4, 4, 300, 200, 0, 100, 4},
        {2000, 4, 1, 300, 200, 1000, 50, 2},
    };
    for (const auto& c : cases) {
        CQVDCUserdatRecord r = Record(1, "a", 2, c.format);
        r.local.bakState = c.bakState;
        r.local.labState = c.labState;
        r.local.bakSize = c.bakSize;
        r.local.labSize = c.labSize;
        r.local.size = c.total;
        EXPECT_EQ(r.RefreshState(), 1);
        EXPECT_EQ(r.local.progress, c.progress) << c.total;
        EXPECT_EQ(r.local.state, c.state) << c.total;
    }
    // Update flags from the versions.
    CQVDCUserdatRecord r = Record(1, "a", 4, 2000);
    // Server 9 against local 8 marks the label part and, with it, the whole record; the background
    // part has 7 on both sides and stays at 0.
    r.server.labVersion = 9;
    r.RefreshState();
    EXPECT_EQ(r.local.update, 1);
    EXPECT_EQ(r.local.bakUpdate, 0);
    EXPECT_EQ(r.local.labUpdate, 1);
    // Equal versions take the flags back, so they are worked out anew on each call and do not
    // stick.
    r.server.labVersion = r.local.labVersion;
    r.RefreshState();
    EXPECT_EQ(r.local.update + r.local.bakUpdate + r.local.labUpdate, 0);

    CQVDCUserdatRecord single = Record(1, "a", 4);
    // An installed format-1000 record is put back to 100 percent, whatever progress it held.
    single.local.progress = 10;
    single.server.version = 9;
    EXPECT_EQ(single.RefreshState(), 1);
    EXPECT_EQ(single.local.progress, 100);
    EXPECT_EQ(single.local.update, 1);
    single.format = 3000;
    EXPECT_EQ(single.RefreshState(), 0);
}

// Records in state 1 or 2 go to 3, and so does a part in state 1, while a finished part keeps its
// 4. The call reports whether anything changed and saves the list in that case.
TEST_F(Userdat, MarkInterrupted) {
    CQVDCUserdat u;
    u.folder = Vmp();
    CQVDCUserdatRecord split = Record(1, "a", 2, 2000);
    split.local.bakState = 1;
    split.local.labState = 4;
    u.records.Add(split);
    CQVDCUserdatRecord done = Record(2, "b", 4, 2000);
    done.local.bakState = 1;  // not looked at: the record is not downloading
    u.records.Add(done);
    u.records.Add(Record(3, "c", 1));
    EXPECT_TRUE(u.MarkInterrupted());
    EXPECT_EQ(u.records[0].local.state, 3);
    EXPECT_EQ(u.records[0].local.bakState, 3);
    EXPECT_EQ(u.records[0].local.labState, 4);
    EXPECT_EQ(u.records[1].local.bakState, 1);
    EXPECT_EQ(u.records[2].local.state, 3);
    EXPECT_NE(RecordsFile().find("\"ld\":3"), std::string::npos) << "saved";
    // Nothing is left in a downloading state after the first call, hence false.
    EXPECT_FALSE(u.MarkInterrupted());
}

// Up to level 10 of these cases only the overview, city 1, is given; at 11 the other cities are,
// and the overview is left out although its rectangle covers them. Kind 1 asks for format 1000, 16
// for background parts and 256 for label parts of format 2000.
TEST_F(Userdat, PackageNamesInARectangle) {
    CQVDCUserdat u;
    u.folder = Vmp();
    CQVDCUserdatRecord overview = Record(1, "quanguo", 4);
    overview.rect = CVRect(0, 100, 100, 0);
    u.records.Add(overview);
    u.records.Add(Record(101, "jia", 4));  // rect 1..30 x 4..20
    u.records.Add(Record(102, "yi", 2));   // format 1000 counts whatever its state
    // The record as a whole is in state 1, yet its background part counts for kind 16, since the
    // state of the part decides. Kind 256 finds nothing because the label part is not in state 4.
    CQVDCUserdatRecord split = Record(103, "bing", 1, 2000);
    split.local.bakState = 4;  // background installed, label not
    u.records.Add(split);
    CQVDCUserdatRecord overview2 = Record(1, "second", 4);
    overview2.rect = overview.rect;
    u.records.Add(overview2);

    const CVRect inside(5, 15, 10, 5);
    // level, kind, rectangle, names
    const struct {
        unsigned level;
        int kind;
        CVRect rect;
        std::vector<std::string> names;
    } cases[] = {
        {10, 1, inside, {"quanguo"}},  // the overview only, the first one
        {11, 1, inside, {"jia", "yi"}},
        {11, 16, inside, {"bing"}},
        {11, 256, inside, {}},
        {10, 16, inside, {}},
        {11, 2, inside, {}},
        {11, 1, CVRect(30, 15, 40, 5), {}},  // touching the cities' right edge
        {11, 1, CVRect(5, 15, 5, 5), {}},    // empty
    };
    for (const auto& c : cases) {
        CVArray<CVString> out;
        // The result is true exactly when a name was found. Touching edges are no overlap: a
        // rectangle starting at x 30 misses cities that end at 30.
        EXPECT_EQ(u.GetPackageNamesInRect(c.level, &c.rect, c.kind, out), !c.names.empty());
        std::vector<std::string> got;
        for (int i = 0; i < out.GetSize(); ++i) got.push_back(Utf8(out[i]));
        EXPECT_EQ(got, c.names) << c.level << " " << c.kind;
    }
    CVArray<CVString> out;
    EXPECT_FALSE(u.GetPackageNamesInRect(11, nullptr, 1, out));
}

TEST_F(Userdat, SizesMissionsVersionListsAndRemoval) {
    CQVDCUserdat u;
    u.folder = Vmp();
    u.records.Add(Record(101, "jia", 4));  // 1000 bytes installed
    CQVDCUserdatRecord partial = Record(102, "yi", 1);
    partial.local.progress = 33;  // 330 of 1000
    u.records.Add(partial);
    CQVDCUserdatRecord split = Record(103, "bing", 1, 2000);
    split.local.progress = 50;
    split.local.update = 1;
    split.local.bakUpdate = 1;
    u.records.Add(split);
    // Each record counts its size times its progress: 1000 at 100 percent, 1000 at 33 and 1000 at
    // 50, together 1830.
    EXPECT_EQ(u.GetTotalSize(), 1000 + 330 + 500);

    CVString ids, versions, bak, lab;
    // Names are appended to what the caller hands in: the comma comes after the "9", while the
    // empty lists start without one.
    ids = "9";
    ASSERT_TRUE(u.BuildVersionLists(ids, versions, bak, lab));
    EXPECT_EQ(Utf8(ids), "9,101,102,103");
    EXPECT_EQ(Utf8(versions), "5,5,5");
    // Only format-2000 records add to the part lists, so these are shorter than the list of
    // cities.
    EXPECT_EQ(Utf8(bak), "7");
    EXPECT_EQ(Utf8(lab), "8");
    CQVDCUserdat empty;
    EXPECT_FALSE(empty.BuildVersionLists(ids, versions, bak, lab));

    // Missions: the version sent is the installed one only when an update
    // is asked for.
    const CVString keep = CQVDBUrl::GetHost(CQVDBUrl::kMapHost);
    // The host is shared by everything that builds addresses, so the former value is put back once
    // the missions are checked.
    ASSERT_EQ(CQVDBUrl::SetHost(CQVDBUrl::kMapHost, CVString("127.0.0.1:9")), 1);
    CVArray<CQVDBMission> missions;
    // A format-1000 record adds one mission, a format-2000 record one for each part. Both calls
    // append to the same array, which makes three.
    EXPECT_TRUE(u.records[0].BuildMissions(missions));
    EXPECT_TRUE(u.records[2].BuildMissions(missions));
    ASSERT_EQ(missions.GetSize(), 3);
    EXPECT_EQ(missions[0].type, 8);
    EXPECT_EQ(Utf8(missions[0].fileName), "jia");
    // Without an update flag the version sent is 0 even though version 5 is recorded. The
    // background part below has its flag set and sends its 7.
    EXPECT_NE(Utf8(missions[0].url).find("?qt=vCity&c=101&v=0&"), std::string::npos) << Utf8(missions[0].url);
    EXPECT_EQ(missions[1].type, 9);
    EXPECT_NE(Utf8(missions[1].url).find("?qt=vCity&t=bak&c=103&v=7&"), std::string::npos) << Utf8(missions[1].url);
    EXPECT_EQ(missions[2].type, 10);
    EXPECT_NE(Utf8(missions[2].url).find("&v=0&"), std::string::npos) << Utf8(missions[2].url);
    CQVDBMission m;
    m.type = 42;
    // Kind 16 exists only in format 2000, so asking for it with 1000 is refused before the mission
    // is touched.
    EXPECT_EQ(u.records[0].BuildMission(m, 1000, 16), 0);
    EXPECT_EQ(m.type, 42) << "left untouched";
    CQVDCUserdatRecord odd = Record(1, "x", 1);
    odd.format = 1500;
    EXPECT_FALSE(odd.BuildMissions(missions));
    EXPECT_EQ(missions.GetSize(), 3);
    CQVDBUrl::SetHost(CQVDBUrl::kMapHost, keep);

    // Removal: the parts' files with their "_seg" and "_svc" forms.
    for (const char* f : {"jia.dat", "jia.dat_seg", "jia.dat_svc", "bing.b", "bing.p_svc", "bing.dat", "yi.dat"})
        Touch(f);
    // The second argument tells Remove to delete the city's files as well; with 0, as for city 102
    // below, only the record goes.
    EXPECT_EQ(u.Remove(101, 1), 1);
    EXPECT_FALSE(Exists("vmp/jia.dat") || Exists("vmp/jia.dat_seg") || Exists("vmp/jia.dat_svc"));
    EXPECT_EQ(u.Remove(101, 1), 0) << "gone already";
    EXPECT_EQ(u.Remove(102, 0), 1);
    EXPECT_TRUE(Exists("vmp/yi.dat")) << "kept without the flag";
    EXPECT_EQ(u.FindById(102), nullptr);
    EXPECT_NE(u.FindByPackageName(CVString("bing")), nullptr);
    EXPECT_EQ(u.FindByPackageName(CVString("BING")), nullptr);
    // After the two removals "bing" has moved to index 0. Kind 256 limits the deletion to the .p
    // files, so bing.b is left for RemoveAll.
    EXPECT_EQ(u.records[0].RemoveFiles(Vmp(), 2000, 256), 1);
    EXPECT_FALSE(Exists("vmp/bing.p_svc"));
    EXPECT_TRUE(Exists("vmp/bing.b"));
    EXPECT_EQ(u.RemoveAll(), 1);
    EXPECT_FALSE(Exists("vmp/bing.b"));
    EXPECT_TRUE(Exists("vmp/bing.dat")) << "a format-2000 city has no .dat";
    EXPECT_EQ(RecordsFile(), std::string("[\r\n]\0", 5));

    CQVDCUserdatRecord unsafe = Record(1, "x", 1);
    // From the package folder this name would lead back to yi.dat, which is still there from the
    // removal above. The test would therefore notice if the name were used.
    unsafe.local.packageName = "../vmp/yi";
    EXPECT_EQ(unsafe.RemoveFiles(Vmp(), 1000, 0), 0);
    EXPECT_TRUE(Exists("vmp/yi.dat"));
    unsafe.local.packageName.Empty();
    EXPECT_EQ(unsafe.RemoveFiles(Vmp(), 1000, 0), 0);
    EXPECT_EQ(Record(1, "yi", 1).RemoveFiles(CVString(""), 1000, 0), 0);
}

// The log writes its file on each successful Add, so the bytes are checked right after the call.
// Reading is stricter than for the records: there is nothing to rebuild from, and a bad file gives
// 0 and an empty list.
TEST_F(Userdat, WifiLog) {
    CQVDCWifilog log;
    ASSERT_EQ(log.Load(Vmp()), 1) << "no file: an empty list";
    EXPECT_EQ(log.Add(42), 1);
    EXPECT_EQ(Content("vmp/DVWifilog.cfg"), std::string("[\r\n{\"i\":42}\r\n]\0", 15));
    // A number already in the list is not added a second time, and the call returns 0.
    EXPECT_EQ(log.Add(42), 0);
    EXPECT_EQ(log.Add(43), 2);
    EXPECT_EQ(Content("vmp/DVWifilog.cfg"), std::string("[\r\n{\"i\":42},\r\n{\"i\":43}\r\n]\0", 26));

    CQVDCWifilog again;
    ASSERT_EQ(again.Load(Vmp()), 1);
    ASSERT_EQ(again.records.GetSize(), 2);
    EXPECT_EQ(again.records[1].id, 43);

    // Elements without a numeric "i" are passed over.
    WriteGbk("vmp/DVWifilog.cfg", "[{\"i\":5},{\"x\":1},{\"i\":\"6\"},7,{\"i\":8}]");
    // Loading into an object that held 42 and 43 replaces its list. The "6" is passed over because
    // it is a string, the 7 because it is no object.
    ASSERT_EQ(again.Load(Vmp()), 1);
    ASSERT_EQ(again.records.GetSize(), 2);
    EXPECT_EQ(again.records[1].id, 8);

    for (const char* bad : {"{\"i\":5}", "[{\"i\":", "x"}) {
        WriteGbk("vmp/DVWifilog.cfg", bad);
        EXPECT_EQ(again.Load(Vmp()), 0) << bad;
        EXPECT_EQ(again.records.GetSize(), 0);
        EXPECT_TRUE(Exists("vmp/DVWifilog.cfg")) << "an unreadable log stays";
    }
    // A file with nothing but the opening bracket is removed, unlike the unreadable ones above.
    tamor_test::WriteFileText(Path("vmp/DVWifilog.cfg"), "[");
    EXPECT_EQ(again.Load(Vmp()), 0);
    EXPECT_FALSE(Exists("vmp/DVWifilog.cfg"));

    // This object still holds 42 and 43 from the start; Clear empties it and writes the file again
    // though it was just deleted.
    EXPECT_EQ(log.Clear(), 1);
    EXPECT_EQ(Content("vmp/DVWifilog.cfg"), std::string("[\r\n]\0", 5));
}

}  // namespace
