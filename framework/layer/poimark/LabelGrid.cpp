#include "framework/layer/poimark/LabelGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "vi/com/gdi/qgl/QGLView.h"

namespace _tamor_framework {

using _tamor_vi::_VDPoint3;
using _tamor_vi::_VPoint;
using _tamor_vi::CVRect;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kLabelTwoPi = 6.2831855f;
// Above this many pixels (1024 x 768) boxes are tested 20 pixels larger.
constexpr int64_t kLargeWindow = 0xC0000;
constexpr int kLargeWindowMargin = 20;
constexpr int kMarkMargin = 4;
// A straight-enough bend: the backward and forward directions at a path
// point differ by 165 to 195 degrees.
constexpr double kBendMin = 2.8797932;
constexpr double kBendMax = 3.403392;
// Box coordinates are kept well inside the int range so that growing them
// cannot overflow.
constexpr double kCoordLimit = 1 << 29;

int ClampToInt(double v) { return static_cast<int>(std::max(-kCoordLimit, std::min(kCoordLimit, v))); }

// Map units per pixel at the status's level.
double LabelUnitsPerPixel(const CMapStatus& status) { return std::pow(2.0, 18.0 - status._Level); }

// A step along a road in the (map-unit) extent of one character. Steps are
// compared with pixel distances; below one pixel a walk by it would not end.
int CharacterStep(const CMapStatus& status, int textSize) {
    const double step = LabelUnitsPerPixel(status) * textSize;
    return std::max(1, ClampToInt(step));
}

int IsValid(const _VPoint& p) { return p.x != -1 && p.y != -1; }

int64_t Area(const CVRect& r) {
    return static_cast<int64_t>(r.right - r.left) * static_cast<int64_t>(r.bottom - r.top);
}

// Angle of (dx, dy) in radians, 0..2π.
double DirectionAngle(double dx, double dy, double length) {
    const double a = std::acos(std::max(-1.0, std::min(1.0, dx / length)));
    return dy < 0 ? kLabelTwoPi - a : a;
}

// The unit direction of a segment as the walk along a road computes it; a
// vertical segment has a tiny positive dx.
void UnitDirection(double dx, double dy, double* ux, double* uy) {
    if (std::fabs(dx) < 1e-5) dx = 1e-5;
    const double t = dy / dx;
    const double u = dx / (std::sqrt(t * t + 1) * std::fabs(dx));
    *ux = u;
    *uy = u * t;
}

// 1 when p lies beyond the segment from a to b on the x or the y axis.
int Passes(double px, double py, const _VDPoint3& a, const _VDPoint3& b) {
    return std::fabs(px - a.x) > std::fabs(b.x - a.x) || std::fabs(py - a.y) > std::fabs(b.y - a.y);
}

int SamePoint(const _VPoint& a, const _VPoint& b) { return a.x == b.x && a.y == b.y; }

// The first point after i that differs from point i, or count.
int NextDistinct(const _VPoint* points, int count, int i) {
    int j = i + 1;
    while (j < count && SamePoint(points[j], points[i])) ++j;
    return j;
}

// Whether a name from map point a to b reads backwards on the screen, as
// the drawing decides it: right to left on a road across the screen, bottom
// to top on one up it.
bool ReadsBackwards(const CMapStatus& status, const _VDPoint3& a, const _VDPoint3& b) {
    const _VDPoint3& c = status._CenterPt;
    const float world[6] = {static_cast<float>(a.x - c.x), static_cast<float>(a.y - c.y), 0,
                            static_cast<float>(b.x - c.x), static_cast<float>(b.y - c.y), 0};
    int screen[4] = {};
    if (!_tamor_vi::QGLWorldToScreenArrayF(screen, world, 2, 0, 0, 0)) return false;
    const int dx = screen[2] - screen[0], dy = screen[3] - screen[1];
    return std::abs(dx) >= std::abs(dy) ? dx < 0 : dy < 0;
}

}  // namespace

CLabelGrid::~CLabelGrid() { Free(); }

void CLabelGrid::Free() {
    delete[] m_cells;
    m_cells = nullptr;
    m_width = 0;
    m_height = 0;
}

