/*
 * Replays a recorded track to a LocationDelegate from a worker thread. Start launches Run, which
 * opens the file and turns its records into WGS-84 fixes until the track ends or m_stop is set.
 * Stop sets that flag and joins, so it has to be called from a thread other than the one running
 * the callbacks, and the delegate must stay alive until it returns.
 */
#include "app/location/TrackFileSource.h"

#include <chrono>
#include <ctime>
#include <vector>

#include "engine-test-tool/src/gps_track.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviText.h"

namespace tamor_platform {

TrackFileSource::TrackFileSource(std::string path, bool paced) : m_path(std::move(path)), m_paced(paced) {}

TrackFileSource::~TrackFileSource() { Stop(); }

// A replay that ended by itself leaves its thread joinable, so a new Start returns false until
// Stop has joined it.
bool TrackFileSource::Start(LocationDelegate* delegate) {
    if (!delegate || m_thread.joinable()) return false;
    m_stop = false;
    try {
        m_thread = std::thread(&TrackFileSource::Run, this, delegate);
    } catch (...) {
        return false;
    }
    return true;
}

void TrackFileSource::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void TrackFileSource::Run(LocationDelegate* delegate) {
    std::vector<unsigned short> wide(navi::CGLGPSTrack::kPathUnits, 0);
    navi::CGLGPSTrack track(0);
    if (navi::NUtf8ToWide(m_path.c_str(), wide.data(), static_cast<int>(wide.size())) < 0 || !track.Open(wide.data())) {
        delegate->OnLocationFailure({LocationFailureKind::kOpen, m_path + ": cannot read the track"});
        return;
    }
    while (!m_stop.load()) {
        navi::_GL_GPS_Track_Item_t r;
        int end = 0;
        if (track.GetRecord(&r, &end, m_paced ? 1 : 0) != 1) {
            // Not due yet (or a bad line, which is passed over).
            if (m_paced) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (end) {
            delegate->OnLocationFailure({LocationFailureKind::kEnded, m_path + ": end of the track"});
            return;
        }
        if (r.type != 2) continue;
        const navi::_GPS_Item_t g = navi::GL_TrackItemGps(r);
        navi::dpoint_t in{g.x, g.y}, wgs{0, 0};
        if (navi::NE_GcjToWgs(&in, &wgs) != 0) continue;  // outside the datum's area: no position
        LocationFix fix;
        fix.longitude = wgs.x;
        fix.latitude = wgs.y;
        fix.speed = g.speed;
        fix.course = g.angle;
        // A precision of zero or less is passed on as -1, so a delegate never receives 0 as an
        // accuracy.
        fix.horizontalAccuracy = g.hPrecision > 0 ? g.hPrecision : -1;
        fix.verticalAccuracy = g.vPrecision > 0 ? g.vPrecision : -1;
        if (r.year) {
            std::tm tm{};
            // std::tm counts years from 1900 and months from 0: March 2014 is stored as 114 and 2.
            tm.tm_year = r.year - 1900;
            tm.tm_mon = r.month - 1;
            tm.tm_mday = r.day;
            tm.tm_hour = r.hour;
            tm.tm_min = r.minute;
            tm.tm_sec = r.second;
            // A negative value makes mktime work out whether daylight saving applied on that date.
            tm.tm_isdst = -1;
            const std::time_t t = std::mktime(&tm);  // recorded in local time
            if (t != static_cast<std::time_t>(-1)) fix.utcMs = static_cast<int64_t>(t) * 1000;
        }
        delegate->OnLocation(fix);
    }
}

}  // namespace tamor_platform
