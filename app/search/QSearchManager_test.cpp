/*
 * Checks QSearchManager piece by piece: history, usable cities, the district to search in, the
 * missing-data alert, the category table, favourites and the one-shot position request. The
 * fixture gives each test its own manager over a temporary directory, a small district file and a
 * scripted engine. The manager's sources are lambdas that read the fixture's fields, so a test
 * changes a field and the next question to the manager sees it. The position tests add a manual
 * clock and posted notifications, and record which handler ran.
 */
#include "app/search/QSearchManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviNotifications.h"
#include "app/search/QCityPickerModel.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/clock/ProcessClock.h"
#include "platform/plist/Plist.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/TempDir.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

using tamor_platform::PlistValue;

// The provinces are named with their suffix here ("河北省"), while the downloaded items in the tests
// are not ("河北"), so a name in an answer shows which source gave it.
const char kSearchDistricts[] = R"({"wl": [
  {"pi": 4, "pn": "河北省", "py": "hebei", "pl": [{"ci": 401, "cn": "石家庄"}, {"ci": 402, "cn": "保定"}]},
  {"pi": 2, "pn": "安徽省", "py": "anhui", "pl": [{"ci": 201, "cn": "合肥"}]}
]})";

// The id is text, as CityResInfo holds it, so a test can also give one that is no number, such as
// "abc".
CityResInfo City(const std::string& id, const std::string& name) {
    CityResInfo c;
    c.cityID = id;
    c.cityName = name;
    return c;
}

class SearchManagerTest : public ::testing::Test {
protected:
    // The order matters: the district file must be written and the store made before the picker is
    // built on both, and the manager's sources must be set before its first question, or it would
    // turn to the shared services.
    void SetUp() override {
        // Time starts at 0 and moves only as a test runs the loop, so limits can be checked to the
        // millisecond without waiting.
        tamor_platform::ProcessClock::UseManual(0);
        store = std::make_unique<QCommonLiteStorage>(dir.path());
        tamor_test::WriteFileText(dir.file("NaviDistrict.cfg"), kSearchDistricts);
        picker = QCityPickerModel::initWithDistrictFilePath(dir.file("NaviDistrict.cfg"), store.get(),
                                                            [](int) { return true; });
        manager = std::make_unique<QSearchManager>();
        manager->store = store.get();
        manager->downloadedCities = [this] { return downloaded; };
        manager->cityPicker = [this] { return picker.get(); };
        manager->locationSource = [this] { return fix; };
        manager->locationServicesStatus = [this] { return status; };
        manager->catalogFilePath = dir.file("catalogStorage.dat");
        manager->catalogCachePath = dir.file("catalogStorageVer1_LiteStorage.plist");
    }
    // The manager goes first, while the fields its lambdas read are still alive; left to the
    // destructor, it would outlive "fix" and "downloaded", which are declared after it. A test
    // that has already reset it does no harm here.
    void TearDown() override {
        manager.reset();
        tamor_platform::ProcessClock::UseReal();
    }

    // Declared first and so destroyed last: the store works in this directory, and the picker,
    // declared after the store, holds a plain pointer to it.
    tamor_test::TempDir dir;
    tamor_test::ScriptedNaviLogic logic;
    std::unique_ptr<QCommonLiteStorage> store;
    std::unique_ptr<QCityPickerModel> picker;
    std::unique_ptr<QSearchManager> manager;
    std::vector<CityResInfo> downloaded;
    std::optional<tamor_platform::LocationFix> fix;
    int status = 0;
};

