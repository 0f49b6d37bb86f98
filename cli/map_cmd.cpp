// `tamor-navi map-cmd`: one offline-data, city or cache operation of the map
// control, or one map-data event, on a map data folder. The control is made
// through the registry and started on the folder as the application starts
// it; the operation's bundle is printed as JSON, then its result.
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/MapFolders.h"
#include "cli/Text.h"
#include "engine/guidance/util/CoordTransform.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/components/MapComponents.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/MapDataEvents.h"
#include "framework/storage/VDataStorage.h"
#include "framework/sysconfig/VSysConfig.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;

// Shared by the option spec, the error texts, the progress output and the registration, so that
// they agree on the name.
constexpr const char* kCommand = "map-cmd";
// The view the control is started for.
constexpr int kWidth = 1080, kHeight = 1920, kDpi = 240;

// Help text and option names; the limits named here are enforced in CheckArity and ParseArguments,
// and the exit rule in RunMapCmd. A new operation needs an entry here, an arity in CheckArity and
// a branch in Ask.
OptionSpec MapCmdSpec() {
    OptionSpec s(kCommand, "run one offline-data, city or cache operation of the map control on a map data folder");
    s.Value("data", "DIR",
            "the map data folder (as render-map lays it out; a tiny region is written into a folder without map "
            "data)")
        .Value("level", "L", "the map level of cityinfo (3 to 20, default 15)")
        .Value("center", "X,Y", "cityinfo: the map's centre in map units, in place of LON,LAT")
        .Positional("CMD [ARG...]",
                    {"CMD  citylist [PARENT] | hotcities | downloads | download-info ID | cityinfo TYPE LON,LAT |",
                     "     cache-size KIND | clean-cache KIND | save-cache | close-cache | resume-cache |",
                     "     event EVENT VALUE"})
        .Notes(
            "Prints the operation's bundle as JSON, then \"result N\"; exits 0 when N is 1 (cache-size: when\n"
            "N is 0 or more; save-cache and resume-cache: when N is not 0). citylist: the cities the\n"
            "catalogue's search finds for PARENT (none: the top). cityinfo: \"querytype\" TYPE (map, sat or\n"
            "its) with the map centred on LON,LAT (GCJ-02 degrees; or --center X,Y in map units) at level\n"
            "L. KIND: 1 vector map, 2 satellite,\n"
            "3 traffic, 5 street view. event: posts message 65289 (EVENT, VALUE), runs the main queue and\n"
            "prints every layer of the control with whether it is shown and got a pending update.");
    return s;
}

// lo and hi belong to the range. Callers pass limits that fit the type the number is cast to
// later.
int Int(const std::string& text, long long lo, long long hi, long long* out) {
    return ParseInteger(text, lo, hi, out) ? 1 : 0;
}

void PrintBundle(const _tamor_vi::CVBundle& b) {
    _tamor_vi::CVString json;
    // A bundle that cannot be written still gives "{}" on stdout, so a reader of the output finds
    // JSON before the result line. The explanation goes to stderr to keep it out of that stream.
    if (b.SerializeToString(json)) {
        std::printf("%s\n", ToUtf8(json).c_str());
    } else {
        // An empty list has no JSON form in the bundle's writer.
        std::printf("{}\n");
        std::fprintf(stderr, "tamor-navi %s: the bundle has no JSON form (an empty list)\n", kCommand);
    }
}

// The layer is recognised by its address, compared with what the control's getters return. One
// that matches none of the four gets the plain word "layer", so several lines may carry the same
// name.
const char* LayerName(CVMapControl& c, CBaseLayer* l) {
    if (l == c.GetBaseLayer()) return kBaseLayerName;
    if (l == c.GetPoiLayer()) return kPoiLayerName;
    if (l == c.GetTrafficLayer()) return kTrafficLayerName;
    if (l == c.GetTrafficEventLayer()) return kTrafficEventLayerName;
    return "layer";
}

// What the command is asked for, checked.
struct Request {
    // words[0] is the command and words[1] its first argument. CheckArity must have passed before
    // a later index is used.
    std::vector<std::string> words;  // the command and its arguments
    std::string cmd;
    // The command itself is not counted: "event 1 2" has three words and args is 2.
    std::size_t args = 0;
    // number is the city id, the cache kind or the event number, depending on the command. x and y
    // are cityinfo's centre in map units and value is the event's second number. Those a command
    // does not use keep their defaults.
    long long level = 15, number = 0, x = 0, y = 0, value = 0;
};

