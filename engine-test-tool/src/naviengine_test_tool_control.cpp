// The player control (a file name ending in "_tool" would mark a tool program).
#include "engine-test-tool/src/naviengine_test_tool.h"

#include <unistd.h>

#include <cstring>

#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviMemoryRecord.h"
#include "engine/guidance/util/NaviPerformanceRecord.h"
#include "platform/clock/ProcessClock.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVLog;
using _tamor_vi::CVString;

namespace navi {

namespace {

CVString JoinPath(const unsigned short* folder, const unsigned short* name) {
    unsigned short f[257] = {}, n[257] = {};
    // The list entries are copies of outside records: their texts are read
    // only within their arrays.
    std::memcpy(f, folder, 256 * sizeof(unsigned short));
    std::memcpy(n, name, 256 * sizeof(unsigned short));
    CVString path(f);
    path += n;
    return path;
}

}  // namespace

CNaviEngineTestToolIF* CNaviEngineTestToolIF::Create() {
    if (!CNaviMemoryRecord::Create() || !CNaviPerformanceRecord::Create()) {
        CNaviMemoryRecord::Destroy();
        CNaviPerformanceRecord::Destroy();
        return nullptr;
    }
    CNaviEngineTestToolControl* tool = NNew(CNaviEngineTestToolControl, 1);
    if (!tool) CVLog::Log(CVLog::kError, "%s", "Navi Engine Test Tool --- No Enough Memory!\n");
    return tool;
}

void CNaviEngineTestToolIF::Release(CNaviEngineTestToolIF* tool) {
    if (!tool) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine Test Tool --- Invalid Param!\n");
        return;
    }
    NDelete(static_cast<CNaviEngineTestToolControl*>(tool));
    CNaviMemoryRecord::Destroy();
    CNaviPerformanceRecord::Destroy();
}

CNaviEngineTestToolControl::CNaviEngineTestToolControl() = default;

CNaviEngineTestToolControl::~CNaviEngineTestToolControl() {
    Stop();
    ReleaseTracks();
}

int CNaviEngineTestToolControl::Init(const _TrackPlay_Init_t* init) {
    if (!init) return 0;
    m_callback = init->callback;
    m_context = init->context;
    unsigned short folder[257] = {};
    std::memcpy(folder, init->reportFolder, sizeof init->reportFolder);
    if (CNaviMemoryRecord* m = CNaviMemoryRecord::Get()) m->SetReportFolder(folder);
    CNaviPerformanceRecord* p = CNaviPerformanceRecord::Get();
    return p ? p->SetReportFolder(folder) : 0;
}

int CNaviEngineTestToolControl::SetTrackData(const _TrackPlay_TrackData_t* entries, int count) {
    if (!entries || count <= 0 || !m_stopped.load()) return 0;
    m_tracks.RemoveAll();
    m_times.RemoveAll();
    for (int i = 0; i < count; ++i) {
        _TrackPlay_TrackData_t e = entries[i];
        m_tracks.Add(e);
    }
    m_reserved = 0;
    m_total = 0;
    for (int i = 0; i < m_tracks.GetSize(); ++i) {
        _Track_Time_t t{0, 0};
        CGLGPSTrack gps(0);
        const CVString path = JoinPath(m_tracks[i].folder, m_tracks[i].gpsName);
        if (gps.Open(path.GetBuffer())) {
            _GL_GPS_Track_Item_t r;
            int end = 0;
            bool first = true;
            uint32_t last = 0;
            for (;;) {
                const int got = gps.GetRecord(&r, &end, 0);
                if (got == 1 && end) break;
                if (got != 1) continue;  // a malformed line, consumed
                if (first) t.start = r.tick;
                first = false;
                last = r.tick;
            }
            if (!first) t.duration = last - t.start;
        }
        m_times.Add(t);
        m_total += t.duration;
    }
    m_divisor = m_total < 100 ? m_total : m_total / 100;
    m_lastStep = 0;
    m_index = -1;
    m_gpsEnded = m_sensorEnded = m_thirdEnded = 1;
    m_fileBegun = 0;
    return 1;
}

