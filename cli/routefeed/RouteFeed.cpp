/*
 * Turns a planned route, its vias and a car position into the bundles that map layers pull, and
 * routes each pull to the right feed. A route comes in through SetRoute, which checks it and marks
 * it pending; RouteAnswer then sends the geometry once and afterwards only the car's keys, while
 * NodeAnswer and LocationAnswer rebuild their whole content on each call. LayerCallback finds the
 * feed through a process-wide table filled by Bind. That table has its own mutex, taken before a
 * feed's m_lock and never the other way round, so code holding m_lock must not call Bind or
 * Unbind.
 */
#include "cli/routefeed/RouteFeed.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "engine/guidance/route_plan/RPLink.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviText.h"
#include "vi/com/util/ComplexPt.h"

namespace tamor_cli {

using _tamor_vi::_VPoint;
using _tamor_vi::CComplexPt;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;
using BundleArray = _tamor_vi::CVArray<CVBundle, CVBundle&>;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Widens a UTF-8 label through a zero-filled buffer of 64 units. The labels passed in this file
// are at most four characters, so they fit with room to spare; a much longer one would need a
// larger buffer.
CVString Text(const char* utf8) {
    unsigned short wide[64] = {0};
    navi::NUtf8ToWide(utf8, wide, 64);
    return CVString(wide);
}

// Writes n points as a one-part geometry in the engine's text form, which is what the "geo" key
// carries. The same routine serves lines and single points; only the type differs.
CVString Geo(int type, const _VPoint* points, std::size_t n) {
    CComplexPt geo;
    geo.SetType(type);
    _tamor_vi::CVPointArray part;
    // The extremes start inverted so that the first point sets all four. With no points they would
    // stay inverted, which is why the bound is set only when n is above zero.
    int l = INT_MAX, b = INT_MAX, r = INT_MIN, t = INT_MIN;
    for (std::size_t i = 0; i < n; ++i) {
        part.Add(points[i]);
        l = std::min(l, points[i].x), r = std::max(r, points[i].x);
        b = std::min(b, points[i].y), t = std::max(t, points[i].y);
    }
    geo.AddPart(&part);
    if (n > 0) geo.SetBound(l, b, r, t);
    CVString out;
    geo.ToString(out);
    return out;
}

CVString PointGeo(const _VPoint& p) { return Geo(CComplexPt::TYPE_POINT, &p, 1); }

// Starts a dataset item with the keys common to routes and nodes. Callers pass the normal style as
// nst and the focused one as fst, count "in" up from 0 within one dataset, and add "geo"
// themselves.
CVBundle Item(int ty, int nst, int fst, int in) {
    CVBundle b;
    b.SetInt("ty", ty);
    b.SetInt("nst", nst);
    b.SetInt("fst", fst);
    b.SetInt("in", in);
    return b;
}

// The bindings of every feed: layer address -> feed and answer. The update
// thread reads them, the main thread changes them.
struct Binding {
    RouteFeed* feed;
    RouteFeed::Answer answer;
};
// Function-local statics are built on first use, so a Bind during another file's static
// initialisation still finds a live mutex and map. Hold this lock for as long as Bindings() or an
// iterator into it is in use.
std::mutex& BindingsLock() {
    static std::mutex m;
    return m;
}
std::map<unsigned long, Binding>& Bindings() {
    static std::map<unsigned long, Binding> b;
    return b;
}

}  // namespace

// Compares against RouteShapeName, so the spellings live in one place. A new shape has to be added
// to this list as well as to the switch there. On false, *out is left as it was.
bool ParseRouteShape(const std::string& text, RouteShape* out) {
    for (RouteShape s : {RouteShape::Plain, RouteShape::Passed, RouteShape::Pieces})
        if (text == RouteShapeName(s)) {
            *out = s;
            return true;
        }
    return false;
}

const char* RouteShapeName(RouteShape shape) {
    switch (shape) {
        case RouteShape::Plain:
            return "plain";
        case RouteShape::Passed:
            return "passed";
        case RouteShape::Pieces:
            return "pieces";
    }
    // Reached only by a value outside the enumerators.
    return "plain";
}

// The range test comes before the cast because converting an out-of-range double to int is
// undefined. The largest coordinate that passes is about 21474836 units, which becomes about
// 2147483600 after scaling. *out is written only on success.
bool PlanePoint(double lon, double lat, _VPoint* out) {
    double mx = 0, my = 0;
    // The geometry text holds the plane's units x 100 in 32 bits.
    if (navi::NE_CoordTransform("gcj02ll", "wz09mc", lon, lat, &mx, &my) != 0 || std::fabs(mx) * 100 > INT_MAX ||
        std::fabs(my) * 100 > INT_MAX)
        return false;
    *out = _VPoint{static_cast<int>(std::lround(mx * 100)), static_cast<int>(std::lround(my * 100))};
    return true;
}

