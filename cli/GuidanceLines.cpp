#include "cli/GuidanceLines.h"

#include <cstdio>

#include "cli/Text.h"
#include "platform/clock/ProcessClock.h"

namespace tamor_cli {

namespace {

// Numbers as JSON takes them: no nan or inf.
std::string Num(double v, const char* format = "%.7f") {
    if (v != v || v > 1e300 || v < -1e300) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

}  // namespace

GuidanceLines::GuidanceLines() : m_startMs(tamor_platform::ProcessClock::NowMs()) {}

uint64_t GuidanceLines::ElapsedMs() const {
    const uint64_t now = tamor_platform::ProcessClock::NowMs();
    return now > m_startMs ? now - m_startMs : 0;
}

void GuidanceLines::Line(const std::string& fields) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::printf("{\"t\":%llu%s%s}\n", static_cast<unsigned long long>(ElapsedMs()), fields.empty() ? "" : ",",
                fields.c_str());
    std::fflush(stdout);
    ++m_lines;
}

void GuidanceLines::Report(int type) { Line("\"report\":" + std::to_string(type)); }

void GuidanceLines::Restart(const char* manager) { Line("\"restart\":" + JsonQuoted(manager)); }

void GuidanceLines::Notification(const std::string& name) { Line("\"notification\":" + JsonQuoted(name)); }

void GuidanceLines::SensorCount() { Line("\"sensor\":" + std::to_string(m_sensors.exchange(0))); }

void GuidanceLines::Call(const QNaviGuidanceCall& call) {
    if (call.kind == QNaviGuidanceCall::kGps) {
        const navi::_NE_GPS_Pos_t& fix = call.gps;
        Line("\"guidance\":\"gps\",\"lon\":" + Num(fix.dLongitude) + ",\"lat\":" + Num(fix.dLatitude) +
             ",\"speed\":" + Num(fix.fSpeed, "%.3f") + ",\"course\":" + Num(fix.fCourse, "%.3f"));
        return;
    }
    if (call.kind == QNaviGuidanceCall::kPrecision) {
        const navi::_NE_GPS_Precision_t& info = call.precision;
        Line("\"guidance\":\"precision\",\"h\":" + Num(info.dHorizontalAccuracy, "%.3f") +
             ",\"v\":" + Num(info.dVerticalAccuracy, "%.3f"));
        return;
    }
    const navi::_NE_Sensor_Info_t& info = call.sensor;
    ++m_sensors;
    if (!m_sensorLines) return;
    Line("\"guidance\":\"sensor\",\"heading\":" + Num(info.yaw, "%.6f") + ",\"roll\":" + Num(info.roll, "%.6f") +
         ",\"pitch\":" + Num(info.pitch, "%.6f") + ",\"ax\":" + Num(info.ax, "%.6f") + ",\"ay\":" +
         Num(info.ay, "%.6f") + ",\"az\":" + Num(info.az, "%.6f") + ",\"ms\":" + std::to_string(info.tick));
}

}  // namespace tamor_cli
