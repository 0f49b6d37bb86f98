/*
 * Turns a region model into the contents of single map units. The source object projects roads,
 * areas, places and POIs into map units once, when it is built; after that it is only read. For
 * one cell of the four-deep grid, Content picks what is shown at that row, cuts or clips it to the
 * cell, rounds it to the row's step and arranges it in layers, which Record then encodes. The grid
 * functions convert between points, cell numbers and id texts, and the level table ties all of
 * this to zoom levels.
 */
#include "tools/datagen/MapUnitContent.h"

#include <cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/util/CoordTransform.h"
#include "tools/datagen/ImageWriter.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/Rng.h"

namespace tamor_datagen {

namespace {

using P = MapUnitSource::P;

// Lowest level, highest level, data level, then the cell counts across and up at the four depths.
// The rows run from fine to coarse and cover levels 3 to 20 without a gap or an overlap, so a
// level has exactly one row. Row numbers are tested directly further down, so inserting a row
// shifts those tests too.
const MapLevelRow kRows[kMapLevelRows] = {
    {16, 20, 18, {128, 8, 8, 8}, {128, 8, 8, 8}}, {13, 15, 15, {16, 8, 8, 8}, {16, 8, 8, 8}},
    {12, 12, 12, {8, 8, 8, 8}, {8, 8, 8, 8}},     {11, 11, 11, {4, 8, 8, 8}, {4, 8, 8, 8}},
    {10, 10, 10, {2, 8, 8, 8}, {2, 8, 8, 8}},     {9, 9, 9, {2, 4, 8, 8}, {2, 4, 8, 8}},
    {8, 8, 8, {2, 2, 8, 8}, {2, 2, 8, 8}},        {7, 7, 7, {2, 1, 8, 8}, {2, 1, 8, 8}},
    {6, 6, 6, {2, 1, 4, 8}, {2, 1, 4, 8}},        {5, 5, 5, {2, 1, 2, 8}, {2, 1, 2, 8}},
    {4, 4, 4, {2, 1, 1, 8}, {2, 1, 1, 8}},        {3, 3, 3, {2, 1, 1, 4}, {2, 1, 1, 4}},
};

// Cell sizes of the four depths (across, then up).
void CellSizes(int row, int64_t w[4], int64_t h[4]) {
    // Each depth divides the cell of the depth above. Row 0 ends up with 128 * 8 * 8 * 8 = 65,536
    // units across the plane, row 11 with 2 * 1 * 1 * 4 = 8. There is no range check here, so the
    // row must be valid.
    const MapLevelRow& r = kRows[row];
    int64_t sw = 2 * kMapGridHalf, sh = 2 * kMapGridHalf;
    for (int d = 0; d < 4; ++d) {
        sw /= r.across[d];
        sh /= r.up[d];
        w[d] = sw;
        h[d] = sh;
    }
}

}  // namespace

// C++ division truncates toward zero, which would make the step around 0 twice as wide as the
// others. This rounds down instead: -7 / 2 gives -4, not -3.
static int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The crossing of segment ab with the vertical line x = X (or, swapped,
// the horizontal line y = Y), rounded to map units. The ends are taken in
// one order whatever the direction, so every unit computes the same point.
static int64_t CrossAt(P a, P b, int64_t at, bool vertical) {
    // Swapping the axes turns the horizontal case into the vertical one, so the formula below
    // exists once. The returned value is then an x instead of a y.
    if (!vertical) {
        std::swap(a.x, a.y);
        std::swap(b.x, b.y);
    }
    // Rounding could differ between a-to-b and b-to-a, and neighbouring units would then show a
    // gap. The ends must differ along the crossed axis or the division is by zero; both callers
    // ask only for lines that separate them. From (0,0) to (10,5), the crossing at 4 has t = 0.4
    // and gives 2.
    if (a.x > b.x || (a.x == b.x && a.y > b.y)) std::swap(a, b);
    const double t = static_cast<double>(at - a.x) / static_cast<double>(b.x - a.x);
    return a.y + std::llround(static_cast<double>(b.y - a.y) * t);
}

// The pieces of a polyline inside the cell (half-open: a stretch along a
// cell's edge belongs to one unit only).
std::vector<std::vector<P>> CutPolyline(const std::vector<P>& pts, const MapRect& c) {
    // Collects consecutive inside stretches in run and closes it whenever the line leaves the
    // cell, so a road that leaves and comes back yields two pieces. The points keep the direction
    // of the input.
    std::vector<std::vector<P>> out;
    std::vector<P> run;
    auto close = [&] {
        if (run.size() >= 2) out.push_back(run);
        run.clear();
    };
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const P a = pts[i - 1], b = pts[i];
        // Quick rejection of a segment that lies wholly beyond one side. It still has to close the
        // run, or the pieces before and after it would be joined by a false line.
        if (std::max(a.x, b.x) < c.l || std::min(a.x, b.x) > c.r || std::max(a.y, b.y) < c.b ||
            std::min(a.y, b.y) > c.t) {
            close();
            continue;
        }
        struct Cut {
            double t;
            P p;
        };
        // The segment is split at its ends and at each cell side it strictly crosses, six cuts at
        // most. An end that lies exactly on a side adds no cut, as it is one already. The crossed
        // coordinate is set to the side itself, so it carries no rounding error.
        std::vector<Cut> cuts = {{0.0, a}, {1.0, b}};
        for (int64_t X : {c.l, c.r})
            if ((a.x < X && X < b.x) || (b.x < X && X < a.x))
                cuts.push_back(
                    {static_cast<double>(X - a.x) / static_cast<double>(b.x - a.x), {X, CrossAt(a, b, X, true)}});
        for (int64_t Y : {c.b, c.t})
            if ((a.y < Y && Y < b.y) || (b.y < Y && Y < a.y))
                cuts.push_back(
                    {static_cast<double>(Y - a.y) / static_cast<double>(b.y - a.y), {CrossAt(a, b, Y, false), Y}});
        std::sort(cuts.begin(), cuts.end(), [](const Cut& u, const Cut& v) { return u.t < v.t; });
        for (std::size_t k = 1; k < cuts.size(); ++k) {
            // No side is crossed between two neighbouring cuts, so the midpoint decides for the
            // whole stretch. With a cell from 0 to 100, a segment from (-50,10) to (150,10) is cut
            // at t = 0, 0.25, 0.75 and 1; only the middle stretch, with its midpoint at x = 50, is
            // kept, as (0,10) to (100,10).
            const double tm = (cuts[k - 1].t + cuts[k].t) / 2;
            const double mx = static_cast<double>(a.x) + static_cast<double>(b.x - a.x) * tm;
            const double my = static_cast<double>(a.y) + static_cast<double>(b.y - a.y) * tm;
            const bool inside = mx >= static_cast<double>(c.l) && mx < static_cast<double>(c.r) &&
                                my >= static_cast<double>(c.b) && my < static_cast<double>(c.t);
            if (!inside) {
                close();
                continue;
            }
            // The near end is needed just when a run begins; later on it is already the last point
            // of the run.
            if (run.empty()) run.push_back(cuts[k - 1].p);
            run.push_back(cuts[k].p);
        }
    }
    close();
    return out;
}

// Sutherland-Hodgman against the closed cell rectangle.
std::vector<P> ClipRing(const std::vector<P>& ring, const MapRect& c) {
    // Each of the four passes clips the result of the one before, and the loop ends early once
    // nothing is left. A concave ring that falls apart in the cell still comes back as one ring,
    // its parts linked along the cell's edge.
    std::vector<P> cur = ring;
    for (int edge = 0; edge < 4 && !cur.empty(); ++edge) {
        // Both bounds count as inside, unlike in CutPolyline: the areas of neighbouring cells have
        // to meet on the shared edge without a gap.
        auto in = [&](const P& p) {
            switch (edge) {
                case 0:
                    return p.x >= c.l;
                case 1:
                    return p.x <= c.r;
                case 2:
                    return p.y >= c.b;
                default:
                    return p.y <= c.t;
            }
        };
        auto cross = [&](const P& a, const P& b) {
            switch (edge) {
                case 0:
                    return P{c.l, CrossAt(a, b, c.l, true)};
                case 1:
                    return P{c.r, CrossAt(a, b, c.r, true)};
                case 2:
                    return P{CrossAt(a, b, c.b, false), c.b};
                default:
                    return P{CrossAt(a, b, c.t, false), c.t};
            }
        };
        std::vector<P> next;
        for (std::size_t i = 0; i < cur.size(); ++i) {
            const P& p = cur[i];
            // The ring is closed implicitly, so the last point is paired with the first. The input
            // needs no repeated end point.
            const P& q = cur[(i + 1) % cur.size()];
            const bool pin = in(p), qin = in(q);
            // The kept point goes in before the crossing, which preserves the order of the ring.
            // At a right side of 10, going from (5,5) to (15,5) adds (5,5) and then (10,5).
            if (pin) next.push_back(p);
            if (pin != qin) next.push_back(cross(p, q));
        }
        cur.swap(next);
    }
    return cur;
}

// Map units to the unit's 16-bit coordinates: rounded to the step on the
// grid of the whole plane, then counted from the cell's corner.
static UnitPoint Quantise(const P& p, const MapUnitCell& cell, int64_t step, int16_t z) {
    // With step 8 and the cell's left at 800, x = 805 becomes floor(809 / 8) - 100 = 1 and x = 803
    // becomes 0. Rounding on the whole plane before subtracting the corner gives a point on a
    // shared edge the same place in both units. The cell's side divided by the step must fit 16
    // bits.
    UnitPoint u;
    u.x = static_cast<int16_t>(FloorDiv(p.x + step / 2, step) - cell.left / step);
    u.y = static_cast<int16_t>(FloorDiv(p.y + step / 2, step) - cell.bottom / step);
    u.z = z;
    return u;
}

// Neighbouring points that round to the same place are merged, so a short piece may shrink to a
// single point. Callers have to check the number of points afterwards.
std::vector<UnitPoint> QuantiseLine(const std::vector<P>& pts, const MapUnitCell& cell, int64_t step, int16_t z) {
    std::vector<UnitPoint> out;
    for (const P& p : pts) {
        UnitPoint u = Quantise(p, cell, step, z);
        if (out.empty() || !(out.back() == u)) out.push_back(u);
    }
    return out;
}

namespace {

// West to east, or south to north for a piece that runs more north-south.
void Orient(std::vector<UnitPoint>& pts) {
    // The longer axis decides: from (10,0) to (0,4) dx is -10 and outweighs dy, so the piece is
    // reversed. A closed piece has both differences 0 and stays as it is. The list must not be
    // empty.
    const int dx = pts.back().x - pts.front().x, dy = pts.back().y - pts.front().y;
    if (std::abs(dx) >= std::abs(dy) ? dx < 0 : dy < 0) std::reverse(pts.begin(), pts.end());
}

// Joins pieces where one ends at the start of another.
void MergePieces(std::vector<std::vector<UnitPoint>>& pieces) {
    // Matches an end with a start, never two ends or two starts, so two-way pieces have to go
    // through Orient first. After a join the scan starts again, since the erase shifts the
    // indices; each join removes one piece, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < pieces.size() && !changed; ++i) {
            for (std::size_t j = 0; j < pieces.size() && !changed; ++j) {
                if (i == j || !(pieces[i].back() == pieces[j].front())) continue;
                // The first point of the second piece equals the last of the first and is left
                // out.
                pieces[i].insert(pieces[i].end(), pieces[j].begin() + 1, pieces[j].end());
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
                changed = true;
            }
        }
    }
}

