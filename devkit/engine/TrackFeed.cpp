/*
 * Works out from the track files how many fixes and samples the player must have delivered by a
 * given tick, then blocks until that many have arrived. Open scans the ticks, Start ties track
 * ticks to engine ticks and sets the player going, and Feed turns an engine tick into two counts
 * to wait for. The player delivers through PlayerInbox::Callback, whose mutex guards the items and
 * totals shared with the caller. Open must succeed before Start, and Start before Feed.
 */
#include "devkit/engine/TrackFeed.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "engine-test-tool/src/gps_track.h"
#include "engine-test-tool/src/sensor_track.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviText.h"
#include "platform/clock/ProcessClock.h"
#include "tools/datagen/TrackWriter.h"

namespace tamor_devkit {

namespace {

std::vector<unsigned short> Wide(const std::string& utf8) {
    // UTF-8 never needs more 16-bit units than it has bytes, so this size plus the terminator is
    // enough.
    std::vector<unsigned short> out(utf8.size() + 1, 0);
    const int n = navi::NUtf8ToWide(utf8.c_str(), out.data(), static_cast<int>(out.size()));
    // The result keeps its terminating zero, so its size is the text length plus one. A failed
    // conversion leaves a lone zero, which Start detects as g[0] == 0.
    out.resize(n < 0 ? 1 : static_cast<std::size_t>(n) + 1);
    if (n < 0) out[0] = 0;
    return out;
}

}  // namespace

bool ScanTrack(const std::string& path, TrackTicks* out, std::string* why) {
    navi::CGLGPSTrack t(0);
    if (!t.Open(Wide(path).data())) {
        if (why) *why = "cannot read the track " + path;
        return false;
    }
    for (;;) {
        navi::_GL_GPS_Track_Item_t r;
        int end = 0;
        const int got = t.GetRecord(&r, &end, 0);
        if (got == 1 && end) break;
        if (got != 1) {
            if (why) *why = path + " line " + std::to_string(t.GetBadLine()) + ": " + t.GetBadLineWhy();
            return false;
        }
        // Ticks are appended, never cleared here, and those read before a malformed line stay in
        // out; Open passes a fresh TrackTicks.
        out->records.push_back(r.tick);
        if (r.type != 2) continue;
        if (out->fixes.empty()) {
            const navi::_GPS_Item_t g = navi::GL_TrackItemGps(r);
            std::tm tm{};
            tm.tm_year = g.year - 1900;
            tm.tm_mon = g.month - 1;
            tm.tm_mday = g.day;
            tm.tm_hour = g.hour;
            tm.tm_min = g.minute;
            tm.tm_sec = g.second;
            // A negative value lets mktime decide whether daylight saving applied at that local
            // time.
            tm.tm_isdst = -1;
            const std::time_t t = g.year > 1970 ? std::mktime(&tm) : static_cast<std::time_t>(-1);
            out->firstFixTime = t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
        }
        out->fixes.push_back(r.tick);
    }
    return true;
}

bool ScanSensors(const std::string& path, std::vector<uint32_t>* ticks) {
    navi::CGLSensorTrack s;
    if (!s.Open(Wide(path).data())) return false;
    for (;;) {
        navi::_NE_Sensor_Info_t v;
        int end = 0;
        const int got = s.GetRecord(&v, &end, 0);
        if (got == 1 && end) break;
        if (got == 1) ticks->push_back(v.tick);
    }
    return true;
}

void SetEngineTick(uint32_t t) {
    using tamor_platform::ProcessClock;
    // The signed difference gives the shorter way round the 32-bit tick: from 0xFFFFFFF0 to 0x10
    // is +32, not a jump back of nearly the whole range.
    const int32_t delta = static_cast<int32_t>(t - NGetTickCount());
    const uint64_t now = ProcessClock::NowMs();
    // A move back further than the clock has run stops at 0 instead of wrapping: with the clock at
    // 50 ms, a delta of -100 sets 0.
    ProcessClock::Set(delta < 0 && static_cast<uint64_t>(-static_cast<int64_t>(delta)) > now ? 0 : now + delta);
}

void PlayerInbox::Callback(intptr_t context, uint32_t, const navi::_TrackPlay_Message_t* m) {
    auto* self = reinterpret_cast<PlayerInbox*>(context);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    if (m->type == 5) {
        Item it{};
        it.fix = true;
        std::memcpy(&it.gps, m->payload, sizeof it.gps);
        self->m_items.push_back(it);
        // The totals count from the inbox's creation and Drain leaves them alone, which is why
        // Feed can compare them with counts taken from the start of the track.
        ++self->m_fixes;
    } else if (m->type == 7) {
        Item it{};
        std::memcpy(&it.sensor, m->payload, sizeof it.sensor);
        self->m_items.push_back(it);
        ++self->m_samples;
    }
    self->m_cv.notify_all();
}

bool PlayerInbox::WaitFor(std::size_t fixes, std::size_t samples) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The ten seconds pass in real time, so the wait ends even while the manual clock stands
    // still. Totals already reached return at once.
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_fixes >= fixes && m_samples >= samples; });
}

