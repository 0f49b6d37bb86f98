// `tamor-navi engine`: the navigation engine as the logic layer runs it.
// Creates the engine with the start-up record the logic layer gives, starts
// its threads, feeds it every fix of the location service (an NMEA file,
// paced by its sentence times, or a gpsd daemon), converted to GCJ-02 with
// the tick of its arrival, and prints what the engine thread handles and
// every outbound message the logic layer's callback fetches. After the
// given time the engine is stopped and released.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/LocationInput.h"
#include "cli/OutboundText.h"
#include "cli/PathLength.h"
#include "devkit/engine/LogicLayerHarness.h"
#include "engine/guidance/navi_control/src/NaviEngineControl.h"
#include "engine/guidance/util/NaviLog.h"
#include "platform/location/GpsdSource.h"
#include "platform/location/NmeaFileSource.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vsi/VFileCheck.h"

namespace tamor_cli {

namespace {

// Runs one timed session of the navigation engine from the command line. Options pass ParseEngine
// before anything is created. RunEngine then connects a Printer and the harness to a new engine,
// starts it, and starts a location source that fills a FixInbox. Its loop hands the inbox to the
// engine through FeedArrived, while messages travel back on the engine's threads to the Printer,
// whose mutex guards the output and the counts. Callbacks are installed before the engine starts,
// and at the end the source stops before the engine does.
OptionSpec EngineSpec() {
    OptionSpec s("engine", "run the navigation engine on the fixes of the location service");
    s.Value("nmea", "FILE", "read the fixes from a file of NMEA-0183 sentences, paced by their times")
        .Value("gpsd", "HOST:PORT", "follow a gpsd daemon")
        .Value("data", "DIR", "the offline route data (net mode 1 on DIR)")
        .Value("seconds", "N", "stop the engine after N seconds (default 30)")
        .Flag("jsonl", "print one JSON object per outbound message (inbound messages go to standard error)")
        .Flag("progress", "say on standard error how long the engine has run, also when it is not a terminal")
        .Notes(
            "Prints each inbound message the engine thread handles (\"in\") and each outbound message the\n"
            "callback fetches (\"out\"). With --jsonl every outbound message is a line {\"id\", \"type\", ...}\n"
            "with its content by field names, as tamor-navi simulate prints them. Corrupt sentences of the\n"
            "NMEA file are skipped. Ctrl-C stops early.");
    return s;
}

// The type is the index into the table, so 7 gives "location" and 11 or -1 gives "unknown". A name
// added to the table also needs the upper bound of 10 raised, or it is never reached.
const char* InboundName(int type) {
    static const char* const names[] = {"none",         "set preferences", "calculate",     "remove routes",
                                        "select route", "start guidance",  "stop guidance", "location",
                                        "route result", "replay prompt",   "GPS fix state"};
    return type >= 0 && type <= 10 ? names[type] : "unknown";
}

// What the command prints, from the engine's threads.
class Printer {
public:
    explicit Printer(bool jsonl) : m_jsonl(jsonl) {}

    // Static because the observer is a plain function with a context pointer; self must be the
    // Printer given to SetDispatchObserver.
    static void OnInbound(void* self, const navi::_Navi_Message_t* msg) { static_cast<Printer*>(self)->Inbound(*msg); }

    void Inbound(const navi::_Navi_Message_t& m) {
        std::string line = "in  type " + std::to_string(m.type) + " (" + InboundName(m.type) + ")";
        char buf[160];
        // The payload member read has to match the type, so a type without a branch here prints
        // its number and name alone.
        if (m.type == navi::kInLocation) {
            const navi::_Location_Result_t& r = m.payload.location;
            const double x = r.item.x, y = r.item.y;
            std::snprintf(buf, sizeof buf, "  changes %u  fixed %d  drift %d  lose %d  %.6f,%.6f", r.changes, r.fixed,
                          r.drift, r.lose, x, y);
            line += buf;
        } else if (m.type == navi::kInGPSFixState) {
            std::snprintf(buf, sizeof buf, "  kind %d  hasResult %d", m.payload.gpsState.kind,
                          m.payload.gpsState.hasResult);
            line += buf;
        }
        // The line is built before the lock is taken, so the other threads wait only for the count
        // and the print.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_inbound;
        // With --jsonl standard output must hold nothing but JSON objects, hence the other stream.
        std::fprintf(m_jsonl ? stderr : stdout, "%s\n", line.c_str());
    }

