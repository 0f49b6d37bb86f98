/*
 * Runs the version record and the street-view areas against files written into the fixture's
 * folder, then compares the loaded members, the answers and the files left on disk. The version
 * tests go from a first start through a load, a change and a save, then feed in damaged files and
 * service replies. The street tests load areas, look them up by id, name and rectangle, and then
 * install downloaded copies. The mission tests replace the process-wide host names, so they must
 * put the old ones back.
 */
#include "framework/mapdata/catalog/QVDCVersion.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCTestFiles.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"

namespace {

using _tamor_framework::CQVDBMission;
using _tamor_framework::CQVDBUrl;
using _tamor_framework::CQVDCStreetCfg;
using _tamor_framework::CQVDCStreetCfgRecordPtrArray;
using _tamor_framework::CQVDCVersion;
using _tamor_framework::Utf8;
using _tamor_framework::catalog_test::CatalogFolder;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

// The keys stand in file order, which differs from the order of the places: "maps" follows "note",
// and "h" comes last. There are nineteen keys for twenty places, since the unnamed place has none.
const char kAllZero[] =
    "{\"d\":0,\"bak\":0,\"lab\":0,\"note\":0,\"maps\":0,\"itss\":0,\"doms\":0,\"stc\":0,\"stg\":0,\"std\":0,"
    "\"c\":0,\"v_rsc\":0,\"navdaymstyle\":0,\"navdayistyle\":0,\"navdaysstyle\":0,\"navnightmstyle\":0,"
    "\"navnightistyle\":0,\"navnightsstyle\":0,\"h\":0}";

class Versions : public CatalogFolder {};

TEST_F(Versions, FirstStartWritesEveryMemberAsZero) {
    CQVDCVersion v;
    // An empty folder is refused.
    EXPECT_EQ(v.Load(CVString("")), 0);
    ASSERT_EQ(v.Load(Folder()), 1);
    // The file ends in one zero byte after the closing brace, so the expected text needs it
    // appended by hand.
    EXPECT_EQ(Content("DVVersion.cfg"), std::string(kAllZero) + '\0');
    EXPECT_EQ(Content("DVVersion.cfg"), tamor_datagen::VersionText(0) + '\0') << "the generator writes the same form";
}

TEST_F(Versions, LoadsTheMembersThatAreNumbers) {
    // Only "maps" is a number under a known key. The quoted "3" leaves its place at 0, and the
    // unknown key is passed over without failing the load.
    WriteGbk("DVVersion.cfg", "{\"maps\":7,\"c\":\"3\",\"zzz\":9}");
    CQVDCVersion v;
    ASSERT_EQ(v.Load(Folder()), 1);
    for (int p = 0; p < _tamor_framework::QVDC_VER_PLACES; ++p) {
        EXPECT_EQ(v.local[p], p == _tamor_framework::QVDC_VER_MAPS ? 7 : 0) << p;
        // For places 7 to 9 this holds only because both sides are 0 here; Load does not copy
        // those three into the server record.
        EXPECT_EQ(v.server[p], v.local[p]) << p;
    }
    // Every key reads into its place, and Save writes them back in its order.
    WriteGbk("DVVersion.cfg", tamor_datagen::VersionText(1));
    ASSERT_EQ(v.Load(Folder()), 1);
    for (int p = 0; p < _tamor_framework::QVDC_VER_PLACES; ++p)
        EXPECT_EQ(v.local[p], p == _tamor_framework::QVDC_VER_UNNAMED ? 0 : 1) << p;
    // The hot cities are changed because "h" is the last key of the file, which makes the expected
    // text easy to build below.
    v.local[_tamor_framework::QVDC_VER_H] = 12;
    // A value in the place without a key must leave no trace in the saved text.
    v.local[_tamor_framework::QVDC_VER_UNNAMED] = 99;
    ASSERT_EQ(v.Save(), 1);
    std::string want = tamor_datagen::VersionText(1);
    // The text ends in "1}", so the character at size - 2 is the last value; replacing that one
    // character turns "h":1 into "h":12.
    want.replace(want.size() - 2, 1, "12");
    EXPECT_EQ(Content("DVVersion.cfg"), want + '\0');
}

TEST_F(Versions, DamagedFiles) {
    CQVDCVersion v;
    WriteGbk("DVVersion.cfg", "{\"maps\":7}");
    // A good load comes first, so that the 0 expected after the first damaged file shows that a
    // failed load drops the old 7.
    ASSERT_EQ(v.Load(Folder()), 1);
    for (const char* tiny : {"", "{"}) {
        tamor_test::WriteFileText(Path("DVVersion.cfg"), tiny);
        EXPECT_EQ(v.Load(Folder()), 0);
        EXPECT_FALSE(Exists("DVVersion.cfg"));
        EXPECT_EQ(v.local[_tamor_framework::QVDC_VER_MAPS], 0);
    }
    // These are longer than one byte: the load fails in the same way, but the file stays on disk.
    for (const char* bad : {"{\"maps\":7", "maps", "[7"}) {
        WriteGbk("DVVersion.cfg", bad);
        EXPECT_EQ(v.Load(Folder()), 0) << bad;
        EXPECT_TRUE(Exists("DVVersion.cfg")) << bad;
        EXPECT_EQ(v.local[_tamor_framework::QVDC_VER_MAPS], 0) << bad;
    }
}

// A reply counts only as a whole: error must be the number 0 and all three values must be numbers.
// The case without "ssd" has a good "cver" of 3, yet the server place must stay 0, which shows
// that nothing is stored before the whole reply has been checked.
TEST_F(Versions, ConfigVersionReplies) {
    // reply, answer
    const struct {
        std::string reply;
        int answer;
    } cases[] = {
        {tamor_datagen::ConfigVersionReply(3, 5, 2), 0},
        {tamor_datagen::ConfigVersionReply(3, 5, 2, 1), -1},
        {"{\"result\":{\"error\":0},\"content\":{\"cver\":\"3\",\"rver\":5,\"ssd\":2}}", -1},
        {"{\"result\":{\"error\":0},\"content\":{\"cver\":3,\"rver\":5}}", -1},
        {"{\"result\":{},\"content\":{\"cver\":3,\"rver\":5,\"ssd\":2}}", -1},
        {"{\"content\":{\"cver\":3,\"rver\":5,\"ssd\":2}}", -1},
        {"{\"result\":{\"error\":0},\"content\":[3,5,2]}", -1},
        {"[]", -1},
        {"{\"result\":{\"error\":0},", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        // A new record for each case starts with zeros, so a value left by an earlier reply cannot
        // hide a wrong answer.
        CQVDCVersion v;
        // The local place is set to 1 to show that a reply changes the server side alone.
        v.local[_tamor_framework::QVDC_VER_STC] = 1;
        const int answer = v.ParseConfigVersionReply(reinterpret_cast<const unsigned char*>(c.reply.data()),
                                                     static_cast<unsigned>(c.reply.size()));
        EXPECT_EQ(answer, c.answer) << c.reply;
        EXPECT_EQ(v.server[_tamor_framework::QVDC_VER_STC], answer == 0 ? 3 : 0) << c.reply;
        EXPECT_EQ(v.server[_tamor_framework::QVDC_VER_STG], answer == 0 ? 5 : 0) << c.reply;
        EXPECT_EQ(v.server[_tamor_framework::QVDC_VER_STD], answer == 0 ? 2 : 0) << c.reply;
        EXPECT_EQ(v.local[_tamor_framework::QVDC_VER_STC], 1);
    }
    CQVDCVersion v;
    // A null pointer is refused even when the length is not 0.
    EXPECT_EQ(v.ParseConfigVersionReply(nullptr, 5), -1);

    // The reply's places survive a clear and a load, the others do not.
    const std::string reply = tamor_datagen::ConfigVersionReply(3, 5, 2);
    ASSERT_EQ(v.ParseConfigVersionReply(reinterpret_cast<const unsigned char*>(reply.data()),
                                        static_cast<unsigned>(reply.size())),
              0);
    // The local 4 differs from the server's 3, so the checks after Clear can tell the two records
    // apart.
    v.local[_tamor_framework::QVDC_VER_STC] = 4;
    v.local[_tamor_framework::QVDC_VER_MAPS] = 4;
    v.server[_tamor_framework::QVDC_VER_MAPS] = 4;
    v.Clear();
    EXPECT_EQ(v.local[_tamor_framework::QVDC_VER_STC], 4);
    EXPECT_EQ(v.server[_tamor_framework::QVDC_VER_STC], 3);
    EXPECT_EQ(v.local[_tamor_framework::QVDC_VER_MAPS], 0);
    EXPECT_EQ(v.server[_tamor_framework::QVDC_VER_MAPS], 0);
    WriteGbk("DVVersion.cfg", tamor_datagen::VersionText(1));
    ASSERT_EQ(v.Load(Folder()), 1);
    // The file holds 1 for "stg", but the server place keeps the reply's 5, while "maps" takes the
    // file's 1.
    EXPECT_EQ(v.server[_tamor_framework::QVDC_VER_STG], 5);
    EXPECT_EQ(v.server[_tamor_framework::QVDC_VER_MAPS], 1);
    EXPECT_EQ(v.GetBaseDataVersion(), 1);
}

TEST_F(Versions, Missions) {
    // The hosts are static state shared with other tests; they are kept here and restored at the
    // end.
    const CVString keepMap = CQVDBUrl::GetHost(CQVDBUrl::kMapHost);
    const CVString keepStreet = CQVDBUrl::GetHost(CQVDBUrl::kStreetHost);
    CQVDBUrl::SetHost(CQVDBUrl::kMapHost, CVString("m"));
    CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString("s"));
    CQVDCVersion v;
    CQVDBMission m;
    // The empty label list adds no parameter to the URL, while the filled background list gives
    // vBak=7.
    EXPECT_EQ(v.BuildDataVersionMission(m, CVString("131,132"), CVString("5,6"), CVString("7"), CVString("")), 1);
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(Utf8(m.fileName), "DVVersion");
    EXPECT_EQ(Utf8(m.url), "http://m/low/?qt=vVer&c=131,132&v=5,6&vBak=7&p=map");
    // The same mission object is used again, so each builder must overwrite the type and URL of
    // the one before.
    EXPECT_EQ(v.BuildConfigVersionMission(m), 1);
    EXPECT_EQ(m.type, 20);
    EXPECT_EQ(Utf8(m.url), "http://s/scape/?qt=ver");
    CQVDCStreetCfg street;
    street.dataVersion = 12;
    EXPECT_EQ(street.BuildMission(m), 1);
    EXPECT_EQ(m.type, 18);
    EXPECT_EQ(Utf8(m.fileName), "DVStreet");
    EXPECT_EQ(Utf8(m.url), "http://s/scape/?qt=vcfg&v=12");
    CQVDBUrl::SetHost(CQVDBUrl::kMapHost, keepMap);
    CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, keepStreet);
}

