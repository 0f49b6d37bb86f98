// `tamor-navi nl-map`: the logic layer's map family over the data set
// `appdata gen` writes, as the application's map view drives it. The map is
// created with NL_Map_Create and drawn by the application's map view,
// headless; the guidance and search callbacks answer "no data" and
// the location provider answers --location. Once drawing is idle the
// commands of --do run in order, each followed by one JSON line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/mapview/QMapHost.h"
#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/PathLength.h"
#include "cli/PoiSearch.h"
#include "cli/Text.h"
#include "framework/mapcontrol/MapControl.h"
#include "logic/src/navi_logic_map_if.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using namespace navi;

constexpr const char* kCommand = "nl-map";
// How long drawing is waited for to become idle: the first view (the whole
// country at level 3, where tiles of units that exist nowhere stay pending
// and drawing may never rest) and after each command. A view that is still
// busy then is reported on standard error and the run goes on.
constexpr int kFirstViewMs = 5000;
// Given in milliseconds; RunCommands divides it by 1000 for its message, so a value that is not a
// whole second would be shown rounded down.
constexpr int kIdleLimitMs = 60000;
// How long a command that asked for no redraw is given to start one.
constexpr int kQuietMs = 600;
constexpr int kShotLimitMs = 10000;
// The move command carries a speed but no time, so NL_Map_MoveByPoints gets this fixed value as
// its last argument.
constexpr unsigned kMoveMs = 500;

// A command has three places that must agree: its line in these notes, its argument check in
// ParseMapCommand and its branch in RunCommand. The option ranges named here are enforced in
// ParseRequest.
OptionSpec Spec() {
    OptionSpec s(kCommand, "drive the logic layer's map family on a headless map view");
    s.Value("docs", "DIR", "the Documents folder of `appdata gen` (vmp/, tmp/, navi/)")
        .Value("package", "DIR", "the application package of `appdata gen` (cfg/h/, cfg/l/)")
        .Value("width", "W", "the view's width in pixels, 16 to 4096 (default 480)")
        .Value("height", "H", "the view's height in pixels, 16 to 4096 (default 800)")
        .Value("dpi", "N", "the screen density, 72 to 640 (default 240; 180 and above read the h/ folders)")
        .Value("location", "LON,LAT", "what the location provider answers (GCJ-02 degrees); none when not given")
        .Value("do", "\"CMD; CMD; ...\"", "the commands, in order (below)")
        .Value("out", "OUT.png", "save the frame once drawing is idle after the last command")
        .Flag("log", "show the engine's log on standard error")
        .Notes(
            "Commands: level L | zoomin | zoomout | rotate T D | setrot T V | bound L,T,R,B | center LON,LAT |\n"
            "move X1,Y1,X2,Y2,SPEED | style M | layer TYPE 0|1 | pick X,Y,R | s2g X,Y | g2s LON,LAT\n"
            "(T 1 rotation, 2 overlook; bound and center in GCJ-02 degrees; screen points and R in pixels).\n"
            "After each command, once drawing is idle, one JSON line: {\"cmd\",\"result\",\"level\",\"rotation\",\n"
            "\"overlook\",\"x\",\"y\",\"style\",\"msgs\":[[id,w,l],...]} with the map function's result, the status\n"
            "after it (x, y the centre in map units) and the messages the map posted through the engine's\n"
            "message sink during the command; pick adds \"item\":{\"in\",\"type\",\"uid\",\"text\",\"x\",\"y\"} when\n"
            "something was found, s2g adds \"point\":[LON,LAT] and g2s \"point\":[X,Y] when the conversion\n"
            "succeeded. Drawing is waited for at most 5 s for the first view and 60 s after a command;\n"
            "a view still drawing then is said on standard error and the run goes on. Exit 0 when every\n"
            "command ran, 1 when the map does not start or the frame is not saved.");
    return s;
}

// text is the command as typed, trimmed, and is echoed as "cmd"; verb is its first word. n holds
// the numbers in the order typed. ParseMapCommand fixes how many there are for each verb, and
// RunCommand indexes n on the strength of that.
struct Command {
    std::string text;
    std::string verb;
    std::vector<double> n;
};

