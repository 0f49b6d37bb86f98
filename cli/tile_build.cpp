// `tamor-navi tile-build`: the base map's tile geometry by hand.
//   --line        one plain band along a polyline, as the road builder
//                 appends it: vertices with texture coordinates, indices
//   --data        the unit under a position of a map folder, built into
//                 drawables with the default style: per drawable its kind,
//                 array sizes and draw keys; --svg draws them from above
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/MapDataFolder.h"
#include "cli/MapView.h"
#include "cli/Text.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/layer/BaseLayer.h"
#include "framework/layer/basemap/GridDrawLayerMan.h"
#include "framework/layer/basemap/GridDrawObj.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/style/Style.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;

constexpr const char* kCommand = "tile-build";

OptionSpec Spec() {
    OptionSpec s(kCommand, "build base-map tile geometry: one road band, or the drawables of a map unit");
    s.Value("line", "X,Y;X,Y;...", "build one plain band along these tile points (whole numbers)")
        .Value("half-width", "W", "with --line: the band's half width in tile units (above 0)")
        .Flag("caps", "with --line: square end caps")
        .Flag("indexed", "indexed triangles instead of the one triangle strip (client arrays, no vertex buffers)")
        .Value("data", "DIR", "the map data folder (written by mapdata gen; written here when missing)")
        .Value("size", "S", "with --data: the region of DIR, tiny, city or province (default tiny)")
        .Value("seed", "N", "with --data: the region's seed (default 1)")
        .Value("level", "L", "with --data: the map level, 3 to 20")
        .Value("at", "LON,LAT",
               "with --data: the position (GCJ-02 degrees) whose unit is built; default the "
               "region's centre")
        .Value("svg", "OUT.svg", "with --data: also draw the triangles and lines seen from above into OUT.svg")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Notes(
            "--line prints \"vertices N\", one \"x y s t\" line per vertex, \"indices M\" and the indices on\n"
            "one line. The strip form repeats the band's first and last vertex so that bands join into one\n"
            "strip; caps reach half a width past the ends with t = 1.0, the body has t = 0.5.\n"
            "--data prints the unit id's levels, then per drawable its geo-layer kind, vertex and index\n"
            "counts and the draw keys of each list: colour (r,g,b,a bytes), range (first+count) and\n"
            "texture name. Buildings are built at levels 18 and above. In the SVG, heights lean up and to\n"
            "the right so that walls show.\n");
    return s;
}

// ---------------------------------------------------------------- --line

bool ParseLine(const std::string& text, std::vector<short>* points, std::string* why) {
    // The loop runs while at is not past the end, so an item after a last semicolon is seen as
    // empty and refused. For "0,0;10,0" the items start at 0 and 4; then at becomes 9, beyond the
    // size of 8, and the loop ends.
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        const std::size_t comma = item.find(',');
        long long x = 0, y = 0;
        if (comma == std::string::npos || !ParseInteger(item.substr(0, comma), -32768, 32767, &x) ||
            !ParseInteger(item.substr(comma + 1), -32768, 32767, &y)) {
            *why = "\"" + item + "\" is not a point X,Y of whole numbers from -32768 to 32767";
            return false;
        }
        // A point takes three shorts, x, y and a zero height, which is why RunLine divides the
        // size by 3 to count points.
        points->insert(points->end(), {static_cast<short>(x), static_cast<short>(y), 0});
        at = end + 1;
    }
    // Six shorts are two points, the least that gives a band a direction.
    if (points->size() < 6) {
        *why = "a band needs at least two points";
        return false;
    }
    return true;
}

