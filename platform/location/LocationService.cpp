/*
 * Shares location sources among services and calls their delegates on the main queue. A source
 * string selects one feed: its first subscriber starts it, its last one to leave pauses it. Fixes
 * come from a file replayed at the pace of its timestamps, from a standing point once a second, or
 * from the gpsd thread, which posts them to the main queue. The feed then passes each fix to its
 * subscribers, and each service checks the access before its delegate hears of it. Feed state
 * belongs to the main thread; an atomic copy of the run number serves the gpsd thread.
 */
#include "platform/location/LocationService.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/file/RegularFile.h"
#include "platform/location/GpsdSource.h"
#include "platform/location/NmeaParser.h"

namespace tamor_platform {

namespace {

// Between two sentences without usable times the replay waits a second, the
// usual rate of a receiver.
constexpr uint64_t kDefaultStepMs = 1000;
// Longest line kept whole; a longer one is skipped by the parser as too long.
constexpr std::size_t kLineCap = 512;
// Below this speed the course over ground says nothing of the heading.
constexpr double kHeadingMinSpeed = 1.0;

// Sentences of a file, read as the replay needs them.
class NmeaReader {
public:
    ~NmeaReader() {
        if (m_file) std::fclose(m_file);
    }

    // Must succeed before Next is called, as the reading does not check for a missing file.
    bool Open(const std::string& path, std::string* why) {
        // Only a regular file: a device or a pipe could block the main thread.
        m_file = OpenRegularFileForReading(path, why);
        return m_file != nullptr;
    }

    // The next fix; false at the end of the file.
    bool Next(LocationFix* out) {
        while (m_ready.empty() && !m_end) ReadLine();
        if (m_ready.empty()) return false;
        *out = m_ready.front();
        m_ready.pop_front();
        return true;
    }

private:
    // Feeds one line to the parser and queues whatever fixes come out, possibly none, which is why
    // Next calls it in a loop.
    void ReadLine() {
        std::string line;
        bool overlong = false;
        // An int, so that EOF stays distinct from a byte of value 255.
        int c;
        while ((c = std::fgetc(m_file)) != EOF && c != '\n') {
            if (line.size() < kLineCap)
                line += static_cast<char>(c);
            else
                overlong = true;
        }
        // The overlong line was read up to its newline, so the next read starts on a fresh line.
        // The filler replaces its first 512 characters, which must not be parsed as if they were
        // the whole sentence.
        if (overlong) line.assign(NmeaParser::kMaxSentence + 1, 'x');
        std::vector<LocationFix> fixes;
        if (!line.empty()) m_parser.Feed(line, &fixes);
        // Tested after the feeding, so that a last line without a newline still counts.
        if (c == EOF) {
            m_parser.Flush(&fixes);
            m_end = true;
        }
        m_ready.insert(m_ready.end(), fixes.begin(), fixes.end());
    }

