#include "app/search/QPoiHistoryManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/common/QNaviStatisticsManager.h"
#include "platform/clock/ProcessClock.h"
#include "platform/plist/Plist.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

using tamor_platform::PlistValue;

namespace {

// Keeps the event ids the store logs.
class RecordingStat : public TamorMobStatIF {
public:
    std::vector<std::string> events;
    void setEnableExceptionLog(bool) override {}
    void setChannelId(const std::string&) override {}
    void startWithAppId(const std::string&) override {}
    void setErrorWithTag(const std::string&) override {}
    void logEvent(const std::string& id, const std::optional<std::string>&) override { events.push_back(id); }
    void logEventWithDurationTime(const std::string&, const std::optional<std::string>&, unsigned long) override {}
    void pageviewStartWithName(const std::string&) override {}
    void pageviewEndWithName(const std::string&) override {}
};

RecordingStat* Stat() {
    static RecordingStat* stat = [] {
        auto* s = new RecordingStat;
        QNaviMobStat::setDefaultStat(s);
        return s;
    }();
    return stat;
}

std::shared_ptr<QMSearchPoiInfo> Place(const std::string& name, int lon, int lat) {
    auto p = std::make_shared<QMSearchPoiInfo>();
    p->unID = 4000000001u;
    p->nDistrictID = 131;
    p->strName = name;
    p->strDiscription = name + "路1号";
    p->guidePoint = std::make_shared<QMSearchPoint>(lon, lat);
    p->viewPoint = std::make_shared<QMSearchPoint>(lon + 7, lat - 7);
    p->sourceType = 4;
    p->nWeight = 9;
    return p;
}

class PoiHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Stat()->events.clear();
        tamor_platform::ProcessClock::UseManual(0);
        tamor_platform::ProcessClock::PinWallClock(1700000000);
    }
    void TearDown() override {
        tamor_platform::ProcessClock::ClearWallClock();
        tamor_platform::ProcessClock::UseReal();
    }
    tamor_test::TempDir dir;
    tamor_test::ScopedEnv docs{"TAMOR_DOCUMENTS", dir.path().c_str()};
};

TEST_F(PoiHistoryTest, HomeAndOfficeAreKeptApartAndReadBackAsWritten) {
    EXPECT_EQ(QPoiHistoryManager::getHomePoiInfo(), nullptr);
    EXPECT_EQ(QPoiHistoryManager::getOfficePoiInfo(), nullptr);

    EXPECT_TRUE(QPoiHistoryManager::setHomePoiInfo(Place("家", -11639123, 3990456)));
    EXPECT_TRUE(QPoiHistoryManager::setOfficePoiInfo(Place("公司", 11640000, 3991000)));
    EXPECT_EQ(Stat()->events, (std::vector<std::string>{"1375", "1376"}));

    auto home = QPoiHistoryManager::getHomePoiInfo();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->strName, "家");
    EXPECT_EQ(home->strDiscription, "家路1号");
    EXPECT_EQ(home->strAliasName, "");
    EXPECT_EQ(home->unID, 4000000001u);
    EXPECT_EQ(home->nDistrictID, 131);
    ASSERT_TRUE(home->guidePoint && home->viewPoint);
    EXPECT_EQ(home->guidePoint->longitude, -11639123);
    EXPECT_EQ(home->guidePoint->latitude, 3990456);
    EXPECT_EQ(home->viewPoint->longitude, -11639116);
    EXPECT_EQ(home->viewPoint->latitude, 3990449);
    // Not stored: back at their defaults.
    EXPECT_EQ(home->sourceType, 0);
    EXPECT_EQ(home->nWeight, 0);
    EXPECT_EQ(QPoiHistoryManager::getOfficePoiInfo()->strName, "公司");

    // The file: one entry under a date key, coordinates as reals, the keys
    // ending in the digit zero.
    PlistValue file;
    ASSERT_TRUE(tamor_platform::LoadPlist(dir.file("KHomePoiFileName.plist"), &file));
    ASSERT_EQ(file.dictionaryValue().size(), 1u);
    EXPECT_EQ(file.dictionaryValue().begin()->first, "2023-11-14 22:13:20 +0000");
    const PlistValue::Dictionary& entry = file.dictionaryValue().begin()->second.dictionaryValue();
    EXPECT_EQ(entry.at("guidePoint_l0").type(), PlistValue::Type::Real);
    EXPECT_EQ(entry.at("guidePoint_l0").realValue(), -11639123.0);
    EXPECT_EQ(entry.at("viewPoint_la").realValue(), 3990449.0);
    EXPECT_EQ(entry.at("unID").type(), PlistValue::Type::Integer);
    EXPECT_EQ(entry.at("date").dateValue(), 1700000000.0);
}

TEST_F(PoiHistoryTest, SettingTwiceKeepsOneEntryAndDeletingTwiceIsFine) {
    QPoiHistoryManager::setHomePoiInfo(Place("旧家", 1, 2));
    tamor_platform::ProcessClock::Advance(5000);  // another key
    QPoiHistoryManager::setHomePoiInfo(Place("新家", 3, 4));
    EXPECT_EQ(Stat()->events, (std::vector<std::string>{"1375", "1375"}));
    PlistValue file;
    ASSERT_TRUE(tamor_platform::LoadPlist(dir.file("KHomePoiFileName.plist"), &file));
    EXPECT_EQ(file.dictionaryValue().size(), 1u);
    EXPECT_EQ(QPoiHistoryManager::getHomePoiInfo()->strName, "新家");

    // A null place writes nothing but still counts as a setting.
    EXPECT_FALSE(QPoiHistoryManager::setHomePoiInfo(nullptr));
    EXPECT_EQ(QPoiHistoryManager::getHomePoiInfo()->strName, "新家");

    EXPECT_TRUE(QPoiHistoryManager::deleteHomePoiInfo());
    EXPECT_EQ(QPoiHistoryManager::getHomePoiInfo(), nullptr);
    EXPECT_TRUE(QPoiHistoryManager::deleteHomePoiInfo());
    EXPECT_TRUE(QPoiHistoryManager::deleteOfficePoiInfo());
}

TEST_F(PoiHistoryTest, DamagedFilesReadAsNoAddress) {
    // file text | what the reader makes of it
    const std::vector<std::string> damaged = {
        "not a property list",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>x</string></dict></plist>",
        // A coordinate no int holds.
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><dict>"
        "<key>guidePoint_la</key><real>1e300</real></dict></dict></plist>",
    };
    for (const std::string& text : damaged) {
        tamor_test::WriteFileText(dir.file("KOfficePoiFileName.plist"), text);
        EXPECT_EQ(QPoiHistoryManager::getOfficePoiInfo(), nullptr) << text;
    }
    // Missing fields read as their defaults; a real is cut toward zero.
    tamor_test::WriteFileText(dir.file("KOfficePoiFileName.plist"),
                              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><dict>"
                              "<key>strName</key><string>公司</string>"
                              "<key>guidePoint_l0</key><real>-12.9</real></dict></dict></plist>");
    auto office = QPoiHistoryManager::getOfficePoiInfo();
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(office->strName, "公司");
    EXPECT_EQ(office->guidePoint->longitude, -12);
    EXPECT_EQ(office->guidePoint->latitude, 0);
}

}  // namespace
