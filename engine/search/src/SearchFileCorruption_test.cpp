// The generated files of a tiny region, cut short and damaged byte by
// byte: the district file, the rasters, the catalogue, the synonyms and
// stop words, a main POI file (its spatial and catalogue indexes too) and
// a deletion file give failure
// codes (or, where the damage falls in data, other answers), never a crash,
// an overflow or a hang; the readers run under the sanitizers here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/search/src/DistrictIndexReader.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/SearchFileProbe.h"
#include "engine/search/src/SearchTestSupport.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

using namespace navi_engine_search;

namespace {

_tamor_vi::CVString Path(const std::string& utf8) { return tamor_test::Utf8String(utf8); }

// Builds undamaged data for each test, since gtest makes a new fixture every time: a generated
// region, its search files in a temporary folder, and the questions to ask of them. The terms,
// uids and typed beginnings come from real POIs, so an intact file has answers to give and the
// probes get beyond the headers.
class DamagedSearchFiles : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        tamor_datagen::RegionModel region;
        ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 3, &region));
        tamor_datagen::PoiModel model(region);
        tamor_datagen::SearchDataOptions one;
        one.routeDistrict = 1;
        std::string err;
        ASSERT_TRUE(tamor_datagen::WriteSearchData(model, dir_.path(), one, nullptr, &err)) << err;
        // The district tree is loaded from its intact file and stays so; when a POI file is
        // damaged, the districts it is read with are not.
        ASSERT_EQ(districts_.Load(Path(dir_.file("pub/district.dat"))), 1);
        for (const tamor_datagen::ModelPoi& p : model.Pois(1, 8)) {
            for (const std::string& w : p.words) q_.terms.push_back(tamor_datagen::TermOf(w));
            q_.uids.push_back(p.uid);
            const std::u16string u = tamor_datagen::Utf16Of(p.name);
            // One and two units of the name stand for a user who has just begun typing; a name of
            // one unit simply gives the same text twice.
            q_.typed.push_back(u.substr(0, 1));
            q_.typed.push_back(u.substr(0, 2));
        }
    }
    tamor_test::TempDir dir_;
    DistrictIndexReader districts_;
    tamor_test::SearchProbeQuestions q_;
};

// Positions to damage: every step-th byte and the bytes around each
// section start.
std::vector<std::size_t> Positions(std::size_t size, std::size_t step, const std::vector<uint32_t>& starts) {
    // Every position is below size, so the callers can use it both as an index into the file and
    // as a length that really cuts something off. With size 1000 and step 401 the stepped part is
    // 0, 401 and 802; each start then adds up to 24 positions from itself onwards, and duplicates
    // do no harm.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < size; i += step) at.push_back(i);
    for (uint32_t s : starts)
        for (std::size_t d = 0; d < 24; ++d)
            if (s + d < size) at.push_back(s + d);
    return at;
}

TEST_F(DamagedSearchFiles, MainPoiFile) {
    const std::vector<unsigned char> good = tamor_test::ReadFileBytes(dir_.file("1/1.poi"));
    ASSERT_GT(good.size(), 1000u);
    tamor_test::MemFile intact(good);
    // The intact file is probed first. Without these lower limits, a probe that stopped at the
    // header would pass all the damage below without reaching any section.
    const tamor_test::SearchProbeAnswers whole = tamor_test::ProbePoiFile(intact.file(), &districts_, q_);
    ASSERT_EQ(whole.records, 1);
    ASSERT_EQ(whole.termsReady, 1);
    ASSERT_EQ(whole.uidReady, 1);
    ASSERT_EQ(whole.suggestReady, 1);
    ASSERT_GT(whole.recordsRead, 100u);
    ASSERT_GT(whole.postings, 40u);
    ASSERT_GT(whole.uidsFound, 5u);  // of 8: those new in the update file are not in the main file
    ASSERT_EQ(whole.spaceReady, 1);
    ASSERT_EQ(whole.catalogReady, 1);
    ASSERT_GT(whole.nearest, 10u);
    ASSERT_GE(whole.nearestPois, whole.nearest);
    ASSERT_GT(whole.rectPostings, 10u);
    ASSERT_GT(whole.catalogPostings, 100u);
    PoiFileHeader h{};
    // The section offsets are read from the intact header, so the extra positions follow the
    // layout if the generator changes it.
    ASSERT_EQ(ReadPoiFileHeader(intact.file(), &h), 1);
    const std::vector<uint32_t> starts = {
        0, 68, h.recordOffset, h.termOffset, h.uidOffset, h.suggestOffset, h.spaceOffset, h.catalogOffset};

    // Keeps the messages of several hundred failing reads out of the test output.
    tamor_test::LogCapture quiet;
    // Only the header and record answers are fixed for a cut file. For longer cuts the check is
    // that the probe returns at all, without a report from the sanitizers.
    for (std::size_t size : Positions(good.size(), 401, starts)) {
        tamor_test::MemFile cut(std::vector<unsigned char>(good.begin(), good.begin() + size));
        const tamor_test::SearchProbeAnswers a = tamor_test::ProbePoiFile(cut.file(), &districts_, q_);
        if (size < kPoiFileHeaderSize) {
            EXPECT_EQ(a.header, 0) << size;
        }
        // A file cut inside the record section's header has no records.
        if (size >= kPoiFileHeaderSize && size < h.recordOffset + kPoiSectionHeaderSize) {
            EXPECT_EQ(a.records, 0) << size;
        }
    }
    for (std::size_t at : Positions(good.size(), 149, starts)) {
        for (unsigned char flip : {0xFF}) {
            // A fresh copy each time, so exactly one byte differs from the good file and a failure
            // can be traced to its position.
            std::vector<unsigned char> b = good;
            b[at] ^= flip;
            tamor_test::MemFile damaged(b);
            // The answers are dropped on purpose: a changed byte inside data may rightly give
            // other records or postings.
            tamor_test::ProbePoiFile(damaged.file(), &districts_, q_);
        }
    }
}

