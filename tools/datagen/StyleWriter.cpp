#include "tools/datagen/StyleWriter.h"

#include <cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/ImageWriter.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/TrafficTileWriter.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/com/util/SampledMD5.h"

namespace tamor_datagen {

namespace {

constexpr uint8_t kNaturalSize[6] = {32, 37, 11, 20, 18, 31};
constexpr std::size_t kPackBodyStart = 46;
constexpr std::size_t kPackWholeLimit = 1048576;

// A record's bytes cut or padded to the size its kind is written with.
void PutRecord(_tamor_vi::CVByteWriter& w, _tamor_vi::CVByteWriter&& rec, uint8_t size) {
    StyleBytes b = rec.Take();
    b.resize(size, 0);
    w.Bytes(b.data(), b.size());
}

void WriteLevel(_tamor_vi::CVByteWriter& w, const StyLevel& level) {
    // Group g holds the style ids with g + 1 records.
    std::size_t groups = 0;
    for (const auto& e : level) groups = std::max(groups, e.second.size());
    w.U8(static_cast<uint8_t>(groups));
    for (std::size_t g = 0; g < groups; ++g) {
        uint16_t n = 0;
        for (const auto& e : level) n += e.second.size() == g + 1;
        w.U16(n);
    }
    for (std::size_t g = 0; g < groups; ++g) {
        for (const auto& e : level) {
            if (e.second.size() != g + 1) continue;
            w.U16(e.first);
            for (uint16_t id : e.second) w.U16(id);
        }
    }
}

// ---- the default set

enum Variant { kDay, kNight };

// Night keeps the day's layout: dark ground, light roads.
uint32_t Shade(uint32_t c, Variant v, bool road) {
    if (v == kDay) return c;
    unsigned ch[4];
    for (int i = 0; i < 4; ++i) ch[i] = (c >> (8 * i)) & 0xFF;
    for (int i = 0; i < 3; ++i) ch[i] = road ? ch[i] / 2 + 90 : ch[i] / 5 + 16;
    return StyColour(ch[0], ch[1], ch[2], ch[3]);
}

struct RoadClassStyle {
    uint16_t styleId;
    unsigned fr, fg, fb;  // fill; red and green tell the classes apart
    unsigned cr, cg, cb;  // casing
    double widthFactor;
};
// Expressway, ramp, national, provincial, county, city main, city minor,
// roundabout, raised expressway.
const RoadClassStyle kRoads[] = {
    {kStyleRoadExpressway, 245, 160, 90, 200, 110, 60, 1.0},
    {kStyleRoadExpressway + 1, 250, 185, 120, 205, 135, 80, 0.6},
    {kStyleRoadExpressway + 2, 250, 210, 110, 200, 160, 70, 0.9},
    {kStyleRoadExpressway + 3, 255, 235, 150, 205, 180, 100, 0.8},
    {kStyleRoadExpressway + 4, 255, 250, 210, 190, 180, 160, 0.7},
    {kStyleRoadExpressway + 5, 255, 255, 255, 180, 175, 180, 0.7},
    {kStyleRoadExpressway + 6, 252, 252, 250, 200, 196, 200, 0.5},
    {kStyleRoadExpressway + 7, 248, 248, 248, 175, 170, 175, 0.6},
    {kStyleRoad3D, 240, 140, 80, 180, 90, 40, 1.0},
};

struct AreaStyle {
    uint16_t styleId;
    uint32_t fill;
};
const AreaStyle kAreas[] = {
    {kStyleAreaCity, StyColour(236, 226, 214)},
    {kStyleAreaGreen, StyColour(200, 226, 180)},
    {kStyleAreaWater, StyColour(166, 201, 240)},
    {kStyleAreaIsland, StyColour(214, 232, 200)},
};
constexpr uint32_t kDayBackground = StyColour(242, 239, 233);
constexpr uint32_t kRoof = StyColour(217, 208, 201), kWall = StyColour(196, 186, 178),
                   kOutline = StyColour(170, 160, 150);
constexpr uint16_t kNightDimStyle = 20085;

// A place or road-name label: its icon (none for road names but shields,
// none for the names of areas, which are set where the area is) and text.
// A shield's text sits on the shield's box: one colour day and night, no
// halo.
struct LabelStyle {
    uint16_t styleId;
    const char* icon;  // empty: text only
    bool stretch;
    uint32_t text;
    uint8_t size;
};
const LabelStyle kLabels[] = {
    {kStylePlaceProvince, "", false, StyColour(90, 40, 110), 18},
    {kStylePlaceCity, "", false, StyColour(30, 30, 30), 16},
    {kStylePlaceCounty, "", false, StyColour(70, 70, 70), 14},
    {kStyleServiceArea, "place_service", false, StyColour(30, 60, 140), 12},
    {kStyleRoundaboutName, "place_roundabout", false, StyColour(90, 90, 90), 12},
    {kStyleNameExpressway, "", false, StyColour(120, 60, 20), 13},
    {kStyleNameExpressway + 2, "shield_g", true, kShieldText[0], 12},
    {kStyleNameExpressway + 3, "shield_s", true, kShieldText[1], 12},
    {kStyleNameExpressway + 4, "shield_x", true, kShieldText[2], 12},
    {kStyleNameExpressway + 5, "", false, StyColour(60, 60, 60), 12},
    {kStyleNameExpressway + 6, "", false, StyColour(80, 80, 80), 11},
    {kStyleName3D, "", false, StyColour(120, 60, 20), 13},
    // POIs by top category (food, shopping, lodging, transport, health,
    // finance, education, government, car services, leisure, companies).
    {kStylePoi + 1, "poi_food", false, StyColour(170, 80, 20), 12},
    {kStylePoi + 2, "poi_shop", false, StyColour(150, 40, 110), 12},
    {kStylePoi + 3, "poi_hotel", false, StyColour(110, 50, 150), 12},
    {kStylePoi + 4, "poi_transport", false, StyColour(30, 80, 160), 12},
    {kStylePoi + 5, "poi_health", false, StyColour(190, 30, 40), 12},
    {kStylePoi + 6, "poi_finance", false, StyColour(20, 110, 90), 12},
    {kStylePoi + 7, "poi_school", false, StyColour(90, 90, 20), 12},
    {kStylePoi + 8, "poi_government", false, StyColour(60, 60, 60), 12},
    {kStylePoi + 9, "poi_car", false, StyColour(40, 90, 130), 12},
    {kStylePoi + 10, "poi_leisure", false, StyColour(30, 120, 40), 12},
    {kStylePoi + 11, "poi_company", false, StyColour(80, 70, 60), 12},
};
// The POI icons' fills, in the order above.
const std::pair<const char*, uint32_t> kPoiIcons[] = {
    {"poi_food", StyColour(240, 130, 40)},     {"poi_shop", StyColour(220, 80, 170)},
    {"poi_hotel", StyColour(150, 90, 210)},    {"poi_transport", StyColour(50, 130, 230)},
    {"poi_health", StyColour(230, 60, 70)},    {"poi_finance", StyColour(40, 170, 140)},
    {"poi_school", StyColour(200, 180, 40)},   {"poi_government", StyColour(120, 120, 130)},
    {"poi_car", StyColour(70, 150, 200)},      {"poi_leisure", StyColour(70, 180, 80)},
    {"poi_company", StyColour(150, 130, 110)},
};
constexpr uint8_t kShieldStretch[4] = {5, 19, 4, 13};

// The last level that draws roads as thin lines, and only those of the
// upper classes: an overview shows the network a driver plans on, not the
// mesh of the city's streets.
constexpr int kOverviewLevel = 12;

// The road class of kRoads[c] (the raised expressway is an expressway).
RoadClass ClassOf(std::size_t c) { return c < 8 ? static_cast<RoadClass>(c) : RoadClass::Expressway; }

bool UpperClass(RoadClass c) {
    return c == RoadClass::Expressway || c == RoadClass::Ramp || c == RoadClass::National || c == RoadClass::Provincial;
}

// Whether a level draws a road class: where the map units show it, and at
// overview levels only the upper classes. Names and traffic follow.
bool RoadDrawnAt(RoadClass c, int level) {
    if (level <= kOverviewLevel && !UpperClass(c)) return false;
    return MapFeatureShownAt(static_cast<MapFeature>(static_cast<int>(c)), level);
}

// Band width of a road class at a level: a thin line up to the overview
// level, then a band growing by two pixels a level.
uint8_t RoadWidth(double factor, int level) {
    if (level <= kOverviewLevel) return 1;
    const int w = static_cast<int>(std::lround(factor * (2 + 2 * (level - 10))));
    return static_cast<uint8_t>(std::max(2, w));
}

// The traffic file's additions: a band per road class and status with data
// (status 0, no data, is not drawn) from level 6 wherever the road itself is
// drawn, narrower than the road's fill so that the road shows at both sides;
// one record per status and width, whose colours differ in blue so that
// every record has a colour of its own. Where roads are bands the traffic
// band has a casing of its status colour darkened, which sets it off from
// any road fill under it (amber on a yellow road would otherwise all but
// vanish); on the thin lines of the overview it is plain. And the icons of
// the traffic events' styles.
void AddTrafficStyles(StyFile& f, StyMode& mode, uint16_t& next) {
    auto at = [&](int level) -> StyLevel& { return mode.levels[static_cast<std::size_t>(level - 1)]; };
    std::map<std::pair<int, int>, uint16_t> records;  // by status and width (plus 256 with a casing)
    int perStatus[4] = {};
    for (std::size_t c = 0; c < 8; ++c) {
        const double factor = kRoads[c].widthFactor;
        for (int l = kTrafficStyleMinLevel; l <= 20; ++l) {
            if (!RoadDrawnAt(ClassOf(c), l)) continue;
            const uint8_t width =
                l <= kOverviewLevel ? 2 : static_cast<uint8_t>(std::max(2L, std::lround(0.6 * RoadWidth(factor, l))));
            const bool cased = l > kOverviewLevel;
            for (int status = 1; status < 4; ++status) {
                const int key = width + (cased ? 256 : 0);
                auto it = records.find({status, key});
                if (it == records.end()) {
                    const uint32_t base = kTrafficStatusColours[status];
                    StyLine r;
                    r.id = next++;
                    const unsigned blue = static_cast<unsigned>(perStatus[status]++);
                    r.fill = (base & 0xFF00FFFFu) | ((((base >> 16) & 0xFF) + blue) & 0xFF) << 16;
                    r.flags = 0x10;
                    r.width = r.width2 = width;
                    if (cased) {
                        const uint32_t edge = kTrafficCasingColours[status];
                        r.flags = 0x11;
                        r.casing = (edge & 0xFF00FFFFu) | ((((edge >> 16) & 0xFF) + blue) & 0xFF) << 16;
                        r.width2 = static_cast<uint8_t>(width + 2);
                    }
                    f.lines.push_back(r);
                    it = records.emplace(std::make_pair(status, key), r.id).first;
                }
                at(l).push_back(
                    {static_cast<uint16_t>(TrafficBaseStyle(static_cast<RoadClass>(c)) + status), {it->second}});
            }
        }
    }
    for (const TrafficEventIcon& e : kTrafficEventIcons) {
        StyIcon icon;
        icon.id = next++;
        icon.name = e.name;
        f.icons.push_back(icon);
        for (int l = 1; l <= 20; ++l) at(l).push_back({e.styleId, {icon.id}});
    }
}

StyFile BuildFile(int index, Variant variant) {
    StyFile f;
    f.type = index == 1 ? 103 : 102;
    uint16_t next = 1;
    StyMode mode;
    // The satellite styles draw the vector map over the pictures: a clear
    // background and no area fills, so the pictures show under the roads.
    const bool satellite = index == 2 || index == 6 || index == 9;
    mode.background = satellite ? 0u : variant == kDay ? kDayBackground : StyColour(20, 26, 38);
    mode.levels.assign(20, StyLevel());
    auto at = [&](int level) -> StyLevel& { return mode.levels[static_cast<std::size_t>(level - 1)]; };

    for (const AreaStyle& a : kAreas) {
        if (satellite) break;
        StyArea r;
        r.id = next++;
        r.fill = Shade(a.fill, variant, false);
        f.areas.push_back(r);
        for (int l = 1; l <= 20; ++l) at(l).push_back({a.styleId, {r.id}});
    }
    StyArea3D house;
    house.id = next++;
    house.minHeight = 3;
    house.outline = Shade(kOutline, variant, false);
    house.roof = Shade(kRoof, variant, false);
    house.wall = Shade(kWall, variant, false);
    f.areas3d.push_back(house);
    for (int l = 18; l <= 20; ++l) at(l).push_back({kStyleBuilding, {house.id}});

    for (const RoadClassStyle& c : kRoads) {
        // One record per width; its colours differ in blue from the
        // class's other widths, so every record has a colour of its own.
        std::map<uint8_t, uint16_t> byWidth;
        unsigned k = 0;
        for (int l = 1; l <= 20; ++l) {
            if (!RoadDrawnAt(ClassOf(static_cast<std::size_t>(&c - kRoads)), l)) continue;
            const uint8_t width = RoadWidth(c.widthFactor, l);
            auto it = byWidth.find(width);
            if (it == byWidth.end()) {
                StyLine r;
                r.id = next++;
                r.fill = Shade(StyColour(c.fr, c.fg, c.fb - 3 * k), variant, true);
                r.casing = Shade(StyColour(c.cr, c.cg, c.cb - 3 * k), variant, false);
                r.width = width;
                r.width2 = width == 1 ? 1 : static_cast<uint8_t>(width + 2);
                r.flags = width == 1 ? 0x10 : 0x11;
                f.lines.push_back(r);
                it = byWidth.emplace(width, r.id).first;
                ++k;
            }
            at(l).push_back({c.styleId, {it->second}});
        }
    }
    // The raised expressway carries direction marks from level 16.
    StyTexture marks;
    marks.id = next++;
    marks.name = "arrow";
    marks.overlay = StyColour(255, 255, 255, 160);
    f.textures.push_back(marks);
    for (int l = 16; l <= 20; ++l)
        for (auto& e : at(l))
            if (e.first == kStyleRoad3D) e.second.push_back(marks.id);

    for (const LabelStyle& s : kLabels) {
        std::vector<uint16_t> ids;
        if (s.icon[0]) {
            StyIcon icon;
            icon.id = next++;
            icon.name = s.icon;
            if (s.stretch) {
                icon.flags = 1;
                std::memcpy(icon.stretch, kShieldStretch, 4);
            }
            f.icons.push_back(icon);
            ids.push_back(icon.id);
        }
        const bool shield = s.stretch;
        StyText t;
        t.id = next++;
        t.colour1 = variant == kDay || shield ? s.text : StyColour(230, 230, 235);
        t.colour2 = variant == kDay ? StyColour(255, 255, 255) : StyColour(20, 26, 38);
        t.colour3 = 0;
        t.size = s.size;
        // A shield's text is set bold: on the plate, without a halo, the
        // thin strokes of a small size fade at lower densities.
        t.value2 = shield ? 1 : 0;
        t.value3 = shield ? 0 : kHaloWidth;
        f.texts.push_back(t);
        ids.push_back(t.id);
        // A road's name shows where the road is drawn.
        const bool roadName = s.styleId >= kStyleNameExpressway && s.styleId < kStyleNameExpressway + 8;
        const RoadClass named =
            roadName ? static_cast<RoadClass>(s.styleId - kStyleNameExpressway) : RoadClass::Expressway;
        for (int l = 1; l <= 20; ++l) {
            if ((roadName || s.styleId == kStyleName3D) && !RoadDrawnAt(named, l)) continue;
            at(l).push_back({s.styleId, ids});
        }
    }
    StyIcon service;
    service.id = next++;
    service.name = "service";
    f.icons.push_back(service);
    for (int l = 1; l <= 20; ++l) at(l).push_back({kStyleServiceIcon, {service.id}});

    if (index == 1 || index == 5 || index == 8) AddTrafficStyles(f, mode, next);
    if (index == 7) {
        // Satellite pictures are dimmed by this at night.
        StyArea dim;
        dim.id = next++;
        dim.fill = StyColour(10, 14, 30, 140);
        f.areas.push_back(dim);
        at(3).push_back({kNightDimStyle, {dim.id}});
    }
    f.modes.push_back(mode);
    return f;
}

// ---- images

using Pixels = std::vector<unsigned char>;

void PutPixel(Pixels& p, int w, int x, int y, uint32_t c) {
    unsigned char* q = &p[static_cast<std::size_t>(y * w + x) * 4];
    for (int i = 0; i < 4; ++i) q[i] = static_cast<unsigned char>(c >> (8 * i));
}

// A filled disc or box with a frame, the icons of places and shields.
StyleBytes BadgePng(int w, int h, uint32_t fill, uint32_t frame, bool round) {
    Pixels p(static_cast<std::size_t>(w) * h * 4, 0);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = std::min(w, h) / 2.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (round) {
                const double d = std::hypot(x - cx, y - cy);
                if (d <= r) PutPixel(p, w, x, y, d > r - 1.5 ? frame : fill);
            } else {
                const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                PutPixel(p, w, x, y, edge ? frame : fill);
            }
        }
    }
    return EncodeRgbaPng(w, h, p);
}

