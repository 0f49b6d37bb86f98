/*
 * Answers the application's engine calls from plain data that a test fills in. The constructor
 * builds a call table and installs it; its entries reach the one live object through g_logic, so
 * that object must outlive the calls. An entry typically logs its call, checks the handle and then
 * answers from the object's fields. Search queries also pass a gate, where a test can hold them
 * until it releases or cancels them. One mutex guards the log and the gate but not the scripted
 * data, which should therefore be in place before other threads query it.
 */
#include "testsupport/applogic/ScriptedNaviLogic.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "app/search/QMSearchPoiInfo.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_test {

using navi_engine_favorite::_NE_Favorite_POIItem_t;

// Clears the whole field and then copies at most units code units, so a shorter text is padded
// with zeros. A text that fills the field has no zero after it: "hello" in a field of 4 is stored
// as "hell". Readers must therefore stop at the field's size, as GetUnits is told to.
void PutUnits(unsigned short* field, int units, const std::string& utf8) {
    std::memset(field, 0, sizeof(unsigned short) * static_cast<size_t>(units));
    // UTF-8 never needs more 16-bit units than it has bytes, so this buffer holds the converted
    // text.
    std::vector<unsigned short> wide(utf8.size() + 1, 0);
    const int n =
        _tamor_vi::CVCMMap::Utf8ToUnicode(reinterpret_cast<const unsigned char*>(utf8.data()),
                                          static_cast<int>(utf8.size()), wide.data(), static_cast<int>(wide.size()));
    for (int i = 0; i < std::min(n, units); ++i) field[i] = wide[static_cast<size_t>(i)];
}

std::string GetUnits(const unsigned short* field, int units) { return QMSearchText(field, units); }

namespace {

// The table's functions capture nothing and find their object here. The constructor sets it and
// the destructor clears it, so a second object alive at the same time would take over the calls of
// the first.
ScriptedNaviLogic* g_logic = nullptr;
using Place = ScriptedNaviLogic::Place;

// Does not check for null: table entries may run only while a ScriptedNaviLogic exists.
ScriptedNaviLogic& L() { return *g_logic; }

// Marker handles: distinct addresses nothing dereferences.
char g_marks[6];

// Turns the narrow text of a search call into UTF-8, for the log and for comparison with scripted
// names. Null becomes "(null)", so a log line still shows that the argument was missing.
std::string Gbk8(const char* gbk) {
    if (!gbk) return "(null)";
    const int bytes = static_cast<int>(std::strlen(gbk));
    std::vector<unsigned short> wide(static_cast<size_t>(bytes) + 1, 0);
    const int n = _tamor_vi::CVCMMap::MultiByteToWideChar(0, reinterpret_cast<const unsigned char*>(gbk), bytes,
                                                          wide.data(), bytes);
    // A negative result of the conversion counts as an empty text.
    return GetUnits(wide.data(), std::max(0, n));
}

std::string Wide8(const unsigned short* text) {
    if (!text) return "(null)";
    int n = 0;
    while (text[n]) ++n;
    return GetUnits(text, n);
}

// Squared distance, to be compared with a squared radius without taking a root: offsets 3 and 4
// give 25, which is just within radius 5. The sums are 64-bit because an offset of 100,000 already
// squares to 10,000,000,000, past 32 bits.
int64_t Distance2(const _NE_Search_Point_t& a, const _NE_Search_Point_t& b) {
    const int64_t dx = static_cast<int64_t>(a.iLongitude) - b.iLongitude;
    const int64_t dy = static_cast<int64_t>(a.iLatitude) - b.iLatitude;
    return dx * dx + dy * dy;
}

// The edges belong to the box. lb must hold the smaller coordinates and rt the larger ones, or no
// point is inside.
bool Inside(const _NE_Search_Point_t& p, const _NE_Search_Point_t& lb, const _NE_Search_Point_t& rt) {
    return p.iLongitude >= lb.iLongitude && p.iLongitude <= rt.iLongitude && p.iLatitude >= lb.iLatitude &&
           p.iLatitude <= rt.iLatitude;
}

std::string Circle(const navi::_NL_Search_CircleRegion_t* c) {
    if (!c) return "none";
    std::ostringstream s;
    s << c->center.iLongitude << "," << c->center.iLatitude << "," << c->radius;
    return s.str();
}

std::string Types(const int* ids, int n) {
    std::ostringstream s;
    // A null list with a count still prints that many zeros, so n = 2 gives "0,0" and the log
    // shows the count passed.
    for (int i = 0; i < n; ++i) s << (i ? "," : "") << (ids ? ids[i] : 0);
    return s.str();
}

bool TypeMatches(int type, const int* ids, int n) {
    // No list means no filter: a place of any type matches.
    if (!ids || n <= 0) return true;
    for (int i = 0; i < n; ++i)
        if (ids[i] == type) return true;
    return false;
}

// The handles the searches take: the marker of a mode that exists.
bool SearchHandleOk(void* h) {
    // Accepts either marker whatever the mode is now, so a handle fetched before a mode switch
    // still works after it.
    return h && (h == ScriptedNaviLogic::OfflineSearchHandle() || h == ScriptedNaviLogic::OnlineSearchHandle());
}

// Indices of places in a circle by type, nearest first with sort type 1,
// at most `cap`.
std::vector<int> PlacesInCircle(const navi::_NL_Search_CircleRegion_t* c, const int* ids, int n, int sortType,
                                int cap) {
    std::vector<int> found;
    const auto& places = L().places;
    // Without a circle neither the distance test nor the sort applies, and the places are taken by
    // type alone.
    const int64_t r = c ? c->radius : 0;
    for (size_t i = 0; i < places.size(); ++i) {
        const Place& p = places[i];
        if (!TypeMatches(p.typeId, ids, n)) continue;
        // A place exactly on the circle is kept.
        if (c && Distance2(p.record.viewPoint, c->center) > r * r) continue;
        found.push_back(static_cast<int>(i));
    }
    // The sort is stable, so places at equal distance stay in the order they were added.
    if (sortType == 1 && c)
        std::stable_sort(found.begin(), found.end(), [&](int a, int b) {
            return Distance2(places[static_cast<size_t>(a)].record.viewPoint, c->center) <
                   Distance2(places[static_cast<size_t>(b)].record.viewPoint, c->center);
        });
    // Cut after sorting, so with sort type 1 the nearest places remain; with other sort types it
    // is the ones added first. A negative cap leaves none.
    if (static_cast<int>(found.size()) > cap) found.resize(static_cast<size_t>(std::max(cap, 0)));
    return found;
}

// The handle is the index plus one, so that place 0 does not become a null handle. It is a number
// in a pointer's clothes and must not be dereferenced.
void* PlaceHandle(int index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1); }

