/*
 * Checks the vector map's unit grid and the records cut from the tiny region by reading them back
 * through CQVDBEntiy. The checks on record contents share one route: Tiny() supplies the
 * MapUnitSource, ReadRow walks the units of a row, encodes each with Record, gives an entity its
 * id from IdOf and reads the bytes, and the test then goes through layers, sets and objects.
 * Layers are told apart by kind: 4 holds road polylines, 5 road names, 3 point labels and 7 areas.
 * The grid tests compare cells and id texts as plain numbers.
 */
#include "tools/datagen/MapUnitContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVTestText.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/Rng.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace tamor_datagen;
using _tamor_framework::CQVDBEntiy;
using _tamor_framework::CQVDBGeoBArc;
using _tamor_framework::CQVDBGeoBArcLable;
using _tamor_framework::CQVDBGeoLayer;
using _tamor_framework::CQVDBGeoMPointLable;
using _tamor_framework::CQVDBID;

// The tiny region of seed 7, made once.
const MapUnitSource& Tiny() {
    // The static is built on the first call and then shared, so the tests pay for the region once
    // and see it through a const reference. The code page tables are loaded in the same
    // initialiser, ahead of the region and the source.
    static const auto source = [] {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        RegionModel model;
        GenerateRegion("tiny", 7, &model);
        return std::make_unique<MapUnitSource>(model);
    }();
    return *source;
}

// Fills the reader's id from a cell. The row's lowest level and data level come from the level
// table; only queryLevel takes the level asked for, so one cell of row 0 gives different id texts
// at levels 16 and 20.
CQVDBID IdOf(const MapUnitCell& c, int level) {
    CQVDBID id;
    id.kind = 1;
    id.unitDepth = 4;
    id.levelClass = static_cast<int8_t>(c.row);
    id.classLowLevel = static_cast<int8_t>(MapLevelRowAt(c.row).low);
    id.dataLevel = static_cast<int8_t>(MapLevelRowAt(c.row).dataLevel);
    id.queryLevel = static_cast<int8_t>(level);
    for (int d = 0; d < 4; ++d) id.unitIndex[d] = c.index[d];
    // The rectangle takes top before bottom, and top is the larger y, since map units grow
    // northwards.
    id.bound = _tamor_vi::CVRect(static_cast<int>(c.left), static_cast<int>(c.top), static_cast<int>(c.right),
                                 static_cast<int>(c.bottom));
    return id;
}

// Every unit of a row over the region, read back.
std::vector<std::unique_ptr<CQVDBEntiy>> ReadRow(const MapUnitSource& s, int row, MapUnitContentKind kind,
                                                 std::vector<UnitBytes>* keep) {
    // Units come out west to east, then south to north, so two calls for the same row give the
    // same unit at the same index whatever the kind. The bytes go into the caller's keep, which
    // outlives this function along with the entities read from it.
    std::vector<std::unique_ptr<CQVDBEntiy>> out;
    const int64_t side = MapUnitSide(row);
    MapUnitCell first;
    EXPECT_TRUE(MapUnitCellAt(row, s.left, s.bottom, &first));
    // Starting from the corner of the cell that holds the region's lower left point keeps x and y
    // on cell corners. The bounds are inclusive because cells are half-open: a point exactly on
    // s.top belongs to the unit that starts there.
    for (int64_t y = first.bottom; y <= s.top; y += side) {
        for (int64_t x = first.left; x <= s.right; x += side) {
            MapUnitCell c;
            EXPECT_TRUE(MapUnitCellAt(row, x, y, &c));
            UnitBytes bytes;
            std::string why;
            EXPECT_TRUE(s.Record(c, kind, 1000, &bytes, &why)) << why;
            keep->push_back(bytes);
            auto e = std::make_unique<CQVDBEntiy>();
            e->SetID(IdOf(c, MapLevelRowAt(row).low));
            // Read must return the whole record size, so bytes left over at the end fail here as
            // well as a refusal.
            EXPECT_EQ(e->Read(keep->back().data(), static_cast<unsigned>(keep->back().size()), 1000),
                      static_cast<int>(keep->back().size()));
            out.push_back(std::move(e));
        }
    }
    return out;
}

