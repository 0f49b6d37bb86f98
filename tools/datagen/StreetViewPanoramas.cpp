/*
 * Builds a synthetic street-view service's data from the points along the roads: a linked list of
 * panoramas, a JSON description of each, and the picture tiles drawn for them. StreetPanoramas
 * keeps the order of its input, and its links are indices into the vector it returns, so the
 * descriptions and the lookups must be given that same vector, neither filtered nor reordered.
 * Tiles need only one panorama, because their pixels are computed from its direction and from the
 * tile's place in the grid.
 */
#include "tools/datagen/StreetViewPanoramas.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "tools/datagen/ImageWriter.h"

namespace tamor_datagen {

// Indexed by quarter turn: entry k colours the mark at picture yaw k * 90.
const unsigned char kPanoramaYawMarks[4][3] = {{220, 40, 40}, {40, 180, 60}, {40, 80, 220}, {230, 200, 40}};

namespace {

constexpr double kCameraHeight = 2.5;  // map units above the road
constexpr double kRoadHalfWidth = 5.0;

// Rounds down rather than towards zero; otherwise the cells on either side of 0 would merge into
// one of double width.
int64_t PanoramaCellOf(double v) { return static_cast<int64_t>(std::floor(v / kPanoramaJunctionReach)); }

// The mask stops a negative cy from spreading its sign bits over cx: cell (1, -1) gives
// 0x1FFFFFFFF. Keys are distinct as long as both cell numbers fit in 32 bits.
uint64_t PanoramaCellKey(int64_t cx, int64_t cy) {
    return (static_cast<uint64_t>(cx) << 32) ^ (static_cast<uint64_t>(cy) & 0xFFFFFFFFu);
}

// Degrees in [0, 360).
double Wrap360(double a) {
    // fmod keeps the sign of its argument, so -30 stays -30 and needs the added turn to become
    // 330.
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360.0 : a;
}

// The smaller angle between two directions, degrees.
double AngleBetween(double a, double b) {
    // For 350 and 10 the difference is 340, which is more than half a turn, so the result is 20.
    const double d = Wrap360(a - b);
    return d > 180.0 ? 360.0 - d : d;
}

}  // namespace

// Works in three passes: the first creates the panoramas and indexes them by road step and by grid
// cell, the second collects junction links, and the third writes both kinds of link into each
// panorama.
std::vector<StreetPanorama> StreetPanoramas(const MapUnitSource& source, const std::vector<StreetViewPoint>& points) {
    std::vector<StreetPanorama> out;
    out.reserve(points.size());
    std::map<std::pair<int, int>, int> byStep;
    std::unordered_map<uint64_t, std::vector<int>> grid;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const StreetViewPoint& p = points[i];
        StreetPanorama s;
        s.id = "S" + std::to_string(p.road) + "-" + std::to_string(p.step);
        // Positions are kept as whole hundredths of a map unit, so 12.34 is stored as 1234.
        s.x100 = std::llround(p.x * 100.0);
        s.y100 = std::llround(p.y * 100.0);
        // A small height that differs from panorama to panorama but stays
        // below 100 hundredths, so the point keys of a description (Z / 100)
        // and of a request (0) agree.
        s.z100 = static_cast<int>((static_cast<int64_t>(p.road) * 31 + p.step * 17) % 199) - 99;
        s.northDir = p.heading;
        s.road = p.road, s.step = p.step;
        // A road index or name index out of range leaves the street name unset instead of reading
        // past the tables.
        if (p.road >= 0 && static_cast<std::size_t>(p.road) < source.roads.size()) {
            const int name = source.roads[static_cast<std::size_t>(p.road)].name;
            if (name >= 0 && static_cast<std::size_t>(name) < source.names.size())
                s.rname = source.names[static_cast<std::size_t>(name)];
        }
        byStep[{p.road, p.step}] = static_cast<int>(i);
        grid[PanoramaCellKey(PanoramaCellOf(p.x), PanoramaCellOf(p.y))].push_back(static_cast<int>(i));
        out.push_back(std::move(s));
    }
    // Junction links: every point to the nearest point of each other road
    // within reach, kept both ways.
    std::vector<std::set<std::pair<int, int>>> across(points.size());  // (road, index)
    for (std::size_t i = 0; i < points.size(); ++i) {
        const StreetViewPoint& p = points[i];
        std::map<int, std::pair<double, int>> nearest;  // road -> (distance, index)
        const int64_t cx = PanoramaCellOf(p.x), cy = PanoramaCellOf(p.y);
        // A cell is as wide as the reach, so any point closer than that lies in this cell or one
        // of the eight around it.
        for (int64_t gx = cx - 1; gx <= cx + 1; ++gx)
            for (int64_t gy = cy - 1; gy <= cy + 1; ++gy) {
                auto cell = grid.find(PanoramaCellKey(gx, gy));
                if (cell == grid.end()) continue;
                for (int j : cell->second) {
                    const StreetViewPoint& q = points[static_cast<std::size_t>(j)];
                    // Points of the same road are linked by step instead, so a road crossing
                    // itself gets no junction there.
                    if (q.road == p.road) continue;
                    const double dist = std::hypot(q.x - p.x, q.y - p.y);
                    if (dist >= kPanoramaJunctionReach) continue;
                    auto found = nearest.find(q.road);
                    // At equal distance the point found first stays.
                    if (found == nearest.end() || dist < found->second.first) nearest[q.road] = {dist, j};
                }
            }
        for (const auto& [road, hit] : nearest) {
            across[i].insert({road, hit.second});
            // The return link can give a point several links to one road: it may be the nearest
            // for two points there, though its own search picks just one.
            across[static_cast<std::size_t>(hit.second)].insert({p.road, static_cast<int>(i)});
        }
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const StreetViewPoint& p = points[i];
        StreetPanorama& s = out[i];
        // The previous step comes first, then the next. Where the road left the areas the step is
        // absent, and the chain breaks instead of jumping the gap. Both vectors are extended
        // together, as they are read in parallel by index.
        for (int d : {-1, 1}) {
            auto it = byStep.find({p.road, p.step + d});
            if (it != byStep.end()) s.neighbours.push_back(it->second), s.acrossJunction.push_back(false);
        }
        for (const auto& link : across[i]) s.neighbours.push_back(link.second), s.acrossJunction.push_back(true);
    }
    return out;
}