int PlaceOfHandle(void* h) {
    // Undoes PlaceHandle: handle 1 is place 0, handle 3 is place 2, and null gives -1, which
    // callers must test before indexing.
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    return v == 0 ? -1 : static_cast<int>(v - 1);
}

// A search query's frame: the log line, the overlap count, the gate.
struct SearchScope {
    // May block at the gate. When the query was cancelled while held there, ok is false and the
    // entry must give up without results.
    explicit SearchScope(const std::string& line) : ok(L().EnterSearch(line)) {}
    // Leaving in the destructor balances the in-flight count on each return path of an entry.
    ~SearchScope() { L().LeaveSearch(); }
    bool ok;
};

// The guidance handle's check, as the family's -1.
bool G(void* h) { return h == ScriptedNaviLogic::GuidanceHandle(); }
// Handles are compared by address only, so passing the handle of another part, such as guidance to
// a map call, is caught.
bool M(void* h) { return h == ScriptedNaviLogic::MapHandle(); }
bool F(void* h) { return h == ScriptedNaviLogic::FavoriteHandle(); }

// Hands out scripted messages one per call, in the order they were queued. A wrong handle gives
// -1; an empty queue or a null out gives 1 and leaves the queue as it is, so a call without an out
// does not lose a message.
template <typename T>
int Pop(void* h, std::deque<T>& q, T* out, const char* name) {
    L().Note(name);
    if (!G(h)) return -1;
    if (q.empty() || !out) return 1;
    *out = q.front();
    q.pop_front();
    return 0;
}

// The two types an item can have. Type 3 appears only in the queries below, where it selects both.
int FavTypeOk(int t) { return t == 1 || t == 2; }

