// The search data set of a tiny region read back through the engine's
// readers: every POI of the model is where its revision puts it, and its
// record is the model's (name, address behind its city and county,
// telephones, point); its words find it in the term index, its county's
// area list holds it, its uid finds it, trying the update file first; the
// suggestions complete its words; the same seed writes the same bytes.
#include "tools/datagen/SearchDataWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/search/src/AreaIndexReader.h"
#include "engine/search/src/DistrictIndexReader.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SearchTestSupport.h"
#include "engine/search/src/SuggestReader.h"
#include "engine/search/src/TermIndexReader.h"
#include "engine/search/src/UidIndexReader.h"
#include "engine/search/src/WordSegLite.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"

using namespace tamor_datagen;
using namespace navi_engine_search;

namespace {

_tamor_vi::CVString Path(const std::string& utf8) { return tamor_test::Utf8String(utf8); }

// One POI file with the readers of its sections.
struct OpenFile {
    // ready turns true only when the header and every section reader succeed; the chain stops at
    // the first that fails, and a file that can't be opened leaves both flags false.
    explicit OpenFile(const std::string& path, DistrictIndexReader* districts) {
        opened = file.Open(Path(path), _tamor_vi::CVFile::kRead) && ReadPoiFileHeader(&file, &header);
        if (!opened) return;
        poi.SetDistrictReader(districts);
        poi.SetSection(&file, header.recordOffset);
        terms.SetSection(&file, header.termOffset);
        uid.SetSection(&file, header.uidOffset);
        suggest.SetSection(&file, header.suggestOffset);
        // The area reader is handed the record reader of the same file, not a section offset.
        area.SetPoiReader(&poi);
        const _tamor_vi::CVString none;
        ready = poi.Init(none, 0) && terms.Init(none, 0) && uid.Init(none, 0) && uid.IsReady() &&
                suggest.Init(none, 0) && area.Init(none, 0);
    }
    // The record of a uid: its POI index, or -1.
    int Find(uint64_t id, PoiRecord* out, short* e1 = nullptr, short* e2 = nullptr) {
        // A uid missing from the index gives -1, one whose record can't be read -2; the tests
        // check for >= 0, so both count as not found. The extras are set as soon as the uid is
        // found.
        int index = -1;
        short a = 0, b = 0;
        unsigned locator = 0;
        if (!uid.FindPoiByUid(id, &index, &a, &b)) return -1;
        if (e1) *e1 = a;
        if (e2) *e2 = b;
        if (!poi.IndexToLocator(static_cast<unsigned>(index), &locator) || !poi.ReadRecord(locator, out)) return -2;
        return index;
    }
    // The POI indexes listed under a term, from one section: entries with a non-zero score belong
    // to names, those with score 0 to addresses and telephones. An unknown term gives an empty
    // set.
    std::set<uint32_t> Postings(const std::string& gbk, bool nameSection) {
        std::set<uint32_t> ids;
        void* h = terms.OpenHandleByName(gbk.c_str());
        OffsetData buf[64];
        unsigned n;
        // Fetches up to 64 entries a call until a call returns none, so long lists are read whole.
        while (h && (n = terms.GetIndexVector(h, buf, 64)) > 0)
            for (unsigned k = 0; k < n; ++k)
                if ((buf[k].score != 0) == nameSection) ids.insert(buf[k].id);
        if (h) terms.CloseHandle(h);
        return ids;
    }