StyleBytes ArrowPng() {
    // Sparse chevrons along the middle of a 16 x 32 tile, clear elsewhere,
    // pointing to the bottom rows: the texture runs along the road from its
    // first point, so they point the way the road's points go.
    const int w = 16, h = 32;
    Pixels p(static_cast<std::size_t>(w) * h * 4, 0);
    for (int i = 0; i < 5; ++i) {
        PutPixel(p, w, 7 - i, 14 - i, StyColour(255, 255, 255, 200));
        PutPixel(p, w, 8 + i, 14 - i, StyColour(255, 255, 255, 200));
    }
    return EncodeRgbaPng(w, h, p);
}

StyleBytes CompassNeedlePng() {
    // A narrow diamond: the north half red, the south half white.
    const int w = 16, h = 48;
    Pixels p(static_cast<std::size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        const double half = (y < h / 2 ? y : h - 1 - y) * (w / 2.0) / (h / 2.0);
        for (int x = 0; x < w; ++x) {
            const double d = std::fabs(x - (w - 1) / 2.0);
            if (d > half) continue;
            const bool edge = d > half - 1.2;
            PutPixel(p, w, x, y,
                     edge ? StyColour(70, 70, 70) : (y < h / 2 ? StyColour(220, 40, 40) : StyColour(245, 245, 245)));
        }
    }
    return EncodeRgbaPng(w, h, p);
}