// Eleven additions against a limit of ten push out "搜索1", which leaves 11 down to 2. The last of
// the blank texts below is U+3000, the full-width space, written as its UTF-8 bytes.
TEST_F(SearchManagerTest, HistoryKeepsTheTenNewestAsTyped) {
    for (int i = 1; i <= 11; ++i) EXPECT_TRUE(manager->addSearchHistory("搜索" + std::to_string(i)));
    std::vector<std::string> list = manager->getHistoryListByKeywords("");
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "搜索11");
    EXPECT_EQ(list.back(), "搜索2");

    // Again: to the front, no second copy.
    EXPECT_TRUE(manager->addSearchHistory("搜索5"));
    list = manager->getHistoryListByKeywords("");
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0], "搜索5");
    EXPECT_EQ(std::count(list.begin(), list.end(), "搜索5"), 1);

    // White space only is refused; spaced text is kept as typed.
    for (const char* blank : {"", "   ", " \t\n", "\xE3\x80\x80"}) EXPECT_FALSE(manager->addSearchHistory(blank));
    EXPECT_TRUE(manager->addSearchHistory("  天安门 "));
    EXPECT_EQ(manager->getHistoryListByKeywords("")[0], "  天安门 ");

    // Stored in the common store and saved.
    QCommonLiteStorage reread(dir.path());
    // A second store on the same directory sees only what reached the disk, so this proves the
    // save and not just the change in memory.
    EXPECT_EQ(reread.getStorage().arrayValueForKey("SearchHistoryList", {}).size(), 10u);

    EXPECT_TRUE(manager->removeSearchHistory("  天安门 "));
    EXPECT_FALSE(manager->removeSearchHistory("  天安门 "));
    manager->clearSearchHistory();
    EXPECT_TRUE(manager->getHistoryListByKeywords("").empty());
}

TEST_F(SearchManagerTest, HistoryFilterIgnoresCaseNotBreaks) {
    for (const char* s : {"a-b", "xab", "ABC", "公园"}) manager->addSearchHistory(s);
    // Newest first the history is 公园, ABC, xab, a-b. "ab" is found in ABC and xab, in that order,
    // but not in "a-b", where the hyphen parts the letters.
    EXPECT_EQ(manager->getHistoryListByKeywords("ab"), (std::vector<std::string>{"ABC", "xab"}));
    EXPECT_EQ(manager->getHistoryListByKeywords("公"), (std::vector<std::string>{"公园"}));
    EXPECT_TRUE(manager->getHistoryListByKeywords("zz").empty());

    auto rows = QSearchManager::modelsByNames({"ABC", "xab"}, 1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->description(), "xab(Suggestion)");
    EXPECT_EQ(QSearchSugModel::modelWithName("公园", 0)->description(), "公园(History)");
}

TEST_F(SearchManagerTest, UsableCitiesAndTheLastSelected) {
    EXPECT_FALSE(manager->lastSelectedCity());
    // id | name: the bad ones (id 0, no number, no name) all go
    downloaded = {City("0", "全国"), City("3", "天津"), City("abc", "坏"), City("2", ""), City("4", "河北")};
    std::vector<std::string> names;
    for (const CityResInfo& c : manager->availableCities()) names.push_back(c.cityName);
    EXPECT_EQ(names, (std::vector<std::string>{"天津", "河北"}));

    EXPECT_EQ(manager->lastSelectedCity()->cityName, "天津");  // nothing stored: the first
    manager->setLastSelectedCity(City("4", "河北"));
    EXPECT_EQ(manager->lastSelectedCity()->cityName, "河北");
    EXPECT_EQ(manager->lastSelectedCityID(), 4);
    manager->setLastSelectedCityID(17);  // matches none: the first
    EXPECT_EQ(manager->lastSelectedCity()->cityName, "天津");
    // getCityWithID looks at every downloaded item.
    EXPECT_EQ(manager->getCityWithID(2)->cityID, "2");
    EXPECT_FALSE(manager->getCityWithID(9));
}