    std::FILE* m_file = nullptr;
    NmeaParser m_parser;
    std::deque<LocationFix> m_ready;
    bool m_end = false;
};

// Denied, restricted and off all block fixes alike.
bool Allowed(LocationAccess access) { return access == LocationAccess::kAuthorised; }

LocationError DeniedError() {
    return {kLocationErrorDomain, kLocationErrorDenied, "the access to the location was denied"};
}

// Guards the override below. While that is unset, the environment decides.
std::mutex g_accessMutex;
std::optional<LocationAccess> g_accessOverride;

// Every service alive, for the access changes (main thread).
std::set<LocationService*>& Services() {
    // Allocated and not freed, so that a service destroyed during the program's exit can still
    // remove itself.
    static std::set<LocationService*>* s = new std::set<LocationService*>;
    return *s;
}

// Posts the error instead of delivering it, so that a delegate is not called from inside the call
// that caused it. The raw service pointer is used only if its token is still alive when the block
// runs.
void PostFailure(LocationService* service, const std::shared_ptr<int>& alive, const LocationError& error) {
    std::weak_ptr<int> weak = alive;
    MainQueue::Async([service, weak, error] {
        if (weak.lock()) service->DeliverFailure(error);
    });
}

// One receiver per source, shared by the services naming it.
class Feed : public LocationDelegate, public std::enable_shared_from_this<Feed> {
public:
    // A source that matches no form, "none" included, stays kNone: the feed takes subscribers but
    // sends them nothing. "fix:7.5,46.9" stands at longitude 7.5, latitude 46.9.
    explicit Feed(const std::string& source) {
        if (source.rfind("nmea:", 0) == 0) {
            m_kind = kNmea;
            m_path = source.substr(5);
        } else if (source.rfind("gpsd:", 0) == 0 && GpsdSource::ParseAddress(source.substr(5), &m_host, &m_port)) {
            m_kind = kGpsd;
        } else if (source.rfind("fix:", 0) == 0 &&
                   LocationService::ParseFixPoint(source.substr(4), &m_standing.longitude, &m_standing.latitude)) {
            m_kind = kFix;
            m_standing.speed = 0;
            m_standing.horizontalAccuracy = kStandingAccuracy;
        }
    }
    // The daemon's thread calls into this object, so it is joined before the members go.
    ~Feed() override { Shutdown(); }

    // A service is listed once, or it would get each fix twice. Later subscribers join the run in
    // progress, and a replay does not start over for them.
    void Subscribe(LocationService* s) {
        if (std::find(m_subs.begin(), m_subs.end(), s) != m_subs.end()) return;
        m_subs.push_back(s);
        if (m_subs.size() == 1) {
            Resume();
        } else if (m_sourceFailed) {
            // A lost daemon or an unreadable file is tried again at any
            // start, also while another service holds the feed.
            Pause();
            Resume();
        }
    }

    // The last one to leave pauses the feed, which keeps its place in the file for the next start.
    void Unsubscribe(LocationService* s) {
        auto it = std::find(m_subs.begin(), m_subs.end(), s);
        if (it == m_subs.end()) return;
        m_subs.erase(it);
        if (m_subs.empty()) Pause();
    }

    bool Ended() const { return m_ended; }

    void Shutdown() {
        m_subs.clear();
        Pause();
    }

    // The daemon's thread.
    void OnLocation(const LocationFix& fix) override {
        std::weak_ptr<Feed> weak = weak_from_this();
        // Read on the daemon's thread, where m_gen may not be touched. If the feed is paused
        // before the block runs, the numbers differ and the fix is dropped.
        const unsigned gen = m_liveGen.load();
        MainQueue::Async([weak, gen, fix] {
            if (auto self = weak.lock(); self && self->m_gen == gen) self->Broadcast(fix);
        });
    }

    void OnLocationFailure(const LocationFailure& failure) override {
        if (failure.kind == LocationFailureKind::kEnded) return;
        // A broken connection counts as a passing lack of fixes, while a source that could not be
        // reached or opened is reported as unavailable.
        const int code =
            failure.kind == LocationFailureKind::kConnection ? kLocationErrorUnknown : kLocationErrorUnavailable;
        LocationError error{kLocationErrorDomain, code, failure.message};
        std::weak_ptr<Feed> weak = weak_from_this();
        const unsigned gen = m_liveGen.load();
        MainQueue::Async([weak, gen, error] {
            if (auto self = weak.lock(); self && self->m_gen == gen) self->BroadcastFailure(error);
        });
    }

private:
    enum Kind { kNone, kNmea, kGpsd, kFix };
    // A standing receiver: one fix a second, good to a few metres.
    static constexpr uint64_t kStandingIntervalMs = 1000;
    static constexpr double kStandingAccuracy = 5;

