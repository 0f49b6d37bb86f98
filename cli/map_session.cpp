// `tamor-navi map-session`: the map control as the application drives it,
// on the application's map view, headless. It starts the logic layer's map
// on the map folders and runs a fixed script (a status
// at the region's centre, an animated fly-over, a drag and a fling,
// look-around and back, conversions at the centre and a corner, the fit
// level of a rectangle in modes 1 and 2, a screenshot), printing every
// message 39 and 4000 with the time it arrived and the status after each
// step.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/mapview/QMapHost.h"
#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/MapFolders.h"
#include "cli/Text.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "logic/src/navi_logic_map_if.h"
#include "platform/clock/ProcessClock.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;

// The screen density the session draws for (the application's default).
constexpr int kSessionDpi = 240;
// How long a step may take before the session goes on anyway.
constexpr int kStepLimitMs = 8000;
constexpr int kAskWithinMs = 1000;

OptionSpec MapSessionSpec() {
    OptionSpec s("map-session", "drive the map control on a headless map view through a fixed script");
    DeclareMapFolderOptions(s)
        .Value("width", "W", "the view's width in pixels, 16 to 4096 (default 1080)")
        .Value("height", "H", "the view's height in pixels, 16 to 4096 (default 1920)")
        .Value("fit", "L,T,R,B", "the rectangle (map units) whose fit level is asked (default the region's bound)")
        .Value("out", "OUT.png", "save the last frame there")
        .Notes(
            "Folders without map data get a generated region (the size and seed of --size and --seed):\n"
            "the catalogue and the default style in PACKAGE/cfg/h/ and cfg/l/, the offline packages in\n"
            "DOCS/vmp/h/ and vmp/l/, and DOCS/tmp/. The session draws for 240 dpi (the h/ folders).\n"
            "Prints \"t=MS message 39 (A, B)\" and \"t=MS message 4000 (A, B)\" as the map view receives them\n"
            "(39 (1, 0) starts the frames, (0, 0) stops them, (100, 0) ends an animation; 4000 (0, 1) a\n"
            "saved screenshot), \"step NAME\" before each step and \"status x y level rotation overlook\"\n"
            "after it. Exits 1 with the reason when the control does not start.");
    return s;
}

// Comma-separated integers.
bool ParseRect(const std::string& text, int out[4]) {
    std::stringstream in(text);
    std::string f;
    int n = 0;
    while (std::getline(in, f, ',')) {
        long long v = 0;
        if (n == 4 || !ParseInteger(f, -1000000000LL, 1000000000LL, &v)) return false;
        out[n++] = static_cast<int>(v);
    }
    return n == 4;
}

class Session {
public:
    explicit Session(QMapHost* host) : m_host(host) {
        m_start = tamor_platform::ProcessClock::NowMs();
        host->SetMessageListener([this](unsigned id, unsigned p1, int p2) {
            std::printf("t=%" PRIu64 " message %u (%u, %d)\n", tamor_platform::ProcessClock::NowMs() - m_start, id, p1,
                        p2);
            if (id == kMapDrawMessage && p1 == kMapAnimationEnded) ++m_animationsEnded;
        });
    }

    void Step(const char* name) { std::printf("step %s\n", name); }

    // Frames until the map view stops drawing (the map has settled). The
    // update thread asks for frames within a pass or two of a change.
    void Settle() {
        m_host->RunUntil([this] { return m_host->IsDrawing(); }, kAskWithinMs);
        m_host->RunUntil([this] { return !m_host->IsDrawing(); }, kStepLimitMs);
    }

    void Status() {
        CMapStatus s;
        m_host->Control()->GetMapStatus(s);
        std::printf("status %.2f %.2f %.4f %.4f %.4f\n", s._CenterPt.x, s._CenterPt.y, s._Level, s._Rotation,
                    s._Overlooking);
    }

    int AnimationsEnded() const { return m_animationsEnded; }

private:
    QMapHost* m_host;
    uint64_t m_start = 0;
    int m_animationsEnded = 0;
};

