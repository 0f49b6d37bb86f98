/*
 * Builds small offline map packages in a temporary folder, registers them in a catalogue and
 * checks what CQVMDDataVMP reads from them and writes to them. The packages differ only in levels,
 * format and one style number, so the style that comes back tells which file, or which rewritten
 * record, answered. The first test covers the choice of package by level and the refused calls.
 * The second patches one unit step by step; each step builds on the bytes the step before left in
 * the file, so their order matters.
 */
#include "framework/mapdata/vmap/QVMDDataVMP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/MapPackageWriter.h"
#include "tools/datagen/MapUnitReply.h"
#include "tools/datagen/MapUnitWriter.h"

namespace {

using _tamor_framework::CQVDBBuffer;
using _tamor_framework::CQVDBEntiy;
using _tamor_framework::CQVDCCatalog;
using _tamor_framework::CQVDCUserdatRecord;
using _tamor_framework::CQVMDDataVMP;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using namespace tamor_datagen;

// One unit over the whole 4096-square extent per entry; the record's set
// style tells the packages apart.
std::vector<unsigned char> VmpBody(int style, std::size_t lines = 1) {
    UnitObject line;
    line.kind = 4;
    line.points = {{0, 0, 0}, {5, 5, 0}};
    UnitRecordModel m;
    // The style sits in the layer's single set, where VmpStyleOf looks for it. More lines only
    // make the record longer, which is how the update test gets one that is too large for the old
    // place.
    m.layers.push_back({4, {{style, std::vector<UnitObject>(lines, line)}}});
    EncodedUnit e;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in
    // functions that return void.
    EXPECT_TRUE(EncodeUnitRecord(m, 1000, &e, nullptr));
    return e.bytes;
}

// The format argument goes into the package header; the unit body is encoded with 1000 whatever is
// passed.
std::vector<unsigned char> VmpPackage(int low, int high, int style, int format = 1000) {
    UnitObject line;
    line.kind = 4;
    line.points = {{0, 0, 0}, {5, 5, 0}};
    UnitRecordModel m;
    m.layers.push_back({4, {{style, {line}}}});
    EncodedUnit e;
    EXPECT_TRUE(EncodeUnitRecord(m, 1000, &e, nullptr));
    MapPackageHeader h;
    h.gridMaxX = h.gridMaxY = 4096;
    h.format = format;
    h.lowLevel = static_cast<uint16_t>(low);
    h.highLevel = static_cast<uint16_t>(high);
    // The last number counts the levels with both ends included: 3 to 10 gives 8, 11 to 20 gives
    // 10.
    h.entries = {{0, 18, static_cast<uint16_t>(high - low + 1)}};
    MapPackageLayer layer;
    layer.units[{0, 0, 0, 0}] = e.bytes;
    std::vector<unsigned char> out;
    std::string error;
    MapPackageBodyOptions o;
    o.deflate = false;
    o.unitDataVersion = 3;
    EXPECT_TRUE(WriteMapPackage(h, {layer}, o, &out, &error)) << error;
    return out;
}

void AddRecord(CQVDCCatalog& c, int id, const char* name) {
    CQVDCUserdatRecord r;
    r.local.id = id;
    r.local.packageName = CVString(name);
    r.format = 1000;
    // The order is left, top, right, bottom: -10 to 5000 on both axes, which contains the whole 0
    // to 4096 grid of VmpPackage.
    r.rect = CVRect(-10, 5000, 5000, -10);
    c.userdat.records.Add(r);
}

// Answers -1 for null, for an entity without layers and for a first layer without sets, so that a
// failed read shows up as a wrong style and not as a crash.
int VmpStyleOf(CQVDBEntiy* e) {
    if (!e || e->GetGeoLayerCount() == 0 || e->GetGeoLayers()[0]->sets.GetSize() == 0) return -1;
    return e->GetGeoLayers()[0]->sets[0]->GetStyle();
}

TEST(QVMDDataVMP, LevelTenReadsTheOverviewAndElevenTheCities) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileBytes(dir.file("overview.dat"), VmpPackage(3, 10, 101));
    tamor_test::WriteFileBytes(dir.file("bj.dat"), VmpPackage(11, 20, 202));
    CQVDCCatalog catalogue;
    AddRecord(catalogue, 1, "overview");
    AddRecord(catalogue, 131, "bj");
    CQVDBBuffer buffer;
    CQVMDDataVMP vmp;
    // An empty folder and a missing catalogue are refused with 0. The same object is then
    // initialised properly, which shows that a refused Init does not spoil it.
    EXPECT_EQ(vmp.Init(CVString(""), CVString(""), &catalogue, &buffer, 16), 0);
    EXPECT_EQ(vmp.Init(CVString(dir.path().c_str()), CVString(""), nullptr, &buffer, 16), 0);
    ASSERT_EQ(vmp.Init(CVString(dir.path().c_str()), CVString(""), &catalogue, &buffer, 16), 1);
    // One unit wide and high. CQVMDFrame answers only for a rect that falls into a single grid
    // unit, with right greater than left and top greater than bottom.
    const CVRect at(100, 200, 101, 199);
    for (int round = 0; round < 2; ++round) {  // the second round finds the open package
        CQVDBEntiy* ten = vmp.GetUnit(10, &at, 1);
        EXPECT_EQ(VmpStyleOf(ten), 101);
        // GetUnit hands the entity over to its caller, hence the delete after the check.
        delete ten;
        CQVDBEntiy* eleven = vmp.GetUnit(11, &at, 1);
        EXPECT_EQ(VmpStyleOf(eleven), 202);
        delete eleven;
        EXPECT_EQ(vmp.HasUnit(10, &at, nullptr, 1), 1);
        EXPECT_EQ(vmp.HasUnit(20, &at, nullptr, 1), 1);
    }
    // no background or label packages are installed, and kind 7 is none
    EXPECT_EQ(vmp.GetUnit(12, &at, 16), nullptr);
    EXPECT_EQ(vmp.HasUnit(12, &at, nullptr, 256), 0);
    EXPECT_EQ(vmp.GetUnit(12, &at, 7), nullptr);
    // Starts at 6000, past both the grid's 4096 and the records' 5000.
    const CVRect outside(6000, 6100, 6001, 6000);
    EXPECT_EQ(vmp.GetUnit(12, &outside, 1), nullptr);
}

