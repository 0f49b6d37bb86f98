// The catalogue: "catalog.dat" by id, by whole name and by its "/"-parts;
// the catalogue index of a POI file merging a top or middle category's
// lists (checked against the POIs' own categories), a leaf alone, the
// high parts of large POI indexes, and the sections it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/search/src/CatalogIndexReader.h"
#include "engine/search/src/CatalogReader.h"
#include "engine/search/src/SearchTestSupport.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/SearchFileWriter.h"
#include "tools/datagen/SearchPubWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

using namespace navi_engine_search;

namespace {

using tamor_datagen::GbkOf;

std::vector<unsigned> Drain(CatalogIndexReader& r, void* h, unsigned batch = 7) {
    std::vector<unsigned> out;
    std::vector<OffsetData> buf(batch);
    unsigned n;
    while ((n = r.GetIndexVector(h, buf.data(), batch)) > 0)
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_EQ(buf[i].score, kCatalogPostingScore);
            out.push_back(buf[i].id);
        }
    return out;
}

TEST(CatalogReader, NamesAndParts) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_test::TempDir dir;
    const std::vector<tamor_datagen::CatalogEntry> entries = {{0x0800, "餐饮"},   {0x0840, "中餐厅/中餐"},
                                                              {0x0841, "川菜馆"}, {0x2080, "停车场"},
                                                              {0x2081, "停车场"}, {0x3080, std::string(140, 'a')}};
    std::filesystem::create_directories(dir.file("pub"));
    tamor_test::WriteFileBytes(dir.file("pub/catalog.dat"), tamor_datagen::BuildCatalogFile(entries, "test"));
    CatalogReader r;
    ASSERT_EQ(r.Init(tamor_test::Utf8String(dir.file("0/")), 0), 1);
    EXPECT_EQ(r.GetCount(), 6u);
    ASSERT_NE(r.GetCatalogNameById(0x0840), nullptr);
    EXPECT_EQ(std::string(r.GetCatalogNameById(0x0840)), GbkOf("中餐厅/中餐"));
    EXPECT_EQ(std::string(r.GetCatalogNameById(0x3080)), std::string(kCatalogNameMax, 'a'));  // kept to 127 bytes
    struct Case {
        const char* name;
        std::vector<unsigned short> ids;
    };
    // name; the ids registered under it, in file order
    const Case cases[] = {
        {"中餐厅/中餐", {0x0840}},    {"中餐厅", {0x0840}}, {"中餐", {0x0840}},
        {"停车场", {0x2080, 0x2081}}, {"川菜", {}},         {"餐饮", {0x0800}},
    };
    tamor_test::LogCapture log;
    for (const Case& c : cases) {
        const CatalogReader::IdArray* ids = r.GetCatalogIdByName(GbkOf(c.name).c_str());
        std::vector<unsigned short> got;
        for (int i = 0; ids && i < ids->GetSize(); ++i) got.push_back((*ids)[i]);
        EXPECT_EQ(got, c.ids) << c.name;
    }
    EXPECT_EQ(r.GetCatalogNameById(0x0842), nullptr);
    EXPECT_EQ(log.Count("GetCatalogNameById(), 842 failed"), 1);

    // An entry cut short: the catalogue is refused whole, naming the file
    // (with only its first part, a search by the lost categories would find
    // nothing and say nothing).
    std::vector<unsigned char> b = tamor_test::ReadFileBytes(dir.file("pub/catalog.dat"));
    b.resize(b.size() - 50);
    tamor_test::WriteFileBytes(dir.file("pub/catalog.dat"), b);
    EXPECT_EQ(r.Init(tamor_test::Utf8String(dir.file("0/")), 0), 0);
    EXPECT_EQ(log.Count("Init()6, 5 failed"), 1);
    EXPECT_EQ(r.IsReady(), 0);
    EXPECT_EQ(r.GetCount(), 0u);
    EXPECT_EQ(r.GetCatalogNameById(0x0840), nullptr);
    EXPECT_EQ(std::string(_tamor_vi::VLastFailure().message),
              dir.file("0/") + "../pub/catalog.dat: 5 of its 6 categories can be read (cut short or damaged)");
    // A wrong header names the file too.
    b = tamor_test::ReadFileBytes(dir.file("pub/catalog.dat"));
    b[8] ^= 0xFF;
    tamor_test::WriteFileBytes(dir.file("pub/catalog.dat"), b);
    EXPECT_EQ(r.Load(tamor_test::Utf8String(dir.file("pub/catalog.dat"))), 0);
    EXPECT_EQ(std::string(_tamor_vi::VLastFailure().message)
                  .rfind(dir.file("pub/catalog.dat") + ": invalid data file: magic", 0),
              0u)
        << _tamor_vi::VLastFailure().message;
}