class Streets : public CatalogFolder {
protected:
    // The street file is UTF-8, so its text does not go through the GBK writer that the version
    // tests use.
    void Write(const std::string& name, const std::string& text) const { tamor_test::WriteFileText(Path(name), text); }
};

TEST_F(Streets, AreasAndTheirRectangles) {
    Write("DVStreet.cfg",
          "{\"fver\":9,\"dver\":4,\"cities\":[{\"i\":1,\"n\":\"北京\",\"bl\":0,\"bt\":100,\"br\":50,\"bb\":0},"
          "{\"i\":2,\"bl\":0,\"bt\":1,\"br\":1,\"bb\":0},{\"i\":3,\"n\":\"淺水\",\"bl\":50,\"bt\":100,\"br\":90,"
          "\"bb\":0}]}");
    CQVDCStreetCfg s;
    ASSERT_EQ(s.Load(Folder()), 1) << "no version check";
    EXPECT_EQ(s.fileVersion, 9);
    EXPECT_EQ(s.dataVersion, 4);
    ASSERT_EQ(s.records.GetSize(), 2) << "the area without a name is skipped";
    EXPECT_EQ(Utf8(s.records[1].name), "淺水");
    // Area 2 was skipped, so id 3 sits at index 1: the index in the list does not follow the id.
    EXPECT_EQ(s.FindById(3), &s.records[1]);
    EXPECT_EQ(s.FindById(2), nullptr);
    CVString name;
    // The length of 6 is in bytes: two characters of three UTF-8 bytes each.
    _tamor_vi::CVCMMap::Utf8ToString(name, reinterpret_cast<const unsigned char*>("北京"), 6);
    EXPECT_EQ(s.FindByName(name), &s.records[0]);
    EXPECT_EQ(s.FindByName(CVString("x")), nullptr);

    // level, rectangle, areas found
    const struct {
        int level;
        CVRect rect;
        int found;
    } cases[] = {
        {12, CVRect(10, 60, 20, 40), 1},   {12, CVRect(40, 60, 60, 40), 2},
        {2, CVRect(10, 60, 20, 40), 0},    {21, CVRect(10, 60, 20, 40), 0},
        {3, CVRect(10, 60, 20, 40), 1},    {12, CVRect(90, 60, 95, 40), 0},  // touching an edge only
        {12, CVRect(10, 110, 20, 100), 0},
    };
    // Area 1 spans x 0 to 50 and area 3 spans 50 to 90, both with y 0 to 100. A rectangle from x
    // 40 to 60 therefore finds both, while one starting at x 90, or with its bottom at y 100, only
    // touches an edge and finds none. Levels 2 and 21 lie just outside the accepted range.
    for (const auto& c : cases) {
        CQVDCStreetCfgRecordPtrArray out;
        EXPECT_EQ(s.GetRecordsInRect(c.level, &c.rect, out), c.found > 0) << c.level;
        EXPECT_EQ(out.GetSize(), c.found) << c.level;
        EXPECT_EQ(s.IsInStreetArea(c.level, &c.rect), c.found > 0) << c.level;
    }
    CQVDCStreetCfgRecordPtrArray out;
    EXPECT_FALSE(s.GetRecordsInRect(12, nullptr, out));
}