int CLabelGrid::Prepare(CMapStatus& status) {
    CVRect& win = status._WinRound;
    const int w = win.Width(), h = win.Height();
    if (!m_cells || m_width != w || m_height != h) {
        Free();
        const size_t cells = static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1);
        m_cells = new (std::nothrow) uint8_t[cells];
        if (!m_cells) return 0;
        m_width = w;
        m_height = h;
    }
    std::memset(m_cells, 0, static_cast<size_t>(m_width + 1) * static_cast<size_t>(m_height + 1));
    m_lineNames.clear();
    // Under tilt the top of the window shows the far distance.
    if (status._Overlooking != 0) {
        const double c = std::cos(static_cast<double>(status._Overlooking * kPi / 180.0f));
        win.top = static_cast<int>(h * (1.0 - c) * 0.5);
    }
    return 1;
}

double CLabelGrid::LocalUnitsPerPixel(const CMapStatus& status, int x, int y) {
    const double level = LabelUnitsPerPixel(status);
    if (status._Overlooking == 0) return level;
    const int screen[4] = {x - 5, y, x + 5, y};
    double world[6] = {};
    const _VDPoint3& c = status._CenterPt;
    if (!_tamor_vi::QGLScreenToWorldArrayD(world, screen, 2, c.x, c.y, c.z)) return level;
    const double across = std::hypot(world[3] - world[0], world[4] - world[1]) / 10;
    // Near the viewer a pixel spans less ground than at the centre, towards
    // the horizon more; a point beyond the horizon has no ground under it.
    return std::isfinite(across) && across > level / 8 && across < 64 * level ? across : level;
}

bool CLabelGrid::MeasureName(const _tamor_vi::CVString& text, int size, std::vector<short>* edges) {
    // Names come back with every build: measured once, kept a while.
    constexpr size_t kKeptNames = 4096;
    MeasureKey key(std::vector<unsigned short>(text.GetBuffer(), text.GetBuffer() + text.GetLength()), size);
    auto it = m_measured.find(key);
    if (it != m_measured.end()) {
        *edges = it->second;
        return true;
    }
    edges->assign(static_cast<size_t>(text.GetLength()), 0);
    if (edges->empty() || !_tamor_vi::QGLMeasureText(text.GetBuffer(), size, edges->data())) return false;
    if (m_measured.size() >= kKeptNames) m_measured.clear();
    m_measured.emplace(std::move(key), *edges);
    return true;
}

int CLabelGrid::IsTaken(int x, int y) const {
    if (!m_cells || x < 0 || y < 0 || x > m_width || y > m_height) return 0;
    return m_cells[static_cast<size_t>(y) * static_cast<size_t>(m_width + 1) + static_cast<size_t>(x)];
}

int CLabelGrid::IsFree(const CVRect& rect) const {
    if (!m_cells) return 0;
    // A cell off the grid does not fit, on either side: a window whose left
    // or top is not 0 would otherwise reach before the buffer or wrap into
    // the neighbouring row.
    if (rect.left < 0 || rect.top < 0 || rect.right - 1 > m_width || rect.bottom - 1 > m_height) {
        return rect.left >= rect.right || rect.top >= rect.bottom;
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* row = m_cells + static_cast<size_t>(y) * static_cast<size_t>(m_width + 1);
        for (int x = rect.left; x < rect.right; ++x) {
            if (row[x]) return 0;
        }
    }
    return 1;
}

void CLabelGrid::Mark(const CVRect& rect) {
    if (!m_cells) return;
    const int left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    const int right = std::min(rect.right, m_width + 1), bottom = std::min(rect.bottom, m_height + 1);
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = m_cells + static_cast<size_t>(y) * static_cast<size_t>(m_width + 1);
        if (left < right) std::memset(row + left, 1, static_cast<size_t>(right - left));
    }
}

int CLabelGrid::TestAndMarkRect(const CVRect& bound, const CMapStatus& status) {
    const CVRect& win = status._WinRound;
    CVRect tested = bound;
    if (Area(win) > kLargeWindow) tested.InflateRect(kLargeWindowMargin, kLargeWindowMargin);
    CVRect inside;
    if (!inside.IntersectRect(&tested, &win)) return 0;
    if (!IsFree(inside)) return 0;
    CVRect marked = inside;
    marked.InflateRect(kMarkMargin, kMarkMargin);
    CVRect markInside;
    if (!markInside.IntersectRect(&marked, &win)) return 0;
    Mark(markInside);
    m_lastBox = CVRect(std::max(bound.left, win.left), std::max(bound.top, win.top), std::min(bound.right, win.right),
                       std::min(bound.bottom, win.bottom));
    return 1;
}

