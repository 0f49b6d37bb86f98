// The term index over sections written by the data generator's writer,
// most from posting units given by hand: the unit coding (high parts, extra
// units, an extra unit beyond the decoding batch), the two sections and
// their scores, terms told apart by their second hash, deflated lists with
// the second, larger inflation, and damaged blocks and lists.
#include "engine/search/src/TermIndexReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/search/src/SearchTestSupport.h"
#include "tools/datagen/SearchFileWriter.h"
#include "vi/vos/vbase/VString.h"

using namespace navi_engine_search;
using tamor_datagen::TermList;
using tamor_test::MemFile;

namespace {

TermList List(const std::string& term, std::vector<uint16_t> units, TermList::Storage storage = TermList::kAuto) {
    TermList t;
    t.term = term;
    t.units = std::move(units);
    t.storage = storage;
    return t;
}

// A POI file stand-in: some bytes before the section, so that every offset
// is taken relative to it.
struct TermFile {
    TermFile(std::vector<TermList> name, std::vector<TermList> other,
             const tamor_datagen::TermSectionOptions& options = {}) {
        std::vector<unsigned char> section;
        std::string err;
        EXPECT_TRUE(
            tamor_datagen::BuildTermSection(std::move(name), std::move(other), options, &section, nullptr, &err))
            << err;
        std::vector<unsigned char> bytes(kLead, 0xEE);
        bytes.insert(bytes.end(), section.begin(), section.end());
        file = std::make_unique<MemFile>(bytes);
        reader.SetSection(file->file(), kLead);
        EXPECT_EQ(reader.Init(_tamor_vi::CVString(), 0), 1);
    }
    std::vector<OffsetData> All(const std::string& term, unsigned batch = 1000) {
        std::vector<OffsetData> out;
        void* h = reader.OpenHandleByName(term.c_str());
        if (!h) return out;
        std::vector<OffsetData> buf(batch);
        unsigned n;
        while ((n = reader.GetIndexVector(h, buf.data(), batch)) > 0)
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        reader.CloseHandle(h);
        return out;
    }
    static constexpr unsigned kLead = 77;
    std::unique_ptr<MemFile> file;
    TermIndexReader reader;
};

std::vector<uint32_t> Ids(const std::vector<OffsetData>& v) {
    std::vector<uint32_t> ids;
    for (const OffsetData& d : v) ids.push_back(d.id);
    return ids;
}

TEST(TermIndexReader, UnitsDecodeToPostings) {
    // A high part of 1, a plain posting, a posting whose extra unit holds
    // the nibbles 2, 3, 1, 0 from the top.
    TermFile f({List("abc", {0xC001, 5, 0x8007, 0x2310})}, {});
    const std::vector<OffsetData> p = f.All("abc");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].id, 16389u);
    EXPECT_EQ(p[0].fieldMask, 0);
    EXPECT_EQ(p[0].position, 0);
    EXPECT_EQ(p[0].score, 1 + 3);  // base 1 in the name section
    EXPECT_EQ(p[1].id, 16391u);
    EXPECT_EQ(p[1].fieldMask, 1 << 3);
    EXPECT_EQ(p[1].position, 2);
    EXPECT_EQ(p[1].score, 2 + 3);
    EXPECT_EQ(p[1].termMask, 0);
    // Bit 14 of a plain unit is not part of the id.
    TermFile g({List("x", {0x4005})}, {});
    EXPECT_EQ(Ids(g.All("x")), (std::vector<uint32_t>{5}));
}

