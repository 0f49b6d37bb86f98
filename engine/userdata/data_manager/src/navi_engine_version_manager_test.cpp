/*
 * Runs the version manager and its path builder against real files in a temporary directory. A
 * typical test writes data files with chosen header versions and lengths, parses a configuration
 * text that describes them, lets the manager compare the two, and then inspects both the records
 * and what is left on disk. The fixture carries that path: Load turns text into records, and Check
 * adds the comparison with the disk. Files must therefore be written before Check is called. The
 * last two tests need no fixture, since they only compute paths and density classes.
 */
#include "engine/userdata/data_manager/src/navi_engine_version_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_test_files.h"
#include "testsupport/TempDir.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_data_manager {
namespace {

using test::ConfigText;
using test::FileObject;
using test::MapHeader;
using test::ProvinceObject;
using test::SearchHeader;
using test::TableHeader;
using test::U;
using test::WriteDataFile;

namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so no files or records pass from one test to the next.
// Member order matters: vm is handed a pointer to util, so util is declared first and outlives it,
// and dir is destroyed last.
class VersionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        util.SetPath(U(root()));
        // The manager gets the root without a trailing slash while util gets it with one; both
        // must lead to the same folder. A failed assertion here keeps the test body from running.
        ASSERT_EQ(vm.Init(U(dir.path()), 1, &util), NE_Ret_DataManager_Success);
    }
    // The records behind cfg are released here because the struct is plain data that Load fills.
    // gtest calls this after a failed assertion too.
    void TearDown() override { FreeDataCfg(&cfg); }

    std::string root() const { return dir.path() + "/"; }
    // Holds only for files kept in a province's own folder. Map packages live under vmp/h/, so the
    // tests that need them spell that path out.
    std::string Province(int id, const std::string& name) const {
        return root() + "navi/" + std::to_string(id) + "/" + name;
    }
    // The configuration from its text, checked against the files.
    _NE_DM_ProvinceInfo_t& Load(const std::string& province) {
        // Some tests load twice, so the earlier records go first. A reference returned by a
        // previous Load or Check must not be used after this.
        FreeDataCfg(&cfg);
        const std::string text = ConfigText({province});
        // EXPECT is needed here because gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_EQ(CNaviEngineUtilManager::ParseDataCfgText(text.data(), text.size(), "test", &cfg), NE_DM_Cfg_Complete)
            << _tamor_vi::VLastFailure().message;
        return cfg.provinces[0];
    }
    _NE_DM_ProvinceInfo_t& Check(const std::string& province) {
        _NE_DM_ProvinceInfo_t& p = Load(province);
        // Starting from -1, a status that no file set produces, shows that the call really wrote
        // its result when it is compared with the record.
        int status = -1;
        EXPECT_EQ(vm.CheckProvinceFolderStatus(&p, &status), 1);
        EXPECT_EQ(status, p.status);
        return p;
    }

    // The old files of UpdatedProvince on disk, and the update's "_tmp"
    // files of the sizes given (0: none).
    void WriteUpdatedProvince(std::size_t aTemp, std::size_t cTemp) {
        // The old files carry data version "1" and the downloads "2", so a header tells which
        // generation a file belongs to. Against UpdatedProvince, 120 and 80 bytes are whole
        // downloads; 30 bytes for c.dat is a partial one. b.dat gets no download because the
        // update leaves it alone.
        WriteDataFile(Province(2, "a.dat"), 100, SearchHeader("2.1.0", "1"));
        WriteDataFile(Province(2, "b.dat"), 50, SearchHeader("2.1.0", "1"));
        if (aTemp) WriteDataFile(Province(2, "a.dat_tmp"), aTemp, SearchHeader("2.1.0", "2"));
        if (cTemp) WriteDataFile(Province(2, "c.dat_tmp"), cTemp, SearchHeader("2.1.0", "2"));
    }

    tamor_test::TempDir dir;
    CNaviEngineUtilManager util;
    CNaviEngineVersionManager vm;
    // Zeroed at the start because FreeDataCfg runs on it before the first parse.
    _NE_DM_DataCfg_t cfg{};
};

