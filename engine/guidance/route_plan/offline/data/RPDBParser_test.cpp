// Route data readers on generated data: paths, mesh grid and pair masks,
// units and their cross references, node maps, inflate, byte orders, and
// damaged files.
#include "engine/guidance/route_plan/offline/data/RPDBParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "engine/guidance/route_plan/offline/data/RPMeshDBParser.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/route_plan/offline/data/RPUnitCheck.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"

using namespace navi;
using tamor_test::TempDir;

namespace {

// Ends the text with a zero, as Open expects. A temporary result lives until the end of the full
// expression, so U16(x).data() may be passed straight into a call.
std::vector<unsigned short> U16(const std::string& s) {
    std::vector<unsigned short> u = RPUtf8ToUtf16(s);
    u.push_back(0);
    return u;
}

// A generated tiny region below a temporary folder.
struct Generated {
    TempDir dir;
    tamor_datagen::RegionModel model;
    tamor_datagen::RouteDataReport report;
    // The seed is fixed by default, so two instances that differ only in their options hold the
    // same region. EXPECT is used because ASSERT cannot return from a constructor.
    explicit Generated(const tamor_datagen::RouteDataOptions& opt = {}, uint64_t seed = 7) {
        EXPECT_TRUE(tamor_datagen::GenerateRegion("tiny", seed, &model));
        std::string err;
        EXPECT_TRUE(tamor_datagen::WriteRouteData(model, dir.path(), opt, &report, &err)) << err;
    }
    // The file name occurs twice, as folder and as file, the same form RPBuildFilePath gives.
    std::string DistrictPath(int d) const {
        std::string n = tamor_datagen::RouteDataFileName(d);
        return dir.path() + "/" + n + "/" + n + ".rp";
    }
};

// Everything one district file holds, decoded.
struct District {
    int flag = 0;
    _RPDB_HeaderBlock_t header{};
    CRPCalcTable calc[3];
    CRPRegionTable region[3];
    std::vector<CRPCalcUnit> calcUnits[3];
    std::vector<CRPRegionUnit> regionUnits[3];
    CRPNameBlock names;
    CRPAreaTable areas;
};

// Reads the whole district file; every code any read returned is collected.
std::vector<int> LoadDistrict(const std::string& path, District* out) {
    std::vector<int> codes;
    CRPDBParser p;
    std::vector<unsigned short> u = U16(path);
    int rc = p.Open(u.data());
    codes.push_back(rc);
    // Nothing after this can be read without the open file and its header, so failures up to there
    // end the load. Later ones are only recorded, and a refused table skips to the next level.
    if (rc != RPDB_OK) return codes;
    out->flag = p.LittleEndianFlag();
    uint32_t hs = 0;
    codes.push_back(rc = p.GetHeaderSize(&hs));
    if (rc != RPDB_OK) return codes;
    codes.push_back(rc = p.ReadHeader(hs, &out->header));
    if (rc != RPDB_OK) return codes;
    uint32_t ns = 0, as = 0;
    codes.push_back(rc = p.GetNameBlockSize(&ns));
    // The size comes from the parser's own read of the block, the offset from the decoded header,
    // so both ways to the block are used.
    if (rc == RPDB_OK) codes.push_back(p.ReadNameBlock(out->header.header.nameBlockOffset, ns, &out->names));
    codes.push_back(rc = p.GetAreaTableSize(&as));
    if (rc == RPDB_OK) codes.push_back(p.ReadAreaTable(out->header.header.areaTableOffset, as, &out->areas));
    for (uint32_t l = 0; l < out->header.header.levelCount; ++l) {
        const _RPDB_LevelRecord_t& lv = out->header.levels[l];
        codes.push_back(rc = p.ReadCalcTable(lv.calcSectionOffset, lv.calcTableSize, &out->calc[l]));
        if (rc != RPDB_OK) continue;
        codes.push_back(rc = p.ReadRegionTable(lv.regionSectionOffset, lv.regionTableSize, &out->region[l]));
        if (rc != RPDB_OK) continue;
        // In a damaged file the two tables may disagree on the number of regions; the smaller
        // count keeps the index inside both.
        uint32_t r = std::min(out->calc[l].regionCount, out->region[l].regionCount);
        out->calcUnits[l].resize(r);
        out->regionUnits[l].resize(r);
        for (uint32_t i = 0; i < r; ++i) {
            // A refused unit does not stop the loop, so the units after it are still tried.
            codes.push_back(p.LoadCalcUnit(out->header, l, out->calc[l], i, &out->calcUnits[l][i]));
            codes.push_back(p.LoadRegionUnit(out->header, l, out->region[l], i, &out->regionUnits[l][i]));
        }
        // The node map: its first entries, the highest number a node of the
        // level carries, and one far beyond.
        uint32_t v = 0, highest = 1;
        // highest starts at 1 because ReadNodeMapEntry refuses number 0, which would spoil the
        // codes of a level without nodes.
        for (const CRPCalcUnit& cu : out->calcUnits[l])
            for (uint32_t i = 0; i < cu.NodeCount(); ++i) highest = std::max(highest, RPUnpackNodeId(cu.Node(i)->id).number);
        uint32_t mapAt = lv.regionSectionOffset + out->region[l].nodeMapOffset;
        // A number beyond the map still gives RPDB_OK, so 100000 does not disturb tests that want
        // every code to be RPDB_OK.
        for (uint32_t n : {1u, 2u, highest, 100000u}) codes.push_back(p.ReadNodeMapEntry(mapAt, n, &v));
    }
    return codes;
}

// Every field of a unit, in order, for comparing two decodings.
std::vector<uint64_t> Fingerprint(const CRPCalcUnit& u) {
    // The counts lead, so units with different numbers of records differ from the first values on.
    std::vector<uint64_t> f{u.NodeCount(), u.LinkCount(), u.TurnCount(), u.IdBase()};
    for (uint32_t i = 0; i < u.NodeCount(); ++i) {
        const auto& n = *u.Node(i);
        // Coordinates are signed and pass through uint32_t, because braces allow no narrowing from
        // a signed value; -1 becomes 0xFFFFFFFF.
        f.insert(f.end(), {n.id[0], n.id[1], uint64_t(uint32_t(n.x)), uint64_t(uint32_t(n.y)), n.firstTurn,
                           n.firstTransition, n.counts, n.firstIn, n.firstOut});
        uint32_t v = 0;
        // Each list is walked until its accessor returns false, so a list that ends too early or
        // too late changes the fingerprint.
        for (uint32_t k = 0; u.TurnEntry(n, k, &v); ++k) f.push_back(v);
        for (uint32_t k = 0; u.InLink(n, k, &v); ++k) f.push_back(v);
        for (uint32_t k = 0; u.OutLink(n, k, &v); ++k) f.push_back(v);
    }
    for (uint32_t i = 0; i < u.LinkCount(); ++i) {
        const auto& l = *u.Link(i);
        f.insert(f.end(), {l.startNode[0], l.startNode[1], l.endNode[0], l.endNode[1], l.linkId[0], l.linkId[1],
                           l.linkId[2], l.attr, l.history[0], l.history[1]});
    }
    return f;
}

std::vector<uint64_t> Fingerprint(const CRPRegionUnit& u) {
    std::vector<uint64_t> f{u.RegionLinkCount(), u.TransitionCount(), u.ShapeCount(), u.GuideIndexCount()};
    std::vector<std::pair<int32_t, int32_t>> pts;
    for (uint32_t i = 0; i < u.RegionLinkCount(); ++i) {
        const auto& r = *u.RegionLink(i);
        f.insert(f.end(), {r.calcLinkIndex, r.nameIndex, r.word4, r.word8, r.word12, r.word16, r.guide, r.shapeIndex});
        // Points are fetched through each link's shapeIndex, so a link that leads to the wrong
        // shape shows up even when the shapes themselves are right.
        u.ShapePoints(r.shapeIndex, &pts);
        for (auto& p : pts) f.insert(f.end(), {uint64_t(uint32_t(p.first)), uint64_t(uint32_t(p.second))});
    }
    for (uint32_t i = 0; i < u.TransitionCount(); ++i) {
        const auto& t = *u.Transition(i);
        f.insert(f.end(), {t.arrivingLink, t.leavingLink, t.count, t.firstEntry});
    }
    uint32_t e = 0;
    for (uint32_t i = 0; u.GuideIndexEntry(i, &e); ++i) f.push_back(e);
    // Of these kinds only the counts are compared; fields are compared for kinds 1 and 2 alone,
    // and for kind 2 just the position.
    for (int k : {0, 1, 2, 3, 5, 6}) f.push_back(u.GuideRecordCount(k));
    for (uint32_t i = 0; i < u.GuideRecordCount(1); ++i)
        f.insert(f.end(), {u.Guide1(i)->lanes, u.Guide1(i)->position, u.Guide1(i)->fromNodeKey, u.Guide1(i)->toNodeKey});
    for (uint32_t i = 0; i < u.GuideRecordCount(2); ++i) f.push_back(u.Guide2(i)->position);
    return f;
}

}  // namespace

