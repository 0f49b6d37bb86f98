// The UID index: key folding, the range tables and the direct table as the
// data generator writes them, a section holding both, and damaged sections;
// the idle crossing index.
#include "engine/search/src/UidIndexReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/search/src/CrossIndexReader.h"
#include "engine/search/src/SearchTestSupport.h"
#include "tools/datagen/SearchFileWriter.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VString.h"

using namespace navi_engine_search;
using tamor_datagen::UidEntry;
using tamor_test::MemFile;

namespace {

struct UidFile {
    UidFile(const std::vector<UidEntry>& entries, const tamor_datagen::UidSectionOptions& options) {
        std::vector<unsigned char> section;
        std::string err;
        ok = tamor_datagen::BuildUidSection(entries, options, &section, &err);
        EXPECT_TRUE(ok) << err;
        Attach(section);
    }
    explicit UidFile(const std::vector<unsigned char>& section) { Attach(section); }
    void Attach(const std::vector<unsigned char>& section) {
        std::vector<unsigned char> bytes(kLead, 0);
        bytes.insert(bytes.end(), section.begin(), section.end());
        file = std::make_unique<MemFile>(bytes);
        reader.SetSection(file->file(), kLead);
        loaded = reader.Init(_tamor_vi::CVString(), 0);
    }
    // The POI index of a uid, -1 when not found.
    int Find(uint64_t uid, short* e1 = nullptr, short* e2 = nullptr) {
        int index = -1;
        short a = 7, b = 7;
        if (!reader.FindPoiByUid(uid, &index, &a, &b)) return -1;
        if (e1) *e1 = a;
        if (e2) *e2 = b;
        return index;
    }
    static constexpr unsigned kLead = 96;
    bool ok = false;
    int loaded = 0;
    std::unique_ptr<MemFile> file;
    UidIndexReader reader;
};

TEST(UidIndexReader, KeysFoldWithTheModulus) {
    // v = 12345, M = 100: r = 45, quotients 123 and 1, A = (123 << 5) | 1.
    EXPECT_EQ(UidIndexReader::FoldKey(12345, 100), 45u | ((3937u & 0x3FF) << 15) | 0x2000000u);
    // Below M: the remainder alone.
    EXPECT_EQ(UidIndexReader::FoldKey(99, 100), 99u | 0x2000000u);
    EXPECT_EQ(UidIndexReader::DirectKey(0x123456789ull), 0x123456789ull & 0x1FFFFFF);
    // A large id, worked out by hand from the rule.
    const uint64_t v = 0xFEDCBA9876543210ull;
    uint64_t q = v / 65521;
    uint32_t a = 0;
    while (q) {
        a = (a << 5) | static_cast<uint32_t>(q & 0xFF);
        q /= 65521;
    }
    EXPECT_EQ(UidIndexReader::FoldKey(v, 65521), static_cast<uint32_t>(v % 65521) | ((a & 0x3FF) << 15) | 0x2000000u);
}

TEST(UidIndexReader, RangeTables) {
    // Small ids stored as themselves, large ones folded; two leaves per
    // block and two blocks per first-level entry, so that a key can fall
    // between ranges of both levels.
    std::vector<UidEntry> entries;
    for (uint32_t i = 0; i < 9; ++i) entries.push_back({100 + 10 * i, i, 0, 0});
    entries.push_back({12345, 40, 0, 0});
    tamor_datagen::UidSectionOptions opt;
    opt.modulus = 100;
    opt.leafEntries = 2;
    opt.secondPerFirst = 2;
    UidFile f(entries, opt);
    ASSERT_EQ(f.loaded, 1);
    EXPECT_EQ(f.reader.Header().firstEntries, 3u);
    EXPECT_EQ(f.reader.Header().secondEntries, 5u);
    // uid, POI index (-1: not found)
    const std::pair<uint64_t, int> cases[] = {
        {100, 0},  {110, 1},  {120, 2}, {130, 3}, {170, 7}, {180, 8}, {12345, 40},  // below 2^25: stored under itself
        {125, -1},                                                                  // between two leaves of one block
        {115, -1},                                                                  // between two second-level ranges
        {135, -1},                                                                  // between two first-level ranges
        {99, -1},  {181, -1},
    };
    for (const auto& [uid, index] : cases) {
        short e1 = 0, e2 = 0;
        EXPECT_EQ(f.Find(uid, &e1, &e2), index) << uid;
        if (index >= 0) {
            EXPECT_EQ(e1, 0);
            EXPECT_EQ(e2, 0);
        }
    }
    // A long id is found by its folded key.
    std::vector<UidEntry> big = {{(1ull << 40) + 12345, 3, 0, 0}, {5, 1, 0, 0}};
    opt.modulus = 65521;
    UidFile g(big, opt);
    EXPECT_EQ(g.Find((1ull << 40) + 12345), 3);
    EXPECT_EQ(g.Find(5), 1);
    EXPECT_EQ(g.Find((1ull << 41) + 12345), -1);
    EXPECT_EQ(g.reader.GetMemSize(), 13u * 2 + 64);
}

TEST(UidIndexReader, DirectTableWithExtras) {
    tamor_datagen::UidSectionOptions opt;
    opt.direct = true;
    UidFile f({{77, 5, -12, 30}, {(1ull << 33) | (1ull << 24) | 99, 6, 1, -1}}, opt);
    ASSERT_EQ(f.loaded, 1);
    short e1 = 0, e2 = 0;
    EXPECT_EQ(f.Find(77, &e1, &e2), 5);
    EXPECT_EQ(e1, -12);
    EXPECT_EQ(e2, 30);
    EXPECT_EQ(f.Find((1ull << 33) | (1ull << 24) | 99, &e1, &e2), 6);
    EXPECT_EQ(e1, 1);
    EXPECT_EQ(e2, -1);
    EXPECT_EQ(f.Find(78), -1);
    EXPECT_EQ(f.reader.GetMemSize(), 12u * 2 + 64);
}

TEST(UidIndexReader, ADirectTableIsTheOnlyTableConsulted) {
    // Range tables that would map key 50 to POI 9, beside a direct table
    // that maps key 60 to POI 4.
    _tamor_vi::CVByteWriter w;
    const uint32_t first = 36, second = first + 13, direct = second + 13, leaves = direct + 12;
    for (uint32_t v : {100u, direct, 1u, first, 1u, second, 1u, leaves, 0u}) w.U32(v);
    w.U32(50), w.U32(50), w.U32(0), w.U8(1);  // first level
    w.U32(50), w.U32(50), w.U32(0), w.U8(1);  // second level
    w.U32(60), w.U32(4), w.U32(0);            // direct
    w.U32(50), w.U32(9);                      // leaf
    UidFile f(w.Data());
    ASSERT_EQ(f.loaded, 1);
    EXPECT_EQ(f.Find(60), 4);
    EXPECT_EQ(f.Find(50), -1);
}

TEST(UidIndexReader, CollidingKeysAreNotWritten) {
    tamor_datagen::UidSectionOptions opt;
    opt.modulus = 100;
    std::vector<unsigned char> out;
    std::string err;
    // The same key twice.
    EXPECT_FALSE(tamor_datagen::BuildUidSection({{5, 1, 0, 0}, {5, 2, 0, 0}}, opt, &out, &err));
    // Two long ids folding alike.
    const uint64_t base = 1ull << 26;
    const uint32_t key = UidIndexReader::FoldKey(base, 100);
    uint64_t other = base + 1;
    while (UidIndexReader::FoldKey(other, 100) != key) ++other;
    EXPECT_FALSE(tamor_datagen::BuildUidSection({{base, 1, 0, 0}, {other, 2, 0, 0}}, opt, &out, &err));
    // A long id whose low 25 bits are a stored small id.
    EXPECT_FALSE(tamor_datagen::BuildUidSection({{(1ull << 40) | 7, 1, 0, 0}, {7, 2, 0, 0}}, opt, &out, &err));
    EXPECT_NE(err.find("low 25 bits"), std::string::npos) << err;
}

void Put32(std::vector<unsigned char>& b, std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

// A key stands for one id of many: an id whose folded key is a stored long
// id's, or whose low 25 bits are a stored short id, is another id and finds
// nothing, through either table. A section written without the full ids
// (the header's last word 0) answers by the key as it always did.
TEST(UidIndexReader, AnIdOfAnotherIdsKeyFindsNothing) {
    const uint32_t modulus = 65521;
    const uint64_t stored = (1ull << 40) | (1ull << 24) | 4321;
    uint64_t folding = stored + modulus;
    while (UidIndexReader::FoldKey(folding, modulus) != UidIndexReader::FoldKey(stored, modulus)) folding += modulus;
    const uint64_t lowBits = (1ull << 37) | 77;  // its low 25 bits are the short id 77
    for (const bool direct : {false, true}) {
        tamor_datagen::UidSectionOptions opt;
        opt.direct = direct;
        opt.modulus = modulus;
        std::vector<unsigned char> section;
        std::string err;
        ASSERT_TRUE(
            tamor_datagen::BuildUidSection({{77, 5, 0, 0}, {stored, 6, 0, 0}, {900, 7, 0, 0}}, opt, &section, &err))
            << err;
        std::vector<unsigned char> older = section;
        Put32(older, 32, 0);
        UidFile now(section), before(older);
        ASSERT_EQ(now.loaded, 1);
        ASSERT_EQ(before.loaded, 1);
        // uid, POI index now, POI index in the older section
        const struct {
            uint64_t uid;
            int now, before;
        } cases[] = {{77, 5, 5}, {stored, 6, 6}, {900, 7, 7}, {folding, -1, 6}, {lowBits, -1, 5}};
        for (const auto& c : cases) {
            EXPECT_EQ(now.Find(c.uid), c.now) << c.uid << (direct ? " direct" : " ranges");
            EXPECT_EQ(before.Find(c.uid), c.before) << c.uid << (direct ? " direct" : " ranges");
        }
    }
}

TEST(UidIndexReader, DamagedSectionsFindNothing) {
    std::vector<UidEntry> entries;
    for (uint32_t i = 0; i < 300; ++i) entries.push_back({1000 + i, i, 0, 0});
    tamor_datagen::UidSectionOptions opt;
    std::vector<unsigned char> good;
    std::string err;
    ASSERT_TRUE(tamor_datagen::BuildUidSection(entries, opt, &good, &err));
    // header offset, value, loads
    const struct {
        unsigned at;
        uint32_t value;
        int loads;
    } cases[] = {
        {0, 1, 0},            // a modulus that folds for ever
        {16, 0x10000000, 0},  // far more first-level ranges than the file holds
        {8, 0x01000000, 0},   // the same for the direct table
        {12, 0x7FFFFFF0, 0},  // the first level past the end
        {28, 0x7FFFFFF0, 1},  // the leaves past the end: found nowhere
        {32, 0x7FFFFFF0, 1},  // the full ids past the end: no id is known
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> b = good;
        Put32(b, c.at, c.value);
        tamor_test::LogCapture log;
        UidFile f(b);
        EXPECT_EQ(f.loaded, c.loads) << c.at;
        EXPECT_EQ(f.Find(1000), -1) << c.at;
    }
    // Range entries whose counts and offsets leave their tables.
    const uint32_t first = good[12] | (good[13] << 8);
    const uint32_t second = good[20] | (good[21] << 8);
    for (const auto& [at, value] : std::vector<std::pair<uint32_t, uint8_t>>{
             {first + 12, 0x7F}, {first + 12, 0x80}, {first + 8, 0x05}, {second + 12, 0x7F}, {second + 12, 0}}) {
        std::vector<unsigned char> b = good;
        b[at] = value;
        UidFile f(b);
        ASSERT_EQ(f.loaded, 1);
        for (uint64_t uid = 990; uid < 1310; ++uid) f.Find(uid);
    }
    // A section cut short.
    UidFile cut(std::vector<unsigned char>(good.begin(), good.begin() + 30));
    EXPECT_EQ(cut.loaded, 0);
    EXPECT_EQ(cut.Find(1000), -1);
}

TEST(CrossIndexReader, NeverReady) {
    CrossIndexReader r;
    EXPECT_EQ(r.Init(_tamor_vi::CVString(), 3), 1);
    EXPECT_EQ(r.IsReady(), 0);
    EXPECT_EQ(r.GetMemSize(), 20u);
    EXPECT_EQ(r.UnInit(), 1);
    char text[8] = {};
    EXPECT_EQ(r.GetVersion(text, sizeof text), 0);
    EXPECT_EQ(r.IsLittleEndian(), 0);
}

}  // namespace
