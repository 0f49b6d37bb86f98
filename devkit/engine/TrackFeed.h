#pragma once
// GPS and motion-sensor tracks fed as the application's track replay feeds
// them: the engine test tool's player replays the files on the engine clock
// and what it hands over is given to the positioning as if it came from the
// phone. On a manual clock the caller sets the tick, then waits until the
// player has handed over everything due by it (the scans below say what is
// due), then drains. No GoogleTest: the command links it.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine-test-tool/src/naviengine_test_tool.h"
#include "engine/guidance/geolocate/PositioningRecords.h"

namespace tamor_devkit {

// Ticks of a track file's records (all kinds) and of its fixes, and the
// local time of its first fix (seconds since 1970; 0 without a fix); false
// when the file cannot be read or a line of it is malformed (why, when
// given, names the file, the line and what is wrong with it).
struct TrackTicks {
    std::vector<uint32_t> records;
    std::vector<uint32_t> fixes;
    int64_t firstFixTime = 0;
};
bool ScanTrack(const std::string& path, TrackTicks* out, std::string* why = nullptr);
// Ticks of a sensor track's samples; false when the file cannot be read.
bool ScanSensors(const std::string& path, std::vector<uint32_t>* ticks);

// Moves the manual process clock so that the engine tick reads t.
void SetEngineTick(uint32_t t);

// What the track player hands over, kept for the caller's thread.
class PlayerInbox {
public:
    static void Callback(intptr_t context, uint32_t sequence, const navi::_TrackPlay_Message_t* m);
    // Waits (bounded, real time) until so many fixes and samples arrived.
    bool WaitFor(std::size_t fixes, std::size_t samples);
    // Hands what arrived, in order, to fix and sample.
    void Drain(const std::function<void(const navi::_GPS_Item_t&)>& fix,
               const std::function<void(const navi::_NE_Sensor_Info_t&)>& sample);

private:
    struct Item {
        bool fix;
        navi::_GPS_Item_t gps;
        navi::_NE_Sensor_Info_t sensor;
    };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Item> m_items;
    std::size_t m_fixes = 0, m_samples = 0;
};

struct PlayerDeleter {
    void operator()(navi::CNaviEngineTestToolIF* t) const;
};
using PlayerPtr = std::unique_ptr<navi::CNaviEngineTestToolIF, PlayerDeleter>;

// A GPS track (and, when given, its sensor track) through the player.
class TrackFeed {
public:
    // Reads the ticks of the files; false with why when they cannot be read
    // or the track holds no fix.
    bool Open(const std::string& gps, const std::string& sensor, std::string* why);
    // The tick of the first record: the drive's clock starts there.
    uint32_t FirstTick() const { return m_ticks.records.empty() ? 0 : m_ticks.records.front(); }
    uint32_t LastTick() const { return m_last; }
    int64_t FirstFixTime() const { return m_ticks.firstFixTime; }
    // Starts the player and waits until it has loaded the track, whose
    // first record then falls on the engine tick of now; false with why.
    bool Start(std::string* why);
    // Waits for everything due by the engine tick now and hands it over;
    // false with why when the player fell behind. The track's ticks count
    // from the engine tick at Start.
    bool Feed(uint32_t now, const std::function<void(const navi::_GPS_Item_t&)>& fix,
              const std::function<void(const navi::_NE_Sensor_Info_t&)>& sample, std::string* why);
    // Nothing is due after the engine tick now.
    bool Ended(uint32_t now) const { return static_cast<int32_t>(now - (m_last + m_offset)) >= 0; }
    void Stop() { m_player.reset(); }

private:
    std::string m_gps, m_sensor;
    TrackTicks m_ticks;
    std::vector<uint32_t> m_sensorTicks;
    uint32_t m_last = 0;
    uint32_t m_offset = 0;  // engine tick minus track tick
    PlayerInbox m_inbox;
    PlayerPtr m_player;
};

}  // namespace tamor_devkit