// Checks the joining of root and name into root/name/name.rp, then the length limit from both
// sides, then a name without a terminator.
TEST(RPPathTest, SeparatorsAndLength) {
    struct Case {
        std::string root, name, want;
        int code;
    };
    // root | name | want | code
    const Case cases[] = {
        {"/data", "bj", "/data/bj/bj.rp", RPDB_OK},
        {"/data/", "bj", "/data/bj/bj.rp", RPDB_OK},
        {"C:\\maps\\", "bj", "C:/maps/bj/bj.rp", RPDB_OK},  // no extra separator after "\"
        {"a\\b", "tj", "a/b/tj/tj.rp", RPDB_OK},
        {"/data", "", "", RPDB_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        std::vector<unsigned short> root = U16(c.root);
        unsigned short name[kRPFileNameUnits] = {};
        // The array starts zeroed, so a shorter name is terminated by the units left over.
        for (std::size_t i = 0; i < c.name.size(); ++i) name[i] = static_cast<unsigned short>(c.name[i]);
        unsigned short out[kRPMaxPathUnits];
        EXPECT_EQ(RPBuildFilePath(root.data(), name, out), c.code) << c.root;
        // The output is looked at only on success; what a refused call leaves in it is not part of
        // the check.
        if (c.code == RPDB_OK) {
            EXPECT_EQ(RPUtf16ToUtf8(out), c.want) << c.root;
        }
    }
    // 256 units with the terminating zero: a 250-unit root and a 4-unit name
    // make 250 + 1 + 4 + 1 + 4 + 3 = 263 units and are refused; a root of
    // 242 units gives exactly 255 and fits.
    unsigned short name[kRPFileNameUnits] = {'a', 'b', 'c', 'd'};
    unsigned short out[kRPMaxPathUnits];
    EXPECT_EQ(RPBuildFilePath(U16(std::string(250, 'r')).data(), name, out), RPDB_BAD_ARGUMENT);
    // 243 + 1 + 4 + 1 + 4 + 3 = 256 units would leave no room for the zero, which makes this the
    // shortest root refused with a 4-unit name.
    EXPECT_EQ(RPBuildFilePath(U16(std::string(243, 'r')).data(), name, out), RPDB_BAD_ARGUMENT);
    ASSERT_EQ(RPBuildFilePath(U16(std::string(242, 'r')).data(), name, out), RPDB_OK);
    EXPECT_EQ(RPUtf16ToUtf8(out).size(), 255u);
    // A name that fills its 16 units has no terminator of its own.
    unsigned short full[kRPFileNameUnits];
    std::fill(full, full + kRPFileNameUnits, 'n');
    // The builder has to stop after 16 units on its own; the expected path holds exactly 16
    // letters in both places.
    ASSERT_EQ(RPBuildFilePath(U16("/r").data(), full, out), RPDB_OK);
    EXPECT_EQ(RPUtf16ToUtf8(out), "/r/" + std::string(16, 'n') + "/" + std::string(16, 'n') + ".rp");
}

TEST(RPMeshTest, PairMaskBitsAndBorderCells) {
    // Bit j-1 below `from`, j-2 above it.
    const std::tuple<int, int, int> bits[] = {{5, 4, 3},  {5, 6, 4},    {5, 5, -1},   {5, 1, 0},
                                              {1, 2, 0},  {1, 33, 31},  {33, 32, 31}, {5, 34, -1},
                                              {5, 0, -1}, {34, 33, -1}, {0, 1, -1}};
    // A district has no bit for itself, so 33 districts fit in 32 bits. From 5, district 4 gets
    // bit 3 and district 6 gets bit 4, closing the gap at 5; from 1, district 33 gets bit 31. The
    // district itself and numbers outside 1 to 33 give -1.
    for (auto [from, j, bit] : bits) EXPECT_EQ(RPPairMaskBit(from, j), bit) << from << " " << j;

    int lo = 0, hi = 0;
    // A cell holds two district numbers, one per byte: 0x0A03 is 3 in the low byte and 10 in the
    // high one. The result is the number of districts found.
    EXPECT_EQ(CRPMeshIndex::SplitCell(0x0A03, &lo, &hi), 2);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 10);
    EXPECT_EQ(CRPMeshIndex::SplitCell(0x2203, &lo, &hi), -1);  // 34 > 33
    EXPECT_EQ(CRPMeshIndex::SplitCell(0x0300, &lo, &hi), 0);   // low byte 0: no coverage
    EXPECT_EQ(CRPMeshIndex::SplitCell(0, &lo, &hi), 0);
    // With a high byte of 0 the cell belongs to one district, given in lo.
    EXPECT_EQ(CRPMeshIndex::SplitCell(17, &lo, &hi), 1);
    EXPECT_EQ(lo, 17);
}