StyleBytes ArrowStripPng(uint32_t fill = StyColour(40, 110, 230, 230)) {
    // One chevron per 32-row tile pointing to the bottom rows: a textured
    // line runs its texture downwards along the direction of travel.
    const int w = 16, h = 32;
    Pixels p(static_cast<std::size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) PutPixel(p, w, x, y, fill);
    for (int i = 0; i < 6; ++i)
        for (int t = 0; t < 3; ++t) {
            PutPixel(p, w, 2 + i, 10 + i + t, StyColour(255, 255, 255));
            PutPixel(p, w, 13 - i, 10 + i + t, StyColour(255, 255, 255));
        }
    return EncodeRgbaPng(w, h, p);
}

StyleBytes LocationArrowPng(uint32_t fill) {
    // A wedge pointing to the top rows (north before it is turned to the
    // heading) with a white rim.
    const int w = 24, h = 24;
    Pixels p(static_cast<std::size_t>(w) * h * 4, 0);
    for (int y = 1; y < h - 1; ++y) {
        const double half = (y - 1) * (w / 2.0 - 1) / (h - 3.0);
        for (int x = 0; x < w; ++x) {
            const double d = std::fabs(x - (w - 1) / 2.0);
            if (d > half) continue;
            PutPixel(p, w, x, y, d > half - 1.5 || y == h - 2 ? StyColour(255, 255, 255) : fill);
        }
    }
    return EncodeRgbaPng(w, h, p);
}