    // Declared before the readers, which were given its address, so that it is destroyed after
    // them.
    _tamor_vi::CVFile file;
    PoiFileHeader header{};
    PoiReader poi;
    TermIndexReader terms;
    UidIndexReader uid;
    SuggestReader suggest;
    AreaIndexReader area;
    bool opened = false, ready = false;
};

// One data set is written for the whole suite and shared through the static members; the tests
// only read it, so their order doesn't matter.
class SearchDataSet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loaded before anything is written, as the writer and the checks both convert between
        // UTF-8 and GBK.
        _tamor_vi::CVCMMap::LoadCodePageTables();
        dir_ = new tamor_test::TempDir;
        region_ = new RegionModel;
        ASSERT_TRUE(GenerateRegion("tiny", 7, region_));
        model_ = new PoiModel(*region_);
        std::string err;
        ASSERT_TRUE(WriteSearchData(*model_, dir_->path(), SearchDataOptions{}, &report_, &err)) << err;
    }
    static void TearDownTestSuite() {
        // Deleted before the region it was made from.
        delete model_;
        delete region_;
        delete dir_;
    }
    static std::string File(const std::string& rel) { return dir_->path() + "/" + rel; }

    static tamor_test::TempDir* dir_;
    static RegionModel* region_;
    static PoiModel* model_;
    static SearchDataReport report_;
};

tamor_test::TempDir* SearchDataSet::dir_ = nullptr;
RegionModel* SearchDataSet::region_ = nullptr;
PoiModel* SearchDataSet::model_ = nullptr;
SearchDataReport SearchDataSet::report_;

std::string Gbk(const std::string& utf8) { return GbkOf(utf8); }

TEST_F(SearchDataSet, TheLayout) {
    EXPECT_TRUE(std::filesystem::is_regular_file(File("pub/district.dat")));
    // The tiny region has three provinces, and with no routeDistrict set all of them are written.
    ASSERT_EQ(report_.provinces.size(), 3u);
    for (const SearchProvinceReport& p : report_.provinces) {
        const std::string n = std::to_string(p.routeDistrict);
        EXPECT_EQ(p.folder, n);
        for (const char* suffix : {".poi", "_1.poi", "_d.poi"})
            EXPECT_TRUE(std::filesystem::is_regular_file(File(n + "/" + n + suffix))) << n << suffix;
        // The generator makes a single update file.
        EXPECT_FALSE(std::filesystem::exists(File(n + "/" + n + "_2.poi")));
        EXPECT_EQ(p.pois, 150u);
        // A changed POI counts in both files, once as the older version and once as itself; a
        // deleted one only in the main file and a new one only in the update.
        EXPECT_EQ(p.main.pois, p.kept + p.changed + p.deleted);
        EXPECT_EQ(p.update.pois, p.changed + p.added);
        // Holds even when no uid in a province rolls changed or new, thanks to the fallback.
        EXPECT_GT(p.update.pois, 0u);
    }
}