// Touching counts as overlapping. This is a cheap filter ahead of the exact cutting, so a false
// hit costs time but changes nothing in the output.
bool Overlaps(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY, const MapUnitCell& c) {
    return !(maxX < c.left || minX > c.right || maxY < c.bottom || minY > c.top);
}

// Works on any type with the four extent fields, here roads and areas. An empty list gives an
// extent of zeros.
template <class T>
void Bounds(T& f, const std::vector<P>& pts) {
    f.minX = f.maxX = pts.empty() ? 0 : pts[0].x;
    f.minY = f.maxY = pts.empty() ? 0 : pts[0].y;
    for (const P& p : pts) {
        f.minX = std::min(f.minX, p.x);
        f.maxX = std::max(f.maxX, p.x);
        f.minY = std::min(f.minY, p.y);
        f.maxY = std::max(f.maxY, p.y);
    }
}

// Decides two things in Content: whether a class gets line labels, and whether its pieces are
// joined by name.
bool LabelledClass(RoadClass c) { return c != RoadClass::Ramp && c != RoadClass::Roundabout; }

// A cast by number, valid only as long as the road entries of MapFeature have the same values as
// RoadClass.
MapFeature RoadFeature(RoadClass c) { return static_cast<MapFeature>(static_cast<int>(c)); }