// Starts from the default table, so an entry not replaced here keeps its default. Result codes
// differ by family: guidance calls give -1 for a wrong handle, search and favourite calls 1, while
// the calls that get, set or animate the map status give 1 for success and 0 for failure.
NaviLogicCalls MakeTable() {
    NaviLogicCalls t = defaultNaviLogicCalls();
    // ---- application manager
    t.getMapHandle = [] { return L().hasMap ? ScriptedNaviLogic::MapHandle() : nullptr; };
    t.getGuidanceHandle = [] { return L().hasGuidance ? ScriptedNaviLogic::GuidanceHandle() : nullptr; };
    t.getFavoriteHandle = [] { return L().hasFavorite ? ScriptedNaviLogic::FavoriteHandle() : nullptr; };
    t.getDataManagerHandle = [] { return L().hasDataManager ? ScriptedNaviLogic::DataManagerHandle() : nullptr; };
    t.getSearchHandle = [] {
        L().Note("getSearchHandle");
        // The first request opens search in mode 1. When online search is scripted not to work, no
        // handle comes of it, the result is null and the next request tries again.
        // currentSearchHandle below only reads the state and opens nothing.
        if (!L().searchHandle) L().SwitchSearchMode(1);
        return L().SearchHandleNow();
    };
    t.currentSearchHandle = [] { return L().SearchHandleNow(); };
    t.getSearchMode = [] { return L().searchMode; };
    t.switchSearchMode = [](int mode) {
        L().Note("switchSearchMode " + std::to_string(mode));
        return L().SwitchSearchMode(mode);
    };
    t.reCreateGuidance = [] {
        L().Note("reCreateGuidance");
        return L().reCreateGuidanceResult;
    };

    // ---- guidance
    t.guidanceCalcNaviRoute = [](void* h, int mode, int* outId, const navi::_NE_CalcRouteTime_t* time, int) {
        L().Note("guidanceCalcNaviRoute " + std::to_string(mode));
        // Kept even when the handle is wrong, so a test can see what was passed; null is stored as
        // a cleared time.
        L().calcTime = time ? *time : navi::_NE_CalcRouteTime_t{};
        if (!G(h)) return -1;
        // The number is given out and used up even when guidanceResult scripts a failure, so ids
        // differ from request to request.
        if (outId) *outId = L().nextRouteRequest++;
        return L().guidanceResult;
    };
    t.guidanceCancelCalcRoute = [](void* h, int id) {
        L().Note("guidanceCancelCalcRoute " + std::to_string(id));
        return G(h) ? L().guidanceResult : -1;
    };
    t.guidanceChangeDemoSpeed = [](void* h, int speed) {
        // Calls like this one change no scripted state: the log line is their only trace, and the
        // result tells only whether the handle was right.
        L().Note("guidanceChangeDemoSpeed " + std::to_string(speed));
        return G(h) ? 0 : -1;
    };
    t.guidanceEnableRoadCondition = [](void* h, int on) {
        L().Note("guidanceEnableRoadCondition " + std::to_string(on));
        return G(h) ? 0 : -1;
    };
    t.guidanceGetAssistantMapInfo = [](void* h, navi::_NE_AssistantMap_MessageContent_t* out) {
        return Pop(h, L().assistantMaps, out, "guidanceGetAssistantMapInfo");
    };
    t.guidanceGetCalcMode = [](void* h, int* out) {
        if (!G(h)) return -1;
        if (out) *out = L().calcMode;
        return 0;
    };
    t.guidanceGetCarDirection = [](void* h, double* out) {
        if (!G(h)) return -1;
        if (out) *out = L().carDirection;
        return 0;
    };
    t.guidanceGetCarPos = [](void* h, navi::_NE_Pos_t* out) {
        if (!G(h)) return -1;
        // With the right handle but no position scripted the result is 1 and out stays untouched,
        // which sets it apart from the -1 of a wrong handle.
        if (!L().hasCarPos) return 1;
        if (out) *out = L().carPos;
        return 0;
    };
    t.guidanceGetCurRoadName = [](void* h, unsigned short out[32]) {
        if (!G(h)) return -1;
        PutUnits(out, 32, L().roadName);
        return 0;
    };
    t.guidanceGetDirectBoardInfo = [](void* h, navi::_NE_DirectBoard_MessageContent_t* out) {
        return Pop(h, L().directBoards, out, "guidanceGetDirectBoardInfo");
    };
    t.guidanceGetNaviStatus = [](void* h, navi::_NE_NaviStatus_t* out) {
        if (!G(h)) return -1;
        if (out) *out = L().naviStatus;
        return 0;
    };
    t.guidanceGetRasterExpandMapInfo = [](void* h, navi::_NE_RasterExpandMap_MessageContent_t* out) {
        return Pop(h, L().expandMaps, out, "guidanceGetRasterExpandMapInfo");
    };
    t.guidanceGetRemainInfo = [](void* h, navi::_NE_RemainInfo_t* out) {
        if (!G(h)) return -1;
        if (out) *out = L().remain;
        return 0;
    };
    t.guidanceGetRouteBound = [](void* h, navi::_NE_Rect_Ex_t* out) {
        if (!G(h)) return -1;
        // A bound exists only together with at least one route, whatever routeBound holds.
        if (L().routes.empty()) return 1;
        if (out) *out = L().routeBound;
        return 0;
    };
    t.guidanceGetRouteInfo = [](void* h, int mode, navi::_NE_RouteInfo_t* out) {
        L().Note("guidanceGetRouteInfo " + std::to_string(mode));
        if (!G(h)) return -1;
        auto it = L().routes.find(mode);
        if (it == L().routes.end() || !out) return 1;
        out->count = static_cast<uint32_t>(it->second.size());
        // The caller owns this array until it passes the structure to guidanceReleaseRouteInfo. At
        // least one element is allocated, so items points to a real element even for a route
        // without items; count still says 0.
        out->items = new navi::_NE_RouteInfoItem_t[std::max<size_t>(it->second.size(), 1)];
        out->totalLength = out->totalTime = 0;
        for (size_t i = 0; i < it->second.size(); ++i) {
            out->items[i] = it->second[i];
            // Negative values add nothing to the totals, which are unsigned: lengths 100, -1 and
            // 50 sum to 150. The item itself is copied with its negative value.
            out->totalLength += static_cast<uint32_t>(std::max(0, it->second[i].length));
            out->totalTime += static_cast<uint32_t>(std::max(0, it->second[i].duration));
        }
        return 0;
    };
    t.guidanceGetRoutePlanResult = [](void* h, navi::_NE_RoutePlan_Result_t* out) {
        if (!G(h)) return -1;
        if (out) *out = L().routePlanResult;
        return 0;
    };
    t.guidanceGetSimpleMapInfo = [](void* h, navi::_NE_SimpleMap_MessageContent_t* out) {
        return Pop(h, L().simpleMaps, out, "guidanceGetSimpleMapInfo");
    };
    // A wrong handle gives 0 here, the same answer as no route, and not the family's -1.
    t.guidanceHasRoute = [](void* h, int mode) { return G(h) && L().routes.count(mode) ? 1 : 0; };
    t.guidancePauseRouteGuide = [](void* h) {
        L().Note("guidancePauseRouteGuide");
        return G(h) ? 0 : -1;
    };
    t.guidanceReleaseRouteInfo = [](void* h, navi::_NE_RouteInfo_t* info) {
        if (!G(h)) return -1;
        if (info) {
            // Matches the new[] in guidanceGetRouteInfo. Clearing the pointer makes a second
            // release of the same structure harmless, since deleting null does nothing.
            delete[] info->items;
            info->items = nullptr;
            info->count = 0;
        }
        return 0;
    };
    t.guidanceResumeRouteGuide = [](void* h) {
        L().Note("guidanceResumeRouteGuide");
        return G(h) ? 0 : -1;
    };
    t.guidanceSelectRoute = [](void* h, int mode) {
        L().Note("guidanceSelectRoute " + std::to_string(mode));
        return G(h) ? L().guidanceResult : -1;
    };
    t.guidanceSetBrowseStatus = [](void* h, int status) {
        L().Note("guidanceSetBrowseStatus " + std::to_string(status));
        if (!G(h)) return -1;
        // Stored, so that guidanceGetNaviStatus reports it back until the next change or until
        // guidanceStopRouteGuide sets it to 1.
        L().naviStatus.browseStatus = status;
        return 0;
    };
    t.guidanceSetCarRotateMode = [](void* h, int mode) {
        L().Note("guidanceSetCarRotateMode " + std::to_string(mode));
        return G(h) ? 0 : -1;
    };
    t.guidanceSetDests = [](void* h, const navi::NL_RouteNodeArray* nodes) {
        L().Note("guidanceSetDests " + std::to_string(nodes ? nodes->GetSize() : 0));
        // The old destinations go first and the new ones are kept whatever the result is; a null
        // array therefore leaves the list empty and is logged as 0.
        L().dests.clear();
        for (int i = 0; nodes && i < nodes->GetSize(); ++i) L().dests.push_back((*nodes)[i]);
        return G(h) ? L().guidanceResult : -1;
    };
    t.guidanceSetFocusStatus = [](void*, int flag) { L().Note("guidanceSetFocusStatus " + std::to_string(flag)); };
    t.guidanceSetInNaviPage = [](void* h, int flag) {
        L().Note("guidanceSetInNaviPage " + std::to_string(flag));
        return G(h) ? 0 : -1;
    };
    t.guidanceSetLocateMode = [](void* h, int mode) {
        L().Note("guidanceSetLocateMode " + std::to_string(mode));
        return G(h) ? 0 : -1;
    };
    t.guidanceSetNetMode = [](void* h, int mode) {
        L().Note("guidanceSetNetMode " + std::to_string(mode));
        return G(h) ? 0 : -1;
    };
    t.guidanceSetOverSpeedWarning = [](void* h, int on) {
        L().Note("guidanceSetOverSpeedWarning " + std::to_string(on));
        return G(h) ? 0 : -1;
    };
    t.guidanceSetStartPos = [](void* h, const navi::_NE_Pos_t* pos) {
        std::ostringstream s;
        // The default of six digits would log 116.403875 as 116.404 and hide small differences
        // between positions.
        s.precision(10);
        s << "guidanceSetStartPos " << (pos ? pos->x : 0) << "," << (pos ? pos->y : 0);
        L().Note(s.str());
        return G(h) ? L().guidanceResult : -1;
    };
    t.guidanceSetStraightWarning = [](void* h, int on) {
        L().Note("guidanceSetStraightWarning " + std::to_string(on));
        return G(h) ? 0 : -1;
    };
    t.guidanceSetViewAllStatus = [](void* h, int flag) {
        L().Note("guidanceSetViewAllStatus " + std::to_string(flag));
        return G(h) ? 0 : -1;
    };
    t.guidanceStartRouteGuide = [](void* h) {
        L().Note("guidanceStartRouteGuide");
        if (!G(h)) return -1;
        L().naviStatus.guideState = 1;
        return 0;
    };
    t.guidanceStopRouteGuide = [](void* h) {
        L().Note("guidanceStopRouteGuide");
        if (!G(h)) return -1;
        // Undoes guidanceStartRouteGuide and also resets the browse status, which starting leaves
        // alone.
        L().naviStatus.guideState = 0;
        L().naviStatus.browseStatus = 1;
        return 0;
    };
    t.guidanceTriggerGPSPosChange = [](void* h, const navi::_NE_GPS_Pos_t*) {
        L().Note("guidanceTriggerGPSPosChange");
        return G(h) ? 0 : -1;
    };
    t.guidanceViewAllRoute = [](void* h) {
        L().Note("guidanceViewAllRoute");
        return G(h) ? 0 : -1;
    };

    // ---- map
    t.mapAnimateToMapStatus = [](void* h, const _tamor_framework::CMapStatus& s, unsigned ms) {
        L().Note("mapAnimateToMapStatus " + std::to_string(ms));
        if (!M(h)) return 0;
        // The map takes the final status at once; the duration is only logged, so a status read
        // straight after the call is already the target.
        L().mapStatus = s;
        return 1;
    };
    t.mapGeoToScreen = [](void* h, const double ll[2], int screen[2]) {
        if (!M(h)) return -1;
        // A flat scale from a fixed origin that ignores the map's level and centre. With origin
        // 116, 40 and 1000 pixels per degree, longitude 116.5 and latitude 39.75 give 500, 250.
        // Latitude is subtracted from the origin because y grows downwards. Fractions are cut off
        // by the cast.
        screen[0] = static_cast<int>((ll[0] - L().originLon) * L().pixelsPerDegree);
        screen[1] = static_cast<int>((L().originLat - ll[1]) * L().pixelsPerDegree);
        return 0;
    };
    t.mapGetItemByPoint = [](void* h, int x, int y, int radius, navi::_NE_Map_Item_t* out) {
        L().Note("mapGetItemByPoint " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(radius));
        // The point and radius are only logged: while hasItem is set, a tap anywhere finds the
        // same item. Both a wrong handle and no item give 1.
        if (!M(h) || !L().hasItem) return 1;
        if (out) *out = L().item;
        return 0;
    };
    t.mapGetLevel = [](void* h, float* level) {
        if (!M(h)) return -1;
        if (level) *level = L().mapStatus._Level;
        return 0;
    };
    t.mapGetLevelByBound = [](void* h, int left, int top, int right, int bottom) {
        L().Note("mapGetLevelByBound " + std::to_string(left) + " " + std::to_string(top) + " " +
                 std::to_string(right) + " " + std::to_string(bottom));
        if (!M(h)) return 0.0f;
        // A test can fix the level that fits a bound; otherwise the current level is the answer,
        // and the rectangle is not used.
        return L().levelByBound ? *L().levelByBound : L().mapStatus._Level;
    };
    t.mapGetMapStatus = [](void* h, _tamor_framework::CMapStatus* out) {
        if (!M(h)) return 0;
        if (out) *out = L().mapStatus;
        return 1;
    };
    t.mapImportVmpMapRecord = [](void* h) {
        L().Note("mapImportVmpMapRecord");
        return M(h) ? 1 : 0;
    };
    t.mapIsLayerShow = [](void* h, int layer, int* shown) {
        if (!M(h)) return -1;
        // A layer that was not set reads as hidden. Asking count first keeps a mere query from
        // adding an entry to the map.
        if (shown) *shown = L().layersShown.count(layer) ? L().layersShown[layer] : 0;
        return 0;
    };
    t.mapScreenToGeo = [](void* h, const int screen[2], double ll[2]) {
        if (!M(h)) return -1;
        // Inverts mapGeoToScreen with the same origin and scale, so pixelsPerDegree must not be
        // zero.
        ll[0] = L().originLon + screen[0] / L().pixelsPerDegree;
        ll[1] = L().originLat - screen[1] / L().pixelsPerDegree;
        return 0;
    };
    t.mapSetCompassPos = [](void* h, int x, int y, int v) {
        L().Note("mapSetCompassPos " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(v));
        return M(h) ? 0 : -1;
    };
    t.mapSetFocus = [](void* h, int layer, int item, int flag) {
        L().Note("mapSetFocus " + std::to_string(layer) + " " + std::to_string(item) + " " + std::to_string(flag));
        return M(h) ? 0 : -1;
    };
    t.mapSetMapStatus = [](void* h, const _tamor_framework::CMapStatus& s) {
        L().Note("mapSetMapStatus");
        if (!M(h)) return 0;
        L().mapStatus = s;
        return 1;
    };
    t.mapSetStyleMode = [](void* h, int mode) {
        L().Note("mapSetStyleMode " + std::to_string(mode));
        if (!M(h)) return -1;
        // Any mode but 2 and 3 is stored as 1, so mode 5 reads back as 1 while the log keeps the
        // 5.
        L().styleMode = mode == 2 || mode == 3 ? mode : 1;
        return 0;
    };
    t.mapShowLayer = [](void* h, int layer, int show) {
        L().Note("mapShowLayer " + std::to_string(layer) + " " + std::to_string(show));
        if (!M(h)) return -1;
        L().layersShown[layer] = show;
        return 0;
    };
    t.mapShowTrafficMap = [](void*, int on) { L().Note("mapShowTrafficMap " + std::to_string(on)); };
    t.mapSwitchITSMode = [](void*, int mode) { L().Note("mapSwitchITSMode " + std::to_string(mode)); };
    t.mapUpdateBaseLayers = [](void* h) {
        L().Note("mapUpdateBaseLayers");
        return M(h) ? 0 : -1;
    };
    t.mapUpdateLayer = [](void* h, int layer) {
        L().Note("mapUpdateLayer " + std::to_string(layer));
        return M(h) ? 0 : -1;
    };
    t.mapZoomIn = [](void* h, int* atLimit) {
        L().Note("mapZoomIn");
        if (!M(h)) return -1;
        // Tested before the step: going from 18 to 19 still reports 0, and only the next call,
        // which leaves the level at 19, reports 1. Zooming out works the same way at 3.
        const bool limit = L().mapStatus._Level >= 19;
        if (!limit) L().mapStatus._Level += 1;
        if (atLimit) *atLimit = limit ? 1 : 0;
        return limit ? 1 : 0;
    };
    t.mapZoomOut = [](void* h, int* atLimit) {
        L().Note("mapZoomOut");
        if (!M(h)) return -1;
        const bool limit = L().mapStatus._Level <= 3;
        if (!limit) L().mapStatus._Level -= 1;
        if (atLimit) *atLimit = limit ? 1 : 0;
        return limit ? 1 : 0;
    };

    // ---- search
    t.searchCancel = [](void* h) {
        // Logged directly and not through a SearchScope: a cancel must not wait at the gate whose
        // waiting queries it is there to wake.
        L().Note("searchCancel");
        if (!SearchHandleOk(h)) return 1;
        L().Cancel();
        return 0;
    };
    t.searchGetDistrictByPoint = [](void* h, const _NE_Search_Point_t* p, _NE_Search_DistrictInfo_t* out) {
        SearchScope s("searchGetDistrictByPoint " +
                      (p ? std::to_string(p->iLongitude) + "," + std::to_string(p->iLatitude) : std::string("none")));
        // The same test opens each query below: a wrong handle, a cancel at the gate or a scripted
        // failure ends it. The scripted code wins when it is not zero, otherwise the result is 1.
        // The scope comes first, so refused queries are logged as well.
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        if (!p || !out) return -1;
        const ScriptedNaviLogic::District* d = L().DistrictAt(*p);
        if (!d) return 1;
        *out = d->record;
        return 0;
    };
    t.searchGetDistrictInfoById = [](void* h, int id, _NE_Search_DistrictInfo_t* out) {
        SearchScope s("searchGetDistrictInfoById " + std::to_string(id));
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        if (!out) return -1;
        for (const auto& d : L().districts) {
            // Kinds 1 and 2 are looked up by their own id. Others use the province in the upper 16
            // bits and the city in the lower: province 5 and city 3 make 5 * 65536 + 3 = 327683.
            const bool province = d.record.eType == 1 || d.record.eType == 2;
            const int appId = province ? d.record.unID : (d.record.nProviceID << 16 | d.record.nCityID);
            if (appId == id) {
                *out = d.record;
                return 0;
            }
        }
        return 1;
    };
    t.searchGetInputSug = [](void* h, const unsigned short* prefix, _NE_Search_SugResult_t* out) {
        SearchScope s("searchGetInputSug " + Wide8(prefix));
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        // Suggestions must be opened with searchInitSugSubSys first; a negative district means
        // closed. Which district was opened makes no difference to the words offered.
        if (L().sugDistrict < 0 || !out) return 1;
        // Clearing also sets nCount to 0, which the loop uses both as its limit and as the next
        // free slot.
        std::memset(out, 0, sizeof *out);
        const std::string p = Wide8(prefix);
        for (const std::string& w : L().suggestions) {
            if (out->nCount >= kNESearchSugMax) break;
            // Compares only the start of the word, case included. An empty prefix fits each word.
            if (w.compare(0, p.size(), p) == 0) PutUnits(out->usSug[out->nCount++], kNESearchSugUnits, w);
        }
        return 0;
    };
    t.searchInitSugSubSys = [](void* h, int id) {
        L().Note("searchInitSugSubSys " + std::to_string(id));
        if (!SearchHandleOk(h)) return 1;
        // The first district stays until the subsystem is released: opening 131 and then 200 keeps
        // 131, though both calls report success.
        if (L().sugDistrict < 0) L().sugDistrict = id;
        return 0;
    };
    t.searchReleaseSugSubSys = [](void* h) {
        L().Note("searchReleaseSugSubSys");
        if (!SearchHandleOk(h)) return 1;
        L().sugDistrict = -1;
        return 0;
    };
    t.searchById = [](void* h, unsigned id, _NE_Search_POIInfo_t* out) {
        SearchScope s("searchById " + std::to_string(id));
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        // When places share an id, the one added first is returned.
        for (const Place& p : L().places)
            if (p.record.unID == id) {
                if (out) *out = p.record;
                return 0;
            }
        return 1;
    };
    t.searchByName = [](void* h, int district, const navi::_NL_Search_CircleRegion_t* c, const char* name, int sort,
                        int* count, _NE_Search_POIInfo_t* out) {
        SearchScope s("searchByName " + std::to_string(district) + " count=" + std::to_string(count ? *count : -1) +
                      " name=" + Gbk8(name) + " sort=" + std::to_string(sort) + " circle=" + Circle(c));
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        if (!count || !name) {
            // Zeroed so that a caller which ignores the result does not read its own capacity as a
            // number of hits.
            if (count) *count = 0;
            return -1;
        }
        const std::string want = Gbk8(name);
        std::vector<int> hits;
        const auto& places = L().places;
        for (size_t i = 0; i < places.size(); ++i) {
            const Place& p = places[i];
            const std::string n = GetUnits(p.record.strName.usName, kNESearchPoiNameUnits);
            // The wanted text may stand anywhere in the name, so "Park" also finds "North Park
            // Road".
            if (n.find(want) == std::string::npos || !L().InDistrict(p, district)) continue;
            const int64_t r = c ? c->radius : 0;
            // The radius limits the hits only with sort type 1; with another sort the circle is
            // ignored.
            if (sort == 1 && c && Distance2(p.record.viewPoint, c->center) > r * r) continue;
            hits.push_back(static_cast<int>(i));
        }
        if (sort == 1 && c)
            std::stable_sort(hits.begin(), hits.end(), [&](int a, int b) {
                return Distance2(places[static_cast<size_t>(a)].record.viewPoint, c->center) <
                       Distance2(places[static_cast<size_t>(b)].record.viewPoint, c->center);
            });
        // On entry *count is the room in out, and on return the number filled: 7 hits with room
        // for 5 give 5. The cut follows the sort, so the nearest ones stay. Without out the count
        // returned is 0.
        const int n = std::min(static_cast<int>(hits.size()), std::max(*count, 0));
        for (int i = 0; i < n && out; ++i) out[i] = places[static_cast<size_t>(hits[static_cast<size_t>(i)])].record;
        *count = out ? n : 0;
        return 0;
    };
    t.searchByPoint = [](void* h, const _NE_Search_PointInfo_t* point, int* count, _NE_Search_POIInfo_t* out) {
        SearchScope s("searchByPoint " + std::to_string(point ? PlaceOfHandle(point->poiHandle) : -1));
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) {
            if (count) *count = 0;
            return L().failSearches ? L().failSearches : 1;
        }
        // Needs room for one record, as a handle stands for exactly one place.
        if (!point || !count || !out || *count <= 0) return -1;
        // The handle comes from searchPointByCircle or searchByPolyline and is an index into
        // places, so the list must not be reordered between the two calls.
        const int i = PlaceOfHandle(point->poiHandle);
        if (i < 0 || i >= static_cast<int>(L().places.size())) return 1;
        out[0] = L().places[static_cast<size_t>(i)].record;
        *count = 1;
        return 0;
    };
    t.searchByPolyline = [](void* h, int district, const int* ids, int n, int sort, int* count,
                            _NE_Search_PointInfo_t* out) {
        SearchScope s("searchByPolyline " + std::to_string(district) + " types=" + Types(ids, n) +
                      " count=" + std::to_string(count ? *count : -1) + " sort=" + std::to_string(sort));
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        if (!count || !out) return -1;
        // Without a scripted stretch of route the search fails with 1; with one but no match it
        // succeeds with a count of 0.
        if (L().routeAhead.empty()) return 1;
        int collected = 0;
        // Rectangles are taken in their order and places in theirs within each, so the results
        // follow the route. The sort argument is only logged.
        for (const auto& rect : L().routeAhead)
            for (size_t i = 0; i < L().places.size() && collected < *count; ++i) {
                const Place& p = L().places[i];
                if (!TypeMatches(p.typeId, ids, n) || !Inside(p.record.viewPoint, rect.first, rect.second)) continue;
                // A place lying in two overlapping rectangles is reported once. The test compares
                // points, so of two different places at the same point only the first is kept.
                bool dup = false;
                for (int k = 0; k < collected; ++k)
                    dup = dup || (out[k].point.iLongitude == p.record.viewPoint.iLongitude &&
                                  out[k].point.iLatitude == p.record.viewPoint.iLatitude);
                if (dup) continue;
                out[collected].point = p.record.viewPoint;
                out[collected].poiHandle = PlaceHandle(static_cast<int>(i));
                ++collected;
            }
        *count = collected;
        return 0;
    };
    t.searchNearestPoiByPoint = [](void* h, int district, const _NE_Search_Point_t* p, _NE_Search_POIInfo_t* out) {
        SearchScope s("searchNearestPoiByPoint " + std::to_string(district) + " " +
                      (p ? std::to_string(p->iLongitude) + "," + std::to_string(p->iLatitude) : std::string("none")));
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        if (!p || !out) return -1;
        std::memset(out, 0, sizeof *out);
        // Looks at places within 100 units of the point on each axis, edges included: around 5000
        // that is 4900 to 5100. The district is logged but does not narrow the search.
        const _NE_Search_Point_t lb{p->iLongitude - 100, p->iLatitude - 100};
        const _NE_Search_Point_t rt{p->iLongitude + 100, p->iLatitude + 100};
        const Place* best = nullptr;
        for (const Place& q : L().places)
            if (Inside(q.record.viewPoint, lb, rt) &&
                (!best || Distance2(q.record.viewPoint, *p) < Distance2(best->record.viewPoint, *p)))
                best = &q;
        if (best) {
            *out = best->record;
        } else {
            // With no place near, the name comes from the first road box around the point, then
            // from the smallest district around it. With neither, the call returns 1 and out stays
            // cleared.
            std::string name;
            for (const auto& r : L().roads)
                if (name.empty() && Inside(*p, r.leftBottom, r.rightTop)) name = r.name;
            if (name.empty()) {
                const ScriptedNaviLogic::District* d = L().DistrictAt(*p);
                if (d) name = GetUnits(d->record.strName, kNESearchDistrictNameUnits);
            }
            if (name.empty()) return 1;
            PutUnits(out->strName.usName, kNESearchPoiNameUnits, name);
        }
        // The result carries the point asked for, even when a place was found whose own view point
        // is a little way off.
        out->viewPoint = *p;
        return 0;
    };
    t.searchPoiByCircle = [](void* h, int district, const navi::_NL_Search_CircleRegion_t* c, const int* ids, int n,
                             int sort, int* count, _NE_Search_POIInfo_t* out) {
        SearchScope s("searchPoiByCircle " + std::to_string(district) + " circle=" + Circle(c) +
                      " types=" + Types(ids, n) + " sort=" + std::to_string(sort) +
                      " count=" + std::to_string(count ? *count : -1));
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        if (!count || !out || !c) return -1;
        // At most 512 results, even when the caller has room for more. A negative *count yields
        // none.
        const std::vector<int> hit = PlacesInCircle(c, ids, n, sort, std::min(*count, 512));
        for (size_t i = 0; i < hit.size(); ++i) out[i] = L().places[static_cast<size_t>(hit[i])].record;
        *count = static_cast<int>(hit.size());
        return 0;
    };
    t.searchPoiByUid = [](void* h, int district, const _tamor_vi::CVString& uid, _NE_Search_POIInfo_t* out) {
        const std::string u = GetUnits(reinterpret_cast<const unsigned short*>(uid.GetBuffer()), uid.GetLength());
        SearchScope s("searchPoiByUid " + std::to_string(district) + " " + u);
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        // Places may have been added without a uid, and an empty one would match the first of
        // those.
        if (u.empty()) return 1;
        for (const Place& p : L().places)
            if (p.uid == u && L().InDistrict(p, district)) {
                if (out) *out = p.record;
                return 0;
            }
        return 1;
    };
    t.searchPointByCircle = [](void* h, int district, const navi::_NL_Search_CircleRegion_t* c, const int* ids, int n,
                               int sort, int* count, _NE_Search_PointInfo_t* out) {
        SearchScope s("searchPointByCircle " + std::to_string(district) + " circle=" + Circle(c) +
                      " types=" + Types(ids, n) + " sort=" + std::to_string(sort) +
                      " count=" + std::to_string(count ? *count : -1));
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        if (!count || !out || !c) return -1;
        const std::vector<int> hit = PlacesInCircle(c, ids, n, sort, std::min(*count, 512));
        for (size_t i = 0; i < hit.size(); ++i) {
            out[i].point = L().places[static_cast<size_t>(hit[i])].record.viewPoint;
            // Gives points and handles instead of full records; the caller fetches a record by
            // passing the handle to searchByPoint.
            out[i].poiHandle = PlaceHandle(hit[i]);
        }
        *count = static_cast<int>(hit.size());
        return 0;
    };
    t.searchRoadCross = [](void* h, int district, const char* road, int sort, int* count, _NE_Search_Cross_t* out) {
        SearchScope s("searchRoadCross " + std::to_string(district) + " " + Gbk8(road) +
                      " sort=" + std::to_string(sort) + " count=" + std::to_string(count ? *count : -1));
        if (!SearchHandleOk(h) || !s.ok || L().failSearches) return L().failSearches ? L().failSearches : 1;
        if (!road || !count) return -1;
        const std::string want = Gbk8(road);
        int n = 0;
        for (const auto& c : L().crosses) {
            if (n >= *count) break;
            // InDistrict takes a place, so the crossing's district is wrapped in an empty one to
            // follow the same district rules.
            Place probe;
            probe.district = c.district;
            if (GetUnits(c.record.strRoadName, kNESearchCrossNameUnits).find(want) == std::string::npos ||
                !L().InDistrict(probe, district))
                continue;
            if (out) out[n] = c.record;
            ++n;
        }
        *count = out ? n : 0;
        return 0;
    };
    t.searchSetBkgLayerItems = [](void*, const _NE_Search_PointInfo_t*, int count) {
        L().Note("searchSetBkgLayerItems " + std::to_string(count));
        return 0;
    };
    t.searchSetPoiLayerFocusItem = [](void*, const _NE_Search_POIInfo_t* poi) {
        L().Note("searchSetPoiLayerFocusItem " + std::to_string(poi ? poi->unID : 0));
        return 0;
    };

    // ---- favourites
    t.favoriteAddItem = [](void* h, const _NE_Favorite_POIItem_t* item) {
        L().Note("favoriteAddItem " + std::to_string(item ? item->id : 0));
        // An item needs a type of 1 or 2 and a name; a first unit of zero means an empty name.
        if (!F(h) || !item || !FavTypeOk(item->type) || item->name[0] == 0) return 1;
        // Ids are unique in the list. Adding an existing one fails and leaves the stored item as
        // it was; changes go through favoriteUpdateItem.
        for (const auto& f : L().favorites)
            if (f.id == item->id) return 1;
        L().favorites.push_back(*item);
        return 0;
    };
    t.favoriteDeleteItem = [](void* h, unsigned uid) {
        L().Note("favoriteDeleteItem " + std::to_string(uid));
        // favoritesRefused lets a test make deletions fail while the list itself stays intact.
        if (!F(h) || L().favoritesRefused) return 1;
        auto& favs = L().favorites;
        for (auto it = favs.begin(); it != favs.end(); ++it)
            if (it->id == uid) {
                favs.erase(it);
                return 0;
            }
        return 1;
    };
    t.favoriteGetAllItem = [](void* h, int type, _NE_Favorite_POIItem_t* items, unsigned* count) {
        if (!F(h) || !count || (type != 1 && type != 2 && type != 3)) return 1;
        std::vector<const _NE_Favorite_POIItem_t*> sel;
        for (const auto& f : L().favorites)
            if (type == 3 || f.type == type) sel.push_back(&f);
        // *count is the room in items on entry. When it is too small nothing is copied and *count
        // keeps its value, so a caller should ask favoriteGetItemCount first. An empty selection
        // succeeds even with null items.
        if (sel.size() > *count || (!items && !sel.empty())) return 1;
        for (size_t i = 0; i < sel.size(); ++i) items[i] = *sel[i];
        *count = static_cast<unsigned>(sel.size());
        return 0;
    };
    t.favoriteGetItemCount = [](void* h, int type, int* count) {
        if (!F(h) || !count || (type != 1 && type != 2 && type != 3)) return 1;
        int n = 0;
        for (const auto& f : L().favorites) n += type == 3 || f.type == type ? 1 : 0;
        *count = n;
        return 0;
    };
    t.favoriteUpdateItem = [](void* h, const _NE_Favorite_POIItem_t* item) {
        L().Note("favoriteUpdateItem " + std::to_string(item ? item->id : 0));
        if (!F(h) || !item || !FavTypeOk(item->type)) return 1;
        for (auto& f : L().favorites)
            if (f.id == item->id) {
                // Position and name are fixed once stored, and an update that changes either is
                // refused as a whole. The names are compared over the full field, so units after
                // the end of the text count too; fields padded with zeros, as PutUnits leaves
                // them, compare equal.
                if (f.position.unLongitude != item->position.unLongitude ||
                    f.position.unLatitude != item->position.unLatitude ||
                    std::memcmp(f.name, item->name, sizeof f.name) != 0)
                    return 1;
                // Only these five fields are taken over; the rest of the stored item stays.
                f.type = item->type;
                std::memcpy(f.alias, item->alias, sizeof f.alias);
                std::memcpy(f.description, item->description, sizeof f.description);
                std::memcpy(f.address, item->address, sizeof f.address);
                std::memcpy(f.telephones, item->telephones, sizeof f.telephones);
                return 0;
            }
        return 1;
    };
    return t;
}

}  // namespace

