// The POIs of the synthetic region: the same for the same size and seed
// with the route data left as it was, each where it says it is (in its
// county, on its road, its guide point attaching to that road in the route
// database), named from words, with telephone texts of every kind; the
// district and category trees; the common header writer.
#include "tools/datagen/PoiModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/util/RPDeque.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogStorageWriter.h"
#include "tools/datagen/RouteDataWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "vi/com/datafile/CommonHeader.h"
#include "vi/com/util/MD5.h"

using namespace tamor_datagen;

namespace {

// Telephones are compared through their stored entries, and the sizes first, so that index i is
// valid in both lists. routeDistrict is not compared itself; province stands for it.
bool SamePoi(const ModelPoi& a, const ModelPoi& b) {
    if (a.tels.size() != b.tels.size()) return false;
    for (std::size_t i = 0; i < a.tels.size(); ++i)
        if (PoiTelFields(a.tels[i]) != PoiTelFields(b.tels[i])) return false;
    return a.uid == b.uid && a.words == b.words && a.name == b.name && a.address == b.address &&
           a.category == b.category && a.guide == b.guide && a.view == b.view && a.link == b.link &&
           a.province == b.province && a.city == b.city && a.county == b.county;
}

// Joins the POIs in the order of the region's districts, so with 150 a district POI i of the k-th
// district (from 0) sits at 150 * k + i. The tests that index into the result rely on this order.
std::vector<ModelPoi> AllPois(const PoiModel& m) {
    std::vector<ModelPoi> all;
    for (const ModelDistrict& d : m.Region().districts) {
        std::vector<ModelPoi> some = m.Pois(d.number);
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

// An MD5 digest is 32 hex digits; the 33rd byte keeps the terminator that the conversion to
// std::string needs.
std::string Md5(const std::string& bytes) {
    char hex[33] = {};
    _tamor_vi::MD5().HexDigest(hex, bytes.data(), static_cast<int>(bytes.size()));
    return hex;
}

// Distance from p to the polyline and how far along it the nearest point
// lies, both in 1e-5 degree.
void Project(const std::vector<Pt>& shape, const Pt& p, double* distance, double* along, double* length) {
    *distance = 1e18;
    *length = 0;
    // Tries the segments one by one and keeps the nearest point so far. A shape of fewer than two
    // points has no segment: distance stays 1e18, length 0, and along is not written, so callers
    // initialise it.
    for (std::size_t i = 1; i < shape.size(); ++i) {
        const double ax = shape[i - 1].x, ay = shape[i - 1].y, dx = shape[i].x - ax, dy = shape[i].y - ay;
        const double seg = std::sqrt(dx * dx + dy * dy);
        // t is the place of p's perpendicular foot on the segment, 0 at its start and 1 at its
        // end. For (0,0)-(10,0) and p (3,4): t = 30 / 100 = 0.3, the distance 4, the way along 3.
        // Two equal points in a row would divide by zero, so they take t = 0.
        double t = seg > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / (seg * seg) : 0;
        // Beyond an end the nearest point is the end itself: for the same segment and p (13,4), t
        // = 1.3 becomes 1 and the distance is hypot(3, 4) = 5.
        t = std::max(0.0, std::min(1.0, t));
        const double d = std::hypot(ax + t * dx - p.x, ay + t * dy - p.y);
        // Must run before seg is added to the length, which here still holds the way up to this
        // segment's start. The strict comparison keeps the earliest of equally near points.
        if (d < *distance) {
            *distance = d;
            *along = *length + t * seg;
        }
        *length += seg;
    }
}

}  // namespace

// Three regions, two of one seed and one of another, show that the seed alone decides the POIs:
// equal seeds agree POI by POI, different ones at no index.
TEST(PoiModel, SameSizeAndSeedGiveTheSamePois) {
    RegionModel r1, r2, r3;
    ASSERT_TRUE(GenerateRegion("tiny", 5, &r1));
    ASSERT_TRUE(GenerateRegion("tiny", 5, &r2));
    ASSERT_TRUE(GenerateRegion("tiny", 6, &r3));
    // Each model refers to its region instead of copying it; the regions are declared first and so
    // are destroyed last.
    PoiModel a(r1), b(r2), c(r3);
    const std::vector<ModelPoi> pa = AllPois(a), pb = AllPois(b), pc = AllPois(c);
    ASSERT_EQ(pa.size(), 3u * 150u);
    ASSERT_EQ(pa.size(), pb.size());
    for (std::size_t i = 0; i < pa.size(); ++i) EXPECT_TRUE(SamePoi(pa[i], pb[i])) << i;
    int same = 0;
    // SamePoi adds 0 or 1; the sum must stay 0, so a single POI shared at the same index by seeds
    // 5 and 6 fails the test.
    for (std::size_t i = 0; i < pa.size() && i < pc.size(); ++i) same += SamePoi(pa[i], pc[i]);
    EXPECT_EQ(same, 0);
    // One district made alone, or stopped early, is the same as within the whole.
    const std::vector<ModelPoi> first = a.Pois(2, 7);
    ASSERT_EQ(first.size(), 7u);
    // District 2 is the second of the region, so its POIs begin at index 150 of the whole list.
    // Stopping after 7 must not change what was made before.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(SamePoi(first[i], pa[150 + i])) << i;
    // The callback never asks to stop, so the false can only mean that district 9 is unknown.
    EXPECT_FALSE(a.ForEachPoi(9, [](const ModelPoi&) { return true; }));  // not in the region
    EXPECT_EQ(a.PoiCount(9), 0);
    EXPECT_EQ(a.PoiCount(1), 150);
    EXPECT_EQ(PoisPerDistrict("city"), 20000);
    EXPECT_EQ(PoisPerDistrict("province"), 1000000);
}

TEST(PoiModel, NamesAreTheSameWhicheverCompilerBuiltTheGenerator) {
    // Every build, whatever its compiler and options, makes these names from
    // tiny seed 5: the data the tests and the examples name. Two draws of one
    // random stream within one expression made gcc's builds name POIs apart.
    RegionModel region;
    ASSERT_TRUE(GenerateRegion("tiny", 5, &region));
    PoiModel model(region);
    std::string names;
    // The newline makes the word boundaries between names part of the digest: "ab", "c" and "a",
    // "bc" would otherwise hash alike. The order of the POIs counts too.
    for (const ModelPoi& p : AllPois(model)) names += p.name + "\n";
    EXPECT_EQ(Md5(names), "ba4f0179f7710a375c299b11d8e9aa0d");
    // A readable check beside the digest; the newline pins the end of the name, so a longer name
    // that merely starts this way does not match.
    EXPECT_NE(names.find("驿家西玉店\n"), std::string::npos);
}

TEST(PoiModel, RouteDataStaysByteForByte) {
    // Digests of the route data of tiny seeds 1 and 5, written before the
    // region had POIs. A change of the route generator bumps
    // kRouteDataGeneratorVersion and these with it; POIs never change them.
    // (Version 3 added the junction-picture packages beside these files;
    // version 4 gentler exit ramps and guide records on every level; version
    // 5 POI names that no longer depend on the compiler; version 6 speed
    // cameras that store their limit in km/h.)
    ASSERT_EQ(kRouteDataGeneratorVersion, 6);
    // Keyed by seed and data folder. The lookup below uses at(), which throws for a missing pair,
    // so a seed or code added to the loops needs its digest here.
    const std::map<std::pair<int, std::string>, std::string> digests = {
        {{1, "mesh"}, "612c16e64bb90f99ab2f95662d9b39ad"}, {{1, "bj"}, "cd73284bdb25b9ea3d81f128603a6a82"},
        {{1, "tj"}, "1afdefc33a3f7762978bcdbd52ff0f5e"},   {{1, "heb"}, "2689bdd53cc635a37a10e5fbb58750d0"},
        {{5, "mesh"}, "612c16e64bb90f99ab2f95662d9b39ad"}, {{5, "bj"}, "90e55048b3c359da2f2e7a150d4aa23c"},
        {{5, "tj"}, "da6c93d5502fc12e4ce2a6657014e250"},   {{5, "heb"}, "ef548664d03be12b0380db450e79c570"},
    };
    for (int seed : {1, 5}) {
        RegionModel region;
        ASSERT_TRUE(GenerateRegion("tiny", static_cast<uint64_t>(seed), &region));
        PoiModel pois(region);
        ASSERT_EQ(AllPois(pois).size(), 450u);  // made before the route data is written
        // Declared inside the loop, so each seed writes into a directory of its own and no file of
        // the previous seed can be read by mistake.
        tamor_test::TempDir dir;
        std::string err;
        ASSERT_TRUE(WriteRouteData(region, dir.path(), {}, nullptr, &err)) << err;
        for (const char* code : {"mesh", "bj", "tj", "heb"}) {
            const std::string path = dir.path() + "/" + code + "/" + code + ".rp";
            EXPECT_EQ(Md5(tamor_test::ReadFileText(path)), digests.at({seed, code})) << seed << " " << code;
        }
    }
}

TEST(PoiModel, DistrictTree) {
    RegionModel region;
    ASSERT_TRUE(GenerateRegion("tiny", 5, &region));
    PoiModel m(region);
    const std::vector<SearchDistrict>& d = m.Districts();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0].id, 1);
    EXPECT_EQ(d[0].level, 1);
    EXPECT_EQ(d[0].name, "全国");
    EXPECT_EQ(d[0].folder, "0");
    EXPECT_EQ(d[0].children, std::vector<uint16_t>({3, 14, 25}));  // route districts 1, 2, 3
    // district, level, name, folder
    const struct {
        int number;
        const char* name;
    } provinces[] = {{1, "北京市"}, {2, "天津市"}, {3, "河北省"}};
    for (const auto& p : provinces) {
        const SearchDistrict* s = m.Province(p.number);
        ASSERT_NE(s, nullptr);
        // The province ids must be those of the engine's own table, indexed by route district
        // number: 1 gives 3, 2 gives 14, 3 gives 25, the children listed above.
        EXPECT_EQ(s->id, navi_engine_search::kSEDistrictForward[p.number]);
        EXPECT_EQ(s->level, 2);
        EXPECT_EQ(s->name, p.name);
        EXPECT_EQ(s->folder, std::to_string(p.number));
        EXPECT_EQ(s->parent, 1);
        EXPECT_EQ(s->children.size(), 2u);  // two bands a district in tiny
        for (uint16_t cityId : s->children) {
            const SearchDistrict* city = m.District(cityId);
            ASSERT_NE(city, nullptr);
            EXPECT_EQ(city->level, 3);
            EXPECT_EQ(city->parent, s->id);
            // Names are reached in two steps: the district's area picks the model area, whose
            // cityName is an index into the region's names.
            EXPECT_EQ(city->name, region.names[region.areas[city->area].cityName]);
            // Fatal on failure, because children[0] is read next.
            ASSERT_EQ(city->children.size(), 1u);
            const SearchDistrict* county = m.District(city->children[0]);
            ASSERT_NE(county, nullptr);
            EXPECT_EQ(county->level, 4);
            EXPECT_EQ(county->parent, city->id);
            EXPECT_EQ(county->name, region.names[region.areas[city->area].countyName]);
            EXPECT_TRUE(county->children.empty());
        }
    }
    std::set<uint16_t> ids;
    for (const SearchDistrict& s : d) {
        // insert reports false in second when the id is already there, so a duplicate across any
        // levels shows up here.
        EXPECT_TRUE(ids.insert(s.id).second) << s.id;
        EXPECT_LT(s.id, 32768);
    }
    EXPECT_EQ(m.District(999), nullptr);
}

