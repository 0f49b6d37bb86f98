// What the offline keyword search does not find, measured on a generated
// region against a plain scan of its POI model: run by hand on the release
// build (seconds for a tiny region, a minute or two for a city one), no
// benchmark. Each measure prints its figures and a few examples.
//
//   address   an address typed without its city and county ("人民路12号"),
//             in its city, where several POIs share it (at most 10, the
//             command's default count): does the answer list every one?
//   inside    a category word that a POI's name holds inside a longer word
//             of its own ("咖啡" in 云朵咖啡…, "影城" in 星光影城…) and that
//             is neither one of the name's words nor a name of the POI's
//             category: typed alone in the POI's city, is the POI found?
//   cityword  a city's name with a category word ("金西市停车场") over the
//             whole province: is the first result a POI of that category
//             or named with the word, or one named after the city?
//   category  a category word alone in each city (count 1000): results that
//             are neither of a category the word names (or under it) nor
//             named with the word.
//   district  a city's or county's name with a category word over the whole
//             province: results (POIs, or cities of the city list) that lie
//             outside the district named.
//   names     cities of one province that share a name; each city's
//             printed addresses (up to 100) typed in the city, and its name
//             with 停车场 over the province.
//   classes   a district named with a category word, by class: a city's
//             name, its short name (without 市), a county's name alone and
//             after its city's, over the whole province and in the city
//             (count 1000): of the district's POIs that answer the word,
//             how many are listed, and how many results neither answer it
//             nor are named with the district's word. With
//             --shared-counties the tree names the county of every second
//             city as the one of the city before it.
//
// Usage: search_limits_measure [--only MEASURE] [--size tiny|city] [--seed N]
//        [--sample N] [--shared-counties]
// The search data is written under the benchmark data folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/search/src/NaviEngineSearchIF.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "engine/search/src/SearchTestSupport.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/Rng.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"

namespace {

using namespace navi_engine_search;
using tamor_datagen::ModelPoi;
using tamor_datagen::PoiModel;
using tamor_datagen::SearchDistrict;

bool Holds(const std::string& text, const std::string& word) { return text.find(word) != std::string::npos; }

struct Result {
    int type = 0;  // 0 a POI, 1 a city of the city list
    std::string name;
    int32_t x = 0, y = 0;
    uint16_t district = 0;
    int weight = 0;
};

class Measure {
public:
    Measure(const PoiModel& model, const std::vector<SearchDistrict>& tree, CNaviEngineSearchIF* search)
        : model_(model), tree_(tree), search_(search) {
        for (const tamor_datagen::ModelDistrict& d : model.Region().districts)
            model.ForEachPoi(d.number, [&](const ModelPoi& p) {
                if (tamor_datagen::RevisionOf(p.uid) != tamor_datagen::PoiRevision::kDeleted) live_.push_back(p);
                return true;
            });
        for (std::size_t i = 0; i < live_.size(); ++i)
            at_[std::make_tuple(live_[i].name, live_[i].guide.x, live_[i].guide.y)].push_back(i);
        // The words the categories are named by (a name may hold
        // alternatives joined by "/"), and the leaves' words in POI names.
        for (const tamor_datagen::PoiCategory& c : model.Categories()) {
            std::size_t start = 0;
            for (std::size_t slash; start <= c.name.size(); start = slash + 1) {
                slash = std::min(c.name.find('/', start), c.name.size());
                if (slash > start) words_[c.name.substr(start, slash - start)].insert(c.id);
            }
            if (!c.word.empty()) words_[c.word];
        }
    }

