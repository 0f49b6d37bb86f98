#pragma once
// The online route service's JSON, written from a route of the model: what
// the stand-in route service answers, and what the parser tests feed in.
//
// The reply carries the route's whole shape once (links of a route share
// their junction points), each step's links as lengths and end indexes into
// that shape, its manoeuvre as turn, junction and board data, and its other
// guide points in the service's guide types. What the service format cannot
// say (per-link classes and attributes inside a step, points of interest)
// is left out.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/Route.h"

struct cJSON;

namespace tamor_devkit {

// The encoded-shape text of the service: lead "*", one part per group, each
// group a run of points (first absolute, the others differences) in 1e-5
// degree units.
std::string EncodeShape(const std::vector<std::vector<navi::_NE_Pos_t>>& groups);
// One group.
std::string EncodeShape(const std::vector<navi::_NE_Pos_t>& points);
// Each point its own group ("p0;p1;..."), as "mbr" and "wps" are written.
std::string EncodePoints(const std::vector<navi::_NE_Pos_t>& points);
// A rectangle as the service writes it: p0 = (left, bottom), p1 = (right, top).
std::string EncodeMbr(const navi::_NE_Rect_t& rect);

// The UTF-8 form of a UTF-16 text.
std::string Utf8(const unsigned short* text, int maxUnits = 1 << 20);

struct TrafficPart {
    std::string digest;
    std::vector<int> boundary;  // differences of shape indexes, as sent
    std::vector<int> status;
};

struct ReplyOptions {
    bool withShape = true;  // false: a traffic-only answer
    bool withTraffic = false;
    TrafficPart traffic;
};

// The route object of a reply ("routes" element) for route.
cJSON* RouteObjectJson(const navi::CRoute& route, const ReplyOptions& options = {});
// A whole type-110 reply.
std::string RouteReplyJson(const navi::CRoute& route, const ReplyOptions& options = {});
// {"result":{"error":code}}
std::string ErrorReplyJson(int code);

// The shape indexes where the traffic stretches of a route would end if it
// were cut into n stretches of about equal point counts (for boundary lists).
std::vector<int> EvenBoundaries(const navi::CRoute& route, int n);

}  // namespace tamor_devkit
