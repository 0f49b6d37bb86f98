// The offline search over a generated province (the city region, seed 1,
// route district 1: a main file, update file 1 and a deletion file) and
// fixtures made from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/search/src/NaviEngineSearchIF.h"
#include "engine/search/src/OfflinePoiSearchWrap.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "engine/search/src/SearchProvinceData_test.h"
#include "engine/search/src/SearchTestSupport.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SearchFileWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_search {
namespace {

namespace fs = std::filesystem;
using tamor_datagen::PoiRevision;
using tamor_test::StringUtf8;

constexpr int kRouteDistrict = 1;
const int kProvince = SEEngineProvinceId(kRouteDistrict);
const int kWholeProvince = kProvince << 16;

std::string Name(const _NE_Search_POIInfo_t& p) { return StringUtf8(_tamor_vi::CVString(p.strName.usName)); }
std::string Address(const _NE_Search_POIInfo_t& p) { return StringUtf8(_tamor_vi::CVString(p.strDiscription)); }

using tamor_test::WideText;

_NE_Search_Config_t ConfigFor(const std::string& dir) { return tamor_test::SearchConfigFor(dir, 0); }

using Search = tamor_test::SearchPtr;

class OfflineSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        data_ = new tamor_test::SearchProvinceData();
        std::string err;
        ASSERT_TRUE(data_->Write(&err)) << err;
        region_ = &data_->region;
        model_ = data_->model.get();
        dir_ = &data_->dir;
        pois_ = &data_->pois;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
        region_ = nullptr;
        model_ = nullptr;
        dir_ = nullptr;
        pois_ = nullptr;
    }

    static Search Open(const std::string& dir) {
        const _NE_Search_Config_t c = ConfigFor(dir);
        return Search(CNaviEngineSearchIF::Create(&c));
    }
    static std::vector<_NE_Search_POIInfo_t> Find(CNaviEngineSearchIF* s, int district, const std::string& keyword,
                                                  int capacity = 20, const _NE_Search_Rect_t* rect = nullptr) {
        std::vector<_NE_Search_POIInfo_t> out(static_cast<size_t>(capacity));
        int n = capacity;
        const std::vector<unsigned short> k = WideText(keyword);
        EXPECT_EQ(s->SearchByName(district, rect, nullptr, 0, k.data(), &n, out.data()), 0) << keyword;
        out.resize(static_cast<size_t>(n));
        return out;
    }
    // Into `to`: the suite's shared files and a province of these POIs,
    // `main` in its main file, `update` in update file 1, none deleted.
    // hidden: the entries of `main` its deletion list hides.
    static ::testing::AssertionResult WriteProvince(const tamor_test::TempDir& to,
                                                    const std::vector<tamor_datagen::PoiFileEntry>& main,
                                                    const std::vector<tamor_datagen::PoiFileEntry>& update,
                                                    const std::vector<std::size_t>& hidden = {}) {
        fs::copy(dir_->path() + "/pub", to.file("pub"), fs::copy_options::recursive);
        fs::copy(dir_->path() + "/0", to.file("0"), fs::copy_options::recursive);
        const std::string rd = std::to_string(kRouteDistrict);
        fs::create_directories(to.file(rd));
        tamor_datagen::PoiFileOptions opt;
        opt.grid = tamor_datagen::SearchGridOf(*model_, kRouteDistrict);
        opt.dataVersion = "fixture";
        std::vector<unsigned char> bytes;
        std::vector<uint32_t> order;
        std::string err;
        std::vector<uint32_t> lists[5];
        for (int file = 0; file < 2; ++file) {
            opt.directUids = file == 1;
            if (!tamor_datagen::BuildPoiFile(file ? update : main, opt, &bytes, &order, nullptr, &err))
                return ::testing::AssertionFailure() << err;
            tamor_test::WriteFileBytes(to.file(rd + "/" + rd + (file ? "_1.poi" : ".poi")), bytes);
            if (file == 0)
                for (std::size_t i : hidden) lists[0].push_back(order[i]);
        }
        std::sort(lists[0].begin(), lists[0].end());
        tamor_test::WriteFileBytes(to.file(rd + "/" + rd + "_d.poi"),
                                   tamor_datagen::BuildDeletionFile(lists, "fixture"));
        return ::testing::AssertionSuccess();
    }
    // POIs of the model with a revision, in model order.
    static std::vector<const tamor_datagen::ModelPoi*> With(PoiRevision r) {
        std::vector<const tamor_datagen::ModelPoi*> out;
        for (const auto& p : *pois_)
            if (tamor_datagen::RevisionOf(p.uid) == r) out.push_back(&p);
        return out;
    }
    static bool Same(const _NE_Search_POIInfo_t& r, const tamor_datagen::ModelPoi& p) {
        return r.eType == 0 && Name(r) == p.name && r.guidePoint.iLongitude == p.guide.x &&
               r.guidePoint.iLatitude == p.guide.y;
    }

    static tamor_datagen::RegionModel* region_;
    static tamor_datagen::PoiModel* model_;
    static tamor_test::TempDir* dir_;
    static std::vector<tamor_datagen::ModelPoi>* pois_;
    static tamor_test::SearchProvinceData* data_;
};

tamor_datagen::RegionModel* OfflineSearchTest::region_ = nullptr;
tamor_datagen::PoiModel* OfflineSearchTest::model_ = nullptr;
tamor_test::TempDir* OfflineSearchTest::dir_ = nullptr;
std::vector<tamor_datagen::ModelPoi>* OfflineSearchTest::pois_ = nullptr;
tamor_test::SearchProvinceData* OfflineSearchTest::data_ = nullptr;

// The live POIs of the province, all of them, as the reference the ranking
// is checked against.
std::vector<tamor_datagen::ModelPoi> LivePois(const tamor_datagen::PoiModel& model) {
    std::vector<tamor_datagen::ModelPoi> out;
    model.ForEachPoi(kRouteDistrict, [&](const tamor_datagen::ModelPoi& p) {
        if (tamor_datagen::RevisionOf(p.uid) != PoiRevision::kDeleted) out.push_back(p);
        return true;
    });
    return out;
}

TEST_F(OfflineSearchTest, KeywordFindsKeptChangedAndNewPoisButNeverDeletedOnes) {
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    // revision, how many to try, file the live version lies in
    const struct {
        PoiRevision revision;
        unsigned file;
    } cases[] = {{PoiRevision::kKept, 0}, {PoiRevision::kChanged, 1}, {PoiRevision::kNew, 1}};
    for (const auto& c : cases) {
        const auto pois = With(c.revision);
        ASSERT_FALSE(pois.empty());
        for (std::size_t i = 0; i < std::min<std::size_t>(pois.size(), 5); ++i) {
            const tamor_datagen::ModelPoi& p = *pois[i];
            const auto found = Find(s.get(), p.city, p.name, 50);
            const auto hit = std::find_if(found.begin(), found.end(), [&](const auto& r) { return Same(r, p); });
            ASSERT_NE(hit, found.end()) << p.name;
            EXPECT_EQ(hit->unID >> 29, c.file) << p.name;
            if (c.revision == PoiRevision::kChanged) {  // the old version in the main file stays hidden
                EXPECT_EQ(std::count_if(found.begin(), found.end(), [&](const auto& r) { return Same(r, p); }), 1);
            }
            // The id reads the record back.
            _NE_Search_POIInfo_t again{};
            ASSERT_EQ(s->GetPoiInfoById(hit->unID, &again), 0);
            EXPECT_EQ(Name(again), p.name);
            EXPECT_EQ(Address(again), Address(*hit));
        }
    }
    const auto deleted = With(PoiRevision::kDeleted);
    ASSERT_FALSE(deleted.empty());
    for (const auto* p : deleted) {
        for (const auto& r : Find(s.get(), p->city, p->name, 50)) EXPECT_FALSE(Same(r, *p)) << p->name;
    }
    // File index 3 of two open files.
    _NE_Search_POIInfo_t poi{};
    EXPECT_EQ(s->GetPoiInfoById(3u << 29, &poi), 1);
}

TEST_F(OfflineSearchTest, KeywordsWithoutTermsOrWithTooMany) {
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    tamor_test::LogCapture log;
    EXPECT_TRUE(Find(s.get(), kWholeProvince, "，，").empty());
    // Once per POI file.
    EXPECT_EQ(log.Count("no term in this query, just return directly."), 2);
    EXPECT_TRUE(Find(s.get(), kWholeProvince, "A1 B2 C3 D4 E5 F6 G7 H8 J9 K10 L11 M12 N13 P14 Q15").empty());
    EXPECT_EQ(log.Count("too many terms in this query, just return directly."), 2);
}

TEST_F(OfflineSearchTest, ATelephoneNumberAsPrintedFindsItsPoiInItsCityAndTheProvince) {
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    // One kept POI per kind of number whose text holds a dash (code and
    // number, number and extension, all three), the number unique in the
    // province.
    std::map<std::string, int> holders;
    for (const auto& p : *pois_)
        for (const auto& t : p.tels) ++holders[tamor_datagen::PoiTelText(t)];
    std::map<int, std::pair<const tamor_datagen::ModelPoi*, std::string>> picked;
    for (const auto* p : With(PoiRevision::kKept))
        for (const auto& t : p->tels) {
            const std::string text = tamor_datagen::PoiTelText(t);
            if (text.find('-') != std::string::npos && holders[text] == 1 && !picked.count(t.kind))
                picked[t.kind] = {p, text};
        }
    ASSERT_GE(picked.size(), 2u);
    for (const auto& [kind, poi] : picked) {
        const auto& [p, printed] = poi;
        std::string spaced = printed;
        std::replace(spaced.begin(), spaced.end(), '-', ' ');
        for (const std::string& keyword : {printed, spaced})
            for (int district : {static_cast<int>(p->city), kWholeProvince}) {
                const auto found = Find(s.get(), district, keyword, 10);
                ASSERT_FALSE(found.empty()) << keyword << " kind " << kind << " in " << district;
                EXPECT_TRUE(Same(found[0], *p)) << keyword << " in " << district << ": " << Name(found[0]);
            }
    }
}

