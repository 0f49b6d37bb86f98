#pragma once
// The JSON lines of the commands that feed the guidance from location
// sources (locate, replay): one line per event, each beginning with "t", the
// milliseconds since the run began on the process clock:
//   {"t":MS,"report":TYPE}                       a location manager's report
//   {"t":MS,"restart":"navi"|"map"}              a manager restarted its service
//   {"t":MS,"notification":NAME}                 a notification of the map manager
//   {"t":MS,"guidance":"gps","lon","lat","speed","course"}   a fix to the guidance
//   {"t":MS,"guidance":"precision","h","v"}      an accuracy to the guidance
//   {"t":MS,"guidance":"sensor","heading","roll","pitch","ax","ay","az","ms"}
//   {"t":MS,"sensor":COUNT}                      sensor samples of the last second
// Given the guidance feed's calls (Call, from the feed's tap) it writes the
// guidance lines itself; every line is whole, whichever thread writes it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/location/QNaviGuidanceFeed.h"

namespace tamor_cli {

class GuidanceLines {
public:
    // The run begins now on the process clock.
    GuidanceLines();

    uint64_t ElapsedMs() const;
    // One line {"t":MS,<fields>}; fields is JSON object content (may be empty).
    void Line(const std::string& fields);
    void Report(int type);
    void Restart(const char* manager);
    void Notification(const std::string& name);
    // {"t","sensor":COUNT} with the samples counted since the last call.
    void SensorCount();
    // Each sensor sample as a line of its own (replay); counted only otherwise.
    void SetSensorLines(bool each) { m_sensorLines = each; }
    // Lines written so far.
    long Lines() const { return m_lines.load(); }

    // One call of the guidance feed: its line, or the sensor count.
    void Call(const QNaviGuidanceCall& call);

private:
    uint64_t m_startMs;
    std::mutex m_mutex;
    std::atomic<long> m_lines{0};
    std::atomic<long> m_sensors{0};
    bool m_sensorLines = false;
};

}  // namespace tamor_cli
