#pragma once
// The engine's track player: a thread that replays a list of GPS and sensor
// track pairs in real time (paced on the engine clock) and reports every
// replayed fix, precision pair and sensor sample, the start of each track
// and the progress through a callback on the player thread. The receiver
// posts what it gets to its own threads (the engine's GPS and sensor
// triggers, as if the values came from the phone).
#include <atomic>
#include <cstdint>

#include "engine-test-tool/src/gps_track.h"
#include "engine-test-tool/src/sensor_track.h"
#include "engine/guidance/util/ios/NEvent.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/VThread.h"

namespace navi {

// One entry of the track list; a file's path is the folder followed by its
// name. The NMEA name is carried, not read.
struct _TrackPlay_TrackData_t {
    int32_t id;
    unsigned short folder[256];
    unsigned short gpsName[256];
    unsigned short sensorName[256];
    unsigned short nmeaName[256];
};

// Start tick of a track file's first record and the span to its last.
struct _Track_Time_t {
    uint32_t start;
    uint32_t duration;  // ms
};

// A player message: its type and a payload zeroed before each use.
//   1 player started; 2 player ended; 3 a track begins (id int32, first
//   lon, lat and last lon, lat as doubles right after it, then int32 1);
//   4 a further track begins (before its 3); 5 a replayed fix (the 68-byte
//   _GPS_Item_t, GCJ-02); 6 after each fix: vPrecision, hPrecision (doubles);
//   7 a replayed sensor sample (the 52-byte _NE_Sensor_Info_t); 9 progress
//   (step int32, elapsed ms, remaining ms as uint32).
struct _TrackPlay_Message_t {
    int32_t type;
    uint8_t payload[10240];
};
static_assert(sizeof(_TrackPlay_Message_t) == 10244, "player message is 10,244 bytes");

// context: handed back unchanged (wide enough for a pointer).
using TrackPlayCallback = void (*)(intptr_t context, uint32_t sequence, const _TrackPlay_Message_t* message);

struct _TrackPlay_Init_t {
    TrackPlayCallback callback;
    intptr_t context;
    unsigned short reportFolder[256];  // for the memory and performance reports
};

class CNaviEngineTestToolIF {
public:
    // Creates the engine's memory and performance recorders and a stopped
    // player; null when memory is out.
    static CNaviEngineTestToolIF* Create();
    // Destroys the player and both recorders.
    static void Release(CNaviEngineTestToolIF* tool);

    virtual int Init(const _TrackPlay_Init_t* init) = 0;
    // Replaces the track list (0 for none, or while playing) and measures
    // each GPS track's time span.
    virtual int SetTrackData(const _TrackPlay_TrackData_t* entries, int count) = 0;
    // Starts the player thread and waits until it runs.
    virtual int Start() = 0;
    // Stops the player thread and waits until it has ended.
    virtual int Stop() = 0;
    virtual ~CNaviEngineTestToolIF() = default;
};

class CNaviEngineTestToolControl : public CNaviEngineTestToolIF, public _tamor_vi::CVThread {
public:
    CNaviEngineTestToolControl();
    ~CNaviEngineTestToolControl() override;

    int Init(const _TrackPlay_Init_t* init) override;
    int SetTrackData(const _TrackPlay_TrackData_t* entries, int count) override;
    int Start() override;
    int Stop() override;

    uint32_t GetTotalDuration() const { return m_total; }
    uint32_t GetProgressDivisor() const { return m_divisor; }
    const _tamor_vi::CVArray<_Track_Time_t, _Track_Time_t&>& GetTrackTimes() const { return m_times; }

    // The progress report of a replayed record's tick (message 9 when the
    // step changed). Public for the players' own checks.
    void ReportProgress(uint32_t tick);

private:
    static void* ThreadProc(void* self);
    void Run();
    // Loads the next list entry; false past the last one.
    bool LoadNextEntry();
    bool EntryDone() const;
    void Send(int type, const void* payload = nullptr, unsigned size = 0);
    void SendFix(const _GL_GPS_Track_Item_t& record);
    void ReleaseTracks();

    TrackPlayCallback m_callback = nullptr;
    std::atomic<int> m_stopped{1};
    CNEvent m_wake;
    CNEvent m_started;
    CNEvent m_finished;
    uint32_t m_sequence = 0;
    intptr_t m_context = 0;
    int m_precisionOff = 0;
    _tamor_vi::CVArray<_TrackPlay_TrackData_t, _TrackPlay_TrackData_t&> m_tracks;
    _tamor_vi::CVArray<_Track_Time_t, _Track_Time_t&> m_times;
    int m_index = -1;
    CGLGPSTrack* m_gps = nullptr;
    CGLSensorTrack* m_sensor = nullptr;
    int m_reserved = 0;
    int m_gpsEnded = 1;
    int m_sensorEnded = 1;
    int m_thirdEnded = 1;
    int m_fileBegun = 0;
    bool m_sensorBeyond = false;  // the next sample lies past the GPS record reached
    uint32_t m_total = 0;
    uint32_t m_divisor = 0;
    uint32_t m_lastStep = 0;
    uint32_t m_offset = 0;  // engine tick minus the current file's first record tick
    _GL_GPS_Track_Item_t m_lastGps{};
    _TrackPlay_Message_t m_message{};
};

}  // namespace navi