    std::vector<Result> Find(int district, const std::string& keyword, int capacity) {
        std::vector<_NE_Search_POIInfo_t> out(static_cast<size_t>(capacity));
        int n = capacity;
        const _tamor_vi::CVString w = tamor_test::Utf8String(keyword);
        if (search_->SearchByName(district, nullptr, nullptr, 0, w.GetBuffer(), &n, out.data()) != 0) n = 0;
        std::vector<Result> r;
        for (int i = 0; i < n; ++i) {
            const _NE_Search_POIInfo_t& o = out[static_cast<size_t>(i)];
            r.push_back({o.eType, tamor_test::StringUtf8(_tamor_vi::CVString(o.strName.usName)),
                         o.guidePoint.iLongitude, o.guidePoint.iLatitude, static_cast<uint16_t>(o.nDistrictID),
                         o.nWeight});
        }
        ++queries_;
        return r;
    }
    // The live POIs a result stands for (several when POIs share name and
    // guide point).
    const std::vector<std::size_t>* PoisOf(const Result& r) const {
        const auto it = at_.find(std::make_tuple(r.name, r.x, r.y));
        return it == at_.end() ? nullptr : &it->second;
    }
    // Whether category id is c or under it (bits 11-15 the top category,
    // 6-10 the middle one, 0-5 the leaf).
    static bool Under(uint16_t id, uint16_t c) {
        if ((c & 0x7FF) == 0) return (id & 0xF800) == c;
        if ((c & 0x3F) == 0) return (id & 0xFFC0) == c;
        return id == c;
    }
    // A POI answers a category word when a category the word names holds it
    // or its name holds the word.
    bool Answers(const ModelPoi& p, const std::string& word) const {
        if (Holds(p.name, word)) return true;
        const auto it = words_.find(word);
        if (it == words_.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(), [&](uint16_t c) { return Under(p.category, c); });
    }
    bool NamedBy(const ModelPoi& p, const std::string& word) const {
        const auto it = words_.find(word);
        return it != words_.end() &&
               std::any_of(it->second.begin(), it->second.end(), [&](uint16_t c) { return Under(p.category, c); });
    }
    int Province(const ModelPoi& p) const { return p.province << 16; }
    // The districts as the search data names them.
    const SearchDistrict& District(uint16_t id) const {
        for (const SearchDistrict& d : tree_)
            if (d.id == id) return d;
        return *model_.District(id);
    }
    std::vector<const SearchDistrict*> Cities() const {
        std::vector<const SearchDistrict*> out;
        for (const SearchDistrict& d : tree_)
            if (d.level == 3) out.push_back(&d);
        return out;
    }
    bool IsUnder(uint16_t d, uint16_t ancestor) const {
        for (const SearchDistrict* at = model_.District(d); at; at = at->parent ? model_.District(at->parent) : nullptr)
            if (at->id == ancestor) return true;
        return false;
    }

    void Address(int sample);
    void Inside();
    void CityWord();
    void Category();
    void District();
    void Names();
    void Classes();

