// The voice command page in the whole application (AppHarness, manual
// clock) over a scripted recogniser (the voice command control's calls)
// and the scripted search table: the first start, questions and their
// restart, orders and failures, searches and their lists, distances, home
// and office, and the voice city picker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/location/QMapLocationManager.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/search/pages/QPOITableViewCell.h"
#include "app/voice/QVoiceRegResult.h"
#include "app/voice/pages/QASRCityPickerController.h"
#include "app/voice/pages/QASRViewController.h"
#include "engine/guidance/util/CoordTransform.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/NotificationCenter.h"
#include "testsupport/app/AppHarness.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using tamor_platform::LocationFix;
using tamor_platform::MainQueue;
using tamor_test::AppHarness;
using tamor_test::ScriptedNaviLogic;

constexpr int kBeijing = 131, kShanghai = 289;
// The generated data knows no city 131: its searches cover the province.
constexpr int kProvince1 = 1 << 16;

// The recogniser as the page and the control see it: downloaded cities,
// the status, and a log of starts, stops and spoken texts.
struct Voice {
    std::set<std::pair<int, int>> downloaded{{1, kBeijing}};
    bool initialised = true;
    int status = 0;
    std::vector<std::string> calls;

    ASRControlCalls table() {
        ASRControlCalls c;
        c.checkCityDownload = [this](int p, int city) { return downloaded.count({p, city}) > 0; };
        c.coordTransform = [](const char*, const char*, double x, double y, double* ox, double* oy) {
            *ox = x;
            *oy = y;
            return 0;
        };
        c.getDistrictByPoint = [](const _NE_Search_Point_t*, _NE_Search_DistrictInfo_t*) { return 1; };
        c.lastLocation = [] { return QMapLocationManager::getInstance()->lastLocation(); };
        c.voiceRegStatus = [this] { return status; };
        c.start = [this] {
            calls.push_back("start");
            return true;
        };
        c.stop = [] { return true; };
        c.setNetID = [this](int net) { calls.push_back("net " + std::to_string(net)); };
        c.setCityByCityId = [](int) { return true; };
        c.initialVoiceRec = [this](int) { return initialised; };
        c.isInitailSuccessful = [this] { return initialised; };
        c.speak = [this](const std::string& text) { calls.push_back("say " + text); };
        return c;
    }
    int starts() const { return static_cast<int>(std::count(calls.begin(), calls.end(), "start")); }
};

// The first and last column (points) with an opaque pixel in a picture's
// rows above the depth (points).
std::pair<double, double> OpaqueColumns(const tamor_platform::Image& img, double depth) {
    const int w = img.pixelWidth(), rows = std::min(img.pixelHeight(), static_cast<int>(depth * img.scale()));
    int first = w, last = -1;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x)
            if (img.pixels()[(static_cast<size_t>(y) * w + x) * 4 + 3] > 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first / img.scale(), (last + 1) / img.scale()};
}

class ASRPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        app.setLogicCalls(&logic.Calls());
        ASSERT_TRUE(app.Launch(&why)) << why;
        QPoiHistoryManager::deleteHomePoiInfo();
        QPoiHistoryManager::deleteOfficePoiInfo();
        control = std::make_unique<ASRControlManager>(voice.table(), QCommonLiteStorage::getInstance(),
                                                      &tamor_platform::NotificationCenter::Default());
    }
    void TearDown() override {
        logic.Release();
        page.reset();
        QMapLocationManager::getInstance()->stopUpdate();
        QPoiHistoryManager::deleteHomePoiInfo();
        QPoiHistoryManager::deleteOfficePoiInfo();
    }

    // The phone at a position (WGS-84, and GCJ-02 alike here).
    void StandAt(double lon, double lat) {
        LocationFix fix;
        fix.longitude = lon;
        fix.latitude = lat;
        fix.horizontalAccuracy = 5;
        QMapLocationManager::getInstance()->locationManagerDidUpdateToLocation(&fix);
    }
    std::shared_ptr<QASRViewController> Open() {
        page = std::make_shared<QASRViewController>(control.get());
        qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
        Idle();
        return page;
    }
    void Idle() {
        std::string why;
        ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
    }
    // Search workers run on the wall clock.
    bool Settle(const std::function<bool()>& done) { return MainQueue::RunUntil(done, 20000); }
    void Deliver(int action, int target, std::vector<std::string> names = {}) {
        QVoiceRegResult result;
        auto order = std::make_shared<ASROrder>();
        order->setAction(action);
        order->setTarget(target);
        if (!names.empty()) order->setTargetNamesList(names);
        result.orderResult = order;
        control->recordReceivedNotification(result);
    }
    void Fail(int error) {
        QVoiceRegResult result;
        result.error = error;
        control->recordReceivedNotification(result);
    }
    void WaitRows(int n) {
        ASSERT_TRUE(Settle([&] { return page->rowCount() == n && !page->listIsNames(); }))
            << page->rowCount() << " " << ::testing::PrintToString(logic.Log());
        Idle();
    }
    std::vector<int> Positions() {
        std::vector<int> out;
        for (int i = 0; i < page->rowCount(); ++i) {
            auto* cell = dynamic_cast<QPOITableViewCell*>(page->tableView()->CellForRow({0, i}));
            out.push_back(cell ? cell->position() : -99);
        }
        return out;
    }

    ScriptedNaviLogic logic;
    // The control outlives the application, whose pages use it to the end.
    Voice voice;
    std::unique_ptr<ASRControlManager> control;
    AppHarness app;
    std::shared_ptr<QASRViewController> page;
};

TEST_F(ASRPageTest, TheFirstAppearanceStartsListeningOnce) {
    Open();
    EXPECT_EQ(page->cityPickerButton()->CurrentTitle(), "北京市");
    EXPECT_EQ(page->recordButton()->recordState(), ASRRecordButton::kReady);
    EXPECT_TRUE(page->downloadBubbleTip()->hidden());
    EXPECT_EQ(voice.starts(), 1);
    EXPECT_TRUE(page->isAppear());
    // Another page over it and back: no second automatic start.
    qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<QASRCityPickerController>(control.get()),
                                                          false);
    Idle();
    qnavi::QBaseNavigationController::GetInstance()->Pop(false);
    Idle();
    EXPECT_EQ(voice.starts(), 1);
}

TEST_F(ASRPageTest, WithoutAUsableCityOnlyTheCityButtonServes) {
    voice.downloaded.clear();
    Open();
    EXPECT_EQ(page->cityPickerButton()->CurrentTitle(), "选择城市");
    EXPECT_EQ(page->recordButton()->recordState(), ASRRecordButton::kDisabled);
    EXPECT_FALSE(page->recordButton()->enabled());
    EXPECT_FALSE(page->downloadBubbleTip()->hidden());
    EXPECT_FALSE(page->blackMaskView()->hidden());
    EXPECT_EQ(voice.starts(), 0);
}

TEST_F(ASRPageTest, AQuestionRestartsListeningAfterHalfASecondAUnit) {
    Open();
    // Columns: action, question, when listening starts again (ms).
    const struct {
        int action;
        const char* question;
        uint64_t restartMs;
    } cases[] = {{ASROrder::kActionNavigate, "请说目的地", 2500},
                 {ASROrder::kActionSearchNearby, "请说目的地或分类", 4000}};
    for (const auto& c : cases) {
        voice.calls.clear();
        Deliver(c.action, ASROrder::kTargetNone);
        EXPECT_EQ(page->bubbleText(), c.question);
        ASSERT_FALSE(voice.calls.empty());
        EXPECT_EQ(voice.calls.front(), std::string("say ") + c.question);
        app.Wait(c.restartMs - 100);
        EXPECT_EQ(voice.starts(), 0) << c.question;
        app.Wait(200);
        EXPECT_EQ(voice.starts(), 1) << c.question;
        // The pending order makes the next recognition use net 1.
        EXPECT_NE(std::find(voice.calls.begin(), voice.calls.end(), "net 1"), voice.calls.end());
        control->setLastOrder(nullptr);
    }
}

TEST_F(ASRPageTest, APageGoneBeforeTheRestartStartsNothing) {
    Open();
    voice.calls.clear();
    Deliver(ASROrder::kActionNavigate, ASROrder::kTargetNone);
    qnavi::QBaseNavigationController::GetInstance()->Pop(false);
    page.reset();
    app.Wait(5000);
    EXPECT_EQ(voice.starts(), 0);
}