TEST(RPMeshTest, GeneratedGridCellsAndPairs) {
    Generated g;
    CRPMeshDBParser p;
    std::vector<unsigned short> path = U16(g.report.meshPath);
    ASSERT_EQ(p.Open(path.data()), RPDB_OK);
    uint32_t size = 0;
    ASSERT_EQ(p.GetSize(&size), RPDB_OK);
    EXPECT_EQ(size, g.report.meshBytes);
    std::vector<unsigned char> buf(size);
    // One byte less than the file's size counts as a failed read, while a size of 0 is a bad
    // argument.
    EXPECT_EQ(p.Read(size - 1, buf.data()), RPDB_FAILED);
    EXPECT_EQ(p.Read(0, buf.data()), RPDB_BAD_ARGUMENT);
    ASSERT_EQ(p.Read(size, buf.data()), RPDB_OK);
    CRPMeshIndex idx;
    ASSERT_EQ(idx.Parse(buf.data(), size), RPDB_OK);
    EXPECT_TRUE(idx.VersionMatches());

    // Each district's centre lies in a cell of that district; its west
    // border in a cell shared with the district before it.
    int previous = 0;
    for (const auto& d : g.model.districts) {
        uint16_t v = 0;
        ASSERT_EQ(idx.GetCell((d.left + d.right) / 2, (d.bottom + d.top) / 2, &v), RPDB_OK);
        // Inside a district the high byte is 0, so the whole cell value equals the district
        // number.
        EXPECT_EQ(v, d.number);
        ASSERT_EQ(idx.GetCell(d.left, (d.bottom + d.top) / 2, &v), RPDB_OK);
        int lo = 0, hi = 0;
        // The first district has no neighbour to the west, so its border is not checked. The loop
        // relies on the model listing the districts from west to east.
        if (previous) {
            EXPECT_EQ(CRPMeshIndex::SplitCell(v, &lo, &hi), 2);
            EXPECT_EQ(lo, previous);
            EXPECT_EQ(hi, d.number);
        }
        previous = d.number;
    }
    // Outside the grid: 3 and 0; inside it but beyond every district: 0.
    uint16_t v = 1;
    const _RPDB_MeshHeader_t& h = idx.Header();
    // v holds 1 before this call, so the 0 seen afterwards shows that a refused call clears it.
    EXPECT_EQ(idx.GetCell(h.gridLeft - 1, h.gridBottom, &v), RPDB_BAD_ARGUMENT);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(idx.GetCell(h.gridRight + 1, h.gridTop, &v), RPDB_BAD_ARGUMENT);
    // The right and top edges themselves fall one cell beyond the grid:
    // refused rather than read past it.
    EXPECT_EQ(idx.GetCell(h.gridRight, h.gridBottom, &v), RPDB_BAD_ARGUMENT);
    EXPECT_EQ(idx.GetCell(h.gridLeft, h.gridTop, &v), RPDB_BAD_ARGUMENT);
    // One unit inside both edges is still in the last cell, which pins the limit from the other
    // side.
    EXPECT_EQ(idx.GetCell(h.gridRight - 1, h.gridTop - 1, &v), RPDB_OK);
    // The south-west corner is inside the grid but in no district: the call succeeds and the cell
    // is 0.
    ASSERT_EQ(idx.GetCell(h.gridLeft, h.gridBottom, &v), RPDB_OK);
    EXPECT_EQ(v, 0);

    // Districts are laid out 1, 2, 3 from west to east.
    EXPECT_TRUE(idx.PairPasses(1, 3, 2));
    EXPECT_TRUE(idx.PairPasses(3, 1, 2));
    EXPECT_FALSE(idx.PairPasses(1, 2, 3));
    // A pair of one district with itself, or with a number outside 1 to 33, has an empty mask.
    EXPECT_EQ(idx.PairMask(1, 1), 0u);
    EXPECT_EQ(idx.PairMask(0, 1), 0u);
    EXPECT_EQ(idx.PairMask(34, 1), 0u);
    // No district 34 passes anything, whatever the table's row length.
    EXPECT_FALSE(idx.PairPasses(34, 1, 33));
}

// Each row damages one header field in an otherwise good file and says which step notices: GetSize
// looks at the valid mark, while grid and pair table damage is found only by Read.
TEST(RPMeshTest, RefusesDamagedHeaders) {
    Generated g;
    const std::vector<unsigned char> good = tamor_test::ReadFileBytes(g.report.meshPath);
    struct Patch {
        const char* what;
        std::size_t at;
        std::vector<unsigned char> bytes;
        int sizeCode, readCode;
    };
    // what | at | bytes | size code | read code
    const Patch patches[] = {
        {"valid mark 0", 4, {0, 0, 0, 0}, RPDB_FAILED, RPDB_FAILED},
        {"zero columns", 90, {0, 0}, RPDB_OK, RPDB_FAILED},
        {"zero rows", 88, {0, 0}, RPDB_OK, RPDB_FAILED},
        {"more columns than width", 90, {0xFF, 0xFF}, RPDB_OK, RPDB_FAILED},
        {"right below left", 80, {0, 0, 0, 0}, RPDB_OK, RPDB_FAILED},
        {"pair table beyond the file", 92, {0xF0, 0xFF, 0, 0}, RPDB_OK, RPDB_FAILED},
        {"huge pair row", 60, {0xFF, 0xFF, 0xFF, 0xFF}, RPDB_OK, RPDB_FAILED},
    };
    for (const Patch& pt : patches) {
        std::vector<unsigned char> b = good;
        // The bytes are overwritten in place, so the file keeps its length and only the patched
        // field can be the reason for a refusal.
        std::copy(pt.bytes.begin(), pt.bytes.end(), b.begin() + pt.at);
        tamor_test::WriteFileBytes(g.report.meshPath, b);
        CRPMeshDBParser p;
        std::vector<unsigned short> path = U16(g.report.meshPath);
        ASSERT_EQ(p.Open(path.data()), RPDB_OK) << pt.what;
        uint32_t size = 0;
        EXPECT_EQ(p.GetSize(&size), pt.sizeCode) << pt.what;
        // When GetSize refuses the file there is no size to read with, so the read code is not
        // checked.
        if (pt.sizeCode != RPDB_OK) continue;
        std::vector<unsigned char> buf(size);
        EXPECT_EQ(p.Read(size, buf.data()), pt.readCode) << pt.what;
    }
    // A different version parses; the database refuses it by the text.
    std::vector<unsigned char> b = good;
    // One changed character is enough for VersionMatches to say no, while Parse still accepts the
    // rest.
    b[12 + 4] = '1';
    CRPMeshIndex idx;
    ASSERT_EQ(idx.Parse(b.data(), static_cast<uint32_t>(b.size())), RPDB_OK);
    EXPECT_FALSE(idx.VersionMatches());

    CRPMeshDBParser p;
    EXPECT_EQ(p.Open(nullptr), RPDB_BAD_ARGUMENT);
    EXPECT_EQ(p.Open(U16("").data()), RPDB_BAD_ARGUMENT);
    EXPECT_EQ(p.Open(U16(g.dir.file("missing.rp")).data()), RPDB_NOT_OPEN);
    // 99 bytes are too few for the mesh header. The file exists, so the code is RPDB_FAILED and
    // not RPDB_NOT_OPEN.
    tamor_test::WriteFileBytes(g.dir.file("short.rp"), std::vector<unsigned char>(good.begin(), good.begin() + 99));
    EXPECT_EQ(p.Open(U16(g.dir.file("short.rp")).data()), RPDB_FAILED);
    uint32_t size = 0;
    // After the failed Open the parser has no file to ask, and GetSize reports that as a failure
    // too.
    EXPECT_EQ(p.GetSize(&size), RPDB_FAILED);
    EXPECT_EQ(p.GetSize(nullptr), RPDB_BAD_ARGUMENT);
}

