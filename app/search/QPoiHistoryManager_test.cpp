/*
 * Runs the store against real files: the fixture points TAMOR_DOCUMENTS at a temporary folder and
 * pins the wall clock at 1700000000, so keys and dates are predictable. The tests write through
 * QPoiHistoryManager, then check what it reads back and, where the stored form matters, the
 * property list itself. Advance takes milliseconds, so a step of 1000 puts the next entry into a
 * new second. The event recorder is shared by the tests, which is why SetUp empties it.
 */
#include "app/search/QPoiHistoryManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/common/QNaviStatisticsManager.h"
#include "app/common/RecordingStat_test.h"
#include "platform/clock/ProcessClock.h"
#include "platform/plist/Plist.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

using tamor_platform::PlistValue;

namespace {

// Keeps the event ids the store logs.
using RecordingStat = tamor_test::RecordingStat;

// The local static installs the recorder once, on the first call, and SetUp makes that call before
// a test can log. Nothing here deletes it, so the pointer given to setDefaultStat stays valid.
RecordingStat* Stat() {
    static RecordingStat* stat = [] {
        auto* s = new RecordingStat;
        QNaviMobStat::setDefaultStat(s);
        return s;
    }();
    return stat;
}

// The values make mix-ups visible: 4000000001 doesn't fit a signed 32-bit int, and the view point
// is 7 more in longitude and 7 less in latitude, so swapped points give other numbers. The store
// has no keys for sourceType and nWeight; they are set so that a test can see them come back as
// defaults.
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
    // The environment override is built from dir.path(), so dir has to be declared first. Members
    // are destroyed in reverse order, so the folder also outlives the override.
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
    // Place's offsets applied to a negative longitude: -11639123 + 7 and 3990456 - 7.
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
    // Taken from the property list directly, so the truncation in ReadCoordinate can't hide a
    // fraction.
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
    // This count means something only because of the clock step: under one shared key the second
    // place would overwrite the first even if older entries were kept.
    EXPECT_EQ(file.dictionaryValue().size(), 1u);
    EXPECT_EQ(QPoiHistoryManager::getHomePoiInfo()->strName, "新家");

    // A null place writes nothing but still counts as a setting.
    EXPECT_FALSE(QPoiHistoryManager::setHomePoiInfo(nullptr));
    EXPECT_EQ(QPoiHistoryManager::getHomePoiInfo()->strName, "新家");

    EXPECT_TRUE(QPoiHistoryManager::deleteHomePoiInfo());
    EXPECT_EQ(QPoiHistoryManager::getHomePoiInfo(), nullptr);
    // The home file is already gone and the office file never existed; removing nothing still
    // counts as success.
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
    // The texts fail at different points: no property list, no dictionary at the root, no entry,
    // an entry that is no dictionary, and a coordinate that ReadCoordinate refuses. Each write
    // replaces the text before it, so the cases don't mix.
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
    // Rounding or flooring -12.9 would give -13. The latitude has no key in this file and reads as
    // 0 without the entry being rejected.
    EXPECT_EQ(office->guidePoint->longitude, -12);
    EXPECT_EQ(office->guidePoint->latitude, 0);
}

// Calling this changes the file: getNormalPoiInfos cuts it to ten entries, so a test that wants
// the untrimmed count must take it first. No history gives an empty vector, the same as an empty
// one.
std::vector<std::string> HistoryNames() {
    std::vector<std::string> out;
    auto list = QPoiHistoryManager::getNormalPoiInfos();
    if (list)
        for (const auto& p : *list) out.push_back(p->strName);
    return out;
}

// Loads the property list itself and not through the manager, so counting doesn't trim. A missing
// or damaged file counts as 0.
std::size_t HistoryFileEntries(const tamor_test::TempDir& dir) {
    PlistValue file;
    if (!tamor_platform::LoadPlist(dir.file("KNormalPoiFileName.plist"), &file) || !file.isDictionary()) return 0;
    return file.dictionaryValue().size();
}