int RunLine(const OptionSpec& spec, const Args& a) {
    std::vector<short> points;
    std::string why;
    if (!ParseLine(a.Get("line"), &points, &why)) return UsageError(spec, "--line: " + why);
    double w = 0;
    // Written as !(w > 0), the test also refuses a NaN, for which w <= 0 would be false.
    if (!a.Has("half-width") || !ParseNumber(a.Get("half-width"), &w) || !(w > 0) || w > 100000)
        return UsageError(spec, "--half-width takes a number above 0 and at most 100000");
    GridDrawObj band;
    const int n = static_cast<int>(points.size() / 3);
    if (a.Has("indexed"))
        band.AddLineTriangles(points.data(), n, static_cast<float>(w), a.Has("caps"));
    else
        band.AddLineStrip(points.data(), n, static_cast<float>(w), a.Has("caps"));
    // The two arrays run in parallel: vertex i has its s at 2 * i and its t at 2 * i + 1 of the
    // texture coordinates, so vertex 3 uses entries 6 and 7.
    std::printf("vertices %d\n", band.m_roadVertices.GetSize());
    for (int i = 0; i < band.m_roadVertices.GetSize(); ++i)
        std::printf("%g %g %g %g\n", band.m_roadVertices[i].x, band.m_roadVertices[i].y, band.m_roadTexCoords[2 * i],
                    band.m_roadTexCoords[2 * i + 1]);
    std::printf("indices %d\n", band.m_roadIndices.GetSize());
    for (int i = 0; i < band.m_roadIndices.GetSize(); ++i) std::printf(i ? " %u" : "%u", band.m_roadIndices[i]);
    std::printf("\n");
    return FinishOutput(0, kCommand);
}

// ---------------------------------------------------------------- --data

// The owner of the drawables: the texture and buffer maps and the style
// engine; it draws nothing itself.
class TileOwner : public CBaseLayer {
public:
    int Draw(CMapStatus&, int) override { return 0; }
    int UpdateData(CMapStatus&) override { return 0; }
    void SetFocus(unsigned long, int, _tamor_vi::CVBundle&) override {}
    int GetNearlyObjID(_tamor_vi::CVBundle&, _tamor_vi::CVPoint&, unsigned long) override { return 0; }
    void ClearData() override {}
};

// A kind without a case of its own is printed as a street vector; PrintDrawable shows the number
// beside the name, so it can still be told apart.
const char* KindName(int kind) {
    switch (kind) {
        case QV_GEO_BARC:
            return "line";
        case QV_GEO_BREGION2D:
            return "area";
        case QV_GEO_BREGION3D:
            return "3D area";
        case QV_GEO_IMAGE:
            return "image";
        case QV_GEO_BARC3D:
            return "3D line";
        default:
            return "street vector";
    }
}

// Rounds to the nearest byte instead of cutting off: 0.5 becomes 127.5 and then 128. The channel
// is expected between 0 and 1; nothing clamps it.
int Byte(float channel) { return static_cast<int>(std::lround(channel * 255)); }

void PrintKeys(const char* list, const GridDrawKeyArray& keys) {
    for (int i = 0; i < keys.GetSize(); ++i) {
        const tagDrawKey& k = keys[i];
        std::printf("  %s key: colour %d,%d,%d,%d range %d+%d", list, Byte(k.red), Byte(k.green), Byte(k.blue),
                    Byte(k.alpha), k.first, k.count);
        // The texture name is left out when it is empty, so its absence on a line means that the
        // key has none.
        if (!k.textureName.IsEmpty()) std::printf(" texture \"%s\"", ToUtf8(k.textureName).c_str());
        std::printf("\n");
    }
}

void PrintDrawable(int j, const GridDrawObj& o) {
    std::printf(
        "drawable %d: kind %d (%s): s3 vertices %d, s3 indices %d, wall vertices %d, road vertices %d, "
        "road indices %d, images %d\n",
        j, o.m_kind, KindName(o.m_kind), o.m_s3Vertices.GetSize(), o.m_s3Indices.GetSize(), o.m_wallVertices.GetSize(),
        o.m_roadVertices.GetSize(), o.m_roadIndices.GetSize(), o.m_images.GetSize());
    PrintKeys("thin-line", o.m_lineKeys);
    PrintKeys("area", o.m_areaKeys);
    PrintKeys("road casing", o.m_casingKeys);
    PrintKeys("road fill", o.m_roadKeys);
    PrintKeys("road overlay", o.m_overlayKeys);
    PrintKeys("house", o.m_houseKeys);
    for (int i = 0; i < o.m_images.GetSize(); ++i) {
        const tagGridImage* g = o.m_images[i];
        std::printf("  image at %d,%d: %d x %d in %d x %d, key \"%s\"\n", g->x, g->y, g->width, g->height, g->texWidth,
                    g->texHeight, ToUtf8(g->textureKey).c_str());
    }
}

// ---- the SVG: tile units, y up, heights leaning up and to the right

