// The map model's commands on their own: what each gesture type asks of
// the map API, the pinch's level kept from its start, and zooming at the
// ends of the level range. The map handle is over a recording control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/mapview/QMapModel.h"
#include "app/mapview/QPickItem.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "testsupport/logicmap/RecordingMapControl.h"

namespace {

class MapModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(map.handle(), nullptr);
        saved = tamor_platform::Device::Display();
        tamor_platform::DisplayInfo d;
        d.scale = 1;
        tamor_platform::Device::SetDisplay(d);
        QMapModel::setMapHandle(map.handle());
        map.control().current._Level = 15;
        map.control().ClearCalls();
        model.gesture() = CMapGesture();
        QMapLiteStorage::getInstance()->getStorage().removeValueForKey(kQPickItemId);
    }
    void TearDown() override {
        QMapModel::setMapHandle(nullptr);
        tamor_platform::Device::SetDisplay(saved);
    }
    static long P(int x, int y) {
        return QMapPackPoint({static_cast<double>(x), static_cast<double>(y)}, {320, 480}, false);
    }

    tamor_platform::ManualClockScope clock{5000};
    tamor_test::RecordingMap map;
    tamor_platform::DisplayInfo saved;
    QMapModel& model = *QMapModel::getInstance();
};

TEST_F(MapModelTest, EachGestureTypeAsksTheMapItsOwnWay) {
    CMapGesture& g = model.gesture();
    EXPECT_EQ(g.m_level, -1);
    // type, param, param2, result, map calls made
    const struct {
        int type;
        long param, param2;
        int result;
        std::vector<std::string> calls;
    } steps[] = {
        {2, P(50, 50), 0, 1, {}},  // a move while up does not move the map
        {1, P(10, 20), 0, 1, {}},
        {2, P(30, 20), 0, 1, {"move 10,20 30,20 0 1000"}},
        {2, P(30, 60), 0, 1, {"move 30,20 30,60 0 1000"}},
        {7, P(90, 60), 2500, 1, {"move 30,60 90,60 2500 1000"}},
        {4, -30, 0, 1, {}},  // tilt: nothing
        {5, 12, 0, 1, {"status 15 348 0"}},
        {6, 5000, 0, 1, {"status 15.5 348 0"}},
        {6, 10000, 0, 1, {"status 16 348 0"}},   // from the level at the pinch's start
        {3, P(90, 60), 0, 0, {"pick 90,60"}},    // nothing there
        {6, -10000, 0, 1, {"status 15 348 0"}},  // a new pinch: from 16
        {42, 1, 1, 1, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.type);
        map.control().ClearCalls();
        EXPECT_EQ(model.handle(s.type, s.param, s.param2), s.result);
        std::vector<std::string> calls;
        // The status lines up to the overlook, the pick without its radius.
        for (const std::string& c : map.control().calls) {
            std::string shown = c;
            size_t cut = std::string::npos;
            if (c.rfind("status ", 0) == 0) {
                cut = 0;
                for (int i = 0; i < 4 && cut != std::string::npos; ++i) cut = c.find(' ', cut + 1);
            } else if (c.rfind("pick ", 0) == 0) {
                cut = c.find(' ', 5);
            }
            if (cut != std::string::npos) shown = c.substr(0, cut);
            calls.push_back(shown);
        }
        EXPECT_EQ(calls, s.calls);
    }
    EXPECT_EQ(g.m_ptUp.x, 0);
    EXPECT_EQ(g.m_ptDown.x, 10);
    EXPECT_EQ(g.m_ptDown.y, 20);
}

TEST_F(MapModelTest, TouchDownTakesTheTimeAndAMoveClearsIt) {
    CMapGesture& g = model.gesture();
    model.handle(1, P(1, 2));
    EXPECT_EQ(g.m_LastDownTime, 5000u);
    EXPECT_EQ(g.m_bMouseDown, 1);
    model.handle(2, P(3, 4));
    EXPECT_EQ(g.m_LastDownTime, 0u);
    model.handle(3, P(3, 4));
    EXPECT_EQ(g.m_bMouseDown, 0);
}

TEST_F(MapModelTest, PickStoresTheItemUnderTheTap) {
    map.control().hitType = 4;
    map.control().hitUid = "u-17";
    map.control().hitText = "station";
    EXPECT_EQ(model.handle(3, P(40, 40)), 1);
    const std::shared_ptr<QPickItem> item = QPickItem::storedPick();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->itemType(), 4);
    EXPECT_EQ(item->uid(), "u-17");
    EXPECT_EQ(item->title(), "station");
    // Kept in memory only: the store's file does not hold it.
    ASSERT_TRUE(QMapLiteStorage::getInstance()->saveStorage());
    QMapLiteStorage again(tamor_platform::Device::LibraryDirectory());
    EXPECT_FALSE(again.getStorage().hasValueForKey(kQPickItemId));
}

TEST_F(MapModelTest, ZoomingStopsAtTheEndsOfTheLevelRange) {
    // start level, zoom in?, answer, level afterwards
    const struct {
        float level;
        bool in;
        bool answer;
        float after;
    } cases[] = {
        {15, true, true, 16},  {18, true, false, 19},  // reached the top
        {19, true, false, 19}, {15, false, true, 14},
        {4, false, false, 3},  {3, false, false, 3},  // reached and at the bottom
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        map.control().current._Level = c.level;
        EXPECT_EQ(c.in ? model.zoomIn() : model.zoomOut(), c.answer);
        EXPECT_FLOAT_EQ(map.control().current._Level, c.after);
    }
}

}  // namespace