TEST(TermIndexReader, OtherSectionScoresZeroAndRemapsPositions) {
    // p, the position an other-section posting gets
    const std::pair<unsigned, unsigned> remap[] = {{0, 0},   {1, 3},   {2, 4},   {3, 6},  {4, 12}, {5, 14},
                                                   {6, 0},   {7, 2},   {8, 4},   {9, 6},  {10, 8}, {11, 10},
                                                   {12, 11}, {13, 12}, {14, 13}, {15, 14}};
    std::vector<uint16_t> units;
    for (const auto& r : remap) {
        units.push_back(static_cast<uint16_t>(0x8000 | r.first));
        units.push_back(static_cast<uint16_t>((r.first << 12) | (1 << 8)));
    }
    TermFile f({}, {List("road", units)});
    const std::vector<OffsetData> p = f.All("road");
    ASSERT_EQ(p.size(), 16u);
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].score, 0) << i;
        EXPECT_EQ(p[i].fieldMask, 1 << 1) << i;
        EXPECT_EQ(p[i].position, remap[i].second) << i;
    }
}

TEST(TermIndexReader, BothSectionsMergeInIdOrder) {
    TermFile f({List("w", tamor_datagen::EncodePostings({{1, 0x1000}, {4, 0x1000}, {20000, 0x2000}}))},
               {List("w", tamor_datagen::EncodePostings({{2, 0x1100}, {4, 0x1100}, {16384, 0x1100}}))});
    const std::vector<OffsetData> p = f.All("w", 2);
    EXPECT_EQ(Ids(p), (std::vector<uint32_t>{1, 2, 4, 4, 16384, 20000}));
    // On equal ids the other section's posting comes first.
    EXPECT_EQ(p[2].score, 0);
    EXPECT_EQ(p[3].score, 5);
    void* h = f.reader.OpenHandleByName("w");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(f.reader.GetIndexSize(h), 14u);  // units, markers included
    f.reader.CloseHandle(h);
    EXPECT_EQ(TermIndexReader::HasTerm(&f.reader, "w"), 1);
    tamor_test::LogCapture log;
    EXPECT_EQ(TermIndexReader::HasTerm(&f.reader, "v"), 0);
    // A word the file does not hold is no failure: nothing is said at the
    // default log level.
    EXPECT_EQ(log.Count("Can't open handle by term v"), 0);
}

TEST(TermIndexReader, AnExtraUnitBeyondTheBatchIsReadFromTheList) {
    // 1023 plain postings, then one with an extra unit that is the list's
    // 1025th unit: the first batch of 1024 units ends on its id.
    std::vector<uint16_t> units;
    for (uint16_t i = 0; i < 1023; ++i) units.push_back(i);
    units.push_back(0x8000 | 1023);
    units.push_back(0x5200);
    units.push_back(1024);
    TermFile f({List("long", units, TermList::kPlain)}, {});
    const std::vector<OffsetData> p = f.All("long", 4096);
    ASSERT_EQ(p.size(), 1025u);
    EXPECT_EQ(p[1023].id, 1023u);
    EXPECT_EQ(p[1023].fieldMask, 1 << 2);
    EXPECT_EQ(p[1023].position, 5);
    EXPECT_EQ(p[1024].id, 1024u);
    EXPECT_EQ(p[1024].fieldMask, 0);
    // The same list ending on such a posting: plain.
    units.resize(1024);
    TermFile g({List("cut", units, TermList::kPlain)}, {});
    const std::vector<OffsetData> q = g.All("cut");
    ASSERT_EQ(q.size(), 1024u);
    EXPECT_EQ(q[1023].fieldMask, 0);
    EXPECT_EQ(q[1023].score, 4);
}

// Two terms with the same Hash131: one unit more in the first byte is 131
// less in the second.
std::pair<std::string, std::string> SameHash131() { return {"a\xC8", "b\x45"}; }

TEST(TermIndexReader, TermsWithOneHash131AreToldApartByTheirHash13131) {
    const auto [a, b] = SameHash131();
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(SEUtil::Hash131(a.c_str()), SEUtil::Hash131(b.c_str()));
    ASSERT_NE(SEUtil::Hash13131(a.c_str()), SEUtil::Hash13131(b.c_str()));
    // Both in one block, among others.
    TermFile f({List(a, {1}), List("m", {2}), List(b, {3}), List("n", {4})}, {});
    EXPECT_EQ(Ids(f.All(a)), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Ids(f.All(b)), (std::vector<uint32_t>{3}));
    // Only one of them stored: the other finds nothing.
    TermFile g({List(a, {1})}, {});
    EXPECT_TRUE(g.All(b).empty());
}