// The digits of a text, and its shape: each run of digits as its length
// ("027-38509519-2" is "3-8-1").
std::string DigitsOf(const std::string& text) {
    std::string d;
    for (char c : text)
        if (c >= '0' && c <= '9') d += c;
    return d;
}
std::string ShapeOf(const std::string& text) {
    std::string shape;
    int run = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++run;
            continue;
        }
        if (run) shape += std::to_string(run);
        run = 0;
        if (i < text.size()) shape += text[i];
    }
    return shape;
}

TEST_F(OfflineSearchTest, EveryPrintedFormOfATelephoneNumberFindsItsPoi) {
    // Numbers of every shape the results print (alone, with an area code,
    // a mobile prefix or a service prefix, with extensions of one to four
    // digits), two of each, typed as printed, with blanks and with
    // full-width dashes, in their city and in the whole province. The POI
    // expected is the one live POI whose telephone holds those digits, by a
    // scan of the province's POIs.
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    std::map<std::string, int> holders;  // digits, POIs holding them (deleted ones too)
    model_->ForEachPoi(kRouteDistrict, [&](const tamor_datagen::ModelPoi& p) {
        std::set<std::string> own;
        for (const auto& t : p.tels) own.insert(DigitsOf(tamor_datagen::PoiTelText(t)));
        for (const auto& d : own) ++holders[d];
        return true;
    });
    std::map<std::string, std::vector<std::pair<tamor_datagen::ModelPoi, std::string>>> byShape;
    for (const auto& p : LivePois(*model_))
        for (const auto& t : p.tels) {
            const std::string printed = tamor_datagen::PoiTelText(t);
            auto& numbers = byShape[ShapeOf(printed)];
            if (holders[DigitsOf(printed)] == 1 && numbers.size() < 2) numbers.emplace_back(p, printed);
        }
    int shortExtensions = 0, tried = 0;
    for (const auto& [shape, numbers] : byShape) {
        const std::size_t dash = shape.rfind('-');
        if (dash != std::string::npos && shape.size() - dash - 1 == 1 && std::stoi(shape.substr(dash + 1)) <= 2)
            shortExtensions += static_cast<int>(numbers.size());
        for (const auto& [p, printed] : numbers) {
            std::string blank = printed, wide;
            std::replace(blank.begin(), blank.end(), '-', ' ');
            for (char c : printed) wide += c == '-' ? std::string("\xEF\xBC\x8D") : std::string(1, c);  // U+FF0D
            for (const std::string& typed : {printed, blank, wide})
                for (int district : {static_cast<int>(p.city), kWholeProvince}) {
                    ++tried;
                    const auto found = Find(s.get(), district, typed, 10);
                    ASSERT_FALSE(found.empty()) << typed << " (" << shape << ") in " << district;
                    EXPECT_TRUE(Same(found[0], p)) << typed << " in " << district << ": " << Name(found[0]);
                }
        }
    }
    // Extensions of one and two digits among them, of local numbers and of
    // numbers with a code.
    EXPECT_GE(shortExtensions, 8);
    EXPECT_GE(tried, 150);
}

TEST_F(OfflineSearchTest, ANumberWithAnExtensionIsFoundWithoutItAndAsTheLocalNumberWithIt) {
    // Numbers with an area code, a mobile prefix or a service prefix and an
    // extension, typed without the extension ("029-86659803" for
    // "029-86659803-80") and as the local number with it ("86659803-80"),
    // in their city and the whole province. The POIs expected are those of
    // the province one of whose numbers that is, by a scan of the model's
    // codes, numbers and extensions.
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    auto codeText = [](const tamor_datagen::ModelPoiTel& t) {
        if (t.a >= 100 && t.a <= 199) return std::to_string(t.a);  // a mobile prefix: no dash after it
        return (t.a < 100 || (t.a > 200 && t.a != 400 && t.a != 800) ? "0" : "") + std::to_string(t.a) + "-";
    };
    // A POI by its name and guide point.
    using Key = std::tuple<std::string, int32_t, int32_t>;
    // Digits -> the POIs a number of which they are: the whole number, the
    // local number, either with or without its extension (deleted POIs too).
    std::map<std::string, std::set<Key>> holders;
    model_->ForEachPoi(kRouteDistrict, [&](const tamor_datagen::ModelPoi& p) {
        const Key key{p.name, p.guide.x, p.guide.y};
        for (const auto& t : p.tels) {
            const std::string number = std::to_string(t.number);
            const std::string code = t.kind >= 2 ? DigitsOf(codeText(t)) : "";
            const std::string ext = t.kind == 3 ? std::to_string(t.ext) : t.kind == 1 ? std::to_string(t.a) : "";
            for (const std::string& c : {std::string(), code})
                for (const std::string& e : {std::string(), ext}) holders[c + number + e].insert(key);
        }
        return true;
    });
    // mobile prefix, area code, service prefix
    std::map<int, int> tried;
    int typed = 0;
    for (const auto& p : LivePois(*model_))
        for (const auto& t : p.tels) {
            if (t.kind != 3) continue;
            const int shape = t.a >= 100 && t.a <= 199 ? 0 : t.a == 400 || t.a == 800 ? 2 : 1;
            const std::string code = codeText(t), number = std::to_string(t.number);
            const std::string without = code + number, local = number + "-" + std::to_string(t.ext);
            const std::set<Key>& a = holders[DigitsOf(without)];
            const std::set<Key>& b = holders[DigitsOf(local)];
            if (tried[shape] >= 4 || a.size() > 5 || b.size() > 5) continue;
            ++tried[shape];
            for (const auto& [keyword, expected] : {std::make_pair(without, a), std::make_pair(local, b)})
                for (int district : {static_cast<int>(p.city), kWholeProvince}) {
                    ++typed;
                    const auto found = Find(s.get(), district, keyword, 10);
                    bool own = false;
                    for (const auto& r : found) {
                        own = own || Same(r, p);
                        EXPECT_TRUE(expected.count(Key{Name(r), r.guidePoint.iLongitude, r.guidePoint.iLatitude}))
                            << keyword << " in " << district << ": " << Name(r);
                    }
                    EXPECT_TRUE(own) << keyword << " (" << tamor_datagen::PoiTelText(t) << ") in " << district;
                }
        }
    for (int shape = 0; shape < 3; ++shape) EXPECT_EQ(tried[shape], 4) << "shape " << shape;
    EXPECT_EQ(typed, 48);
}

// Two POIs of a county share a service number: one prints it alone, the
// other with an extension, after numbers of its own. The number typed
// without the extension finds both, as does the number with it the one.
TEST_F(OfflineSearchTest, ANumberSharedWithAndWithoutAnExtensionFindsEveryPoiWithIt) {
    // Twenty POIs, the first two of one county and named apart.
    std::vector<const tamor_datagen::ModelPoi*> picked;
    for (const auto& p : *pois_)
        if (picked.empty() || (picked.size() == 1 && p.county == picked[0]->county && p.name != picked[0]->name) ||
            (picked.size() >= 2 && picked.size() < 20))
            picked.push_back(&p);
    ASSERT_EQ(picked.size(), 20u);
    std::vector<tamor_datagen::PoiFileEntry> main, update;
    for (const auto* p : picked) main.push_back(tamor_datagen::PoiEntryOf(*model_, *p));
    for (int i = 0; i < 3; ++i) update.push_back(main[static_cast<size_t>(17 + i)]);
    main.resize(17);
    const tamor_datagen::ModelPoiTel alone{2, 800, 3635681, 0}, withExtension{3, 800, 3635681, 6398};
    main[0].tels = {alone};
    main[1].tels = {{0, 0, 86659803, 0}, {2, 188, 36225826, 0}, withExtension};
    ASSERT_EQ(tamor_datagen::PoiTelText(main[0].tels[0]), "800-3635681");
    ASSERT_EQ(tamor_datagen::PoiTelText(main[1].tels[2]), "800-3635681-6398");
    tamor_test::TempDir fixture;
    ASSERT_TRUE(WriteProvince(fixture, main, update));

    Search s = Open(fixture.path());
    ASSERT_TRUE(s);
    const std::set<std::string> both{main[0].name, main[1].name};
    for (const char* typed : {"800-3635681", "8003635681", "800 3635681"}) {
        std::set<std::string> names;
        for (const auto& r : Find(s.get(), picked[0]->county, typed, 10)) names.insert(Name(r));
        EXPECT_EQ(names, both) << typed;
    }
    for (const char* typed : {"800-3635681-6398", "3635681-6398"}) {
        std::set<std::string> names;
        for (const auto& r : Find(s.get(), picked[0]->county, typed, 10)) names.insert(Name(r));
        EXPECT_EQ(names, std::set<std::string>{main[1].name}) << typed;
    }
}

TEST_F(OfflineSearchTest, AnAddressAsPrintedFindsItsPoi) {
    // The address as the results print it, with and without the city and
    // county before it: the house number and 号 are cut alike in the index
    // and in the keyword.
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    std::map<std::string, int> sharing;
    const std::vector<tamor_datagen::ModelPoi> live = LivePois(*model_);
    for (const auto& p : live) ++sharing[p.address];
    int tried = 0;
    for (const auto* p : With(PoiRevision::kKept)) {
        if (tried == 10) break;
        if (sharing[p->address] != 1) continue;
        ++tried;
        const std::string full = model_->District(p->city)->name + model_->District(p->county)->name + p->address;
        for (const std::string& keyword : {p->address, full})
            for (int district : {static_cast<int>(p->city), kWholeProvince}) {
                const auto found = Find(s.get(), district, keyword, 10);
                ASSERT_FALSE(found.empty()) << keyword << " in " << district;
                EXPECT_TRUE(Same(found[0], *p)) << keyword << " in " << district << ": " << Name(found[0]);
            }
    }
    EXPECT_EQ(tried, 10);
}