int CNaviEngineTestToolControl::Start() {
    if (!m_stopped.load()) return 1;
    // A player that ended by itself still holds its finished thread.
    if (GetHandle()) TerminateThread();
    m_stopped = 0;
    if (!CreateThread(&CNaviEngineTestToolControl::ThreadProc, this)) {
        m_stopped = 1;
        return 0;
    }
    m_started.WaitEvent(0);
    return 1;
}

int CNaviEngineTestToolControl::Stop() {
    if (!m_stopped.load()) {
        m_stopped = 1;
        m_wake.SetEvent();
        m_finished.WaitEvent(0);
    }
    if (GetHandle()) TerminateThread();
    return 1;
}

void* CNaviEngineTestToolControl::ThreadProc(void* self) {
    static_cast<CNaviEngineTestToolControl*>(self)->Run();
    return nullptr;
}

void CNaviEngineTestToolControl::Send(int type, const void* payload, unsigned size) {
    std::memset(&m_message, 0, sizeof m_message);
    m_message.type = type;
    if (payload && size) std::memcpy(m_message.payload, payload, size < sizeof m_message.payload ? size : 0);
    if (m_callback) m_callback(m_context, m_sequence, &m_message);
    ++m_sequence;
}

void CNaviEngineTestToolControl::SendFix(const _GL_GPS_Track_Item_t& record) {
    const _GPS_Item_t item = GL_TrackItemGps(record);
    Send(5, &item, sizeof item);
}

void CNaviEngineTestToolControl::ReportProgress(uint32_t tick) {
    if (m_divisor == 0 || m_index < 0 || m_index >= m_times.GetSize()) return;
    const _Track_Time_t& cur = m_times[m_index];
    if (tick < cur.start) return;
    uint32_t elapsed = tick - cur.start;
    for (int i = 0; i < m_index; ++i) elapsed += m_times[i].duration;
    const uint32_t step = elapsed / m_divisor;
    if (step == m_lastStep) return;
    m_lastStep = step;
    uint8_t payload[12];
    const int32_t s = static_cast<int32_t>(step);
    const uint32_t remaining = m_total - elapsed;
    std::memcpy(payload, &s, 4);
    std::memcpy(payload + 4, &elapsed, 4);
    std::memcpy(payload + 8, &remaining, 4);
    Send(9, payload, sizeof payload);
}

void CNaviEngineTestToolControl::ReleaseTracks() {
    if (m_gps) NDelete(m_gps);
    if (m_sensor) NDelete(m_sensor);
    m_gps = nullptr;
    m_sensor = nullptr;
}

bool CNaviEngineTestToolControl::EntryDone() const {
    // An entry lasts as long as its GPS track; samples of a sensor track
    // that ends first are simply not there. Without GPS data the sensor
    // track decides.
    // Once the GPS track has ended, the samples up to its last record are
    // still replayed.
    const bool gpsData = m_gps && m_gps->HasData();
    const bool sensorDone = m_sensorEnded || !m_sensor || !m_sensor->HasData();
    return gpsData ? m_gpsEnded && (sensorDone || m_sensorBeyond) : sensorDone;
}

