/*
 * Exercises the data manager on a real temporary folder. A test typically lays out data files and
 * a naviDataCfg.dat, creates the manager on that folder, then compares what its calls return with
 * what was laid out. Files that should count from the start are written before Create, which needs
 * the configuration to be there; data put in place later is taken in through
 * CheckProvinceFolderStatus. The screen density is process-wide state that decides the map-package
 * folder, so the fixture sets it before the manager starts and restores it afterwards.
 */
#include "engine/userdata/data_manager/src/navi_engine_data_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_test_files.h"
#include "platform/device/Device.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_data_manager {
namespace {

using test::ConfigText;
using test::FileObject;
using test::MapHeader;
using test::ProvinceObject;
using test::SearchHeader;
using test::WriteDataFile;

namespace fs = std::filesystem;

// Create refuses a null callback, so tests that do not watch events pass this one.
void Ignore(void*, int, int, int) {}

// Gives a test its own data root and a slot for one manager. TearDown releases the manager while
// the folder still exists, since dir is destroyed only with the fixture object.
class DataManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Needed before a configuration with GBK names is read; the item table test expects such a
        // name back as Unicode.
        _tamor_vi::CVCMMap::LoadCodePageTables();
        saved = tamor_platform::Device::Display();
        // 326 is above the 180 dpi boundary, so map packages belong in "vmp/h", where the city id
        // test puts its files.
        SetDpi(326);
    }
    void TearDown() override {
        if (manager) CNaviEngineDataManagerIF::Release(manager);
        tamor_platform::Device::SetDisplay(saved);
    }

    static void SetDpi(int dpi) {
        tamor_platform::DisplayInfo d;
        d.dpi = dpi;
        tamor_platform::Device::SetDisplay(d);
    }
    std::string root() const { return dir.path() + "/"; }
    std::string Province(int id, const std::string& name) const {
        return root() + "navi/" + std::to_string(id) + "/" + name;
    }
    _NE_DM_InitParam_t Param(const std::string& path) const {
        // Zeroed, so the server URL stays empty and the manager works on local data alone.
        _NE_DM_InitParam_t p{};
        navi::NUtf8ToWide(path.c_str(), p.dataPath, 256);
        p.callback = Ignore;
        return p;
    }
    // The configuration is written first because Create fails without it. A failure is recorded
    // with EXPECT, as ASSERT cannot be used in a function that returns a value; callers therefore
    // check for null before going on. Call it once per test: it overwrites manager without
    // releasing the previous one.
    CNaviEngineDataManager* Start(const std::string& config) {
        tamor_test::WriteFileText(root() + "naviDataCfg.dat", config);
        const _NE_DM_InitParam_t p = Param(dir.path());
        manager = CNaviEngineDataManagerIF::Create(&p);
        EXPECT_NE(manager, nullptr) << _tamor_vi::VLastFailure().message;
        return static_cast<CNaviEngineDataManager*>(manager);
    }
    // The count passed in is the room in the table, and the count that comes back is the number of
    // items filled in. A filter that matches nothing still returns 1, with a count of 0.
    std::vector<int> Ids(unsigned filter, unsigned capacity) {
        // One element more than the capacity keeps data() non-null at capacity 0; a null table
        // would make the call return 0 instead of an empty list.
        std::vector<_NE_DM_DataItem_t> items(capacity + 1);
        unsigned count = capacity;
        EXPECT_EQ(manager->GetDataItemTable(filter, items.data(), &count), 1);
        std::vector<int> ids;
        for (unsigned i = 0; i < count; ++i) ids.push_back(items[i].id);
        return ids;
    }

    tamor_test::TempDir dir;
    tamor_platform::DisplayInfo saved;
    CNaviEngineDataManagerIF* manager = nullptr;
};