// Walks the model and the list from ProvinceRevisions side by side and checks each POI against the
// province's main, update and deletion files. Every later check rests on the two walks having the
// same order.
TEST_F(SearchDataSet, EveryPoiIsWhereItsRevisionPutsIt) {
    DistrictIndexReader districts;
    ASSERT_EQ(districts.Init(Path(File("0/")), 0), 1);
    WordSegLite segmenter;
    ASSERT_EQ(segmenter.Init(Path(File("0/")), 0), 1);
    // Sends that log to a temporary file to keep it out of the test's output; the nullptr after
    // the loop ends this.
    _tamor_vi::VSetLogStream(std::tmpfile());  // term look-ups that find nothing log it
    int counts[4] = {0, 0, 0, 0};
    for (const ModelDistrict& d : region_->districts) {
        const std::string n = std::to_string(d.number);
        OpenFile main(File(n + "/" + n + ".poi"), &districts), update(File(n + "/" + n + "_1.poi"), &districts);
        ASSERT_TRUE(main.ready && update.ready) << n;
        _tamor_vi::CVFile df;
        ASSERT_TRUE(df.Open(Path(File(n + "/" + n + "_d.poi")), _tamor_vi::CVFile::kRead));
        PoiDeletionList deleted;
        ASSERT_EQ(deleted.Load(&df), 1);
        const std::vector<PoiRevision> revisions = ProvinceRevisions(*model_, d.number);
        // The POIs found in the main file by county, hidden ones included, for the comparison with
        // the area lists after the walk.
        std::map<uint16_t, std::set<uint32_t>> mainByCounty;
        std::size_t i = 0;
        model_->ForEachPoi(d.number, [&](const ModelPoi& p) {
            const PoiRevision r = revisions[i++];
            ++counts[static_cast<int>(r)];
            PoiRecord inMain{}, inUpdate{};
            short e1 = 0, e2 = 0;
            const int u = update.Find(p.uid, &inUpdate, &e1, &e2);
            const int m = main.Find(p.uid, &inMain);
            const bool live = r != PoiRevision::kDeleted;
            const bool wantUpdate = r == PoiRevision::kChanged || r == PoiRevision::kNew;
            // Kept and deleted POIs must be missing from the update file, and new ones from the
            // main file; a changed POI must be in both.
            EXPECT_EQ(u >= 0, wantUpdate) << p.name;
            EXPECT_EQ(m >= 0, r != PoiRevision::kNew) << p.name;
            if (m >= 0) {
                // List 0 must hold the changed and the deleted POIs and no kept one; a new POI has
                // no main index to look up.
                EXPECT_EQ(deleted.Contains(0, static_cast<uint32_t>(m)), r != PoiRevision::kKept) << p.name;
                mainByCounty[p.county].insert(static_cast<uint32_t>(m));
            }
            // A deleted POI has been checked for its place and its hiding; the record checks below
            // are for POIs a search can still return.
            if (!live) return true;
            // The main record of a changed POI is the older version with another house number, so
            // only the update record can match the model.
            const PoiRecord& rec = wantUpdate ? inUpdate : inMain;
            OpenFile& holder = wantUpdate ? update : main;
            const uint32_t index = static_cast<uint32_t>(wantUpdate ? u : m);
            // The record is the model's POI.
            const SearchDistrict* city = model_->District(p.city);
            const SearchDistrict* county = model_->District(p.county);
            EXPECT_EQ(std::string(rec.name), Gbk(p.name));
            // The reader puts the city's and the county's names before the address, though the
            // entry was written without them.
            EXPECT_EQ(std::string(rec.address), Gbk(city->name + county->name + p.address)) << p.name;
            EXPECT_EQ(rec.x, p.guide.x);
            EXPECT_EQ(rec.y, p.guide.y);
            EXPECT_EQ(rec.districtId, p.county);
            // A record gives two telephones at most: a POI with three is expected to show 2, and
            // the first two are compared.
            EXPECT_EQ(rec.telCount, std::min<std::size_t>(2, p.tels.size())) << p.name;
            for (int t = 0; t < rec.telCount; ++t) EXPECT_EQ(std::string(rec.tel[t]), PoiTelText(p.tels[t]));
            // The view point's offsets are compared for the update file only.
            if (wantUpdate) {
                EXPECT_EQ(e1, p.view.x - p.guide.x);
                EXPECT_EQ(e2, p.view.y - p.guide.y);
            }
            // Its words find it, names in the name section, the address and
            // the telephones in the other.
            for (const std::string& w : p.words) EXPECT_EQ(holder.Postings(TermOf(w), true).count(index), 1u) << w;
            // The address as the data set's segmenter cuts a keyword: the
            // road, the house number and 号 apart.
            WordSegmentArray words;
            EXPECT_TRUE(segmenter.Segment(Gbk(p.address).c_str(), words)) << p.address;
            int addressTerms = 0;
            for (int w = 0; w < words.GetSize(); ++w) {
                const std::string term = words[w].text;
                // Blank terms aren't expected in the index.
                if (term.empty() || term == " ") continue;
                ++addressTerms;
                EXPECT_EQ(holder.Postings(term, false).count(index), 1u) << p.address << " " << w;
            }
            // Guards the loop above, which would pass without checking anything if the segmenter
            // gave no terms.
            EXPECT_GE(addressTerms, 2) << p.address;
            for (const ModelPoiTel& t : p.tels)
                for (const std::string& term : PoiTelTerms(t))
                    EXPECT_EQ(holder.Postings(term, false).count(index), 1u) << term;
            return true;
        });
        // Catches a revision list longer than the walk.
        EXPECT_EQ(i, revisions.size());
        // A county's area list is every POI of the main file in it.
        for (const auto& [county, ids] : mainByCounty) {
            // The key has the county id in its upper 16 bits and 1 in the lower: county 5 gives 5
            // * 65536 + 1 = 327681.
            void* h = main.area.OpenHandleById((county << 16) | 1);
            ASSERT_NE(h, nullptr);
            std::set<uint32_t> listed;
            OffsetData buf[50];
            unsigned got;
            while ((got = main.area.GetIndexVector(h, buf, 50)) > 0)
                for (unsigned k = 0; k < got; ++k) listed.insert(buf[k].id);
            main.area.CloseHandle(h);
            // Equal sets mean that no POI of the county is missing and none of another county is
            // listed. Hidden POIs are expected too, as the list itself doesn't leave them out.
            EXPECT_EQ(listed, ids) << county;
        }
    }
    _tamor_vi::VSetLogStream(nullptr);
    // Each revision occurs in the tiny region.
    for (int r = 0; r < 4; ++r) EXPECT_GT(counts[r], 0) << r;
}

