// The route layers the map pulls from the guidance control: "navinode",
// "naviroute", "guideline" and "navispec", as key-value bundles whose
// "dataset" holds one bundle per marker or line.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "logic/src/navi_logic_guidance_control.h"
#include "logic/src/navi_logic_route_bundles.h"
#include "vi/com/util/ComplexPt.h"

namespace navi {

using _tamor_vi::_VPoint;
using _tamor_vi::CComplexPt;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

namespace {

// Fills the four layers from the control's stored route tables, markers and car position. Each
// layer getter asks for its view state or night style first and then holds m_RouteMutex until the
// bundle is filled. Stored positions are cut to whole units by Pt, and the zero tests need both
// coordinates, so a point with one zero coordinate counts as missing. The route layer also works
// with two flags: m_bDataUpdate says whether the lines are built again, and m_bClearData is passed
// on and reset.
bool NonZero(const _NE_Pos_t& p) { return static_cast<int>(p.x) != 0 && static_cast<int>(p.y) != 0; }

// The casts cut the fraction off, so 1000000.9 becomes 1000000 and is then not past the limit that
// Drawn tests.
_VPoint Pt(const _NE_Pos_t& p) { return _VPoint{static_cast<int>(p.x), static_cast<int>(p.y)}; }
// A stored shape point is drawn when both coordinates are past 1000000
// (map units x 100): zero and small values mark points not yet known.
bool Drawn(const _VPoint& p) { return p.x > 1000000 && p.y > 1000000; }
bool Valid(const _NE_Pos_t& p) { return Drawn(Pt(p)); }

CVString Geo(int type, const std::vector<_VPoint>& points) {
    return NL_RouteGeo(type, points.data(), points.size(), BoundCorners::TopLeft);
}

// Copies the points unfiltered, so indexes into the result still match the shape indexes that the
// road-condition pieces use. The test for drawable points travels beside them as &Drawn.
std::vector<_VPoint> Points(const NL_ShapeArray& shape) {
    std::vector<_VPoint> out;
    // A negative size cast to size_t would ask for a huge reserve, hence the floor of 0.
    out.reserve(static_cast<std::size_t>(std::max(shape.GetSize(), 0)));
    for (int i = 0; i < shape.GetSize(); ++i) out.push_back(Pt(shape[i]));
    return out;
}

// Valid points of shape from index from to index to, both included.
std::vector<_VPoint> Line(const NL_ShapeArray& shape, int from, int to) {
    std::vector<_VPoint> out;
    const int n = shape.GetSize();
    // Both ends are cut to the array: from -3 starts at 0, and to 12 on a ten-point shape stops at
    // 9. With to below from the result is empty.
    for (int i = std::max(from, 0); i <= to && i < n; ++i)
        if (Valid(shape[i])) out.push_back(Pt(shape[i]));
    return out;
}

}  // namespace

// kind is the index into the table, so the names must keep their order: 3 gives 右转 and 7 gives 左转.
// The table runs from 0 to 44; any other kind gives an empty string instead of a read outside it.
void CNaviGuidanceControl::GetManeuverName(CVString& out, int kind) {
    static const char* const kNames[] = {
        "无效值",
        "直行",
        "右前方转弯",
        "右转",
        "右后方转弯",
        "掉头",
        "左后方转弯",
        "左转",
        "左前方转弯",
        "环岛",
        "环岛出口",
        "靠左",
        "靠右",
        "左侧走本线",
        "靠最左走本线",
        "右侧走本线",
        "靠最右走本线",
        "中间走本线",
        "左侧走IC",
        "右侧走IC",
        "靠最左",
        "靠最右",
        "靠中间",
        "起始地",
        "目的地",
        "途经点1",
        "途经点2",
        "途经点3",
        "途经点4",
        "进入渡口",
        "脱出渡口",
        "收费站",
        "左侧直行走IC",
        "右侧直行走IC",
        "二分歧左侧直行",
        "二分歧右侧直行",
        "三分歧左侧直行",
        "三分歧中央直行",
        "三分歧右侧直行",
        "三分歧左侧走IC",
        "三分歧中央走IC",
        "三分歧右侧走IC",
        "IC三分歧左侧直行",
        "IC三分歧中间直行",
        "IC三分歧右侧直行",
    };
    out = kind >= 0 && kind < static_cast<int>(sizeof kNames / sizeof kNames[0]) ? NL_LayerText(kNames[kind])
                                                                                 : CVString();
}

int CNaviGuidanceControl::GetNaviNodeLayerData(CVBundle& bundle) {
    const int view = ViewStateOnly();  // an engine call: before the mutex
    const bool guiding = view == 1 || view == 2;
    NLRouteLock lock(m_RouteMutex);
    NL_BundleArray items;
    // Local copies, because nodes takes their addresses; they have to live until
    // NL_AddRouteNodeItems has returned.
    const _VPoint start = Pt(m_StartPos), end = Pt(m_EndPos), car = Pt(m_CarPos);
    _VPoint vias[kViaMarkers];
    for (int i = 0; i < kViaMarkers; ++i) vias[i] = Pt(m_ViaPos[i]);
    NL_RouteNodes nodes;
    if (m_StartPos.x != 0 && m_StartPos.y != 0) nodes.start = &start;
    nodes.vias = vias;
    nodes.viaCount = m_nViaCount;
    if (m_EndPos.x != 0 && m_EndPos.y != 0) nodes.end = &end;
    if (NonZero(m_CarPos) && guiding) nodes.car = &car;
    nodes.carDirection = static_cast<int>(m_fCarDirection);
    // The result serves as the index of the guide line below, so that line is numbered after the
    // node items.
    const int c = NL_AddRouteNodeItems(nodes, &items);
    const int gn = std::min(m_GuidePoints.count, 100);
    // gn > 0 is tested first, as points[gn - 1] would otherwise read index -1. A zero last point
    // leaves the whole line out.
    if (gn > 0 && NonZero(m_GuidePoints.points[gn - 1]) && guiding && !m_bViewAll && m_bInNaviPage) {
        std::vector<_VPoint> line;
        for (int i = 0; i < gn; ++i) line.push_back(Pt(m_GuidePoints.points[i]));
        CVBundle b = NL_RouteItem(2, 102, 102, c);
        b.SetInt("of", 0);
        b.SetInt("dir", static_cast<int>(m_fCarDirection));
        b.SetString("tx", NL_LayerText("下一机动点"));
        b.SetString("geo", Geo(CComplexPt::TYPE_LINE, line));
        items.Add(b);
    }
    // Unlike the guide line and spec layers, this one leaves "dataset" out when there is nothing
    // to show.
    if (items.GetSize() > 0) bundle.SetBundleArray("dataset", items);
    return 0;
}

int CNaviGuidanceControl::GetNaviRouteLayerData(CVBundle& bundle) {
    const bool night = NightStyle() != 0;  // a map call: before the mutex
    NLRouteLock lock(m_RouteMutex);
    int entry = 0;
    // There is no break: if two entries hold the mode the later one wins, and if none does entry 0
    // is used.
    for (int i = 0; i < kTableSize; ++i)
        if (m_RouteTable[i].nCalcMode == m_nCalcMode) entry = i;
    const NL_ShapeArray& shape = m_RouteTable[entry].arrShape;
    const NL_RoadConditionArray& its = m_ITSDataTable[entry].m_arrITSRoute;
    const bool viewAll = m_bViewAll != 0;
    const bool withIts = viewAll && its.GetSize() > 0;
    // Read once, so that building the lines, the "dataupdate" key and the "dataset" key at the end
    // agree with each other.
    const bool update = m_bDataUpdate != 0;
    // The whole route while it is viewed whole, with its road conditions
    // when there are any; else the plain line.
    const RouteShape shown = !viewAll ? RouteShape::Plain : withIts ? RouteShape::Pieces : RouteShape::Passed;
    std::vector<RoutePiece> pieces;
    if (withIts) pieces = NL_CutRoadConditionPieces(its.GetData(), its.GetSize());
    NL_BundleArray items;
    if (update) {
        const std::vector<_VPoint> points = Points(shape);
        // line holds a raw pointer into points, which must stay alive and unchanged until the
        // items are built.
        const NL_RouteLine line{points.data(), static_cast<int>(points.size()), &Drawn};
        const int style = shown == RouteShape::Passed && night ? kNightRouteStyle : kRouteStyle;
        NL_AddRouteLineItems(shown, line, pieces, style, BoundCorners::TopLeft, &items);
    }
    NL_SetRouteViewKeys(bundle, shown, m_nCarIndex, pieces);
    bundle.SetBool("dataupdate", update);
    bundle.SetBool("cleardata", m_bClearData);
    // Reset as soon as it is handed over, so that one request to clear goes out in one answer.
    m_bClearData = 0;
    if (m_CarRoutePos.x >= 1000000 && m_CarRoutePos.y >= 1000000) {
        NL_SetRouteCarPos(bundle, m_CarRoutePos.x, m_CarRoutePos.y);
    } else {
        // Without a usable car place the first valid point of entry 0 is sent. If there is none,
        // the bundle gets no car position.
        const NL_ShapeArray& first = m_RouteTable[0].arrShape;
        for (int i = 0; i < first.GetSize(); ++i)
            if (Valid(first[i])) {
                NL_SetRouteCarPos(bundle, first[i].x, first[i].y);
                break;
            }
    }
    // The flag falls only when something was drawn. A route without a drawable point gives an
    // empty "dataset" and is built again on the next pull; without an update the key is missing
    // altogether.
    if (update) {
        bundle.SetBundleArray("dataset", items);
        if (items.GetSize() > 0) m_bDataUpdate = 0;
    }
    return 0;
}

int CNaviGuidanceControl::GetGuideLineLayerData(CVBundle& bundle) {
    const int view = ViewStateOnly();
    NLRouteLock lock(m_RouteMutex);
    NL_BundleArray items;
    // One straight line of two points, from the car to the destination, in view states 1 and 2. In
    // other states "dataset" is still set, but empty.
    if (NonZero(m_CarPos) && NonZero(m_EndPos) && (view == 1 || view == 2)) {
        CVBundle b = NL_RouteItem(2, 110, 111, 0);
        b.SetString("geo", Geo(CComplexPt::TYPE_LINE, {Pt(m_CarPos), Pt(m_EndPos)}));
        items.Add(b);
    }
    bundle.SetBundleArray("dataset", items);
    return 0;
}

// Takes one of two forms by m_bFocusStatus. With focus, each manoeuvre gives a labelled point,
// followed by the lines between them; without it, the route is one line or its road-condition
// pieces. Entries without a shape add nothing, nor does a focused entry without route items.
int CNaviGuidanceControl::GetNaviSpecLayerData(CVBundle& bundle) {
    const bool night = NightStyle() != 0;
    NLRouteLock lock(m_RouteMutex);
    NL_BundleArray items;
    int n = 0;
    for (int e = 0; e < kTableSize; ++e) {
        const NL_ShapeArray& shape = m_RouteTable[e].arrShape;
        if (shape.GetSize() == 0) continue;
        const _NE_RouteInfo_t& info = m_RouteTable[e].info;
        const NL_RoadConditionArray& its = m_ITSDataTable[e].m_arrITSRoute;
        if (m_bFocusStatus && info.count > 0 && info.items) {
            for (uint32_t k = 0; k < info.count; ++k) {
                const _NE_RouteInfoItem_t& it = info.items[k];
                CVBundle b = NL_RouteItem(8, 52, 52, n++);
                b.SetInt("dir", static_cast<int>(it.heading));
                const CVString road(it.roadName);
                CVString tx;
                // The destination's name is the whole label. Otherwise kind 3, road 长安街 and length
                // 120 give 右转进入长安街 -120米, and kind 7 with no road and length 80 gives 左转-80米.
                if (road == NL_LayerText("目的地")) {
                    tx = road;
                } else {
                    GetManeuverName(tx, it.kind);
                    // Room for the longest 32-bit value: -2147483648 takes 11 characters plus the
                    // terminator.
                    char num[16];
                    std::snprintf(num, sizeof num, "%d", it.length);
                    if (road.GetLength() == 0) {
                        tx += "-";
                    } else {
                        tx += NL_LayerText("进入");
                        tx += road;
                        tx += " -";
                    }
                    tx += num;
                    tx += NL_LayerText("米");
                }
                b.SetString("tx", tx);
                const int si = it.shapeIndex;
                // An index outside the shape gives a zero point, so the item is still added and
                // later items keep their numbers.
                const _NE_Pos_t p = si >= 0 && si < shape.GetSize() ? shape[si] : _NE_Pos_t{};
                b.SetString("geo", Geo(CComplexPt::TYPE_POINT, {Pt(p)}));
                items.Add(b);
            }
            const int style = night ? 106 : 101;
            int from = 0;
            for (uint32_t k = 0; k < info.count; ++k) {
                const _NE_RouteInfoItem_t& it = info.items[k];
                // A skipped item leaves from where it was, so the next line covers its stretch
                // too. An index equal to the size passes here, and the loop below stops at the
                // last point.
                if (it.kind == 0 || it.shapeIndex > shape.GetSize()) continue;
                std::vector<_VPoint> line;
                for (int i = from; i <= it.shapeIndex && i < shape.GetSize(); ++i)
                    if (shape[i].x > 0 && shape[i].y > 0) line.push_back(Pt(shape[i]));
                from = it.shapeIndex;
                CVBundle b = NL_RouteItem(2, style, style + 1, n + static_cast<int>(k));
                b.SetString("geo", Geo(CComplexPt::TYPE_LINE, line));
                items.Add(b);
            }
        } else if (!m_bFocusStatus) {
            if (its.GetSize() == 0) {
                const int style = night ? kNightRouteStyle : kRouteStyle;
                CVBundle b = NL_RouteItem(2, style, style, n++);
                b.SetString("geo", Geo(CComplexPt::TYPE_LINE, Line(shape, 0, shape.GetSize() - 1)));
                items.Add(b);
            } else {
                int from = 0;
                for (int j = 0; j < its.GetSize(); ++j) {
                    const int to = std::min(its[j].endPos, shape.GetSize());
                    CVBundle b =
                        NL_RouteItem(2, kPieceStyleBase + its[j].status, kPieceFocusStyleBase + its[j].status, j);
                    b.SetString("geo", Geo(CComplexPt::TYPE_LINE, Line(shape, from, to)));
                    items.Add(b);
                    // The next piece starts on the point where this one ended, so neighbours share
                    // it and leave no gap: ends 20 and 49 give 0 to 20 and 20 to 49.
                    from = its[j].endPos;
                }
            }
        }
    }
    bundle.SetBundleArray("dataset", items);
    return 0;
}

}  // namespace navi