TEST_F(ASRPageTest, FailuresSpeakTheirTextsAndShowTheGuide) {
    Open();
    // Columns: error, text.
    const struct {
        int error;
        const char* text;
    } cases[] = {{1, "未检测到语音输入，请重试"}, {2, "语音命令无效，请重试"}};
    for (const auto& c : cases) {
        Fail(c.error);
        Idle();
        EXPECT_EQ(page->bubbleText(), c.text);
        EXPECT_FALSE(page->guideView()->hidden());
        EXPECT_EQ(page->guideView()->ImageName(), "asr_guide");
        EXPECT_EQ(page->order(), nullptr);
    }
    const auto& events = app.statistics();
    EXPECT_NE(std::find_if(events.begin(), events.end(),
                           [](const std::string& e) { return e.find("未检测到语音输入") != std::string::npos; }),
              events.end())
        << ::testing::PrintToString(events);
}

TEST(ASRDistanceTextTest, Formats) {
    // Columns: metres, text.
    const struct {
        double metres;
        const char* text;
    } cases[] = {{999, "999.0m"}, {1000, "1.0km"}, {999999, "1000.0km"}, {1234567, "1234km"}};
    for (const auto& c : cases) EXPECT_EQ(QPOIPickerViewController::distanceText(c.metres), c.text) << c.metres;
}

// Great-circle metres on the mean earth radius, written out here.
double Haversine(double lon1, double lat1, double lon2, double lat2) {
    const double r = M_PI / 180, dlat = (lat2 - lat1) * r, dlon = (lon2 - lon1) * r;
    const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(lat1 * r) * std::cos(lat2 * r) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2 * 6371008.8 * std::asin(std::sqrt(h));
}