TEST(MapUnitGrid, TheUnitOfAPointAndItsParent) {
    MapUnitCell c;
    ASSERT_EQ(MapLevelRowOf(17), 0);
    ASSERT_TRUE(MapUnitCellAt(0, 12958162, 4825907, &c));
    // An index is the cell's row times the cells across plus its column, counted from the grid's
    // lower left corner. With 2^25 added the point is 46512594, 38380339; depth 0 cells of 524288
    // give column 88, row 73, and 73 * 128 + 88 = 9432. The remainders give 1 * 8 + 5 = 13, 5 * 8
    // + 5 = 45 and 0 * 8 + 6 = 6.
    EXPECT_EQ((std::vector<int32_t>(c.index, c.index + 4)), (std::vector<int32_t>{9432, 13, 45, 6}));
    EXPECT_EQ(c.left, 12957696);
    EXPECT_EQ(c.bottom, 4825088);
    EXPECT_EQ(c.right, 12958720);
    EXPECT_EQ(c.top, 4826112);
    EXPECT_EQ(MapUnitIdText(17, c), "1179432134506");
    ASSERT_TRUE(MapUnitCellAt(1, 12958162, 4825907, &c));
    // Row 1's unit is 8192 map units wide, the cell that row 0 has at depth 2, so its last two
    // indices, 13 and 45, are row 0's middle two.
    EXPECT_EQ((std::vector<int32_t>(c.index, c.index + 4)), (std::vector<int32_t>{155, 8, 13, 45}));

    // level, row
    const std::pair<int, int> rows[] = {{2, -1}, {3, 11}, {12, 2}, {13, 1}, {15, 1}, {16, 0}, {20, 0}, {21, -1}};
    // Row numbers fall as levels rise: row 0 holds levels 16 to 20 and row 11 starts at level 3.
    // The pairs sit on both sides of the row boundaries and just outside the table.
    for (auto r : rows) EXPECT_EQ(MapLevelRowOf(r.first), r.second) << r.first;
    // The grid is half-open like its cells: the lower bound is inside and the upper bound is
    // already outside.
    EXPECT_FALSE(MapUnitCellAt(0, kMapGridHalf, 0, &c));
    EXPECT_TRUE(MapUnitCellAt(0, -kMapGridHalf, -kMapGridHalf, &c));
    EXPECT_EQ(MapUnitSide(11), 8388608);
    EXPECT_EQ(MapUnitStep(11), 32768);
}

TEST(MapUnitGrid, IndicesRoundTripAndNameUnitsAsTheEngineDoes) {
    Rng rng(11);
    for (int i = 0; i < 2000; ++i) {
        const int row = rng.Below(kMapLevelRows);
        const int64_t x = rng.Range(-33554432, 33554431), y = rng.Range(-33554432, 33554431);
        MapUnitCell c, back;
        ASSERT_TRUE(MapUnitCellAt(row, x, y, &c));
        // The half-open test matters: with closed cells a point on a shared edge would lie in two
        // units.
        ASSERT_TRUE(c.left <= x && x < c.right && c.bottom <= y && y < c.top);
        ASSERT_EQ(c.right - c.left, MapUnitSide(row));
        ASSERT_TRUE(MapUnitCellOf(row, c.index, &back));
        ASSERT_EQ(back.left, c.left);
        ASSERT_EQ(back.bottom, c.bottom);
        // Any level of the row may name the cell, so one is drawn from low to high inclusive; in
        // row 0 that is 16 plus 0 to 4.
        const int level = MapLevelRowAt(row).low + rng.Below(MapLevelRowAt(row).high - MapLevelRowAt(row).low + 1);
        _tamor_vi::CVString text;
        IdOf(c, level).GetUnitID(text);
        std::string ascii;
        // Unit ids are digits only, so narrowing each character loses nothing.
        for (int k = 0; k < text.GetLength(); ++k) ascii += static_cast<char>(text.GetAt(k));
        ASSERT_EQ(MapUnitIdText(level, c), ascii);
    }
    // Row 0 has 128 by 128 cells at depth 0, so valid indices end at 16383 and 16384 is the first
    // one past them.
    const int32_t outside[4] = {128 * 128, 0, 0, 0};
    MapUnitCell c;
    EXPECT_FALSE(MapUnitCellOf(0, outside, &c));
}

