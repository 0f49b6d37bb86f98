/*
 * Checks how geometry objects decode their records, mostly by encoding a model object into bytes
 * with the data generator, reading those bytes back and comparing the fields. A lone object's
 * record goes straight to its Read, while the 3-D line label is read as part of a whole unit
 * record, because its polyline lies elsewhere in that record. Refusals are provoked by passing a
 * smaller size than the record has or by patching bytes at fixed offsets, so a change of record
 * layout must be followed here too. The tile quality is static state that point labels consult
 * while being read, so it has to be set before each read that depends on it.
 */
#include "framework/mapdata/QVDBGeoObj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/QVTestText.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/MapUnitWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_framework;
using tamor_datagen::EncodedUnit;
using tamor_datagen::EncodeUnitObject;
using tamor_datagen::EncodeUnitRecord;
using tamor_datagen::UnitBytes;
using tamor_datagen::UnitLayer;
using tamor_datagen::UnitObject;
using tamor_datagen::UnitPoint;
using tamor_datagen::UnitRecordModel;
using tamor_datagen::UnitRef;
using tamor_datagen::UnitSet;

// Sets up what the tests share: the code page tables are loaded before a text is converted, and
// the tile quality starts at 1 (low density). TearDown puts it back to 1, since several tests
// leave it at 2 and a later test outside this fixture would otherwise inherit that.
class GeoObj : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        CQVDBUrl::SetTileQuality(1);
    }
    void TearDown() override { CQVDBUrl::SetTileQuality(1); }
};

// Builds a point label with a distinct value in nearly every number field, so that a field read
// from the wrong offset shows up. The y of -70000 does not fit in 16 bits and so proves a 32-bit
// read. Both forms of the display data are filled in; the version given to the encoder decides
// which of them counts.
UnitObject PointLabel(const std::string& text, uint16_t low, uint16_t high, uint8_t byte) {
    UnitObject o;
    o.kind = 3;
    o.level = 0xF0;
    o.x = 300;
    o.y = -70000;
    o.attr1 = 11;
    o.attr2 = 22;
    o.priority = 5;
    o.displayLow = low;
    o.displayHigh = high;
    o.displayByte = byte;
    o.text = text;
    return o;
}

UnitObject Points(int kind, std::vector<UnitPoint> pts, uint8_t level = 0xFF) {
    UnitObject o;
    o.kind = kind;
    o.level = level;
    o.points = std::move(pts);
    return o;
}

// Turns {x, y} or {x, y, z} lists into points. Each inner list needs at least two numbers, because
// the iterator is read twice before its end is tested; a missing z leaves the point's own default.
std::vector<UnitPoint> Pts(std::initializer_list<std::initializer_list<int>> list) {
    std::vector<UnitPoint> out;
    for (auto p : list) {
        auto it = p.begin();
        UnitPoint u;
        u.x = static_cast<int16_t>(*it++);
        u.y = static_cast<int16_t>(*it++);
        if (it != p.end()) u.z = static_cast<int16_t>(*it);
        out.push_back(u);
    }
    return out;
}

// Copies n points of three int16 each into a vector, so that a whole shape, z included, is
// compared at once. The caller must know that n points exist.
std::vector<int16_t> Flat(const int16_t* p, int n) { return std::vector<int16_t>(p, p + 3 * n); }

