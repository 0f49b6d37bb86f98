#pragma once
// The planned trip across the generated city that the position benchmarks
// drive (map matching, the engine's position cycle), its fixes, and the
// baseline they are measured against: the nearest-link projection of a
// fix over the route links near it (what any matcher must at least do).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/util/NaviGeo.h"
#include "tools/datagen/DriveModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_bench {

using namespace navi;

struct Trip {
    std::string dir;  // the route data
    _NE_Pos_t from{0, 0}, to{0, 0};
    CRPConfig config;
    CRoutePlanIF plan;
    CRoute* route = nullptr;
    std::vector<tamor_datagen::GeoPt> line;
    bool ok = false;
};

// The city of the route search benchmark (same folder, same seed), and a
// trip across it from near one corner to near the other.
inline Trip& GetTrip() {
    static Trip t;
    static bool tried = false;
    if (tried) return t;
    tried = true;
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::RegionModel model;
    if (!tamor_datagen::GenerateRegion("city", 7, &model)) return t;
    const std::string dir = std::string(TAMOR_BENCH_DATA_DIR) + "/city";
    std::string why;
    if (!tamor_datagen::RouteDataStampCurrent(model, dir, tamor_datagen::RouteDataOptions(), &why) &&
        !tamor_datagen::WriteRouteData(model, dir, tamor_datagen::RouteDataOptions(), nullptr, &why)) {
        std::fprintf(stderr, "route data for city: %s\n", why.c_str());
        return t;
    }
    std::vector<unsigned short> root = RPUtf8ToUtf16(dir);
    for (std::size_t i = 0; i < root.size() && i < 255; ++i) t.config.dataRoot[i] = root[i];
    std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
    std::memcpy(t.config.fileNames, names.data(), sizeof t.config.fileNames);
    t.config.netMode = 1;
    if (t.plan.Init(&t.config) != 1) return t;
    // Corners of the network's bounding box, a fifth of the way in.
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const tamor_datagen::ModelNode& n : model.nodes) {
        x0 = std::min(x0, n.pos.x);
        x1 = std::max(x1, n.pos.x);
        y0 = std::min(y0, n.pos.y);
        y1 = std::max(y1, n.pos.y);
    }
    auto node = [](double x, double y) {
        _NE_RouteNode_t n;
        std::memset(&n, 0, sizeof n);
        n.type = 1;
        n.wayPos.pos = _NE_Pos_t{x / 1e5, y / 1e5};
        return n;
    };
    t.dir = dir;
    t.plan.SetCalcMode(1);
    const _NE_RouteNode_t start = node(x0 + (x1 - x0) * 0.2, y0 + (y1 - y0) * 0.2);
    t.from = start.wayPos.pos;
    t.plan.SetStartPos(start);
    CRouteNodeArray dests;
    _NE_RouteNode_t dest = node(x0 + (x1 - x0) * 0.8, y0 + (y1 - y0) * 0.8);
    t.to = dest.wayPos.pos;
    dests.Add(dest);
    t.plan.SetDests(dests);
    _RP_RouteResult_t results[5];
    uint32_t count = 5;
    const _NE_CalcRouteTime_t time{1, 9, 0};
    t.plan.CalcRoute(1, time, results, count, 0);
    if (t.plan.GetRoute(1, &t.route) != 1 || !t.route || !t.route->IsValid()) return t;
    _RP_ShapeIdx_t idx{0, 0, 0, 0, 0};
    do {
        _NE_Pos_t p{};
        if (t.route->GetShapePointByIdx(idx, p) != 1) break;
        if (t.line.empty() || t.line.back().lon != p.x || t.line.back().lat != p.y) t.line.push_back({p.x, p.y});
    } while (t.route->GetNextShapeIdx(idx) == 1);
    t.ok = t.line.size() >= 2;
    std::fprintf(stderr, "city trip: %.0f m, %zu shape points\n", t.route->GetLength(), t.line.size());
    return t;
}

// 60 m before the first turn of the second half of the route: driving
// straight on from there crosses the junction onto another road.
inline double RunOffPoint(const Trip& t) {
    double dist = 0;
    for (std::size_t i = 1; i + 1 < t.line.size(); ++i) {
        dist += tamor_datagen::DriveModel::Distance(t.line[i - 1], t.line[i]);
        const double in = tamor_datagen::DriveModel::Bearing(t.line[i - 1], t.line[i]);
        const double out = tamor_datagen::DriveModel::Bearing(t.line[i], t.line[i + 1]);
        const double turn = std::fabs(std::remainder(out - in, 360.0));
        if (dist > t.route->GetLength() / 2 && turn > 45) return dist - 60;
    }
    return t.route->GetLength() / 2;
}

inline std::vector<_Location_Result_t> Fixes(const Trip& t, double leaveAt) {
    tamor_datagen::DriveOptions o;
    o.leaveAt = leaveAt;
    std::vector<_Location_Result_t> out;
    for (const tamor_datagen::DriveFix& f : tamor_datagen::DriveModel(t.line, o).Fixes()) {
        _Location_Result_t r;
        std::memset(&r, 0, sizeof r);
        r.hasResult = 1;
        r.fixed = 1;
        r.fixWeight = 1.0;
        r.item.x = f.lon;
        r.item.y = f.lat;
        r.item.speed = static_cast<float>(f.speed);
        r.item.angle = static_cast<float>(f.course);
        r.item.source = 2;
        out.push_back(r);
    }
    return out;
}

// Every route link with its shape, for the baseline.
struct Link {
    std::vector<_NE_Pos_t> shape;
    _NE_Rect_t box;
};

inline std::vector<Link> RouteLinks(const CRoute& route) {
    std::vector<Link> out;
    _RP_LinkIdx_t idx{0, 0, 0, 0};
    CRPLink* link = nullptr;
    while (route.GetLinkByIdx(idx, link) == 1 && link) {
        Link l;
        _RP_ShapeIdx_t s{idx.leg, idx.step, idx.link, 0, 0};
        for (int i = 0; i < link->GetShapePointCount(); ++i) {
            s.shape = i;
            _NE_Pos_t p{};
            route.GetShapePointByIdx(s, p);
            l.shape.push_back(p);
        }
        l.box = {1e9, -1e9, -1e9, 1e9};
        for (const _NE_Pos_t& p : l.shape) {
            l.box.left = std::min(l.box.left, p.x);
            l.box.right = std::max(l.box.right, p.x);
            l.box.bottom = std::min(l.box.bottom, p.y);
            l.box.top = std::max(l.box.top, p.y);
        }
        out.push_back(l);
        if (route.GetNextLinkIdx(idx) != 1) break;
    }
    return out;
}

// The baseline: project the fix onto every route link whose box lies within
// the matcher's first search radius and keep the nearest foot.
inline double Nearest(const std::vector<Link>& links, const _NE_Pos_t& p) {
    const double r = 0.001;
    double best = 1e18;
    for (const Link& l : links) {
        if (l.box.left > p.x + r || l.box.right < p.x - r || l.box.bottom > p.y + r || l.box.top < p.y - r) continue;
        _NE_Pos_t foot{};
        double d = 0, along = 0, inSeg = 0;
        int seg = 0;
        if (NE_ProjectPosToShape(&p, l.shape.data(), static_cast<int>(l.shape.size()), &foot, &d, &seg, &along,
                                 &inSeg) >= 0 &&
            d < best)
            best = d;
    }
    return best;
}

}  // namespace tamor_bench