bool CNaviEngineTestToolControl::LoadNextEntry() {
    ReleaseTracks();
    ++m_index;
    if (m_index >= m_tracks.GetSize()) return false;
    const _TrackPlay_TrackData_t& e = m_tracks[m_index];
    const CVString gpsPath = JoinPath(e.folder, e.gpsName);
    const CVString sensorPath = JoinPath(e.folder, e.sensorName);
    m_gps = NNew(CGLGPSTrack, 1);
    m_sensor = NNew(CGLSensorTrack, 1);
    if (m_gps) m_gps->Open(gpsPath.GetBuffer());
    if (m_sensor) m_sensor->Open(sensorPath.GetBuffer());
    m_gpsEnded = m_sensorEnded = m_thirdEnded = 0;
    m_sensorBeyond = false;
    if (m_fileBegun) Send(4);

    // First and last positions of the file, from a pass of its own.
    double first[2] = {0, 0}, last[2] = {0, 0};
    {
        CGLGPSTrack scan(0);
        if (scan.Open(gpsPath.GetBuffer())) {
            _GL_GPS_Track_Item_t r;
            int end = 0;
            bool seen = false;
            for (;;) {
                const int got = scan.GetRecord(&r, &end, 0);
                if (got == 1 && end) break;
                if (got != 1 || r.type != 2) continue;
                const _GPS_Item_t g = GL_TrackItemGps(r);
                if (!seen) {
                    first[0] = g.x;
                    first[1] = g.y;
                }
                seen = true;
                last[0] = g.x;
                last[1] = g.y;
            }
        }
    }
    uint8_t payload[40];
    const int32_t one = 1;
    std::memcpy(payload, &e.id, 4);
    std::memcpy(payload + 4, first, 16);
    std::memcpy(payload + 20, last, 16);
    std::memcpy(payload + 36, &one, 4);
    Send(3, payload, sizeof payload);

    std::memset(&m_lastGps, 0, sizeof m_lastGps);
    int end = 0;
    if (m_gps && m_gps->GetRecord(&m_lastGps, &end, 1) == 1) {
        if (end) {
            m_gpsEnded = 1;
        } else {
            m_offset = NGetTickCount() - m_lastGps.tick;
            if (m_lastGps.type == 2) SendFix(m_lastGps);
        }
    }
    m_fileBegun = 1;
    return true;
}

void CNaviEngineTestToolControl::Run() {
    m_started.SetEvent();
    Send(1);
    uint32_t sentBefore = m_sequence;
    while (!m_stopped.load()) {
        // A pass that replayed something goes straight on: records are
        // released by their due times, so only an idle pass needs to wait
        // (and a replay on a stepped clock is not held to 100 records a
        // second).
        if (m_sequence == sentBefore) m_wake.WaitEvent(10);
        sentBefore = m_sequence;
        if (m_stopped.load()) break;
        if (m_index < m_tracks.GetSize() && (m_index < 0 || EntryDone())) {
            if (!LoadNextEntry()) break;
            continue;
        }
        if (!m_gps) continue;

        if (!m_gpsEnded) {
            int end = 0;
            _GL_GPS_Track_Item_t next;
            const int got = m_gps->GetRecord(&next, &end, 1);
            // A record not yet due is still the one the samples run up to;
            // the end of the track leaves the last one.
            if (!(got == 1 && end)) m_lastGps = next;
            if (got == 1 && !end) {
                if (m_lastGps.type == 2) {
                    SendFix(m_lastGps);
                    ReportProgress(m_lastGps.tick);
                    if (!m_precisionOff) {
                        const _GPS_Item_t g = GL_TrackItemGps(m_lastGps);
                        const double p[2] = {static_cast<double>(g.vPrecision), static_cast<double>(g.hPrecision)};
                        Send(6, p, sizeof p);
                    }
                }
                continue;
            }
            if (got == 1 && end) m_gpsEnded = 1;
        }

        if (!m_sensorEnded && m_sensor) {
            _NE_Sensor_Info_t s;
            int end = 0;
            const int got = m_sensor->GetRecordUntil(&s, &end, m_lastGps.tick);
            m_sensorBeyond = got != 1;
            if (got == 1 && end) {
                m_sensorEnded = 1;
            } else if (got == 1) {
                // Wait until the sample is due on the engine clock (polled,
                // so that a stop request and a stepped clock are both seen).
                for (;;) {
                    const int32_t r = static_cast<int32_t>(s.tick - (NGetTickCount() - m_offset));
                    if (r <= 0 || m_stopped.load()) break;
                    // A stepped clock moves between our looks: look often.
                    const int32_t nap = tamor_platform::ProcessClock::IsManual() ? 1 : (r < 10 ? r : 10);
                    usleep(static_cast<useconds_t>(nap * 1000));
                }
                if (m_stopped.load()) break;
                Send(7, &s, sizeof s);
            }
        }
    }
    Send(2);
    m_finished.SetEvent();
}

}  // namespace navi