TEST_F(OfflineSearchTest, ANameUniqueInTheProvinceIsFoundOverTheWholeProvince) {
    // Names typed exactly over the whole province: the POI first, no list
    // of cities, also when the name holds another city's short name (a
    // word that names that city).
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const std::vector<tamor_datagen::ModelPoi> live = LivePois(*model_);
    std::map<std::string, int> named;
    for (const auto& p : live) ++named[p.name];
    std::vector<std::string> shortNames;
    for (uint16_t city : model_->Province(kRouteDistrict)->children) {
        const std::string n = model_->District(city)->name;
        shortNames.push_back(n.substr(0, n.size() - std::string("市").size()));
    }
    auto holdsOtherCity = [&](const tamor_datagen::ModelPoi& p) {
        const std::string own = model_->District(p.city)->name;
        return std::any_of(shortNames.begin(), shortNames.end(), [&](const std::string& c) {
            return own.rfind(c, 0) != 0 && std::find(p.words.begin(), p.words.end(), c) != p.words.end();
        });
    };
    int plain = 0, otherCity = 0;
    for (const auto& p : live) {
        if (named[p.name] != 1 || tamor_datagen::RevisionOf(p.uid) != PoiRevision::kKept) continue;
        const bool other = holdsOtherCity(p);
        if ((other && otherCity == 10) || (!other && plain == 10)) continue;
        ++(other ? otherCity : plain);
        const auto found = Find(s.get(), kWholeProvince, p.name, 10);
        ASSERT_FALSE(found.empty()) << p.name;
        EXPECT_TRUE(Same(found[0], p)) << p.name << ": " << Name(found[0]) << " type " << found[0].eType;
        if (plain == 10 && otherCity == 10) break;
    }
    EXPECT_EQ(plain, 10);
    EXPECT_EQ(otherCity, 10);
}