// The map folders (written from the region when empty) and the region's
// bound from the catalogue. false after printing why.
bool PrepareData(const MapFolders& folders, const std::string& size, uint64_t seed, _tamor_vi::CVRect* bound) {
    Progress progress("map-session", false);
    bool wrote = false;
    if (!PrepareMapFolders("map-session", folders, size, seed, progress, &wrote)) return false;
    if (wrote)
        std::printf("wrote the %s region (seed %" PRIu64 ") into %s and %s\n", size.c_str(), seed,
                    folders.CfgRoot(kSessionDpi).c_str(), folders.VmpRoot(kSessionDpi).c_str());
    CQVDCDirectory directory;
    if (!directory.Load(FromUtf8(folders.CfgRoot(kSessionDpi))) || directory.GetRecords().GetSize() == 0) {
        std::fprintf(stderr, "tamor-navi map-session: %s: no city directory (%s)\n",
                     folders.CfgRoot(kSessionDpi).c_str(), FailureText().c_str());
        return false;
    }
    *bound = directory.GetRecords()[0].bound;
    return true;
}

// The moves of the session from the status s: centre, fly-over, drag,
// fling, look-around and back, each settled and its status printed.
void MoveSteps(Session& session, IVMapbaseInterface* control, QMapHost* host, int W, int H, CMapStatus s) {
    const double cx = s._CenterPt.x, cy = s._CenterPt.y;
    session.Step("centre");
    control->SetMapStatus(s, 0, 0);
    session.Settle();
    session.Status();

    // Far enough (three windows at the start scale) that the move flies
    // over at a lower level.
    session.Step("fly-over");
    const double far = 3.5 * std::max(W, H) * std::pow(2.0, 18 - 12);
    CMapStatus t = s;
    t._CenterPt = {cx + far, cy + far, 0};
    t._Level = 13;
    const int ended = session.AnimationsEnded();
    control->SetMapStatus(t, 1, 1500);
    host->RunUntil([&] { return session.AnimationsEnded() > ended; }, kStepLimitMs);
    session.Settle();
    session.Status();

    session.Step("drag");
    control->MoveByPoints(W / 2, H / 2, W / 2 - W / 4, H / 2 + H / 8, 0, 0);
    session.Settle();
    session.Status();

    session.Step("fling");
    control->MoveByPoints(W / 2, H / 2, W / 2 + W / 8, H / 2, 2000, 600);
    session.Settle();
    session.Status();

    session.Step("look-around");
    control->SetMapControlMode(MAP_CONTROL_MODE_LOOKAROUND);
    CMapStatus look;
    control->GetMapStatus(look);
    look._Level = 19;
    look._Overlooking = -90;
    control->SetMapStatus(look, 0, 0);
    control->MoveByPoints(W / 2, H / 2, W / 2 - W / 10, H / 2 + H / 20, 0, 0);
    session.Settle();
    session.Status();

    session.Step("back");
    control->SetMapControlMode(MAP_CONTROL_MODE_MAP);
    session.Settle();
    session.Status();
}

// Screen and map points converted both ways, and the fit levels of the
// rectangle fit in both control modes.
void ConvertAndFit(Session& session, IVMapbaseInterface* control, int W, int H, const int fit[4]) {
    session.Step("convert");
    for (const _tamor_vi::CVPoint& p : {_tamor_vi::CVPoint(W / 2, H / 2), _tamor_vi::CVPoint(0, 0)}) {
        double map[2] = {0, 0};
        int back[2] = {0, 0};
        const int toMap = control->ScreenToMap(p.x, p.y, map);
        const int toScreen = toMap && control->MapToScreen(static_cast<int>(std::lround(map[0])),
                                                           static_cast<int>(std::lround(map[1])), back);
        if (toMap && toScreen)
            std::printf("screen %d,%d -> map %.0f,%.0f -> screen %d,%d\n", p.x, p.y, map[0], map[1], back[0], back[1]);
        else
            std::printf("screen %d,%d -> no map point\n", p.x, p.y);
    }

    session.Step("fit");
    for (EMAPCONTROLMODE mode : {MAP_CONTROL_MODE_MAP, MAP_CONTROL_MODE_CLOSEUP}) {
        control->SetMapControlMode(mode);
        std::printf("fit mode %d of %d,%d,%d,%d: %g\n", mode, fit[0], fit[1], fit[2], fit[3],
                    control->GetFitLevel(fit[0], fit[1], fit[2], fit[3]));
    }
    control->SetMapControlMode(MAP_CONTROL_MODE_MAP);
    session.Settle();
    session.Status();
}

