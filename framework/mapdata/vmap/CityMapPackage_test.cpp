// The generator's city and overview packages read back by the package
// reader: every level's unit under a point is the vector map's unit of
// that level, with the content the generator cut for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/mapdata/vmap/QVMDFrame.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CityMapPackage.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using _tamor_framework::CQVDBBuffer;
using _tamor_framework::CQVDBEntiy;
using _tamor_framework::CQVMDFrame;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using namespace tamor_datagen;

// The region is generated on the first call and the one source is shared by both tests. The model
// ends with the lambda, so whatever the tests compare against has to live in the MapUnitSource.
const MapUnitSource& Tiny() {
    static const auto source = [] {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        RegionModel model;
        GenerateRegion("tiny", 7, &model);
        return std::make_unique<MapUnitSource>(model);
    }();
    return *source;
}

// Builds each package in memory, writes it to a folder, reads it back by name and compares it with
// the source it was cut from.
TEST(CityMapPackage, EveryLevelReadsTheVectorMapsUnit) {
    const MapUnitSource& src = Tiny();
    tamor_test::TempDir dir;
    CQVDBBuffer buffer;
    const int64_t x = (src.left + src.right) / 2, y = (src.bottom + src.top) / 2;
    for (bool overview : {false, true}) {
        SCOPED_TRACE(overview);
        CityMapPackageSpec spec;
        spec.cityId = overview ? 1 : 131;
        spec.overview = overview;
        spec.left = src.left, spec.bottom = src.bottom, spec.right = src.right, spec.top = src.top;
        std::vector<unsigned char> bytes;
        std::string error;
        ASSERT_TRUE(BuildCityMapPackage(src, spec, &bytes, &error)) << error;
        tamor_test::WriteFileBytes(dir.file(overview ? "o.dat" : "c.dat"), bytes);
        CQVMDFrame frame(1);
        ASSERT_EQ(frame.Init(CVString(dir.path().c_str()), 64, &buffer, nullptr), 1);
        const CVString name(overview ? "o" : "c");
        for (int row : CityMapPackageRows(overview)) {
            const MapLevelRow& r = MapLevelRowAt(row);
            // The cell is worked out from the row alone, so both ends of the row's level range
            // have to lead the reader to the same unit.
            for (int level : {r.low, r.high}) {
                SCOPED_TRACE(level);
                MapUnitCell cell;
                ASSERT_TRUE(MapUnitCellAt(row, x, y, &cell));
                const CVRect bound(static_cast<int>(cell.left), static_cast<int>(cell.top),
                                   static_cast<int>(cell.right), static_cast<int>(cell.bottom));
                std::unique_ptr<CQVDBEntiy> e(frame.ReadUnit(name, overview, level, &bound));
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->GetID().bound, bound);
                EXPECT_EQ(e->GetGeoLayerCount(),
                          static_cast<int>(src.Content(cell, MapUnitContentKind::Base, 1000).layers.size()));
                // A unit without content still comes back as an object, carrying the empty mark;
                // HasUnitData is expected to answer 0 for it.
                EXPECT_EQ(frame.HasUnitData(name, overview, level, &bound), e->GetEmptyMark() ? 0 : 1);
            }
        }
        // a point off the city is absent
        const CVRect off(static_cast<int>(src.right + 5000000), static_cast<int>(y + 1),
                         static_cast<int>(src.right + 5000001), static_cast<int>(y));
        // The second test queries levels 10 and 17 with success, so the null has to come from the
        // position, 5000000 units right of the region's edge.
        EXPECT_EQ(frame.ReadUnit(name, overview, overview ? 10 : 17, &off), nullptr);
    }
}