TEST_F(VersionManagerTest, HeaderVersionsPerType) {
    // type | header fields | file bytes | record "dv" | record "fs" | format ok | data ok | complete
    const struct {
        int type;
        std::vector<test::Field> header;
        std::size_t bytes;
        const char* dv;
        uint32_t fs;
        int formatOk, dataOk;
        bool complete;
    } cases[] = {
        {1, SearchHeader("2.1.0", "7"), 200, "7", 200, 1, 1, true},
        {1, SearchHeader("2.0.0", "7"), 200, "7", 200, 0, 1, false},
        {1, SearchHeader("2.1.0", "8"), 200, "7", 200, 1, 0, false},
        {1, SearchHeader("2.1.0", "7"), 200, "7", 201, 1, 1, false},
        {12, SearchHeader("2.1.0", "7"), 200, "7", 200, 1, 1, true},
        {10, SearchHeader("2.0.0", "7"), 200, "7", 200, 1, 1, true},
        {10, SearchHeader("2.1.0", "7"), 200, "7", 200, 0, 1, false},
        {4, MapHeader(1000, 20230601), 300, "20230601", 300, 1, 1, true},
        {4, MapHeader(2000, 20230601), 300, "20230601", 300, 0, 1, false},
        {4, MapHeader(1000, 20230602), 300, "20230601", 300, 1, 0, false},
        {8, MapHeader(1000, 5), 300, "5", 300, 1, 1, true},
        {3, TableHeader("7"), 100, "7", 100, 1, 1, true},
        {7, TableHeader("8"), 100, "7", 100, 1, 0, false},
        {0, {}, 100, "7", 100, 1, 1, true},
        {9, {}, 100, "7", 100, 1, 1, true},
        {1, {}, 40, "7", 40, 1, 1, true},  // shorter than 64 bytes: no header, the size decides
    };
    int n = 0;
    for (const auto& c : cases) {
        // n is advanced here, so failure messages count cases from 1 while the file names count
        // from f0.
        const std::string path = dir.file("f" + std::to_string(n++));
        WriteDataFile(path, c.bytes, c.header);
        _NE_DM_FileInfo_t rec{};
        rec.type = c.type;
        std::snprintf(rec.dataVersion, sizeof rec.dataVersion, "%s", c.dv);
        rec.unTotalSize = c.fs;
        // Neither flag may keep its -1, as every row expects 0 or 1.
        int formatOk = -1, dataOk = -1;
        uint32_t size = 0;
        EXPECT_EQ(vm.CheckVersionAndSizeConsist(U(path), &rec, &formatOk, &dataOk, &size), 1);
        EXPECT_EQ(formatOk, c.formatOk) << "type " << c.type << " case " << n;
        EXPECT_EQ(dataOk, c.dataOk) << "type " << c.type << " case " << n;
        // The size reported is the length on disk, not the one in the record: the row with "fs"
        // 201 still yields 200.
        EXPECT_EQ(size, c.bytes);
        // Completeness adds the size to the two version flags. The row with 200 bytes against a
        // record of 201 has both flags set and is still incomplete.
        EXPECT_EQ(vm.IsFileComplete(U(path), &rec, &size), c.complete) << "type " << c.type << " case " << n;
    }
    _NE_DM_FileInfo_t rec{};
    // Type 0 passes without any header in the table above, so the failure below can only come from
    // the file being absent.
    rec.type = 0;
    int formatOk = -1, dataOk = -1;
    uint32_t size = 9;
    EXPECT_EQ(vm.CheckVersionAndSizeConsist(U(dir.file("missing")), &rec, &formatOk, &dataOk, &size), 0);
    EXPECT_EQ(formatOk + dataOk, 0);
    EXPECT_EQ(vm.GetFileSize(U(dir.file("missing"))), 0u);
    EXPECT_EQ(vm.GetFileSize(U(dir.file("f0"))), 200u);
}