TEST(MapUnitGrid, EveryRowShowsExpresswaysNationalRoadsAndPlaceNames) {
    for (int row = 0; row < kMapLevelRows; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_NE(MapFeatureLevelByte(row, MapFeature::Expressway), 0);
        EXPECT_NE(MapFeatureLevelByte(row, MapFeature::National), 0);
        EXPECT_NE(MapFeatureLevelByte(row, MapFeature::PlaceProvince), 0);
        EXPECT_NE(MapFeatureLevelByte(row, MapFeature::PlaceCity), 0);
        // Only the row's own levels: rows of one level use bit 7 alone.
        const MapLevelRow& r = MapLevelRowAt(row);
        const int levels = r.high - r.low + 1;
        // A row's levels fill its byte from bit 7 down. Row 0 with five levels gives 0xF8, row 1
        // with three gives 0xE0 and a row of one level gives 0x80; a bit below the mask would
        // stand for a level the row does not have.
        const int mask = (0xFF << (8 - levels)) & 0xFF;
        for (int f = 0; f < static_cast<int>(MapFeature::Count); ++f)
            EXPECT_EQ(MapFeatureLevelByte(row, static_cast<MapFeature>(f)) & ~mask, 0);

        // The tiny region is some 10 km across: on the coarsest rows its roads
        // shrink to single points of the unit's coordinates, and drop.
        if (MapUnitStep(row) * 4 > Tiny().top - Tiny().bottom) continue;
        std::vector<UnitBytes> keep;
        std::set<int32_t> roads;
        bool places = false;
        for (auto& e : ReadRow(Tiny(), row, MapUnitContentKind::Base, &keep)) {
            for (int l = 0; l < e->GetGeoLayerCount(); ++l) {
                CQVDBGeoLayer& layer = *e->GetGeoLayers()[l];
                if (layer.kind == 3) places = true;
                if (layer.kind != 4) continue;
                for (int s = 0; s < layer.sets.GetSize(); ++s) roads.insert(layer.sets[s]->style);
            }
        }
        EXPECT_TRUE(roads.count(kStyleRoadExpressway + static_cast<int>(RoadClass::Expressway)));
        EXPECT_TRUE(roads.count(kStyleRoadExpressway + static_cast<int>(RoadClass::National)));
        EXPECT_TRUE(places);
    }
}