int CLabelGrid::TestAndMarkBox(const _VPoint* corners, int count, const CMapStatus& status) {
    if (!corners || count <= 0) return 0;
    CVRect bound(corners[0].x, corners[0].y, corners[0].x, corners[0].y);
    for (int i = 1; i < count; ++i) {
        bound.left = std::min(bound.left, corners[i].x);
        bound.top = std::min(bound.top, corners[i].y);
        bound.right = std::max(bound.right, corners[i].x);
        bound.bottom = std::max(bound.bottom, corners[i].y);
    }
    bound = CVRect(ClampToInt(bound.left), ClampToInt(bound.top), ClampToInt(bound.right), ClampToInt(bound.bottom));
    return TestAndMarkRect(bound, status);
}

int CLabelGrid::TestAndMarkBox(const float* corners, int count, const CMapStatus& status) {
    if (!corners || count <= 0) return 0;
    double left = corners[0], top = corners[1], right = corners[0], bottom = corners[1];
    for (int i = 1; i < count; ++i) {
        const double x = corners[2 * i], y = corners[2 * i + 1];
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    if (std::isnan(left) || std::isnan(top) || std::isnan(right) || std::isnan(bottom)) return 0;
    const CVRect bound(ClampToInt(std::floor(left)), ClampToInt(std::floor(top)), ClampToInt(std::ceil(right)),
                       ClampToInt(std::ceil(bottom)));
    return TestAndMarkRect(bound, status);
}

template <typename T>
int CLabelGrid::PlacePoint(T x, T y, int* direction, const tagTextureRecord* icon, const tagTextureRecord* text,
                           const CMapStatus& status) {
    if (!icon && !text) return 0;
    // Labels keep their size on the screen in a tilted view: a name far
    // off is read as easily as one near by.
    const float s = 1.0f;
    (void)status;
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    const float iw = icon ? s * icon->width : 0, ih = icon ? s * icon->height : 0;
    const float hh = ih / 2;
    const float tw = text ? s * text->width : 0, th = text ? s * text->height : 0;

    // Tests the box from (left, top) to (right, bottom) in this form's units.
    auto test = [&](float left, float top, float right, float bottom) {
        if constexpr (std::is_same<T, int>::value) {
            const _VPoint c[2] = {{static_cast<int>(left), static_cast<int>(top)},
                                  {static_cast<int>(right), static_cast<int>(bottom)}};
            return TestAndMarkBox(c, 2, status);
        } else {
            const float c[4] = {left, top, right, bottom};
            return TestAndMarkBox(c, 2, status);
        }
    };
    const float il = px - iw / 2, it = py - hh;
    if (!text) return test(il, it, il + iw, it + ih);
    if (!icon) return test(px - tw / 2, py - th / 2, px + tw / 2, py + th / 2);

    // The text box beside the icon on one side; both tested as one box.
    auto side = [&](int d) {
        float tl = 0, tt = 0;
        switch (d) {
            case POI_LABEL_BELOW:
                tl = px - tw / 2, tt = py + hh;
                break;
            case POI_LABEL_RIGHT:
                tl = px + hh, tt = py - th / 2;
                break;
            case POI_LABEL_ABOVE:
                tl = px - tw / 2, tt = py - th - hh;
                break;
            default:
                tl = px - tw - hh, tt = py - th / 2;
                break;
        }
        return test(std::min(il, tl), std::min(it, tt), std::max(il + iw, tl + tw), std::max(it + ih, tt + th));
    };
    if (!direction) return 0;
    const int d = *direction;
    if (d == POI_LABEL_CENTRED) return test(il, it, il + iw, it + ih);
    if (d < POI_LABEL_BELOW || d > POI_LABEL_ANY) return 0;
    if (d != POI_LABEL_ANY && side(d)) return 1;
    for (int any : {POI_LABEL_BELOW, POI_LABEL_ABOVE, POI_LABEL_RIGHT, POI_LABEL_LEFT}) {
        if (any == d) continue;  // already refused
        if (side(any)) {
            *direction = any;
            return 1;
        }
    }
    return 0;
}

int CLabelGrid::PlacePointLabel(int x, int y, int* direction, const tagTextureRecord* icon,
                                const tagTextureRecord* text, const CMapStatus& status) {
    return PlacePoint<int>(x, y, direction, icon, text, status);
}

int CLabelGrid::PlacePointLabel(float x, float y, int* direction, const tagTextureRecord* icon,
                                const tagTextureRecord* text, const CMapStatus& status) {
    return PlacePoint<float>(x, y, direction, icon, text, status);
}

int CLabelGrid::PlaceShield(tagArcMarkDrawParam* record, const tagTextureRecord* icon, const _VPoint* points, int count,
                            const CMapStatus& status) {
    if (!icon || !record || !points || count < 2) return 0;
    const int step = CharacterStep(status, record->textSize);
    const _VDPoint3& centre = status._CenterPt;

    // Walks the segment a -> b; 1 once a shield was placed on it.
    auto walk = [&](int a, int b) {
        const _VPoint& p = points[a];
        const _VPoint& q = points[b];
        if (!IsValid(p) || !IsValid(q)) return 0;
        const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
        const double g = std::sqrt(dx * dx + dy * dy);
        if (g < 0.01) return 0;
        for (double offset = 0; offset <= g; offset += step) {
            const int candidate[2] = {static_cast<int>(p.x + dx / g * offset), static_cast<int>(p.y + dy / g * offset)};
            // Converted first so that a position off the ground claims nothing.
            int world[3];
            if (!_tamor_vi::QGLScreenToWorldArray(world, candidate, 1, centre.x, centre.y, centre.z)) continue;
            int direction = POI_LABEL_ANY;
            if (!PlacePointLabel(candidate[0], candidate[1], &direction, icon, nullptr, status)) continue;
            record->anchorX = world[0];
            record->anchorY = world[1];
            record->anchorZ = world[2];
            return 1;
        }
        return 0;
    };
    // From the middle of the visible road outwards.
    const int mid = count / 2;
    for (int i = 0; i < mid; ++i) {
        if (mid - i >= 1 && walk(mid - i - 1, mid - i)) return 1;
        if (mid + i + 1 < count && walk(mid + i, mid + i + 1)) return 1;
    }
    return 0;
}

int CLabelGrid::PlaceLineText(tagArcMarkDrawParam* record, const tagTextureRecord* text, const _VPoint* points,
                              int count, const CMapStatus& status) {
    if (!text || !record || !points || count <= 0) return 0;
    const int characters = record->text.GetLength();
    if (characters <= 0) return 0;
    float extent =
        static_cast<float>(LabelUnitsPerPixel(status) * (static_cast<double>(characters) * record->textSize));
    // The characters as the font sets them: each centred between its left
    // and right edge, the name as long as the font makes it (a digit takes
    // half the room of a character of the region's script). Without a
    // measure, equal cells of the text size.
    std::vector<short> edges(static_cast<size_t>(characters));
    std::vector<double> centres;
    if (MeasureName(record->text, record->textSize, &edges) && edges[static_cast<size_t>(characters - 1)] > 0) {
        const double upp = LabelUnitsPerPixel(status);
        centres.resize(static_cast<size_t>(characters));
        for (int i = 0; i < characters; ++i) {
            const double left = i > 0 ? edges[static_cast<size_t>(i - 1)] : 0;
            centres[static_cast<size_t>(i)] = upp * (left + edges[static_cast<size_t>(i)]) / 2;
        }
        extent = static_cast<float>(upp * edges[static_cast<size_t>(characters - 1)]);
    }
    // Under tilt the name keeps its size on the screen: where the road lies
    // far off, a pixel holds more of it.
    if (status._Overlooking != 0 && IsValid(points[count / 2])) {
        const double grow =
            LocalUnitsPerPixel(status, points[count / 2].x, points[count / 2].y) / LabelUnitsPerPixel(status);
        extent = static_cast<float>(extent * grow);
        for (double& c : centres) c *= grow;
    }
    const double* at = centres.empty() ? nullptr : centres.data();

    // Straight single segments near the middle first: no bending needed.
    if (status._Level > 15 && count >= 2) {
        auto fits = [&](int a, int b) {
            const _VPoint& p = points[a];
            const _VPoint& q = points[b];
            if (!IsValid(p) || !IsValid(q)) return 0;
            const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
            if (std::sqrt(dx * dx + dy * dy) < extent) return 0;
            return FitTextOnPath(record, extent, points + a, 2, status, at);
        };
        const int mid = count / 2;
        for (int i = 0; i < mid; ++i) {
            if (mid - i >= 1 && fits(mid - i - 1, mid - i)) return 1;
            if (mid + i + 1 < count && fits(mid + i, mid + i + 1)) return 1;
        }
    }
    // Then each visible piece of at least three points, bent along it.
    int start = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && !(points[i].x == -1 && points[i].y == -1)) continue;
        if (i - start >= 3 && FitTextOnPath(record, extent, points + start, i - start, status, at)) return 1;
        start = i + 1;
    }
    return 0;
}

