/*
 * Generates a made-up road region from a size name and a seed: districts, city areas, a jittered
 * street grid, roundabouts, expressways with ramps, service areas and turn rules. GenerateRegion
 * looks the size up and lets a RegionBuilder fill an empty model, each stage using the indexes
 * that earlier stages stored. The random draws come from one seeded generator, so adding, dropping
 * or reordering a draw changes what is drawn after it. Coordinates are in 1e-5 degree, x east and
 * y north. The remaining functions answer questions about a finished model or a road class.
 */
#include "tools/datagen/RegionModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "tools/datagen/Rng.h"

namespace tamor_datagen {

namespace {

// Indexed by district number, 1 to 33; slot 0 is a filler so that the numbers need no shift.
const char* kDistrictCodes[34] = {
    "",    "bj",  "tj",  "heb", "sx",  "nm",  "ln",  "jl",  "hlj", "sh",  "js", "zj",
    "ah",  "fj",  "jx",  "sd",  "hen", "hub", "hun", "gd",  "gx",  "hi",  "cq", "sc",
    "gz",  "yn",  "xz",  "snx", "gs",  "qh",  "nx",  "xj",  "hk",  "mo",
};

// Order matters: StreetName picks by position, so inserting a word renames the streets after it.
const char* kStreetWords[] = {
    "人民", "解放", "建设", "和平", "胜利", "中山", "朝阳", "光明", "新华", "文化",
    "友谊", "长江", "黄河", "东风", "红旗", "幸福", "团结", "青年", "工农", "迎宾",
    "滨河", "花园", "学院", "科技", "体育", "公园", "健康", "金桥", "银河", "春晖",
    "明珠", "育才", "翠微", "丰收", "振兴", "复兴", "安定", "永安", "太平", "兴华",
};
const char* kStreetSuffix[] = {"路", "街", "大街", "大道"};
// The syllables of place names, each with its pinyin (for the spellings
// the data catalogue searches).
const struct {
    // Each text is a single character, so two different pairs never spell the same city name. The
    // pinyin is not unique: 丰 and 凤 are both "feng", so it cannot be turned back into a syllable.
    const char* text;
    const char* pinyin;
} kSyllables[] = {
    {"长", "chang"}, {"林", "lin"},  {"安", "an"},   {"平", "ping"}, {"宁", "ning"}, {"远", "yuan"}, {"清", "qing"},
    {"河", "he"},    {"山", "shan"}, {"阳", "yang"}, {"泰", "tai"},  {"丰", "feng"}, {"源", "yuan"}, {"桥", "qiao"},
    {"城", "cheng"}, {"湖", "hu"},   {"金", "jin"},  {"云", "yun"},  {"松", "song"}, {"石", "shi"},  {"新", "xin"},
    {"东", "dong"},  {"西", "xi"},   {"南", "nan"},  {"北", "bei"},  {"龙", "long"}, {"凤", "feng"}, {"玉", "yu"},
};
const char* kNumerals[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// Examples: 7 gives 七, 10 gives 十, 12 gives 十二 and 25 gives 二十五. From 100 on the tens digit would
// index past kNumerals, so callers must stay below that.
std::string ChineseNumber(int n) {
    // 1..99 in the usual short form; 0 gives "".
    if (n <= 0) return "";
    if (n < 10) return kNumerals[n];
    std::string s = (n / 10 == 1) ? "" : kNumerals[n / 10];
    s += "十";
    if (n % 10) s += kNumerals[n % 10];
    return s;
}

constexpr int kSyllableCount = static_cast<int>(sizeof kSyllables / sizeof *kSyllables);

std::string Syllables(Rng& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += kSyllables[rng.Below(kSyllableCount)].text;
    return s;
}

// A city's two syllables, none of the names in `taken`: the search finds a
// district by its name within its province, so a second city of one name
// there could never be searched in. A drawn name already taken moves on
// to the next free pair, drawing nothing more, so that the roads and POIs
// drawn after it stay what they were.
std::string CityName(Rng& rng, const std::vector<std::string>& taken) {
    // Two separate statements fix the order of the draws, which operands of one expression would
    // not.
    const int first = rng.Below(kSyllableCount);
    const int second = rng.Below(kSyllableCount);
    const int pairs = kSyllableCount * kSyllableCount;
    for (int k = 0; k < pairs; ++k) {
        // The pair is treated as a two-digit number in base 28, so stepping by k moves the second
        // syllable first and wraps at 784. From the last pair, 27 and 27, the next one tried is
        // 783 + 1 = 784, which wraps to 0 and 0.
        const int at = (first * kSyllableCount + second + k) % pairs;
        std::string name = std::string(kSyllables[at / kSyllableCount].text) + kSyllables[at % kSyllableCount].text;
        if (std::find(taken.begin(), taken.end(), name) == taken.end()) return name;
    }
    // Reached only when all 784 pairs are taken; the drawn name is then repeated.
    return std::string(kSyllables[first].text) + kSyllables[second].text;
}

// Counter-clockwise from east, which the arithmetic relies on: adding 2 modulo 4 gives the
// opposite side, adding 1 gives the left of a direction of travel. Roundabout ring nodes are
// stored in this same order.
enum Dir { E = 0, N = 1, W = 2, S = 3 };

}  // namespace

// Numbers outside 1 to 33 give an empty string, never null.
const char* DistrictCode(int number) { return number >= 1 && number <= 33 ? kDistrictCodes[number] : ""; }

// Matches one whole syllable; a longer name has to be split by the caller. Anything unknown gives
// an empty string.
const char* SyllablePinyin(const std::string& syllable) {
    for (const auto& s : kSyllables)
        if (syllable == s.text) return s.pinyin;
    return "";
}

const char* RoadClassName(RoadClass c) {
    switch (c) {
        case RoadClass::Expressway: return "expressway";
        case RoadClass::Ramp: return "ramp";
        case RoadClass::National: return "national";
        case RoadClass::Provincial: return "provincial";
        case RoadClass::County: return "county";
        case RoadClass::CityMain: return "city-main";
        case RoadClass::CityMinor: return "city-minor";
        case RoadClass::Roundabout: return "roundabout";
    }
    return "?";
}

// County roads, city streets and roundabouts fall to the default, 0.
int RoadClassTopLevel(RoadClass c) {
    switch (c) {
        case RoadClass::Expressway:
        case RoadClass::National: return 2;
        case RoadClass::Ramp:
        case RoadClass::Provincial: return 1;
        default: return 0;
    }
}

// Classes not listed get 0 instead of a figure. AddLink copies the result onto each link it makes.
int RoadClassSpeedLimit(RoadClass c) {
    switch (c) {
        case RoadClass::Expressway: return 120;
        case RoadClass::Ramp: return 40;
        case RoadClass::National: return 80;
        case RoadClass::Provincial: return 70;
        default: return 0;
    }
}

// An unknown name returns false and leaves out untouched. A null out is accepted and only checks
// the name.
bool LookupRegionSize(const std::string& name, RegionSize* out) {
    RegionSize s;
    s.name = name;
    s.spacing = 400;
    if (name == "tiny") {
        // In each size, columns and rows are multiples of regionCells (here 8 and 10 of 2), so
        // district lines fall on region lines. Nudge depends on this: it tests region lines only.
        s.districts = {1, 2, 3};
        s.columns = 8;
        s.rows = 10;
        s.regionCells = 2;
    } else if (name == "city") {
        s.districts = {1, 3};
        s.columns = 64;
        s.rows = 80;
        s.regionCells = 16;
    } else if (name == "province") {
        s.districts = {3, 1, 2, 4};
        s.columns = 320;
        s.rows = 400;
        s.regionCells = 16;
    } else {
        return false;
    }
    if (out) *out = s;
    return true;
}

namespace {

// Level-0 regions and district lines start half a grid spacing south-west
// of the first crossing.
void RegionOrigin(const RegionSize& s, int32_t* x, int32_t* y) {
    // The first crossing before jitter, at 115 degrees east and 39 north. With a spacing of 400
    // the origin becomes 11499800, 3899800.
    const int32_t x0 = 11500000, y0 = 3900000;
    *x = x0 - s.spacing / 2;
    *y = y0 - s.spacing / 2;
}

}  // namespace

// The pointer leads into the districts vector, so it goes stale when that vector grows or the
// model goes away. Null when the number is not in this region.
const ModelDistrict* RegionModel::District(int number) const {
    for (const auto& d : districts)
        if (d.number == number) return &d;
    return nullptr;
}

// The left edge belongs to a district and the right edge to its neighbour, so a shared line has
// one owner. 0 means outside them all.
int RegionModel::DistrictAt(int32_t x) const {
    for (const auto& d : districts)
        if (x >= d.left && x < d.right) return d.number;
    return 0;
}

// Returns an index into areas, or -1 when the district has no band at x. The district is checked
// as well as the range.
int RegionModel::AreaAt(int district, int32_t x) const {
    for (std::size_t i = 0; i < areas.size(); ++i)
        if (areas[i].district == district && x >= areas[i].left && x < areas[i].right) return static_cast<int>(i);
    return -1;
}

// A flat approximation: the east-west difference is shrunk by the cosine of the middle latitude,
// and one unit of 1e-5 degree counts as 1.1119104 m. 400 units northward are about 445 m; eastward
// at latitude 39 they are about 346 m.
double SegmentMetres(const Pt& a, const Pt& b) {
    double lat = (a.y + b.y) * 0.5e-5 * M_PI / 180.0;
    double dx = (double(b.x) - a.x) * std::cos(lat);
    double dy = double(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy) * 1.1119104;
}

// Fewer than two points give 0.
double PolylineMetres(const std::vector<Pt>& shape) {
    double m = 0;
    for (std::size_t i = 1; i < shape.size(); ++i) m += SegmentMetres(shape[i - 1], shape[i]);
    return m;
}

// Degrees clockwise from north, 0 to 359.
int BearingDegrees(const Pt& a, const Pt& b) {
    double lat = (a.y + b.y) * 0.5e-5 * M_PI / 180.0;
    double dx = (double(b.x) - a.x) * std::cos(lat);
    double dy = double(b.y) - a.y;
    // Two equal points have no direction; 0 is the agreed answer.
    if (dx == 0 && dy == 0) return 0;
    // With dx as the first argument the angle runs from north instead of from east: due east gives
    // 90, and due west gives -90, which the wrap below turns into 270.
    double deg = std::atan2(dx, dy) * 180.0 / M_PI;
    int d = static_cast<int>(std::lround(deg));
    d %= 360;
    if (d < 0) d += 360;
    return d;
}

namespace {

// Build appends to the model and to the tables here, so a builder serves one Build on an empty
// model. It keeps a reference to the size and a pointer to the model, and both must outlive it.
class RegionBuilder {
public:
    RegionBuilder(const RegionSize& size, uint64_t seed, RegionModel* m) : sz_(size), rng_(seed), m_(m) {}

