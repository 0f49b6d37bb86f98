#pragma once
// Fixes of the location service as commands take them: an inbox that the
// source's thread fills and the command's thread empties, the engine's GPS
// item of a fix, and Ctrl-C as a request to stop.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "platform/location/Location.h"

namespace tamor_cli {

class FixInbox : public tamor_platform::LocationDelegate {
public:
    void OnLocation(const tamor_platform::LocationFix& fix) override;
    void OnLocationFailure(const tamor_platform::LocationFailure& f) override;
    // Waits up to 200 ms for something; takes what arrived.
    void Take(std::deque<tamor_platform::LocationFix>* fixes, std::vector<tamor_platform::LocationFailure>* failures);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<tamor_platform::LocationFix> m_fixes;
    std::vector<tamor_platform::LocationFailure> m_failures;
};

// The engine's GPS item of a fix: GCJ-02, the fix's local time, the tick of
// now (its arrival), source 2. False outside the datum's area.
bool GpsItemOfFix(const tamor_platform::LocationFix& f, navi::_GPS_Item_t* item);

// SIGINT and SIGTERM set a flag for its lifetime instead of ending the
// program, so that a command can stop its sources and threads first.
class InterruptFlag {
public:
    InterruptFlag();
    ~InterruptFlag();
    InterruptFlag(const InterruptFlag&) = delete;
    InterruptFlag& operator=(const InterruptFlag&) = delete;
    static bool Raised();

private:
    void (*m_oldInt)(int);
    void (*m_oldTerm)(int);
};

}  // namespace tamor_cli
