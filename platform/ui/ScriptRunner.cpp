/*
 * Plays a text script against the application: touches, keys, waits and pictures, with time
 * passing by running the main run loop. Parse turns the text into lines_ and checks the arguments;
 * Run then hands the lines in order to Step, which carries out one line and relies on those
 * checks. Touch lines end in Tap, TapTwo or Gesture, which draw finger numbers from the shared
 * nextTouch_, while waiting lines poll a condition between short passes of the loop. The first
 * line that fails ends the run, and so does a quit or a stop by the user. Positions are in upright
 * screen coordinates throughout.
 */
#include "platform/ui/ScriptRunner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/clock/ProcessClock.h"
#include "platform/file/FileReplacer.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Image.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

namespace {

// Both the polling interval of the waits and the target spacing of a gesture's moves.
constexpr uint64_t kStepMs = 16;
// Bounds the whole of wait-idle, including the quiet time asked for by the busy hook. It is not
// multiplied by kSlowBuildFactor.
constexpr uint64_t kWaitIdleMaxMs = 5000;
// A pass of the run loop (a frame) that takes longer is slow.
constexpr uint64_t kSlowPassMs = 100;

// A script's waits for text, views and pages are bounds on how long the
// application may take. Under ThreadSanitizer everything runs several times
// slower, so these bounds are stretched there; a script that waits for
// something that never comes still fails, only later. The start's bound
// (startMaxMs) is the host's and is not stretched.
#if defined(__SANITIZE_THREAD__)
constexpr uint64_t kSlowBuildFactor = 6;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr uint64_t kSlowBuildFactor = 6;
#else
constexpr uint64_t kSlowBuildFactor = 1;
#endif
#else
constexpr uint64_t kSlowBuildFactor = 1;
#endif

// The whole string has to be a number: "12" passes, "12px" fails because strtod stops at the p,
// and "inf" or "nan" fail as not finite. On failure *out is left as it was.
bool Num(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Splits at the first comma, so "10,20,30" fails: its second half, "20,30", is not a number. A
// failure in the second half leaves x already written.
bool Pair(const std::string& s, Point* p) {
    const auto comma = s.find(',');
    return comma != std::string::npos && Num(s.substr(0, comma), &p->x) && Num(s.substr(comma + 1), &p->y);
}

// Takes 0 to 600000, that is up to ten minutes, and cuts fractions: "16.9" gives 16. The range
// check comes before the cast because converting a negative or huge double to uint64_t is
// undefined.
bool Ms(const std::string& s, uint64_t* ms) {
    double v;
    if (!Num(s, &v) || v < 0 || v > 600000) return false;
    *ms = static_cast<uint64_t>(v);
    return true;
}

// A shot name is a plain file name.
bool ShotName(const std::string& s) {
    // Shot joins the name to the folder with a slash. Refusing separators and the two dot names
    // keeps the result a file directly in that folder.
    if (s.empty() || s == "." || s == "..") return false;
    for (char c : s)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

std::string JsonText(const std::string& s) {
    std::string o = "\"";
    // Read as unsigned, bytes of UTF-8 text are 0x80 and above and pass through unchanged. As
    // signed chars they would be negative and be escaped as control characters.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

// Rounding first removes the noise of coordinate conversions: 319.9999999 is written as 320. Other
// values keep six significant digits, so 12.345678 becomes 12.3457. The argument has to be finite,
// as JSON has no infinity.
std::string JsonNum(double v) {
    if (std::fabs(v - std::round(v)) < 1e-6) v = std::round(v);
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

// Where a view is on the upright screen: the box around its corners.
Rect UprightBox(const View* v) {
    const Screen& s = Screen::Main();
    const Rect& b = v->bounds();
    // The start values lie beyond any real coordinate, so the first corner replaces all four.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    // All four corners are needed: once the view or the screen is turned, the origin may no longer
    // be the upper left one, and the smallest and largest x can come from any of them.
    for (const Point c : {b.origin, Point{b.maxX(), b.y()}, Point{b.x(), b.maxY()}, Point{b.maxX(), b.maxY()}}) {
        const Point u = s.ScreenToUpright(v->ConvertTo(c, nullptr));
        x0 = std::min(x0, u.x), y0 = std::min(y0, u.y), x1 = std::max(x1, u.x), y1 = std::max(y1, u.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// "touch": a control or a table cell the user can reach (every view above
// it takes touches).
void DumpView(const View* v, std::ostringstream& o, bool reachable) {
    // Writes one view as a JSON object and recurses into its subviews. Hidden and transparent
    // views are written too, with their state, unlike in CollectVisible.
    const Rect f = v->frame();
    // Passed down the recursion, so a single view that takes no touches makes everything below it
    // unreachable, whatever the subviews say themselves.
    reachable = reachable && v->userInteractionEnabled();
    const bool touch = reachable && (v->IsKindOf("Control") || v->IsKindOf("TableViewCell"));
    const Rect u = UprightBox(v);
    o << "{\"class\":" << JsonText(v->ClassName()) << ",\"frame\":[" << JsonNum(f.x()) << "," << JsonNum(f.y()) << ","
      << JsonNum(f.width()) << "," << JsonNum(f.height()) << "],\"tag\":" << v->tag()
      << ",\"hidden\":" << (v->hidden() ? "true" : "false") << ",\"alpha\":" << JsonNum(v->alpha()) << ",\"screen\":["
      << JsonNum(u.x()) << "," << JsonNum(u.y()) << "," << JsonNum(u.width()) << "," << JsonNum(u.height())
      << "],\"touch\":" << (touch ? "true" : "false");
    const std::string text = v->VisibleText(), image = v->ImageName();
    // These keys are left out when there is nothing to say, so a reader of the dump has to treat
    // text, image, message and offset as optional.
    if (!text.empty()) o << ",\"text\":" << JsonText(text);
    if (!image.empty()) o << ",\"image\":" << JsonText(image);
    if (const auto* alert = dynamic_cast<const AlertView*>(v); alert && !alert->message.empty())
        o << ",\"message\":" << JsonText(alert->message);
    Point off;
    if (v->ContentOffsetFor(&off)) o << ",\"offset\":[" << JsonNum(off.x) << "," << JsonNum(off.y) << "]";
    o << ",\"subviews\":[";
    bool first = true;
    for (auto& s : v->subviews()) {
        if (!first) o << ",";
        first = false;
        DumpView(s.get(), o, reachable);
    }
    o << "]}";
}

// The view the finger meets handles the touch meant for target: target
// itself, a view inside it, or an ancestor the touch passes up to because
// target and the views between take no touches (a label on a button).
bool TakesTouchFor(const View* hit, const View* target) {
    if (!hit) return false;
    // Covers the exact view and anything inside it, such as a picture within the button that was
    // named.
    if (hit == target || hit->IsDescendantOf(target)) return true;
    // Here hit is neither target nor inside it. If it is not above target either, it belongs to
    // another branch and simply covers the target.
    if (!target->IsDescendantOf(hit)) return false;
    // Goes from target up to, but not including, hit. A view on the way that takes its own touches
    // should have received this one, so the touch ending higher up counts as missed. A label on a
    // button passes: the label takes none and the button is hit.
    for (const View* v = target; v != hit; v = v->superview())
        if (v->userInteractionEnabled() && v->TakesOwnTouches()) return false;
    return true;
}

// For error messages: the class, then the visible text in quotes if there is any, as in Button
// "OK".
std::string Describe(const View* v) {
    const std::string text = v->VisibleText();
    return std::string(v->ClassName()) + (text.empty() ? "" : " \"" + text + "\"");
}

// A view named in a script: its class (or an ancestor class), "#TAG" or
// "@PICTURE".
struct Selector {
    enum Kind { kClass, kTag, kPicture } kind = kClass;
    // Holds the class or picture name, without the @; unused for kTag, which compares tag instead.
    std::string name;
    int tag = 0;
};

// Called twice for a line: Parse uses the result to refuse bad selectors, and Step calls it again
// for the value without looking at the result.
bool ParseSelector(const std::string& s, Selector* out) {
    if (s.empty()) return false;
    if (s[0] == '#') {
        double d;
        // A tag must be whole and within the range of int, so the cast below is exact: "#12" gives
        // 12, while "#1.5" and "#x" are refused.
        if (!Num(s.substr(1), &d) || d != std::floor(d) || std::fabs(d) > 2147483647) return false;
        out->kind = Selector::kTag;
        out->tag = static_cast<int>(d);
        return true;
    }
    out->kind = s[0] == '@' ? Selector::kPicture : Selector::kClass;
    out->name = s[0] == '@' ? s.substr(1) : s;
    // A lone "@" leaves an empty name, which would otherwise match views that have no picture
    // name.
    return !out->name.empty();
}

bool Matches(const View* v, const Selector& s) {
    switch (s.kind) {
        case Selector::kTag:
            return v->tag() == s.tag;
        case Selector::kPicture:
            return v->ImageName() == s.name;
        case Selector::kClass:
            return v->IsKindOf(s.name);
    }
    return false;
}

// Appends the views that lie at least partly inside clip. It does not ask whether another view
// covers them; TapOn finds that out for the view to be tapped.
void CollectVisible(View* v, const Rect& clip, std::vector<View*>* out) {
    // Returning here drops the whole subtree, since subviews of a hidden or fully faded view
    // cannot be seen either.
    if (v->hidden() || v->alpha() < 0.01f) return;
    const Rect box = UprightBox(v);
    const Rect seen = box.Intersect(clip);
    // A view outside the clip is not listed, but its subviews are still visited: without clipping
    // they may reach into the visible area on their own.
    if (!seen.Empty()) out->push_back(v);
    // A clipping view narrows the area for everything below it to its own visible part. Otherwise
    // the subviews are measured against the same area as this view.
    const Rect inner = v->clipsToBounds() ? seen : clip;
    for (auto& s : v->subviews()) CollectVisible(s.get(), inner, out);
}

// The views the user can see, top window first, each window's tree in
// order (a view before its subviews, subviews back to front).
std::vector<View*> VisibleViews() {
    Screen& s = Screen::Main();
    // Positions are read right after this, so pending layout has to be done first.
    s.LayoutAll();
    const Size up = s.UprightSize();
    std::vector<View*> out;
    auto wins = s.Windows();
    // Windows() lists the top window last, hence the reverse walk. The N of tap-view counts in the
    // order produced here.
    for (auto it = wins.rbegin(); it != wins.rend(); ++it) CollectVisible(*it, Rect(0, 0, up.width, up.height), &out);
    return out;
}

// Splits at each bar and drops empty pieces: "Done||Failed" gives "Done" and "Failed", and "|"
// gives an empty list.
std::vector<std::string> Alternatives(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t bar = text.find('|', from);
        const std::string alt = text.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        if (!alt.empty()) out.push_back(alt);
        // No bar left means the piece just taken was the last one.
        if (bar == std::string::npos) return out;
        from = bar + 1;
    }
}

// True when one of the alternatives occurs anywhere inside a shown text. Each call lays out the
// screen and collects the views afresh, so the answer fits the moment of the call.
bool TextShown(const std::vector<std::string>& alternatives) {
    auto has = [&](const std::string& shown) {
        return std::any_of(alternatives.begin(), alternatives.end(),
                           [&](const std::string& a) { return shown.find(a) != std::string::npos; });
    };
    // The alert's message is looked at separately, because the walk below only compares what
    // VisibleText returns.
    if (const AlertView* alert = AlertView::Current(); alert && alert->visible() && has(alert->message)) return true;
    for (const View* v : VisibleViews())
        if (has(v->VisibleText())) return true;
    return false;
}

// The class of the page on top of the key window's navigation stack (or of
// its root page); empty when no window has one.
std::string TopPage() {
    Screen& s = Screen::Main();
    Window* w = s.keyWindow();
    // Without a key window that has a root page, the last window in the list with one is taken,
    // which is the topmost: the loop has no break, so later ones replace earlier ones.
    if (!w || !w->rootViewController())
        for (Window* each : s.Windows())
            if (each->rootViewController()) w = each;
    if (!w || !w->rootViewController()) return {};
    ViewController* root = w->rootViewController().get();
    // An empty navigation stack gives an empty name, the same answer as no page at all.
    if (auto* nav = dynamic_cast<NavigationController*>(root)) return nav->top() ? nav->top()->ClassName() : "";
    return root->ClassName();
}

}  // namespace

const char* ScriptRunner::Help() {
    // The limits named here repeat those in Parse, Step and WaitIdle, such as 1 to 10 taps or the
    // 1 s of settling. They are not derived from the code, so both have to be changed together.
    return "  tap X,Y [N]            tap (N times, 1 to 10) at a point of the upright laid-out screen\n"
           "  tap-text TEXT          tap the visible view showing TEXT (of TEXT|TEXT2..., the first one shown)\n"
           "                         once what is sliding or fading in has settled (at most 1 s; fails when\n"
           "                         another view takes the touch); a page the tap pushes or pops slides\n"
           "                         into place before the next line\n"
           "  tap-view SEL [N]       tap the N-th visible view (default the first) matching SEL: a class name,\n"
           "                         #TAG or @PICTURE, once what is sliding or fading in has settled (at most\n"
           "                         1 s); fails when none does\n"
           "  press X,Y MS           hold a finger down for MS ms\n"
           "  drag X,Y X2,Y2 MS      move one finger from X,Y to X2,Y2 in MS ms\n"
           "  swipe2 X,Y DX,DY MS    two fingers side by side, moved by DX,DY\n"
           "  pinch X,Y D1 D2 MS     two fingers D1 apart, moved to D2 apart\n"
           "  twist X,Y R DEG MS     two fingers on a circle of radius R, turned by DEG degrees\n"
           "  tap2 X,Y               a two-finger tap\n"
           "  text TEXT              type TEXT into the field being edited\n"
           "  key NAME               a key for the field being edited (Return, Backspace, Escape)\n"
           "  orient N               turn the interface (1 portrait, 2 upside down, 3 and 4 landscape)\n"
           "  background, foreground the application leaves and comes back\n"
           "  network KIND           the network becomes wifi, mobile or none (as TAMOR_NETWORK sets it at start)\n"
           "  wait MS                let MS ms of the program's time pass\n"
           "  wait-idle              until nothing is due and nothing moves (at most 5 s)\n"
           "  wait-text TEXT MS      until a visible text or the alert's message contains TEXT or one of its\n"
           "                         |-separated alternatives (then lets what fades in settle, at most 1 s);\n"
           "                         fails after MS ms\n"
           "  wait-gone TEXT MS      until no visible text nor the alert's message contains TEXT or one of its\n"
           "                         |-separated alternatives; fails after MS ms\n"
           "  wait-view SEL MS       until a view matching SEL is visible; fails after MS ms\n"
           "  wait-page CLASS MS     until the page on top of the root stack is a CLASS and has slid in (then\n"
           "                         what still moves settles, at most 1 s more); fails after MS ms\n"
           "  shot NAME              write NAME.png (and NAME.json describing the views, with --dump); the\n"
           "                         program's timers do not count the time it takes\n"
           "  random SEED N [all]    N actions at random (taps, double taps, drags, long presses, keys, text;\n"
           "                         with all also turns of the screen, two-finger swipes, pinches and taps, and\n"
           "                         the background and back) drawn from SEED, quick as a hurried user; every 100\n"
           "                         and at the end the back key (an alert: its last button) must lead to the\n"
           "                         first page alone, with no progress overlay left; prints {\"random\":{...}}\n"
           "                         with the counts and the pages seen, and fails when a check found the way\n"
           "                         back shut\n"
           "  quit                   end the script and the program\n"
           "Positions are points of the upright screen as laid out (320 wide in portrait). A frame that takes\n"
           "over 100 ms holds the program's timers back by the rest: on a slow machine a count-down or a bar\n"
           "that hides itself runs at the pace of one that keeps up. The waits' MS are the program's time too.";
}

// Creates the folder with all its missing parents. For "/tmp/a" the loop makes "/tmp", then
// "/tmp/a"; starting at 1 skips the empty part before a leading slash. An empty path fails at the
// final check.
bool MakeShotFolder(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        // Parents that exist already are the usual case and no error.
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported when a plain file has the name, so only this check proves that the
    // path is a folder.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ScriptRunner::ScriptRunner(Host& host, std::string shotDir, bool dump)
    : host_(host), dir_(std::move(shotDir)), dump_(dump) {}

// Reads and checks the entire script before anything is played, so a typing error in the last line
// shows before the first tap. On failure lines_ holds just the lines before the bad one; an empty
// script is valid.
bool ScriptRunner::Parse(const std::string& script, std::string* error) {
    lines_.clear();
    std::istringstream in(script);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        // Blank and comment lines are counted too, so the number in an error is the line of the
        // script as written.
        ++number;
        // Lines ending in CR LF would otherwise carry the CR into the last argument.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const auto start = raw.find_first_not_of(" \t");
        if (start == std::string::npos || raw[start] == '#') continue;
        Line l;
        l.number = number;
        std::istringstream words(raw.substr(start));
        words >> l.verb;
        // tap-text and text take the rest of the line as one argument.
        if (l.verb == "tap-text" || l.verb == "text") {
            std::string rest;
            std::getline(words, rest);
            // Leading blanks go, trailing ones stay part of the text. With nothing but blanks no
            // argument is added, and the count check below refuses the line.
            const auto b = rest.find_first_not_of(" \t");
            if (b != std::string::npos) l.args.push_back(rest.substr(b));
        } else if (l.verb == "wait-text" || l.verb == "wait-gone") {
            // The text runs up to the last word, the time.
            std::string rest;
            std::getline(words, rest);
            // For " Loading done 5000", e is 17, the last digit; cut is 13, the blank before the
            // time; and b is 1, the L. The text is then "Loading done" and the time "5000".
            const auto e = rest.find_last_not_of(" \t");
            const auto cut = e == std::string::npos ? std::string::npos : rest.find_last_of(" \t", e);
            const auto b = rest.find_first_not_of(" \t");
            // With a single word there is no text before the cut, so no arguments are added and
            // the line is refused further down.
            if (cut != std::string::npos && b < cut) {
                const auto textEnd = rest.find_last_not_of(" \t", cut);
                l.args.push_back(rest.substr(b, textEnd - b + 1));
                l.args.push_back(rest.substr(cut + 1, e - cut));
            }
        } else {
            std::string w;
            while (words >> w) l.args.push_back(w);
        }
        const auto& a = l.args;
        auto fail = [&](const std::string& why) {
            if (error) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        Point p;
        uint64_t ms;
        double d;
        const std::string& v = l.verb;
        bool ok = true;
        if (v == "tap") {
            ok = (a.size() == 1 || a.size() == 2) && Pair(a[0], &p) &&
                 (a.size() == 1 || (Num(a[1], &d) && d >= 1 && d <= 10));
        } else if (v == "tap-text" || v == "text") {
            ok = a.size() == 1;
        } else if (v == "tap-view") {
            Selector sel;
            // The position is counted from 1 and has to be whole, because Step uses it as an index
            // after subtracting 1.
            ok = (a.size() == 1 || a.size() == 2) && ParseSelector(a[0], &sel) &&
                 (a.size() == 1 || (Num(a[1], &d) && d >= 1 && d <= 10000 && d == std::floor(d)));
        } else if (v == "wait-text" || v == "wait-gone") {
            // A text of bars alone has no alternatives and could never be found: wait-text would
            // run to its bound and wait-gone would succeed at once.
            ok = a.size() == 2 && !Alternatives(a[0]).empty() && Ms(a[1], &ms);
        } else if (v == "wait-view") {
            Selector sel;
            ok = a.size() == 2 && ParseSelector(a[0], &sel) && Ms(a[1], &ms);
        } else if (v == "wait-page") {
            // The class name is taken as it is; a misspelt one shows only when the wait fails.
            ok = a.size() == 2 && Ms(a[1], &ms);
        } else if (v == "press") {
            ok = a.size() == 2 && Pair(a[0], &p) && Ms(a[1], &ms);
        } else if (v == "drag" || v == "swipe2") {
            Point q;
            ok = a.size() == 3 && Pair(a[0], &p) && Pair(a[1], &q) && Ms(a[2], &ms);
        } else if (v == "pinch") {
            double d2;
            ok = a.size() == 4 && Pair(a[0], &p) && Num(a[1], &d) && Num(a[2], &d2) && d > 0 && d2 > 0 && Ms(a[3], &ms);
        } else if (v == "twist") {
            double deg;
            ok = a.size() == 4 && Pair(a[0], &p) && Num(a[1], &d) && d > 0 && Num(a[2], &deg) && Ms(a[3], &ms);
        } else if (v == "tap2") {
            ok = a.size() == 1 && Pair(a[0], &p);
        } else if (v == "key") {
            ok = a.size() == 1;
        } else if (v == "orient") {
            ok = a.size() == 1 && Num(a[0], &d) && d >= 1 && d <= 4 && d == std::floor(d);
        } else if (v == "wait") {
            ok = a.size() == 1 && Ms(a[0], &ms);
        } else if (v == "shot") {
            ok = a.size() == 1 && ShotName(a[0]);
        } else if (v == "random") {
            double n;
            // The limits let Step cast without loss: the seed fits 32 bits unsigned and the count
            // fits an int.
            ok = (a.size() == 2 || (a.size() == 3 && a[2] == "all")) && Num(a[0], &d) && d >= 0 && d <= 4294967295.0 &&
                 d == std::floor(d) && Num(a[1], &n) && n >= 1 && n <= 1000000 && n == std::floor(n);
        } else if (v == "network") {
            NetworkKind kind;
            ok = a.size() == 1 && Reachability::ParseKind(a[0], &kind);
        } else if (v == "background" || v == "foreground" || v == "wait-idle" || v == "wait-engine" || v == "quit") {
            ok = a.empty();
        } else {
            return fail("unknown command \"" + v + "\"");
        }
        if (!ok) return fail("bad arguments for \"" + v + "\"");
        // a and v refer into l, so moving it has to be the last thing done with the line.
        lines_.push_back(std::move(l));
    }
    return true;
}

bool ScriptRunner::Run(std::string* error) {
    // A frame that takes longer than a slow one is the machine's time, not
    // the program's: the program's timers are held back by the excess, so
    // that the script meets the same count-down or hiding bar as on a
    // machine that keeps up.
    RunLoop& loop = RunLoop::Main();
    // Saved to be put back after the loop. That is why the loop is left with break and not with
    // return: a return would leave the script's allowance set for the rest of the program.
    const uint64_t allowance = loop.SlowPassAllowance();
    loop.SetSlowPassAllowance(kSlowPassMs);
    bool ok = true;
    for (const Line& l : lines_) {
        const bool stepped = Step(l, error);
        // Asked before the result of the step, because a wait that was cut short also returns
        // false and would be reported as a failure.
        if (Stopped()) {
            // A wait cut short by the user's end is no failure of the script.
            if (error) error->clear();
            Application::Shared().Terminate();
            quit_ = true;
            break;
        }
        if (!stepped) {
            if (error) *error = "line " + std::to_string(l.number) + ": " + *error;
            ok = false;
            break;
        }
        // Called after each line that succeeded, the quit line included, since quit_ is looked at
        // only afterwards.
        if (afterStep) afterStep();
        if (quit_) break;
    }
    loop.SetSlowPassAllowance(allowance);
    return ok;
}

// Moves one finger per path, from its first point to its second, over about ms. The optional
// function maps start, end, progress from 0 to 1 and the finger's index to a position, for
// movements that are not straight.
void ScriptRunner::Gesture(const std::vector<std::pair<Point, Point>>& paths, uint64_t ms,
                           std::function<Point(Point, Point, double, int)> at) {
    Screen& s = Screen::Main();
    RunLoop& loop = RunLoop::Main();
    // Straight line by default: from x 0 to x 100, progress 0.25 gives 25.
    if (!at) at = [](Point a, Point b, double t, int) { return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    // The fingers go down, move and lift together, one event for all of
    // them each time, as a screen reports a gesture.
    std::vector<int> ids;
    std::vector<std::pair<int, Point>> event;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Each finger gets a number of its own, kept for all its events so that they can be
        // matched up.
        ids.push_back(nextTouch_++);
        event.emplace_back(ids.back(), paths[i].first);
    }
    s.TouchesBegan(event);
    // 320 ms make 20 moves of 16 ms each. Less than 16 ms would give none, so at least one is
    // made, which also keeps the divisions by steps valid.
    const uint64_t steps = std::max<uint64_t>(1, ms / kStepMs);
    for (uint64_t k = 1; k <= steps; ++k) {
        loop.RunFor(ms / steps);
        event.clear();
        for (size_t i = 0; i < paths.size(); ++i)
            event.emplace_back(
                ids[i], at(paths[i].first, paths[i].second, static_cast<double>(k) / steps, static_cast<int>(i)));
        s.TouchesMoved(event);
    }
    event.clear();
    // Progress 1 puts the lift exactly where the last move ended, so lifting adds no movement.
    for (size_t i = 0; i < paths.size(); ++i)
        event.emplace_back(ids[i], at(paths[i].first, paths[i].second, 1, static_cast<int>(i)));
    s.TouchesEnded(event);
    // One more pass lets work queued by the lift run before the next line.
    loop.RunOnce();
}

void ScriptRunner::SwipeTwo(Point p, Point d, uint64_t ms) {
    // The fingers start 40 points apart with p midway. d is an offset, not an end point, and both
    // fingers move by it, so their distance stays the same.
    Gesture({{{p.x - 20, p.y}, {p.x - 20 + d.x, p.y + d.y}}, {{p.x + 20, p.y}, {p.x + 20 + d.x, p.y + d.y}}}, ms);
}

void ScriptRunner::Pinch(Point p, double d1, double d2, uint64_t ms) {
    // p stays the midpoint. With p.x 160, d1 100 and d2 200 the fingers go from 110 and 210 to 60
    // and 260.
    Gesture({{{p.x - d1 / 2, p.y}, {p.x - d2 / 2, p.y}}, {{p.x + d1 / 2, p.y}, {p.x + d2 / 2, p.y}}}, ms);
}

// Both fingers go down in one event but lift in two, one right after the other with no time
// passing between.
void ScriptRunner::TapTwo(Point p) {
    Screen& s = Screen::Main();
    const int id1 = nextTouch_++, id2 = nextTouch_++;
    s.TouchesBegan({{id1, {p.x - 20, p.y}}, {id2, {p.x + 20, p.y}}});
    RunLoop::Main().RunFor(50);
    s.TouchEnded(id1, {p.x - 20, p.y});
    s.TouchEnded(id2, {p.x + 20, p.y});
    RunLoop::Main().RunOnce();
}

// Each tap holds for 50 ms, with 100 ms between taps: three taps run the loop for 3 x 50 + 2 x 100
// = 350 ms, plus a pass after each lift.
void ScriptRunner::Tap(Point p, int count) {
    Screen& s = Screen::Main();
    for (int i = 0; i < count; ++i) {
        if (i) RunLoop::Main().RunFor(100);
        const int id = nextTouch_++;
        s.TouchBegan(id, p);
        RunLoop::Main().RunFor(50);
        s.TouchEnded(id, p);
        RunLoop::Main().RunOnce();
    }
}

// Taps the centre of target, after checking that the touch would get to it. The error names the
// view that is in the way, which is usually what the writer of the script needs to know.
bool ScriptRunner::TapOn(View* target, const std::string& what, std::string* error) {
    Screen& screen = Screen::Main();
    const Point at = screen.ScreenToUpright(target->ConvertTo(target->bounds().center(), nullptr));
    View* hit = screen.ViewAt(at);
    if (!TakesTouchFor(hit, target)) {
        *error = "\"" + what + "\" is covered at " + JsonNum(at.x) + "," + JsonNum(at.y) + ": the touch goes to " +
                 (hit ? Describe(hit) : std::string("no view"));
        return false;
    }
    // The tap runs the application, which may remove the target, so target is not used from here
    // on.
    Tap(at, 1);
    SettleSlide();
    return true;
}

// Settling is a courtesy and not a condition: the result of the wait is dropped, and after the
// bound the script goes on even if something still moves.
void ScriptRunner::SettleAnimations() {
    if (!View::AnimationsRunning()) return;
    WaitFor(1000, [] { return !View::AnimationsRunning(); });
    // This pass lets what follows the end of an animation run, such as the removal of a view that
    // has faded out.
    RunLoop::Main().RunOnce();
}

// Waits for page slides only. Other movement is left to the next line; tap-text and tap-view
// settle it themselves before they look for a view.
void ScriptRunner::SettleSlide() {
    // A page the tap pushed or popped is in place before the next line, as
    // the user waits for it.
    if (NavigationController::SlideRunning()) WaitFor(1000, [] { return !NavigationController::SlideRunning(); });
}

// Runs the loop in short steps until found returns true. False means either that the time is up or
// that the user stopped the program; Run tells the two apart. found is called once per step, so it
// should have no side effects that matter.
bool ScriptRunner::WaitFor(uint64_t ms, const std::function<bool()>& found) {
    RunLoop& loop = RunLoop::Main();
    // The bound is the program's time, as for a wait: what slow frames held
    // back has not passed for it.
    const uint64_t start = ProcessClock::NowMs(), held = loop.HeldMs();
    for (;;) {
        // Tested before the time, so a bound of 0 still gets one look, and a condition met during
        // the last step still counts.
        if (found()) return true;
        if (Stopped()) return false;
        const uint64_t now = ProcessClock::NowMs();
        // Worked out anew on each turn because held time grows meanwhile: with 500 ms asked for
        // and 200 ms held since the start, the end moves from 500 to 700 ms. In a stretched build
        // only the 500 is multiplied.
        const uint64_t end = start + ms * kSlowBuildFactor + (loop.HeldMs() - held);
        if (now >= end) return false;
        loop.RunFor(std::min(kStepMs, end - now));
    }
}

// A plain passage of time, so the length is not stretched for slow builds as the bounds in WaitFor
// are.
void ScriptRunner::RunFor(uint64_t ms) {
    RunLoop& loop = RunLoop::Main();
    // With no way to ask for a stop there is nothing to look for in between, and the loop can run
    // the whole time in one go.
    if (!stopRequested) {
        loop.RunFor(ms);
        return;
    }
    // In steps, each one looking whether the user has ended the program;
    // time held back does not pass for the wait, as for RunFor.
    const uint64_t start = ProcessClock::NowMs(), held = loop.HeldMs();
    while (!Stopped()) {
        const uint64_t now = ProcessClock::NowMs(), end = start + ms + (loop.HeldMs() - held);
        if (now >= end) break;
        loop.RunFor(std::min(kStepMs, end - now));
    }
}

void ScriptRunner::WaitIdle() {
    RunLoop& loop = RunLoop::Main();
    // The end is fixed here and shared by both phases below; held time does not move it.
    const uint64_t end = ProcessClock::NowMs() + kWaitIdleMaxMs;
    loop.RunUntilIdle(kWaitIdleMaxMs);
    // Without a busy hook an idle run loop is all that can be waited for. The hook adds work that
    // the loop cannot see by itself.
    if (!busy) return;
    bool quiet = false;
    // Only meaningful while quiet is true.
    uint64_t quietSince = 0;
    // Running into the end is not an error: nothing is returned, and the script goes on.
    for (uint64_t now = ProcessClock::NowMs(); now < end && !Stopped(); now = ProcessClock::NowMs()) {
        if (busy()) {
            quiet = false;
        } else if (!quiet) {
            quiet = true;
            quietSince = now;
        }
        // The quiet has to be unbroken. If settleMs were 300, quiet from 1000, busy at 1200 and
        // quiet again from 1250 would return at 1550 at the earliest.
        if (quiet && now - quietSince >= settleMs) return;
        loop.RunFor(std::min(kStepMs, end - now));
        // Read again because RunFor has used up time. The times are unsigned, so end - now with
        // now past the end would wrap to a huge wait; the test below prevents it.
        now = ProcessClock::NowMs();
        if (now < end) loop.RunUntilIdle(end - now);
    }
}

// One branch per command. Results of Pair, Num, Ms and ParseSelector are ignored, as Parse has
// accepted the same strings. A branch that returns false has set *error, without the line number,
// which Run puts in front.
bool ScriptRunner::Step(const Line& l, std::string* error) {
    const auto& a = l.args;
    const std::string& v = l.verb;
    Screen& screen = Screen::Main();
    RunLoop& loop = RunLoop::Main();
    Point p, q;
    uint64_t ms = 0;
    double d = 0;
    if (v == "tap") {
        Pair(a[0], &p);
        int n = 1;
        if (a.size() == 2 && Num(a[1], &d)) n = static_cast<int>(d);
        Tap(p, n);
    } else if (v == "tap-text") {
        // What the last step opened may still be sliding or fading in (a
        // picker, an alert): it is in place once its animation has run.
        // Alternatives separated by `|`, as for wait-text: a title that
        // counts what is under it ("下载管理(1)") changes while the work goes
        // on. The first one shown is tapped.
        SettleAnimations();
        screen.LayoutAll();
        View* target = nullptr;
        // The order written in the script decides, not the order on the screen: for "OK|Close" a
        // visible OK is taken even if Close lies above it.
        for (const std::string& alt : Alternatives(a[0]))
            if ((target = screen.FindVisibleText(alt)) != nullptr) break;
        if (!target) {
            *error = "no visible view shows \"" + a[0] + "\"";
            return false;
        }
        return TapOn(target, a[0], error);
    } else if (v == "tap-view") {
        Selector sel;
        ParseSelector(a[0], &sel);
        size_t n = 1;
        // Counted from 1, as Parse has checked.
        if (a.size() == 2 && Num(a[1], &d)) n = static_cast<size_t>(d);
        std::vector<View*> found;
        auto find = [&] {
            found.clear();
            for (View* each : VisibleViews())
                if (Matches(each, sel)) found.push_back(each);
        };
        // What the last step opened or closed may still be sliding or
        // fading (a page, an alert, an overlay): it is in place, or gone,
        // once its animation and what runs after it have run.
        if (View::AnimationsRunning()) {
            WaitFor(1000, [&] { return !View::AnimationsRunning(); });
            loop.RunOnce();
        }
        screen.LayoutAll();
        find();
        // Also guards the index below: with n at least 1 and at most found.size(), n - 1 is valid.
        if (found.size() < n) {
            *error = found.empty() ? "no visible view matches \"" + a[0] + "\""
                                   : "only " + std::to_string(found.size()) + " visible views match \"" + a[0] + "\"";
            return false;
        }
        return TapOn(found[n - 1], a[0], error);
    } else if (v == "press") {
        Pair(a[0], &p);
        Ms(a[1], &ms);
        const int id = nextTouch_++;
        screen.TouchBegan(id, p);
        // Uses the loop's own RunFor, not the member, so the finger stays down for the full time
        // even if a stop is requested meanwhile.
        loop.RunFor(ms);
        screen.TouchEnded(id, p);
        loop.RunOnce();
    } else if (v == "drag") {
        Pair(a[0], &p);
        Pair(a[1], &q);
        Ms(a[2], &ms);
        Gesture({{p, q}}, ms);
    } else if (v == "swipe2") {
        Pair(a[0], &p);
        Pair(a[1], &q);
        Ms(a[2], &ms);
        SwipeTwo(p, q, ms);
    } else if (v == "pinch") {
        double d2 = 0;
        Pair(a[0], &p);
        Num(a[1], &d);
        Num(a[2], &d2);
        Ms(a[3], &ms);
        Pinch(p, d, d2, ms);
    } else if (v == "twist") {
        double r = 0, deg = 0;
        Pair(a[0], &p);
        Num(a[1], &r);
        Num(a[2], &deg);
        Ms(a[3], &ms);
        const Point c = p;
        // The fingers go down on the circle, opposite each other, and turn.
        Gesture({{{c.x + r, c.y}, {c.x + r, c.y}}, {{c.x - r, c.y}, {c.x - r, c.y}}}, ms,
                [c, r, deg](Point, Point, double t, int i) {
                    // Finger 0 starts at angle 0 and finger 1 at half a turn, which matches the
                    // starting points given above. For 90 degrees, progress 0.5 adds 45 degrees to
                    // both. The end points of the paths are not used.
                    const double ang = (i ? M_PI : 0) + deg * M_PI / 180 * t;
                    return Point{c.x + r * std::cos(ang), c.y + r * std::sin(ang)};
                });
    } else if (v == "tap2") {
        Pair(a[0], &p);
        TapTwo(p);
    } else if (v == "text") {
        screen.Text(a[0]);
    } else if (v == "key") {
        screen.Key(a[0]);
    } else if (v == "orient") {
        Num(a[0], &d);
        Application::Shared().SetOrientation(static_cast<int>(d), true);
    } else if (v == "background") {
        Application::Shared().EnterBackground();
    } else if (v == "foreground") {
        Application::Shared().EnterForeground();
    } else if (v == "network") {
        // The monitors report the change on the main queue; one pass
        // delivers it before the next line.
        NetworkKind kind = NetworkKind::NotReachable;
        Reachability::ParseKind(a[0], &kind);
        // Has to come before the recheck, which would otherwise still find the old kind of
        // network.
        Reachability::SetOverride(&kind);
        NetworkMonitor::RecheckAll();
        loop.RunOnce();
    } else if (v == "wait") {
        Ms(a[0], &ms);
        // The member RunFor, so a long wait ends early when the user stops the program.
        RunFor(ms);
    } else if (v == "wait-idle") {
        WaitIdle();
    } else if (v == "wait-text") {
        Ms(a[1], &ms);
        const auto alternatives = Alternatives(a[0]);
        if (!WaitFor(ms, [&] { return TextShown(alternatives); })) {
            *error = "no visible text contains \"" + a[0] + "\" after " + a[1] + " ms";
            return false;
        }
        // An alert that brought the text is faded in before the next line.
        SettleAnimations();
    } else if (v == "wait-gone") {
        Ms(a[1], &ms);
        const auto alternatives = Alternatives(a[0]);
        if (!WaitFor(ms, [&] { return !TextShown(alternatives); })) {
            *error = "a visible text still contains \"" + a[0] + "\" after " + a[1] + " ms";
            return false;
        }
    } else if (v == "wait-view") {
        Ms(a[1], &ms);
        Selector sel;
        ParseSelector(a[0], &sel);
        auto shown = [&] {
            // Collected anew for each look, as the application may add or remove views between two
            // passes. No view pointer is kept across them.
            const auto views = VisibleViews();
            return std::any_of(views.begin(), views.end(), [&](const View* each) { return Matches(each, sel); });
        };
        if (!WaitFor(ms, shown)) {
            *error = "no visible view matches \"" + a[0] + "\" after " + a[1] + " ms";
            return false;
        }
    } else if (v == "wait-page") {
        Ms(a[1], &ms);
        // The name must be equal to the class of the page itself; an ancestor class does not match
        // here, unlike in a selector.
        if (!WaitFor(ms, [&] { return TopPage() == a[0] && !NavigationController::SlideRunning(); })) {
            // Read once more for the message, to tell a page that has not finished sliding from a
            // different page on top.
            const std::string top = TopPage();
            if (top == a[0])
                *error = "the page \"" + a[0] + "\" is still sliding in after " + a[1] + " ms";
            else
                *error = "the page on top is " + (top.empty() ? std::string("none") : "\"" + top + "\"") + ", not \"" +
                         a[0] + "\", after " + a[1] + " ms";
            return false;
        }
        // A page sliding in is there once it has settled: a tap at once
        // would still meet the page it covers.
        if (View::AnimationsRunning()) {
            WaitFor(1000, [&] { return !View::AnimationsRunning(); });
            loop.RunOnce();
        }
    } else if (v == "wait-engine") {
        // Without a starting hook there is nothing to wait for, and the line succeeds at once.
        if (starting) {
            const uint64_t end = ProcessClock::NowMs() + startMaxMs;
            while (starting() && !Stopped()) {
                const uint64_t now = ProcessClock::NowMs();
                if (now >= end) {
                    *error = "still starting after " + std::to_string(startMaxMs / 1000) + " s";
                    return false;
                }
                loop.RunFor(std::min(kStepMs, end - now));
            }
        }
    } else if (v == "shot") {
        // The picture takes the tester's time, not the program's: its
        // timers (a count-down, a bar that hides itself) are moved on by it,
        // or a slow machine would see them run out between two lines.
        const uint64_t start = ProcessClock::NowMs();
        if (!Shot(a[0], error)) return false;
        if (onShot) onShot(a[0]);
        // Covers the onShot hook as well as the picture and the dump.
        loop.Postpone(ProcessClock::NowMs() - start);
    } else if (v == "random") {
        double n = 0;
        Num(a[0], &d);
        Num(a[1], &n);
        // Parse allows a third argument only if it is "all", so its presence is enough.
        return Random(static_cast<uint32_t>(d), static_cast<int>(n), a.size() == 3, error);
    } else if (v == "quit") {
        Application::Shared().Terminate();
        // Step still returns true; Run sees this flag and takes no further line.
        quit_ = true;
    }
    return true;
}

bool ScriptRunner::Shot(const std::string& name, std::string* error) {
    // Done before the folder is looked at, so a shot line advances animations even when no picture
    // is kept.
    View::AdvanceAnimations();
    // Without a folder a shot succeeds and writes nothing, so the same script can run with or
    // without pictures.
    if (dir_.empty()) return true;
    int w = 0, h = 0;
    const std::vector<uint8_t> px = host_.Snapshot(&w, &h);
    const std::string base = dir_ + (dir_.back() == '/' ? "" : "/") + name;
    std::string why;
    if (!WritePng(base + ".png", w, h, px, &why)) {
        *error = why;
        return false;
    }
    // Added only once the picture is written, but before the description: if that fails, the
    // picture stays in the list.
    shots_.push_back(base + ".png");
    if (dump_) {
        // As the picture: a FIFO or a device named is refused rather than
        // waited on, and a failed write keeps the description there was.
        const std::string json = DumpJson();
        FileReplacer file;
        bool written = file.Begin(base + ".json");
        if (written) {
            file.Write(json.data(), json.size());
            // Only the result of Commit decides whether the description counts as written; Write's
            // outcome is not looked at separately.
            written = file.Commit();
        }
        if (!written) {
            *error = base + ".json: " + file.Reason();
            return false;
        }
    }
    return true;
}

// Describes the screen, the windows in the order of Windows(), and each window's pages and view
// tree as one JSON object. Layout is done first so that the frames are current.
std::string ScriptRunner::DumpJson() const {
    Screen& s = Screen::Main();
    s.LayoutAll();
    const Rect b = s.Bounds();
    std::ostringstream o;
    const Size d = s.DisplayUprightSize();
    o << "{\"host\":" << JsonText(host_.Name()) << ",\"screen\":[" << JsonNum(b.width()) << "," << JsonNum(b.height())
      << "," << JsonNum(s.scale()) << "],\"orientation\":" << Application::Shared().orientation() << ",\"display\":["
      << JsonNum(d.width) << "," << JsonNum(d.height) << "," << JsonNum(s.displayScale()) << "],\"windows\":[";
    bool first = true;
    for (Window* w : s.Windows()) {
        if (!first) o << ",";
        first = false;
        o << "{\"level\":" << w->level << ",\"key\":" << (w->isKey() ? "true" : "false") << ",\"controllers\":[";
        if (auto root = w->rootViewController()) {
            if (auto* nav = dynamic_cast<NavigationController*>(root.get())) {
                bool f2 = true;
                // A navigation controller lists every page on its stack; another root page is
                // listed alone, and a window without one gets an empty list.
                for (auto& vc : nav->stack()) {
                    if (!f2) o << ",";
                    f2 = false;
                    o << JsonText(vc->ClassName());
                }
            } else {
                o << JsonText(root->ClassName());
            }
        }
        o << "],\"view\":";
        // A window has nothing above it that could refuse touches, so the walk starts as
        // reachable.
        DumpView(w, o, true);
        o << "}";
    }
    o << "]}\n";
    return o.str();
}

}  // namespace tamor_platform
