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

// The side roads at route[i] where the route turns (neither its way on nor
// back the way the car came), each with the index of its point 80 m down
// it (kept only when it runs that far, 50 m at least).
struct SideRoad {
    std::vector<GeoPt> shape;
    size_t down = 0;
};

std::vector<SideRoad> SideRoads(const tamor_datagen::RegionModel& model, const std::vector<GeoPt>& route, size_t i) {
    constexpr double kDownSideRoad = 80, kShortestSideRoad = 50;
    std::vector<SideRoad> out;
    const double in = DriveModel::Bearing(route[i - 1], route[i]);
    const double onward = DriveModel::Bearing(route[i], route[i + 1]);
    if (AngleDiff(in, onward) < 60) return out;
    const int32_t x = static_cast<int32_t>(std::lround(route[i].lon * 1e5));
    const int32_t y = static_cast<int32_t>(std::lround(route[i].lat * 1e5));
    for (const tamor_datagen::ModelLink& l : model.links) {
        const std::vector<GeoPt> side = Leaving(l, x, y);
        if (side.empty()) continue;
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
        out.push_back({side, k});
    }
    return out;
}

// The start of the route planned from p to `to` (its first point and the
// bearing to its point 10 m on); false when none is planned.
bool PlannedStart(const std::string& dataDir, const GeoPt& p, const GeoPt& to, std::vector<GeoPt>* line,
                  double* bearing) {
    navi::CRPConfig config;
    navi::CRoutePlanIF plan;
    navi::CRoute* planned = nullptr;
    std::string why;
    if (!PlanEngineRoute(dataDir, {p.lon, p.lat, ""}, {}, {to.lon, to.lat, ""}, navi::_NE_CalcRouteTime_t{0, 0, 0},
                         &config, &plan, &planned, &why))
        return false;
    *line = RouteLine(*planned);
    if (line->size() < 2 || DriveModel::Distance((*line)[0], p) > 30) return false;
    size_t r = 1;
    while (r + 1 < line->size() && DriveModel::Distance((*line)[0], (*line)[r]) < 10) ++r;
    *bearing = DriveModel::Bearing((*line)[0], (*line)[r]);
    return true;
}

// Calls take(i, along, side, rest, b) for each side road at a corner of
// route at least minAlong metres along it, with the route planned from 80 m
// down it to `to` (rest) and that route's first bearing b against the side
// road's course, until take returns true; false when none did.
template <typename Take>
bool EachSideRoad(const tamor_datagen::RegionModel& model, const std::string& dataDir, const std::vector<GeoPt>& route,
                  const GeoPt& to, double minAlong, Take take) {
    double along = 0;
    for (size_t i = 1; i + 1 < route.size(); ++i) {
        along += DriveModel::Distance(route[i - 1], route[i]);
        if (along < minAlong) continue;
        for (const SideRoad& side : SideRoads(model, route, i)) {
            const size_t k = side.down;
            std::vector<GeoPt> rest;
            double b = 0;
            if (!PlannedStart(dataDir, side.shape[k], to, &rest, &b)) continue;
            const double turn = AngleDiff(b, DriveModel::Bearing(side.shape[k - 1], side.shape[k]));
            if (take(i, along, side, rest, turn)) return true;
        }
    }
    return false;
}

}  // namespace

bool FindWrongTurnAway(const tamor_datagen::RegionModel& model, const std::string& dataDir,
                       const std::vector<GeoPt>& route, const GeoPt& to, double minAlong, double metresOn,
                       WrongTurn* out) {
    return EachSideRoad(model, dataDir, route, to, minAlong,
                        [&](size_t i, double along, const SideRoad& side, const std::vector<GeoPt>&, double turn) {
                            // Its route turns back: the destination lies behind the car.
                            if (turn < 135) return false;
                            std::vector<GeoPt> path(route.begin(), route.begin() + static_cast<long>(i) + 1);
                            path.insert(path.end(), side.shape.begin() + 1, side.shape.end());
                            double driven = 0;
                            for (size_t m = 1; m < side.shape.size(); ++m)
                                driven += DriveModel::Distance(side.shape[m - 1], side.shape[m]);
                            // Straight on at each junction.
                            while (driven < metresOn) {
                                const GeoPt& end = path.back();
                                const double course = DriveModel::Bearing(path[path.size() - 2], end);
                                const int32_t x = static_cast<int32_t>(std::lround(end.lon * 1e5));
                                const int32_t y = static_cast<int32_t>(std::lround(end.lat * 1e5));
                                std::vector<GeoPt> best;
                                double bestTurn = 45;
                                for (const tamor_datagen::ModelLink& l : model.links) {
                                    const std::vector<GeoPt> next = Leaving(l, x, y);
                                    if (next.empty()) continue;
                                    const double t = AngleDiff(DriveModel::Bearing(next[0], next[1]), course);
                                    if (t < bestTurn) {
                                        bestTurn = t;
                                        best = next;
                                    }
                                }
                                if (best.empty()) break;
                                for (size_t m = 1; m < best.size(); ++m) {
                                    driven += DriveModel::Distance(best[m - 1], best[m]);
                                    path.push_back(best[m]);
                                }
                            }
                            if (driven < 300) return false;
                            out->line = path;
                            out->junction = along;
                            return true;
                        });
}

bool FindWrongTurn(const tamor_datagen::RegionModel& model, const std::string& dataDir, const std::vector<GeoPt>& route,
                   const GeoPt& to, double minAlong, WrongTurn* out) {
    return EachSideRoad(model, dataDir, route, to, minAlong,
                        [&](size_t i, double along, const SideRoad& side, const std::vector<GeoPt>& rest, double turn) {
                            // The car's own route leads on away from the junction.
                            if (turn > 45 || DriveModel::Distance(rest[0], rest.back()) < 400) return false;
                            out->line.assign(route.begin(), route.begin() + static_cast<long>(i) + 1);
                            out->junction = along;
                            for (size_t m = 1; m < side.down; ++m) out->line.push_back(side.shape[m]);
                            out->line.insert(out->line.end(), rest.begin(), rest.end());
                            return true;
                        });
}

}  // namespace tamor_devkit
