#include "tools/datagen/PoiModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/search/src/PoiTelephone.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "engine/search/src/UidIndexReader.h"
#include "tools/datagen/Rng.h"

namespace tamor_datagen {

namespace {

// One line per category, tops first, each followed by its middle ones and
// their leaves, in ascending id order. Leaves carry the word POI names use,
// the chain brands that run branches of them ("|"-separated), the suffixes
// a branch name ends in after the brand and its road, how often they occur,
// and whether they are named after a person. Leaves of weight 0 are never
// drawn: their POIs are the hot-category POIs every city has (below).
struct CategorySpec {
    uint16_t id;
    const char* name;
    const char* word;
    const char* brands;
    const char* suffixes;
    int weight;
    bool person;
};

const CategorySpec kCategories[] = {
    {0x0800, "餐饮", "", "", "", 0, false},
    {0x0840, "中餐厅/中餐", "", "", "", 0, false},
    {0x0841, "川菜馆", "川菜馆", "", "", 4, false},
    {0x0842, "火锅店", "火锅", "红炉", "店", 3, false},
    {0x0843, "面馆", "面馆", "", "", 3, false},
    {0x0880, "快餐/小吃", "", "", "", 0, false},
    {0x0881, "快餐店", "快餐", "乐滋堡|嘉味客", "店|餐厅", 4, false},
    {0x0882, "小吃店", "小吃", "", "", 3, false},
    {0x08C0, "咖啡厅/茶馆", "", "", "", 0, false},
    {0x08C1, "咖啡厅", "咖啡", "云朵咖啡", "店", 2, false},
    {0x08C2, "茶馆", "茶馆", "", "", 2, false},
    {0x1000, "购物", "", "", "", 0, false},
    {0x1040, "商场/购物中心", "", "", "", 0, false},
    {0x1041, "购物中心", "购物中心", "万盛广场", "店", 1, false},
    {0x1080, "超市/便利店", "", "", "", 0, false},
    {0x1081, "超市", "超市", "乐客多|惠万家", "店|分店", 4, false},
    {0x1082, "便利店", "便利店", "汇佳|邻里家", "店", 5, false},
    {0x10C0, "专卖店", "", "", "", 0, false},
    {0x10C1, "书店", "书店", "文心书局", "店", 1, false},
    {0x10C2, "眼镜店", "眼镜店", "", "", 1, false},
    {0x1800, "住宿", "", "", "", 0, false},
    {0x1840, "酒店", "", "", "", 0, false},
    {0x1841, "星级酒店", "大酒店", "悦华酒店", "店", 2, false},
    {0x1842, "快捷酒店", "快捷酒店", "如归|驿家", "店", 3, false},
    {0x1880, "旅馆/招待所", "", "", "", 0, false},
    {0x1881, "旅馆", "旅馆", "", "", 2, false},
    {0x1882, "招待所", "招待所", "", "", 1, false},
    {0x2000, "交通设施", "", "", "", 0, false},
    {0x2040, "加油站/加气站", "", "", "", 0, false},
    {0x2041, "加油站", "加油站", "顺通石化|中油联", "加油站", 3, false},
    {0x2080, "停车场", "", "", "", 0, false},
    {0x2081, "停车场", "停车场", "", "", 4, false},
    {0x20C0, "公交车站/长途汽车站", "", "", "", 0, false},
    {0x20C1, "公交车站", "公交站", "", "", 3, false},
    {0x20C2, "长途汽车站", "汽车站", "", "", 1, false},
    {0x2800, "医疗", "", "", "", 0, false},
    {0x2840, "医院", "", "", "", 0, false},
    {0x2841, "综合医院", "医院", "", "", 2, false},
    {0x2842, "专科医院", "专科医院", "", "", 1, false},
    {0x2880, "诊所", "", "", "", 0, false},
    {0x2881, "诊所", "诊所", "", "", 3, true},
    {0x2882, "口腔诊所", "口腔诊所", "", "", 2, true},
    {0x28C0, "药店/药房", "", "", "", 0, false},
    {0x28C1, "药店", "大药房", "康泰|仁心堂", "店|分店", 3, false},
    {0x2C80, "厕所", "", "", "", 0, false},
    {0x2C81, "公共厕所", "公厕", "", "", 0, false},
    {0x3000, "金融", "", "", "", 0, false},
    {0x3040, "银行", "", "", "", 0, false},
    {0x3041, "银行", "银行", "华信银行|民安银行", "支行|分理处", 4, false},
    {0x3080, "自动取款机/ATM", "", "", "", 0, false},
    {0x3081, "自动取款机", "自助银行", "华信银行|民安银行", "自助银行", 2, false},
    {0x3800, "教育", "", "", "", 0, false},
    {0x3840, "学校", "", "", "", 0, false},
    {0x3841, "小学", "小学", "", "", 2, false},
    {0x3842, "中学", "中学", "", "", 2, false},
    {0x3880, "培训机构", "", "", "", 0, false},
    {0x3881, "培训中心", "培训中心", "", "", 2, false},
    {0x4000, "政府机构", "", "", "", 0, false},
    {0x4040, "政府机关", "", "", "", 0, false},
    {0x4041, "政府机关", "政府", "", "", 1, false},
    {0x4042, "街道办事处", "街道办事处", "", "", 1, false},
    {0x4080, "公安局/派出所", "", "", "", 0, false},
    {0x4081, "派出所", "派出所", "", "", 1, false},
    {0x4800, "汽车服务", "", "", "", 0, false},
    {0x4840, "汽车维修/修车", "", "", "", 0, false},
    {0x4841, "汽车维修", "汽修", "", "", 2, false},
    {0x4842, "洗车场", "洗车", "", "", 2, false},
    {0x4880, "汽车销售", "", "", "", 0, false},
    {0x4881, "汽车4S店", "汽车4S店", "远航汽车", "4S店", 1, false},
    {0x5000, "休闲娱乐", "", "", "", 0, false},
    {0x5040, "电影院", "", "", "", 0, false},
    {0x5041, "电影院", "影城", "星光影城", "店", 2, false},
    {0x5080, "公园/广场", "", "", "", 0, false},
    {0x5081, "公园", "公园", "", "", 2, false},
    {0x5082, "广场", "广场", "", "", 1, false},
    {0x50C0, "KTV/歌厅", "", "", "", 0, false},
    {0x50C1, "KTV", "KTV", "", "", 2, false},
    {0x5800, "公司企业", "", "", "", 0, false},
    {0x5840, "写字楼", "", "", "", 0, false},
    {0x5841, "写字楼", "大厦", "", "", 2, false},
    {0x5880, "事务所", "", "", "", 0, false},
    {0x5881, "律师事务所", "律师事务所", "", "", 2, true},
    {0x5882, "会计师事务所", "会计师事务所", "", "", 1, true},
    // The hot categories of the nearby page under the ids the application
    // asks for, beside the tree's own (加油站 0x2041, 停车场 0x2081).
    {0x6000, "景点", "", "", "", 0, false},
    {0x6040, "风景名胜", "", "", "", 0, false},
    {0x6041, "旅游景点", "景区", "", "", 0, false},
    {0x7800, "汽车出行", "", "", "", 0, false},
    {0x7B00, "停车场", "", "", "", 0, false},
    {0x7B01, "停车楼", "停车楼", "", "", 0, false},
    {0x7B40, "加油站", "", "", "", 0, false},
    {0x7B41, "加油加气站", "加气站", "顺通石化|中油联", "加气站", 0, false},
};

// The leaf the POIs named exactly as their city belong to.
constexpr uint16_t kCityNamedCategory = 0x4041;
// POIs per city named exactly as their city.
constexpr int kCityNamedPerArea = 2;
// The leaves every city has a POI of, so that each hot category of the
// nearby page (加油站 0x7B40, 停车场 0x7B00, 汽车服务 0x2000, 银行 0x4040,
// 餐饮 0x0800, 酒店 0x1000, 景点 0x6000, 厕所 0x2C80) finds one: the
// last POIs of each city, made from a random stream of their own so that
// the POIs before them stay what they were. 0x4040 has the city-named POIs.
const uint16_t kHotLeaves[] = {0x7B41, 0x7B01, 0x6041, 0x2C81, 0x0881, 0x1081, 0x2081};
constexpr int kHotLeafCount = sizeof kHotLeaves / sizeof *kHotLeaves;

const char* const kPlaceSyllables[] = {
    "长", "林", "安", "平", "宁", "远", "清", "河", "山", "阳", "泰", "丰", "源", "桥",
    "城", "湖", "金", "云", "松", "石", "新", "东", "西", "南", "北", "龙", "凤", "玉",
};
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴",
                                 "徐", "孙", "胡", "朱", "高", "林", "何", "郭", "马", "罗"};
const char* const kGivenNames[] = {"伟", "芳",   "娜",   "敏",   "静",   "丽",   "强",   "磊",
                                   "军", "洋",   "勇",   "艳",   "杰",   "娟",   "涛",   "明",
                                   "超", "秀英", "桂英", "建华", "志强", "海燕", "国庆", "晓明"};
// Area codes below 100 (printed with a leading 0).
const uint16_t kAreaCodes[] = {10, 20, 21, 22, 23, 24, 25, 27, 28, 29};

template <typename T, std::size_t N>
const T& Pick(Rng& rng, const T (&list)[N]) {
    return list[rng.Below(static_cast<int>(N))];
}

std::vector<std::string> PoiSplit(const char* s) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = s; *p; ++p) {
        if (*p == '|') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// splitmix64's finaliser: a bijection, so distinct inputs stay distinct.
uint64_t Mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The random stream of one model area's POIs: its own, apart from the
// region's, so that the roads stay as they are.
uint64_t AreaSeed(uint64_t seed, int district, int band) {
    return Mix64(seed ^ 0x504F495353454544ull) ^
           Mix64((static_cast<uint64_t>(district) << 16) | static_cast<uint64_t>(band));
}

// A point a fraction of the way along a polyline (by length) and the
// direction of the segment it lies on, in metres east and north.
Pt PointAlong(const std::vector<Pt>& shape, double fraction, double* east, double* north) {
    const double total = PolylineMetres(shape);
    double want = total * fraction;
    for (std::size_t i = 1; i < shape.size(); ++i) {
        const double seg = SegmentMetres(shape[i - 1], shape[i]);
        if (want <= seg || i + 1 == shape.size()) {
            const double f = seg > 0 ? std::min(1.0, want / seg) : 0.0;
            const Pt& a = shape[i - 1];
            const Pt& b = shape[i];
            const double lat = (a.y + b.y) * 0.5e-5 * M_PI / 180.0;
            *east = (double(b.x) - a.x) * std::cos(lat);
            *north = double(b.y) - a.y;
            return Pt{static_cast<int32_t>(std::lround(a.x + (double(b.x) - a.x) * f)),
                      static_cast<int32_t>(std::lround(a.y + (double(b.y) - a.y) * f))};
        }
        want -= seg;
    }
    *east = 1;
    *north = 0;
    return shape.front();
}

double PointSegmentUnits(const Pt& p, const Pt& a, const Pt& b) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Cells of the index of excluded roads, and how close a POI may come to
// them: a guide point must attach to its own road, never to an expressway
// crossing above it or a ramp beside it.
constexpr int32_t kExcludedCell = 400;
constexpr double kExcludedUnits = 40;

int64_t CellKey(int32_t cx, int32_t cy) { return (static_cast<int64_t>(cx) << 32) ^ static_cast<uint32_t>(cy); }

int32_t CellOf(int32_t v) { return static_cast<int32_t>(std::floor(double(v) / kExcludedCell)); }

bool Excluded(RoadClass c) { return c == RoadClass::Expressway || c == RoadClass::Ramp || c == RoadClass::Roundabout; }

bool CityStreet(RoadClass c) { return c == RoadClass::CityMain || c == RoadClass::CityMinor; }

}  // namespace