// Version 2000 has one display word per density, version 1000 one nibble of a shared byte. The top
// bit of either says whether the label is displayed and the other bits give the number: 0x8000 |
// 300 gives value 300 with code 0, and nibble 1011 gives code 3 with value 0. A clear top bit
// gives code 255 and value 0.
TEST_F(GeoObj, PointLabelsOfBothVersionsFollowTheDensity) {
    // version, density, display words (2000) or byte (1000), code, value
    struct Case {
        int version, density;
        uint16_t low, high;
        uint8_t byte;
        int code, value;
    } cases[] = {
        {2000, 1, 0x8000 | 7, 0x8000 | 300, 0, 0, 7},
        {2000, 2, 0x8000 | 7, 0x8000 | 300, 0, 0, 300},
        {2000, 1, 0x0007, 0x8000 | 300, 0, 255, 0},  // bit 15 clear: not displayed
        {2000, 2, 0x8000, 0x7FFF, 0, 255, 0},
        {1000, 1, 0, 0, 0x9B, 3, 0},    // low nibble 1011: shown, code 3
        {1000, 2, 0, 0, 0x9B, 1, 0},    // high nibble 1001: shown, code 1
        {1000, 1, 0, 0, 0xF3, 255, 0},  // low nibble 0011: bit 3 clear
        {1000, 2, 0, 0, 0x0F, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " at density " + std::to_string(c.density));
        // Must come before Read, which picks the word or nibble while decoding; changing the
        // quality later does not alter a label already read.
        CQVDBUrl::SetTileQuality(c.density);
        const UnitBytes rec = EncodeUnitObject(PointLabel("新华路", c.low, c.high, c.byte), c.version);
        CQVDBGeoMPointLable l;
        ASSERT_EQ(l.Read(rec.data(), static_cast<unsigned>(rec.size()), c.version), static_cast<int>(rec.size()));
        EXPECT_EQ(l.displayCode, c.code);
        EXPECT_EQ(l.displayValue, c.value);
        EXPECT_EQ(l.level, 0xF0);
        EXPECT_EQ(l.x, 300);
        EXPECT_EQ(l.y, -70000);
        EXPECT_EQ(l.attr1, 11);
        EXPECT_EQ(l.attr2, 22);
        EXPECT_EQ(l.priority, 5);
        EXPECT_EQ(l.recordVersion, c.version);
        EXPECT_EQ(Utf8(LableTextString(l.text)), "新华路");
        // The other version's reading of the same bytes is another record:
        // too short for 2000, or a text starting elsewhere.
        CQVDBGeoMPointLable other;
        other.Read(rec.data(), static_cast<unsigned>(rec.size()), c.version == 1000 ? 2000 : 1000);
        EXPECT_NE(Utf8(LableTextString(other.text)), "新华路");
    }
}

TEST_F(GeoObj, AHiddenPointLabelStaysOutOfItsSetButTakesTheStyle) {
    UnitRecordModel m;
    UnitLayer layer;
    layer.kind = 3;
    UnitSet set;
    set.style = 402;
    // Only the second label differs between densities: its low word 0x0001 has bit 15 clear, its
    // high word 0x8001 has it set. So two labels are listed at density 1 and three at density 2.
    set.objects = {PointLabel("甲", 0x8001, 0x8001, 0), PointLabel("乙", 0x0001, 0x8001, 0),
                   PointLabel("丙", 0x8003, 0x8003, 0)};
    layer.sets.push_back(set);
    m.layers.push_back(layer);
    EncodedUnit e;
    ASSERT_TRUE(EncodeUnitRecord(m, 2000, &e, nullptr));
    // The only set's data runs from this offset to the end of the record, which is why Read below
    // is expected to consume every remaining byte.
    const std::size_t at = e.setData[0];
    for (int density : {1, 2}) {
        CQVDBUrl::SetTileQuality(density);
        CQVDBGeoObjSet s;
        s.Init(3);
        // The style is given before Read because the labels take it from their set during the
        // read; the loop below finds it on each listed label.
        s.style = 402;
        ASSERT_EQ(s.Read(e.bytes.data() + at, static_cast<unsigned>(e.bytes.size() - at), 2000),
                  static_cast<int>(e.bytes.size() - at));
        ASSERT_EQ(s.GetData().GetSize(), density == 1 ? 2 : 3);
        for (int i = 0; i < s.GetData().GetSize(); ++i)
            EXPECT_EQ(static_cast<CQVDBGeoMPointLable*>(s.GetData()[i])->style, 402);
        // The hidden one keeps the style too, in storage: a copy of the set
        // copies only what is listed.
        CQVDBGeoObjSet copy;
        copy = s;
        EXPECT_EQ(copy.GetData().GetSize(), s.GetData().GetSize());
    }
}