int CLabelGrid::FitTextOnPath(tagArcMarkDrawParam* record, float extent, const _VPoint* points, int count,
                              const CMapStatus& status, const double* glyphAt) {
    if (!record || !points || count < 2) return 0;
    const int characters = record->text.GetLength();
    if (characters <= 0) return 0;
    std::vector<int> screen;
    std::vector<double> world;
    std::vector<_VDPoint3> map;
    try {
        screen.resize(2 * static_cast<size_t>(count));
        world.resize(3 * static_cast<size_t>(count));
        map.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int k = 0; k < count; ++k) screen[2 * k] = points[k].x, screen[2 * k + 1] = points[k].y;
    const _VDPoint3& centre = status._CenterPt;
    if (!_tamor_vi::QGLScreenToWorldArrayD(world.data(), screen.data(), count, centre.x, centre.y, centre.z)) return 0;
    for (int k = 0; k < count; ++k) map[k] = {world[3 * k], world[3 * k + 1], world[3 * k + 2]};
    const int step = CharacterStep(status, record->textSize);

    std::vector<_VDPoint3> path;
    std::vector<double> mirrored;
    double d = 0;
    int i = 0;
    while (i < count - 1) {
        const int j = NextDistinct(points, count, i);
        if (j >= count) return 0;
        double ux, uy;
        UnitDirection(map[j].x - map[i].x, map[j].y - map[i].y, &ux, &uy);
        const _VDPoint3 p0 = {map[i].x + d * ux, map[i].y + d * uy, 0};
        if (Passes(p0.x, p0.y, map[i], map[j])) {
            i = j;
            d = step;
            continue;
        }
        // Walk the name's length from p0, segment by segment.
        path.assign(1, p0);
        _VDPoint3 from = p0;
        double remaining = extent;
        int a = i, b = j;
        for (;;) {
            double vx, vy;
            UnitDirection(map[b].x - map[a].x, map[b].y - map[a].y, &vx, &vy);
            const double ex = from.x + remaining * vx, ey = from.y + remaining * vy;
            if (!Passes(ex, ey, map[a], map[b])) {
                path.push_back({ex, ey, 0});
                break;
            }
            path.push_back(map[b]);
            remaining = std::hypot(ex - map[b].x, ey - map[b].y);
            from = map[b];
            a = b;
            b = NextDistinct(points, count, a);
            if (b >= count) return 0;  // the piece ends before the name does
        }
        // The name is drawn to read left to right (top to bottom on a road
        // up the screen): on a path that runs the other way its characters
        // are set from the path's end, so their spacing is mirrored.
        const double* at = glyphAt;
        if (glyphAt && ReadsBackwards(status, path.front(), path.back())) {
            mirrored.resize(static_cast<size_t>(characters));
            for (int k = 0; k < characters; ++k) mirrored[k] = extent - glyphAt[characters - 1 - k];
            at = mirrored.data();
        }
        if (LayoutGlyphs(record, path.data(), static_cast<int>(path.size()), characters, extent / characters, at) &&
            TestAndMarkGlyphs(record, status)) {
            return 1;
        }
        d += step;
    }
    return 0;
}

