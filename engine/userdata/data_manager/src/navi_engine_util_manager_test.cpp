/*
 * Tests of how the local data configuration is read and written, run against real files in a
 * temporary folder. Each fixture test builds JSON text with the helpers of the test namespace,
 * puts it on disk through ReadText, and checks either the records left in cfg or the text that
 * WriteDataCfg produces. The malformed cases all start from the one text Valid() returns and
 * change a single place in it, so a refusal can be put down to that change. The last tests cover
 * the single province file, the two forms of a file object, and the texts for result, status,
 * event and error codes.
 */
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviMem.h"
#include "engine/userdata/data_manager/src/navi_engine_data_test_files.h"
#include "testsupport/TempDir.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_data_manager {
namespace {

using test::ConfigText;
using test::FileObject;
using test::ProvinceObject;
using test::U;

// The fixture owns one configuration for the length of a test. Whatever a read allocated in cfg is
// released before the next read and again in TearDown, so a test that reads into cfg several times
// must go through ReadText or call FreeDataCfg itself.
class UtilManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded before the first path is made, because U() turns the folder's text into the
        // engine's string type and the tests also handle GBK names.
        _tamor_vi::CVCMMap::LoadCodePageTables();
        util.SetPath(U(dir.path() + "/"));
    }
    void TearDown() override { FreeDataCfg(&cfg); }

    std::string CfgPath() const { return dir.file("naviDataCfg.dat"); }
    // Replaces the file and then reads it. The old records are freed first because ReadDataCfg
    // only clears its output, which would drop the pointers to lists still allocated.
    int ReadText(const std::string& text) {
        tamor_test::WriteFileText(CfgPath(), text);
        FreeDataCfg(&cfg);
        return util.ReadDataCfg(&cfg);
    }

    tamor_test::TempDir dir;
    CNaviEngineUtilManager util;
    _NE_DM_DataCfg_t cfg{};
};

// One province of two base files (types 1 and 4) and nothing else.
std::string Valid() {
    // Both files carry status 2 and sizes that differ, 100 and 200, so a test can aim a
    // replacement at one of them by its "fs" text.
    return ConfigText(
        {ProvinceObject(1, "P", {FileObject(1, "a.dat", 100, "1", 2), FileObject(4, "m.dat", 200, "1", 2)})});
}

// Values differ between files and lists on purpose: the sizes 200, 30, 40 and 44 and the versions
// "9" and "10" show a record that was filled from the wrong object or list.
TEST_F(UtilManagerTest, ReadsTheKeysIntoTheRecords) {
    const std::string text = ConfigText(
        {ProvinceObject(0, "全国", {FileObject(0, "mesh.rp", 10, "1", 2)}),
         ProvinceObject(7, "P7", {FileObject(4, "m.dat", 200, "9", 1), FileObject(10, "sp_701.dat", 30, "9", 0)},
                        {FileObject(5, "inc.dat", 40, "9", 2)}, {FileObject(5, "inc.dat", 44, "10", 0)}, 230, 44)});
    // ASSERT rather than EXPECT, since the lines below index into provinces and the file lists,
    // which are null after a failed read.
    ASSERT_EQ(ReadText(text), NE_DM_Cfg_Complete) << _tamor_vi::VLastFailure().message;
    EXPECT_EQ(cfg.cfv, 1);
    EXPECT_STREQ(cfg.cv, "20230601");
    ASSERT_EQ(cfg.count, 2);
    // The second province is checked, so the reader must have moved past the first one and its
    // non-ASCII name.
    const _NE_DM_ProvinceInfo_t& p = cfg.provinces[1];
    EXPECT_EQ(p.id, 7);
    EXPECT_STREQ(p.name, "P7");
    EXPECT_EQ(p.baseSize, 230u);
    EXPECT_EQ(p.updateSize, 44u);
    EXPECT_EQ(p.poiCount, 7);
    EXPECT_STREQ(p.urlBase, "http://127.0.0.1/");
    EXPECT_STREQ(p.urlPaths[0], "b/");
    ASSERT_EQ(p.baseCount, 2);
    EXPECT_EQ(p.baseFiles[0].type, 4);
    EXPECT_STREQ(p.baseFiles[0].realName, "r_m.dat");
    EXPECT_EQ(p.baseFiles[0].unTotalSize, 200u);
    EXPECT_EQ(p.baseFiles[0].status, 1);
    EXPECT_STREQ(p.baseFiles[1].dataVersion, "9");
    ASSERT_EQ(p.incrementCount, 1);
    EXPECT_STREQ(p.incrementFiles[0].fileName, "inc.dat");
    ASSERT_EQ(p.updateCount, 1);
    EXPECT_STREQ(p.updateFiles[0].dataVersion, "10");
    // The GBK bytes of the name as they were in the file.
    const std::string gbk = "\xC8\xAB\xB9\xFA";  // 全国
    // The name goes into the JSON as raw GBK bytes, without conversion, and the comparison as
    // std::string covers each byte up to the terminator.
    tamor_test::WriteFileText(CfgPath(), ConfigText({ProvinceObject(0, gbk, {})}));
    FreeDataCfg(&cfg);
    ASSERT_EQ(util.ReadDataCfg(&cfg), NE_DM_Cfg_Complete);
    EXPECT_EQ(std::string(cfg.provinces[0].name), gbk);
}