TEST_F(GeoObj, PointLabelTextsAreCutToFitWithATerminator) {
    // text units, units kept
    const std::pair<int, int> cases[] = {{22, 22}, {23, 22}, {30, 22}};
    for (auto c : cases) {
        std::string text;
        for (int i = 0; i < c.first; ++i) text += "路";
        // Both nibbles of 0x88 have their top bit set, so the label is displayed whichever density
        // is in force.
        const UnitBytes rec = EncodeUnitObject(PointLabel(text, 0x8000, 0x8000, 0x88), 1000);
        CQVDBGeoMPointLable l;
        ASSERT_EQ(l.Read(rec.data(), static_cast<unsigned>(rec.size()), 1000), static_cast<int>(rec.size()));
        EXPECT_EQ(LableTextLength(l.text), c.second) << c.first << " units";
        EXPECT_EQ(l.text[22], 0);
    }
    // 45 bytes: copied whole, the last unit holds one byte only.
    UnitObject o = PointLabel("", 0x8000, 0x8000, 0x88);
    // An odd length just below the limit: 45 bytes fill 22 units and the low byte of the 23rd.
    // That unit is then 'a' with a zero high byte, so the text counts 23 units and has no
    // terminator.
    o.textBytes.assign(45, 'a');
    const UnitBytes rec = EncodeUnitObject(o, 1000);
    CQVDBGeoMPointLable l;
    ASSERT_EQ(l.Read(rec.data(), static_cast<unsigned>(rec.size()), 1000), static_cast<int>(rec.size()));
    EXPECT_EQ(LableTextLength(l.text), 23);
    EXPECT_EQ(l.text[22], 'a');
}

TEST_F(GeoObj, PointLabelRecordsTooShortOrOfAnotherVersionAreInvalid) {
    // With an empty text the record is only its fixed part: 23 bytes for version 2000, whose two
    // display words take 4 bytes, and 20 for version 1000, whose display byte takes one. The cases
    // probe one byte below each limit, and also 9 bytes, enough for the plain point but not for
    // the label. An unknown version is refused however long the record is.
    const UnitBytes rec = EncodeUnitObject(PointLabel("", 0x8000, 0x8000, 0), 2000);  // 23 bytes
    // size, version, answer
    const struct {
        unsigned size;
        int version, answer;
    } cases[] = {{8, 1000, 0},  {9, 1000, 0},   {19, 1000, 0}, {20, 1000, 20},
                 {22, 2000, 0}, {23, 2000, 23}, {23, 3000, 0}, {23, 0, 0}};
    for (const auto& c : cases) {
        CQVDBGeoMPointLable l;
        EXPECT_EQ(l.Read(rec.data(), c.size, c.version), c.answer) << c.size << " bytes of " << c.version;
        if (!c.answer) {
            // A refused record must leave the label hidden, so that a caller that overlooks the
            // answer does not draw it.
            EXPECT_EQ(l.displayCode, CQVDBGeoMPointLable::kHidden);
        }
    }
}

