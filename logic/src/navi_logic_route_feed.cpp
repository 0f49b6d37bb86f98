/*
 * Keeps a planned route with its road-condition runs, vias and car, and turns them into the
 * bundles the map layers pull. A CRoute is first flattened to plane points and runs, then passes
 * the same checks as points given directly. An answer starts in LayerCallback, which finds the
 * feed by the layer's address and lets it build the bundle. The bindings' lock is taken first and
 * the feed's own lock inside it, so code holding m_lock must not call Bind, Unbind or
 * LayerCallback.
 */
#include "logic/src/navi_logic_route_feed.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "engine/guidance/route_plan/RPLink.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/CoordTransform.h"

namespace navi {

using _tamor_vi::_VPoint;
using _tamor_vi::CVBundle;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The bindings of every feed: layer address -> feed and answer. The update
// thread reads them, the main thread changes them.
struct Binding {
    RouteFeed* feed;
    RouteFeed::Answer answer;
};
std::mutex& BindingsLock() {
    static std::mutex m;
    return m;
}
std::map<unsigned long, Binding>& Bindings() {
    static std::map<unsigned long, Binding> b;
    return b;
}

}  // namespace

// The range is checked on the doubles before rounding, since a value beyond the int range could
// not be converted. On false, out keeps its old value.
bool PlanePoint(double lon, double lat, _VPoint* out) {
    double mx = 0, my = 0;
    // The geometry text holds the plane's units x 100 in 32 bits.
    if (NE_CoordTransform("gcj02ll", "wz09mc", lon, lat, &mx, &my) != 0 || std::fabs(mx) * 100 > INT_MAX ||
        std::fabs(my) * 100 > INT_MAX)
        return false;
    *out = _VPoint{static_cast<int>(std::lround(mx * 100)), static_cast<int>(std::lround(my * 100))};
    return true;
}

// The status is added to style bases with four entries each (83 to 86, 87 to 90), so it has to
// stay within 0 to 3: class 2 gives 2, class 5 gives 3.
int StatusOfRoadClass(int roadClass) {
    if (roadClass < 0) return 3;
    return std::min(roadClass, 3);
}

// All checks come before the assignments, so a refused route leaves the one held before in place.
// The vias and the car are not touched by a new route.
bool RouteFeed::SetRoute(const std::vector<_VPoint>& points, const std::vector<_NE_RoadCondition_Item_t>& runs,
                         std::string* why) {
    if (points.size() < 2) {
        *why = "the route has fewer than two shape points";
        return false;
    }
    const int last = static_cast<int>(points.size()) - 1;
    // Without a run up to the last point the tail of the line would get no piece: with five points
    // the last run must end at 4.
    if (runs.empty() || runs.back().endPos != last) {
        *why = "the road-condition runs do not end on the route's last point";
        return false;
    }
    // Only runs that go on past the one before are kept: the pieces are cut
    // from them, and none reaches past the last point.
    std::vector<_NE_RoadCondition_Item_t> kept;
    for (const _NE_RoadCondition_Item_t& run : runs) {
        if (run.endPos > last) {
            *why = "a road-condition run ends past the route's last point";
            return false;
        }
        // The first run is measured against 0, as a run ending there covers no segment. Ends 3, 3,
        // 2, 5 leave 3 and 5.
        if (run.endPos > (kept.empty() ? 0 : kept.back().endPos)) kept.push_back(run);
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_points = points;
    m_runs = kept;
    m_pending = true;
    return true;
}

bool RouteFeed::SetRoute(const CRoute& route, std::string* why) {
    std::vector<_VPoint> points;
    std::vector<int> classes;  // of the segment into each point after the first
    _RP_ShapeIdx_t idx{0, 0, 0, 0, 0};
    if (!route.IsShapeIdxValid(idx)) {
        *why = "the route has no shape";
        return false;
    }
    do {
        _NE_Pos_t p{};
        if (route.GetShapePointByIdx(idx, p) != 1) break;
        _VPoint v{0, 0};
        if (!PlanePoint(p.x, p.y, &v)) {
            *why = "a shape point of the route lies outside the map's plane";
            return false;
        }
        // A junction point shared by two links is visited twice: kept once.
        if (!points.empty() && points.back().x == v.x && points.back().y == v.y) continue;
        // The point just reached belongs to the link its segment lies on. A skipped junction point
        // adds no class, so classes stays one shorter than points; the skip still advances,
        // because continue in a do-while goes on to its condition.
        if (!points.empty()) {
            CRPLink* link = nullptr;
            const _RP_LinkIdx_t li{idx.leg, idx.step, idx.link, 0};
            classes.push_back(route.GetLinkByIdx(li, link) == 1 && link ? link->GetRoadClass() : -1);
        }
        points.push_back(v);
    } while (route.GetNextShapeIdx(idx) == 1);
    // One run per stretch of segments in the same condition.
    std::vector<_NE_RoadCondition_Item_t> runs;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const int status = StatusOfRoadClass(classes[i]);
        // Segment i joins points i and i + 1, so its run ends at i + 1: classes 0, 0, 0, 5, 5 give
        // the runs {3, 0} and {5, 3}. Runs join by status, so classes 3 and 4 share one.
        const int end = static_cast<int>(i) + 1;
        if (!runs.empty() && runs.back().status == status)
            runs.back().endPos = end;
        else
            runs.push_back({end, status});
    }
    return SetRoute(points, runs, why);
}

