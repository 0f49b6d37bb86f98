/*
 * Turns lines of a track text into motion samples and decides whether a sample may be handed out
 * yet. ReadSample moves the read position past a line; the two public readers then keep that move
 * or have the line offered again. They share the position and the rewind position in m_text, so a
 * caller simply repeats a refused call.
 */
#include "engine-test-tool/src/sensor_track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/guidance/util/NaviUtility.h"

namespace navi {

int CGLSensorTrack::Open(const unsigned short* path) {
    if (m_text.HasData()) return 1;
    const int len = path ? _tamor_vi::vwcslen(path) : 0;
    // A length of kPathUnits is refused too, as the terminator needs the last unit; a null path
    // counts as empty.
    if (len < 1 || len >= CGLGPSTrack::kPathUnits) return 0;
    std::memset(m_path, 0, sizeof m_path);
    std::memcpy(m_path, path, static_cast<std::size_t>(len) * sizeof(unsigned short));
    return m_text.Load(_tamor_vi::CVString(m_path));
}

int CGLSensorTrack::ReadSample(_NE_Sensor_Info_t* out, int* end, int* lineStart) {
    std::memset(out, 0, sizeof *out);
    *end = 0;
    *lineStart = m_text.pos;
    char line[kLineMax];
    if (!m_text.ReadLine(line, sizeof line)) {
        *end = 1;
        return 1;
    }
    CNaviAStringArray f;
    CNaviUtility::SplitString(line, &f, ',');
    // Missing fields stay 0, as does text that strtod cannot read.
    double v[6] = {};
    for (int i = 0; i < 6 && i < f.GetSize(); ++i) {
        const char* s = f[i].GetBuffer();
        v[i] = s ? std::strtod(s, nullptr) : 0.0;
        if (!std::isfinite(v[i])) return 0;  // no motion can be made of it
    }
    out->yaw = v[0];
    out->pitch = v[1];
    out->roll = v[2];
    out->ax = v[3];
    out->ay = v[4];
    out->az = v[5];
    // A line with fewer than seven fields gets tick 0, which GetRecordUntil treats as already
    // reached.
    out->tick = f.GetSize() >= 7 ? GL_ParseTick(f[6].GetBuffer()) : 0;
    return 1;
}

int CGLSensorTrack::GetRecord(_NE_Sensor_Info_t* out, int* end, int paced) {
    if (!m_text.HasData() || !out || !end) return 0;
    int lineStart = 0;
    if (!ReadSample(out, end, &lineStart)) return 0;
    // The end carries no tick, so it is reported without pacing.
    if (*end) return 1;
    if (paced && !m_text.Release(out->tick, lineStart)) return 0;
    return 1;
}

int CGLSensorTrack::GetRecordUntil(_NE_Sensor_Info_t* out, int* end, uint32_t gpsTick) {
    if (!m_text.HasData() || !out || !end) return 0;
    int lineStart = 0;
    if (!ReadSample(out, end, &lineStart)) {
        // A malformed line is consumed like any other.
        m_text.rewindPos = m_text.pos;
        return 0;
    }
    if (*end) return 1;
    if (gpsTick >= out->tick) {
        m_text.rewindPos = m_text.pos;
        return 1;
    }
    // Goes back to just after the last consumed line, so the sample is read afresh next time.
    m_text.pos = m_text.rewindPos;
    return 0;
}

}  // namespace navi