void PlayerInbox::Drain(const std::function<void(const navi::_GPS_Item_t&)>& fix,
                        const std::function<void(const navi::_NE_Sensor_Info_t&)>& sample) {
    std::deque<Item> items;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking the whole queue under the lock lets the handlers run without it, so the player
        // can go on delivering meanwhile.
        items.swap(m_items);
    }
    for (const Item& it : items) {
        if (it.fix)
            fix(it.gps);
        else
            sample(it.sensor);
    }
}

void PlayerDeleter::operator()(navi::CNaviEngineTestToolIF* t) const {
    // The player is stopped before it is released, and TrackFeed declares its player after the
    // inbox, so the player goes first and the callback's context outlives it.
    t->Stop();
    navi::CNaviEngineTestToolIF::Release(t);
}

bool TrackFeed::Open(const std::string& gps, const std::string& sensor, std::string* why) {
    m_gps = gps;
    m_sensor = sensor;
    m_ticks = TrackTicks();
    m_sensorTicks.clear();
    // A track whose set `track gen` did not finish may sit beside the
    // sensor track of another drive.
    if (!tamor_datagen::TrackSetWhole(gps, why)) return false;
    if (!ScanTrack(gps, &m_ticks, why)) return false;
    if (m_ticks.fixes.empty()) {
        *why = gps + " holds no GPS fix";
        return false;
    }
    if (!sensor.empty() && !ScanSensors(sensor, &m_sensorTicks)) {
        *why = "cannot read the sensor track " + sensor;
        return false;
    }
    // A fix was found, so records is not empty. The highest tick is kept, not the last one read:
    // 10, 40, 30 gives 40.
    m_last = m_ticks.records.front();
    for (uint32_t t : m_ticks.records) m_last = t > m_last ? t : m_last;
    return true;
}

bool TrackFeed::Start(std::string* why) {
    // The player takes the same offset when it loads the track (the clock
    // stands still until it has).
    m_offset = NGetTickCount() - FirstTick();
    m_player.reset(navi::CNaviEngineTestToolIF::Create());
    if (!m_player) {
        *why = "out of memory";
        return false;
    }
    navi::_TrackPlay_Init_t init{};
    init.callback = &PlayerInbox::Callback;
    init.context = reinterpret_cast<intptr_t>(&m_inbox);
    m_player->Init(&init);
    navi::_TrackPlay_TrackData_t entry;
    std::memset(&entry, 0, sizeof entry);
    const std::vector<unsigned short> g = Wide(m_gps), s = Wide(m_sensor);
    // The sizes include the terminator, so a name may have at most 255 units.
    if (g.size() > 256 || s.size() > 256 || g[0] == 0) {
        *why = "a file name is longer than the track player takes";
        return false;
    }
    std::memcpy(entry.gpsName, g.data(), g.size() * sizeof(unsigned short));
    std::memcpy(entry.sensorName, s.data(), s.size() * sizeof(unsigned short));
    entry.id = 1;
    m_player->SetTrackData(&entry, 1);
    m_player->Start();
    // The player takes the engine tick at which it loads the track as the
    // track's start: the clock may move on only once it has.
    std::size_t first = 0;
    // Each comparison adds 0 or 1: with a first record at 100 and fixes at 100 and 1100, one fix
    // is awaited.
    for (uint32_t t : m_ticks.fixes) first += t <= FirstTick();
    if (!m_inbox.WaitFor(first, 0)) {
        *why = "the track player did not start";
        return false;
    }
    return true;
}

bool TrackFeed::Feed(uint32_t now, const std::function<void(const navi::_GPS_Item_t&)>& fix,
                     const std::function<void(const navi::_NE_Sensor_Info_t&)>& sample, std::string* why) {
    // Everything due by now: the fixes up to now, the samples up to now and
    // not past the track's last record.
    std::size_t fixesDue = 0, samplesDue = 0;
    const uint32_t at = now - m_offset;
    // Both counts start from the beginning of the track, not from the previous call. With an
    // offset of 3800, now 5100 is track tick 1300, and fixes at 1200, 1300 and 1400 make two due.
    for (uint32_t t : m_ticks.fixes) fixesDue += t <= at;
    for (uint32_t t : m_sensorTicks) samplesDue += t <= at && t <= m_last;
    if (!m_inbox.WaitFor(fixesDue, samplesDue)) {
        *why = "the track player fell behind at tick " + std::to_string(now);
        return false;
    }
    m_inbox.Drain(fix, sample);
    return true;
}

}  // namespace tamor_devkit
