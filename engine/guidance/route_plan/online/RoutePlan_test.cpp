/*
 * Checks both directions of CRoutePlan's work: the query text built for a prepared route, and
 * replies parsed back into one. Request tests prepare a route with Prepared, run Query with a
 * fixed date and compare text. Reply tests mostly build a route with RouteBuilder, turn it into
 * JSON with RouteReplyJson, sometimes change one detail through Edited, and parse it into an empty
 * route with the same nodes from PreparedLike. Parse returns the return code and the status word
 * together, because the two vary independently. The last tests call the static name helpers
 * directly.
 */
#include "engine/guidance/route_plan/online/RoutePlan.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devkit/standin/RouteServiceJson.h"
#include "testsupport/route/RouteBuilder.h"
#include "vi/vos/vsi/VTime.h"

namespace navi {
namespace {

using tamor_devkit::RouteBuilder;
using tamor_devkit::RoutePtr;
using tamor_devkit::Text;
using tamor_devkit::Utf16;

// Type 1 marks a node given by position. The memset matters: name, area id, rectangle and
// description start as zero, so a test sees just what it sets.
_NE_RouteNode_t OnlinePosNode(double x, double y) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.type = 1;
    n.wayPos.pos = _NE_Pos_t{x, y};
    return n;
}

// Type 2 marks a node given by name. The rectangle is the one the query may use for its bounds;
// left at zeros it adds no area of interest.
_NE_RouteNode_t NamedNode(const char* utf8, int32_t areaId, _NE_Rect_t rect = {0, 0, 0, 0}) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.type = 2;
    std::u16string s = Utf16(utf8);
    // Stops at 127 units, so a zero from the memset still follows the longest name. Longer names
    // are cut silently.
    for (std::size_t i = 0; i < s.size() && i < 127; ++i) n.name[i] = s[i];
    n.areaId = areaId;
    n.rect = rect;
    return n;
}

// A route as the online factory prepares it: start node and one empty leg
// per destination.
RoutePtr Prepared(uint32_t bit, const _NE_RouteNode_t& start, const std::vector<_NE_RouteNode_t>& dests) {
    // The calc mode bit goes in as given and later decides the policy of the query. Leg order
    // follows dests, so leg i ends at dests[i]; the parser relies on one leg per destination.
    RoutePtr r(NNew(CRoute, 1));
    r->SetCalcMode(bit);
    r->SetStartNode(start);
    for (const auto& d : dests) {
        CRouteLeg* leg = NNew(CRouteLeg, 1);
        leg->SetDestNode(d);
        // The leg is handed to the route here and nothing in these tests frees it separately.
        r->AddLeg(leg);
    }
    return r;
}

// The same trip as a planned route: start and leg ends as nodes.
RoutePtr PreparedLike(const CRoute& planned) {
    // Copies just the end nodes and the calc mode, not steps or links. Whatever a test then finds
    // in the legs must have come from the parsed reply.
    std::vector<_NE_RouteNode_t> dests;
    for (int l = 0; l < planned.GetLegCount(); ++l) dests.push_back(*planned.GetLeg(l)->GetDestNode());
    return Prepared(planned.GetCalcMode(), *planned.GetStartNode(), dests);
}

// Only the date is filled in, which is what the weekday of the query is worked out from.
_tamor_vi::tagVTime Day(unsigned y, unsigned m, unsigned d) {
    _tamor_vi::tagVTime t;
    t.year = y;
    t.month = m;
    t.day = d;
    return t;
}

// 6 March 2024 was a Wednesday.
const _tamor_vi::tagVTime kWednesday = Day(2024, 3, 6);

// Passing a date instead of null keeps the query independent of the clock, so the day number in
// the expected texts stays fixed. The return code is checked with EXPECT, so the text is still
// returned and compared when that check fails.
std::string Query(const CRoute& route, int async, const _RP_VehicleInfo_t& vehicle, _NE_CalcRouteTime_t time,
                  int traffic, const _tamor_vi::tagVTime& now = kWednesday) {
    CNaviAString out;
    EXPECT_EQ(CRoutePlan::BuildRequestParams(route, out, async, vehicle, time, traffic, &now), 1);
    // The buffer pointer may be null for an empty string, and building a std::string from null is
    // undefined.
    return out.GetBuffer() ? out.GetBuffer() : "";
}

// With kind left at 0 the query starts at the route's start node and has no speed, direction or
// yaw part.
_RP_VehicleInfo_t NoVehicle() {
    _RP_VehicleInfo_t v;
    std::memset(&v, 0, sizeof(v));
    return v;
}

// 8:30 gives time index 102: twelve five-minute slots an hour, 8 * 12 = 96, plus 30 / 5 = 6.
const _NE_CalcRouteTime_t k0830{1, 8, 30};

// Compares the whole text, so the order of the parameters counts too. Positions are written
// latitude first: x 116.3 and y 39.9 become "39.900000,116.300000". Without a named node the
// bounds are four zeros rather than left out. Wednesday is day 3, as Sunday counts as 0.
TEST(RoutePlanRequest, PlainTripGivesTheExactQuery) {
    RoutePtr r = Prepared(1, OnlinePosNode(116.3, 39.9), {OnlinePosNode(116.31, 39.91)});
    EXPECT_EQ(Query(*r, 0, NoVehicle(), k0830, 1),
              "/direction?version=6&output=json&origin=39.900000,116.300000&destination=39.910000,116.310000"
              "&mode=driving&policy=0&bounds=0.000000,0.000000,0.000000,0.000000&route_traffic=0"
              "&day=3&time_index=102");
}

// The two mappings are independent, so one table covers both. Neither is the identity: calc mode
// bits 1 and 2 share policy 0, bit 16 gives -1 and bit 32 gives 3, while traffic modes 1, 2 and 3
// become 0, 2 and 1.
TEST(RoutePlanRequest, PolicyFollowsTheCalcModeAndTrafficModeTheRouteTraffic) {
    // bit | traffic | policy | route traffic
    struct Case {
        uint32_t bit;
        int traffic;
        // The search texts end in "&" so that a value cannot match as the beginning of a longer
        // one, such as 1 in 12.
        const char* policy;
        const char* routeTraffic;
    } cases[] = {
        {1, 1, "&policy=0&", "&route_traffic=0&"},   {2, 1, "&policy=0&", "&route_traffic=0&"},
        {4, 2, "&policy=1&", "&route_traffic=2&"},   {8, 3, "&policy=2&", "&route_traffic=1&"},
        {16, 3, "&policy=-1&", "&route_traffic=1&"}, {32, 1, "&policy=3&", "&route_traffic=0&"},
    };
    for (const Case& c : cases) {
        RoutePtr r = Prepared(c.bit, OnlinePosNode(116.3, 39.9), {OnlinePosNode(116.31, 39.91)});
        std::string q = Query(*r, 0, NoVehicle(), k0830, c.traffic);
        EXPECT_NE(q.find(c.policy), std::string::npos) << c.bit << " " << q;
        EXPECT_NE(q.find(c.routeTraffic), std::string::npos) << c.traffic << " " << q;
    }
}

