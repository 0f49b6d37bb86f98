#include "framework/mapdata/QVDBEntiy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/QVTestText.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/MapUnitWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_framework;
using tamor_datagen::EncodedUnit;
using tamor_datagen::EncodeUnitRecord;
using tamor_datagen::UnitBytes;
using tamor_datagen::UnitDamage;
using tamor_datagen::UnitLayer;
using tamor_datagen::UnitLine;
using tamor_datagen::UnitObject;
using tamor_datagen::UnitRecordModel;
using tamor_datagen::UnitRef;
using tamor_datagen::UnitSet;

class Entity : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        CQVDBUrl::SetTileQuality(1);
    }
};

UnitObject Label(int kind, const std::string& text, std::vector<UnitRef> refs, uint8_t level = 0xFF) {
    UnitObject o;
    o.kind = kind;
    o.level = level;
    o.text = text;
    o.refs = std::move(refs);
    return o;
}

UnitObject Place(const std::string& text, uint16_t priority, uint8_t level = 0xFF) {
    UnitObject o;
    o.kind = 3;
    o.level = level;
    o.priority = priority;
    o.displayByte = 0x88;
    o.text = text;
    return o;
}

UnitLayer Layer(int kind, std::vector<UnitSet> sets) {
    UnitLayer l;
    l.kind = kind;
    l.sets = std::move(sets);
    return l;
}

UnitSet Set(int32_t style, std::vector<UnitObject> objects) {
    UnitSet s;
    s.style = style;
    s.objects = std::move(objects);
    return s;
}

// A unit of every readable kind: roads with two names over them, areas,
// a building, a raised road with its label, an icon and places.
UnitRecordModel EveryKind() {
    UnitRecordModel m;
    UnitObject building = UnitLine({{5, 5}, {20, 5}, {20, 20}}, 0x38, 8);
    building.height = 40;
    UnitObject icon;
    icon.kind = 9;
    icon.png = tamor_datagen::MapServiceIconPng();
    m.layers = {
        Layer(7, {Set(101, {UnitLine({{0, 0}, {100, 0}, {100, 100}}, 0xFF, 7)}),
                  Set(103, {UnitLine({{0, 0}, {9, 0}, {9, 9}, {0, 0}}, 0xFF, 7)})}),
        Layer(8, {Set(111, {building})}),
        Layer(4, {Set(206, {UnitLine({{0, 50}, {40, 51}, {80, 50}}), UnitLine({{80, 50}, {160, 50}})}),
                  Set(207, {UnitLine({{50, 0}, {50, 90}}, 0x78)})}),
        Layer(12, {Set(221, {UnitLine({{0, 10}, {200, 10}}, 0xFF, 12)})}),
        Layer(9, {Set(501, {icon})}),
        Layer(3, {Set(402, {Place("乙市", 700), Place("甲市", 900)}), Set(403, {Place("丙县", 800)})}),
        Layer(5, {Set(306, {Label(5, "新华路", {UnitRef::Object(2, 0, 0), UnitRef::Object(2, 0, 1)})}),
                  Set(307, {Label(5, "人民路", {UnitRef::Object(2, 1, 0)})})}),
        Layer(13, {Set(321, {Label(13, "京沪高速", {UnitRef::Object(3, 0, 0)})})}),
    };
    return m;
}

EncodedUnit Encode(const UnitRecordModel& m, int version = 1000) {
    EncodedUnit e;
    std::string why;
    EXPECT_TRUE(EncodeUnitRecord(m, version, &e, &why)) << why;
    return e;
}

int Read(CQVDBEntiy& entity, const UnitBytes& b, int version = 1000) {
    return entity.Read(b.data(), static_cast<unsigned>(b.size()), version);
}