void RouteFeed::SetVias(const std::vector<_VPoint>& vias) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_vias.assign(vias.begin(),
                  vias.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(vias.size(), kViaMarkers)));
}

void RouteFeed::SetShape(RouteShape shape) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_shape = shape;
    m_pending = true;
}

// Leaves m_pending alone: the car's keys go with each route answer, so a moving car does not cause
// the line to be sent again.
void RouteFeed::SetCar(int index, double x, double y, double heading, double accuracy) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_haveCar = true;
    m_carIndex = index;
    m_carX = x, m_carY = y, m_heading = heading, m_accuracy = accuracy;
}

RouteFeed::CarPlace RouteFeed::PlaceAt(double f) const {
    std::lock_guard<std::mutex> hold(m_lock);
    CarPlace place;
    const int n = static_cast<int>(m_points.size());
    if (n == 0) return place;
    if (n == 1) {
        place.x = m_points[0].x, place.y = m_points[0].y;
        return place;
    }
    std::vector<double> lengths(static_cast<std::size_t>(n - 1));
    double total = 0;
    for (int i = 0; i + 1 < n; ++i) {
        // Subtracted as doubles, since the difference of two 32-bit coordinates can overflow an
        // int.
        const double dx = static_cast<double>(m_points[i + 1].x) - m_points[i].x;
        const double dy = static_cast<double>(m_points[i + 1].y) - m_points[i].y;
        total += lengths[static_cast<std::size_t>(i)] = std::hypot(dx, dy);
    }
    // The distance still to go. With segments of 300 and 100, f = 0.875 gives 350 and leaves 50 on
    // segment 1, while f = 0.75 gives exactly 300 and stays at the end of segment 0.
    double left = std::clamp(f, 0.0, 1.0) * total;
    int i = 0;
    // The segment holding the distance; the end of the route stays on the
    // last segment, so that the index is never the last point's.
    while (i < n - 2 && left > lengths[static_cast<std::size_t>(i)]) left -= lengths[static_cast<std::size_t>(i++)];
    const double len = lengths[static_cast<std::size_t>(i)];
    // Two equal points have length 0 and must not be divided by. The cap at 1 absorbs rounding
    // from the subtractions, which could place the car past the segment's end.
    const double t = len > 0 ? std::min(left / len, 1.0) : 0;
    const _VPoint& a = m_points[static_cast<std::size_t>(i)];
    const _VPoint& b = m_points[static_cast<std::size_t>(i) + 1];
    place.index = i;
    place.x = a.x + t * (static_cast<double>(b.x) - a.x);
    place.y = a.y + t * (static_cast<double>(b.y) - a.y);
    // Clockwise from north, as a course is given.
    double heading = std::atan2(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y) * 180.0 / kPi;
    // With x as its first argument atan2 gives 0 for north and 90 for east; south-west comes out
    // as -135 and becomes 225.
    if (heading < 0) heading += 360.0;
    place.heading = heading;
    return place;
}

// The caller holds m_lock; locking again here would deadlock, as std::mutex is not recursive.
std::vector<RoutePiece> RouteFeed::PiecesLocked() const {
    return NL_CutRoadConditionPieces(m_runs.data(), static_cast<int>(m_runs.size()));
}