TEST_F(Streets, DamagedFilesAndDownloadedCopies) {
    CQVDCStreetCfg s;
    ASSERT_EQ(s.Load(Folder()), 1) << "no file: no areas";
    // The first three texts each lack one required member, the fourth is cut short and the last is
    // an array instead of an object.
    for (const char* bad : {"{\"dver\":1,\"cities\":[]}", "{\"fver\":1,\"cities\":[]}", "{\"fver\":1,\"dver\":1}",
                            "{\"fver\":1,\"dver\":1,\"cities\":[", "[]"}) {
        Write("DVStreet.cfg", bad);
        EXPECT_EQ(s.Load(Folder()), 0) << bad;
        EXPECT_EQ(s.records.GetSize(), 0);
        EXPECT_TRUE(Exists("DVStreet.cfg"));
    }
    // A single byte cannot be a configuration, so this file is deleted, unlike the longer ones
    // above.
    Write("DVStreet.cfg", "{");
    EXPECT_EQ(s.Load(Folder()), 0);
    EXPECT_FALSE(Exists("DVStreet.cfg"));

    EXPECT_EQ(s.UpdateFromService(), 1) << "no copy";
    // The quoted "1" is not a numeric version, so the copy is not installed.
    Write("DVStreet.cfg_svc", "{\"fver\":\"1\",\"dver\":1,\"cities\":[]}");
    EXPECT_EQ(s.UpdateFromService(), 0);
    EXPECT_TRUE(Exists("DVStreet.cfg_svc")) << "a copy without a numeric version stays";
    Write("DVStreet.cfg_svc", "x");
    EXPECT_EQ(s.UpdateFromService(), 0);
    EXPECT_FALSE(Exists("DVStreet.cfg_svc"));
    Write("DVStreet.cfg_svc",
          "{\"fver\":3,\"dver\":8,\"cities\":[{\"i\":1,\"n\":\"a\",\"bl\":0,\"bt\":1,\"br\":1,\"bb\":0}]}");
    // A good copy takes the place of the old file and is loaded at once, which is why the area and
    // data version 8 are there without another Load.
    EXPECT_EQ(s.UpdateFromService(), 1);
    EXPECT_FALSE(Exists("DVStreet.cfg_svc"));
    EXPECT_EQ(s.records.GetSize(), 1);
    EXPECT_EQ(s.dataVersion, 8);
}

}  // namespace