TEST(TermIndexReader, ManyBlocksOnBothLevels) {
    std::vector<TermList> name, other;
    for (int i = 0; i < 300; ++i) {
        name.push_back(List("n" + std::to_string(i), {static_cast<uint16_t>(i)}));
        other.push_back(List("o" + std::to_string(i), {static_cast<uint16_t>(i + 1)}));
    }
    tamor_datagen::TermSectionOptions small;
    small.lowBlockEntries = 3;
    small.highBlockEntries = 4;
    TermFile f(name, other, small);
    EXPECT_EQ(f.reader.GetHighIndexCount(0), 100u);
    for (int i = 0; i < 300; i += 7) {
        EXPECT_EQ(Ids(f.All("n" + std::to_string(i))), (std::vector<uint32_t>{static_cast<uint32_t>(i)}));
        EXPECT_EQ(Ids(f.All("o" + std::to_string(i))), (std::vector<uint32_t>{static_cast<uint32_t>(i + 1)}));
    }
    EXPECT_TRUE(f.All("n300").empty());
    EXPECT_EQ(f.reader.GetMemSize(), 2100u + 8 * (101 + 101));
}

TEST(TermIndexReader, DeflatedListsAndTheSecondInflation) {
    std::vector<tamor_datagen::TermPosting> postings;
    for (uint32_t i = 0; i < 3000; ++i) postings.push_back({i * 3, 0x1000});
    const std::vector<uint16_t> units = tamor_datagen::EncodePostings(postings);
    std::vector<unsigned char> raw;
    for (uint16_t u : units) {
        raw.push_back(static_cast<unsigned char>(u));
        raw.push_back(static_cast<unsigned char>(u >> 8));
    }
    // Packed within twice, and within four but beyond twice its size.
    const std::vector<unsigned char> two = tamor_datagen::DeflateBounded(raw.data(), raw.size(), 2.0);
    const std::vector<unsigned char> four = tamor_datagen::DeflateBounded(raw.data(), raw.size(), 4.0);
    ASSERT_LE(raw.size(), 2 * two.size());
    ASSERT_GT(raw.size(), 2 * four.size());
    ASSERT_LE(raw.size(), 4 * four.size());
    TermList plain = List("p", units, TermList::kPlain), tight = List("t", units, TermList::kDeflated),
             loose = List("l", units, TermList::kDeflated);
    loose.maxRatio = 4.0;
    // Zeros pack far tighter than four to one.
    TermList tooTight = List("z", std::vector<uint16_t>(3000, 0), TermList::kDeflated);
    tooTight.maxRatio = 1000.0;
    TermFile f({plain, tight, loose, tooTight}, {});
    const std::vector<OffsetData> expected = f.All("p");
    ASSERT_EQ(expected.size(), 3000u);
    {
        tamor_test::LogCapture log;
        EXPECT_EQ(Ids(f.All("t")), Ids(expected));
        EXPECT_EQ(log.Count("unzip term index list failed"), 0);
    }
    {
        tamor_test::LogCapture log;
        EXPECT_EQ(Ids(f.All("l")), Ids(expected));
        EXPECT_EQ(log.Count("unzip term index list failed"), 1);
        EXPECT_EQ(log.Count("unzip term index list failed twice."), 0);
    }
    {
        tamor_test::LogCapture log;
        EXPECT_TRUE(f.All("z").empty());
        EXPECT_EQ(log.Count("unzip term index list failed twice."), 1);
    }
}