TEST_F(ASRPageTest, ResultsListedWithPositionsAndDistances) {
    StandAt(115.0, 39.0);
    // Places north of the phone's GCJ-02 position, where the page measures
    // from.
    double lon = 0, lat = 0;
    ASSERT_EQ(navi::NE_CoordTransform("wgs84ll", "gcj02ll", 115.0, 39.0, &lon, &lat), 0);
    const double mPerDeg = 6371008.8 * M_PI / 180;
    auto north = [&](double m) { return static_cast<int>(std::lround((lat + m / mPerDeg) * 100000)); };
    const int x = static_cast<int>(std::lround(lon * 100000));
    logic.AddPlace(1, "甲地", x, north(500), kProvince1 | 10100, 0, "一路1号");
    logic.AddPlace(2, "甲地二", x, north(5000), kProvince1 | 10100, 0, "二路2号");
    logic.AddPlace(3, "甲地三", x, north(2000000), kProvince1 | 10100, 0, "三路3号");
    Open();
    ASSERT_TRUE(page->showNaviBtn());
    Deliver(ASROrder::kActionSearch, ASROrder::kTargetNamed, {"甲地"});
    WaitRows(3);
    EXPECT_EQ(page->bubbleText(), "请选择目的地");
    EXPECT_EQ(Positions(), (std::vector<int>{1, 2, -1}));
    for (int i = 0; i < 3; ++i) {
        const auto& poi = *page->poiList()[static_cast<size_t>(i)];
        const double want = Haversine(page->location().longitude, page->location().latitude,
                                      poi.guidePoint->longitude / 100000.0, poi.guidePoint->latitude / 100000.0);
        EXPECT_NEAR(page->distanceOfIndex(i), want, want * 0.005 + 1) << poi.strName;
        auto* cell = dynamic_cast<QPOITableViewCell*>(page->tableView()->CellForRow({0, i}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->type(), 2);
        const tamor_platform::Button& b = cell->distanceBtn();
        EXPECT_EQ(b.CurrentTitle(), page->distanceStrOfIndex(i));
        // The picture is centred in the button, none of it cut off: the
        // opaque columns of the button's top part (above the title) are the
        // picture's own, moved by half the room the button leaves beside it.
        const tamor_platform::ImageRef picture = b.CurrentImage();
        ASSERT_TRUE(picture);
        const auto own = OpaqueColumns(*picture, 20);
        const double room = (b.bounds().width() - picture->size().width) / 2;
        const auto shown = OpaqueColumns(*cell->distanceBtn().Capture(), 20);
        EXPECT_NEAR(shown.first, own.first + room, 1) << b.CurrentTitle();
        EXPECT_NEAR(shown.second, own.second + room, 1) << b.CurrentTitle();
        // The whole title shows under the picture, inside the button.
        const tamor_platform::Rect r = b.TitleFrame();
        EXPECT_GE(r.x(), 0) << b.CurrentTitle();
        EXPECT_LE(r.maxX(), b.bounds().width()) << b.CurrentTitle();
        EXPECT_GE(r.width(), tamor_platform::MeasureText(b.CurrentTitle(), "", 12).width - 1e-9) << b.CurrentTitle();
        EXPECT_GE(r.y(), 20) << b.CurrentTitle();
    }
    // One name: the keyword button shows without its arrow.
    EXPECT_FALSE(page->keywordsSelectBtn()->enabled());
    EXPECT_TRUE(page->keywordsSelectBtn()->arrowView().hidden());

    Deliver(ASROrder::kActionSearch, ASROrder::kTargetNamed, {"甲地三"});
    WaitRows(1);
    EXPECT_EQ(Positions(), (std::vector<int>{0}));
    EXPECT_EQ(page->distanceStrOfIndex(0), std::to_string(static_cast<int>(page->distanceOfIndex(0)) / 1000) + "km");
    Deliver(ASROrder::kActionSearch, ASROrder::kTargetNamed, {"甲地二"});
    WaitRows(1);
    logic.AddPlace(5, "甲地二分店", x, north(50), kProvince1 | 10100);
    Deliver(ASROrder::kActionSearch, ASROrder::kTargetNamed, {"甲地二"});
    WaitRows(2);
    EXPECT_EQ(Positions(), (std::vector<int>{1, -1}));
}

// A name found in several cities: the engine answers with a record per
// city (its kind not a POI's, no position). The rows name the cities
// without a distance, and a chosen city is searched for the name.
TEST_F(ASRPageTest, ANameFoundInSeveralCitiesListsTheCitiesAndSearchesTheOneChosen) {
    StandAt(115.0, 39.0);
    for (int city : {10100, 10110}) {
        const int i = logic.AddPlace(0, city == 10100 ? "乙地(甲市)" : "乙地(乙市)", 0, 0, kProvince1);
        logic.places[static_cast<size_t>(i)].record.eType = 2;
        logic.places[static_cast<size_t>(i)].record.nDistrictID = city;
    }
    Open();
    ASSERT_TRUE(page->showNaviBtn());
    Deliver(ASROrder::kActionSearch, ASROrder::kTargetNamed, {"乙地"});
    WaitRows(2);
    for (int row = 0; row < 2; ++row) {
        auto* cell = dynamic_cast<QPOITableViewCell*>(page->tableView()->CellForRow({0, row}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->type(), 1) << row;
        EXPECT_TRUE(cell->distanceBtn().hidden()) << row;
    }
    logic.AddPlace(7, "乙地大厦", 11500000, 3900100, kProvince1 | 10110, 0, "七路7号");
    logic.AddPlace(8, "乙地广场", 11500000, 3900200, kProvince1 | 10100, 0, "八路8号");
    page->selectRow(1);
    ASSERT_TRUE(Settle([&] { return page->rowCount() == 1 && page->poiList()[0]->strName == "乙地大厦"; }))
        << ::testing::PrintToString(logic.Log());
    Idle();
    EXPECT_EQ(qnavi::QBaseNavigationController::GetInstance()->top(), page.get());
    auto* cell = dynamic_cast<QPOITableViewCell*>(page->tableView()->CellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->type(), 2);
    EXPECT_LT(page->distanceOfIndex(0), 2000);
}

TEST_F(ASRPageTest, WithoutAFixRowsHaveNoDistanceButton) {
    logic.AddPlace(1, "甲地", 11500000, 3900100, kProvince1 | 10100);
    Open();
    EXPECT_FALSE(page->showNaviBtn());
    StandAt(115.0, 39.0);  // too late for this appearance
    Deliver(ASROrder::kActionSearch, ASROrder::kTargetNamed, {"甲地"});
    WaitRows(1);
    auto* cell = dynamic_cast<QPOITableViewCell*>(page->tableView()->CellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->type(), 1);
    EXPECT_TRUE(cell->distanceBtn().hidden());
}

TEST_F(ASRPageTest, TheKeywordKeyShowsItsTextOnOneLine) {
    // Columns: the place found and named, whether it fits the key whole.
    const struct {
        const char* name;
        bool whole;
    } cases[] = {{"甲地", true}, {"甲地东门外停车场入口", false}};
    int id = 1;
    for (const auto& c : cases) logic.AddPlace(id++, c.name, 11500000, 3900100, kProvince1 | 10100);
    Open();
    for (const auto& c : cases) {
        const std::string before = page->keywordsSelectBtn()->CurrentTitle();
        Deliver(ASROrder::kActionSearch, ASROrder::kTargetNamed, {c.name});
        ASSERT_TRUE(Settle([&] { return page->keywordsSelectBtn()->CurrentTitle() != before; }));
        Idle();
        const ASRChatBubbleView& key = *page->keywordsSelectBtn();
        const std::string title = key.CurrentTitle();
        // On one line inside the key, left of its arrow: the line's width
        // fits the title's frame, which ends before the arrow's inset.
        const tamor_platform::Rect r = key.TitleFrame();
        EXPECT_LE(tamor_platform::MeasureText(title, "", 14).width, r.width() + 1e-9) << title;
        EXPECT_LE(r.maxX(), key.bounds().width() - key.titleInsets.right + 1e-9) << title;
        if (c.whole) {
            EXPECT_EQ(title, c.name);
        } else {
            // As much as fits, then the ellipsis.
            ASSERT_GT(title.size(), std::string("…").size());
            const std::string head = title.substr(0, title.size() - std::string("…").size());
            EXPECT_EQ(title.substr(head.size()), "…");
            EXPECT_EQ(std::string(c.name).compare(0, head.size(), head), 0) << title;
        }
    }
}

TEST_F(ASRPageTest, EmptySearches) {
    StandAt(115.0, 39.0);
    Open();
    // Started by a command: the names are offered.
    Deliver(ASROrder::kActionSearch, ASROrder::kTargetNamed, {"无此地", "无此地二"});
    ASSERT_TRUE(Settle([&] { return page->listIsNames(); }));
    Idle();
    EXPECT_EQ(page->bubbleText(), "你要找的是: ");
    EXPECT_EQ(page->nameList(), (std::vector<std::string>{"无此地", "无此地二"}));
    EXPECT_TRUE(page->keywordsSelectBtn()->selected());
    // From a name row: nothing found, the keyword button stays for the
    // other names.
    page->selectRow(1);
    ASSERT_TRUE(Settle([&] { return page->bubbleText() == "没有找到目的地"; })) << page->bubbleText();
    EXPECT_EQ(page->rowCount(), 0);
    // A category search finds nothing either: never the names.
    Deliver(ASROrder::kActionSearchNearby, ASROrder::kTargetNamed, {"加油站", "无此地"});
    Idle();
    ASSERT_TRUE(Settle([&] { return page->bubbleText() == "没有找到目的地"; })) << page->bubbleText();
    EXPECT_FALSE(page->listIsNames());
}

// A chosen place the planner cannot route to: the bubble says why and
// keeps saying it (the toast passes in a second), the places stay listed
// to choose another.
TEST_F(ASRPageTest, APlanFailureStaysInTheBubbleOverTheList) {
    StandAt(115.0, 39.0);
    logic.AddPlace(1, "甲店", 11500080, 3900030, kProvince1 | 10100, 0, "一路1号");
    logic.AddPlace(2, "甲店二", 11502000, 3902000, kProvince1 | 10100, 0, "二路2号");
    Open();
    struct Case {
        uint32_t status;
        const char* said;
    };
    // The planner's "start and destination on one road, too close", and
    // any other failure.
    for (const Case& c : {Case{0x80000007u, "起终点太近"}, Case{5, "算路失败"}}) {
        Deliver(ASROrder::kActionNavigate, ASROrder::kTargetNamed, {"甲店"});
        WaitRows(2);
        ASSERT_EQ(page->bubbleText(), "请选择目的地");
        logic.routePlanResult.status = c.status;
        page->selectRow(0);
        ASSERT_TRUE(Settle([&] {
            const auto log = logic.Log();
            return std::any_of(log.begin(), log.end(),
                               [](const std::string& l) { return l.rfind("guidanceCalcNaviRoute", 0) == 0; });
        })) << ::testing::PrintToString(logic.Log());
        const _tamor_vi::_MsgParam_t done{4099, 0, 0};
        tamor_platform::NotificationCenter::Default().Post(navi::kNotificationUpdateUI, &done);
        std::string why;
        ASSERT_TRUE(app.Run("wait 3000\nwait-idle\n", &why)) << why;
        EXPECT_EQ(page->bubbleText(), c.said);
        EXPECT_EQ(page->rowCount(), 2);
        EXPECT_EQ(qnavi::QBaseNavigationController::GetInstance()->top(), page.get());
        logic.ClearLog();
    }
}

TEST_F(ASRPageTest, NavigateHomeAsksForTheAddressThenStoresTheChoice) {
    StandAt(115.0, 39.0);
    logic.AddPlace(1, "甲小区", 11501000, 3901000, kProvince1 | 10100, 0, "一路1号");
    Open();
    voice.calls.clear();
    Deliver(ASROrder::kActionNavigate, ASROrder::kTargetHome);
    EXPECT_EQ(page->bubbleText(), "请说家地址");
    // The answer names a place: merged into the pending order and searched.
    Deliver(ASROrder::kActionNone, ASROrder::kTargetNamed, {"甲小区"});
    WaitRows(1);
    ASSERT_TRUE(page->order());
    EXPECT_EQ(page->order()->action(), ASROrder::kActionNavigate);
    EXPECT_EQ(page->order()->target(), ASROrder::kTargetHome);
    page->selectRow(0);
    auto home = QPoiHistoryManager::getHomePoiInfo();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->strName, "甲小区");
    ASSERT_TRUE(Settle([&] {
        const auto log = logic.Log();
        return std::any_of(log.begin(), log.end(),
                           [](const std::string& l) { return l.rfind("guidanceSetDests", 0) == 0; });
    })) << ::testing::PrintToString(logic.Log());
}

// "Navigate home" with a Documents folder that refuses the address (a
// folder holds its file's place, as a full or read-only disk refuses a
// write): the failure is said, and the route is planned all the same.
TEST_F(ASRPageTest, NavigateHomeSaysAnAddressNotStored) {
    const std::string homeFile = QPoiHistoryManager::pathOf(kHomePoiFileName);
    std::filesystem::create_directories(homeFile + "/taken");
    StandAt(115.0, 39.0);
    logic.AddPlace(1, "甲小区", 11501000, 3901000, kProvince1 | 10100, 0, "一路1号");
    Open();
    Deliver(ASROrder::kActionNavigate, ASROrder::kTargetHome);
    Deliver(ASROrder::kActionNone, ASROrder::kTargetNamed, {"甲小区"});
    WaitRows(1);
    page->selectRow(0);
    EXPECT_FALSE(QPoiHistoryManager::getHomePoiInfo());
    const auto toasts = app.toasts();
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), kPlaceNotStoredMessage), toasts.end())
        << ::testing::PrintToString(toasts);
    EXPECT_TRUE(Settle([&] {
        const auto log = logic.Log();
        return std::any_of(log.begin(), log.end(),
                           [](const std::string& l) { return l.rfind("guidanceSetDests", 0) == 0; });
    })) << ::testing::PrintToString(logic.Log());
    std::filesystem::remove_all(homeFile);
}