TEST_F(DamagedSearchFiles, DeletionFile) {
    const std::vector<unsigned char> good = tamor_test::ReadFileBytes(dir_.file("1/1_d.poi"));
    ASSERT_GT(good.size(), kPoiDeletionHeaderSize);
    tamor_test::LogCapture quiet;
    {
        tamor_test::MemFile f(good);
        PoiDeletionList d;
        ASSERT_EQ(d.Load(f.file()), 1);
    }
    // Every cut fails: the body must inflate to exactly its counts.
    for (std::size_t size = 0; size < good.size(); ++size) {
        tamor_test::MemFile f(std::vector<unsigned char>(good.begin(), good.begin() + size));
        PoiDeletionList d;
        EXPECT_EQ(d.Load(f.file()), 0) << size;
        // A failed load must leave an empty list too, so a caller that goes on without checking
        // sees no deletions rather than half of them.
        EXPECT_EQ(d.Count(0), 0u);
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
        // The three masks change a byte in different ways: all its bits, only the lowest, which
        // moves a number by one, and only the highest, which moves it by 128.
        for (unsigned char flip : {0xFF, 0x01, 0x80}) {
            std::vector<unsigned char> b = good;
            b[at] ^= flip;
            tamor_test::MemFile f(b);
            PoiDeletionList d;
            // Damage may go unnoticed by Load, so either outcome is accepted, but each has its
            // rule. The comparison is strict: a repeated entry fails just as a descending one
            // does, and lists of no or one entry pass.
            if (d.Load(f.file())) {
                // What loads holds together: ascending lists.
                for (unsigned j = 0; j < kPoiFilesMax; ++j)
                    for (unsigned k = 1; k < d.Count(j); ++k) EXPECT_LT(d.List(j)[k - 1], d.List(j)[k]);
            } else {
                EXPECT_EQ(d.Count(0), 0u);
            }
        }
    }
}

TEST_F(DamagedSearchFiles, DistrictFile) {
    const std::vector<unsigned char> good = tamor_test::ReadFileBytes(dir_.file("pub/district.dat"));
    const std::string path = dir_.file("damaged.dat");
    tamor_test::LogCapture quiet;
    // Asks everything of a reader, also after its load has failed, so the look-ups must cope with
    // a reader that holds nothing or only part of a tree. The ids come from the reader itself, so
    // damaged ids are asked for as well.
    auto ask = [&](DistrictIndexReader& r) {
        // Zeroed because FindByName below takes its name even when GetDistrictInfo has filled in
        // nothing.
        DistrictInfo info{};
        char text[128];
        _tamor_vi::CVArray<DistrictInfo, DistrictInfo&> children;
        r.GetChildren(1, children, 1);
        // The size is read again in each round because the call works on the same array that the
        // loop walks.
        for (int i = 0; i < children.GetSize(); ++i) r.GetChildren(children[i].id, children, 1);
        for (unsigned i = 0; i < r.GetCount(); ++i) {
            const uint16_t id = r.GetIdAt(i);
            r.GetDistrictInfo(id, &info, 1);
            r.GetPathName(id, text, sizeof text);
            r.GetProvinceId(id);
            r.GetCityId(id);
            r.IsUnder(3, id);
            r.FindByName(id, info.name, &info);
        }
    };
    for (std::size_t size = 0; size < good.size(); size += 5) {
        tamor_test::WriteFileBytes(path, std::vector<unsigned char>(good.begin(), good.begin() + size));
        // A new reader for each variant, so nothing loaded from an earlier file can answer for
        // this one.
        DistrictIndexReader r;
        if (size < kDistrictFileHeaderSize) {
            EXPECT_EQ(r.Load(Path(path)), 0) << size;
        } else {
            r.Load(Path(path));
        }
        ask(r);
    }
    for (std::size_t at = 0; at < good.size(); at += 3) {
        // Starting from the good bytes again keeps the damage to one byte, although the file on
        // disk is overwritten each time.
        std::vector<unsigned char> b = good;
        b[at] ^= 0xFF;
        tamor_test::WriteFileBytes(path, b);
        DistrictIndexReader r;
        r.Load(Path(path));
        ask(r);
    }
}