TEST(RoutePlanRequest, ViaPointsNamedPlacesBoundsAndAreaIds) {
    // Start by name with an area, a via point by position, a via point by
    // name with an area, and a destination by name whose rectangle gives the
    // bounds (the last named node wins).
    RoutePtr r = Prepared(4, NamedNode("天安门", 131, {1, 2, 3, 4}),
                          {OnlinePosNode(116.32, 39.92), NamedNode("a b", 289, {5, 6, 7, 8}),
                           NamedNode("西站", 0, {116.1, 39.8, 116.2, 39.85})});
    // The last destination is the trip's destination and those before it become waypoints, joined
    // with "|". The bounds take the rectangle's fields in the order first, fourth, third, second,
    // so {116.1, 39.8, 116.2, 39.85} is written 116.1, 39.85, 116.2, 39.8. The area list keeps an
    // empty place for the via point that has no area, hence the comma before 289. Names are
    // percent-encoded byte by byte, with a space as %20.
    EXPECT_EQ(Query(*r, 0, NoVehicle(), k0830, 3),
              "/direction?version=6&output=json&origin=%E5%A4%A9%E5%AE%89%E9%97%A8"
              "&destination=%E8%A5%BF%E7%AB%99&mode=driving&policy=1"
              "&waypoints=39.920000,116.320000|a%20b"
              "&bounds=116.100000,39.850000,116.200000,39.800000"
              "&origin_area_id=131&destination_area_id=,289"
              "&route_traffic=1&day=3&time_index=102");
}

TEST(RoutePlanRequest, NameTooLongForTheQueryIsSentEmpty) {
    // 43 characters of three UTF-8 bytes each: 129 bytes once encoded... and
    // each byte takes three characters in the query.
    std::string longName;
    // 43 characters fit the node's name field, so the loss happens while the query is built and
    // not in NamedNode. Encoded, the name needs 43 * 3 * 3 = 387 characters.
    for (int i = 0; i < 43; ++i) longName += "路";
    RoutePtr r = Prepared(1, NamedNode(longName.c_str(), 0), {OnlinePosNode(116.31, 39.91)});
    std::string q = Query(*r, 0, NoVehicle(), k0830, 1);
    // The parameter itself stays, with nothing after "=". A name cut in the middle could end
    // inside a percent sequence or name another place.
    EXPECT_NE(q.find("&origin=&destination="), std::string::npos) << q;
}

// With kind 1 the origin is the vehicle's position, 39.905,116.305, although the route's start
// node is at 39.9,116.3. The vehicle's data goes between the bounds and the traffic parameter.
TEST(RoutePlanRequest, RerouteStartsAtTheVehicle) {
    _RP_VehicleInfo_t v = NoVehicle();
    v.kind = 1;
    v.online.pos = _NE_Pos_t{116.305, 39.905};
    v.online.speed = 42;
    v.online.heading = 270;
    v.online.yawPos1 = _NE_Pos_t{116.301, 39.901};
    v.online.yawPos2 = _NE_Pos_t{116.302, 39.902};
    v.online.yawDist = 35.5;
    // what | edit | tail
    struct Case {
        // Each case edits a copy of the complete vehicle. The yaw positions are sent as a pair or
        // not at all: a negative yaw distance drops them, and so does a single position that does
        // not count as set. Speed, direction and the yaw distance itself are sent in all three
        // cases.
        const char* what;
        std::function<void(_RP_VehicleInfo_t&)> edit;
        const char* tail;
    } cases[] = {
        {"both yaw positions", [](_RP_VehicleInfo_t&) {},
         "&yawpos=39.901000,116.301000;39.902000,116.302000&speed=42&direction=270&yawdist=35.500000"},
        {"no yaw distance", [](_RP_VehicleInfo_t& w) { w.online.yawDist = -2.0; },
         "&speed=42&direction=270&yawdist=-2.000000"},
        {"a yaw position missing",
         [](_RP_VehicleInfo_t& w) {
             // An x of 0.5 is enough to make the position count as missing; it need not be exactly
             // zero.
             w.online.yawPos2 = _NE_Pos_t{0.5, 39.9};
         },
         "&speed=42&direction=270&yawdist=35.500000"},
    };
    for (const Case& c : cases) {
        _RP_VehicleInfo_t w = v;
        c.edit(w);
        RoutePtr r = Prepared(1, OnlinePosNode(116.3, 39.9), {OnlinePosNode(116.31, 39.91)});
        std::string q = Query(*r, 1, w, k0830, 1);
        EXPECT_EQ(q, std::string("/direction?version=6&output=json&origin=39.905000,116.305000"
                                 "&destination=39.910000,116.310000&mode=driving&policy=0"
                                 "&bounds=0.000000,0.000000,0.000000,0.000000") +
                         c.tail + "&route_traffic=0&day=3&time_index=102")
            << c.what;
    }
}

// The index is hour * 12 + minute / 5 with the division rounded down. 23:59 gives 276 + 11 = 287,
// the last slot of a day, and 12:04 gives 144 + 0 = 144.
TEST(RoutePlanRequest, DayAndTimeIndex) {
    // 3 March 2024 was a Sunday, 4 March a Monday.
    struct Case {
        _tamor_vi::tagVTime day;
        _NE_CalcRouteTime_t time;
        const char* expect;  // null: no day and time
    } cases[] = {
        {Day(2024, 3, 4), {1, 0, 0}, "&day=1&time_index=0"},
        {Day(2024, 3, 4), {1, 23, 59}, "&day=1&time_index=287"},
        {Day(2024, 3, 3), {1, 12, 4}, "&day=0&time_index=144"},
        // Minutes past the day are left out only on a Sunday.
        {Day(2024, 3, 3), {0, 24, 0}, nullptr},
        {Day(2024, 3, 4), {0, 24, 0}, "&day=1&time_index=288"},
    };
    for (const Case& c : cases) {
        RoutePtr r = Prepared(1, OnlinePosNode(116.3, 39.9), {OnlinePosNode(116.31, 39.91)});
        std::string q = Query(*r, 0, NoVehicle(), c.time, 1, c.day);
        const std::size_t at = q.find("&day=");
        if (!c.expect) {
            EXPECT_EQ(at, std::string::npos) << q;
        } else {
            // ASSERT rather than EXPECT, because substr with npos would throw. The text from
            // "&day=" to the end is compared, which also shows that nothing follows the time
            // index.
            ASSERT_NE(at, std::string::npos) << q;
            EXPECT_EQ(q.substr(at), c.expect);
        }
    }
}