StyleBytes ImageFor(const std::string& stem) {
    if (stem == "place_province") return BadgePng(16, 16, StyColour(200, 40, 60), StyColour(255, 255, 255), true);
    if (stem == "place_city") return BadgePng(12, 12, StyColour(60, 60, 60), StyColour(255, 255, 255), true);
    if (stem == "place_county") return BadgePng(10, 10, StyColour(120, 120, 120), StyColour(255, 255, 255), true);
    if (stem == "place_service") return BadgePng(14, 14, StyColour(30, 90, 200), StyColour(255, 255, 255), false);
    if (stem == "place_roundabout") return BadgePng(8, 8, StyColour(150, 150, 150), StyColour(90, 90, 90), true);
    if (stem == "shield_g") return BadgePng(24, 18, StyColour(200, 40, 40), StyColour(255, 255, 255), false);
    if (stem == "shield_s") return BadgePng(24, 18, StyColour(235, 190, 40), StyColour(60, 60, 60), false);
    if (stem == "shield_x") return BadgePng(24, 18, StyColour(255, 255, 255), StyColour(30, 30, 30), false);
    for (const auto& poi : kPoiIcons)
        if (stem == poi.first) return BadgePng(14, 14, poi.second, StyColour(255, 255, 255), true);
    if (stem == "service") return MapServiceIconPng();
    if (stem == "arrow") return ArrowPng();
    for (const TrafficEventIcon& e : kTrafficEventIcons)
        if (stem == e.name) return BadgePng(16, 16, e.fill, StyColour(255, 255, 255), false);
    // the overlay layers' icons (imgres.cfg)
    if (stem == "location") return BadgePng(20, 20, StyColour(40, 120, 255), StyColour(255, 255, 255), true);
    if (stem == "compass") return BadgePng(32, 32, StyColour(250, 250, 250), StyColour(200, 40, 40), true);
    if (stem == "route_start") return BadgePng(20, 28, StyColour(40, 170, 80), StyColour(255, 255, 255), false);
    if (stem == "route_via") return BadgePng(20, 28, StyColour(40, 120, 255), StyColour(255, 255, 255), false);
    if (stem == "route_end") return BadgePng(20, 28, StyColour(220, 50, 50), StyColour(255, 255, 255), false);
    if (stem == "car") return BadgePng(24, 24, StyColour(30, 100, 230), StyColour(255, 255, 255), true);
    if (stem == "update_marker") return BadgePng(12, 12, StyColour(255, 0, 255), StyColour(0, 0, 0), true);
    if (stem == "compass_back") return BadgePng(48, 48, StyColour(250, 250, 250, 230), StyColour(90, 90, 90), true);
    if (stem == "compass_needle") return CompassNeedlePng();
    if (stem == "arrow_strip") return ArrowStripPng();
    // the route's pieces by traffic status, and their passed part
    for (int k = 0; k < 4; ++k)
        if (stem == "route_strip_" + std::to_string(k)) return ArrowStripPng(kRouteStripColours[k]);
    if (stem == "route_strip_passed") return ArrowStripPng(kRoutePassedStripColour);
    if (stem == "location_focus") return BadgePng(20, 20, StyColour(255, 255, 255), StyColour(40, 120, 255), true);
    if (stem == "location_arrow") return LocationArrowPng(StyColour(40, 120, 255));
    if (stem == "location_arrow_focus") return LocationArrowPng(StyColour(120, 180, 255));
    return {};
}

