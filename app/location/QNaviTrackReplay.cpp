/*
 * Replays recorded tracks from the application package folder into the guidance feed in two
 * independent ways. One manager reads a record from a shared track reader at each tick of a
 * main-loop timer and forwards the GPS ones. The other gives the file names to the engine's test
 * tool, which calls back with typed messages that handleRecord() forwards. Both convert positions
 * from GCJ-02 to WGS-84 on the way. Each manager is a singleton with its own mutex, and the file
 * index has a third because it outlives the manager that changes it.
 */
#include "app/location/QNaviTrackReplay.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "app/location/QNaviGuidanceFeed.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviText.h"
#include "platform/device/Device.h"
#include "platform/ui/RunLoop.h"

namespace {

constexpr const char* kTimerFiles[2] = {"gpstest.txt", "gpstest.txt"};
constexpr char kGpsFile[] = "gpstest.txt";
constexpr char kSensorFile[] = "sensortest.txt";
constexpr char kNmeaFile[] = "nematest.txt";

std::mutex g_timerMutex, g_playbackMutex, g_indexMutex;
QNaviTimerManager* g_timer = nullptr;
QNaviTrackPlaybackManager* g_playback = nullptr;
int g_fileIndex = 0;

// UTF-8 into a zero-filled field of units; false when it does not fit.
bool ToField(const std::string& utf8, unsigned short* field, int units) {
    std::memset(field, 0, sizeof(unsigned short) * units);
    // The last unit must still be 0 after the conversion, so a 256-unit field takes at most 255
    // units and stays terminated.
    return navi::NUtf8ToWide(utf8.c_str(), field, units) >= 0 && field[units - 1] == 0;
}

// A GCJ-02 position as the guidance API takes it (WGS-84).
navi::_NE_GPS_Pos_t WgsFix(double x, double y, float speed, float course, float accuracy) {
    navi::_NE_GPS_Pos_t p{};
    // x is the longitude and y the latitude, in that order on both sides of the conversion.
    navi::NE_CoordTransform("gcj02ll", "wgs84ll", x, y, &p.dLongitude, &p.dLatitude);
    p.fSpeed = speed;
    p.fCourse = course;
    p.fHorizontalAccuracy = accuracy;
    p.fAltitude = 0;
    return p;
}

}  // namespace

std::string QNaviBundleFolder() {
    // Callers add their own slash, so trailing ones are cut: "/a/b//" becomes "/a/b". The size
    // check keeps a lone "/" from becoming empty.
    std::string f = tamor_platform::Device::AppPackageDirectory();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
}

// ---- QNaviTimerManager -------------------------------------------------------

navi::CGLGPSTrack& QNaviTimerManager::reader() {
    // One reader for the whole process: it outlives the managers, and each new one opens its file
    // on it.
    static navi::CGLGPSTrack track(0);
    return track;
}

int QNaviTimerManager::fileIndex() {
    std::lock_guard<std::mutex> l(g_indexMutex);
    return g_fileIndex;
}

QNaviTimerManager* QNaviTimerManager::getInstance() {
    std::lock_guard<std::mutex> l(g_timerMutex);
    if (!g_timer) g_timer = new QNaviTimerManager;
    return g_timer;
}

void QNaviTimerManager::releaseInstance() {
    QNaviTimerManager* m;
    {
        // Only the pointer is cleared under the lock; stopping and deleting follow outside it, so
        // a getInstance() meanwhile makes a new manager instead of waiting.
        std::lock_guard<std::mutex> l(g_timerMutex);
        m = g_timer;
        g_timer = nullptr;
    }
    if (!m) return;
    m->stop();
    delete m;
}

QNaviTimerManager::QNaviTimerManager() {
    // The replay runs from construction on, without start(). When the manager is made on the main
    // thread, the first tick cannot come before the file below is opened, as the loop has to turn
    // first.
    m_timer = tamor_platform::RunLoop::Main().AddTimer(kIntervalMs, true, [this] { checkpoint(); });
    const std::string path = QNaviBundleFolder() + "/" + kTimerFiles[fileIndex()];
    std::vector<unsigned short> wide(navi::CGLGPSTrack::kPathUnits, 0);
    // A path that does not fit leaves the reader without data: no record.
    if (ToField(path, wide.data(), static_cast<int>(wide.size()))) reader().Open(wide.data());
    reader().Reset();
}

QNaviTimerManager::~QNaviTimerManager() { stop(); }

void QNaviTimerManager::checkpoint() { postTestGPS(); }

// Takes one record per tick. A tick without a record does nothing and leaves the timer running, so
// the next tick asks again.
void QNaviTimerManager::postTestGPS() {
    navi::_GL_GPS_Track_Item_t item;
    std::memset(&item, 0, sizeof item);
    int end = 0;
    if (reader().GetRecord(&item, &end, 0) != 1) return;
    if (end) {
        std::lock_guard<std::mutex> l(g_indexMutex);
        // The index is read in the constructor alone, so the change counts for the next manager;
        // this one keeps the file it has open.
        g_fileIndex = g_fileIndex == 0 ? 1 : 0;
        return;
    }
    // Records of other types use up their tick: the next one is not read until the timer fires
    // again.
    if (item.type != 2) return;
    const navi::_GPS_Item_t g = navi::GL_TrackItemGps(item);
    // Sends 0 as the horizontal accuracy, whereas the playback manager passes on the recorded
    // hPrecision.
    QNaviGuidanceFeed::TriggerGPSPosChange(WgsFix(g.x, g.y, g.speed, g.angle, 0));
}