TEST_F(DataManagerTest, StartNeedsAConfigurationAPathAndACallback) {
    // Clears what an earlier test may have left, so the message checked below comes from this
    // Create.
    _tamor_vi::VClearLastFailure();
    _NE_DM_InitParam_t p = Param(dir.path());
    EXPECT_EQ(CNaviEngineDataManagerIF::Create(&p), nullptr);  // no naviDataCfg.dat
    EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find("naviDataCfg.dat"), std::string::npos)
        << _tamor_vi::VLastFailure().message;
    tamor_test::WriteFileText(root() + "naviDataCfg.dat", "{\"cfv\":1");
    EXPECT_EQ(CNaviEngineDataManagerIF::Create(&p), nullptr);  // malformed
    // With a valid configuration in place, the next refusals can come only from the missing
    // callback, the empty path or the null record.
    tamor_test::WriteFileText(root() + "naviDataCfg.dat", ConfigText({ProvinceObject(1, "P", {})}));
    _NE_DM_InitParam_t noCallback = p;
    noCallback.callback = nullptr;
    EXPECT_EQ(CNaviEngineDataManagerIF::Create(&noCallback), nullptr);
    const _NE_DM_InitParam_t noPath = Param("");
    EXPECT_EQ(CNaviEngineDataManagerIF::Create(&noPath), nullptr);
    EXPECT_EQ(CNaviEngineDataManagerIF::Create(nullptr), nullptr);
    CNaviEngineDataManagerIF::Release(nullptr);

    // No server configured: the data on the phone is managed all the same;
    // the root gets its "/" once.
    for (const std::string& path : {dir.path(), root()}) {
        const _NE_DM_InitParam_t withPath = Param(path);
        CNaviEngineDataManagerIF* m = CNaviEngineDataManagerIF::Create(&withPath);
        ASSERT_NE(m, nullptr) << _tamor_vi::VLastFailure().message;
        EXPECT_EQ(navi::NWideToUtf8(static_cast<CNaviEngineDataManager*>(m)->DataRoot()), root());
        EXPECT_TRUE(static_cast<CNaviEngineDataManager*>(m)->ServerUrl().IsEmpty());
        CNaviEngineDataManagerIF::Release(m);
    }
}

TEST_F(DataManagerTest, MapPackageFolderFollowsTheScreenDensity) {
    // dpi | density class | folder made
    const struct {
        // Neighbouring values pin the boundary: 179 still gives class 2 and "vmp/l", 180 already
        // gives class 1 and "vmp/h".
        int dpi, densityClass;
        const char* folder;
    } cases[] = {{179, 2, "vmp/l"}, {180, 1, "vmp/h"}};
    tamor_test::WriteFileText(root() + "naviDataCfg.dat", ConfigText({ProvinceObject(1, "P", {})}));
    const _NE_DM_InitParam_t p = Param(dir.path());
    for (const auto& c : cases) {
        // Must come before Create, which makes the folder for the density it finds.
        SetDpi(c.dpi);
        CNaviEngineDataManagerIF* m = CNaviEngineDataManagerIF::Create(&p);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(static_cast<CNaviEngineDataManager*>(m)->DensityClass(), c.densityClass) << c.dpi;
        EXPECT_TRUE(fs::is_directory(root() + c.folder)) << c.dpi;
        CNaviEngineDataManagerIF::Release(m);
    }
    // A map-package folder that cannot be made stops the start.
    fs::remove_all(root() + "vmp");
    tamor_test::WriteFileText(root() + "vmp", "a file in the way");
    EXPECT_EQ(CNaviEngineDataManagerIF::Create(&p), nullptr);
}