// Comma-separated numbers, exactly count of them.
bool Numbers(const std::string& s, std::size_t count, std::vector<double>* out) {
    // Collected apart and added only at the end, so a failed parse leaves out as it was. Adding
    // instead of replacing lets two calls build one list: "rotate 1 90" ends with n holding 1 and
    // 90.
    std::vector<double> v;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        double d = 0;
        if (!ParseNumber(part, &d)) return false;
        v.push_back(d);
    }
    // getline gives no empty last part for a closing comma, so "1,2," would read as two numbers;
    // the look at the last character refuses it.
    if (v.size() != count || (!s.empty() && s.back() == ',')) return false;
    out->insert(out->end(), v.begin(), v.end());
    return true;
}

// The limit of 1e9 keeps the later casts to int in range, and a NaN fails the first comparison. So
// -90 passes, while 2.5 and 3e9 are refused.
bool Whole(double d) { return std::fabs(d) <= 1e9 && d == std::floor(d); }

// Parses one command; why says what is wrong.
bool ParseMapCommand(const std::string& text, Command* c, std::string* why) {
    // Words are split at white space, so a list of numbers must be typed without blanks: "center
    // 116.4, 39.9" makes three words and is refused.
    std::stringstream in(text);
    std::vector<std::string> w;
    std::string word;
    while (in >> word) w.push_back(word);
    if (w.empty()) {
        *why = "an empty command";
        return false;
    }
    // At least one word was read, so both searches find a character and the trims cannot run off
    // the text.
    c->text = text.substr(text.find_first_not_of(" \t\r\n"));
    c->text = c->text.substr(0, c->text.find_last_not_of(" \t\r\n") + 1);
    c->verb = w[0];
    const std::string& v = w[0];
    // True when k arguments follow the verb; w counts the verb too, hence the one more.
    auto args = [&](std::size_t k) { return w.size() == k + 1; };
    bool ok = false;
    if (v == "zoomin" || v == "zoomout") {
        ok = args(0);
    } else if (v == "level") {
        // The one number of level need not be whole: RunCommand passes it on as a float, so "level
        // 12.5" is accepted.
        ok = args(1) && Numbers(w[1], 1, &c->n);
    } else if (v == "rotate" || v == "setrot" || v == "layer") {
        // The order matters: n[0] and n[1] may be read only once both Numbers calls have
        // succeeded, and && stops before that otherwise.
        ok = args(2) && Numbers(w[1], 1, &c->n) && Numbers(w[2], 1, &c->n) && Whole(c->n[0]) && Whole(c->n[1]);
        if (ok && v == "layer") ok = c->n[1] == 0 || c->n[1] == 1;
    } else if (v == "bound") {
        ok = args(1) && Numbers(w[1], 4, &c->n);
    } else if (v == "center" || v == "g2s") {
        ok = args(1) && Numbers(w[1], 2, &c->n) && std::fabs(c->n[0]) <= 180 && std::fabs(c->n[1]) <= 90;
    } else if (v == "move") {
        // The fifth number is the speed, which RunCommand casts to unsigned, so a negative one is
        // refused here. The loop then asks for whole numbers throughout.
        ok = args(1) && Numbers(w[1], 5, &c->n) && c->n[4] >= 0;
        for (double d : c->n) ok = ok && Whole(d);
    } else if (v == "style") {
        ok = args(1) && Numbers(w[1], 1, &c->n) && Whole(c->n[0]);
    } else if (v == "pick") {
        ok = args(1) && Numbers(w[1], 3, &c->n) && Whole(c->n[0]) && Whole(c->n[1]) && Whole(c->n[2]);
    } else if (v == "s2g") {
        ok = args(1) && Numbers(w[1], 2, &c->n) && Whole(c->n[0]) && Whole(c->n[1]);
    } else {
        *why = "unknown command \"" + v + "\"";
        return false;
    }
    if (!ok) *why = "\"" + c->text + "\": wrong arguments";
    return ok;
}

// The engine manager's stand-ins: the message sink records what the map
// posts and passes it to the bus; guidance and search have no data.
struct Engine {
    // Message id and its two parameters, in the order StatusJson prints them. RunCommands empties
    // the list before each command, so what the first view posted does not show up under the first
    // command.
    std::vector<std::tuple<unsigned, unsigned, int>> posted;
    bool hasLocation = false;
    double lon = 0, lat = 0;
};
// Location gets no context pointer, so it reaches the engine through this one. It points at a
// local of Run: CreateMap sets it, and it is cleared when the creation fails or once the map has
// been released.
Engine* g_engine = nullptr;