TEST(TermIndexReader, ALargeDeflatedListIsInflatedOnlyAsFarAsItIsRead) {
    // Every POI of a large file holds the word (号 of every address): its
    // list packed within twice its size, far beyond what is inflated whole.
    std::vector<tamor_datagen::TermPosting> postings;
    for (uint32_t i = 0; i < 200000; ++i) postings.push_back({i, static_cast<uint16_t>(0x1100 + (i % 7) * 0x1000)});
    const std::vector<uint16_t> units = tamor_datagen::EncodePostings(postings);
    TermList plain = List("p", units, TermList::kPlain), big = List("h", units, TermList::kDeflated);
    TermFile f({}, {plain, big});
    const std::vector<OffsetData> expected = f.All("p");
    ASSERT_EQ(expected.size(), postings.size());

    // The first postings and a leap a tenth down the list: a fraction of it
    // inflated.
    void* h = f.reader.OpenHandleByName("h");
    ASSERT_NE(h, nullptr);
    OffsetData d[4];
    ASSERT_EQ(f.reader.GetIndexVector(h, d, 4), 4u);
    EXPECT_EQ(d[0].id, 0u);
    f.reader.SkipTo(h, 20000);
    ASSERT_EQ(f.reader.GetIndexVector(h, d, 1), 1u);
    EXPECT_EQ(d[0].id, 20000u);
    EXPECT_EQ(d[0].position, expected[20000].position);
    EXPECT_LT(f.reader.InflatedUnits(), units.size() / 4);
    // A second handle over the same list at the same time reads it all, in
    // batches that end between a posting and its extra unit, and the first
    // goes on where it was.
    EXPECT_EQ(Ids(f.All("h", 333)), Ids(expected));
    EXPECT_EQ(f.reader.InflatedUnits(), units.size());
    f.reader.SkipTo(h, 150001);
    ASSERT_EQ(f.reader.GetIndexVector(h, d, 1), 1u);
    EXPECT_EQ(d[0].id, 150001u);
    f.reader.CloseHandle(h);
    // Read whole, it is the list as written, field and position included.
    const std::vector<OffsetData> all = f.All("h");
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); i += 997) {
        EXPECT_EQ(all[i].id, expected[i].id) << i;
        EXPECT_EQ(all[i].fieldMask, expected[i].fieldMask) << i;
        EXPECT_EQ(all[i].position, expected[i].position) << i;
    }
}

// The section as written, then bytes changed.
std::vector<unsigned char> Section(std::vector<TermList> name, std::vector<TermList> other) {
    std::vector<unsigned char> s;
    std::string err;
    EXPECT_TRUE(tamor_datagen::BuildTermSection(std::move(name), std::move(other), {}, &s, nullptr, &err));
    return s;
}

void Put32(std::vector<unsigned char>& b, std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

TEST(TermIndexReader, DamagedSectionsGiveNoReaderOrNoHandle) {
    const std::vector<TermList> name = {List("a", {1, 2}), List("b", {3})};
    const std::vector<TermList> other = {List("a", {4})};
    const std::vector<unsigned char> good = Section(name, other);
    // Layout: header offsets at 0 and 4, name header at 8 (E, high offset,
    // high length, low offset), other header at 24; high blocks from 40.
    const uint32_t nameHigh = good[12] | (good[13] << 8);
    const uint32_t nameLow = good[20] | (good[21] << 8);
    // what, change, whether Init succeeds, whether term "a" opens
    const struct {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> change;
        int init, opens;
    } cases[] = {
        {"as written", [](std::vector<unsigned char>&) {}, 1, 1},
        {"name header past the end", [](std::vector<unsigned char>& b) { Put32(b, 0, 0x7FFFFF00); }, 0, 0},
        {"more high entries than the area holds", [](std::vector<unsigned char>& b) { Put32(b, 8, 1000); }, 0, 0},
        {"high area past the end", [](std::vector<unsigned char>& b) { Put32(b, 16, 0x7FFFFFF0); }, 0, 0},
        {"high block count over 257",
         [&](std::vector<unsigned char>& b) {
             b[nameHigh] = 0x02;
             b[nameHigh + 1] = 0x01;
         },
         0, 0},
        {"low block count over 257",
         [&](std::vector<unsigned char>& b) {
             b[nameLow] = 0x02;
             b[nameLow + 1] = 0x01;
         },
         1, 1},  // the name section fails; the other still answers
        {"list header past the end", [&](std::vector<unsigned char>& b) { Put32(b, nameLow + 14, 0x7FFFFFF0); }, 1, 1},
        {"list size past the end",
         [&](std::vector<unsigned char>& b) {
             const uint32_t list = b[nameLow + 14] | (b[nameLow + 15] << 8);
             Put32(b, list + 8, (0x10000000u << 2) | 1);
         },
         1, 1},
        {"deflated list that does not inflate",
         [&](std::vector<unsigned char>& b) {
             const uint32_t list = b[nameLow + 14] | (b[nameLow + 15] << 8);
             Put32(b, list + 8, 4u << 2);
         },
         1, 1},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> b = good;
        c.change(b);
        MemFile file(b);
        TermIndexReader r;
        r.SetSection(file.file(), 0);
        tamor_test::LogCapture log;
        EXPECT_EQ(r.Init(_tamor_vi::CVString(), 0), c.init) << c.what;
        void* h = r.OpenHandleByName("a");
        EXPECT_EQ(h != nullptr, c.opens != 0) << c.what;
        OffsetData out[8];
        while (h && r.GetIndexVector(h, out, 8) > 0) {
        }
        r.CloseHandle(h);
        if (void* hb = r.OpenHandleByName("b")) r.CloseHandle(hb);
    }
}

}  // namespace