// Where the package's only format-2000 unit record starts: int32 0, then
// int32 2000.
std::size_t RecordStart(const std::vector<unsigned char>& file) {
    // Integers lie low byte first, so 0xd0 0x07 is 0x07d0, which is 2000. The search starts at
    // 256, so the 0 returned for no match cannot be taken for a position.
    const unsigned char head[8] = {0, 0, 0, 0, 0xd0, 0x07, 0, 0};
    for (std::size_t at = 256; at + 8 <= file.size(); ++at)
        if (std::equal(head, head + 8, file.begin() + static_cast<long>(at))) return at;
    return 0;
}

TEST(QVMDDataVMP, OnlineUpdatesOfBackgroundPackages) {
    tamor_test::TempDir dir;
    const std::string newer = dir.file("bj.b"), older = dir.file("old.b");
    tamor_test::WriteFileBytes(newer, VmpPackage(11, 20, 202, 2000));
    tamor_test::WriteFileBytes(older, VmpPackage(11, 20, 303, 1000));
    CQVDCCatalog catalogue;
    for (const char* name : {"bj", "old"}) {
        CQVDCUserdatRecord r;
        r.local.id = name[0] == 'b' ? 131 : 132;
        r.local.packageName = CVString(name);
        r.format = 2000;
        r.local.bakState = 4;
        r.server.bakVersion = 9;
        r.rect = name[0] == 'b' ? CVRect(-10, 5000, 5000, -10) : CVRect(-10, 5000, 5000, -10);
        catalogue.userdat.records.Add(r);
    }
    CQVDBBuffer buffer;
    CQVMDDataVMP vmp;
    ASSERT_EQ(vmp.Init(CVString(dir.path().c_str()), CVString(""), &catalogue, &buffer, 16), 1);
    _tamor_framework::CQVDBID id;
    // An update finds its unit by request level and bound, so the unit indices of the id can stay
    // unset.
    id.requestLevel = 12;
    id.bound = CVRect(100, 200, 101, 199);
    const CVRect at = id.bound;

    // kind 1 is refused without touching a file; so is kind 7
    const std::vector<unsigned char> before = tamor_test::ReadFileBytes(newer);
    EXPECT_EQ(vmp.UpdateUnit(&id, nullptr, -2, 1), 0);
    EXPECT_EQ(vmp.UpdateUnit(&id, nullptr, -2, 7), 0);
    EXPECT_EQ(tamor_test::ReadFileBytes(newer), before);

    // -2 on the format-2000 record of bj: only its 48 header bytes change,
    // the version at 16 becomes the server's
    ASSERT_EQ(vmp.UpdateUnit(&id, nullptr, -2, 16), 1);
    const std::vector<unsigned char> after = tamor_test::ReadFileBytes(newer);
    const std::size_t rec = RecordStart(before);
    ASSERT_GT(rec, 0u);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        if (i < rec + 16 || i >= rec + 48) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    // The version is stored low byte first, so 9 shows in the first of its four bytes.
    EXPECT_EQ(after[rec + 16], 9);

    // a larger record is appended and the entry re-pointed
    const std::vector<unsigned char> large = tamor_datagen::MapServiceUnitRecord(VmpBody(404, 40), 2000, 1, false);
    ASSERT_EQ(vmp.UpdateUnit(&id, large.data(), static_cast<int>(large.size()), 16), 1);
    const std::vector<unsigned char> grown = tamor_test::ReadFileBytes(newer);
    // Re-pointing overwrites the four bytes of the index entry in place, so the file grows by
    // exactly the appended record.
    EXPECT_EQ(grown.size(), after.size() + large.size());
    std::unique_ptr<CQVDBEntiy> e(vmp.GetUnit(12, &at, 16));
    EXPECT_EQ(VmpStyleOf(e.get()), 404);
    EXPECT_EQ(grown[after.size() + 16], 9) << "stamped with the server version";

    // -1 empties the entry: the unit reads as an empty unit
    ASSERT_EQ(vmp.UpdateUnit(&id, nullptr, -1, 16), 1);
    e.reset(vmp.GetUnit(12, &at, 16));
    ASSERT_TRUE(e);
    // An entry of 0 reads as an entity with the empty mark, not as null.
    EXPECT_EQ(e->GetEmptyMark(), 1);

    // the format-1000 record of old refuses -2
    CQVDCUserdatRecord* bj = catalogue.userdat.FindByPackageName(CVString("bj"));
    ASSERT_TRUE(bj);
    // Both records cover the same rect. With bj taken from state 4 to 0, old is the one left in
    // state 4.
    bj->local.bakState = 0;
    vmp.Reset();
    ASSERT_EQ(vmp.Init(CVString(dir.path().c_str()), CVString(""), &catalogue, &buffer, 16), 1);
    const std::vector<unsigned char> old = tamor_test::ReadFileBytes(older);
    EXPECT_EQ(vmp.UpdateUnit(&id, nullptr, -2, 16), 0);
    EXPECT_EQ(tamor_test::ReadFileBytes(older), old);
}

}  // namespace
