#pragma once
// The map's style data: style files (".sty"), resource packs ("ResPack.rs"
// and updates), and the default style set that makes the map look like a
// map. Formats and the choices of the default set: style_layout.md.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tamor_datagen {

using StyleBytes = std::vector<unsigned char>;

// Records of a style file, one type per kind (0 to 5), with their fields in
// file order.
struct StyIcon {
    uint16_t id = 0;
    std::string name;    // up to 23 bytes, without folder and suffix
    uint8_t format = 0;  // 0 ".png", 1 ".gif", else no suffix
    uint8_t flags = 0;   // bit 0: stretchable
    uint8_t stretch[4] = {};
};
struct StyLine {
    uint16_t id = 0;
    uint32_t casing = 0, fill = 0;
    uint8_t flags = 0x10;  // bit 0 casing, bit 4 plain
    uint8_t width = 1, width2 = 1, cap1 = 0, cap2 = 0;
    std::string texture1, texture2;  // up to 9 bytes
    uint8_t format1 = 0, format2 = 0;
};
struct StyArea {
    uint16_t id = 0;
    uint32_t fill = 0;
    uint8_t value = 0;
    int32_t value2 = 0;
};
struct StyArea3D {
    uint16_t id = 0;
    uint16_t minHeight = 0, scale = 100;  // scale in hundredths
    uint8_t value = 0, value2 = 0;
    uint32_t outline = 0, roof = 0, wall = 0;
};
struct StyText {
    uint16_t id = 0;
    uint32_t colour1 = 0, colour2 = 0, colour3 = 0;
    uint8_t size = 12, value = 0, value2 = 0, value3 = 0;
};
struct StyTexture {
    uint16_t id = 0;
    std::string name;
    uint8_t format = 0;
    uint32_t overlay = 0;
};

// One level table: style ids with their record ids, in stored order.
using StyLevel = std::vector<std::pair<uint16_t, std::vector<uint16_t>>>;

struct StyMode {
    uint32_t background = 0;       // packed: byte 0 red ... byte 3 alpha
    std::vector<StyLevel> levels;  // levels[k] serves level k + 1
};

struct StyFile {
    int32_t header1 = 1;
    int32_t type = 102;  // the downloaded copy's type number (103 traffic)
    std::vector<StyMode> modes;
    std::vector<StyIcon> icons;
    std::vector<StyLine> lines;
    std::vector<StyArea> areas;
    std::vector<StyArea3D> areas3d;
    std::vector<StyText> texts;
    std::vector<StyTexture> textures;
    // Record sizes per kind; 0 takes the layout's own (32, 37, 11, 20, 18, 31).
    uint8_t recordSize[6] = {};
    // Kinds past 5 that a reader skips: (count, record size) each.
    std::vector<std::pair<uint16_t, uint8_t>> extraKinds;
};

// Packs a colour from its channels.
constexpr uint32_t StyColour(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}

// A whole style file: 32 MD5 hex digits of the bytes from 64, 32 zero
// bytes, header values at 64 and 68 (the type number), then the modes,
// level tables and records. Valid as a downloaded copy too.
StyleBytes StyleFileBytes(const StyFile& file);

struct PackEntry {
    std::string name;
    StyleBytes bytes;
};
// A resource pack: "RS", version, tag, index length, the body's digest (the
// downloaded copy's check), the JSON index ({"ua", "files"}) and the entries'
// bytes in the order given.
StyleBytes ResPackBytes(int32_t version, int32_t tag, int ua, const std::vector<PackEntry>& entries);

constexpr int32_t kDefaultPackVersion = 1;
constexpr int32_t kUpdatePackVersion = 2;
constexpr int32_t kPackTag = 1;

// The default set: the style files by style file index (the indoor and
// street styles, which nothing reads, are left out; the three satellite
// styles have a clear background and no area records, so the pictures show
// under the roads) ...
std::vector<std::pair<int, StyFile>> DefaultStyleFiles();
// ... and the entries of its pack: every image the records name, the five
// shared road and grid textures, "point.sty", "line.sty", "imgres.cfg" and
// "SatEmptyMap.jpeg".
std::vector<PackEntry> DefaultPackEntries();
// The entries of the update pack: one changed ("line.sty", another route
// colour), one added.
std::vector<PackEntry> UpdatePackEntries();
constexpr char kUpdateAddedEntry[] = "MapRes/update_marker.png";
// The route line colour of style 80 before and after the update.
constexpr uint32_t kRouteColour = StyColour(42, 127, 255, 255);
constexpr uint32_t kUpdatedRouteColour = StyColour(0, 160, 120, 255);