// Loads every district first and keeps them all, because the second half follows links from one
// district's units into another's.
TEST(RPDBTest, GeneratedDistrictsReadWholeAndConsistent) {
    Generated g;
    std::map<int, District> ds;
    for (const auto& d : g.model.districts) {
        std::vector<int> codes = LoadDistrict(g.DistrictPath(d.number), &ds[d.number]);
        for (int c : codes) ASSERT_EQ(c, RPDB_OK) << "district " << d.number;
    }
    std::set<std::string> names;
    for (auto& [dn, D] : ds) {
        EXPECT_EQ(D.flag, 1);
        EXPECT_EQ(D.header.header.levelCount, 3u);
        EXPECT_EQ(D.names.Count(), g.model.names.size());
        // Name 0 is the text for a road without a name, so a name index of 0 can still be looked
        // up.
        EXPECT_EQ(D.names.NameUtf8(0), "无名路");
        for (uint32_t i = 0; i < D.names.Count(); ++i) names.insert(D.names.NameUtf8(i));
        ASSERT_GT(D.areas.Count(), 0u);
        uint32_t area = 0;
        ASSERT_TRUE(D.areas.Entry(0, &area));
        // An area entry packs two name indexes, one in the low and one in the high 16 bits;
        // 0x00050002 would stand for names 2 and 5.
        EXPECT_LT(area & 0xFFFF, D.names.Count());
        EXPECT_LT(area >> 16, D.names.Count());
        uint32_t maxShape = 0;
        for (int l = 0; l < 3; ++l) {
            // One region number selects an entry in both tables, so their counts have to agree.
            ASSERT_EQ(D.calc[l].regionCount, D.region[l].regionCount);
            ASSERT_GT(D.calc[l].regionCount, 0u);
            for (uint32_t r = 0; r < D.calc[l].regionCount; ++r) {
                const CRPCalcUnit& cu = D.calcUnits[l][r];
                const CRPRegionUnit& ru = D.regionUnits[l][r];
                // The same sum LoadCalcUnit makes: the level's base plus the entry's offset.
                EXPECT_EQ(cu.IdBase(), D.header.levels[l].linkIdBase + D.calc[l].entries[r].idOffset);
                for (uint32_t i = 0; i < cu.NodeCount(); ++i) {
                    RPNodeRef n = RPUnpackNodeId(cu.Node(i)->id);
                    // A node id carries the node's own address, so every part of it must match the
                    // place the node was read from.
                    EXPECT_EQ(n.district, uint32_t(dn));
                    EXPECT_EQ(n.level, uint32_t(l));
                    EXPECT_EQ(n.region, r);
                    EXPECT_EQ(n.index, i);
                    EXPECT_GE(n.topLevel, n.level);
                }
                // A region unit may hold more links than the calc unit, but each calc link needs
                // one of its own.
                ASSERT_GE(ru.RegionLinkCount(), cu.LinkCount());
                for (uint32_t i = 0; i < cu.LinkCount(); ++i) {
                    const _RPDB_CalcLink_t& lk = *cu.Link(i);
                    RPLinkRef id = RPUnpackLinkId(lk.linkId);
                    EXPECT_EQ(id.id, cu.LinkIdOf(i));
                    // The id must lead back to the same index, so LinkIdOf and LinkIndexOfId are
                    // checked as inverses.
                    EXPECT_EQ(cu.LinkIndexOfId(id.id), int(i));
                    EXPECT_EQ(id.level, uint32_t(l));
                    EXPECT_EQ(id.region, r);
                    // The link id names the region link and that one names the calc link again;
                    // both ends of this cross reference must meet.
                    EXPECT_EQ(ru.RegionLink(id.regionLink)->calcLinkIndex, i);
                    // The length is stored in both units and read by different helpers, so this
                    // compares two independent decodings.
                    EXPECT_EQ(RPLinkLength(lk), RPRegionLinkLength(*ru.RegionLink(id.regionLink)));
                }
                // A link id pointing into the node area names no link.
                if (cu.NodeCount()) {
                    // Without nodes the position just past the head may belong to something else,
                    // hence the condition.
                    EXPECT_EQ(cu.LinkIndexOfId(cu.IdBase() + kRPCalcUnitHeadSize), -1);
                }
                for (uint32_t i = 0; i < ru.RegionLinkCount(); ++i) {
                    const _RPDB_RegionLink_t& rl = *ru.RegionLink(i);
                    EXPECT_LT(rl.nameIndex, D.names.Count());
                    maxShape = std::max(maxShape, ru.Shape(rl.shapeIndex)->count + 1);
                }
            }
        }
        EXPECT_GE(D.header.header.maxShapePoints, 2u);
        EXPECT_LE(maxShape, D.header.header.maxShapePoints + 2);  // long segments may gain points
    }
    // Chinese road names of every kind.
    auto any = [&](const std::string& part) {
        // names gathers the texts of all districts, so one match in any of them is enough.
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(any("高速"));
    EXPECT_TRUE(any("环岛"));
    EXPECT_TRUE(any("服务区"));
    EXPECT_TRUE(any("G1"));
    EXPECT_TRUE(any("S2"));
    EXPECT_TRUE(any("X0"));
    EXPECT_TRUE(any("路") || any("街"));

    // Cross-region links: at a cut a link names the twin on the far side; that
    // twin is a through-node whose single link names back the near twin,
    // whose lists hold the first link.
    int cuts = 0;
    for (auto& [dn, D] : ds) {
        for (int l = 0; l < 3; ++l) {
            for (uint32_t r = 0; r < D.calc[l].regionCount; ++r) {
                const CRPCalcUnit& cu = D.calcUnits[l][r];
                for (uint32_t i = 0; i < cu.LinkCount(); ++i) {
                    const _RPDB_CalcLink_t& c = *cu.Link(i);
                    for (const uint32_t* end : {c.startNode, c.endNode}) {
                        RPNodeRef far = RPUnpackNodeId(end);
                        // An end in this very region is an ordinary node. Any other end, in
                        // another region or another district, is a cut to be followed.
                        if (far.district == uint32_t(dn) && far.region == r) continue;
                        ++cuts;
                        // at() throws for a district or region that does not exist, so a wrong
                        // reference fails the test instead of reading past the end. The level
                        // stays the same across a cut.
                        const CRPCalcUnit& fu = ds.at(int(far.district)).calcUnits[l].at(far.region);
                        const _RPDB_CalcNode_t* fn = fu.Node(far.index);
                        ASSERT_NE(fn, nullptr);
                        ASSERT_TRUE(RPNodeIsThrough(*fn));
                        uint32_t dIdx = 0;
                        // The twin's single link is either arriving or leaving, depending on its
                        // direction; the second list is asked only when the first is empty.
                        ASSERT_TRUE(fu.InLink(*fn, 0, &dIdx) || fu.OutLink(*fn, 0, &dIdx));
                        const _RPDB_CalcLink_t& d = *fu.Link(dIdx);
                        RPNodeRef near = RPUnpackNodeId(d.startNode);
                        // Which end of that link lies on this side depends on its direction too:
                        // the start is tried first, then the end.
                        if (near.district != uint32_t(dn) || near.region != r) near = RPUnpackNodeId(d.endNode);
                        ASSERT_EQ(near.district, uint32_t(dn));
                        ASSERT_EQ(near.region, r);
                        const _RPDB_CalcNode_t* nn = cu.Node(near.index);
                        ASSERT_TRUE(nn && RPNodeIsThrough(*nn));
                        uint32_t held = 0;
                        ASSERT_TRUE(cu.InLink(*nn, 0, &held) || cu.OutLink(*nn, 0, &held));
                        // The circle closes here: link i led to the far twin, its link led back to
                        // the near twin, and that twin must list link i.
                        EXPECT_EQ(held, i);
                        // Twins stand for one point on the ground, so their coordinates are equal
                        // to the unit.
                        EXPECT_EQ(fn->x, nn->x);
                        EXPECT_EQ(fn->y, nn->y);
                    }
                }
            }
        }
    }
    // Without a single cut the loop above would pass having checked nothing.
    EXPECT_GT(cuts, 0);
}

// The camera records (kind-2 guide records of type 1) carry the speed limit
// in km/h, the unit the guidance reads (a thousand times it, spoken in the
// distance words: 60 gives 「限速六十公里」), not a tenth of it.
TEST(RPDBTest, CamerasCarryTheRoadsSpeedLimitInKilometresPerHour) {
    Generated g;
    // The city main roads carry no limit of their own: the cameras', 60.
    ASSERT_EQ(tamor_datagen::RoadClassSpeedLimit(tamor_datagen::RoadClass::CityMain), 0);
    const uint32_t limit = 60;
    int cameras = 0;
    for (const auto& d : g.model.districts) {
        District D;
        for (int c : LoadDistrict(g.DistrictPath(d.number), &D)) ASSERT_EQ(c, RPDB_OK);
        for (const CRPRegionUnit& u : D.regionUnits[0])
            for (uint32_t i = 0; i < u.GuideRecordCount(2); ++i) {
                // Kind 2 holds several types of record; those other than type 1 are skipped, as
                // their value is not checked here.
                if (RPGuide2Type::Decode(u.Guide2(i)->type).type != 1) continue;
                ++cameras;
                EXPECT_EQ(u.Guide2(i)->value, limit) << "district " << d.number << " record " << i;
            }
    }
    // Keeps the test from passing on a region that has no cameras.
    EXPECT_GT(cameras, 0);
}

// Compares the map reader with the raw bytes of the file at its limits, then uses the map for
// lookups within a level and between levels.
TEST(RPDBTest, NodeMapBounds) {
    Generated g;
    District D;
    for (int c : LoadDistrict(g.DistrictPath(1), &D)) ASSERT_EQ(c, RPDB_OK);
    CRPDBParser p;
    ASSERT_EQ(p.Open(U16(g.DistrictPath(1)).data()), RPDB_OK);
    for (int l = 0; l < 3; ++l) {
        uint32_t at = D.header.levels[l].regionSectionOffset + D.region[l].nodeMapOffset;
        uint32_t count = 0;
        // count receives the value of entry 1 here, not the number of entries; this only shows
        // that the map can be read.
        ASSERT_EQ(p.ReadNodeMapEntry(at, 1, &count), RPDB_OK);
        // The count word itself, read as entry 0 of a map at offset - 4...
        // is not what we want: read it plainly.
        std::vector<unsigned char> file = tamor_test::ReadFileBytes(g.DistrictPath(1));
        // Put together byte by byte from the file, independently of the reader under test. This
        // works because the default files are little-endian.
        uint32_t n = file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (uint32_t(file[at + 3]) << 24);
        ASSERT_GT(n, 0u);
        uint32_t last = 0, beyond = 0;
        ASSERT_EQ(p.ReadNodeMapEntry(at, n, &last), RPDB_OK);
        // Entry n lies at 4 * n and not 4 * (n - 1), since the count word takes the first place.
        uint32_t want = file[at + 4 * n] | (file[at + 4 * n + 1] << 8) | (file[at + 4 * n + 2] << 16) |
                        (uint32_t(file[at + 4 * n + 3]) << 24);
        EXPECT_EQ(last, want);
        // One past the last entry is no error: the code is RPDB_OK and the value says there is no
        // entry.
        ASSERT_EQ(p.ReadNodeMapEntry(at, n + 1, &beyond), RPDB_OK);
        EXPECT_EQ(beyond, kRPNoNodeMapEntry);
        EXPECT_EQ(p.ReadNodeMapEntry(0, 1, &last), RPDB_BAD_ARGUMENT);
        EXPECT_EQ(p.ReadNodeMapEntry(at, 0, &last), RPDB_BAD_ARGUMENT);
        EXPECT_EQ(p.ReadNodeMapEntry(at, 1, nullptr), RPDB_BAD_ARGUMENT);
        // The offset is the file's size, so the count word itself lies past the end, and that is a
        // failure.
        EXPECT_EQ(p.ReadNodeMapEntry(static_cast<uint32_t>(file.size()), 1, &last), RPDB_FAILED);

        // Every node of the level is found through the map by its number.
        for (uint32_t r = 0; r < D.calc[l].regionCount; ++r) {
            const CRPCalcUnit& cu = D.calcUnits[l][r];
            for (uint32_t i = 0; i < cu.NodeCount(); ++i) {
                RPNodeRef ref = RPUnpackNodeId(cu.Node(i)->id);
                uint32_t e = 0;
                ASSERT_EQ(p.ReadNodeMapEntry(at, ref.number, &e), RPDB_OK);
                // An entry packs region and index, and together they must lead back to the node
                // whose number was looked up.
                EXPECT_EQ(RPNodeMapRegion(e), r);
                EXPECT_EQ(RPNodeMapIndex(e), i);
            }
        }
    }
    // Promotion: some level-0 nodes reach level 1 and 2, and their map
    // entries there name nodes with the same number.
    int promoted = 0;
    // Level 1 has its own map, and its offset counts from that level's region section.
    uint32_t at1 = D.header.levels[1].regionSectionOffset + D.region[1].nodeMapOffset;
    for (const CRPCalcUnit& cu : D.calcUnits[0])
        for (uint32_t i = 0; i < cu.NodeCount(); ++i) {
            RPNodeRef ref = RPUnpackNodeId(cu.Node(i)->id);
            // A node whose top level is 0 has no counterpart above, so level 1's map is not asked
            // for it.
            if (ref.topLevel < 1) continue;
            uint32_t e = 0;
            ASSERT_EQ(p.ReadNodeMapEntry(at1, ref.number, &e), RPDB_OK);
            ASSERT_NE(e, kRPNoNodeMapEntry);
            const _RPDB_CalcNode_t* up = D.calcUnits[1].at(RPNodeMapRegion(e)).Node(RPNodeMapIndex(e));
            ASSERT_NE(up, nullptr);
            // The number is what stays the same between levels; region and index may both change.
            EXPECT_EQ(RPUnpackNodeId(up->id).number, ref.number);
            ++promoted;
        }
    EXPECT_GT(promoted, 0);
    CRPDBParser closed;
    uint32_t v = 0;
    // Two codes for a closed parser: reads of data give RPDB_FAILED, while GetHeaderSize says
    // RPDB_NOT_OPEN and leaves the size at 0.
    EXPECT_EQ(closed.ReadNodeMapEntry(at1, 1, &v), RPDB_FAILED);
    EXPECT_EQ(closed.GetHeaderSize(&v), RPDB_NOT_OPEN);
    EXPECT_EQ(v, 0u);
}

TEST(RPDBTest, InflateMustGiveExactlyTheUnpackedSize) {
    tamor_datagen::RouteDataOptions opt;
    // Forces every unit to be deflated, so the first unit of level 0 is certain to be a stream to
    // inflate.
    opt.SetAllDeflated(true);
    Generated g(opt);
    District D;
    for (int c : LoadDistrict(g.DistrictPath(2), &D)) ASSERT_EQ(c, RPDB_OK);
    CRPDBParser p;
    ASSERT_EQ(p.Open(U16(g.DistrictPath(2)).data()), RPDB_OK);
    const _RPDB_CalcTableEntry_t& e = D.calc[0].entries[0];
    // ReadUnit takes an offset from the start of the file, so the section's offset is added here,
    // as ReadTableUnit does for the loaders.
    uint32_t at = D.header.levels[0].calcSectionOffset + e.offset;
    // The spare bytes leave room for the case below that claims one byte more than the unit has.
    std::vector<unsigned char> buf(e.unpackedSize + 16);
    EXPECT_EQ(p.ReadUnit(1, at, e.storedSize, e.unpackedSize, buf.data()), RPDB_OK);
    // The stream inflates to fewer bytes than claimed: refused.
    EXPECT_EQ(p.ReadUnit(1, at, e.storedSize, e.unpackedSize + 1, buf.data()), RPDB_FAILED);
    // ... or to more.
    EXPECT_EQ(p.ReadUnit(1, at, e.storedSize, e.unpackedSize - 1, buf.data()), RPDB_FAILED);
    // A cut stream.
    EXPECT_EQ(p.ReadUnit(1, at, e.storedSize - 1, e.unpackedSize, buf.data()), RPDB_FAILED);
    // Invalid units.
    EXPECT_EQ(p.ReadUnit(1, 0, e.storedSize, e.unpackedSize, buf.data()), RPDB_FAILED);
    EXPECT_EQ(p.ReadUnit(1, at, e.storedSize, 0, buf.data()), RPDB_FAILED);
    // More stored than unpacked bytes is refused from the numbers alone, before the file is
    // touched.
    EXPECT_EQ(p.ReadUnit(1, at, e.unpackedSize + 1, e.unpackedSize, buf.data()), RPDB_FAILED);
    EXPECT_EQ(p.ReadUnit(1, at, e.storedSize, e.unpackedSize, nullptr), RPDB_BAD_ARGUMENT);
    // Beyond the end of the file.
    EXPECT_EQ(p.ReadUnit(0, static_cast<uint32_t>(p.FileSize()) - 4, 8, 8, buf.data()), RPDB_FAILED);
    // Four bytes are left in the file and eight are asked for; both storage forms must notice it
    // before reading.
    EXPECT_EQ(p.ReadUnit(1, static_cast<uint32_t>(p.FileSize()) - 4, 8, 8, buf.data()), RPDB_FAILED);

    // The same through the table: a unit whose table claims one byte more is
    // absent (2), and the loader never allocates beyond deflate's reach.
    CRPCalcTable t = D.calc[0];
    // t is a copy, so the good table in D stays as it was read.
    t.entries[0].unpackedSize += 1;
    CRPCalcUnit u;
    EXPECT_EQ(p.LoadCalcUnit(D.header, 0, t, 0, &u), RPDB_FAILED);
    // Nearly 4 GB claimed for a small stream: the check of the sizes refuses it before the unpack
    // buffer is grown.
    t.entries[0].unpackedSize = 0xFFFFFFF0u;
    EXPECT_EQ(p.LoadCalcUnit(D.header, 0, t, 0, &u), RPDB_FAILED);
    // A region or level out of range is the caller's mistake, not damage, so the code differs.
    // With three levels, 3 is the first number refused.
    EXPECT_EQ(p.LoadCalcUnit(D.header, 0, t, 9999, &u), RPDB_BAD_ARGUMENT);
    EXPECT_EQ(p.LoadCalcUnit(D.header, 3, t, 0, &u), RPDB_BAD_ARGUMENT);
}

// Writes one region in four forms and wants the same decoded records from each, with the default
// form as the reference.
TEST(RPDBTest, ByteOrdersAndStorageFormsReadAlike) {
    tamor_datagen::RouteDataOptions little, host, plain, deflated;
    host.littleEndian = false;
    plain.SetAllDeflated(false);
    deflated.SetAllDeflated(true);
    // All four use the default seed, so the model is the same and only the way of storing it
    // differs.
    Generated a(little), b(host), c(plain), d(deflated);
    District A, B, C, E;
    for (int code : LoadDistrict(a.DistrictPath(3), &A)) ASSERT_EQ(code, RPDB_OK);
    for (int code : LoadDistrict(b.DistrictPath(3), &B)) ASSERT_EQ(code, RPDB_OK);
    for (int code : LoadDistrict(c.DistrictPath(3), &C)) ASSERT_EQ(code, RPDB_OK);
    for (int code : LoadDistrict(d.DistrictPath(3), &E)) ASSERT_EQ(code, RPDB_OK);
    EXPECT_EQ(A.flag, 1);
    EXPECT_EQ(B.flag, 0);
    // Confirms that the options took effect; otherwise the comparison might set two equal forms
    // side by side.
    EXPECT_EQ(C.header.levels[0].flags & (kRPLevelCalcDeflated | kRPLevelRegionDeflated), 0u);
    EXPECT_EQ(E.header.levels[0].flags & (kRPLevelCalcDeflated | kRPLevelRegionDeflated),
              kRPLevelCalcDeflated | kRPLevelRegionDeflated);
    for (const District* X : {&B, &C, &E}) {
        EXPECT_EQ(X->names.Count(), A.names.Count());
        // The last name is reached only if the block's count and positions were converted rightly.
        EXPECT_EQ(X->names.NameUtf8(X->names.Count() - 1), A.names.NameUtf8(A.names.Count() - 1));
        for (int l = 0; l < 3; ++l) {
            ASSERT_EQ(X->calcUnits[l].size(), A.calcUnits[l].size());
            for (std::size_t r = 0; r < A.calcUnits[l].size(); ++r) {
                // The fingerprint includes the link-id base, so this also shows that ids do not
                // depend on how the unit is stored.
                EXPECT_EQ(Fingerprint(X->calcUnits[l][r]), Fingerprint(A.calcUnits[l][r])) << l << "/" << r;
                EXPECT_EQ(Fingerprint(X->regionUnits[l][r]), Fingerprint(A.regionUnits[l][r])) << l << "/" << r;
            }
        }
    }
}

// A unit object is taken up again for the next unit read: one object
// decoding every unit of a district in turn, large after small and small
// after large, with refused units between, holds each exactly as a fresh
// object does, and nothing after a refusal.
TEST(RPDBTest, AUnitObjectTakenUpAgainDecodesTheNextUnitAlike) {
    Generated g;
    District A;
    // LoadDistrict decodes each unit into an object of its own, which makes A the reference for
    // the reused objects below.
    for (int code : LoadDistrict(g.DistrictPath(3), &A)) ASSERT_EQ(code, RPDB_OK);
    CRPDBParser p;
    std::vector<unsigned short> path = U16(g.DistrictPath(3));
    ASSERT_EQ(p.Open(path.data()), RPDB_OK);
    // The unpacked bytes of level 0's first units, each damaged past its
    // layout checks: the first in-list entry names a link the unit does not
    // have, the first region link a shape it does not have.
    auto unpacked = [&](bool calc) {
        const _RPDB_LevelRecord_t& lv = A.header.levels[0];
        const bool deflated = (lv.flags & (calc ? kRPLevelCalcDeflated : kRPLevelRegionDeflated)) != 0;
        const uint32_t at = calc ? lv.calcSectionOffset + A.calc[0].entries[0].offset
                                 : lv.regionSectionOffset + A.region[0].entries[0].offset;
        const uint32_t stored = calc ? A.calc[0].entries[0].storedSize : A.region[0].entries[0].storedSize;
        const uint32_t size = calc ? A.calc[0].entries[0].unpackedSize : A.region[0].entries[0].unpackedSize;
        std::vector<unsigned char> bytes(size);
        // EXPECT and not ASSERT, because this lambda returns a value and ASSERT works only where
        // the return type is void.
        EXPECT_EQ(p.ReadUnit(deflated ? 1 : 0, at, stored, size, bytes.data()), RPDB_OK);
        return bytes;
    };
    // Outside the buffer the result is 0, so the ASSERT_GT checks below stop the test if a
    // position does not exist.
    auto word = [](std::vector<unsigned char>& b, std::size_t at) -> uint32_t {
        return at + 4 <= b.size()
                   ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24
                   : 0;
    };
    // Stores the low byte first, matching flag 1, which is passed to Parse for these bytes. A
    // failed ASSERT leaves just this lambda.
    auto put = [](std::vector<unsigned char>& b, std::size_t at, uint32_t v) {
        ASSERT_LE(at + 4, b.size());
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    std::vector<unsigned char> badCalc = unpacked(true), badRegion = unpacked(false);
    ASSERT_EQ(A.flag, 1) << "the default files are little-endian";
    ASSERT_GT(word(badCalc, 8) & 0xFFFF, 0u) << "the unit has in-list entries";
    // The word at 24 gives the position of the in-list within the unit, and the write goes to the
    // list's first entry, not to the word itself.
    put(badCalc, word(badCalc, 24), 0x0FFFFFFF);
    ASSERT_GT(word(badRegion, 4) & 0xFFFF, 0u) << "the unit has region links";
    // The first region link starts right after the head, and its shape index is at byte 24 of the
    // record.
    put(badRegion, kRPRegionUnitHeadSize + 24, 0xFFFFFFFF);
    const uint32_t calcBase = A.calcUnits[0][0].IdBase();
    CRPCalcUnit check;
    CRPRegionUnit checkRegion;
    // Tried on fresh objects first, so that a refusal in the loop is known to come from the bytes
    // and not from what the object held before.
    EXPECT_EQ(check.Parse(badCalc.data(), static_cast<uint32_t>(badCalc.size()), 1, calcBase), RPDB_FAILED);
    EXPECT_EQ(checkRegion.Parse(badRegion.data(), static_cast<uint32_t>(badRegion.size()), 1), RPDB_FAILED);

    CRPCalcUnit cu;
    CRPRegionUnit ru;
    int decoded = 0;
    // One pair of objects goes through all three levels, so records of one level are also replaced
    // by those of another.
    for (int l = 2; l >= 0; --l) {
        const std::size_t n = A.calcUnits[l].size();
        // Every unit twice over, in an order that mixes sizes.
        for (std::size_t k = 0; k < 2 * n; ++k) {
            // Even k counts up from the front and odd k down from the back: for n = 5 the order is
            // 0, 4, 1, 3, 2, 2, 3, 1, 4, 0, so each unit comes up twice with different neighbours.
            const uint32_t r = static_cast<uint32_t>(k % 2 ? n - 1 - k / 2 : k / 2);
            ASSERT_EQ(p.LoadCalcUnit(A.header, l, A.calc[l], r, &cu), RPDB_OK);
            ASSERT_EQ(p.LoadRegionUnit(A.header, l, A.region[l], r, &ru), RPDB_OK);
            EXPECT_EQ(Fingerprint(cu), Fingerprint(A.calcUnits[l][r])) << l << "/" << r;
            EXPECT_EQ(Fingerprint(ru), Fingerprint(A.regionUnits[l][r])) << l << "/" << r;
            ++decoded;
            // k = 0 qualifies, so each level sees at least one refusal, and the load that follows
            // starts from an object that has just been emptied.
            if (k % 5 != 0) continue;
            // A unit refused once its records are being decoded (a list entry
            // naming no link of the unit) leaves an empty object.
            EXPECT_EQ(cu.Parse(badCalc.data(), static_cast<uint32_t>(badCalc.size()), 1, calcBase), RPDB_FAILED);
            EXPECT_EQ(ru.Parse(badRegion.data(), static_cast<uint32_t>(badRegion.size()), 1), RPDB_FAILED);
            // The counts are unsigned, so a sum of 0 shows that nothing of the unit decoded before
            // is left.
            EXPECT_EQ(cu.NodeCount() + cu.LinkCount() + cu.TurnCount() + cu.InListCount() + cu.OutListCount(), 0u);
            EXPECT_EQ(ru.RegionLinkCount() + ru.TransitionCount() + ru.ShapeCount() + ru.GuideIndexCount(), 0u);
            EXPECT_EQ(cu.Node(0), nullptr);
            EXPECT_EQ(ru.RegionLink(0), nullptr);
        }
    }
    // Makes sure the region is large enough for the mixed order to mean something.
    EXPECT_GT(decoded, 20);
}

// Damages files at random and by cutting. The point is that each call comes back with one of its
// own codes, not which one.
TEST(RPDBTest, DamagedFilesGiveOnlyFailureCodes) {
    Generated g;
    const std::string path = g.DistrictPath(3);
    const std::vector<unsigned char> good = tamor_test::ReadFileBytes(path);
    const std::set<int> allowed = {RPDB_OK, RPDB_FAILED, RPDB_BAD_ARGUMENT, RPDB_NO_MEMORY, RPDB_NOT_OPEN};
    // The generator starts from a fixed value, so a round that fails does so again on the next
    // run.
    uint64_t s = 12345;
    auto rnd = [&] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The upper half is used, as the low bits of such a generator repeat after a short period.
        return static_cast<uint32_t>(s >> 33);
    };
    int failures = 0;
    // Flipped bytes: in the header block, the tables and anywhere at all.
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> b = good;
        int flips = 1 + static_cast<int>(rnd() % 4);
        for (int k = 0; k < flips; ++k) {
            // Each third of the rounds aims elsewhere: the first 164 bytes, the first 4096, or the
            // whole file. Without this, few flips in a large file would hit the header.
            uint32_t span = round % 3 == 0 ? 164 : round % 3 == 1 ? 4096 : static_cast<uint32_t>(b.size());
            // The mask is 1 to 255 and never 0, so every flip really changes its byte.
            b[rnd() % std::min<uint32_t>(span, static_cast<uint32_t>(b.size()))] ^= static_cast<unsigned char>(1 + rnd() % 255);
        }
        tamor_test::WriteFileBytes(path, b);
        District D;
        std::vector<int> codes = LoadDistrict(path, &D);
        // RPDB_OK is allowed, since a flip may land in a value that no check can tell from a good
        // one.
        for (int c : codes) ASSERT_TRUE(allowed.count(c)) << "code " << c << " in round " << round;
        // Adds one for each round with at least one failure, however many calls failed in it.
        failures += std::count(codes.begin(), codes.end(), RPDB_FAILED) > 0;
    }
    EXPECT_GT(failures, 0);
    // Truncations at every region of the file.
    for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(50), std::size_t(163), std::size_t(200),
                            good.size() / 4, good.size() / 2, good.size() - 5}) {
        // Cuts of 0 and 3 bytes stop Open at the first word. The later ones leave more and more of
        // the file readable, up to one that lacks just the last 5 bytes.
        tamor_test::WriteFileBytes(path, std::vector<unsigned char>(good.begin(), good.begin() + cut));
        District D;
        std::vector<int> codes = LoadDistrict(path, &D);
        for (int c : codes) ASSERT_TRUE(allowed.count(c)) << "cut " << cut;
        // Unlike a flipped byte, a cut must be noticed each time, even the smallest one.
        EXPECT_TRUE(std::count(codes.begin(), codes.end(), RPDB_FAILED) > 0) << "cut " << cut;
    }
    // The mesh index likewise.
    const std::vector<unsigned char> mesh = tamor_test::ReadFileBytes(g.report.meshPath);
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> b = mesh;
        // Every fourth round shortens the file; the others change one of its first 100 bytes,
        // where the header is.
        if (round % 4 == 3) b.resize(rnd() % b.size());
        else b[rnd() % 100] ^= static_cast<unsigned char>(1 + rnd() % 255);
        tamor_test::WriteFileBytes(g.report.meshPath, b);
        CRPMeshDBParser p;
        int rc = p.Open(U16(g.report.meshPath).data());
        ASSERT_TRUE(allowed.count(rc));
        uint32_t size = 0;
        // A size above 1 MiB can only come from damage in these small files, so the round ends
        // before such a buffer is allocated.
        if (rc != RPDB_OK || p.GetSize(&size) != RPDB_OK || size > (1u << 20)) continue;
        // At least one byte is allocated, so Read gets a real pointer even for a size of 0.
        std::vector<unsigned char> buf(size ? size : 1);
        rc = p.Read(size, buf.data());
        ASSERT_TRUE(allowed.count(rc));
        CRPMeshIndex idx;
        if (rc == RPDB_OK && idx.Parse(buf.data(), size) == RPDB_OK) {
            uint16_t v = 0;
            const _RPDB_MeshHeader_t& h = idx.Header();
            // Halving before adding keeps the middle inside int32_t: two damaged edges of
            // 2000000000 would overflow if they were added first. The results are ignored, as only
            // the access to the cells is being tried.
            for (int32_t x : {h.gridLeft, (h.gridLeft / 2 + h.gridRight / 2), h.gridRight})
                for (int32_t y : {h.gridBottom, (h.gridBottom / 2 + h.gridTop / 2), h.gridTop}) idx.GetCell(x, y, &v);
            // f runs from 0 to 34 against 34 - f, so both numbers take values inside 1 to 33 and
            // just outside it.
            for (uint32_t f = 0; f < 35; ++f) idx.PairMask(f, 34 - f);
        }
    }
}