TEST_F(SearchDataSet, SuggestionsCompleteTheNamesWords) {
    DistrictIndexReader districts;
    ASSERT_EQ(districts.Init(Path(File("0/")), 0), 1);
    const ModelDistrict& d = region_->districts[0];
    const std::string n = std::to_string(d.number);
    OpenFile main(File(n + "/" + n + ".poi"), &districts);
    ASSERT_TRUE(main.ready);
    // The city names: POIs are named after them, so they complete their
    // first two characters.
    std::set<std::string> cities;
    // A set, because many POIs share a city and each name needs one look-up.
    for (const ModelPoi& p : model_->Pois(d.number)) cities.insert(model_->District(p.city)->name);
    for (const std::string& city : cities) {
        const std::u16string u = Utf16Of(city);
        // With three units or more, the two typed below are a true beginning of the name and not
        // all of it.
        ASSERT_GE(u.size(), 3u);
        std::vector<unsigned short> input(u.begin(), u.begin() + 2);
        // GetInputSuggest gets only a pointer, so the text needs its closing zero.
        input.push_back(0);
        SuggestReader::StringArray out;
        ASSERT_EQ(main.suggest.GetInputSuggest(input.data(), out), 1) << city;
        bool found = false;
        // The name may stand anywhere among the suggestions; other words can share its first two
        // characters.
        for (int k = 0; k < out.GetSize(); ++k)
            found = found || _tamor_vi::CVString(Gbk(city).c_str()).Compare(out[k]) == 0;
        EXPECT_TRUE(found) << city;
    }
}

// Writes province 2 alone from the same model and compares it with the full run, so it also shows
// that a province's bytes don't depend on the others being written.
TEST_F(SearchDataSet, TheSameSeedWritesTheSameBytes) {
    tamor_test::TempDir again;
    SearchDataOptions one;
    one.routeDistrict = 2;
    std::string err;
    SearchDataReport rep;
    ASSERT_TRUE(WriteSearchData(*model_, again.path(), one, &rep, &err)) << err;
    ASSERT_EQ(rep.provinces.size(), 1u);
    for (const char* rel : {"pub/district.dat", "2/2.poi", "2/2_1.poi", "2/2_d.poi"})
        EXPECT_EQ(tamor_test::ReadFileBytes(again.file(rel)), tamor_test::ReadFileBytes(File(rel))) << rel;
    // A province that wasn't asked for must not even leave a folder.
    EXPECT_FALSE(std::filesystem::exists(again.file("1")));
}

}  // namespace