// The writer's form: no spaces, keys in their order, "t" quoted, "rn" only
// for type 4, every count and "u5" written, "fc" after "il"; names with a
// quote, a backslash and a GBK character whose second byte is a backslash
// come back as they were.
TEST_F(UtilManagerTest, RoundTripKeepsFormAndEveryText) {
    const std::string name = "A\"B\\C\x81\x5C\xC8\xAB";  // quote, backslash, a GBK pair ending in 0x5C, 全
    ASSERT_EQ(ReadText(Valid()), NE_DM_Cfg_Complete);
    // The name is set in the record and not in the source text, so this first tests the writer's
    // escaping and only then the reader. Its 9 bytes and the terminator fit the field, which
    // refuses 80.
    std::strcpy(cfg.provinces[0].name, name.c_str());
    // The largest 32-bit value must come out as 4294967295; a writer that went through a signed
    // int would print -1.
    cfg.provinces[0].baseFiles[0].unTotalSize = 0xFFFFFFFFu;  // an unknown size
    ASSERT_EQ(util.WriteDataCfg(&cfg), 1) << _tamor_vi::VLastFailure().message;
    const std::string written = tamor_test::ReadFileText(CfgPath());
    EXPECT_EQ(written.find(' '), std::string::npos);
    EXPECT_EQ(written.find('\n'), std::string::npos);
    // rfind with position 0 can match only at the start, so this checks a prefix and not merely
    // that the keys occur somewhere.
    EXPECT_EQ(written.rfind("{\"cfv\":1,\"cv\":\"20230601\",\"cn\":1,\"cl\":[{\"id\":1,\"na\":", 0), 0u) << written;
    EXPECT_NE(written.find("\"bs\":0,\"ic\":0,\"is\":0,\"pv\":\"1\",\"pn\":7,\"u0\":"), std::string::npos) << written;
    EXPECT_NE(
        written.find("\"u4\":\"\",\"u5\":\"\",\"bl\":[{\"t\":\"1\",\"fn\":\"a.dat\",\"sn\":\"a.dat\",\"dv\":\"1\","
                     "\"m\":\"0123456789abcdef0123456789abcdef\",\"fs\":4294967295,\"s\":2,\"nu\":0},"
                     "{\"t\":\"4\",\"fn\":\"m.dat\",\"rn\":\"r_m.dat\",\"sn\":\"m.dat\""),
        std::string::npos)
        << written;
    // The closing part also shows that empty lists are written as "[]" and not left out, which the
    // reader needs for "bl" in any case.
    EXPECT_NE(written.find("],\"il\":[],\"fc\":0,\"fl\":[]}]}"), std::string::npos) << written;

    _NE_DM_DataCfg_t back{};
    ASSERT_EQ(util.ReadDataCfg(&back), NE_DM_Cfg_Complete) << _tamor_vi::VLastFailure().message;
    EXPECT_EQ(std::string(back.provinces[0].name), name);
    EXPECT_EQ(back.provinces[0].baseFiles[0].unTotalSize, 0xFFFFFFFFu);
    // Writing what was read back must give the same bytes. This catches a difference in fields
    // that the checks above do not name.
    EXPECT_EQ(CNaviEngineUtilManager::DataCfgText(back), written);
    FreeDataCfg(&back);
}