TEST_F(PoiHistoryTest, TheSameDestinationOnlyMovesToTheFront) {
    EXPECT_EQ(QPoiHistoryManager::getNormalPoiInfos(), nullptr);  // no file yet
    EXPECT_TRUE(QPoiHistoryManager::addNormalPoiInfos(Place("天坛", 11641000, 3988000)));
    // With a new second for each place, the order checked below rests on the dates and not on the
    // tie-break by key.
    tamor_platform::ProcessClock::Advance(1000);
    EXPECT_TRUE(QPoiHistoryManager::addNormalPoiInfos(Place("故宫", 11639700, 3991600)));
    tamor_platform::ProcessClock::Advance(1000);
    EXPECT_EQ(HistoryNames(), (std::vector<std::string>{"故宫", "天坛"}));

    // Equal name, description and guide point: its date is refreshed, and
    // nothing else of it changes (the new alias is not taken).
    auto again = Place("天坛", 11641000, 3988000);
    again->strAliasName = "祈年殿";
    again->unID = 5;
    // The dates are now 1700000002 for 天坛 and 1700000001 for 故宫, which reverses the order seen
    // above.
    EXPECT_TRUE(QPoiHistoryManager::addNormalPoiInfos(again));
    EXPECT_EQ(HistoryFileEntries(dir), 2u);
    auto list = QPoiHistoryManager::getNormalPoiInfos();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->strName, "天坛");
    EXPECT_EQ((*list)[0]->strAliasName, "");
    EXPECT_EQ((*list)[0]->unID, 4000000001u);

    // One unit off, or another description: a destination of its own.
    EXPECT_TRUE(QPoiHistoryManager::addNormalPoiInfos(Place("天坛", 11641001, 3988000)));
    EXPECT_TRUE(QPoiHistoryManager::addNormalPoiInfos(Place("天坛", 11641000, 3987999)));
    auto other = Place("天坛", 11641000, 3988000);
    other->strDiscription = "东门";
    EXPECT_TRUE(QPoiHistoryManager::addNormalPoiInfos(other));
    // Two entries from before and three new ones. The three fall into one second, so they are also
    // told apart by FreeKey: the bare key, #2 and #3.
    EXPECT_EQ(HistoryFileEntries(dir), 5u);
}

TEST_F(PoiHistoryTest, IncompletePlacesAreDropped) {
    // what is missing | the place
    auto noName = Place("", 11641000, 3988000);
    auto noGuide = Place("天坛", 11641000, 3988000);
    noGuide->guidePoint = nullptr;
    auto zeroLat = Place("天坛", 11641000, 0);
    auto zeroLon = Place("天坛", 0, 3988000);
    // After the null pointer, each place breaks one condition of isHistoryPlace and is otherwise
    // complete, so no other condition can be behind the refusal.
    for (const auto& p : {std::shared_ptr<QMSearchPoiInfo>(), noName, noGuide, zeroLat, zeroLon})
        EXPECT_FALSE(QPoiHistoryManager::addNormalPoiInfos(p));
    // That there is no file at all shows the refusal came before any write.
    EXPECT_FALSE(std::filesystem::exists(dir.file("KNormalPoiFileName.plist")));
    EXPECT_FALSE(QPoiHistoryManager::addNormalPoiInfosByFavItem(nullptr));
}

TEST_F(PoiHistoryTest, ReadingKeepsTheTenNewest) {
    for (int i = 1; i <= 12; ++i) {
        // Name and longitude both depend on i, so SameDestination finds no match and each add
        // makes an entry of its own.
        ASSERT_TRUE(QPoiHistoryManager::addNormalPoiInfos(Place("地点" + std::to_string(i), 11600000 + i, 3990000)));
        tamor_platform::ProcessClock::Advance(1000);
    }
    EXPECT_EQ(HistoryFileEntries(dir), 12u);  // adding never trims
    const std::vector<std::string> newest = {"地点12", "地点11", "地点10", "地点9", "地点8",
                                             "地点7",  "地点6",  "地点5",  "地点4", "地点3"};
    // This read returns the ten newest and trims the file from 12 entries to 10. The second read
    // below starts from the trimmed file and must give the same list.
    EXPECT_EQ(HistoryNames(), newest);
    EXPECT_EQ(HistoryFileEntries(dir), 10u);
    EXPECT_EQ(HistoryNames(), newest);
}

TEST_F(PoiHistoryTest, AddsWithinOneSecondAreAllKeptInOrder) {
    // The clock stands still, so the twelve entries share one date and their order comes from the
    // keys alone: the bare one, then #2 to #12. Sorted as plain text, #9 would come out newest.
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(QPoiHistoryManager::addNormalPoiInfos(Place("地点" + std::to_string(i), 11600000 + i, 3990000)));
    PlistValue file;
    ASSERT_TRUE(tamor_platform::LoadPlist(dir.file("KNormalPoiFileName.plist"), &file));
    const auto& entries = file.dictionaryValue();
    EXPECT_EQ(entries.size(), 12u);
    EXPECT_EQ(entries.count("2023-11-14 22:13:20 +0000"), 1u);
    EXPECT_EQ(entries.count("2023-11-14 22:13:20 +0000 #12"), 1u);
    // The ten added last, newest first.
    EXPECT_EQ(HistoryNames(), (std::vector<std::string>{"地点12", "地点11", "地点10", "地点9", "地点8", "地点7",
                                                        "地点6", "地点5", "地点4", "地点3"}));
    // Re-added a second later, the first comes before the others.
    tamor_platform::ProcessClock::Advance(1000);
    // Same name, description and guide point as the fourth place above (11600000 + 4), so its
    // entry is re-dated and not added again. It keeps the key ending in #4, which on equal dates
    // would rank after #12; the newer date is what brings it to the front.
    ASSERT_TRUE(QPoiHistoryManager::addNormalPoiInfos(Place("地点4", 11600004, 3990000)));
    EXPECT_EQ(HistoryNames()[0], "地点4");
}