// Classes 0 to 2 map to themselves; 3, 4 and above share status 3, and so does an unknown road
// (-1). The result stays within 0 to 3, which keeps the style sums in RouteAnswer inside their two
// ranges.
int StatusOfRoadClass(int roadClass) {
    if (roadClass < 0) return 3;
    return std::min(roadClass, 3);
}

// Walks the runs in order, with s as the index where the current run starts. A run ending at 450
// from 0 gives 0-200, 200-400 and 400-450: both ends count, so 200 steps make 201 points. A piece
// never spans two runs, since each has a single status.
std::vector<RoutePiece> CutPieces(const std::vector<RoadConditionRun>& runs) {
    std::vector<RoutePiece> pieces;
    int s = 0;
    for (const RoadConditionRun& run : runs) {
        if (run.end <= s) continue;  // an empty run adds nothing
        for (int from = s; from < run.end;) {
            const int to = std::min(from + kPiecePoints - 1, run.end);
            pieces.push_back({from, to, run.status});
            // The next piece starts on this one's last point, so the drawn line has no gap between
            // them.
            from = to;
        }
        s = run.end;
    }
    return pieces;
}

// Both checks run before the lock and before any member changes, so a refused route leaves the
// previous one in place and nothing pending.
bool RouteFeed::SetRoute(const std::vector<_VPoint>& points, const std::vector<RoadConditionRun>& runs,
                         std::string* why) {
    if (points.size() < 2) {
        *why = "the route has fewer than two shape points";
        return false;
    }
    // The run ends are shape indexes, so five points need a last end of 4. RouteAnswer offsets
    // into the point array by these indexes: a larger end would read past it, and a smaller one
    // would leave the tail undrawn.
    if (runs.empty() || runs.back().end != static_cast<int>(points.size()) - 1) {
        *why = "the road-condition runs do not end on the route's last point";
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_points = points;
    m_runs = runs;
    m_pending = true;
    return true;
}

// Collects plane points and one road class per segment, folds equal neighbours into runs, then
// hands over to the other overload. That one takes m_lock, which is not recursive, so it must not
// be held here.
bool RouteFeed::SetRoute(const navi::CRoute& route, std::string* why) {
    std::vector<_VPoint> points;
    std::vector<int> classes;  // of the segment into each point after the first
    navi::_RP_ShapeIdx_t idx{0, 0, 0, 0, 0};
    if (!route.IsShapeIdxValid(idx)) {
        *why = "the route has no shape";
        return false;
    }
    // The continue below jumps to the loop's condition, which still moves idx on, so a skipped
    // duplicate cannot stall the walk.
    do {
        navi::_NE_Pos_t p{};
        if (route.GetShapePointByIdx(idx, p) != 1) break;
        _VPoint v{0, 0};
        if (!PlanePoint(p.x, p.y, &v)) {
            *why = "a shape point of the route lies outside the map's plane";
            return false;
        }
        // A junction point shared by two links is visited twice: kept once.
        if (!points.empty() && points.back().x == v.x && points.back().y == v.y) continue;
        // The first point has no segment leading into it, so classes always ends up one shorter
        // than points. A link that cannot be fetched counts as class -1.
        if (!points.empty()) {
            navi::CRPLink* link = nullptr;
            const navi::_RP_LinkIdx_t li{idx.leg, idx.step, idx.link, 0};
            classes.push_back(route.GetLinkByIdx(li, link) == 1 && link ? link->GetRoadClass() : -1);
        }
        points.push_back(v);
    } while (route.GetNextShapeIdx(idx) == 1);
    // One run per stretch of segments in the same condition.
    std::vector<RoadConditionRun> runs;
    // Segment i ends at point i + 1. Classes 0, 0, 2 become runs {2, 0} and {3, 2}; the last end
    // is then the last point's index, as the other overload demands.
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const int status = StatusOfRoadClass(classes[i]);
        const int end = static_cast<int>(i) + 1;
        if (!runs.empty() && runs.back().status == status)
            runs.back().end = end;
        else
            runs.push_back({end, status});
    }
    return SetRoute(points, runs, why);
}

// Four is the limit because the via styles run from 62 to 65. Nothing is marked pending, since
// NodeAnswer sends the vias every time.
void RouteFeed::SetVias(const std::vector<_VPoint>& vias) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_vias.assign(vias.begin(), vias.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(vias.size(), 4)));
}

void RouteFeed::SetShape(RouteShape shape) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_shape = shape;
    m_pending = true;
}

// Leaves m_pending alone: moving the car must not resend the route's geometry, and the car keys go
// out with every route answer anyway.
void RouteFeed::SetCar(int index, double x, double y, double heading, double accuracy) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_haveCar = true;
    m_carIndex = index;
    m_carX = x, m_carY = y, m_heading = heading, m_accuracy = accuracy;
}