constexpr double kLeanX = 0.3, kLeanY = 0.6;

// Collects SVG elements as text in body: Add appends one drawable, and Write puts the head and the
// closing tag around it all. Later elements cover earlier ones, so the order of the Add calls, and
// the order inside Add, decides what is seen. side is the square's edge in tile units and is
// needed to turn y over.
struct Svg {
    explicit Svg(double extent) : side(extent) {}
    std::string body;
    double side;

    // The text is made to be set between the quotes of a fill attribute, so it closes the first
    // value itself and leaves the opacity open: rgb(10,20,30)" fill-opacity="1.000. A caller that
    // needs the bare colour cuts it at the first quote.
    static std::string Colour(const tagDrawKey& k) {
        char b[64];
        std::snprintf(b, sizeof b, "rgb(%d,%d,%d)\" fill-opacity=\"%.3f", Byte(k.red), Byte(k.green), Byte(k.blue),
                      k.alpha);
        return b;
    }
    // SVG counts y downwards, hence the subtraction from side. With side 1024 the point 100,200 at
    // height 50 lands at 100 + 15 = 115 and 1024 - 200 - 30 = 794. The trailing space separates it
    // from the next point.
    std::string Point(double x, double y, double z) const {
        char b[64];
        std::snprintf(b, sizeof b, "%.2f,%.2f ", x + kLeanX * z, side - y - kLeanY * z);
        return b;
    }
    void Triangle(const double* p, const std::string& fill, const char* extra = "") {
        // Strips join their bands with triangles of no area: leave them out
        // (walls have their area only once heights lean).
        double q[6];
        // The corners are leaned as in Point but y is not turned over. That would only change the
        // sign of the area, and the test below takes its absolute value.
        for (int c = 0; c < 3; ++c)
            q[2 * c] = p[3 * c] + kLeanX * p[3 * c + 2], q[2 * c + 1] = p[3 * c + 1] + kLeanY * p[3 * c + 2];
        // The cross product of two edges, twice the triangle's area, which is zero when corners
        // coincide or lie on one line.
        const double area = (q[2] - q[0]) * (q[5] - q[1]) - (q[4] - q[0]) * (q[3] - q[1]);
        if (std::fabs(area) < 1e-9) return;
        body += "<polygon points=\"" + Point(p[0], p[1], p[2]) + Point(p[3], p[4], p[5]) + Point(p[6], p[7], p[8]) +
                "\" fill=\"" + fill + "\"" + extra + "/>\n";
    }
    template <class V>
    static void Put(double* p, const V& v) {
        // Serves any vertex type with x, y and z, so the S3, road and wall arrays share the
        // triangle code.
        p[0] = v.x, p[1] = v.y, p[2] = v.z;
    }
    // Triangles of a key over indexed S3 vertices.
    void Indexed(const GridDrawObj& o, const tagDrawKey& k, const std::string& fill) {
        // first and count are positions in the index array, three to a triangle: first 6 and count
        // 6 draw those at 6 and 9. The second bound stops a range that runs past the array, and an
        // incomplete last triangle is dropped.
        for (int i = k.first; i + 2 < k.first + k.count && i + 2 < o.m_s3Indices.GetSize(); i += 3) {
            double p[9];
            for (int c = 0; c < 3; ++c) Put(p + 3 * c, o.m_s3Vertices[o.m_s3Indices[i + c]]);
            Triangle(p, fill);
        }
    }
    // A road key: strip (vertices) or indexed triangles.
    void Road(const GridDrawObj& o, const tagDrawKey& k, bool strip, const std::string& fill, const char* extra) {
        double p[9];
        if (strip) {
            // In a strip each vertex after the second closes a triangle with the two before it, so
            // i moves by one and 5 vertices give 3 triangles. The key's range counts vertices
            // here.
            for (int i = k.first; i + 2 < k.first + k.count && i + 2 < o.m_roadVertices.GetSize(); ++i) {
                for (int c = 0; c < 3; ++c) Put(p + 3 * c, o.m_roadVertices[i + c]);
                Triangle(p, fill, extra);
            }
            return;
        }
        // In the indexed form the same key fields count indices, and i moves by three.
        for (int i = k.first; i + 2 < k.first + k.count && i + 2 < o.m_roadIndices.GetSize(); i += 3) {
            for (int c = 0; c < 3; ++c) Put(p + 3 * c, o.m_roadVertices[o.m_roadIndices[i + c]]);
            Triangle(p, fill, extra);
        }
    }
    void Add(const GridDrawObj& o) {
        // A drawable without road indices holds strips. The choice is made once and holds for its
        // casing, fill and overlay keys alike.
        const bool strip = o.m_roadIndices.GetSize() == 0;
        for (int i = 0; i < o.m_areaKeys.GetSize(); ++i) Indexed(o, o.m_areaKeys[i], Colour(o.m_areaKeys[i]));
        // The casing band drawn with an edge of its colour, the fill band
        // over it: the look the two road passes give.
        for (int i = 0; i < o.m_casingKeys.GetSize(); ++i) {
            const std::string c = Colour(o.m_casingKeys[i]);
            // Cutting at the first quote keeps only the rgb part, as the opacity that Colour
            // appends would not fit inside a stroke value.
            const std::string edge = " stroke=\"" + c.substr(0, c.find('"')) + "\" stroke-width=\"1.5\"";
            Road(o, o.m_casingKeys[i], strip, c, edge.c_str());
        }
        for (int i = 0; i < o.m_roadKeys.GetSize(); ++i) Road(o, o.m_roadKeys[i], strip, Colour(o.m_roadKeys[i]), "");
        for (int i = 0; i < o.m_overlayKeys.GetSize(); ++i)
            Road(o, o.m_overlayKeys[i], strip, Colour(o.m_overlayKeys[i]), "");
        for (int i = 0; i < o.m_lineKeys.GetSize(); ++i) {
            const tagDrawKey& k = o.m_lineKeys[i];
            const std::string c = Colour(k);
            // Thin lines are separate segments, two indices each: a count of 4 draws 0 to 1 and 2
            // to 3, with no line between 1 and 2.
            for (int n = k.first; n + 1 < k.first + k.count && n + 1 < o.m_s3Indices.GetSize(); n += 2) {
                const auto& a = o.m_s3Vertices[o.m_s3Indices[n]];
                const auto& b = o.m_s3Vertices[o.m_s3Indices[n + 1]];
                body += "<polyline points=\"" + Point(a.x, a.y, a.z) + Point(b.x, b.y, b.z) + "\" stroke=\"" +
                        c.substr(0, c.find('"')) + "\" fill=\"none\"/>\n";
            }
        }
        // The house keys are read as three groups of equal size. With 6 keys g is 2: keys 0 and 1
        // are walls, keys 2 and 3 are indexed faces, and keys 4 and 5 are not drawn.
        const int g = o.m_houseKeys.GetSize() / 3;
        for (int i = 0; i < g; ++i) {
            const tagDrawKey& walls = o.m_houseKeys[i];
            // Walls have no index array: the range counts wall vertices directly, three to a
            // triangle.
            for (int v = walls.first; v + 2 < walls.first + walls.count; v += 3) {
                double p[9];
                for (int c = 0; c < 3; ++c) Put(p + 3 * c, o.m_wallVertices[v + c]);
                // The colour is packed with red in the lowest byte, so 0x112233 becomes
                // rgb(51,34,17). The colour of the triangle's first vertex fills all of it, and
                // the top byte is not used.
                const uint32_t shade = o.m_wallColours[v];
                char fill[48];
                std::snprintf(fill, sizeof fill, "rgb(%u,%u,%u)", shade & 0xFF, (shade >> 8) & 0xFF,
                              (shade >> 16) & 0xFF);
                Triangle(p, fill);
            }
        }
        // The second group comes after all the walls so that these faces cover the walls behind
        // them.
        for (int i = g; i < 2 * g; ++i) Indexed(o, o.m_houseKeys[i], Colour(o.m_houseKeys[i]));
    }
    bool Write(const std::string& path, std::string* why) const {
        char head[512];
        // The view starts at -8 and is 16 larger than the side, which leaves a margin of 8 all
        // round: a side of 1024 gives 1040. The rectangle marks the unit itself.
        std::snprintf(
            head, sizeof head,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-8 -8 %.0f %.0f\" width=\"%.0f\" "
            "height=\"%.0f\">\n<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"rgb(242,239,233)\" "
            "stroke=\"gray\"/>\n",
            side + 16, side + 16, side + 16, side + 16, side, side);
        const std::string text = head + body + "</svg>\n";
        if (!_tamor_vi::CVFileReplacer::WriteWhole(path, text.data(), text.size())) {
            *why = FailureText();
            return false;
        }
        return true;
    }
};

