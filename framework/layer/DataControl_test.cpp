#include "framework/layer/DataControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devkit/map/StandInLayer.h"

namespace {

using namespace _tamor_framework;
using tamor_devkit::CountData;
using tamor_devkit::CountLayer;

// Fill, swap, take over: the three objects rotate drawn <- ready <- fill
// and back, none made or lost, and each one swapped out frees its layer's
// unused textures.
TEST(DataControlTest, SlotsRotateInOrder) {
    CountLayer layer;
    CDataControl& dc = layer.m_dataControl;
    CMapStatus status;
    EXPECT_EQ(dc.GetData(0), &layer.a);
    EXPECT_EQ(dc.GetData(1), &layer.b);
    EXPECT_EQ(dc.GetData(2), &layer.c);
    EXPECT_EQ(dc.GetData(3), nullptr);
    EXPECT_EQ(dc.GetData(-1), nullptr);

    // update pass, then frame: (drawn, ready, fill) after each, by name
    struct Step {
        int drawn, ready, fill;
        int tookOverFrom;  // of the new drawn object
    };
    const Step steps[] = {{2, 0, 1, 0}, {1, 2, 0, 2}, {0, 1, 2, 1}, {2, 0, 1, 0}};
    layer.SetDataUpdataType(2, 0);
    for (int i = 0; i < 4; ++i) {
        status._CenterPt.x = i + 1;  // a move each time
        ASSERT_EQ(layer.UpdateData(status), 1);
        EXPECT_EQ(dc.HasNewData(), 1);
        EXPECT_EQ(static_cast<CountData*>(dc.GetData(1))->value, i + 1);
        EXPECT_EQ(layer.Draw(status, 0), 0);
        EXPECT_EQ(dc.HasNewData(), 0);
        EXPECT_EQ(static_cast<CountData*>(dc.GetData(0))->name, steps[i].drawn) << i;
        EXPECT_EQ(static_cast<CountData*>(dc.GetData(1))->name, steps[i].ready) << i;
        EXPECT_EQ(static_cast<CountData*>(dc.GetData(2))->name, steps[i].fill) << i;
        EXPECT_EQ(layer.drawn->tookOverFrom, steps[i].tookOverFrom) << i;
        EXPECT_EQ(layer.drawn->value, i + 1);
    }
    EXPECT_EQ(layer.a.swappedOut + layer.b.swappedOut + layer.c.swappedOut, 4);
    // A frame without new data changes nothing.
    CBaseLayerData* before = dc.GetData(0);
    int flag = 0;
    EXPECT_EQ(dc.GetDrawData(&status, flag), before);
    EXPECT_EQ(flag, 0);
}

// Without a fill object the layer fills the ready object in place: the
// swap only raises the flag, and the frame takes that object over.
TEST(DataControlTest, WithoutAFillObjectTheSwapRaisesTheFlagOnly) {
    CountLayer layer;
    CDataControl& dc = layer.m_dataControl;
    dc.SetData(&layer.a, &layer.b, nullptr);
    dc.SwapBuffer();
    EXPECT_EQ(dc.HasNewData(), 1);
    EXPECT_EQ(dc.GetData(1), &layer.b);
    EXPECT_EQ(dc.GetData(2), nullptr);
    CMapStatus status;
    int flag = 0;
    EXPECT_EQ(dc.GetDrawData(&status, flag), &layer.b);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(dc.GetData(1), &layer.a);
    dc.SetData(&layer.a, &layer.b, &layer.c);
}

// The frame only tries the lock: while the update side holds it, the old
// data is drawn and the flag stays up for the next frame.
TEST(DataControlTest, BusyLockLeavesTheOldDataDrawn) {
    CountLayer layer;
    CDataControl& dc = layer.m_dataControl;
    CMapStatus status;
    layer.SetDataUpdataType(2, 0);
    status._CenterPt.x = 5;
    ASSERT_EQ(layer.UpdateData(status), 1);
    CBaseLayerData* old = dc.GetData(0);

    std::atomic<int> held{0}, release{0};
    std::thread holder([&] {
        dc.GetMutex().Lock();
        held = 1;
        while (!release) std::this_thread::yield();
        dc.GetMutex().Unlock();
    });
    while (!held) std::this_thread::yield();
    int flag = 0;
    EXPECT_EQ(dc.GetDrawData(&status, flag), old);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(dc.HasNewData(), 1);
    release = 1;
    holder.join();

    flag = 0;
    CBaseLayerData* now = dc.GetDrawData(&status, flag);
    EXPECT_NE(now, old);
    EXPECT_EQ(static_cast<CountData*>(now)->value, 1);
    EXPECT_EQ(flag, 0);
    dc.ClearNewFlag();
    EXPECT_EQ(dc.HasNewData(), 0);
}

// The update thread fills and swaps while the GL thread takes over: the
// drawn number never goes back (no old object swapped in again), the
// object being filled is never the one drawn, and under ThreadSanitizer no
// data object is touched by both threads at once.
TEST(DataControlTest, FillAndTakeOverOnTwoThreads) {
    CountLayer layer;
    CDataControl& dc = layer.m_dataControl;
    constexpr long kUpdates = 3000;
    std::atomic<bool> done{false};
    std::thread update([&] {
        for (long i = 1; i <= kUpdates; ++i) {
            CountData* fill = static_cast<CountData*>(dc.GetData(CDataControl::kFill));
            fill->Clear();
            fill->value = i;
            dc.SwapBuffer();
        }
        done = true;
    });
    CMapStatus status;
    long last = 0, frames = 0, changes = 0;
    while (!done || dc.HasNewData()) {
        int flag = 0;
        const CountData* drawn = static_cast<const CountData*>(dc.GetDrawData(&status, flag));
        ASSERT_GE(drawn->value, last);
        if (drawn->value != last) ++changes;
        last = drawn->value;
        ++frames;
        std::this_thread::yield();
    }
    update.join();
    EXPECT_EQ(last, kUpdates);
    EXPECT_GT(changes, 0);
    EXPECT_GE(frames, changes);
}

}  // namespace