TEST_F(VersionManagerTest, StatusOfEachFileFromWhatIsOnDisk) {
    // a.dat complete, b.dat partly downloaded, c.dat (said complete) gone,
    // d.dat never begun.
    WriteDataFile(Province(3, "a.dat"), 100, SearchHeader("2.1.0", "1"));
    // An unfinished download lies under the "_tmp" name, so b.dat is found at 70 of its 200 bytes
    // although nothing exists under its final name.
    WriteDataFile(Province(3, "b.dat_tmp"), 70, SearchHeader("2.1.0", "1"));
    _NE_DM_ProvinceInfo_t& p =
        Check(ProvinceObject(3, "P",
                             {FileObject(1, "a.dat", 100, "1", 2), FileObject(1, "b.dat", 200, "1", 1),
                              FileObject(1, "c.dat", 300, "1", 2), FileObject(1, "d.dat", 400, "1", 0)},
                             {}, {}, 1000));
    EXPECT_EQ(p.baseFiles[0].status, NE_DM_Status_Complete);
    EXPECT_EQ(p.baseFiles[1].status, NE_DM_Status_Partial);
    EXPECT_EQ(p.baseFiles[1].downloadSize, 70u);
    // A file recorded complete but gone drops to partial with zero bytes, not to none; d.dat,
    // recorded as never begun, stays at none.
    EXPECT_EQ(p.baseFiles[2].status, NE_DM_Status_Partial);
    EXPECT_EQ(p.baseFiles[2].downloadSize, 0u);
    EXPECT_EQ(p.baseFiles[3].status, NE_DM_Status_None);
    EXPECT_EQ(p.status, NE_DM_Status_Partial);
    // Absent data only means more to download. The flag falls when a file that is present
    // contradicts its record.
    EXPECT_EQ(p.consistent, 1);
    // 100 for a.dat plus 70 for b.dat; the other two add nothing.
    EXPECT_EQ(p.baseDownloaded, 170u);
}

TEST_F(VersionManagerTest, PartialFileLargerThanItsRecordMakesTheProvinceInconsistent) {
    // 150 bytes can't be a beginning of a 100-byte file, so resuming this download would make no
    // sense.
    WriteDataFile(Province(4, "a.dat_tmp"), 150, SearchHeader("2.1.0", "1"));
    WriteDataFile(Province(5, "a.dat"), 100, SearchHeader("2.1.0", "0"));  // a wrong data version
    WriteDataFile(Province(5, "b.dat"), 100, SearchHeader("2.1.0", "1"));
    // Load returns just the first province, so this test parses its three provinces itself and has
    // to free the old records as Load does.
    FreeDataCfg(&cfg);
    const std::string text =
        ConfigText({ProvinceObject(4, "P4", {FileObject(1, "a.dat", 100, "1", 1)}),
                    ProvinceObject(5, "P5", {FileObject(1, "a.dat", 100, "1", 2), FileObject(1, "b.dat", 100, "1", 2)}),
                    ProvinceObject(6, "P6", {})});
    ASSERT_EQ(CNaviEngineUtilManager::ParseDataCfgText(text.data(), text.size(), "test", &cfg), NE_DM_Cfg_Complete);
    EXPECT_EQ(vm.ScanDataFilesToRefreshInfo(&cfg), 2);
    EXPECT_EQ(cfg.provinces[0].consistent, 0);
    EXPECT_EQ(cfg.provinces[1].consistent, 0);
    // A province without files has nothing that could contradict its records.
    EXPECT_EQ(cfg.provinces[2].consistent, 1);
    // Every file of an untrusted province is still looked at.
    EXPECT_EQ(cfg.provinces[1].baseFiles[1].downloadSize, 100u);
    int ids[4];
    // Goes in as the capacity of ids and comes back as the number written, so it has to be set
    // again before each call.
    unsigned count = 4;
    EXPECT_EQ(vm.GetInconsistDistrictList(&cfg, ids, &count), 2);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], 5);
    // With room for one id the second is left out, and the call still reports success.
    count = 1;
    EXPECT_EQ(vm.GetInconsistDistrictList(&cfg, ids, &count), 2);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(vm.GetInconsistDistrictList(&cfg, nullptr, &count), 0);
}