// The default style set, written into a folder of its own and loaded.
struct DefaultStyle {
    // The engine is released before its folder is removed. Each step has its own test because Load
    // may have stopped halfway, and the error_code form keeps remove_all from throwing a file
    // system error out of a destructor.
    ~DefaultStyle() {
        if (engine) engine->Release();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    bool Load(std::string* why) {
        // mkdtemp writes the folder's real name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/tamor-tile-build-XXXXXX";
        if (!mkdtemp(pattern)) {
            *why = std::string("a folder for the style set: ") + std::strerror(errno);
            return false;
        }
        // Stored as soon as the folder exists, so the destructor removes it also when one of the
        // steps below fails.
        folder = pattern;
        if (!tamor_datagen::WriteDefaultStyleSet(folder, why)) return false;
        CVComponentRegistry::Register(CVString(kStyleName), CreateStyleInstance);
        void* out = nullptr;
        if (CVComponentRegistry::CreateInstance(CVString(kStyleName), CVString(kStyleClassId), &out) != VCOM_OK) {
            *why = "the style engine cannot be created";
            return false;
        }
        engine = static_cast<IVStyleInterface*>(out);
        const CVString dir = _tamor_vi::VEnsureTrailingSlash(FromUtf8(folder));
        // The resource pack is loaded first; if it fails, LoadStyle is not called.
        if (!engine->LoadResPack(dir) || !engine->LoadStyle(dir, 160, 0, 1.0f)) {
            *why = "the default style set does not load: " + FailureText();
            return false;
        }
        return true;
    }
    std::string folder;
    IVStyleInterface* engine = nullptr;
};

// The flat map data folder: written from the region when missing, refused
// when it holds folders by density. false after printing why.
bool PrepareDataFolder(const tamor_datagen::RegionModel& model, const std::string& dir, Progress& progress) {
    std::string why;
    std::error_code ec;
    // With the error_code form a folder that cannot be examined counts as missing, so the writer
    // is tried and its reason is what gets printed.
    if (!std::filesystem::exists(dir, ec)) {
        progress.Say("writing the map data folder " + dir);
        tamor_datagen::Catalog catalog;
        const bool ok = WriteMapDataFolder(model, dir, &catalog, &why, MapPackages::Written,
                                           [&progress](const std::string& what) { progress.Say(what); });
        if (!ok) {
            progress.Done();
            std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, why.c_str());
            return false;
        }
    }
    // A map folder by density (as render-map and the application keep
    // theirs: cfg/h/, vmp/h/ ...) is not the flat one read here.
    if (!std::filesystem::exists(dir + "/cfg/DVDirectory.cfg", ec) &&
        (std::filesystem::exists(dir + "/cfg/h/DVDirectory.cfg", ec) ||
         std::filesystem::exists(dir + "/cfg/l/DVDirectory.cfg", ec))) {
        // Progress is ended before the message is printed, here and on the other failure paths
        // that report while it is in use.
        progress.Done();
        std::fprintf(stderr,
                     "tamor-navi %s: %s holds map folders by density (cfg/h/, vmp/h/ ..., as render-map writes "
                     "them); --data takes a flat map data folder (cfg/, vmp/), as mapdata gen writes it\n",
                     kCommand, dir.c_str());
        return false;
    }
    return true;
}