ScriptedNaviLogic::ScriptedNaviLogic() {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    mapStatus._Level = 15;
    // Set before the table is installed, because its entries use the object from their first call.
    g_logic = this;
    table_ = MakeTable();
    // Passes the address of a member, so the table lives as long as this object. Copying the
    // object would not move the installation.
    setNaviLogicCalls(&table_);
}

ScriptedNaviLogic::~ScriptedNaviLogic() {
    // The table is taken away before the object is cleared, so that no new call through it meets a
    // null g_logic.
    setNaviLogicCalls(nullptr);
    g_logic = nullptr;
}

// Each handle is the address of its own byte in g_marks, distinct from the others and the same for
// the whole process.
void* ScriptedNaviLogic::MapHandle() { return &g_marks[0]; }
void* ScriptedNaviLogic::GuidanceHandle() { return &g_marks[1]; }
void* ScriptedNaviLogic::FavoriteHandle() { return &g_marks[2]; }
void* ScriptedNaviLogic::DataManagerHandle() { return &g_marks[3]; }
void* ScriptedNaviLogic::OfflineSearchHandle() { return &g_marks[4]; }
void* ScriptedNaviLogic::OnlineSearchHandle() { return &g_marks[5]; }

int ScriptedNaviLogic::AddPlace(unsigned id, const std::string& name, int lon, int lat, int district, int typeId,
                                const std::string& address, const std::vector<std::string>& tels,
                                const std::string& uid) {
    Place p;
    p.record.unID = id;
    // Both points are the same, so searches by view point and routes by guide point agree on where
    // the place is.
    p.record.guidePoint = p.record.viewPoint = _NE_Search_Point_t{lon, lat};
    // The record keeps only the lower 16 bits, so 327683 becomes 3; the full number stays in
    // p.district, where InDistrict needs the province part.
    p.record.nDistrictID = district & 0xFFFF;
    p.record.nWeight = 1;
    PutUnits(p.record.strName.usName, kNESearchPoiNameUnits, name);
    PutUnits(p.record.strDiscription, kNESearchDescriptionUnits, address);
    p.record.nTelCount = static_cast<uint32_t>(tels.size());
    for (size_t i = 0; i < tels.size() && i < kNESearchTelMax; ++i)
        PutUnits(p.record.telArray[i].usTel, kNESearchTelUnits, tels[i]);
    p.district = district;
    p.typeId = typeId;
    p.uid = uid;
    places.push_back(p);
    // The index is the one PlaceHandle encodes, and it holds as long as no earlier place is
    // removed.
    return static_cast<int>(places.size()) - 1;
}

