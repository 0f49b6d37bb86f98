/*
 * Builds small offline city packages in a temporary folder and checks what CQVMDFrame makes of
 * them: unit reads, unit ids, refusals and damaged bytes. Road records are encoded, packed with
 * WriteMapPackage and written as bj.dat or bj.p, then the frame is asked for units by level and
 * rectangle. A read opens the package by itself and keeps it open, so a test that replaces the
 * file first calls Reset and Init. Failure texts are taken from VLastFailure straight after the
 * failing call.
 */
#include "framework/mapdata/vmap/QVMDFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "tools/datagen/MapPackageWriter.h"
#include "tools/datagen/MapUnitWriter.h"
#include "vi/vos/vsi/VError.h"

namespace {

using _tamor_framework::CQVDBBuffer;
using _tamor_framework::CQVDBEntiy;
using _tamor_framework::CQVDBID;
using _tamor_framework::CQVMDFrame;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using namespace tamor_datagen;

// A road of many points: a body that deflates well.
UnitBytes RoadRecord(int points) {
    UnitObject line;
    line.kind = 4;
    for (int i = 0; i < points; ++i) line.points.push_back({static_cast<int16_t>(i), static_cast<int16_t>(i % 3), 0});
    UnitRecordModel m;
    UnitLayer layer;
    layer.kind = 4;
    layer.sets.push_back({206, {line}});
    m.layers.push_back(layer);
    EncodedUnit e;
    std::string why;
    // This check records a failure but still lets e.bytes be returned, since gtest's ASSERT macros
    // need a function that returns void.
    EXPECT_TRUE(EncodeUnitRecord(m, 1000, &e, &why)) << why;
    return e.bytes;
}

// Levels 11 to 20 in one entry over a 4096-square extent: unit side 256.
std::vector<unsigned char> Package(bool deflate, int format = 1000) {
    MapPackageHeader h;
    h.cityId = 131;
    h.format = format;
    h.gridMaxX = h.gridMaxY = 4096;
    h.cityMaxX = h.cityMaxY = 4000;
    h.lowLevel = 11;
    h.highLevel = 20;
    // Data level 18 with ten levels, counted from lowLevel 11 up to 20, so a query at level 15
    // gets an id with dataLevel 18 and classLowLevel 11.
    h.entries = {{0, 18, 10}};
    MapPackageLayer layer;
    // Two cells across and two up at all four depths halve the 4096 side four times: 2048, 1024,
    // 512, 256.
    for (int8_t& g : layer.grid) g = 2;
    layer.units[{0, 0, 0, 0}] = RoadRecord(300);
    // A unit that is present without content differs from one left out: ReadUnit gives an entity
    // with the empty mark for this one and null for the other.
    layer.units[{0, 0, 0, 1}] = {};
    layer.units[{3, 3, 3, 3}] = RoadRecord(40);
    MapPackageBodyOptions o;
    o.deflate = deflate;
    std::vector<unsigned char> out;
    std::string error;
    EXPECT_TRUE(WriteMapPackage(h, {layer}, o, &out, &error)) << error;
    return out;
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(frame.Init(CVString(dir.path().c_str()), 16, &buffer, nullptr), 1); }
    void Write(const std::vector<unsigned char>& bytes, const char* ext = ".dat") {
        tamor_test::WriteFileBytes(dir.file(std::string("bj") + ext), bytes);
    }
    // Members are destroyed in reverse order, so the frame goes first, while the buffer it was
    // given and the folder with its file still exist.
    tamor_test::TempDir dir;
    CQVDBBuffer buffer;
    CQVMDFrame frame{1};
    const CVString name{"bj"};
};

const CVRect kFirst(10, 20, 11, 10);         // inside unit 0,0,0,0
const CVRect kEmpty(300, 20, 301, 10);       // unit 0,0,0,1
// This lies at or past cityMaxX and cityMaxY yet still has a unit, as the look-up goes by the
// grid's extent of 4096. 4000 / 256 gives column 15, the right-hand cell at all four depths.
const CVRect kLast(4000, 4090, 4001, 4080);  // unit 3,3,3,3
const CVRect kAbsent(600, 20, 601, 10);      // no unit there