// Gives an empty string for an index out of range or when cJSON cannot print the object.
std::string PanoramaDescriptionJson(const std::vector<StreetPanorama>& panoramas, int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= panoramas.size()) return std::string();
    const StreetPanorama& p = panoramas[static_cast<std::size_t>(i)];
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "ID", p.id.c_str());
    cJSON_AddStringToObject(o, "Type", "street");
    cJSON_AddStringToObject(o, "Version", "1");
    cJSON_AddNumberToObject(o, "X", static_cast<double>(p.x100));
    cJSON_AddNumberToObject(o, "Y", static_cast<double>(p.y100));
    cJSON_AddNumberToObject(o, "Z", p.z100);
    cJSON_AddNumberToObject(o, "NorthDir", std::round(p.northDir * 100.0) / 100.0);
    cJSON_AddNumberToObject(o, "MoveDir", std::round(p.northDir * 100.0) / 100.0);
    cJSON_AddStringToObject(o, "rname", p.rname.c_str());
    cJSON* topo = cJSON_AddArrayToObject(o, "Topo");
    for (std::size_t k = 0; k < p.neighbours.size(); ++k) {
        // The neighbour's name, position and id are looked up in the full list through its index.
        const StreetPanorama& n = panoramas[static_cast<std::size_t>(p.neighbours[k])];
        cJSON* t = cJSON_CreateObject();
        cJSON_AddStringToObject(t, "TopoID", n.id.c_str());
        cJSON_AddStringToObject(t, "TopoType", p.acrossJunction[k] ? "junction" : "road");
        cJSON_AddStringToObject(t, "rname", n.rname.c_str());
        cJSON_AddStringToObject(t, "TopoName", n.rname.c_str());
        cJSON_AddNumberToObject(t, "X", static_cast<double>(n.x100));
        cJSON_AddNumberToObject(t, "Y", static_cast<double>(n.y100));
        cJSON_AddNumberToObject(t, "Z", n.z100);
        // The bearing from this panorama to the neighbour, clockwise from north.
        const double dir = Wrap360(
            std::atan2(static_cast<double>(n.x100 - p.x100), static_cast<double>(n.y100 - p.y100)) * 180.0 / M_PI);
        cJSON_AddNumberToObject(t, "TopoDir", std::round(dir * 100.0) / 100.0);
        // The array takes ownership of t, and o already owns the array, so deleting o at the end
        // frees the whole tree.
        cJSON_AddItemToArray(topo, t);
    }
    char* text = cJSON_PrintUnformatted(o);
    std::string out = text ? text : "";
    // The printed text is an allocation separate from the tree, released once it has been copied
    // into out.
    cJSON_free(text);
    cJSON_Delete(o);
    return out;
}

// Takes x, y and reach in map units and scales the stored hundredths down to match. A panorama
// exactly at reach counts, the lower index wins a tie, and -1 means none was close enough.
int NearestPanorama(const std::vector<StreetPanorama>& panoramas, double x, double y, double reach) {
    int best = -1;
    double bestDist = 0;
    for (std::size_t i = 0; i < panoramas.size(); ++i) {
        const double d = std::hypot(static_cast<double>(panoramas[i].x100) / 100.0 - x,
                                    static_cast<double>(panoramas[i].y100) / 100.0 - y);
        if (d <= reach && (best < 0 || d < bestDist)) best = static_cast<int>(i), bestDist = d;
    }
    return best;
}