int32_t UnitAreaStyle(MapFeature f) {
    switch (f) {
        case MapFeature::AreaGreen:
            return kStyleAreaGreen;
        case MapFeature::AreaWater:
            return kStyleAreaWater;
        case MapFeature::AreaIsland:
            return kStyleAreaIsland;
        case MapFeature::Building:
            return kStyleBuilding;
        default:
            return kStyleAreaCity;
    }
}

// Below the places' 1000 to 600.
constexpr uint16_t kPoiPriority = 500;

int32_t PlaceStyle(MapFeature f) {
    switch (f) {
        case MapFeature::PlaceProvince:
            return kStylePlaceProvince;
        case MapFeature::PlaceCounty:
            return kStylePlaceCounty;
        case MapFeature::ServiceArea:
            return kStyleServiceArea;
        case MapFeature::RoundaboutName:
            return kStyleRoundaboutName;
        default:
            return kStylePlaceCity;
    }
}

}  // namespace

// A row outside the table falls back to row 0 instead of failing, so callers that need to notice
// it must test the row themselves.
const MapLevelRow& MapLevelRowAt(int row) { return kRows[row < 0 ? 0 : (row >= kMapLevelRows ? 0 : row)]; }

// -1 for a level below 3 or above 20.
int MapLevelRowOf(int level) {
    for (int r = 0; r < kMapLevelRows; ++r)
        if (level >= kRows[r].low && level <= kRows[r].high) return r;
    return -1;
}

// The width of a cell at the deepest level. It serves as the height as well, because the table has
// equal counts across and up in each row.
int64_t MapUnitSide(int row) {
    int64_t w[4], h[4];
    CellSizes(row, w, h);
    return w[3];
}

// The map units per unit coordinate: data level 18 gives 1, 15 gives 8 and 3 gives 32,768.
int64_t MapUnitStep(int row) { return int64_t{1} << (18 - kRows[row].dataLevel); }

bool MapUnitCellAt(int row, int64_t x, int64_t y, MapUnitCell* out) {
    if (row < 0 || row >= kMapLevelRows || !out) return false;
    // Half-open like the cells: the upper bound would fall into a column or row that does not
    // exist.
    if (x < -kMapGridHalf || x >= kMapGridHalf || y < -kMapGridHalf || y >= kMapGridHalf) return false;
    int64_t w[4], h[4];
    CellSizes(row, w, h);
    const MapLevelRow& r = kRows[row];
    // Counting from the plane's lower-left corner makes the offsets non-negative, so the plain /
    // and % below act as floor and remainder.
    const int64_t dx = x + kMapGridHalf, dy = y + kMapGridHalf;
    MapUnitCell c;
    c.row = row;
    // Cells are numbered row by row from the bottom left: at the first depth of row 0, the 4th row
    // up and the 6th column give 3 * 128 + 5 = 389. Each further depth does the same with the
    // remainder inside its parent cell.
    c.index[0] = static_cast<int32_t>((dy / h[0]) * r.across[0] + dx / w[0]);
    c.index[1] = static_cast<int32_t>(((dy % h[0]) / h[1]) * r.across[1] + (dx % w[0]) / w[1]);
    c.index[2] = static_cast<int32_t>(((dy % h[1]) / h[2]) * r.across[2] + (dx % w[1]) / w[2]);
    c.index[3] = static_cast<int32_t>(((dy % h[2]) / h[3]) * r.across[3] + (dx % w[2]) / w[3]);
    c.left = -kMapGridHalf + (dx / w[3]) * w[3];
    c.bottom = -kMapGridHalf + (dy / h[3]) * h[3];
    c.right = c.left + w[3];
    c.top = c.bottom + h[3];
    *out = c;
    return true;
}

// Undoes the numbering: 389 at a width of 128 is column 389 % 128 = 5 and row 389 / 128 = 3. The
// corner found this way belongs to the cell, as its left and bottom sides are included, so
// MapUnitCellAt returns the same numbers along with the rectangle.
bool MapUnitCellOf(int row, const int32_t index[4], MapUnitCell* out) {
    if (row < 0 || row >= kMapLevelRows || !out || !index) return false;
    int64_t w[4], h[4];
    CellSizes(row, w, h);
    const MapLevelRow& r = kRows[row];
    int64_t x = -kMapGridHalf, y = -kMapGridHalf;
    for (int d = 0; d < 4; ++d) {
        if (index[d] < 0 || index[d] >= r.across[d] * r.up[d]) return false;
        x += (index[d] % r.across[d]) * w[d];
        y += (index[d] / r.across[d]) * h[d];
    }
    return MapUnitCellAt(row, x, y, out);
}

// Fixed fields of 1, 2, 4, 2, 2 and 2 characters, padded with zeros: level 9 with the cells 3, 1,
// 12 and 40 gives 1090003011240. The widths are minimums, so a first cell number above 9,999,
// which row 0 can have, makes the text one character longer.
std::string MapUnitIdText(int level, const MapUnitCell& cell) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%1d%2d%4d%2d%2d%2d", 1, level, cell.index[0], cell.index[1], cell.index[2],
                  cell.index[3]);
    std::string s = buf;
    std::replace(s.begin(), s.end(), ' ', '0');
    return s;
}

// Model coordinates are whole numbers of 1e-5, so 11639123 is passed on as 116.39123. The finite
// check has to come before llround, whose result is unspecified for NaN or infinity. On failure x
// and y stay untouched.
bool ModelToMapUnits(const Pt& p, int64_t* x, int64_t* y) {
    double mx = 0, my = 0;
    if (navi::NE_CoordTransform("gcj02ll", "wz09mc", p.x * 1e-5, p.y * 1e-5, &mx, &my) != 0) return false;
    if (!std::isfinite(mx) || !std::isfinite(my)) return false;
    *x = std::llround(mx);
    *y = std::llround(my);
    return true;
}

// The list follows the numeric order of MapFeature, so a new feature needs its name at the same
// position here.
const char* MapFeatureName(MapFeature f) {
    static const char* const names[] = {
        "expressway", "ramp",         "national",     "provincial",      "county",       "city-main", "city-minor",
        "roundabout", "area-city",    "area-green",   "area-water",      "area-island",  "building",  "place-province",
        "place-city", "place-county", "service-area", "roundabout-name", "service-icon", "poi",
    };
    const int i = static_cast<int>(f);
    return i >= 0 && i < static_cast<int>(MapFeature::Count) ? names[i] : "?";
}