// The country-wide files beside the district tree, cut short and damaged:
// the rasters, the catalogue, the synonyms and the stop words.
TEST_F(DamagedSearchFiles, CountryWideFiles) {
    struct File {
        const char* name;
        int which;  // 0 rasters (polygon), 1 rasters (city), 2 catalogue, 3 language files
        std::size_t cutStep, flipStep;
    };
    const File files[] = {
        // name | which | cut step | flip step
        {"pub/district_polygon.dat", 0, 61, 29},
        {"pub/district_city.dat", 1, 97, 31},
        {"pub/catalog.dat", 2, 23, 11},
        {"0/synterm.dat", 3, 23, 11},
        {"0/stopword.dat", 3, 3, 3},
    };
    // Two real terms, a single letter and an empty word, so the look-ups also meet keys at the
    // short end.
    const std::vector<std::string> words = {tamor_datagen::TermOf("中餐"), tamor_datagen::TermOf("酒家"), "a", ""};
    // The damage is done in a second folder, which leaves the fixture's own files as the source of
    // the good bytes.
    tamor_test::TempDir work;
    std::filesystem::create_directories(work.file("pub"));
    std::filesystem::create_directories(work.file("0"));
    // These four are probed in pairs, so the partner of the file under test must already be there.
    // The catalogue is probed alone and is written by the loop below.
    for (const char* other : {"pub/district_polygon.dat", "pub/district_city.dat", "0/synterm.dat", "0/stopword.dat"})
        std::filesystem::copy_file(dir_.file(other), work.file(other));
    tamor_test::LogCapture quiet;
    // Both raster numbers run the same probe over both rasters; which of the two is damaged
    // matters only for the ready bits.
    auto probe = [&](const File& f) {
        switch (f.which) {
            case 0:
            case 1:
                return tamor_test::ProbeDistrictRasters(Path(work.file("pub/district_polygon.dat")),
                                                        Path(work.file("pub/district_city.dat")), 4);
            case 2:
                return tamor_test::ProbeCatalogFile(Path(work.file("pub/catalog.dat")));
            default:
                return tamor_test::ProbeLanguageFiles(Path(work.file("0/")), words);
        }
    };
    for (const File& f : files) {
        const std::vector<unsigned char> good = tamor_test::ReadFileBytes(dir_.file(f.name));
        ASSERT_GT(good.size(), kSECommonHeaderSize) << f.name;
        tamor_test::WriteFileBytes(work.file(f.name), good);
        const tamor_test::PubProbeAnswers whole = probe(f);
        // Ready is a set of bits, one for each file of the probe: 3 means both files of a pair,
        // and the catalogue has bit 1 only.
        EXPECT_EQ(whole.ready, f.which <= 1 ? 3 : f.which == 2 ? 1 : 3) << f.name;
        EXPECT_GT(whole.found, 0u) << f.name;
        for (std::size_t size = 0; size < good.size(); size += f.cutStep) {
            tamor_test::WriteFileBytes(work.file(f.name),
                                       std::vector<unsigned char>(good.begin(), good.begin() + size));
            const tamor_test::PubProbeAnswers a = probe(f);
            // Only a cut inside the common header is certain to fail. With 0/stopword.dat cut to 0
            // bytes, ready may still be 1 from the synonyms, and 1 & 2 is 0 as expected.
            if (size < kSECommonHeaderSize) {
                // The damaged file is never ready: the other one of its pair may be.
                const int mine = f.which == 1 || std::string(f.name) == "0/stopword.dat" ? 2 : 1;
                EXPECT_EQ(a.ready & mine, 0) << f.name << " " << size;
            }
        }
        for (std::size_t at = 0; at < good.size(); at += f.flipStep) {
            std::vector<unsigned char> b = good;
            b[at] ^= 0xFF;
            tamor_test::WriteFileBytes(work.file(f.name), b);
            probe(f);
        }
        // Put back intact, because the next file may share its probe: the city raster is checked
        // together with the polygon raster, and both must be ready at first.
        tamor_test::WriteFileBytes(work.file(f.name), good);
    }
}

}  // namespace