void ScriptedNaviLogic::AddDistrict(int kind, int id, int province, int city, const std::string& name,
                                    _NE_Search_Point_t leftBottom, _NE_Search_Point_t rightTop, unsigned childCount) {
    District d;
    d.record.eType = kind;
    d.record.unID = id;
    d.record.nProviceID = province;
    d.record.nCityID = city;
    PutUnits(d.record.strName, kNESearchDistrictNameUnits, name);
    // Added in 64 bits because the sum of two large 32-bit coordinates can overflow; the halved
    // value fits again. Corners at 100 and 300 give 200.
    d.record.centerPoint = {
        static_cast<int32_t>((static_cast<int64_t>(leftBottom.iLongitude) + rightTop.iLongitude) / 2),
        static_cast<int32_t>((static_cast<int64_t>(leftBottom.iLatitude) + rightTop.iLatitude) / 2)};
    d.record.childCnt = childCount;
    d.leftBottom = leftBottom;
    d.rightTop = rightTop;
    districts.push_back(d);
}

void ScriptedNaviLogic::AddCross(const std::string& road, int lon, int lat, int district) {
    Cross c;
    c.record.guidePoint = {lon, lat};
    PutUnits(c.record.strRoadName, kNESearchCrossNameUnits, road);
    c.district = district;
    crosses.push_back(c);
}