TEST(CatalogIndex, RelateIds) {
    struct Case {
        unsigned a, b, descendant, ancestor;
    };
    // a, b; descendant, ancestor
    const Case cases[] = {
        {0x0841, 0x0840, 0x0841, 0x0840}, {0x0840, 0x0841, 0x0841, 0x0840}, {0x0841, 0x0800, 0x0841, 0x0800},
        {0x0840, 0x0800, 0x0840, 0x0800}, {0x0841, 0x1000, 0, 0x0841},      {0x0841, 0x0842, 0, 0x0841},
        {0x0881, 0x0840, 0, 0x0840},      {0x0841, 0x0841, 0x0841, 0x0841}, {0x1000, 0x0800, 0, 0x0800},
    };
    for (const Case& c : cases) {
        const CatalogIdRelation r = CatalogIndexReader::RelateIds(c.a, c.b);
        EXPECT_EQ(r.descendant, c.descendant) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(r.ancestor, c.ancestor) << std::hex << c.a << " " << c.b;
    }
}

class CatalogSection : public ::testing::Test {
protected:
    // POIs in index order with these categories.
    void Build(const std::vector<uint16_t>& categories) {
        places_.clear();
        for (uint16_t c : categories) {
            tamor_datagen::PoiPlace p;
            p.category = c;
            places_.push_back(p);
        }
        std::string err;
        std::vector<unsigned char> section;
        ASSERT_TRUE(tamor_datagen::BuildCatalogIndexSection(places_, &section, nullptr, &err)) << err;
        // The section after 40 bytes of something else.
        std::vector<unsigned char> file(40, 0xEE);
        file.insert(file.end(), section.begin(), section.end());
        file_ = std::make_unique<tamor_test::MemFile>(file);
        reader_.SetSection(file_->file(), 40);
        ASSERT_EQ(reader_.Init(_tamor_vi::CVString(), 0), 1);
    }
    std::vector<unsigned> Expected(unsigned c) const {
        std::vector<unsigned> out;
        for (unsigned k = 0; k < places_.size(); ++k)
            if (CatalogIndexReader::IsUnder(places_[k].category, c)) out.push_back(k);
        return out;
    }
    std::vector<tamor_datagen::PoiPlace> places_;
    std::unique_ptr<tamor_test::MemFile> file_;
    CatalogIndexReader reader_;
};

TEST_F(CatalogSection, MergesSubCategories) {
    std::vector<uint16_t> cats;
    const uint16_t kinds[] = {0x0841, 0x0842, 0x0881, 0x0800, 0x1081, 0x0840, 0x0841, 0x08C1, 0x0FFF};
    for (int k = 0; k < 300; ++k) cats.push_back(kinds[(k * 7) % 9]);
    Build(cats);
    for (unsigned c : {0x0800u, 0x0840u, 0x0841u, 0x0880u, 0x1000u, 0x1081u, 0x0FFFu, 0x0FC0u}) {
        void* h = reader_.OpenHandleById(static_cast<int>(c));
        ASSERT_NE(h, nullptr) << std::hex << c;
        const std::vector<unsigned> want = Expected(c);
        EXPECT_EQ(reader_.GetIndexSize(h), want.size()) << std::hex << c;
        EXPECT_EQ(Drain(reader_, h), want) << std::hex << c;
        if (c != 0x0800) reader_.CloseHandle(h);  // the reader frees the rest
    }
    tamor_test::LogCapture log;
    EXPECT_EQ(reader_.OpenHandleById(0x0843), nullptr);
    EXPECT_EQ(log.Count("OpenHandleById()1 failed"), 1);
    EXPECT_GT(reader_.GetMemSize(), 6u * reader_.GetCount() + 100);
}