// A generated package cut short or with bytes flipped anywhere opens and
// reads with failures only: a unit read from a cut package is the whole unit
// or none, and nothing reads past the file or crashes.
TEST(CityMapPackage, CutAndFlippedPackagesFailCleanly) {
    const MapUnitSource& src = Tiny();
    tamor_test::TempDir dir;
    CQVDBBuffer buffer;
    const int x = static_cast<int>((src.left + src.right) / 2), y = static_cast<int>((src.bottom + src.top) / 2);
    // The top is the larger y: around x 10000, y 20000 this spans 7000 to 13000 across and 23000
    // down to 17000.
    const CVRect around(x - 3000, y + 3000, x + 3000, y - 3000);
    for (bool overview : {false, true}) {
        SCOPED_TRACE(overview);
        CityMapPackageSpec spec;
        spec.cityId = overview ? 1 : 131;
        spec.overview = overview;
        spec.left = src.left, spec.bottom = src.bottom, spec.right = src.right, spec.top = src.top;
        std::vector<unsigned char> whole;
        std::string error;
        ASSERT_TRUE(BuildCityMapPackage(src, spec, &whole, &error)) << error;
        const std::string path = dir.file("p.dat");
        const CVString name("p");
        const std::vector<int> levels = overview ? std::vector<int>{5, 8, 10} : std::vector<int>{12, 15, 17};

        // level, unit bound, layers of the intact unit (-1: none)
        struct Unit {
            int level;
            CVRect bound;
            int layers;
        };
        std::vector<Unit> units;
        {
            // This block ends its reader before probe rewrites p.dat. What it reads from the
            // intact package is the yardstick for the cut ones.
            tamor_test::WriteFileBytes(path, whole);
            CQVMDFrame frame(1);
            ASSERT_EQ(frame.Init(CVString(dir.path().c_str()), 16, &buffer, nullptr), 1);
            // QueryUnitIDs is given no package name, so the package has to be opened first.
            ASSERT_EQ(frame.Open(name, overview), 1);
            for (int level : levels) {
                _tamor_vi::CVArray<_tamor_framework::CQVDBID, const _tamor_framework::CQVDBID&> ids;
                ASSERT_EQ(frame.QueryUnitIDs(level, &around, ids), 1) << level;
                for (int i = 0; i < ids.GetSize(); ++i) {
                    std::unique_ptr<CQVDBEntiy> e(frame.ReadUnit(name, overview, level, &ids[i].bound));
                    units.push_back({level, ids[i].bound, e ? e->GetGeoLayerCount() : -1});
                }
            }
        }
        // With no units, probe would loop over nothing and the test would pass without checking a
        // read.
        ASSERT_FALSE(units.empty());
        // Each variant gets a new reader, so nothing the previous reader held can stand in for the
        // changed bytes. A null unit is accepted.
        auto probe = [&](const std::vector<unsigned char>& bytes, bool cut) {
            tamor_test::WriteFileBytes(path, bytes);
            CQVMDFrame frame(1);
            ASSERT_EQ(frame.Init(CVString(dir.path().c_str()), 16, &buffer, nullptr), 1);
            for (const Unit& u : units) {
                std::unique_ptr<CQVDBEntiy> e(frame.ReadUnit(name, overview, u.level, &u.bound));
                frame.HasUnitData(name, overview, u.level, &u.bound);
                if (cut && e) {
                    EXPECT_EQ(e->GetGeoLayerCount(), u.layers) << bytes.size();
                }
            }
        };
        // The step grows with the length: 0 to 8 are each tried, then 10, 12, 14, 16, 19. The
        // front of the file is covered densely while the number of rewrites stays small.
        for (std::size_t n = 0; n < whole.size(); n += 1 + n / 8) probe({whole.begin(), whole.begin() + n}, true);
        for (std::size_t at = 0; at < whole.size(); at += 1 + at / 16) {
            std::vector<unsigned char> b = whole;
            // Inverting all eight bits guarantees a changed byte, 0x0F becoming 0xF0. The layer
            // count is not compared, as the flip may alter it.
            b[at] ^= 0xFF;
            probe(b, false);
        }
    }
}

}  // namespace