// The overlay layers' images of "imgres.cfg", srcID k + 1 for entry k.
const char* const kExtIcons[] = {
    "location",      "compass",        "route_start",   "route_via",      "route_end",         "car",
    "compass_back",  "compass_needle", "arrow_strip",   "location_focus", "location_arrow",    "location_arrow_focus",
    "route_strip_0", "route_strip_1",  "route_strip_2", "route_strip_3",  "route_strip_passed"};

std::string Json(cJSON* j) {
    char* text = cJSON_PrintUnformatted(j);
    std::string out = text ? text : "";
    cJSON_free(text);
    cJSON_Delete(j);
    return out;
}

StyleBytes Text(const std::string& s) { return StyleBytes(s.begin(), s.end()); }

// Point styles by number (1 to kPointStyleCount): the image (srcID) and its
// size. Numbers not listed have no image.
struct PointStyleEntry {
    int number, srcId, width, height;
};
const PointStyleEntry kPointStyles[] = {
    {1, 1, 20, 20},
    {2, 2, 32, 32},
    {3, 3, 20, 28},
    {4, 4, 20, 28},
    {5, 5, 20, 28},
    {6, 6, 24, 24},
    {20, 1, 20, 20},   // plain marked points
    {26, 1, 20, 20},   // own position
    {27, 10, 20, 20},  // own position, blink image
    {28, 11, 24, 24},  // own position with a heading
    {29, 12, 24, 24},  // the same, blink image
    {30, 8, 16, 48},   // compass needle
    {46, 3, 20, 28},   // route start
    {47, 5, 20, 28},   // route end
    {48, 6, 24, 24},   // car
    {60, 7, 48, 48},   // compass background
    {62, 4, 20, 28},
    {63, 4, 20, 28},
    {64, 4, 20, 28},
    {65, 4, 20, 28},  // vias 1 to 4
    {kArrowStripPointStyle, 9, 16, 32},
    {kRouteStripPointStyle, 13, 16, 32},  // route pieces by traffic status 0-3
    {kRouteStripPointStyle + 1, 14, 16, 32},
    {kRouteStripPointStyle + 2, 15, 16, 32},
    {kRouteStripPointStyle + 3, 16, 16, 32},
    {kRoutePassedStripPointStyle, 17, 16, 32},  // their passed part
};

