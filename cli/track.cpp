// `tamor-navi track`: drives for the positioning. `track gen` writes a
// drive along a planned route as the engine's GPS track file (with a motion
// track and NMEA sentences beside it, and an outage when asked); `track
// play` replays a track through the positioning core on a manual engine
// clock, one cycle a GPS interval, matched to a route when one is given;
// `track record` runs fixes from the location service (an NMEA file or a
// gpsd daemon) through the positioning core with recording on.
#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/LocationInput.h"
#include "cli/RoutePlanning.h"
#include "devkit/engine/TrackFeed.h"
#include "devkit/region/TrackGen.h"
#include "engine-test-tool/src/gps_track.h"
#include "engine-test-tool/src/naviengine_test_tool.h"
#include "engine-test-tool/src/sensor_track.h"
#include "engine/guidance/driver_guide/src/routeguide.h"
#include "engine/guidance/geolocate/src/GeoLocation.h"
#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviPlatform.h"
#include "engine/guidance/util/NaviText.h"
#include "platform/clock/ProcessClock.h"
#include "platform/location/GpsdSource.h"
#include "platform/location/NmeaFileSource.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/TrackWriter.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace tamor_cli {

namespace {

using tamor_devkit::SetEngineTick;
using tamor_platform::ProcessClock;

// ---- shared ------------------------------------------------------------

std::vector<unsigned short> Wide(const std::string& utf8) {
    // A UTF-8 string never needs more 16-bit units than it has bytes (three bytes of one character
    // give one unit, four bytes give two), so the byte count plus one for the terminator is always
    // room enough.
    std::vector<unsigned short> out(utf8.size() + 1, 0);
    const int n = navi::NUtf8ToWide(utf8.c_str(), out.data(), static_cast<int>(out.size()));
    // The length returned is taken without its terminator, so one is added back. A negative
    // result, a failed conversion, leaves a single zero, so callers always get a terminated
    // string, if an empty one.
    out.resize(n < 0 ? 1 : static_cast<std::size_t>(n) + 1);
    if (n < 0) out[0] = 0;
    return out;
}

// ---- track gen -----------------------------------------------------------

OptionSpec GenSpec() {
    // RunGen builds the same spec again for its usage errors. The defaults named in the help are
    // not applied here: an option left out keeps the value DriveOptions starts with, so the texts
    // must be kept in step with that type.
    OptionSpec s("track gen", "write a drive along a planned route as a GPS track (and sensors, NMEA)");
    s.Value("data", "DIR", "the offline route data to plan on")
        .Value("from", "LON,LAT", "the start, in degrees")
        .Value("to", "LON,LAT", "the destination, in degrees")
        .Value("via", "LON,LAT", "a point to pass (may repeat)")
        .Value("time", "HH:MM", kTimeHelp)
        .Value("speed", "M/S", "driving speed (default 12)")
        .Value("noise", "M", "standard deviation of each coordinate's error, also written as the accuracy (default 3)")
        .Value("outage", "S:E", "no fixes from S to E seconds after the start")
        .Value("out", "FILE", "the GPS track file to write")
        .Value("sensor", "FILE", "also write a motion-sensor track (50 Hz, device flat, yaw = course)")
        .Value("nmea", "FILE", "also write the fixes as NMEA-0183 RMC and GGA sentences")
        .Notes("One fix a second; positions in the files are WGS-84.");
    return s;
}

// Checks the whole command line before any planning or writing, so a usage error touches no file.
// Planning and writing then run as one chain that stops at the first failure.
int RunGen(const Args& a) {
    const OptionSpec spec = GenSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data DIR is needed");
    if (!a.Has("from") || !a.Has("to")) return UsageError(spec, "--from and --to are needed");
    if (!a.Has("out") || a.Get("out").empty()) return UsageError(spec, "--out FILE is needed");
    // Further down an empty name means that the file is not wanted, so an option given with an
    // empty value is refused here instead of being dropped silently.
    for (const char* f : {"sensor", "nmea"})
        if (a.Has(f) && a.Get(f).empty()) return UsageError(spec, std::string("--") + f + ": the file name is empty");
    TripPoint from, to;
    std::vector<TripPoint> vias;
    int rc = 0;
    // TripOptions and DepartureOption report their own errors and leave the exit code in rc, which
    // is passed on as it is.
    if (!TripOptions(spec, a, &from, &vias, &to, &rc)) return rc;
    navi::_NE_CalcRouteTime_t departure{};
    if (!DepartureOption(spec, a, &departure, &rc)) return rc;
    tamor_datagen::DriveOptions drive;
    // The number is parsed into drive first and then tested against the range, both ends allowed.
    // Without the option drive.speed is not touched; --noise below works the same way.
    if (a.Has("speed") && (!ParseNumber(a.Get("speed"), &drive.speed) || drive.speed < 0.1 || drive.speed > 100))
        return UsageError(spec, "--speed takes a number from 0.1 to 100");
    if (a.Has("noise") && (!ParseNumber(a.Get("noise"), &drive.noise) || drive.noise < 0 || drive.noise > 100))
        return UsageError(spec, "--noise takes a number of metres from 0 to 100");
    // Both stay 0 without --outage. Since a given outage must have E above S, outE > outS later
    // tells whether there is one.
    double outS = 0, outE = 0;
    if (a.Has("outage")) {
        const std::string o = a.Get("outage");
        const std::size_t colon = o.find(':');
        // With 30:45 the colon is at index 2, giving outS 30 and outE 45. 30:30 is refused because
        // the gap would be empty, and a text without a colon is refused before substr uses the
        // position.
        if (colon == std::string::npos || !ParseNumber(o.substr(0, colon), &outS) ||
            !ParseNumber(o.substr(colon + 1), &outE) || outS < 0 || outE <= outS)
            return UsageError(spec, "--outage takes S:E, seconds with 0 <= S < E");
    }

    tamor_devkit::TrackGenRequest request;
    request.data = a.Get("data");
    request.from = from;
    request.vias = vias;
    request.to = to;
    request.departure = departure;
    request.drive = drive;
    request.accuracy = a.Has("noise") ? drive.noise : 0;
    request.outageStart = outS;
    request.outageEnd = outE;
    request.out = a.Get("out");
    // Relies on Get answering an empty string for an option that was not given; the tests for
    // empty names below depend on it.
    request.sensor = a.Get("sensor");
    request.nmea = a.Get("nmea");
    tamor_devkit::TrackGenFiles files;
    std::string why;
    // The track, its sensor track and NMEA file are one set: marked
    // unfinished before the first is written and whole after the last, so
    // that a run cut over an older set is not replayed as a mix. A trip that
    // cannot be driven fails before, leaving an older set as it was.
    const std::string stamp = tamor_datagen::TrackStampPath(request.out);
    // The text for the finished stamp names the files of the set, one a line, such as "track
    // a.txt" and then "nmea a.nmea" when no sensor track was asked for.
    std::string text = "track " + request.out + "\n";
    if (!request.sensor.empty()) text += "sensor " + request.sensor + "\n";
    if (!request.nmea.empty()) text += "nmea " + request.nmea + "\n";
    // The order matters and each step runs only if the one before it succeeded. When WriteTrack
    // fails, FinishGeneration is not reached and the stamp stays as BeginGeneration left it. The
    // step that failed is the one whose reason is printed.
    if (!tamor_devkit::PlanTrack(request, &files, &why, TrackGenProgress) ||
        !tamor_datagen::BeginGeneration(stamp, &why) || !tamor_devkit::WriteTrack(request, files, &why) ||
        !tamor_datagen::FinishGeneration(stamp, text, &why)) {
        std::fprintf(stderr, "track gen: %s\n", why.c_str());
        return 1;
    }
    const tamor_devkit::TrackGenSummary& summary = files.summary;
    std::printf("route %.0f m, %zu fixes at %.1f m/s from tick %u to %u", summary.routeLength, summary.fixes,
                drive.speed, summary.firstTick, summary.lastTick);
    if (outE > outS) std::printf(", none from %g to %g s (%zu left out)", outS, outE, summary.leftOut);
    std::printf("\n%s\n", a.Get("out").c_str());
    // The names were checked not to be empty, so Has alone is enough to tell that the file was
    // written.
    if (a.Has("sensor")) std::printf("%s\n", a.Get("sensor").c_str());
    if (a.Has("nmea")) std::printf("%s\n", a.Get("nmea").c_str());
    return FinishOutput(0, "track gen");
}

// ---- track play ----------------------------------------------------------

OptionSpec PlaySpec() {
    OptionSpec s("track play", "replay a GPS track through the positioning core on a manual engine clock");
    s.Positional("FILE", {"the GPS track file"})
        .Value("sensor", "FILE",
               "a motion-sensor track: replay both through the track player (GPS mode and "
               "dead reckoning)")
        .Value("data", "DIR", "offline route data: match every result to the route from --from to --to")
        .Value("from", "LON,LAT", "the start of the route")
        .Value("to", "LON,LAT", "the destination of the route")
        .Value("via", "LON,LAT", "a point the route passes (may repeat)")
        .Value("time", "HH:MM", kTimeHelp)
        .Flag("json", "print one JSON array: per cycle tick, source, fixed, lose, lon, lat (WGS-84)")
        .Flag("progress", "say on standard error how far the replay is, also when it is not a terminal")
        .Notes(
            "One cycle a GPS interval (1,000 ms), the engine clock starting at the first record's tick.\n"
            "Sources: 2 GPS fix, 3 dead reckoning, 4 extrapolated along the route; fixed 0: the last\n"
            "position held.");
    return s;
}

// The positioning's source: the test tool's player (GPS mode and dead
// reckoning) with a sensor track, else the track file itself. false after
// printing why.
bool StartSource(bool player, const std::string& file, tamor_devkit::TrackFeed& feed, navi::CGeoLocation& geo) {
    std::string why;
    if (player) {
        // The player path sets the GPS mode before the feed starts. From then on the core gets its
        // fixes and sensor records from the calls to feed.Feed in RunPlay's loop.
        geo.SetLocateMode(navi::CGeoLocation::kModeGPS);
        if (!feed.Start(&why)) {
            std::fprintf(stderr, "track play: %s\n", why.c_str());
            return false;
        }
        return true;
    }
    // Here the core reads the track file itself, so RunPlay hands it no records and only moves the
    // clock on.
    geo.SetLocateMode(navi::CGeoLocation::kModeTrack);
    if (geo.SetTrackFile(Wide(file).data()) != 1) {
        std::fprintf(stderr, "track play: cannot read the track %s\n", file.c_str());
        return false;
    }
    return true;
}

// One cycle's result: a line, or an element of the JSON list.
void PrintCycle(uint32_t now, bool has, const navi::_Location_Result_t& r, double lon, double lat, cJSON* list) {
    // When has is false the caller's r was not filled in, so none of its fields may be read; 0
    // stands for the source then.
    const int source = has ? r.item.source : 0;
    // The element belongs to the list once it is added and is freed with it in PrintPlayEnd.
    if (list) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "tick", now);
        cJSON_AddNumberToObject(o, "source", source);
        cJSON_AddNumberToObject(o, "fixed", has ? r.fixed : 0);
        cJSON_AddNumberToObject(o, "lose", has ? r.lose : 0);
        if (has) {
            cJSON_AddNumberToObject(o, "lon", lon);
            cJSON_AddNumberToObject(o, "lat", lat);
        } else {
            // Nulls keep the same keys in every element, so a reader of the array need not test
            // whether lon and lat are there.
            cJSON_AddNullToObject(o, "lon");
            cJSON_AddNullToObject(o, "lat");
        }
        cJSON_AddItemToArray(list, o);
    } else if (has) {
        std::printf("%10u  source %d  fixed %d  drift %d  lose %d  %.6f,%.6f\n", now, source, r.fixed, r.drift, r.lose,
                    lon, lat);
    } else {
        std::printf("%10u  no result\n", now);
    }
}