// ---------------------------------------------------------------------------
// Replies

std::string Print(cJSON* root) {
    // cJSON allocates the printed text and the caller must release it with cJSON_free, so it is
    // copied first. Null means printing failed and gives an empty string.
    char* t = cJSON_PrintUnformatted(root);
    std::string s = t ? t : "";
    cJSON_free(t);
    return s;
}

// json with edit applied to its parsed form.
std::string Edited(const std::string& json, const std::function<void(cJSON*)>& edit) {
    // The edit works on the live tree and may replace or delete items in it. Items it adds belong
    // to the tree from then on and go with cJSON_Delete, so an edit must not free them itself.
    cJSON* root = cJSON_Parse(json.c_str());
    edit(root);
    std::string s = Print(root);
    cJSON_Delete(root);
    return s;
}

// These lookups can be chained without checks because cJSON returns null when asked for an item of
// null. A wrong path therefore ends in a null object and not in a crash here.
cJSON* RouteObj(cJSON* root) { return cJSON_GetArrayItem(cJSON_GetObjectItem(root, "routes"), 0); }
cJSON* LegObj(cJSON* root, int l) { return cJSON_GetArrayItem(cJSON_GetObjectItem(RouteObj(root), "legs"), l); }
cJSON* StepObj(cJSON* root, int l, int s) {
    return cJSON_GetArrayItem(cJSON_GetObjectItem(LegObj(root, l), "steps"), s);
}

// Takes ownership of value. The branch is needed because replacing does nothing for a missing key,
// while adding does not look for an existing one and would leave two entries with the same name,
// of which lookups find the first.
void Set(cJSON* obj, const char* key, cJSON* value) {
    if (cJSON_GetObjectItem(obj, key)) {
        cJSON_ReplaceItemInObject(obj, key, value);
    } else {
        cJSON_AddItemToObject(obj, key, value);
    }
}

// Appends to the guides the step already has. The text need not be an object: "3" is valid JSON
// too and is used to test a guide of the wrong kind.
void AddGuide(cJSON* step, const std::string& guideJson) {
    cJSON_AddItemToArray(cJSON_GetObjectItem(step, "guides"), cJSON_Parse(guideJson.c_str()));
}

// rc tells whether the reply was understood and status what it said. Both are needed: a candidate
// reply and a broken candidate reply share the status 0x20000000 and differ in rc alone.
struct Parsed {
    int rc;
    int status;
};

Parsed Parse(const std::string& json, CRoute& route, const CRouteNodeArray* dests = nullptr) {
    CRoutePlan plan(dests);
    // Neither 0 nor 12345 is a value the parser is expected to give, so a status it forgot to set
    // shows up instead of passing for success.
    Parsed p{0, 12345};
    p.rc = plan.ParserRoute(json.c_str(), p.status, &route);
    return p;
}

// Two legs: a straight road with a right turn, then on to a via point; a
// second leg to the destination.
RoutePtr TwoLegRoute() {
    // Small but covers the joints that matter: a step with two links, a link with an inner shape
    // point, two steps in one leg and a leg boundary. The road name changes at both inner joints,
    // which the manoeuvre flags depend on.
    return RouteBuilder(116.30, 39.90)
        .Step("Road A")
        .Link({{100, 0}})
        .Link({{50, 0}, {50, 0}})
        .Maneuver(3)
        .Step("Road B")
        .Link({{0, 200}})
        .Out(2)
        .Maneuver(1, kManeuverViaLeg0)
        .Leg()
        .Step("Road C")
        .Link({{-80, 0}})
        .Maneuver(1, kManeuverDest)
        .Build();
}

// Errors 3 and 6 are answers of the service and pass through as the status with rc 1. An unknown
// error number, an error sent as text and a missing "result" are no answer, so rc is 2 and the
// status -1. Text that is not JSON, or a success without a usable type, gives 0x10000000. The type
// must be a number as well: "110" in quotes is refused.
TEST(RoutePlanReply, TopLevelStatus) {
    // json | rc | status
    struct Case {
        const char* json;
        int rc;
        int status;
    } cases[] = {
        {"{not json", 2, 0x10000000},
        {"", 2, 0x10000000},
        {"{\"result\":{\"error\":3}}", 1, 3},
        {"{\"result\":{\"error\":6}}", 1, 6},
        {"{\"result\":{\"error\":7}}", 2, -1},
        {"{\"result\":{\"error\":\"0\"}}", 2, -1},
        {"{\"status\":0}", 2, -1},
        // No error but neither a route nor candidates: a malformed reply,
        // not a planned route of 0 m.
        {"{\"result\":{\"error\":0,\"type\":111}}", 2, 0x10000000},
        {"{\"result\":{\"error\":0}}", 2, 0x10000000},
        {"{\"result\":{\"error\":0,\"type\":\"110\"}}", 2, 0x10000000},
        // A route reply needs "wps" and a route.
        {"{\"result\":{\"error\":0,\"type\":110},\"routes\":[{}]}", 2, -1},
        {"{\"result\":{\"error\":0,\"type\":110,\"wps\":\"*?;\"},\"routes\":[]}", 2, -1},
    };
    // A fresh route for each case, so that nothing a failed parse leaves behind can affect the
    // next.
    for (const Case& c : cases) {
        RoutePtr r = Prepared(1, OnlinePosNode(116.3, 39.9), {OnlinePosNode(116.31, 39.91)});
        Parsed p = Parse(c.json, *r);
        EXPECT_EQ(p.rc, c.rc) << c.json;
        EXPECT_EQ(p.status, c.status) << c.json;
    }
}

// The extreme values matter because -2147483648 - 1 does not fit in 32 bits. It has to end at -1
// like type 0, and 2147483647 has to end at 15 and not wrap.
TEST(RoutePlanReply, WildStepTypesGiveBoundedRoadClasses) {
    // The road class is the step's type - 1, kept to the 4 bits a class has.
    struct Case {
        const char* type;
        int roadClass;
    } cases[] = {{"-2147483648", -1}, {"0", -1}, {"3", 2}, {"2147483647", 15}};
    for (const Case& c : cases) {
        RoutePtr sent = TwoLegRoute();
        std::string json = tamor_devkit::RouteReplyJson(*sent);
        // The number is replaced in the text itself, so the parser gets exactly these digits. The
        // key begins with the closing quote of the member before it, and the search starts at the
        // first "mbr", which leaves any type earlier in the text alone. This depends on the order
        // in which RouteReplyJson writes the members: a text value before "type" and another
        // member after it.
        const std::string key = "\",\"type\":";
        const std::size_t at = json.find(key, json.find("\"mbr\""));
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = json.find(',', at + key.size());
        json.replace(at + key.size(), end - at - key.size(), c.type);
        RoutePtr got = PreparedLike(*sent);
        Parsed p = Parse(json, *got);
        ASSERT_EQ(p.rc, 1) << c.type;
        // The step's type is given to its links. Just the first step was changed, so its first
        // link is the one to look at.
        EXPECT_EQ(got->GetLeg(0)->GetStep(0)->GetLink(0)->roadClass, c.roadClass) << c.type;
    }
}