std::string PointStyles() {
    cJSON* a = cJSON_CreateArray();
    for (int n = 1; n <= kPointStyleCount; ++n) {
        PointStyleEntry e{n, 0, 0, 0};
        for (const PointStyleEntry& s : kPointStyles)
            if (s.number == n) e = s;
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "id", n);
        cJSON_AddNumberToObject(o, "srcID", e.srcId);
        cJSON_AddNumberToObject(o, "width", e.width);
        cJSON_AddNumberToObject(o, "height", e.height);
        cJSON_AddItemToArray(a, o);
    }
    return Json(a);
}

std::string LineStyles(uint32_t routeColour) {
    cJSON* a = cJSON_CreateArray();
    for (int id = 60; id <= kLastLineStyle; ++id) {
        uint32_t c = StyColour(120 + (id * 7) % 100, 120 + (id * 13) % 100, 160 + (id * 5) % 90);
        int weight = 4;
        double opacity = 1.0;
        if (id == 80) c = routeColour, weight = 10;                               // the route
        if (id == 103) c = StyColour(70, 160, 90), weight = 10;                   // the route, other style
        if (id == 69) c = StyColour(40, 120, 255), opacity = 0.25;                // accuracy circle
        if (id == 71) c = StyColour(40, 120, 255), weight = 2;                    // its border
        if (id == 105) c = kPassedRouteColour, weight = 10;                       // passed
        if (id >= 83 && id <= 90) c = StyColour(255, 255, 255), weight = 6;       // route pieces
        if (id == 112 || id == 113) c = StyColour(255, 255, 255), weight = 6;     // their passed part
        if (id == kGuideLineStyle) c = StyColour(77, 222, 120), weight = 6;  // guide and overlay lines
        if (id == kTexturedLineStyle) c = StyColour(255, 255, 255), weight = 8;
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "id", id);
        cJSON_AddNumberToObject(o, "r", c & 0xFF);
        cJSON_AddNumberToObject(o, "g", (c >> 8) & 0xFF);
        cJSON_AddNumberToObject(o, "b", (c >> 16) & 0xFF);
        cJSON_AddNumberToObject(o, "weight", weight);
        cJSON_AddNumberToObject(o, "endcap", 1);
        cJSON_AddNumberToObject(o, "opacity", opacity);
        cJSON_AddNumberToObject(o, "startArrow", 0);
        cJSON_AddNumberToObject(o, "endArrow", id == 80 ? 1 : 0);
        int dash = id == kTexturedLineStyle ? kArrowStripPointStyle : 0;
        if (id >= 83 && id <= 90) dash = kRouteStripPointStyle + (id - 83) % 4;  // normal 83-86, focus 87-90
        if (id == 112 || id == 113) dash = kRoutePassedStripPointStyle;
        cJSON_AddNumberToObject(o, "dashstyle", dash);
        cJSON_AddItemToArray(a, o);
    }
    return Json(a);
}

std::string ImageTable() {
    cJSON* a = cJSON_CreateArray();
    for (int k = 0; k < static_cast<int>(sizeof kExtIcons / sizeof kExtIcons[0]); ++k) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "id", k + 1);
        cJSON_AddStringToObject(o, "src", ("/" + std::string(kExtIcons[k]) + ".png").c_str());
        cJSON_AddItemToArray(a, o);
    }
    return Json(a);
}

StyleBytes SatEmptyMapJpeg() {
    // A grey tile with a faint grid: no imagery here.
    const int n = 256;
    StyleBytes rgb(static_cast<std::size_t>(n) * n * 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const unsigned char v = (x % 32 == 0 || y % 32 == 0) ? 170 : 200;
            for (int c = 0; c < 3; ++c) rgb[static_cast<std::size_t>(y * n + x) * 3 + c] = v;
        }
    return EncodeRgbJpeg(n, n, rgb, 80);
}

std::string FolderOf(int index, bool texture) {
    static const char* const kFolders[] = {"MapRes/",          "TrafficRes/",     "SatelliteRes/",
                                           "IndoorMapRes/",    "NavDayMapRes/",   "NavDayTrafficRes/",
                                           "NavSatelliteRes/", "NavNightMapRes/", "NavNightTrafficRes/",
                                           "NavSatelliteRes/", "MapRes/"};
    if (texture && (index == 5 || index == 8)) return "MapRes/";
    return kFolders[index];
}

std::string Suffix(uint8_t format) { return format == 0 ? ".png" : format == 1 ? ".gif" : ""; }

bool StyleFail(std::string* error, const std::string& m) {
    if (error) *error = m;
    return false;
}

bool WriteBytes(const std::string& path, const StyleBytes& b, std::string* error) {
    return WriteDataFile(path, b, error);
}

}  // namespace