TEST_F(VersionManagerTest, FileNotWholeUnderItsNameIsReplacedByAWholeDownload) {
    // a.dat cut short under its own name (as a failed download once left
    // it), its record counting it complete; b.dat whole.
    const std::string province =
        ProvinceObject(3, "P", {FileObject(1, "a.dat", 100, "1", 2), FileObject(1, "b.dat", 100, "1", 2)}, {}, {}, 200);
    // At 40 bytes the file is under the 64 a header needs, so its versions count as fine; only the
    // size, 40 against 100, gives it away.
    WriteDataFile(Province(3, "a.dat"), 40, {});
    WriteDataFile(Province(3, "b.dat"), 100, SearchHeader("2.1.0", "1"));
    EXPECT_EQ(Check(province).consistent, 0);
    // The check reports the short file but leaves it where it is.
    EXPECT_EQ(fs::file_size(Province(3, "a.dat")), 40u);

    // Fetched again whole beside it: consistent, and put in its place.
    WriteDataFile(Province(3, "a.dat_tmp"), 100, SearchHeader("2.1.0", "1"));
    // The same text is parsed again, so the record starts at complete as before and only the new
    // "_tmp" file can change the outcome.
    _NE_DM_ProvinceInfo_t& p = Check(province);
    EXPECT_EQ(p.baseFiles[0].status, NE_DM_Status_Complete);
    EXPECT_EQ(p.status, NE_DM_Status_Complete);
    EXPECT_EQ(p.consistent, 1);
    // The length proves the swap: the province is now consistent, complete and without a pending
    // update, so the check renamed the download over the 40-byte file.
    EXPECT_EQ(fs::file_size(Province(3, "a.dat")), 100u);
    EXPECT_FALSE(fs::exists(Province(3, "a.dat_tmp")));
}

// The update replaces a.dat and adds c.dat; both are downloaded as "_tmp"
// files beside the old data.
std::string UpdatedProvince(int cStatus) {
    // The totals follow from the lists: 100 + 50 = 150 for the base files and 120 + 80 = 200 for
    // the update. a.dat stands in both lists under one name, which makes it a replacement; c.dat
    // is only in the update, which makes it an addition.
    return ProvinceObject(2, "P", {FileObject(1, "a.dat", 100, "1", 2), FileObject(2, "b.dat", 50, "1", 2)}, {},
                          {FileObject(1, "a.dat", 120, "2", 0), FileObject(2, "c.dat", 80, "2", cStatus)}, 150, 200);
}

TEST_F(VersionManagerTest, FullyDownloadedUpdateIsMergedAndPutInPlace) {
    WriteUpdatedProvince(120, 80);
    _NE_DM_ProvinceInfo_t& p = Check(UpdatedProvince(0));
    // Both downloads are whole, so the check empties the update list. Its records move by name:
    // a.dat overwrites its base record, while c.dat, which has none, goes to the increment list.
    EXPECT_EQ(p.updateCount, 0);
    EXPECT_EQ(p.updateFiles, nullptr);
    EXPECT_EQ(p.hasUpdate, 0);
    EXPECT_EQ(p.status, NE_DM_Status_Complete);
    EXPECT_EQ(p.consistent, 1);
    EXPECT_EQ(p.updateSize, 0u);
    ASSERT_EQ(p.baseCount, 2);
    EXPECT_STREQ(p.baseFiles[0].dataVersion, "2");
    EXPECT_EQ(p.baseFiles[0].unTotalSize, 120u);
    // The new a.dat with 120 plus the unchanged b.dat with 50.
    EXPECT_EQ(p.baseSize, 170u);
    ASSERT_EQ(p.incrementCount, 1);
    EXPECT_STREQ(p.incrementFiles[0].fileName, "c.dat");
    EXPECT_EQ(p.incrementSize, 80u);
    // The new files took the old ones' places.
    EXPECT_EQ(fs::file_size(Province(2, "a.dat")), 120u);
    EXPECT_EQ(fs::file_size(Province(2, "c.dat")), 80u);
    EXPECT_FALSE(fs::exists(Province(2, "a.dat_tmp")));
    EXPECT_FALSE(fs::exists(Province(2, "c.dat_tmp")));
}