int CLabelGrid::LayoutGlyphs(tagArcMarkDrawParam* record, const _VDPoint3* path, int pathCount, int characters,
                             float cellWidth, const double* glyphAt) {
    if (!record || !path || pathCount < 2 || characters <= 0) return 0;
    if (record->glyphAnchors.SetSize(characters) != 1 || record->glyphAngles.SetSize(characters) != 1) return 0;
    record->anchorX = static_cast<int>(path[0].x);
    record->anchorY = static_cast<int>(path[0].y);
    const double w = cellWidth;

    int placed = 0;
    double before = 0;  // path length before the current segment
    double backward = 0;
    for (int k = 0; k + 1 < pathCount; ++k) {
        const double dx = path[k + 1].x - path[k].x, dy = path[k + 1].y - path[k].y;
        const double length = std::sqrt(dx * dx + dy * dy);
        if (length < 1e-5) return 0;
        const double angle = DirectionAngle(dx, dy, length);
        if (k > 0) {
            // Only gentle bends are followed.
            const double bend = backward - angle;
            if (!((bend >= kBendMin && bend <= kBendMax) || (bend >= -kBendMax && bend <= -kBendMin))) return 0;
        }
        backward = DirectionAngle(-dx, -dy, length);
        const float degrees = static_cast<float>(angle * 180.0f / kPi);
        // Equal cells: a character's anchor at the far end of its cell,
        // which may overhang the segment by half a cell. Measured ones: at
        // the character's centre, on the segment.
        const auto at = [&](int i) { return glyphAt ? glyphAt[i] : (i + 1) * w; };
        const double reach = glyphAt ? before + length : w / 2 + before + length;
        while (placed < characters && std::round(at(placed)) <= std::round(reach)) {
            const double along = at(placed) - before;
            _tamor_vi::_VPointF3& anchor = record->glyphAnchors[placed];
            anchor.x = static_cast<float>(path[k].x - path[0].x + dx / length * along);
            anchor.y = static_cast<float>(path[k].y - path[0].y + dy / length * along);
            anchor.z = 0;
            record->glyphAngles[placed] = degrees;
            ++placed;
        }
        before += length;
    }
    return placed == characters;
}