    void Build();

private:
    RoadClass LineClass(int index, bool column);
    int AddName(const std::string& s);
    int AddNode(Pt p);
    int AddLink(int a, int b, RoadClass cls, bool oneway, int name, std::vector<Pt> mid = {});
    // The jittered position before any nudge; the node made from it may lie one unit away.
    Pt GridPos(int row, int col) const { return gridPos_[row * total_ + col]; }
    int Attach(int row, int col, int dir);  // node a link from `dir` connects to
    std::string StreetName(int k);
    void Nudge(Pt* p) const;

    const RegionSize& sz_;
    Rng rng_;
    RegionModel* m_;
    int total_ = 0;  // grid columns over all districts
    std::vector<Pt> gridPos_;
    std::vector<int> gridNode_;      // -1 where a roundabout stands
    // Index into the model's roundabouts, -1 where a plain node stands. Once Build has placed the
    // nodes, exactly one of this and gridNode_ is set for a crossing.
    std::vector<int> gridRoundabout_;
    std::map<std::string, int> nameIndex_;
    std::vector<RoadClass> rowClass_, colClass_;
    std::vector<int> rowName_, colName_;
    std::vector<int> rowOneway_, colOneway_;  // 0 none, 1 increasing index, 2 decreasing
};

// In the tiny size a region is 2 * 400 = 800 units wide, so a point 1600 east of the origin moves
// to 1601. One unit never reaches the next line.
void RegionBuilder::Nudge(Pt* p) const {
    // No point may sit exactly on a region or district line: splitting at
    // the lines relies on every crossing lying strictly inside a segment.
    const int32_t cell = sz_.regionCells * sz_.spacing;
    if ((int64_t(p->x) - m_->originX) % cell == 0) p->x += 1;
    if ((int64_t(p->y) - m_->originY) % cell == 0) p->y += 1;
}

// Equal strings share one index, so a name can be compared by number. Names are only appended,
// which keeps earlier indexes valid.
int RegionBuilder::AddName(const std::string& s) {
    auto it = nameIndex_.find(s);
    if (it != nameIndex_.end()) return it->second;
    int i = static_cast<int>(m_->names.size());
    m_->names.push_back(s);
    nameIndex_[s] = i;
    return i;
}

// The nudge comes before the district lookup, so a node is never looked up on a dividing line. The
// districts must already be in the model, or the lookup yields 0.
int RegionBuilder::AddNode(Pt p) {
    Nudge(&p);
    ModelNode n;
    n.pos = p;
    n.district = m_->DistrictAt(p.x);
    m_->nodes.push_back(n);
    return static_cast<int>(m_->nodes.size()) - 1;
}

// The shape runs from a to b, and for a one-way link that is also the direction of travel. Its
// ends are copied from the stored nodes, so links meeting at a node share the exact point.
int RegionBuilder::AddLink(int a, int b, RoadClass cls, bool oneway, int name, std::vector<Pt> mid) {
    ModelLink l;
    l.from = a;
    l.to = b;
    l.cls = cls;
    l.oneway = oneway;
    l.name = name;
    l.speedLimit = RoadClassSpeedLimit(cls);
    l.shape.push_back(m_->nodes[a].pos);
    for (Pt p : mid) {
        // Bend points need this most: the middle between columns 1 and 2 is 200 + 600 = 800 units
        // from the origin before jitter, right on a region line of the tiny size.
        Nudge(&p);
        l.shape.push_back(p);
    }
    l.shape.push_back(m_->nodes[b].pos);
    m_->links.push_back(l);
    return static_cast<int>(m_->links.size()) - 1;
}

// The pattern repeats every eight lines: 0 is provincial, 4 national, 2 and 6 county. Only the odd
// lines draw, and they become city streets.
RoadClass RegionBuilder::LineClass(int i, bool column) {
    (void)column;
    if (i % 8 == 4) return RoadClass::National;
    if (i % 8 == 0) return RoadClass::Provincial;
    if (i % 4 == 2) return RoadClass::County;
    return rng_.Chance(50) ? RoadClass::CityMain : RoadClass::CityMinor;
}

// Runs through the 40 words, then the suffixes, then the numbers. k = 0 gives 人民路, k = 40 gives
// 人民街, and k = 160 is round 4, so 人民一路. Names first repeat at k = 40 * 4 * 100 = 16000.
std::string RegionBuilder::StreetName(int k) {
    const int words = sizeof kStreetWords / sizeof *kStreetWords;
    const int suffixes = sizeof kStreetSuffix / sizeof *kStreetSuffix;
    std::string s = kStreetWords[k % words];
    int round = k / words;
    s += ChineseNumber(round / suffixes % 100);
    s += kStreetSuffix[round % suffixes];
    return s;
}

// For a roundabout this is the ring node on the side facing dir, so four roads join the ring at
// four places. It needs the crossing's node or roundabout to exist already.
int RegionBuilder::Attach(int row, int col, int dir) {
    int g = row * total_ + col;
    if (gridNode_[g] >= 0) return gridNode_[g];
    const ModelRoundabout& r = m_->roundabouts[gridRoundabout_[g]];
    return r.ringNodes[dir];
}

// The stages must keep this order: districts before nodes, line classes before roundabouts,
// roundabouts before plain nodes, and nodes before links, ramps and turn rules.
void RegionBuilder::Build() {
    RegionModel& m = *m_;
    const int sp = sz_.spacing;
    const int C = sz_.columns, R = sz_.rows;
    total_ = C * static_cast<int>(sz_.districts.size());
    RegionOrigin(sz_, &m.originX, &m.originY);
    const int32_t x0 = m.originX + sp / 2, y0 = m.originY + sp / 2;  // the first crossing
    // Districts lie side by side from west to east in the order of the list, not by number. In the
    // tiny size the first spans 8 * 400 = 3200 units from the origin.
    for (std::size_t i = 0; i < sz_.districts.size(); ++i) {
        ModelDistrict d;
        d.number = sz_.districts[i];
        d.code = kDistrictCodes[d.number];
        d.left = m.originX + static_cast<int32_t>(i) * C * sp;
        d.right = d.left + C * sp;
        d.bottom = m.originY;
        d.top = m.originY + R * sp;
        m.districts.push_back(d);
    }
    // Must be the first name added: ramps pass 0 as their name and so get this one.
    AddName("无名路");

    // Areas: two column bands per district, each a city with a county.
    for (const auto& d : m.districts) {
        // Two bands only in the tiny size, which has 8 columns; the larger sizes take four.
        int bands = C >= 16 ? 4 : 2;
        std::vector<std::string> cities;  // of this district, its province in the search data
        for (int b = 0; b < bands; ++b) {
            ModelArea a;
            a.district = d.number;
            const std::string city = CityName(rng_, cities);
            cities.push_back(city);
            a.cityName = AddName(city + "市");
            a.countyName = AddName(city + Syllables(rng_, 1) + (b % 2 ? "县" : "区"));
            a.left = d.left + (d.right - d.left) / bands * b;
            // The last band ends at the district's own edge, so rounding in the division can leave
            // no strip without an area.
            a.right = b == bands - 1 ? d.right : d.left + (d.right - d.left) / bands * (b + 1);
            m.areas.push_back(a);
        }
    }

    // Grid lines: class, name and one-way direction.
    int streetCounter = 0, gCounter = 0, sCounter = 0, xCounter = 0;
    auto lineName = [&](RoadClass c) {
        char buf[32];
        switch (c) {
            case RoadClass::National:
                // The remainder binds before the sum, so numbers run from 101 to 999 and then
                // start over. A repeated number would share the earlier road's name index.
                std::snprintf(buf, sizeof buf, "G%d", 101 + gCounter++ % 899);
                return AddName(buf);
            case RoadClass::Provincial:
                std::snprintf(buf, sizeof buf, "S%d", 201 + sCounter++ % 799);
                return AddName(buf);
            case RoadClass::County:
                std::snprintf(buf, sizeof buf, "X%03d", 1 + xCounter++ % 999);
                return AddName(buf);
            default:
                return AddName(StreetName(streetCounter++));
        }
    };
    for (int r = 0; r < R; ++r) {
        rowClass_.push_back(LineClass(r, false));
        rowName_.push_back(lineName(rowClass_.back()));
        // The chance is drawn only for minor city streets, since && stops early. Swapping the
        // operands would draw for other rows too and shift the random sequence.
        rowOneway_.push_back(rowClass_.back() == RoadClass::CityMinor && rng_.Chance(25) ? 1 + (r % 2) : 0);
    }
    for (int c = 0; c < total_; ++c) {
        colClass_.push_back(LineClass(c, true));
        colName_.push_back(lineName(colClass_.back()));
        colOneway_.push_back(colClass_.back() == RoadClass::CityMinor && rng_.Chance(25) ? 1 + (c % 2) : 0);
    }

    // Expressway rows: none may lie on a region line.
    std::vector<int> expressRows;
    // One expressway per 40 rows, or a single one in a region with fewer.
    int every = R >= 40 ? 40 : R;
    for (int r = every / 2; r + 1 < R; r += every) {
        // The road runs between rows re and re + 1, which is (re + 1) * spacing above the origin,
        // so it hits a region line when re + 1 is a multiple of regionCells. In the tiny size 5
        // fails, as 6 is a multiple of 2, and 6 is taken. The search ends only if regionCells is
        // at least 2.
        int re = r;
        while ((re + 1) % sz_.regionCells == 0) ++re;
        if (re + 1 < R) expressRows.push_back(re);
    }
    // Ramps land on the crossings of these rows, so they get neither roundabouts nor turn rules.
    std::set<int> nearExpress;
    for (int re : expressRows) {
        nearExpress.insert(re);
        nearExpress.insert(re + 1);
    }

    // Grid positions and roundabouts.
    gridPos_.resize(size_t(R) * total_);
    gridNode_.assign(size_t(R) * total_, -1);
    gridRoundabout_.assign(size_t(R) * total_, -1);
    const int jitter = sp / 8;
    // Values in braces are evaluated left to right, so x is drawn before y under any compiler.
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < total_; ++c)
            gridPos_[r * total_ + c] = {x0 + c * sp + rng_.Range(-jitter, jitter), y0 + r * sp + rng_.Range(-jitter, jitter)};
    // Until a first roundabout stands, any suitable crossing from row 3 and column 3 on is taken
    // without luck, so that even a small region tends to have one.
    bool anyRoundabout = false;
    for (int r = 1; r + 1 < R; ++r) {
        // The outermost rows and columns are left out: a roundabout there would lack a road on one
        // side.
        for (int c = 1; c + 1 < total_; ++c) {
            // Compares by enum order, so the city classes must stay declared after the national,
            // provincial and county ones.
            bool city = rowClass_[r] >= RoadClass::CityMain && colClass_[c] >= RoadClass::CityMain;
            bool want = city && !nearExpress.count(r) && (rng_.Chance(3) || (!anyRoundabout && r >= 3 && c >= 3));
            if (!want || rowOneway_[r] || colOneway_[c]) continue;
            // Keep roundabouts apart.
            if (gridRoundabout_[(r - 1) * total_ + c] >= 0 || gridRoundabout_[r * total_ + c - 1] >= 0) continue;
            anyRoundabout = true;
            ModelRoundabout ra;
            ra.center = GridPos(r, c);
            Nudge(&ra.center);
            const int rad = 30;
            const Pt off[4] = {{rad, 0}, {0, rad}, {-rad, 0}, {0, -rad}};
            // East, north, west, south, as in Dir: Attach indexes these nodes by direction.
            for (int k = 0; k < 4; ++k) ra.ringNodes.push_back(AddNode({ra.center.x + off[k].x, ra.center.y + off[k].y}));
            int idx = static_cast<int>(m.roundabouts.size());
            for (int n : ra.ringNodes) m.nodes[n].roundabout = idx;
            int ringName = AddName(m.names[rowName_[r]] + "环岛");
            for (int k = 0; k < 4; ++k) {
                // Going from k to k + 1 makes the ring run counter-clockwise, as right-hand
                // traffic does. For k = 0 the middle point is (30, 30) * 7 / 10 = (21, 21), about
                // 29.7 from the centre and so nearly on the circle of radius 30.
                int a = ra.ringNodes[k], b = ra.ringNodes[(k + 1) % 4];
                // A quarter arc: one point out on the diagonal.
                Pt mid{ra.center.x + (off[k].x + off[(k + 1) % 4].x) * 7 / 10,
                       ra.center.y + (off[k].y + off[(k + 1) % 4].y) * 7 / 10};
                ra.ringLinks.push_back(AddLink(a, b, RoadClass::Roundabout, true, ringName, {mid}));
            }
            m.roundabouts.push_back(ra);
            gridRoundabout_[r * total_ + c] = idx;
        }
    }
    // A second pass, because a plain node may only be made once it is known which crossings became
    // roundabouts.
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < total_; ++c)
            if (gridRoundabout_[r * total_ + c] < 0) {
                int n = AddNode(GridPos(r, c));
                gridNode_[r * total_ + c] = n;
                bool major = rowClass_[r] != RoadClass::CityMinor && colClass_[c] != RoadClass::CityMinor;
                m.nodes[n].signal = major && rng_.Chance(60);
            }