TEST(PoiModel, CategoryTree) {
    RegionModel region;
    ASSERT_TRUE(GenerateRegion("tiny", 5, &region));
    PoiModel m(region);
    int tops = 0, alternatives = 0, leaves = 0;
    for (const PoiCategory& c : m.Categories()) {
        // The level follows from which low bits are zero. 0x2000 has none of the low eleven set
        // and is a top; 0x2040 keeps 0x40 but has no leaf bits, so it is a middle one; 0x2041
        // leaves 1 under 0x3F and is a leaf.
        const bool top = (c.id & 0x07FF) == 0, middle = !top && (c.id & 0x003F) == 0;
        ASSERT_NE(c.id & 0xF800, 0) << c.id;
        EXPECT_FALSE(c.name.empty());
        tops += top;
        alternatives += c.name.find('/') != std::string::npos;
        // Masking a middle or leaf id down to its top five bits must give a category of the tree;
        // a top would only find itself.
        if (!top) {
            EXPECT_NE(m.Category(c.id & 0xF800), nullptr) << c.id;  // its top
        }
        // A leaf needs its middle category as well as its top: 0x2041 needs 0x2040 and 0x2000.
        if (!top && !middle) {
            ++leaves;
            EXPECT_NE(m.Category(c.id & 0xFFC0), nullptr) << c.id;  // its middle
            EXPECT_FALSE(c.word.empty()) << c.id;
        } else {
            EXPECT_TRUE(c.word.empty()) << c.id;
        }
    }
    EXPECT_GE(tops, 9);
    EXPECT_LE(tops, 14);
    EXPECT_GE(alternatives, 3);
    EXPECT_GE(leaves, 30);
}