int FindPanorama(const std::vector<StreetPanorama>& panoramas, const std::string& id) {
    for (std::size_t i = 0; i < panoramas.size(); ++i)
        if (panoramas[i].id == id) return static_cast<int>(i);
    return -1;
}

// On a refused level the outputs are left untouched. Level 3 has 4 x 2 tiles, each covering 90 by
// 90 degrees.
bool PanoramaTileGrid(int level, int* columns, int* rows) {
    static const int kGrid[4][2] = {{1, 1}, {1, 1}, {2, 1}, {4, 2}};  // by level
    if (level < 0 || level > 3) return false;
    *columns = kGrid[level][0], *rows = kGrid[level][1];
    return true;
}

// Gives rows of RGB from top to bottom, or nothing for a tile outside the level's grid.
std::vector<unsigned char> PanoramaTilePixels(const StreetPanorama& panorama, int level, int row, int column) {
    int columns = 0, rows = 0;
    if (!PanoramaTileGrid(level, &columns, &rows) || row < 0 || row >= rows || column < 0 || column >= columns)
        return {};
    const double tw = 360.0 / columns, th = 180.0 / rows;
    const int n = kImageryTileSize;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(n) * n * 3);
    // Picture yaw a shows the compass bearing a - NorthDir: north lies at
    // yaw NorthDir, as the tile ids add NorthDir to the view's yaw.
    const double heading = panorama.northDir;
    // Three pixels to each side, so the marks look equally wide at every level: about 4.2 degrees
    // with one column and 1.05 with four.
    const double markHalf = std::max(0.8, tw / n * 3.0);
    for (int v = 0; v < n; ++v) {
        // Tile rows count upward from the ground while pixel rows run downward. At level 3, row 0
        // starts just below the horizon and ends near the nadir; row 1 starts near the zenith.
        const double pitch = row * th + th - (v + 0.5) * th / n;  // 0 bottom .. 180 top
        const double elevation = pitch - 90.0;
        for (int u = 0; u < n; ++u) {
            const double yaw = column * tw + (u + 0.5) * tw / n;
            unsigned char c[3];
            if (elevation >= 0) {
                // Fades the sky from (200, 220, 245) at the horizon to (70, 120, 200) overhead.
                const double t = elevation / 90.0;
                c[0] = static_cast<unsigned char>(200 - 130 * t);
                c[1] = static_cast<unsigned char>(220 - 100 * t);
                c[2] = static_cast<unsigned char>(245 - 45 * t);
            } else {
                const double depression = -elevation;
                // Where the line of sight meets flat ground: 45 degrees down gives 2.5 units.
                // Sampling at pixel centres keeps the angle off exactly 0, where the tangent would
                // be a zero divisor.
                const double distance = kCameraHeight / std::tan(depression * M_PI / 180.0);
                const double bearing = yaw - panorama.northDir;
                // The sideways distance from the road's centre line. The sine is the same for an
                // angle and its supplement, so the road shows both ahead and behind. At 25 units,
                // 10 degrees off gives 4.3, still road, while 15 gives 6.5, the verge.
                const double lateral = distance * std::sin(AngleBetween(bearing, heading) * M_PI / 180.0);
                const double fade = std::min(1.0, distance / 400.0);
                if (lateral < kRoadHalfWidth) {
                    // Dashes half a unit wide, three units long with three-unit gaps.
                    const bool line = lateral < 0.25 && std::fmod(distance, 6.0) < 3.0;
                    c[0] = c[1] = c[2] = line ? 235 : static_cast<unsigned char>(85 + 30 * fade);
                } else {
                    c[0] = static_cast<unsigned char>(100 + 50 * fade);
                    c[1] = static_cast<unsigned char>(130 + 40 * fade);
                    c[2] = static_cast<unsigned char>(70 + 60 * fade);
                }
            }
            // Drawn last, so that within 12 degrees of the horizon the marks cover both sky and
            // ground. AngleBetween lets the mark at yaw 0 continue across the seam at 360.
            if (std::fabs(elevation) < 12.0)
                for (int k = 0; k < 4; ++k)
                    if (AngleBetween(yaw, k * 90.0) < markHalf)
                        std::copy(kPanoramaYawMarks[k], kPanoramaYawMarks[k] + 3, c);
            unsigned char* px = &rgb[(static_cast<std::size_t>(v) * n + u) * 3];
            px[0] = c[0], px[1] = c[1], px[2] = c[2];
        }
    }
    return rgb;
}

// Passes on the empty result for a tile outside the grid, so nothing is encoded for it.
ImageryBytes PanoramaTileJpeg(const StreetPanorama& panorama, int level, int row, int column) {
    const std::vector<unsigned char> rgb = PanoramaTilePixels(panorama, level, row, column);
    if (rgb.empty()) return {};
    return EncodeRgbJpeg(kImageryTileSize, kImageryTileSize, rgb, 80);
}

}  // namespace tamor_datagen
