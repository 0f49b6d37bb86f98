// The route layers the map pulls from the guidance control: "navinode",
// "naviroute", "guideline" and "navispec", as key-value bundles whose
// "dataset" holds one bundle per marker or line.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "engine/guidance/util/NaviText.h"
#include "logic/src/navi_logic_guidance_control.h"
#include "vi/com/util/ComplexPt.h"

namespace navi {

using _tamor_vi::_VPoint;
using _tamor_vi::CComplexPt;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;
using BundleArray = _tamor_vi::CVArray<CVBundle, CVBundle&>;

namespace {

CVString Text(const char* utf8) {
    unsigned short wide[128] = {0};
    NUtf8ToWide(utf8, wide, 128);
    return CVString(wide);
}

bool Valid(const _NE_Pos_t& p) { return static_cast<int>(p.x) > 1000000 && static_cast<int>(p.y) > 1000000; }
bool NonZero(const _NE_Pos_t& p) { return static_cast<int>(p.x) != 0 && static_cast<int>(p.y) != 0; }

CVString Geo(int type, const std::vector<_VPoint>& points) {
    CComplexPt geo;
    geo.SetType(type);
    _tamor_vi::CVPointArray part;
    int l = INT_MAX, t = INT_MIN, r = INT_MIN, b = INT_MAX;
    for (const _VPoint& p : points) {
        part.Add(p);
        l = std::min(l, p.x), r = std::max(r, p.x), t = std::max(t, p.y), b = std::min(b, p.y);
    }
    geo.AddPart(&part);
    if (!points.empty()) geo.SetBound(l, t, r, b);
    CVString out;
    geo.ToString(out);
    return out;
}

_VPoint Pt(const _NE_Pos_t& p) { return _VPoint{static_cast<int>(p.x), static_cast<int>(p.y)}; }

CVBundle Item(int ty, int nst, int fst, int in) {
    CVBundle b;
    b.SetInt("ty", ty);
    b.SetInt("nst", nst);
    b.SetInt("fst", fst);
    b.SetInt("in", in);
    return b;
}

// Valid points of shape from index from to index to, both included.
std::vector<_VPoint> Line(const NL_ShapeArray& shape, int from, int to) {
    std::vector<_VPoint> out;
    const int n = shape.GetSize();
    for (int i = std::max(from, 0); i <= to && i < n; ++i)
        if (Valid(shape[i])) out.push_back(Pt(shape[i]));
    return out;
}

}  // namespace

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
    out = kind >= 0 && kind < static_cast<int>(sizeof kNames / sizeof kNames[0]) ? Text(kNames[kind]) : CVString();
}

int CNaviGuidanceControl::GetNaviNodeLayerData(CVBundle& bundle) {
    const int view = ViewStateOnly();  // an engine call: before the mutex
    const bool guiding = view == 1 || view == 2;
    NLRouteLock lock(m_RouteMutex);
    BundleArray items;
    int c = 0;
    if (m_StartPos.x != 0 && m_StartPos.y != 0) {
        CVBundle b = Item(1, 46, 46, 0);
        b.SetInt("of", 60);
        b.SetString("tx", Text("起点"));
        b.SetString("geo", Geo(CComplexPt::TYPE_POINT, {Pt(m_StartPos)}));
        items.Add(b);
        c = 1;
    }
    for (int i = 0; i < m_nViaCount && i < 4; ++i) {
        CVBundle b = Item(2, 62 + i, 62 + i, c + i);
        b.SetInt("of", 60);
        b.SetString("tx", Text("途经点"));
        b.SetString("geo", Geo(CComplexPt::TYPE_POINT, {Pt(m_ViaPos[i])}));
        items.Add(b);
    }
    c += m_nViaCount;
    if (m_EndPos.x != 0 && m_EndPos.y != 0) {
        CVBundle b = Item(2, 47, 47, c);
        b.SetInt("of", 60);
        b.SetString("tx", Text("终点"));
        b.SetString("geo", Geo(CComplexPt::TYPE_POINT, {Pt(m_EndPos)}));
        items.Add(b);
        ++c;
    }
    if (NonZero(m_CarPos) && guiding) {
        CVBundle b = Item(8, 48, 48, c++);
        b.SetInt("of", 40);
        b.SetInt("dir", static_cast<int>(m_fCarDirection));
        b.SetString("tx", Text("我的车点"));
        b.SetString("geo", Geo(CComplexPt::TYPE_POINT, {Pt(m_CarPos)}));
        items.Add(b);
    }
    const int gn = std::min(m_GuidePoints.count, 100);
    if (gn > 0 && NonZero(m_GuidePoints.points[gn - 1]) && guiding && !m_bViewAll && m_bInNaviPage) {
        std::vector<_VPoint> line;
        for (int i = 0; i < gn; ++i) line.push_back(Pt(m_GuidePoints.points[i]));
        CVBundle b = Item(2, 102, 102, c);
        b.SetInt("of", 0);
        b.SetInt("dir", static_cast<int>(m_fCarDirection));
        b.SetString("tx", Text("下一机动点"));
        b.SetString("geo", Geo(CComplexPt::TYPE_LINE, line));
        items.Add(b);
    }
    if (items.GetSize() > 0) bundle.SetBundleArray("dataset", items);
    return 0;
}