// Measures along the plane's straight segments. With segments of 100 and 300 and f = 0.5, 200 is
// left to go; the first segment takes 100, so the car is a third of the way along the second, at
// index 1. An empty route gives a zero place, a single point its own position.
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
        // Widened to double before subtracting, because the difference of two 32-bit coordinates
        // can overflow an int.
        const double dx = static_cast<double>(m_points[i + 1].x) - m_points[i].x;
        const double dy = static_cast<double>(m_points[i + 1].y) - m_points[i].y;
        total += lengths[static_cast<std::size_t>(i)] = std::hypot(dx, dy);
    }
    double left = std::clamp(f, 0.0, 1.0) * total;
    int i = 0;
    // The segment holding the distance; the end of the route stays on the
    // last segment, so that the index is never the last point's.
    while (i < n - 2 && left > lengths[static_cast<std::size_t>(i)]) left -= lengths[static_cast<std::size_t>(i++)];
    const double len = lengths[static_cast<std::size_t>(i)];
    // A zero-length segment would divide by zero, so the car stays on its start. The cap keeps
    // rounding left over from the subtractions from pushing the car past the segment's end.
    const double t = len > 0 ? std::min(left / len, 1.0) : 0;
    const _VPoint& a = m_points[static_cast<std::size_t>(i)];
    const _VPoint& b = m_points[static_cast<std::size_t>(i) + 1];
    place.index = i;
    place.x = a.x + t * (static_cast<double>(b.x) - a.x);
    place.y = a.y + t * (static_cast<double>(b.y) - a.y);
    // Clockwise from north, as a course is given.
    double heading = std::atan2(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y) * 180.0 / kPi;
    // Passing dx before dy to atan2 measures the angle from north: due east gives 90, due west
    // gives -90 and becomes 270 here.
    if (heading < 0) heading += 360.0;
    place.heading = heading;
    return place;
}

// The caller must hold m_lock, as RouteAnswer and CarPiece do. A car exactly on a shared boundary
// belongs to the later piece: at index 200, piece 0-200 is passed over and 200-400 chosen.
int RouteFeed::CarPieceLocked() const {
    if (m_shape != RouteShape::Pieces) return 0;
    const std::vector<RoutePiece> pieces = CutPieces(m_runs);
    if (pieces.empty()) return 0;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].to > m_carIndex) return static_cast<int>(i);
    return static_cast<int>(pieces.size()) - 1;
}

// Clearing m_pending makes this a consuming read: whichever caller comes first after a change gets
// the dataset. With no route yet the flag stays set.
CVBundle RouteFeed::RouteAnswer() {
    std::lock_guard<std::mutex> hold(m_lock);
    CVBundle bundle;
    const bool pieces = m_shape == RouteShape::Pieces;
    if (m_pending && !m_points.empty()) {
        BundleArray items;
        const _VPoint* all = m_points.data();
        const std::size_t n = m_points.size();
        if (m_shape == RouteShape::Plain) {
            CVBundle b = Item(2, kRouteStyle, kRouteStyle, 0);
            b.SetString("geo", Geo(CComplexPt::TYPE_LINE, all, n));
            items.Add(b);
        } else if (m_shape == RouteShape::Passed) {
            CVBundle base = Item(2, kRouteStyle, kRouteStyle, 0);
            base.SetString("geo", Geo(CComplexPt::TYPE_LINE, all, n));
            items.Add(base);
            CVBundle over = Item(2, kPassedRouteStyle, kPassedRouteStyle, 1);
            over.SetString("geo", Geo(CComplexPt::TYPE_LINE, all, n));
            items.Add(over);
        } else {
            const std::vector<RoutePiece> cut = CutPieces(m_runs);
            // The count runs on through both series, so three pieces get 0 to 2 in the condition
            // styles and 3 to 5 in the passed ones.
            int in = 0;
            for (int series = 0; series < 2; ++series)
                for (const RoutePiece& p : cut) {
                    CVBundle b = series == 0 ? Item(2, kPieceStyleBase + p.status, kPieceFocusStyleBase + p.status, in)
                                             : Item(2, kPassedPieceStyle, kPassedPieceFocusStyle, in);
                    b.SetString("geo",
                                Geo(CComplexPt::TYPE_LINE, all + p.from, static_cast<std::size_t>(p.to - p.from) + 1));
                    items.Add(b);
                    ++in;
                }
        }
        bundle.SetBundleArray("dataset", items);
        bundle.SetBool("dataupdate", 1);
        m_pending = false;
    }
    bundle.SetInt("carindex", m_carIndex);
    // Cut from the same runs under the same lock as the dataset, so the number matches the "in" of
    // the car's piece in the first series.
    bundle.SetInt("carpos_index", CarPieceLocked());
    bundle.SetBool("scanview", pieces);
    bundle.SetBool("bluelineshowpassed", m_shape == RouteShape::Passed);
    bundle.SetBool("scanuser", 0);
    bundle.SetBool("cleardata", 0);
    // Plus one on each coordinate, as the guidance side sends it; without
    // a car the route's first point.
    if (m_haveCar) {
        bundle.SetDouble("carpos_x", m_carX + 1);
        bundle.SetDouble("carpos_y", m_carY + 1);
    } else if (!m_points.empty()) {
        bundle.SetDouble("carpos_x", m_points[0].x + 1.0);
        bundle.SetDouble("carpos_y", m_points[0].y + 1.0);
    }
    return bundle;
}