// Sends a route through the JSON form and back and compares the two level by level. Coordinates
// may differ by 0.6e-5 degrees, about 0.7 m of latitude, since the reply carries them rounded.
TEST(RoutePlanReply, ARouteComesBackAsItWasSent) {
    RoutePtr sent = TwoLegRoute();
    RoutePtr got = PreparedLike(*sent);
    Parsed p = Parse(tamor_devkit::RouteReplyJson(*sent), *got);
    ASSERT_EQ(p.rc, 1);
    ASSERT_EQ(p.status, 0);

    ASSERT_EQ(got->GetLegCount(), 2);
    EXPECT_NEAR(got->GetLength(), sent->GetLength(), 1e-6);
    for (int l = 0; l < 2; ++l) {
        const CRouteLeg* a = sent->GetLeg(l);
        const CRouteLeg* b = got->GetLeg(l);
        EXPECT_EQ(b->legNo, l);
        EXPECT_EQ(b->isLast, l == 1);
        ASSERT_EQ(b->GetStepCount(), a->GetStepCount());
        for (int s = 0; s < a->GetStepCount(); ++s) {
            const CRouteStep* sa = a->GetStep(s);
            const CRouteStep* sb = b->GetStep(s);
            EXPECT_EQ(sb->isLast, sa->isLast);
            // The tolerance grows with the step number, 1 m for the first and 2 m for the second,
            // because rounding adds up along the steps.
            EXPECT_NEAR(sb->GetAddDist(), sa->GetAddDist(), 1.0 * (s + 1));
            ASSERT_EQ(sb->GetLinkCount(), sa->GetLinkCount());
            for (int q = 0; q < sa->GetLinkCount(); ++q) {
                const CRPLink* la = sa->GetLink(q);
                const CRPLink* lb = sb->GetLink(q);
                EXPECT_EQ(Text(lb->name), Text(la->name));
                // Of these two bits, 0x1 is set on every link here and 0x4 on the first link of a
                // step alone.
                EXPECT_EQ(lb->flags & 0x5, q == 0 ? 0x5u : 0x1u);
                EXPECT_EQ(lb->outLinkNum, la->outLinkNum);
                EXPECT_EQ(lb->linkIdx.isLast, la->linkIdx.isLast);
                ASSERT_EQ(lb->GetShapePointCount(), la->GetShapePointCount());
                for (int i = 0; i < la->GetShapePointCount(); ++i) {
                    EXPECT_NEAR(lb->shapes[i].x, la->shapes[i].x, 0.6e-5);
                    EXPECT_NEAR(lb->shapes[i].y, la->shapes[i].y, 0.6e-5);
                }
            }
            // A road-name guide first, the manoeuvre last.
            ASSERT_GE(sb->GetGuideInfoCount(), 2);
            EXPECT_EQ(sb->GetGuideInfo(0)->kind(), kGuideRoadName);
            EXPECT_EQ(Text(sb->GetGuideInfo(0)->data.roadName.name, 32), Text(sa->GetLink(0)->name));
            const CGuideInfo* m = sb->GetGuideInfo(sb->GetGuideInfoCount() - 1);
            EXPECT_EQ(m->kind(), kGuideManeuver);
            EXPECT_EQ(m->data.maneuver.linkNo, sa->GetLinkCount() - 1);
        }
    }

    // Destination flags: the end of leg 0 is a via point, the end of leg 1
    // the destination; a turn onto another road is a name change.
    auto maneuver = [&](int l, int s) -> const _RP_GuideManeuver_t& {
        const CRouteStep* st = got->GetLeg(l)->GetStep(s);
        return st->GetGuideInfo(st->GetGuideInfoCount() - 1)->data.maneuver;
    };
    // The name comparison reaches across the leg boundary: Road B at the end of leg 0 is followed
    // by Road C in leg 1 and still counts as a name change. The last step has no road after it, so
    // it gets no such flag.
    EXPECT_EQ(maneuver(0, 0).flags, kManeuverTurn | kManeuverNameChange);
    EXPECT_EQ(maneuver(0, 0).turnCode, 3);
    EXPECT_EQ(maneuver(0, 1).flags, kManeuverViaLeg0 | kManeuverTurn | kManeuverNameChange);
    EXPECT_EQ(maneuver(1, 0).flags, kManeuverDest | kManeuverTurn);

    // The same turn list, item by item.
    uint32_t na = 0, nb = 0;
    sent->GetRouteInfoCount(na);
    got->GetRouteInfoCount(nb);
    // The loop reads both lists with one index, so it may start only when the counts agree.
    ASSERT_EQ(nb, na);
    for (uint32_t i = 0; i < na; ++i) {
        _RP_RouteInfoItem_t a, b;
        sent->GetRouteInfoItem(static_cast<int>(i), a);
        got->GetRouteInfoItem(static_cast<int>(i), b);
        EXPECT_EQ(b.turnCode, a.turnCode) << i;
        EXPECT_EQ(Text(b.roadName, 32), Text(a.roadName, 32)) << i;
        EXPECT_EQ(b.absShapeIdx, a.absShapeIdx) << i;
        EXPECT_NEAR(b.pos.x, a.pos.x, 0.6e-5) << i;
        EXPECT_NEAR(b.addDist, a.addDist, 2) << i;
    }
}

// A node of type 2 has no position until the reply supplies one. The via point at (1, 1) is
// deliberately far from the route, so taking the service's position for it by mistake would be
// noticed.
TEST(RoutePlanReply, NamedNodesTakeThePositionsTheServiceFound) {
    RoutePtr sent = TwoLegRoute();
    RoutePtr got = Prepared(1, NamedNode("start", 0), {OnlinePosNode(1, 1), NamedNode("end", 0)});
    ASSERT_EQ(Parse(tamor_devkit::RouteReplyJson(*sent), *got).status, 0);
    EXPECT_NEAR(got->GetStartNode()->wayPos.pos.x, 116.30, 1e-9);
    // A node given by position keeps it.
    EXPECT_EQ(got->GetLeg(0)->GetDestNode()->wayPos.pos.x, 1);
    EXPECT_NEAR(got->GetLeg(1)->GetDestNode()->wayPos.pos.x, sent->GetLeg(1)->GetDestNode()->wayPos.pos.x, 0.6e-5);
}