int CNaviGuidanceControl::GetNaviRouteLayerData(CVBundle& bundle) {
    const bool night = NightStyle() != 0;  // a map call: before the mutex
    NLRouteLock lock(m_RouteMutex);
    int entry = 0;
    for (int i = 0; i < kTableSize; ++i)
        if (m_RouteTable[i].nCalcMode == m_nCalcMode) entry = i;
    const NL_ShapeArray& shape = m_RouteTable[entry].arrShape;
    const NL_RoadConditionArray& its = m_ITSDataTable[entry].m_arrITSRoute;
    const bool viewAll = m_bViewAll != 0;
    const bool withIts = viewAll && its.GetSize() > 0;
    const bool update = m_bDataUpdate != 0;
    BundleArray items;
    // Road-condition pieces: [start, end] shape indexes and status.
    struct Piece {
        int from, to, status;
    };
    std::vector<Piece> pieces;
    if (withIts) {
        int s = 0;
        for (int j = 0; j < its.GetSize(); ++j) {
            const int end = its[j].endPos;
            int from = s;
            do {
                const int to = std::min(from + 200, end);
                pieces.push_back({from, to, its[j].status});
                from = to;
            } while (from < end);
            s = end;
        }
    }
    if (update) {
        if (!viewAll) {
            std::vector<_VPoint> line = Line(shape, 0, shape.GetSize() - 1);
            if (!line.empty()) {
                CVBundle b = Item(2, 80, 80, 0);
                b.SetString("geo", Geo(CComplexPt::TYPE_LINE, line));
                items.Add(b);
            }
        } else if (!withIts) {
            std::vector<_VPoint> line = Line(shape, 0, shape.GetSize() - 1);
            if (!line.empty()) {
                const int style = night ? 103 : 80;
                CVBundle base = Item(2, style, style, 0);
                base.SetString("geo", Geo(CComplexPt::TYPE_LINE, line));
                items.Add(base);
                CVBundle over = Item(2, 105, 105, 1);
                over.SetString("geo", Geo(CComplexPt::TYPE_LINE, line));
                items.Add(over);
            }
        } else {
            int in = 0;
            for (int series = 0; series < 2; ++series) {
                for (const Piece& p : pieces) {
                    std::vector<_VPoint> line = Line(shape, p.from, p.to);
                    if (line.empty()) continue;
                    CVBundle b = series == 0 ? Item(2, p.status + 83, p.status + 87, in) : Item(2, 112, 113, in);
                    b.SetString("geo", Geo(CComplexPt::TYPE_LINE, line));
                    items.Add(b);
                    ++in;
                }
            }
        }
    }
    int carPiece = 0;
    if (withIts && !pieces.empty()) {
        carPiece = static_cast<int>(pieces.size()) - 1;
        for (size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].to > m_nCarIndex) {
                carPiece = static_cast<int>(i);
                break;
            }
    }
    bundle.SetInt("carindex", m_nCarIndex);
    bundle.SetInt("carpos_index", carPiece);
    bundle.SetBool("scanview", withIts);
    bundle.SetBool("bluelineshowpassed", viewAll && !withIts);
    bundle.SetBool("scanuser", 0);
    bundle.SetBool("dataupdate", update);
    bundle.SetBool("cleardata", m_bClearData);
    m_bClearData = 0;
    if (m_CarRoutePos.x >= 1000000 && m_CarRoutePos.y >= 1000000) {
        bundle.SetDouble("carpos_x", m_CarRoutePos.x + 1);
        bundle.SetDouble("carpos_y", m_CarRoutePos.y + 1);
    } else {
        const NL_ShapeArray& first = m_RouteTable[0].arrShape;
        for (int i = 0; i < first.GetSize(); ++i)
            if (Valid(first[i])) {
                bundle.SetDouble("carpos_x", first[i].x + 1);
                bundle.SetDouble("carpos_y", first[i].y + 1);
                break;
            }
    }
    if (update) {
        bundle.SetBundleArray("dataset", items);
        if (items.GetSize() > 0) m_bDataUpdate = 0;
    }
    return 0;
}