    void Outbound(const tamor_devkit::LogicMessage& m) {
        const std::string line = m_jsonl ? OutboundJson(m) : OutboundLine(m);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_outbound;
        std::printf("%s\n", line.c_str());
        // Flushed per message so that a program reading through a pipe sees it at once instead of
        // when the buffer fills.
        std::fflush(stdout);
    }

    int inbound() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inbound;
    }
    int outbound() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outbound;
    }

private:
    bool m_jsonl;
    // Guards both counts and keeps the lines of different threads whole and in the order they were
    // counted.
    std::mutex m_mutex;
    int m_inbound = 0;
    int m_outbound = 0;
};

// What `engine` is asked for, checked. -1 when good, else the usage error
// or 1 after printing why.
int ParseEngine(const OptionSpec& spec, const Args& a, std::string* host, std::string* port, long long* seconds,
                std::string* data) {
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    // Equal answers mean that both sources were given or neither was. Past this line exactly one
    // is set, which RunEngine relies on when it picks the source.
    if (a.Has("nmea") == a.Has("gpsd")) return UsageError(spec, "one of --nmea FILE and --gpsd HOST:PORT is needed");
    if (a.Has("nmea") && a.Get("nmea").empty()) return UsageError(spec, "--nmea: the file name is empty");
    if (a.Has("gpsd") && !tamor_platform::GpsdSource::ParseAddress(a.Get("gpsd"), host, port))
        return UsageError(spec, "--gpsd takes HOST:PORT with a port from 1 to 65535");
    // Without --seconds nothing is written, so the caller's default stays. The upper limit is one
    // day.
    if (a.Has("seconds") && !ParseInteger(a.Get("seconds"), 1, 86400, seconds))
        return UsageError(spec, "--seconds takes a whole number from 1 to 86400");
    if (a.Has("data")) {
        *data = a.Get("data");
        if (data->empty()) return UsageError(spec, "--data: the folder name is empty");
        struct stat st;
        // stat follows symbolic links, so a link to a folder is accepted.
        if (::stat(data->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "engine: %s is not a folder\n", data->c_str());
            return 1;
        }
        // The start-up record holds 255 UTF-16 units of a path.
        if (!PathFitsUnits(*data, 255)) return UsageError(spec, "--data " + PathTooLongText(*data, 255));
    }
    if (a.Has("nmea") && !_tamor_vi::VCheckReadableFile(a.Get("nmea"))) {
        std::fprintf(stderr, "engine: cannot read the NMEA file %s\n", FailureText().c_str());
        return 1;
    }
    // Exit codes are zero or above, so -1 can't be mistaken for one; the caller returns at once on
    // anything from 0 up.
    return -1;
}

// What the fixes did: fed to the engine, outside the map datum's area, and
// whether the file ended.
struct FeedCount {
    // A fix counts in one of the two, never both: 10 fixes with 3 outside give fed 7 and outside
    // 3.
    long long fed = 0, outside = 0;
    bool ended = false;
};

// The fixes and failures that arrived: the fixes fed to the engine, the
// failures said. false when the source cannot be opened or reached.
bool FeedArrived(FixInbox& inbox, navi::CNaviEngineGuidanceIF* engine, FeedCount* count) {
    bool ok = true;
    std::deque<tamor_platform::LocationFix> fixes;
    std::vector<tamor_platform::LocationFailure> failures;
    inbox.Take(&fixes, &failures);
    // Fixes go first, so those that arrived together with a failure or the end of the file still
    // reach the engine.
    for (const tamor_platform::LocationFix& f : fixes) {
        navi::_GPS_Item_t item;
        if (!GpsItemOfFix(f, &item)) {
            ++count->outside;
            continue;
        }
        engine->TriggerGPSPosChange(&item);
        ++count->fed;
    }
    for (const tamor_platform::LocationFailure& f : failures) {
        // The end of the file is no error: nothing is printed and the result stays true. The
        // engine therefore runs on until its time is up, so a file of 10 seconds under the default
        // of 30 leaves about 20 without fixes.
        if (f.kind == tamor_platform::LocationFailureKind::kEnded) {
            count->ended = true;
            continue;
        }
        std::fprintf(stderr, "engine: %s (%s)\n", f.message.c_str(), tamor_platform::LocationFailureText(f.kind));
        // Only these two kinds end the run; others are printed and feeding goes on. The loop isn't
        // left early, so every failure taken is reported.
        if (f.kind == tamor_platform::LocationFailureKind::kOpen ||
            f.kind == tamor_platform::LocationFailureKind::kConnect)
            ok = false;
    }
    return ok;
}