TEST(TermIndexReader, SkippingPassesOverPostingsWithoutChangingTheRest) {
    // Units by hand: a high part wherever it changes, every third posting
    // with an extra unit. The name list crosses decoding batches and high
    // parts; the other list interleaves with it.
    auto units = [](uint32_t step, uint32_t first, uint32_t count) {
        std::vector<uint16_t> u;
        uint32_t high = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t id = first + k * step;
            if (id >> 14 != high || k == 0) {
                high = id >> 14;
                u.push_back(static_cast<uint16_t>(0xC000 | high));
            }
            if (k % 3 == 0) {
                u.push_back(static_cast<uint16_t>(0x8000 | (id & 0x3FFF)));
                u.push_back(tamor_datagen::TermExtra(1, k % 16));
            } else {
                u.push_back(static_cast<uint16_t>(id & 0x3FFF));
            }
        }
        return u;
    };
    TermFile f({List("w", units(20, 0, 2500), TermList::kPlain)}, {List("w", units(30, 1, 1700))});
    const std::vector<OffsetData> all = f.All("w");
    ASSERT_EQ(all.size(), 4200u);
    // postings read before the skip, target
    const std::pair<unsigned, uint32_t> cases[] = {
        {0, 0}, {0, 5}, {0, 16384}, {0, 16390}, {10, 3}, {10, 40000}, {1500, 20000}, {2000, 30001}, {0, 60000},
    };
    for (auto [before, target] : cases) {
        void* h = f.reader.OpenHandleByName("w");
        ASSERT_NE(h, nullptr);
        std::vector<OffsetData> got(before);
        ASSERT_EQ(f.reader.GetIndexVector(h, got.data(), before), before);
        f.reader.SkipTo(h, target);
        OffsetData buf[300];
        unsigned n;
        got.clear();
        while ((n = f.reader.GetIndexVector(h, buf, 300)) > 0) got.insert(got.end(), buf, buf + n);
        f.reader.CloseHandle(h);
        std::vector<OffsetData> want;
        for (std::size_t k = before; k < all.size(); ++k)
            if (all[k].id >= target) want.push_back(all[k]);
        ASSERT_EQ(Ids(got), Ids(want)) << before << " " << target;
        for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(got[k].fieldMask, want[k].fieldMask) << want[k].id;
            EXPECT_EQ(got[k].position, want[k].position) << want[k].id;
            EXPECT_EQ(got[k].score, want[k].score) << want[k].id;
        }
    }
}
