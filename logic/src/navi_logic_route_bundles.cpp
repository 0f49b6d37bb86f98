/*
 * Turns a route's points, road-condition runs and nodes into the bundles a map layer is given,
 * appending items to the caller's array and writing view keys into the caller's bundle. Runs are
 * first cut into pieces; the same piece list then yields the line items and the car's piece index,
 * so both calls need the list from one cut. Each item starts from the same four integer keys, and
 * all geometry is serialised to a string by one function. Nothing is kept between calls.
 */
#include "logic/src/navi_logic_route_bundles.h"

#include <algorithm>
#include <climits>

#include "engine/guidance/util/NaviText.h"
#include "vi/com/util/ComplexPt.h"

namespace navi {

using _tamor_vi::_VPoint;
using _tamor_vi::CComplexPt;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

namespace {

// With a single point the low and high corners coincide, so the corner order makes no difference
// here.
CVString PointGeo(const _VPoint& p) { return NL_RouteGeo(CComplexPt::TYPE_POINT, &p, 1, BoundCorners::LowHigh); }

void AddMarker(NL_BundleArray* items, int ty, int style, int in, const char* text, const _VPoint& p) {
    CVBundle b = NL_RouteItem(ty, style, style, in);
    b.SetInt("of", 60);
    b.SetString("tx", NL_LayerText(text));
    b.SetString("geo", PointGeo(p));
    items->Add(b);
}

}  // namespace

// Compares against RouteShapeName, so the accepted spellings stay those it returns. The match is
// exact, and unknown text leaves *out untouched.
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
    return "plain";
}

// The text passes through a fixed buffer of 128 units, so this suits short labels only.
CVString NL_LayerText(const char* utf8) {
    unsigned short wide[128] = {0};
    NUtf8ToWide(utf8, wide, 128);
    return CVString(wide);
}

// The bound is gathered while the points are copied. For (3,9) and (7,2), LowHigh sets (3,2,7,9)
// and the other order (3,9,7,2).
CVString NL_RouteGeo(int type, const _VPoint* points, std::size_t n, BoundCorners corners) {
    CComplexPt geo;
    geo.SetType(type);
    _tamor_vi::CVPointArray part;
    int l = INT_MAX, b = INT_MAX, r = INT_MIN, t = INT_MIN;
    for (std::size_t i = 0; i < n; ++i) {
        part.Add(points[i]);
        l = std::min(l, points[i].x), r = std::max(r, points[i].x);
        b = std::min(b, points[i].y), t = std::max(t, points[i].y);
    }
    geo.AddPart(&part);
    // Without points the extremes still hold their INT_MAX and INT_MIN start values, so no bound
    // is set.
    if (n > 0) {
        if (corners == BoundCorners::LowHigh)
            geo.SetBound(l, b, r, t);
        else
            geo.SetBound(l, t, r, b);
    }
    CVString out;
    geo.ToString(out);
    return out;
}

CVBundle NL_RouteItem(int ty, int nst, int fst, int in) {
    CVBundle b;
    b.SetInt("ty", ty);
    b.SetInt("nst", nst);
    b.SetInt("fst", fst);
    b.SetInt("in", in);
    return b;
}

// Each run starts at the point where the previous one ended, and long runs are split the same way,
// so neighbouring pieces share a point and the line shows no gap. If kPiecePoints were 4, a run
// from 0 to 7 would give 0-3, 3-6 and 6-7. The constant must be at least 2, or the inner loop
// would not advance.
std::vector<RoutePiece> NL_CutRoadConditionPieces(const _NE_RoadCondition_Item_t* runs, int count) {
    std::vector<RoutePiece> pieces;
    int s = 0;
    for (int j = 0; j < count; ++j) {
        const int end = runs[j].endPos;
        int from = s;
        // Runs at least once, so a run ending where it starts still yields a one-point piece.
        do {
            const int to = std::min(from + kPiecePoints - 1, end);
            pieces.push_back({from, to, runs[j].status});
            from = to;
        } while (from < end);
        s = end;
    }
    return pieces;
}