// One bit per level, counted down from bit 7 for the row's lowest level; 0 means the feature does
// not appear in the row at all. Content uses the value both as a filter and as the level byte of
// the objects it makes.
uint8_t MapFeatureLevelByte(int row, MapFeature f) {
    using F = MapFeature;
    if (row == 0) {
        // Levels 16 to 20: bits 7 to 3.
        switch (f) {
            case F::CityMinor:
            case F::AreaIsland:
            case F::RoundaboutName:
                return 0x78;  // 17 to 20
            case F::Building:
                return 0x38;  // 18 to 20
            default:
                return 0xF8;
        }
    }
    if (row == 1) {
        // Levels 13 to 15: bits 7 to 5.
        switch (f) {
            case F::Expressway:
            case F::Ramp:
            case F::National:
            case F::Provincial:
            case F::AreaCity:
            case F::AreaGreen:
            case F::AreaWater:
            case F::PlaceProvince:
            case F::PlaceCity:
            case F::PlaceCounty:
                return 0xE0;
            case F::County:
            case F::CityMain:
            case F::ServiceArea:
            case F::ServiceIcon:
                return 0x60;  // 14 and 15
            case F::CityMinor:
            case F::Roundabout:
            case F::AreaIsland:
                return 0x20;  // 15
            // Buildings, roundabout names and POIs end up here, so they first appear in row 0.
            default:
                return 0;
        }
    }
    if (row < 0 || row >= kMapLevelRows) return 0;
    // One level per row from row 2 on: bit 7.
    std::set<F> shown = {F::Expressway, F::National, F::PlaceProvince, F::PlaceCity, F::AreaWater};
    // Rows 2 to 7 are levels 12 down to 7, and rows 2 to 4 are levels 12 down to 10. Features drop
    // out as the map gets coarser; ramps and roundabouts are already gone from row 2 on.
    if (row <= 7) shown.insert(F::AreaCity);
    if (row <= 4) {
        shown.insert(F::Provincial);
        shown.insert(F::PlaceCounty);
    }
    if (row == 2) {
        for (F g : {F::County, F::CityMain, F::AreaGreen, F::ServiceArea}) shown.insert(g);
    }
    return shown.count(f) ? 0x80 : 0;
}

bool MapFeatureShownAt(MapFeature f, int level) {
    const int row = MapLevelRowOf(level);
    if (row < 0) return false;
    // Level 18 in the row that starts at 16 is bit 5. The building byte 0x38 has that bit set,
    // whereas bit 6 for level 17 is clear, so buildings begin at 18.
    const int bit = 7 - (level - MapLevelRowAt(row).low);
    return bit >= 0 && (MapFeatureLevelByte(row, f) >> bit & 1) != 0;
}

// ---------------------------------------------------------------- source

MapUnitSource::MapUnitSource(const RegionModel& model) : names(model.names), m_icon(MapServiceIconPng()) {
    // The extent of the source starts from the first road that is kept, not from zero, which would
    // pull the plane's origin into it. Areas, places and POIs do not widen it.
    bool first = true;
    for (const ModelLink& l : model.links) {
        Road r;
        r.cls = l.cls;
        r.name = l.name;
        r.oneway = l.oneway;
        for (const Pt& p : l.shape) {
            P m;
            if (!ModelToMapUnits(p, &m.x, &m.y)) continue;
            // Points that round to the same map unit are dropped, so no segment has zero length. A
            // point that cannot be converted is skipped, and its neighbours are joined directly.
            if (r.points.empty() || !(r.points.back() == m)) r.points.push_back(m);
        }
        // Dropped links leave no placeholder, so an index into roads is not an index into the
        // model's links.
        if (r.points.size() < 2) continue;
        Bounds(r, r.points);
        if (first) {
            left = r.minX, right = r.maxX, bottom = r.minY, top = r.maxY;
            first = false;
        }
        left = std::min(left, r.minX);
        right = std::max(right, r.maxX);
        bottom = std::min(bottom, r.minY);
        top = std::max(top, r.maxY);
        roads.push_back(std::move(r));
    }
    AddAreas(model);
    AddPlaces(model);
    AddPois(model);
}