// After the cycles: the JSON list, or the count of each kind of result.
void PrintPlayEnd(cJSON* list, int cycles, const std::map<std::string, int>& counts) {
    // Takes over the list and frees it, so the caller must not use it afterwards. The counts are
    // left out in this mode to keep standard output a single JSON array.
    if (list) {
        char* text = cJSON_PrintUnformatted(list);
        std::printf("%s\n", text ? text : "[]");
        cJSON_free(text);
        cJSON_Delete(list);
        return;
    }
    std::printf("%d cycles:", cycles);
    // The map gives the kinds in alphabetical order, for example "61 cycles: held 1, source 2
    // 60,".
    for (const auto& kv : counts) std::printf(" %s %d,", kv.first.c_str(), kv.second);
    std::printf("\n");
}

// Opens the track, plans the route if one is asked for, then steps the engine clock from the first
// tick to the last. In each cycle it feeds the sources, fetches a result, matches it and prints
// it, in that order.
int RunPlay(const Args& a) {
    const OptionSpec spec = PlaySpec();
    if (a.Positional().size() != 1) return UsageError(spec, "one track FILE is needed");
    const std::string file = a.Positional()[0];
    // Any one of the three options asks for a route, and the check after it then insists on the
    // other two.
    const bool withRoute = a.Has("data") || a.Has("from") || a.Has("to");
    if (withRoute && (!a.Has("data") || !a.Has("from") || !a.Has("to")))
        return UsageError(spec, "--data, --from and --to go together");
    if (a.Has("sensor") && a.Get("sensor").empty()) return UsageError(spec, "--sensor: the file name is empty");
    TripPoint from, to;
    std::vector<TripPoint> vias;
    int rc = 0;
    if (withRoute && !TripOptions(spec, a, &from, &vias, &to, &rc)) return rc;
    navi::_NE_CalcRouteTime_t departure{};
    // Read with or without a route, so a malformed --time is refused in both cases; the value
    // itself is used only for planning.
    if (!DepartureOption(spec, a, &departure, &rc)) return rc;

    tamor_devkit::TrackFeed feed;
    std::string why;
    // Opened also when no sensor track is given, because the first and last tick of the replay
    // come from the feed. Doing it before planning lets an unreadable track fail early.
    if (!feed.Open(file, a.Get("sensor"), &why)) {
        std::fprintf(stderr, "track play: %s\n", why.c_str());
        return 1;
    }

    navi::CGLConfig config;
    // Declared after config, whose address Init is given, so that it is destroyed first.
    navi::CGeoLocation geo;
    geo.Init(&config);
    navi::CRPConfig rpConfig;
    navi::CRoutePlanIF plan;
    // Stays null without a route; the loop tests it to decide whether to match.
    navi::CRoute* route = nullptr;
    navi::CMMConfig mmConfig;
    // Declared after plan and mmConfig, which it is given by address, so that it is destroyed
    // before them.
    navi::CMapMatch matcher;
    if (withRoute) {
        if (!PlanEngineRoute(a.Get("data"), from, vias, to, departure, &rpConfig, &plan, &route, &why)) {
            std::fprintf(stderr, "track play: %s\n", why.c_str());
            return 1;
        }
        // The positioning and the matcher must be given the same route, because the matcher's
        // results are handed back to the positioning in the loop.
        geo.SetRoute(route, config.demoSpeed);
        matcher.Init(&mmConfig);
        matcher.SetRoutePlan(&plan);
        matcher.SetRoute(route);
        // Arrival as guidance judges it: past the route's last manoeuvre.
        matcher.SetLastManoeuvre(navi::CRouteGuide::GetLastManoeuvrePosition(route));
    }

    // The manual clock starts 100,000,000 ms, nearly 28 hours, ahead of the process clock's
    // present reading. It comes after the planning, which therefore still runs on the ordinary
    // clock, and before the first SetEngineTick.
    tamor_platform::ManualClockScope clock(ProcessClock::NowMs() + 100000000ull);
    const uint32_t first = feed.FirstTick(), last = feed.LastTick();
    // The clock must stand at the first record's tick before the source is started. The loop
    // relies on this and does not set the tick again in cycle 0.
    SetEngineTick(first);
    const bool player = a.Has("sensor");
    if (!StartSource(player, file, feed, geo)) return 1;

    cJSON* list = a.Has("json") ? cJSON_CreateArray() : nullptr;
    Progress progress("track play", a.Has("progress"));
    std::map<std::string, int> counts;
    const uint32_t step = static_cast<uint32_t>(config.gpsIntervalMs);
    int cycle = 0;
    // With first 5000, last 7500 and a step of 1000 the cycles are at 5000, 6000 and 7000. The end
    // is tested at the bottom, so a track whose first and last tick are equal still gets one
    // cycle.
    for (uint32_t now = first;; now += step, ++cycle) {
        if (cycle) SetEngineTick(now);
        // The records for this tick must reach the core before the result is fetched, or the
        // result would be a cycle behind them.
        if (player && !feed.Feed(
                          now, [&geo](const navi::_GPS_Item_t& f) { geo.TriggerGPSPosChange(&f); },
                          [&geo](const navi::_NE_Sensor_Info_t& s) { geo.TriggerSensorInfo(&s); }, &why)) {
            std::fprintf(stderr, "track play: %s\n", why.c_str());
            return 1;
        }
        navi::_Location_Result_t r;
        const bool has = geo.FetchLocationResult(&r) == 1;
        double lon = 0, lat = 0;
        if (has) {
            // Results are in GCJ-02. Only the printed copy is converted, since r goes on to the
            // matcher as it is; if the conversion fails the unconverted coordinates are printed.
            if (navi::NE_CoordTransform("gcj02ll", "wgs84ll", r.item.x, r.item.y, &lon, &lat) != 0) {
                lon = r.item.x;
                lat = r.item.y;
            }
            if (route) {
                // The match goes back to the positioning so that later cycles can use it. lon and
                // lat were taken before it, so the printed position is the positioning's own and
                // not the matched one.
                navi::_Match_Result_t m{};
                matcher.Match(&r, &m);
                geo.SetRouteMatchResult(&m);
            }
        }
        // A result with fixed 0 counts as held whatever its source; otherwise source 2 is counted
        // under "source 2".
        counts[!has ? "no result" : r.fixed ? "source " + std::to_string(r.item.source) : "held"]++;
        PrintCycle(now, has, r, lon, lat, list);
        // At the interval of 1,000 ms this reports once for each minute of the track, beginning
        // with cycle 0.
        if (cycle % 60 == 0)
            progress.Say(std::to_string((now - first) / 1000) + " s of " + std::to_string((last - first) / 1000) +
                         " s");
        // Comparing the distance left, not now + step, avoids overflow of the 32-bit tick near its
        // top. now >= last is tested first so that the subtraction cannot wrap below zero.
        if (now >= last || last - now < step) break;
    }
    progress.Done();
    // The loop is left before cycle is incremented, so the number of cycles run is one more: 3
    // when the last index is 2.
    PrintPlayEnd(list, cycle + 1, counts);
    feed.Stop();
    return FinishOutput(0, "track play");
}