PoiNameLists PoiNameWordLists() {
    PoiNameLists l;
    auto add = [](std::vector<std::string>& to, const std::string& w) {
        if (!w.empty() && std::find(to.begin(), to.end(), w) == to.end()) to.push_back(w);
    };
    for (const CategorySpec& c : kCategories) {
        add(l.categoryWords, c.word);
        for (const std::string& b : PoiSplit(c.brands)) add(l.brands, b);
        for (const std::string& s : PoiSplit(c.suffixes)) add(l.suffixes, s);
    }
    for (const char* a : kPlaceSyllables)
        for (const char* b : kPlaceSyllables) add(l.places, std::string(a) + b);
    for (const char* s : kSurnames) add(l.surnames, s);
    for (const char* g : kGivenNames) add(l.givenNames, g);
    return l;
}

int PoisPerDistrict(const std::string& size) {
    if (size == "tiny") return 150;
    if (size == "city") return 20000;
    if (size == "province") return 1000000;
    return 0;
}

std::vector<uint16_t> PoiTelFields(const ModelPoiTel& t) {
    using navi_engine_search::PoiTelephoneHeader;
    const uint16_t hi = static_cast<uint16_t>(t.number >> 16), lo = static_cast<uint16_t>(t.number & 0xFFFF);
    switch (t.kind & 3) {
        case 0:
            return {PoiTelephoneHeader(0, t.number >> 16), lo};
        case 1:
            return {PoiTelephoneHeader(1, t.a), hi, lo};
        case 2:
            return {PoiTelephoneHeader(2, t.a), hi, lo};
        default:
            return {PoiTelephoneHeader(3, t.a), hi, lo, t.ext};
    }
}