// The unit under the position x, y at level: the view of one pixel there.
// Null with why.
CQVDBEntiy* UnitAt(MapDataEngineOnFolder& folder, const std::string& dir, long long level, int64_t x, int64_t y,
                   std::string* why) {
    // The unit that is returned comes out of the engine's entity set and is not a copy, so folder
    // has to stay alive for as long as the caller uses it.
    if (!folder.Open(dir, 1, 1, std::string(), why)) return nullptr;
    // One pixel spans 2^(18 - level) map units: 2 at level 17 and 32768 at level 3. From level 18
    // up it is held at 1, which also avoids a negative shift at 19 and 20.
    const int px = level >= 18 ? 1 : 1 << (18 - level);
    const int l = static_cast<int>(x), b = static_cast<int>(y);
    // The corners go left-bottom, left-top, right-top, right-bottom, with top as the larger value.
    const _tamor_vi::tagQuadrangle quad{{l, b}, {l, b + px}, {l + px, b + px}, {l + px, b}};
    CQVDBIDArray ids;
    CQVDBEntiySet* set = nullptr;
    CQVDBEntiy* unit = nullptr;
    // ids[0] may be read only when the query succeeded and found something. Only the first id is
    // fetched, even if the small square touches more units.
    if (folder.engine->QueryIDs(QV_KIND_VMAP, static_cast<int>(level), &quad, ids, 0, nullptr) && ids.GetSize() > 0)
        set = folder.engine->GetEntitySet(QV_KIND_VMAP, &ids[0], 1);
    if (set && set->GetData().GetSize() > 0) unit = set->GetData()[0];
    // Where the catalogue knows no data the engine answers an empty unit.
    if (unit && unit->GetEmptyMark() && unit->GetGeoLayerCount() == 0) unit = nullptr;
    // A failed query, an empty set and an empty unit all arrive here as a null unit and share this
    // message.
    if (!unit) *why = "no unit of " + dir + " is loaded there at level " + std::to_string(level);
    return unit;
}

