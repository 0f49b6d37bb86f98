#pragma once
// A motion-sensor track of the engine's test tool: one sample a line,
// "yaw,pitch,roll,ax,ay,az,tick" (CR LF), played back as fast as asked,
// paced by the recorded ticks, or up to the tick of the GPS record that the
// replay has reached. Play only.
#include <cstdint>

#include "engine-test-tool/src/gps_track.h"

namespace navi {

class CGLSensorTrack {
public:
    static constexpr int kLineMax = 512;

    CGLSensorTrack() = default;
    virtual ~CGLSensorTrack() = default;
    CGLSensorTrack(const CGLSensorTrack&) = delete;
    CGLSensorTrack& operator=(const CGLSensorTrack&) = delete;

    // Reads the file whole; does nothing while a file is open. 1 when data
    // is loaded.
    int Open(const unsigned short* path);
    // 1 with a sample (*end 0) or at the end (*end 1); 0 when nothing is due
    // yet, the line is malformed (it is consumed) or no data is loaded.
    int GetRecord(_NE_Sensor_Info_t* out, int* end, int paced);
    // The next sample when gpsTick has reached its tick (it is consumed);
    // else 0 and the sample stays for a later call.
    int GetRecordUntil(_NE_Sensor_Info_t* out, int* end, uint32_t gpsTick);

    int HasData() const { return m_text.HasData() ? 1 : 0; }

private:
    // The next line as a sample, unpaced; lineStart gets where it began.
    int ReadSample(_NE_Sensor_Info_t* out, int* end, int* lineStart);

    unsigned short m_path[CGLGPSTrack::kPathUnits] = {};
    _tamor_vi::CVArray<_NE_Sensor_Info_t, _NE_Sensor_Info_t&> m_records;
    CGLTrackText m_text;
};

}  // namespace navi