TEST_F(Entity, AUnitOfEveryKindReadsWhole) {
    const EncodedUnit e = Encode(EveryKind());
    CQVDBEntiy entity;
    CQVDBID id;
    id.kind = 1;
    entity.SetID(id);
    ASSERT_EQ(Read(entity, e.bytes), static_cast<int>(e.bytes.size()));
    EXPECT_EQ(entity.GetID().kind, 1);  // the id is not touched
    EXPECT_EQ(entity.GetEmptyMark(), 0);
    // kind, sets, objects per set
    const std::vector<std::pair<int, std::vector<int>>> expected = {
        {7, {1, 1}}, {8, {1}}, {4, {2, 1}}, {12, {1}}, {9, {1}}, {3, {2, 1}}, {5, {1, 1}}, {13, {1}},
    };
    ASSERT_EQ(entity.GetGeoLayerCount(), static_cast<int>(expected.size()));
    for (std::size_t l = 0; l < expected.size(); ++l) {
        CQVDBGeoLayer& layer = *entity.GetGeoLayers()[static_cast<int>(l)];
        EXPECT_EQ(layer.kind, expected[l].first);
        EXPECT_EQ(layer.setCount, static_cast<int>(expected[l].second.size()));
        CQVDBGeoObjSet** sets = nullptr;
        ASSERT_EQ(layer.GetObjSets(&sets), static_cast<int>(expected[l].second.size()));
        for (std::size_t s = 0; s < expected[l].second.size(); ++s)
            EXPECT_EQ(sets[s]->GetData().GetSize(), expected[l].second[s]) << "layer " << l << " set " << s;
    }
    CQVDBGeoObjSet** names = nullptr;
    ASSERT_EQ(entity.GetObjSetsOfLayer(QV_GEO_BARC_LABLE, &names), 2);
    EXPECT_EQ(names[0]->GetStyle(), 306);
    auto* xinhua = static_cast<CQVDBGeoBArcLable*>(names[0]->GetData()[0]);
    EXPECT_EQ(Utf8(LableTextString(xinhua->text)), "新华路");
    ASSERT_EQ(xinhua->polylines.GetSize(), 2);
    EXPECT_EQ(xinhua->polylines[1]->GetPointCount(), 2);

    CQVDBGeoLayerArray shapes, arcs;
    EXPECT_EQ(entity.GetShapeLayers(shapes), 5);  // 7, 8, 4, 12, 9
    EXPECT_EQ(entity.GetArcLayers(arcs), 2);
    CQVDBGeoLayer* layer = nullptr;
    EXPECT_EQ(entity.GetLabelLayer(4, &layer), 0);
    EXPECT_EQ(entity.GetLabelLayer(6, &layer), 0);
    EXPECT_EQ(entity.GetLabelLayer(3, &layer), 1);
    EXPECT_EQ(layer->kind, 3);
}

TEST_F(Entity, MalformedRecordsAreRefusedWhole) {
    const EncodedUnit good = Encode(EveryKind());
    for (UnitDamage d : tamor_datagen::AllUnitDamages()) {
        if (d == UnitDamage::ReferenceOutside) continue;  // a label's own failure, below
        SCOPED_TRACE(tamor_datagen::UnitDamageName(d));
        const UnitBytes bad = tamor_datagen::DamageUnitRecord(good, d);
        ASSERT_FALSE(bad.empty());
        CQVDBEntiy entity;
        ASSERT_EQ(Read(entity, good.bytes), static_cast<int>(good.bytes.size()));
        EXPECT_EQ(Read(entity, bad), 0);
        EXPECT_EQ(entity.GetGeoLayerCount(), 0);
    }

    // Records of their own: a case, the record's bytes, the answer.
    UnitRecordModel shortLine;
    UnitObject six;
    six.kind = 4;
    six.raw = {0xFF, 1, 0, 2, 0, 9};  // one point and a spare byte
    shortLine.layers = {Layer(4, {Set(1, {six})})};
    const struct {
        const char* what;
        UnitBytes bytes;
        int answer;
    } cases[] = {
        // what | bytes | answer
        {"a lone 0 byte: no layers", {0}, 1},
        {"no layers, more bytes", {0, 7, 7}, 3},
        {"a 6-byte polyline", Encode(shortLine).bytes, 0},
        {"a layer header cut short", {1, 1, 0}, 0},
        {"a set count that needs more headers than there are bytes", {1, 0x7F, 0x7F, 4}, 0},
        {"a set whose span is empty", {1, 1, 0, 4, 0, 0, 0, 0, 12, 0, 0, 0}, 12},
        {"an empty set: 2 bytes", {1, 1, 0, 4, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0}, 14},
        {"an empty set with a spare byte", {1, 1, 0, 4, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0}, 0},
        {"a set of one byte", {1, 1, 0, 4, 0, 0, 0, 0, 12, 0, 0, 0, 1}, 0},
        {"a size table longer than the set", {1, 1, 0, 4, 0, 0, 0, 0, 12, 0, 0, 0, 2, 0, 5, 0}, 0},
        {"a layer without sets", {1, 0, 0, 4}, 4},
        {"a negative set count", {1, 0xFF, 0xFF, 4, 9}, 5},
    };
    for (const auto& c : cases) {
        CQVDBEntiy entity;
        EXPECT_EQ(Read(entity, c.bytes), c.answer) << c.what;
    }
    CQVDBEntiy entity;
    EXPECT_EQ(entity.Read(nullptr, 5, 1000), 0);
    const unsigned char zero = 0;
    EXPECT_EQ(entity.Read(&zero, 0, 1000), 0);
}

