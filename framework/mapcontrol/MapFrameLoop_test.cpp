// The frames a headless map view draws: they run from message 39 (1, 0)
// until 39 (0, 0), posted like the control posts them, with the screenshot
// answer of message 4000 kept.
#include "framework/mapcontrol/MapFrameLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "framework/mapcontrol/MapControl.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using _tamor_framework::CMapFrameLoop;
using _tamor_vi::CVMsg;

class MapFrameLoopTest : public ::testing::Test {
protected:
    // The loop listens on the bus, which starts with the base library.
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        made = std::make_unique<CMapFrameLoop>([this] { ++draws; });
    }
    int draws = 0;
    std::unique_ptr<CMapFrameLoop> made;
    CMapFrameLoop& loop() { return *made; }
};

TEST_F(MapFrameLoopTest, FramesRunBetweenStartAndStopOnly) {
    // Nothing asked for: no frame, whatever the time.
    EXPECT_TRUE(loop().RunUntil(nullptr, 100));
    EXPECT_EQ(draws, 0);
    EXPECT_FALSE(loop().IsDrawing());

    std::vector<unsigned> heard;
    loop().SetMessageListener([&](unsigned id, unsigned p1, int) { heard.push_back(id * 1000 + p1); });
    CVMsg::PostMessage(_tamor_framework::kMapDrawMessage, _tamor_framework::kMapDrawStart, 0);
    // The first frame at once, then one each 33 ms at most: four frames
    // take three intervals at least, less the millisecond the loop's clock
    // (whole milliseconds) may have dropped when drawing began.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(loop().RunUntil([&] { return draws >= 4; }, 60000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * 33 - 1));
    EXPECT_TRUE(loop().IsDrawing());
    EXPECT_EQ(loop().Frames(), draws);

    CVMsg::PostMessage(_tamor_framework::kMapDrawMessage, _tamor_framework::kMapDrawStop, 0);
    EXPECT_TRUE(loop().RunUntil([&] { return !loop().IsDrawing(); }, 1000));
    const int stopped = draws;
    loop().RunUntil(nullptr, 100);
    EXPECT_EQ(draws, stopped);
    // A frame asked for directly is drawn and counted either way.
    loop().DrawFrame();
    EXPECT_EQ(loop().Frames(), stopped + 1);
    EXPECT_EQ(heard, (std::vector<unsigned>{39001, 39000}));
}

TEST_F(MapFrameLoopTest, KeepsTheScreenshotAnswerUntilForgotten) {
    EXPECT_EQ(loop().Shot(), -1);
    // done is asked between frames: a false answer waits out the time.
    EXPECT_FALSE(loop().RunUntil([&] { return loop().Shot() >= 0; }, 50));
    CVMsg::PostMessage(_tamor_framework::kScreenShotMessage, 0, 1);
    EXPECT_TRUE(loop().RunUntil([&] { return loop().Shot() >= 0; }, 1000));
    EXPECT_EQ(loop().Shot(), 1);
    loop().ForgetShot();
    CVMsg::PostMessage(_tamor_framework::kScreenShotMessage, 0, 0);
    EXPECT_TRUE(loop().RunUntil([&] { return loop().Shot() >= 0; }, 1000));
    EXPECT_EQ(loop().Shot(), 0);
}

}  // namespace