// Climbs from the weakest source to the strongest and leaves the weaker ones in place, so each new
// answer also proves which source wins.
TEST_F(SearchManagerTest, DistrictToSearchIn) {
    // Nothing known: 北京.
    auto d = manager->curSearchDistrict();
    EXPECT_EQ(d->cityID, 131);
    EXPECT_EQ(d->provinceID, 1);
    EXPECT_EQ(d->cityName, "北京");
    EXPECT_EQ(manager->getCurSearchDistrictID(), (1 << 16) | 131);

    // A downloaded province: that province.
    downloaded = {City("0", "全国"), City("3", "天津")};
    // 全国 has id 0 and is passed over. 天津 counts as a province without a city, so the low 16 bits
    // stay 0: 3 << 16 is 196608.
    EXPECT_EQ(manager->getCurSearchDistrictID(), 3 << 16);
    EXPECT_EQ(manager->curSearchDistrict()->cityName, "天津");

    // A position in a known district: that district.
    logic.AddDistrict(3, (2 << 16) | 201, 2, 201, "合肥", {11700000, 3170000}, {11750000, 3200000});
    tamor_platform::LocationFix f;
    // The district's box is in hundred-thousandths of a degree, 117.0 to 117.5 by 31.7 to 32.0.
    // The fix lies at its middle, so the shift of a few hundred metres to GCJ-02 cannot carry it
    // out.
    f.longitude = 117.25;
    f.latitude = 31.85;
    fix = f;
    ASSERT_TRUE(manager->lastLocation().valid());
    EXPECT_EQ(manager->curSearchDistrict()->cityName, "合肥");
    EXPECT_EQ(manager->getCurSearchDistrictID(), (2 << 16) | 201);

    // The picker's choice comes first: a province alone, then a city.
    picker->setBHasSelected(true);
    picker->setSelectedPID(4);
    picker->setSelectedCID(-1);
    EXPECT_EQ(manager->curSearchDistrict()->cityName, "河北省");
    // City -1 means the whole province and must not be merged into the id, since its low 16 bits
    // are all ones.
    EXPECT_EQ(manager->getCurSearchDistrictID(), 4 << 16);
    picker->setSelectedCID(402);
    EXPECT_EQ(manager->getCurSearchDistrictID(), (4 << 16) | 402);
    EXPECT_EQ(manager->curSearchDistrict()->cityName, "保定");
}

TEST_F(SearchManagerTest, MissingDataAlertOnlyWhenAsked) {
    qnavi::QAlertViewManager* alerts = qnavi::QAlertViewManager::getInstance();
    // The alert manager is shared by the whole process, so an alert left by an earlier test has to
    // go first.
    alerts->dismiss();
    downloaded = {City("3", "天津")};
    EXPECT_TRUE(manager->isCityDownloaded(QCityModel(-1, 3, "天津"), true));
    // The province decides: 石家庄 is looked up by its province 4, and only 3 is downloaded.
    EXPECT_FALSE(manager->isCityDownloaded(QCityModel(401, 4, "石家庄"), false));
    EXPECT_TRUE(alerts->alertView() == nullptr || !alerts->alertView()->visible());

    EXPECT_FALSE(manager->isCityDownloaded(QCityModel(401, 4, "石家庄"), true));
    tamor_platform::AlertView* alert = alerts->alertView();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->tag(), 0);
    EXPECT_EQ(alert->title, "缺少地图数据");
    EXPECT_EQ(alert->message, "缺少石家庄地图数据,请进入数据管理下载地图数据。");
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"取消", "下载"}));
    // "下载" opens the offline-data page; "取消" nothing.
    int opened = 0;
    // The opener is static and outlives the manager, and this one holds a reference to a local
    // variable, so it must be cleared before the test returns.
    QSearchManager::setDataManagerOpener([&opened] { ++opened; });
    // The click is handed to the delegate directly, with the index of the button in the list
    // above: 0 is "取消", 1 is "下载".
    manager->Clicked(*alert, 0);
    EXPECT_EQ(opened, 0);
    manager->Clicked(*alert, 1);
    EXPECT_EQ(opened, 1);
    QSearchManager::setDataManagerOpener(nullptr);
    // The manager's alert goes with it.
    manager.reset();
    EXPECT_TRUE(alerts->alertView() == nullptr || !alerts->alertView()->visible());
}