    // Grid links. linkAt[node][dir] lets turn rules find their links.
    std::map<std::pair<int, int>, int> linkAt;
    // The first crossing is the western or southern one: the link leaves it on its east or north
    // side and reaches the other on its west or south side.
    auto gridLink = [&](int r1, int c1, int r2, int c2, bool row) {
        int dirFrom = row ? E : N, dirTo = row ? W : S;
        int a = Attach(r1, c1, dirFrom), b = Attach(r2, c2, dirTo);
        RoadClass cls = row ? rowClass_[r1] : colClass_[c1];
        int name = row ? rowName_[r1] : colName_[c1];
        int ow = row ? rowOneway_[r1] : colOneway_[c1];
        std::vector<Pt> mid;
        if ((cls == RoadClass::County || cls == RoadClass::CityMinor) && rng_.Chance(30)) {
            Pt pa = m.nodes[a].pos, pb = m.nodes[b].pos;
            // Up to a tenth of the spacing, 40 units, and across the line's direction: a row bends
            // in y, a column in x.
            int bend = rng_.Range(-sp / 10, sp / 10);
            mid.push_back({(pa.x + pb.x) / 2 + (row ? 0 : bend), (pa.y + pb.y) / 2 + (row ? bend : 0)});
        }
        int l;
        // Built from b to a so that from and to give the direction of travel; the bend points have
        // to turn round with it.
        if (ow == 2) {
            std::reverse(mid.begin(), mid.end());
            l = AddLink(b, a, cls, true, name, mid);
        } else {
            l = AddLink(a, b, cls, ow == 1, name, mid);
        }
        // Both ends are recorded whichever way the link was built, so a lookup has to check
        // one-way links itself.
        linkAt[{a, dirFrom}] = l;
        linkAt[{b, dirTo}] = l;
    };
    for (int r = 0; r < R; ++r)
        for (int c = 0; c + 1 < total_; ++c) gridLink(r, c, r, c + 1, true);
    for (int c = 0; c < total_; ++c)
        for (int r = 0; r + 1 < R; ++r) gridLink(r, c, r + 1, c, false);