std::string PoiTelText(const ModelPoiTel& t) {
    std::vector<uint16_t> f = PoiTelFields(t);
    f.resize(4, 0);
    char text[32];
    navi_engine_search::FormatPoiTelephone(f[0], f[1], f[2], f[3], text, sizeof text);
    return text;
}

const std::vector<PoiCategory>& PoiModel::Categories() const { return AllPoiCategories(); }

const std::vector<PoiCategory>& AllPoiCategories() {
    static const std::vector<PoiCategory> list = [] {
        std::vector<PoiCategory> v;
        for (const CategorySpec& c : kCategories) v.push_back(PoiCategory{c.id, c.name, c.word});
        return v;
    }();
    return list;
}

const PoiCategory* PoiModel::Category(uint16_t id) const {
    for (const PoiCategory& c : Categories())
        if (c.id == id) return &c;
    return nullptr;
}

PoiModel::PoiModel(const RegionModel& region) : region_(region) {
    perDistrict_ = PoisPerDistrict(region.size.name);

    // The district tree. City and county ids: 10000 + 100 n + 10 b (and
    // one more for the county) for band b of route district n, clear of
    // the province ids and below 32768.
    SearchDistrict top;
    top.id = 1;
    top.level = 1;
    top.name = "全国";
    top.folder = "0";
    if (!region.districts.empty()) {
        top.left = region.districts.front().left;
        top.right = region.districts.back().right;
        top.bottom = region.districts.front().bottom;
        top.top = region.districts.front().top;
    }
    top.center = Pt{top.left + (top.right - top.left) / 2, top.bottom + (top.top - top.bottom) / 2};
    districts_.push_back(top);
    for (const ModelDistrict& d : region.districts) {
        SearchDistrict p;
        p.id = static_cast<uint16_t>(navi_engine_search::SEEngineProvinceId(d.number));
        p.parent = top.id;
        p.level = 2;
        p.name = navi::kRPDistrictNames[d.number];
        p.folder = std::to_string(d.number);
        p.left = d.left;
        p.right = d.right;
        p.bottom = d.bottom;
        p.top = d.top;
        p.center = Pt{d.left + (d.right - d.left) / 2, d.bottom + (d.top - d.bottom) / 2};
        p.routeDistrict = d.number;
        districts_[0].children.push_back(p.id);
        const std::size_t provinceAt = districts_.size();
        districts_.push_back(p);
        std::vector<AreaPlan> plans;
        for (std::size_t i = 0; i < region.areas.size(); ++i) {
            const ModelArea& a = region.areas[i];
            if (a.district != d.number) continue;
            AreaPlan plan;
            plan.area = static_cast<int>(i);
            plan.band = static_cast<int>(plans.size());
            plan.city = static_cast<uint16_t>(10000 + 100 * d.number + 10 * plan.band);
            plan.county = static_cast<uint16_t>(plan.city + 1);
            SearchDistrict city;
            city.id = plan.city;
            city.parent = p.id;
            city.level = 3;
            city.name = region.names[a.cityName];
            city.left = a.left;
            city.right = a.right;
            city.bottom = d.bottom;
            city.top = d.top;
            city.center = Pt{a.left + (a.right - a.left) / 2, p.center.y};
            city.routeDistrict = d.number;
            city.area = plan.area;
            city.children.push_back(plan.county);
            SearchDistrict county = city;
            county.id = plan.county;
            county.parent = city.id;
            county.level = 4;
            county.name = region.names[a.countyName];
            county.children.clear();
            districts_[provinceAt].children.push_back(city.id);
            districts_.push_back(city);
            districts_.push_back(county);
            plans.push_back(std::move(plan));
        }
        plans_.push_back(std::move(plans));
    }
    for (std::size_t i = 0; i < districts_.size(); ++i) districtIndex_[districts_[i].id] = i;

    // Roads POIs may stand on, by the area holding their midpoint; and the
    // roads they must keep away from.
    std::vector<AreaPlan*> planOfArea(region.areas.size(), nullptr);
    for (std::vector<AreaPlan>& plans : plans_)
        for (AreaPlan& plan : plans) planOfArea[static_cast<std::size_t>(plan.area)] = &plan;
    for (std::size_t li = 0; li < region.links.size(); ++li) {
        const ModelLink& l = region.links[li];
        if (Excluded(l.cls)) {
            for (std::size_t k = 1; k < l.shape.size(); ++k) {
                const Pt& a = l.shape[k - 1];
                const Pt& b = l.shape[k];
                const int32_t pad = static_cast<int32_t>(kExcludedUnits) + 1;
                for (int32_t cx = CellOf(std::min(a.x, b.x) - pad); cx <= CellOf(std::max(a.x, b.x) + pad); ++cx)
                    for (int32_t cy = CellOf(std::min(a.y, b.y) - pad); cy <= CellOf(std::max(a.y, b.y) + pad); ++cy)
                        excluded_[CellKey(cx, cy)].push_back(Segment{a, b});
            }
            continue;
        }
        if (l.name <= 0 || region.names[l.name].empty()) continue;
        double e = 0, n = 0;
        const Pt mid = PointAlong(l.shape, 0.5, &e, &n);
        const int district = region.DistrictAt(mid.x);
        const int area = region.AreaAt(district, mid.x);
        if (area >= 0 && planOfArea[static_cast<std::size_t>(area)])
            planOfArea[static_cast<std::size_t>(area)]->links.push_back(static_cast<int>(li));
    }
}