int RunEngine(const Args& a) {
    const OptionSpec spec = EngineSpec();
    std::string host, port, data;
    long long seconds = 30;
    if (const int rc = ParseEngine(spec, a, &host, &port, &seconds, &data); rc >= 0) return rc;
    if (std::string why; !data.empty() && !tamor_datagen::RouteDataWhole(data, &why)) {
        std::fprintf(stderr, "engine: %s\n", why.c_str());
        return 1;
    }
    const bool jsonl = a.Has("jsonl");

    // Declared before the harness, whose sink holds a reference to it, so it is destroyed after
    // the harness.
    Printer printer(jsonl);
    tamor_devkit::LogicLayerHarness harness;
    harness.SetSink([&printer](const tamor_devkit::LogicMessage& m) { printer.Outbound(m); });
    navi::_NE_InitParam_t param;
    harness.FillInitParam(&param, data);
    navi::CNaviEngineGuidanceIF* engine = navi::CNaviEngineGuidanceIF::Create(&param);
    if (!engine) {
        std::fprintf(stderr, "%s", "engine: the engine cannot be created (out of memory)\n");
        return 1;
    }
    harness.SetEngine(engine);
    // The cast is unchecked and relies on Create returning a CNaviEngineControl. Observer and
    // harness are set before Start, so the first message handled is already seen.
    static_cast<navi::CNaviEngineControl*>(engine)->SetDispatchObserver(&Printer::OnInbound, &printer);
    const int started = engine->Start();
    if (started != navi::kNEResultOk) {
        std::fprintf(stderr, "engine: the engine's threads cannot be started: %s (%d)\n",
                     navi::NaviEngineResultText(started), started);
        navi::CNaviEngineGuidanceIF::Release(engine);
        return 1;
    }
    engine->SetLocateMode(1);

    std::unique_ptr<tamor_platform::LocationSource> source;
    if (a.Has("nmea"))
        source.reset(new tamor_platform::NmeaFileSource(a.Get("nmea"), true));
    else
        source.reset(new tamor_platform::GpsdSource(host, port));
    FixInbox inbox;
    InterruptFlag interrupt;
    int status = 0;
    FeedCount count;
    // The engine's threads are running by now, so a failure only sets the status: the loop is
    // skipped and the shutdown below still happens.
    if (!source->Start(&inbox)) {
        std::fprintf(stderr, "%s", "engine: the location source cannot be started\n");
        status = 1;
    }
    Progress progress("engine", a.Has("progress"));
    // A steady clock keeps the run's length right when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    // Differs from any elapsed time, so the first pass already reports 0 s.
    long long said = -1;
    // There is no wait in the loop itself; its pace is that of FeedArrived.
    while (status == 0 && !InterruptFlag::Raised() && std::chrono::steady_clock::now() < end) {
        if (!FeedArrived(inbox, engine, &count)) status = 1;
        const long long ran =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        // Whole seconds are cut, not rounded (2.9 s counts as 2), so progress is said at most once
        // a second however often the loop turns.
        if (ran != said) {
            said = ran;
            progress.Say(std::to_string(ran) + " s of " + std::to_string(seconds) + " s, " + std::to_string(count.fed) +
                         " fixes");
        }
    }
    progress.Done();
    // Stopped first, so that no fix arrives during the engine's shutdown, and before the scope
    // ends, where the inbox is destroyed ahead of the source that was given its address.
    source->Stop();
    engine->Stop();
    navi::CNaviEngineGuidanceIF::Release(engine);
    // The counts are read after the release, so messages handled during the shutdown are included.
    std::fprintf(stderr, "engine: %lld fixes fed%s, %d inbound messages handled, %d outbound messages\n", count.fed,
                 count.ended ? " (the file ended)" : "", printer.inbound(), printer.outbound());
    if (count.outside)
        std::fprintf(stderr, "engine: %lld fixes outside the area of the map datum left out\n", count.outside);
    return FinishOutput(status, "engine");
}

TamorCommand engineCmd("engine", EngineSpec, RunEngine);

}  // namespace

}  // namespace tamor_cli
