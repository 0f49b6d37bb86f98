// The script's "random" command: quick input at random, as a hurried or
// careless user gives it, with a check every so often that the way back to
// the first page is open.
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/ProgressView.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

namespace {

// Actions between two checks of the way back.
constexpr int kCheckEvery = 100;
// Back keys (or alert answers) a check may take before the way counts as
// shut, and the program's time each is given.
constexpr int kCheckSteps = 20;
constexpr uint64_t kCheckStepMs = 300;

// A place name 300 characters long (30 times ten), more than any field
// or record holds.
std::string LongText() {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "北京市海淀区0123";
    return s;
}

// Texts typed into a field: place names, categories and stray keys, and
// what a careless or hostile user types besides: emoji (a joined family,
// a flag, one after a name), a long text, printf formats, right-to-left
// text (Arabic, Hebrew, an override mark), combining marks stacked on a
// letter and on a Han character, and characters beyond the 16-bit plane.
const std::vector<std::string>& Words() {
    static const std::vector<std::string> words = {"酒店",
                                                   "加油站",
                                                   "北京",
                                                   "平泰",
                                                   "驿家西玉店",
                                                   "a",
                                                   "123",
                                                   "银行",
                                                   "😀🚗",
                                                   "加油站⛽",
                                                   "👨‍👩‍👧",
                                                   "🇨🇳",
                                                   LongText(),
                                                   "%s%n%x",
                                                   "%s %n %x %d %%",
                                                   "%99999999s",
                                                   "مرحبا بالعالم",
                                                   "שלום",
                                                   "\u202Eabc\u202C",
                                                   "e\u0301\u0301\u0301\u0301",
                                                   "Z\u0337\u031b\u0353a\u0334l\u0336",
                                                   "酒\u0300\u0489店",
                                                   "𠀀𠮷",
                                                   "𝐀𝐁𝐂",
                                                   "𝄞北京"};
    return words;
}

// Controls and table cells that are shown and that take touches all the
// way down from their window.
void CollectTouchable(View* v, std::vector<View*>* out) {
    if (v->hidden() || v->alpha() < 0.01f || !v->userInteractionEnabled()) return;
    if (v->IsKindOf("Control") || v->IsKindOf("TableViewCell")) out->push_back(v);
    for (auto& s : v->subviews()) CollectTouchable(s.get(), out);
}

const View* ShownOverlay(const View* v) {
    if (v->hidden() || v->alpha() < 0.01f) return nullptr;
    if (v->IsKindOf("ProgressOverlay")) return v;
    for (auto& s : v->subviews())
        if (const View* found = ShownOverlay(s.get())) return found;
    return nullptr;
}

// The progress overlay on screen, if any.
const View* ShownOverlay() {
    for (Window* w : Screen::Main().Windows())
        if (!w->hidden())
            if (const View* found = ShownOverlay(w)) return found;
    return nullptr;
}

bool OverlayShown() { return ShownOverlay() != nullptr; }

// The navigation stack of the first window that has one.
NavigationController* RootStack() {
    for (Window* w : Screen::Main().Windows())
        if (auto* nav = dynamic_cast<NavigationController*>(w->rootViewController().get())) return nav;
    return nullptr;
}

std::string TopName() {
    NavigationController* nav = RootStack();
    return nav && nav->top() ? nav->top()->ClassName() : "";
}

std::string SheetButtons() {
    std::string text;
    for (const std::string& b : ActionSheet::Current()->buttons) text += (text.empty() ? "" : " / ") + b;
    return text;
}

bool SheetShown() {
    const ActionSheet* sheet = ActionSheet::Current();
    return sheet && sheet->visible();
}

// The first page alone, nothing over it.
bool AtFirstPage() {
    NavigationController* nav = RootStack();
    const AlertView* alert = AlertView::Current();
    return nav && nav->stack().size() == 1 && !NavigationController::SlideRunning() && !(alert && alert->visible()) &&
           !OverlayShown() && !SheetShown();
}

}  // namespace