const SearchDistrict* PoiModel::District(uint16_t id) const {
    auto it = districtIndex_.find(id);
    return it == districtIndex_.end() ? nullptr : &districts_[it->second];
}

const SearchDistrict* PoiModel::Province(int routeDistrict) const {
    for (const SearchDistrict& d : districts_)
        if (d.level == 2 && d.routeDistrict == routeDistrict) return &d;
    return nullptr;
}

int PoiModel::PoiCount(int routeDistrict) const { return region_.District(routeDistrict) ? perDistrict_ : 0; }

bool PoiModel::NearExcluded(const Pt& p) const {
    auto it = excluded_.find(CellKey(CellOf(p.x), CellOf(p.y)));
    if (it == excluded_.end()) return false;
    for (const Segment& s : it->second)
        if (PointSegmentUnits(p, s.a, s.b) < kExcludedUnits) return true;
    return false;
}

bool PoiModel::MakePoi(const AreaPlan& plan, int ordinal, int count, uint64_t districtOrdinal, Rng& rng, ModelPoi* out,
                       uint16_t forcedLeaf) const {
    const ModelArea& area = region_.areas[plan.area];
    const ModelDistrict& district = *region_.District(area.district);
    if (plan.links.empty()) return false;
    ModelPoi poi;
    poi.routeDistrict = district.number;
    poi.province = static_cast<uint16_t>(navi_engine_search::SEEngineProvinceId(district.number));
    poi.city = plan.city;
    poi.county = plan.county;

    // The place: a road of the area, a point on it and the building beside.
    bool placed = false;
    for (int attempt = 0; attempt < 100 && !placed; ++attempt) {
        const int li = plan.links[static_cast<std::size_t>(rng.Below(static_cast<int>(plan.links.size())))];
        const ModelLink& link = region_.links[li];
        const double fraction = 0.2 + 0.6 * rng.Unit();
        double east = 0, north = 0;
        const Pt guide = PointAlong(link.shape, fraction, &east, &north);
        const double metres = 5 + 25 * rng.Unit();
        const double side = rng.Chance(50) ? 1.0 : -1.0;
        const double len = std::sqrt(east * east + north * north);
        const double lat = guide.y * 1e-5 * M_PI / 180.0;
        const double unitsPerMetre = 1.0 / 1.1119104;
        Pt view = guide;
        if (len > 0) {
            view.x += static_cast<int32_t>(std::lround(side * -north / len * metres * unitsPerMetre / std::cos(lat)));
            view.y += static_cast<int32_t>(std::lround(side * east / len * metres * unitsPerMetre));
        }
        auto inArea = [&](const Pt& p) {
            return region_.AreaAt(district.number, p.x) == plan.area && p.y >= district.bottom && p.y < district.top;
        };
        if (!inArea(guide) || !inArea(view) || NearExcluded(guide)) continue;
        poi.link = li;
        poi.guide = guide;
        poi.view = view;
        poi.address = region_.names[link.name] + std::to_string(rng.Range(1, 999)) + "号";
        placed = true;
    }
    if (!placed) return false;

    // The name, word by word.
    const ModelLink& link = region_.links[poi.link];
    const std::string& road = region_.names[link.name];
    // Two draws from one stream: each in a statement of its own, as the order
    // in which a call's operands are worked out differs between compilers.
    auto place = [&] {
        std::string name = Pick(rng, kPlaceSyllables);
        return name + Pick(rng, kPlaceSyllables);
    };
    if (!forcedLeaf && ordinal < kCityNamedPerArea && count > 2 * kCityNamedPerArea) {
        poi.category = kCityNamedCategory;
        poi.words = {region_.names[area.cityName]};
    } else {
        const CategorySpec* leaf = &kCategories[0];
        if (forcedLeaf) {
            for (const CategorySpec& c : kCategories)
                if (c.id == forcedLeaf) leaf = &c;
        } else {
            int total = 0;
            for (const CategorySpec& c : kCategories) total += c.weight;
            int roll = rng.Below(total);
            for (const CategorySpec& c : kCategories) {
                if (roll < c.weight) {
                    leaf = &c;
                    break;
                }
                roll -= c.weight;
            }
        }
        poi.category = leaf->id;
        const std::vector<std::string> brands = PoiSplit(leaf->brands);
        if (leaf->person && rng.Chance(70)) {
            std::string person = Pick(rng, kSurnames);
            poi.words = {person + Pick(rng, kGivenNames), leaf->word};
        } else if (!brands.empty() && rng.Chance(60)) {
            const std::vector<std::string> suffixes = PoiSplit(leaf->suffixes);
            const std::string& brand = brands[static_cast<std::size_t>(rng.Below(static_cast<int>(brands.size())))];
            const std::string& suffix =
                suffixes[static_cast<std::size_t>(rng.Below(static_cast<int>(suffixes.size())))];
            poi.words = {brand, CityStreet(link.cls) ? road : place(), suffix};
        } else if (CityStreet(link.cls) && rng.Chance(40)) {
            poi.words = {road, leaf->word};
        } else {
            poi.words = {place(), leaf->word};
        }
    }
    for (const std::string& w : poi.words) poi.name += w;

    // Telephones: none to three, of every kind.
    const int telRoll = rng.Below(100);
    const int tels = telRoll < 20 ? 0 : telRoll < 65 ? 1 : telRoll < 90 ? 2 : 3;
    const uint16_t areaCode = kAreaCodes[(district.number * 7 + plan.band) % (sizeof kAreaCodes / sizeof *kAreaCodes)];
    for (int i = 0; i < tels; ++i) {
        ModelPoiTel t;
        const int roll = rng.Below(100);
        if (roll < 15) {  // a short service number or a local number alone
            t.kind = 0;
            t.number = rng.Chance(50) ? static_cast<uint32_t>(rng.Range(95000, 96999))
                                      : static_cast<uint32_t>(rng.Range(20000000, 89999999));
        } else if (roll < 30) {  // a local number with an extension
            t.kind = 1;
            t.number = static_cast<uint32_t>(rng.Range(20000000, 89999999));
            t.a = static_cast<uint16_t>(rng.Range(1, 9999));
        } else {
            t.kind = roll < 85 ? 2 : 3;
            const int which = rng.Below(10);
            if (which < 5) {  // area code and local number
                t.a = areaCode;
                t.number = static_cast<uint32_t>(rng.Range(20000000, 89999999));
            } else if (which < 8) {  // mobile: the prefix and eight digits
                t.a = static_cast<uint16_t>(rng.Range(130, 189));
                t.number = static_cast<uint32_t>(rng.Range(10000000, 99999999));
            } else {  // service lines
                t.a = rng.Chance(50) ? 400 : 800;
                t.number = static_cast<uint32_t>(rng.Range(1000000, 9999999));
            }
            if (t.kind == 3) t.ext = static_cast<uint16_t>(rng.Range(1, 9999));
        }
        poi.tels.push_back(t);
    }

    // Ids: every fourth a small one (below 2^24, unique by district and
    // ordinal), the rest large with bit 24 set, so that the low 25 bits of
    // a large id never equal a small one.
    if (districtOrdinal % 4 == 0) {
        poi.uid = (static_cast<uint64_t>(district.number) << 18) | (districtOrdinal / 4);
    } else {
        poi.uid = Mix64(region_.seed * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(district.number) << 40) ^
                        districtOrdinal) |
                  (1ull << 32) | (1ull << 24);
    }
    *out = std::move(poi);
    return true;
}

