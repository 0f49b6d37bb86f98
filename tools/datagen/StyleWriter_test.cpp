/*
 * Checks the generated default style set from two sides: the records in memory, and the bytes as
 * the framework's own decoders and catalogue classes read them. Many checks follow the path a
 * reader takes, from a style id in a level table to its record ids, then to the record, and for
 * event icons on to the image entry in the pack. Level tables are indexed from 0, so level n is
 * levels[n - 1]. The tests share nothing but the fixture and can run in any order; files reach the
 * disk only where the catalogue classes are tested.
 */
#include "tools/datagen/StyleWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "framework/mapdata/catalog/QVDCStyleFile.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/TrafficTileWriter.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSJpeg.h"
#include "vi/vos/vsi/VOSPng.h"

namespace {

using namespace tamor_datagen;
using _tamor_vi::CVString;

// gtest builds a new fixture object for each test, so files written into dir by one test are not
// in the way of another.
class StyleWriterTest : public ::testing::Test {
protected:
    // The assertion is fatal in SetUp, so gtest skips the test body when the platform layer does
    // not start and no decoder runs without it.
    void SetUp() override { ASSERT_EQ(_tamor_vi::VOSInit(), 1); }
    tamor_test::TempDir dir;
};

// Every colour passes through add, which counts calls in n and distinct values in seen. The two
// are equal only when no colour is used twice: ten calls with one repeated fill give n = 10 and
// seen.size() = 9. A new record in a day file therefore needs a colour of its own, also different
// from the background.
TEST_F(StyleWriterTest, DayColoursAreOpaqueAndOneARecord) {
    for (const auto& f : DefaultStyleFiles()) {
        if (f.first >= 7) continue;  // night files
        SCOPED_TRACE(DefaultStyleFileName(f.first));
        std::set<uint32_t> seen;
        std::size_t n = 0;
        auto add = [&](uint32_t c) {
            EXPECT_EQ(c >> 24, 255u);
            seen.insert(c);
            ++n;
        };
        for (const StyArea& a : f.second.areas) add(a.fill);
        // A plain line (flags without bit 0) draws no casing.
        for (const StyLine& l : f.second.lines) {
            add(l.fill);
            if (l.flags & 1) add(l.casing);
        }
        // Only the roof colour of a building has to be unique; walls and outlines are not counted
        // here.
        for (const StyArea3D& h : f.second.areas3d) add(h.roof);
        // The satellite files show the pictures through: a clear background
        // and no area fills.
        const bool satellite = f.first == 2 || f.first == 6 || f.first == 9;
        if (satellite) {
            EXPECT_EQ(f.second.modes[0].background >> 24, 0u);
            EXPECT_TRUE(f.second.areas.empty());
        } else {
            add(f.second.modes[0].background);
        }
        EXPECT_EQ(seen.size(), n);
        // Other tests index levels up to [19] with no bounds check, so they depend on there being
        // exactly 20 tables.
        EXPECT_EQ(f.second.modes[0].levels.size(), 20u);
    }
}

TEST_F(StyleWriterTest, EveryPoiCategoryHasAnIconAndAText) {
    std::set<std::string> packed;
    for (const PackEntry& e : DefaultPackEntries()) {
        // The slash in the pattern means that only entries inside a folder count as POI icons.
        if (e.name.find("/poi_") == std::string::npos) continue;
        int size = static_cast<int>(e.bytes.size()), w = 0, h = 0, bpp = 0;
        unsigned char* pixels = _tamor_vi::VOSPngDecode(e.bytes.data(), &size, &w, &h, &bpp);
        ASSERT_NE(pixels, nullptr) << e.name;
        // The decoder hands over a buffer that the caller frees with VFREE. The size checks below
        // need only w and h, so the pixels can go first.
        VFREE(pixels);
        EXPECT_EQ(w, 14) << e.name;
        EXPECT_EQ(h, 14) << e.name;
        packed.insert(e.name);
    }
    for (const auto& f : DefaultStyleFiles()) {
        SCOPED_TRACE(DefaultStyleFileName(f.first));
        std::set<uint16_t> icons, texts;
        for (const StyIcon& i : f.second.icons) icons.insert(i.id);
        for (const StyText& t : f.second.texts) texts.insert(t.id);
        // Top categories 1 to 11, at a level the POIs are shown at.
        for (int top = 1; top <= 11; ++top) {
            bool found = false;
            // Index 16 is the table of level 17. A POI entry is keyed by kStylePoi plus the top
            // category, so category 3 is looked up as kStylePoi + 3.
            for (const auto& e : f.second.modes[0].levels[16]) {
                if (e.first != kStylePoi + top) continue;
                found = true;
                // The order of the two record ids matters: the icon comes first, the text second.
                // The assertion is fatal because the next lines index both.
                ASSERT_EQ(e.second.size(), 2u);
                EXPECT_TRUE(icons.count(e.second[0]));
                EXPECT_TRUE(texts.count(e.second[1]));
            }
            EXPECT_TRUE(found) << top;
        }
    }
    EXPECT_GE(packed.size(), 11u);
}

// Collects the colours of the day map (index 0) first, then walks the three traffic files level by
// level. A traffic fill or event badge that equals a collected map colour fails, since the two
// could not be told apart in a drawn picture.
TEST_F(StyleWriterTest, TrafficFilesDrawEveryStatusInItsOwnColoursAndTheEventsWithIcons) {
    std::set<uint32_t> mapColours;
    std::set<std::string> packed;
    for (const PackEntry& e : DefaultPackEntries()) packed.insert(e.name);
    for (const auto& f : DefaultStyleFiles()) {
        if (f.first != 0) continue;
        for (const StyArea& a : f.second.areas) mapColours.insert(a.fill);
        for (const StyLine& l : f.second.lines) mapColours.insert(l.fill), mapColours.insert(l.casing);
        for (const StyArea3D& h : f.second.areas3d) mapColours.insert(h.roof), mapColours.insert(h.wall);
        for (const StyText& t : f.second.texts) mapColours.insert(t.colour1), mapColours.insert(t.colour2);
        for (const StyTexture& t : f.second.textures) mapColours.insert(t.overlay);
    }
    // Indexed by style file index; the entries that are filled belong to the traffic files 1, 5
    // and 8, which each keep their event images in a separate folder of the pack.
    const char* const folders[] = {"", "TrafficRes/", "", "", "", "NavDayTrafficRes/", "", "", "NavNightTrafficRes/"};
    int files = 0;
    for (const auto& f : DefaultStyleFiles()) {
        if (f.first != 1 && f.first != 5 && f.first != 8) continue;
        SCOPED_TRACE(DefaultStyleFileName(f.first));
        ++files;
        auto lineOf = [&](uint16_t id) -> const StyLine* {
            for (const StyLine& l : f.second.lines)
                if (l.id == id) return &l;
            return nullptr;
        };
        auto iconOf = [&](uint16_t id) -> const StyIcon* {
            for (const StyIcon& i : f.second.icons)
                if (i.id == id) return &i;
            return nullptr;
        };
        for (int level = 1; level <= 20; ++level) {
            // The table is copied into a map for lookup by style id. The map is not const because
            // operator[] is used below: a missing id yields an empty list, so the size assertion
            // fails cleanly before element 0 is read.
            std::map<uint16_t, std::vector<uint16_t>> ids(f.second.modes[0].levels[level - 1].begin(),
                                                          f.second.modes[0].levels[level - 1].end());
            for (RoadClass c : {RoadClass::Expressway, RoadClass::Ramp, RoadClass::National, RoadClass::Provincial,
                                RoadClass::County, RoadClass::CityMain, RoadClass::CityMinor, RoadClass::Roundabout}) {
                // Traffic shows where its road is drawn, and only where
                // there are data (status 0 is not drawn).
                const bool road = ids.count(static_cast<uint16_t>(kStyleRoadExpressway + static_cast<int>(c))) > 0;
                for (int status = 0; status < 4; ++status) {
                    const uint16_t id = static_cast<uint16_t>(TrafficBaseStyle(c) + status);
                    // The road is looked up in the traffic file's own table. At level 5, below
                    // kTrafficStyleMinLevel, even a road that is drawn must have no traffic ids;
                    // from level 6 on, statuses 1 to 3 must be there for each drawn class.
                    if (level < kTrafficStyleMinLevel || !road || status == 0) {
                        EXPECT_EQ(ids.count(id), 0u) << id << " at " << level;
                        continue;
                    }
                    ASSERT_EQ(ids[id].size(), 1u) << id << " at " << level;
                    const StyLine* l = lineOf(ids[id][0]);
                    ASSERT_NE(l, nullptr);
                    // Plain on the thin lines of the overview, cased where
                    // roads are bands.
                    EXPECT_EQ(l->flags, level <= 12 ? 0x10 : 0x11) << id << " at " << level;
                    EXPECT_TRUE(l->texture1.empty());
                    EXPECT_GE(l->width, 2);
                    EXPECT_EQ(l->fill >> 24, 255u);
                    // The status's colour, blue raised by at most a few units.
                    const uint32_t want = kTrafficStatusColours[status];
                    // The low 16 bits hold red and green, which must match the status colour
                    // exactly; only blue may vary between widths.
                    EXPECT_EQ(l->fill & 0xFFFF, want & 0xFFFF);
                    // The subtraction is unsigned, so it bounds both sides: a blue below the
                    // wanted value wraps to a huge number and fails. Green has blue 61, so 61 to
                    // 77 pass and 60 does not.
                    EXPECT_LE(((l->fill >> 16) & 0xFF) - ((want >> 16) & 0xFF), 16u);
                    EXPECT_EQ(mapColours.count(l->fill), 0u) << std::hex << l->fill;
                }
            }
            // Events do not depend on roads or on kTrafficStyleMinLevel: their icons are required
            // at all 20 levels.
            for (const TrafficEventIcon& e : kTrafficEventIcons) {
                ASSERT_EQ(ids[e.styleId].size(), 1u) << e.styleId << " at " << level;
                const StyIcon* icon = iconOf(ids[e.styleId][0]);
                ASSERT_NE(icon, nullptr);
                EXPECT_EQ(icon->name, e.name);
                // The record holds the bare name, while the pack entry has folder and suffix, as
                // in "TrafficRes/event_1.png".
                EXPECT_EQ(packed.count(std::string(folders[f.first]) + e.name + ".png"), 1u);
                EXPECT_EQ(mapColours.count(e.fill), 0u);
            }
        }
    }
    // Without this count, a changed file index would make the loop skip its checks and still pass.
    EXPECT_EQ(files, 3);
}

// WCAG relative luminance of an opaque colour (0xAABBGGRR) and the contrast
// ratio of two colours.
double Luminance(uint32_t c) {
    // Undoes the sRGB curve for one channel: linear near black, a power curve above. 0 gives 0 and
    // 255 gives 1.
    auto lin = [](unsigned v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c & 0xFF) + 0.7152 * lin((c >> 8) & 0xFF) + 0.0722 * lin((c >> 16) & 0xFF);
}
// The lighter colour goes on top, so the order of the arguments does not matter and the result is
// at least 1. Black against white gives 1.05 / 0.05 = 21, the largest value.
double Contrast(uint32_t a, uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Where roads are bands, the edge of every traffic band stands off the fill
// of the road under it by at least 3:1, day and night: amber on a yellow
// national road included.
TEST_F(StyleWriterTest, TrafficBandsStandOffTheirRoadsFill) {
    // The map below keeps pointers into this vector, so it has to be a named object that outlives
    // them and is not changed.
    const auto all = DefaultStyleFiles();
    std::map<int, const StyFile*> files;
    for (const auto& f : all) files[f.first] = &f.second;
    auto lineOf = [](const StyFile& f, uint16_t id) -> const StyLine* {
        for (const StyLine& l : f.lines)
            if (l.id == id) return &l;
        return nullptr;
    };
    // Returns the first record id, or -1 when the style is missing or has no records. Record ids
    // are unsigned 16-bit values, so -1 cannot be mistaken for one.
    auto styleAt = [](const StyFile& f, int level, uint16_t id) -> int {
        for (const auto& entry : f.modes[0].levels[static_cast<std::size_t>(level - 1)])
            if (entry.first == id && !entry.second.empty()) return entry.second[0];
        return -1;
    };
    // traffic file, the map file it is drawn over
    const int pairs[][2] = {{1, 0}, {5, 4}, {8, 7}};
    int checked = 0;
    for (const auto& pair : pairs) {
        ASSERT_TRUE(files.count(pair[0]) && files.count(pair[1]));
        const StyFile& traffic = *files[pair[0]];
        const StyFile& map = *files[pair[1]];
        SCOPED_TRACE(DefaultStyleFileName(pair[0]));
        // Starts at 13 because traffic lines are plain up to level 12 and have no casing to
        // compare.
        for (int level = 13; level <= 20; ++level) {
            for (int c = 0; c < 8; ++c) {
                const int road = styleAt(map, level, static_cast<uint16_t>(kStyleRoadExpressway + c));
                // A class the map does not draw at this level needs no band; for one it does draw,
                // all three statuses are then required.
                if (road < 0) continue;
                const StyLine* fill = lineOf(map, static_cast<uint16_t>(road));
                ASSERT_NE(fill, nullptr);
                for (int status = 1; status < 4; ++status) {
                    const int id = styleAt(traffic, level,
                                           static_cast<uint16_t>(TrafficBaseStyle(static_cast<RoadClass>(c)) + status));
                    ASSERT_GE(id, 0) << "class " << c << " status " << status << " at " << level;
                    const StyLine* band = lineOf(traffic, static_cast<uint16_t>(id));
                    ASSERT_NE(band, nullptr);
                    ASSERT_TRUE(band->flags & 1) << "no casing: class " << c << " status " << status << " at " << level;
                    // width2 is the casing's width and width the fill's, so the casing shows on
                    // both sides. With width2 no wider than the road's fill, the casing borders on
                    // that fill, which is why the contrast is measured between these two colours.
                    EXPECT_GT(band->width2, band->width);
                    EXPECT_LE(band->width2, fill->width) << "within the road's fill";
                    // For a casing of (110, 75, 0), with a luminance of about 0.083, the road's
                    // fill needs about 0.35 or more: 3 x 0.133 - 0.05.
                    EXPECT_GE(Contrast(band->casing, fill->fill), 3.0)
                        << "class " << c << " status " << status << " at " << level << ": " << std::hex << band->casing
                        << " on " << fill->fill;
                    ++checked;
                }
            }
        }
    }
    // Guards against passing on skipped classes. The upper limit is 3 files x 8 levels x 8 classes
    // x 3 statuses = 576.
    EXPECT_GT(checked, 100);
}

TEST_F(StyleWriterTest, FilesAreValidDownloadedCopies) {
    // Style files carry their digest and type number; the catalogue's
    // check installs them.
    for (const auto& f : DefaultStyleFiles()) {
        const std::string stem =
            std::string(DefaultStyleFileName(f.first)).substr(0, std::string(DefaultStyleFileName(f.first)).size() - 4);
        tamor_test::WriteFileBytes(dir.file(stem + ".sty_svc"), StyleFileBytes(f.second));
        // The expected type number has to agree with StyFile::type in the file's header; 103 is
        // used for the stem "trafficstyle" alone.
        _tamor_framework::CQVDCStyleFile entry(stem.c_str(), stem == "trafficstyle" ? 103 : 102);
        ASSERT_EQ(entry.SetFolder(CVString((dir.path() + "/").c_str())), 1);
        EXPECT_EQ(entry.UpdateFromService(), 1) << stem;
        // An empty read shows that installing used up the downloaded copy. CheckService further
        // down differs: the pack must still be in place afterwards.
        EXPECT_TRUE(tamor_test::ReadFileBytes(dir.file(stem + ".sty_svc")).empty()) << stem;
    }
    // Packs carry the header word 1 and the digest of the body, sampled
    // above 1 MiB.
    _tamor_framework::CQVDCResPack pack;
    pack.SetFolder(CVString((dir.path() + "/").c_str()));
    // The third pack has 1,200,000 bytes of pattern, more than 1 MiB (1,048,576), so its digest
    // takes the sampled path.
    const std::vector<std::vector<PackEntry>> packs = {
        DefaultPackEntries(), UpdatePackEntries(), {{"big", tamor_test::PatternBytes(1200000, 3)}}};
    for (const auto& entries : packs) {
        tamor_test::WriteFileBytes(dir.file("ResPack.rs_svc"), ResPackBytes(2, kPackTag, 1, entries));
        EXPECT_EQ(pack.CheckService(), 1);
        EXPECT_FALSE(tamor_test::ReadFileBytes(dir.file("ResPack.rs_svc")).empty());
    }
}

// The alpha of a texel of level 0 (64 x 64 at the top of the chain).
int Alpha(const unsigned char* rgba, double s, double t) {
    // s and t must stay below 1, or the index runs into the next row or level. (0.5, 0.2) gives x
    // = 32 and y = 12, so the alpha is byte (12 x 64 + 32) x 4 + 3 = 3203.
    const int x = static_cast<int>(s * 64), y = static_cast<int>(t * 64);
    return rgba[(y * 64 + x) * 4 + 3];
}

TEST_F(StyleWriterTest, SharedTexturesAreMipChains) {
    // texture | (s, t) | alpha: none, some or full
    const struct {
        const char* name;
        double s, t;
        int alpha;  // 0 none, 1 some, 2 full
    } cases[] = {
        {"roadhat.png", 0.5, 0.2, 2},         {"roadhat.png", 0.05, 0.2, 0},     {"roadhat.png", 0.5, 0.9, 2},
        {"roadhat.png", 0.2, 0.95, 0},        {"roadhalohat.png", 0.05, 0.2, 2}, {"roadhalohat.png", 0.5, 0.99, 1},
        {"road.png", 0.5, 0.99, 2},           {"road.png", 0.05, 0.99, 0},       {"roadhalo.png", 0.1, 0.99, 2},
        {"background_grid.png", 0.5, 0.5, 2},
    };
    for (const auto& c : cases) {
        const StyleBytes png = SharedTexturePng(c.name);
        int size = static_cast<int>(png.size()), w = 0, h = 0, bpp = 0;
        unsigned char* rgba = _tamor_vi::VOSPngDecode(png.data(), &size, &w, &h, &bpp);
        ASSERT_NE(rgba, nullptr) << c.name;
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 128);
        const int a = Alpha(rgba, c.s, c.t);
        // Sorts alpha into the classes of the table: only 0 counts as none and only 255 as full,
        // so 1 to 254 are all "some".
        const int got = a == 0 ? 0 : a == 255 ? 2 : 1;
        EXPECT_EQ(got, c.alpha) << c.name << " at " << c.s << "," << c.t << ": " << a;
        // The 1 x 1 level sits in row 126, below 64 + 32 + ... + 2 rows.
        if (std::string(c.name) == "road.png") {
            // Small levels keep the full row length of 64 texels, so this alpha is byte 126 x 64 x
            // 4 + 3 = 32259.
            EXPECT_GT(rgba[126 * 64 * 4 + 3], 0);
        }
        VFREE(rgba);
    }
    const auto entries = DefaultPackEntries();
    for (const PackEntry& e : entries) {
        if (e.name != "SatEmptyMap.jpeg") continue;
        int size = static_cast<int>(e.bytes.size()), w = 0, h = 0, bpp = 0;
        unsigned char* rgb = _tamor_vi::VOSJpegDecode(e.bytes.data(), &size, &w, &h, &bpp);
        ASSERT_NE(rgb, nullptr);
        EXPECT_EQ(w, 256);
        VFREE(rgb);
    }
}

}  // namespace