// For each case a single replacement makes the valid text wrong, and the read must then give
// Malformed, a reason, and no records at all, even where the first file of the list was still
// good.
TEST_F(UtilManagerTest, MalformedConfigurationsAreRefusedWhole) {
    const std::string base = Valid();
    // A third file for the first case: "bc" stays 2 while the list grows to three entries.
    const std::string third = "," + FileObject(1, "c.dat", 5, "1", 0);
    // 80 bytes fill the name field and leave no room for the terminator. The cases of 16, 33 and
    // 128 bytes below test the same limit on other fields.
    const std::string longName(80, 'n');
    // what | text replaced in the valid configuration | by
    const struct {
        const char* what;
        std::string from, to;
    } cases[] = {
        {"\"bc\" 2 with three files", "\"fs\":200,\"s\":2,\"nu\":0}", "\"fs\":200,\"s\":2,\"nu\":0}" + third},
        {"type 4 without \"rn\"", "\"rn\":\"r_m.dat\",", ""},
        {"\"t\" as a number", "\"t\":\"1\"", "\"t\":1"},
        {"\"t\" not decimal", "\"t\":\"1\"", "\"t\":\"x1\""},
        {"a name of 80 bytes", "\"na\":\"P\"", "\"na\":\"" + longName + "\""},
        {"a version of 16 bytes", "\"pv\":\"1\"", "\"pv\":\"1234567890123456\""},
        {"a data set version of 16 bytes", "\"cv\":\"20230601\"", "\"cv\":\"2023060120230601\""},
        {"an MD5 of 33 bytes", "\"m\":\"0123456789abcdef0123456789abcdef\"",
         "\"m\":\"0123456789abcdef0123456789abcdef0\""},
        {"a URL part of 128 bytes", "\"ub\":\"b/\"", "\"ub\":\"" + std::string(128, 'u') + "\""},
        {"\"fn\" with a folder", "\"fn\":\"a.dat\"", "\"fn\":\"x/a.dat\""},
        {"\"fn\" leaving its folder", "\"fn\":\"a.dat\"", "\"fn\":\"..\""},
        {"\"fn\" with a backslash", "\"fn\":\"a.dat\"", "\"fn\":\"x\\\\a.dat\""},
        {"\"fn\" empty", "\"fn\":\"a.dat\"", "\"fn\":\"\""},
        {"\"rn\" leaving its folder", "\"rn\":\"r_m.dat\"", "\"rn\":\"../r_m.dat\""},
        {"\"sn\" absolute", "\"sn\":\"a.dat\"", "\"sn\":\"/etc/a.dat\""},
        {"\"fs\" as a text", "\"fs\":100", "\"fs\":\"100\""},
        {"\"fs\" beyond 32 bits", "\"fs\":100", "\"fs\":1e12"},
        {"\"pv\" missing", "\"pv\":\"1\",", ""},
        {"\"bl\" missing", "\"bl\":", "\"xx\":"},
        {"\"cn\" 2 with one province", "\"cn\":1", "\"cn\":2"},
        {"\"ic\" 3 with an empty \"il\"", "\"ic\":0", "\"ic\":3"},
        {"no JSON", "]}]}", "]}]"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so the changes do not add up.
        std::string text = base;
        // Only the first match is replaced, so "\"t\":\"1\"" changes the first file alone. The
        // check that follows stops a case from passing unnoticed when the helpers' text no longer
        // contains the pattern.
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.from.size(), c.to);
        // Without this, the message of the preceding case would satisfy the check that a reason
        // was given.
        _tamor_vi::VClearLastFailure();
        EXPECT_EQ(ReadText(text), NE_DM_Cfg_Malformed) << c.what;
        EXPECT_STRNE(_tamor_vi::VLastFailure().message, "") << c.what;
        // A refused file must leave neither a count nor a list, so that a caller looping over
        // count finds nothing to visit.
        EXPECT_EQ(cfg.count, 0) << c.what;
        EXPECT_EQ(cfg.provinces, nullptr) << c.what;
    }
}