bool PoiModel::ForEachPoi(int routeDistrict, const std::function<bool(const ModelPoi&)>& f) const {
    std::size_t di = 0;
    while (di < region_.districts.size() && region_.districts[di].number != routeDistrict) ++di;
    if (di == region_.districts.size()) return false;
    const std::vector<AreaPlan>& plans = plans_[di];
    if (plans.empty()) return true;
    const int bands = static_cast<int>(plans.size());
    uint64_t ordinal = 0;
    std::unordered_set<uint32_t> keys;  // folded uid keys of the province so far
    for (const AreaPlan& plan : plans) {
        const int count = perDistrict_ / bands + (plan.band < perDistrict_ % bands ? 1 : 0);
        Rng rng(AreaSeed(region_.seed, routeDistrict, plan.band));
        Rng hotRng(AreaSeed(region_.seed, routeDistrict, plan.band) ^ 0x484F5443415453ull);
        const int firstHot = count > 2 * kCityNamedPerArea + kHotLeafCount ? count - kHotLeafCount : count;
        for (int k = 0; k < count; ++k) {
            ModelPoi poi;
            const bool hot = k >= firstHot;
            if (!MakePoi(plan, k, count, ordinal, hot ? hotRng : rng, &poi, hot ? kHotLeaves[k - firstHot] : 0))
                break;  // an area without room for POIs
            ++ordinal;
            // Large uids are found through their folded key, which must be
            // the POI's own.
            if (poi.uid >= (1ull << 25)) {
                using navi_engine_search::UidIndexReader;
                while (!keys.insert(UidIndexReader::FoldKey(poi.uid, kSearchUidModulus)).second)
                    poi.uid = Mix64(poi.uid) | (1ull << 32) | (1ull << 24);
            }
            if (!f(poi)) return true;
        }
    }
    return true;
}

std::vector<ModelPoi> PoiModel::Pois(int routeDistrict, std::size_t limit) const {
    std::vector<ModelPoi> out;
    if (limit == 0) return out;
    ForEachPoi(routeDistrict, [&](const ModelPoi& p) {
        out.push_back(p);
        return out.size() < limit;
    });
    return out;
}

bool PoiModel::FirstPoi(ModelPoi* out) const {
    for (const auto& d : region_.districts) {
        const std::vector<ModelPoi> first = Pois(d.number, 1);
        if (!first.empty()) {
            *out = first[0];
            return true;
        }
    }
    return false;
}

}  // namespace tamor_datagen