StyleBytes StyleFileBytes(const StyFile& file) {
    _tamor_vi::CVByteWriter w;
    w.Zeros(64);
    w.S32(file.header1);
    w.S32(file.type);
    w.U8(static_cast<uint8_t>(file.modes.size()));
    const std::size_t offsetsAt = w.Pos();
    for (std::size_t m = 0; m < file.modes.size(); ++m) w.U32(0);
    std::vector<std::size_t> recordsAtFields;
    for (std::size_t m = 0; m < file.modes.size(); ++m) {
        w.PatchU32(offsetsAt + 4 * m, static_cast<uint32_t>(w.Pos()));
        const StyMode& mode = file.modes[m];
        w.U32(mode.background);
        w.U8(static_cast<uint8_t>(mode.levels.size()));
        recordsAtFields.push_back(w.Pos());
        w.U32(0);
        for (const StyLevel& level : mode.levels) WriteLevel(w, level);
    }
    // One records section serves every mode.
    for (std::size_t at : recordsAtFields) w.PatchU32(at, static_cast<uint32_t>(w.Pos()));
    auto size = [&](int kind) { return file.recordSize[kind] ? file.recordSize[kind] : kNaturalSize[kind]; };
    const std::size_t counts[6] = {file.icons.size(),   file.lines.size(), file.areas.size(),
                                   file.areas3d.size(), file.texts.size(), file.textures.size()};
    w.U8(static_cast<uint8_t>(6 + file.extraKinds.size()));
    for (int k = 0; k < 6; ++k) {
        w.U16(static_cast<uint16_t>(counts[k]));
        w.U8(size(k));
    }
    for (const auto& e : file.extraKinds) {
        w.U16(e.first);
        w.U8(e.second);
    }
    for (const StyIcon& r : file.icons) {
        _tamor_vi::CVByteWriter b;
        b.U16(r.id);
        b.U8(r.format);
        b.FixedText(r.name, 24);
        b.U8(r.flags);
        b.Bytes(r.stretch, 4);
        PutRecord(w, std::move(b), size(0));
    }
    for (const StyLine& r : file.lines) {
        _tamor_vi::CVByteWriter b;
        b.U16(r.id);
        b.U32(r.casing);
        b.U32(r.fill);
        b.U8(r.flags);
        b.U8(r.width);
        b.U8(r.width2);
        b.U8(r.cap1);
        b.U8(r.cap2);
        b.FixedText(r.texture1, 10);
        b.U8(r.format1);
        b.FixedText(r.texture2, 10);
        b.U8(r.format2);
        PutRecord(w, std::move(b), size(1));
    }
    for (const StyArea& r : file.areas) {
        _tamor_vi::CVByteWriter b;
        b.U16(r.id);
        b.U32(r.fill);
        b.U8(r.value);
        b.S32(r.value2);
        PutRecord(w, std::move(b), size(2));
    }
    for (const StyArea3D& r : file.areas3d) {
        _tamor_vi::CVByteWriter b;
        b.U16(r.id);
        b.U16(r.minHeight);
        b.U16(r.scale);
        b.U8(r.value);
        b.U8(r.value2);
        b.U32(r.outline);
        b.U32(r.roof);
        b.U32(r.wall);
        PutRecord(w, std::move(b), size(3));
    }
    for (const StyText& r : file.texts) {
        _tamor_vi::CVByteWriter b;
        b.U16(r.id);
        b.U32(r.colour1);
        b.U32(r.colour2);
        b.U32(r.colour3);
        b.U8(r.size);
        b.U8(r.value);
        b.U8(r.value2);
        b.U8(r.value3);
        PutRecord(w, std::move(b), size(4));
    }
    for (const StyTexture& r : file.textures) {
        _tamor_vi::CVByteWriter b;
        b.U16(r.id);
        b.U8(r.format);
        b.FixedText(r.name, 24);
        b.U32(r.overlay);
        PutRecord(w, std::move(b), size(5));
    }
    for (const auto& e : file.extraKinds) {
        // Records of kinds a reader skips: ids beyond the others, filler bytes.
        for (uint16_t i = 0; i < e.first; ++i) {
            _tamor_vi::CVByteWriter b;
            b.U16(static_cast<uint16_t>(0xF000 + i));
            PutRecord(w, std::move(b), e.second);
        }
    }
    StyleBytes all = w.Take();
    return StyleServiceCopy(StyleBytes(all.begin() + 64, all.end()), file.type, DigestForm::Right);
}

StyleBytes ResPackBytes(int32_t version, int32_t tag, int ua, const std::vector<PackEntry>& entries) {
    cJSON* index = cJSON_CreateObject();
    cJSON_AddNumberToObject(index, "ua", ua);
    cJSON* files = cJSON_AddArrayToObject(index, "files");
    std::size_t offset = 0;
    for (const PackEntry& e : entries) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddStringToObject(o, "n", e.name.c_str());
        cJSON_AddNumberToObject(o, "p", static_cast<double>(offset));
        cJSON_AddNumberToObject(o, "l", static_cast<double>(e.bytes.size()));
        cJSON_AddItemToArray(files, o);
        offset += e.bytes.size();
    }
    const std::string text = Json(index);
    _tamor_vi::CVByteWriter w;
    w.U8('R');
    w.U8('S');
    w.S32(version);
    w.S32(tag);
    w.S32(static_cast<int32_t>(text.size()));
    w.Zeros(32);
    w.Bytes(text.data(), text.size());
    for (const PackEntry& e : entries) w.Bytes(e.bytes.data(), e.bytes.size());
    StyleBytes file = w.Take();
    char digest[33] = {};
    _tamor_vi::VSampledMd5OfBytes(file.data(), file.size(), kPackBodyStart, kPackWholeLimit, digest);
    std::memcpy(file.data() + 14, digest, 32);
    return file;
}

