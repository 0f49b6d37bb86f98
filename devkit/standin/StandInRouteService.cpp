/*
 * Answers route queries in three steps: ParseDirectionQuery turns the request target into a
 * DirectionQuery, Plan runs the offline planner on it, and Answer wraps the route or an error code
 * as JSON. Several requests may arrive at once, so Plan holds the mutex from the first planner
 * setting until the route has been copied out. The planner, the request number and the answer
 * count are the state the requests share. A query must pass parsing and have a known policy before
 * it reaches the planner.
 */
#include "devkit/standin/StandInRouteService.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "devkit/standin/FormText.h"
#include "devkit/standin/RouteServiceJson.h"
#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"
#include "engine/guidance/util/NaviMem.h"

namespace tamor_devkit {

namespace {

// Routes made with NNew have to go back through NDelete, which a plain unique_ptr would not call.
struct RouteDeleter {
    void operator()(navi::CRoute* r) const { NDelete(r); }
};
using RoutePtr = std::unique_ptr<navi::CRoute, RouteDeleter>;

bool ParseNumber(const std::string& s, double* v) {
    // Without this check strtod would stop at the terminator of an empty text and it would pass as
    // 0.
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    // The whole text must be used up, so "12x" is refused.
    return end && *end == 0;
}

// "lat,lon" as a position (x longitude, y latitude).
bool ParseLatLon(const std::string& s, navi::_NE_Pos_t* p) {
    // Splits at the first comma: "39.9,116.4" gives x 116.4 and y 39.9. A second comma stays in
    // the longitude text and makes it fail.
    const std::size_t c = s.find(',');
    double lat = 0, lon = 0;
    if (c == std::string::npos || !ParseNumber(s.substr(0, c), &lat) || !ParseNumber(s.substr(c + 1), &lon))
        return false;
    *p = navi::_NE_Pos_t{lon, lat};
    return true;
}

bool ParseInt(const std::string& s, int* v) {
    double d = 0;
    // A whole number in any spelling passes, so "3.0" is 3, while "2.5" is refused and *v keeps
    // its value.
    if (!ParseNumber(s, &d) || d != static_cast<int>(d)) return false;
    *v = static_cast<int>(d);
    return true;
}

navi::_NE_RouteNode_t PosNode(const navi::_NE_Pos_t& p) {
    navi::_NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.type = 1;
    n.wayPos.pos = p;
    return n;
}

}  // namespace

// Each known policy maps to a single bit. Answer relies on 0 to turn an unknown policy into error
// 2 before planning.
uint32_t PolicyCalcMode(int policy) {
    switch (policy) {
        case 0:
            return 1;
        case 1:
            return 4;
        case 2:
            return 8;
        case -1:
            return 16;
        case 3:
            return 32;
        default:
            return 0;
    }
}

// Fills a local query and copies it to *out at the very end, so a refused target leaves *out
// untouched.
bool ParseDirectionQuery(const std::string& target, DirectionQuery* out, std::string* why) {
    auto fail = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    const std::size_t q = target.find('?');
    if (q == std::string::npos || target.substr(0, q) != "/direction") return fail("not a direction query");
    DirectionQuery d;
    std::size_t at = q + 1;
    // The last part takes the end of the text as its separator; at then becomes size + 1 and the
    // loop stops.
    while (at <= target.size()) {
        std::size_t amp = target.find('&', at);
        if (amp == std::string::npos) amp = target.size();
        const std::string part = target.substr(at, amp - at);
        const std::size_t eq = part.find('=');
        // The text is split before it is decoded, so an encoded '&' or '=' stays inside its value.
        // A key without '=' gets an empty value, and a repeated key keeps the last one.
        if (!part.empty())
            d.params[FormDecode(part.substr(0, eq))] = eq == std::string::npos ? "" : FormDecode(part.substr(eq + 1));
        at = amp + 1;
    }
    // A missing key reads as empty text, so it fails the checks below just as a wrong value does.
    auto get = [&d](const char* k) {
        auto it = d.params.find(k);
        return it == d.params.end() ? std::string() : it->second;
    };
    if (get("version") != "6") return fail("version");
    if (get("output") != "json") return fail("output");
    if (get("mode") != "driving") return fail("mode");
    if (!ParseLatLon(get("origin"), &d.origin)) return fail("origin");
    if (!ParseLatLon(get("destination"), &d.destination)) return fail("destination");
    const std::string wps = get("waypoints");
    // An empty list skips the loop. A trailing '|' leaves from equal to the size, and the empty
    // last point is refused.
    for (std::size_t from = 0; !wps.empty() && from <= wps.size();) {
        std::size_t bar = wps.find('|', from);
        if (bar == std::string::npos) bar = wps.size();
        navi::_NE_Pos_t p;
        if (!ParseLatLon(wps.substr(from, bar - from), &p)) return fail("waypoints");
        d.waypoints.push_back(p);
        from = bar + 1;
    }
    if (!ParseInt(get("policy"), &d.policy)) return fail("policy");
    const std::string traffic = get("route_traffic");
    // This one may be absent and then stays 0, whereas policy is required.
    if (!traffic.empty() && !ParseInt(traffic, &d.routeTraffic)) return fail("route_traffic");
    *out = d;
    return true;
}

StandInRouteService::StandInRouteService(const navi::CRPConfig& offlineConfig) : config_(offlineConfig) {
    // Plan takes its results straight from CalcRoute and GetRoute, so the copied configuration
    // drops the caller's callback before Init sees it.
    config_.resultCallback = nullptr;
    config_.resultContext = nullptr;
    planner_ = NNew(navi::CRouteFactoryOffline, 1);
    if (planner_) planner_->Init(&config_);
}

// config_ is destroyed after this body, so it is still alive while the planner goes.
StandInRouteService::~StandInRouteService() { NDelete(planner_); }

void StandInRouteService::Attach(LoopbackHttpServer& server) {
    // The handler holds a bare this pointer: the service must outlive the server's use of it.
    server.setHandler([this](const ReceivedRequest& r) { return Answer(r); });
}

int StandInRouteService::answered() const {
    // The mutex is not recursive, so this must not be called from inside Plan.
    std::lock_guard<std::mutex> lock(mutex_);
    return answered_;
}

int StandInRouteService::Plan(const DirectionQuery& q, navi::CRoute& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!planner_) return 1;
    // Congestion is what the real service knows and this one does not: a
    // route that avoids it is, here, the recommended one (the offline
    // planner plans no such preference of its own).
    const uint32_t bit = PolicyCalcMode(q.policy) == 32 ? 1 : PolicyCalcMode(q.policy);
    planner_->SetCalcMode(bit);
    planner_->SetStartPos(PosNode(q.origin));
    // Waypoints go in travel order with the destination last.
    navi::CRouteNodeArray dests;
    for (const navi::_NE_Pos_t& p : q.waypoints) {
        navi::_NE_RouteNode_t n = PosNode(p);
        dests.Add(n);
    }
    navi::_NE_RouteNode_t dest = PosNode(q.destination);
    dests.Add(dest);
    planner_->SetDests(dests);