void MapUnitSource::AddAreas(const RegionModel& model) {
    // Shared by all kinds of areas: projects the ring and drops it when fewer than three points
    // survive. The height matters for buildings; the others pass 0.
    auto add = [&](MapFeature f, std::vector<Pt> ring, int16_t height) {
        Area a;
        a.feature = f;
        a.height = height;
        for (const Pt& p : ring) {
            P m;
            if (ModelToMapUnits(p, &m.x, &m.y)) a.ring.push_back(m);
        }
        if (a.ring.size() < 3) return;
        Bounds(a, a.ring);
        areas.push_back(std::move(a));
    };
    auto rect = [](int32_t l, int32_t b, int32_t r, int32_t t) {
        return std::vector<Pt>{{l, b}, {r, b}, {r, t}, {l, t}};
    };
    // City bands: land use over each area's column band.
    for (const ModelArea& a : model.areas) {
        // The column limits come from the area and the vertical ones from its district. An area
        // whose district is not found is left out.
        const ModelDistrict* d = model.District(a.district);
        if (d) add(MapFeature::AreaCity, rect(a.left, d->bottom, a.right, d->top), 0);
    }
    // The first and last district are read further down, which an empty list does not allow.
    if (model.districts.empty()) return;

    // The grid's blocks: between neighbouring grid lines, inset past the
    // roads' jitter. Blocks beside city streets hold buildings; a few
    // others are green; one band between two rows is water.
    const int sp = model.size.spacing;
    // Grid line i lies at x0 + i * sp, half a spacing in from the model's origin. The columns are
    // counted through all districts as one continuous grid.
    const int32_t x0 = model.originX + sp / 2, y0 = model.originY + sp / 2;
    const int columns = model.size.columns * static_cast<int>(model.districts.size());
    const int rows = model.size.rows;
    std::map<int, RoadClass> rowClass, colClass;
    for (const ModelLink& l : model.links) {
        if (l.cls == RoadClass::Expressway || l.cls == RoadClass::Ramp || l.cls == RoadClass::Roundabout) continue;
        const Pt a = l.shape.front(), b = l.shape.back();
        if (std::abs(a.x - b.x) >= std::abs(a.y - b.y))
            rowClass[static_cast<int>(std::lround(double(a.y - y0) / sp))] = l.cls;
        else
            colClass[static_cast<int>(std::lround(double(a.x - x0) / sp))] = l.cls;
    }
    auto city = [](const std::map<int, RoadClass>& m, int i) {
        auto it = m.find(i);
        return it != m.end() && (it->second == RoadClass::CityMain || it->second == RoadClass::CityMinor);
    };
    // Seeded from the model, so the same region yields the same areas again. The draws below form
    // one sequence, and adding, removing or reordering one changes the blocks that come after it.
    Rng rng(model.seed ^ 0x6d61702d756e6974ull);
    // Six rows have five bands of blocks, 0 to 4, and the water takes one of 1 to 4, so the lowest
    // band stays dry. With fewer than four rows there is no water, and -1 matches no band.
    const int waterRow = rows >= 4 ? 1 + rng.Below(rows - 2) : -1;
    std::set<int> expressRows;
    // Rounded down, unlike the grid lines above, because the number of the band between two lines
    // is wanted: an offset of 2.5 spacings lies in band 2.
    for (const ModelLink& l : model.links)
        if (l.cls == RoadClass::Expressway)
            expressRows.insert(static_cast<int>(std::floor(double(l.shape.front().y - y0) / sp)));
    // A quarter off each side leaves half the spacing: at 400, a block reaches from 100 to 300
    // past its grid line.
    const int inset = sp / 4;
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            const int32_t bl = x0 + c * sp + inset, br = x0 + (c + 1) * sp - inset;
            const int32_t bb = y0 + r * sp + inset, bt = y0 + (r + 1) * sp - inset;
            // Tested before any draw, so these blocks consume no random numbers.
            if (r == waterRow || expressRows.count(r)) continue;
            // City streets run on every other grid line: a block with two
            // of them on its sides is a city block, and most of those are
            // built up.
            const int cityBorders =
                city(rowClass, r) + city(rowClass, r + 1) + city(colClass, c) + city(colClass, c + 1);
            // The test for two borders comes first, and other blocks skip this draw. A city block
            // that fails it still takes part in the draw for a green area below.
            if (cityBorders >= 2 && rng.Chance(60)) {
                // One to four buildings side by side, one height per block.
                const int n = 1 + rng.Below(4);
                const int16_t height = static_cast<int16_t>(10 + rng.Below(111));
                // For a block 200 wide and two buildings, w is 100 and the margin w / 8 is 12, so
                // they reach from 12 to 88 and from 112 to 188. The top edge is lowered by up to a
                // third of the block, which varies the outlines while the bottom edges stay in
                // line.
                const int32_t w = (br - bl) / n;
                for (int k = 0; k < n; ++k) {
                    const int32_t l = bl + k * w + w / 8, rr = bl + (k + 1) * w - w / 8;
                    const int32_t t = bt - rng.Below((bt - bb) / 3 + 1);
                    add(MapFeature::Building, rect(l, bb, rr, t), height);
                }
            } else if (rng.Chance(6)) {
                add(MapFeature::AreaGreen, rect(bl, bb, br, bt), 0);
            }
        }
    }
    if (waterRow >= 0) {
        // One strip across all districts, from 30 to 70 percent of the way between two grid lines,
        // so it keeps clear of the roads on both. It relies on the districts being ordered from
        // west to east.
        const int32_t wl = model.districts.front().left, wr = model.districts.back().right;
        add(MapFeature::AreaWater, rect(wl, y0 + waterRow * sp + sp * 3 / 10, wr, y0 + waterRow * sp + sp * 7 / 10), 0);
    }
    // Roundabout islands: octagons inside the rings.
    for (const ModelRoundabout& ra : model.roundabouts) {
        std::vector<Pt> ring;
        for (int k = 0; k < 8; ++k) {
            // Corners every 45 degrees, counter-clockwise, at radius 18: the second lies at (13,
            // 13), since 18 * 0.7071 is 12.7.
            const double angle = k * M_PI / 4;
            ring.push_back({ra.center.x + static_cast<int32_t>(std::lround(18 * std::cos(angle))),
                            ra.center.y + static_cast<int32_t>(std::lround(18 * std::sin(angle)))});
        }
        add(MapFeature::AreaIsland, ring, 0);
    }
}

void MapUnitSource::AddPlaces(const RegionModel& model) {
    // A place that cannot be projected is left out without an error. Higher numbers are used for
    // the larger places, from 1000 for provinces down to 600 for roundabouts.
    auto add = [&](MapFeature f, Pt at, const std::string& text, uint16_t priority, int direction) {
        Place p;
        p.feature = f;
        p.text = text;
        p.priority = priority;
        p.direction = direction;
        if (ModelToMapUnits(at, &p.at.x, &p.at.y)) places.push_back(p);
    };
    // The three names sit at different heights so that they do not cover each other: the province
    // at three quarters of the district, the city at half and the county a fifth of the height
    // below that.
    for (const ModelDistrict& d : model.districts)
        add(MapFeature::PlaceProvince, {d.left + (d.right - d.left) / 2, d.bottom + (d.top - d.bottom) * 3 / 4},
            navi::kRPDistrictNames[d.number], 1000, 4);
    for (const ModelArea& a : model.areas) {
        const ModelDistrict* d = model.District(a.district);
        if (!d) continue;
        const Pt centre{a.left + (a.right - a.left) / 2, d->bottom + (d->top - d->bottom) / 2};
        add(MapFeature::PlaceCity, centre, model.names[a.cityName], 900, 4);
        add(MapFeature::PlaceCounty, {centre.x, centre.y - (d->top - d->bottom) / 5}, model.names[a.countyName], 800,
            0);
    }
    for (const ModelService& s : model.services) {
        const ModelLink& l = model.links[s.link];
        const Pt a = l.shape.front(), b = l.shape.back();
        // Beside the carriageway, on the side it keeps to.
        const int32_t side = a.x < b.x ? -60 : 60;
        const Pt at{a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2 + side};
        add(MapFeature::ServiceArea, at, model.names[s.name], 700, 1);
        // Placed at the same point as the name but kept in a list of its own, because icons and
        // labels go into different layers.
        P icon;
        if (ModelToMapUnits(at, &icon.x, &icon.y)) icons.push_back(icon);
    }
    // The roundabout is named after its first ring link, so the ring must have at least one.
    for (const ModelRoundabout& ra : model.roundabouts)
        add(MapFeature::RoundaboutName, ra.center, model.names[model.links[ra.ringLinks[0]].name], 600, 2);
}

// Keeps the top five bits of the category, which makes at most 32 styles: 4100 >> 11 is 2.
int32_t PoiStyle(uint16_t category) { return kStylePoi + (category >> 11); }