    long queries_ = 0;

private:
    const PoiModel& model_;
    const std::vector<SearchDistrict>& tree_;
    CNaviEngineSearchIF* search_;
    std::vector<ModelPoi> live_;
    std::map<std::tuple<std::string, int32_t, int32_t>, std::vector<std::size_t>> at_;
    std::map<std::string, std::set<uint16_t>> words_;
};

void Measure::Address(int sample) {
    // The POIs of each city by their address as the model gives it.
    std::map<std::pair<uint16_t, std::string>, std::vector<std::size_t>> shared;
    for (std::size_t i = 0; i < live_.size(); ++i) shared[{live_[i].city, live_[i].address}].push_back(i);
    std::vector<const std::pair<const std::pair<uint16_t, std::string>, std::vector<std::size_t>>*> several;
    for (const auto& s : shared)
        if (s.second.size() >= 2 && s.second.size() <= 10) several.push_back(&s);
    tamor_datagen::Rng rng(171);
    for (std::size_t i = several.size(); i > 1; --i)
        std::swap(several[i - 1], several[static_cast<size_t>(rng.Below(static_cast<int>(i)))]);
    if (static_cast<int>(several.size()) > sample) several.resize(static_cast<size_t>(sample));
    int some = 0, none = 0, listed = 0, held = 0, shown = 0;
    for (const auto* s : several) {
        const auto& [key, pois] = *s;
        std::set<std::size_t> found;
        for (const Result& r : Find(key.first, key.second, 10))
            if (const auto* at = PoisOf(r))
                for (std::size_t i : *at)
                    if (live_[i].city == key.first && live_[i].address == key.second) found.insert(i);
        held += static_cast<int>(pois.size());
        listed += static_cast<int>(found.size());
        if (found.size() < pois.size()) {
            ++some;
            none += found.empty();
            if (shown++ < 5)
                std::printf("  e.g. %s in city %u: %zu of the %zu POIs there listed\n", key.second.c_str(), key.first,
                            found.size(), pois.size());
        }
    }
    std::printf(
        "address: %zu addresses shared by 2 to 10 POIs of one city, typed without city and county in that city "
        "(count 10): %d list only some of their POIs (%d none); %d of %d POIs listed\n",
        several.size(), some, none, listed, held);
}

void Measure::Inside() {
    // word -> (POIs whose name holds it only inside a longer word of theirs,
    // of them found)
    std::map<std::string, std::pair<int, int>> byWord;
    std::map<std::pair<uint16_t, std::string>, std::vector<std::size_t>> asked;
    for (std::size_t i = 0; i < live_.size(); ++i) {
        const ModelPoi& p = live_[i];
        for (const auto& [word, ids] : words_) {
            (void)ids;
            if (!Holds(p.name, word) || NamedBy(p, word)) continue;
            if (std::find(p.words.begin(), p.words.end(), word) != p.words.end()) continue;
            asked[{p.city, word}].push_back(i);
        }
    }
    int held = 0, found = 0;
    // word -> (POIs of those cities whose name has it as a word of its
    // own, of them found, an example found)
    std::map<std::string, std::tuple<int, int, std::string>> asWord;
    for (const auto& [key, pois] : asked) {
        std::set<std::size_t> got;
        for (const Result& r : Find(key.first, key.second, 1000))
            if (const auto* at = PoisOf(r)) got.insert(at->begin(), at->end());
        auto& [n, hits, example] = asWord[key.second];
        for (std::size_t i = 0; i < live_.size(); ++i) {
            const ModelPoi& p = live_[i];
            if (p.city != key.first || NamedBy(p, key.second) ||
                std::find(p.words.begin(), p.words.end(), key.second) == p.words.end())
                continue;
            ++n;
            if (got.count(i)) {
                ++hits;
                if (example.empty()) example = p.name;
            }
        }
        auto& w = byWord[key.second];
        for (std::size_t i : pois) {
            w.first += 1;
            const bool hit = got.count(i) > 0;
            w.second += hit;
            found += hit;
            ++held;
        }
    }
    std::printf(
        "inside: %d POIs whose name holds a category word inside a longer word (neither a word of the name nor a "
        "name of its category), the word typed alone in their city (count 1000): %d found, %d not\n",
        held, found, held - found);
    for (const auto& [word, n] : byWord) {
        const std::string example = [&]() {
            for (const ModelPoi& p : live_)
                if (Holds(p.name, word) && !NamedBy(p, word) &&
                    std::find(p.words.begin(), p.words.end(), word) == p.words.end())
                    return p.name;
            return std::string();
        }();
        const auto& [named, hits, wordExample] = asWord[word];
        std::printf("  %s: %d of %d found (e.g. %s); where it is a word of the name, %d of %d found (e.g. %s)\n",
                    word.c_str(), n.second, n.first, example.c_str(), hits, named, wordExample.c_str());
    }
}

void Measure::CityWord() {
    int asked = 0, cityFirst = 0, unrelatedFirst = 0, nothing = 0;
    int shown = 0, none = 0, noneListing = 0;
    std::string noneExample;
    for (const SearchDistrict* city : Cities()) {
        const SearchDistrict& province = District(city->parent);
        for (const auto& [word, ids] : words_) {
            (void)ids;
            // Only words some POI of the city answers; of the others, what
            // is listed all the same.
            const bool any = std::any_of(live_.begin(), live_.end(),
                                         [&](const ModelPoi& p) { return p.city == city->id && Answers(p, word); });
            if (!any) {
                ++none;
                const std::vector<Result> r = Find(province.id << 16, city->name + word, 10);
                noneListing += !r.empty();
                if (!r.empty() && noneExample.empty()) noneExample = city->name + word + " lists " + r[0].name;
                continue;
            }
            ++asked;
            const std::vector<Result> r = Find(province.id << 16, city->name + word, 10);
            if (r.empty() || r[0].type != 0) {
                nothing += r.empty();
                if (r.empty() && shown++ < 5) std::printf("  e.g. %s%s: nothing\n", city->name.c_str(), word.c_str());
                continue;
            }
            const auto* at = PoisOf(r[0]);
            if (!at) continue;
            const ModelPoi& first = live_[at->front()];
            if (Answers(first, word)) continue;
            ++unrelatedFirst;
            if (Holds(first.name, city->name)) ++cityFirst;
            if (shown++ < 5)
                std::printf("  e.g. %s%s: first %s (category 0x%04X)\n", city->name.c_str(), word.c_str(),
                            first.name.c_str(), first.category);
        }
    }
    std::printf(
        "cityword: %d (city name + category word) keywords over the whole province, each with POIs of the city that "
        "answer the word: %d list first a POI that does not (%d of them a POI named after the city); %d find "
        "nothing\n",
        asked, unrelatedFirst, cityFirst, nothing);
    std::printf("cityword: %d such keywords whose city holds no POI that answers the word: %d list something%s%s\n",
                none, noneListing, noneExample.empty() ? "" : " (e.g. ",
                noneExample.empty() ? "" : (noneExample + ")").c_str());
}

void Measure::Category() {
    int asked = 0, pairs = 0;
    long unrelated = 0, results = 0;
    for (const SearchDistrict* city : Cities())
        for (const auto& [word, ids] : words_) {
            (void)ids;
            ++asked;
            int bad = 0;
            for (const Result& r : Find(city->id, word, 1000)) {
                ++results;
                const auto* at = PoisOf(r);
                bool ok = r.type == 0 && at;
                if (ok)
                    ok = std::any_of(at->begin(), at->end(), [&](std::size_t i) { return Answers(live_[i], word); });
                bad += !ok;
            }
            unrelated += bad;
            pairs += bad > 0;
            if (bad && pairs <= 5) std::printf("  e.g. %s in city %u: %d unrelated\n", word.c_str(), city->id, bad);
        }
    std::printf(
        "category: %d (city, category word) searches (count 1000), %ld results: %ld unrelated, in %d searches\n", asked,
        results, unrelated, pairs);
}

void Measure::District() {
    int asked = 0, wrong = 0, shown = 0;
    long outside = 0;
    for (const SearchDistrict& d : tree_) {
        if (d.level != 3 && d.level != 4) continue;
        const uint16_t city = d.level == 3 ? d.id : d.parent;
        uint16_t province = city;
        while (model_.District(province)->level > 2) province = model_.District(province)->parent;
        for (const auto& [word, ids] : words_) {
            (void)ids;
            const std::string keyword = d.name + word;
            ++asked;
            int bad = 0;
            for (const Result& r : Find(province << 16, keyword, 10)) {
                // A POI named exactly as typed may stand anywhere (a branch
                // named after another city).
                if (r.type == 0 && (r.name == keyword || IsUnder(r.district, d.id))) continue;
                if (r.type == 1 && r.district == city) continue;
                ++bad;
                if (shown < 5)
                    std::printf("  e.g. %s: %s %u %s\n", keyword.c_str(), r.type ? "city" : "POI", r.district,
                                r.name.c_str());
                ++shown;
            }
            outside += bad;
            wrong += bad > 0;
        }
    }
    std::printf(
        "district: %d (city or county name + category word) keywords over the whole province (count 10): %d list "
        "something outside the district named (%ld results)\n",
        asked, wrong, outside);
}

void Measure::Names() {
    int pairs = 0;
    std::set<uint16_t> sharing;
    for (const SearchDistrict& p : tree_) {
        if (p.level != 2) continue;
        std::map<std::string, std::vector<uint16_t>> byName;
        for (uint16_t c : p.children) byName[District(c).name].push_back(c);
        for (const auto& [name, ids] : byName)
            if (ids.size() > 1) {
                ++pairs;
                sharing.insert(ids.begin(), ids.end());
                std::printf("  province %u: %zu cities named %s\n", p.id, ids.size(), name.c_str());
            }
    }
    std::printf("names: %d names that several cities of one province bear\n", pairs);
    // Each city's printed addresses (city, county, road and number) in
    // the city, and its name with 停车场 over the province.
    int asked = 0, found = 0;
    for (const SearchDistrict* city : Cities()) {
        int cityAsked = 0, cityFound = 0;
        for (std::size_t i = 0; i < live_.size() && cityAsked < 100; ++i) {
            const ModelPoi& p = live_[i];
            if (p.city != city->id) continue;
            ++cityAsked;
            const std::string printed = city->name + District(p.county).name + p.address;
            bool hit = false;
            for (const Result& r : Find(city->id, printed, 10))
                if (const auto* at = PoisOf(r))
                    for (std::size_t k : *at) hit = hit || (live_[k].city == p.city && live_[k].address == p.address);
            cityFound += hit;
        }
        int parking = 0, parkingFound = 0;
        for (const ModelPoi& p : live_) parking += p.city == city->id && Answers(p, "停车场");
        for (const Result& r : Find(District(city->parent).id << 16, city->name + "停车场", 10))
            if (const auto* at = PoisOf(r))
                parkingFound += live_[at->front()].city == city->id && Answers(live_[at->front()], "停车场");
        asked += cityAsked;
        found += cityFound;
        if (sharing.count(city->id) || (cityFound < cityAsked && cityAsked))
            std::printf("  city %u %s: printed addresses found in it %d of %d; %s停车场 lists %d parking of its %d\n",
                        city->id, city->name.c_str(), cityFound, cityAsked, city->name.c_str(), parkingFound, parking);
    }
    std::printf("names: printed addresses (up to 100 a city) found in their city: %d of %d\n", found, asked);
}

void Measure::Classes() {
    struct Tally {
        int asked = 0, short_ = 0;  // keywords; of them listing only some of the POIs
        long held = 0, listed = 0, unrelated = 0;
        std::string example;
    };
    std::map<std::string, Tally> classes;
    std::vector<std::string> order;
    // The POIs each keyword should list: the district's (or districts')
    // that answer the word. typed: the district's word in the keyword.
    auto ask = [&](const std::string& cls, int district, const std::string& keyword, const std::set<std::size_t>& want,
                   const std::set<uint16_t>& where, const std::string& typed) {
        if (!classes.count(cls)) order.push_back(cls);
        Tally& t = classes[cls];
        ++t.asked;
        t.held += static_cast<long>(want.size());
        std::set<std::size_t> got;
        long unrelated = 0;
        for (const Result& r : Find(district, keyword, 1000)) {
            if (r.type == 1) {
                // A city of the city list: all its POIs of those wanted.
                if (!where.count(r.district)) {
                    ++unrelated;
                    continue;
                }
                int n = r.weight;
                for (std::size_t i : want)
                    if (n > 0 && live_[i].city == r.district) got.insert(i), --n;
                continue;
            }
            const auto* at = PoisOf(r);
            bool ok = false;
            if (at)
                for (std::size_t i : *at) {
                    if (want.count(i)) got.insert(i), ok = true;
                    ok = ok || Holds(live_[i].name, typed);
                }
            unrelated += !ok;
        }
        t.listed += static_cast<long>(got.size());
        t.unrelated += unrelated;
        if (got.size() < want.size()) {
            ++t.short_;
            if (t.example.empty())
                t.example = keyword + " (" + std::to_string(got.size()) + " of " + std::to_string(want.size()) + ")";
        }
    };
    for (const SearchDistrict* city : Cities()) {
        const int province = District(city->parent).id << 16;
        const int inCity = province | city->id;
        const std::string suffix = "市";
        const bool hasShort = city->name.size() > suffix.size() &&
                              city->name.compare(city->name.size() - suffix.size(), suffix.size(), suffix) == 0;
        const std::string shortName = hasShort ? city->name.substr(0, city->name.size() - suffix.size()) : "";
        for (const auto& [word, ids] : words_) {
            (void)ids;
            std::set<std::size_t> inCityWant;
            for (std::size_t i = 0; i < live_.size(); ++i)
                if (live_[i].city == city->id && Answers(live_[i], word)) inCityWant.insert(i);
            if (inCityWant.empty()) continue;
            const std::set<uint16_t> one = {city->id};
            ask("city + category, whole province", province, city->name + word, inCityWant, one, shortName);
            ask("city + category, in the city", inCity, city->name + word, inCityWant, one, shortName);
            if (hasShort) {
                ask("short name + category, whole province", province, shortName + word, inCityWant, one, shortName);
                ask("short name + category, in the city", inCity, shortName + word, inCityWant, one, shortName);
            }
            for (uint16_t c : city->children) {
                const SearchDistrict& county = District(c);
                std::set<std::size_t> want;
                for (std::size_t i : inCityWant)
                    if (live_[i].county == c) want.insert(i);
                if (want.empty()) continue;
                ask("county + category, in the city", inCity, county.name + word, want, one, county.name);
                ask("city + county + category, whole province", province, city->name + county.name + word, want, one,
                    county.name);
                // Without a city: the counties of that name in every city.
                std::set<std::size_t> all;
                std::set<uint16_t> cities;
                for (const SearchDistrict& d : tree_)
                    if (d.level == 4 && d.name == county.name && IsUnder(d.id, city->parent)) {
                        cities.insert(d.parent);
                        for (std::size_t i = 0; i < live_.size(); ++i)
                            if (live_[i].county == d.id && Answers(live_[i], word)) all.insert(i);
                    }
                const bool shared = cities.size() > 1;
                ask(shared ? "shared county + category, whole province" : "county + category, whole province", province,
                    county.name + word, all, cities, county.name);
            }
        }
    }
    for (const std::string& cls : order) {
        const Tally& t = classes[cls];
        std::printf(
            "classes: %s: %d keywords (count 1000), %ld of %ld POIs that answer the word listed (%.1f %%), %d "
            "keywords list only some; %ld results unrelated%s%s\n",
            cls.c_str(), t.asked, t.listed, t.held, t.held ? 100.0 * static_cast<double>(t.listed) / t.held : 100.0,
            t.short_, t.unrelated, t.example.empty() ? "" : "; e.g. ", t.example.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string only, size = "city";
    uint64_t seed = 171;
    int sample = 300;
    bool sharedCounties = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--only" && value) {
            only = argv[++i];
        } else if (a == "--size" && value) {
            size = argv[++i];
        } else if (a == "--seed" && value) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--sample" && value) {
            sample = std::atoi(argv[++i]);
        } else if (a == "--shared-counties") {
            sharedCounties = true;
        } else {
            const bool help = a == "-h" || a == "--help";
            std::fprintf(
                help ? stdout : stderr,
                "%susage: search_limits_measure [--only address|inside|cityword|category|district|names|classes] "
                "[--size tiny|city] [--seed N] [--sample N] [--shared-counties]\n",
                help ? "" : ("search_limits_measure: '" + a + "' is no option here\n").c_str());
            return help ? 0 : 2;
        }
    }
    const std::set<std::string> measures = {"address",  "inside", "cityword", "category",
                                            "district", "names",  "classes"};
    if (sample <= 0) {
        std::fprintf(stderr, "search_limits_measure: --sample takes a number of addresses above 0\n");
        return 2;
    }
    if (!only.empty() && !measures.count(only)) {
        std::fprintf(stderr, "search_limits_measure: no measure '%s'\n", only.c_str());
        return 2;
    }
    tamor_datagen::RegionModel region;
    if ((size != "tiny" && size != "city") || !tamor_datagen::GenerateRegion(size, seed, &region)) {
        std::fprintf(stderr, "search_limits_measure: size '%s' is not tiny or city\n", size.c_str());
        return 2;
    }
    const PoiModel model(region);
    _tamor_vi::CVCMMap::LoadCodePageTables();
    const std::string dir = std::string(TAMOR_BENCH_DATA_DIR) + "/search-limits-" + size + "-" + std::to_string(seed) +
                            (sharedCounties ? "-shared" : "");
    tamor_datagen::SearchDataOptions options;
    options.sharedCountyNames = sharedCounties;
    const std::vector<SearchDistrict> tree =
        sharedCounties ? tamor_datagen::SharedCountyNames(model.Districts()) : model.Districts();
    // Written afresh every run (seconds): a folder of an earlier build of
    // the generator would measure other data.
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::string err;
        tamor_datagen::SegmenterReport seg;
        if (!tamor_datagen::WriteSearchData(model, dir, options, nullptr, &err) ||
            !tamor_datagen::WriteSegmenterModels(model, dir, &seg, &err)) {
            std::fprintf(stderr, "search data: %s\n", err.c_str());
            return 1;
        }
    }
    if (std::FILE* none = std::fopen("/dev/null", "w")) _tamor_vi::VSetLogStream(none);
    _NE_Search_Config_t config;
    std::memset(&config, 0, sizeof config);
    const _tamor_vi::CVString root = tamor_test::Utf8String(dir + "/");
    std::memcpy(config.usDataPath, root.GetBuffer(), static_cast<size_t>(root.GetLength()) * 2);
    SEDefaultProvinceDirs(&config);
    CNaviEngineSearchIF* search = CNaviEngineSearchIF::Create(&config);
    if (!search) {
        std::fprintf(stderr, "search_limits_measure: the search data in %s cannot be read\n", dir.c_str());
        return 1;
    }
    std::printf("region %s seed %llu\n", size.c_str(), static_cast<unsigned long long>(seed));
    {
        Measure m(model, tree, search);
        auto run = [&](const char* name) { return only.empty() || only == name; };
        if (run("names")) m.Names();
        if (run("district")) m.District();
        if (run("category")) m.Category();
        if (run("address")) m.Address(sample);
        if (run("inside")) m.Inside();
        if (run("cityword")) m.CityWord();
        if (run("classes")) m.Classes();
        std::printf("%ld searches\n", m.queries_);
    }
    CNaviEngineSearchIF::Release(search);
    return 0;
}