bool ScriptedNaviLogic::InDistrict(const Place& p, int district) const {
    // A district argument has three forms. From 0 to 33 it is a province number, with the lower 16
    // bits zero it is a whole province, and otherwise one exact district. A place in 327683, which
    // is province 5 and city 3, is matched by 5, by 327680 and by 327683, but not by 327684.
    if (district >= 0 && district <= 33) return (p.district >> 16) == district;
    if ((district & 0xFFFF) == 0) return (p.district >> 16) == (district >> 16);
    return p.district == district;
}

const ScriptedNaviLogic::District* ScriptedNaviLogic::DistrictAt(const _NE_Search_Point_t& p) const {
    const District* best = nullptr;
    auto area = [](const District& d) {
        return static_cast<int64_t>(d.rightTop.iLongitude - d.leftBottom.iLongitude) *
               (d.rightTop.iLatitude - d.leftBottom.iLatitude);
    };
    for (const District& d : districts)
        if (Inside(p, d.leftBottom, d.rightTop) && (!best || area(d) < area(*best))) best = &d;
    return best;
}

// Each path returns 1, so the result does not tell whether a search is open; SearchHandleNow does.
int ScriptedNaviLogic::SwitchSearchMode(int mode) {
    if (mode == searchMode && searchHandle) return 1;
    searchMode = mode;
    // Any mode other than 0 is treated as online.
    const bool works = mode == 0 ? offlineSearchWorks : onlineSearchWorks;
    if (works) {
        searchHandle = true;
        return 1;
    }
    // Offline search that does not work falls back to online: asked for mode 0 with only online
    // working, the mode ends as 1 with a handle. With neither working it ends as 1 without one.
    if (mode == 0) {
        searchMode = 1;
        searchHandle = onlineSearchWorks;
        return 1;
    }
    searchHandle = false;
    return 1;
}

