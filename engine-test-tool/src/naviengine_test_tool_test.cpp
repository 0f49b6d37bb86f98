/*
 * Replays small track files through the player and checks which messages come out, in what order
 * and when. Each replay test writes its files to a temporary directory, registers a Collector as
 * the callback context, loads the entries and then starts the player. Engine time moves when a
 * test sets the tick, while the waits for messages run in real time. A test therefore waits for
 * the expected messages before it moves the clock again.
 */
#include "engine-test-tool/src/naviengine_test_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine-test-tool/src/track_test_util.h"
#include "engine/guidance/util/NaviMemoryRecord.h"
#include "engine/guidance/util/NaviPerformanceRecord.h"
#include "testsupport/TempDir.h"

namespace {

using namespace navi;
using tamor_platform::ManualClockScope;
using tamor_test::TempDir;
using tamor_test::WriteFileText;
using tamor_track_test::SetEngineTick;

struct Seen {
    int type;
    uint32_t sequence;
    uint32_t tick;    // fix or sample tick (types 5 and 7)
    int32_t ints[3];  // type 9: step, elapsed, remaining; type 3: id
};

// Gathers the player's messages while the test thread polls for them, so both sides reach the list
// through the mutex. The player holds a bare pointer to it as the context, so it must outlive the
// playback.
class Collector {
public:
    static void Callback(intptr_t context, uint32_t seq, const _TrackPlay_Message_t* m) {
        auto* self = reinterpret_cast<Collector*>(context);
        // Tick and ints stay 0 for message types that carry neither.
        Seen s{m->type, seq, 0, {0, 0, 0}};
        if (m->type == 5) {
            _GPS_Item_t g;
            // The payload is raw bytes, so it is copied into a typed local rather than read
            // through a cast pointer.
            std::memcpy(&g, m->payload, sizeof g);
            s.tick = g.tick;
        } else if (m->type == 7) {
            _NE_Sensor_Info_t v;
            std::memcpy(&v, m->payload, sizeof v);
            s.tick = v.tick;
        } else if (m->type == 9 || m->type == 3) {
            std::memcpy(s.ints, m->payload, sizeof s.ints);
        }
        // The message is decoded before the lock is taken, which keeps the test thread's polling
        // from waiting on it.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->seen.push_back(s);
    }
    // Returns a snapshot, so callers can walk it unlocked while the callback goes on appending.
    std::vector<Seen> Copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    // Locks through Copy; the mutex is not recursive, so it must not be held by the caller.
    int Count(int type) {
        int n = 0;
        for (const Seen& s : Copy()) n += s.type == type;
        return n;
    }
    // Waits (real time) until pred holds; the bound only stops a hang.
    bool WaitFor(const std::function<bool()>& pred) {
        // 6000 rounds of 10 ms give up after about 60 s. The predicate runs without the lock and
        // may call Count.
        for (int i = 0; i < 6000; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pred();
    }

    std::mutex mutex;
    std::vector<Seen> seen;
};

// Widens each char to one unit, which suits ASCII names. It writes at most 255 units and no
// terminator, so out must be zeroed beforehand, as Entry does.
void Fill(unsigned short* out, const std::string& s) {
    for (std::size_t i = 0; i < s.size() && i < 255; ++i) out[i] = static_cast<unsigned short>(s[i]);
}

_TrackPlay_TrackData_t Entry(int id, const TempDir& dir, const char* gps, const char* sensor) {
    _TrackPlay_TrackData_t e;
    std::memset(&e, 0, sizeof e);
    e.id = id;
    Fill(e.folder, dir.path() + "/");
    Fill(e.gpsName, gps);
    Fill(e.sensorName, sensor);
    return e;
}

// Only longitude and tick vary between lines; the recorded date is the same in each, so the tick
// alone tells the fixes apart in time.
std::string FixLine(uint32_t tick, double lon) {
    return "2," + std::to_string(lon) + ",39.9,10,90,5,2014:3:5:8:9:10,8," + std::to_string(tick) + ",0\r\n";
}

TEST(TrackPlayer, CreateAndReleaseTheRecorders) {
    CNaviEngineTestToolIF* tool = CNaviEngineTestToolIF::Create();
    ASSERT_NE(tool, nullptr);
    EXPECT_NE(CNaviMemoryRecord::Get(), nullptr);
    EXPECT_NE(CNaviPerformanceRecord::Get(), nullptr);
    CNaviEngineTestToolIF::Release(nullptr);  // logged, nothing else
    EXPECT_NE(CNaviPerformanceRecord::Get(), nullptr);
    EXPECT_EQ(tool->SetTrackData(nullptr, 1), 0);
    EXPECT_EQ(tool->Stop(), 1);  // a stopped player returns at once
    CNaviEngineTestToolIF::Release(tool);
    EXPECT_EQ(CNaviMemoryRecord::Get(), nullptr);
    EXPECT_EQ(CNaviPerformanceRecord::Get(), nullptr);
}

// The fixes span 13345 - 1000 = 12345 ms, and the divisor is a hundredth of that in whole numbers,
// 123. The middle fix lies 6150 ms in, and 6150 / 123 is exactly step 50.
TEST(TrackPlayer, ProgressOfA12345MsTrack) {
    ManualClockScope clock(1000000000);
    TempDir dir;
    WriteFileText(dir.file("g.txt"), FixLine(1000, 116.40) + FixLine(7150, 116.41) + FixLine(13345, 116.42));
    CNaviEngineTestToolControl tool;
    Collector c;
    _TrackPlay_Init_t init{};
    init.callback = &Collector::Callback;
    init.context = reinterpret_cast<intptr_t>(&c);
    tool.Init(&init);
    const _TrackPlay_TrackData_t e = Entry(7, dir, "g.txt", "none.txt");
    ASSERT_EQ(tool.SetTrackData(&e, 1), 1);
    EXPECT_EQ(tool.GetTotalDuration(), 12345u);
    EXPECT_EQ(tool.GetProgressDivisor(), 123u);
    ASSERT_EQ(tool.GetTrackTimes().GetSize(), 1);
    EXPECT_EQ(tool.GetTrackTimes()[0].start, 1000u);

    // Starting the clock at the first fix's recorded tick lets the later settings be written as
    // ticks from the file.
    SetEngineTick(1000);
    ASSERT_EQ(tool.Start(), 1);
    // The first fix has to be out before the clock moves on, as the later ones are timed from it.
    ASSERT_TRUE(c.WaitFor([&] { return c.Count(5) == 1; }));
    SetEngineTick(7150);
    ASSERT_TRUE(c.WaitFor([&] { return c.Count(9) == 1; }));
    SetEngineTick(13345);
    ASSERT_TRUE(c.WaitFor([&] { return c.Count(2) == 1; }));  // the list ends the player
    // The collector is declared after tool and so destroyed before it; the player has to be
    // stopped while the collector still exists.
    tool.Stop();

    const std::vector<Seen> seen = c.Copy();
    // Guards the two element accesses below.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().type, 1);
    EXPECT_EQ(seen[1].type, 3);
    EXPECT_EQ(seen[1].ints[0], 7);
    // Sequence numbers start at 0 and have no gaps, in order of delivery.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].sequence, i);
    bool step50 = false;
    for (const Seen& s : seen)
        if (s.type == 9 && s.ints[0] == 50) {
            step50 = true;
            EXPECT_EQ(s.ints[1], 6150);
            EXPECT_EQ(s.ints[2], 12345 - 6150);
        }
    // Without this flag the loop would also pass if no message for step 50 had come.
    EXPECT_TRUE(step50);
    EXPECT_EQ(c.Count(5), 3);
    EXPECT_EQ(c.Count(6), 2);  // after every fix but the first of a file
}

TEST(TrackPlayer, SensorSamplesAreReleasedWhenDue) {
    ManualClockScope clock(1000000000);
    TempDir dir;
    WriteFileText(dir.file("g1.txt"), FixLine(1000, 116.40) + FixLine(2000, 116.41));
    std::string sensor;
    // Eleven samples, 1000 to 2000 in steps of 100, share the time base of the first file's fixes.
    for (uint32_t t = 1000; t <= 2000; t += 100) sensor += "90,0,0,0,0,9.8," + std::to_string(t) + "\r\n";
    WriteFileText(dir.file("s1.txt"), sensor);
    WriteFileText(dir.file("g2.txt"), FixLine(5000, 116.50));
    // No file named "-" is written, so the second track plays its fix without samples.
    const _TrackPlay_TrackData_t entries[2] = {Entry(1, dir, "g1.txt", "s1.txt"), Entry(2, dir, "g2.txt", "-")};
    CNaviEngineTestToolControl tool;
    Collector c;
    _TrackPlay_Init_t init{};
    init.callback = &Collector::Callback;
    init.context = reinterpret_cast<intptr_t>(&c);
    tool.Init(&init);
    ASSERT_EQ(tool.SetTrackData(entries, 2), 1);

    SetEngineTick(1000);
    ASSERT_EQ(tool.Start(), 1);
    ASSERT_TRUE(c.WaitFor([&] { return c.Count(7) == 1; }));
    for (uint32_t now : {1350u, 1800u, 2000u}) {
        SetEngineTick(now);
        // Counts the samples up to now, the one at 1000 included: 1350 gives 350 / 100 + 1 = 4,
        // 1800 gives 9 and 2000 gives 11.
        const int due = static_cast<int>((now - 1000) / 100) + 1;
        ASSERT_TRUE(c.WaitFor([&] { return c.Count(7) == due; })) << now;
        for (const Seen& s : c.Copy())
            if (s.type == 7) {
                // The count alone would not show that a sample had been sent ahead of the clock.
                EXPECT_LE(s.tick, now);
            }
    }
    // The second file starts at once with its first fix (its own time base).
    ASSERT_TRUE(c.WaitFor([&] { return c.Count(4) == 1 && c.Count(5) == 3; }));
    tool.Stop();
    EXPECT_EQ(c.Count(2), 1);
}

// The second sample lies 4000 ms ahead on a clock that never moves, so the test can finish only if
// Stop breaks the wait.
TEST(TrackPlayer, StopsWhileWaitingForASample) {
    ManualClockScope clock(1000000000);
    TempDir dir;
    WriteFileText(dir.file("g.txt"), FixLine(1000, 116.40) + FixLine(9000, 116.41));
    WriteFileText(dir.file("s.txt"), "90,0,0,0,0,9.8,1000\r\n90,0,0,0,0,9.8,5000\r\n");
    const _TrackPlay_TrackData_t e = Entry(1, dir, "g.txt", "s.txt");
    CNaviEngineTestToolControl tool;
    Collector c;
    _TrackPlay_Init_t init{};
    init.callback = &Collector::Callback;
    init.context = reinterpret_cast<intptr_t>(&c);
    tool.Init(&init);
    ASSERT_EQ(tool.SetTrackData(&e, 1), 1);
    SetEngineTick(1000);
    ASSERT_EQ(tool.Start(), 1);
    ASSERT_TRUE(c.WaitFor([&] { return c.Count(7) == 1; }));
    // The clock stands still: the player waits for the sample at 5000 until told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(c.Count(7), 1);
    tool.Stop();
    // A playback cut short still reports its end once.
    EXPECT_EQ(c.Count(2), 1);
}

}  // namespace