TEST_F(SearchManagerTest, CatalogueLines) {
    // line | what it adds
    const std::string text =
        "2041\t加油站\n"       // hex id, name
        "7B40\t加油站\r\n"     // a later line with the same name wins; CR LF trimmed
        " 0x0800 \t 餐饮 \n"   // spaces trimmed, 0x accepted
        "1000\t酒店\textra\n"  // three fields: skipped
        "0\t零\n"              // id 0: skipped
        "2C80\t\n"             // empty name: skipped
        "zz\t坏\n"             // no hex digits: id 0
        "6000\n"               // one field
        "\n";
    // Of the nine lines two entries remain. 加油站 has the later 7B40, not 2041.
    const auto table = QSearchManager::parseCatalog(text);
    const std::map<std::string, uint32_t> want = {{"加油站", 0x7B40}, {"餐饮", 0x0800}};
    EXPECT_EQ(table, want);
}

TEST_F(SearchManagerTest, CatalogueIsCachedAndTheCacheWins) {
    EXPECT_EQ(manager->catalogStorage(), nullptr);  // no file, no cache
    tamor_test::WriteFileText(dir.file("catalogStorage.dat"), "7B40\t加油站\n4040\t银行\n");
    // A new manager is used for each step, because one manager keeps its table in memory; a new
    // one has to go to the cache or the file.
    QSearchManager second;
    second.catalogFilePath = manager->catalogFilePath;
    second.catalogCachePath = manager->catalogCachePath;
    ASSERT_NE(second.catalogStorage(), nullptr);
    // Hexadecimal 7B40 is 31552. This first successful read also writes the cache that the next
    // manager finds.
    EXPECT_EQ(second.catalogStorage()->at("加油站"), 31552u);

    // A changed file is not read again under the same cache name.
    tamor_test::WriteFileText(dir.file("catalogStorage.dat"), "2041\t加油站\n");
    QSearchManager third;
    third.catalogFilePath = manager->catalogFilePath;
    third.catalogCachePath = manager->catalogCachePath;
    EXPECT_EQ(third.catalogStorage()->at("加油站"), 31552u);
    // Two entries show that the old table came back whole, 银行 included; the changed file has one
    // line.
    EXPECT_EQ(third.catalogStorage()->size(), 2u);

    // A file that is not UTF-8 gives no table.
    tamor_test::WriteFileText(dir.file("catalogStorage.dat"), "7B40\t\xff\xfe\n");
    QSearchManager fourth;
    fourth.catalogFilePath = manager->catalogFilePath;
    // Another cache path is needed, or the good cache from before would win and the bad file would
    // never be read.
    fourth.catalogCachePath = dir.file("other.plist");
    EXPECT_EQ(fourth.catalogStorage(), nullptr);
}

TEST_F(SearchManagerTest, HotCategoriesAndFavourites) {
    const auto& hot = QSearchManager::hotCatalogList();
    ASSERT_EQ(hot.size(), 9u);
    EXPECT_EQ(hot[0].catalogName, "加油站");
    EXPECT_EQ(hot[0].typeIDs, std::vector<int>{31552});
    EXPECT_EQ(hot[7].typeIDs, std::vector<int>{11392});
    EXPECT_EQ(hot[8].iconName, "gengduo");

    auto poi = std::make_shared<QMSearchPoiInfo>();
    poi->unID = 9;
    poi->strName = "中油联加油站";
    poi->strAliasName = "中油";
    poi->strDiscription = "长安街1号";
    poi->guidePoint = std::make_shared<QMSearchPoint>(1, 2);
    poi->viewPoint = std::make_shared<QMSearchPoint>(11640000, 3990000);
    poi->telArray = {"010-1", "010-2"};
    const auto favs = QSearchManager::searchPoi2FavoritePoi({poi});
    ASSERT_EQ(favs.size(), 1u);
    EXPECT_EQ(favs[0]->poiType, 1);
    // The two points of the place differ on purpose: the favourite takes the view point, not the
    // guide point (1, 2).
    EXPECT_EQ(favs[0]->poiLocation.unLongitude, 11640000u);
    EXPECT_EQ(favs[0]->poiLocation.unLatitude, 3990000u);
    EXPECT_EQ(favs[0]->tel, "010-1");
    EXPECT_EQ(favs[0]->otherName, "中油");
    EXPECT_EQ(favs[0]->address, "长安街1号");

    // A tenth of a degree of longitude is about 11.12 km at the equator; times cos 39.9°, about
    // 0.767, that gives some 8.53 km.
    EXPECT_NEAR(QSearchManager::distanceFrom({39.9, 116.4}, {39.9, 116.5}), 8533, 10);
}