void* ScriptedNaviLogic::SearchHandleNow() const {
    if (!searchHandle) return nullptr;
    return searchMode == 0 ? OfflineSearchHandle() : OnlineSearchHandle();
}

void ScriptedNaviLogic::Note(const std::string& line) {
    std::lock_guard<std::mutex> g(lock_);
    log_.push_back(line);
}

bool ScriptedNaviLogic::EnterSearch(const std::string& line) {
    // fetch_add gives the count before this query, so a value above 0 means another query is
    // between EnterSearch and LeaveSearch at this moment. Queries held at the gate count as well.
    if (inFlight_.fetch_add(1) > 0) overlaps_.fetch_add(1);
    std::unique_lock<std::mutex> g(lock_);
    log_.push_back(line);
    if (held_) {
        // Remembers the cancels so far, so that only one made during the wait ends this query;
        // earlier cancels do not touch it.
        const uint64_t epoch = cancelEpoch_;
        ++waiting_;
        // Wakes WaitForHeld, which shares this condition variable with the held queries.
        cv_.notify_all();
        cv_.wait(g, [&] { return !held_ || cancelEpoch_ != epoch; });
        --waiting_;
        // Checked after the wait, so a query that was both cancelled and released before it woke
        // still counts as cancelled.
        if (cancelEpoch_ != epoch) return false;
    }
    // The lock is dropped before the latency, so that other threads can log, cancel or query
    // meanwhile. A cancel during the sleep has no effect on this query, which goes on to answer.
    g.unlock();
    if (searchLatencyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(searchLatencyMs));
    return true;
}

