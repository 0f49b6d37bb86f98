// `tamor-navi simulate`: a drive through the navigation engine as the
// logic layer runs it, on generated route data (net mode 1): Create,
// SetCalcMode, SetStartPos, SetDests, CalcRoute, SelectRoute with the first
// route, StartRouteGuide; then the route demo (locate mode 2), or the fixes
// of a GPS track or an NMEA file (locate mode 1), stepped on the manual
// engine clock with the geolocation turn every period, until guidance ends
// or the input has ended. Every outbound message is printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "app/tts/SpokenOutput.h"
#include "cli/Command.h"
#include "cli/LocationInput.h"
#include "cli/OutboundText.h"
#include "cli/PathLength.h"
#include "cli/RoutePlanning.h"
#include "cli/Simulation.h"
#include "engine/guidance/navi_control/src/NaviEngineGuidanceIF.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviText.h"
#include "platform/clock/ProcessClock.h"
#include "platform/location/NmeaFileSource.h"

namespace tamor_cli {

namespace {

// The fixes of an NMEA file, read whole, handed over by their times: the
// first at the start of guidance, each next one its time later.
class NmeaInput : public tamor_devkit::DriveInput {
public:
    bool Open(const std::string& path, std::string* why) {
        tamor_platform::NmeaFileSource source(path, false);
        FixInbox inbox;
        if (!source.Start(&inbox)) {
            *why = "the NMEA file " + path + " cannot be read";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            std::deque<tamor_platform::LocationFix> fixes;
            std::vector<tamor_platform::LocationFailure> failures;
            inbox.Take(&fixes, &failures);
            m_fixes.insert(m_fixes.end(), fixes.begin(), fixes.end());
            for (const tamor_platform::LocationFailure& f : failures) {
                ended = true;
                if (f.kind != tamor_platform::LocationFailureKind::kEnded) {
                    source.Stop();
                    *why = f.message;
                    return false;
                }
            }
        }
        source.Stop();
        if (!ended) {
            *why = "the NMEA file " + path + " was not read to its end in 5 minutes";
            return false;
        }
        if (m_fixes.empty()) {
            *why = path + " holds no usable fix";
            return false;
        }
        // The engine takes no fix without a speed or a course: a file of GGA
        // sentences alone (no RMC) would guide on no fix at all.
        if (std::none_of(m_fixes.begin(), m_fixes.end(),
                         [](const tamor_platform::LocationFix& f) { return f.speed >= 0 || f.course >= 0; })) {
            *why = path + " holds no usable fix: its sentences give no speed and no course (GGA without RMC)";
            return false;
        }
        // Fixes outside the area of the map datum (the southern or western
        // hemisphere among them) have no place in the route data: a drive on
        // none of them would only end "before the destination".
        navi::_GPS_Item_t item;
        for (const tamor_platform::LocationFix& f : m_fixes) m_outside += GpsItemOfFix(f, &item) ? 0 : 1;
        if (m_outside == Count()) {
            *why = path + ": its " + std::to_string(m_outside) +
                   " fixes lie outside the route data (outside the area of the map datum)";
            return false;
        }
        return true;
    }
    long Count() const { return static_cast<long>(m_fixes.size()); }
    // Fixes left out: outside the area of the map datum.
    long Outside() const { return m_outside; }