// Numbers the items in the order they are added: with two vias the start is 0, the vias 1 and 2,
// the end 3 and the car 4. The ends come from the route's first and last points, so without a
// route the bundle is empty, even if vias or a car are set.
CVBundle RouteFeed::NodeAnswer() const {
    std::lock_guard<std::mutex> hold(m_lock);
    BundleArray items;
    if (m_points.empty()) return CVBundle();
    int c = 0;
    CVBundle start = Item(1, kStartNodeStyle, kStartNodeStyle, c++);
    start.SetInt("of", 60);
    start.SetString("tx", Text("起点"));
    start.SetString("geo", PointGeo(m_points.front()));
    items.Add(start);
    for (std::size_t i = 0; i < m_vias.size(); ++i) {
        const int style = kFirstViaNodeStyle + static_cast<int>(i);
        CVBundle via = Item(2, style, style, c++);
        via.SetInt("of", 60);
        via.SetString("tx", Text("途经点"));
        via.SetString("geo", PointGeo(m_vias[i]));
        items.Add(via);
    }
    CVBundle end = Item(2, kEndNodeStyle, kEndNodeStyle, c++);
    end.SetInt("of", 60);
    end.SetString("tx", Text("终点"));
    end.SetString("geo", PointGeo(m_points.back()));
    items.Add(end);
    if (m_haveCar) {
        CVBundle car = Item(8, kCarNodeStyle, kCarNodeStyle, c++);
        car.SetInt("of", 40);
        // Whole degrees, with the fraction dropped: 359.7 is sent as 359.
        car.SetInt("dir", static_cast<int>(m_heading));
        car.SetString("tx", Text("我的车点"));
        car.SetString("geo",
                      PointGeo(_VPoint{static_cast<int>(std::lround(m_carX)), static_cast<int>(std::lround(m_carY))}));
        items.Add(car);
    }
    CVBundle bundle;
    bundle.SetBundleArray("dataset", items);
    return bundle;
}

CVBundle RouteFeed::LocationAnswer() const {
    std::lock_guard<std::mutex> hold(m_lock);
    CVBundle bundle;
    bundle.SetInt("type", 0);
    BundleArray data;
    if (m_haveCar) {
        CVBundle fix;
        // The layer works in map units, the route in map units x 100.
        fix.SetDouble("ptx", m_carX / 100.0);
        fix.SetDouble("pty", m_carY / 100.0);
        fix.SetDouble("radius", m_accuracy);
        fix.SetDouble("direction", m_heading);
        data.Add(fix);
    }
    // Set even when no car is known, so the key is then present with an empty array.
    bundle.SetBundleArray("data", data);
    return bundle;
}

// One layer has one binding, so binding it again replaces the earlier feed and answer; one feed
// may serve several layers. The table keeps a bare pointer, which the destructor's Unbind removes.
void RouteFeed::Bind(unsigned long layer, Answer answer) {
    std::lock_guard<std::mutex> hold(BindingsLock());
    Bindings()[layer] = Binding{this, answer};
}

void RouteFeed::Unbind() {
    std::lock_guard<std::mutex> hold(BindingsLock());
    // erase returns the following entry, which keeps the iterator valid while entries are removed
    // during the walk.
    for (auto it = Bindings().begin(); it != Bindings().end();)
        it = it->second.feed == this ? Bindings().erase(it) : std::next(it);
}

RouteFeed::~RouteFeed() { Unbind(); }

// Returns 1 when an answer was written and 0 for a layer that is not bound, in which case out is
// untouched.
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

// Returns a copy, so the caller can go on using it after the lock is released while another thread
// sets a new route.
std::vector<_VPoint> RouteFeed::Points() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_points;
}

// Cuts the stored runs whatever the current shape is, whereas CarPiece gives 0 unless the shape is
// Pieces.
std::vector<RoutePiece> RouteFeed::Pieces() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return CutPieces(m_runs);
}

int RouteFeed::CarPiece() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return CarPieceLocked();
}

}  // namespace tamor_cli
