#pragma once
// The JSON lines of the commands that feed the guidance from location,
// motion and replay sources (`locate`, `replay`), one event a line on
// standard output, t in milliseconds of the command's clock:
//   {"t":MS,"report":TYPE}
//   {"t":MS,"restart":"navi"|"map"}
//   {"t":MS,"notification":NAME}
//   {"t":MS,"guidance":"gps","lon":LON,"lat":LAT,"speed":M/S,"course":DEG}
//   {"t":MS,"guidance":"precision","h":M,"v":M}
//   {"t":MS,"sensor":COUNT}   (the samples handed over in the second before)
// Callable from any thread; each line is written whole and flushed.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/location/QNaviGuidanceFeed.h"

namespace tamor_cli {

class GuidanceLines {
public:
    explicit GuidanceLines(std::FILE* out = stdout) : m_out(out) {}

    void Report(uint64_t t, int type);
    void Restart(uint64_t t, const char* which);
    void Notification(uint64_t t, const std::string& name);
    void Gps(uint64_t t, const navi::_NE_GPS_Pos_t& fix);
    void Precision(uint64_t t, const navi::_NE_GPS_Precision_t& p);
    void Sensor(uint64_t t, long count);
    // A fix or a precision pair as its line; sensor samples are counted
    // for SensorSecond instead of written one by one.
    void Call(uint64_t t, const QNaviGuidanceCall& call);
    // Writes {"sensor":COUNT} with the samples counted since the last one.
    void SensorSecond(uint64_t t);
    long Lines() const;

private:
    void Write(const std::string& line);

    std::FILE* m_out;
    mutable std::mutex m_mutex;
    long m_lines = 0;
    long m_samples = 0;
};

}  // namespace tamor_cli
