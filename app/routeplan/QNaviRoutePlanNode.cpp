/*
 * Turns a planned node into the engine's fixed-size records, and the engine's route records into
 * the values pages show. The node side builds up in steps: getNENode takes its way position from
 * getWayPos, which takes its coordinates from getNEPos. The route side walks the engine's item
 * array twice, once for the steps and once for their total length.
 */
#include "app/routeplan/QNaviRoutePlanNode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/search/QMSearchPoiInfo.h"
#include "platform/ui/Canvas.h"

namespace {

constexpr int kNameUnits = 128;
constexpr int kRoadNameUnits = 32;

// Testing single bytes works on UTF-8, since each byte of a non-ASCII character is 0x80 or more:
// 我的位置 gives false, A座 gives true.
bool HasAsciiLetter(const std::string& s) {
    for (unsigned char c : s)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
}

bool IsHighSurrogate(unsigned short u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

navi::_NE_Pos_t QNaviRoutePlanNode::getNEPos() const {
    navi::_NE_Pos_t p{};
    if (pos) {
        p.x = pos->x;
        p.y = pos->y;
    }
    return p;
}

navi::_RP_WayPos_t QNaviRoutePlanNode::getWayPos() const {
    navi::_RP_WayPos_t w{};
    w.kind = sourceType == kQNaviNodeMyLocation || sourceType == kQNaviNodeMapPoint ? 0 : 1;
    w.pos = getNEPos();
    return w;
}

navi::_NE_RouteNode_t QNaviRoutePlanNode::getNENode() const {
    navi::_NE_RouteNode_t n;
    // The early return below and names shorter than the field rely on this fill for an empty or
    // zero-terminated description.
    std::memset(&n, 0, sizeof n);
    n.type = 1;
    n.wayPos = getWayPos();
    n.passed = 0;
    if (title.empty() || HasAsciiLetter(title)) return n;
    const std::u16string units = tamor_platform::Utf8To16(title);
    const int got = static_cast<int>(units.size());
    // With 130 units and a high surrogate at index 127, keep drops to 127 and the last slot stays
    // zero.
    int keep = got < kNameUnits ? got : kNameUnits;
    // A cut between the two halves of a pair would leave half a character.
    if (got > kNameUnits && IsHighSurrogate(units[kNameUnits - 1])) --keep;
    for (int i = 0; i < keep; ++i) n.description[i] = static_cast<unsigned short>(units[static_cast<size_t>(i)]);
    return n;
}

QNaviRouteItem::QNaviRouteItem(const navi::_NE_RouteInfoItem_t& item)
    : eManeuverKind(item.kind),
      nextRoadName(QMSearchText(item.roadName, kRoadNameUnits)),
      nLength(item.length),
      nTime(item.duration),
      crossPos(std::make_shared<QNaviPoint>(item.pos)),
      nShapePointIdx(item.shapeIndex),
      unOutLinkAngle(static_cast<int>(item.heading)) {}

QNaviRouteDetailInfo::QNaviRouteDetailInfo(const navi::_NE_RouteInfo_t& info)
    : unLength(static_cast<int>(info.totalLength)), unPasstime(static_cast<int>(info.totalTime)) {
    if (info.count == 0 || !info.items) return;
    routeItemList = std::make_shared<std::vector<QNaviRouteItem>>();
    routeItemList->reserve(info.count);
    for (uint32_t i = 0; i < info.count; ++i) routeItemList->emplace_back(info.items[i]);
    // The engine's total is rounded the way its prompts round a distance
    // (855 m becomes 900); the pages show the route's own metres, as its
    // steps add up and as the remaining distance reads once guidance starts.
    int64_t metres = 0;
    // Negative lengths count as 0: steps of 300, -1 and 555 give 855. A sum of 0 leaves the
    // engine's total in place.
    for (uint32_t i = 0; i < info.count; ++i) metres += std::max<int32_t>(info.items[i].length, 0);
    if (metres > 0) unLength = static_cast<int>(std::min<int64_t>(metres, INT32_MAX));
}