int CLabelGrid::TestAndMarkGlyphs(tagArcMarkDrawParam* record, const CMapStatus& status) {
    if (!record) return 0;
    const int n = record->glyphAnchors.GetSize();
    if (n <= 0) return 0;
    const _VDPoint3& centre = status._CenterPt;
    std::vector<float> world;
    std::vector<int> screen;
    try {
        world.resize(3 * static_cast<size_t>(n));
        screen.resize(2 * static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        const _tamor_vi::_VPointF3& g = record->glyphAnchors[i];
        world[3 * i] = static_cast<float>(record->anchorX - centre.x + g.x);
        world[3 * i + 1] = static_cast<float>(record->anchorY - centre.y + g.y);
        world[3 * i + 2] = g.z;
    }
    if (!_tamor_vi::QGLWorldToScreenArrayF(screen.data(), world.data(), n, 0, 0, 0)) return 0;
    CVRect box(screen[0], screen[1], screen[0], screen[1]);
    for (int i = 1; i < n; ++i) {
        box.left = std::min(box.left, screen[2 * i]);
        box.top = std::min(box.top, screen[2 * i + 1]);
        box.right = std::max(box.right, screen[2 * i]);
        box.bottom = std::max(box.bottom, screen[2 * i + 1]);
    }
    const int half = record->textSize / 2;
    box = CVRect(ClampToInt(box.left), ClampToInt(box.top), ClampToInt(box.right), ClampToInt(box.bottom));
    box.InflateRect(half, half);
    const CVRect& win = status._WinRound;
    if (box.left < win.left || box.top < win.top || box.right > win.right || box.bottom > win.bottom) return 0;
    if (!IsFree(box)) return 0;
    // The same name again only at the repeat distance.
    for (const auto& placed : m_lineNames) {
        const CVRect& p = placed.second;
        const int gap = std::max(std::max(p.left - box.right, box.left - p.right),
                                 std::max(p.top - box.bottom, box.top - p.bottom));
        if (gap < m_lineRepeat && placed.first == record->text) return 0;
    }
    CVRect marked = box;
    marked.InflateRect(half, half);
    CVRect inside;
    if (!inside.IntersectRect(&marked, &win)) return 0;
    Mark(inside);
    m_lastBox = box;
    m_lineNames.emplace_back(record->text, box);
    return 1;
}

}  // namespace _tamor_framework