void QNaviTimerManager::start() {
    // Replaces the timer that the constructor or an earlier start() added; two would replay at
    // double speed.
    stop();
    m_timer = tamor_platform::RunLoop::Main().AddTimer(kIntervalMs, true, [this] { checkpoint(); });
}

void QNaviTimerManager::stop() {
    if (m_timer) tamor_platform::RunLoop::Main().CancelTimer(m_timer);
    m_timer = 0;
}

// The run loop is asked as well, since a stored id does not prove that the timer is still active.
bool QNaviTimerManager::isOn() const { return m_timer != 0 && tamor_platform::RunLoop::Main().TimerActive(m_timer); }

// ---- QNaviTrackPlaybackManager -------------------------------------------------

QNaviTrackPlaybackManager* QNaviTrackPlaybackManager::getInstance() {
    std::lock_guard<std::mutex> l(g_playbackMutex);
    if (!g_playback) g_playback = new QNaviTrackPlaybackManager;
    return g_playback;
}

void QNaviTrackPlaybackManager::releaseInstance() {
    QNaviTrackPlaybackManager* m;
    {
        std::lock_guard<std::mutex> l(g_playbackMutex);
        m = g_playback;
        g_playback = nullptr;
    }
    delete m;
}

QNaviTrackPlaybackManager::QNaviTrackPlaybackManager() {
    m_pclNaviEngineTestToolIF = nullptr;
    initInternal();
}

QNaviTrackPlaybackManager::~QNaviTrackPlaybackManager() {
    if (!m_pclNaviEngineTestToolIF) return;
    // Playback is stopped before the tool is released, so the tool is not given back while a
    // replay is still started.
    m_pclNaviEngineTestToolIF->Stop();
    navi::CNaviEngineTestToolIF::Release(m_pclNaviEngineTestToolIF);
    m_pclNaviEngineTestToolIF = nullptr;
}

void QNaviTrackPlaybackManager::initInternal() {
    if (m_pclNaviEngineTestToolIF) return;
    m_pclNaviEngineTestToolIF = navi::CNaviEngineTestToolIF::Create();
    if (!m_pclNaviEngineTestToolIF) return;

    navi::_TrackPlay_Init_t init;
    std::memset(&init, 0, sizeof init);
    init.callback = &QNaviTrackPlaybackManager::recordCallback;
    // recordCallback is static and ignores the context, so no instance has to be passed.
    init.context = 0;
    ToField("aaaa", init.reportFolder, 256);
    m_pclNaviEngineTestToolIF->Init(&init);

    auto* files = new navi::_TrackPlay_TrackData_t;
    std::memset(files, 0, sizeof *files);
    const std::string folder = QNaviBundleFolder() + "/";
    // A folder too long for the record leaves the tool without tracks.
    if (ToField(folder, files->folder, 256)) {
        // These names are short constants that fit in 256 units, so the folder is the one field
        // whose result needs checking.
        ToField(kGpsFile, files->gpsName, 256);
        ToField(kSensorFile, files->sensorName, 256);
        ToField(kNmeaFile, files->nmeaName, 256);
        m_pclNaviEngineTestToolIF->SetTrackData(files, 1);
    }
    delete files;
}

// Gives 0 when no tool could be created; otherwise the answer is the tool's own.
int QNaviTrackPlaybackManager::start() { return m_pclNaviEngineTestToolIF ? m_pclNaviEngineTestToolIF->Start() : 0; }

int QNaviTrackPlaybackManager::stop() { return m_pclNaviEngineTestToolIF ? m_pclNaviEngineTestToolIF->Stop() : 0; }

// Returns the guidance API's answer for the message types it forwards and the type itself for the
// others. Payloads are copied out with memcpy, so their bytes need no particular alignment.
int QNaviTrackPlaybackManager::handleRecord(const navi::_TrackPlay_Message_t& m) {
    switch (m.type) {
        case 5: {
            navi::_GPS_Item_t g;
            std::memcpy(&g, m.payload, sizeof g);
            return QNaviGuidanceFeed::TriggerGPSPosChange(WgsFix(g.x, g.y, g.speed, g.angle, g.hPrecision));
        }
        case 6: {
            double d[2];
            std::memcpy(d, m.payload, sizeof d);
            navi::_NE_GPS_Precision_t p{};
            // The payload holds the horizontal accuracy first and the vertical second, the reverse
            // of the order in which QNaviLocationManager fills this struct.
            p.dVerticalAccuracy = d[1];
            p.dHorizontalAccuracy = d[0];
            return QNaviGuidanceFeed::TriggerGPSPrecisionInfo(p);
        }
        case 7: {
            navi::_NE_Sensor_Info_t s;
            std::memcpy(&s, m.payload, sizeof s);
            return QNaviGuidanceFeed::TriggerSensorInfo(s);
        }
        default:
            return m.type;
    }
}

void QNaviTrackPlaybackManager::recordCallback(intptr_t, uint32_t, const navi::_TrackPlay_Message_t* message) {
    // The answer is dropped here because the callback returns nothing; a direct caller of
    // handleRecord() can still read it.
    if (message) handleRecord(*message);
}