TEST_F(PoiHistoryTest, ValuesRoundTripAndFavouritesConvertUnswapped) {
    // Here the latitude is negative too, so a sign lost on either axis would show.
    auto p = Place("西直门", -11635000, -3994000);
    p->strAliasName = "";
    ASSERT_TRUE(QPoiHistoryManager::addNormalPoiInfos(p));
    PlistValue file;
    ASSERT_TRUE(tamor_platform::LoadPlist(dir.file("KNormalPoiFileName.plist"), &file));
    const auto& entry = file.dictionaryValue().begin()->second.dictionaryValue();
    EXPECT_EQ(entry.at("strAliasName").stringValue(), "");
    EXPECT_EQ(entry.at("guidePoint_l0").realValue(), -11635000.0);
    auto back = (*QPoiHistoryManager::getNormalPoiInfos())[0];
    EXPECT_EQ(back->strAliasName, "");
    EXPECT_EQ(back->guidePoint->longitude, -11635000);
    EXPECT_EQ(back->guidePoint->latitude, -3994000);
    // Again Place's offsets: -11635000 + 7, and below it -3994000 - 7.
    EXPECT_EQ(back->viewPoint->longitude, -11634993);
    EXPECT_EQ(back->viewPoint->latitude, -3994007);
    EXPECT_EQ(back->nDistrictID, 131);

    auto fav = std::make_shared<QFavoriteItem>();
    fav->poiID = 42;
    fav->poiName = "北海";
    fav->otherName = "公园";
    fav->address = "文津街1号";
    fav->poiLocation = {11638000, 3992000};  // longitude, then latitude
    auto info = QPoiHistoryManager::constructPoiInfoFromFavItem(fav);
    EXPECT_EQ(info->unID, 42u);
    EXPECT_EQ(info->strName, "北海");
    EXPECT_EQ(info->strAliasName, "公园");
    EXPECT_EQ(info->strDiscription, "文津街1号");
    EXPECT_EQ(info->guidePoint->longitude, 11638000);
    EXPECT_EQ(info->guidePoint->latitude, 3992000);
    EXPECT_EQ(info->viewPoint->longitude, 11638000);
    EXPECT_EQ(info->viewPoint->latitude, 3992000);
    // Compares the pointers, not the coordinates: the two points are equal in value but must be
    // separate objects.
    EXPECT_NE(info->guidePoint, info->viewPoint);
    // Puts the favourite into a later second. Within the same one its longer key would win the
    // tie, and the check would say nothing about dates.
    tamor_platform::ProcessClock::Advance(1000);
    EXPECT_TRUE(QPoiHistoryManager::addNormalPoiInfosByFavItem(fav));
    EXPECT_EQ(HistoryNames(), (std::vector<std::string>{"北海", "西直门"}));
}

TEST_F(PoiHistoryTest, DamagedHistoryReadsAsNoneAndDeletingIsQuiet) {
    // file text: each reads as no history
    for (const std::string& text : {std::string(), std::string("not a property list"),
                                    std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")}) {
        tamor_test::WriteFileText(dir.file("KNormalPoiFileName.plist"), text);
        // Null, not an empty list: a readable dictionary without entries would give an empty list
        // instead.
        EXPECT_EQ(QPoiHistoryManager::getNormalPoiInfos(), nullptr) << text;
    }
    // A damaged file is replaced by the next add.
    EXPECT_TRUE(QPoiHistoryManager::addNormalPoiInfos(Place("天坛", 11641000, 3988000)));
    // The text left by the loop isn't a dictionary, so the add started from no entries and the new
    // place stands alone.
    EXPECT_EQ(HistoryNames(), (std::vector<std::string>{"天坛"}));
    EXPECT_TRUE(QPoiHistoryManager::deleteAllNormalPoiInfos());
    EXPECT_EQ(QPoiHistoryManager::getNormalPoiInfos(), nullptr);
    EXPECT_TRUE(QPoiHistoryManager::deleteAllNormalPoiInfos());
}

}  // namespace