// The text with its ASCII characters in their full-width forms.
std::string FullWidth(const std::string& utf8) {
    std::u16string u = tamor_datagen::Utf16Of(utf8);
    std::vector<unsigned short> w;
    for (char16_t c : u) w.push_back(c > 0x20 && c < 0x7F ? static_cast<unsigned short>(c + 0xFEE0) : c);
    w.push_back(0);
    return StringUtf8(_tamor_vi::CVString(w.data()));
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The short names of the province's cities (the name without 市).
std::vector<std::string> CityShortNames(const tamor_datagen::PoiModel& model) {
    std::vector<std::string> out;
    for (uint16_t city : model.Province(kRouteDistrict)->children) {
        const std::string n = model.District(city)->name;
        out.push_back(n.substr(0, n.size() - std::string("市").size()));
    }
    return out;
}

TEST_F(OfflineSearchTest, ANameHeldInSeveralCitiesListsThemWithTheirCountsOfThatName) {
    // Over the whole province, a name that POIs of several cities bear
    // lists those cities, each with the number of its POIs of that name
    // (counted here over the model), and no other: also when a word of the
    // name is a city's short name, which would restrict the search to that
    // city, and whatever the count asked for.
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const std::vector<tamor_datagen::ModelPoi> live = LivePois(*model_);
    std::map<std::string, std::map<uint16_t, int>> cities;
    std::map<std::string, std::vector<std::string>> words;
    for (const auto& p : live) {
        ++cities[p.name][p.city];
        words[p.name] = p.words;
    }
    const std::vector<std::string> shortNames = CityShortNames(*model_);
    int plain = 0, cityWord = 0;
    for (const auto& [name, held] : cities) {
        if (held.size() < 2 || held.size() > 5) continue;
        const std::vector<std::string>& w = words[name];
        const bool named = std::any_of(shortNames.begin(), shortNames.end(), [&](const std::string& c) {
            return std::find(w.begin(), w.end(), c) != w.end();
        });
        int& tried = named ? cityWord : plain;
        if (tried == 5) continue;
        ++tried;
        for (int capacity : {5, 20}) {
            std::map<uint16_t, int> listed;
            for (const auto& r : Find(s.get(), kWholeProvince, name, capacity)) {
                EXPECT_EQ(r.eType, 1) << name << ": " << Name(r);
                listed[static_cast<uint16_t>(r.nDistrictID)] = r.nWeight;
            }
            EXPECT_EQ(listed, held) << name << " at count " << capacity;
        }
    }
    EXPECT_EQ(plain, 5);
    EXPECT_EQ(cityWord, 5);
}

TEST_F(OfflineSearchTest, ANameTypedWithBlanksOrPunctuationBetweenItsWordsIsFound) {
    // Names the province holds once, typed with a blank, an ideographic
    // blank or punctuation between two of their words, or the last words in
    // brackets: the POI first, over the province and in its city.
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const std::vector<tamor_datagen::ModelPoi> live = LivePois(*model_);
    std::map<std::string, int> named;
    for (const auto& p : live) ++named[p.name];
    const std::vector<std::string> shortNames = CityShortNames(*model_);
    // before the last word, after it
    const std::pair<const char*, const char*> marks[] = {{" ", ""}, {"　", ""}, {"·", ""},    {",", ""},
                                                         {"-", ""}, {"、", ""}, {"（", "）"}, {"(", ")"}};
    int tried = 0, cityWord = 0;
    for (const auto& p : live) {
        if (tried == 8) break;
        if (named[p.name] != 1 || p.words.size() < 2 || tamor_datagen::RevisionOf(p.uid) != PoiRevision::kKept)
            continue;
        // Half of them with a city's short name among their words.
        const bool city = std::any_of(shortNames.begin(), shortNames.end(), [&](const std::string& c) {
            return std::find(p.words.begin(), p.words.end(), c) != p.words.end();
        });
        if (city != (tried % 2 == 1)) continue;
        cityWord += city;
        ++tried;
        std::string head;
        for (std::size_t i = 0; i + 1 < p.words.size(); ++i) head += p.words[i];
        for (const auto& [before, after] : marks) {
            const std::string typed = head + before + p.words.back() + after;
            for (int district : {kWholeProvince, static_cast<int>(p.city)}) {
                const auto found = Find(s.get(), district, typed, 10);
                ASSERT_FALSE(found.empty()) << typed << " in " << district;
                EXPECT_TRUE(Same(found[0], p)) << typed << " in " << district << ": " << Name(found[0]);
            }
        }
    }
    EXPECT_EQ(tried, 8);
    EXPECT_EQ(cityWord, 4);
}

TEST_F(OfflineSearchTest, FullWidthAndLowerCaseLettersAndDigitsFindWhatTheyStandFor) {
    // Telephone numbers as printed and names holding Latin letters, the
    // province holding each once, typed in full-width forms or lower case.
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const std::vector<tamor_datagen::ModelPoi> live = LivePois(*model_);
    std::map<std::string, int> named, numbers;
    for (const auto& p : live) {
        ++named[p.name];
        for (const auto& t : p.tels) ++numbers[tamor_datagen::PoiTelText(t)];
    }
    std::vector<std::pair<const tamor_datagen::ModelPoi*, std::string>> asked;
    int tels = 0, latin = 0;
    for (const auto& p : live) {
        if (tamor_datagen::RevisionOf(p.uid) != PoiRevision::kKept) continue;
        if (tels < 3 && !p.tels.empty()) {
            const std::string printed = tamor_datagen::PoiTelText(p.tels[0]);
            if (numbers[printed] == 1 && printed.find('-') != std::string::npos) {
                asked.emplace_back(&p, FullWidth(printed));
                ++tels;
            }
        }
        const bool letters = std::any_of(p.name.begin(), p.name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (latin < 3 && letters && named[p.name] == 1) {
            asked.emplace_back(&p, FullWidth(p.name));
            asked.emplace_back(&p, Lower(p.name));
            asked.emplace_back(&p, FullWidth(Lower(p.name)));
            ++latin;
        }
    }
    ASSERT_EQ(tels, 3);
    ASSERT_EQ(latin, 3);
    for (const auto& [p, typed] : asked)
        for (int district : {kWholeProvince, static_cast<int>(p->city)}) {
            const auto found = Find(s.get(), district, typed, 10);
            ASSERT_FALSE(found.empty()) << typed << " in " << district;
            EXPECT_TRUE(Same(found[0], *p)) << typed << " in " << district << ": " << Name(found[0]);
        }
}

TEST_F(OfflineSearchTest, ADistrictTheDataDoesNotHoldIsRefusedWithTheReason) {
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    uint16_t missing = 0x7FFF;
    while (model_->District(missing)) --missing;
    // district id, what the failure says
    const struct {
        int district;
        const char* why;
    } cases[] = {
        {(kProvince << 16) | missing, "is not in the data of province"},
        {missing, "is not in the district table"},
        {static_cast<int>(static_cast<unsigned>(missing) << 16), "is not in the district table"},
    };
    for (const auto& c : cases) {
        std::vector<_NE_Search_POIInfo_t> out(5);
        int n = 5;
        const std::vector<unsigned short> k = WideText("加油站");
        _tamor_vi::VClearLastFailure();
        EXPECT_NE(s->SearchByName(c.district, nullptr, nullptr, 0, k.data(), &n, out.data()), 0) << c.district;
        EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find(c.why), std::string::npos)
            << c.district << ": " << _tamor_vi::VLastFailure().message;
    }
    // A county of the province is searched as before.
    const uint16_t county = model_->District(pois_->front().county)->id;
    EXPECT_FALSE(Find(s.get(), (kProvince << 16) | county, pois_->front().name).empty());
}

TEST(TelephoneTerms, WhichTermListsJoin) {
    // terms (a kind-1 term as "@area"), joined or "" when they do not form a number
    const struct {
        std::vector<std::string> terms;
        const char* joined;
    } cases[] = {
        {{"123", "456789"}, "123456789"},
        {{"123456"}, "123456"},
        {{"123", "4567"}, ""},    // neither of the first two has six bytes
        {{"12", "3456789"}, ""},  // a two-digit first term
        {{"010", "62345678", "123"}, "01062345678123"},
        {{"010", "623456", "12", "34"}, ""},        // more than three terms
        {{"123", "456789", "@area"}, "123456789"},  // a city's area term restricts, it is no digit
        {{"123456", "@category"}, ""},              // a category term is no digit
        {{"12a", "456789"}, ""},
        {{"123456789012345678901234567890", "123456"}, ""},  // over 32 bytes
        // an extension of one or two digits after a number of six or more
        {{"40385691", "78"}, "4038569178"},
        {{"87150039", "8"}, "871500398"},
        {{"027", "38509519", "2"}, "027385095192"},
        {{"800", "6968329", "20"}, "800696832920"},
        {{"14041144348", "27"}, "1404114434827"},
        {{"12345", "67"}, ""},            // no number of six digits before it
        {{"027", "12", "38509519"}, ""},  // a short part in the middle
        {{"85"}, ""},
        {{"12", "34"}, ""},
        {{"123456", "1a"}, ""},
    };
    for (const auto& c : cases) {
        WordSegmentArray terms;
        for (const std::string& t : c.terms) {
            WordSegment w{};
            if (t == "@area" || t == "@category") {
                w.text[0] = '1';
                w.text[1] = '2';
                w.text[2] = '1';
                w.kind = t == "@area" ? kSETermArea : kSETermCategory;
            } else {
                std::strncpy(w.text, t.c_str(), sizeof w.text - 1);
            }
            terms.Add(w);
        }
        char joined[33] = {};
        const bool ok = OfflineSearchEngine2::ParseTelephone(terms, joined, sizeof joined);
        EXPECT_EQ(ok ? std::string(joined) : std::string(), c.joined) << c.terms[0];
    }
}

TEST_F(OfflineSearchTest, ACityNamedAloneGivesAtMostFourPoisOfThatName) {
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const tamor_datagen::SearchDistrict* city = model_->District(pois_->front().city);
    ASSERT_NE(city, nullptr);
    const std::string shortName = city->name.substr(0, city->name.size() - std::string("市").size());
    for (const std::string& keyword : {city->name, shortName}) {
        const auto found = Find(s.get(), kWholeProvince, keyword, 20);
        ASSERT_FALSE(found.empty()) << keyword;
        EXPECT_LE(found.size(), 4u) << keyword;
        for (const auto& r : found) {
            EXPECT_EQ(Name(r), city->name) << keyword;
            EXPECT_EQ(model_->District(static_cast<uint16_t>(r.nDistrictID))->parent, city->id) << keyword;
        }
    }
}

double Distance(const _NE_Search_POIInfo_t& r, int32_t x, int32_t y) {
    return std::hypot(static_cast<double>(r.guidePoint.iLongitude) - x,
                      static_cast<double>(r.guidePoint.iLatitude) - y);
}

TEST_F(OfflineSearchTest, AnExactNameComesFirstWhateverTheCount) {
    // Names whose words hold a category word or their city's short name:
    // those words become optional terms, and every POI of the city that
    // has one of them ties with the exact name by score.
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const std::vector<tamor_datagen::ModelPoi> live = LivePois(*model_);
    std::map<std::pair<std::string, uint16_t>, int> named;
    for (const auto& p : live) ++named[{p.name, p.city}];
    const tamor_datagen::PoiNameLists lists = tamor_datagen::PoiNameWordLists();
    const tamor_datagen::SearchDistrict* province = model_->Province(kRouteDistrict);
    const _NE_Search_Rect_t all{{province->left, province->bottom}, {province->right, province->top}};
    int tried = 0;
    for (const auto& p : live) {
        if (tried == 12 || named[{p.name, p.city}] != 1 || p.words.size() < 2) continue;
        const std::string city = model_->District(p.city)->name;
        const bool optionalWords = std::any_of(p.words.begin(), p.words.end(), [&](const std::string& w) {
            return city.rfind(w, 0) == 0 ||
                   std::find(lists.categoryWords.begin(), lists.categoryWords.end(), w) != lists.categoryWords.end();
        });
        if (!optionalWords) continue;
        ++tried;
        for (int capacity : {1, 20}) {
            const auto found = Find(s.get(), p.city, p.name, capacity);
            ASSERT_FALSE(found.empty()) << p.name;
            EXPECT_TRUE(Same(found[0], p)) << p.name << " at count " << capacity << ": " << Name(found[0]);
        }
        // A rectangle ranks by nearness to its centre only after the name.
        const auto inRect = Find(s.get(), p.city, p.name, 5, &all);
        ASSERT_FALSE(inRect.empty()) << p.name;
        EXPECT_TRUE(Same(inRect[0], p)) << p.name << " in a rectangle: " << Name(inRect[0]);
    }
    EXPECT_EQ(tried, 12);
}

TEST_F(OfflineSearchTest, NamesComeBeforeAddressesAndNearerBeforeFarther) {
    // A road's name: some POIs carry it in their names, many more only in
    // their addresses.
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const std::vector<tamor_datagen::ModelPoi> live = LivePois(*model_);
    const tamor_datagen::ModelPoi& first = live.front();
    const std::string road = first.address.substr(0, first.address.find_first_of("0123456789"));
    ASSERT_FALSE(road.empty());
    int inName = 0, inAddress = 0;
    for (const auto& p : live) {
        if (p.city != first.city) continue;
        if (p.name.find(road) != std::string::npos)
            ++inName;
        else if (p.address.rfind(road, 0) == 0)
            ++inAddress;
    }
    ASSERT_GE(inName, 3) << road;
    ASSERT_GE(inAddress, 3) << road;
    const auto found = Find(s.get(), first.city, road, 100);
    ASSERT_FALSE(found.empty());
    const int want = std::min(inName, 100);
    for (int i = 0; i < static_cast<int>(found.size()); ++i)
        EXPECT_EQ(Name(found[static_cast<size_t>(i)]).find(road) != std::string::npos, i < want)
            << i << " " << Name(found[static_cast<size_t>(i)]) << " (" << inName << " names hold " << road << ")";
    // Among equal weights the nearer to the city's centre comes first.
    const tamor_datagen::SearchDistrict* city = model_->District(first.city);
    for (std::size_t i = 1; i < found.size(); ++i)
        if (found[i].nWeight == found[i - 1].nWeight)
            EXPECT_LE(Distance(found[i - 1], city->center.x, city->center.y),
                      Distance(found[i], city->center.x, city->center.y))
                << i;
}

TEST_F(OfflineSearchTest, AProvinceSearchSummarisesByCityMostResultsFirst) {
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const std::vector<tamor_datagen::ModelPoi> live = LivePois(*model_);
    // Category words: every city whose POI names hold the word is listed,
    // at the default count too, the city with the most first.
    for (const char* word : {"加油站", "小吃", "公交站", "面馆"}) {
        std::map<uint16_t, int> named;
        for (const auto& p : live)
            if (p.name.find(word) != std::string::npos) ++named[p.city];
        if (named.size() < 2) continue;
        for (int capacity : {10, 200}) {
            const auto found = Find(s.get(), kWholeProvince, word, capacity);
            ASSERT_GE(found.size(), 2u) << word;
            std::set<uint16_t> listed;
            for (std::size_t i = 0; i < found.size(); ++i) {
                const auto& r = found[i];
                ASSERT_EQ(r.eType, 1) << word << " " << Name(r);
                const tamor_datagen::SearchDistrict* d = model_->District(static_cast<uint16_t>(r.nDistrictID));
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(d->level, 3);
                EXPECT_EQ(Name(r), d->name);
                EXPECT_GT(r.nWeight, 0);
                if (i) EXPECT_GE(found[i - 1].nWeight, r.nWeight) << word;
                listed.insert(d->id);
            }
            for (const auto& [city, n] : named)
                if (static_cast<int>(named.size()) <= capacity)
                    EXPECT_EQ(listed.count(city), 1u) << word << " " << city;
        }
    }
    // Each city's number is all its POIs that the keyword finds, not only
    // those among the first results: here every POI whose name holds it or
    // that lies under a category so named (0x2040 加油站/加气站 and 0x7B40
    // 加油站).
    std::map<uint16_t, int> named;
    for (const auto& p : live)
        if (p.name.find("加油站") != std::string::npos || (p.category & 0xFFC0) == 0x2040 ||
            (p.category & 0xFFC0) == 0x7B40)
            ++named[p.city];
    const auto few = Find(s.get(), kWholeProvince, "加油站", 5);
    ASSERT_GE(few.size(), 2u);
    for (const auto& r : few) EXPECT_EQ(r.nWeight, named[static_cast<uint16_t>(r.nDistrictID)]) << Name(r);
    // The same search in one city lists POIs.
    const auto inCity = Find(s.get(), few[0].nDistrictID, "加油站", 20);
    ASSERT_FALSE(inCity.empty());
    for (const auto& r : inCity) EXPECT_EQ(r.eType, 0);
}

TEST(NameTier, NamesAndKeywordsCompareWithoutBlanksPunctuationWidthOrCase) {
    // name, keyword, tier (2 the same name, 1 its characters in order)
    const struct {
        const char* name;
        const char* keyword;
        int tier;
    } cases[] = {
        {"仁心堂石城店", "仁心堂石城店", 2},   {"仁心堂石城店", "仁心堂 石城店", 2},
        {"仁心堂石城店", "仁心堂　石城店", 2}, {"仁心堂石城店", "仁心堂（石城店）", 2},
        {"仁心堂石城店", "仁心堂·石城店", 2},  {"仁心堂石城店", "仁心堂,石城店", 2},
        {"仁心堂石城店", "仁心堂-石城店", 2},  {"东东汽车4S店", "东东汽车４Ｓ店", 2},
        {"东东汽车4S店", "东东汽车4s店", 2},   {"星光KTV", "星光ｋｔｖ", 2},
        {"仁心堂石城店", "仁心堂店", 1},       {"仁心堂石城店", "仁心 堂", 1},
        {"仁心堂石城店", "石城店仁心堂", 0},   {"仁心堂石城店", "仁心堂石城", 1},
        {"仁心堂", "仁心堂石城店", 0},         {"仁心堂", " ，", 0},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned short> name = WideText(c.name), keyword = WideText(c.keyword);
        EXPECT_EQ(SENameTier(name.data(), static_cast<int>(name.size()), keyword.data()), c.tier)
            << c.name << " / " << c.keyword;
    }
}

TEST(ScoreCut, CutsBeforeThreeTenthsOfTheBest) {
    // weights, kept
    const struct {
        std::vector<int> weights;
        int kept;
    } cases[] = {{{1000, 400, 250}, 2}, {{1000, 300, 299}, 2}, {{1000}, 1}, {{}, 0}, {{10, 3, 3}, 3}, {{0, 0}, 2}};
    for (const auto& c : cases) {
        std::vector<_NE_Search_POIInfo_t> r(c.weights.size());
        for (std::size_t i = 0; i < r.size(); ++i) r[i].nWeight = c.weights[i];
        EXPECT_EQ(SECutByScore(r.data(), static_cast<int>(r.size())), c.kept);
    }
}

TEST_F(OfflineSearchTest, TypeSearchInACityAndTheCategoryIds) {
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const tamor_datagen::ModelPoi& p = pois_->front();
    std::vector<_NE_Search_POIInfo_t> out(30);
    int n = 30;
    const int type = p.category;
    ASSERT_EQ(s->SearchByName(p.city, nullptr, &type, 1, nullptr, &n, out.data()), 0);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(model_->District(static_cast<uint16_t>(out[i].nDistrictID))->parent, p.city);
    // An unknown type finds nothing, not every POI of the city.
    n = 30;
    const int unknown = 0xFFFF;
    ASSERT_EQ(s->SearchByName(p.city, nullptr, &unknown, 1, nullptr, &n, out.data()), 0);
    EXPECT_EQ(n, 0);

    // Names of a category give its ids, as many as there is room for.
    const tamor_datagen::PoiCategory* cat = model_->Category(p.category);
    int ids[4] = {};
    int count = 4;
    ASSERT_EQ(s->GetTypeIdsByName(tamor_test::Utf8String(cat->name), &count, ids), 0);
    EXPECT_GE(count, 1);
    EXPECT_NE(std::find(ids, ids + count, p.category), ids + count);
    // With room for one, the first id only.
    int first = 0;
    count = 1;
    ASSERT_EQ(s->GetTypeIdsByName(tamor_test::Utf8String(cat->name), &count, &first), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, ids[0]);
}

// Every name of the catalogue (each alternative of "快餐/小吃" on its own)
// typed alone in a county finds the county's live POIs of every category so
// named and those under it, and those whose names hold the word, and
// nothing when there are none: by a scan of the model's POIs, their
// categories and names. Among them names that
// are no word of the segmenter's ("酒店", "学校"), names of two trees
// ("加油站") and names held inside a name's word ("自助银行").
// The categories each word names: a category's name may hold
// alternatives joined by "/".
std::map<std::string, std::set<uint16_t>> CategoryWords(const tamor_datagen::PoiModel& model) {
    std::map<std::string, std::set<uint16_t>> named;
    for (const tamor_datagen::PoiCategory& c : model.Categories()) {
        std::size_t from = 0;
        for (std::size_t slash; (slash = c.name.find('/', from)) != std::string::npos; from = slash + 1)
            named[c.name.substr(from, slash - from)].insert(c.id);
        named[c.name.substr(from)].insert(c.id);
    }
    return named;
}

// Whether category id is c or under it.
bool UnderCategory(uint16_t id, uint16_t c) {
    if ((c & 0x7FF) == 0) return (id & 0xF800) == c;  // a top category
    if ((c & 0x3F) == 0) return (id & 0xFFC0) == c;   // a middle one
    return id == c;
}

// A POI answers a category word when its name holds the word or a category
// the word names holds it (ids: those categories).
bool Answers(const tamor_datagen::ModelPoi& p, const std::string& word, const std::set<uint16_t>& ids) {
    bool in = p.name.find(word) != std::string::npos;
    for (uint16_t c : ids) in = in || UnderCategory(p.category, c);
    return in;
}

std::string PoiKey(const std::string& name, int32_t x, int32_t y) {
    return name + "@" + std::to_string(x) + "," + std::to_string(y);
}

// The live POIs the data of search s holds (the rare one whose uid finds
// nothing is not searched for).
std::vector<tamor_datagen::ModelPoi> HeldPois(CNaviEngineSearchIF* s, const tamor_datagen::PoiModel& model) {
    std::vector<tamor_datagen::ModelPoi> out;
    for (const auto& p : LivePois(model)) {
        _NE_Search_POIInfo_t poi{};
        if (s->SearchPoiByUid(kWholeProvince, static_cast<int>(p.uid >> 32), static_cast<int>(p.uid), &poi) == 0)
            out.push_back(p);
    }
    return out;
}

TEST_F(OfflineSearchTest, ACategorysNameFindsItsPoisAndThoseUnderIt) {
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const uint16_t county = pois_->front().county;
    const int district = (kProvince << 16) | model_->District(county)->id;
    // name -> the ids named so
    const std::map<std::string, std::set<uint16_t>> named = CategoryWords(*model_);
    // The county's live POIs the data holds.
    std::vector<tamor_datagen::ModelPoi> live;
    for (const auto& p : HeldPois(s.get(), *model_))
        if (p.county == county) live.push_back(p);
    int withPois = 0;
    for (const auto& [word, ids] : named) {
        std::set<std::string> expected;
        for (const auto& p : live)
            if (Answers(p, word, ids)) expected.insert(PoiKey(p.name, p.guide.x, p.guide.y));
        // A word none of the county's POIs answers finds nothing (not the
        // county's every POI).
        if (expected.size() > 1000) continue;
        withPois += !expected.empty();
        std::set<std::string> found;
        for (const auto& r : Find(s.get(), district, word, 1000))
            found.insert(PoiKey(Name(r), r.guidePoint.iLongitude, r.guidePoint.iLatitude));
        std::string missing, extra;
        for (const auto& e : expected)
            if (!found.count(e)) missing += " " + e;
        for (const auto& f : found)
            if (!expected.count(f)) extra += " " + f;
        EXPECT_TRUE(missing.empty() && extra.empty())
            << word << ": " << expected.size() << " expected, not found:" << missing << "; found besides:" << extra;
    }
    EXPECT_GE(named.size(), 80u);
    EXPECT_GE(withPois, 70);
}

TEST_F(OfflineSearchTest, DistrictsSuggestionsAndUids) {
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    int count = 0;
    ASSERT_EQ(s->GetChildDistrictInfo(kProvince, &count, nullptr), 0);
    EXPECT_EQ(count, static_cast<int>(model_->Province(kRouteDistrict)->children.size()));
    _NE_Search_DistrictInfo_t d{};
    ASSERT_EQ(s->GetParentDistrictInfo(pois_->front().county, &d), 0);
    EXPECT_EQ(d.nCityID, pois_->front().city);
    EXPECT_EQ(d.eType, 3);
    EXPECT_EQ(d.nProviceID, kProvince);
    const _NE_Search_Point_t at{pois_->front().guide.x, pois_->front().guide.y};
    ASSERT_EQ(s->GetDistrictIdByPoint(at, &d), 0);
    EXPECT_EQ(d.nCityID, pois_->front().city);

    // A name word that is an indexed term comes first, once.
    void* handle = nullptr;
    ASSERT_EQ(s->InitSugHandle(&handle, kWholeProvince), 0);
    const std::string word = pois_->front().words.front();
    const std::vector<unsigned short> input = WideText(word);
    _NE_Search_SugResult_t sug{};
    ASSERT_EQ(s->GetInputSuggest(handle, input.data(), &sug), 0) << word;
    ASSERT_GE(sug.nCount, 1);
    int same = 0;
    for (int i = 0; i < sug.nCount; ++i) same += StringUtf8(_tamor_vi::CVString(sug.usSug[i])) == word;
    EXPECT_EQ(StringUtf8(_tamor_vi::CVString(sug.usSug[0])), word);
    EXPECT_EQ(same, 1);
    s->ReleaseSugHandle(handle);

    // A uid in the update file moves the view point by the stored offsets,
    // one in the main file has none.
    for (PoiRevision r : {PoiRevision::kNew, PoiRevision::kKept}) {
        const tamor_datagen::ModelPoi& p = *With(r).front();
        _NE_Search_POIInfo_t poi{};
        ASSERT_EQ(s->SearchPoiByUid(kWholeProvince, static_cast<int>(p.uid >> 32), static_cast<int>(p.uid), &poi), 0);
        EXPECT_EQ(poi.guidePoint.iLongitude, p.guide.x);
        EXPECT_EQ(poi.guidePoint.iLatitude, p.guide.y);
        const tamor_datagen::Pt view = r == PoiRevision::kNew ? p.view : p.guide;
        EXPECT_EQ(poi.viewPoint.iLongitude, view.x);
        EXPECT_EQ(poi.viewPoint.iLatitude, view.y);
        EXPECT_EQ(poi.unID >> 29, r == PoiRevision::kNew ? 1u : 0u);
    }
}

TEST_F(OfflineSearchTest, AUidNeverOpensADeletedPoiAndGivesAChangedOneInItsNewVersion) {
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const auto deleted = With(PoiRevision::kDeleted);
    const auto changed = With(PoiRevision::kChanged);
    ASSERT_FALSE(deleted.empty());
    ASSERT_FALSE(changed.empty());
    for (const auto* p : deleted) {
        _NE_Search_POIInfo_t poi{};
        EXPECT_NE(s->SearchPoiByUid(kWholeProvince, static_cast<int>(p->uid >> 32), static_cast<int>(p->uid), &poi), 0)
            << p->name << " " << p->uid << " came back as " << Name(poi);
    }
    for (const auto* p : changed) {
        _NE_Search_POIInfo_t poi{};
        ASSERT_EQ(s->SearchPoiByUid(kWholeProvince, static_cast<int>(p->uid >> 32), static_cast<int>(p->uid), &poi), 0)
            << p->name;
        EXPECT_TRUE(Same(poi, *p)) << p->name << ": " << Name(poi);
        EXPECT_EQ(poi.unID >> 29, 1u) << p->name;
        // The address after the city and county, as the update gives it.
        const std::string address = Address(poi);
        EXPECT_TRUE(address.size() >= p->address.size() &&
                    address.compare(address.size() - p->address.size(), std::string::npos, p->address) == 0)
            << p->name << ": " << address << " for " << p->address;
    }
}

TEST(Suggestions, LongOnesAreDroppedAndTheInputNotRepeated) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    SuggestReader::StringArray words;
    std::string longWord;
    for (int i = 0; i < 40; ++i) longWord += "长";
    for (const std::string& w : {std::string("长宁"), longWord, std::string("长宁加油站")}) {
        _tamor_vi::CVString s = tamor_test::Utf8String(w);
        words.Add(s);
    }
    _NE_Search_SugResult_t out{};
    const std::vector<unsigned short> input = WideText("长宁");
    std::copy(input.begin(), input.end(), out.usSug[0]);
    out.nCount = 1;
    tamor_test::LogCapture log;
    SEAppendSuggestions(&out, words, tamor_test::Utf8String("长宁"), true);
    EXPECT_EQ(log.Count("result to long"), 1);
    ASSERT_EQ(out.nCount, 2);
    EXPECT_EQ(StringUtf8(_tamor_vi::CVString(out.usSug[1])), "长宁加油站");
}

