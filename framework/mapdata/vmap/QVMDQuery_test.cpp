// The vector map's front over its dataset: unit ids of a view, substitutes,
// entity and label sets, commands. Most cases put hand-made units into the
// base cache; the last ones load the generator's packages of the tiny
// region.
#include "framework/mapdata/vmap/QVMDQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/mapdata/QVTestText.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CityMapPackage.h"
#include "tools/datagen/MapUnitWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_framework;
using _tamor_framework::CQVDCUserdatRecord;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using _tamor_vi::tagQuadrangle;
using tamor_datagen::UnitLayer;
using tamor_datagen::UnitLine;
using tamor_datagen::UnitObject;
using tamor_datagen::UnitRecordModel;
using tamor_datagen::UnitRef;
using tamor_datagen::UnitSet;

const int kWorld = 1 << 25;

tagQuadrangle Quad(const CVRect& r) {
    tagQuadrangle q;
    q.lb = {r.left, r.bottom};
    q.lt = {r.left, r.top};
    q.rt = {r.right, r.top};
    q.rb = {r.right, r.bottom};
    return q;
}

// The unit of the level (parentOffset rows coarser) holding the point.
CQVDBID UnitAt(int level, int x, int y, int parentOffset = 0) {
    CQVDBIDArray ids;
    const CVRect r(x, y + 1, x + 1, y);
    EXPECT_EQ(CQVMDQuery::ComputeUnitIDs(level, &r, ids, parentOffset), 1);
    EXPECT_EQ(ids.GetSize(), 1);
    return ids.GetSize() ? ids[0] : CQVDBID();
}

std::string Text(const CVString& s) { return Utf8(s); }

int Indices(const CQVDBID& id, int i) { return id.unitIndex[i]; }

UnitObject PointLabel(const std::string& text, int x, int y) {
    UnitObject o;
    o.kind = 3;
    o.x = x;
    o.y = y;
    o.text = text;
    o.displayByte = 0x88;  // shown at both densities
    return o;
}