// The number of arguments each command takes.
int CheckArity(const OptionSpec& spec, const Args& a, const Request& r) {
    // The commands are grouped by argument count. citylist is in none of the sets because its
    // argument is optional, and cityinfo's count in kTwo holds for the form without --center.
    static const std::set<std::string> kNone = {"hotcities", "downloads", "save-cache", "close-cache", "resume-cache"};
    static const std::set<std::string> kOne = {"download-info", "cache-size", "clean-cache"};
    static const std::set<std::string> kTwo = {"cityinfo", "event"};
    const std::string& cmd = r.cmd;
    const size_t args = r.args;
    if (a.Has("center") && cmd != "cityinfo") return UsageError(spec, "--center goes with cityinfo");
    // This has to come before the kTwo test: --center takes the place of LON,LAT, so the count
    // falls from two to one and words[2] does not exist.
    if (cmd == "cityinfo" && a.Has("center")) {
        if (args != 1) return UsageError(spec, "cityinfo takes TYPE, the centre being --center X,Y");
    } else if (cmd == "citylist") {
        if (args > 1) return UsageError(spec, "citylist takes at most one argument");
    } else if (kNone.count(cmd)) {
        if (args != 0) return UsageError(spec, cmd + " takes no argument");
    } else if (kOne.count(cmd)) {
        if (args != 1)
            return UsageError(spec, cmd + (cmd == "download-info" ? " takes the city's ID"
                                                                  : " takes KIND (1 vector map, 2 satellite, 3 "
                                                                    "traffic, 5 street view)"));
    } else if (kTwo.count(cmd)) {
        if (args != 2) return UsageError(spec, cmd + " takes two arguments");
    } else {
        return UsageError(spec, "unknown command " + cmd);
    }
    // -1 means "go on". The callers treat 0 or more as an exit code to return at once.
    return -1;
}

// The commands' arguments: numbers, and cityinfo's centre in map units.
int ParseArguments(const OptionSpec& spec, const Args& a, Request* r) {
    // Nothing here tests the length of w; the indexes rely on CheckArity having run first.
    const std::string& cmd = r->cmd;
    const std::vector<std::string>& w = r->words;
    // The lower limit is the smallest 32-bit int, written as a subtraction in long long
    // arithmetic. Staying within these limits makes the later cast to int in Ask exact.
    if (cmd == "download-info" && !Int(w[1], -2147483647 - 1LL, 2147483647, &r->number))
        return UsageError(spec, "download-info takes a city id");
    if ((cmd == "cache-size" || cmd == "clean-cache") && !Int(w[1], -2147483647 - 1LL, 2147483647, &r->number))
        return UsageError(spec, cmd + " takes a cache kind (1, 2, 3 or 5)");
    // Here the centre is given as whole map units and split at the first comma. No conversion
    // takes place, in contrast to the LON,LAT branch below.
    if (cmd == "cityinfo" && a.Has("center")) {
        const std::string at = a.Get("center");
        const size_t comma = at.find(',');
        if (comma == std::string::npos || !Int(at.substr(0, comma), -20037508, 20037508, &r->x) ||
            !Int(at.substr(comma + 1), -20037508, 20037508, &r->y))
            return UsageError(spec, "--center takes X,Y in map units, not " + at);
    } else if (cmd == "cityinfo") {
        // The degrees are converted to map units and rounded to the nearest whole unit, so both
        // forms of cityinfo leave x and y in the same state: 1234.6 becomes 1235.
        double lon = 0, lat = 0, mx = 0, my = 0;
        std::string why;
        if (!ParsePosition(w[2], &lon, &lat, &why)) return UsageError(spec, "cityinfo takes TYPE LON,LAT: " + why);
        if (navi::NE_CoordTransform("gcj02ll", "wz09mc", lon, lat, &mx, &my) != 0)
            return UsageError(spec, "cityinfo: " + w[2] + " lies outside the map's plane");
        r->x = std::lround(mx);
        r->y = std::lround(my);
    }
    // EVENT covers the full unsigned 32-bit range and VALUE the full signed one, matching the two
    // casts in PostEvent.
    if (cmd == "event" &&
        (!Int(w[1], 0, 4294967295LL, &r->number) || !Int(w[2], -2147483647 - 1LL, 2147483647, &r->value)))
        return UsageError(spec, "event takes EVENT (0 or more) and VALUE (integers)");
    return -1;
}