// Records first, then returns the bus's own result, so the map sees the answer it would get
// without the recording. Without a context or a message it returns -1 and records nothing.
int Post(void* context, _tamor_vi::_MsgParam_t* m) {
    if (!context || !m) return -1;
    static_cast<Engine*>(context)->posted.emplace_back(m->msgId, m->param1, m->param2);
    return NL_PostMessage(context, m);
}
// This function and the two below leave the bundle alone and return non-zero for "no data".
// Location has it the other way round: 0 means no position and 1 means the bundle was filled.
int NoRouteData(void*, int, _tamor_vi::CVBundle*) { return 1; }
int NoLayerData(void*, _tamor_vi::CVBundle*) { return 1; }
int NoSpecData(void*, _tamor_vi::CVBundle*) { return -1; }
int Location(_tamor_vi::CVBundle* out) {
    if (!g_engine || !g_engine->hasLocation) return 0;
    _tamor_vi::CVBundle fix;
    // "ptx" takes the longitude and "pty" the latitude, both in degrees as --location gave them.
    fix.SetDouble(_tamor_vi::CVString("ptx"), g_engine->lon);
    fix.SetDouble(_tamor_vi::CVString("pty"), g_engine->lat);
    fix.SetDouble(_tamor_vi::CVString("radius"), 10);
    fix.SetDouble(_tamor_vi::CVString("direction"), 0);
    fix.SetString(_tamor_vi::CVString("name"), FromUtf8("我的位置"));
    _tamor_vi::CVArray<_tamor_vi::CVBundle, _tamor_vi::CVBundle&> data;
    // The position goes in as an array with a single item, under "data" and next to "type"; the
    // fix is not written to out directly.
    data.Add(fix);
    out->SetInt(_tamor_vi::CVString("type"), 0);
    out->SetBundleArray(_tamor_vi::CVString("data"), data);
    return 1;
}

// Counts the draw messages as the main thread receives them.
struct DrawWatch {
    // The two counters serve different waits: Run waits for the first stop of the first view,
    // while RunCommands compares starts before and after a command.
    int starts = 0;
    int stops = 0;
};

std::string MapNumber(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.7g", d);
    return buf;
}

// The status is read from the map inside this call, so the caller must wait for the drawing first.
// The centre is rounded to whole units and written as integers, because MapNumber would turn
// 12958160 into 1.295816e+07. extra must be empty or begin with a comma, as it is put in just
// before the closing brace.
std::string StatusJson(void* handle, const Command& c, int result,
                       const std::vector<std::tuple<unsigned, unsigned, int>>& msgs, const std::string& extra) {
    const _tamor_framework::CMapStatus s = NL_Map_FillMapStatus(handle);
    std::string line = "{\"cmd\":" + JsonQuoted(c.text) + ",\"result\":" + std::to_string(result) +
                       ",\"level\":" + MapNumber(s._Level) + ",\"rotation\":" + MapNumber(s._Rotation) +
                       ",\"overlook\":" + MapNumber(s._Overlooking) +
                       ",\"x\":" + std::to_string(std::llround(s._CenterPt.x)) +
                       ",\"y\":" + std::to_string(std::llround(s._CenterPt.y)) +
                       ",\"style\":" + std::to_string(NL_Map_GetStyleMode(handle)) + ",\"msgs\":[";
    for (std::size_t i = 0; i < msgs.size(); ++i)
        line += (i ? ",[" : "[") + std::to_string(std::get<0>(msgs[i])) + "," + std::to_string(std::get<1>(msgs[i])) +
                "," + std::to_string(std::get<2>(msgs[i])) + "]";
    return line + "]" + extra + "}";
}

