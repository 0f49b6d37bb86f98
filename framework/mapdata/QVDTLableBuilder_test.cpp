#include "framework/mapdata/QVDTLableBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVTestText.h"
#include "tools/datagen/MapUnitWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_framework;
using tamor_datagen::UnitLayer;
using tamor_datagen::UnitObject;
using tamor_datagen::UnitPoint;
using tamor_datagen::UnitRecordModel;
using tamor_datagen::UnitRef;
using tamor_datagen::UnitSet;

// A road of a unit: its points, the name and style of its label, the
// label's level byte.
struct Road {
    std::vector<std::pair<int, int>> points;
    std::string name;
    int32_t style = 306;
    uint8_t level = 0xFF;
};

// Units of row 0 (levels 16 to 20, data level 18: one map unit per step)
// side by side from x = 0, asked at level 17.
class Joining : public ::testing::Test {
protected:
    void SetUp() override { _tamor_vi::CVCMMap::LoadCodePageTables(); }

    CQVDBEntiy* Unit(int column, const std::vector<Road>& roads, int query = 17) {
        UnitRecordModel m;
        UnitLayer lines, labels;
        lines.kind = 4;
        labels.kind = 5;
        lines.sets.resize(1);
        for (const Road& r : roads) {
            UnitObject line;
            line.kind = 4;
            for (auto p : r.points) {
                UnitPoint u;
                u.x = static_cast<int16_t>(p.first);
                u.y = static_cast<int16_t>(p.second);
                line.points.push_back(u);
            }
            lines.sets[0].objects.push_back(line);
            UnitObject label;
            label.kind = 5;
            label.level = r.level;
            label.text = r.name;
            label.refs = {UnitRef::Object(0, 0, static_cast<int>(lines.sets[0].objects.size()) - 1)};
            UnitSet set;
            set.style = r.style;
            set.objects = {label};
            labels.sets.push_back(set);
        }
        m.layers = {lines, labels};
        tamor_datagen::EncodedUnit e;
        EXPECT_TRUE(tamor_datagen::EncodeUnitRecord(m, 1000, &e, nullptr));
        records_.push_back(e.bytes);
        auto entity = std::make_unique<CQVDBEntiy>();
        CQVDBID id;
        id.kind = 1;
        id.unitDepth = 4;
        id.levelClass = 0;
        id.classLowLevel = 16;
        id.dataLevel = 18;
        id.queryLevel = static_cast<int8_t>(query);
        id.unitIndex[3] = column;
        id.bound = _tamor_vi::CVRect(column * 1024, 1024, column * 1024 + 1024, 0);
        entity->SetID(id);
        EXPECT_EQ(entity->Read(records_.back().data(), static_cast<unsigned>(records_.back().size()), 1000),
                  static_cast<int>(records_.back().size()));
        entities_.push_back(std::move(entity));
        return entities_.back().get();
    }

    void CollectAll() {
        for (auto& e : entities_) {
            CQVDBGeoLayer* layer = nullptr;
            if (e->GetLabelLayer(QV_GEO_BARC_LABLE, &layer)) builder_.Collect(&e->GetID(), layer);
        }
    }

    // The labels built: text, parts and points, in build order.
    struct Built {
        std::string text;
        int style, parts;
        std::vector<int32_t> xy;
    };
    std::vector<Built> Labels(CQVDBEntiy& into) {
        std::vector<Built> out;
        CQVDBGeoLayer* layer = nullptr;
        if (!into.GetLabelLayer(QV_GEO_MARC_LABLE, &layer)) return out;
        for (int s = 0; s < layer->sets.GetSize(); ++s) {
            for (int i = 0; i < layer->sets[s]->GetData().GetSize(); ++i) {
                auto* l = static_cast<CQVDBGeoMArcLable*>(layer->sets[s]->GetData()[i]);
                Built b{Utf8(LableTextString(l->text)), layer->sets[s]->GetStyle(), l->GetMergedPartCount(), {}};
                for (int p = 0; p < l->pointCount; ++p) {
                    b.xy.push_back(l->points[p * 3]);
                    b.xy.push_back(l->points[p * 3 + 1]);
                    EXPECT_EQ(l->points[p * 3 + 2], 0);
                }
                out.push_back(b);
            }
        }
        return out;
    }