// Without a shape in the reply the parser leaves legs and steps alone, updates the traffic state
// and reports 0x40000000. The same route is both the source of the reply and the target, as when a
// planned route is refreshed.
TEST(RoutePlanReply, TrafficOnlyReplyUpdatesTrafficAndKeepsTheRoute) {
    RoutePtr route = TwoLegRoute();
    const int steps = route->GetLeg(0)->GetStepCount();
    tamor_devkit::ReplyOptions o;
    o.withShape = false;
    o.withTraffic = true;
    o.traffic = {"abc123", {3, 2}, {1, 3}};
    Parsed p = Parse(tamor_devkit::RouteReplyJson(*route, o), *route);
    EXPECT_EQ(p.rc, 1);
    EXPECT_EQ(p.status, 0x40000000);
    EXPECT_EQ(route->GetLeg(0)->GetStepCount(), steps);
    EXPECT_STREQ(route->digest.GetBuffer(), "abc123");
    ASSERT_EQ(route->roadConditions.GetSize(), 2);
    EXPECT_EQ(route->roadConditions[0].status, 1);
    EXPECT_EQ(route->roadConditions[1].status, 3);

    // Without a digest the traffic part is ignored.
    o.traffic = {"", {1}, {2}};
    // The second reply carries one condition with other values. Digest and conditions must both
    // stay as the first reply left them, since new conditions under the old digest would not
    // belong together.
    std::string noDigest = Edited(tamor_devkit::RouteReplyJson(*route, o), [](cJSON* root) {
        cJSON_DeleteItemFromObject(cJSON_GetObjectItem(RouteObj(root), "traffic"), "digest");
    });
    EXPECT_EQ(Parse(noDigest, *route).status, 0x40000000);
    EXPECT_STREQ(route->digest.GetBuffer(), "abc123");
    EXPECT_EQ(route->roadConditions.GetSize(), 2);
}

// The reply gives the length of each stretch in shape points, and the parser adds them up: 10, 15,
// 22. Neighbouring links both hold their common point, so the stored index counts it twice. Route
// index 15 lies 3 past the second link's start at 12, and the first link holds 13 points, so it
// becomes 13 + 3 = 16.
TEST(RoutePlanReply, BoundariesBecomeRunningShapeIndexes) {
    // First link: route-shape indexes 0 to 12 (13 points); second link 12 to 20.
    RoutePtr sent = RouteBuilder(116.30, 39.90)
                        .Step("A")
                        .Link({{10, 0},
                               {10, 0},
                               {10, 0},
                               {10, 0},
                               {10, 0},
                               {10, 0},
                               {10, 0},
                               {10, 0},
                               {10, 0},
                               {10, 0},
                               {10, 0},
                               {10, 0}})
                        .Link({{0, 10}, {0, 10}, {0, 10}, {0, 10}, {0, 10}, {0, 10}, {0, 10}, {0, 10}})
                        .Maneuver(1, kManeuverDest)
                        .Build();
    RoutePtr got = PreparedLike(*sent);
    tamor_devkit::ReplyOptions o;
    o.withTraffic = true;
    o.traffic = {"d", {10, 5, 7}, {2, 3}};
    ASSERT_EQ(Parse(tamor_devkit::RouteReplyJson(*sent, o), *got).status, 0);
    const CRPLink* second = got->GetLeg(0)->GetStep(0)->GetLink(1);
    // Guards the numbers below: they hold only while the second link ends at route index 20, which
    // is what makes the sum 22 lie past the shape.
    ASSERT_EQ(second->endShapeIdx, 20);
    ASSERT_EQ(got->roadConditions.GetSize(), 3);
    EXPECT_EQ(got->roadConditions[0].endPos, 10);
    EXPECT_EQ(got->roadConditions[1].endPos, 16);  // 13 points of the first link plus 3
    EXPECT_EQ(got->roadConditions[2].endPos, 22);  // past the shape: the sum itself
    EXPECT_EQ(got->roadConditions[0].status, 2);
    EXPECT_EQ(got->roadConditions[1].status, 3);
    EXPECT_EQ(got->roadConditions[2].status, 0);  // no status sent
}

// One leg in the reply and two prepared legs. Accepting it would leave the second destination with
// an empty leg, so the whole reply is refused.
TEST(RoutePlanReply, LegCountMustMatchTheDestinations) {
    RoutePtr sent = RouteBuilder().Step("A").Link({{100, 0}}).Maneuver(1, kManeuverDest).Build();
    RoutePtr got = Prepared(1, OnlinePosNode(116.3, 39.9), {OnlinePosNode(116.31, 39.9), OnlinePosNode(116.32, 39.9)});
    Parsed p = Parse(tamor_devkit::RouteReplyJson(*sent), *got);
    EXPECT_EQ(p.rc, 2);
    EXPECT_EQ(p.status, 0x10000000);
}