// Expects pieces in route order. A car on a shared point belongs to the later piece: with 0-3 and
// 3-6, index 3 gives piece 1. Past the end it stays on the last piece.
int NL_CarPiece(const std::vector<RoutePiece>& pieces, int carIndex) {
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].to > carIndex) return static_cast<int>(i);
    return pieces.empty() ? 0 : static_cast<int>(pieces.size()) - 1;
}

namespace {

// The drawn points of the line from index from to index to, both included.
std::vector<_VPoint> Stretch(const NL_RouteLine& line, int from, int to) {
    std::vector<_VPoint> out;
    for (int i = std::max(from, 0); i <= to && i < line.count; ++i)
        if (!line.drawn || line.drawn(line.points[i])) out.push_back(line.points[i]);
    return out;
}

}  // namespace

void NL_AddRouteLineItems(RouteShape shape, const NL_RouteLine& line, const std::vector<RoutePiece>& pieces, int style,
                          BoundCorners corners, NL_BundleArray* items) {
    auto add = [&](CVBundle b, const std::vector<_VPoint>& points) {
        b.SetString("geo", NL_RouteGeo(CComplexPt::TYPE_LINE, points.data(), points.size(), corners));
        items->Add(b);
    };
    if (shape != RouteShape::Pieces) {
        const std::vector<_VPoint> all = Stretch(line, 0, line.count - 1);
        if (all.empty()) return;
        add(NL_RouteItem(2, style, style, 0), all);
        if (shape == RouteShape::Passed) add(NL_RouteItem(2, kPassedRouteStyle, kPassedRouteStyle, 1), all);
        return;
    }
    // Numbering continues through both series: three drawn pieces take 0 to 2, then 3 to 5 for
    // their passed look.
    int in = 0;
    for (int series = 0; series < 2; ++series)
        for (const RoutePiece& p : pieces) {
            const std::vector<_VPoint> points = Stretch(line, p.from, p.to);
            // A piece with no drawn point adds no item and uses up no number.
            if (points.empty()) continue;
            add(series == 0 ? NL_RouteItem(2, kPieceStyleBase + p.status, kPieceFocusStyleBase + p.status, in)
                            : NL_RouteItem(2, kPassedPieceStyle, kPassedPieceFocusStyle, in),
                points);
            ++in;
        }
}

void NL_SetRouteViewKeys(CVBundle& bundle, RouteShape shape, int carIndex, const std::vector<RoutePiece>& pieces) {
    bundle.SetInt("carindex", carIndex);
    bundle.SetInt("carpos_index", shape == RouteShape::Pieces ? NL_CarPiece(pieces, carIndex) : 0);
    bundle.SetBool("scanview", shape == RouteShape::Pieces);
    bundle.SetBool("bluelineshowpassed", shape == RouteShape::Passed);
    bundle.SetBool("scanuser", 0);
}

void NL_SetRouteCarPos(CVBundle& bundle, double x, double y) {
    bundle.SetDouble("carpos_x", x + 1);
    bundle.SetDouble("carpos_y", y + 1);
}

// Returns the next free "in" number, not the count of items added. Start, two vias, end and car
// take 0, 1, 2, 3 and 4, and the result is 5.
int NL_AddRouteNodeItems(const NL_RouteNodes& nodes, NL_BundleArray* items) {
    int c = 0;
    if (nodes.start) AddMarker(items, 1, kStartNodeStyle, c++, "起点", *nodes.start);
    for (int i = 0; nodes.vias && i < nodes.viaCount && i < kViaMarkers; ++i)
        AddMarker(items, 2, kFirstViaNodeStyle + i, c + i, "途经点", nodes.vias[i]);
    // Advances by the full via count, even when kViaMarkers limits the markers added.
    c += nodes.viaCount;
    if (nodes.end) AddMarker(items, 2, kEndNodeStyle, c++, "终点", *nodes.end);
    if (nodes.car) {
        CVBundle car = NL_RouteItem(8, kCarNodeStyle, kCarNodeStyle, c++);
        car.SetInt("of", 40);
        car.SetInt("dir", nodes.carDirection);
        car.SetString("tx", NL_LayerText("我的车点"));
        car.SetString("geo", PointGeo(*nodes.car));
        items->Add(car);
    }
    return c;
}

}  // namespace navi