TEST_F(Entity, ALabelWhoseReferenceLeavesTheRecordIsEmptiedAndTheRestRead) {
    const EncodedUnit good = Encode(EveryKind());
    const UnitBytes bad = tamor_datagen::DamageUnitRecord(good, UnitDamage::ReferenceOutside);
    CQVDBEntiy entity;
    ASSERT_EQ(Read(entity, bad), static_cast<int>(bad.size()));
    ASSERT_EQ(entity.GetGeoLayerCount(), 8);
    CQVDBGeoObjSet** names = nullptr;
    ASSERT_EQ(entity.GetObjSetsOfLayer(QV_GEO_BARC_LABLE, &names), 2);
    auto* broken = static_cast<CQVDBGeoBArcLable*>(names[0]->GetData()[0]);
    EXPECT_EQ(LableTextLength(broken->text), 0);
    EXPECT_EQ(broken->polylines.GetSize(), 0);
    auto* other = static_cast<CQVDBGeoBArcLable*>(names[1]->GetData()[0]);
    EXPECT_EQ(Utf8(LableTextString(other->text)), "人民路");
    EXPECT_EQ(other->polylines.GetSize(), 1);
}

CQVDBID UnitAt(int low, int data, int query) {
    CQVDBID id;
    id.kind = 1;
    id.unitDepth = 4;
    id.levelClass = 0;
    id.classLowLevel = static_cast<int8_t>(low);
    id.dataLevel = static_cast<int8_t>(data);
    id.queryLevel = static_cast<int8_t>(query);
    id.bound = _tamor_vi::CVRect(0, 1024, 1024, 0);
    return id;
}

int PointsOfFirst(CQVDBEntiy& e, int layer) {
    CQVDBGeoObj* o = e.GetGeoLayers()[layer]->sets[0]->GetData()[0];
    return o ? static_cast<CQVDBGeoBArc*>(o)->GetPointCount() : -1;
}

