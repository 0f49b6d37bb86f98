// The guidance page's panels at work: one map frame's refresh (the scale
// view named, as after every drawn frame) and one manoeuvre update (the
// engine's simple guide tip through the page's dispatch and the model into
// the store, then the turn panels redrawn), each with every panel of the
// page listening, against the same notification posted with no panel
// there. Measured in the same run; prints the times and the ratios.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/guide/QNaviModel.h"
#include "app/guide/QNaviViewControllerDelegate.h"
#include "app/navigation/QNaviCompassAdapterView.h"
#include "app/navigation/QNaviMapButtonView.h"
#include "app/navigation/QNaviMapScaleView.h"
#include "app/navigation/QNaviTurnPanels.h"
#include "app/navigation/QNaviZoomInOutView.h"
#include "bench/BenchRatios.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

using tamor_platform::PlistValue;

tamor_test::ScriptedNaviLogic& Engine() {
    static tamor_test::ScriptedNaviLogic* logic = [] {
        if (!tamor_platform::Application::Shared().active()) tamor_platform::Application::Shared().Launch();
        return new tamor_test::ScriptedNaviLogic;
    }();
    return *logic;
}

// The page's panels, listening while they live.
struct Panels {
    std::vector<std::shared_ptr<qnavi::QNaviBaseView>> all;
    Panels() {
        using tamor_platform::View;
        all = {View::Make<QNaviMapScaleView>(kHostGuidance),
               View::Make<QNaviZoomInOutView>(kHostGuidance),
               View::Make<QNaviTurnAroundIconView>(),
               View::Make<QNaviNextRoadNameView>(),
               View::Make<QNaviRemainDistTimeView>(),
               View::Make<QNaviRoadConditionView>(kHostGuidance),
               View::Make<QNaviNetworkView>(kHostGuidance),
               View::Make<QNaviBottomView>(),
               View::Make<QNaviITSControlView>(),
               View::Make<QNaviCarButtonView>(),
               View::Make<QNaviSpeedControlView>(),
               View::Make<QNaviCompassAdapterView>(kHostGuidance)};
    }
};

// A manoeuvre update 100 to 499 m before the turn (the label changes).
void QueueTip(tamor_test::ScriptedNaviLogic& l, int i) {
    navi::_NE_SimpleMap_MessageContent_t r{};
    r.action = 2;
    r.remainingDist = 500;
    r.refValue = 100 + i % 400;
    tamor_test::PutUnits(r.picture, 32, i % 2 ? "turn_left.png" : "turn_right.png");
    tamor_test::PutUnits(r.text, 32, "建设路");
    l.simpleMaps.push_back(r);
}

void BM_Baseline_FramePost(benchmark::State& state) {
    Engine();
    const PlistValue names(std::string("QNaviMapScaleView"));
    for (auto _ : state)
        tamor_platform::NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews, &names);
}
BENCHMARK(BM_Baseline_FramePost)->Unit(benchmark::kMicrosecond);

void BM_FrameRefresh(benchmark::State& state) {
    Engine();
    Panels panels;
    QNaviViewControllerDelegate delegate;
    for (auto _ : state) delegate.runDraw();
}
BENCHMARK(BM_FrameRefresh)->Unit(benchmark::kMicrosecond);

void BM_Baseline_TipPost(benchmark::State& state) {
    Engine();
    const PlistValue names(PlistValue::Array{
        std::string("QNaviTurnAroundIconView"), std::string("QNaviNextRoadNameView"),
        std::string("QNaviRemainDistTimeView"), std::string("QNaviHeadUpDisplayView"), std::string("QNaviARView")});
    for (auto _ : state)
        tamor_platform::NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews, &names);
}
BENCHMARK(BM_Baseline_TipPost)->Unit(benchmark::kMicrosecond);

void BM_ManoeuvreMessage(benchmark::State& state) {
    tamor_test::ScriptedNaviLogic& l = Engine();
    Panels panels;
    QNaviViewControllerDelegate delegate;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QueueTip(l, i++);
        state.ResumeTiming();
        delegate.onMsgProc(4100, 0, 0);
    }
    l.ClearLog();
}
BENCHMARK(BM_ManoeuvreMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(
        argc, argv, {{"BM_FrameRefresh", "BM_Baseline_FramePost"}, {"BM_ManoeuvreMessage", "BM_Baseline_TipPost"}});
}
