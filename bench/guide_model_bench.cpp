// The guidance page's handling of a whole simulated route: every engine
// message of the route demo over a generated region (recorded once, with
// the panel records the guidance handed out for it) goes through the page's
// dispatch into the guidance model, which writes the guidance store and
// posts the panel refreshes to 21 observers (the guidance page's panels,
// each checking whether it is named). The baseline, measured in the same
// run, posts the same refresh notifications with no observer. Prints the
// messages per second and the ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/base/QNaviBaseView.h"
#include "app/guide/QNaviModel.h"
#include "app/guide/QNaviViewControllerDelegate.h"
#include "app/mapview/QMapView.h"
#include "bench/BenchRatios.h"
#include "devkit/guide/SteppedGuidance.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"

namespace {

using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

// The panels of the guidance page, by class name.
const char* const kPanels[21] = {"QNaviTurnAroundIconView", "QNaviNextRoadNameView",  "QNaviRemainDistTimeView",
                                 "QNaviExtendTipsView",     "QNaviRoadConditionView", "QNaviSpeedControlView",
                                 "QNaviCarButtonView",      "QNaviHUDButtonView",     "QNaviMapScaleView",
                                 "QNaviBottomView",         "QNaviITSControlView",    "QNaviCompassAdapterView",
                                 "QNaviNetworkView",        "QNaviZoomInOutView",     "QNaviExpandRoadView",
                                 "QNaviNoticeTipsView",     "QNaviMBNoticeTipsView",  "QNaviSummaryView",
                                 "QNaviMenuView",           "QNaviHeadUpDisplayView", "QNaviARView"};

// What one run of the demo leaves behind: the messages in the order they arrived, and beside them
// one queue per kind of panel record, in that same order. A non-empty error means the recording
// stopped early, so BM_GuideModel checks it before using the rest.
struct Recording {
    std::vector<_tamor_vi::_MsgParam_t> messages;
    std::deque<navi::_NE_SimpleMap_MessageContent_t> simpleMaps;
    std::deque<navi::_NE_RasterExpandMap_MessageContent_t> expandMaps, directBoards;
    std::deque<navi::_NE_AssistantMap_MessageContent_t> assistantMaps;
    std::string error;
};

// The route demo from one corner of the tiny region to the other, stepped
// on the manual clock; the panel records are taken as the page takes them.
const Recording& Route() {
    // Initialised by the lambda on the first call and kept for the process, so generating the
    // region and driving the demo happen once, outside the timed loops. A failed attempt is kept
    // too, with its error, and is not retried.
    static const Recording rec = [] {
        Recording r;
        const std::string dir = std::string(TAMOR_BENCH_DATA_DIR) + "/guide_model/";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        // This one file stands for the whole data set: when it exists, generation is skipped and
        // the folder of an earlier run is reused. After a change to the generator or to the
        // options below, the folder has to be deleted for the change to show.
        if (!std::filesystem::exists(dir + "0/0.rp")) {
            tamor_datagen::RegionModel model;
            tamor_datagen::GenerateRegion("tiny", 1, &model);
            tamor_datagen::RouteDataOptions opt;
            opt.logicNames = true;
            tamor_datagen::RouteDataReport report;
            if (!tamor_datagen::WriteRouteData(model, dir, opt, &report, &r.error)) return r;
        }
        // Runs for each message during the demo. The message is stored first; its panel record is
        // then fetched through the handle while the message is being handled. A getter that
        // returns non-zero adds nothing, so a queue may be shorter than the number of its
        // messages.
        tamor_devkit::SteppedGuidance g([&r](void* h, const _tamor_vi::_MsgParam_t& m) {
            r.messages.push_back(m);
            switch (m.msgId) {
                case 4100:
                case 4112:
                case 4113: {
                    navi::_NE_SimpleMap_MessageContent_t x{};
                    if (navi::NL_Guidance_GetSimpleMapInfo(h, &x) == 0) r.simpleMaps.push_back(x);
                    break;
                }
                case 4101:
                case 4102:
                case 4103: {
                    navi::_NE_RasterExpandMap_MessageContent_t x{};
                    if (navi::NL_Guidance_GetRasterExpandMapInfo(h, &x) == 0) r.expandMaps.push_back(x);
                    break;
                }
                case 4109:
                case 4110:
                case 4111: {
                    navi::_NE_DirectBoard_MessageContent_t x{};
                    if (navi::NL_Guidance_GetDirectBoardInfo(h, &x) == 0) r.directBoards.push_back(x);
                    break;
                }
                case 4104:
                case 4105:
                case 4106: {
                    navi::_NE_AssistantMap_MessageContent_t x{};
                    if (navi::NL_Guidance_GetAssistantMapInfo(h, &x) == 0) r.assistantMaps.push_back(x);
                    break;
                }
                default:
                    break;
            }
        });
        if (!g.Create(dir, {}, &r.error)) return r;
        const navi::_NE_Pos_t from{115.001, 39.001}, to{115.03, 39.03};
        if (!g.PlanAndSelect(from, nullptr, to, 1, navi::_NE_CalcRouteTime_t{}, &r.error)) return r;
        if (!g.StartDemo(&r.error)) return r;
        // The body is empty because Step does the work in the condition. The loop ends when Step
        // returns false, or after an hour of simulated time: with a period of 1000 ms that is 3600
        // steps at most. Reaching the limit is not treated as an error.
        for (long ms = 0; ms < 3600000 && g.Step(); ms += g.PeriodMs()) {
        }
        return r;
    }();
    return rec;
}

// The guidance page on top of the application's stack, over a scripted
// engine that hands out the recorded panel records.
struct Page {
    Page() {
        // The benchmark library may call BM_GuideModel several times while it settles the
        // iteration count, and each call builds a Page, so the application is launched only when
        // it isn't active yet.
        if (!tamor_platform::Application::Shared().active()) tamor_platform::Application::Shared().Launch();
        QMapView::getInstance()->SetFrame(tamor_platform::Rect(0, 0, 320, 480));
        window->MakeKeyAndVisible();
        auto nav = qnavi::QBaseNavigationController::GetInstance();
        nav->initWithRootViewController(std::make_shared<Named>("QHomeViewController"));
        window->SetRootViewController(nav);
        // Pushed without animation on top of the home controller, which makes this the top of the
        // stack before the first message is dispatched.
        nav->Push(std::make_shared<Named>("QNaviViewController"), false);
        logic.hasCarPos = true;
        logic.carPos = {115.01, 39.01};
        logic.roadName = "长安街";
        logic.remain = {1, 1500, 180};
    }
    // Undoes the shared state the constructor and the passes set up, so that the next Page starts
    // afresh. The members are destroyed only after this body, so the window and the scripted
    // engine still exist while the model is released.
    ~Page() {
        QNaviModel::releaseInstance();
        qnavi::QBaseNavigationController::GetInstance()->initWithRootViewController(nullptr);
        window->SetRootViewController(nullptr);
    }
    // Copies the queues, so the shared recording stays whole for the next pass whatever happens to
    // the engine's own.
    void Refill(const Recording& r) {
        logic.simpleMaps = r.simpleMaps;
        logic.expandMaps = r.expandMaps;
        logic.directBoards = r.directBoards;
        logic.assistantMaps = r.assistantMaps;
    }
    // A bare controller that is known only by its class name. ClassName returns a pointer into
    // name, which is valid as long as the controller lives and name is left unchanged.
    struct Named : tamor_platform::ViewController {
        explicit Named(std::string n) : name(std::move(n)) {}
        const char* ClassName() const override { return name.c_str(); }
        std::string name;
    };
    std::shared_ptr<tamor_platform::Window> window =
        std::make_shared<tamor_platform::Window>(tamor_platform::Screen::Main().Bounds());
    tamor_test::ScriptedNaviLogic logic;
};

std::vector<PlistValue> g_posted;  // the refresh objects of one pass (null: every panel)
// Parallel to g_posted: entry i tells whether that post carried a null object. g_posted holds an
// empty PlistValue in such a place, so the baseline needs this flag to post null again instead of
// the placeholder's address.
std::vector<bool> g_postedNull;

// Makes one untimed pass to collect the refreshes for the baseline, then times passes over the
// same messages with just the 21 panel observers attached.
void BM_GuideModel(benchmark::State& state) {
    const Recording& r = Route();
    if (!r.error.empty() || r.messages.empty())
        return state.SkipWithError(r.error.empty() ? "no messages" : r.error.c_str());
    Page page;
    QNaviViewControllerDelegate delegate;
    long named = 0;
    int panels[21];
    for (int i = 0; i < 21; ++i) {
        panels[i] = i;
        NotificationCenter::Default().AddObserver(
            &page, qnavi::kNotificationQNaviUpdateSubviews, nullptr,
            [&named, i](const tamor_platform::Notification& n) {
                if (QNaviModel::orignalMessage(static_cast<const PlistValue*>(n.object), kPanels[i])) ++named;
            });
    }
    // One pass recorded for the baseline.
    g_posted.clear();
    // Emptied together with g_posted on every call, so that both describe a single pass even when
    // the library runs this function repeatedly.
    g_postedNull.clear();
    // Registered under an owner of its own, &g_posted, so it can be removed without touching the
    // panels' observers. The object is copied because the baseline posts it long after this pass
    // has ended.
    const auto token = NotificationCenter::Default().AddObserver(
        &g_posted, qnavi::kNotificationQNaviUpdateSubviews, nullptr, [](const tamor_platform::Notification& n) {
            g_postedNull.push_back(n.object == nullptr);
            g_posted.push_back(n.object ? *static_cast<const PlistValue*>(n.object) : PlistValue());
        });
    (void)token;
    // The same preparation as before each timed pass: the model is reset and the engine's queues
    // are full, so the recorded refreshes match what a timed pass starts from.
    QNaviModel::getInstance()->reset(1);
    page.Refill(r);
    for (const auto& m : r.messages)
        delegate.onMsgProc(static_cast<int>(m.msgId), static_cast<int>(m.param1), m.param2);
    // Has to happen before the timed loop; otherwise the copying would be measured and g_posted
    // would grow with each iteration.
    NotificationCenter::Default().RemoveObserversOf(&g_posted);

    for (auto _ : state) {
        // Resetting the model and copying the queues are kept out of the measured time, which
        // leaves the dispatch, the store and the refreshes.
        state.PauseTiming();
        QNaviModel::getInstance()->reset(1);
        page.Refill(r);
        state.ResumeTiming();
        for (const auto& m : r.messages)
            delegate.onMsgProc(static_cast<int>(m.msgId), static_cast<int>(m.param1), m.param2);
    }
    (void)panels;
    // Removes the 21 panel observers by their common owner. They hold a reference to the local
    // named, and left in place they would add up over repeated calls and also be called by the
    // baseline's posts.
    NotificationCenter::Default().RemoveObserversOf(&page);
    // Gives the main run loop one turn while the page and the delegate still exist.
    tamor_platform::RunLoop::Main().RunOnce();
    state.counters["messages"] = static_cast<double>(r.messages.size());
    // The refreshes of the one recorded pass, not a sum over the iterations.
    state.counters["refreshes"] = static_cast<double>(g_posted.size());
    // kIsRate divides by the measured time: 2,000 messages over 50 iterations in 0.5 s would show
    // as 200,000 per second.
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(r.messages.size()) * state.iterations(), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(named);
}
// Registered ahead of the baseline, which needs the posts this benchmark collects.
BENCHMARK(BM_GuideModel)->Unit(benchmark::kMicrosecond);

// Posts the recorded refreshes again in their order, after BM_GuideModel has removed its
// observers, so what remains is the cost of posting alone.
void BM_Baseline_PostOnly(benchmark::State& state) {
    // Happens, for example, when a filter on the command line selects the baseline alone.
    if (g_posted.empty()) return state.SkipWithError("the model's pass did not run");
    const size_t messages = Route().messages.size();
    for (auto _ : state)
        for (size_t i = 0; i < g_posted.size(); ++i)
            NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews,
                                               g_postedNull[i] ? nullptr : &g_posted[i]);
    // Counts the route's messages rather than the posts, so the figure can be set against the one
    // of BM_GuideModel.
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(messages) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Baseline_PostOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The guidance store goes to a folder of its own.
    const std::string library = std::string(TAMOR_BENCH_DATA_DIR) + "/guide_model/Library";
    // Set before any benchmark runs, as the model is first used inside them. The last argument
    // replaces a value inherited from the environment.
    setenv("TAMOR_LIBRARY", library.c_str(), 1);
    // One iteration of either benchmark covers the whole recorded route, which is why the times
    // are labelled per route.
    return tamor_bench::RunWithRatios(argc, argv, {{"BM_GuideModel", "BM_Baseline_PostOnly"}}, "time per route (us)");
}