    // Expressways: two carriageways between rows re and re+1 with
    // interchanges at national and provincial columns.
    int expressNo = 0;
    for (int re : expressRows) {
        // Halfway between the two rows before jitter. The carriageways run 20 units to either side
        // of it.
        const int32_t ye = y0 + re * sp + sp / 2;
        std::string nm = "G" + std::to_string(11 + 2 * expressNo++) + Syllables(rng_, 2) + "高速";
        int name = AddName(nm);
        // Column 0 and the last column are left out because the edges get ramps of their own
        // below. With 24 columns the interchanges are at 4, 8, 12, 16 and 20.
        std::vector<int> ics;
        for (int c = 1; c + 1 < total_; ++c)
            if ((colClass_[c] == RoadClass::National || colClass_[c] == RoadClass::Provincial) &&
                gridNode_[re * total_ + c] >= 0 && gridNode_[(re + 1) * total_ + c] >= 0)
                ics.push_back(c);
        const int32_t xFirst = x0, xLast = x0 + (total_ - 1) * sp;
        // Eastbound (south side).
        std::vector<int> eb{AddNode({xFirst, ye - 20})};
        std::vector<std::pair<int, int>> ebRamps;  // (diverge, merge) per interchange
        for (int c : ics) {
            int32_t xc = x0 + c * sp;
            int d = AddNode({xc - sp / 3, ye - 20});
            int mg = AddNode({xc + sp / 3, ye - 20});
            eb.push_back(d);
            eb.push_back(mg);
            ebRamps.push_back({d, mg});
        }
        eb.push_back(AddNode({xLast, ye - 20}));
        std::vector<int> ebLinks;
        for (std::size_t i = 0; i + 1 < eb.size(); ++i)
            ebLinks.push_back(AddLink(eb[i], eb[i + 1], RoadClass::Expressway, true, name));
        // Westbound (north side), from east to west.
        std::vector<int> wb{AddNode({xLast, ye + 20})};
        std::vector<std::pair<int, int>> wbRamps;
        for (auto it = ics.rbegin(); it != ics.rend(); ++it) {
            int32_t xc = x0 + *it * sp;
            // Westbound traffic comes from the east, so here the diverge lies east of the column
            // and the merge west of it.
            int d = AddNode({xc + sp / 3, ye + 20});
            int mg = AddNode({xc - sp / 3, ye + 20});
            wb.push_back(d);
            wb.push_back(mg);
            wbRamps.push_back({d, mg});
        }
        wb.push_back(AddNode({xFirst, ye + 20}));
        std::vector<int> wbLinks;
        for (std::size_t i = 0; i + 1 < wb.size(); ++i)
            wbLinks.push_back(AddLink(wb[i], wb[i + 1], RoadClass::Expressway, true, name));
        for (std::size_t k = 0; k < ics.size(); ++k) {
            int c = ics[k];
            int32_t xc = x0 + c * sp;
            // Each carriageway is joined to the row on its own side, so no ramp has to cross the
            // other one. The column's own link passes both without a shared node, which leaves the
            // ramps as the connection.
            int south = gridNode_[re * total_ + c], north = gridNode_[(re + 1) * total_ + c];
            // An exit leaves its carriageway gently (about 15 degrees) before
            // it bends away: the driver meets it as a fork to keep right at.
            const int32_t xd = sp / 3 - sp / 20, yd = 20 + sp / 80;
            AddLink(ebRamps[k].first, south, RoadClass::Ramp, true, 0,
                    {{xc - xd, ye - yd}, {xc - sp / 5, ye - sp / 4}});
            AddLink(south, ebRamps[k].second, RoadClass::Ramp, true, 0, {{xc + sp / 5, ye - sp / 4}});
            // wbRamps was filled from the east, so its order is the reverse of ics: with five
            // interchanges, k = 0 pairs with entry 4.
            std::size_t kw = ics.size() - 1 - k;
            AddLink(wbRamps[kw].first, north, RoadClass::Ramp, true, 0,
                    {{xc + xd, ye + yd}, {xc + sp / 5, ye + sp / 4}});
            AddLink(north, wbRamps[kw].second, RoadClass::Ramp, true, 0, {{xc - sp / 5, ye + sp / 4}});
        }
        // The carriageways' ends at the region's edge: a ramp pair to the
        // grid at each, so that the westbound start and the eastbound start
        // can be reached and both ends left.
        {
            // The edge columns never hold a roundabout, so these four lookups always find a node.
            const int south0 = gridNode_[re * total_], north0 = gridNode_[(re + 1) * total_];
            const int southN = gridNode_[re * total_ + total_ - 1], northN = gridNode_[(re + 1) * total_ + total_ - 1];
            // The bend lies 80 units outside the first column, still within the region, whose edge
            // is 200 away.
            AddLink(south0, eb.front(), RoadClass::Ramp, true, 0, {{xFirst - sp / 5, ye - sp / 4}});
            AddLink(wb.back(), north0, RoadClass::Ramp, true, 0, {{xFirst - sp / 5, ye + sp / 4}});
            AddLink(eb.back(), southN, RoadClass::Ramp, true, 0, {{xLast + sp / 5, ye - sp / 4}});
            AddLink(northN, wb.front(), RoadClass::Ramp, true, 0, {{xLast + sp / 5, ye + sp / 4}});
        }
        // Service areas beside every third stretch between interchanges.
        for (std::size_t i = 2; i < ebLinks.size(); i += 6) {
            ModelService s;
            s.link = ebLinks[i];
            s.name = AddName(Syllables(rng_, 2) + "服务区");
            m.services.push_back(s);
            if (i < wbLinks.size()) m.services.push_back({wbLinks[i], s.name});
        }
    }

