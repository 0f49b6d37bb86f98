#pragma once
// A trip planned on generated offline data through the route-plan interface
// in net mode 1 (so map matching has a route database to ask), and GPS fixes
// placed in metres from a position (MoveBy, the route builder's pen).
// Header-only.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devkit/routemodel/RouteBuilder.h"
#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/util/NaviLog.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_test {

// A GPS fix now (engine tick) at pos.
inline navi::_Location_Result_t FixAt(navi::_NE_Pos_t pos, float speed, float angle, int source = 2) {
    navi::_Location_Result_t f;
    std::memset(&f, 0, sizeof f);
    f.hasResult = 1;
    f.fixed = 1;
    f.item.year = 2024;
    f.item.month = 5;
    f.item.day = 17;
    f.item.tick = NGetTickCount();
    f.item.x = pos.x;
    f.item.y = pos.y;
    f.item.speed = speed;
    f.item.angle = angle;
    f.item.source = source;
    f.fixWeight = 1.0;
    return f;
}

// A trip planned on the generated "tiny" region with the route-plan
// interface in net mode 1, through the via points given.
class OfflineTrip {
public:
    bool Plan(double fromX, double fromY, double toX, double toY, const std::vector<navi::_NE_Pos_t>& vias = {}) {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        if (!tamor_datagen::GenerateRegion("tiny", 1, &model_)) return false;
        std::string err;
        if (!tamor_datagen::WriteRouteData(model_, dir_.path(), tamor_datagen::RouteDataOptions(), nullptr, &err))
            return false;
        std::vector<unsigned short> root = navi::RPUtf8ToUtf16(dir_.path());
        for (std::size_t i = 0; i < root.size() && i < 255; ++i) cfg_.dataRoot[i] = root[i];
        std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        std::memcpy(cfg_.fileNames, names.data(), sizeof(cfg_.fileNames));
        cfg_.netMode = 1;
        plan_.reset(new navi::CRoutePlanIF());
        if (plan_->Init(&cfg_) != 1) return false;
        plan_->SetCalcMode(1);
        plan_->SetStartPos(Node(fromX, fromY));
        navi::CRouteNodeArray dests;
        for (const navi::_NE_Pos_t& v : vias) {
            navi::_NE_RouteNode_t via = Node(v.x, v.y);
            dests.Add(via);
        }
        navi::_NE_RouteNode_t dest = Node(toX, toY);
        dests.Add(dest);
        plan_->SetDests(dests);
        navi::_RP_RouteResult_t results[5];
        uint32_t count = 5;
        const navi::_NE_CalcRouteTime_t time{1, 9, 0};
        if (plan_->CalcRoute(1, time, results, count, 0) != 1 || count < 1) return false;
        return plan_->GetRoute(1, &route_) == 1 && route_ && route_->IsValid();
    }

    navi::CRoutePlanIF* Interface() { return plan_.get(); }
    navi::CRoute* Route() { return route_; }
    const tamor_datagen::RegionModel& Model() const { return model_; }
    // The route data folder.
    const std::string& Dir() const { return dir_.path(); }
    // The route's shape in driving order, repeated points once.
    std::vector<navi::_NE_Pos_t> Line() const {
        std::vector<navi::_NE_Pos_t> out;
        navi::_RP_ShapeIdx_t idx{0, 0, 0, 0, 0};
        do {
            navi::_NE_Pos_t p{};
            if (!route_ || route_->GetShapePointByIdx(idx, p) != 1) break;
            if (out.empty() || out.back().x != p.x || out.back().y != p.y) out.push_back(p);
        } while (route_->GetNextShapeIdx(idx) == 1);
        return out;
    }

private:
    static navi::_NE_RouteNode_t Node(double x, double y) {
        navi::_NE_RouteNode_t n;
        std::memset(&n, 0, sizeof(n));
        n.type = 1;
        n.wayPos.pos = navi::_NE_Pos_t{x, y};
        return n;
    }

    TempDir dir_;
    tamor_datagen::RegionModel model_;
    navi::CRPConfig cfg_;
    std::unique_ptr<navi::CRoutePlanIF> plan_;
    navi::CRoute* route_ = nullptr;
};

}  // namespace tamor_test