// The virtual links are the last ones of the step, and the manoeuvre point is the end of the link
// before them. With links of 100, 20 and 15 m, two virtual links put it at the end of link 0 with
// 20 + 15 = 35 m behind it. At least one link stays in front: 5 virtual links of 3 are treated
// like 2, and 1 of 1 like none.
TEST(RoutePlanReply, VirtualLinksFollowTheManeuverPoint) {
    // vlink | links | link no | vlen
    struct Case {
        int vlink;
        int links;
        int linkNo;
        double vlen;
    } cases[] = {
        {2, 3, 0, 35}, {5, 3, 0, 35}, {0, 3, 2, 0}, {1, 3, 1, 15}, {1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        RouteBuilder b;
        b.Step("A").Link({{100, 0}}).Length(100);
        if (c.links > 1) b.Link({{20, 0}}).Length(20);
        if (c.links > 2) b.Link({{15, 0}}).Length(15);
        b.Maneuver(2, kManeuverDest);
        RoutePtr sent = b.Build();
        RoutePtr got = PreparedLike(*sent);
        std::string json = Edited(tamor_devkit::RouteReplyJson(*sent), [&](cJSON* root) {
            Set(StepObj(root, 0, 0), "vlink_num", cJSON_CreateNumber(c.vlink));
        });
        ASSERT_EQ(Parse(json, *got).status, 0) << c.vlink;
        const CRouteStep* step = got->GetLeg(0)->GetStep(0);
        const CGuideInfo* m = step->GetGuideInfo(step->GetGuideInfoCount() - 1);
        EXPECT_EQ(m->data.maneuver.linkNo, c.linkNo) << c.vlink << "/" << c.links;
        EXPECT_EQ(m->data.maneuver.virtualLinkLen, c.vlen) << c.vlink << "/" << c.links;
        // The count is kept as sent, even when it is larger than the step allows. Code that walks
        // the virtual links has to use linkNo and not this number.
        EXPECT_EQ(m->data.maneuver.virtualLinkCount, c.vlink);
        EXPECT_EQ(m->data.maneuver.shapeIdx, step->GetLink(c.linkNo)->GetShapePointCount() - 1);
    }
}

// Turn code 0 sets no turn flag, 15 and 16 each have their own, and 7 stands for the ordinary
// codes. With a single step there is no following road, so no name change flag mixes in.
TEST(RoutePlanReply, ManeuverFlagsForTurnCodes) {
    struct Case {
        int turn;
        int32_t flags;
    } cases[] = {{0, kManeuverDest},
                 {15, kManeuverDest | kManeuverTurn15},
                 {16, kManeuverDest | kManeuverTurn16},
                 {7, kManeuverDest | kManeuverTurn}};
    for (const Case& c : cases) {
        RoutePtr sent = RouteBuilder().Step("A").Link({{100, 0}}).Maneuver(c.turn, kManeuverDest).Build();
        RoutePtr got = PreparedLike(*sent);
        ASSERT_EQ(Parse(tamor_devkit::RouteReplyJson(*sent), *got).status, 0);
        const CRouteStep* step = got->GetLeg(0)->GetStep(0);
        EXPECT_EQ(step->GetGuideInfo(step->GetGuideInfoCount() - 1)->data.maneuver.flags, c.flags) << c.turn;
    }
}

// Eight links, numbered 0 to 7. The step already has the road-name guide first and the manoeuvre
// last, so an added guide is found at index 1 and a dropped one leaves the count at 2.
TEST(RoutePlanReply, ServiceGuides) {
    RoutePtr sent = RouteBuilder()
                        .Step("A")
                        .Link({{100, 0}})
                        .Link({{100, 0}})
                        .Link({{100, 0}})
                        .Link({{100, 0}})
                        .Link({{100, 0}})
                        .Link({{100, 0}})
                        .Link({{100, 0}})
                        .Link({{100, 0}})
                        .Maneuver(1, kManeuverDest)
                        .Build();
    const std::string base = tamor_devkit::RouteReplyJson(*sent);
    const std::string point = tamor_devkit::EncodePoints({{116.301, 39.9}});
    // what | guide | status | check
    struct Case {
        const char* what;
        std::string guide;
        int status;
        std::function<void(const CRouteStep&)> check;
    } cases[] = {
        {"speed limit over links 3 to 7", R"({"type":9,"link_idx":"3,7","speed":80})", 0,
         [](const CRouteStep& s) {
             const CGuideInfo* g = s.GetGuideInfo(1);
             ASSERT_EQ(g->kind(), kGuideSpeedLimit);
             EXPECT_EQ(g->data.speedLimit.linkNo, 3);
             EXPECT_EQ(g->data.speedLimit.linkCount, 5);
             EXPECT_EQ(s.GetLink(7)->limitSpeed, 80);
             EXPECT_EQ(s.GetLink(2)->limitSpeed, 0);
         }},
        {"special attribute ORed into links 1 and 2", R"({"type":6,"link_idx":"1,2","special_attr":64})", 0,
         [](const CRouteStep& s) {
             EXPECT_EQ(s.GetLink(0)->attr, 0u);
             EXPECT_EQ(s.GetLink(1)->attr, 64u);
             EXPECT_EQ(s.GetLink(2)->attr, 64u);
             EXPECT_EQ(s.GetLink(3)->attr, 0u);
         }},
        {"road name from link 5 on", R"({"type":11,"link_idx":"5","name":"S203辅道"})", 0,
         [](const CRouteStep& s) {
             EXPECT_EQ(Text(s.GetLink(4)->name), u"A");
             EXPECT_EQ(Text(s.GetLink(5)->name), u"省道203辅路");
             EXPECT_EQ(Text(s.GetLink(7)->name), u"省道203辅路");
         }},
        {"lanes",
         R"({"type":2,"link_idx":"6","lane_num":3,"laneo_high":1,"laneo_low":2,"lanea":5,"lane_turn":4,"lane_numL":1,"lane_numR":0})",
         0,
         [](const CRouteStep& s) {
             const CGuideInfo* g = s.GetGuideInfo(1);
             ASSERT_EQ(g->kind(), kGuideLane);
             EXPECT_EQ(g->data.lane.linkNo, 6);
             EXPECT_EQ(g->data.lane.laneCount, 3);
             EXPECT_EQ(g->data.lane.laneTurn, 5);
             EXPECT_EQ(g->data.lane.laneAttr, 5);
         }},
        {"point with speed",
         R"({"type":1,"subtype":2,"link_idx":"1","geo_idx":0,"speed":1.5,"point":")" + point + "\"}", 0,
         [](const CRouteStep& s) {
             // The speed is stored as a whole number of thousandths: 1.5 becomes 1500.
             const CGuideInfo* g = s.GetGuideInfo(1);
             ASSERT_EQ(g->kind(), kGuidePointSpeed);
             EXPECT_EQ(g->data.pointSpeed.speed, 1500);
             EXPECT_EQ(g->data.pointSpeed.offset, -1);
             _NE_Pos_t p = g->data.pointSpeed.pos;
             EXPECT_NEAR(p.x, 116.301, 1e-9);
         }},
        {"assisting turn with subtype 0", R"({"type":12,"subtype":0,"link_idx":"2","asst_turn":9})", 0,
         [](const CRouteStep& s) {
             const CGuideInfo* g = s.GetGuideInfo(1);
             ASSERT_EQ(g->kind(), kGuideAssistTurn);
             EXPECT_EQ(g->data.assistTurn.flag, 1);
             EXPECT_EQ(g->data.assistTurn.turn, 9);
         }},
        {"types 0 and 5 are dropped", R"({"type":0})", 0,
         [](const CRouteStep& s) { EXPECT_EQ(s.GetGuideInfoCount(), 2); }},
        {"type 5", R"({"type":5,"link_idx":"1"})", 0, [](const CRouteStep& s) { EXPECT_EQ(s.GetGuideInfoCount(), 2); }},
        {"an unknown type is kept without kind", R"({"type":77})", 0,
         [](const CRouteStep& s) {
             ASSERT_EQ(s.GetGuideInfoCount(), 3);
             EXPECT_EQ(s.GetGuideInfo(1)->kind(), 0u);
         }},
        {"missing key", R"({"type":9,"link_idx":"3,7"})", 0x10000000, nullptr},
        {"link_idx that is no number", R"({"type":4,"link_idx":"x","side":1})", 0x10000000, nullptr},
        {"two numbers where one is asked", R"({"type":4,"link_idx":"1,2","side":1})", 0x10000000, nullptr},
        {"a guide that is no object", "3", 0x10000000, nullptr},
    };
    for (const Case& c : cases) {
        std::string json = Edited(base, [&](cJSON* root) { AddGuide(StepObj(root, 0, 0), c.guide); });
        RoutePtr got = PreparedLike(*sent);
        Parsed p = Parse(json, *got);
        EXPECT_EQ(p.status, c.status) << c.what;
        // A refused reply gives no guarantee about the steps, so the check runs only after
        // success. The failing cases have no check to call.
        if (c.check && p.status == 0) c.check(*got->GetLeg(0)->GetStep(0));
    }
}

