/*
 * Writes a route of the navigation model as the JSON reply of a route service. RouteReplyJson
 * builds the envelope and the way points and calls RouteObjectJson, which walks legs, steps and
 * links in route order and collects one point list for the whole route. Step and link positions in
 * the reply are indexes into that list, so the walk must not be reordered. GuideJson turns single
 * guides into objects, and the Encode functions pack coordinates into short texts. cJSON nodes
 * belong to the parent they are added to, so deleting the root frees the whole tree.
 */
#include "devkit/standin/RouteServiceJson.h"

#include <cJSON.h>

#include <cmath>
#include <cstring>

#include "vi/vos/vbase/VCMMap.h"

namespace tamor_devkit {

namespace {

// One value: zig-zag, then 5-bit chunks low first with 0x20 continuing, each
// written as the character value + 63.
void EncodeValue(int64_t v, std::string& out) {
    // Zig-zag puts the sign in the lowest bit, so small negative values stay short: 3 becomes 6
    // and -3 becomes 5. The shift is done unsigned because shifting a negative value left is not
    // well defined in older C++. Differences between longitudes reach at most 36,000,000 units,
    // which doubled still fits the 32 bits kept here.
    uint32_t b = static_cast<uint32_t>((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
    // For v = 100, b is 200: its low five bits are 8, so the first character is (32 | 8) + 63 =
    // 103, "g"; the remaining 6 gives 69, "E". The result is "gE".
    while (b >= 0x20) {
        out += static_cast<char>((0x20 | (b & 0x1f)) + 63);
        b >>= 5;
    }
    out += static_cast<char>(b + 63);
}

// Hundred-thousandths of a degree: 116.3 becomes 11630000. Each position is rounded before
// differences are taken, so rounding errors do not add up along a shape.
int64_t Units(double deg) { return static_cast<int64_t>(std::llround(deg * 100000.0)); }

// The first point is written in full and each later one as its difference from the point before, x
// ahead of y. Previous values start anew with each call, so a group can be decoded without the
// groups before it.
void AddGroup(const std::vector<navi::_NE_Pos_t>& pts, std::string& out) {
    int64_t px = 0, py = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        int64_t x = Units(pts[i].x), y = Units(pts[i].y);
        EncodeValue(i == 0 ? x : x - px, out);
        EncodeValue(i == 0 ? y : y - py, out);
        px = x;
        py = y;
    }
    // The encoded characters run from 63 to 126, so ";" (59) and the leading "*" (42) cannot be
    // mistaken for coordinate data.
    out += ';';
}

// Searches backwards, so of several maneuvers the last in the step's order wins; null when there
// is none. The kind is tested as a bit here, while GuideJson compares the whole value. The guide
// returned still belongs to the step.
const navi::CGuideInfo* LastManeuver(const navi::CRouteStep* step) {
    for (int g = step->GetGuideInfoCount() - 1; g >= 0; --g) {
        const navi::CGuideInfo* gi = step->GetGuideInfo(static_cast<uint32_t>(g));
        if (gi->kind() & navi::kGuideManeuver) return gi;
    }
    return nullptr;
}

std::string Name(const _tamor_vi::CVString& s) { return Utf8(s.GetBuffer(), s.GetLength()); }

cJSON* IntArray(const std::vector<double>& v) {
    cJSON* a = cJSON_CreateArray();
    for (double d : v) cJSON_AddItemToArray(a, cJSON_CreateNumber(d));
    return a;
}

std::string Idx(int32_t a) { return std::to_string(a); }
// A range is written as its first and last index, both included: a = 4 with count = 3 gives "4,6".
std::string Idx(int32_t a, int32_t count) { return std::to_string(a) + "," + std::to_string(a + count - 1); }

// The service's guide object for one guide of the model; null for kinds the
// service format does not carry.
cJSON* GuideJson(const navi::CGuideInfo& g) {
    const navi::_RP_GuideData_t& d = g.data;
    cJSON* o = cJSON_CreateObject();
    auto num = [o](const char* k, double v) { cJSON_AddNumberToObject(o, k, v); };
    // cJSON copies the string, so passing the buffer of a temporary is fine.
    auto str = [o](const char* k, const std::string& v) { cJSON_AddStringToObject(o, k, v.c_str()); };
    switch (d.kind) {
        case navi::kGuidePointSpeed: {
            num("type", 1);
            num("subtype", d.pointSpeed.subtype);
            str("link_idx", Idx(d.pointSpeed.linkNo));
            num("geo_idx", d.pointSpeed.shapeIdx);
            // The model's value is divided by a thousand, so 60000 is sent as 60; the speed of
            // kGuideSpeedLimit below is sent unscaled.
            num("speed", d.pointSpeed.speed / 1000.0);
            navi::_NE_Pos_t p = d.pointSpeed.pos;
            str("point", EncodePoints({p}));
            return o;
        }
        case navi::kGuideLane:
            num("type", 2);
            str("link_idx", Idx(d.lane.linkNo));
            num("lane_num", d.lane.laneCount);
            // The lane bits go out as signed numbers, so a word with all 32 bits set is written as
            // -1; a reader has to take them back as a bit pattern.
            num("laneo_high", static_cast<int32_t>(d.lane.laneBitsHigh));
            num("laneo_low", static_cast<int32_t>(d.lane.laneBitsLow));
            num("lanea", d.lane.laneAttr);
            // The service's number is one below the model's: 2 is sent as 1, and 0 as -1.
            num("lane_turn", d.lane.laneTurn - 1);
            num("lane_numL", d.lane.lanesLeft);
            num("lane_numR", d.lane.lanesRight);
            return o;
        case navi::kGuideNamedPoint: {
            num("type", 3);
            str("link_idx", Idx(d.namedPoint.linkNo));
            num("geo_idx", d.namedPoint.shapeIdx);
            navi::_NE_Pos_t p = d.namedPoint.pos;
            str("point", EncodePoints({p}));
            str("name", Utf8(d.namedPoint.name, 32));
            return o;
        }
        case navi::kGuideSidePoint:
            num("type", 4);
            str("link_idx", Idx(d.sidePoint.linkNo));
            num("side", d.sidePoint.side);
            return o;
        case navi::kGuideSpecialAttr:
            num("type", 6);
            str("link_idx", Idx(d.specialAttr.linkNo, d.specialAttr.linkCount));
            num("special_attr", d.specialAttr.attr);
            return o;
        case navi::kGuideNamedLink:
            num("type", 7);
            str("link_idx", Idx(d.namedLink.linkNo));
            str("name", Utf8(d.namedLink.name, 32));
            return o;
        case navi::kGuidePointSubtype:
            num("type", 8);
            num("subtype", d.pointSubtype.subtype);
            str("link_idx", Idx(d.pointSubtype.linkNo));
            num("geo_idx", d.pointSubtype.shapeIdx);
            return o;
        case navi::kGuideSpeedLimit:
            num("type", 9);
            str("link_idx", Idx(d.speedLimit.linkNo, d.speedLimit.linkCount));
            num("speed", d.speedLimit.speed);
            return o;
        case navi::kGuideServiceArea: {
            num("type", 10);
            str("link_idx", Idx(d.serviceArea.linkNo));
            num("geo_idx", d.serviceArea.shapeIdx);
            navi::_NE_Pos_t p = d.serviceArea.pos;
            str("point", EncodePoints({p}));
            str("name", Utf8(d.serviceArea.name, 32));
            num("sapa_dist", d.serviceArea.distance);
            return o;
        }
        case navi::kGuideAssistTurn:
            num("type", 12);
            // The sense is inverted: a set flag is sent as subtype 0, a clear one as 1.
            num("subtype", d.assistTurn.flag ? 0 : 1);
            str("link_idx", Idx(d.assistTurn.linkNo));
            num("asst_turn", d.assistTurn.turn);
            return o;
        // Maneuver guides end up here as well; RouteObjectJson writes the step's last maneuver
        // into the step's own members instead. The object made above has no parent yet, so it must
        // be deleted here.
        default:
            cJSON_Delete(o);
            return nullptr;
    }
}

}  // namespace

// Stops at the first zero unit or after maxUnits, whichever comes first, so a fixed-size field
// that is filled to its end is not read past. Null or empty text gives an empty string.
std::string Utf8(const unsigned short* text, int maxUnits) {
    if (!text) return std::string();
    int n = 0;
    while (n < maxUnits && text[n]) ++n;
    if (n == 0) return std::string();
    // The first call, without a buffer, gives the number of bytes needed; the second fills a
    // string of that size. Both must get the same text and n.
    int bytes = _tamor_vi::CVCMMap::UnicodeToUtf8(text, n, nullptr, 0);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    _tamor_vi::CVCMMap::UnicodeToUtf8(text, n, reinterpret_cast<unsigned char*>(&out[0]), bytes);
    return out;
}

std::string EncodeShape(const std::vector<std::vector<navi::_NE_Pos_t>>& groups) {
    std::string out = "*";
    for (const auto& g : groups) AddGroup(g, out);
    return out;
}

// All points form one group, so only the first is absolute; this is the form used for a route's
// line.
std::string EncodeShape(const std::vector<navi::_NE_Pos_t>& points) {
    return EncodeShape(std::vector<std::vector<navi::_NE_Pos_t>>{points});
}

// Each point becomes a group of its own and is therefore absolute, which suits points that do not
// follow one another along a line.
std::string EncodePoints(const std::vector<navi::_NE_Pos_t>& points) {
    std::vector<std::vector<navi::_NE_Pos_t>> groups;
    for (const auto& p : points) groups.push_back({p});
    return EncodeShape(groups);
}

// Two absolute corners, left-bottom first and right-top second.
std::string EncodeMbr(const navi::_NE_Rect_t& r) { return EncodePoints({{r.left, r.bottom}, {r.right, r.top}}); }

// The caller owns the object returned. Shape and traffic are filled independently of each other,
// and with neither option set the object is empty.
cJSON* RouteObjectJson(const navi::CRoute& route, const ReplyOptions& options) {
    cJSON* obj = cJSON_CreateObject();
    if (options.withShape) {
        // The whole shape: links share their junction points, so every link
        // after the first adds its points but the first.
        std::vector<navi::_NE_Pos_t> shape;
        cJSON* legs = cJSON_CreateArray();
        for (int l = 0; l < route.GetLegCount(); ++l) {
            const navi::CRouteLeg* leg = route.GetLeg(l);
            cJSON* legObj = cJSON_CreateObject();
            cJSON_AddStringToObject(legObj, "mbr", EncodeMbr(leg->rect).c_str());
            cJSON_AddNumberToObject(legObj, "dist", leg->length);
            cJSON_AddNumberToObject(legObj, "duration", leg->duration);
            cJSON_AddNumberToObject(legObj, "end_direction", leg->endDirection);
            cJSON_AddNumberToObject(legObj, "end_dist", leg->endDist);
            cJSON* steps = cJSON_CreateArray();
            for (int s = 0; s < leg->GetStepCount(); ++s) {
                const navi::CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
                cJSON* so = cJSON_CreateObject();
                const int n = step->GetLinkCount();
                const navi::CRPLink* first = n > 0 ? step->GetLink(0) : nullptr;
                // A step starts on the last point collected so far, the one it shares with the
                // step before: if that step ended at index 3, this one starts at 3. The value has
                // to be taken before the links below add their points.
                const int startLocation = shape.empty() ? 0 : static_cast<int>(shape.size()) - 1;
                std::vector<double> lengths, outs, biases, ends;
                int endWidth = 0;
                for (int q = 0; q < n; ++q) {
                    const navi::CRPLink* link = step->GetLink(static_cast<uint32_t>(q));
                    for (int i = shape.empty() ? 0 : 1; i < link->GetShapePointCount(); ++i)
                        shape.push_back(link->shapes[i]);
                    lengths.push_back(std::floor(link->length + 0.5));
                    outs.push_back(link->outLinkNum);
                    biases.push_back(link->linkBias);
                    // Index of the link's last point in the whole shape. A first link of 3 points
                    // and a second of 2 give 3 + 1 = 4 points, and the entries 2 and 3.
                    ends.push_back(static_cast<double>(shape.size()) - 1);
                    // Keeps the width of the last link whose attr lacks bit 0x10; it stays 0 when
                    // the step has no such link.
                    if (!(link->attr & 0x10)) endWidth = link->roadWidth;
                }
                cJSON_AddStringToObject(so, "mbr", EncodeMbr(step->rect).c_str());
                // Road classes are sent one higher, so class 0 becomes 1 and 0 is left for a step
                // without links.
                cJSON_AddNumberToObject(so, "type", first ? first->roadClass + 1 : 0);
                cJSON_AddNumberToObject(so, "attr", first ? first->attr : 0);
                cJSON_AddNumberToObject(so, "start_location", startLocation);
                cJSON_AddNumberToObject(so, "end_location", shape.empty() ? 0 : static_cast<double>(shape.size()) - 1);
                cJSON_AddStringToObject(so, "road_name", first ? Name(first->name).c_str() : "");
                cJSON_AddNumberToObject(so, "road_width", first ? first->roadWidth : 0);
                cJSON_AddNumberToObject(so, "end_width", endWidth);
                cJSON_AddNumberToObject(so, "dist", step->length);
                cJSON_AddNumberToObject(so, "duration", step->duration);
                cJSON_AddItemToObject(so, "link_length", IntArray(lengths));
                cJSON_AddItemToObject(so, "link_out", IntArray(outs));
                cJSON_AddItemToObject(so, "link_bias", IntArray(biases));
                cJSON_AddItemToObject(so, "link_shape_idx", IntArray(ends));

                const navi::CGuideInfo* m = LastManeuver(step);
                navi::_RP_GuideManeuver_t mr;
                // Zeroed so that a step without a maneuver still writes all the members below, as
                // zeros, empty texts and an empty graph list.
                std::memset(&mr, 0, sizeof(mr));
                if (m) mr = m->data.maneuver;
                // The number of links in the step after the maneuver's link: with 4 links and
                // linkNo 1 it is 4 - 1 - 1 = 2, and at the last link it is 0. A linkNo beyond the
                // step would give a negative number, which the next line raises to 0.
                int vlink = m && n > 0 ? n - 1 - mr.linkNo : 0;
                if (vlink < 0) vlink = 0;
                cJSON_AddNumberToObject(so, "vlink_num", vlink);
                cJSON_AddNumberToObject(so, "turn", mr.turnCode);
                cJSON_AddNumberToObject(so, "ring", mr.ring);
                cJSON_AddNumberToObject(so, "out_dist", mr.outDist);
                cJSON_AddNumberToObject(so, "main_side_flag", mr.mainSide);
                cJSON_AddNumberToObject(so, "b_dir", mr.dirValue);
                cJSON_AddStringToObject(so, "ic", Utf8(mr.junctionName, 32).c_str());
                cJSON_AddStringToObject(so, "dw", Utf8(mr.directionName, 32).c_str());
                cJSON* graphs = cJSON_CreateArray();
                // The count comes from the route data, so it is also capped at 3, the number of
                // graphs a maneuver can hold.
                for (int g = 0; g < mr.graphCount && g < 3; ++g) {
                    cJSON* go = cJSON_CreateObject();
                    cJSON_AddNumberToObject(go, "type", mr.graphs[g].type);
                    // strnlen bounds the read by the field's size, and the temporary string
                    // supplies the terminating zero cJSON needs even when the field is full.
                    cJSON_AddStringToObject(
                        go, "patten", std::string(mr.graphs[g].pattern, strnlen(mr.graphs[g].pattern, 36)).c_str());
                    cJSON_AddStringToObject(go, "arrow",
                                            std::string(mr.graphs[g].arrow, strnlen(mr.graphs[g].arrow, 36)).c_str());
                    cJSON_AddStringToObject(
                        go, "admin", std::string(mr.graphs[g].district, strnlen(mr.graphs[g].district, 32)).c_str());
                    cJSON_AddItemToArray(graphs, go);
                }
                cJSON_AddItemToObject(so, "graphs", graphs);

                cJSON* guides = cJSON_CreateArray();
                for (int g = 0; g < step->GetGuideInfoCount(); ++g) {
                    const navi::CGuideInfo* gi = step->GetGuideInfo(static_cast<uint32_t>(g));
                    // Kinds the format does not carry give null and are skipped, so the list can
                    // be shorter than the step's own.
                    if (cJSON* go = GuideJson(*gi)) cJSON_AddItemToArray(guides, go);
                }
                // Road names inside a step: a road-name guide where the name changes.
                for (int q = 1; q < n; ++q) {
                    const navi::CRPLink* a = step->GetLink(static_cast<uint32_t>(q - 1));
                    const navi::CRPLink* b = step->GetLink(static_cast<uint32_t>(q));
                    // Names A, A, B give one guide, with link_idx "2", the first link bearing the
                    // new name. A change between two steps is not reported here, since each step
                    // carries its first link's name as road_name. These guides follow the model's
                    // own in the list and are not sorted in among them.
                    if (a->name == b->name) continue;
                    cJSON* go = cJSON_CreateObject();
                    cJSON_AddNumberToObject(go, "type", 11);
                    cJSON_AddStringToObject(go, "link_idx", Idx(q).c_str());
                    cJSON_AddStringToObject(go, "name", Name(b->name).c_str());
                    cJSON_AddItemToArray(guides, go);
                }
                cJSON_AddItemToObject(so, "guides", guides);
                cJSON_AddItemToArray(steps, so);
            }
            cJSON_AddItemToObject(legObj, "steps", steps);
            cJSON_AddItemToArray(legs, legObj);
        }
        // Encoded only after the walk, when the shape holds the points of all legs that the steps'
        // indexes refer to.
        cJSON_AddStringToObject(obj, "shape", EncodeShape(shape).c_str());
        cJSON_AddStringToObject(obj, "mbr", EncodeMbr(route.rect).c_str());
        cJSON_AddNumberToObject(obj, "dist", route.length);
        cJSON_AddNumberToObject(obj, "duration", route.duration);
        cJSON_AddItemToObject(obj, "legs", legs);
    }
    if (options.withTraffic) {
        cJSON* t = cJSON_CreateObject();
        cJSON_AddStringToObject(t, "digest", options.traffic.digest.c_str());
        // Copied into doubles because IntArray, like cJSON's numbers, works on doubles.
        std::vector<double> b(options.traffic.boundary.begin(), options.traffic.boundary.end());
        std::vector<double> s(options.traffic.status.begin(), options.traffic.status.end());
        cJSON_AddItemToObject(t, "boundary", IntArray(b));
        cJSON_AddItemToObject(t, "status", IntArray(s));
        cJSON_AddItemToObject(obj, "traffic", t);
    }
    return obj;
}

std::string RouteReplyJson(const navi::CRoute& route, const ReplyOptions& options) {
    cJSON* root = cJSON_CreateObject();
    cJSON* result = cJSON_CreateObject();
    cJSON_AddNumberToObject(result, "error", 0);
    cJSON_AddNumberToObject(result, "type", 110);
    // The start and then each leg's destination, so a route of two legs gives three way points.
    std::vector<navi::_NE_Pos_t> wps{route.GetStartNode()->wayPos.pos};
    for (int l = 0; l < route.GetLegCount(); ++l) wps.push_back(route.GetLeg(l)->GetDestNode()->wayPos.pos);
    cJSON_AddStringToObject(result, "wps", EncodePoints(wps).c_str());
    cJSON_AddItemToObject(root, "result", result);
    cJSON* routes = cJSON_CreateArray();
    cJSON_AddItemToArray(routes, RouteObjectJson(route, options));
    cJSON_AddItemToObject(root, "routes", routes);
    // The printed text is a separate allocation from the tree, hence the two releases below. If
    // printing fails, the reply is an empty string.
    char* text = cJSON_PrintUnformatted(root);
    std::string out = text ? text : "";
    cJSON_free(text);
    cJSON_Delete(root);
    return out;
}

// Put together by hand, since an integer needs no escaping.
std::string ErrorReplyJson(int code) { return "{\"result\":{\"error\":" + std::to_string(code) + "}}"; }

// Cuts the whole shape into n nearly equal parts and returns each part's length in points, counted
// from the end of the part before. With 11 points and n = 3 the cuts fall at 3, 6 and 10, giving
// 3, 3, 4; the lengths add up to the number of points less one. The list is empty when n is below
// 1 or there are fewer than two points.
std::vector<int> EvenBoundaries(const navi::CRoute& route, int n) {
    // Points of the whole shape: the first link's points, then one less per link.
    int total = 0;
    bool first = true;
    for (int l = 0; l < route.GetLegCount(); ++l) {
        const navi::CRouteLeg* leg = route.GetLeg(l);
        for (int s = 0; s < leg->GetStepCount(); ++s) {
            const navi::CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            for (int q = 0; q < step->GetLinkCount(); ++q) {
                int c = step->GetLink(static_cast<uint32_t>(q))->GetShapePointCount();
                total += first ? c : c - 1;
                first = false;
            }
        }
    }
    std::vector<int> out;
    if (n < 1 || total < 2) return out;
    int last = 0;
    for (int i = 1; i <= n; ++i) {
        int at = (total - 1) * i / n;
        // With more parts than gaps between points, some cuts fall on the same point and are
        // dropped: 3 points and n = 4 give cuts at 0, 1, 1 and 2, and so the list 1, 1. The result
        // can thus have fewer than n entries, but none is zero.
        if (at > last) out.push_back(at - last);
        last = at > last ? at : last;
    }
    return out;
}

}  // namespace tamor_devkit