// Returns -1 when r is filled and usable, otherwise the exit code of a usage error. r may be
// partly filled in that case.
int ParseRequest(const OptionSpec& spec, const Args& a, Request* r) {
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data DIR is required");
    if (a.Has("level") && !Int(a.Get("level"), 3, 20, &r->level)) return UsageError(spec, "--level takes 3 to 20");
    r->words = a.Positional();
    // Has to stand before words[0] is read and before 1 is taken from the unsigned size, which
    // would wrap round for an empty list.
    if (r->words.empty()) return UsageError(spec, "a command is required (citylist, downloads, cityinfo ...)");
    r->cmd = r->words[0];
    r->args = r->words.size() - 1;
    // Arity comes first because ParseArguments reads words by index.
    if (const int rc = CheckArity(spec, a, *r); rc >= 0) return rc;
    return ParseArguments(spec, a, r);
}

// The map control on the folder (the tiny region written there when it
// holds none), with the storage and the system configuration. Null after
// printing why; the caller releases it.
CVMapControl* StartControl(const std::string& data) {
    // One folder serves as both the documents and the package folder.
    MapFolders folders;
    folders.docs = folders.package = data;
    Progress progress(kCommand, false);
    bool wrote = false;
    if (!PrepareMapFolders(kCommand, folders, "tiny", 1, progress, &wrote)) return nullptr;
    // Goes to stderr, as stdout is kept for the bundle and the result.
    if (wrote) std::fprintf(stderr, "%s: wrote the tiny region (seed 1) into %s\n", kCommand, folders.docs.c_str());

    // The temporary stores and the vector map's running total use the
    // storage and the system configuration, as in the application.
    CVComponentRegistry::Register(_tamor_vi::CVString(kDataStorageSqliteName), CreateDataStorageInstance);
    CVComponentRegistry::Register(_tamor_vi::CVString(kSysConfigName), CreateSysConfigInstance);
    // The three registrations must come before CreateInstance, which finds the map control by
    // name. Init then needs the storage and configuration to be available.
    RegisterMapComponents();
    void* made = nullptr;
    const int created = CVComponentRegistry::CreateInstance(_tamor_vi::CVString(kMapControlName),
                                                            _tamor_vi::CVString(kMapControlClassId), &made);
    if (created != VCOM_OK) {
        std::fprintf(stderr, "tamor-navi %s: the map control was not created: %s (0x%08X)\n", kCommand,
                     VComResultText(created), static_cast<unsigned>(created));
        return nullptr;
    }
    // The registry hands out a void pointer to the interface, so it is cast back to that type
    // first and then down to the class. A direct cast from void* would skip the address adjustment
    // that is needed when the interface is not at the start of the object.
    CVMapControl* control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(made));
    _tamor_vi::CVBundle init = folders.InitBundle(kWidth, kHeight, kDpi);
    // Clears an earlier failure, so that FailureText below reports one that came from Init.
    _tamor_vi::VClearLastFailure();
    if (!control->Init(init)) {
        std::fprintf(stderr, "tamor-navi %s: the map control did not start: %s\n", kCommand, FailureText().c_str());
        // The caller gets null and has nothing to release, so the control is released here.
        // RunMapCmd turns the null into exit code 1.
        control->Release();
        FinishOutput(1, kCommand);
        return nullptr;
    }
    return control;
}

// event: the message posted to the map as the data engine posts it, and
// each layer's state after it.
void PostEvent(CVMapControl* control, const Request& r) {
    // Pending flags left from starting the control are cleared first, so a flag printed below was
    // set after this point.
    for (CBaseLayer* l : control->GetLayers()) l->SetPendingUpdate(0);
    _tamor_vi::CVMsg::PostMessage(kMapDataMessage, static_cast<unsigned>(r.number), static_cast<int>(r.value));
    // PostMessage only queues the message; the layers react when the queue runs. It is run until
    // nothing is left, since a handler may post more.
    while (tamor_platform::MainQueue::RunPending() > 0) {
    }
    for (CBaseLayer* l : control->GetLayers())
        std::printf("layer %s shown %d pending %d\n", LayerName(*control, l), l->IsShow(),
                    l->GetPendingUpdate() ? 1 : 0);
}