class LocationRequestTest : public SearchManagerTest {
protected:
    // Each record carries the request's name, so a test can tell whose handlers ran. A failed
    // ASSERT_TRUE leaves only this helper, not the test that called it.
    void Request(const std::string& name) {
        ASSERT_TRUE(manager->getLocation(
            [this, name](QCoordinate c) { calls.push_back(name + " ok " + (c.valid() ? "fix" : "none")); },
            [this, name] { calls.push_back(name + " fail"); }));
    }
    void Run(uint64_t ms) { tamor_platform::RunLoop::Main().RunFor(ms); }
    // Changes only what the location source answers; the manager is not told until a test posts
    // the notification.
    void SetFix() {
        tamor_platform::LocationFix f;
        f.longitude = 116.4;
        f.latitude = 39.9;
        fix = f;
    }
    std::vector<std::string> calls;
};

TEST_F(LocationRequestTest, AFixAtHandSucceedsAfterATenthOfASecond) {
    SetFix();
    Request("a");
    Run(99);
    EXPECT_TRUE(calls.empty());
    Run(1);
    EXPECT_EQ(calls, std::vector<std::string>{"a ok fix"});
    // Runs well past the ten-second limit to show that no failure follows the success.
    Run(20000);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(LocationRequestTest, NoFixFailsAfterTenSecondsOrSoonerByNotification) {
    Request("a");
    Run(9999);
    EXPECT_TRUE(calls.empty());
    Run(1);
    EXPECT_EQ(calls, std::vector<std::string>{"a fail"});

    // A fix arrives: the notification ends the request at once, and the
    // delayed failure is gone.
    calls.clear();
    Request("b");
    Run(3000);
    SetFix();
    // Posted after SetFix, so that the handler is given a valid position and records "fix".
    tamor_platform::NotificationCenter::Default().Post(kQNotificationLocationSuccess);
    EXPECT_EQ(calls, std::vector<std::string>{"b ok fix"});
    Run(20000);
    EXPECT_EQ(calls.size(), 1u);

    calls.clear();
    // Without this the fix from "b" would still be at hand and "c" would be on its way to a
    // success.
    fix.reset();
    Request("c");
    tamor_platform::NotificationCenter::Default().Post(kQNotificationLocationUseClose);
    EXPECT_EQ(calls, std::vector<std::string>{"c fail"});
}

TEST_F(LocationRequestTest, ASecondRequestReplacesTheFirst) {
    Request("first");
    Run(5000);
    Request("second");
    // "first" was due at 10000 ms and "second", asked for at 5000, is due at 15000. The clock now
    // stands at 14999, so a delay left over from "first" would have shown.
    Run(9999);  // the first's delay is over; the second's is not
    EXPECT_TRUE(calls.empty());
    Run(1);
    EXPECT_EQ(calls, std::vector<std::string>{"second fail"});
    Run(20000);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(manager->locationPending());
}

TEST_F(LocationRequestTest, ServicesOffOrNothingToCall) {
    status = 2;
    EXPECT_FALSE(manager->getLocation([](QCoordinate) {}, [] {}));
    EXPECT_FALSE(manager->locationPending());
    status = 0;
    // With services usable the request is accepted even without handlers, but pending means that a
    // handler is held, so nothing is pending.
    EXPECT_TRUE(manager->getLocation(nullptr, nullptr));
    EXPECT_FALSE(manager->locationPending());
}

}  // namespace