TEST_F(Frame, ReadsUnitsPlainAndDeflated) {
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate);
        // Opening the same name again does not re-read it, so without this the second round would
        // use the header and arrays of the plain package.
        frame.Reset();
        ASSERT_EQ(frame.Init(CVString(dir.path().c_str()), 16, &buffer, nullptr), 1);
        Write(Package(deflate));
        // The counter adds up over reads, so the difference is what one read added. For a plain
        // package that is exactly the record's size, so the offset arrays loaded on the way are
        // not counted.
        const int before = frame.GetFlaxSave();
        CQVDBEntiy* e = frame.ReadUnit(name, 0, 17, &kFirst);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetGeoLayerCount(), 1);
        EXPECT_EQ(e->GetEmptyMark(), 0);
        delete e;
        const int stored = frame.GetFlaxSave() - before;
        EXPECT_GT(stored, 0);
        if (deflate)
            EXPECT_LT(stored, static_cast<int>(RoadRecord(300).size()));
        else
            EXPECT_EQ(stored, static_cast<int>(RoadRecord(300).size()));
        e = frame.ReadUnit(name, 0, 12, &kLast);
        ASSERT_NE(e, nullptr);
        delete e;
        EXPECT_EQ(frame.HasUnitData(name, 0, 17, &kFirst), 1);
        EXPECT_EQ(frame.HasUnitData(name, 0, 17, &kAbsent), 0);
        EXPECT_EQ(frame.ReadUnit(name, 0, 17, &kAbsent), nullptr);
    }
}

TEST_F(Frame, AnEmptyUnitIsAnEntityWithoutData) {
    Write(Package(true));
    EXPECT_EQ(frame.HasUnitData(name, 0, 17, &kEmpty), 0);
    CQVDBEntiy* e = frame.ReadUnit(name, 0, 17, &kEmpty);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetEmptyMark(), 1);
    EXPECT_EQ(e->GetGeoLayerCount(), 0);
    delete e;
}

TEST_F(Frame, UnitIdsOfThePackageGrid) {
    Write(Package(true));
    ASSERT_EQ(frame.Open(name, 0), 1);
    _tamor_vi::CVArray<CQVDBID, const CQVDBID&> ids;
    ASSERT_EQ(frame.QueryUnitIDs(15, &kLast, ids), 1);
    ASSERT_EQ(ids.GetSize(), 1);
    EXPECT_EQ(ids[0].kind, 1);
    EXPECT_EQ(ids[0].unitDepth, 4);
    EXPECT_EQ(ids[0].levelClass, 0);
    EXPECT_EQ(ids[0].classLowLevel, 11);
    EXPECT_EQ(ids[0].dataLevel, 18);
    EXPECT_EQ(ids[0].queryLevel, 15);
    EXPECT_EQ(ids[0].unitIndex[0], 3);
    EXPECT_EQ(ids[0].unitIndex[3], 3);
    EXPECT_EQ(ids[0].bound, CVRect(3840, 4096, 4096, 3840));
    // the extent's right edge: touched, but no cell
    const CVRect edge(4096, 100, 5000, 0);
    EXPECT_EQ(frame.QueryUnitIDs(15, &edge, ids), 0);
    EXPECT_EQ(ids.GetSize(), 0);
    // the whole extent: 256 units
    const CVRect all(0, 4096, 4096, 0);
    ASSERT_EQ(frame.QueryUnitIDs(15, &all, ids), 1);
    EXPECT_EQ(ids.GetSize(), 256);
    // a rectangle over two units holds no single unit to read
    const CVRect two(200, 20, 300, 10);
    EXPECT_EQ(frame.ReadUnit(name, 0, 17, &two), nullptr);
}