// What may be absent and what it then reads as. The province is written out by hand because the
// helper's objects carry the keys that have to be missing here: "bs", "is", "u5", and "s" and "dv"
// in the file.
TEST_F(UtilManagerTest, OptionalListsAndDefaults) {
    // "ic" 4 without "il": no increment list; "fl" with "fc" 0: no update
    // list; a file without "dv": "1000", written back; a type-5 file
    // without "rn" is fine and is written without one.
    const std::string p =
        "{\"id\":3,\"na\":\"P\",\"bc\":1,\"ic\":4,\"pv\":\"1\",\"u0\":\"\",\"ub\":\"\",\"u1\":\"\","
        "\"u2\":\"\",\"u3\":\"\",\"u4\":\"\",\"bl\":[{\"t\":\"5\",\"fn\":\"f.dat\",\"sn\":\"f.dat\","
        "\"m\":\"x\",\"fs\":9}],\"fc\":0,\"fl\":[" +
        FileObject(1, "u.dat", 3, "2", 0) + "]}";
    ASSERT_EQ(ReadText(ConfigText({p})), NE_DM_Cfg_Complete) << _tamor_vi::VLastFailure().message;
    const _NE_DM_ProvinceInfo_t& r = cfg.provinces[0];
    // The count in the record follows the list and not the key: "ic" says 4, but with no "il" the
    // record holds 0, and 0 is what gets written back.
    EXPECT_EQ(r.incrementCount, 0);
    EXPECT_EQ(r.incrementFiles, nullptr);
    EXPECT_EQ(r.updateCount, 0);
    EXPECT_EQ(r.updateFiles, nullptr);
    EXPECT_EQ(r.baseSize, 0u);  // "bs" missing reads as 0
    EXPECT_STREQ(r.urlPaths[5], "");
    EXPECT_STREQ(r.baseFiles[0].dataVersion, "1000");
    EXPECT_EQ(r.baseFiles[0].status, 0);
    // The written text must show the defaults as real values, so a second read no longer depends
    // on them.
    ASSERT_EQ(util.WriteDataCfg(&cfg), 1);
    const std::string written = tamor_test::ReadFileText(CfgPath());
    EXPECT_NE(written.find("{\"t\":\"5\",\"fn\":\"f.dat\",\"sn\":\"f.dat\",\"dv\":\"1000\","), std::string::npos)
        << written;
    EXPECT_NE(written.find("\"ic\":0"), std::string::npos);
}

TEST_F(UtilManagerTest, MissingFileAndUnwritablePlace) {
    // No file has been written yet in this test, so Missing must be told apart from Malformed, and
    // the failure must name the file.
    EXPECT_EQ(util.ReadDataCfg(&cfg), NE_DM_Cfg_Missing);
    EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find("naviDataCfg.dat"), std::string::npos);
    // A folder where the file should be: nothing is written, the reason is kept.
    ASSERT_EQ(ReadText(Valid()), NE_DM_Cfg_Complete);
    std::filesystem::remove(CfgPath());
    // A folder of the same name cannot be replaced by a file, which makes the last step of the
    // write fail on purpose.
    std::filesystem::create_directory(CfgPath());
    _tamor_vi::VClearLastFailure();
    EXPECT_EQ(util.WriteDataCfg(&cfg), 0);
    EXPECT_STRNE(_tamor_vi::VLastFailure().message, "");
    EXPECT_TRUE(std::filesystem::is_directory(CfgPath()));
}