TEST(PoiModel, EveryCityHasPoisOfTheHotCategories) {
    // The nearby page's categories by id (a top or middle id covers the
    // leaves below it).
    const uint16_t hot[] = {0x7B40, 0x7B00, 0x2000, 0x4040, 0x0800, 0x1000, 0x6000, 0x2C80};
    // Chooses the mask by the level of id. Leaf 0x2041 is under 0x2000 because 0x2041 & 0xF800 =
    // 0x2000, and under 0x2040 because 0x2041 & 0xFFC0 = 0x2040. A leaf id never matches, not even
    // itself, so the hot list may hold only top and middle ids.
    auto under = [](uint16_t leaf, uint16_t id) {
        return (id & 0x07FF) == 0 ? (leaf & 0xF800) == id : (leaf & 0xFFC0) == id;
    };
    for (uint64_t seed : {1u, 5u}) {
        RegionModel region;
        ASSERT_TRUE(GenerateRegion("tiny", seed, &region));
        PoiModel m(region);
        std::map<uint16_t, std::set<uint16_t>> found;  // city → hot ids with a POI
        for (const ModelPoi& p : AllPois(m))
            for (uint16_t id : hot)
                if (under(p.category, id)) found[p.city].insert(id);
        int cities = 0;
        for (const SearchDistrict& d : m.Districts()) {
            if (d.level != 3) continue;
            ++cities;
            // The set counts a hot id once however many POIs it has, so its size must reach the 8
            // entries of the list. A city without such POIs gets an empty set from operator[] and
            // fails with size 0.
            EXPECT_EQ(found[d.id].size(), sizeof hot / sizeof *hot) << "seed " << seed << " city " << d.name;
        }
        // Without a city the checks in the loop would never run and the test would pass for
        // nothing.
        EXPECT_GT(cities, 0);
    }
    // A leaf below an id does not prove that the id itself is in the tree, so each hot id is
    // looked up as a category too.
    for (uint16_t id : hot)
        EXPECT_NE(AllPoiCategories().end(), std::find_if(AllPoiCategories().begin(), AllPoiCategories().end(),
                                                         [id](const PoiCategory& c) { return c.id == id; }))
            << id;
}