    void Resume() {
        ++m_gen;
        // Set before the daemon's thread starts, as that thread stamps its blocks with it.
        m_liveGen = m_gen;
        m_sourceFailed = false;
        if (m_kind == kGpsd) {
            m_gpsd = std::make_unique<GpsdSource>(m_host, m_port);
            if (!m_gpsd->Start(this))
                BroadcastLater({kLocationErrorDomain, kLocationErrorUnavailable, "no thread for the daemon"});
            return;
        }
        if (m_kind == kFix) {
            // Zero at first, so the first fix comes at once; after a pause it is what was left of
            // the second.
            Schedule(m_remainingMs);
            return;
        }
        // A replay that reached its end stays ended, also for services started later, until
        // ResetFeeds drops the feed.
        if (m_kind != kNmea || m_ended) return;
        if (!m_reader) {
            auto reader = std::make_unique<NmeaReader>();
            std::string why;
            if (!reader->Open(m_path, &why)) {
                // Tried again at the next start.
                BroadcastLater({kLocationErrorDomain, kLocationErrorUnavailable, why});
                return;
            }
            m_reader = std::move(reader);
            m_hasPending = m_reader->Next(&m_pending);
            m_remainingMs = 0;
            // A file that opens but holds no fix counts as ended, without a failure to the
            // delegates.
            if (!m_hasPending) {
                m_ended = true;
                return;
            }
        }
        if (m_hasPending) Schedule(m_remainingMs);
    }

    // Ends the run in three steps: the new number voids blocks already posted, the daemon's thread
    // is joined, and the time left to the next fix is saved. With a fix due at 5000 and a pause at
    // 4300, the resume waits 700 ms.
    void Pause() {
        ++m_gen;
        m_liveGen = m_gen;
        if (m_gpsd) {
            m_gpsd->Stop();
            m_gpsd.reset();
        }
        if (m_scheduled) {
            const uint64_t now = ProcessClock::NowMs();
            // Compared first because the times are unsigned: an overdue fix would wrap round to a
            // huge delay.
            m_remainingMs = m_dueMs > now ? m_dueMs - now : 0;
            m_scheduled = false;
        }
    }

    // Notes the due time for Pause and posts the block. A posted block is not cancelled; the run
    // number it carries makes it do nothing after a pause.
    void Schedule(uint64_t delayMs) {
        m_dueMs = ProcessClock::NowMs() + delayMs;
        m_scheduled = true;
        std::weak_ptr<Feed> weak = weak_from_this();
        const unsigned gen = m_gen;
        auto fire = [weak, gen] {
            if (auto self = weak.lock(); self && self->m_gen == gen) self->Fire();
        };
        if (delayMs == 0)
            MainQueue::Async(fire);
        else
            MainQueue::AsyncAfter(delayMs, fire);
    }

    void Fire() {
        m_scheduled = false;
        // Copied before Next overwrites m_pending with the following fix.
        LocationFix fix = m_pending;
        if (m_kind == kFix) {
            fix = m_standing;
            fix.utcMs = ProcessClock::WallSeconds() * 1000;
            Schedule(kStandingIntervalMs);
        } else if ((m_hasPending = m_reader->Next(&m_pending))) {
            uint64_t step = kDefaultStepMs;
            // The wait follows the gap between the two timestamps: 12:00:05 and then 12:00:08 give
            // 3000 ms. Equal or backward times give no wait.
            if (fix.utcMs > 0 && m_pending.utcMs > 0)
                step = m_pending.utcMs > fix.utcMs ? static_cast<uint64_t>(m_pending.utcMs - fix.utcMs) : 0;
            Schedule(step);
        } else {
            // Set before the last fix is handed on, so ReplayEnded can be true shortly before that
            // fix arrives.
            m_ended = true;
        }
        // Handed on through the main queue, so that it arrives after what
        // else falls due at the same instant (a timer of that second), as a
        // receiver's fix never comes at exactly a timer's moment.
        std::weak_ptr<Feed> weak = weak_from_this();
        // Carries no run number, unlike the other blocks: the reader has already moved past this
        // fix, so dropping it after a quick stop and start would lose it.
        MainQueue::Async([weak, fix] {
            if (auto self = weak.lock()) self->Broadcast(fix);
        });
    }