// Every text here is longer than its field or otherwise at an edge. Most are cut to fit with a
// terminator; a pattern that is too long is dropped instead, as the 40 characters sent for the
// second board show.
TEST(RoutePlanReply, TextsAndBoardsKeepToTheirFields) {
    RoutePtr sent = RouteBuilder().Step("A").Link({{100, 0}}).Class(2).Maneuver(1, kManeuverDest).Build();
    std::string longName(80, 'n');
    std::string json = Edited(tamor_devkit::RouteReplyJson(*sent), [&](cJSON* root) {
        cJSON* s = StepObj(root, 0, 0);
        Set(s, "road_name", cJSON_CreateString(("G4" + longName).c_str()));
        Set(s, "ic", cJSON_CreateString("G4出口"));
        Set(s, "dw", cJSON_CreateString("京港澳高速/北五环方向"));
        cJSON* graphs = cJSON_CreateArray();
        const std::string admins[] = {"Beijing", "Atlantis", "", "Hebei"};
        for (int i = 0; i < 4; ++i) {
            cJSON* g = cJSON_CreateObject();
            cJSON_AddNumberToObject(g, "type", i + 1);
            // The temporary string lives until the call returns, and cJSON makes its own copy of
            // the text.
            cJSON_AddStringToObject(g, "patten", i == 1 ? std::string(40, 'p').c_str() : "pat");
            cJSON_AddStringToObject(g, "arrow", std::string(40, 'a').c_str());
            cJSON_AddStringToObject(g, "admin", admins[i].c_str());
            cJSON_AddItemToArray(graphs, g);
        }
        Set(s, "graphs", graphs);
        AddGuide(s, R"({"type":7,"link_idx":"0","name":")" + longName + "\"}");
    });
    RoutePtr got = PreparedLike(*sent);
    CRouteNodeArray dests;
    _NE_RouteNode_t dest = OnlinePosNode(1, 1);
    std::u16string desc(200, u'd');
    // Fills all 128 units so that no zero ends the text. The parser must stop by the size of the
    // field and keep the last unit for its own terminator, which leaves 127.
    for (int i = 0; i < 128; ++i) dest.description[i] = desc[static_cast<std::size_t>(i)];  // no terminator
    dests.Add(dest);
    ASSERT_EQ(Parse(json, *got, &dests).status, 0);

    const CRouteStep* step = got->GetLeg(0)->GetStep(0);
    // 63 characters of the name, then the spelling of national roads.
    EXPECT_EQ(Text(step->GetLink(0)->name), u"国道4" + std::u16string(61, u'n'));
    const CGuideInfo* named = step->GetGuideInfo(1);
    ASSERT_EQ(named->kind(), kGuideNamedLink);
    EXPECT_EQ(Text(named->data.namedLink.name, 32), std::u16string(31, u'n'));

    const _RP_GuideManeuver_t& m = step->GetGuideInfo(step->GetGuideInfoCount() - 1)->data.maneuver;
    EXPECT_EQ(Text(m.junctionName, 32), u"国道4出口");
    EXPECT_EQ(Text(m.directionName, 32), u"京港澳高速,北五环方向");
    // Four boards are sent and the fourth is dropped. A known district name becomes its number as
    // text, an unknown one stays as it is and an empty one stays empty.
    ASSERT_EQ(m.graphCount, 3);
    EXPECT_STREQ(m.graphs[0].district, "1");
    EXPECT_STREQ(m.graphs[1].district, "Atlantis");
    EXPECT_STREQ(m.graphs[2].district, "");
    EXPECT_STREQ(m.graphs[0].pattern, "pat");
    EXPECT_STREQ(m.graphs[1].pattern, "");  // too long for the field
    EXPECT_EQ(std::string(m.graphs[0].arrow), std::string(35, 'a'));
    EXPECT_EQ(m.graphs[2].type, 3);
    EXPECT_EQ(Text(m.destText, 128), std::u16string(127, u'd'));
}

// A step's links form a chain: the first starts at start_location and each later one where the
// previous ended. An end must not lie before its start or past the last point, and the per-link
// arrays must agree in length. One bad step refuses the whole route.
TEST(RoutePlanReply, LinksMustLieInsideTheShape) {
    RoutePtr sent = RouteBuilder().Step("A").Link({{100, 0}}).Link({{50, 0}}).Maneuver(1, kManeuverDest).Build();
    // The shape has 3 points: indexes 0 to 2.
    // what | edit
    struct Case {
        const char* what;
        std::function<void(cJSON*)> edit;
    } cases[] = {
        {"end past the shape", [](cJSON* s) { Set(s, "link_shape_idx", cJSON_Parse("[1,3]")); }},
        {"end before the start", [](cJSON* s) { Set(s, "link_shape_idx", cJSON_Parse("[1,0]")); }},
        {"negative start", [](cJSON* s) { Set(s, "start_location", cJSON_CreateNumber(-1)); }},
        {"start past the shape", [](cJSON* s) { Set(s, "start_location", cJSON_CreateNumber(7)); }},
        {"fewer ends than links", [](cJSON* s) { Set(s, "link_shape_idx", cJSON_Parse("[1]")); }},
        {"more out counts than links", [](cJSON* s) { Set(s, "link_out", cJSON_Parse("[0,0,0]")); }},
        {"no links",
         [](cJSON* s) {
             // All four arrays are emptied together, so their lengths agree and the refusal can
             // come only from the step having no links.
             for (const char* k : {"link_length", "link_out", "link_bias", "link_shape_idx"})
                 Set(s, k, cJSON_Parse("[]"));
         }},
        {"a length that is no number", [](cJSON* s) { Set(s, "link_length", cJSON_Parse("[1,\"2\"]")); }},
        {"missing turn", [](cJSON* s) { cJSON_DeleteItemFromObject(s, "turn"); }},
        {"missing graphs", [](cJSON* s) { cJSON_DeleteItemFromObject(s, "graphs"); }},
    };
    for (const Case& c : cases) {
        std::string json =
            Edited(tamor_devkit::RouteReplyJson(*sent), [&](cJSON* root) { c.edit(StepObj(root, 0, 0)); });
        RoutePtr got = PreparedLike(*sent);
        Parsed p = Parse(json, *got);
        EXPECT_EQ(p.rc, 2) << c.what;
        EXPECT_EQ(p.status, 0x10000000) << c.what;
    }
    // A broken shape text fails the route as well.
    std::string json = Edited(tamor_devkit::RouteReplyJson(*sent),
                              [](cJSON* root) { Set(RouteObj(root), "shape", cJSON_CreateString("*ab!;")); });
    RoutePtr got = PreparedLike(*sent);
    EXPECT_EQ(Parse(json, *got).status, 0x10000000);
}