const char* DefaultStyleFileName(int index) {
    static const char* const kNames[] = {"mapstyle.sty",
                                         "trafficstyle.sty",
                                         "satellitestyle.sty",
                                         "indoormap.sty",
                                         "navdaymapstyle.sty",
                                         "navdaytrafficstyle.sty",
                                         "navdaysatellitestyle.sty",
                                         "navnightmapstyle.sty",
                                         "navnighttrafficstyle.sty",
                                         "navnightsatellitestyle.sty",
                                         "street.sty"};
    return index >= 0 && index < 11 ? kNames[index] : "";
}

std::vector<std::pair<int, StyFile>> DefaultStyleFiles() {
    std::vector<std::pair<int, StyFile>> out;
    for (int i : {0, 1, 2, 4, 5, 6}) out.emplace_back(i, BuildFile(i, kDay));
    for (int i : {7, 8, 9}) out.emplace_back(i, BuildFile(i, kNight));
    return out;
}

StyleBytes SharedTexturePng(const std::string& name) {
    const int w = 64, h = 128;
    Pixels p(static_cast<std::size_t>(w) * h * 4, 0);
    const bool grid = name == "background_grid.png";
    const bool halo = name == "roadhalohat.png" || name == "roadhalo.png";
    const bool cap = name == "roadhat.png" || name == "roadhalohat.png";
    if (!grid && !halo && !cap && name != "road.png") return {};
    int row = 0;
    for (int size = w; size >= 1; size /= 2) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                uint32_t c;
                if (grid) {
                    const bool line = x == 0 || y == 0;
                    c = line ? StyColour(214, 214, 214) : StyColour(236, 236, 236);
                } else {
                    // s across the band, t along it: the body up to t = 0.5,
                    // a half-disc end from there to 1.
                    const double s = (x + 0.5) / size, t = (y + 0.5) / size;
                    const double half = halo ? 0.5 : 0.35;
                    const double u = (s - 0.5) / half;
                    const double v = cap && t > 0.5 ? (t - 0.5) / 0.5 : 0.0;
                    const double r = std::sqrt(u * u + v * v);
                    // soft edges of about one and a half texels
                    const double soft = 1.5 / (half * size);
                    double a = (1.0 - r) / soft;
                    a = std::min(1.0, std::max(0.0, a));
                    c = StyColour(255, 255, 255, static_cast<unsigned>(std::lround(a * 255)));
                }
                PutPixel(p, w, x, row + y, c);
            }
        }
        row += size;
    }
    return EncodeRgbaPng(w, h, p);
}

std::vector<PackEntry> DefaultPackEntries() {
    std::vector<PackEntry> out;
    std::set<std::string> named;
    for (const auto& f : DefaultStyleFiles()) {
        for (const StyIcon& r : f.second.icons) named.insert(FolderOf(f.first, false) + r.name + Suffix(r.format));
        for (const StyTexture& r : f.second.textures) named.insert(FolderOf(f.first, true) + r.name + Suffix(r.format));
    }
    for (const std::string& n : named) {
        const std::string stem = n.substr(n.find('/') + 1, n.rfind('.') - n.find('/') - 1);
        out.push_back({n, ImageFor(stem)});
    }
    for (const char* t : {"background_grid.png", "roadhat.png", "road.png", "roadhalo.png", "roadhalohat.png"})
        out.push_back({t, SharedTexturePng(t)});
    for (const char* s : kExtIcons) out.push_back({std::string(s) + ".png", ImageFor(s)});
    out.push_back({"point.sty", Text(PointStyles())});
    out.push_back({"line.sty", Text(LineStyles(kRouteColour))});
    out.push_back({"imgres.cfg", Text(ImageTable())});
    out.push_back({"SatEmptyMap.jpeg", SatEmptyMapJpeg()});
    return out;
}

std::vector<PackEntry> UpdatePackEntries() {
    return {{"line.sty", Text(LineStyles(kUpdatedRouteColour))}, {kUpdateAddedEntry, ImageFor("update_marker")}};
}

bool WriteDefaultStyleSet(const std::string& dir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return StyleFail(error, dir + ": " + ec.message());
    for (const auto& f : DefaultStyleFiles())
        if (!WriteBytes(dir + "/" + DefaultStyleFileName(f.first), StyleFileBytes(f.second), error)) return false;
    return WriteBytes(dir + "/ResPack.rs", ResPackBytes(kDefaultPackVersion, kPackTag, 0, DefaultPackEntries()), error);
}

bool StyleSetWhole(const std::string& dir, std::string* why) {
    return GenerationWhole(dir + "/" + kStyleStampName, why);
}

bool WriteStyleUpdatePack(const std::string& dir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return StyleFail(error, dir + ": " + ec.message());
    return WriteBytes(dir + "/ResPack.rs_svc", ResPackBytes(kUpdatePackVersion, kPackTag, 1, UpdatePackEntries()),
                      error);
}

}  // namespace tamor_datagen