TEST_F(GeoObj, PolylinesPolygonsAndTheirSizes) {
    // A polyline reads 1 + 4n bytes: a 6-byte record (one point and a spare
    // byte) reads 5.
    UnitBytes rec = EncodeUnitObject(Points(4, Pts({{1, 2}, {3, 4}})), 1000);
    CQVDBGeoBArc arc;
    EXPECT_EQ(arc.Read(rec.data(), 9, 0), 9);
    EXPECT_EQ(Flat(arc.GetPoints(), arc.GetPointCount()), (std::vector<int16_t>{1, 2, 0, 3, 4, 0}));
    // Reading again replaces the earlier shape: (6 - 1) / 4 gives one point, and the two points
    // from the read above are gone.
    EXPECT_EQ(arc.Read(rec.data(), 6, 0), 5);
    EXPECT_EQ(arc.GetPointCount(), 1);
    EXPECT_EQ(arc.Read(rec.data() + 1, 8, 0), 5);  // without the level byte: 7 bytes of points, one point read
    EXPECT_EQ(arc.ReadPoints(rec.data() + 1, 8), 8);
    EXPECT_EQ(arc.GetPointCount(), 2);
    EXPECT_EQ(arc.ReadPoints(rec.data() + 1, 3), 0);

    // Rings: closed when the last point differs from the first.
    CQVDBGeoBRegion2D open;
    rec = EncodeUnitObject(Points(7, Pts({{0, 0}, {10, 0}, {10, 10}})), 1000);
    // The answer counts bytes consumed, not points kept: three stored points give 1 + 4 * 3 = 13,
    // although the closing point makes four in memory. The ring that is already closed answers 17
    // and gains no point.
    ASSERT_EQ(open.Read(rec.data(), static_cast<unsigned>(rec.size()), 0), 13);
    EXPECT_EQ(Flat(open.GetPoints(), open.GetPointCount()),
              (std::vector<int16_t>{0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 0, 0}));
    CQVDBGeoBRegion2D closed;
    rec = EncodeUnitObject(Points(7, Pts({{0, 0}, {10, 0}, {10, 10}, {0, 0}})), 1000);
    ASSERT_EQ(closed.Read(rec.data(), static_cast<unsigned>(rec.size()), 0), 17);
    EXPECT_EQ(closed.GetPointCount(), 4);
    CQVDBGeoBRegion2D none;
    const unsigned char levelOnly[] = {0xFF};
    // A level byte alone is a valid, empty ring; with no first point to repeat, nothing is added
    // to close it.
    EXPECT_EQ(none.Read(levelOnly, 1, 0), 1);
    EXPECT_EQ(none.GetPointCount(), 0);

    // Extruded: every z is the height.
    UnitObject building = Points(8, Pts({{0, 0}, {10, 0}, {10, 10}}));
    building.height = 35;
    rec = EncodeUnitObject(building, 1000);
    CQVDBGeoBRegion3D b;
    ASSERT_EQ(b.Read(rec.data(), static_cast<unsigned>(rec.size()), 0), static_cast<int>(rec.size()));
    EXPECT_EQ(b.height, 35);
    EXPECT_EQ(Flat(b.GetPoints(), b.GetPointCount()),
              (std::vector<int16_t>{0, 0, 35, 10, 0, 35, 10, 10, 35, 0, 0, 35}));
    // A polygon part that is not consumed whole fails it.
    EXPECT_EQ(b.Read(rec.data(), static_cast<unsigned>(rec.size() - 1), 0), 0);
    EXPECT_EQ(b.GetPointCount(), 0);
    // A single byte cannot hold the int16 height, so the read stops before the polygon part.
    EXPECT_EQ(b.Read(rec.data(), 1, 0), 0);
}

TEST_F(GeoObj, ThreeDPolylinesLoseZReadDirectlyAndKeepItThroughTheirLabel) {
    UnitRecordModel m;
    UnitLayer raised;
    raised.kind = 12;
    raised.sets.resize(1);
    raised.sets[0].objects.push_back(Points(12, Pts({{0, 0, 7}, {50, 0, 8}, {90, 5, 9}})));
    m.layers.push_back(raised);
    UnitLayer names;
    names.kind = 13;
    names.sets.resize(1);
    UnitObject label;
    label.kind = 13;
    label.text = "京沪高速";
    // The label refers to the polyline of the first layer, so the same bytes are read twice into
    // separate objects: once by the layer, which drops z, and once by the label's second pass,
    // which keeps it.
    label.refs = {UnitRef::Object(0, 0, 0)};
    names.sets[0].objects.push_back(label);
    m.layers.push_back(names);
    EncodedUnit e;
    ASSERT_TRUE(EncodeUnitRecord(m, 1000, &e, nullptr));

    CQVDBEntiy entity;
    ASSERT_EQ(entity.Read(e.bytes.data(), static_cast<unsigned>(e.bytes.size()), 1000),
              static_cast<int>(e.bytes.size()));
    ASSERT_EQ(entity.GetGeoLayerCount(), 2);
    auto* direct = static_cast<CQVDBGeoBArc3D*>(entity.GetGeoLayers()[0]->sets[0]->objects[0]);
    EXPECT_EQ(Flat(direct->GetPoints(), direct->GetPointCount()), (std::vector<int16_t>{0, 0, 0, 50, 0, 0, 90, 5, 0}));
    auto* l = static_cast<CQVDBGeoBArc3DLable*>(entity.GetGeoLayers()[1]->sets[0]->objects[0]);
    EXPECT_EQ(Utf8(LableTextString(l->text)), "京沪高速");
    ASSERT_EQ(l->polylines.GetSize(), 1);
    EXPECT_EQ(Flat(l->polylines[0]->GetPoints(), l->polylines[0]->GetPointCount()),
              (std::vector<int16_t>{0, 0, 7, 50, 0, 8, 90, 5, 9}));
    // The reference table points into the record buffer, so it must be null once the polylines are
    // read; otherwise the label would keep a pointer into bytes it does not own.
    EXPECT_EQ(l->refTable, nullptr);

    // A copy owns its own polylines.
    CQVDBGeoBArc3DLable copy(*l);
    ASSERT_EQ(copy.polylines.GetSize(), 1);
    // Sharing the pointer would make both labels free the same polyline block.
    EXPECT_NE(copy.polylines[0], l->polylines[0]);
    EXPECT_EQ(Flat(copy.polylines[0]->GetPoints(), 3), Flat(l->polylines[0]->GetPoints(), 3));
}