TEST_F(UtilManagerTest, ProvinceFileAndReplyForm) {
    // A side-loaded province file is one province object.
    const std::string path = dir.file("navi/4/4.cfg");
    std::filesystem::create_directories(dir.file("navi/4"));
    tamor_test::WriteFileText(path, ProvinceObject(4, "P4", {FileObject(2, "x.dat", 5, "3", 0)}));
    _NE_DM_ProvinceInfo_t p{};
    ASSERT_EQ(util.ReadProvinceFile(U(path), &p), NE_DM_Cfg_Complete);
    EXPECT_EQ(p.id, 4);
    EXPECT_EQ(p.baseCount, 1);
    FreeProvinceFiles(&p);
    // A path without a file gives Missing here too.
    EXPECT_EQ(util.ReadProvinceFile(U(dir.file("navi/5/5.cfg")), &p), NE_DM_Cfg_Missing);
    EXPECT_EQ(util.ParseProvinceInfo(nullptr, &p), NE_DM_Cfg_Malformed);

    // In the service's replies "t" is a number and "dv" is required.
    auto parse = [](const std::string& text, NE_DM_FileForm form) {
        cJSON* j = cJSON_Parse(text.c_str());
        _NE_DM_FileInfo_t f;
        const int r = CNaviEngineUtilManager::ParseFileInfo(j, form, "reply", &f);
        cJSON_Delete(j);
        return r;
    };
    const std::string reply = "{\"t\":4,\"fn\":\"a\",\"rn\":\"b\",\"sn\":\"c\",\"dv\":\"1\",\"m\":\"d\",\"fs\":1}";
    EXPECT_EQ(parse(reply, NE_DM_FileForm_Reply), 1);
    // The same text is refused in the other form because its "t" is a number and not a quoted one.
    EXPECT_EQ(parse(reply, NE_DM_FileForm_Config), 0);
    // Complete except for "dv", which the configuration form would fill with "1000".
    EXPECT_EQ(parse("{\"t\":1,\"fn\":\"a\",\"sn\":\"c\",\"m\":\"d\",\"fs\":1}", NE_DM_FileForm_Reply), 0);
    // A reply's type must be one the configuration can be read back with:
    // nine digits at most, as the configuration writes it.
    for (const auto& [t, taken] : std::vector<std::pair<std::string, bool>>{{"999999999", true},
                                                                            {"-999999999", true},
                                                                            {"1000000000", false},
                                                                            {"20000000000", false},
                                                                            {"-1e12", false}}) {
        std::string text = reply;
        // The first '4' in the text is the value of "t", so this swaps the type and leaves the
        // other keys alone.
        text.replace(text.find('4'), 1, t);
        cJSON* j = cJSON_Parse(text.c_str());
        _NE_DM_FileInfo_t f;
        ASSERT_EQ(CNaviEngineUtilManager::ParseFileInfo(j, NE_DM_FileForm_Reply, "reply", &f), taken ? 1 : 0) << t;
        cJSON_Delete(j);
        // f is filled only when the object was accepted.
        if (!taken) continue;
        // Written and read again as the configuration stores it.
        _NE_DM_FileInfo_t again;
        // The helper quotes "t", as the configuration does, so a type accepted from a reply is
        // shown to survive storage with its value and sign.
        cJSON* written = cJSON_Parse(FileObject(f.type, "a", 1, "1", 0).c_str());
        EXPECT_EQ(CNaviEngineUtilManager::ParseFileInfo(written, NE_DM_FileForm_Config, "config", &again), 1) << t;
        EXPECT_EQ(again.type, f.type);
        cJSON_Delete(written);
    }
}

// Guards against a code added without a text. The loops run over whole ranges, so a gap between
// the first and last error code would also be reported.
TEST(DataManagerTexts, EveryCodeHasItsText) {
    for (int r : {NE_Ret_DataManager_Success, NE_Ret_DataManager_Fail})
        EXPECT_STRNE(DataManagerResultText(r), "unknown result") << r;
    // 0 is neither success nor failure in this set of results, so it has to fall through to the
    // unknown text.
    EXPECT_STREQ(DataManagerResultText(0), "unknown result");
    for (int r : {NE_DM_Cfg_Missing, NE_DM_Cfg_Malformed, NE_DM_Cfg_Complete})
        EXPECT_STRNE(DataCfgReadResultText(r), "unknown result") << r;
    for (int s : {NE_DM_Status_None, NE_DM_Status_Partial, NE_DM_Status_Complete})
        EXPECT_STRNE(DataStatusText(s), "unknown status") << s;
    // Of the codes 0 to 20 only 4 has no event, and the comparison demands exactly that: a text
    // for 4 fails as much as a missing text for another code.
    for (int code = 0; code <= 20; ++code)
        EXPECT_EQ(std::string(NotifyTypeText(code)) == "unknown event", code == 4) << code;
    for (int e = NE_DM_Error_Network; e <= NE_DM_Error_Reader; ++e)
        EXPECT_STRNE(DownloadErrorText(e), "unknown error") << e;
}

}  // namespace
}  // namespace navi_engine_data_manager