// The overlay styles of the default set: point styles 1 to kPointStyleCount
// ("point.sty"; 20 marked points, 26-29 own position (normal, blink, with
// heading, its blink), 30 compass needle, 46 start, 47 end, 48 car, 60 compass
// background, 62-65 vias, kArrowStripPointStyle the arrow strip,
// kRouteStripPointStyle + 0-3 the route pieces' arrow strips by traffic
// status, kRoutePassedStripPointStyle their passed part) and line styles 60
// to kLastLineStyle ("line.sty"; 69 the translucent accuracy circle, 71 its
// border, 80 and 103 the route, 105 its passed part (opaque, in colours no
// base-map record uses), 83-86 and 87-90 the route pieces by status (normal,
// focus) and 112-113 their passed part (textured), kGuideLineStyle the
// guide line, kTexturedLineStyle an arrow strip along the line for normal
// and focus).
constexpr int kPointStyleCount = 71;
constexpr int kArrowStripPointStyle = 66;
constexpr int kRouteStripPointStyle = 67;
constexpr int kRoutePassedStripPointStyle = 71;
constexpr uint32_t kPassedRouteColour = StyColour(120, 110, 170, 255);
// The route pieces' strips by traffic status: the route's blue where there
// is no data (0), then green, amber and red like the traffic layer; and the
// passed part's grey.
constexpr uint32_t kRouteStripColours[4] = {StyColour(42, 127, 255, 230), StyColour(23, 178, 61, 230),
                                            StyColour(250, 175, 0, 230), StyColour(229, 36, 28, 230)};
constexpr uint32_t kRoutePassedStripColour = StyColour(150, 150, 160, 230);
constexpr int kGuideLineStyle = 102;
constexpr int kTexturedLineStyle = 121;
constexpr int kLastLineStyle = 121;
// The traffic files (indexes 1, 5 and 8) add line styles for every road
// class's traffic style ids (TrafficTileWriter.h) from this level, and icons
// for the traffic events' style ids.
constexpr int kTrafficStyleMinLevel = 6;
// Status 1 (free) to 3 (jammed): green, amber, red (blue raised by one for
// each further width of a status); status 0 (no data) has no record and is
// not drawn.
constexpr uint32_t kTrafficStatusColours[4] = {0, StyColour(23, 178, 61), StyColour(250, 175, 0),
                                               StyColour(229, 36, 28)};
// The casings of the traffic bands: each status colour at about half its
// brightness or less, at least 3:1 in contrast against every road fill.
constexpr uint32_t kTrafficCasingColours[4] = {0, StyColour(12, 98, 34), StyColour(110, 75, 0), StyColour(126, 20, 15)};
struct TrafficEventIcon {
    uint16_t styleId;
    const char* name;
    uint32_t fill;  // of a 16 x 16 badge with a white frame
};
constexpr TrafficEventIcon kTrafficEventIcons[] = {
    {1, "event_1", StyColour(201, 31, 202)},
    {2, "event_2", StyColour(31, 141, 203)},
    {3, "event_3", StyColour(232, 122, 12)},
};

// The text records' halo: the outline width (the record's last byte) in
// the second text colour, white by day and the ground's blue at night.
constexpr uint8_t kHaloWidth = 2;
// The text colours of the G, S and X shields (red, yellow and white boxes),
// day and night alike: each at least 4.5 : 1 against its box.
constexpr uint32_t kShieldText[3] = {StyColour(255, 255, 255), StyColour(30, 30, 30), StyColour(30, 30, 30)};

// The names of the style files of a style file index.
const char* DefaultStyleFileName(int index);

// The completion stamp `style gen` keeps in the folder of the set (see
// GenerationStamp.h).
constexpr char kStyleStampName[] = "style.stamp";
// For readers: false, with why naming the folder and its stamp, when the
// last generation of the set was cut.
bool StyleSetWhole(const std::string& dir, std::string* why);

// Writes the nine style files and "ResPack.rs" into dir (created when
// missing); false with the path and reason.
bool WriteDefaultStyleSet(const std::string& dir, std::string* error);
// Writes the update "ResPack.rs_svc" into dir.
bool WriteStyleUpdatePack(const std::string& dir, std::string* error);

// The shared textures: a 64 x 128 RGBA mip chain (level 0 64 x 64 in the
// first rows, each next level below the one before, 1 x 1 in row 126).
StyleBytes SharedTexturePng(const std::string& name);

}  // namespace tamor_datagen