    CQVDBEntiy* Target(int query = 17) {
        target_ = std::make_unique<CQVDBEntiy>();
        target_->SetID(entities_.back()->GetID());
        target_->GetID().queryLevel = static_cast<int8_t>(query);
        return target_.get();
    }

    std::vector<std::vector<unsigned char>> records_;
    std::vector<std::unique_ptr<CQVDBEntiy>> entities_;
    std::unique_ptr<CQVDBEntiy> target_;
    CQVDTLableBuilder builder_;
    CQVDBBuffer buffer_;
};

TEST_F(Joining, PolylinesMeetingAcrossUnitsBecomeOneLabelSharingTheJunction) {
    // 新华路 runs east over the edge of unit 0 into unit 1; 人民路 of
    // another style ends where 新华路 begins; 新华路 of another style
    // meets it at the same place.
    // Asked at the data level: nothing is thinned.
    Unit(0,
         {{{{900, 100}, {1000, 110}, {1024, 110}}, "新华路"},
          {{{800, 100}, {900, 100}}, "人民路"},
          {{{1024, 110}, {1010, 500}}, "新华路", 399}},
         18);
    Unit(1, {{{{0, 110}, {300, 300}}, "新华路"}}, 18);
    CollectAll();
    CQVDBEntiy* into = Target(18);
    ASSERT_EQ(builder_.Build(into, &buffer_), 1);
    const std::vector<Built> labels = Labels(*into);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, "新华路");
    EXPECT_EQ(labels[0].style, 306);
    EXPECT_EQ(labels[0].parts, 2);
    // The junction at x 1024 is stored once.
    EXPECT_EQ(labels[0].xy, (std::vector<int32_t>{900, 100, 1000, 110, 1024, 110, 1324, 300}));
    EXPECT_EQ(labels[1].text, "人民路");
    EXPECT_EQ(labels[1].parts, 1);
    EXPECT_EQ(labels[2].style, 399);
    EXPECT_EQ(labels[2].parts, 1);
}

TEST_F(Joining, ARingHasNoHeadAndYieldsNothing) {
    // In this order every piece finds the one before it.
    Unit(0, {{{{500, 0}, {500, 500}}, "环路"}, {{{0, 0}, {500, 0}}, "环路"}, {{{500, 500}, {0, 0}}, "环路"}});
    CollectAll();
    CQVDBEntiy* into = Target();
    EXPECT_EQ(builder_.Build(into, &buffer_), 0);
    CQVDBGeoLayer* layer = nullptr;
    ASSERT_EQ(into->GetLabelLayer(QV_GEO_MARC_LABLE, &layer), 1);
    EXPECT_EQ(layer->sets.GetSize(), 0);
}

TEST_F(Joining, OnlyLabelsShownAtTheQueryLevelTakePart) {
    // Level 17 is bit 6 of row 0.
    Unit(0, {{{{0, 0}, {100, 0}}, "甲路", 306, 0x40}, {{{0, 9}, {100, 9}}, "乙路", 306, 0xBF}});
    CollectAll();
    CQVDBEntiy* into = Target();
    ASSERT_EQ(builder_.Build(into, &buffer_), 1);
    const std::vector<Built> labels = Labels(*into);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "甲路");
}