// Returns the map function's own result and checks nothing itself: the count, range and wholeness
// of the numbers rest on ParseMapCommand. extra stays as it was unless a pick or a conversion
// returned 0.
int RunCommand(void* handle, const Command& c, std::string* extra) {
    const std::vector<double>& n = c.n;
    auto i = [&](std::size_t k) { return static_cast<int>(n[k]); };
    const std::string& v = c.verb;
    if (v == "level") return NL_Map_SetLevel(handle, static_cast<float>(n[0]));
    if (v == "zoomin") {
        int flag = 0;
        return NL_Map_ZoomIn(handle, &flag);
    }
    if (v == "zoomout") {
        int flag = 0;
        return NL_Map_ZoomOut(handle, &flag);
    }
    if (v == "rotate") return NL_Map_RotateBy(handle, i(0), i(1));
    if (v == "setrot") return NL_Map_SetRotation(handle, i(0), i(1));
    if (v == "bound") {
        // The four numbers go on in the order typed: left, top, right, bottom.
        const double rect[4] = {n[0], n[1], n[2], n[3]};
        return NL_Map_ShowBound(handle, rect, 1);
    }
    if (v == "center") {
        const double p[2] = {n[0], n[1]};
        return NL_Map_SetCenterLL(handle, p);
    }
    if (v == "move") return NL_Map_MoveByPoints(handle, i(0), i(1), i(2), i(3), static_cast<unsigned>(i(4)), kMoveMs);
    if (v == "style") return NL_Map_SetStyleMode(handle, i(0));
    if (v == "layer") return NL_Map_ShowLayer(handle, i(0), i(1));
    if (v == "pick") {
        _NE_Map_Item_t item;
        const int r = NL_Map_GetItemByPoint(handle, i(0), i(1), i(2), &item);
        // The item is read only on a result of 0. Its two texts are turned into UTF-8 before they
        // are quoted for the line.
        if (r == 0)
            *extra = ",\"item\":{\"in\":" + std::to_string(item.index) + ",\"type\":" + std::to_string(item.type) +
                     ",\"uid\":" + JsonQuoted(ToUtf8(item.uid)) + ",\"text\":" + JsonQuoted(ToUtf8(item.text)) +
                     ",\"x\":" + MapNumber(item.x) + ",\"y\":" + MapNumber(item.y) + "}";
        return r;
    }
    if (v == "s2g") {
        const int screen[2] = {i(0), i(1)};
        double ll[2] = {0, 0};
        const int r = NL_Map_ScreenToGeo(handle, screen, ll);
        char buf[96];
        // Six decimals of a degree are about 0.1 m of latitude. The text is formatted in either
        // case but handed out only when the conversion returned 0.
        std::snprintf(buf, sizeof buf, ",\"point\":[%.6f,%.6f]", ll[0], ll[1]);
        if (r == 0) *extra = buf;
        return r;
    }
    // g2s
    const double ll[2] = {n[0], n[1]};
    int screen[2] = {0, 0};
    const int r = NL_Map_GeoToScreen(handle, ll, screen);
    if (r == 0) *extra = ",\"point\":[" + std::to_string(screen[0]) + "," + std::to_string(screen[1]) + "]";
    return r;
}

// What the options ask for, checked.
struct Request {
    // These keep their defaults when the option is absent. They are long long because ParseInteger
    // writes that type; the range checks make the later casts to int exact.
    long long width = 480, height = 800, dpi = 240;
    std::vector<Command> commands;
    std::string docs, package;  // absolute
    _tamor_vi::CVString path;   // the Documents folder with a slash, for the map
};

// Returns -1 to go on, or else the exit status of the usage error, which is why Run tests for 0
// and above. The commands are parsed here in full, so a mistake in the last one stops the run
// before the first has been carried out.
int ParseRequest(const OptionSpec& spec, const Args& a, Engine* engine, Request* r) {
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("docs") || a.Get("docs").empty()) return UsageError(spec, "--docs takes the Documents folder");
    if (!a.Has("package") || a.Get("package").empty())
        return UsageError(spec, "--package takes the application package");
    if (!a.Has("do")) return UsageError(spec, "--do takes the commands to run");
    if (a.Has("width") && !ParseInteger(a.Get("width"), 16, 4096, &r->width))
        return UsageError(spec, "--width takes 16 to 4096 pixels");
    if (a.Has("height") && !ParseInteger(a.Get("height"), 16, 4096, &r->height))
        return UsageError(spec, "--height takes 16 to 4096 pixels");
    if (a.Has("dpi") && !ParseInteger(a.Get("dpi"), 72, 640, &r->dpi)) return UsageError(spec, "--dpi takes 72 to 640");
    std::string why;
    if (a.Has("location")) {
        if (!ParsePosition(a.Get("location"), &engine->lon, &engine->lat, &why))
            return UsageError(spec, "--location: " + why);
        // Set only after the position was parsed, so Location does not answer with the initial
        // 0,0.
        engine->hasLocation = true;
    }
    if (a.Has("out") && a.Get("out").empty()) return UsageError(spec, "--out takes the PNG to write");
    std::stringstream in(a.Get("do"));
    std::string part;
    while (std::getline(in, part, ';')) {
        // Blank pieces are passed over, so "zoomin; ; zoomout;" gives two commands;
        // ParseMapCommand would refuse an empty one.
        if (part.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        Command c;
        if (!ParseMapCommand(part, &c, &why)) return UsageError(spec, "--do: " + why);
        r->commands.push_back(c);
    }
    if (r->commands.empty()) return UsageError(spec, "--do holds no command");
    return -1;
}