TEST_F(GeoObj, LineLabelTextsAndCountBytes) {
    // A 46-byte text fills the field with no terminator: every use stops at
    // 23 units.
    UnitObject full;
    full.kind = 5;
    full.textBytes.assign(60, 'b');
    UnitBytes rec = EncodeUnitObject(full, 1000);
    CQVDBGeoBArcLable a, b;
    ASSERT_EQ(a.Read(rec.data(), static_cast<unsigned>(rec.size()), 0), static_cast<int>(rec.size()));
    EXPECT_EQ(LableTextLength(a.text), 23);
    // Both bytes of the last unit come from the text: 46 of the 60 bytes are kept, so unlike in a
    // point label no unit is held back for a terminator.
    EXPECT_EQ(a.text[22], 'b' | ('b' << 8));
    ASSERT_EQ(b.Read(rec.data(), static_cast<unsigned>(rec.size()), 0), static_cast<int>(rec.size()));
    EXPECT_TRUE(LableTextEqual(a.text, b.text));
    EXPECT_EQ(LableTextString(a.text).GetLength(), 23);

    // A count byte of 128 or more: no polylines; the text is what follows.
    UnitObject neg;
    neg.kind = 5;
    neg.text = "长安街";
    rec = EncodeUnitObject(neg, 1000);
    // Byte 3 is the polyline count, after the level byte and the int16 value. It is read as
    // signed, so 0xF0 is -16; such a count reserves no room for references, and Resolve finds
    // nothing to do and answers 0.
    rec[3] = 0xF0;
    CQVDBGeoBArcLable n;
    ASSERT_EQ(n.Read(rec.data(), static_cast<unsigned>(rec.size()), 0), static_cast<int>(rec.size()));
    EXPECT_EQ(Utf8(LableTextString(n.text)), "长安街");
    EXPECT_EQ(n.Resolve(rec.data(), static_cast<unsigned>(rec.size())), 0);
    EXPECT_EQ(n.polylines.GetSize(), 0);

    // A count whose references leave no room for them is invalid.
    rec = EncodeUnitObject(neg, 1000);
    rec[3] = 2;  // 12 bytes of references in 10 bytes of record after the head
    EXPECT_EQ(n.Read(rec.data(), static_cast<unsigned>(rec.size()), 0), 0);
    // Three bytes end just before the count byte, so the fixed part is incomplete.
    EXPECT_EQ(n.Read(rec.data(), 3, 0), 0);
}

