#include "framework/mapdata/vmap/QVMDDataVMP.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/MapPackageWriter.h"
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
std::vector<unsigned char> Package(int low, int high, int style) {
    UnitObject line;
    line.kind = 4;
    line.points = {{0, 0, 0}, {5, 5, 0}};
    UnitRecordModel m;
    m.layers.push_back({4, {{style, {line}}}});
    EncodedUnit e;
    EXPECT_TRUE(EncodeUnitRecord(m, 1000, &e, nullptr));
    MapPackageHeader h;
    h.gridMaxX = h.gridMaxY = 4096;
    h.lowLevel = static_cast<uint16_t>(low);
    h.highLevel = static_cast<uint16_t>(high);
    h.entries = {{0, 18, static_cast<uint16_t>(high - low + 1)}};
    MapPackageLayer layer;
    layer.units[{0, 0, 0, 0}] = e.bytes;
    std::vector<unsigned char> out;
    std::string error;
    EXPECT_TRUE(WriteMapPackage(h, {layer}, {}, &out, &error)) << error;
    return out;
}

void AddRecord(CQVDCCatalog& c, int id, const char* name) {
    CQVDCUserdatRecord r;
    r.local.id = id;
    r.local.packageName = CVString(name);
    r.format = 1000;
    r.rect = CVRect(-10, 5000, 5000, -10);
    c.userdat.records.Add(r);
}

int StyleOf(CQVDBEntiy* e) {
    if (!e || e->GetGeoLayerCount() == 0 || e->GetGeoLayers()[0]->sets.GetSize() == 0) return -1;
    return e->GetGeoLayers()[0]->sets[0]->GetStyle();
}

TEST(QVMDDataVMP, LevelTenReadsTheOverviewAndElevenTheCities) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileBytes(dir.file("overview.dat"), Package(3, 10, 101));
    tamor_test::WriteFileBytes(dir.file("bj.dat"), Package(11, 20, 202));
    CQVDCCatalog catalogue;
    AddRecord(catalogue, 1, "overview");
    AddRecord(catalogue, 131, "bj");
    CQVDBBuffer buffer;
    CQVMDDataVMP vmp;
    EXPECT_EQ(vmp.Init(CVString(""), CVString(""), &catalogue, &buffer, 16), 0);
    EXPECT_EQ(vmp.Init(CVString(dir.path().c_str()), CVString(""), nullptr, &buffer, 16), 0);
    ASSERT_EQ(vmp.Init(CVString(dir.path().c_str()), CVString(""), &catalogue, &buffer, 16), 1);
    const CVRect at(100, 200, 101, 199);
    for (int round = 0; round < 2; ++round) {  // the second round finds the open package
        CQVDBEntiy* ten = vmp.GetUnit(10, &at, 1);
        EXPECT_EQ(StyleOf(ten), 101);
        delete ten;
        CQVDBEntiy* eleven = vmp.GetUnit(11, &at, 1);
        EXPECT_EQ(StyleOf(eleven), 202);
        delete eleven;
        EXPECT_EQ(vmp.HasUnit(10, &at, nullptr, 1), 1);
        EXPECT_EQ(vmp.HasUnit(20, &at, nullptr, 1), 1);
    }
    // no background or label packages are installed, and kind 7 is none
    EXPECT_EQ(vmp.GetUnit(12, &at, 16), nullptr);
    EXPECT_EQ(vmp.HasUnit(12, &at, nullptr, 256), 0);
    EXPECT_EQ(vmp.GetUnit(12, &at, 7), nullptr);
    const CVRect outside(6000, 6100, 6001, 6000);
    EXPECT_EQ(vmp.GetUnit(12, &outside, 1), nullptr);
}

}  // namespace