// The application's folders, made absolute and checked. false after
// printing why.
bool CheckFolders(const Args& a, Request* r) {
    namespace fs = std::filesystem;
    // With an error code the filesystem calls report failure through it instead of throwing, so a
    // folder that does not exist simply makes is_directory false.
    std::error_code ec;
    r->docs = fs::absolute(a.Get("docs"), ec).lexically_normal().string();
    r->package = fs::absolute(a.Get("package"), ec).lexically_normal().string();
    if (!fs::is_directory(r->docs + "/vmp", ec) || !fs::is_directory(r->package + "/cfg", ec)) {
        std::fprintf(stderr, "tamor-navi %s: %s, %s: no application data (tamor-navi appdata gen writes it)\n",
                     kCommand, r->docs.c_str(), r->package.c_str());
        return false;
    }
    const std::string docsSlash = _tamor_vi::VEnsureTrailingSlash(r->docs);
    r->path = FromUtf8(docsSlash);
    // Leaves one unit for the closing zero. If the limit were 256, the path with its slash could
    // have 255 units and the folder as typed 254, which is the limit less 2 named in the message.
    // CreateMap copies the path without a check of its own and relies on this one.
    if (r->path.GetLength() >= NL_DataPathUnits) {
        std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, PathTooLongText(r->docs, NL_DataPathUnits - 2).c_str());
        return false;
    }
    return true;
}

// The phone's screen: the map takes its size and density from it, and the
// application package from the setting.
void UseScreen(const Request& r) {
    // Has to run before CreateMap, since the map takes both the display and the package folder
    // from here.
    tamor_platform::DisplayInfo display;
    display.width = static_cast<int>(r.width);
    display.height = static_cast<int>(r.height);
    display.scale = 1;
    display.kind = tamor_platform::DeviceKind::Other;
    display.dpi = static_cast<int>(r.dpi);
    tamor_platform::Device::SetDisplay(display);
    // The last argument replaces a value already in the environment, so --package wins over it.
    setenv("TAMOR_APP_PACKAGE", r.package.c_str(), 1);
}

// The logic layer's map on the Documents folder, its layers answered by the
// stand-in engine. Null after printing why.
void* CreateMap(const Request& r, Engine* engine) {
    // Set before NL_Map_Create, so that Location can answer as soon as the map holds the callback.
    g_engine = engine;
    _NL_Map_InitParam_t param{};
    // Copies the units without a closing zero; the empty braces above already zeroed the array,
    // and CheckFolders made sure that a unit is left over.
    for (int k = 0; k < r.path.GetLength(); ++k) param.szDataPath[k] = r.path[k];
    param.callbacks.pContext = engine;
    param.callbacks.pfPostMessage = &Post;
    param.callbacks.pfGetNaviRouteLayerData = &NoRouteData;
    param.callbacks.pfGetGuideLineLayerData = &NoLayerData;
    param.callbacks.pfGetNaviSpecLayerData = &NoSpecData;
    param.callbacks.pfGetPoiLayerFocusData = &NoLayerData;
    param.callbacks.pfGetBkgLayerData = &NoLayerData;
    param.callbacks.pfGetLocationLayerData = &Location;
    void* handle = nullptr;
    // Without this, a failure left from an earlier call could be printed as the reason why the map
    // did not start.
    _tamor_vi::VClearLastFailure();
    if (NL_Map_Create(&param, &handle) != 0) {
        std::fprintf(stderr, "tamor-navi %s: the map did not start: %s\n", kCommand, FailureText().c_str());
        g_engine = nullptr;
        return nullptr;
    }
    return handle;
}