TEST(RPUnitCheckTest, SeedCorpusOfGeneratedUnits) {
    // What the fuzz target starts from: every unit of a generated district,
    // plain and deflated, in both kinds, then damaged copies of each.
    tamor_datagen::RouteDataOptions opt;
    // These two settings make sure of at least one level of deflated calc units and one of plain
    // region units.
    opt.deflateCalc[0] = true;
    opt.deflateRegion[1] = false;
    Generated g(opt);
    District D;
    for (int c : LoadDistrict(g.DistrictPath(3), &D)) ASSERT_EQ(c, RPDB_OK);
    const std::vector<unsigned char> file = tamor_test::ReadFileBytes(g.DistrictPath(3));
    std::vector<std::vector<unsigned char>> corpus;
    for (int l = 0; l < 3; ++l) {
        const _RPDB_LevelRecord_t& lv = D.header.levels[l];
        for (uint32_t r = 0; r < D.calc[l].regionCount; ++r) {
            const auto& ce = D.calc[l].entries[r];
            bool cz = lv.flags & kRPLevelCalcDeflated;
            // The same choice as in ReadUnit: a deflated unit takes up storedSize bytes in the
            // file, a plain one unpackedSize.
            uint32_t at = lv.calcSectionOffset + ce.offset, n = cz ? ce.storedSize : ce.unpackedSize;
            corpus.push_back(RPMakeUnitImage(false, true, cz, D.calcUnits[l][r].IdBase(), ce.unpackedSize,
                                             std::vector<unsigned char>(file.begin() + at, file.begin() + at + n)));
            const auto& re = D.region[l].entries[r];
            bool rz = lv.flags & kRPLevelRegionDeflated;
            at = lv.regionSectionOffset + re.offset;
            n = rz ? re.storedSize : re.unpackedSize;
            // Region units have no link-id base, so 0 is passed in its place.
            corpus.push_back(RPMakeUnitImage(true, true, rz, 0, re.unpackedSize,
                                             std::vector<unsigned char>(file.begin() + at, file.begin() + at + n)));
        }
    }
    ASSERT_GT(corpus.size(), 20u);
    // The untouched images must all load; otherwise the refusals counted below would prove
    // nothing.
    for (const auto& img : corpus) EXPECT_EQ(RPLoadUnitImage(img.data(), img.size()), RPDB_OK);

    uint64_t s = 99;
    auto rnd = [&] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    };
    int refused = 0;
    for (const auto& img : corpus) {
        for (int k = 0; k < 8; ++k) {
            std::vector<unsigned char> m = img;
            if (k == 7) {
                // The first 9 bytes stay as they are, and the new length lies between 9 and one
                // less than before, so something is always cut off.
                m.resize(9 + rnd() % (m.size() - 9));
            } else {
                // Flips one to three single bits: k = 0, 1, 2 give 1, 2, 3 flips, and k = 3 starts
                // over. Positions begin at 9 here as well.
                for (int f = 0; f <= k % 3; ++f) m[9 + rnd() % (m.size() - 9)] ^= static_cast<unsigned char>(1 << (rnd() % 8));
            }
            int rc = RPLoadUnitImage(m.data(), m.size());
            // RPDB_BAD_ARGUMENT is not accepted, because the call itself is correct and only the
            // image is damaged.
            ASSERT_TRUE(rc == RPDB_OK || rc == RPDB_FAILED || rc == RPDB_NO_MEMORY) << rc;
            refused += rc != RPDB_OK;
        }
    }
    // Some damage must be noticed; if every changed image loaded, the checks would not be working.
    EXPECT_GT(refused, 0);
    EXPECT_EQ(RPLoadUnitImage(nullptr, 0), RPDB_BAD_ARGUMENT);
}