    void Broadcast(const LocationFix& fix) {
        // The copy keeps the loop valid, and the look-up in m_subs skips a service that an earlier
        // delegate stopped or destroyed. A service started meanwhile waits for the next fix.
        const std::vector<LocationService*> subs = m_subs;  // a delegate may stop or start
        for (LocationService* s : subs)
            if (std::find(m_subs.begin(), m_subs.end(), s) != m_subs.end()) s->DeliverFix(fix);
    }

    void BroadcastFailure(const LocationError& error) {
        // Set before the delegates are called, so that another service started from a failure
        // callback already triggers the retry.
        m_sourceFailed = true;
        const std::vector<LocationService*> subs = m_subs;
        for (LocationService* s : subs)
            if (std::find(m_subs.begin(), m_subs.end(), s) != m_subs.end()) s->DeliverFailure(error);
    }

    // For failures found inside Resume, which runs within a service's start: the delegates hear of
    // them only after that call has returned.
    void BroadcastLater(const LocationError& error) {
        std::weak_ptr<Feed> weak = weak_from_this();
        const unsigned gen = m_gen;
        MainQueue::Async([weak, gen, error] {
            if (auto self = weak.lock(); self && self->m_gen == gen) self->BroadcastFailure(error);
        });
    }

    Kind m_kind = kNone;
    std::string m_path, m_host, m_port;
    LocationFix m_standing;
    // Not owned; a service that is updating unsubscribes in its destructor.
    std::vector<LocationService*> m_subs;
    // Bumped at every resume and pause: blocks of an earlier run are dropped.
    unsigned m_gen = 0;
    std::atomic<unsigned> m_liveGen{0};
    std::unique_ptr<GpsdSource> m_gpsd;
    std::unique_ptr<NmeaReader> m_reader;
    // True while m_pending holds the next fix of the file, read ahead to work out the wait before
    // it.
    bool m_hasPending = false;
    LocationFix m_pending;
    bool m_scheduled = false;
    // On the process clock, and meaningful only while m_scheduled is set.
    uint64_t m_dueMs = 0;
    uint64_t m_remainingMs = 0;
    bool m_ended = false;
    // The source failed since the last resume.
    bool m_sourceFailed = false;
};

// Keyed by the exact text, so two spellings of one source are two feeds with separate positions.
std::map<std::string, std::shared_ptr<Feed>>& Feeds() {
    static auto* feeds = new std::map<std::string, std::shared_ptr<Feed>>;
    return *feeds;
}

// Creates the feed at first use. The map owns it, so the pointer is good only until ResetFeeds.
Feed* FeedOf(const std::string& source) {
    auto& feeds = Feeds();
    auto it = feeds.find(source);
    if (it == feeds.end()) it = feeds.emplace(source, std::make_shared<Feed>(source)).first;
    return it->second.get();
}

}  // namespace

const char* LocationErrorText(int code) {
    switch (code) {
        case kLocationErrorUnknown:
            return "no location for now";
        case kLocationErrorDenied:
            return "location access denied";
        case kLocationErrorUnavailable:
            return "location source unavailable";
    }
    return "unknown code";
}

// ParseLocationAccess compares with these words, so changing one also changes what the setting
// accepts.
const char* LocationAccessText(LocationAccess access) {
    switch (access) {
        case LocationAccess::kAuthorised:
            return "authorised";
        case LocationAccess::kDenied:
            return "denied";
        case LocationAccess::kRestricted:
            return "restricted";
        case LocationAccess::kOff:
            return "off";
    }
    return "?";
}

// The match is exact, case included. An unknown word leaves *out alone, which Access relies on for
// its default.
bool ParseLocationAccess(const std::string& word, LocationAccess* out) {
    for (LocationAccess a :
         {LocationAccess::kAuthorised, LocationAccess::kDenied, LocationAccess::kRestricted, LocationAccess::kOff}) {
        if (word == LocationAccessText(a)) {
            *out = a;
            return true;
        }
    }
    return false;
}

LocationService::LocationService() : LocationService(SourceSetting()) {}

LocationService::LocationService(std::string source) : m_source(std::move(source)) { Services().insert(this); }

// Both the feed and the set hold raw pointers to this service, so it leaves both.
LocationService::~LocationService() {
    StopUpdatingLocation();
    Services().erase(this);
}

// Subscribes even when the access is denied: the access is checked at each fix, so fixes flow as
// soon as it is granted. The denial is posted at every call, also when already updating.
void LocationService::StartUpdatingLocation() {
    if (!m_updating) {
        m_updating = true;
        if (m_onStart) m_onStart();
        FeedOf(m_source)->Subscribe(this);
    }
    if (!Allowed(Access())) PostFailure(this, m_alive, DeniedError());
}

void LocationService::StopUpdatingLocation() {
    if (!m_updating) return;
    m_updating = false;
    // Looked up with find, so that a stop after ResetFeeds does not create a feed again.
    auto it = Feeds().find(m_source);
    if (it != Feeds().end()) it->second->Unsubscribe(this);
}

// Headings are derived from fixes, so they come only while the location is updating too. Clearing
// m_headingSent lets the first one pass the filter.
void LocationService::StartUpdatingHeading() {
    m_heading = true;
    m_headingSent = false;
}

void LocationService::StopUpdatingHeading() { m_heading = false; }

bool LocationService::ReplayEnded() const {
    auto it = Feeds().find(m_source);
    return it != Feeds().end() && it->second->Ended();
}

void LocationService::DeliverFix(const LocationFix& fix) {
    if (!m_updating || !Allowed(Access())) return;
    // The delegate may destroy the service in the call below. The token is tested first
    // afterwards, before any member is read.
    std::weak_ptr<int> alive = m_alive;
    if (m_delegate) m_delegate->LocationServiceDidUpdate(&fix);
    if (!alive.lock() || !m_heading || !m_delegate) return;
    // An unknown speed is negative and so falls below the limit too.
    if (fix.course < 0 || fix.speed < kHeadingMinSpeed) return;
    double turn = std::fabs(fix.course - m_lastHeading);
    // Takes the shorter way round: from 350 to 10 degrees the difference is 340, the turn 20.
    if (turn > 180) turn = 360 - turn;
    // Measured from the last heading sent, so slow turns add up. With a filter of 5 and 0 sent, 3
    // is held back and 6 goes out.
    if (m_headingSent && m_headingFilter > 0 && turn < m_headingFilter) return;
    // As an example of the accuracy below, 5 m at 5 m/s gives atan2(5, 5), or 45 degrees; a faster
    // receiver gets a smaller angle.
    LocationHeading h;
    h.trueHeading = fix.course;
    // The course of a moving receiver is as good as the position error over
    // one second of travel allows.
    h.headingAccuracy =
        fix.horizontalAccuracy < 0 ? -1 : std::min(180.0, std::atan2(fix.horizontalAccuracy, fix.speed) * 180.0 / M_PI);
    h.utcMs = fix.utcMs;
    m_lastHeading = fix.course;
    m_headingSent = true;
    m_delegate->LocationServiceDidUpdateHeading(h);
}

// Does not check the access, or the denial itself could not reach the delegate.
void LocationService::DeliverFailure(const LocationError& error) {
    if (m_updating && m_delegate) m_delegate->LocationServiceDidFail(error);
}

bool LocationService::LocationServicesEnabled() { return Access() != LocationAccess::kOff; }

LocationAuthorization LocationService::AuthorizationStatus() {
    switch (Access()) {
        case LocationAccess::kAuthorised:
            return LocationAuthorization::kAuthorized;
        case LocationAccess::kRestricted:
            return LocationAuthorization::kRestricted;
        // Off is reported as denied here; LocationServicesEnabled tells the two apart.
        case LocationAccess::kDenied:
        case LocationAccess::kOff:
            break;
    }
    return LocationAuthorization::kDenied;
}

bool LocationService::HeadingAvailable() {
    // A standing receiver has no course to give.
    const std::string source = SourceSetting();
    return source != "none" && source.rfind("fix:", 0) != 0;
}

// An override wins over the environment, which is otherwise read anew at each call.
LocationAccess LocationService::Access() {
    {
        std::lock_guard<std::mutex> lock(g_accessMutex);
        if (g_accessOverride) return *g_accessOverride;
    }
    LocationAccess a = LocationAccess::kAuthorised;
    const char* v = std::getenv("TAMOR_LOCATION_AUTH");
    // An unknown word leaves the default, as the other settings do.
    if (v) ParseLocationAccess(v, &a);
    return a;
}

// An empty value hands the decision back to the environment. Updating services are told only when
// the access goes from allowed to not allowed; a change from denied to off posts nothing.
void LocationService::OverrideAccess(std::optional<LocationAccess> access) {
    const bool before = Allowed(Access());
    {
        // Held for the assignment alone: Access takes the same mutex, which must not be locked
        // twice by one thread.
        std::lock_guard<std::mutex> lock(g_accessMutex);
        g_accessOverride = access;
    }
    if (!before || Allowed(Access())) return;
    for (LocationService* s : Services())
        if (s->m_updating) PostFailure(s, s->m_alive, DeniedError());
}

std::string LocationService::SourceSetting() {
    const char* v = std::getenv("TAMOR_LOCATION_SOURCE");
    return v && *v ? v : "none";
}

// Accepts the same forms as the feed's constructor; keep the two in step, as a source known only
// here would give a feed that stays silent. The file itself is not opened, and *why is set only on
// false.
bool LocationService::CheckSource(const std::string& source, std::string* why) {
    if (source == "none") return true;
    if (source.rfind("nmea:", 0) == 0) {
        if (source.size() > 5) return true;
        *why = "nmea: names no file";
        return false;
    }
    std::string host, port;
    if (source.rfind("gpsd:", 0) == 0) {
        if (GpsdSource::ParseAddress(source.substr(5), &host, &port)) return true;
        *why = "gpsd: takes HOST:PORT with a port from 1 to 65535";
        return false;
    }
    if (source.rfind("fix:", 0) == 0) {
        double lon = 0, lat = 0;
        if (ParseFixPoint(source.substr(4), &lon, &lat)) return true;
        *why = "fix: takes LON,LAT in degrees (longitude -180 to 180, latitude -90 to 90)";
        return false;
    }
    *why = "\"" + source + "\" is not nmea:FILE, gpsd:HOST:PORT, fix:LON,LAT or none";
    return false;
}

// Longitude comes first. Both outputs stay untouched unless both numbers pass.
bool LocationService::ParseFixPoint(const std::string& text, double* longitude, double* latitude) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    auto number = [](const std::string& t, double lo, double hi, double* out) {
        // Plain decimals only: no blanks, exponents, hex, inf or nan.
        if (t.empty() || t.size() > 32 || t.find_first_not_of("+-.0123456789") != std::string::npos) return false;
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        // strtod stops at the first character it cannot use, so "1.2.3" ends early and is refused
        // here.
        if (end != t.c_str() + t.size() || !(v >= lo && v <= hi)) return false;
        *out = v;
        return true;
    };
    double lon = 0, lat = 0;
    if (!number(text.substr(0, comma), -180, 180, &lon) || !number(text.substr(comma + 1), -90, 90, &lat)) return false;
    *longitude = lon;
    *latitude = lat;
    return true;
}

void LocationService::ResetFeeds() {
    // Cleared before the feeds go; otherwise the next start would take the service for updating
    // and not subscribe it.
    for (LocationService* s : Services()) s->m_updating = false;
    Feeds().clear();
}

}  // namespace tamor_platform
