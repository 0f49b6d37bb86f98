#pragma once
// The POIs of the synthetic region, from which every search data file is
// written: the search district tree (the top district, one province per
// route district, a city with its county per model area), a category tree
// in the 16-bit catalogue layout, and the POIs beside the named roads.
//
// POIs are made per route district on demand, one at a time, from random
// streams of their own (one per model area, derived from the region's seed),
// so that the road network and the route data of a size and seed stay what
// they were, and one province can be written alone in bounded memory: the
// same region gives the same POIs in the same order on every call and every
// machine.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/datagen/RegionModel.h"

namespace tamor_datagen {

class Rng;

// A district of the search data's tree.
struct SearchDistrict {
    uint16_t id = 0;
    uint16_t parent = 0;  // 0 for the top district
    int level = 0;        // 1 top, 2 province, 3 city, 4 county
    std::string name;     // UTF-8
    std::string folder;   // data folder: "0" for the top, "n" for the province of route district n
    Pt center;
    int32_t left = 0, bottom = 0, right = 0, top = 0;  // what it covers; right and top exclusive
    int routeDistrict = 0;                             // 0 for the top district
    int area = -1;                                     // model area of a city or county
    std::vector<uint16_t> children;
};

// A category; ids in the catalogue layout: bits 11-15 the top category,
// 6-10 the middle one, 0-5 the leaf.
struct PoiCategory {
    uint16_t id = 0;
    std::string name;  // may hold alternatives joined by "/"
    std::string word;  // a leaf's word in POI names ("加油站"); empty above the leaves
};

// The category tree, the same for every region (PoiModel::Categories).
const std::vector<PoiCategory>& AllPoiCategories();

// A telephone number as the POI records keep it (see PoiTelephone.h of
// the search engine for the four kinds).
struct ModelPoiTel {
    uint8_t kind = 0;     // 0 number; 1 number and extension; 2 code and number; 3 code, number, extension
    uint16_t a = 0;       // the 14-bit value of the entry's header: code, or the extension of kind 1
    uint32_t number = 0;  // below 2^30 for kind 0
    uint16_t ext = 0;     // kind 3
};

// The entry as stored: the header word, then its one to three fields.
std::vector<uint16_t> PoiTelFields(const ModelPoiTel& tel);
// The text the POI reader makes of the entry.
std::string PoiTelText(const ModelPoiTel& tel);

struct ModelPoi {
    uint64_t uid = 0;                // unique; about a quarter below 2^24, the rest above 2^32
    std::vector<std::string> words;  // UTF-8; the name is their concatenation
    std::string name;
    std::string address;            // "{road}{number}号" of its own road
    std::vector<ModelPoiTel> tels;  // 0 to 3
    uint16_t category = 0;          // a leaf
    Pt guide;                       // on its link, 20 % to 80 % of the way along
    Pt view;                        // the building, 5 to 30 m to one side
    int link = 0;                   // index into the region's links
    int routeDistrict = 0;
    uint16_t province = 0, city = 0, county = 0;  // search district ids
};

// The modulus the search files fold long uids with into their 25-bit keys
// (UidIndexReader::FoldKey). The model keeps the folded keys of a
// province's POIs apart: a uid whose key an earlier POI of its province
// holds is drawn again.
constexpr uint32_t kSearchUidModulus = 65521;

// The word lists POI names are made of, apart from the region's own names
// (roads, cities): category words, chain brands and branch suffixes, the
// two-syllable place words, and the surnames and given names of the POIs
// named after a person (whose name word is a surname followed by a given
// name).
struct PoiNameLists {
    std::vector<std::string> categoryWords, brands, suffixes, places, surnames, givenNames;
};
PoiNameLists PoiNameWordLists();

// POIs per route district of a region size: 150 tiny, 20,000 city,
// 1,000,000 province; 0 for another name.
int PoisPerDistrict(const std::string& size);

class PoiModel {
public:
    // The tree, the categories and the roads POIs may stand on; keeps a
    // reference to the region, which must outlive the model.
    explicit PoiModel(const RegionModel& region);

    const RegionModel& Region() const { return region_; }
    // Top district first; each province followed by its cities, each city
    // by its county.
    const std::vector<SearchDistrict>& Districts() const { return districts_; }
    const SearchDistrict* District(uint16_t id) const;
    // The province of route district n, null when n is not in the region.
    const SearchDistrict* Province(int routeDistrict) const;
    // Top categories first, each followed by its middle ones, each of those
    // by its leaves.
    const std::vector<PoiCategory>& Categories() const;
    const PoiCategory* Category(uint16_t id) const;

    int PoiCount(int routeDistrict) const;
    // Makes the POIs of route district n in their fixed order and hands
    // each to f until f returns false. false when n is not in the region.
    bool ForEachPoi(int routeDistrict, const std::function<bool(const ModelPoi&)>& f) const;
    // The first `limit` POIs of route district n.
    std::vector<ModelPoi> Pois(int routeDistrict, std::size_t limit = static_cast<std::size_t>(-1)) const;
    // The region's first POI: the first of the first district that has one;
    // false when none has.
    bool FirstPoi(ModelPoi* out) const;

private:
    struct Segment {
        Pt a, b;
    };
    struct AreaPlan {
        int area = 0;  // index into the region's areas
        int band = 0;  // its place among its district's areas
        uint16_t city = 0, county = 0;
        std::vector<int> links;  // links POIs may stand on
    };

    bool NearExcluded(const Pt& p) const;
    // forcedLeaf: a POI of that leaf (the hot-category POIs); 0 draws one.
    bool MakePoi(const AreaPlan& plan, int ordinal, int count, uint64_t districtOrdinal, Rng& rng, ModelPoi* out,
                 uint16_t forcedLeaf = 0) const;

    const RegionModel& region_;
    int perDistrict_ = 0;
    std::vector<SearchDistrict> districts_;
    std::unordered_map<uint16_t, std::size_t> districtIndex_;
    std::vector<std::vector<AreaPlan>> plans_;  // per region district, in model order
    // Segments of expressways, ramps and roundabouts by cell, to keep POIs
    // off them.
    std::unordered_map<int64_t, std::vector<Segment>> excluded_;
};

}  // namespace tamor_datagen