// Parsing the same reply twice shows that the second run clears the old steps first. If it
// appended, leg 0 would hold four steps instead of two and the length would double.
TEST(RoutePlanReply, AFullReplyReplacesTheStepsOfAPlannedRoute) {
    RoutePtr sent = TwoLegRoute();
    RoutePtr got = PreparedLike(*sent);
    const std::string json = tamor_devkit::RouteReplyJson(*sent);
    ASSERT_EQ(Parse(json, *got).status, 0);
    ASSERT_EQ(Parse(json, *got).status, 0);
    EXPECT_EQ(got->GetLeg(0)->GetStepCount(), sent->GetLeg(0)->GetStepCount());
    EXPECT_NEAR(got->GetLength(), sent->GetLength(), 1e-6);
}

// A missing or empty "start" gives status 3 and the same for "end" gives 4, both with rc 1. A
// candidate without its required members counts like none at all. Structural errors, such as a
// number in place of a candidate or five waypoint lists, give rc 2 but keep the status 0x20000000,
// so a caller must look at rc before it trusts that status.
TEST(RoutePlanReply, CandidateReplies) {
    const std::string place =
        R"({"uid":"u","name":"n","address":"a","location":{"lat":39.9,"lon":116.3},"telephone":"","flag":0,"types":"","area_id":131})";
    const std::string area = R"({"area_id":131,"area_name":"x","poi_num":12})";
    auto reply = [](const std::string& content) {
        return R"({"result":{"error":0,"type":105},"content":)" + content + "}";
    };
    // content | rc | status
    struct Case {
        std::string content;
        int rc;
        int status;
    } cases[] = {
        {"{\"start\":[" + place + "],\"end\":[" + place + "]}", 1, 0x20000000},
        {"{\"start\":[" + area + "],\"end\":[" + place + "],\"waypoints\":[[" + place + "]]}", 1, 0x20000000},
        {"{\"end\":[" + place + "]}", 1, 3},
        {"{\"start\":[],\"end\":[" + place + "]}", 1, 3},
        {"{\"start\":[" + place + "],\"end\":[]}", 1, 4},
        {"{\"start\":[" + place + "]}", 1, 4},
        {"{\"start\":[{\"uid\":\"u\",\"name\":\"n\"}],\"end\":[" + place + "]}", 1, 3},
        {"{\"start\":[" + place + "],\"end\":[" + place + "],\"waypoints\":[[],[],[],[],[]]}", 2, 0x20000000},
        {"{\"start\":[" + place + "],\"end\":[" + place + "],\"waypoints\":{}}", 2, 0x20000000},
        {"{\"start\":[3],\"end\":[" + place + "]}", 2, 0x20000000},
        {"[]", 2, 0x20000000},
    };
    for (const Case& c : cases) {
        RoutePtr r = Prepared(1, OnlinePosNode(116.3, 39.9), {OnlinePosNode(116.31, 39.91)});
        Parsed p = Parse(reply(c.content), *r);
        EXPECT_EQ(p.rc, c.rc) << c.content;
        EXPECT_EQ(p.status, c.status) << c.content;
    }
}

// A name is rewritten in pieces split at "/", and the pieces together may have 8 characters
// without the ending. 5 + 3 fits, so both stay, joined by a comma; with 5 + 4 the second piece
// goes. G and S numbers are spelled out by road class, so "G4" stays as it is for class 0. An
// empty result means there is nothing worth showing.
TEST(RoutePlanNames, JunctionNames) {
    // in | road class | out
    struct Case {
        const char* in;
        int roadClass;
        const char16_t* out;
    } cases[] = {
        {"京港澳高速/北五环方向", 0, u"京港澳高速,北五环方向"},
        {"G4出口", 2, u"国道4出口"},
        {"G4出口", 0, u"G4出口"},
        {"S32入口", 5, u"省道32入口"},
        {"", 0, u""},
        {"出口", 0, u""},
        {"方向", 0, u""},
        {"东出/入口", 0, u""},
        {"北五环", 0, u""},                                 // no "," after the rewriting: nothing stays
        {"一二三四五/六七八九方向", 0, u"一二三四五方向"},  // 5 + 4 > 8
        {"一二三四五六七八九方向", 0, u""},                 // the first piece alone is too long
        {"X12/Y方向", 0, u"县道12,Y方向"},
    };
    for (const Case& c : cases) {
        _tamor_vi::CVString s(reinterpret_cast<const unsigned short*>(Utf16(c.in).c_str()));
        CRoutePlan::NormalizeJunctionName(s, c.roadClass);
        EXPECT_EQ(Text(s), c.out) << c.in;
    }
}

// The text has to be the beginning of a table name, not the other way round: "Shan" matches, while
// "Taiwan_navi_x" is longer than the name and gives 0. The first match wins, so the order of the
// table decides what a short text finds.
TEST(RoutePlanNames, DistrictNumbers) {
    EXPECT_EQ(CRoutePlan::GetDistrictNo("Beijing"), 1);
    EXPECT_EQ(CRoutePlan::GetDistrictNo("Shan"), 4);  // the first name it begins
    EXPECT_EQ(CRoutePlan::GetDistrictNo("Shan3xi_navi"), 27);
    EXPECT_EQ(CRoutePlan::GetDistrictNo("Taiwan_navi"), 34);
    EXPECT_EQ(CRoutePlan::GetDistrictNo("Taiwan_navi_x"), 0);
    EXPECT_EQ(CRoutePlan::GetDistrictNo("Mars"), 0);
    EXPECT_EQ(CRoutePlan::GetDistrictNo(""), 0);
    EXPECT_EQ(CRoutePlan::GetDistrictNo(nullptr), 0);
}

}  // namespace
}  // namespace navi
