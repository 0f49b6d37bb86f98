/*
 * Turns one engine message into text for the commands, either a line of words or a JSON object.
 * Both public functions switch on the record's type, and that value alone decides which member of
 * content is read, so a new case must pair its type with the member that belongs to it. Points,
 * items and spoken text are taken from the LogicMessage around the record, not from content. The
 * JSON side builds a cJSON tree that the small helpers append to, then prints and frees it;
 * nothing is kept between calls.
 */
#include "cli/OutboundText.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <vector>

#include "cli/Text.h"
#include "engine/guidance/navi_control/src/NaviEngineMessage.h"
#include "engine/guidance/util/NaviText.h"

namespace tamor_cli {

namespace {

using navi::_NE_OutMessage_t;

// Writes x before y with six decimals, so x 116.5 and y 39.25 become "116.500000,39.250000".
// snprintf cuts the text at the buffer's end instead of overrunning it.
std::string Pos(const navi::_NE_Pos_t& p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f,%.6f", p.x, p.y);
    return buf;
}

// Every number passes through double, which holds any 32-bit integer exactly; a 64-bit value above
// 2^53 could lose digits here. cJSON appends members, so the order of the calls is the order of
// the keys in the output.
void Num(cJSON* o, const char* name, double v) { cJSON_AddNumberToObject(o, name, v); }
// cJSON copies the string, which lets callers pass a temporary such as the result of Utf8Units.
// The copy ends at the first NUL byte.
void Str(cJSON* o, const char* name, const std::string& v) { cJSON_AddStringToObject(o, name, v.c_str()); }

// The car's line on the map: its points and where the car is on the route.
void AddMapRefresh(cJSON* o, const tamor_devkit::LogicMessage& m) {
    const navi::_NE_VehicleLine_MessageContent_t& v = m.record.content.refresh;
    Num(o, "kind", v.kind);
    // The array belongs to o from here on, so deleting o frees it and the pairs added below. With
    // no points the key is still present, as an empty array.
    cJSON* points = cJSON_AddArrayToObject(o, "points");
    for (const navi::_NE_Pos_t& p : m.points) {
        cJSON* pair = cJSON_CreateArray();
        cJSON_AddItemToArray(pair, cJSON_CreateNumber(p.x));
        cJSON_AddItemToArray(pair, cJSON_CreateNumber(p.y));
        cJSON_AddItemToArray(points, pair);
    }
    Num(o, "routeDist", v.routeDist);
    Num(o, "absShapeIdx", v.absShapeIdx);
    Num(o, "jumpCount", v.jumpCount);
    Num(o, "angle", v.angle);
    Num(o, "route", v.route);
    Num(o, "speed", v.speed);
    // The items themselves are not printed, just how many there are.
    Num(o, "itemCount", static_cast<double>(m.items.size()));
}

void AddSimpleMap(cJSON* o, const navi::_NE_SimpleMap_MessageContent_t& s) {
    Num(o, "action", s.action);
    Num(o, "remainingDist", s.remainingDist);
    Num(o, "refValue", s.refValue);
    Num(o, "extraValue", s.extraValue);
    Str(o, "picture", Utf8Units(s.picture, 32));
    Str(o, "text", Utf8Units(s.text, 32));
}

// Serves both message types that carry the rasterMap content, so a key added here appears in both.
void AddRasterMap(cJSON* o, const navi::_NE_RasterExpandMap_MessageContent_t& s) {
    Num(o, "action", s.action);
    cJSON* names = cJSON_AddArrayToObject(o, "names");
    // Each slot gets an entry, with no test for an empty name, so a name's index in the JSON array
    // equals its index in the record.
    for (const auto& n : s.names) cJSON_AddItemToArray(names, cJSON_CreateString(Utf8Units(n, 32).c_str()));
    Str(o, "text", Utf8Units(s.text, 32));
    Num(o, "remainingDist", s.remainingDist);
    Num(o, "refValue", s.refValue);
    Num(o, "extraValue", s.extraValue);
}

void AddAssistantMap(cJSON* o, const navi::_NE_AssistantMap_MessageContent_t& s) {
    Num(o, "action", s.action);
    Num(o, "signKind", s.signKind);
    Str(o, "icon", Utf8Units(s.icon, 32));
    Num(o, "signValue", s.signValue);
    Num(o, "subKind", s.subKind);
    Num(o, "variant", s.variant);
    Num(o, "remainingDist", s.remainingDist);
    Num(o, "refValue", s.refValue);
}

}  // namespace

// The id and type go in before the switch, so they lead the object whatever the content is. The
// tree is owned here: the cases only add to it and break, and a return from inside the switch
// would leak it.
std::string OutboundJson(const tamor_devkit::LogicMessage& m) {
    const _NE_OutMessage_t& r = m.record;
    cJSON* o = cJSON_CreateObject();
    Num(o, "id", r.id);
    Num(o, "type", r.type);
    switch (r.type) {
        case navi::kOutEvent:
            Num(o, "event", r.content.event.event);
            break;
        case navi::kOutVoice:
            Num(o, "voiceType", r.content.voice.voiceType);
            Str(o, "text", m.text);
            break;
        case navi::kOutNaviStatus:
            Num(o, "browseStatus", r.content.status.browseStatus);
            Num(o, "paused", r.content.status.paused);
            Num(o, "guideState", r.content.status.guideState);
            Num(o, "guideSubState", r.content.status.guideSubState);
            break;
        case navi::kOutMapRefresh:
            AddMapRefresh(o, m);
            break;
        case navi::kOutGPSState:
            // Comparing with 0 makes these JSON true or false, while hasResult stays a number.
            cJSON_AddBoolToObject(o, "fixed", r.content.gps.fixed != 0);
            cJSON_AddBoolToObject(o, "lost", r.content.gps.lost != 0);
            Num(o, "hasResult", r.content.gps.hasResult);
            break;
        case navi::kOutRouteResult: {
            const navi::_RP_RouteResult_t& res = r.content.result;
            Num(o, "calcMode", res.calcMode);
            Num(o, "status", res.status);
            Num(o, "async", res.async);
            Num(o, "trafficRefresh", res.trafficRefresh);
            Num(o, "yawJudgeTime", res.yawJudgeTime);
            Num(o, "distFromLastBranch", res.distFromLastBranch);
            Num(o, "elapsedMs", res.elapsedMs);
            break;
        }
        case navi::kOutRoadName:
            Str(o, "roadName", Utf8Units(r.content.roadName, 32));
            break;
        case navi::kOutSimpleMap:
            AddSimpleMap(o, r.content.simpleMap);
            break;
        case navi::kOutRasterExpandMap:
        case navi::kOutDirectBoard:
            AddRasterMap(o, r.content.rasterMap);
            break;
        case navi::kOutGuideBlock:
            Num(o, "action", r.content.guideBlock.action);
            break;
        case navi::kOutAssistantMap:
            AddAssistantMap(o, r.content.assistant);
            break;
        case navi::kOutRemainInfo:
            Num(o, "action", r.content.remain.action);
            Num(o, "refValue", r.content.remain.refValue);
            Num(o, "extraValue", r.content.remain.extraValue);
            break;
        // A type without a case is not an error: the object then holds just id and type.
        default:
            break;
    }
    // The unformatted print puts the whole object on one line, with line breaks inside strings
    // escaped. It returns null when memory runs out, and the result is then "{}".
    char* text = cJSON_PrintUnformatted(o);
    std::string line = text ? text : "{}";
    // The buffer was allocated by cJSON, so it goes back through cJSON_free, after line has taken
    // its copy.
    cJSON_free(text);
    cJSON_Delete(o);
    return line;
}

// Starts with a prefix common to all types and appends what the case adds: id 3, type 1 and event
// 5 give "out id 3  type 1  event 5". A type without a case ends after the prefix.
std::string OutboundLine(const tamor_devkit::LogicMessage& m) {
    const _NE_OutMessage_t& r = m.record;
    std::string line = "out id " + std::to_string(r.id) + "  type " + std::to_string(r.type);
    // Scratch space for whichever case runs. Quoted message texts are appended to line outside it,
    // so its size does not cut them.
    char buf[200];
    switch (r.type) {
        case navi::kOutEvent:
            line += "  event " + std::to_string(r.content.event.event);
            break;
        case navi::kOutVoice:
            line += "  voice type " + std::to_string(r.content.voice.voiceType) + "  " + JsonQuoted(m.text);
            break;
        case navi::kOutNaviStatus:
            std::snprintf(buf, sizeof buf, "  browse %d  paused %d  guide state %d, sub-state %d",
                          r.content.status.browseStatus, r.content.status.paused, r.content.status.guideState,
                          r.content.status.guideSubState);
            line += buf;
            break;
        case navi::kOutMapRefresh: {
            const navi::_NE_VehicleLine_MessageContent_t& v = r.content.refresh;
            line += "  kind " + std::to_string(v.kind);
            // A route line or road condition is summed up by a count; other kinds show their first
            // point, and the test for empty guards the access to points[0].
            if (v.kind == navi::kRefreshRouteLine) {
                line += "  route " + std::to_string(v.route) + "  " + std::to_string(m.points.size()) + " points";
            } else if (v.kind == navi::kRefreshRoadCondition) {
                line += "  route " + std::to_string(v.route) + "  " + std::to_string(m.items.size()) + " items";
            } else if (!m.points.empty()) {
                line += "  " + Pos(m.points[0]);
            }
            // Separate from the chain above, so a vehicle refresh shows its position first and
            // then these details.
            if (v.kind == navi::kRefreshVehicle) {
                std::snprintf(buf, sizeof buf, "  angle %.1f  routeDist %d  absShapeIdx %d  jumpCount %d  speed %d",
                              v.angle, v.routeDist, v.absShapeIdx, v.jumpCount, v.speed);
                line += buf;
            }
            break;
        }
        case navi::kOutGPSState:
            // The word follows the fixed flag alone; the JSON form prints fixed and lost
            // separately.
            line += std::string("  GPS ") + (r.content.gps.fixed ? "fixed" : "lost");
            break;
        case navi::kOutRouteResult: {
            const navi::_RP_RouteResult_t& res = r.content.result;
            // The status is in hexadecimal here but decimal in the JSON form: 16 shows as 0x10.
            // Its wording is always requested for the Offline planner. The temporary string behind
            // c_str() lives until the snprintf call is complete.
            std::snprintf(buf, sizeof buf, "  route %u  status 0x%x (%s)  async %d  elapsed %u ms", res.calcMode,
                          res.status, navi::RouteStatusText(res.status, navi::RPPlanner::Offline).c_str(), res.async,
                          res.elapsedMs);
            line += buf;
            break;
        }
        case navi::kOutRoadName:
            line += "  road " + JsonQuoted(Utf8Units(r.content.roadName, 32));
            break;
        case navi::kOutSimpleMap: {
            const navi::_NE_SimpleMap_MessageContent_t& s = r.content.simpleMap;
            std::snprintf(buf, sizeof buf, "  simple map action %d  remaining %d  ", s.action, s.remainingDist);
            line += buf + JsonQuoted(Utf8Units(s.text, 32));
            break;
        }
        case navi::kOutRasterExpandMap:
        case navi::kOutDirectBoard: {
            const navi::_NE_RasterExpandMap_MessageContent_t& s = r.content.rasterMap;
            // Both types share one content layout, so the type picks the label.
            std::snprintf(buf, sizeof buf, "  %s action %d  remaining %d  ",
                          r.type == navi::kOutDirectBoard ? "direction board" : "junction view", s.action,
                          s.remainingDist);
            // Only the first name is shown, to keep the line short; the JSON form lists them all.
            line += buf + JsonQuoted(Utf8Units(s.names[0], 32));
            break;
        }
        case navi::kOutGuideBlock:
            line += "  guidance block action " + std::to_string(r.content.guideBlock.action);
            break;
        case navi::kOutAssistantMap: {
            const navi::_NE_AssistantMap_MessageContent_t& s = r.content.assistant;
            std::snprintf(buf, sizeof buf, "  sign action %d  kind %d  value %d  remaining %d  ", s.action, s.signKind,
                          s.signValue, s.remainingDist);
            line += buf + JsonQuoted(Utf8Units(s.icon, 32));
            break;
        }
        case navi::kOutRemainInfo:
            // refValue is printed as metres and extraValue as seconds: action 1 with 1500 and 120
            // gives "remaining route action 1  1500 m  120 s".
            std::snprintf(buf, sizeof buf, "  remaining route action %d  %d m  %d s", r.content.remain.action,
                          r.content.remain.refValue, r.content.remain.extraValue);
            line += buf;
            break;
        default:
            break;
    }
    return line;
}

}  // namespace tamor_cli
