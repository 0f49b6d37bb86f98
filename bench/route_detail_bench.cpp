// The route result page's costs on a 500-step route: the snapshot of the
// held route (QRouteDetailModel::currentModel: the engine's turn list
// read and converted, the nodes and the preference) and the list's row
// heights (a step view built for every row that is first, last or names a
// road of more than six characters; the heights kept for the route, as
// the table measures again at every change of the banner's height),
// against the baseline of copying the engine's array of 500 turn records. Measured in the same run; prints the
// absolute times and the ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/routedetail/QMapDetailViewController.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "bench/BenchRatios.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

constexpr int kSteps = 500;

// The scripted engine holding a route of 500 steps (one in five on a road
// with a long name) and a plan of two nodes; made once per run.
tamor_test::ScriptedNaviLogic& Engine() {
    static tamor_test::ScriptedNaviLogic* logic = [] {
        auto* l = new tamor_test::ScriptedNaviLogic;
        std::vector<navi::_NE_RouteInfoItem_t> steps(kSteps);
        for (int i = 0; i < kSteps; ++i) {
            navi::_NE_RouteInfoItem_t& s = steps[static_cast<size_t>(i)];
            std::memset(&s, 0, sizeof s);
            s.kind = 1 + i % 8;
            tamor_test::PutUnits(s.roadName, 32, i % 5 == 0 ? "城市快速路东段辅路" + std::to_string(i) : "中山路");
            s.length = 100 + i;
            s.duration = 10 + i / 10;
            s.pos = {115.0 + i * 1e-4, 39.0 + (i % 7) * 1e-4};
        }
        l->calcMode = 1;
        l->routes[1] = steps;
        QNaviRoutePlanManager* plan = QNaviRoutePlanManager::getInstance();
        for (int n = 0; n < 2; ++n) {
            auto node = std::make_shared<QNaviRoutePlanNode>();
            node->title = n == 0 ? "西站" : "东湖公园";
            node->pos = std::make_shared<QNaviPoint>(115.0 + n, 39.0);
            plan->setNode(node, n);
        }
        return l;
    }();
    return *logic;
}

void BM_Baseline_CopyItems(benchmark::State& state) {
    const std::vector<navi::_NE_RouteInfoItem_t>& engine = Engine().routes[1];
    for (auto _ : state) {
        std::vector<navi::_NE_RouteInfoItem_t> copy(engine.size());
        std::memcpy(copy.data(), engine.data(), engine.size() * sizeof(navi::_NE_RouteInfoItem_t));
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_Baseline_CopyItems)->Unit(benchmark::kMillisecond);

void BM_CurrentModel(benchmark::State& state) {
    Engine();
    for (auto _ : state) {
        auto model = QRouteDetailModel::currentModel();
        if (!model->routeDetailInfo || model->routeDetailInfo->routeItemList->size() != kSteps)
            state.SkipWithError("no route");
        benchmark::DoNotOptimize(model.get());
    }
}
BENCHMARK(BM_CurrentModel)->Unit(benchmark::kMillisecond);

// The heights of every row of a route just loaded, as the table measures
// them after a reload (the snapshot taken again first, 1/2000 of it).
void BM_RowHeights(benchmark::State& state) {
    Engine();
    QMapDetailViewController page;
    for (auto _ : state) {
        page.reloadData();
        if (page.routeCount() != kSteps) state.SkipWithError("no route");
        double total = 0;
        for (int row = 0; row < page.routeCount(); ++row) total += page.cellHeightForIndex(row);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_RowHeights)->Unit(benchmark::kMillisecond);

// Measured again, as after every change of the banner's height.
void BM_RowHeightsAgain(benchmark::State& state) {
    Engine();
    QMapDetailViewController page;
    page.reloadData();
    for (int row = 0; row < page.routeCount(); ++row) page.cellHeightForIndex(row);
    for (auto _ : state) {
        double total = 0;
        for (int row = 0; row < page.routeCount(); ++row) total += page.cellHeightForIndex(row);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_RowHeightsAgain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(argc, argv,
                                      {{"BM_CurrentModel", "BM_Baseline_CopyItems"},
                                       {"BM_RowHeights", "BM_Baseline_CopyItems"},
                                       {"BM_RowHeightsAgain", "BM_Baseline_CopyItems"}});
}
