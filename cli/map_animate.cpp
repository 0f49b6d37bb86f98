// `tamor-navi map-animate`: runs the map's status animation (an eased move,
// with its fly-over dip on long ones, or the fling after a drag) on the
// manual process clock in exact steps and prints the status at each, the
// end message, and with --layers what two layers' update decisions answer
// as the map moves.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "devkit/map/StandInLayer.h"
#include "devkit/map/StandInMapControl.h"
#include "engine/guidance/util/CoordTransform.h"
#include "framework/mapcontrol/MapStatusAnimation.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;

// The clock reading at the start; any value away from 0 does (a change
// tick of 0 means "none").
constexpr uint64_t kStartMs = 1'000'000;
// With --layers the steps go on this long after the end, so that the
// refresh after the map has settled shows.
constexpr uint32_t kAnimateSettleMs = 1000;

// The words of a comma-separated list.
std::vector<std::string> Fields(const std::string& s) {
    // Words may be empty, and an empty s gives an empty list. For "5,,7" the result is "5", "" and
    // "7", so a caller that counts the words notices a missing one.
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string f;
    while (std::getline(in, f, ',')) out.push_back(f);
    // getline yields nothing after a last comma: "1,2," would come out as two words. The added
    // empty word makes it three, so the comma still counts as opening a field. The empty() test
    // has to come first, as back() needs at least one character.
    if (!s.empty() && s.back() == ',') out.push_back("");
    return out;
}

// X,Y,LEVEL[,ROT,OVERLOOK] into a status; with degrees, LON,LAT (GCJ-02) in
// place of X,Y. why says what is wrong.
bool ParseStatus(const std::string& text, bool degrees, CMapStatus* s, std::string* why) {
    // The count must be 3 or 5, so ROT and OVERLOOK come together or not at all. This also keeps
    // the index into v within its five places.
    const std::vector<std::string> f = Fields(text);
    const char* place = degrees ? "LON,LAT" : "X,Y";
    if (f.size() != 3 && f.size() != 5) {
        *why = std::string("takes ") + place + ",LEVEL or " + place + ",LEVEL,ROT,OVERLOOK";
        return false;
    }
    // With three words the last two places stay 0, which means no rotation and no tilt, and both
    // pass the range checks below.
    double v[5] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < f.size(); ++i) {
        if (!ParseNumber(f[i], &v[i])) {
            *why = "\"" + f[i] + "\" is not a number";
            return false;
        }
    }
    if (degrees) {
        // The first two words are joined again because ParsePosition takes the pair as one text.
        // It overwrites v[0] and v[1] with longitude and latitude and fills why itself when it
        // refuses them.
        if (!ParsePosition(f[0] + "," + f[1], &v[0], &v[1], why)) return false;
        double x = 0, y = 0;
        // The status holds its centre in map units, so degrees are converted here. A result other
        // than 0 is taken as a place the plane does not cover. From here on both forms of input
        // are alike.
        if (navi::NE_CoordTransform("gcj02ll", "wz09mc", v[0], v[1], &x, &y) != 0) {
            *why = f[0] + "," + f[1] + " lies outside the map's plane";
            return false;
        }
        v[0] = x;
        v[1] = y;
    } else if (std::fabs(v[0]) > 1e9 || std::fabs(v[1]) > 1e9) {
        *why = "X and Y are map units within -1e9 .. 1e9";
        return false;
    }
    if (v[2] < 0 || v[2] > 30) {
        *why = "LEVEL is 0 to 30";
        return false;
    }
    if (v[3] < 0 || v[3] > 360) {
        *why = "ROT is 0 to 360 degrees";
        return false;
    }
    if (v[4] < -180 || v[4] > 0) {
        *why = "OVERLOOK is -180 to 0 degrees";
        return false;
    }
    // The status is written after every check has passed, so a refused text leaves *s as it was.
    // _WinRound is not set here; RunMapAnimate fills it in once the window size is known.
    s->_CenterPt = {v[0], v[1], 0};
    s->_Level = static_cast<float>(v[2]);
    s->_Rotation = static_cast<float>(v[3]);
    s->_Overlooking = static_cast<float>(v[4]);
    return true;
}

// Prints message 39 as it arrives on the main queue.
struct DrawMessages : _tamor_vi::CVMsgObserver {
    // Runs inside MainQueue::RunPending, so its line appears after the line of the step during
    // which the message was posted, and not in the middle of it.
    int Update(unsigned id, unsigned p1, int p2) override {
        std::printf("message %u (%u, %d)\n", id, p1, p2);
        return 0;
    }
};