TEST_F(OfflineSearchTest, MainFileAloneWithoutADeletionFile) {
    tamor_test::TempDir copy;
    fs::copy(dir_->path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string folder = copy.file(std::to_string(kRouteDistrict));
    fs::remove(folder + "/" + std::to_string(kRouteDistrict) + "_d.poi");
    const _NE_Search_Config_t c = ConfigFor(copy.path());
    OfflinePoiSearchWrap wrap(&c);
    ASSERT_EQ(wrap.Init(tamor_test::Utf8String(copy.path()), 0), 1);
    ASSERT_EQ(wrap.Prepare(kProvince), 1);
    EXPECT_EQ(wrap.FileCount(), 1);
    // The new POIs of update file 1 are not there.
    const tamor_datagen::ModelPoi& p = *With(PoiRevision::kNew).front();
    _NE_Search_POIInfo_t poi{};
    EXPECT_EQ(wrap.SearchPoiByUid(kWholeProvince, static_cast<int>(p.uid >> 32), static_cast<int>(p.uid), &poi), 0);
    EXPECT_EQ(wrap.Unload(), 1);
    EXPECT_EQ(wrap.LoadedProvince(), 0);
    // The shared data stay: a search loads the province again.
    EXPECT_EQ(wrap.GetMemSize() > 28228u, true);
    int n = 1;
    const std::string kw = tamor_datagen::GbkOf(pois_->front().name);
    EXPECT_EQ(wrap.SearchByName(pois_->front().city, kw.c_str(), &n, &poi), 1);
    EXPECT_EQ(wrap.LoadedProvince(), kProvince);
}

TEST_F(OfflineSearchTest, DamagedProvinceFilesAreRefusedWithTheFileNamed) {
    // file damaged, how, what the failure names; none may be used silently:
    // a deletion file passed over brings deleted POIs back, an update file
    // passed over loses the changed ones.
    const std::string rd = std::to_string(kRouteDistrict);
    enum Damage { kHalve, kMagic, kRootUnit };
    const struct {
        std::string file;
        Damage damage;
        bool atCreate;  // the shared data are loaded when the search is made
    } cases[] = {
        {rd + "/" + rd + "_d.poi", kMagic, false},  // deleted POIs would come back
        {rd + "/" + rd + "_1.poi", kMagic, false},  // changed POIs would vanish
        {rd + "/" + rd + ".poi", kHalve, false},    // named, not an update file's absence
        {"pub/district.dat", kHalve, true},         // districts would vanish
        {"0/dict.model", kRootUnit, true},          // loads, but no word is found any more
    };
    const tamor_datagen::ModelPoi& p = *With(PoiRevision::kKept).front();
    for (const auto& c : cases) {
        tamor_test::TempDir copy;
        fs::copy(dir_->path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::vector<unsigned char> bytes = tamor_test::ReadFileBytes(copy.file(c.file));
        if (c.damage == kHalve) {
            bytes.resize(bytes.size() / 2);
        } else if (c.damage == kMagic) {
            bytes[8] ^= 0xFF;
        } else {
            // Unit count, version length, the version, then unit 0.
            const std::size_t root = 8 + (bytes[4] | bytes[5] << 8);
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(root),
                      bytes.begin() + static_cast<std::ptrdiff_t>(root + 4), 0);
        }
        tamor_test::WriteFileBytes(copy.file(c.file), bytes);
        tamor_test::LogCapture quiet;
        _tamor_vi::VClearLastFailure();
        Search s = Open(copy.path());
        if (c.atCreate) {
            EXPECT_FALSE(s) << c.file;
        } else {
            ASSERT_TRUE(s) << c.file;
            std::vector<_NE_Search_POIInfo_t> out(10);
            int n = 10;
            const std::vector<unsigned short> k = WideText(p.name);
            EXPECT_EQ(s->SearchByName(p.city, nullptr, nullptr, 0, k.data(), &n, out.data()), 1) << c.file;
        }
        const std::string why = _tamor_vi::VLastFailure().message;
        EXPECT_NE(why.find(c.file.substr(c.file.find('/') + 1)), std::string::npos) << c.file << ": " << why;
    }
}

// Every POI a file holds is found, the first of each file too (its record
// is the first of the first cell): by its name, its uid and its point.
TEST_F(OfflineSearchTest, EveryPoiOfTheFilesIsFoundTheFirstOfEachToo) {
    std::vector<tamor_datagen::PoiFileEntry> main, update;
    for (std::size_t i = 0; i < 23; ++i)
        (i < 20 ? main : update).push_back(tamor_datagen::PoiEntryOf(*model_, (*pois_)[i]));
    // One of each file in the first cell, where the first record lies.
    const tamor_datagen::PoiGrid grid = tamor_datagen::SearchGridOf(*model_, kRouteDistrict);
    for (auto* e : {&main[7], &update[1]}) {
        e->x = grid.minX + 3;
        e->y = grid.minY + 5;
    }
    tamor_test::TempDir fixture;
    ASSERT_TRUE(WriteProvince(fixture, main, update));
    Search s = Open(fixture.path());
    ASSERT_TRUE(s);
    for (const auto* entries : {&main, &update})
        for (const tamor_datagen::PoiFileEntry& e : *entries) {
            bool byName = false;
            for (const auto& r : Find(s.get(), e.district, e.name, 20))
                byName =
                    byName || (Name(r) == e.name && r.guidePoint.iLongitude == e.x && r.guidePoint.iLatitude == e.y);
            EXPECT_TRUE(byName) << e.name;
            _NE_Search_POIInfo_t poi{};
            EXPECT_EQ(s->SearchPoiByUid(kWholeProvince, static_cast<int>(e.uid >> 32), static_cast<int>(e.uid), &poi),
                      0)
                << e.name;
            EXPECT_EQ(Name(poi), e.name);
            const _NE_Search_Rect_t around{{e.x - 1, e.y - 1}, {e.x + 1, e.y + 1}};
            _NE_Search_PointInfo_t points[4] = {};
            int n = 4;
            ASSERT_EQ(s->GetNearestPoint(kWholeProvince, around, points, &n), 0);
            bool atPoint = false;
            for (int i = 0; i < n; ++i) {
                _NE_Search_POIInfo_t there[8] = {};
                int m = 8;
                if (s->GetPoiInfoByPoint(points[i], &m, there) != 0) continue;
                for (int k = 0; k < m; ++k) atPoint = atPoint || Name(there[k]) == e.name;
            }
            EXPECT_TRUE(atPoint) << e.name;
        }
}

// A uid opens its own POI whichever file holds it: a main-file POI's short
// uid (its own direct key) before a later file's long uid that folds to the
// same key, a later file's long uid (found by its folded key) before a
// main-file short uid equal to its low 25 bits, and a main-file long uid
// before a later file's long uid of the same folded key. A uid no POI has
// that meets a stored POI's key opens none.
TEST_F(OfflineSearchTest, AUidOpensItsOwnPoiWhicheverFileHoldsIt) {
    using navi_engine_search::UidIndexReader;
    std::vector<tamor_datagen::PoiFileEntry> main, update;
    for (std::size_t i = 0; i < 23; ++i)
        (i < 20 ? main : update).push_back(tamor_datagen::PoiEntryOf(*model_, (*pois_)[i]));
    const uint32_t modulus = tamor_datagen::kSearchUidModulus;
    main[3].uid = 773343;
    // A long uid of the same remainder whose folded key is the short one's.
    uint64_t folding = (1ull << 25) + (773343 + modulus - (1ull << 25) % modulus) % modulus;
    while (UidIndexReader::FoldKey(folding, modulus) != UidIndexReader::FoldKey(773343, modulus)) folding += modulus;
    update[0].uid = folding;
    main[5].uid = 123457;
    update[1].uid = (1ull << 40) | 123457;
    // The next long uid of the same folded key as `uid`.
    const auto sameKey = [](uint64_t uid) {
        uint64_t next = uid + modulus;
        while (UidIndexReader::FoldKey(next, modulus) != UidIndexReader::FoldKey(uid, modulus)) next += modulus;
        return next;
    };
    main[8].uid = (1ull << 45) | (1ull << 24) | 5;
    update[2].uid = sameKey(main[8].uid);
    tamor_test::TempDir fixture;
    ASSERT_TRUE(WriteProvince(fixture, main, update));
    Search s = Open(fixture.path());
    ASSERT_TRUE(s);
    // uid, the POI it opens (none: no POI has it)
    const std::pair<uint64_t, const tamor_datagen::PoiFileEntry*> cases[] = {
        {main[3].uid, &main[3]},
        {update[0].uid, &update[0]},
        {main[5].uid, &main[5]},
        {update[1].uid, &update[1]},
        {main[8].uid, &main[8]},
        {update[2].uid, &update[2]},
        {sameKey(update[2].uid), nullptr},           // the folded key of both files' long uids
        {sameKey(update[0].uid), nullptr},           // the folded key of the update's first long uid
        {(1ull << 50) | main[5].uid, nullptr},       // the low 25 bits of the main file's short uid
        {(1ull << 50) | 0x1000000 | 9999, nullptr},  // no key of either file
    };
    for (const auto& c : cases) {
        _NE_Search_POIInfo_t poi{};
        const int status =
            s->SearchPoiByUid(kWholeProvince, static_cast<int>(c.first >> 32), static_cast<int>(c.first), &poi);
        if (!c.second) {
            EXPECT_NE(status, 0) << c.first << " opens " << Name(poi);
            continue;
        }
        ASSERT_EQ(status, 0) << c.first;
        EXPECT_EQ(Name(poi), c.second->name) << c.first;
        EXPECT_EQ(poi.unID >> 29, c.second >= main.data() && c.second < main.data() + main.size() ? 0u : 1u) << c.first;
    }
}

// Two POI files of a province that both hold a POI at one spot.
TEST_F(OfflineSearchTest, TwoFilesWithOnePointGiveOnePointWithTwoEntries) {
    std::vector<tamor_datagen::PoiFileEntry> main, update;
    for (int i = 0; i < 20; ++i) main.push_back(tamor_datagen::PoiEntryOf(*model_, (*pois_)[static_cast<size_t>(i)]));
    for (int i = 20; i < 23; ++i)
        update.push_back(tamor_datagen::PoiEntryOf(*model_, (*pois_)[static_cast<size_t>(i)]));
    update[0].x = main[0].x;
    update[0].y = main[0].y;
    tamor_test::TempDir fixture;
    ASSERT_TRUE(WriteProvince(fixture, main, update));

    Search s = Open(fixture.path());
    ASSERT_TRUE(s);
    const _NE_Search_Rect_t around{{main[0].x - 2000, main[0].y - 2000}, {main[0].x + 2000, main[0].y + 2000}};
    _NE_Search_PointInfo_t points[8] = {};
    int n = 8;
    ASSERT_EQ(s->GetNearestPoint(kWholeProvince, around, points, &n), 0);
    ASSERT_GE(n, 1);
    EXPECT_EQ(points[0].point.iLongitude, main[0].x);
    EXPECT_EQ(points[0].point.iLatitude, main[0].y);
    for (int i = 1; i < n; ++i)
        EXPECT_FALSE(points[i].point.iLongitude == main[0].x && points[i].point.iLatitude == main[0].y);
    _NE_Search_POIInfo_t pois[4] = {};
    int m = 4;
    ASSERT_EQ(s->GetPoiInfoByPoint(points[0], &m, pois), 0);
    ASSERT_EQ(m, 2);
    std::set<std::string> names{Name(pois[0]), Name(pois[1])};
    EXPECT_EQ(names, (std::set<std::string>{main[0].name, update[0].name}));
    std::set<unsigned> files{pois[0].unID >> 29, pois[1].unID >> 29};
    EXPECT_EQ(files, (std::set<unsigned>{0, 1}));

    // After another nearest search the old handle is refused, as is any
    // pointer the engine did not hand out.
    const _NE_Search_PointInfo_t stale = points[0];
    n = 8;
    ASSERT_EQ(s->GetNearestPoint(kWholeProvince, around, points, &n), 0);
    m = 4;
    EXPECT_EQ(s->GetPoiInfoByPoint(stale, &m, pois), 1);
    int unrelated = 0;
    _NE_Search_PointInfo_t stranger{points[0].point, &unrelated};
    m = 4;
    EXPECT_EQ(s->GetPoiInfoByPoint(stranger, &m, pois), 1);
}

// A category whose only POI in a city the update removed: the main file
// holds it (hidden by the deletion list) and a school, update file 1 a
// restaurant and a bank of the same county and no POI of that category.
// Its name typed in the city or the county finds nothing, from either
// file; the other categories find their own POI and no other (by the
// categories the fixture gave).
TEST_F(OfflineSearchTest, ACategoryWhoseOnlyPoiTheUpdateRemovedFindsNothing) {
    // The categories by name, and a POI of the model standing in the first
    // POI's county for each.
    auto categoryNamed = [&](const std::string& name) -> uint16_t {
        for (const tamor_datagen::PoiCategory& c : model_->Categories())
            if (c.name == name) return c.id;
        return 0;
    };
    // role | category name
    const std::vector<std::pair<std::string, std::string>> roles = {
        {"removed", "停车楼"}, {"school", "小学"}, {"restaurant", "川菜馆"}, {"bank", "银行"}};
    const tamor_datagen::ModelPoi& first = pois_->front();
    std::vector<tamor_datagen::PoiFileEntry> entries;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const uint16_t id = categoryNamed(roles[i].second);
        ASSERT_NE(id, 0) << roles[i].second;
        tamor_datagen::PoiFileEntry e = tamor_datagen::PoiEntryOf(*model_, (*pois_)[i]);
        e.district = first.county;
        e.areas = tamor_datagen::PoiEntryOf(*model_, first).areas;
        e.category = id;
        // Names and addresses of words no category is named by.
        e.name = "甲乙丙" + std::to_string(i);
        e.nameWords = {"甲乙丙", std::to_string(i)};
        e.address = "丁戊路" + std::to_string(i) + "号";
        e.addressWords = {"丁戊路", std::to_string(i)};
        e.x = first.guide.x + static_cast<int32_t>(i) * 10;
        e.y = first.guide.y;
        entries.push_back(e);
    }
    const std::vector<tamor_datagen::PoiFileEntry> main = {entries[0], entries[1]}, update = {entries[2], entries[3]};
    tamor_test::TempDir fixture;
    ASSERT_TRUE(WriteProvince(fixture, main, update, {0}));
    Search s = Open(fixture.path());
    ASSERT_TRUE(s);
    for (uint16_t where : {first.city, first.county}) {
        const int district = (kProvince << 16) | where;
        // word | the name of the one POI it finds ("" none)
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"停车楼", ""}, {"小学", entries[1].name}, {"川菜馆", entries[2].name}, {"银行", entries[3].name}};
        for (const auto& [word, want] : cases) {
            std::vector<std::string> got;
            for (const auto& r : Find(s.get(), district, word, 1000)) got.push_back(Name(r));
            EXPECT_EQ(got, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want})
                << word << " in district " << where;
        }
    }
}