void ScriptedNaviLogic::LeaveSearch() { inFlight_.fetch_sub(1); }

void ScriptedNaviLogic::Cancel() {
    // Counts each cancel that reaches here, whether or not a query was waiting.
    cancels_.fetch_add(1);
    std::lock_guard<std::mutex> g(lock_);
    ++cancelEpoch_;
    cv_.notify_all();
}

void ScriptedNaviLogic::Hold() {
    std::lock_guard<std::mutex> g(lock_);
    // Stops queries that enter from now on; those already past the gate run to their end.
    held_ = true;
}

void ScriptedNaviLogic::Release() {
    std::lock_guard<std::mutex> g(lock_);
    // Opens the gate for all held queries and for later ones, until the next Hold.
    held_ = false;
    cv_.notify_all();
}

bool ScriptedNaviLogic::WaitForHeld(int timeoutMs) {
    std::unique_lock<std::mutex> g(lock_);
    // True as soon as a query waits at the gate, false when the time runs out first. A test calls
    // it before Cancel or Release to be sure that the query has arrived.
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return waiting_ > 0; });
}

std::vector<std::string> ScriptedNaviLogic::Log() const {
    std::lock_guard<std::mutex> g(lock_);
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // logging.
    return log_;
}

std::vector<std::string> ScriptedNaviLogic::LogOf(const std::string& prefix) const {
    std::vector<std::string> out;
    // The prefix must end at a space or at the end of the line: "mapShowLayer 1" finds
    // "mapShowLayer 1 0" but not "mapShowLayer 12 0".
    for (const std::string& l : Log())
        if (l.compare(0, prefix.size(), prefix) == 0 && (l.size() == prefix.size() || l[prefix.size()] == ' '))
            out.push_back(l);
    return out;
}

// Follows the matching rule of LogOf, so a bare call name counts its calls with any arguments.
int ScriptedNaviLogic::Count(const std::string& entry) const { return static_cast<int>(LogOf(entry).size()); }

void ScriptedNaviLogic::ClearLog() {
    std::lock_guard<std::mutex> g(lock_);
    // Empties only the lines; the overlap and cancel counts run on.
    log_.clear();
}

}  // namespace tamor_test