// A road cut at a unit's edge goes on from the same point in the unit
// beyond it: every end of a polyline on a unit's edge that is not the end
// of a road of the region is found again, with the same style, in another
// unit.
TEST(MapUnitContent, RoadsCutAtUnitEdgesMeetExactly) {
    // Row 0 and row 2 differ in unit side, so the cuts are tested at two scales.
    const MapUnitSource& s = Tiny();
    for (int row : {0, 2}) {
        SCOPED_TRACE("row " + std::to_string(row));
        const int64_t step = MapUnitStep(row);
        std::set<std::pair<int64_t, int64_t>> roadEnds;
        // Road ends are rounded to the step grid of the whole plane, so they can be compared with
        // the quantised points read back. For a step of 4, x = 10 becomes 12 and x = 9 becomes 8.
        for (const MapUnitSource::Road& r : s.roads)
            for (const MapUnitSource::P& p : {r.points.front(), r.points.back()})
                roadEnds.insert({(p.x + step / 2) / step * step, (p.y + step / 2) / step * step});
        std::vector<UnitBytes> keep;
        const auto units = ReadRow(s, row, MapUnitContentKind::Base, &keep);
        // style, x, y -> the units that have a polyline end there
        std::map<std::tuple<int32_t, int32_t, int32_t>, std::set<std::size_t>> ends;
        // Only ends on an edge are collected for checking, but ends records every polyline end, so
        // the matching end in a neighbour is found whichever unit is read first.
        std::vector<std::tuple<int32_t, int32_t, int32_t>> onEdges;
        for (std::size_t u = 0; u < units.size(); ++u) {
            const CQVDBID& id = units[u]->GetID();
            // A unit's own coordinates run from 0 to side inclusive, because a cut point on the
            // right or top edge is kept in the unit it closes.
            const int side = static_cast<int>(MapUnitSide(row) / step);
            for (int l = 0; l < units[u]->GetGeoLayerCount(); ++l) {
                CQVDBGeoLayer& layer = *units[u]->GetGeoLayers()[l];
                if (layer.kind != 4) continue;
                for (int k = 0; k < layer.sets.GetSize(); ++k) {
                    for (int i = 0; i < layer.sets[k]->objects.GetSize(); ++i) {
                        auto* arc = static_cast<CQVDBGeoBArc*>(layer.sets[k]->objects[i]);
                        ASSERT_GE(arc->GetPointCount(), 2);
                        const int16_t* p = arc->GetPoints();
                        // Points are stored as x, y, z triples, hence the stride of 3. The check
                        // for two points above makes the first and last different entries.
                        for (int j : {0, arc->GetPointCount() - 1}) {
                            const int16_t x = p[j * 3], y = p[j * 3 + 1];
                            ASSERT_TRUE(x >= 0 && x <= side && y >= 0 && y <= side);
                            // Unit coordinates are turned back into map units, so the same cut
                            // point seen as x = side in one unit and x = 0 in the next gives equal
                            // keys.
                            const auto key =
                                std::make_tuple(layer.sets[k]->style, _tamor_framework::QVUnitToMapX(id, x),
                                                _tamor_framework::QVUnitToMapY(id, y));
                            // A set of unit numbers counts a unit once however many of its
                            // polylines end at the point, so a size of 2 really means a second
                            // unit.
                            ends[key].insert(u);
                            const bool edge = x == 0 || y == 0 || x == side || y == side;
                            if (edge && !roadEnds.count({std::get<1>(key), std::get<2>(key)})) onEdges.push_back(key);
                        }
                    }
                }
            }
        }
        // Without any cut point the loop below would pass without checking anything.
        EXPECT_FALSE(onEdges.empty());
        for (const auto& key : onEdges)
            EXPECT_GE(ends[key].size(), 2u)
                << "style " << std::get<0>(key) << " at " << std::get<1>(key) << "," << std::get<2>(key);
    }
}

TEST(MapUnitContent, NamedRoadsRunWestToEastOrSouthToNorthJoinedPerUnit) {
    // Two-way roads are oriented; one-way ones keep their direction of
    // travel: the expressway's carriageways run east and west, and the
    // city minor streets, some of them one-way, are not checked.
    std::vector<UnitBytes> keep;
    int named = 0, east = 0, west = 0;
    for (auto& e : ReadRow(Tiny(), 0, MapUnitContentKind::Base, &keep)) {
        CQVDBGeoLayer* names = nullptr;
        // A unit without named roads has no layer of kind 5 and is passed over; the totals at the
        // end make sure enough labels were seen.
        if (!e->GetLabelLayer(5, &names)) continue;
        for (int s = 0; s < names->sets.GetSize(); ++s) {
            const bool carriageways = names->sets[s]->GetStyle() == kStyleNameExpressway;
            if (names->sets[s]->GetStyle() == kStyleNameExpressway + static_cast<int>(RoadClass::CityMinor)) continue;
            for (int i = 0; i < names->sets[s]->objects.GetSize(); ++i) {
                auto* label = static_cast<CQVDBGeoBArcLable*>(names->sets[s]->objects[i]);
                ASSERT_GT(label->polylines.GetSize(), 0);
                ++named;
                for (int a = 0; a < label->polylines.GetSize(); ++a) {
                    const CQVDBGeoBArc* arc = label->polylines[a];
                    const int16_t* p = arc->GetPoints();
                    const int n = arc->GetPointCount();
                    // Direction is judged from first to last point, not along the bends between
                    // them.
                    const int dx = p[(n - 1) * 3] - p[0], dy = p[(n - 1) * 3 + 1] - p[1];
                    if (carriageways) {
                        (dx > 0 ? east : west) += 1;
                    } else {
                        // The longer axis decides: dx = -3, dy = 10 passes as running north, while
                        // dx = -10, dy = 3 fails as running west.
                        EXPECT_TRUE(std::abs(dx) >= std::abs(dy) ? dx >= 0 : dy >= 0);
                    }
                    // No other polyline of the label starts where this one ends.
                    for (int b = 0; b < label->polylines.GetSize(); ++b) {
                        const int16_t* q = label->polylines[b]->GetPoints();
                        // The pieces of one name must already be joined where they meet head to
                        // tail. A polyline is not compared with itself, since a closed loop starts
                        // where it ends.
                        EXPECT_FALSE(b != a && q[0] == p[(n - 1) * 3] && q[1] == p[(n - 1) * 3 + 1]);
                    }
                }
            }
        }
    }
    EXPECT_GT(named, 20);
    EXPECT_GT(east, 0);
    EXPECT_GT(west, 0);
}

