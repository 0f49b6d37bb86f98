#include "platform/ui/ScriptRunner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/clock/ProcessClock.h"
#include "platform/ui/Image.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

namespace {

constexpr uint64_t kStepMs = 16;
constexpr uint64_t kWaitIdleMaxMs = 5000;

bool Num(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool Pair(const std::string& s, Point* p) {
    const auto comma = s.find(',');
    return comma != std::string::npos && Num(s.substr(0, comma), &p->x) && Num(s.substr(comma + 1), &p->y);
}

bool Ms(const std::string& s, uint64_t* ms) {
    double v;
    if (!Num(s, &v) || v < 0 || v > 600000) return false;
    *ms = static_cast<uint64_t>(v);
    return true;
}

// A shot name is a plain file name.
bool ShotName(const std::string& s) {
    if (s.empty() || s == "." || s == "..") return false;
    for (char c : s)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

std::string JsonText(const std::string& s) {
    std::string o = "\"";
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
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Point c : {b.origin, Point{b.maxX(), b.y()}, Point{b.x(), b.maxY()}, Point{b.maxX(), b.maxY()}}) {
        const Point u = s.ScreenToUpright(v->ConvertTo(c, nullptr));
        x0 = std::min(x0, u.x), y0 = std::min(y0, u.y), x1 = std::max(x1, u.x), y1 = std::max(y1, u.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// "touch": a control or a table cell the user can reach (every view above
// it takes touches).
void DumpView(const View* v, std::ostringstream& o, bool reachable) {
    const Rect f = v->frame();
    reachable = reachable && v->userInteractionEnabled();
    const bool touch = reachable && (v->IsKindOf("Control") || v->IsKindOf("TableViewCell"));
    const Rect u = UprightBox(v);
    o << "{\"class\":" << JsonText(v->ClassName()) << ",\"frame\":[" << JsonNum(f.x()) << "," << JsonNum(f.y()) << ","
      << JsonNum(f.width()) << "," << JsonNum(f.height()) << "],\"tag\":" << v->tag()
      << ",\"hidden\":" << (v->hidden() ? "true" : "false") << ",\"alpha\":" << JsonNum(v->alpha()) << ",\"screen\":["
      << JsonNum(u.x()) << "," << JsonNum(u.y()) << "," << JsonNum(u.width()) << "," << JsonNum(u.height())
      << "],\"touch\":" << (touch ? "true" : "false");
    const std::string text = v->VisibleText(), image = v->ImageName();
    if (!text.empty()) o << ",\"text\":" << JsonText(text);
    if (!image.empty()) o << ",\"image\":" << JsonText(image);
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
    if (hit == target || hit->IsDescendantOf(target)) return true;
    if (!target->IsDescendantOf(hit)) return false;
    for (const View* v = target; v != hit; v = v->superview())
        if (v->userInteractionEnabled()) return false;
    return true;
}

std::string Describe(const View* v) {
    const std::string text = v->VisibleText();
    return std::string(v->ClassName()) + (text.empty() ? "" : " \"" + text + "\"");
}

}  // namespace

ScriptRunner::ScriptRunner(Host& host, std::string shotDir, bool dump)
    : host_(host), dir_(std::move(shotDir)), dump_(dump) {}

bool ScriptRunner::Parse(const std::string& script, std::string* error) {
    lines_.clear();
    std::istringstream in(script);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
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
            const auto b = rest.find_first_not_of(" \t");
            if (b != std::string::npos) l.args.push_back(rest.substr(b));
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
        } else if (v == "background" || v == "foreground" || v == "wait-idle" || v == "wait-engine" || v == "quit") {
            ok = a.empty();
        } else {
            return fail("unknown command \"" + v + "\"");
        }
        if (!ok) return fail("bad arguments for \"" + v + "\"");
        lines_.push_back(std::move(l));
    }
    return true;
}

bool ScriptRunner::Run(std::string* error) {
    for (const Line& l : lines_) {
        if (!Step(l, error)) {
            if (error) *error = "line " + std::to_string(l.number) + ": " + *error;
            return false;
        }
        if (afterStep) afterStep();
        if (quit_) break;
    }
    return true;
}

void ScriptRunner::Gesture(const std::vector<std::pair<Point, Point>>& paths, uint64_t ms,
                           std::function<Point(Point, Point, double, int)> at) {
    Screen& s = Screen::Main();
    RunLoop& loop = RunLoop::Main();
    if (!at) at = [](Point a, Point b, double t, int) { return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    // The fingers go down, move and lift together, one event for all of
    // them each time, as a screen reports a gesture.
    std::vector<int> ids;
    std::vector<std::pair<int, Point>> event;
    for (size_t i = 0; i < paths.size(); ++i) {
        ids.push_back(nextTouch_++);
        event.emplace_back(ids.back(), paths[i].first);
    }
    s.TouchesBegan(event);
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
    for (size_t i = 0; i < paths.size(); ++i)
        event.emplace_back(ids[i], at(paths[i].first, paths[i].second, 1, static_cast<int>(i)));
    s.TouchesEnded(event);
    loop.RunOnce();
}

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

void ScriptRunner::WaitIdle() {
    RunLoop& loop = RunLoop::Main();
    const uint64_t end = ProcessClock::NowMs() + kWaitIdleMaxMs;
    loop.RunUntilIdle(kWaitIdleMaxMs);
    if (!busy) return;
    bool quiet = false;
    uint64_t quietSince = 0;
    for (uint64_t now = ProcessClock::NowMs(); now < end; now = ProcessClock::NowMs()) {
        if (busy()) {
            quiet = false;
        } else if (!quiet) {
            quiet = true;
            quietSince = now;
        }
        if (quiet && now - quietSince >= settleMs) return;
        loop.RunFor(std::min(kStepMs, end - now));
        now = ProcessClock::NowMs();
        if (now < end) loop.RunUntilIdle(end - now);
    }
}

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
        screen.LayoutAll();
        View* target = screen.FindVisibleText(a[0]);
        if (!target) {
            *error = "no visible view shows \"" + a[0] + "\"";
            return false;
        }
        const Point at = screen.ScreenToUpright(target->ConvertTo(target->bounds().center(), nullptr));
        View* hit = screen.ViewAt(at);
        if (!TakesTouchFor(hit, target)) {
            *error = "\"" + a[0] + "\" is covered at " + JsonNum(at.x) + "," + JsonNum(at.y) + ": the touch goes to " +
                     (hit ? Describe(hit) : std::string("no view"));
            return false;
        }
        Tap(at, 1);
    } else if (v == "press") {
        Pair(a[0], &p);
        Ms(a[1], &ms);
        const int id = nextTouch_++;
        screen.TouchBegan(id, p);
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
        Gesture({{{p.x - 20, p.y}, {p.x - 20 + q.x, p.y + q.y}}, {{p.x + 20, p.y}, {p.x + 20 + q.x, p.y + q.y}}}, ms);
    } else if (v == "pinch") {
        double d2 = 0;
        Pair(a[0], &p);
        Num(a[1], &d);
        Num(a[2], &d2);
        Ms(a[3], &ms);
        Gesture({{{p.x - d / 2, p.y}, {p.x - d2 / 2, p.y}}, {{p.x + d / 2, p.y}, {p.x + d2 / 2, p.y}}}, ms);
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
                    const double ang = (i ? M_PI : 0) + deg * M_PI / 180 * t;
                    return Point{c.x + r * std::cos(ang), c.y + r * std::sin(ang)};
                });
    } else if (v == "tap2") {
        Pair(a[0], &p);
        const int id1 = nextTouch_++, id2 = nextTouch_++;
        // Two fingers land together and lift one after the other.
        screen.TouchesBegan({{id1, {p.x - 20, p.y}}, {id2, {p.x + 20, p.y}}});
        loop.RunFor(50);
        screen.TouchEnded(id1, {p.x - 20, p.y});
        screen.TouchEnded(id2, {p.x + 20, p.y});
        loop.RunOnce();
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
    } else if (v == "wait") {
        Ms(a[0], &ms);
        loop.RunFor(ms);
    } else if (v == "wait-idle") {
        WaitIdle();
    } else if (v == "wait-engine") {
        if (starting) {
            const uint64_t end = ProcessClock::NowMs() + startMaxMs;
            while (starting()) {
                const uint64_t now = ProcessClock::NowMs();
                if (now >= end) {
                    *error = "still starting after " + std::to_string(startMaxMs / 1000) + " s";
                    return false;
                }
                loop.RunFor(std::min(kStepMs, end - now));
            }
        }
    } else if (v == "shot") {
        if (!Shot(a[0], error)) return false;
        if (onShot) onShot(a[0]);
    } else if (v == "quit") {
        Application::Shared().Terminate();
        quit_ = true;
    }
    return true;
}

bool ScriptRunner::Shot(const std::string& name, std::string* error) {
    if (dir_.empty()) return true;
    int w = 0, h = 0;
    const std::vector<uint8_t> px = host_.Snapshot(&w, &h);
    const std::string base = dir_ + (dir_.back() == '/' ? "" : "/") + name;
    std::string why;
    if (!WritePng(base + ".png", w, h, px, &why)) {
        *error = why;
        return false;
    }
    shots_.push_back(base + ".png");
    if (dump_) {
        FILE* f = std::fopen((base + ".json").c_str(), "wb");
        const std::string json = DumpJson();
        if (!f || std::fwrite(json.data(), 1, json.size(), f) != json.size()) {
            if (f) std::fclose(f);
            *error = base + ".json: cannot write";
            return false;
        }
        if (std::fclose(f) != 0) {
            *error = base + ".json: cannot write";
            return false;
        }
    }
    return true;
}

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
        DumpView(w, o, true);
        o << "}";
    }
    o << "]}\n";
    return o.str();
}

}  // namespace tamor_platform