TEST(CatalogStorageWriter, OneLinePerNameTheHotOnesLast) {
    const std::string text = CatalogStorageText();
    EXPECT_NE(text.find("2041\t加油站\n"), std::string::npos);
    // The leaf and the hot category share a name, so their order in the text is what tells them
    // apart: the hot line has to follow.
    EXPECT_GT(text.find("7B40\t加油站\n"), text.find("2041\t加油站\n"));
    EXPECT_GT(text.find("7B00\t停车场\n"), text.find("2081\t停车场\n"));
    // Alternatives get a line each.
    EXPECT_NE(text.find("2040\t加油站\n"), std::string::npos);
    // One category can give several lines with the same id: 2040 appears once for each of its
    // alternative names, and the joining slash must not reach the text.
    EXPECT_NE(text.find("2040\t加气站\n"), std::string::npos);
    EXPECT_EQ(text.find("/"), std::string::npos);
    EXPECT_EQ(text.find("\r"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(PoiModel, EveryPoiLiesInItsDistrictAndOnItsRoad) {
    RegionModel region;
    ASSERT_TRUE(GenerateRegion("tiny", 5, &region));
    PoiModel m(region);
    const std::vector<ModelPoi> pois = AllPois(m);
    std::set<uint64_t> uids;
    int small = 0, cityNamed = 0, person = 0, withTels = 0;
    std::map<std::string, std::set<uint16_t>> brandCities;
    // std::regex works on bytes here and a UTF-8 surname takes three of them, so the surnames are
    // alternatives; a bracket class would match single bytes. The ".+" demands a given name after
    // the surname.
    const std::regex personName("^(王|李|张|刘|陈|杨|赵|黄|周|吴|徐|孙|胡|朱|高|林|何|郭|马|罗).+");
    for (const ModelPoi& p : pois) {
        SCOPED_TRACE(p.name);
        // The district chain: county, city, province of the route district.
        const SearchDistrict* county = m.District(p.county);
        ASSERT_NE(county, nullptr);
        EXPECT_EQ(county->level, 4);
        EXPECT_EQ(county->parent, p.city);
        EXPECT_EQ(m.District(p.city)->parent, p.province);
        EXPECT_EQ(p.province, navi_engine_search::kSEDistrictForward[p.routeDistrict]);
        // Guide and view are both held to the county's half-open box: left and bottom belong to
        // it, right and top already to the outside.
        for (const Pt& at : {p.guide, p.view}) {
            EXPECT_GE(at.x, county->left);
            EXPECT_LT(at.x, county->right);
            EXPECT_GE(at.y, county->bottom);
            EXPECT_LT(at.y, county->top);
        }
        // On its road, 20 % to 80 % along; the building 5 to 30 m aside.
        const ModelLink& link = region.links[p.link];
        EXPECT_NE(link.cls, RoadClass::Expressway);
        EXPECT_NE(link.cls, RoadClass::Ramp);
        EXPECT_NE(link.cls, RoadClass::Roundabout);
        double distance = 0, along = 0, length = 0;
        // Measures the guide point against its link. On a link 1000 units long, along must lie
        // between 198.5 and 801.5; the 1.5 is slack around the 20 % and 80 % marks.
        Project(link.shape, p.guide, &distance, &along, &length);
        EXPECT_LE(distance, 1.0);
        EXPECT_GE(along, 0.2 * length - 1.5);
        EXPECT_LE(along, 0.8 * length + 1.5);
        // The slack of 1.6 m is about the diagonal of one coordinate unit, as 1e-5 degree is some
        // 1.1 m.
        const double metres = SegmentMetres(p.guide, p.view);
        EXPECT_GE(metres, 5 - 1.6);
        EXPECT_LE(metres, 30 + 1.6);
        // Address of its own road; the name its words joined.
        const std::string& road = region.names[link.name];
        // Fatal on failure, because substr below throws when the address is shorter than the
        // road's name.
        ASSERT_EQ(p.address.compare(0, road.size(), road), 0) << p.address;
        // What follows the road name must be, as a whole, a number from 1 to 999 without leading
        // zeros and then 号.
        EXPECT_TRUE(std::regex_match(p.address.substr(road.size()), std::regex("[1-9][0-9]{0,2}号"))) << p.address;
        std::string joined;
        for (const std::string& w : p.words) joined += w;
        EXPECT_EQ(joined, p.name);
        EXPECT_FALSE(p.words.empty());
        const PoiCategory* cat = m.Category(p.category);
        ASSERT_NE(cat, nullptr);
        EXPECT_NE(p.category & 0x3F, 0);  // a leaf
        EXPECT_LE(p.tels.size(), 3u);
        withTels += !p.tels.empty();
        // One set serves all provinces, so uids must be unique in the whole region and not just in
        // their own province.
        EXPECT_TRUE(uids.insert(p.uid).second) << p.uid;
        small += p.uid < (1u << 25);
        if (p.uid >= (1u << 25)) {
            EXPECT_NE(p.uid & (1u << 24), 0u);  // never a small id's key
        }
        if (p.words.size() == 1 && p.name == m.District(p.city)->name) ++cityNamed;
        // Counts POIs named after a person: one of four leaves, and exactly two words of which the
        // first is a surname with a given name.
        if ((p.category == 0x2881 || p.category == 0x2882 || p.category == 0x5881 || p.category == 0x5882) &&
            p.words.size() == 2 && std::regex_match(p.words[0], personName))
            ++person;
        // A name of three words is taken as a chain's, its first word being the brand; the cities
        // it occurs in are gathered for the recurrence count below.
        if (p.words.size() == 3) brandCities[p.words[0]].insert(p.city);
    }
    EXPECT_EQ(cityNamed, 2 * 6);  // two in each of the six cities
    EXPECT_GT(person, 0);
    // A quarter of 450 POIs is about 112, so 50 and 200 leave wide room for the random draw.
    EXPECT_GT(small, 50);
    EXPECT_LT(small, 200);
    EXPECT_GT(withTels, 300);
    int recurring = 0;
    // A brand counts as recurring from two different cities on; several branches in one city add a
    // single entry to its set.
    for (const auto& [brand, cities] : brandCities) recurring += cities.size() >= 2;
    EXPECT_GE(recurring, 5);
}

TEST(PoiModel, GuidePointsAttachToTheRoadOfTheirAddress) {
    RegionModel region;
    ASSERT_TRUE(GenerateRegion("tiny", 5, &region));
    tamor_test::TempDir dir;
    std::string err;
    ASSERT_TRUE(WriteRouteData(region, dir.path(), {}, nullptr, &err)) << err;
    navi::CRPDBControl db;
    std::vector<unsigned short> root = navi::RPUtf8ToUtf16(dir.path());
    // Open receives a bare pointer without a length, so the UTF-16 path needs its own terminating
    // zero.
    root.push_back(0);
    std::vector<unsigned short> table = RouteDataNameTable();
    ASSERT_EQ(db.Open(root.data(), table.data(), 0), navi::RPDB_OK);
    PoiModel m(region);
    for (const ModelPoi& p : AllPois(m)) {
        navi::_RP_RoutePoint_t point{};
        point.kind = navi::kRPPointPosition;
        point.pos.x = p.guide.x;
        point.pos.y = p.guide.y;
        // The queue and the projection record are made anew for each POI, so nothing found for one
        // is left over for the next.
        navi::CRPDeque<navi::_RP_RelationVertexItem_t> items;
        items.Init(16, 5, __FILE__, __LINE__);
        navi::_RP_ProjRecord_t proj{};
        ASSERT_EQ(db.AttachRouteNode(&point, 0.f, 0.f, 0.f, 0.f, 1, &items, &proj), navi::RPDB_OK) << p.name;
        const navi::_RPDB_RegionLink_t* rl = nullptr;
        // The way from guide point to road name: the attached link's id gives the link record, its
        // nameIndex together with the district unpacked from the same id gives the name, and that
        // must open the POI's address.
        ASSERT_EQ(db.GetRegionLinkById(proj.linkId, &rl), navi::RPDB_OK);
        unsigned short name[256];
        // Goes in as the capacity of the buffer and comes back as the length of the name, so it
        // has to be set to 256 again before each call.
        uint32_t len = 256;
        ASSERT_EQ(db.GetName(navi::RPUnpackLinkId(proj.linkId).district, rl->nameIndex, name, &len), navi::RPDB_OK);
        const std::string road = navi::RPUtf16ToUtf8(name, len);
        EXPECT_EQ(p.address.compare(0, road.size(), road), 0) << p.address << " attached to " << road;
        EXPECT_LE(proj.distance, 2u) << p.name;
    }
}

TEST(PoiModel, TelephoneTextsPerKind) {
    // kind, A, number, extension, text
    const struct {
        uint8_t kind;
        uint16_t a;
        uint32_t number;
        uint16_t ext;
        const char* text;
    } cases[] = {
        {0, 0, 95588, 0, "95588"},
        {0, 0, 62366238, 0, "62366238"},
        {1, 8021, 62366238, 0, "62366238-8021"},
        {2, 10, 62366238, 0, "010-62366238"},
        {2, 138, 12345678, 0, "13812345678"},
        {2, 400, 8208820, 0, "400-8208820"},
        {2, 800, 8208820, 0, "800-8208820"},
        {3, 21, 62366238, 315, "021-62366238-315"},
    };
    for (const auto& c : cases) {
        ModelPoiTel t;
        t.kind = c.kind;
        t.a = c.a;
        t.number = c.number;
        t.ext = c.ext;
        // The code decides the form of kind 2: 10 is an area code and gets its zero and a hyphen
        // ("010-"), 138 runs straight into the number, 400 takes a hyphen but no zero.
        EXPECT_EQ(PoiTelText(t), c.text);
        // Sizes include the header word: 2 words for a bare number, 3 for kinds 1 and 2, and 4 for
        // kind 3 with its separate extension.
        EXPECT_EQ(PoiTelFields(t).size(), c.kind == 0 ? 2u : c.kind == 3 ? 4u : 3u);
    }
    // Every kind occurs, each text in its form.
    RegionModel region;
    ASSERT_TRUE(GenerateRegion("tiny", 5, &region));
    PoiModel m(region);
    // Indexed by kind and matched against the whole text, so a stray extension or a missing code
    // fails.
    const std::regex forms[4] = {
        std::regex("9[56][0-9]{3}|[2-8][0-9]{7}"),
        std::regex("[2-8][0-9]{7}-[1-9][0-9]{0,3}"),
        std::regex("0(10|2[0-9])-[2-8][0-9]{7}|1[3-8][0-9]{9}|[48]00-[1-9][0-9]{6}"),
        std::regex("(0(10|2[0-9])-[2-8][0-9]{7}|1[3-8][0-9]{9}|[48]00-[1-9][0-9]{6})-[1-9][0-9]{0,3}"),
    };
    int kinds[4] = {};
    std::set<std::string> shapes;
    for (const ModelPoi& p : AllPois(m)) {
        for (const ModelPoiTel& t : p.tels) {
            // Fatal on failure, because kind indexes both arrays of four below.
            ASSERT_LT(t.kind, 4);
            ++kinds[t.kind];
            const std::string text = PoiTelText(t);
            EXPECT_TRUE(std::regex_match(text, forms[t.kind])) << int(t.kind) << " " << text;
            // Within kind 2 the first digit tells the three shapes apart: 0 an area code, 1 a
            // mobile number, otherwise 400 or 800. All three have to occur.
            if (t.kind == 2)
                shapes.insert(text.substr(0, 1) == "0" ? "area" : text.substr(0, 1) == "1" ? "mobile" : "400/800");
        }
    }
    for (int k = 0; k < 4; ++k) EXPECT_GT(kinds[k], 5) << k;
    EXPECT_EQ(shapes.size(), 3u);
}

TEST(SearchHeaderWriter, WritesAHeaderTheEngineAccepts) {
    RegionModel region;
    ASSERT_TRUE(GenerateRegion("tiny", 5, &region));
    _tamor_vi::CVByteWriter w(_tamor_vi::VByteOrder::Big);  // the header is little-endian all the same
    // A byte in front puts the header at offset 1, which shows that it is appended at the writer's
    // position; the offsets below count this byte.
    w.U8(0xAA);
    WriteSearchCommonHeader(w, SearchDataVersion(region));
    ASSERT_EQ(w.Pos(), 1u + 68u);
    navi_engine_search::SECommonHeader h{};
    ASSERT_EQ(navi_engine_search::ParseCommonHeader(w.Data().data() + 1, 68, &h), 1);
    EXPECT_EQ(navi_engine_search::VerifyCommonHeader(&h, "2.1.0"), 1);
    EXPECT_STREQ(h.dataVersion, "tiny-5");
    EXPECT_EQ(h.secondWord, kSearchDataGeneratorVersion);
    // Index 9 is byte 8 of the header, after the leading 0xAA.
    EXPECT_EQ(w.Data()[9], 0x4F);  // the magic's first byte on disk

    _tamor_vi::CVByteWriter cut;
    // This version is 24 characters long, and 15 of them come back: "province-" and six digits.
    // Longer texts are cut and the header still parses.
    WriteSearchCommonHeader(cut, "province-123456789012345");
    ASSERT_EQ(navi_engine_search::ParseCommonHeader(cut.Data().data(), cut.Pos(), &h), 1);
    EXPECT_STREQ(h.dataVersion, "province-123456");
}