TEST(MapUnitContent, BackgroundAndLabelRecordsHoldTheirPartOnly) {
    const MapUnitSource& s = Tiny();
    for (int row : {0, 1, 4}) {
        SCOPED_TRACE("row " + std::to_string(row));
        std::vector<UnitBytes> keep;
        const auto base = ReadRow(s, row, MapUnitContentKind::Base, &keep);
        const auto background = ReadRow(s, row, MapUnitContentKind::Background, &keep);
        const auto labels = ReadRow(s, row, MapUnitContentKind::Label, &keep);
        // The three reads are matched by index, which works because ReadRow visits the units of a
        // row in a fixed order.
        ASSERT_EQ(base.size(), labels.size());
        for (std::size_t u = 0; u < base.size(); ++u) {
            for (int l = 0; l < background[u]->GetGeoLayerCount(); ++l)
                EXPECT_EQ(background[u]->GetGeoLayers()[l]->kind, 7);
            // The label record's labels are the base record's, their
            // polylines carried along in the record.
            std::vector<int> baseKinds, labelKinds;
            for (int l = 0; l < base[u]->GetGeoLayerCount(); ++l) {
                const int k = base[u]->GetGeoLayers()[l]->kind;
                if (k == 3 || k == 5 || k == 13) baseKinds.push_back(k);
            }
            for (int l = 0; l < labels[u]->GetGeoLayerCount(); ++l)
                labelKinds.push_back(labels[u]->GetGeoLayers()[l]->kind);
            // Comparing the lists also compares the order of the label layers, and an empty list
            // must match an empty one.
            EXPECT_EQ(baseKinds, labelKinds);
            CQVDBGeoLayer *a = nullptr, *b = nullptr;
            if (base[u]->GetLabelLayer(5, &a) && labels[u]->GetLabelLayer(5, &b)) {
                ASSERT_EQ(a->sets.GetSize(), b->sets.GetSize());
                for (int k = 0; k < a->sets.GetSize(); ++k) {
                    ASSERT_EQ(a->sets[k]->objects.GetSize(), b->sets[k]->objects.GetSize());
                    for (int i = 0; i < a->sets[k]->objects.GetSize(); ++i) {
                        auto* la = static_cast<CQVDBGeoBArcLable*>(a->sets[k]->objects[i]);
                        auto* lb = static_cast<CQVDBGeoBArcLable*>(b->sets[k]->objects[i]);
                        EXPECT_TRUE(_tamor_framework::LableTextEqual(la->text, lb->text));
                        ASSERT_EQ(la->polylines.GetSize(), lb->polylines.GetSize());
                        for (int p = 0; p < la->polylines.GetSize(); ++p)
                            EXPECT_EQ(la->polylines[p]->GetPointCount(), lb->polylines[p]->GetPointCount());
                    }
                }
            }
        }
    }
}

TEST(MapUnitContent, TheSameRegionGivesTheSameBytes) {
    RegionModel model;
    ASSERT_TRUE(GenerateRegion("tiny", 7, &model));
    // A second source from a separately generated region shows that the bytes depend on the name
    // and seed alone, not on state left from the first build.
    const MapUnitSource again(model);
    MapUnitCell c;
    ASSERT_TRUE(MapUnitCellAt(0, (Tiny().left + Tiny().right) / 2, (Tiny().bottom + Tiny().top) / 2, &c));
    for (int version : {1000, 2000}) {
        UnitBytes a, b;
        ASSERT_TRUE(Tiny().Record(c, MapUnitContentKind::Base, version, &a, nullptr));
        ASSERT_TRUE(again.Record(c, MapUnitContentKind::Base, version, &b, nullptr));
        EXPECT_EQ(a, b);
        // Two nearly empty records would be equal too, so the middle unit must hold real content.
        EXPECT_GT(a.size(), 100u);
    }
}