TEST_F(Entity, TheLevelOfDetailPassDropsAndThins) {
    // A road with a point on its line and one 3 units off it, shown at
    // every level; a road shown from level 18 on only; places of which one
    // is shown at 16 only.
    UnitRecordModel m;
    m.layers = {
        Layer(4, {Set(1, {UnitLine({{0, 0}, {10, 0}, {20, 0}, {30, 3}, {40, 0}}), UnitLine({{0, 9}, {9, 9}}, 0x38)})}),
        Layer(3, {Set(402, {Place("甲", 5, 0x80), Place("乙", 9), Place("丙", 7)})}),
    };
    const EncodedUnit e = Encode(m);
    CQVDBBuffer buffer;
    // query level, mask bit of the row 16 to 20 at data level 18, points
    // left of the first road, the second road shown, places left
    const struct {
        int query;
        int mask, tolerance, points;
        bool second;
        int places;
    } cases[] = {
        {16, 0x80, 16, 2, false, 3},  // two levels below: inner points under 4 units go
        {17, 0x40, 4, 3, false, 2},
        {18, 0x20, 1, 4, true, 2},  // the data level: only the point on the line goes
        {20, 0x08, 0, 5, true, 2},  // above it: no thinning
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.query));
        CQVDBEntiy entity;
        entity.SetID(UnitAt(16, 18, c.query));
        EXPECT_EQ(QVLevelMask(entity.GetID()), c.mask);
        EXPECT_EQ(QVLevelTolerance(entity.GetID()), c.tolerance);
        ASSERT_EQ(Read(entity, e.bytes), static_cast<int>(e.bytes.size()));
        EXPECT_EQ(entity.FilterByLevel(nullptr), 0);
        EXPECT_EQ(entity.FilterByLevel(&buffer), 1);
        EXPECT_EQ(PointsOfFirst(entity, 0), c.points);
        // Removed objects leave nulls; the arrays keep their length.
        CQVDBGeoObjArray& roads = entity.GetGeoLayers()[0]->sets[0]->GetData();
        ASSERT_EQ(roads.GetSize(), 2);
        EXPECT_EQ(roads[1] != nullptr, c.second);
        CQVDBGeoObjArray& places = entity.GetGeoLayers()[1]->sets[0]->GetData();
        ASSERT_EQ(places.GetSize(), 3);
        // The label sort compacts the point labels, highest priority first.
        EXPECT_EQ(entity.SortLabels(), 1);
        ASSERT_EQ(places.GetSize(), c.places);
        EXPECT_EQ(Utf8(LableTextString(static_cast<CQVDBGeoMPointLable*>(places[0])->text)), "乙");
        EXPECT_EQ(Utf8(LableTextString(static_cast<CQVDBGeoMPointLable*>(places[c.places - 1])->text)),
                  c.places == 3 ? "甲" : "丙");
        EXPECT_EQ(roads.GetSize(), 2);  // other kinds are not compacted
    }
    // A level outside the row's eight bits shows nothing.
    CQVDBID far = UnitAt(16, 18, 30);
    EXPECT_EQ(QVLevelMask(far), 0);
    CQVDBID extreme = UnitAt(16, 100, 3);
    EXPECT_GT(QVLevelTolerance(extreme), 1 << 30);
}

TEST_F(Entity, LayersBuiltByHandAndCopied) {
    const EncodedUnit e = Encode(EveryKind());
    CQVDBEntiy source;
    ASSERT_EQ(Read(source, e.bytes), static_cast<int>(e.bytes.size()));
    CQVDBGeoLayer* places = nullptr;
    ASSERT_EQ(source.GetLabelLayer(3, &places), 1);

    // Point labels of several sets referenced into one set.
    CQVDBGeoLayer merged;
    EXPECT_EQ(merged.AddPointLabels(places->sets[0]), 0);  // not a point-label layer yet
    merged.kind = 3;
    for (int s = places->sets.GetSize() - 1; s >= 0; --s) EXPECT_EQ(merged.AddPointLabels(places->sets[s]), 1);
    ASSERT_EQ(merged.sets.GetSize(), 1);
    EXPECT_EQ(merged.setCount, 1);
    ASSERT_EQ(merged.sets[0]->GetData().GetSize(), 3);
    EXPECT_EQ(merged.sets[0]->GetData()[0], places->sets[1]->GetData()[0]);

    // Objects by kind and style: clones or pointers, sets made on demand.
    CQVDBGeoLayer hand;
    hand.kind = 4;
    CQVDBGeoObj* road = source.GetGeoLayers()[2]->sets[0]->GetData()[0];
    EXPECT_EQ(hand.AddGeoObj(4, 206, road), 1);
    EXPECT_EQ(hand.AddGeoObj(4, 206, road), 1);
    EXPECT_EQ(hand.AddGeoObjPtr(4, 207, road), 1);
    EXPECT_EQ(hand.AddGeoObj(4, 206, nullptr), 0);
    ASSERT_EQ(hand.sets.GetSize(), 2);
    EXPECT_EQ(hand.sets[0]->GetData().GetSize(), 2);
    EXPECT_NE(hand.sets[0]->GetData()[0], road);
    EXPECT_EQ(hand.sets[1]->GetData()[0], road);
    EXPECT_EQ(hand.AddObjSet(*source.GetGeoLayers()[2]->sets[1]), 1);
    EXPECT_EQ(hand.sets.GetSize(), 3);
    EXPECT_EQ(hand.setCount, 3);

    // An entity of copies outlives its source.
    CQVDBEntiy work;
    CQVDBGeoLayerArray shapes;
    source.GetShapeLayers(shapes);
    for (int i = 0; i < shapes.GetSize(); ++i) EXPECT_EQ(work.AddGeoLayer(*shapes[i]), 1);
    work.AddGeoLayer(hand);
    source.Release();
    EXPECT_EQ(source.GetGeoLayerCount(), 0);
    ASSERT_EQ(work.GetGeoLayerCount(), 6);
    EXPECT_EQ(static_cast<CQVDBGeoBArc*>(work.GetGeoLayers()[2]->sets[0]->GetData()[1])->GetPointCount(), 2);
    EXPECT_EQ(work.GetGeoLayers()[5]->sets[2]->GetData().GetSize(), 1);
    int w = 0, h = 0, bpp = 0;
    EXPECT_NE(static_cast<CQVDBGeoImage*>(work.GetGeoLayers()[4]->sets[0]->GetData()[0])->GetImage(&w, &h, &bpp),
              nullptr);
}

