/*
 * Turns guidance events into JSON lines. Each event method builds its whole line first and hands
 * it to Write, the one place that touches the output and counts lines. Sensor samples take another
 * way: Call only counts them, and SensorSecond writes the count and starts again from zero. One
 * mutex guards the stream and both counters; it is not recursive, so no method may hold it while
 * calling Write.
 */
#include "cli/GuidanceLines.h"

#include "cli/Text.h"

namespace tamor_cli {

namespace {

// Leaves the object open, as in {"t":1500, so each caller adds its members with a leading comma
// and the closing brace.
std::string Head(uint64_t t) { return "{\"t\":" + std::to_string(t); }

// format must take exactly one double; text beyond 63 characters is cut off.
std::string Num(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

}  // namespace

// Line, line end and flush happen under one lock, so lines from several threads never mix.
void GuidanceLines::Write(const std::string& line) {
    std::lock_guard<std::mutex> l(m_mutex);
    std::fputs(line.c_str(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
    ++m_lines;
}

long GuidanceLines::Lines() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_lines;
}

void GuidanceLines::Report(uint64_t t, int type) { Write(Head(t) + ",\"report\":" + std::to_string(type) + "}"); }

void GuidanceLines::Restart(uint64_t t, const char* which) {
    Write(Head(t) + ",\"restart\":" + JsonQuoted(which) + "}");
}

void GuidanceLines::Notification(uint64_t t, const std::string& name) {
    Write(Head(t) + ",\"notification\":" + JsonQuoted(name) + "}");
}

void GuidanceLines::Gps(uint64_t t, const navi::_NE_GPS_Pos_t& f) {
    Write(Head(t) + ",\"guidance\":\"gps\",\"lon\":" + Num("%.7f", f.dLongitude) +
          ",\"lat\":" + Num("%.7f", f.dLatitude) + ",\"speed\":" + Num("%.2f", f.fSpeed) +
          ",\"course\":" + Num("%.2f", f.fCourse) + "}");
}

void GuidanceLines::Precision(uint64_t t, const navi::_NE_GPS_Precision_t& p) {
    Write(Head(t) + ",\"guidance\":\"precision\",\"h\":" + Num("%.2f", p.dHorizontalAccuracy) +
          ",\"v\":" + Num("%.2f", p.dVerticalAccuracy) + "}");
}

void GuidanceLines::Sensor(uint64_t t, long count) { Write(Head(t) + ",\"sensor\":" + std::to_string(count) + "}"); }

void GuidanceLines::Call(uint64_t t, const QNaviGuidanceCall& call) {
    switch (call.kind) {
        case QNaviGuidanceCall::kGps:
            Gps(t, call.gps);
            break;
        case QNaviGuidanceCall::kPrecision:
            Precision(t, call.precision);
            break;
        // The sample's time t is not kept; it counts towards the next SensorSecond.
        case QNaviGuidanceCall::kSensor: {
            std::lock_guard<std::mutex> l(m_mutex);
            ++m_samples;
            break;
        }
    }
}

void GuidanceLines::SensorSecond(uint64_t t) {
    long n;
    {
        // Reading and clearing under one lock means no sample is lost or counted twice. The block
        // ends before Sensor, since Write takes the same mutex and would otherwise deadlock. A
        // second without samples still gets its line, with a count of 0.
        std::lock_guard<std::mutex> l(m_mutex);
        n = m_samples;
        m_samples = 0;
    }
    Sensor(t, n);
}

}  // namespace tamor_cli