// Used twice: by the command object at the end and by RunMapAnimate for its usage errors. The
// ranges and defaults in these texts are help only; the checks stand in RunMapAnimate, and a
// change to one needs the same change in the other.
OptionSpec MapAnimateSpec() {
    OptionSpec s("map-animate", "run the map's status animation on a manual clock and print each step");
    s.Value("from", "LON,LAT,LEVEL[,ROT,OVERLOOK]", "the status at the start (GCJ-02 degrees, level, degrees)")
        .Value("to", "LON,LAT,LEVEL[,ROT,OVERLOOK]", "animate to this status (eased; long moves fly over)")
        .Value("from-xy", "X,Y,LEVEL[,ROT,OVERLOOK]", "--from with the centre in map units")
        .Value("to-xy", "X,Y,LEVEL[,ROT,OVERLOOK]", "--to with the centre in map units")
        .Value("fling", "FX,FY,TX,TY",
               "fling after a drag from FX,FY to TX,TY instead (map offsets from the centre "
               "in modes 1 and 2, screen pixels in mode 3)")
        .Value("speed", "PXS", "the fling's speed in pixels per second")
        .Value("ms", "T", "the duration in milliseconds, 0 to 600000")
        .Value("every", "MS", "the step in milliseconds, 1 to 60000 (default 100)")
        .Value("window", "WxH", "the window in pixels (default 1080x1920)")
        .Value("mode", "M", "the control mode 1, 2 or 3 (default 1): its limits and fit-level rule")
        .Flag("layers",
              "also print what the update decision answers for a base-map-like layer (flags 6, 500 ms) "
              "and a POI-like layer (flags 4, 500 ms)")
        .Notes(
            "Prints one line \"t x y level rotation overlook\" per step t = 0, MS, 2*MS, ... until the animation\n"
            "has ended, and \"message 39 (100, 0)\" when the end message arrives. The map control is a\n"
            "stand-in: it applies a status as a plain copy and answers the fit level of the mode for the\n"
            "window. With --layers each line ends in \"base=N poi=N\" (0 nothing, 2 moved, 4 settled,\n"
            "16 data waiting) and the steps go on for 1000 ms after the end.");
    return s;
}