TEST_F(DataManagerTest, ItemTableByFilterWithinTheCallersCapacity) {
    const auto file = [](const char* fn, uint32_t size, int status) { return FileObject(1, fn, size, "1", status); };
    WriteDataFile(Province(1, "a.dat"), 100, SearchHeader("2.1.0", "1"));
    // The "_tmp" suffix marks an unfinished download: 25 of the 100 bytes are there, hence the
    // ratio of 25 below.
    WriteDataFile(Province(2, "a.dat_tmp"), 25, SearchHeader("2.1.0", "1"));
    WriteDataFile(Province(3, "a.dat"), 100, SearchHeader("2.1.0", "1"));
    WriteDataFile(Province(3, "i.dat"), 60, SearchHeader("2.1.0", "1"));
    WriteDataFile(Province(4, "a.dat"), 100, SearchHeader("2.1.0", "1"));
    // Province 4 keeps its complete version 1 file beside the begun version 2 download, so it
    // counts as downloaded (filter 2) and as being updated (filter 4) at once.
    WriteDataFile(Province(4, "a.dat_tmp"), 30, SearchHeader("2.1.0", "2"));
    // Given as GBK bytes, the encoding the configuration uses for names; the item's name must come
    // back as the same two characters.
    const std::string gbkName = "\xC8\xAB\xB9\xFA";  // 全国
    CNaviEngineDataManager* m = Start(ConfigText({
        ProvinceObject(0, gbkName, {}),
        ProvinceObject(65535, "root", {file("r.dat", 10, 0)}),
        ProvinceObject(1, "complete", {file("a.dat", 100, 2)}, {}, {}, 100),
        ProvinceObject(2, "partial", {file("a.dat", 100, 1)}, {}, {}, 100),
        ProvinceObject(3, "update not begun", {file("a.dat", 100, 2)}, {file("i.dat", 60, 2)},
                       {FileObject(1, "a.dat", 120, "2", 0)}, 100, 120),
        ProvinceObject(4, "update begun", {file("a.dat", 100, 2)}, {}, {FileObject(1, "a.dat", 120, "2", 0)}, 100, 120),
        ProvinceObject(5, "none", {}),
        ProvinceObject(6, "none", {}),
        ProvinceObject(7, "none", {}),
    }));
    ASSERT_NE(m, nullptr);
    // filter | capacity | ids listed
    const struct {
        // Filters 0 to 4 pick a state: nothing downloaded, partly downloaded, complete, update
        // waiting, update begun. 5 lists every province except the 65535 root record, and 9
        // likewise ignores the state. When the capacity is too small the list is cut after the
        // first matches, so filter 0 with room for 3 gives 0, 5, 6 and drops 7.
        unsigned filter, capacity;
        std::vector<int> ids;
    } cases[] = {
        {0, 10, {0, 5, 6, 7}}, {0, 3, {0, 5, 6}}, {1, 10, {2}},      {2, 10, {1, 3, 4}},
        {3, 10, {3}},          {4, 10, {4}},      {5, 3, {0, 1, 2}}, {5, 20, {0, 1, 2, 3, 4, 5, 6, 7}},
        {9, 2, {0, 1}},        {5, 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Ids(c.filter, c.capacity), c.ids) << c.filter << " " << c.capacity;

    _NE_DM_DataItem_t items[8];
    unsigned count = 8;
    ASSERT_EQ(manager->GetDataItemTable(5, items, &count), 1);
    EXPECT_EQ(navi::NWideToUtf8(items[0].name), "全国");
    EXPECT_EQ(items[0].status, 5);
    EXPECT_EQ(items[2].downloadRatio, 25);  // partial: 25 of 100 bytes
    // 100 from the record plus the 60 bytes of i.dat gives 160.
    EXPECT_EQ(items[3].baseSize, 160);      // "bs" and the files of earlier updates
    EXPECT_EQ(items[3].updateSize, 120);
    EXPECT_EQ(items[3].downloadRatio, 100);
    EXPECT_EQ(items[4].updateRatio, 25);                          // 30 of 120 update bytes
    // The records keep configuration order and include the root at index 1, so province 4 is
    // record 5 although it is item 4 in the table.
    EXPECT_EQ(m->Configuration()->provinces[5].updateRatio, 25);  // province 4, stored back into its record
    EXPECT_EQ(manager->GetDataItemTable(5, nullptr, &count), 0);
}

TEST(DataManagerPercent, PerCentOfTotalAndDone) {
    // total | done | per cent
    const struct {
        // The result is rounded down, so 100 means finished; a zero total gives 0, and a done
        // count beyond the total is capped. The large rows catch narrow arithmetic: single
        // precision would round 19999999 to 20000000 and report 100, and 4294967294 * 100 wraps in
        // 32 bits, which would end in 0 instead of 99.
        unsigned total, done, percent;
    } cases[] = {
        {0, 0, 0},
        {0, 5, 0},
        {100, 150, 100},
        {100, 100, 100},
        {200, 50, 25},
        {16777215, 16777214, 99},
        {20000000, 19999999, 99},
        {20000000, 10000000, 50},
        {4294967295u, 4294967294u, 99},
    };
    for (const auto& c : cases) EXPECT_EQ(CalcPercent(c.total, c.done), c.percent) << c.total << " " << c.done;
}

TEST_F(DataManagerTest, CityIdsAndSpeechFilesOfAProvince) {
    WriteDataFile(root() + "vmp/h/m131.dat", 300, MapHeader(1000, 1));
    WriteDataFile(root() + "vmp/h/m7.dat", 300, MapHeader(1000, 1));
    WriteDataFile(Province(1, "sp_131.dat"), 80, SearchHeader("2.0.0", "1"));
    // Builds a map-package entry (type 4). The city ids expected below, 131 and 7, are the numbers
    // in its names, and the extra ".v2" must not disturb them.
    const auto map = [](const char* fn, const char* rn) {
        return "{\"t\":\"4\",\"fn\":\"" + std::string(fn) + "\",\"rn\":\"" + rn +
               "\",\"sn\":\"x\",\"dv\":\"1\",\"m\":\"x\",\"fs\":300}";
    };
    Start(ConfigText({ProvinceObject(1, "P",
                                     {map("m131.dat", "bj_131.dat"), map("m7.dat", "bj_7.v2.dat"),
                                      FileObject(10, "sp_131.dat", 80, "1", 2)}),
                      ProvinceObject(2, "Q", {FileObject(10, "sp_5.dat", 80, "1", 0)})}));
    ASSERT_NE(manager, nullptr);
    int ids[4] = {};
    unsigned count = 4;
    EXPECT_EQ(manager->GetProvinceCityIds(1, ids, &count), 1);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], 131);
    EXPECT_EQ(ids[1], 7);
    // A short array is not an error: the call returns 1 and fills what fits. An unknown province,
    // as with 9 below, returns 0.
    count = 1;  // room for one
    EXPECT_EQ(manager->GetProvinceCityIds(1, ids, &count), 1);
    EXPECT_EQ(count, 1u);
    count = 4;
    EXPECT_EQ(manager->GetProvinceCityIds(9, ids, &count), 0);

    // province | city | all its speech files downloaded
    const struct {
        // City 7 has a map but no speech file, and having none does not count as downloaded. City
        // 5 of province 2 is listed but its file is absent. Negative ids and the unknown province
        // 9 also give 0.
        int province, city, result;
    } cases[] = {{1, 131, 1}, {1, 7, 0}, {1, -1, 0}, {-1, 131, 0}, {2, 5, 0}, {9, 5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(manager->CheckCityDownload(c.province, c.city), c.result) << c.province << " " << c.city;
}

TEST_F(DataManagerTest, DataCopiedOntoThePhoneIsTakenInAndWritten) {
    Start(ConfigText({ProvinceObject(9, "P9", {}), ProvinceObject(8, "P8", {})}));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(Ids(2, 10), std::vector<int>{});
    WriteDataFile(Province(9, "a.dat"), 100, SearchHeader("2.1.0", "1"));
    // The copied folder brings its own record, 9.cfg. It gives a.dat status 0, yet the province is
    // listed as complete afterwards, so the file found on disk decides.
    tamor_test::WriteFileText(Province(9, "9.cfg"),
                              ProvinceObject(9, "P9", {FileObject(1, "a.dat", 100, "1", 0)}, {}, {}, 100));
    EXPECT_EQ(manager->CheckProvinceFolderStatus(9), 1);
    EXPECT_EQ(Ids(2, 10), std::vector<int>{9});
    // The record has moved into naviDataCfg.dat, whose "bl" list for province 9 was empty before,
    // and the copy in the folder is removed.
    EXPECT_FALSE(fs::exists(Province(9, "9.cfg")));
    const std::string written = tamor_test::ReadFileText(root() + "naviDataCfg.dat");
    EXPECT_NE(written.find("\"bl\":[{\"t\":\"1\",\"fn\":\"a.dat\""), std::string::npos) << written;
    // Province 8 is configured but nothing was copied for it, while 77 is not configured; both
    // give 0.
    EXPECT_EQ(manager->CheckProvinceFolderStatus(8), 0);
    EXPECT_EQ(manager->CheckProvinceFolderStatus(77), 0);
    EXPECT_EQ(manager->RenameProvinceData(9), 1);
    EXPECT_EQ(manager->RenameProvinceData(77), 0);
}

TEST_F(DataManagerTest, CheckVerListsTheInconsistentProvinces) {
    // The file's header says data version "0" while the configuration below says "1"; that
    // mismatch is what makes province 2 inconsistent. Province 1 has no files and is not reported.
    WriteDataFile(Province(2, "a.dat"), 100, SearchHeader("2.1.0", "0"));
    Start(ConfigText({ProvinceObject(1, "P", {}), ProvinceObject(2, "Q", {FileObject(1, "a.dat", 100, "1", 2)})}));
    ASSERT_NE(manager, nullptr);
    int ids[4];
    unsigned count = 4;
    // 2 is the result when inconsistent provinces were found; a null array gives 0.
    EXPECT_EQ(manager->CheckVer(ids, &count), 2);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(manager->CheckVer(nullptr, &count), 0);
}

// The Documents folders the generator writes, as the data manager sees them.
TEST_F(DataManagerTest, GeneratedFixturesFreshAndMixed) {
    tamor_datagen::RegionModel model;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 2, &model));
    tamor_test::TempDir packages;
    std::string error;
    ASSERT_TRUE(tamor_datagen::WriteDataPackages(model, packages.path(), nullptr, &error)) << error;
    // In the mixed folder the first district is complete with an update waiting, the second is
    // partly downloaded, and the third is complete but fails the version check.
    const int first = model.districts[0].number, second = model.districts[1].number, third = model.districts[2].number;

    ASSERT_TRUE(tamor_datagen::WriteDocumentsFixture(
        packages.path(), dir.file("fresh"), tamor_datagen::FixtureState::Fresh, "http://127.0.0.1/", nullptr, &error))
        << error;
    const _NE_DM_InitParam_t fresh = Param(dir.file("fresh"));
    manager = CNaviEngineDataManagerIF::Create(&fresh);
    ASSERT_NE(manager, nullptr) << _tamor_vi::VLastFailure().message;
    std::vector<int> all;
    // A fresh folder has nothing downloaded, so filter 0 must return the whole range of ids, 0 to
    // 33, in order.
    for (int id = 0; id <= 33; ++id) all.push_back(id);
    EXPECT_EQ(Ids(0, 64), all);
    CNaviEngineDataManagerIF::Release(manager);

    ASSERT_TRUE(tamor_datagen::WriteDocumentsFixture(
        packages.path(), dir.file("mixed"), tamor_datagen::FixtureState::Mixed, "http://127.0.0.1/", nullptr, &error))
        << error;
    const _NE_DM_InitParam_t mixed = Param(dir.file("mixed"));
    manager = CNaviEngineDataManagerIF::Create(&mixed);
    ASSERT_NE(manager, nullptr) << _tamor_vi::VLastFailure().message;
    // Province 0 counts as downloaded and no 0.cfg remains, the same end state as for a copied
    // folder, but reached during start-up.
    EXPECT_FALSE(fs::exists(dir.file("mixed/navi/0/0.cfg")));
    EXPECT_EQ(Ids(2, 64), (std::vector<int>{0, first, third}));
    EXPECT_EQ(Ids(3, 64), std::vector<int>{first});
    EXPECT_EQ(Ids(1, 64), std::vector<int>{second});
    _NE_DM_DataItem_t items[64];
    unsigned count = 64;
    ASSERT_EQ(manager->GetDataItemTable(5, items, &count), 1);
    for (unsigned i = 0; i < count; ++i) {
        if (items[i].id == 0 || items[i].id == first) {
            EXPECT_EQ(items[i].downloadRatio, 100) << items[i].id;
        }
        if (items[i].id == first) {
            EXPECT_GT(items[i].updateSize, 0);
        }
        if (items[i].id == second) {
            // Strictly between the ends: some bytes have arrived, but the download is not
            // finished.
            EXPECT_GT(items[i].downloadRatio, 0);
            EXPECT_LT(items[i].downloadRatio, 100);
        }
    }
    int ids[64];
    count = 64;
    EXPECT_EQ(manager->CheckVer(ids, &count), 2);
    EXPECT_EQ(std::vector<int>(ids, ids + count), std::vector<int>{third});
    int cities[8];
    count = 8;
    ASSERT_EQ(manager->GetProvinceCityIds(first, cities, &count), 1);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(cities[0], tamor_datagen::AreaCityId(first, 0));
    EXPECT_EQ(manager->CheckCityDownload(first, cities[0]), 1);
    // The partly downloaded district does not have all its speech files for this city yet.
    EXPECT_EQ(manager->CheckCityDownload(second, tamor_datagen::AreaCityId(second, 0)), 0);
}

}  // namespace
}  // namespace navi_engine_data_manager