TEST_F(CatalogSection, HighParts) {
    // POI indexes past 32767 need high-part units.
    std::vector<uint16_t> cats(70000, 0x2081);
    for (std::size_t k = 0; k < cats.size(); k += 3) cats[k] = 0x2082;
    Build(cats);
    void* h = reader_.OpenHandleById(0x2080);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Drain(reader_, h, 256).size(), 70000u);
    void* leaf = reader_.OpenHandleById(0x2082);
    EXPECT_EQ(Drain(reader_, leaf, 256), Expected(0x2082));
}

TEST_F(CatalogSection, SkipsWithinOneListAndAcrossMerged) {
    // Sub-categories interleaved over 70,000 POIs (high parts), skipped to
    // each target in turn, a few postings read between the skips; the top
    // category merges four lists, the leaf has one.
    const uint16_t kinds[] = {0x3041, 0x3042, 0x3081, 0x3000, 0x3041};
    std::vector<uint16_t> cats;
    for (int k = 0; k < 70000; ++k) cats.push_back(kinds[(k * 7 + k / 1000) % 5]);
    Build(cats);
    for (unsigned c : {0x3000u, 0x3041u}) {
        const std::vector<unsigned> all = Expected(c);
        void* h = reader_.OpenHandleById(static_cast<int>(c));
        ASSERT_NE(h, nullptr);
        std::vector<unsigned> got, want;
        unsigned last = 0;
        for (unsigned target : {0u, 3u, 3u, 40000u, 32768u, 40001u, 69998u, 80000u}) {
            reader_.SkipTo(h, target);
            OffsetData buf[3];
            const unsigned n = reader_.GetIndexVector(h, buf, 3);
            for (unsigned i = 0; i < n; ++i) got.push_back(buf[i].id);
            // Plainly: the next three at or above both the target and what
            // was read.
            unsigned taken = 0;
            for (unsigned id : all)
                if (id >= target && (want.empty() || id > last) && taken < 3) {
                    want.push_back(id);
                    ++taken;
                }
            if (!want.empty()) last = want.back();
        }
        EXPECT_EQ(got, want) << std::hex << c;
        reader_.CloseHandle(h);
    }
}

TEST_F(CatalogSection, RefusedSections) {
    Build({0x0841, 0x0842});
    tamor_test::LogCapture log;
    // 601 categories.
    std::vector<unsigned char> b = file_->bytes();
    b[40] = 601 & 0xFF;
    b[41] = 601 >> 8;
    {
        tamor_test::MemFile f(b);
        CatalogIndexReader r;
        r.SetSection(f.file(), 40);
        EXPECT_EQ(r.Init(_tamor_vi::CVString(), 0), 0);
        EXPECT_EQ(log.Count("Initiate() failed. too big count 601"), 1);
    }
    // 600 leaves need 621 lists with their middle and top categories: the
    // writer refuses them unless told otherwise, the reader always.
    std::vector<tamor_datagen::PoiPlace> many;
    for (unsigned k = 0; k < 600; ++k) {
        tamor_datagen::PoiPlace p;
        p.category = static_cast<uint16_t>(0x0800 + k / 31 * 64 + k % 31 + 1);
        many.push_back(p);
    }
    std::vector<unsigned char> section;
    std::string err;
    EXPECT_FALSE(tamor_datagen::BuildCatalogIndexSection(many, &section, nullptr, &err));
    ASSERT_TRUE(tamor_datagen::BuildCatalogIndexSection(many, &section, nullptr, &err, 1000)) << err;
    {
        tamor_test::MemFile f(section);
        CatalogIndexReader r;
        r.SetSection(f.file(), 0);
        EXPECT_EQ(r.Init(_tamor_vi::CVString(), 0), 0);
    }
    // A list whose stored id is not its entry's.
    b = file_->bytes();
    const uint32_t list = b[40 + 4 + 2] | (b[40 + 4 + 3] << 8);
    b[40 + list] ^= 1;
    tamor_test::MemFile f(b);
    CatalogIndexReader r;
    r.SetSection(f.file(), 40);
    ASSERT_EQ(r.Init(_tamor_vi::CVString(), 0), 1);
    EXPECT_EQ(r.OpenHandleById(0x0800), nullptr);
    EXPECT_EQ(log.Count("OpenHandleById()8 failed, i = 0, cId=0x800") + log.Count("OpenHandleById()4 failed"), 1);
    // Without a file.
    CatalogIndexReader none;
    EXPECT_EQ(none.Init(_tamor_vi::CVString(), 0), 0);
    EXPECT_EQ(log.Count("Initiate()1 failed"), 1);
}

}  // namespace