// A city or county named in the keyword of a search over the whole province
// keeps the search to it in every file. The main file holds two banks of
// city A and one of city B, update file 1 another of city B and none of A:
// the update file adds nothing to a search of A's banks, neither a POI of
// B nor B listed as a city with its count.
TEST_F(OfflineSearchTest, ADistrictNamedInTheKeywordHoldsInAFileWithoutItsPois) {
    const tamor_datagen::ModelPoi& a = pois_->front();
    std::vector<tamor_datagen::ModelPoi> others;  // the first POI of another city
    model_->ForEachPoi(kRouteDistrict, [&](const tamor_datagen::ModelPoi& p) {
        if (p.city != a.city) others.push_back(p);
        return others.empty();
    });
    ASSERT_EQ(others.size(), 1u);
    const tamor_datagen::ModelPoi& b = others.front();
    uint16_t bank = 0;
    for (const tamor_datagen::PoiCategory& c : model_->Categories())
        if (c.name == "银行") bank = c.id;
    ASSERT_NE(bank, 0);
    // Where each bank stands (beside a POI of the model): A, A, B in the
    // main file, B in the update file.
    const std::vector<const tamor_datagen::ModelPoi*> at = {&a, &a, &b, &b};
    std::vector<tamor_datagen::PoiFileEntry> entries;
    for (std::size_t i = 0; i < at.size(); ++i) {
        tamor_datagen::PoiFileEntry e = tamor_datagen::PoiEntryOf(*model_, (*pois_)[i]);
        e.district = at[i]->county;
        e.areas = tamor_datagen::PoiEntryOf(*model_, *at[i]).areas;
        e.category = bank;
        // Names and addresses of words no category or district is named by.
        e.name = "甲乙丙" + std::to_string(i);
        e.nameWords = {"甲乙丙", std::to_string(i)};
        e.address = "丁戊路" + std::to_string(i) + "号";
        e.addressWords = {"丁戊路", std::to_string(i)};
        e.x = at[i]->guide.x + static_cast<int32_t>(i) * 10;
        e.y = at[i]->guide.y;
        entries.push_back(e);
    }
    tamor_test::TempDir fixture;
    ASSERT_TRUE(WriteProvince(fixture, {entries[0], entries[1], entries[2]}, {entries[3]}));
    Search s = Open(fixture.path());
    ASSERT_TRUE(s);
    // keyword over the whole province | the names it finds, in any order
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        {model_->District(a.city)->name + "银行", {entries[0].name, entries[1].name}},
        {model_->District(a.county)->name + "银行", {entries[0].name, entries[1].name}},
        {model_->District(b.city)->name + "银行", {entries[2].name, entries[3].name}},
    };
    for (const auto& [keyword, want] : cases) {
        std::set<std::string> got;
        for (const auto& r : Find(s.get(), kWholeProvince, keyword, 20))
            got.insert(r.eType == 1 ? "city " + std::to_string(r.nDistrictID) + " " + Name(r) : Name(r));
        EXPECT_EQ(got, want) << keyword;
    }
}