void MapUnitSource::AddPois(const RegionModel& model) {
    // A region above the limit gets no POIs on the map at all, not a selection of them.
    if (PoisPerDistrict(model.size.name) > kMapPoisPerDistrictLimit) return;
    const PoiModel source(model);
    for (const ModelDistrict& d : model.districts) {
        source.ForEachPoi(d.number, [&](const ModelPoi& p) {
            Poi poi;
            if (!ModelToMapUnits(p.view, &poi.at.x, &poi.at.y)) return true;
            poi.id = p.uid;
            poi.style = PoiStyle(p.category);
            poi.name = p.name;
            // Any side of the icon, except for every fourth POI whose name
            // stands right of it.
            poi.direction = p.uid % 4 == 0 ? 1 : 5;
            pois.push_back(std::move(poi));
            return true;
        });
    }
    // Content finds a cell's first POI by binary search on x, which needs this order. Sorting by y
    // as well settles the order of POIs in the same column.
    std::sort(pois.begin(), pois.end(),
              [](const Poi& a, const Poi& b) { return a.at.x != b.at.x ? a.at.x < b.at.x : a.at.y < b.at.y; });
}

// Layers are added in the order areas, buildings, roads, raised roads, icons, point labels, line
// labels. The line labels of a base record refer to road layers by index, so those must be in
// place before them. A row outside the table gives an empty model, and labelVersion affects
// nothing but the display marks of the point labels.
UnitRecordModel MapUnitSource::Content(const MapUnitCell& cell, MapUnitContentKind kind, int labelVersion) const {
    UnitRecordModel m;
    const int row = cell.row;
    if (row < 0 || row >= kMapLevelRows) return m;
    const int64_t step = MapUnitStep(row);
    const MapRect rc{cell.left, cell.bottom, cell.right, cell.top};
    // A base record holds everything, a label record only the labels, and the remaining kind stops
    // after the areas of layer kind 7.
    const bool base = kind == MapUnitContentKind::Base;
    const bool labels = kind == MapUnitContentKind::Label;

    // Areas (kind 7) and buildings (kind 8).
    if (!labels) {
        for (int layerKind : {7, 8}) {
            if (layerKind == 8 && !base) continue;
            UnitLayer layer;
            layer.kind = layerKind;
            for (MapFeature f : {MapFeature::AreaCity, MapFeature::AreaGreen, MapFeature::AreaWater,
                                 MapFeature::AreaIsland, MapFeature::Building}) {
                // Lets buildings into layer kind 8 and the other areas into kind 7, so both passes
                // can share one list of features.
                if ((f == MapFeature::Building) != (layerKind == 8)) continue;
                const uint8_t level = MapFeatureLevelByte(row, f);
                if (!level) continue;
                UnitSet set;
                set.style = UnitAreaStyle(f);
                for (const Area& a : areas) {
                    if (a.feature != f || !Overlaps(a.minX, a.minY, a.maxX, a.maxY, cell)) continue;
                    // The unit format closes a ring by itself, so a last point equal to the first
                    // after rounding is removed. An area smaller than the row's step may be left
                    // with fewer than three points and then disappears.
                    std::vector<UnitPoint> pts = QuantiseLine(ClipRing(a.ring, rc), cell, step, 0);
                    while (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
                    if (pts.size() < 3) continue;
                    UnitObject o;
                    o.kind = layerKind;
                    o.level = level;
                    o.height = a.height;
                    o.points = std::move(pts);
                    set.objects.push_back(std::move(o));
                }
                if (!set.objects.empty()) layer.sets.push_back(std::move(set));
            }
            if (!layer.sets.empty()) m.layers.push_back(std::move(layer));
        }
        if (!base) return m;
    }

    // Roads: per class, the pieces inside the cell; the named ones oriented
    // along their line and joined per name.
    struct Line {
        // An index into names, with 0 for a road without a name. It survives cutting and joining
        // so that the labels can be gathered by it later.
        int name = 0;
        std::vector<UnitPoint> points;
    };
    std::vector<std::pair<RoadClass, std::vector<Line>>> classes;
    // Counts through the enum by number and relies on Roundabout being the last class. The order
    // in classes also becomes the order of the sets in the road layer.
    for (int ci = 0; ci <= static_cast<int>(RoadClass::Roundabout); ++ci) {
        const RoadClass cls = static_cast<RoadClass>(ci);
        if (!MapFeatureLevelByte(row, RoadFeature(cls))) continue;
        std::map<int, std::vector<std::vector<UnitPoint>>> byName;
        std::vector<Line> lines;
        for (const Road& r : roads) {
            if (r.cls != cls || !Overlaps(r.minX, r.minY, r.maxX, r.maxY, cell)) continue;
            for (const std::vector<P>& piece : CutPolyline(r.points, rc)) {
                std::vector<UnitPoint> pts = QuantiseLine(piece, cell, step, 0);
                // A piece that shrank to one point at this step cannot be drawn.
                if (pts.size() < 2) continue;
                if (LabelledClass(cls)) {
                    // A one-way road (a carriageway, a one-way street)
                    // keeps its direction of travel, which direction marks
                    // show.
                    if (!r.oneway) Orient(pts);
                    byName[r.name].push_back(std::move(pts));
                } else {
                    lines.push_back({r.name, std::move(pts)});
                }
            }
        }
        // Cutting leaves a street as one piece per link, and joining them gives a label a long
        // line to run along. The map is ordered by name index, so the output does not depend on
        // chance.
        for (auto& named : byName) {
            MergePieces(named.second);
            for (auto& pts : named.second) lines.push_back({named.first, std::move(pts)});
        }
        // An object holds at most 65,535 bytes: a longer line goes on in a
        // piece of its own from where it stopped.
        constexpr std::size_t kMaxPoints = 16000;
        // The size is read anew on each round because the rest is appended and may itself be too
        // long. A line of 40,000 points becomes 16,000, 16,000 and 8,002, as each part repeats the
        // last point of the one before. The rest must be copied before the resize cuts it off.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].points.size() <= kMaxPoints) continue;
            Line rest{lines[i].name,
                      std::vector<UnitPoint>(lines[i].points.begin() + kMaxPoints - 1, lines[i].points.end())};
            lines[i].points.resize(kMaxPoints);
            lines.push_back(std::move(rest));
        }
        if (!lines.empty()) classes.push_back({cls, std::move(lines)});
    }

    // Line labels: one per name (127 polylines at most each), referring
    // to the road polylines, or in a label record to copies of them kept as
    // blocks of the record.
    auto lineLabels = [&](int labelKind, int refLayer, const std::vector<std::pair<RoadClass, std::vector<Line>>>& cls,
                          bool threeD) {
        UnitLayer layer;
        layer.kind = labelKind;
        // s counts all classes, including those skipped below, because it doubles as the set
        // number in the referenced road layer.
        for (std::size_t s = 0; s < cls.size(); ++s) {
            const RoadClass c = cls[s].first;
            if (!LabelledClass(c)) continue;
            UnitSet set;
            set.style = threeD ? kStyleName3D : kStyleNameExpressway + static_cast<int>(c);
            // Collects the positions of the lines per name; lines without a name get no label. The
            // same positions serve as object numbers, so they must match the order in which the
            // road layer was filled.
            std::map<int, std::vector<int>> polylinesOf;
            for (std::size_t i = 0; i < cls[s].second.size(); ++i)
                if (cls[s].second[i].name != 0) polylinesOf[cls[s].second[i].name].push_back(static_cast<int>(i));
            for (const auto& named : polylinesOf) {
                // Starts a new label with the same text when the references are used up: 300
                // polylines give labels with 127, 127 and 46 of them.
                for (std::size_t from = 0; from < named.second.size(); from += 127) {
                    UnitObject o;
                    o.kind = labelKind;
                    o.level = MapFeatureLevelByte(row, RoadFeature(c));
                    o.value = static_cast<int16_t>(c);
                    o.text = names[named.first];
                    for (std::size_t k = from; k < named.second.size() && k < from + 127; ++k) {
                        const int i = named.second[k];
                        if (refLayer >= 0) {
                            o.refs.push_back(UnitRef::Object(refLayer, static_cast<int>(s), i));
                        } else {
                            // A copy, because raising the points must not change the lines in the
                            // list. The block is appended first, so its number is the new size
                            // minus one.
                            std::vector<UnitPoint> pts = cls[s].second[i].points;
                            if (threeD)
                                for (UnitPoint& p : pts) p.z = 10;
                            m.blocks.push_back(EncodePolylineRecord(o.level, pts, threeD));
                            o.refs.push_back(UnitRef::Block(static_cast<int>(m.blocks.size()) - 1));
                        }
                    }
                    set.objects.push_back(std::move(o));
                }
            }
            if (!set.objects.empty()) layer.sets.push_back(std::move(set));
        }
        if (!layer.sets.empty()) m.layers.push_back(std::move(layer));
    };

    // The expressways once more as 3-D polylines, raised.
    std::vector<std::pair<RoadClass, std::vector<Line>>> raised;
    // There is one entry per class, so raised holds at most one, and raised[0] below is the
    // expressways.
    for (const auto& c : classes)
        if (c.first == RoadClass::Expressway) raised.push_back(c);

    // Stay at -1 until the layer is really added; lineLabels takes a negative number as the sign
    // to store copies.
    int roadLayer = -1, raisedLayer = -1;
    if (base) {
        if (!classes.empty()) {
            UnitLayer layer;
            layer.kind = 4;
            // Set n holds class n and object i holds line i, with nothing skipped. The label
            // references depend on this, so a filter here would have to be repeated there.
            for (const auto& c : classes) {
                UnitSet set;
                set.style = kStyleRoadExpressway + static_cast<int>(c.first);
                for (const Line& line : c.second) {
                    UnitObject o;
                    o.kind = 4;
                    o.level = MapFeatureLevelByte(row, RoadFeature(c.first));
                    o.points = line.points;
                    set.objects.push_back(std::move(o));
                }
                layer.sets.push_back(std::move(set));
            }
            // Taken before the push, when the size is the index the new layer is about to get.
            roadLayer = static_cast<int>(m.layers.size());
            m.layers.push_back(std::move(layer));
        }
        if (!raised.empty()) {
            UnitLayer layer;
            layer.kind = 12;
            UnitSet set;
            set.style = kStyleRoad3D;
            for (const Line& line : raised[0].second) {
                UnitObject o;
                o.kind = 12;
                o.level = MapFeatureLevelByte(row, MapFeature::Expressway);
                o.points = line.points;
                for (UnitPoint& p : o.points) p.z = 10;
                set.objects.push_back(std::move(o));
            }
            layer.sets.push_back(std::move(set));
            raisedLayer = static_cast<int>(m.layers.size());
            m.layers.push_back(std::move(layer));
        }
        // Service-area icons (kind 9).
        const uint8_t iconLevel = MapFeatureLevelByte(row, MapFeature::ServiceIcon);
        if (iconLevel) {
            UnitSet set;
            set.style = kStyleServiceIcon;
            for (const P& at : icons) {
                // Left and bottom are included, right and top are not, so an icon on a shared edge
                // appears in one unit and not in two.
                if (at.x < cell.left || at.x >= cell.right || at.y < cell.bottom || at.y >= cell.top) continue;
                // Icons are stored in unit coordinates, unlike the point labels below, which keep
                // whole map units.
                const UnitPoint u = Quantise(at, cell, step, 0);
                UnitObject o;
                o.kind = 9;
                o.level = iconLevel;
                o.x = u.x;
                o.y = u.y;
                o.png = m_icon;
                set.objects.push_back(std::move(o));
            }
            if (!set.objects.empty()) {
                UnitLayer layer;
                layer.kind = 9;
                layer.sets.push_back(std::move(set));
                m.layers.push_back(std::move(layer));
            }
        }
    }

    // Point labels (kind 3): one set per style, in the unit holding them.
    {
        UnitLayer layer;
        layer.kind = 3;
        for (MapFeature f : {MapFeature::PlaceProvince, MapFeature::PlaceCity, MapFeature::PlaceCounty,
                             MapFeature::ServiceArea, MapFeature::RoundaboutName}) {
            const uint8_t level = MapFeatureLevelByte(row, f);
            if (!level) continue;
            UnitSet set;
            set.style = PlaceStyle(f);
            for (const Place& p : places) {
                if (p.feature != f || p.at.x < cell.left || p.at.x >= cell.right || p.at.y < cell.bottom ||
                    p.at.y >= cell.top)
                    continue;
                UnitObject o;
                o.kind = 3;
                o.level = level;
                // Map units: a view's labels are merged from several units.
                o.x = static_cast<int32_t>(p.at.x);
                o.y = static_cast<int32_t>(p.at.y);
                o.priority = p.priority;
                o.text = p.text;
                // Roundabout names are left out of low-density data.
                const bool low = f != MapFeature::RoundaboutName;
                const int dir = p.direction & 7;
                // Version 2000 has a 16-bit word for each density with 0x8000 as the shown mark;
                // otherwise one byte holds both, low density in the lower half, with 8 as the
                // mark. Direction 4 gives 0x8004 twice, or 0xCC. A roundabout name with direction
                // 2 gives 0 and 0x8002, or 0xA0.
                if (labelVersion == 2000) {
                    o.displayLow = static_cast<uint16_t>(low ? 0x8000 | dir : 0);
                    o.displayHigh = static_cast<uint16_t>(0x8000 | dir);
                } else {
                    o.displayByte = static_cast<uint8_t>((low ? 0x08 | dir : 0) | ((0x08 | dir) << 4));
                }
                set.objects.push_back(std::move(o));
            }
            if (!set.objects.empty()) layer.sets.push_back(std::move(set));
        }
        // POIs: one set per category style, with their uids as object ids.
        const uint8_t poiLevel = MapFeatureLevelByte(row, MapFeature::Poi);
        if (poiLevel) {
            std::map<int32_t, UnitSet> byStyle;
            // Jumps to the first POI at or right of the cell's left side. The loop can stop at the
            // right side because of the order set in AddPois; only y needs a test for each POI.
            auto from = std::lower_bound(pois.begin(), pois.end(), cell.left,
                                         [](const Poi& p, int64_t x) { return p.at.x < x; });
            for (auto it = from; it != pois.end() && it->at.x < cell.right; ++it) {
                const Poi& p = *it;
                if (p.at.y < cell.bottom || p.at.y >= cell.top) continue;
                UnitObject o;
                o.kind = 3;
                o.level = poiLevel;
                o.x = static_cast<int32_t>(p.at.x);  // map units, as the places
                o.y = static_cast<int32_t>(p.at.y);
                // The id is split into its lower and upper 32 bits: 0x100000002 gives 2 in attr1
                // and 1 in attr2. The cast through unsigned keeps the bit pattern.
                o.attr1 = static_cast<int32_t>(static_cast<uint32_t>(p.id));
                o.attr2 = static_cast<int32_t>(static_cast<uint32_t>(p.id >> 32));
                o.priority = kPoiPriority;
                o.text = p.name;
                const int dir = p.direction & 7;
                if (labelVersion == 2000) {
                    o.displayLow = o.displayHigh = static_cast<uint16_t>(0x8000 | dir);
                } else {
                    o.displayByte = static_cast<uint8_t>((0x08 | dir) | ((0x08 | dir) << 4));
                }
                // Creates the set when its style first occurs. The map puts the sets in ascending
                // order of style, whatever the order of the POIs.
                UnitSet& set = byStyle[p.style];
                set.style = p.style;
                set.objects.push_back(std::move(o));
            }
            for (auto& s : byStyle) layer.sets.push_back(std::move(s.second));
        }
        if (!layer.sets.empty()) m.layers.push_back(std::move(layer));
    }

    // Must come after the road layers, whose numbers are known only now. A label record passes -1,
    // since it has no road layers to refer to.
    lineLabels(5, base ? roadLayer : -1, classes, false);
    if (!raised.empty()) lineLabels(13, base ? raisedLayer : -1, raised, true);
    return m;
}