TEST(MapUnitContent, PoisAreWrittenOnceAsPointLabelsWithTheirIds) {
    // The POI model of the same region, the search data's POIs.
    RegionModel model;
    ASSERT_TRUE(GenerateRegion("tiny", 7, &model));
    const PoiModel pois(model);
    std::map<uint64_t, const ModelPoi*> expected;
    std::vector<ModelPoi> all;
    for (const ModelDistrict& d : model.districts)
        for (const ModelPoi& p : pois.Pois(d.number)) all.push_back(p);
    // The map points into all, so it is filled only after all has stopped growing; a push_back
    // later could move the elements and leave the pointers dangling.
    for (const ModelPoi& p : all) expected[p.uid] = &p;
    // Equal sizes prove that no two POIs share a uid, which the lookups below rely on.
    ASSERT_EQ(expected.size(), all.size());
    ASSERT_GT(all.size(), 300u);

    std::vector<UnitBytes> keep;
    const auto units = ReadRow(Tiny(), 0, MapUnitContentKind::Base, &keep);
    std::map<uint64_t, int> seen;
    for (const auto& u : units) {
        for (int l = 0; l < u->GetGeoLayerCount(); ++l) {
            const CQVDBGeoLayer* layer = u->GetGeoLayers()[l];
            if (layer->kind != 3) continue;
            for (int k = 0; k < layer->sets.GetSize(); ++k) {
                const auto* set = layer->sets[k];
                for (int i = 0; i < set->objects.GetSize(); ++i) {
                    const auto* o = static_cast<const CQVDBGeoMPointLable*>(set->objects[i]);
                    // The uid is split over two words, attr1 low and attr2 high. Each passes
                    // through uint32_t before widening, so a negative value cannot spread its sign
                    // into the other half; attr1 = 5 and attr2 = 1 give 4294967301.
                    const uint64_t uid = static_cast<uint32_t>(o->attr1) | uint64_t{static_cast<uint32_t>(o->attr2)}
                                                                               << 32;
                    if (uid == 0) {
                        EXPECT_LT(set->GetStyle(), kStylePoi) << "places have no id";
                        continue;
                    }
                    ++seen[uid];
                    auto it = expected.find(uid);
                    ASSERT_NE(it, expected.end()) << uid;
                    const ModelPoi& p = *it->second;
                    // The top category is the category id without its low 11 bits: 4100 >> 11 is
                    // 2, so the style is 412.
                    EXPECT_EQ(set->GetStyle(), kStylePoi + (p.category >> 11));
                    EXPECT_EQ(_tamor_framework::Utf8(_tamor_vi::CVString(o->text)), p.name);
                    EXPECT_EQ(o->displayCode, uid % 4 == 0 ? 1 : 5);
                    int64_t x = 0, y = 0;
                    ASSERT_TRUE(ModelToMapUnits(p.view, &x, &y));
                    // Unlike the road points, a label's position is compared directly in map units
                    // of the whole plane, without a tolerance.
                    EXPECT_EQ(o->x, x);
                    EXPECT_EQ(o->y, y);
                }
            }
        }
    }
    // Every POI once, in the unit of its building.
    EXPECT_EQ(seen.size(), expected.size());
    for (const auto& e : seen) EXPECT_EQ(e.second, 1) << e.first;
    // Large uids carry their high word.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& e) { return e.first >> 32 != 0; }));

    // Not on the coarser rows.
    MapUnitCell c;
    ASSERT_TRUE(MapUnitCellAt(1, (Tiny().left + Tiny().right) / 2, (Tiny().bottom + Tiny().top) / 2, &c));
    // Content is looked at before encoding, so this shows that the POIs are left out when the unit
    // is composed.
    for (const UnitLayer& layer : Tiny().Content(c, MapUnitContentKind::Base, 1000).layers)
        for (const UnitSet& set : layer.sets) {
            if (layer.kind == 3) {
                EXPECT_LT(set.style, kStylePoi);
            }
        }
}

}  // namespace