// The map control's answer to the command: its result, out the bundle.
int Ask(CVMapControl* control, const Request& r, _tamor_vi::CVBundle& out) {
    const std::string& cmd = r.cmd;
    const std::vector<std::string>& w = r.words;
    // Exact for the commands used below, because ParseArguments kept their numbers within int.
    // Commands without a number pass through with 0.
    const int n = static_cast<int>(r.number);
    // Without PARENT the search gets an empty name, and w[1] is not touched.
    if (cmd == "citylist") return control->GetCityList(FromUtf8(r.args ? w[1] : std::string()), out);
    if (cmd == "hotcities") return control->GetHotCityList(out);
    if (cmd == "downloads") return control->GetDownloadCityList(out);
    if (cmd == "download-info") return control->GetDownloadCityInfo(n, out);
    if (cmd == "cityinfo") {
        CMapStatus s;
        // Starting from the current status keeps the fields that are not replaced below, such as
        // rotation and tilt.
        control->GetMapStatus(s);
        s._CenterPt = {static_cast<double>(r.x), static_cast<double>(r.y), 0};
        s._Level = static_cast<float>(r.level);
        s._WinRound = _tamor_vi::CVRect(0, 0, kWidth, kHeight);
        // The query below gets no position of its own, so the centre, level and window have to be
        // in the control before it is called.
        control->SetMapStatus(s, 0, 0);
        // out carries the request in as well as the answer out: the query type must be in it
        // before the call.
        out.SetString(_tamor_vi::CVString("querytype"), FromUtf8(w[1]));
        return control->GetVMPMapCityInfo(out);
    }
    // The cache operations do not receive out, so the bundle printed for them is the empty one.
    if (cmd == "cache-size") return control->GetCacheSize(n);
    if (cmd == "clean-cache") return control->CleanCache(n);
    if (cmd == "save-cache") return control->SaveCache();
    if (cmd == "close-cache") return control->CloseCache();
    if (cmd == "resume-cache") return control->ResumeCache();
    // Not reached from RunMapCmd: CheckArity refuses unknown commands, and event is handled before
    // Ask is called.
    return 0;
}

int RunMapCmd(const Args& a) {
    const OptionSpec spec = MapCmdSpec();
    Request r;
    // A wrong request ends here, before the library is started or the data folder is touched.
    if (const int rc = ParseRequest(spec, a, &r); rc >= 0) return rc;

    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi %s: the base library did not start\n", kCommand);
        return 1;
    }
    CVMapControl* control = StartControl(a.Get("data"));
    if (!control) return 1;
    // Each path after a successful start ends through this, so the control is released exactly
    // once, and before the output is finished.
    auto finish = [&](int status) {
        control->Release();
        return FinishOutput(status, kCommand);
    };
    // An event has no bundle and no result number; the layer lines are its output and it exits
    // with 0.
    if (r.cmd == "event") {
        PostEvent(control, r);
        return finish(0);
    }
    _tamor_vi::CVBundle out;
    const int result = Ask(control, r, out);
    // The bundle is printed whatever the result, so a failed operation still shows what it left
    // there.
    PrintBundle(out);
    std::printf("result %d\n", result);
    // Sizes are counts; saving and reopening answer the OR of the stores'
    // results.
    const std::string& cmd = r.cmd;
    // The meaning of the number depends on the command. A cache-size of 0 is a success, while 0
    // from downloads is a failure; 3 from save-cache is a success, while 3 from citylist is not.
    const bool ok = cmd == "cache-size"                            ? result >= 0
                    : cmd == "save-cache" || cmd == "resume-cache" ? result != 0
                                                                   : result == 1;
    return finish(ok ? 0 : 1);
}

}  // namespace

TamorCommand mapCmdCmd(kCommand, MapCmdSpec, RunMapCmd);

}  // namespace tamor_cli