TEST_F(Frame, OpenKeepsTheSamePackageAndRefusesBadNames) {
    Write(Package(true));
    ASSERT_EQ(frame.Open(name, 0), 1);
    EXPECT_EQ(frame.Open(name, 1), 1);
    EXPECT_EQ(frame.overview, 0);  // the same package is not re-read
    EXPECT_EQ(frame.Open(CVString("missing"), 0), 0);
    EXPECT_EQ(std::string(_tamor_vi::VLastFailure().message),
              dir.file("missing.dat") + ": cannot be opened for reading and writing");
    // The failed Open has already closed the package that was open before it.
    EXPECT_EQ(frame.IsOpen(), 0);
    EXPECT_EQ(frame.Open(CVString("../bj"), 0), 0);
    EXPECT_STREQ(_tamor_vi::VLastFailure().message, "\"../bj\": not a package name of map data kind 1");
    EXPECT_EQ(frame.Open(CVString(""), 0), 0);
    CQVMDFrame other(7);  // no extension for kind 7
    ASSERT_EQ(other.Init(CVString(dir.path().c_str()), 16, &buffer, nullptr), 1);
    EXPECT_EQ(other.Open(name, 0), 0);
    CQVMDFrame labels(256);
    ASSERT_EQ(labels.Init(CVString(dir.path().c_str()), 16, &buffer, nullptr), 1);
    // bj.dat is there, but kind 256 looks for bj.p, which is written only below; this failed
    // attempt does not stop the later one.
    EXPECT_EQ(labels.Open(name, 0), 0);
    Write(Package(true, 2000), ".p");
    EXPECT_EQ(labels.Open(name, 0), 1);
    CQVDBEntiy* e = labels.ReadUnit(name, 0, 20, &kFirst);
    EXPECT_NE(e, nullptr);
    delete e;
}

TEST_F(Frame, InitRefusals) {
    CQVMDFrame f(1);
    EXPECT_EQ(f.Init(CVString(""), 16, &buffer, nullptr), 0);
    EXPECT_EQ(f.Init(CVString("/tmp"), -1, &buffer, nullptr), 0);
    EXPECT_EQ(f.Init(CVString("/tmp"), 16, nullptr, nullptr), 0);
}

TEST_F(Frame, StoredLengthEqualToDataLengthIsRejected) {
    std::vector<unsigned char> p = Package(false);
    Write(p);
    // the first unit record follows the arrays; find it by its format word
    CQVDBEntiy* e = frame.ReadUnit(name, 0, 17, &kFirst);
    // The undamaged package has to read well first, so that the null further down comes from the
    // changed length alone.
    ASSERT_NE(e, nullptr);
    delete e;
    std::size_t at = 0;
    // Looks for the second word of a unit record: format 1000 is 0x3E8, stored low byte first as
    // E8 03 00 00. The bound on i keeps the record's first 16 bytes inside the data.
    for (std::size_t i = 256; i + 16 < p.size(); i += 4)
        if (p[i + 4] == 0xE8 && p[i + 5] == 0x03 && p[i + 6] == 0 && p[i + 7] == 0) {
            at = i;
            break;
        }
    ASSERT_GT(at, 0u);
    // Copies the data length at bytes 8 to 11 over the stored length at 12 to 15, so the message
    // below gives the same number twice.
    for (int k = 0; k < 4; ++k) p[at + 12 + static_cast<std::size_t>(k)] = p[at + 8 + static_cast<std::size_t>(k)];
    frame.Reset();
    ASSERT_EQ(frame.Init(CVString(dir.path().c_str()), 16, &buffer, nullptr), 1);
    Write(p);
    EXPECT_EQ(frame.ReadUnit(name, 0, 17, &kFirst), nullptr);
    EXPECT_EQ(std::string(_tamor_vi::VLastFailure().message),
              dir.file("bj.dat") + ": the unit record at byte " + std::to_string(at) + " (version 1000, " +
                  std::to_string(p[at + 8] | p[at + 9] << 8 | p[at + 10] << 16) + " bytes, " +
                  std::to_string(p[at + 8] | p[at + 9] << 8 | p[at + 10] << 16) + " stored) is not a record");

    // A file too short for the package header.
    frame.Reset();
    ASSERT_EQ(frame.Init(CVString(dir.path().c_str()), 16, &buffer, nullptr), 1);
    Write({1, 2, 3});
    EXPECT_EQ(frame.ReadUnit(name, 0, 17, &kFirst), nullptr);
    const std::string said = _tamor_vi::VLastFailure().message;
    EXPECT_EQ(said.rfind(dir.file("bj.dat") + ": no package header (", 0), 0u) << said;
}