TEST_F(VersionManagerTest, PendingUpdateKeepsTheOldFilesInPlace) {
    // a.dat's download is whole, c.dat's stops at 30 of 80 bytes.
    WriteUpdatedProvince(120, 30);
    _NE_DM_ProvinceInfo_t& p = Check(UpdatedProvince(0));
    ASSERT_EQ(p.updateCount, 2);
    EXPECT_EQ(p.updateFiles[0].status, NE_DM_Status_Complete);
    EXPECT_EQ(p.updateFiles[1].status, NE_DM_Status_Partial);
    EXPECT_EQ(p.hasUpdate, 1);
    // The old files are all there, so the province stays complete and usable while the update is
    // under way.
    EXPECT_EQ(p.status, NE_DM_Status_Complete);
    // 120 of a.dat plus 30 of c.dat.
    EXPECT_EQ(p.updateDownloaded, 150u);
    // Success here means there was nothing to do: a pending update holds back every rename, even
    // that of the finished a.dat, so old and new files are never mixed.
    EXPECT_EQ(vm.RenameProvinceData(&p), 1);
    EXPECT_EQ(fs::file_size(Province(2, "a.dat")), 100u);
    EXPECT_TRUE(fs::exists(Province(2, "a.dat_tmp")));
    EXPECT_FALSE(fs::exists(Province(2, "c.dat")));
}

TEST_F(VersionManagerTest, UpdateNotBegunMarksTheFilesItReplaces) {
    WriteUpdatedProvince(0, 0);
    _NE_DM_ProvinceInfo_t& p = Check(UpdatedProvince(0));
    // Set because the update list names a.dat; b.dat is not in it.
    EXPECT_EQ(p.baseFiles[0].needUpdate, 1);
    EXPECT_EQ(p.baseFiles[1].needUpdate, 0);
    EXPECT_EQ(p.hasUpdate, 1);
    EXPECT_EQ(p.updateDownloaded, 0u);
    EXPECT_EQ(p.baseDownloaded, 150u);
}

TEST_F(VersionManagerTest, SideLoadedProvinceFileIsAppliedAndDeleted) {
    WriteDataFile(Province(6, "a.dat"), 100, SearchHeader("2.1.0", "1"));
    // Has to go once the whole a.dat is found under its final name.
    WriteDataFile(Province(6, "a.dat_tmp"), 10, SearchHeader("2.1.0", "1"));  // an older partial download
    WriteDataFile(root() + "vmp/h/m.dat", 300, MapHeader(1000, 1));
    WriteDataFile(root() + "vmp/h/r_m.dat", 300, MapHeader(1000, 0));  // installed, older
    const std::string cfgFile = Province(6, "6.cfg");
    tamor_test::WriteFileText(
        cfgFile, ProvinceObject(6, "P6-new", {FileObject(1, "a.dat", 100, "1", 0), FileObject(4, "m.dat", 300, "1", 0)},
                                {}, {}, 400));
    // The loaded record has no files and another name, so everything expected below must come from
    // 6.cfg.
    _NE_DM_ProvinceInfo_t& p = Check(ProvinceObject(6, "P6", {}));
    EXPECT_FALSE(fs::exists(cfgFile));
    EXPECT_STREQ(p.name, "P6-new");
    EXPECT_EQ(p.baseSize, 400u);
    ASSERT_EQ(p.baseCount, 2);
    // The side-loaded record said 0; the matching m.dat on disk raised it to complete.
    EXPECT_EQ(p.baseFiles[1].status, NE_DM_Status_Complete);
    EXPECT_EQ(p.status, NE_DM_Status_Complete);
    EXPECT_EQ(p.consistent, 1);
    EXPECT_EQ(p.baseDownloaded, 400u);
    EXPECT_FALSE(fs::exists(Province(6, "a.dat_tmp")));
    EXPECT_FALSE(fs::exists(root() + "vmp/h/r_m.dat"));  // the map engine installs the new one
}