TEST_F(ASRPageTest, SettingHomeAndOfficeByRows) {
    StandAt(115.0, 39.0);
    logic.AddPlace(1, "甲大厦", 11501000, 3901000, kProvince1 | 10100, 0, "一路1号");
    Open();
    // Columns: target, the stored address read back.
    const struct {
        int target;
        std::function<std::shared_ptr<QMSearchPoiInfo>()> stored;
    } cases[] = {{ASROrder::kTargetHome, QPoiHistoryManager::getHomePoiInfo},
                 {ASROrder::kTargetOffice, QPoiHistoryManager::getOfficePoiInfo}};
    for (const auto& c : cases) {
        Deliver(ASROrder::kActionSetAddress, c.target, {"甲大厦"});
        WaitRows(1);
        page->selectRow(0);
        ASSERT_TRUE(c.stored());
        EXPECT_EQ(c.stored()->strName, "甲大厦");
        const auto toasts = app.toasts();
        EXPECT_NE(std::find(toasts.begin(), toasts.end(), "设置成功"), toasts.end())
            << ::testing::PrintToString(toasts);
    }
}

TEST_F(ASRPageTest, TheCityPicker) {
    voice.downloaded = {{9, kShanghai}};
    Open();
    EXPECT_EQ(page->cityPickerButton()->CurrentTitle(), "上海市");
    auto picker = std::make_shared<QASRCityPickerController>(control.get());
    qnavi::QBaseNavigationController::GetInstance()->Push(picker, false);
    Idle();
    ASSERT_EQ(picker->list().size(), 9u);
    // The rows on screen (all but the last, under the footer's edge).
    int seen = 0;
    for (int i = 0; i < 9; ++i) {
        auto* cell = dynamic_cast<QPOITableViewCell*>(picker->tableView()->CellForRow({0, i}));
        if (!cell) continue;
        ++seen;
        const bool shanghai = picker->list()[static_cast<size_t>(i)].at("cityID") == "289";
        EXPECT_EQ(cell->detailLabel().text(), shanghai ? "已下载" : "未下载离线数据,点击下载");
        auto* mark = dynamic_cast<tamor_platform::ImageView*>(cell->ViewWithTag(QASRCityPickerController::kMarkTag));
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->ImageName(), shanghai ? "item_icon_selected" : "item_icon_normal");
        EXPECT_EQ(cell->position(), i == 0 ? 1 : 2);
    }
    EXPECT_GE(seen, 7);
    // Each mark sits 26 from its row's right edge, the screen upright or
    // held sideways; the footer's edge and note span the list (7 points
    // short of each side for the edge).
    for (int orientation : {1, 3}) {
        SCOPED_TRACE(orientation);
        tamor_platform::Application::Shared().SetOrientation(orientation, true);
        Idle();
        picker->tableView()->LayoutIfNeeded();
        const double listWidth = picker->tableView()->bounds().width();
        EXPECT_EQ(listWidth, orientation == 1 ? 320 : 480);
        for (int i = 0; i < 9; ++i) {
            auto* cell = picker->tableView()->CellForRow({0, i});
            if (!cell) continue;
            const tamor_platform::View* mark = cell->ViewWithTag(QASRCityPickerController::kMarkTag);
            ASSERT_TRUE(mark);
            EXPECT_EQ(mark->frame(), tamor_platform::Rect(cell->bounds().width() - 26 - 26, 16, 26, 26)) << i;
            EXPECT_EQ(cell->bounds().width(), listWidth);
        }
        // The list as the page shows it on appearing (it reloads then).
        picker->ViewWillAppear(false);
        picker->tableView()->LayoutIfNeeded();
        auto footer = picker->tableView()->FooterView(0);
        ASSERT_TRUE(footer);
        for (const auto& part : footer->subviews()) EXPECT_GE(part->frame().maxX(), listWidth - 7);
    }
    tamor_platform::Application::Shared().SetOrientation(1, true);
    Idle();
    // An undownloaded city opens the offline data on its province list.
    picker->selectRow(2);
    Idle();
    EXPECT_EQ(app.top(), "QDataManagerViewController");
    qnavi::QBaseNavigationController::GetInstance()->Pop(false);
    Idle();
    // Choosing 上海 goes back; the page names it.
    voice.downloaded = {{9, kShanghai}, {1, kBeijing}};
    picker->selectRow(6);
    Idle();
    EXPECT_EQ(app.top(), "QASRViewController");
    EXPECT_EQ(control->sessionASRCityID(), kShanghai);
    EXPECT_EQ(page->cityPickerButton()->CurrentTitle(), "上海市");
    EXPECT_TRUE(page->recordButton()->enabled());
}

}  // namespace