// The POIs of a district that answer a category word, as keys, from a
// plain scan.
std::set<std::string> AnswersIn(const std::vector<tamor_datagen::ModelPoi>& pois, uint16_t district,
                                const std::string& word, const std::set<uint16_t>& ids) {
    std::set<std::string> out;
    for (const auto& p : pois)
        if ((p.city == district || p.county == district) && Answers(p, word, ids))
            out.insert(PoiKey(p.name, p.guide.x, p.guide.y));
    return out;
}

TEST_F(OfflineSearchTest, ACityNameOrShortNameWithACategoryWordListsTheCitysPoisOfIt) {
    // Each city's name and short name before a category word, in the city
    // and over the whole province: every POI of the city that answers the
    // word is listed; besides them only POIs whose names hold the short
    // name (those may come first). The segmenter may cut a city's name and
    // the word after it into other words (林宁 | 市长 | 途 | 汽车站).
    Search s = Open(dir_->path());
    ASSERT_TRUE(s);
    const std::vector<tamor_datagen::ModelPoi> held = HeldPois(s.get(), *model_);
    const std::map<std::string, std::set<uint16_t>> named = CategoryWords(*model_);
    const std::vector<std::string> shortNames = CityShortNames(*model_);
    const std::vector<uint16_t>& cities = model_->Province(kRouteDistrict)->children;
    ASSERT_EQ(shortNames.size(), cities.size());
    std::set<std::string> names;
    for (const auto& p : held) names.insert(p.name);
    int asked = 0;
    for (std::size_t c = 0; c < cities.size(); ++c) {
        const std::string& shortName = shortNames[c];
        for (const char* word : {"长途汽车站", "汽车站", "公交站", "金融", "银行", "加气站", "停车场", "酒店"}) {
            const auto ids = named.find(word);
            const std::set<uint16_t> none;
            const std::set<std::string> expected =
                AnswersIn(held, cities[c], word, ids == named.end() ? none : ids->second);
            if (expected.empty() || expected.size() > 500) continue;
            for (const std::string& city : {model_->District(cities[c])->name, shortName})
                for (const int district : {kWholeProvince, (kProvince << 16) | cities[c]}) {
                    const std::string keyword = city + word;
                    // Over the whole province a keyword that is the name of
                    // POIs in several cities lists those cities.
                    if (district == kWholeProvince && names.count(keyword)) continue;
                    ++asked;
                    std::set<std::string> found;
                    std::string extra;
                    for (const auto& r : Find(s.get(), district, keyword, 1000)) {
                        const std::string k = PoiKey(Name(r), r.guidePoint.iLongitude, r.guidePoint.iLatitude);
                        found.insert(k);
                        if (!expected.count(k) && (r.eType != 0 || Name(r).find(shortName) == std::string::npos))
                            extra += " " + k;
                    }
                    std::size_t missing = 0;
                    std::string some;
                    for (const auto& e : expected)
                        if (!found.count(e) && ++missing <= 5) some += " " + e;
                    EXPECT_TRUE(missing == 0 && extra.empty())
                        << keyword << " in " << district << ": " << missing << " of " << expected.size()
                        << " not found (" << some << "); found besides:" << extra;
                }
        }
    }
    EXPECT_GE(asked, 100);
}