// A deflated record whose data length is raised past what its stored bytes
// can inflate to is refused before anything is taken for it; one raised
// within that bound fails to inflate.
TEST_F(Frame, ADeflatedRecordClaimingMoreThanItCanHoldIsRefused) {
    const std::vector<unsigned char> p = Package(true);
    std::size_t at = 0;
    for (std::size_t i = 256; i + 16 < p.size(); i += 4)
        if (p[i + 4] == 0xE8 && p[i + 5] == 0x03 && p[i + 6] == 0 && p[i + 7] == 0 && p[i + 12] != 0) {
            at = i;
            break;
        }
    ASSERT_GT(at, 0u);
    const uint32_t stored = p[at + 12] | p[at + 13] << 8 | p[at + 14] << 16 | static_cast<uint32_t>(p[at + 15]) << 24;
    // Deflate cannot expand its input by more than about 1032 to 1. With 100 stored bytes a claim
    // of 103300 is refused by that bound, while 103200 passes it and fails only when inflating.
    for (const auto& [claimed, said] : std::vector<std::pair<uint32_t, std::string>>{
             {0xFFFFFFF0u,
              "claims " + std::to_string(0xFFFFFFF0u) + " bytes from " + std::to_string(stored) + " stored"},
             {stored * 1033,
              "claims " + std::to_string(stored * 1033) + " bytes from " + std::to_string(stored) + " stored"},
             {stored * 1032, "does not inflate to " + std::to_string(stored * 1032) + " bytes"}}) {
        std::vector<unsigned char> damaged = p;
        for (int k = 0; k < 4; ++k) damaged[at + 8 + static_cast<std::size_t>(k)] = (claimed >> (8 * k)) & 0xFF;
        frame.Reset();
        ASSERT_EQ(frame.Init(CVString(dir.path().c_str()), 16, &buffer, nullptr), 1);
        Write(damaged);
        CQVDBEntiy* e = frame.ReadUnit(name, 0, 17, &kFirst);
        if (e == nullptr) {
            const std::string message = _tamor_vi::VLastFailure().message;
            EXPECT_NE(message.find(said), std::string::npos) << message;
        }
        EXPECT_EQ(e, nullptr) << claimed;
        delete e;
    }
}

// Damage anywhere gives failures, never a crash or a read past the data.
TEST_F(Frame, TruncatedAndFlippedPackagesFailCleanly) {
    const std::vector<unsigned char> whole = Package(true);
    const CVRect* rects[] = {&kFirst, &kEmpty, &kLast, &kAbsent};
    auto probe = [&](const std::vector<unsigned char>& bytes) {
        frame.Reset();
        ASSERT_EQ(frame.Init(CVString(dir.path().c_str()), 16, &buffer, nullptr), 1);
        Write(bytes);
        for (const CVRect* r : rects) {
            // A damaged package may give an entity or null and delete takes both. No result is
            // checked, since getting through the calls is the whole test.
            delete frame.ReadUnit(name, 0, 17, r);
            frame.HasUnitData(name, 0, 17, r);
        }
    };
    // Tries the lengths 0 to 16 one by one, then steps of about a sixteenth of the length, so that
    // short files are covered densely and the number of packages stays low.
    for (std::size_t cut = 0; cut < whole.size(); cut += 1 + cut / 16)
        probe({whole.begin(), whole.begin() + static_cast<long>(cut)});
    // Inverts one byte at a time from byte 32 on; b starts from the whole package again, so damage
    // does not add up.
    for (std::size_t at = 32; at < whole.size(); at += 1 + at / 32) {
        std::vector<unsigned char> b = whole;
        b[at] ^= 0xFF;
        probe(b);
    }
}

}  // namespace