int CNaviGuidanceControl::GetGuideLineLayerData(CVBundle& bundle) {
    const int view = ViewStateOnly();
    NLRouteLock lock(m_RouteMutex);
    BundleArray items;
    if (NonZero(m_CarPos) && NonZero(m_EndPos) && (view == 1 || view == 2)) {
        CVBundle b = Item(2, 110, 111, 0);
        b.SetString("geo", Geo(CComplexPt::TYPE_LINE, {Pt(m_CarPos), Pt(m_EndPos)}));
        items.Add(b);
    }
    bundle.SetBundleArray("dataset", items);
    return 0;
}

int CNaviGuidanceControl::GetNaviSpecLayerData(CVBundle& bundle) {
    const bool night = NightStyle() != 0;
    NLRouteLock lock(m_RouteMutex);
    BundleArray items;
    int n = 0;
    for (int e = 0; e < kTableSize; ++e) {
        const NL_ShapeArray& shape = m_RouteTable[e].arrShape;
        if (shape.GetSize() == 0) continue;
        const _NE_RouteInfo_t& info = m_RouteTable[e].info;
        const NL_RoadConditionArray& its = m_ITSDataTable[e].m_arrITSRoute;
        if (m_bFocusStatus && info.count > 0 && info.items) {
            for (uint32_t k = 0; k < info.count; ++k) {
                const _NE_RouteInfoItem_t& it = info.items[k];
                CVBundle b = Item(8, 52, 52, n++);
                b.SetInt("dir", static_cast<int>(it.heading));
                const CVString road(it.roadName);
                CVString tx;
                if (road == Text("目的地")) {
                    tx = road;
                } else {
                    GetManeuverName(tx, it.kind);
                    char num[16];
                    std::snprintf(num, sizeof num, "%d", it.length);
                    if (road.GetLength() == 0) {
                        tx += "-";
                    } else {
                        tx += Text("进入");
                        tx += road;
                        tx += " -";
                    }
                    tx += num;
                    tx += Text("米");
                }
                b.SetString("tx", tx);
                const int si = it.shapeIndex;
                const _NE_Pos_t p = si >= 0 && si < shape.GetSize() ? shape[si] : _NE_Pos_t{};
                b.SetString("geo", Geo(CComplexPt::TYPE_POINT, {Pt(p)}));
                items.Add(b);
            }
            const int style = night ? 106 : 101;
            int from = 0;
            for (uint32_t k = 0; k < info.count; ++k) {
                const _NE_RouteInfoItem_t& it = info.items[k];
                if (it.kind == 0 || it.shapeIndex > shape.GetSize()) continue;
                std::vector<_VPoint> line;
                for (int i = from; i <= it.shapeIndex && i < shape.GetSize(); ++i)
                    if (shape[i].x > 0 && shape[i].y > 0) line.push_back(Pt(shape[i]));
                from = it.shapeIndex;
                CVBundle b = Item(2, style, style + 1, n + static_cast<int>(k));
                b.SetString("geo", Geo(CComplexPt::TYPE_LINE, line));
                items.Add(b);
            }
        } else if (!m_bFocusStatus) {
            if (its.GetSize() == 0) {
                const int style = night ? 103 : 80;
                CVBundle b = Item(2, style, style, n++);
                b.SetString("geo", Geo(CComplexPt::TYPE_LINE, Line(shape, 0, shape.GetSize() - 1)));
                items.Add(b);
            } else {
                int from = 0;
                for (int j = 0; j < its.GetSize(); ++j) {
                    const int to = std::min(its[j].endPos, shape.GetSize());
                    CVBundle b = Item(2, its[j].status + 83, its[j].status + 87, j);
                    b.SetString("geo", Geo(CComplexPt::TYPE_LINE, Line(shape, from, to)));
                    items.Add(b);
                    from = its[j].endPos;
                }
            }
        }
    }
    bundle.SetBundleArray("dataset", items);
    return 0;
}

}  // namespace navi