int RunMapSession(const Args& a) {
    const OptionSpec spec = MapSessionSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    MapFolders folders;
    std::string size;
    uint64_t seed = 1;
    if (const int r = MapFolderOptions(spec, a, &folders, &size, &seed); r >= 0) return r;
    long long width = 1080, height = 1920;
    if (a.Has("width") && !ParseInteger(a.Get("width"), 16, 4096, &width))
        return UsageError(spec, "--width takes 16 to 4096 pixels");
    if (a.Has("height") && !ParseInteger(a.Get("height"), 16, 4096, &height))
        return UsageError(spec, "--height takes 16 to 4096 pixels");
    int fit[4] = {0, 0, 0, 0};
    if (a.Has("fit") && !ParseRect(a.Get("fit"), fit))
        return UsageError(spec, "--fit takes four whole numbers L,T,R,B in map units");
    const int W = static_cast<int>(width), H = static_cast<int>(height);

    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi map-session: the base library did not start\n");
        return 1;
    }
    // The region's centre is where the session starts.
    _tamor_vi::CVRect bound;
    if (!PrepareData(folders, size, seed, &bound)) return 1;
    if (!a.Has("fit")) fit[0] = bound.left, fit[1] = bound.top, fit[2] = bound.right, fit[3] = bound.bottom;

    std::string error;
    std::unique_ptr<QMapHost> host = QMapHost::Create(W, H, &error);
    if (!host) {
        std::fprintf(stderr, "tamor-navi map-session: no GL context: %s\n", error.c_str());
        return 1;
    }
    Session session(host.get());
    const int started = host->StartMap({folders.CfgRoot(kSessionDpi), folders.VmpRoot(kSessionDpi), folders.TmpRoot(),
                                        folders.NaviRoot(), kSessionDpi},
                                       nullptr);
    std::printf("Init %d\n", started ? 1 : 0);
    if (!started) {
        std::fprintf(stderr, "tamor-navi map-session: the map control did not start: %s\n", FailureText().c_str());
        return 1;
    }
    IVMapbaseInterface* control = host->Control();
    // The logic layer's compass shows while the map is turned or tilted;
    // the session shows the map alone.
    navi::NL_Map_ShowLayer(host->MapHandle(), navi::NL_MapLayer_Compass, 0);
    control->OnResume();

    CMapStatus s;
    s._CenterPt = {(static_cast<double>(bound.left) + bound.right) / 2,
                   (static_cast<double>(bound.top) + bound.bottom) / 2, 0};
    s._Level = 12;
    s._WinRound = _tamor_vi::CVRect(0, 0, W, H);
    MoveSteps(session, control, host.get(), W, H, s);
    ConvertAndFit(session, control, W, H, fit);

    int status = 0;
    if (a.Has("out")) {
        session.Step("screenshot");
        if (host->SaveFrame(a.Get("out"), kStepLimitMs)) {
            std::printf("wrote %s (%dx%d)\n", a.Get("out").c_str(), W, H);
        } else {
            std::fprintf(stderr, "tamor-navi map-session: %s: the screenshot was not saved: %s\n", a.Get("out").c_str(),
                         FailureText().c_str());
            status = 1;
        }
    }
    std::printf("frames %d\n", host->Frames());
    host.reset();
    return FinishOutput(status, "map-session");
}

}  // namespace

TamorCommand mapSessionCmd("map-session", MapSessionSpec, RunMapSession);

}  // namespace tamor_cli