// Each command run, its redraw waited for and its status printed.
void RunCommands(const Request& r, void* handle, QMapHost& host, DrawWatch& watch, Engine& engine) {
    for (const Command& c : r.commands) {
        engine.posted.clear();
        // Counted before the command runs, so a redraw that starts inside RunCommand or DrawFrame
        // is noticed as well.
        const int starts = watch.starts;
        std::string extra;
        const int result = RunCommand(handle, c, &extra);
        // One frame at once so that the projection is the command's; then
        // the redraw it asked for runs out.
        host.DrawFrame();
        // Taken after the first frame, so the time that frame needed does not use up the quiet
        // period.
        const uint64_t since = tamor_platform::ProcessClock::NowMs();
        const bool idle = host.RunUntil(
            [&] {
                // While drawing goes on, the wait goes on. Once it rests, a start counted since
                // the command ends the wait at once; without one, 600 ms must have passed, so a
                // redraw that begins a little late is not missed.
                if (host.IsDrawing()) return false;
                return watch.starts > starts || tamor_platform::ProcessClock::NowMs() - since >= kQuietMs;
            },
            kIdleLimitMs);
        if (!idle)
            std::fprintf(stderr, "tamor-navi %s: %s: still drawing after %d s; going on\n", kCommand, c.text.c_str(),
                         kIdleLimitMs / 1000);
        // Printed after the wait, so the level and centre are those the map came to rest at, and
        // the list includes messages posted during the redraw.
        std::printf("%s\n", StatusJson(handle, c, result, engine.posted, extra).c_str());
        std::fflush(stdout);
    }
}

int Run(const Args& a) {
    const OptionSpec spec = Spec();
    // Declared ahead of the map because the map's callbacks hold its address; it must outlive the
    // handle.
    Engine engine;
    Request r;
    if (const int rc = ParseRequest(spec, a, &engine, &r); rc >= 0) return rc;
    if (!CheckFolders(a, &r)) return 1;

    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi %s: the base library did not start\n", kCommand);
        return 1;
    }
    _tamor_vi::CVCMMap::LoadCodePageTables();
    QuietEngineLog quiet(!a.Has("log"));
    const int W = static_cast<int>(r.width), H = static_cast<int>(r.height);
    // Comes before the host and the map are created, with the same width and height the host gets,
    // so that the view and the screen agree.
    UseScreen(r);

    std::string error;
    std::unique_ptr<QMapHost> host = QMapHost::Create(W, H, &error);
    if (!host) {
        std::fprintf(stderr, "tamor-navi %s: no GL context: %s\n", kCommand, error.c_str());
        return 1;
    }
    DrawWatch watch;
    // Set before the map exists, so the first view's start and stop are counted; the wait for the
    // first view needs that stop. Messages with another id are passed over.
    host->SetMessageListener([&](unsigned id, unsigned p1, int) {
        if (id != _tamor_framework::kMapDrawMessage) return;
        if (p1 == _tamor_framework::kMapDrawStart) ++watch.starts;
        if (p1 == _tamor_framework::kMapDrawStop) ++watch.stops;
    });

    void* handle = CreateMap(r, &engine);
    if (!handle) return 1;
    host->UseMap(handle);
    // Once the map exists, leave through this. The map is shut down and released while the host it
    // draws on still stands, the host goes next, and g_engine is cleared when no map is left to
    // ask for a position.
    auto finish = [&](int status) {
        NL_Map_Uninit(handle);
        NL_Map_Release(handle);
        host.reset();
        g_engine = nullptr;
        return FinishOutput(status, kCommand);
    };

    // The first view: drawn, then drawing stopped (or still busy after a
    // while).
    if (!host->RunUntil([&] { return watch.stops > 0 && !host->IsDrawing(); }, kFirstViewMs))
        std::fprintf(stderr, "tamor-navi %s: the first view is still drawing after %d s; going on\n", kCommand,
                     kFirstViewMs / 1000);
    RunCommands(r, handle, *host, watch, engine);
    // The frame is that of the last command, whose redraw RunCommands has waited for. When saving
    // fails the exit status is 1, though the JSON lines are already out.
    if (a.Has("out")) {
        const std::string out = a.Get("out");
        if (!host->SaveFrame(out, kShotLimitMs)) {
            std::fprintf(stderr, "tamor-navi %s: %s: the frame was not saved: %s\n", kCommand, out.c_str(),
                         FailureText().c_str());
            return finish(1);
        }
        std::fprintf(stderr, "tamor-navi %s: wrote %s (%d x %d)\n", kCommand, out.c_str(), W, H);
    }
    // A command whose map function returned an error does not change the exit status; the "result"
    // in its line is where that shows.
    return finish(0);
}

}  // namespace

TamorCommand nlMapCmd(kCommand, Spec, Run);

}  // namespace tamor_cli
