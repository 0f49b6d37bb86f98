/*
 * Runs the city picker's model on a small hand-written district file in a temporary directory,
 * with the common store in the same place and a set of ready province ids standing in for the
 * offline-data check. Loading reads the file and the store afresh, so a test prepares both, and
 * the ready set, before it loads. A restart is played by opening a new store over the same
 * directory. The last two tests leave this setup in part: one reads a generated region, the other
 * checks the search helper's own readiness rule.
 */
#include "app/search/QCityPickerModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineResModel.h"
#include "app/search/QNaviSearchHelper.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/DistrictFileWriter.h"
#include "tools/datagen/RegionModel.h"

namespace {

using tamor_platform::PlistValue;

// Four provinces in file order: 4 (hebei), 9 (beijing, one city), 2
// (anhui), 7 (zhejiang). "长安" is a city of both 4 and 7.
const char kDistricts[] = R"({"v": 3, "wl": [
  {"pi": 4, "pn": "河北省", "py": "hebei", "pl": [
     {"ci": 401, "cn": "石家庄", "rc": 1}, {"ci": 402, "cn": "长安", "rc": 0}]},
  {"pi": 9, "pn": "北京市", "py": "beijing", "pl": [{"ci": 900, "cn": "北京", "rc": "1"}]},
  {"pi": 2, "pn": "安徽省", "py": "anhui", "pl": [{"ci": 201, "cn": "合肥"}]},
  {"pi": 7, "pn": "浙江省", "py": "zhejiang", "pl": [
     {"ci": 701, "cn": "杭州", "rc": 0}, {"ci": 702, "cn": "长安", "rc": 1}]}
]})";

class CityPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("NaviDistrict.cfg");
        tamor_test::WriteFileText(path, kDistricts);
        store = std::make_unique<QCommonLiteStorage>(dir.path());
    }
    // The check looks into the fixture's set when it is called, so a change to ready reaches a
    // loaded model at its next sort. The model only borrows the store, which has to stay alive as
    // long as the model uses it.
    std::unique_ptr<QCityPickerModel> Load() {
        return QCityPickerModel::initWithDistrictFilePath(path, store.get(),
                                                          [this](int id) { return ready.count(id) > 0; });
    }
    static std::vector<uint32_t> Order(const QCityPickerModel& m) {
        std::vector<uint32_t> ids;
        for (const ProvinceObject& p : m.provinceArray()) ids.push_back(p.pID());
        return ids;
    }

    // Declared first and therefore destroyed last, so the directory is still there while the store
    // is torn down.
    tamor_test::TempDir dir;
    std::string path;
    std::unique_ptr<QCommonLiteStorage> store;
    std::set<int> ready;
};

TEST_F(CityPickerTest, ReadsProvincesAndCitiesInFileOrder) {
    auto m = Load();
    ASSERT_TRUE(m);
    const ProvinceObject* hebei = m->getProvinceWithID(4);
    ASSERT_TRUE(hebei);
    EXPECT_EQ(hebei->pName(), "河北省");
    EXPECT_EQ(hebei->pinyin(), "hebei");
    ASSERT_EQ(hebei->pCities().size(), 2u);
    EXPECT_EQ(hebei->pCities()[0].cID(), 401u);
    EXPECT_EQ(hebei->pCities()[1].cName(), "长安");
    // Compares addresses: both lookups have to lead to the same element of the province array, not
    // to equal copies.
    EXPECT_EQ(m->getProvinceWithName("北京市"), m->getProvinceWithID(9));
    EXPECT_EQ(m->getCityWithID(201)->cName(), "合肥");
    EXPECT_EQ(m->getCityWithID(999), nullptr);
    EXPECT_EQ(m->getProvinceWithName("上海市"), nullptr);
    // Nothing saved: no choice, no open section.
    EXPECT_EQ(m->selectedPID(), -1);
    EXPECT_EQ(m->selectedCID(), -1);
    EXPECT_EQ(m->selectedSection(), -1);
    EXPECT_EQ(m->selectedPIndex(), -1);
    EXPECT_EQ(m->tableViewOffsetY(), 0);
    EXPECT_EQ(m->theLastSelectedProvince(), nullptr);
    EXPECT_EQ(m->theLastSelectedCity(), nullptr);
}