// The unit's drawables in the unit's own coordinate steps as an SVG file.
// false after printing why.
bool WriteUnitSvg(const CQVDBID& id, GridDrawLayerMan& set, const std::string& path) {
    // The unit's side in its own coordinate steps.
    double extent = 1024;
    // The bound is in units of level 18 and is brought to the data level by halving once per
    // level: a width of 4096 at data level 16 gives 4096 / 4 = 1024. When the shift is out of
    // range or the bound has no width, the 1024 above stays.
    const int shift = 18 - id.dataLevel;
    if (shift >= 0 && shift < 31 && id.bound.right > id.bound.left)
        extent = std::ldexp(static_cast<double>(id.bound.right) - id.bound.left, -shift);
    Svg svg(extent);
    for (int j = 0; j < set.m_drawObjs.GetSize(); ++j) svg.Add(*set.m_drawObjs[j]);
    std::string why;
    if (!svg.Write(path, &why)) {
        std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, why.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

int RunData(const OptionSpec& spec, const Args& a) {
    std::string size;
    uint64_t seed = 1;
    // A negative result means that the options were fine and the work goes on; zero or more is the
    // exit status to return at once.
    if (const int r = RegionOption(spec, a, &size, &seed); r >= 0) return r;
    const std::string dir = a.Get("data");
    if (dir.empty()) return UsageError(spec, "--data takes the map data folder");
    long long level = 0;
    if (!a.Has("level") || !ParseInteger(a.Get("level"), 3, 20, &level))
        return UsageError(spec, "--level takes a map level from 3 to 20");
    double lon = 0, lat = 0;
    std::string why;
    if (a.Has("at") && !ParsePosition(a.Get("at"), &lon, &lat, &why)) return UsageError(spec, "--at: " + why);
    if (a.Has("svg") && a.Get("svg").empty()) return UsageError(spec, "--svg takes a file name");
    // --indexed is not in this list because both forms accept it.
    for (const char* other : {"line", "half-width", "caps"})
        if (a.Has(other)) return UsageError(spec, std::string("--") + other + " belongs to the --line form");
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi %s: the base library did not start\n", kCommand);
        return 1;
    }
    _tamor_vi::CVCMMap::LoadCodePageTables();

    Progress progress(kCommand, a.Has("progress"));
    progress.StartTicking("generating the " + size + " region");
    tamor_datagen::RegionModel model;
    // The region is generated even when the folder already exists, since the default position is
    // worked out from it. For an existing folder, --size and --seed therefore matter only for that
    // centre.
    tamor_datagen::GenerateRegion(size, seed, &model);
    progress.StopTicking();
    if (!PrepareDataFolder(model, dir, progress)) return 1;
    int64_t x = 0, y = 0;
    if (a.Has("at")) {
        // The model counts in steps of 0.00001 degree: 116.4 becomes 11640000. lround is used
        // because a plain cast would cut a product just below the whole number down by one.
        const tamor_datagen::Pt at{static_cast<int32_t>(std::lround(lon * 1e5)),
                                   static_cast<int32_t>(std::lround(lat * 1e5))};
        if (!tamor_datagen::ModelToMapUnits(at, &x, &y)) {
            progress.Done();
            std::fprintf(stderr, "tamor-navi %s: %s lies outside the map's plane\n", kCommand, a.Get("at").c_str());
            return 1;
        }
    } else {
        progress.StartTicking("placing the region on the map plane");
        // Built only for its bounds, whose middle is the default position; the branch above does
        // without this work.
        const tamor_datagen::MapUnitSource source(model);
        progress.StopTicking();
        x = (source.left + source.right) / 2;
        y = (source.bottom + source.top) / 2;
    }
    progress.Say("starting the map data engine on " + dir);
    // folder, style, owner and set are destroyed in reverse order, so the set goes before its
    // owner, the owner before the style engine and the engine before the map folder. Keep the
    // declarations in this order, as the later ones use the earlier ones.
    MapDataEngineOnFolder folder;
    CQVDBEntiy* unit = UnitAt(folder, dir, level, x, y, &why);
    DefaultStyle style;
    // A style that does not load clears the unit, so one branch below reports either failure; why
    // holds the reason of whichever step failed.
    if (unit && !style.Load(&why)) unit = nullptr;
    progress.Done();
    if (!unit) {
        std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, why.c_str());
        return 1;
    }

    TileOwner owner;
    // Only lent: the engine is released by the destructor of style, not here.
    owner.m_pStyle = style.engine;
    const CQVDBID& id = unit->GetID();
    GridDrawLayerMan set;
    set.m_id = id;
    set.m_emptyUnit = unit->GetEmptyMark();
    set.m_value = 1.0f;
    CQVDBGeoLayerArray shapes;
    unit->GetShapeLayers(shapes);
    for (int j = 0; j < shapes.GetSize(); ++j) {
        GridDrawObj* o = new GridDrawObj;
        // The object goes into the set before it is built, and from then on the set holds the
        // pointer until DeleteDrawObjs.
        set.m_drawObjs.Add(o);
        // The last argument chooses the form of the roads, 0 for indexed triangles and 1 for
        // strips. j is both the layer's place in shapes and the drawable's place in the set.
        BuildGridDrawObj(o, &owner, id, shapes[j], j, 0, a.Has("indexed") ? 0 : 1);
    }
    std::printf(
        "unit %d,%d,%d,%d at level %lld: table row %d, tile level %d, coordinate level %d, data level %d, "
        "view level %d; %d drawables, %s%s\n",
        id.unitIndex[0], id.unitIndex[1], id.unitIndex[2], id.unitIndex[3], level, id.levelClass, id.classLowLevel,
        id.dataLevel, id.queryLevel, id.requestLevel, set.m_drawObjs.GetSize(),
        a.Has("indexed") ? "indexed triangles" : "triangle strips", set.IsEmptyUnit() ? " (empty unit)" : "");
    for (int j = 0; j < set.m_drawObjs.GetSize(); ++j) PrintDrawable(j, *set.m_drawObjs[j]);

    // The SVG is written after the listing, so a file that cannot be written still leaves the full
    // listing and only turns the exit status to 1.
    const int status = a.Has("svg") && !WriteUnitSvg(id, set, a.Get("svg")) ? 1 : 0;
    // Comes after the listing and the SVG, which both read the drawables through the set's
    // pointers.
    set.DeleteDrawObjs();
    return FinishOutput(status, kCommand);
}

int Run(const Args& a) {
    const OptionSpec spec = Spec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    // The two sides are equal when both options are given and when neither is, so one comparison
    // refuses both cases.
    if (a.Has("line") == a.Has("data")) return UsageError(spec, "give either --line or --data");
    if (a.Has("line")) {
        // Options of the other form are refused instead of being ignored; RunData does the same
        // for those of --line.
        for (const char* other : {"size", "seed", "level", "at", "svg"})
            if (a.Has(other)) return UsageError(spec, std::string("--") + other + " belongs to the --data form");
        return RunLine(spec, a);
    }
    return RunData(spec, a);
}

const TamorCommand kRegistered(kCommand, Spec, Run);

}  // namespace

}  // namespace tamor_cli
