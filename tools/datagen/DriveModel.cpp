/*
 * Turns a polyline in degrees into a stream of simulated GPS fixes. The constructor drops points
 * that nearly repeat and keeps the running distance to each point left; PositionAt looks up and
 * interpolates on those distances. Fixes walks a distance forward step by step, asking PositionAt
 * for the place on the line and Offset for the place on the run-off, and adds seeded noise last,
 * so the true position stays exact. TurnRound and Cut work on plain polylines, before a drive is
 * made of them.
 */
#include "tools/datagen/DriveModel.h"

#include <algorithm>
#include <cmath>

#include "engine/guidance/util/NaviGeo.h"
#include "tools/datagen/Rng.h"

namespace tamor_datagen {

namespace {

// The engine's sphere: a drive of n metres is n metres to the engine.
constexpr double kEarthRadius = navi::kNEEarthDiameter / 2;
// Radians in a degree: multiply to get radians, divide to get degrees back.
constexpr double kRad = 0.017453292519943295;

}  // namespace

double DriveModel::Distance(const GeoPt& a, const GeoPt& b) {
    const double la1 = a.lat * kRad, la2 = b.lat * kRad;
    const double dla = la2 - la1, dlo = (b.lon - a.lon) * kRad;
    // The haversine form, which keeps its precision for points metres apart.
    const double h =
        std::sin(dla / 2) * std::sin(dla / 2) + std::cos(la1) * std::cos(la2) * std::sin(dlo / 2) * std::sin(dlo / 2);
    // Rounding can lift the root just above 1 for opposite points, where asin gives NaN.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

double DriveModel::Bearing(const GeoPt& a, const GeoPt& b) {
    const double la1 = a.lat * kRad, la2 = b.lat * kRad, dlo = (b.lon - a.lon) * kRad;
    const double y = std::sin(dlo) * std::cos(la2);
    const double x = std::cos(la1) * std::sin(la2) - std::sin(la1) * std::cos(la2) * std::cos(dlo);
    // atan2 gives -180 to 180; due west comes out as -90 and is returned as 270.
    double deg = std::atan2(y, x) / kRad;
    return deg < 0 ? deg + 360 : deg;
}

GeoPt DriveModel::Offset(const GeoPt& p, double bearing, double metres) {
    // Short distances: a local flat frame is exact enough.
    const double north = metres * std::cos(bearing * kRad), east = metres * std::sin(bearing * kRad);
    GeoPt out;
    out.lat = p.lat + north / kEarthRadius / kRad;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees the same metres
    // east span twice the degrees.
    out.lon = p.lon + east / (kEarthRadius * std::cos(p.lat * kRad)) / kRad;
    return out;
}

DriveModel::DriveModel(const std::vector<GeoPt>& points, const DriveOptions& options) : m_options(options) {
    for (const GeoPt& p : points) {
        // Dropping points within 1 mm of the last one kept makes m_total rise strictly, in step
        // with m_points.
        if (!m_points.empty() && Distance(m_points.back(), p) < 1e-3) continue;
        m_total.push_back(m_points.empty() ? 0 : m_total.back() + Distance(m_points.back(), p));
        m_points.push_back(p);
    }
    // Written as a negation so that NaN is caught too. Without a positive speed and step the walk
    // in Fixes would not advance.
    if (!(m_options.speed > 0)) m_options.speed = 1;
    if (m_options.stepMs == 0) m_options.stepMs = 1000;
}

GeoPt DriveModel::PositionAt(double dist, double* course) const {
    if (m_points.empty()) {
        if (course) *course = 0;
        return GeoPt{};
    }
    if (m_points.size() == 1) {
        if (course) *course = 0;
        return m_points[0];
    }
    dist = std::max(0.0, std::min(dist, Length()));
    // The segment holding dist: the last point at or before it.
    size_t i = static_cast<size_t>(std::upper_bound(m_total.begin(), m_total.end(), dist) - m_total.begin());
    // With totals 0, 1000, 2000 a dist of 1000 finds index 2 and so segment 1: a corner takes the
    // course of the leg after it. A dist of 2000 finds 3, clamped back to segment 1.
    i = std::min(std::max<size_t>(i, 1), m_points.size() - 1) - 1;
    const GeoPt& a = m_points[i];
    const GeoPt& b = m_points[i + 1];
    const double len = m_total[i + 1] - m_total[i];
    const double t = len > 0 ? (dist - m_total[i]) / len : 0;
    if (course) *course = Bearing(a, b);
    return GeoPt{a.lon + (b.lon - a.lon) * t, a.lat + (b.lat - a.lat) * t};
}

std::vector<DriveFix> DriveModel::Fixes() const {
    std::vector<DriveFix> out;
    if (m_points.size() < 2) return out;
    // Made anew in each call, so repeated calls give the same noise.
    Rng rng(m_options.seed);
    // The speed at a distance along: v² = v0² + 2·a·s from every place the
    // car stands or slows, capped by the steady speed.
    const bool stops = m_options.stopAt >= 0;
    auto speedAt = [this, stops](double d) {
        double v = m_options.speed;
        // Without accel the slow places and the standstill start have no effect.
        if (m_options.accel <= 0) return v;
        // 1 m/s at the place itself: the car reaches it, and gets going again.
        if (stops) v = std::min(v, std::sqrt(1.0 + 2 * m_options.accel * std::fabs(d - m_options.stopAt)));
        if (m_options.fromStandstill) v = std::min(v, std::sqrt(1.0 + 2 * m_options.accel * std::max(d, 0.0)));
        for (const double at : m_options.slowAt)
            v = std::min(
                v, std::sqrt(m_options.slowSpeed * m_options.slowSpeed + 2 * m_options.accel * std::fabs(d - at)));
        return v;
    };
    // A leave point at or past the line's end gives no run-off.
    const bool runOff = m_options.leaveAt >= 0 && m_options.leaveAt < Length();
    const double end = runOff ? m_options.leaveAt + std::max(0.0, m_options.runOff) : Length();
    double leaveCourse = 0;
    GeoPt leavePos;
    if (runOff) leavePos = PositionAt(m_options.leaveAt, &leaveCourse);
    uint32_t tick = m_options.startTick;
    // Fixes still to give standing at the stop.
    uint32_t standing = 0;
    bool stopped = false;
    auto next = [&](double d) {
        const double step = speedAt(d) * m_options.stepMs / 1000.0;
        // A step that would reach the stop is cut to land on it. With stopMs 20000 and stepMs
        // 1000, standing becomes 20; a stopMs below stepMs gives 0 standing fixes.
        if (stops && !stopped && d + step >= m_options.stopAt && m_options.stopAt < end) {
            stopped = true;
            standing = m_options.stopMs / m_options.stepMs;
            return m_options.stopAt;
        }
        return d + step;
    };
    for (double d = 0;; tick += m_options.stepMs) {
        const bool last = d >= end;
        // The last step is shortened so that the final fix lies on the end.
        if (last) d = end;
        DriveFix f;
        // After the last standing fix one more comes from the same place, with the speed of
        // pulling away.
        f.speed = stopped && standing > 0 ? 0 : speedAt(d);
        f.tick = tick;
        if (runOff && d > m_options.leaveAt) {
            f.lineDist = m_options.leaveAt;
            f.offLine = d - m_options.leaveAt;
            f.truePos = Offset(leavePos, leaveCourse, f.offLine);
            f.course = leaveCourse;
        } else {
            f.lineDist = d;
            f.truePos = PositionAt(d, &f.course);
        }
        GeoPt p = f.truePos;
        if (m_options.noise > 0) {
            // The draws go north, east, course; another order would change the drive a seed gives.
            p = Offset(p, 0, rng.Gauss() * m_options.noise);
            p = Offset(p, 90, rng.Gauss() * m_options.noise);
            // Adding 360 first keeps a course just below 0 in range: -3 becomes 357.
            f.course = std::fmod(f.course + rng.Gauss() * m_options.courseNoise + 360.0, 360.0);
        }
        f.lon = p.lon;
        f.lat = p.lat;
        out.push_back(f);
        if (last) break;
        if (stopped && standing > 0)
            --standing;
        else
            d = next(d);
    }
    return out;
}

std::vector<GeoPt> DriveModel::TurnRound(const std::vector<GeoPt>& line, double turn, double back) {
    DriveOptions still;
    still.noise = 0;
    const DriveModel model(line, still);
    double course = 0;
    std::vector<GeoPt> out;
    double along = 0;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        if (i > 0) along += Distance(line[i - 1], line[i]);
        // Leaves i at the first point at or past the turn, and along as the distance to it.
        if (along >= turn) break;
        out.push_back(line[i]);
    }
    out.push_back(model.PositionAt(turn, &course));
    // Back over the points passed, down to turn - back.
    for (size_t k = i; k-- > 0;) {
        // Brings along down to point k. If the loop above ran off the end, along already belongs
        // to the last point, so nothing is taken off. Points at 0, 1000, 2000 with turn 1500 and
        // back 800 give 0, 1000, 1500, 1000, 700.
        along -= k + 1 < line.size() ? Distance(line[k], line[k + 1]) : 0;
        if (along <= turn - back) break;
        out.push_back(line[k]);
    }
    out.push_back(model.PositionAt(std::max(0.0, turn - back), &course));
    return out;
}

std::vector<GeoPt> DriveModel::Cut(const std::vector<GeoPt>& line, double upto) {
    std::vector<GeoPt> out;
    if (line.empty()) return out;
    out.push_back(line[0]);
    double walked = 0;
    for (size_t i = 1; i < line.size(); ++i) {
        const double d = Distance(line[i - 1], line[i]);
        if (walked + d >= upto) {
            // With legs of 1000 m and upto 1500, walked is 1000 and f is 0.5. An upto beyond the
            // line falls through and returns the whole line.
            const double f = d > 0 ? (upto - walked) / d : 0;
            out.push_back({line[i - 1].lon + f * (line[i].lon - line[i - 1].lon),
                           line[i - 1].lat + f * (line[i].lat - line[i - 1].lat)});
            return out;
        }
        walked += d;
        out.push_back(line[i]);
    }
    return out;
}

}  // namespace tamor_datagen