TEST_F(Entity, EntitySetsUniteTheBoundsOfWhatTheyHold) {
    CQVDBEntiySet set;
    EXPECT_EQ(set.IsValid(), 0);
    CQVDBEntiy none, a, b;
    EXPECT_EQ(set.Attach(&none), 0);  // an empty bound
    EXPECT_EQ(set.Attach(nullptr), 0);
    EXPECT_EQ(set.GetData().GetSize(), 0);
    CQVDBID ia, ib;
    ia.bound = _tamor_vi::CVRect(0, 100, 50, 10);
    ib.bound = _tamor_vi::CVRect(-20, 80, 30, -5);
    a.SetID(ia);
    b.SetID(ib);
    EXPECT_EQ(set.Attach(&a), 1);
    EXPECT_TRUE(set.bound == ia.bound);
    EXPECT_EQ(set.Attach(&b), 1);
    EXPECT_TRUE(set.bound == _tamor_vi::CVRect(-20, 100, 50, -5));
    EXPECT_EQ(set.UnionBound(_tamor_vi::CVRect(5, 5, 5, 9)), 0);
    EXPECT_EQ(set.IsValid(), 1);
    set.SetLevel(17);
    EXPECT_EQ(set.GetLevel(), 17);
    set.Release();
    EXPECT_EQ(set.GetLevel(), 0);
    EXPECT_EQ(set.IsValid(), 0);
    EXPECT_EQ(a.GetID().bound.left, 0);  // attached entities stay their owner's
}

// Generated units cut short anywhere or with a byte changed anywhere read
// as nothing or as a whole entity; with the sanitizers on, any read outside
// the record stops the test.
TEST_F(Entity, GeneratedUnitsTruncatedOrFlippedNeverReadOutside) {
    tamor_datagen::RegionModel model;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 7, &model));
    const tamor_datagen::MapUnitSource source(model);
    tamor_datagen::MapUnitCell cell;
    int64_t x = 0, y = 0;
    ASSERT_TRUE(tamor_datagen::ModelToMapUnits({11503000, 3901000}, &x, &y));
    ASSERT_TRUE(tamor_datagen::MapUnitCellAt(0, x, y, &cell));
    UnitBytes record;
    ASSERT_TRUE(source.Record(cell, tamor_datagen::MapUnitContentKind::Base, 1000, &record, nullptr));
    ASSERT_GT(record.size(), 200u);
    CQVDBBuffer buffer;
    CQVDBID id = UnitAt(16, 18, 17);
    auto check = [&](const UnitBytes& bytes) {
        CQVDBEntiy e;
        e.SetID(id);
        const int n = Read(e, bytes);
        EXPECT_TRUE(n == 0 || n == static_cast<int>(bytes.size()));
        if (n == 0) {
            EXPECT_EQ(e.GetGeoLayerCount(), 0);
        }
        e.FilterByLevel(&buffer);
        e.SortLabels();
    };
    for (std::size_t cut = 0; cut < record.size(); ++cut) check(UnitBytes(record.begin(), record.begin() + cut));
    for (std::size_t at = 0; at < record.size(); ++at) {
        for (unsigned char flip : {0xFF, 0x80, 0x01}) {
            UnitBytes bytes = record;
            bytes[at] ^= flip;
            check(bytes);
        }
    }
}

}  // namespace