TEST_F(VersionManagerTest, InstalledMapPackageStandsForItsDownload) {
    WriteDataFile(root() + "vmp/h/r_m.dat", 300, MapHeader(1000, 1));
    WriteDataFile(root() + "vmp/h/m.dat", 120, MapHeader(1000, 1));  // a stale download beside it
    _NE_DM_ProvinceInfo_t& p = Check(ProvinceObject(1, "P", {FileObject(4, "m.dat", 300, "1", 0)}));
    EXPECT_EQ(p.baseFiles[0].status, NE_DM_Status_Complete);
    // The 300 bytes are those of the installed package, not the 120 of the stale download, which
    // is then deleted.
    EXPECT_EQ(p.baseFiles[0].downloadSize, 300u);
    EXPECT_EQ(p.status, NE_DM_Status_Complete);
    EXPECT_EQ(p.consistent, 1);
    EXPECT_FALSE(fs::exists(root() + "vmp/h/m.dat"));
    // An installed package of another version cannot be trusted.
    WriteDataFile(root() + "vmp/h/r_m.dat", 300, MapHeader(1000, 0));
    // This load frees the records p refers to. Size and format still match; the data version, 0
    // against "1", is what fails.
    EXPECT_EQ(Check(ProvinceObject(1, "P", {FileObject(4, "m.dat", 300, "1", 2)})).consistent, 0);
}