TEST_F(CityPickerTest, ReadyProvincesFirstThenPinyin) {
    // provinces whose data is ready, sorted order
    const struct {
        std::set<int> ready;
        // Pinyin alone gives 2 (anhui), 9 (beijing), 4 (hebei), 7 (zhejiang). With 4 and 7 ready
        // those two lead, in pinyin order between themselves; with all four ready the order is the
        // same as with none.
        std::vector<uint32_t> order;
    } cases[] = {
        {{}, {2, 9, 4, 7}},
        {{7}, {7, 2, 9, 4}},
        {{4, 7}, {4, 7, 2, 9}},
        {{2, 4, 7, 9}, {2, 9, 4, 7}},
    };
    for (const auto& c : cases) {
        ready = c.ready;
        auto m = Load();
        ASSERT_TRUE(m);
        EXPECT_EQ(Order(*m), c.order);
        // A change of download state shows at the next update.
        ready.clear();
        m->updateData();
        EXPECT_EQ(Order(*m), (std::vector<uint32_t>{2, 9, 4, 7}));
    }
    ProvinceObject a, b;
    a.setPID(1);
    a.setPinyin("b");
    b.setPID(2);
    b.setPinyin("a");
    const auto none = [](int) { return false; };
    const auto one = [](int id) { return id == 1; };
    EXPECT_EQ(a.compareProvince(b, none), 1);
    EXPECT_EQ(b.compareProvince(a, none), -1);
    // By pinyin a comes second ("b" after "a"), but it is the ready one, and readiness is compared
    // first.
    EXPECT_EQ(a.compareProvince(b, one), -1);
    EXPECT_EQ(a.compareProvince(a, none), 0);
}

TEST_F(CityPickerTest, RestartWithAProvinceChosen) {
    auto& d = store->getStorage();
    d.setValue(PlistValue::Integer(4), kCityPickerSelectedProvinceId);
    d.setValue(PlistValue::Integer(-1), kCityPickerSelectedCityId);
    // Section 0 is wrong for province 4 on purpose: the load has to replace it with the province's
    // sorted position, 2.
    d.setValue(PlistValue::Real(0), kCityPickerSelectedSection);
    auto m = Load();
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->theLastSelectedProvince());
    EXPECT_EQ(m->theLastSelectedProvince()->pID(), 4u);
    EXPECT_EQ(m->theLastSelectedCity(), nullptr);
    EXPECT_EQ(m->selectedPIndex(), 2);  // anhui, beijing, hebei, zhejiang
    EXPECT_EQ(m->selectedSection(), 2);
    EXPECT_EQ(m->selectedCIndex(), -1);
    EXPECT_FALSE(m->bHasSelected());
}

TEST_F(CityPickerTest, ChoiceSurvivesARestart) {
    auto m = Load();
    ASSERT_TRUE(m);
    m->setSelectedPID(7);
    // City 702 shares its name with 402 in province 4, so the traffic flag checked after the
    // restart tells which of the two was found.
    m->setSelectedCID(702);
    m->setTableViewOffsetY(88.5f);
    m->setSelectedSection(3);
    m->setBHasSelected(true);
    m->saveState();
    // The section goes in as a floating-point number.
    EXPECT_EQ(store->getStorage().valueForKey(kCityPickerSelectedSection).type(), PlistValue::Type::Real);

    // The old store is destroyed here while m still points to it, so m must not update or save
    // from this line on.
    store = std::make_unique<QCommonLiteStorage>(dir.path());
    auto again = Load();
    ASSERT_TRUE(again);
    // It was true before the save, but saveState does not write this flag, so the new model starts
    // with false.
    EXPECT_FALSE(again->bHasSelected());
    ASSERT_TRUE(again->theLastSelectedCity());
    EXPECT_EQ(again->theLastSelectedCity()->cName(), "长安");
    EXPECT_TRUE(again->theLastSelectedCity()->hasOffRoad());  // zhejiang's, not hebei's
    // Zhejiang is last in pinyin order, hence position 3, and 702 is its second city, hence
    // position 1.
    EXPECT_EQ(again->selectedPIndex(), 3);
    EXPECT_EQ(again->selectedCIndex(), 1);
    EXPECT_FLOAT_EQ(again->tableViewOffsetY(), 88.5f);
}

TEST_F(CityPickerTest, SavedSectionWithoutAProvince) {
    store->getStorage().setValue(PlistValue::Real(3), kCityPickerSelectedSection);
    auto m = Load();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->selectedPID(), -1);
    // No province is chosen, so there is no position to override the saved section. The stored
    // real 3.0 comes back as 3.
    EXPECT_EQ(m->selectedSection(), 3);
    EXPECT_EQ(m->theLastSelectedProvince(), nullptr);
}

TEST_F(CityPickerTest, SavedIdsNoLongerInTheFile) {
    // Neither 30 nor 3001 is in the file. The saved ids then match nothing, the positions stay at
    // -1 and the saved section 1 is kept.
    store->getStorage().setValue(PlistValue::Integer(30), kCityPickerSelectedProvinceId);
    store->getStorage().setValue(PlistValue::Integer(3001), kCityPickerSelectedCityId);
    store->getStorage().setValue(PlistValue::Real(1), kCityPickerSelectedSection);
    auto m = Load();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->theLastSelectedProvince(), nullptr);
    EXPECT_EQ(m->theLastSelectedCity(), nullptr);
    EXPECT_EQ(m->selectedPIndex(), -1);
    EXPECT_EQ(m->selectedCIndex(), -1);
    EXPECT_EQ(m->selectedSection(), 1);
}