bool MapUnitSource::Record(const MapUnitCell& cell, MapUnitContentKind kind, int labelVersion, UnitBytes* out,
                           std::string* why) const {
    // The encoder's verdict is passed on with its reason in why, and out is replaced only after
    // success.
    EncodedUnit e;
    if (!EncodeUnitRecord(Content(cell, kind, labelVersion), labelVersion, &e, why)) return false;
    *out = std::move(e.bytes);
    return true;
}

std::string MapUnitSource::TrafficEventItems(int count, uint64_t seed) const {
    static const char* const kinds[] = {"施工", "事故", "拥堵", "管制"};
    // Pointers into roads, which stay valid because this const method does not change the list.
    // Roads without a name and the classes without line labels are left out, as each event text
    // begins with a road name.
    std::vector<const Road*> named;
    for (const Road& r : roads)
        if (r.name != 0 && LabelledClass(r.cls)) named.push_back(&r);
    Rng rng(seed);
    cJSON* items = cJSON_CreateArray();
    // Without a named road the loop does not run, so Below is not asked to choose from nothing and
    // the result is an empty array. Roads are drawn independently, so the same one may come up
    // twice.
    for (int i = 0; i < count && !named.empty() && items; ++i) {
        const Road& r = *named[static_cast<std::size_t>(rng.Below(static_cast<int>(named.size())))];
        const P& a = r.points.front();
        const P& b = r.points.back();
        const int k = rng.Below(4);
        // Tenths and halves on the positions, as the service writes them.
        char geo[96];
        // The position is halfway between the road's two ends, not necessarily on its line. Ends
        // at x = 100 and 301 give 200 by integer division, followed by a random tenth.
        std::snprintf(geo, sizeof geo, "1|%lld.%d,%lld.5", static_cast<long long>((a.x + b.x) / 2), rng.Below(10),
                      static_cast<long long>((a.y + b.y) / 2));
        // Events begin an hour apart and last two, so each overlaps the next.
        const double start = 1700000000.0 + 3600.0 * i;
        cJSON* item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "title", (names[r.name] + kinds[k]).c_str());
        cJSON_AddStringToObject(item, "des", (names[r.name] + "附近" + kinds[k] + "，请绕行").c_str());
        cJSON_AddStringToObject(item, "geo", geo);
        // The type is written as a string from 1 to 4 in the order of kinds, while the style is a
        // JSON number.
        cJSON_AddStringToObject(item, "type", std::to_string(1 + k).c_str());
        cJSON_AddNumberToObject(item, "style", 1 + rng.Below(3));
        cJSON_AddNumberToObject(item, "starttime", start);
        cJSON_AddNumberToObject(item, "endtime", start + 7200);
        // The array takes over the item, so deleting the array at the end frees the items too.
        cJSON_AddItemToArray(items, item);
    }
    char* text = items ? cJSON_PrintUnformatted(items) : nullptr;
    // Copies the text before its buffer is freed. If the array or the text could not be allocated,
    // the answer is still a valid empty array.
    std::string out = text ? text : "[]";
    cJSON_free(text);
    cJSON_Delete(items);
    return out;
}

// Draws the icon pixel by pixel and returns it as PNG bytes. The source calls this once and then
// copies the bytes into each icon object.
UnitBytes MapServiceIconPng() {
    // 12 x 12: a blue square with a white frame and a white bar.
    const int n = 12;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(n) * n * 4);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            unsigned char* p = &rgba[static_cast<std::size_t>(y * n + x) * 4];
            const bool frame = x == 0 || y == 0 || x == n - 1 || y == n - 1;
            // The bar is one pixel high in row 6 and runs from column 3 to 8, so two blue columns
            // separate it from the frame on either side.
            const bool bar = y == n / 2 && x > 2 && x < n - 3;
            p[0] = frame || bar ? 255 : 30;
            p[1] = frame || bar ? 255 : 90;
            p[2] = frame || bar ? 255 : 200;
            p[3] = 255;
        }
    }
    return EncodeRgbaPng(n, n, rgba);
}

}  // namespace tamor_datagen
