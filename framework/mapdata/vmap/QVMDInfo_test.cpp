/*
 * Tests the package header, the layer record and the index arrays against bytes built in memory.
 * Headers come from the package shell writer by way of Example and HeaderBytes; a test changes the
 * example's fields first, or patches the finished bytes where it needs a value at a known offset.
 * The record and offset arrays are put together with CVByteWriter. Many cases sit right at a
 * limit, with one value that passes and the next that fails.
 */
#include "framework/mapdata/vmap/QVMDInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/mapdata/vmap/QVMDIdxObj.h"
#include "framework/mapdata/vmap/QVMDLayer.h"
#include "tools/datagen/MapPackageShell.h"
#include "vi/com/util/ByteLayout.h"

namespace {

using _tamor_framework::CQVMDIdxBlock;
using _tamor_framework::CQVMDIdxLayer;
using _tamor_framework::CQVMDIdxParcel;
using _tamor_framework::CQVMDInfo;
using _tamor_framework::CQVMDLayer;
using tamor_datagen::MapPackageHeader;

// Lowest level 3, entries of 4, 5 and 6 levels in file order.
MapPackageHeader Example(int format = 1000) {
    // The three entries hold 4 + 5 + 6 = 15 levels, which fill 3 to 17 exactly, so each level in
    // the range belongs to one entry. The numbers of an entry are its layer offset, data level and
    // level count.
    MapPackageHeader h;
    h.cityId = 131;
    h.format = format;
    h.dataVersion = 20261201;
    h.extra[0] = 7;
    h.cityMinX = 10, h.cityMinY = 20, h.cityMaxX = 30, h.cityMaxY = 40;
    h.gridMinX = 0, h.gridMinY = 0, h.gridMaxX = 4096, h.gridMaxY = 2048;
    h.lowLevel = 3;
    h.highLevel = 17;
    h.entries = {{256, 17, 4}, {512, 13, 5}, {768, 8, 6}};
    return h;
}

std::vector<unsigned char> HeaderBytes(const MapPackageHeader& h) {
    std::vector<unsigned char> out;
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(tamor_datagen::WriteMapPackageShell(h, {}, &out, &error)) << error;
    return out;
}

TEST(QVMDInfo, ReadsBothFormatsAndTheEntryLevels) {
    for (int format : {1000, 2000}) {
        SCOPED_TRACE(format);
        std::vector<unsigned char> b = HeaderBytes(Example(format));
        CQVMDInfo info;
        ASSERT_EQ(info.Read(b.data(), static_cast<unsigned>(b.size())), 256);
        EXPECT_EQ(info.cityId, 131);
        EXPECT_EQ(info.formatVersion, format);
        EXPECT_EQ(info.dataVersion, 20261201);
        // The example sets this number for both formats, but format 1000 has no place for it and
        // Read leaves the 0 from Reset.
        EXPECT_EQ(info.extra1, format == 2000 ? 7 : 0);
        EXPECT_EQ(info.cityMaxY, 40);
        EXPECT_EQ(info.gridMaxX, 4096);
        EXPECT_EQ(std::string(info.checkText, 32), std::string(b.begin(), b.begin() + 32));
        ASSERT_EQ(info.entries.GetSize(), 3);
        // File order runs from the highest levels to the lowest, so the last entry begins at
        // lowLevel 3, the middle one at 3 + 6 = 9 and the first at 9 + 5 = 14.
        EXPECT_EQ(info.entries[2]->firstLevel, 3);
        EXPECT_EQ(info.entries[1]->firstLevel, 9);
        EXPECT_EQ(info.entries[0]->firstLevel, 14);
        EXPECT_EQ(info.entries[1]->layerOffset, 512);

        // level -> entry, first level, data level; out-of-range levels clamp
        const int table[][4] = {{3, 2, 3, 8},    {8, 2, 3, 8},    {9, 1, 9, 13},   {13, 1, 9, 13},
                                {14, 0, 14, 17}, {17, 0, 14, 17}, {20, 0, 14, 17}, {1, 2, 3, 8}};
        for (const auto& row : table) {
            int entry = -1, first = -1, data = -1;
            EXPECT_EQ(info.FindIdxLayer(row[0], &entry, &first, &data), 1) << row[0];
            EXPECT_EQ(entry, row[1]) << row[0];
            EXPECT_EQ(first, row[2]) << row[0];
            EXPECT_EQ(data, row[3]) << row[0];
        }
    }
}

// Each case spoils one rule of a header that is otherwise accepted. The case with 0 levels fails
// at the second entry, after the first has been added, so it also shows that a half-built list is
// emptied again.
TEST(QVMDInfo, RejectsBadHeaders) {
    struct Case {
        const char* what;
        std::function<void(MapPackageHeader&)> change;
    };
    const Case cases[] = {
        // what | change
        {"signature with a further character", [](MapPackageHeader& h) { h.signature = "TAMORX"; }},
        {"other signature", [](MapPackageHeader& h) { h.signature = "TAMOQ"; }},
        {"format 1500", [](MapPackageHeader& h) { h.format = 1500; }},
        {"more entries than the highest level",
         [](MapPackageHeader& h) {
             // Three entries against a highest level of 2. The lowest level goes down to 1 as
             // well, or the header would already fail for having its lowest level above its
             // highest.
             h.highLevel = 2;
             h.lowLevel = 1;
         }},
        {"an entry of 0 levels", [](MapPackageHeader& h) { h.entries[1].levels = 0; }},
        {"empty extent across", [](MapPackageHeader& h) { h.gridMaxX = h.gridMinX; }},
        {"empty extent up", [](MapPackageHeader& h) { h.gridMinY = h.gridMaxY + 1; }},
        {"lowest above highest", [](MapPackageHeader& h) { h.lowLevel = 18; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapPackageHeader h = Example();
        c.change(h);
        std::vector<unsigned char> b;
        std::string error;
        // The version is patched into a valid header at byte 56, low byte first; the two upper
        // bytes are already 0 because 1000 also fits in 16 bits.
        if (h.format == 1500) {
            b = HeaderBytes(Example());
            b[56] = 0xDC;  // 1500 = 0x5DC
            b[57] = 0x05;
        } else {
            ASSERT_TRUE(tamor_datagen::WriteMapPackageShell(h, {}, &b, &error)) << error;
        }
        CQVMDInfo info;
        EXPECT_EQ(info.Read(b.data(), static_cast<unsigned>(b.size())), 0);
        // A rejected header must leave nothing behind, neither entries nor the fields read before
        // the fault was found.
        EXPECT_EQ(info.entries.GetSize(), 0);
        EXPECT_EQ(info.cityId, 0);
    }
    std::vector<unsigned char> b = HeaderBytes(Example());
    CQVMDInfo info;
    // One byte short of the header size.
    EXPECT_EQ(info.Read(b.data(), 255), 0);
}

TEST(QVMDInfo, EntryCountBeyondTheHeadersRoomIsRejected) {
    EXPECT_EQ(CQVMDInfo::GetEntryRoom(1000), 15);
    EXPECT_EQ(CQVMDInfo::GetEntryRoom(2000), 13);
    for (int format : {1000, 2000}) {
        SCOPED_TRACE(format);
        MapPackageHeader h = Example(format);
        h.lowLevel = 1;
        // Levels 1 to 30 keep the count below the highest level even at one entry too many, so
        // that the limit on room is what rejects it.
        h.highLevel = 30;
        h.entries.assign(static_cast<std::size_t>(CQVMDInfo::GetEntryRoom(format)), {256, 5, 1});
        std::vector<unsigned char> b = HeaderBytes(h);
        CQVMDInfo info;
        EXPECT_EQ(info.Read(b.data(), static_cast<unsigned>(b.size())), 256);
        // one more entry than the room: patch the count the writer refuses
        const std::size_t countAt = (format == 2000 ? 76 : 64) + 68;
        // The count follows signature, coordinates and levels, 68 bytes after the
        // version-dependent part: byte 132 for format 1000, 144 for 2000. It is stored low byte
        // first, and 16 or 14 fits in that byte.
        b[countAt] = static_cast<unsigned char>(CQVMDInfo::GetEntryRoom(format) + 1);
        // The same object is read again after a success, so entries from the first read must be
        // gone or replaced without a leak.
        EXPECT_EQ(info.Read(b.data(), static_cast<unsigned>(b.size())), 0);
    }
}

// A count of 0 passes the header's rules, and the lookup then has nothing to walk. Null outputs
// are allowed.
TEST(QVMDInfo, NoEntriesReadsAndFindsNothing) {
    MapPackageHeader h = Example();
    h.entries.clear();
    std::vector<unsigned char> b = HeaderBytes(h);
    CQVMDInfo info;
    ASSERT_EQ(info.Read(b.data(), static_cast<unsigned>(b.size())), 256);
    int entry = -1;
    EXPECT_EQ(info.FindIdxLayer(5, &entry, nullptr, nullptr), 0);
}

TEST(QVMDLayer, ReadsTheRecordAndItsBlockSetArray) {
    _tamor_vi::CVByteWriter w;
    // The record is 8 grid bytes, three 4-byte numbers and 44 bytes of zeros, 64 in all. The
    // block-set count therefore lies at byte 12, which the patches at the end of this test use.
    for (int g : {2, 3, 4, 5, 6, 7, 8, 9}) w.S8(static_cast<int8_t>(g));
    w.S32(0);  // reserved, read as -1
    w.S32(3);
    w.S32(4000);
    w.Zeros(44);
    std::vector<unsigned char> rec = w.Take();
    CQVMDLayer layer;
    EXPECT_EQ(layer.Read(rec.data(), 63), 0);
    ASSERT_EQ(layer.Read(rec.data(), 64), 64);
    EXPECT_EQ(layer.grid[7], 9);
    EXPECT_EQ(layer.reserved, -1);
    EXPECT_EQ(layer.blockSetArrayOffset, 4000);
    // Three block sets of 4 bytes each.
    EXPECT_EQ(layer.byteLength, 12);

    _tamor_vi::CVByteWriter a;
    for (int v : {-1, 300, 700}) a.S32(v);
    std::vector<unsigned char> arr = a.Take();
    EXPECT_EQ(layer.ReadOffsets(arr.data(), 11), 0);
    ASSERT_EQ(layer.ReadOffsets(arr.data(), 12), 12);
    int32_t off = 0;
    EXPECT_EQ(layer.GetOffset(2, &off), 1);
    EXPECT_EQ(off, 700);
    // The array holds indices 0 to 2, so 3 is the first one outside it.
    EXPECT_EQ(layer.GetOffset(3, &off), 0);
    EXPECT_EQ(layer.GetOffset(-1, &off), 0);

    // a block-set count whose array length does not fit 16 bits
    rec[12] = 0x00, rec[13] = 0x40;  // 16,384 block sets
    // 16,384 * 4 = 65,536, one more than 16 bits can hold.
    EXPECT_EQ(layer.Read(rec.data(), 64), 0);
    rec[13] = 0, rec[15] = 0x80;  // negative
    EXPECT_EQ(layer.Read(rec.data(), 64), 0);
}

TEST(QVMDIdxObj, ArraysHoldAtMost16383Entries) {
    CQVMDIdxBlock block;
    EXPECT_EQ(block.depth, 3);
    // 127 * 129 = 16,383 entries of 4 bytes make 65,532, the largest multiple of 4 that fits in 16
    // bits.
    EXPECT_EQ(block.Allocate(127, 129, 4), 65532);  // 16,383 entries
    EXPECT_EQ(block.Allocate(128, 128, 4), 0);      // 16,384 entries
    EXPECT_EQ(block.Allocate(0, 4, 4), 0);
    // The product of two negative sides is a harmless-looking 4, so the sides must be checked one
    // by one.
    EXPECT_EQ(block.Allocate(-2, -2, 4), 0);
    EXPECT_EQ(block.Allocate(3, 43, 4), 3 * 43 * 4);
    EXPECT_EQ(block.Allocate(127, 128, 4), 65024);

    CQVMDIdxParcel parcel;
    ASSERT_EQ(parcel.Allocate(2, 2, 4), 16);
    _tamor_vi::CVByteWriter a;
    for (int v : {0, -1, 512, 1024}) a.S32(v);
    std::vector<unsigned char> arr = a.Take();
    EXPECT_EQ(parcel.ReadOffsets(arr.data(), 15), 0);
    ASSERT_EQ(parcel.ReadOffsets(arr.data(), 16), 16);
    int32_t off = 7;
    // A stored -1 is returned as an ordinary value with result 1; the result tells whether the
    // index is inside the array, not what the offset means.
    EXPECT_EQ(parcel.GetOffset(1, &off), 1);
    EXPECT_EQ(off, -1);
    EXPECT_EQ(parcel.GetOffset(4, &off), 0);

    CQVMDIdxLayer entry;
    const unsigned char zeroLevels[8] = {1, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(entry.Read(zeroLevels), 0);
}

}  // namespace