CVBundle RouteFeed::RouteAnswer() {
    std::lock_guard<std::mutex> hold(m_lock);
    CVBundle bundle;
    const std::vector<RoutePiece> pieces = PiecesLocked();
    if (m_pending && !m_points.empty()) {
        NL_BundleArray items;
        const NL_RouteLine line{m_points.data(), static_cast<int>(m_points.size()), nullptr};
        NL_AddRouteLineItems(m_shape, line, pieces, kRouteStyle, BoundCorners::LowHigh, &items);
        bundle.SetBundleArray("dataset", items);
        bundle.SetBool("dataupdate", 1);
        // Cleared under the lock that also covers the read, so a route set right after this answer
        // is still pending for the next. Without points the flag stays set.
        m_pending = false;
    }
    NL_SetRouteViewKeys(bundle, m_shape, m_carIndex, pieces);
    bundle.SetBool("cleardata", 0);
    // Without a car the route's first point.
    if (m_haveCar)
        NL_SetRouteCarPos(bundle, m_carX, m_carY);
    else if (!m_points.empty())
        NL_SetRouteCarPos(bundle, m_points[0].x, m_points[0].y);
    return bundle;
}

CVBundle RouteFeed::NodeAnswer() const {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_points.empty()) return CVBundle();
    const _VPoint car{static_cast<int>(std::lround(m_carX)), static_cast<int>(std::lround(m_carY))};
    // The nodes point into the feed's vectors and at the local car, so the lock is held until the
    // items are built.
    NL_RouteNodes nodes;
    nodes.start = &m_points.front();
    nodes.vias = m_vias.data();
    nodes.viaCount = static_cast<int>(m_vias.size());
    nodes.end = &m_points.back();
    if (m_haveCar) nodes.car = &car;
    // Cut to whole degrees: 93.7 goes out as 93.
    nodes.carDirection = static_cast<int>(m_heading);
    NL_BundleArray items;
    NL_AddRouteNodeItems(nodes, &items);
    CVBundle bundle;
    bundle.SetBundleArray("dataset", items);
    return bundle;
}

CVBundle RouteFeed::LocationAnswer() const {
    std::lock_guard<std::mutex> hold(m_lock);
    CVBundle bundle;
    bundle.SetInt("type", 0);
    NL_BundleArray data;
    if (m_haveCar) {
        CVBundle fix;
        // The layer works in map units, the route in map units x 100.
        fix.SetDouble("ptx", m_carX / 100.0);
        fix.SetDouble("pty", m_carY / 100.0);
        fix.SetDouble("radius", m_accuracy);
        fix.SetDouble("direction", m_heading);
        data.Add(fix);
    }
    bundle.SetBundleArray("data", data);
    return bundle;
}

void RouteFeed::Bind(unsigned long layer, Answer answer) {
    std::lock_guard<std::mutex> hold(BindingsLock());
    Bindings()[layer] = Binding{this, answer};
}

void RouteFeed::Unbind() {
    // Waits for an answer in progress, because LayerCallback holds this lock throughout.
    // Afterwards no layer reaches this feed until it is bound again.
    std::lock_guard<std::mutex> hold(BindingsLock());
    for (auto it = Bindings().begin(); it != Bindings().end();)
        it = it->second.feed == this ? Bindings().erase(it) : std::next(it);
}

// The destructor's body runs before the members are destroyed, so the entries go while m_lock and
// the vectors still exist.
RouteFeed::~RouteFeed() { Unbind(); }

int RouteFeed::LayerCallback(CVBundle& out, unsigned long layer, unsigned long& /*state*/) {
    // Held for the answer, so that a feed being unbound is not answered
    // from while it goes.
    std::lock_guard<std::mutex> hold(BindingsLock());
    auto it = Bindings().find(layer);
    if (it == Bindings().end()) return 0;
    switch (it->second.answer) {
        case Answer::Route:
            out = it->second.feed->RouteAnswer();
            break;
        case Answer::Node:
            out = it->second.feed->NodeAnswer();
            break;
        case Answer::Location:
            out = it->second.feed->LocationAnswer();
            break;
    }
    return 1;
}

int RouteFeed::PointCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_points.size());
}

std::vector<_VPoint> RouteFeed::Points() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_points;
}

std::vector<RoutePiece> RouteFeed::Pieces() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return PiecesLocked();
}

int RouteFeed::CarPiece() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_shape == RouteShape::Pieces ? NL_CarPiece(PiecesLocked(), m_carIndex) : 0;
}

}  // namespace navi