class VMapFront : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        ASSERT_EQ(Init(64), 1);
    }

    int Init(int unitCacheLimit) {
        const CVString root(dir_.path().c_str());
        return query_.Init(root, root, root, root, root, &catalogue_, &buffer_, unitCacheLimit, unitCacheLimit, 2, 2000,
                           20971520);
    }

    // Reads the record into a new entity and puts it into the base cache
    // under the unit's key, as a load from a package would.
    CQVDBEntiy* Cache(const CQVDBID& id, const UnitRecordModel& m, int emptyMark = 0) {
        auto* e = new CQVDBEntiy;
        const CQVDBID key = CQVMDDataset::CacheKey(id);
        e->SetID(key);
        e->SetEmptyMark(emptyMark);
        if (!m.layers.empty()) {
            tamor_datagen::EncodedUnit enc;
            std::string why;
            EXPECT_TRUE(tamor_datagen::EncodeUnitRecord(m, 1000, &enc, &why)) << why;
            EXPECT_GT(e->Read(enc.bytes.data(), static_cast<unsigned>(enc.bytes.size()), 1000), 0);
        }
        EXPECT_EQ(query_.GetDataset().baseCache.Add(key, e), 1);
        return e;
    }

    // A unit with one object of each given layer kind.
    CQVDBEntiy* CacheKinds(const CQVDBID& id, const std::vector<int>& kinds) {
        UnitRecordModel m;
        for (int k : kinds) {
            UnitLayer l;
            l.kind = k;
            UnitSet s;
            s.style = 100 + k;
            if (k == 3)
                s.objects = {PointLabel("站", 10, 10)};
            else if (k == 8) {
                UnitObject o = UnitLine({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 0xFF, 8);
                o.height = 30;
                s.objects = {o};
            } else if (k == 7)
                s.objects = {UnitLine({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 0xFF, 7)};
            else
                s.objects = {UnitLine({{0, 0}, {500, 500}}, 0xFF, 4)};
            l.sets = {s};
            m.layers.push_back(l);
        }
        return Cache(id, m);
    }

    static std::vector<int> LayerKinds(CQVDBEntiy* e) {
        std::vector<int> out;
        for (int i = 0; i < e->GetGeoLayerCount(); ++i) out.push_back(e->GetGeoLayers()[i]->kind);
        return out;
    }

    tamor_test::TempDir dir_;
    CQVDCCatalog catalogue_;
    CQVDBBuffer buffer_;
    CQVMDQuery query_;
};

TEST(VMapUnitIDs, TheWorkedExampleAndItsParent) {
    const CQVDBID id = UnitAt(17, 12958162, 4825907);
    EXPECT_EQ(std::vector<int>({Indices(id, 0), Indices(id, 1), Indices(id, 2), Indices(id, 3)}),
              std::vector<int>({9432, 13, 45, 6}));
    EXPECT_EQ(id.bound, CVRect(12957696, 4826112, 12958720, 4825088));
    EXPECT_EQ(id.kind, 1);
    EXPECT_EQ(id.unitDepth, 4);
    EXPECT_EQ(id.levelClass, 0);
    EXPECT_EQ(id.classLowLevel, 16);
    EXPECT_EQ(id.dataLevel, 18);
    EXPECT_EQ(id.queryLevel, 17);
    EXPECT_EQ(id.requestLevel, 17);
    EXPECT_EQ(id.version, 0);
    CVString s;
    id.GetUnitID(s);
    EXPECT_EQ(Text(s), "1179432134506");
    id.GetUnitStoreKey(s);
    EXPECT_EQ(Text(s), "1009432134506");
    const CQVDBID parent = UnitAt(17, 12958162, 4825907, 1);
    EXPECT_EQ(std::vector<int>({Indices(parent, 0), Indices(parent, 1), Indices(parent, 2), Indices(parent, 3)}),
              std::vector<int>({155, 8, 13, 45}));
    EXPECT_EQ(parent.levelClass, 1);
    EXPECT_EQ(parent.queryLevel, 15);  // the parent row's highest level
    EXPECT_EQ(parent.requestLevel, 17);
}

// Every level against the generator's own grid arithmetic.
TEST(VMapUnitIDs, EveryLevelMatchesTheGeneratorsGrid) {
    const int points[][2] = {{12958162, 4825907},  {-1, -1}, {0, 0}, {-kWorld, kWorld - 1}, {kWorld - 1, -kWorld},
                             {-20000000, 31000000}};
    for (int level = 3; level <= 20; ++level) {
        const int row = tamor_datagen::MapLevelRowOf(level);
        const tamor_datagen::MapLevelRow& r = tamor_datagen::MapLevelRowAt(row);
        for (auto& p : points) {
            SCOPED_TRACE(testing::Message() << "level " << level << " at " << p[0] << "," << p[1]);
            tamor_datagen::MapUnitCell cell;
            ASSERT_TRUE(tamor_datagen::MapUnitCellAt(row, p[0], p[1], &cell));
            const CQVDBID id = UnitAt(level, p[0], p[1]);
            EXPECT_EQ(id.levelClass, row);
            EXPECT_EQ(id.classLowLevel, r.low);
            EXPECT_EQ(id.dataLevel, r.dataLevel);
            EXPECT_EQ(id.queryLevel, level);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(id.unitIndex[i], cell.index[i]) << i;
            EXPECT_EQ(id.bound, CVRect(static_cast<int>(cell.left), static_cast<int>(cell.top),
                                       static_cast<int>(cell.right), static_cast<int>(cell.bottom)));
        }
    }
}

TEST(VMapUnitIDs, LevelsEdgesAndParentRows) {
    CQVDBIDArray ids;
    const CVRect unit(0, 1024, 1024, 0);
    // no row for levels 2 and 21
    EXPECT_EQ(CQVMDQuery::ComputeUnitIDs(2, &unit, ids, 0), 0);
    EXPECT_EQ(CQVMDQuery::ComputeUnitIDs(21, &unit, ids, 0), 0);
    // 16 and 20 share row 0: same unit, own query levels
    const CQVDBID a = UnitAt(16, 5000, 5000), b = UnitAt(20, 5000, 5000);
    EXPECT_EQ(a.IsSameUnit(b), 0);
    EXPECT_EQ(CQVMDDataset::CacheKey(a) == CQVMDDataset::CacheKey(b), 1);
    EXPECT_EQ(a.queryLevel, 16);
    EXPECT_EQ(b.queryLevel, 20);
    // wholly outside the square; straddling its west edge: the inside units
    const CVRect outside(kWorld + 10, 5000, kWorld + 5000, 10);
    EXPECT_EQ(CQVMDQuery::ComputeUnitIDs(17, &outside, ids, 0), 0);
    const CVRect straddle(-kWorld - 5000, 1024, -kWorld + 1500, 0);
    ASSERT_EQ(CQVMDQuery::ComputeUnitIDs(17, &straddle, ids, 0), 1);
    ASSERT_EQ(ids.GetSize(), 2);
    EXPECT_EQ(ids[0].bound.left, -kWorld);
    EXPECT_EQ(ids[1].bound.left, -kWorld + 1024);
    // a right edge on a unit boundary stops there
    const CVRect east(0, 1024, 2048, 0);
    ASSERT_EQ(CQVMDQuery::ComputeUnitIDs(17, &east, ids, 0), 1);
    EXPECT_EQ(ids.GetSize(), 2);
    EXPECT_EQ(ids[1].bound.right, 2048);

    // level, parent offset, row of the parent (-1: none)
    const int parents[][3] = {
        {18, 1, 1}, {18, 2, -1},  // row 2 (level 12) lies 6 levels below 18
        {16, 2, 2}, {16, 3, -1}, {15, 2, 3}, {15, 3, -1}, {20, 1, -1}, {4, 1, 11}, {3, 1, -1}, {17, 0, 0},
    };
    for (auto& p : parents) {
        SCOPED_TRACE(testing::Message() << "level " << p[0] << " offset " << p[1]);
        const int ok = CQVMDQuery::ComputeUnitIDs(p[0], &unit, ids, p[1]);
        EXPECT_EQ(ok, p[2] >= 0 ? 1 : 0);
        if (ok) {
            EXPECT_EQ(ids[0].levelClass, p[2]);
            EXPECT_EQ(ids[0].queryLevel, p[1] ? kVMapLevelTable[p[2]][1] : p[0]);
        }
    }
}

// The distance of an id's bound centre from the view centre, computed
// plainly.
long long Distance(const CQVDBID& id, const CVRect& view) {
    const long long vx = view.left + (static_cast<long long>(view.right) - view.left) / 2;
    const long long vy = view.bottom + (static_cast<long long>(view.top) - view.bottom) / 2;
    const long long cx = id.bound.left + (static_cast<long long>(id.bound.right) - id.bound.left) / 2;
    const long long cy = id.bound.bottom + (static_cast<long long>(id.bound.top) - id.bound.bottom) / 2;
    return std::llabs(cx - vx) + std::llabs(cy - vy);
}

TEST_F(VMapFront, IdsNearestFirstAndTheLastAnswerReused) {
    // 3 x 3 units at level 17 around the unit 1024..2048
    const CVRect view(0, 3072, 3072, 0);
    const tagQuadrangle q = Quad(view);
    CQVDBIDArray ids;
    ASSERT_EQ(query_.QueryIDs(17, &q, ids, 1), 1);
    ASSERT_EQ(ids.GetSize(), 9);
    EXPECT_EQ(ids[0].bound, CVRect(1024, 2048, 2048, 1024));
    for (int i = 1; i < ids.GetSize(); ++i) EXPECT_LE(Distance(ids[i - 1], view), Distance(ids[i], view)) << i;
    // the out list must come empty
    EXPECT_EQ(query_.QueryIDs(17, &q, ids, 0), 0);
    EXPECT_EQ(query_.QueryIDs(17, nullptr, ids, 0), 0);
    CQVDBIDArray none;
    const tagQuadrangle flat = Quad(CVRect(0, 0, 3072, 0));
    EXPECT_EQ(query_.QueryIDs(17, &flat, none, 0), 0);

    // The same view again is the kept answer, not a new computation: a
    // changed kept list shows through.
    query_.lastIDs.RemoveAt(8, 1);
    CQVDBIDArray again;
    ASSERT_EQ(query_.QueryIDs(17, &q, again, 0), 1);
    ASSERT_EQ(again.GetSize(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(again[i] == ids[i], 1) << i;
    // another level computes afresh
    CQVDBIDArray other;
    ASSERT_EQ(query_.QueryIDs(16, &q, other, 0), 1);
    EXPECT_EQ(other.GetSize(), 9);
    EXPECT_EQ(other[0].queryLevel, 16);
}

TEST_F(VMapFront, AQuadrangleKeepsTheUnitsItOverlaps) {
    // A diamond inside 4 x 4 units: the four corner units stay out.
    const int c = 4096, h = 2000;
    tagQuadrangle q;
    q.lb = {c, c - h};
    q.lt = {c - h, c};
    q.rt = {c, c + h};
    q.rb = {c + h, c};
    CQVDBIDArray ids;
    ASSERT_EQ(query_.QueryIDs(17, &q, ids, 0), 1);
    EXPECT_EQ(ids.GetSize(), 12);
    for (int i = 0; i < ids.GetSize(); ++i) {
        const CVRect& b = ids[i].bound;
        const bool corner = (b.left == c - 2048 || b.right == c + 2048) && (b.bottom == c - 2048 || b.top == c + 2048);
        EXPECT_FALSE(corner) << b.left << "," << b.bottom;
    }
}

TEST_F(VMapFront, AtMost500IdsFromTheBottomRows) {
    // 40 x 20 units at level 20: the enumeration stops after 500, in the
    // lowest 13 rows.
    const CVRect view(0, 20 * 1024, 40 * 1024, 0);
    const tagQuadrangle q = Quad(view);
    CQVDBIDArray ids;
    ASSERT_EQ(query_.QueryIDs(20, &q, ids, 0), 1);
    ASSERT_EQ(ids.GetSize(), 500);
    for (int i = 0; i < ids.GetSize(); ++i) {
        EXPECT_LT(ids[i].bound.bottom, 13 * 1024);
        if (i) {
            EXPECT_LE(Distance(ids[i - 1], view), Distance(ids[i], view)) << i;
        }
    }
}

TEST_F(VMapFront, ParentsCoarsestFirstAtMostTwenty) {
    // Level 18: row 1 may stand in, row 2 may not.
    const CVRect one(0, 1024, 1024, 0);
    const tagQuadrangle q18 = Quad(one);
    CQVDBIDArray ids, out;
    ASSERT_EQ(query_.QueryIDs(18, &q18, ids, 0), 1);
    CQVDBIDArray row2;
    ASSERT_EQ(CQVMDQuery::ComputeUnitIDs(16, &one, row2, 2), 1);  // row 2's unit over it
    CacheKinds(row2[0], {4});
    EXPECT_EQ(query_.GetCachedParentIDs(18, &q18, ids, out), 0);
    EXPECT_EQ(out.GetSize(), 0);
    CacheKinds(UnitAt(18, 0, 0, 1), {4});
    ASSERT_EQ(query_.GetCachedParentIDs(18, &q18, ids, out), 1);
    ASSERT_EQ(out.GetSize(), 1);
    EXPECT_EQ(out[0].levelClass, 1);
    EXPECT_EQ(out[0].queryLevel, 15);
    // no ids: 1 and nothing; no quadrangle: 0
    CQVDBIDArray empty;
    EXPECT_EQ(query_.GetCachedParentIDs(18, &q18, empty, out), 1);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(query_.GetCachedParentIDs(18, nullptr, ids, out), 0);

    // Level 15 over two row-3 cells (away from the units above): the left
    // cell's row-3 unit and a row-2 unit of the right cell are loaded; the
    // row-3 one comes first.
    const int x0 = 1 << 20;
    const CVRect wide(x0, 8192, x0 + 65536, 0);
    const tagQuadrangle q15 = Quad(wide);
    CQVDBIDArray ids15;
    ASSERT_EQ(query_.QueryIDs(15, &q15, ids15, 0), 1);
    ASSERT_EQ(ids15.GetSize(), 8);
    const CQVDBID left3 = UnitAt(15, x0, 0, 2), right2 = UnitAt(15, x0 + 32768, 0, 1);
    CacheKinds(left3, {4});
    CacheKinds(right2, {4});
    ASSERT_EQ(query_.GetCachedParentIDs(15, &q15, ids15, out), 1);
    ASSERT_EQ(out.GetSize(), 2);
    EXPECT_EQ(out[0] == left3, 1);
    EXPECT_EQ(out[1] == right2, 1);
    CQVDBIDArray viaQuery;
    ASSERT_EQ(query_.QueryCachedParentIDs(15, &q15, viaQuery), 1);
    EXPECT_EQ(viaQuery.GetSize(), 2);
    EXPECT_EQ(query_.QueryCachedParentIDs(15, &q15, viaQuery), 0);  // the out list must come empty

    // Level 13 along 50 row-1 units under 25 loaded row-2 units: 20.
    const int x1 = 1 << 21;
    const CVRect strip(x1, 8192, x1 + 50 * 8192, 0);
    const tagQuadrangle q13 = Quad(strip);
    CQVDBIDArray ids13;
    ASSERT_EQ(query_.QueryIDs(13, &q13, ids13, 0), 1);
    ASSERT_EQ(ids13.GetSize(), 50);
    for (int i = 0; i < 25; ++i) CacheKinds(UnitAt(13, x1 + i * 16384, 0, 1), {4});
    ASSERT_EQ(query_.GetCachedParentIDs(13, &q13, ids13, out), 1);
    EXPECT_EQ(out.GetSize(), 20);
    for (int i = 0; i < out.GetSize(); ++i) EXPECT_EQ(out[i].levelClass, 2);
}

TEST_F(VMapFront, EntitySetsCopyAndFilterTheShapeLayers) {
    const CQVDBID a = UnitAt(17, 0, 0), b = UnitAt(17, 1024, 0);
    CacheKinds(a, {3, 4, 7});
    UnitRecordModel m;  // b: a polyline shown at level 16 only and a building
    UnitLayer lines;
    lines.kind = 4;
    lines.sets = {{204, {UnitLine({{0, 0}, {100, 100}}), UnitLine({{0, 0}, {50, 900}}, 0x80)}}};
    UnitLayer buildings;
    buildings.kind = 8;
    UnitObject house = UnitLine({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 0xFF, 8);
    buildings.sets = {{111, {house}}};
    m.layers = {lines, buildings};
    CQVDBEntiy* cachedB = Cache(b, m);

    const CQVDBID both[2] = {a, b};
    CQVDBEntiySet* set = nullptr;
    ASSERT_EQ(query_.GetEntitySet(both, 2, &set), 1);
    ASSERT_EQ(set->GetData().GetSize(), 2);  // the one work entity, once per id
    CQVDBEntiy* work = set->GetData()[0];
    EXPECT_EQ(set->GetData()[1], work);
    EXPECT_EQ(work->GetID() == b, 1);
    EXPECT_EQ(LayerKinds(work), std::vector<int>({4, 7, 4, 8}));
    EXPECT_EQ(set->GetLevel(), 17);
    EXPECT_EQ(set->bound, CVRect(0, 1024, 2048, 0));
    // the pass ran on the copy: b's level-16 line is gone there only
    auto visible = [](CQVDBGeoLayer* l) {
        int n = 0;
        for (int s = 0; s < l->sets.GetSize(); ++s)
            for (int i = 0; i < l->sets[s]->objects.GetSize(); ++i) n += l->sets[s]->objects[i] != nullptr;
        return n;
    };
    EXPECT_EQ(visible(work->GetGeoLayers()[2]), 1);
    EXPECT_EQ(visible(cachedB->GetGeoLayers()[0]), 2);
    CQVDBID b16 = UnitAt(16, 1024, 0);
    ASSERT_EQ(query_.GetEntitySet(&b16, 1, &set), 1);
    EXPECT_EQ(visible(set->GetData()[0]->GetGeoLayers()[0]), 2);

    // over imagery: an empty image layer, then the polylines only
    ASSERT_EQ(query_.GetImageryEntitySet(&a, 1, &set), 1);
    work = set->GetData()[0];
    EXPECT_EQ(LayerKinds(work), std::vector<int>({9, 4}));
    EXPECT_EQ(work->GetGeoLayers()[0]->sets.GetSize(), 0);

    // nothing to give: 0
    EXPECT_EQ(query_.GetEntitySet(nullptr, 1, &set), 0);
    EXPECT_EQ(query_.GetEntitySet(&a, 0, &set), 0);
    const CQVDBID unknown = UnitAt(17, 9 * 1024, 0);
    EXPECT_EQ(query_.GetEntitySet(&unknown, 1, &set), 0);
}

TEST_F(VMapFront, AnEmptyUnitIsAttachedWithoutLayers) {
    const CQVDBID empty = UnitAt(17, 0, 0), blank = UnitAt(17, 1024, 0);
    Cache(empty, UnitRecordModel(), 1);
    Cache(blank, UnitRecordModel(), 0);  // neither mark nor layers: not loaded
    CQVDBEntiySet* set = nullptr;
    ASSERT_EQ(query_.GetEntitySet(&empty, 1, &set), 1);
    ASSERT_EQ(set->GetData().GetSize(), 1);
    EXPECT_EQ(set->GetData()[0]->GetEmptyMark(), 1);
    EXPECT_EQ(set->GetData()[0]->GetGeoLayerCount(), 0);
    EXPECT_EQ(query_.GetEntitySet(&blank, 1, &set), 0);
}

TEST_F(VMapFront, AUnitWhereTheCatalogueKnowsNoCityIsAnsweredEmpty) {
    // One city over the units from 0 to 2048 map units east and north: the
    // unit beyond it has no data anywhere, the one inside is only not loaded.
    const CQVDBID inside = UnitAt(17, 1024, 1024), beyond = UnitAt(17, 9 * 1024, 9 * 1024);
    CQVDBEntiySet* set = nullptr;
    EXPECT_EQ(query_.GetEntitySet(&beyond, 1, &set), 0);  // a catalogue without cities knows nothing
    tamor_test::WriteFileText(dir_.file("DVDirectory.cfg"),
                              std::string(R"({"fver":1,"dver":1,"cities":[{"i":100,"n":"a","p":"a","h":"a","l":12,)"
                                          R"("x":1024,"y":1024,"v":1,"s":-1,"bl":0,"bt":2048,"br":2048,"bb":0,)"
                                          R"("its":0,"dom":0,"cl":2}]})"));
    ASSERT_EQ(catalogue_.directory.Load(CVString((dir_.path() + "/").c_str())), 1);
    ASSERT_EQ(catalogue_.directory.GetRecords().GetSize(), 1);
    ASSERT_EQ(query_.GetEntitySet(&beyond, 1, &set), 1);
    ASSERT_EQ(set->GetData().GetSize(), 1);
    EXPECT_EQ(set->GetData()[0]->GetEmptyMark(), 1);
    EXPECT_EQ(set->GetData()[0]->GetGeoLayerCount(), 0);
    EXPECT_EQ(query_.GetEntitySet(&inside, 1, &set), 0);  // the city's data may come from the service
    // Nothing is asked of the network for it: it is ready as it is.
    CQVDBID asked = beyond;
    EXPECT_EQ(query_.GetDataset().IsUnitReady(&asked, 1), 1);
    // With the city's package installed (and without the cell), the cell
    // inside it is empty too.
    CQVDCUserdatRecord installed;
    installed.local.id = 100;
    installed.local.packageName = CVString("a");
    installed.format = QVDC_FORMAT_SINGLE;
    installed.rect = CVRect(0, 2048, 2048, 0);
    catalogue_.userdat.records.Add(installed);
    ASSERT_EQ(query_.GetEntitySet(&inside, 1, &set), 1);
    EXPECT_EQ(set->GetData()[0]->GetEmptyMark(), 1);
}

// Two neighbouring units, each with a point label and its piece of one road
// named on both sides of their common edge.
class VMapLabels : public VMapFront {
protected:
    void SetUp() override {
        VMapFront::SetUp();
        a_ = UnitAt(17, 0, 0);
        b_ = UnitAt(17, 1024, 0);
        CacheUnit(a_, "东站");
        CacheUnit(b_, "西站");
        ids_[0] = a_;
        ids_[1] = b_;
    }

    void CacheUnit(const CQVDBID& id, const std::string& station) {
        UnitRecordModel m;
        UnitLayer points, lines, names;
        points.kind = 3;
        points.sets = {{401, {PointLabel(station, 100, 100)}}};
        lines.kind = 4;
        lines.sets = {{205, {UnitLine({{0, 500}, {1024, 500}})}}};
        names.kind = 5;
        UnitObject name;
        name.kind = 5;
        name.text = "新华路";
        name.refs = {UnitRef::Object(1, 0, 0)};
        names.sets = {{305, {name}}};
        m.layers = {points, lines, names};
        Cache(id, m);
    }

    static std::vector<std::string> PointTexts(CQVDBEntiy* e) {
        std::vector<std::string> out;
        CQVDBGeoLayer* l = nullptr;
        if (!e->GetLabelLayer(3, &l)) return out;
        for (int s = 0; s < l->sets.GetSize(); ++s)
            for (int i = 0; i < l->sets[s]->objects.GetSize(); ++i)
                if (auto* p = static_cast<CQVDBGeoMPointLable*>(l->sets[s]->objects[i]))
                    out.push_back(Utf8(LableTextString(p->text)));
        return out;
    }

    // The joined labels: text and parts.
    static std::vector<std::pair<std::string, int>> JoinedTexts(CQVDBEntiy* e) {
        std::vector<std::pair<std::string, int>> out;
        CQVDBGeoLayer* l = nullptr;
        if (!e->GetLabelLayer(6, &l)) return out;
        for (int s = 0; s < l->sets.GetSize(); ++s)
            for (int i = 0; i < l->sets[s]->objects.GetSize(); ++i) {
                auto* m = static_cast<CQVDBGeoMArcLable*>(l->sets[s]->objects[i]);
                out.push_back({Utf8(LableTextString(m->text)), m->GetMergedPartCount()});
            }
        return out;
    }

    CQVDBID a_, b_;
    CQVDBID ids_[2];
};

TEST_F(VMapLabels, AllPointAndLineLabelsOfCachedUnits) {
    CQVDBEntiySet* set = nullptr;
    ASSERT_EQ(query_.GetLabelEntitySet(ids_, 2, &set), 1);
    ASSERT_EQ(set->GetData().GetSize(), 2);  // the joined lines, then the points
    CQVDBEntiy* lines = set->GetData()[0];
    CQVDBEntiy* points = set->GetData()[1];
    EXPECT_EQ(JoinedTexts(lines), (std::vector<std::pair<std::string, int>>{{"新华路", 2}}));
    EXPECT_EQ(lines->GetID() == b_, 1);  // the last id
    std::vector<std::string> texts = PointTexts(points);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"东站", "西站"}));
    EXPECT_EQ(points->GetID() == a_, 1);  // the first unit with point labels

    ASSERT_EQ(query_.GetPointLabelEntitySet(ids_, 2, &set), 1);
    ASSERT_EQ(set->GetData().GetSize(), 1);
    EXPECT_EQ(PointTexts(set->GetData()[0]).size(), 2u);
    ASSERT_EQ(query_.GetLineLabelEntitySet(ids_, 2, &set), 1);
    ASSERT_EQ(set->GetData().GetSize(), 1);
    EXPECT_EQ(JoinedTexts(set->GetData()[0]).size(), 1u);
    EXPECT_EQ(query_.GetLabelEntitySet(ids_, 0, &set), 0);
}

TEST_F(VMapLabels, OnlyUnitsInMemoryGiveLabels) {
    // not cached: an empty set, and nothing is loaded
    const CQVDBID away[2] = {UnitAt(17, 50 * 1024, 0), UnitAt(17, 51 * 1024, 0)};
    CQVDBEntiySet* set = nullptr;
    ASSERT_EQ(query_.GetLabelEntitySet(away, 2, &set), 1);
    EXPECT_EQ(set->GetData().GetSize(), 0);
    EXPECT_EQ(query_.GetDataset().FindCachedEntity(away[0]), nullptr);

    // Command 302 empties the caches, also when it comes from another
    // thread: the next look-up of the queries' thread finds them empty.
    int sum = -1;
    std::thread other([&] { sum = query_.Command(302, nullptr, nullptr); });
    other.join();
    EXPECT_EQ(sum, 3);  // each of the three online stores answers 1
    ASSERT_EQ(query_.GetLabelEntitySet(ids_, 2, &set), 1);
    EXPECT_EQ(set->GetData().GetSize(), 0);
    EXPECT_EQ(query_.GetDataset().baseCache.GetSize(), 0);
}

TEST_F(VMapFront, CommandsAndInit) {
    CacheKinds(UnitAt(17, 0, 0), {4});
    // code, answer: the package commands reach the package manager (100
    // and 108 without an out pointer answer 0, 216 sets the option); the
    // three online stores 1 each for 300, and without a storage component
    // (none is registered here) 0 for size and save; unknown 0
    const int codes[][2] = {{100, 0}, {108, 0}, {216, 1}, {300, 3}, {301, 0}, {303, 0}, {99, 0}, {304, 0}};
    int on = 1;
    for (auto& c : codes) EXPECT_EQ(query_.Command(c[0], &on, nullptr), c[1]) << c[0];
    EXPECT_EQ(query_.GetDataset().baseCache.GetSize(), 1);  // only 302 empties
    EXPECT_EQ(query_.Command(302, nullptr, nullptr), 3);
    EXPECT_EQ(query_.GetDataset().baseCache.GetSize(), 0);

    const CVString root(dir_.path().c_str()), none("");
    // which argument is bad: 0 cfg root, 1 vmp root, 2 tmp root, 3
    // catalogue, 4 buffer, 5 package limit, 6 unit limit
    for (int bad = 0; bad < 7; ++bad) {
        SCOPED_TRACE(bad);
        CQVMDQuery q;
        EXPECT_EQ(q.Init(bad == 0 ? none : root, bad == 1 ? none : root, bad == 2 ? none : root, none, none,
                         bad == 3 ? nullptr : &catalogue_, bad == 4 ? nullptr : &buffer_, bad == 5 ? -1 : 16,
                         bad == 6 ? -1 : 16, 2, 2000, 1),
                  0);
    }
    CQVMDQuery q;
    ASSERT_EQ(q.Init(root, root, root, none, none, &catalogue_, &buffer_, 16, 16, 2, 2000, 1), 1);
    EXPECT_EQ(q.GetDataset().baseCache.limit, 16);
    EXPECT_EQ(q.GetDataset().labelCache.limit, 16);
    EXPECT_EQ(q.GetDataset().baseStore.kind, 1);
    EXPECT_EQ(q.GetDataset().backgroundStore.kind, 16);
    EXPECT_EQ(q.GetDataset().labelStore.kind, 256);
    EXPECT_EQ(q.GetDataset().labelStore.packageManager, &q.GetDataset().packageManager);
}

// The generator's city package (levels 11 to 20) and overview package
// (3 to 10) of the tiny region, installed as the catalogue records them.
class VMapPackages : public ::testing::Test {
protected:
    static const tamor_datagen::MapUnitSource& Tiny() {
        static const auto source = [] {
            _tamor_vi::CVCMMap::LoadCodePageTables();
            tamor_datagen::RegionModel model;
            tamor_datagen::GenerateRegion("tiny", 7, &model);
            return std::make_unique<tamor_datagen::MapUnitSource>(model);
        }();
        return *source;
    }

    void SetUp() override {
        const tamor_datagen::MapUnitSource& src = Tiny();
        for (bool overview : {false, true}) {
            tamor_datagen::CityMapPackageSpec spec;
            spec.cityId = overview ? 1 : 131;
            spec.overview = overview;
            spec.left = src.left, spec.bottom = src.bottom, spec.right = src.right, spec.top = src.top;
            std::vector<unsigned char> bytes;
            std::string error;
            ASSERT_TRUE(tamor_datagen::BuildCityMapPackage(src, spec, &bytes, &error)) << error;
            const char* name = overview ? "quanguo" : "city131";
            tamor_test::WriteFileBytes(dir_.file(std::string(name) + ".dat"), bytes);
            CQVDCUserdatRecord r;
            r.local.id = spec.cityId;
            r.local.packageName = CVString(name);
            r.format = 1000;
            r.rect = CVRect(static_cast<int>(src.left), static_cast<int>(src.top), static_cast<int>(src.right),
                            static_cast<int>(src.bottom));
            catalogue_.userdat.records.Add(r);
        }
        const CVString root(dir_.path().c_str());
        ASSERT_EQ(query_.Init(root, root, root, root, root, &catalogue_, &buffer_, 64, 64, 2, 2000, 20971520), 1);
        const tamor_datagen::Pt at{11503000, 3901000};
        ASSERT_TRUE(tamor_datagen::ModelToMapUnits(at, &x_, &y_));
    }

    // A 640 x 960 view at the level centred on the point.
    tagQuadrangle View(int level) const {
        const int scale = 1 << (18 - level);
        const int w = 640 * scale / 2, h = 960 * scale / 2;
        return Quad(CVRect(static_cast<int>(x_) - w, static_cast<int>(y_) + h, static_cast<int>(x_) + w,
                           static_cast<int>(y_) - h));
    }

    tamor_test::TempDir dir_;
    CQVDCCatalog catalogue_;
    CQVDBBuffer buffer_;
    CQVMDQuery query_;
    int64_t x_ = 0, y_ = 0;
};

std::vector<std::string> Joined(CQVDBEntiySet* set) {
    std::vector<std::string> out;
    for (int e = 0; e < set->GetData().GetSize(); ++e) {
        CQVDBGeoLayer* l = nullptr;
        if (!set->GetData()[e]->GetLabelLayer(6, &l)) continue;
        for (int s = 0; s < l->sets.GetSize(); ++s)
            for (int i = 0; i < l->sets[s]->objects.GetSize(); ++i)
                out.push_back(Utf8(LableTextString(static_cast<CQVDBGeoMArcLable*>(l->sets[s]->objects[i])->text)));
    }
    return out;
}

TEST_F(VMapPackages, AViewLoadsFromThePackagesAndLabelsFollow) {
    const tagQuadrangle q = View(17);
    CQVDBIDArray ids;
    ASSERT_EQ(query_.QueryIDs(17, &q, ids, 1), 1);
    ASSERT_GT(ids.GetSize(), 1);
    const CVRect& first = ids[0].bound;  // the unit holding the point
    EXPECT_TRUE(first.left <= x_ && x_ < first.right && first.bottom <= y_ && y_ < first.top);
    CQVMDDataset& data = query_.GetDataset();
    EXPECT_EQ(data.IsUnitReady(&ids[0], 1), 1);  // in the package, not yet in memory
    EXPECT_EQ(data.FindCachedEntity(ids[0]), nullptr);

    // labels come only from units in memory
    CQVDBEntiySet* set = nullptr;
    ASSERT_EQ(query_.GetLabelEntitySet(ids.GetData(), ids.GetSize(), &set), 1);
    EXPECT_EQ(set->GetData().GetSize(), 0);

    int loaded = 0;
    for (int i = 0; i < ids.GetSize(); ++i) loaded += query_.GetEntitySet(&ids[i], 1, &set);
    EXPECT_EQ(loaded, ids.GetSize());
    CQVDBEntiy* cached = data.FindCachedEntity(ids[0]);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->GetID() == CQVMDDataset::CacheKey(ids[0]), 1);
    ASSERT_EQ(query_.GetLabelEntitySet(ids.GetData(), ids.GetSize(), &set), 1);
    const std::vector<std::string> names = Joined(set);
    EXPECT_NE(std::find(names.begin(), names.end(), "新华路"), names.end());

    // at level 10 the units come from the overview package
    const tagQuadrangle q10 = View(10);
    CQVDBIDArray ids10;
    ASSERT_EQ(query_.QueryIDs(10, &q10, ids10, 0), 1);
    EXPECT_EQ(ids10[0].levelClass, 4);
    ASSERT_EQ(query_.GetEntitySet(&ids10[0], 1, &set), 1);
    EXPECT_GT(set->GetData()[0]->GetGeoLayerCount(), 0);

    // substitutes count units the packages hold as ready
    const tagQuadrangle q16 = View(16);
    CQVDBIDArray ids16, parents;
    ASSERT_EQ(query_.QueryIDs(16, &q16, ids16, 0), 1);
    EXPECT_EQ(query_.GetCachedParentIDs(16, &q16, ids16, parents), 1);
    EXPECT_EQ(parents[0].levelClass, 1);
}