// ---- track record --------------------------------------------------------

OptionSpec RecordSpec() {
    OptionSpec s("track record", "record fixes of the location service through the positioning core");
    s.Value("nmea", "FILE", "read the fixes from a file of NMEA-0183 sentences")
        .Value("gpsd", "HOST:PORT", "follow a gpsd daemon")
        .Value("count", "N", "stop after N recorded fixes")
        .Value("out", "DIR", "the folder of the recording (default: the Documents folder)")
        .Flag("progress", "say on standard error how many fixes were recorded, also when it is not a terminal")
        .Notes(
            "Prints the path of the recording, T_yymmddhhmmss.txt. Fixes are converted to GCJ-02 as the\n"
            "engine takes them and recorded back in WGS-84. Stops at the end of the NMEA file, after N\n"
            "fixes, or on Ctrl-C.");
    return s;
}

// Sets up the recording first and the source second, then moves fixes from the inbox through the
// positioning until the source ends, the count is reached, writing fails or Ctrl-C is pressed. The
// source is stopped before the recording is closed.
int RunRecord(const Args& a) {
    const OptionSpec spec = RecordSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    // The two are equal when both or neither are given, so this one test refuses both mistakes.
    if (a.Has("nmea") == a.Has("gpsd")) return UsageError(spec, "one of --nmea FILE and --gpsd HOST:PORT is needed");
    if (a.Has("nmea") && a.Get("nmea").empty()) return UsageError(spec, "--nmea: the file name is empty");
    // -1 stands for no limit. A given count is at least 1, so count > 0 tells the two apart in the
    // loop.
    long long count = -1;
    if (a.Has("count") && !ParseInteger(a.Get("count"), 1, 100000000, &count))
        return UsageError(spec, "--count takes a whole number from 1 to 100000000");
    std::string host, port;
    if (a.Has("gpsd") && !tamor_platform::GpsdSource::ParseAddress(a.Get("gpsd"), &host, &port))
        return UsageError(spec, "--gpsd takes HOST:PORT with a port from 1 to 65535");
    if (a.Has("out") && a.Get("out").empty()) return UsageError(spec, "--out: the folder name is empty");

    std::string folder = a.Has("out") ? a.Get("out") : navi::NGetDocumentsFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "%s", "track record: no Documents folder is set (TAMOR_DOCUMENTS)\n");
        return 1;
    }
    folder = _tamor_vi::VEnsureTrailingSlash(folder);
    if (!_tamor_vi::CVFile::CreateDirectory(Wide(folder).data())) {
        std::fprintf(stderr, "track record: cannot make the folder %s\n", folder.c_str());
        return 1;
    }

    navi::CGLConfig config;
    // Set before Init hands the configuration to the positioning.
    config.recordResults = 1;
    navi::CGeoLocation geo;
    geo.Init(&config);
    geo.SetLocateMode(navi::CGeoLocation::kModeGPS);
    // The folder must be set before SetRecordTrack(1), which creates the recording in it.
    geo.SetRecordFolder(Wide(folder).data());
    if (geo.SetRecordTrack(1) != 1) {
        std::fprintf(stderr, "track record: cannot create a recording in %s\n", folder.c_str());
        return 1;
    }
    // Taken while the recording is open, for the error message and the output after it has been
    // closed.
    const std::string path = navi::NWideToUtf8(geo.GetRecordPath());

    std::unique_ptr<tamor_platform::LocationSource> source;
    if (a.Has("nmea"))
        source.reset(new tamor_platform::NmeaFileSource(a.Get("nmea"), false));
    else
        source.reset(new tamor_platform::GpsdSource(host, port));
    // Declared after source, so it would be destroyed before it. The source holds its address from
    // Start on, so no return may be put between Start and Stop.
    FixInbox inbox;
    // In place before the source starts, and held by pointer so that it can be released before the
    // recording is closed.
    std::unique_ptr<InterruptFlag> interrupt(new InterruptFlag);
    source->Start(&inbox);

    Progress progress("track record", a.Has("progress"));
    long long recorded = 0, refused = 0, outside = 0;
    int status = 0;
    bool done = false;
    while (!done && !InterruptFlag::Raised()) {
        std::deque<tamor_platform::LocationFix> fixes;
        std::vector<tamor_platform::LocationFailure> failures;
        // Takes fixes and failures together. The fixes are handled first, so those that arrive
        // along with the end of the file are still recorded.
        inbox.Take(&fixes, &failures);
        for (const tamor_platform::LocationFix& f : fixes) {
            // Keeps a batch from going over the limit: with N 10 and 8 recorded, a batch of 5 good
            // fixes gives 2 more and the rest are dropped.
            if (count > 0 && recorded >= count) break;
            navi::_GPS_Item_t item;
            // A fix that cannot be turned into an engine item is counted as outside and does not
            // stop the run, nor does one refused by the positioning below.
            if (!GpsItemOfFix(f, &item)) {
                ++outside;
                continue;
            }
            if (geo.TriggerGPSPosChange(&item) != 1) {
                ++refused;
                continue;
            }
            navi::_Location_Result_t r;
            // One fetch follows each accepted fix, and the fix counts towards N only when the
            // fetch gives a result.
            if (geo.FetchLocationResult(&r) == 1) ++recorded;
            if (recorded % 100 == 0) progress.Say(std::to_string(recorded) + " fixes recorded");
        }
        if (count > 0 && recorded >= count) done = true;
        // A recording that cannot be written takes nothing more.
        if (!geo.GetRecordFailure().empty()) done = true;
        // Any entry ends the run, also kEnded, which is the normal end and prints nothing. Only a
        // source that could not be opened or connected to makes the exit status 1; other failures
        // are printed and leave it at 0.
        for (const tamor_platform::LocationFailure& f : failures) {
            done = true;
            if (f.kind != tamor_platform::LocationFailureKind::kEnded) {
                std::fprintf(stderr, "track record: %s (%s)\n", f.message.c_str(),
                             tamor_platform::LocationFailureText(f.kind));
                if (f.kind == tamor_platform::LocationFailureKind::kOpen ||
                    f.kind == tamor_platform::LocationFailureKind::kConnect)
                    status = 1;
            }
        }
    }
    source->Stop();
    interrupt.reset();
    progress.Done();
    // Closing can fail too, and then 1 is returned whatever status holds and the path is not
    // printed.
    if (geo.SetRecordTrack(0) != 1) {
        std::fprintf(
            stderr, "track record: %s\n",
            geo.GetRecordFailure().empty() ? ("cannot write " + path).c_str() : geo.GetRecordFailure().c_str());
        return 1;
    }
    // The summary goes to standard error so that standard output carries just the path, ready for
    // use by a script.
    std::fprintf(stderr, "track record: %lld fixes recorded", recorded);
    if (refused) std::fprintf(stderr, ", %lld without speed and course refused", refused);
    if (outside) std::fprintf(stderr, ", %lld outside the area of the map datum left out", outside);
    std::fprintf(stderr, "%s", "\n");
    std::printf("%s\n", path.c_str());
    return FinishOutput(status, "track record");
}

// These objects register the commands as they are constructed during static initialisation. Each
// name is repeated in its spec, so a renaming has to change both.
TamorCommand genCmd("track gen", GenSpec, RunGen);
TamorCommand playCmd("track play", PlaySpec, RunPlay);
TamorCommand recordCmd("track record", RecordSpec, RunRecord);

}  // namespace

}  // namespace tamor_cli