bool ScriptRunner::Random(uint32_t seed, int count, bool all, std::string* error) {
    Screen& screen = Screen::Main();
    RunLoop& loop = RunLoop::Main();
    std::mt19937 rng(seed);
    auto below = [&](uint32_t n) { return n ? static_cast<int>(rng() % n) : 0; };
    auto anywhere = [&] {
        const Size up = screen.UprightSize();  // the screen may have turned
        return Point{static_cast<double>(below(static_cast<uint32_t>(up.width))),
                     static_cast<double>(below(static_cast<uint32_t>(up.height)))};
    };
    // Mostly something a finger can press, sometimes anywhere.
    auto target = [&] {
        screen.LayoutAll();
        std::vector<View*> touchable;
        auto wins = screen.Windows();
        // The top window takes the touches when it is an alert's.
        for (auto it = wins.rbegin(); it != wins.rend(); ++it) {
            if ((*it)->hidden()) continue;
            CollectTouchable(*it, &touchable);
            if ((*it)->level >= kWindowLevelAlert && !touchable.empty()) break;
        }
        std::vector<Point> inside;
        const Size up = screen.UprightSize();
        for (View* v : touchable) {
            const Point c = screen.ScreenToUpright(v->ConvertTo(v->bounds().center(), nullptr));
            if (c.x >= 0 && c.y >= 0 && c.x < up.width && c.y < up.height) inside.push_back(c);
        }
        return inside.empty() || below(5) == 0 ? anywhere() : inside[static_cast<size_t>(below(inside.size()))];
    };

    std::set<std::string> pages;
    int checks = 0, shut = 0;
    std::string firstShut;
    auto check = [&](int done) {
        ++checks;
        for (int i = 0; i < kCheckSteps && !AtFirstPage(); ++i) {
            // An alert is answered with its last button (the one that goes
            // on: "确定" to a question), anything else is left by the back key.
            if (AlertView* alert = AlertView::Current(); alert && alert->visible() && !alert->buttons.empty())
                alert->Dismiss(static_cast<int>(alert->buttons.size()) - 1, false);
            else
                screen.Key("Escape");
            loop.RunFor(kCheckStepMs);
        }
        if (!AtFirstPage()) {
            ++shut;
            if (firstShut.empty())
                firstShut =
                    "after action " + std::to_string(done) + " the page on top is " + TopName() +
                    (OverlayShown() ? " under the progress overlay \"" + ShownOverlay()->VisibleText() + "\"" : "") +
                    (SheetShown() ? " under a sheet of " + SheetButtons() : "");
        }
        // The counts so far, so that a run that dies still tells how far it got.
        std::ostringstream o;
        o << "{\"random\":{\"seed\":" << seed << ",\"actions\":" << done << ",\"checks\":" << checks
          << ",\"stuck\":" << shut;
        if (done == count) {
            o << ",\"pages\":[";
            bool first = true;
            for (const std::string& p : pages) {
                if (p.empty()) continue;
                o << (first ? "" : ",") << "\"" << p << "\"";
                first = false;
            }
            o << "]";
        }
        o << "}}\n";
        std::fputs(o.str().c_str(), stdout);
        std::fflush(stdout);
    };

    for (int done = 1; done <= count && !Stopped(); ++done) {
        // With all, one action in five is a turn of the screen, a gesture
        // of two fingers or a trip to the background; without, the draws
        // for a seed stay what they were.
        const int other = all && below(5) == 0 ? below(100) : -1;
        const int roll = other < 0 ? below(100) : 100;
        if (other >= 0 && other < 25) {
            const int turns[] = {kPortrait, kLandscapeRight, kLandscapeLeft, kPortraitUpsideDown};
            Application::Shared().SetOrientation(turns[below(4)], true);
        } else if (other >= 25 && other < 55) {
            const Point p = target();
            SwipeTwo(p, {below(241) - 120.0, below(241) - 120.0}, 100 + static_cast<uint64_t>(below(400)));
        } else if (other >= 55 && other < 70) {
            const Point p = target();
            const double d1 = 20 + below(100), d2 = 20 + below(200);
            Pinch(p, d1, d2, 100 + static_cast<uint64_t>(below(400)));
        } else if (other >= 70 && other < 90) {
            TapTwo(target());
        } else if (other >= 90) {
            Application::Shared().EnterBackground();
            loop.RunFor(static_cast<uint64_t>(below(2000)));
            Application::Shared().EnterForeground();
        } else if (roll < 50) {
            Tap(target(), 1);
        } else if (roll < 57) {
            Tap(target(), 2);
        } else if (roll < 67) {
            const Point a = anywhere(), b = anywhere();
            Gesture({{a, b}}, 50 + static_cast<uint64_t>(below(400)));
        } else if (roll < 71) {
            const Point p = target();
            const int id = nextTouch_++;
            screen.TouchBegan(id, p);
            loop.RunFor(500 + static_cast<uint64_t>(below(1000)));
            screen.TouchEnded(id, p);
        } else if (roll < 80) {
            screen.Key("Escape");
        } else if (roll < 87) {
            screen.Text(Words()[static_cast<size_t>(below(static_cast<uint32_t>(Words().size())))]);
        } else if (roll < 92) {
            screen.Key(below(2) ? "Return" : "Backspace");
        } else if (roll < 95) {
            const Point a = anywhere();
            Gesture({{a, a}}, 30);
        } else {
            loop.RunFor(300 + static_cast<uint64_t>(below(2000)));
        }
        // Mostly hurried: the next action often comes while pages still
        // slide and overlays still fade.
        loop.RunFor(static_cast<uint64_t>(below(4) ? below(150) : below(800)));
        pages.insert(TopName());
        if (done % kCheckEvery == 0 || done == count) check(done);
    }

    if (shut == 0) return true;
    *error = std::to_string(shut) + " of " + std::to_string(checks) + " checks found no way back to the first page (" +
             firstShut + ")";
    return false;
}

}  // namespace tamor_platform