TEST_F(VMapPackages, SixteenUnitsStayInMemoryAndAHitProtects) {
    const CVString root(dir_.path().c_str());
    ASSERT_EQ(query_.Init(root, root, root, root, root, &catalogue_, &buffer_, 16, 16, 2, 2000, 20971520), 1);
    // 5 x 4 units or more north of the point, inside the city
    const int x = static_cast<int>(x_), y = static_cast<int>(y_) + 2000;
    const tagQuadrangle q = Quad(CVRect(x - 2500, y + 2000, x + 2500, y - 2000));
    CQVDBIDArray ids;
    ASSERT_EQ(query_.QueryIDs(17, &q, ids, 0), 1);
    ASSERT_GE(ids.GetSize(), 17);
    CQVMDDataset& data = query_.GetDataset();
    CQVDBEntiy* first = data.GetEntity(ids[0], 1);
    ASSERT_NE(first, nullptr);
    for (int i = 1; i < 16; ++i) ASSERT_NE(data.GetEntity(ids[i], 1), nullptr) << i;
    EXPECT_EQ(data.GetEntity(ids[0], 1), first);  // a hit: now the newest
    ASSERT_NE(data.GetEntity(ids[16], 1), nullptr);
    EXPECT_EQ(data.baseCache.GetSize(), 16);
    EXPECT_EQ(data.FindCachedEntity(ids[0]), first);
    EXPECT_EQ(data.FindCachedEntity(ids[1]), nullptr);  // the least recently used went
    // kinds without a store or cache
    EXPECT_EQ(data.GetEntity(ids[0], 7), nullptr);
    EXPECT_EQ(data.IsUnitReady(&ids[0], 7), 0);
    EXPECT_EQ(data.GetBaseEntity(nullptr), nullptr);
}

}  // namespace