    // Turn rules at plain four-way crossings away from the expressways.
    for (int r = 1; r + 1 < R; ++r) {
        for (int c = 1; c + 1 < total_; ++c) {
            int n = gridNode_[r * total_ + c];
            if (n < 0 || nearExpress.count(r)) continue;
            // One draw per crossing decides everything: 0 to 5 forbids the left turn, 6 to 8
            // allows only straight on, and the other 91 values leave it free.
            int roll = rng_.Below(100);
            if (roll >= 9) continue;
            int from = rng_.Below(4);  // the side the vehicle arrives from
            // Example: arriving from the south side (3), the vehicle travels (3 + 2) % 4 = 1,
            // north, and its left is 2, west.
            int travel = (from + 2) % 4;
            int left = (travel + 1) % 4;
            auto in = linkAt.find({n, from});
            auto outLeft = linkAt.find({n, left});
            auto outStraight = linkAt.find({n, travel});
            if (in == linkAt.end()) continue;
            const ModelLink& li = m.links[in->second];
            // A rule makes sense only if traffic can enter by this link and leave by the other.
            // Where one-way streets prevent that, the crossing goes without a rule and nothing is
            // drawn again.
            bool canArrive = !li.oneway || li.to == n;
            if (!canArrive) continue;
            auto canLeave = [&](int l) {
                const ModelLink& lo = m.links[l];
                return !lo.oneway || lo.from == n;
            };
            if (roll < 6) {
                if (outLeft == linkAt.end() || !canLeave(outLeft->second)) continue;
                m.turns.push_back({n, in->second, outLeft->second, ModelTurn::Forbidden});
            } else {
                if (outStraight == linkAt.end() || !canLeave(outStraight->second)) continue;
                m.turns.push_back({n, in->second, outStraight->second, ModelTurn::Only});
            }
        }
    }
}

}  // namespace

// Gives the bounds that Build would produce without generating anything. The tiny size is 3 * 8 *
// 400 = 9600 units wide and 10 * 400 = 4000 high. The four pointers must not be null; an unknown
// size leaves their targets alone.
bool RegionExtent(const std::string& size, int32_t* left, int32_t* bottom, int32_t* right, int32_t* top) {
    RegionSize s;
    if (!LookupRegionSize(size, &s)) return false;
    int32_t x = 0, y = 0;
    RegionOrigin(s, &x, &y);
    *left = x;
    *bottom = y;
    *right = x + static_cast<int32_t>(s.districts.size()) * s.columns * s.spacing;
    *top = y + s.rows * s.spacing;
    return true;
}

// The model is built in a local and moved out at the end, so a null out or an unknown size returns
// false with nothing changed.
bool GenerateRegion(const std::string& size, uint64_t seed, RegionModel* out) {
    if (!out) return false;
    RegionModel m;
    if (!LookupRegionSize(size, &m.size)) return false;
    m.seed = seed;
    // The builder refers to m and to m.size, so m may be moved away only after Build has returned.
    RegionBuilder b(m.size, seed, &m);
    b.Build();
    *out = std::move(m);
    return true;
}

}  // namespace tamor_datagen