// Works on records alone. The last two rows share the file statuses 2 and 1: without a need-update
// flag the partial file makes the province partial, but once it is flagged for replacement it no
// longer counts, giving complete with an update.
TEST_F(VersionManagerTest, ProvinceStatusFromItsFiles) {
    // base statuses | need-update flags | province status | update flag
    const struct {
        std::vector<int> status;
        std::vector<int> needUpdate;
        int province, hasUpdate;
    } cases[] = {
        {{}, {}, 0, 0},         {{0, 0}, {0, 0}, 0, 0}, {{2, 2}, {0, 0}, 2, 0},
        {{2, 0}, {0, 0}, 1, 0}, {{2, 1}, {0, 0}, 1, 0}, {{2, 1}, {0, 1}, 2, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> files;
        for (std::size_t i = 0; i < c.status.size(); ++i)
            files.push_back(FileObject(1, "f" + std::to_string(i), 1, "1", c.status[i]));
        // Load rather than Check, since comparing with the empty disk would overwrite the statuses
        // under test.
        _NE_DM_ProvinceInfo_t& p = Load(ProvinceObject(1, "P", files));
        for (std::size_t i = 0; i < c.needUpdate.size(); ++i) p.baseFiles[i].needUpdate = c.needUpdate[i];
        EXPECT_EQ(vm.SetProvinceStatus(&p), 1);
        EXPECT_EQ(p.status, c.province) << files.size();
        EXPECT_EQ(p.hasUpdate, c.hasUpdate);
    }
    EXPECT_EQ(vm.SetProvinceStatus(nullptr), 0);
}

TEST(DataPaths, EveryPathComesFromTheRootAndAPlainName) {
    CNaviEngineDataPaths withSlash, without;
    ASSERT_EQ(withSlash.Init(U("/d/Documents/"), 1), 1);
    ASSERT_EQ(without.Init(U("/d/Documents"), 1), 1);
    // The root is brought to one form ending in a slash, whichever way it was given.
    EXPECT_EQ(navi::NWideToUtf8(withSlash.DataRoot()), "/d/Documents/");
    EXPECT_EQ(navi::NWideToUtf8(without.DataRoot()), "/d/Documents/");
    EXPECT_EQ(withSlash.Init(U(""), 1), 0);

    CNaviEngineDataPaths low;
    // Density class 2 changes only the map package folder, from vmp/h/ to vmp/l/; the other paths
    // don't depend on it. Provinces 0 and 65535 have no folder of their own, so their files lie
    // directly under the root.
    low.Init(U("/d"), 2);
    // province | type | "fn" | "rn" | high density: file, installed | low density: file
    const struct {
        int province, type;
        const char *fn, *rn, *file, *installed, *lowFile;
    } cases[] = {
        {3, 0, "heb.rp", "", "/d/Documents/navi/3/heb.rp", "", "/d/navi/3/heb.rp"},
        {3, 4, "m_svc.dat", "heb_301.dat", "/d/Documents/vmp/h/m_svc.dat", "/d/Documents/vmp/h/heb_301.dat",
         "/d/vmp/l/m_svc.dat"},
        {3, 8, "e.dat", "", "/d/Documents/vmp/h/e.dat", "", "/d/vmp/l/e.dat"},
        {0, 9, "common.dat", "", "/d/Documents/common.dat", "", "/d/common.dat"},
        {65535, 1, "x.dat", "", "/d/Documents/x.dat", "", "/d/x.dat"},
    };
    for (const auto& c : cases) {
        _NE_DM_FileInfo_t f{};
        f.type = c.type;
        std::snprintf(f.fileName, sizeof f.fileName, "%s", c.fn);
        std::snprintf(f.realName, sizeof f.realName, "%s", c.rn);
        _NE_DM_FilePaths_t p, l;
        ASSERT_EQ(withSlash.FilePaths(c.province, f, &p), 1) << c.fn;
        ASSERT_EQ(low.FilePaths(c.province, f, &l), 1) << c.fn;
        EXPECT_EQ(navi::NWideToUtf8(p.file), c.file);
        EXPECT_EQ(navi::NWideToUtf8(p.temp), std::string(c.file) + "_tmp");
        EXPECT_EQ(navi::NWideToUtf8(p.download), std::string(c.file) + "_tmp");
        EXPECT_EQ(navi::NWideToUtf8(p.installed), c.installed);
        EXPECT_EQ(navi::NWideToUtf8(l.file), c.lowFile);
    }
    EXPECT_EQ(navi::NWideToUtf8(withSlash.ProvinceCfgPath(7)), "/d/Documents/navi/7/7.cfg");
    // A refused name must leave the output as it was, which the comparison after the loop
    // confirms.
    _tamor_vi::CVString out = U("kept");
    // Separators, an empty name and two dots in a row are refused, even in "x.."; single dots are
    // fine, as "a.b_c" shows below.
    for (const char* bad : {"", "..", "a/b", "a\\b", "../x", "x..", "/abs"})
        EXPECT_EQ(CNaviEngineDataPaths::Join(U("/d/"), bad, &out), 0) << bad;
    EXPECT_EQ(navi::NWideToUtf8(out), "kept");
    EXPECT_EQ(CNaviEngineDataPaths::Join(U("/d"), "a.b_c", &out), 1);
    EXPECT_EQ(navi::NWideToUtf8(out), "/d/a.b_c");
}

TEST(DataPaths, DensityClassFrom180DotsPerInch) {
    // 179 and 180 sit on either side of the limit, which itself belongs to the high class.
    EXPECT_EQ(DensityClassForDpi(179), 2);
    EXPECT_EQ(DensityClassForDpi(180), 1);
    EXPECT_STREQ(DensityFolderName(DensityClassForDpi(179)), "l/");
    EXPECT_STREQ(DensityFolderName(DensityClassForDpi(180)), "h/");
    // The index is not derived from the type by a fixed offset: 4 gives 0, 8 gives 4 and 12 gives
    // 5. A type without an index gives -1.
    EXPECT_EQ(UrlPathIndexOfType(4), 0);
    EXPECT_EQ(UrlPathIndexOfType(8), 4);
    EXPECT_EQ(UrlPathIndexOfType(12), 5);
    EXPECT_EQ(UrlPathIndexOfType(9), -1);
}

}  // namespace
}  // namespace navi_engine_data_manager
