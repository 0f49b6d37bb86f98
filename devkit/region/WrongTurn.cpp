#include "devkit/region/WrongTurn.h"

#include <cmath>
#include <cstdlib>

#include "devkit/region/TripPlanner.h"

namespace tamor_devkit {

namespace {

using tamor_datagen::DriveModel;
using tamor_datagen::GeoPt;

double AngleDiff(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

// The shape of a link of the model leaving the point (x, y) (1e-5 degree),
// in degrees from that point; empty when it does not leave there.
std::vector<GeoPt> Leaving(const tamor_datagen::ModelLink& l, int32_t x, int32_t y) {
    std::vector<GeoPt> out;
    if (l.shape.size() < 2) return out;
    auto at = [x, y](const tamor_datagen::Pt& p) { return std::abs(p.x - x) <= 1 && std::abs(p.y - y) <= 1; };
    if (at(l.shape.front())) {
        for (const tamor_datagen::Pt& p : l.shape) out.push_back({p.x * 1e-5, p.y * 1e-5});
    } else if (at(l.shape.back()) && !l.oneway) {
        for (auto it = l.shape.rbegin(); it != l.shape.rend(); ++it) out.push_back({it->x * 1e-5, it->y * 1e-5});
    }
    return out;
}

}  // namespace

bool FindWrongTurn(const tamor_datagen::RegionModel& model, const std::string& dataDir, const std::vector<GeoPt>& route,
                   const GeoPt& to, double minAlong, WrongTurn* out) {
    // Where the side road is left for the car's own route: 80 m down it.
    constexpr double kDownSideRoad = 80, kShortestSideRoad = 50;
    double along = 0;
    for (size_t i = 1; i + 1 < route.size(); ++i) {
        along += DriveModel::Distance(route[i - 1], route[i]);
        if (along < minAlong) continue;
        const double in = DriveModel::Bearing(route[i - 1], route[i]);
        const double onward = DriveModel::Bearing(route[i], route[i + 1]);
        if (AngleDiff(in, onward) < 60) continue;
        const int32_t x = static_cast<int32_t>(std::lround(route[i].lon * 1e5));
        const int32_t y = static_cast<int32_t>(std::lround(route[i].lat * 1e5));
        for (const tamor_datagen::ModelLink& l : model.links) {
            const std::vector<GeoPt> side = Leaving(l, x, y);
            if (side.empty()) continue;
            // Neither the route's way on nor back the way the car came.
            const double b = DriveModel::Bearing(side[0], side[1]);
            if (AngleDiff(b, onward) < 45 || AngleDiff(b, in + 180) < 45) continue;
            double d = 0;
            size_t k = 1;
            for (; k < side.size(); ++k) {
                d += DriveModel::Distance(side[k - 1], side[k]);
                if (d >= kDownSideRoad) break;
            }
            if (k >= side.size()) k = side.size() - 1;
            if (d < kShortestSideRoad) continue;
            navi::CRPConfig config;
            navi::CRoutePlanIF plan;
            navi::CRoute* planned = nullptr;
            std::string why;
            if (!PlanEngineRoute(dataDir, {side[k].lon, side[k].lat, ""}, {}, {to.lon, to.lat, ""},
                                 navi::_NE_CalcRouteTime_t{0, 0, 0}, &config, &plan, &planned, &why))
                continue;
            // The car's own route leads on away from the junction.
            const std::vector<GeoPt> rest = RouteLine(*planned);
            if (rest.size() < 2 || DriveModel::Distance(rest[0], side[k]) > 30) continue;
            size_t r = 1;
            while (r + 1 < rest.size() && DriveModel::Distance(rest[0], rest[r]) < 10) ++r;
            if (AngleDiff(DriveModel::Bearing(rest[0], rest[r]), DriveModel::Bearing(side[k - 1], side[k])) > 45)
                continue;
            if (DriveModel::Distance(rest[0], rest.back()) < 400) continue;
            out->line.assign(route.begin(), route.begin() + static_cast<long>(i) + 1);
            out->junction = along;
            for (size_t m = 1; m < k; ++m) out->line.push_back(side[m]);
            out->line.insert(out->line.end(), rest.begin(), rest.end());
            return true;
        }
    }
    return false;
}

}  // namespace tamor_devkit