TEST_F(Joining, ThePoolHolds800PolylinesAndAChainEndsAfter258Parts) {
    // 801 pieces of one road end to start in one unit.
    std::vector<Road> roads;
    for (int i = 0; i < 801; ++i) roads.push_back({{{i, 0}, {i + 1, 0}}, "长街"});
    Unit(0, roads, 18);
    CQVDBGeoLayer* layer = nullptr;
    ASSERT_EQ(entities_[0]->GetLabelLayer(QV_GEO_BARC_LABLE, &layer), 1);
    EXPECT_EQ(builder_.Collect(&entities_[0]->GetID(), layer), 1);
    EXPECT_EQ(builder_.used, 800);
    CQVDBEntiy* into = Target(18);
    ASSERT_EQ(builder_.Build(into, &buffer_), 1);
    // 800 records: 258 in the first label; the rest of the chain follows
    // from a record with a previous one and gets no label of its own.
    const std::vector<Built> labels = Labels(*into);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].parts, 258);
    EXPECT_EQ(labels[0].xy.size(), 2u * 259);
    EXPECT_EQ(labels[0].xy[2 * 258], 258);
}

TEST_F(Joining, EmptyAndNullInput) {
    CQVDBEntiy into;
    EXPECT_EQ(builder_.Build(&into, &buffer_), 0);
    ASSERT_EQ(into.GetGeoLayerCount(), 1);
    EXPECT_EQ(into.GetGeoLayers()[0]->kind, QV_GEO_MARC_LABLE);
    EXPECT_EQ(builder_.Build(nullptr, &buffer_), 0);
    CQVDBID id;
    CQVDBGeoLayer layer;
    EXPECT_EQ(builder_.Collect(nullptr, &layer), 0);
    EXPECT_EQ(builder_.Collect(&id, nullptr), 0);
    EXPECT_EQ(builder_.Collect(&id, &layer), 0);
}

TEST_F(Joining, LabelsAskedBelowTheirDataLevelAreThinned) {
    // Two levels below the data level the tolerance is 16: a bend of 3
    // units goes, one of 5 stays.
    Unit(0, {{{{0, 0}, {100, 3}, {200, 0}, {300, 5}, {400, 0}}, "弯路"}}, 16);
    CollectAll();
    CQVDBEntiy* into = Target(16);
    ASSERT_EQ(builder_.Build(into, &buffer_), 1);
    const std::vector<Built> labels = Labels(*into);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].xy, (std::vector<int32_t>{0, 0, 300, 5, 400, 0}));

    // Release forgets everything; the builder serves the next query.
    builder_.Release();
    EXPECT_EQ(builder_.used, 0);
    EXPECT_EQ(builder_.tables.GetSize(), 0);
}

TEST(MultiPartLabel, PartsNeedTheirUnitsAndMergeInMapUnits) {
    CQVDBGeoMArcLable label;
    EXPECT_EQ(label.MergeParts(), 0);
    CQVDBID unit;
    unit.dataLevel = 15;  // 8 map units per step
    unit.bound = _tamor_vi::CVRect(-8192, 8192, 0, 0);
    const unsigned char line[] = {0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 2, 0};  // (0, 0), (65535 unsigned, 2)
    CQVDBGeoBArc arc;
    ASSERT_EQ(arc.Read(line, sizeof line, 0), 9);
    EXPECT_EQ(label.AddPart(nullptr, &arc), 0);
    EXPECT_EQ(label.AddPart(&unit, nullptr), 0);
    ASSERT_EQ(label.AddPart(&unit, &arc), 1);
    ASSERT_EQ(label.MergeParts(), 1);
    ASSERT_EQ(label.pointCount, 2);
    EXPECT_EQ(label.byteSize, 24);
    EXPECT_EQ(label.points[0], -8192);
    EXPECT_EQ(label.points[3], -8192 + 8 * 65535);
    EXPECT_EQ(label.points[4], 16);
    EXPECT_EQ(label.parts.GetSize(), 0);
    CQVDBGeoMArcLable copy(label);
    EXPECT_NE(copy.points, label.points);
    EXPECT_EQ(copy.points[3], label.points[3]);
}

}  // namespace