    navi::_NE_CalcRouteTime_t time{0, 0, 0};
    int slot = 0;
    auto it = q.params.find("time_index");
    // A slot is five minutes of the day, 0 to 287: slot 100 is minute 500, which gives 8:20.
    // Anything else leaves the time marked not valid.
    if (it != q.params.end() && ParseInt(it->second, &slot) && slot >= 0 && slot < 288) {
        time.valid = 1;
        time.hour = static_cast<uint8_t>(slot * 5 / 60);
        time.minute = static_cast<uint8_t>(slot * 5 % 60);
    }
    navi::_RP_RouteResult_t results[6];
    // Zeroed so that the status read after a failure is defined even if the planner wrote no
    // result.
    std::memset(results, 0, sizeof(results));
    uint32_t count = 6;
    const int r = planner_->CalcRoute(++requestId_, time, results, count, 0);
    // Failed plans count too; a service without a planner returned earlier and does not.
    ++answered_;
    if (r == 1 && count >= 1 && results[0].status == 0) {
        navi::CRoute* route = nullptr;
        // Asks with the same bit that was planned, which for policy 3 is 1 and not 32.
        planner_->GetRoute(bit, &route);
        if (!route) return 1;
        out = *route;
        return 0;
    }
    const uint32_t status = results[0].status;
    if (status == navi::kRouteStatusMissingData) return 3;
    // The range test depends on the order of the status constants between these two.
    if (status >= navi::kRouteStatusNoStartRoad && status <= navi::kRouteStatusSameLink) return 4;
    return 1;
}

// Service errors travel as HTTP 200 with an error body; a failed allocation is what gives a 500.
HttpReply StandInRouteService::Answer(const ReceivedRequest& request) {
    const HeaderList json = {{"Content-Type", "application/json; charset=utf-8"}};
    DirectionQuery q;
    if (!ParseDirectionQuery(request.target, &q, nullptr) || PolicyCalcMode(q.policy) == 0)
        return HttpReply::Ok(ErrorReplyJson(2), json);
    RoutePtr route(NNew(navi::CRoute, 1));
    if (!route) return HttpReply::Status(500);
    const int error = Plan(q, *route);
    if (error) return HttpReply::Ok(ErrorReplyJson(error), json);

    ReplyOptions o;
    if (q.routeTraffic == 1 || q.routeTraffic == 2) {
        o.withTraffic = true;
        o.traffic.digest = "standin-" + std::to_string(answered());
        o.traffic.boundary = EvenBoundaries(*route, 2);
        // One state for each of the two stretches cut above, so the two counts must change
        // together.
        o.traffic.status = {1, 2};
        o.withShape = q.routeTraffic == 1;
    }
    return HttpReply::Ok(RouteReplyJson(*route, o), json);
}

}  // namespace tamor_devkit