TEST_F(CityPickerTest, TrafficOffered) {
    auto m = Load();
    ASSERT_TRUE(m);
    // city id, traffic offered
    const struct {
        int id;
        // City 900 has its "rc" as the string "1", 201 has none at all, and 12345 is not in the
        // file.
        bool offered;
    } cases[] = {{-1, false}, {401, true}, {402, false}, {900, true}, {201, false}, {702, true}, {12345, false}};
    for (const auto& c : cases) EXPECT_EQ(m->hasOffRoadData(c.id), c.offered) << c.id;
}

TEST_F(CityPickerTest, SharedNameGivesTheEarlierProvince) {
    // Unsorted, hebei (402) comes first in the file; sorted, zhejiang ready
    // comes before it.
    auto m = Load();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getCityWithName("长安")->cID(), 402u);
    ready = {7};
    m = Load();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getCityWithName("长安")->cID(), 702u);
    // A part of a name finds nothing, since names are compared whole.
    EXPECT_EQ(m->getCityWithName("长"), nullptr);
}

TEST_F(CityPickerTest, MalformedFileGivesNoModel) {
    // file contents (empty: no file)
    const std::vector<std::string> cases = {
        "",
        "not json",
        R"({"wl": [)",
        R"({"xl": []})",
        R"({"wl": {"pi": 1}})",
        R"([{"wl": []}])",
        "{\"wl\": [{\"pi\": 1, \"pn\": \"\xC4\xE3\"}]}",  // GBK bytes, no UTF-8
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Removes the file of SetUp or of the previous case, so that the first case really runs
        // without one.
        std::remove(path.c_str());
        if (i > 0) tamor_test::WriteFileText(path, cases[i]);
        EXPECT_EQ(Load(), nullptr) << cases[i];
    }
    // Entries of the wrong kind are skipped; missing fields are empty.
    tamor_test::WriteFileText(path, R"({"wl": [1, {"pi": 3, "pl": [2, {"cn": "x"}]}]})");
    auto m = Load();
    ASSERT_TRUE(m);
    // The bare numbers 1 and 2 are dropped from the two lists, while the city with only a name is
    // kept and gets id 0.
    ASSERT_EQ(m->provinceArray().size(), 1u);
    ASSERT_EQ(m->provinceArray()[0].pCities().size(), 1u);
    EXPECT_EQ(m->provinceArray()[0].pCities()[0].cID(), 0u);
    EXPECT_EQ(m->provinceArray()[0].pName(), "");
}

TEST_F(CityPickerTest, ReadsTheGeneratedDistrictFile) {
    // The tiny region: districts 1 (beijing), 2 (tianjin), 3 (hebei); the
    // first district's cities offer traffic.
    tamor_datagen::RegionModel region;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 1, &region));
    std::string why;
    ASSERT_TRUE(tamor_datagen::WriteDistrictFile(region, path, &why)) << why;
    ready = {3};
    auto m = Load();
    ASSERT_TRUE(m);
    // By pinyin alone hebei (3) would stand between beijing (1) and tianjin (2), so its first
    // place comes from being ready.
    EXPECT_EQ(Order(*m), (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_EQ(m->getProvinceWithID(1)->pName(), "北京市");
    ASSERT_FALSE(m->getProvinceWithID(2)->pCities().empty());
    // The cities' ids are the search data's district ids (province 1's
    // first city 10100), so a city chosen is a district to search in.
    EXPECT_TRUE(m->hasOffRoadData(10100));
    EXPECT_FALSE(m->hasOffRoadData(10200));
}

TEST(NaviSearchHelper, ProvinceDownloadedAndDataReady) {
    tamor_test::TempDir dir;
    // Each object is handed a pointer to the one before it, so the order of these lines matters;
    // destruction runs in reverse and takes the users down first.
    QNaviOfflineStorage storage(dir.path());
    DownloadManager missions(&storage);
    OfflineDownloadEngine engine(&missions);
    OfflineResModel model(&engine);
    QNaviSearchHelper helper(&model);
    missions.importMission("4", 100);
    // Province 4 is there, but not the country-wide package.
    EXPECT_FALSE(helper.checkDataReady(4));
    // Mission "0" is the country-wide package. It makes province 4 ready because 4 has its own
    // mission too; 5 has none and stays not ready.
    missions.importMission("0", 100);
    EXPECT_TRUE(helper.checkDataReady(4));
    EXPECT_FALSE(helper.checkDataReady(5));
    // A helper without a model still answers a negative id, with false.
    EXPECT_FALSE(QNaviSearchHelper(nullptr).checkDataReady(-1));
}

}  // namespace