TEST_F(GeoObj, ImagesDecodeTheirPngAndRefuseASizeWordBeyondTheRecord) {
    UnitObject icon;
    icon.kind = 9;
    icon.level = 0x80;
    icon.x = -4;
    icon.y = 900;
    icon.png = tamor_datagen::MapServiceIconPng();
    // The byte count is the size word shifted right by four, so setting the low bits must not
    // change how much PNG data is read.
    icon.sizeLow = 0x0F;  // the low four bits take no part
    ASSERT_FALSE(icon.png.empty());
    UnitBytes rec = EncodeUnitObject(icon, 1000);
    CQVDBGeoImage image;
    ASSERT_EQ(image.Read(rec.data(), static_cast<unsigned>(rec.size()), 0), static_cast<int>(rec.size()));
    int w = 0, h = 0, bpp = 0;
    ASSERT_NE(image.GetImage(&w, &h, &bpp), nullptr);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(bpp, 32);
    EXPECT_EQ(image.byteCount, 12 * 12 * 4);
    EXPECT_EQ(image.x, -4);
    EXPECT_EQ(image.y, 900);
    // All three outputs are required: one null pointer gives a null answer even though an image is
    // loaded.
    EXPECT_EQ(image.GetImage(&w, nullptr, &bpp), nullptr);
    // The corner pixel is the white frame.
    EXPECT_EQ(image.pixels[0], 255);

    CQVDBGeoImage copy(image);
    ASSERT_NE(copy.pixels, image.pixels);
    EXPECT_EQ(copy.byteCount, image.byteCount);

    // The size word promises one byte more than the record holds.
    UnitBytes longer = rec;
    // The count is shifted up by four to undo the reader's shift, then written little-endian at
    // offset 5, after the level byte and the two int16 coordinates. The refused read must also
    // drop the image loaded before.
    const uint32_t word = static_cast<uint32_t>((icon.png.size() + 1) << 4);
    for (int i = 0; i < 4; ++i) longer[5 + i] = static_cast<unsigned char>(word >> (8 * i));
    EXPECT_EQ(image.Read(longer.data(), static_cast<unsigned>(longer.size()), 0), 0);
    EXPECT_EQ(image.pixels, nullptr);
    // Damaged PNG bytes.
    UnitBytes broken = rec;
    // The PNG data starts at offset 9, so this is its byte 11, the low byte of the first chunk's
    // length. Flipping it turns the 13 of a PNG header chunk into 242, which the decoder has to
    // reject.
    broken[20] ^= 0xFF;
    EXPECT_EQ(image.Read(broken.data(), static_cast<unsigned>(broken.size()), 0), 0);

    EXPECT_EQ(image.SetImage(nullptr, 4, 1, 1, 32), 0);
    // SetImage takes the buffer over without copying, as the same pointer coming back shows. It
    // must therefore come from the engine allocator, and the test must not free it.
    auto* px = static_cast<unsigned char*>(VMALLOC(4));
    EXPECT_EQ(image.SetImage(px, 4, 1, 1, 32), 1);
    EXPECT_EQ(image.GetImage(&w, &h, &bpp), px);
}

TEST_F(GeoObj, KindsWithoutARecordAndCopiesOfEveryKind) {
    CQVDBGeoMArcLable multi;
    CQVDBGeoMEventLable event;
    CQVDBStreetVector street;
    const unsigned char bytes[16] = {};
    EXPECT_EQ(multi.Read(bytes, sizeof bytes, 1000), 0);
    EXPECT_EQ(event.Read(bytes, sizeof bytes, 1000), 0);
    EXPECT_EQ(street.Read(bytes, sizeof bytes, 1000), -1);
    EXPECT_EQ(street.floatValue, -1.0f);
    EXPECT_EQ(event.type, -1);

    // A set clones objects of any kind with their own copy, street vectors
    // included, and a copy of the set clones them again.
    street.value0 = 9;
    street.text[0] = 'x';
    // A level byte and the points (1, 2) and (3, 4) in little-endian: 1 + 4 * 2 = 9 bytes.
    const unsigned char line[] = {0xFF, 1, 0, 2, 0, 3, 0, 4, 0};
    ASSERT_EQ(street.polyline.Read(line, sizeof line, 0), 9);
    CQVDBGeoObjSet set;
    set.Init(QV_GEO_STREET_VECTOR);
    ASSERT_EQ(set.AddClone(&street), 1);
    CQVDBGeoObjSet copy;
    copy = set;
    ASSERT_EQ(copy.GetData().GetSize(), 1);
    auto* cloned = static_cast<CQVDBStreetVector*>(copy.GetData()[0]);
    EXPECT_NE(cloned, set.GetData()[0]);
    EXPECT_EQ(cloned->value0, 9);
    EXPECT_EQ(cloned->text[0], 'x');
    ASSERT_EQ(cloned->polyline.GetPointCount(), 2);
    // The nested polyline must be copied in depth too, since each polyline frees its own points.
    EXPECT_NE(cloned->polyline.GetPoints(), street.polyline.GetPoints());

    // Kind 11 is a gap in the list of kinds and has no class, so there is nothing to clone it into
    // and the set refuses it, as it does null pointers.
    CQVDBGeoObj unknown(11);
    EXPECT_EQ(set.AddClone(&unknown), 0);
    EXPECT_EQ(set.AddClone(nullptr), 0);
    EXPECT_EQ(set.AddGeoObjPtr(nullptr), 0);
}

}  // namespace
