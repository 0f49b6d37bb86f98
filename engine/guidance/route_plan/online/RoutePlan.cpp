/*
 * Turns a planned route's nodes into the query text of a direction request, and the JSON reply
 * into the legs, steps, links and guides of a CRoute. ParserRoute picks the path by the reply's
 * type: a route goes down through ParserRouteReply, ParserRouteObject, ParserLeg, ParserStep and
 * ParserGuide, while a list of places goes to ParserCandidates. The shape points are decoded once
 * per route and handed down, because links are index ranges into them. Traffic is read last, since
 * it is measured against the finished links. The return code says whether the reply could be read,
 * and status says what it held.
 */
#include "engine/guidance/route_plan/online/RoutePlan.h"

#include <cJSON.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/RPConfig.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VTime.h"

using _tamor_vi::CVCMMap;
using _tamor_vi::CVString;

namespace navi {

// The path already opens the query with its first parameter, so whatever BuildRequestParams adds
// must start with "&".
const char CRoutePlan::kRequestPath[] = "/direction?version=6";

namespace {

using ShapeArray = _tamor_vi::CVArray<_VDPoint>;

// Both types are 16-bit units, so u"" literals can be passed to the string class, which takes
// unsigned short.
const unsigned short* PlanU16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// printf into a std::string of whatever length the result needs. The
// formats are this file's constants.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The measuring pass uses up the argument list it is given, so it works on a copy and leaves
    // ap for the pass that writes.
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // vsnprintf also writes a terminator, so the buffer is one byte longer while it is filled
        // and is cut back afterwards: "policy=1" needs 9 bytes and ends as a string of 8.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), format, ap);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(ap);
    return out;
}

// Latitude first.
std::string PosText(const _NE_Pos_t& p) { return Fmt("%f,%f", p.y, p.x); }

// The name of a place given by name as it goes into the query: its first 64
// characters, URL-encoded as UTF-8; empty when that takes more than 127 bytes.
std::string NameText(const _NE_RouteNode_t& node) {
    // The 65th unit is never written and stays zero, so a name of 64 or more characters is still
    // terminated.
    unsigned short name[65] = {0};
    for (int i = 0; i < 64 && i < 128 && node.name[i]; ++i) name[i] = node.name[i];
    CVString encoded;
    if (!CVCMMap::UrlEncode(encoded, CVString(name))) return std::string();
    unsigned char bytes[128] = {0};
    if (encoded.IsEmpty()) return std::string();
    // The limit applies to the encoded bytes, not to characters: one character of three UTF-8
    // bytes takes nine once percent-encoded, so 14 of them (126 bytes) fit.
    int n = CVCMMap::StringToUtf8(encoded, bytes, 127);
    if (n <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

// Type 1 is a node given by position and type 2 a node given by name. Other types give an empty
// text, so the parameter is sent without a value.
std::string NodeText(const _NE_RouteNode_t& node) {
    if (node.type == 1) return PosText(node.wayPos.pos);
    if (node.type == 2) return NameText(node);
    return std::string();
}

// Numbers of a reply are doubles; fields are int32 words.
int32_t ToI32(double v) {
    // NaN is the one value unequal to itself. It has to be caught here because it passes both
    // range tests below, and converting it to an integer is undefined.
    if (v != v) return 0;
    // Values outside the range are clamped, because the cast would be undefined for them: 3e9
    // becomes INT32_MAX. Inside the range the fraction is cut, so 12.9 gives 12.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t ToU32(double v) {
    // Written as a negated comparison so that NaN gives 0 along with zero and the negative values.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// Fails for a missing key as well as for a value of another type, and leaves out untouched in both
// cases, so a caller's default survives.
bool GetNum(cJSON* obj, const char* key, double& out) {
    cJSON* item = cJSON_GetObjectItem(obj, key);
    if (!cJSON_IsNumber(item)) return false;
    out = item->valuedouble;
    return true;
}

bool GetI32(cJSON* obj, const char* key, int32_t& out) {
    double v = 0;
    if (!GetNum(obj, key, v)) return false;
    out = ToI32(v);
    return true;
}

// Optional numbers keep 0 when absent.
int32_t OptI32(cJSON* obj, const char* key) {
    int32_t v = 0;
    return GetI32(obj, key, v) ? v : 0;
}

// The pointer belongs to the JSON tree and is valid only until ParserRoute deletes it; texts that
// are kept have to be copied. Null means missing or not a string, while an empty string is
// returned as such.
const char* GetStr(cJSON* obj, const char* key) {
    cJSON* item = cJSON_GetObjectItem(obj, key);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : nullptr;
}

// At most maxUnits UTF-16 units of a UTF-8 text.
CVString Utf8Text(const char* s, int maxUnits) {
    // One unit more than the limit, all zero, so a null or empty text gives an empty string.
    std::vector<unsigned short> buf(static_cast<std::size_t>(maxUnits) + 1, 0);
    if (s && *s) CVCMMap::Utf8ToUnicode(reinterpret_cast<const unsigned char*>(s), -1, buf.data(), maxUnits + 1);
    return CVString(buf.data());
}

// Copies a text into a zero-filled field of cap units, keeping room for the
// terminator.
void CopyUnits(unsigned short* field, int cap, const CVString& text) {
    std::memset(field, 0, static_cast<std::size_t>(cap) * sizeof(unsigned short));
    int n = text.GetLength();
    // A text that is too long is cut, not refused: with a cap of 32, a text of 40 units keeps its
    // first 31.
    if (n > cap - 1) n = cap - 1;
    const unsigned short* src = text.GetBuffer();
    for (int i = 0; i < n; ++i) field[i] = src[i];
}

// For a source that is a plain array. textCap bounds the reading when the source fills its array
// and has no terminator.
void CopyUnits(unsigned short* field, int cap, const unsigned short* text, int textCap) {
    std::memset(field, 0, static_cast<std::size_t>(cap) * sizeof(unsigned short));
    for (int i = 0; i < cap - 1 && i < textCap && text[i]; ++i) field[i] = text[i];
}

// Copies at most cap - 1 bytes into a zero-filled field of cap bytes.
void CopyBytes(char* field, int cap, const char* text) {
    std::memset(field, 0, static_cast<std::size_t>(cap));
    // strncpy adds no terminator when the text fills its limit; the zeroed last byte, which it is
    // not allowed to reach, serves as one.
    if (text) std::strncpy(field, text, static_cast<std::size_t>(cap) - 1);
}

// A string of at least one encoded point: its first point.
bool GetPoint(cJSON* obj, const char* key, _NE_Pos_t& out) {
    const char* s = GetStr(obj, key);
    if (!s) return false;
    ShapeArray pts;
    if (CNaviUtility::ParserShapePoints(s, &pts) != 1 || pts.GetSize() < 1) return false;
    out = _NE_Pos_t{pts[0].x, pts[0].y};
    return true;
}

// "mbr": two encoded points p0;p1 give (p0.x, p1.y, p1.x, p0.y). Absent or
// unreadable leaves the rectangle as it is.
void GetMbr(cJSON* obj, _NE_Rect_t& rect) {
    const char* s = GetStr(obj, "mbr");
    if (!s) return;
    ShapeArray pts;
    if (CNaviUtility::ParserShapePoints(s, &pts) != 1 || pts.GetSize() < 2) return;
    rect = _NE_Rect_t{pts[0].x, pts[1].y, pts[1].x, pts[0].y};
}

// The road-name spellings of the service in the engine's.
void ReplaceRoadNameWords(CVString& name, int roadClass) {
    if (roadClass == 2) name.Replace(PlanU16(u"G"), PlanU16(u"国道"));
    name.Replace(PlanU16(u"S"), PlanU16(u"省道"));
    name.Replace(PlanU16(u"X"), PlanU16(u"县道"));
    name.Replace(PlanU16(u"辅道"), PlanU16(u"辅路"));
    name.Replace(PlanU16(u"主道"), PlanU16(u"主路"));
}

// "link_idx": a decimal number, or two separated by ",".
bool ParseLinkIdx(cJSON* obj, int32_t& a, int32_t& b, bool& two) {
    const char* s = GetStr(obj, "link_idx");
    if (!s) return false;
    auto number = [](const char*& p, int32_t& out) {
        if (*p < '0' || *p > '9') return false;
        long long v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + (*p - '0');
            // Tested after each digit, so v is at most INT32_MAX before the next multiplication
            // and cannot overflow however long the number is.
            if (v > INT32_MAX) return false;
        }
        out = static_cast<int32_t>(v);
        return true;
    };
    const char* p = s;
    if (!number(p, a)) return false;
    two = false;
    // A single index is stored as a range of one link, so callers can compute b + 1 - a for both
    // forms.
    b = a;
    if (*p == ',') {
        ++p;
        if (!number(p, b)) return false;
        two = true;
    }
    return *p == 0;
}

// For guides that belong to one link: a pair such as "3,7" is refused even though it is well
// formed.
bool IsSingleLinkIdx(cJSON* obj, int32_t& a) {
    int32_t b = 0;
    bool two = false;
    return ParseLinkIdx(obj, a, b, two) && !two;
}

// The order is part of the meaning: GetDistrictNo returns the position plus one, and ParserStep
// stores that number as text. A name put in the middle would renumber those after it, and the 34
// here is repeated in the search loop.
const char* const kDistrictNames[34] = {
    "Beijing_navi",   "Tianjin_navi",   "Hebei_navi",    "Shanxi_navi",    "Neimenggu_navi", "Liaoning_navi",
    "Jilin_navi",     "Heilongjiang_navi", "Shanghai_navi", "Jiangsu_navi", "Zhejiang_navi",  "Anhui_navi",
    "Fujian_navi",    "Jiangxi_navi",   "Shandong_navi", "Henan_navi",     "Hubei_navi",     "Hunan_navi",
    "Guangdong_navi", "Guangxi_navi",   "Hainan_navi",   "Chongqing_navi", "Sichuan_navi",   "Guizhou_navi",
    "Yunnan_navi",    "Xizang_navi",    "Shan3xi_navi",  "Gansu_navi",     "Qinghai_navi",   "Ningxia_navi",
    "Xinjiang_navi",  "Xianggang_navi", "Aomen_navi",    "Taiwan_navi"};

// A leg's destination flags for its last step's manoeuvre.
int32_t DestFlags(int legNo, int legCount) {
    // The last leg is tested first, so it gets the destination flag even when its number is below
    // 4. With three legs, leg 0 gets kManeuverViaLeg0, leg 1 the next bit and leg 2 kManeuverDest.
    // A leg from number 4 on that is not the last gets 0, and with 0 ParserStep fills in no
    // destination text.
    if (legNo == legCount - 1) return kManeuverDest;
    return legNo < 4 ? (kManeuverViaLeg0 << legNo) : 0;
}

}  // namespace

// Appends to out without clearing it. The start node and the end node of each leg must exist, as
// they are used without a test. A null now means that today's date is taken from the local clock.
int CRoutePlan::BuildRequestParams(const CRoute& route, CNaviAString& out, int async, const _RP_VehicleInfo_t& vehicle,
                                   const _NE_CalcRouteTime_t& time, int trafficMode, const _tamor_vi::tagVTime* now) {
    const _NE_RouteNode_t& start = *route.GetStartNode();
    const int legCount = route.GetLegCount();

    // Bounds and area ids come from nodes given by name; the last such node
    // (start, via points, destination) gives the bounds.
    _NE_Rect_t bounds{0, 0, 0, 0};
    auto noteNamed = [&bounds](const _NE_RouteNode_t& n) {
        if (n.type == 2) bounds = n.rect;
    };
    noteNamed(start);

    int policy = 0;
    // The mode is compared as a whole value, so a combination such as 12 (4 and 8 together) gets
    // the default policy 0, like an unknown mode.
    switch (route.GetCalcMode()) {
        case 4: policy = 1; break;
        case 8: policy = 2; break;
        case 16: policy = -1; break;
        case 32: policy = 3; break;
        default: policy = 0; break;
    }

    std::string origin;
    // An async request starts from where the vehicle is now, whatever the start node holds.
    if (async) {
        origin = "origin=" + PosText(vehicle.online.pos);
    } else if (start.type == 1) {
        origin = "origin=" + PosText(start.wayPos.pos);
    } else {
        origin = "origin=" + NodeText(start);
    }
    std::string originArea;
    if (start.type == 2 && start.areaId != 0) originArea = Fmt("origin_area_id=%d", start.areaId);

    std::string waypoints;
    std::string viaAreas;
    // Each leg ends at a node, and the end of every leg but the last is a via point: three legs
    // give two via points, joined as "first|second".
    for (int k = 0; k + 1 < legCount; ++k) {
        const _NE_RouteNode_t& via = *route.GetLeg(k)->GetDestNode();
        noteNamed(via);
        if (k > 0) {
            waypoints += "|";
            // The comma is added even when a via point has no area id, so each id keeps the
            // position of its via point: with an id of 131 for the second only, the list is
            // ",131".
            viaAreas += ",";
        }
        waypoints += NodeText(via);
        if (via.type == 2 && via.areaId != 0) viaAreas += Fmt("%d", via.areaId);
    }

    std::string destination = "destination=";
    std::string destArea;
    if (legCount > 0) {
        const _NE_RouteNode_t& dest = *route.GetLeg(legCount - 1)->GetDestNode();
        noteNamed(dest);
        destination += NodeText(dest);
        if (dest.type == 2 && dest.areaId != 0) destArea = Fmt("destination_area_id=%d", dest.areaId);
    }

    std::string q = kRequestPath;
    q += "&output=json&" + origin + "&" + destination + "&mode=driving&" + Fmt("policy=%d", policy);
    if (!waypoints.empty()) q += "&waypoints=" + waypoints;
    // Sent in every request; with no node given by name it is four zeros.
    q += "&" + Fmt("bounds=%f,%f,%f,%f", bounds.left, bounds.bottom, bounds.right, bounds.top);
    if (!originArea.empty()) q += "&" + originArea;
    if (!destArea.empty()) q += "&" + destArea;
    if (!viaAreas.empty()) q += "&destination_area_id=" + viaAreas;

    if (async) {
        const auto& v = vehicle.online;
        // The two positions are sent only when yawDist is not exactly -2.0 and all four
        // coordinates are at least 1. Otherwise just they are left out; speed, direction and
        // yawdist are sent either way.
        if (v.yawDist != -2.0 && v.yawPos1.x >= 1.0 && v.yawPos1.y >= 1.0 && v.yawPos2.x >= 1.0 && v.yawPos2.y >= 1.0) {
            q += Fmt("&yawpos=%f,%f;%f,%f&speed=%d&direction=%d&yawdist=%f", v.yawPos1.y, v.yawPos1.x, v.yawPos2.y,
                     v.yawPos2.x, v.speed, v.heading, v.yawDist);
        } else {
            q += Fmt("&speed=%d&direction=%d&yawdist=%f", v.speed, v.heading, v.yawDist);
        }
    }

    // The numbers are not passed through unchanged: mode 2 stays 2, but 1 becomes 0 and 3 becomes
    // 1. Any other mode leaves the parameter out.
    switch (trafficMode) {
        case 1: q += "&route_traffic=0"; break;
        case 2: q += "&route_traffic=2"; break;
        case 3: q += "&route_traffic=1"; break;
        default: break;
    }

    _tamor_vi::tagVTime today;
    if (now) {
        today = *now;
    } else {
        _tamor_vi::VGetLocalTime(&today);
    }
    // The weekday comes from today's date, while the time of day comes from the time argument and
    // not from the clock.
    const uint32_t weekday = CNaviUtility::GetWeekday(today.year, today.month, today.day);
    const int minute = time.hour * 60 + time.minute;
    if (!((weekday == 0 || weekday > 7) && minute >= 1440)) {
        // The index counts steps of five minutes from midnight: 8:32 is minute 512 and gives 102,
        // and the last step of a day is 287.
        q += Fmt("&day=%u&time_index=%d", weekday, minute / 5);
    }

    out += q.c_str();
    return 1;
}

int CRoutePlan::GetDistrictNo(const char* text) {
    // An empty text is the prefix of every name and names no district.
    if (!text || !*text) return 0;
    // Only as many characters as the text has are compared, so a shortened name matches and the
    // first hit in table order wins: "Beijing" gives 1, "Shan" gives 4 through "Shanxi_navi", and
    // "Shan3xi" gives 27. A text longer than a name does not match it. The comparison is
    // case-sensitive.
    const std::size_t n = std::strlen(text);
    for (int i = 0; i < 34; ++i)
        if (std::strncmp(text, kDistrictNames[i], n) == 0) return i + 1;
    return 0;
}

// Turns a sign text into a short list of names followed by one common ending. "天安门/王府井出口" first
// becomes "天安门/王府井,", then "天安门,王府井,", and ends as "天安门,王府井出口". A text with neither an ending word
// nor a "/" or "," has no closed piece and comes out empty.
void CRoutePlan::NormalizeJunctionName(CVString& name, int roadClass) {
    std::u16string s;
    for (int i = 0; i < name.GetLength(); ++i) s += static_cast<char16_t>(name.GetAt(i));
    auto replaceAll = [&s](const std::u16string& from, const std::u16string& to) {
        // The search goes on behind the inserted text, so a replacement is not searched again and
        // the loop ends even if it contained the word it replaces.
        for (std::size_t at = s.find(from); at != std::u16string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    };

    // Names that say nothing but "exit" or "direction" are dropped.
    if (s.empty() || s.find(u"出/入口") != std::u16string::npos || s == u"出口" || s == u"入口" || s == u"方向") {
        name.Empty();
        return;
    }
    std::u16string suffix;
    // The order of this list decides, not the order in the name: when several words occur, the
    // first one listed becomes the ending and the others stay in the text as they are.
    for (const char16_t* w : {u"入口", u"出口", u"方向"}) {
        if (s.find(w) != std::u16string::npos) {
            suffix = w;
            break;
        }
    }
    // Turning the ending into "," is what closes the last piece; without it the loop below would
    // drop the text in front of the ending. The word is put back once at the very end.
    if (!suffix.empty()) replaceAll(suffix, u",");
    if (roadClass == 2) replaceAll(u"G", u"国道");
    replaceAll(u"S", u"省道");
    replaceAll(u"X", u"县道");
    replaceAll(u"/", u",");

    // Pieces closed by a "," are kept from the first on while their lengths
    // add up to at most 8 characters; what follows the last "," is dropped.
    std::u16string result;
    std::size_t total = 0;
    std::size_t from = 0;
    for (std::size_t comma = s.find(u','); comma != std::u16string::npos; comma = s.find(u',', from)) {
        std::u16string piece = s.substr(from, comma - from);
        // Lengths are taken after the road letters have been written out, so "S2" counts as 3, and
        // the commas themselves are not counted. A first piece of more than 8 characters leaves
        // the result empty.
        if (total + piece.size() > 8) break;
        if (!result.empty()) result += u",";
        result += piece;
        total += piece.size();
        from = comma + 1;
    }
    // An ending without a name in front of it would say nothing, so an empty result stays empty.
    if (!result.empty()) result += suffix;
    name = reinterpret_cast<const unsigned short*>(result.c_str());
}

// Returns 1 when the reply was understood, which includes an error reported by the service and a
// list of candidates, and 2 when it was not. A caller therefore needs status as well to know
// whether there is a route.
int CRoutePlan::ParserRoute(const char* text, int& status, CRoute* route) {
    // Replies are parsed as the UTF-8 they arrive in, and string values are
    // read as UTF-8; converting the text to GBK first would garble every
    // non-ASCII name that is not sent as a "\u" escape.
    cJSON* root = text ? cJSON_Parse(text) : nullptr;
    if (!root) {
        NLog(5, "CRoutePlan::ParserRoute JSON Error!\n");
        status = static_cast<int>(kRouteStatusBadJson);
        return 2;
    }
    // Stays -1 when the reply has no usable "result" or "error".
    status = -1;
    int rc = 2;
    cJSON* result = cJSON_GetObjectItem(root, "result");
    double error = 0;
    if (cJSON_IsObject(result) && GetNum(result, "error", error)) {
        // Only the whole numbers 1 to 6 are passed on as status. Others, such as 7 or 2.5, leave
        // status at -1 and the return value at 2.
        if (error >= 1 && error <= 6 && error == static_cast<int>(error)) {
            status = static_cast<int>(error);
            rc = 1;
        } else if (error == 0) {
            status = 0;
            double type = 0;
            const bool haveType = GetNum(result, "type", type);
            if (haveType && type == 110) {
                rc = ParserRouteReply(root, result, status, route);
            } else if (haveType && type == 105) {
                rc = ParserCandidates(root, status);
            } else {
                // No route and no candidates: "no error" must not pass for
                // a planned route of 0 m.
                status = static_cast<int>(CRPConfig::kMalformedReplyStatus);
            }
        }
    }
    // Every path after a successful parse ends here. The parsers below work on pointers into this
    // tree, so it must outlive all of them; an early return above would leak it.
    cJSON_Delete(root);
    return rc;
}

int CRoutePlan::ParserRouteReply(cJSON* root, cJSON* result, int& status, CRoute* route) {
    const char* wps = GetStr(result, "wps");
    cJSON* routes = cJSON_GetObjectItem(root, "routes");
    cJSON* first = cJSON_IsArray(routes) ? cJSON_GetArrayItem(routes, 0) : nullptr;
    if (!wps || !cJSON_IsObject(first) || !route) {
        status = -1;
        return 2;
    }

    // Where the service placed the nodes given by name: the start, then the
    // end of every leg.
    ShapeArray nodes;
    CNaviUtility::ParserShapePoints(wps, &nodes);
    const int legCount = route->GetLegCount();
    // A node given by position keeps its own coordinates; only the others take the place the
    // service found for them.
    if (route->GetStartNode()->type != 1 && nodes.GetSize() > 0)
        route->GetStartNode()->wayPos.pos = _NE_Pos_t{nodes[0].x, nodes[0].y};
    // Point 0 is the start, so the end of leg k is point k + 1. When the service sends fewer
    // points, the remaining nodes are left as they are.
    for (int k = 0; k < legCount && k + 1 < nodes.GetSize(); ++k) {
        _NE_RouteNode_t* end = route->GetLeg(k)->GetDestNode();
        if (end->type != 1) end->wayPos.pos = _NE_Pos_t{nodes[k + 1].x, nodes[k + 1].y};
    }

    bool hasShape = false;
    if (!ParserRouteObject(first, route, hasShape)) {
        status = static_cast<int>(kRouteStatusBadJson);
        return 2;
    }
    // A reply with traffic alone was read correctly, hence the return value 1, but its own status
    // tells the caller that no new route was stored.
    if (!hasShape) {
        status = static_cast<int>(kRouteStatusNoShape);
        return 1;
    }
    // Needs the complete route, so it runs only after all legs have been read.
    route->CalcAddDist();
    status = 0;
    return 1;
}

// Returns 1 on success and 0 on a malformed object. Values are stored as they are read, so after a
// 0 the route may be partly replaced.
int CRoutePlan::ParserRouteObject(cJSON* obj, CRoute* route, bool& hasShape) {
    cJSON* shapeItem = cJSON_GetObjectItem(obj, "shape");
    hasShape = shapeItem != nullptr;
    if (!hasShape) {
        // A reply to a traffic refresh: the route stays as it is.
        ParserTraffic(obj, route);
        return 1;
    }
    if (!cJSON_IsString(shapeItem) || !shapeItem->valuestring) return 0;
    ShapeArray shape;
    shape.SetSize(0, 1024);
    if (CNaviUtility::ParserShapePoints(shapeItem->valuestring, &shape) != 1) return 0;

    GetMbr(obj, route->rect);
    double dist = 0, duration = 0;
    if (!GetNum(obj, "dist", dist) || !GetNum(obj, "duration", duration)) return 0;
    route->length = dist;
    route->duration = duration;

    cJSON* legs = cJSON_GetObjectItem(obj, "legs");
    const int legCount = route->GetLegCount();
    // The legs exist before the reply arrives and are filled in place, so the reply must have
    // exactly as many.
    if (!cJSON_IsArray(legs) || cJSON_GetArraySize(legs) != legCount) return 0;
    for (int k = 0; k < legCount; ++k) {
        cJSON* leg = cJSON_GetArrayItem(legs, k);
        if (!cJSON_IsObject(leg) || !ParserLeg(leg, route, k, legCount, shape)) return 0;
    }

    // A turn onto a road of another name says so.
    CRouteStep* prev = nullptr;
    // Done in a second pass because it compares with the following step, and because road-name
    // guides can still change link names while a step is read. prev is carried from one leg to the
    // next, so the step at a via point is compared too.
    for (int k = 0; k < legCount; ++k) {
        CRouteLeg* leg = route->GetLeg(k);
        for (int j = 0; j < leg->GetStepCount(); ++j) {
            CRouteStep* step = leg->GetStep(static_cast<uint32_t>(j));
            if (prev && prev->GetLinkCount() > 0 && step->GetLinkCount() > 0 && prev->GetGuideInfoCount() > 0) {
                const CRPLink* last = prev->GetLink(static_cast<uint32_t>(prev->GetLinkCount() - 1));
                const CRPLink* next = step->GetLink(0);
                // ParserStep adds the manoeuvre after all other guides, so the last guide of a
                // step is the one that holds manoeuvre data.
                CGuideInfo* g = prev->GetGuideInfo(static_cast<uint32_t>(prev->GetGuideInfoCount() - 1));
                // A nameless last link sets nothing, but going from a named link to a nameless one
                // counts as a change. Turn codes 15 and 16 have flags of their own instead of
                // kManeuverTurn, so they are not marked.
                if (!last->name.IsEmpty() && last->name.Compare(next->name) != 0 &&
                    (g->data.maneuver.flags & kManeuverTurn))
                    g->data.maneuver.flags |= kManeuverNameChange;
            }
            prev = step;
        }
    }

    ParserTraffic(obj, route);
    return 1;
}

int CRoutePlan::ParserLeg(cJSON* obj, CRoute* route, int legNo, int legCount, const ShapeArray& shape) {
    CRouteLeg* leg = route->GetLeg(legNo);
    GetMbr(obj, leg->rect);
    double dist = 0, duration = 0;
    if (!GetNum(obj, "dist", dist) || !GetNum(obj, "duration", duration)) return 0;
    leg->length = dist;
    leg->duration = duration;
    // Read before the steps because both values are copied into the manoeuvre of every step of the
    // leg.
    leg->endDirection = OptI32(obj, "end_direction");
    leg->endDist = OptI32(obj, "end_dist");

    cJSON* steps = cJSON_GetObjectItem(obj, "steps");
    const int stepCount = cJSON_IsArray(steps) ? cJSON_GetArraySize(steps) : 0;
    // Checked before the old steps are deleted, so a leg without steps does not cost the route
    // those it has.
    if (stepCount < 1) return 0;
    // A leg is filled once: a full reply to a refresh replaces the steps
    // instead of adding a second copy of them.
    for (int j = 0; j < leg->GetStepCount(); ++j) NDelete(leg->steps[j]);
    leg->steps.RemoveAll();
    leg->shapeCount = 0;

    const bool lastLeg = legNo == legCount - 1;
    for (int j = 0; j < stepCount; ++j) {
        cJSON* item = cJSON_GetArrayItem(steps, j);
        if (!cJSON_IsObject(item)) return 0;
        CRouteStep* step = NNew(CRouteStep, 1);
        if (!step) return 0;
        // From here on the leg owns the step. A step that fails to parse is therefore not deleted
        // here, while one the leg did not accept still has to be.
        if (!leg->AddStep(step)) {
            NDelete(step);
            return 0;
        }
        // ParserStep takes both numbers from the step and copies them into links and guides, so
        // they must be set before the call.
        step->legNo = legNo;
        step->stepNo = j;
        const bool lastStep = j == stepCount - 1;
        step->isLast = lastLeg && lastStep;
        // Only the step that reaches the end of the leg carries destination flags; the others get
        // 0.
        const int32_t destFlags = lastStep ? DestFlags(legNo, legCount) : 0;
        if (!ParserStep(item, step, shape, destFlags, leg->endDirection, leg->endDist, lastLeg && lastStep)) return 0;
    }
    leg->legNo = legNo;
    leg->isLast = lastLeg ? 1 : 0;
    return 1;
}

// The order of the parts matters. Links come first, since guides change their names and
// attributes; the default attributes follow, and the manoeuvre comes last, because it needs link
// lengths and shape counts and must be the step's last guide. Returns 0 as soon as a required
// field is missing or has the wrong type.
int CRoutePlan::ParserStep(cJSON* obj, CRouteStep* step, const ShapeArray& shape, int32_t destFlags,
                           int32_t endDirection, int32_t endDist, bool lastStepOfRoute) {
    const int legNo = step->legNo;
    const int stepNo = step->stepNo;

    GetMbr(obj, step->rect);
    int32_t type = 0, attr = 0, startLocation = 0, endLocation = 0;
    if (!GetI32(obj, "type", type) || !GetI32(obj, "attr", attr) || !GetI32(obj, "start_location", startLocation) ||
        !GetI32(obj, "end_location", endLocation))
        return 0;
    const char* roadName = GetStr(obj, "road_name");
    if (!roadName) return 0;
    const CVString roadNameText = Utf8Text(roadName, 63);
    const int32_t roadWidth = OptI32(obj, "road_width");
    const int32_t endWidth = OptI32(obj, "end_width");
    double dist = 0, duration = 0;
    if (!GetNum(obj, "dist", dist) || !GetNum(obj, "duration", duration)) return 0;
    step->length = dist;
    step->duration = duration;
    // Road classes are 4 bits; a wild type must not overflow the subtraction.
    const int32_t roadClass = std::min<int32_t>(std::max<int32_t>(type, 0), 16) - 1;

    // Links.
    cJSON* lengths = cJSON_GetObjectItem(obj, "link_length");
    cJSON* outs = cJSON_GetObjectItem(obj, "link_out");
    cJSON* biases = cJSON_GetObjectItem(obj, "link_bias");
    cJSON* shapeIdx = cJSON_GetObjectItem(obj, "link_shape_idx");
    if (!cJSON_IsArray(lengths) || !cJSON_IsArray(outs) || !cJSON_IsArray(biases) || !cJSON_IsArray(shapeIdx))
        return 0;
    const int linkCount = cJSON_GetArraySize(lengths);
    // Every link needs its end in the shape; a step without links has no
    // manoeuvre point.
    if (linkCount < 1 || cJSON_GetArraySize(outs) > linkCount || cJSON_GetArraySize(biases) > linkCount ||
        cJSON_GetArraySize(shapeIdx) != linkCount)
        return 0;
    const int shapeCount = shape.GetSize();
    int32_t from = startLocation;
    for (int q = 0; q < linkCount; ++q) {
        cJSON* len = cJSON_GetArrayItem(lengths, q);
        cJSON* out = cJSON_GetArrayItem(outs, q);
        cJSON* bias = cJSON_GetArrayItem(biases, q);
        cJSON* end = cJSON_GetArrayItem(shapeIdx, q);
        if (!cJSON_IsNumber(len) || !cJSON_IsNumber(end) || (out && !cJSON_IsNumber(out)) ||
            (bias && !cJSON_IsNumber(bias)))
            return 0;
        _RP_DataLinkInfo_t info;
        // A link starts at the point where the one before it ended, so only the ends are sent.
        info.startShapeIdx = from;
        info.endShapeIdx = ToI32(end->valuedouble);
        info.length = ToU32(len->valuedouble);
        info.outLinkNum = out ? ToI32(out->valuedouble) : 0;
        info.bias = bias ? ToI32(bias->valuedouble) : 0;
        // Keeps the copy loop inside the shape and the indexes from running backwards. Start and
        // end may be equal, which gives a link of a single point.
        if (info.startShapeIdx < 0 || info.startShapeIdx > info.endShapeIdx || info.endShapeIdx >= shapeCount)
            return 0;

        CRPLink* link = NNew(CRPLink, 1);
        if (!link) return 0;
        if (!step->AddLink(link)) {
            NDelete(link);
            return 0;
        }
        // 0x4 is set on the first link only. 0x2 is added further down, once it is known where the
        // road ends.
        link->flags = q == 0 ? 0x5 : 0x1;
        link->roadClass = roadClass;
        link->length = info.length;
        link->outLinkNum = info.outLinkNum;
        link->linkBias = info.bias;
        if (q == 0) link->roadWidth = roadWidth;
        link->name = roadNameText;
        ReplaceRoadNameWords(link->name, roadClass);
        // The last value is 1 for a single link of the whole route: the last link of the last step
        // of the last leg.
        link->linkIdx = _RP_LinkIdx_t{legNo, stepNo, q, lastStepOfRoute && q == linkCount - 1 ? 1 : 0};
        link->shapes.SetSize(0, info.endShapeIdx - info.startShapeIdx + 1);
        // Both ends are copied: indexes 10 to 14 give 5 points, and the next link begins with
        // point 14 again. ParserTraffic allows for these doubled points.
        for (int32_t i = info.startShapeIdx; i <= info.endShapeIdx; ++i) {
            if (link->shapes.Add(_NE_Pos_t{shape[i].x, shape[i].y}) < 0) return 0;
        }
        // An index into the whole route's shape, not into the link's own points; ParserTraffic
        // searches by it.
        link->endShapeIdx = info.endShapeIdx;
        link->CalcMBR();
        from = info.endShapeIdx;
    }
    const int lastLinkClass = step->GetLink(static_cast<uint32_t>(linkCount - 1))->roadClass;

    // Junction data.
    int32_t vlinkNum = 0, turn = 0;
    if (!GetI32(obj, "vlink_num", vlinkNum) || !GetI32(obj, "turn", turn)) return 0;
    const int32_t ring = OptI32(obj, "ring");
    const int32_t outDist = OptI32(obj, "out_dist");
    const int32_t mainSide = OptI32(obj, "main_side_flag");
    const int32_t bDir = OptI32(obj, "b_dir");
    // Both texts must be present but may be empty.
    const char* ic = GetStr(obj, "ic");
    const char* dw = GetStr(obj, "dw");
    if (!ic || !dw) return 0;
    CVString junction = Utf8Text(ic, 127);
    CVString direction = Utf8Text(dw, 127);
    NormalizeJunctionName(junction, lastLinkClass);
    NormalizeJunctionName(direction, lastLinkClass);

    cJSON* graphs = cJSON_GetObjectItem(obj, "graphs");
    if (!cJSON_IsArray(graphs)) return 0;
    _RP_GuideGraph_t graphRecs[3];
    // The whole array is copied into the manoeuvre record later, so unused boards and the ends of
    // short texts must be zero.
    std::memset(graphRecs, 0, sizeof(graphRecs));
    int graphCount = 0;
    // The manoeuvre record holds three boards; further ones are left out.
    for (cJSON* g = graphs->child; g && graphCount < 3; g = g->next) {
        int32_t gtype = 0;
        const char* pattern = GetStr(g, "patten");
        const char* arrow = GetStr(g, "arrow");
        const char* admin = GetStr(g, "admin");
        if (!cJSON_IsObject(g) || !GetI32(g, "type", gtype) || !pattern || !arrow || !admin) return 0;
        _RP_GuideGraph_t& r = graphRecs[graphCount++];
        r.type = gtype;
        // A pattern of 32 or more characters is left out altogether, since a cut one would be
        // another name. The arrow below is cut to fit instead.
        if (std::strlen(pattern) < 32) CopyBytes(r.pattern, sizeof(r.pattern), pattern);
        CopyBytes(r.arrow, sizeof(r.arrow), arrow);
        if (std::strlen(admin) < 32) {
            int no = GetDistrictNo(admin);
            if (no > 0) {
                // A known district is stored as its number in text form, so "Beijing_navi" becomes
                // "1"; an unknown one keeps its own text.
                std::snprintf(r.district, sizeof(r.district), "%d", no);
            } else {
                CopyBytes(r.district, sizeof(r.district), admin);
            }
        }
    }

    // Guides: a road-name guide at the step start, then the service's.
    cJSON* guides = cJSON_GetObjectItem(obj, "guides");
    if (!cJSON_IsArray(guides)) return 0;
    const int guideCount = cJSON_GetArraySize(guides);
    CGuideInfo* nameGuide = NNew(CGuideInfo, 1);
    if (!nameGuide) return 0;
    // Once added, the guide belongs to the step; until then each failing path has to delete it.
    if (!step->AddGuideInfo(nameGuide)) {
        NDelete(nameGuide);
        return 0;
    }
    nameGuide->legNo = legNo;
    nameGuide->stepNo = stepNo;
    nameGuide->guideNo = 0;
    nameGuide->maneuverFlag = lastStepOfRoute && guideCount == 0 ? 1 : 0;
    nameGuide->kind() = kGuideRoadName;
    nameGuide->data.roadName.linkNo = 0;

    int i = 1;
    for (cJSON* item = guides->child; item; item = item->next, ++i) {
        if (!cJSON_IsObject(item)) return 0;
        CGuideInfo* guide = NNew(CGuideInfo, 1);
        if (!guide) return 0;
        guide->legNo = legNo;
        guide->stepNo = stepNo;
        guide->guideNo = i;
        guide->maneuverFlag = lastStepOfRoute && !item->next ? 1 : 0;
        const int rc = ParserGuide(item, guide);
        // 6 marks a guide type that is left out on purpose. It is no error, so the step goes on
        // with the next guide.
        if (rc == 6) {
            NDelete(guide);
            continue;
        }
        if (rc != 1 || !step->AddGuideInfo(guide)) {
            NDelete(guide);
            return 0;
        }
        const _RP_GuideData_t& d = guide->data;
        if (d.kind & kGuideSpecialAttr) {
            // Summed in 64 bits, so a large index plus its count cannot overflow. "1,3" arrives as
            // link 1 with count 3 and marks links 1, 2 and 3; the part beyond the step's links is
            // ignored.
            const int64_t to = static_cast<int64_t>(d.specialAttr.linkNo) + d.specialAttr.linkCount;
            for (int64_t q = d.specialAttr.linkNo < 0 ? 0 : d.specialAttr.linkNo; q < to && q < linkCount; ++q)
                step->GetLink(static_cast<uint32_t>(q))->attr |= static_cast<uint32_t>(d.specialAttr.attr);
        }
        if (d.kind & kGuideRoadName) {
            CVString name(d.roadName.name);
            ReplaceRoadNameWords(name, roadClass);
            // A name holds from its link to the end of the step, and a later guide overwrites it
            // from its own link on: link 2 of 5 renames links 2, 3 and 4.
            for (int q = d.roadName.linkNo < 0 ? 0 : d.roadName.linkNo; q < linkCount; ++q)
                step->GetLink(static_cast<uint32_t>(q))->name = name;
        }
    }

    // Link attributes; the last link that is not a junction link is the end
    // of the road and carries its width.
    for (int q = 0; q < linkCount; ++q) {
        CRPLink* link = step->GetLink(static_cast<uint32_t>(q));
        // The step's attribute is only a default; links that were given one by a guide keep it.
        if (link->attr == 0) link->attr = static_cast<uint32_t>(attr);
    }
    // Runs after the defaults are filled in, because they too can contain the junction bit 0x10.
    // When every link has that bit, none is marked and end_width is not used. On a step with one
    // link the end width replaces road_width.
    for (int q = linkCount - 1; q >= 0; --q) {
        CRPLink* link = step->GetLink(static_cast<uint32_t>(q));
        if (!(link->attr & 0x10)) {
            link->flags |= 0x2;
            link->roadWidth = endWidth;
            break;
        }
    }

    // The manoeuvre at the step end; the junction's virtual links follow the
    // manoeuvre point and never include the step's first link.
    CGuideInfo* m = NNew(CGuideInfo, 1);
    if (!m) return 0;
    if (!step->AddGuideInfo(m)) {
        NDelete(m);
        return 0;
    }
    m->legNo = legNo;
    m->stepNo = stepNo;
    m->guideNo = step->GetGuideInfoCount() - 1;
    m->maneuverFlag = lastStepOfRoute ? 1 : 0;
    m->kind() = kGuideManeuver;
    _RP_GuideManeuver_t& r = m->data.maneuver;
    int32_t flags = destFlags;
    // Turn codes 15 and 16 each have a flag of their own, other codes except 0 share
    // kManeuverTurn, and 0 leaves just the destination flags.
    if (turn == 15) {
        flags |= kManeuverTurn15;
    } else if (turn == 16) {
        flags |= kManeuverTurn16;
    } else if (turn != 0) {
        flags |= kManeuverTurn;
    }
    r.flags = flags;
    r.turnCode = turn;
    r.endDirection = endDirection;
    r.endDist = endDist;
    r.virtualLinkCount = vlinkNum;
    double vlen = 0;
    int linkNo = linkCount - 1;
    // Walks back from the last link, adding up the virtual ones: with 5 links and vlink_num 2,
    // links 4 and 3 are summed and the manoeuvre lies on link 2. It stops at link 0 however large
    // the number is, so a step of one link has a virtual length of 0.
    for (int32_t n = 0; n < vlinkNum && linkNo >= 1; ++n, --linkNo)
        vlen += step->GetLink(static_cast<uint32_t>(linkNo))->length;
    r.virtualLinkLen = vlen;
    r.linkNo = linkNo;
    // The last point of that link, counted within the link and not in the route's shape.
    r.shapeIdx = step->GetLink(static_cast<uint32_t>(linkNo))->GetShapePointCount() - 1;
    r.mainSide = mainSide >= 0 && mainSide < 7 ? mainSide : 0;
    r.ring = ring;
    r.outDist = outDist;
    if (bDir != 0) r.dirValue = bDir;
    CopyUnits(r.junctionName, 32, junction);
    CopyUnits(r.directionName, 32, direction);
    std::memcpy(r.graphs, graphRecs, sizeof(graphRecs));
    r.graphCount = graphCount;
    // The list of destinations is indexed by leg number, so its size is checked against the leg
    // before it is read.
    if (destFlags && m_dests && legNo >= 0 && legNo < m_dests->GetSize()) {
        const _NE_RouteNode_t& dest = (*m_dests)[legNo];
        CopyUnits(r.destText, 128, dest.description, 128);
    }
    return 1;
}

// Returns 1 when the guide is filled, 0 when a required field is missing or malformed, and 6 for a
// type that is to be skipped. Link indexes are stored as sent, without a check against the step's
// links; ParserStep limits them where it uses them.
int CRoutePlan::ParserGuide(cJSON* obj, CGuideInfo* guide) {
    int32_t type = 0;
    if (!GetI32(obj, "type", type)) return 0;
    _RP_GuideData_t& d = guide->data;
    int32_t a = 0, b = 0;
    bool two = false;
    uint32_t bit = 0;
    switch (type) {
        case 0:
        case 5:
            return 6;
        case 1: {
            bit = kGuidePointSpeed;
            _NE_Pos_t p{0, 0};
            double speed = 0;
            if (!GetI32(obj, "subtype", d.pointSpeed.subtype) || !IsSingleLinkIdx(obj, a) ||
                !GetI32(obj, "geo_idx", d.pointSpeed.shapeIdx) || !GetPoint(obj, "point", p))
                return 0;
            d.pointSpeed.linkNo = a;
            // The point is placed from its shape index and position.
            d.pointSpeed.offset = -1;
            // Stored in thousandths, so 60 becomes 60000 and 60.5 becomes 60500. A missing speed
            // is no error and gives 0.
            d.pointSpeed.speed = GetNum(obj, "speed", speed) ? ToI32(speed * 1000.0) : 0;
            d.pointSpeed.pos = p;
            break;
        }
        case 2: {
            bit = kGuideLane;
            int32_t high = 0, low = 0, lanea = 0, laneTurn = 0;
            if (!IsSingleLinkIdx(obj, a) || !GetI32(obj, "lane_num", d.lane.laneCount) ||
                !GetI32(obj, "laneo_high", high) || !GetI32(obj, "laneo_low", low) || !GetI32(obj, "lanea", lanea) ||
                !GetI32(obj, "lane_turn", laneTurn) || !GetI32(obj, "lane_numL", d.lane.lanesLeft) ||
                !GetI32(obj, "lane_numR", d.lane.lanesRight))
                return 0;
            d.lane.linkNo = a;
            d.lane.laneBitsHigh = static_cast<uint32_t>(high);
            d.lane.laneBitsLow = static_cast<uint32_t>(low);
            d.lane.laneAttr = static_cast<int16_t>(lanea);
            // Stored one higher than sent, so 3 becomes 4; the largest value is kept as it is
            // because adding one would overflow.
            d.lane.laneTurn = laneTurn == INT32_MAX ? laneTurn : laneTurn + 1;
            break;
        }
        case 3: {
            bit = kGuideNamedPoint;
            _NE_Pos_t p{0, 0};
            const char* name = GetStr(obj, "name");
            if (!IsSingleLinkIdx(obj, a) || !GetI32(obj, "geo_idx", d.namedPoint.shapeIdx) ||
                !GetPoint(obj, "point", p) || !name)
                return 0;
            d.namedPoint.linkNo = a;
            d.namedPoint.pos = p;
            CopyUnits(d.namedPoint.name, 32, Utf8Text(name, 31));
            break;
        }
        case 4:
            bit = kGuideSidePoint;
            if (!IsSingleLinkIdx(obj, a) || !GetI32(obj, "side", d.sidePoint.side)) return 0;
            d.sidePoint.linkNo = a;
            break;
        case 6:
            bit = kGuideSpecialAttr;
            if (!ParseLinkIdx(obj, a, b, two) || !GetI32(obj, "special_attr", d.specialAttr.attr)) return 0;
            d.specialAttr.linkNo = a;
            // "2,5" gives 4 links and a single "3" gives 1. A reversed pair such as "5,2" gives
            // -2, and the loop in ParserStep then marks nothing. The sum is done in 64 bits
            // because b can be INT32_MAX.
            d.specialAttr.linkCount = static_cast<int32_t>(static_cast<int64_t>(b) + 1 - a);
            break;
        case 7: {
            bit = kGuideNamedLink;
            const char* name = GetStr(obj, "name");
            if (!IsSingleLinkIdx(obj, a) || !name) return 0;
            d.namedLink.linkNo = a;
            CopyUnits(d.namedLink.name, 32, Utf8Text(name, 31));
            break;
        }
        case 8:
            bit = kGuidePointSubtype;
            if (!GetI32(obj, "subtype", d.pointSubtype.subtype) || !IsSingleLinkIdx(obj, a) ||
                !GetI32(obj, "geo_idx", d.pointSubtype.shapeIdx))
                return 0;
            d.pointSubtype.linkNo = a;
            break;
        case 9:
            bit = kGuideSpeedLimit;
            if (!ParseLinkIdx(obj, a, b, two) || !GetI32(obj, "speed", d.speedLimit.speed)) return 0;
            d.speedLimit.linkNo = a;
            d.speedLimit.linkCount = static_cast<int32_t>(static_cast<int64_t>(b) + 1 - a);
            break;
        case 10: {
            bit = kGuideServiceArea;
            _NE_Pos_t p{0, 0};
            const char* name = GetStr(obj, "name");
            if (!IsSingleLinkIdx(obj, a) || !GetI32(obj, "geo_idx", d.serviceArea.shapeIdx) ||
                !GetPoint(obj, "point", p) || !name)
                return 0;
            d.serviceArea.linkNo = a;
            d.serviceArea.pos = p;
            CopyUnits(d.serviceArea.name, 32, Utf8Text(name, 31));
            d.serviceArea.distance = OptI32(obj, "sapa_dist");
            break;
        }
        case 11: {
            bit = kGuideRoadName;
            const char* name = GetStr(obj, "name");
            if (!IsSingleLinkIdx(obj, a) || !name) return 0;
            d.roadName.linkNo = a;
            CopyUnits(d.roadName.name, 32, Utf8Text(name, 31));
            break;
        }
        case 12: {
            bit = kGuideAssistTurn;
            int32_t subtype = 0;
            if (!GetI32(obj, "subtype", subtype) || !IsSingleLinkIdx(obj, a) ||
                !GetI32(obj, "asst_turn", d.assistTurn.turn))
                return 0;
            d.assistTurn.linkNo = a;
            // The flag is the reverse of the subtype: 1 for subtype 0 and 0 for every other.
            d.assistTurn.flag = subtype == 0 ? 1 : 0;
            break;
        }
        case 4096:
            bit = kGuideManeuver;
            break;
        // An unknown type is accepted without a kind bit, so a type new to this parser does not
        // make the whole route fail.
        default:
            bit = 0;
            break;
    }
    d.kind |= bit;
    return 1;
}

void CRoutePlan::ParserTraffic(cJSON* obj, CRoute* route) {
    cJSON* traffic = cJSON_GetObjectItem(obj, "traffic");
    if (!cJSON_IsObject(traffic)) return;
    const char* digest = GetStr(traffic, "digest");
    // Without a digest the function leaves before anything is cleared, so the conditions held so
    // far stay in place.
    if (!digest) return;

    // Held from the clearing to the last status, so that others taking this mutex do not meet a
    // half-filled list. Errors below end loops instead of returning, because the only unlock is at
    // the end.
    route->roadConditionMutex.Lock(-1);
    route->digest = digest;
    route->roadConditions.RemoveAll();
    cJSON* boundary = cJSON_GetObjectItem(traffic, "boundary");
    cJSON* states = cJSON_GetObjectItem(traffic, "status");
    bool ok = true;
    if (cJSON_IsArray(boundary)) {
        int64_t s = 0;
        for (cJSON* b = boundary->child; b; b = b->next) {
            if (!cJSON_IsNumber(b)) {
                ok = false;
                break;
            }
            // Each number is the distance from the boundary before it: 10, 5, 7 stand for shape
            // indexes 10, 15 and 22.
            s += ToI32(b->valuedouble);
            // The boundary is an index of the whole shape; items count shape
            // points link by link, where junction points appear twice.
            int64_t endPos = s;
            int64_t before = 0;   // shape points of the links before
            int64_t prevEnd = 0;  // the previous link's end shape index
            bool found = false;
            for (int l = 0; l < route->GetLegCount() && !found; ++l) {
                const CRouteLeg* leg = route->GetLeg(l);
                for (int j = 0; j < leg->GetStepCount() && !found; ++j) {
                    const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(j));
                    for (int q = 0; q < step->GetLinkCount(); ++q) {
                        const CRPLink* link = step->GetLink(static_cast<uint32_t>(q));
                        if (link->endShapeIdx >= s && prevEnd < s) {
                            // Take link A with points 0 to 4 and link B with points 4 to 9. For
                            // boundary 7, A is passed with before 5 and prevEnd 4, and B gives 5 +
                            // 7 - 4 = 8, one more than the index because point 4 is counted twice.
                            endPos = before + s - prevEnd;
                            found = true;
                            break;
                        }
                        before += link->GetShapePointCount();
                        prevEnd = link->endShapeIdx;
                    }
                }
            }
            _NE_RoadCondition_Item_t item{ToI32(static_cast<double>(endPos)), 0};
            route->roadConditions.Add(item);
        }
    }
    // Statuses are matched to boundaries by position. Surplus ones are ignored, and items without
    // one keep 0. After a bad boundary no status is applied, as the list is then incomplete.
    if (ok && cJSON_IsArray(states)) {
        int i = 0;
        for (cJSON* st = states->child; st && i < route->roadConditions.GetSize(); st = st->next, ++i) {
            if (!cJSON_IsNumber(st)) break;
            route->roadConditions[i].status = ToI32(st->valuedouble);
        }
    }
    route->roadConditionMutex.Unlock();
}

// Checks the form of the lists and chooses a status; the places themselves are not stored. Returns
// 2 when the content is malformed and 1 otherwise.
int CRoutePlan::ParserCandidates(cJSON* root, int& status) {
    status = static_cast<int>(kRouteStatusChoose);
    cJSON* content = cJSON_GetObjectItem(root, "content");
    if (!cJSON_IsObject(content)) return 2;

    // A list of places, or of areas when its first element has "poi_num".
    // 0 malformed, 1 fine, 2 a place without a location.
    auto checkList = [](cJSON* list) {
        if (!cJSON_IsArray(list)) return 0;
        cJSON* first = list->child;
        // The first element decides for the whole list. In a list of areas no element needs a
        // location.
        const bool areas = first && cJSON_IsObject(first) && cJSON_GetObjectItem(first, "poi_num");
        int rc = 1;
        for (cJSON* c = first; c; c = c->next) {
            if (!cJSON_IsObject(c)) return 0;
            // Noted without stopping, so a malformed element further on still makes the whole list
            // count as malformed.
            if (!areas && !cJSON_IsObject(cJSON_GetObjectItem(c, "location"))) rc = 2;
        }
        return rc;
    };

    cJSON* start = cJSON_GetObjectItem(content, "start");
    cJSON* end = cJSON_GetObjectItem(content, "end");
    cJSON* waypoints = cJSON_GetObjectItem(content, "waypoints");
    if ((start && !cJSON_IsArray(start)) || (end && !cJSON_IsArray(end))) return 2;
    if (waypoints) {
        if (!cJSON_IsArray(waypoints) || cJSON_GetArraySize(waypoints) > 4) return 2;
        for (cJSON* w = waypoints->child; w; w = w->next) {
            int rc = checkList(w);
            if (rc == 0) return 2;
            if (rc == 2) status = 3;
        }
    }
    for (cJSON* list : {start, end}) {
        // A missing list is not malformed; it is treated like an empty one below.
        if (!list) continue;
        int rc = checkList(list);
        if (rc == 0) return 2;
        if (rc == 2) status = 3;
    }
    // Comes after the list checks so that it overrides them. A missing or empty start wins over a
    // missing or empty end, and the latter sets 4 even if a place without a location had set 3.
    if (!start || cJSON_GetArraySize(start) == 0) {
        status = 3;
    } else if (!end || cJSON_GetArraySize(end) == 0) {
        status = 4;
    }
    return 1;
}

}  // namespace navi