TEST_F(OfflineSearchTest, ACountyNameTwoCitiesShareIsFoundInEach) {
    // The province's files under a tree whose second city's county bears
    // the first city's county's name (the generated tree never shares one).
    const tamor_datagen::SearchDistrict& province = *model_->Province(kRouteDistrict);
    ASSERT_GE(province.children.size(), 2u);
    const tamor_datagen::SearchDistrict& first = *model_->District(province.children[0]);
    const tamor_datagen::SearchDistrict& second = *model_->District(province.children[1]);
    const uint16_t a = first.children.front(), b = second.children.front();
    const std::string county = model_->District(a)->name;
    tamor_test::TempDir fixture;
    fs::copy(dir_->path(), fixture.path(), fs::copy_options::recursive);
    std::vector<unsigned char> tree;
    std::string err;
    const std::vector<tamor_datagen::SearchDistrict> shared = tamor_datagen::SharedCountyNames(model_->Districts());
    ASSERT_EQ(std::count_if(shared.begin(), shared.end(),
                            [&](const tamor_datagen::SearchDistrict& d) { return d.name == county; }),
              2);
    ASSERT_TRUE(tamor_datagen::BuildDistrictFile(shared, "fixture", &tree, &err)) << err;
    tamor_test::WriteFileBytes(fixture.file("pub/district.dat"), tree);
    Search s = Open(fixture.path());
    ASSERT_TRUE(s);

    const std::string word = "停车场";
    const std::set<uint16_t> ids = CategoryWords(*model_).at(word);
    const std::vector<tamor_datagen::ModelPoi> held = HeldPois(s.get(), *model_);
    const std::set<std::string> inA = AnswersIn(held, a, word, ids), inB = AnswersIn(held, b, word, ids);
    ASSERT_FALSE(inA.empty());
    ASSERT_FALSE(inB.empty());
    // district searched | keyword | the POIs listed
    const struct {
        int district;
        std::string keyword;
        const std::set<std::string>* want;
    } cases[] = {
        {(kProvince << 16) | second.id, county + word, &inB}, {kWholeProvince, second.name + county + word, &inB},
        {kWholeProvince, county + second.name + word, &inB},  {(kProvince << 16) | first.id, county + word, &inA},
        {kWholeProvince, first.name + county + word, &inA},
    };
    for (const auto& c : cases) {
        std::set<std::string> found;
        for (const auto& r : Find(s.get(), c.district, c.keyword, 1000))
            found.insert(r.eType == 0 ? PoiKey(Name(r), r.guidePoint.iLongitude, r.guidePoint.iLatitude)
                                      : "city " + Name(r));
        EXPECT_EQ(found, *c.want) << c.keyword << " in " << c.district;
    }
    // Named without a city: both counties, the city list giving each
    // city its number.
    std::map<uint16_t, int> listed;
    for (const auto& r : Find(s.get(), kWholeProvince, county + word, 20)) {
        EXPECT_EQ(r.eType, 1) << Name(r);
        listed[static_cast<uint16_t>(r.nDistrictID)] = r.nWeight;
    }
    const std::map<uint16_t, int> want = {{first.id, static_cast<int>(inA.size())},
                                          {second.id, static_cast<int>(inB.size())}};
    EXPECT_EQ(listed, want);
}

TEST_F(OfflineSearchTest, ACityWordWithACategoryTheCityHoldsNoneOfListsNothing) {
    // A city with a POI named after it and a bank, nothing else: its name
    // or short name with 银行 lists the bank, with 星级酒店 nothing (the
    // POI named after the city answers neither).
    const tamor_datagen::ModelPoi& a = pois_->front();
    const std::string city = model_->District(a.city)->name;
    const std::string shortName = city.substr(0, city.size() - std::string("市").size());
    std::vector<tamor_datagen::PoiFileEntry> entries;
    for (const uint16_t category : {uint16_t{0x4041}, uint16_t{0x3041}}) {
        tamor_datagen::PoiFileEntry e = tamor_datagen::PoiEntryOf(*model_, (*pois_)[entries.size()]);
        e.district = a.county;
        e.areas = tamor_datagen::PoiEntryOf(*model_, a).areas;
        e.category = category;
        e.name = category == 0x4041 ? city : "甲乙丙银行";
        e.nameWords = category == 0x4041 ? std::vector<std::string>{city} : std::vector<std::string>{"甲乙丙", "银行"};
        e.address = "丁戊路1号";
        e.addressWords = {"丁戊路", "1"};
        e.x = a.guide.x + static_cast<int32_t>(entries.size()) * 10;
        e.y = a.guide.y;
        entries.push_back(e);
    }
    tamor_test::TempDir fixture;
    ASSERT_TRUE(WriteProvince(fixture, {entries[0]}, {entries[1]}));
    Search s = Open(fixture.path());
    ASSERT_TRUE(s);
    // keyword | the names listed, over the whole province and in the city
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        {city + "银行", {"甲乙丙银行"}},
        {shortName + "银行", {"甲乙丙银行"}},
        {city + "星级酒店", {}},
        {shortName + "星级酒店", {}},
        {city, {city}},
    };
    for (const auto& [keyword, want] : cases)
        for (const int district : {kWholeProvince, (kProvince << 16) | a.city}) {
            std::set<std::string> got;
            for (const auto& r : Find(s.get(), district, keyword, 20)) got.insert(Name(r));
            EXPECT_EQ(got, want) << keyword << " in " << district;
        }
}

}  // namespace
}  // namespace navi_engine_search