    uint32_t FirstTick() const override { return 0; }
    int64_t StartTime() const override { return m_fixes.empty() ? 0 : m_fixes.front().utcMs / 1000; }
    bool Start(std::string*) override {
        m_start = NGetTickCount();
        return true;
    }
    bool Feed(navi::CNaviEngineGuidanceIF* engine, uint32_t now, std::string*) override {
        const int64_t first = m_fixes.front().utcMs;
        // A fix without a time comes a second after the one before.
        while (m_next < m_fixes.size()) {
            const tamor_platform::LocationFix& f = m_fixes[m_next];
            const int64_t due = f.utcMs > 0 && first > 0 ? f.utcMs - first : static_cast<int64_t>(m_next) * 1000;
            if (due > static_cast<int64_t>(now - m_start)) break;
            navi::_GPS_Item_t item;
            if (GpsItemOfFix(f, &item)) engine->TriggerGPSPosChange(&item);
            ++m_next;
        }
        return true;
    }
    bool Ended(uint32_t) const override { return m_next >= m_fixes.size(); }

private:
    std::vector<tamor_platform::LocationFix> m_fixes;
    long m_outside = 0;
    size_t m_next = 0;
    uint32_t m_start = 0;
};

OptionSpec SimulateSpec() {
    OptionSpec s("simulate", "drive through the navigation engine on route data and print its outbound messages");
    s.Value("data", "DIR", "the offline route data (net mode 1 on DIR)")
        .Value("from", "LON,LAT", "the start, in degrees")
        .Value("to", "LON,LAT", "the destination, in degrees")
        .Value("via", "LON,LAT", "a via point (up to four, in order; repeat the option)")
        .Value("time", "HH:MM", kTimeHelp)
        .Value("mode", "BITS", "the preference bits given to SetCalcMode (default 1; 5 = 1 and 4)")
        .Flag("demo", "drive the route demo (locate mode 2)")
        .Value("demo-speed", "M/S", "speed of the route demo, 1 to 100 (default 20)")
        .Value("track", "FILE", "replay a GPS track through the track player (locate mode 1)")
        .Value("sensor", "FILE", "the motion-sensor track replayed with --track")
        .Value("nmea", "FILE", "feed the fixes of a file of NMEA-0183 sentences by their times (locate mode 1)")
        .Value("wav", "FILE", "speak every voice message into FILE (16-bit PCM mono), on the drive's timeline")
        .Flag("jsonl", "print one JSON object per outbound message")
        .Flag("progress", "say on standard error how far the drive is, also when it is not a terminal")
        .Notes(
            "One of --demo, --track and --nmea. The drive runs on a manual clock: every period of the locate\n"
            "mode (200 ms for the demo, 1,000 ms for fixes) the clock moves on, the fixes due by then are\n"
            "handed over and the geolocation and engine turns run, until guidance ends or 5 s after the\n"
            "input has ended. The same arguments with --time print the same lines. Lines: \"out id N  type T ...\".\n"
            "With --jsonl every message is {\"id\", \"type\", ...}: type 1 event; 2 voiceType, text; 3\n"
            "browseStatus, paused, guideState, guideSubState; 4 kind, points ([lon, lat] pairs), routeDist,\n"
            "absShapeIdx, jumpCount, angle, route, speed, itemCount; 5 fixed, lost, hasResult; 6 calcMode,\n"
            "status, async, trafficRefresh, yawJudgeTime, distFromLastBranch, elapsedMs; 7 roadName; 8\n"
            "action, remainingDist, refValue, extraValue, picture, text; 9 and 12 action, names, text,\n"
            "remainingDist, refValue, extraValue; 11 action; 13 action, signKind, icon, signValue, subKind,\n"
            "variant, remainingDist, refValue; 14 action, refValue, extraValue. The summary goes to standard\n"
            "output after the lines, to standard error with --jsonl.");
    return s;
}

int RunSimulate(const Args& a) {
    const OptionSpec spec = SimulateSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data DIR is needed");
    if (!a.Has("from") || !a.Has("to")) return UsageError(spec, "--from and --to are needed");
    const int sources = (a.Has("demo") ? 1 : 0) + (a.Has("track") ? 1 : 0) + (a.Has("nmea") ? 1 : 0);
    if (sources != 1) return UsageError(spec, "one of --demo, --track FILE and --nmea FILE is needed");
    if (a.Has("demo-speed") && !a.Has("demo")) return UsageError(spec, "--demo-speed goes with --demo");
    if (a.Has("sensor") && !a.Has("track")) return UsageError(spec, "--sensor goes with --track");
    for (const char* f : {"track", "sensor", "nmea", "wav"})
        if (a.Has(f) && a.Get(f).empty()) return UsageError(spec, std::string("--") + f + ": the file name is empty");
    // The start-up record holds 255 UTF-16 units of a path.
    if (!PathFitsUnits(a.Get("data"), 255)) return UsageError(spec, "--data " + PathTooLongText(a.Get("data"), 255));
    TripPoint from, to;
    std::vector<TripPoint> vias;
    int rc = 0;
    if (!TripOptions(spec, a, &from, &vias, &to, &rc)) return rc;
    if (vias.size() > 4) return UsageError(spec, "at most four via points");
    navi::_NE_CalcRouteTime_t departure{};
    if (!DepartureOption(spec, a, &departure, &rc)) return rc;
    long long bits = 1, speed = 0;
    if (a.Has("mode") && !ParseInteger(a.Get("mode"), 1, 63, &bits))
        return UsageError(spec, "--mode takes the preference bits, a whole number from 1 to 63");
    if (a.Has("demo-speed") && !ParseInteger(a.Get("demo-speed"), 1, 100, &speed))
        return UsageError(spec, "--demo-speed takes a whole number of m/s from 1 to 100");

    SimulationRequest request;
    request.trip.data = a.Get("data");
    request.trip.from = navi::_NE_Pos_t{from.lon, from.lat};
    request.trip.to = navi::_NE_Pos_t{to.lon, to.lat};
    for (const TripPoint& v : vias) request.trip.vias.push_back(navi::_NE_Pos_t{v.lon, v.lat});
    request.trip.preferenceBits = static_cast<int>(bits);
    request.trip.departure = departure;
    request.options.demo = a.Has("demo");
    request.options.demoSpeed = static_cast<int>(speed);
    request.track = a.Get("track");
    request.sensor = a.Get("sensor");
    request.nmea = a.Get("nmea");
    request.wav = a.Get("wav");
    request.progress = a.Has("progress");

    const bool jsonl = a.Has("jsonl");
    SimulationSummary summary;
    std::string why;
    const bool ok = Simulate(
        request,
        [jsonl](const tamor_devkit::LogicMessage& m) {
            std::printf("%s\n", (jsonl ? OutboundJson(m) : OutboundLine(m)).c_str());
        },
        &summary, &why);
    if (!ok) {
        std::fflush(stdout);
        std::fprintf(stderr, "simulate: %s\n", why.c_str());
        return 1;
    }
    const tamor_devkit::DriveResult& d = summary.drive;
    std::FILE* out = jsonl ? stderr : stdout;
    std::fprintf(out, "end: route %d guided for %.1f s in %ld steps, %d messages; %s\n", d.selected, d.driveMs / 1000.0,
                 d.steps, d.messages, tamor_devkit::DriveEndText(d.end));
    if (summary.nmeaOutside)
        std::fprintf(stderr,
                     "simulate: %ld fixes lie outside the route data (outside the area of the map datum), left out\n",
                     summary.nmeaOutside);
    if (!request.wav.empty())
        std::fprintf(out, "%s: %.2f s, %d voice messages spoken\n", request.wav.c_str(), summary.wavSeconds,
                     summary.spoken);
    return FinishOutput(0, "simulate");
}

TamorCommand simulateCmd("simulate", SimulateSpec, RunSimulate);

}  // namespace

bool Simulate(const SimulationRequest& request, const std::function<void(const tamor_devkit::LogicMessage&)>& onMessage,
              SimulationSummary* summary, std::string* why) {
    SimulationSummary result;
    tamor_devkit::TrackInput track;
    NmeaInput nmea;
    tamor_devkit::DriveInput* input = nullptr;
    if (!request.track.empty()) {
        if (!track.Open(request.track, request.sensor, why)) return false;
        input = &track;
    } else if (!request.nmea.empty()) {
        if (!nmea.Open(request.nmea, why)) return false;
        result.nmeaFixes = nmea.Count();
        result.nmeaOutside = nmea.Outside();
        input = &nmea;
    }

    // The drive's clock, from before the speech starts, so that the WAV
    // holds the drive on its timeline.
    tamor_platform::ManualClockScope clock;
    tamor_devkit::SteppedDrive::MoveToStartTick(input);
    SpokenOutput voice;
    if (!request.wav.empty() && !voice.Open(request.wav, why)) return false;
    tamor_devkit::SteppedDrive drive;
    drive.SetSink([&](const tamor_devkit::LogicMessage& m) {
        if (onMessage) onMessage(m);
        // The car on its route (kind 8 while guided, 2 before).
        const navi::_NE_VehicleLine_MessageContent_t& car = m.record.content.refresh;
        if (m.record.type == navi::kOutMapRefresh && (car.kind == 2 || car.kind == 8))
            voice.SetRoutePosition(car.absShapeIdx >= 0 ? car.routeDist : -1);
        if (m.record.type == navi::kOutVoice && voice.active() && !m.text.empty()) {
            std::vector<unsigned short> text(m.text.size() + 1, 0);
            const int units = navi::NUtf8ToWide(m.text.c_str(), text.data(), static_cast<int>(text.size()));
            // The place a guidance prompt speaks of (the engine's own
            // prompts name none) and where its distance was taken: the
            // start of its window, else where the car is.
            const navi::_NE_Voice_MessageContent_t& v = m.record.content.voice;
            voice.Speak(v.voiceType, text.data(), units, v.attributes[5], v.attributes[4]);
        }
    });
    drive.SetTimePasser([&voice](uint32_t ms) { voice.Pass(ms); });
    Progress progress("simulate", request.progress);
    uint32_t said = 0;
    drive.SetProgress([&](uint32_t ms) {
        if (ms / 10000 == said) return;
        said = ms / 10000;
        progress.Say(std::to_string(ms / 1000) + " s driven");
    });
    const bool ok = drive.Run(request.trip, request.options, input, &result.drive, why);
    progress.Done();
    if (!ok) {
        // A drive that fails leaves no file that looks like its audio (and
        // the file that was there, if any, as it was).
        voice.Discard();
        return false;
    }
    if (voice.active()) {
        voice.Drain();
        result.spoken = voice.spoken();
        if (!voice.Close(why)) return false;
        // The file went out as it was spoken: its length is known without
        // reading it back.
        result.wavSeconds = voice.seconds();
    }
    if (summary) *summary = result;
    return true;
}

}  // namespace tamor_cli