// Options are checked in full before the base library is started, so a usage error leaves no
// global state behind. After that the order is clock, observer, limits, animation, and then the
// step loop.
int RunMapAnimate(const Args& a) {
    const OptionSpec spec = MapAnimateSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    std::string why;
    CMapStatus from, to;
    // Equal answers mean that both options were given or neither was, and both cases are refused.
    if (a.Has("from") == a.Has("from-xy")) return UsageError(spec, "give one of --from LON,LAT,LEVEL and --from-xy");
    const std::string fromName = a.Has("from") ? "from" : "from-xy";
    if (!ParseStatus(a.Get(fromName), fromName == "from", &from, &why))
        return UsageError(spec, "--" + fromName + " " + why);
    // Counting the three ways to name a target catches none and several with one test.
    const int targets = (a.Has("to") ? 1 : 0) + (a.Has("to-xy") ? 1 : 0) + (a.Has("fling") ? 1 : 0);
    if (targets != 1) return UsageError(spec, "give one of --to, --to-xy and --fling");
    // With --fling this name is "to-xy" although that option is absent; it is read solely behind
    // animateTo.
    const std::string toName = a.Has("to") ? "to" : "to-xy";
    const bool animateTo = a.Has("to") || a.Has("to-xy");
    if (animateTo && !ParseStatus(a.Get(toName), toName == "to", &to, &why))
        return UsageError(spec, "--" + toName + " " + why);
    double drag[4] = {0, 0, 0, 0};
    long long speed = 0;
    if (a.Has("fling")) {
        const std::vector<std::string> f = Fields(a.Get("fling"));
        bool ok = f.size() == 4;
        // ok guards the index as well: with a count other than 4 the loop does not run, and after
        // the first bad number it stops.
        for (size_t i = 0; ok && i < 4; ++i) ok = ParseNumber(f[i], &drag[i]) && std::fabs(drag[i]) <= 1e9;
        if (!ok) return UsageError(spec, "--fling takes four numbers FX,FY,TX,TY within -1e9 .. 1e9");
        // A fling has no default speed, so leaving --speed out is an error here, while 0 is
        // accepted.
        if (!a.Has("speed") || !ParseInteger(a.Get("speed"), 0, 1'000'000, &speed))
            return UsageError(spec, "--speed takes pixels per second, 0 to 1000000");
    } else if (a.Has("speed")) {
        return UsageError(spec, "--speed goes with --fling");
    }
    long long ms = 0, every = 100, mode = 1;
    // The duration has no default either: a missing --ms gets the same message as one out of
    // range. 0 is allowed.
    if (!a.Has("ms") || !ParseInteger(a.Get("ms"), 0, 600'000, &ms))
        return UsageError(spec, "--ms takes the duration in milliseconds, 0 to 600000");
    if (a.Has("every") && !ParseInteger(a.Get("every"), 1, 60'000, &every))
        return UsageError(spec, "--every takes milliseconds, 1 to 60000");
    if (a.Has("mode") && !ParseInteger(a.Get("mode"), 1, 3, &mode)) return UsageError(spec, "--mode takes 1, 2 or 3");
    long long width = 1080, height = 1920;
    if (a.Has("window")) {
        const std::string w = a.Get("window");
        // The split is at the first 'x': "1080x1920" gives 1080 and 1920. With nothing after the
        // 'x', x + 1 equals the length, which substr accepts, and ParseInteger gets an empty text.
        const size_t x = w.find('x');
        if (x == std::string::npos || !ParseInteger(w.substr(0, x), 1, 10'000, &width) ||
            !ParseInteger(w.substr(x + 1), 1, 10'000, &height))
            return UsageError(spec, "--window takes WxH, each 1 to 10000 pixels");
    }
    const bool layers = a.Has("layers");

    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi map-animate: the base library did not start\n");
        return 1;
    }
    // The manual clock must be in place before the animation is started, because the start time
    // and the steps have to come from the same clock. The scope object holds it until the function
    // returns.
    tamor_platform::ManualClockScope clock(kStartMs);
    DrawMessages messages;
    _tamor_vi::CVMsg::AttachMsgObserver(kMapDrawMessage, &messages);
    // The limits are set through a static call, so they are shared state and not part of the
    // animation. They must match the mode given to the owner below, and Reset undoes them at the
    // end.
    CMapStatusLimits::SetForMode(static_cast<int>(mode));

    const _tamor_vi::CVRect window(0, 0, static_cast<int>(width), static_cast<int>(height));
    from._WinRound = window;
    to._WinRound = window;
    // The owner is declared before the animation that keeps a pointer to it, so it is destroyed
    // after it. owner.current is the one status that is stepped, printed and shown to the layers.
    tamor_devkit::CStandInMapControl owner;
    owner.mode = static_cast<EMAPCONTROLMODE>(mode);
    owner.current = from;
    CMapStatusAnimation animation;
    animation.SetOwner(&owner);
    if (animateTo)
        animation.AnimateTo(owner.current, to, static_cast<unsigned>(ms));
    else
        animation.Fling(owner.current, drag[0], drag[1], drag[2], drag[3], static_cast<unsigned>(speed),
                        static_cast<unsigned>(ms), static_cast<int>(mode));

    // The two layers differ in their flags alone: base also asks for updates while the map moves,
    // poi just once it has settled. Both have the 500 ms interval.
    tamor_devkit::CountLayer base(UPDATE_TYPE_BOUND | UPDATE_TYPE_SETTLED, 500);
    tamor_devkit::CountLayer poi(UPDATE_TYPE_SETTLED, 500);
    // -1 stands for "still running", since 0 is a possible end time.
    int64_t endedAt = -1;
    // The loop has no condition of its own and leaves by the break at the bottom. The first pass
    // is at t = 0, so the status at the start is printed too.
    for (uint64_t t = 0;; t += static_cast<uint64_t>(every)) {
        // The clock is set before Step, which has no time argument. Time is computed from t and
        // not from real time, so a run with the same options repeats exactly.
        tamor_platform::ProcessClock::Set(kStartMs + t);
        animation.Step(owner.current);
        const CMapStatus& s = owner.current;
        std::printf("%llu %.2f %.2f %.4f %.4f %.4f", static_cast<unsigned long long>(t), s._CenterPt.x, s._CenterPt.y,
                    s._Level, s._Rotation, s._Overlooking);
        if (layers) {
            // The update pass, then the frame that takes the data over.
            CMapStatus pass = s;
            base.UpdateData(pass);
            poi.UpdateData(pass);
            base.Draw(pass, 0);
            poi.Draw(pass, 1);
            std::printf(" base=%d poi=%d", base.lastCheck, poi.lastCheck);
        }
        std::printf("\n");
        // Handling a message may post another, so the queue is run until it reports nothing done.
        // This comes before the end test; otherwise the loop could break with the end message
        // still waiting.
        while (tamor_platform::MainQueue::RunPending() > 0) {
        }
        if (animation.IsRunning()) continue;
        // Set at the first step that finds the animation stopped, and kept through the steps that
        // follow.
        if (endedAt < 0) endedAt = static_cast<int64_t>(t);
        // Without --layers the first stopped step is the last. With it, an end seen at t = 300
        // keeps the loop going until t is at least 1300: with steps of 100 the last line is 1300,
        // with steps of 700 and an end at 700 it is 2100.
        if (!layers || t >= static_cast<uint64_t>(endedAt) + kAnimateSettleMs) break;
    }
    // messages is a local object and the message system holds its address, so it must be detached
    // before the function returns.
    _tamor_vi::CVMsg::DetachAllMsgObserver(&messages);
    CMapStatusLimits::Reset();
    return FinishOutput(0, "map-animate");
}

}  // namespace

TamorCommand mapAnimateCmd("map-animate", MapAnimateSpec, RunMapAnimate);

}  // namespace tamor_cli
