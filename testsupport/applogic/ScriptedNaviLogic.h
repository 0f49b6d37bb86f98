#pragma once
// A scripted logic layer for the screens' tests: while one lives, the
// screens' table of logic-layer calls (NaviLogicCalls) goes to it. It keeps
// small tables the test fills (places, districts, suggestions, crossings,
// road names, favourites), queues of guidance records, a map status, and a
// log of every call with its arguments. Search calls can be held at a gate
// so that a test sees a query in flight, and can take a set time. No test
// framework.
//
// Threads: the script (the public fields and the Add… and Push… methods) is
// set while no search runs; the calls themselves, the log and the gate are
// safe from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/logiccalls/NaviLogicCalls.h"

namespace tamor_test {

// A UTF-8 text written into a UTF-16 field of `units` (cut to fit, zero
// terminated when shorter; the rest zero).
void PutUnits(unsigned short* field, int units, const std::string& utf8);
// A UTF-16 field read up to its first zero, at most `units`, as UTF-8.
std::string GetUnits(const unsigned short* field, int units);

class ScriptedNaviLogic {
public:
    // Installs itself (one at a time); the destructor restores the
    // default table.
    ScriptedNaviLogic();
    ~ScriptedNaviLogic();
    ScriptedNaviLogic(const ScriptedNaviLogic&) = delete;
    ScriptedNaviLogic& operator=(const ScriptedNaviLogic&) = delete;

    // The table it answers through (installed by the constructor).
    const NaviLogicCalls& Calls() const { return table_; }

    // ---- handles and search mode
    bool hasMap = true, hasGuidance = true, hasFavorite = true, hasDataManager = true;
    // Whether a search handle of that mode can be made. A switch to
    // offline without one falls back to online, as the application
    // manager does.
    bool offlineSearchWorks = true, onlineSearchWorks = true;
    // The mode in force and whether a handle of it exists (the application
    // manager starts with offline and a handle).
    int searchMode = 0;
    bool searchHandle = true;
    int reCreateGuidanceResult = 1;

    // ---- search tables
    struct Place {
        _NE_Search_POIInfo_t record{};
        int district = 0;  // application numbering: province << 16 | city
        int typeId = 0;
        std::string uid;
    };
    // A place; the record's district field takes the city half. Returns
    // its index.
    int AddPlace(unsigned id, const std::string& name, int lon, int lat, int district, int typeId = 0,
                 const std::string& address = "", const std::vector<std::string>& tels = {},
                 const std::string& uid = "");
    std::vector<Place> places;
    struct District {
        _NE_Search_DistrictInfo_t record{};
        _NE_Search_Point_t leftBottom{}, rightTop{};  // the area the point query finds it in
    };
    // A district as the logic layer hands it out (ids in the application's
    // numbering); the smallest area holding a point answers the point query.
    void AddDistrict(int kind, int id, int province, int city, const std::string& name, _NE_Search_Point_t leftBottom,
                     _NE_Search_Point_t rightTop, unsigned childCount = 0);
    std::vector<District> districts;
    std::vector<std::string> suggestions;  // the suggestion words, in order
    int sugDistrict = -1;                  // the suggestion sub-system's district; -1: none
    struct Road {
        std::string name;
        _NE_Search_Point_t leftBottom{}, rightTop{};
    };
    std::vector<Road> roads;  // the road name at a point (nearest-place fallback)
    struct Cross {
        _NE_Search_Cross_t record{};
        int district = 0;
    };
    void AddCross(const std::string& road, int lon, int lat, int district);
    std::vector<Cross> crosses;
    // The rectangles of the route ahead for the polyline search (none: it
    // fails).
    std::vector<std::pair<_NE_Search_Point_t, _NE_Search_Point_t>> routeAhead;
    // Non-zero: every search query answers this (after its log line).
    int failSearches = 0;

    // ---- guidance
    std::deque<navi::_NE_SimpleMap_MessageContent_t> simpleMaps;
    std::deque<navi::_NE_RasterExpandMap_MessageContent_t> expandMaps;
    std::deque<navi::_NE_DirectBoard_MessageContent_t> directBoards;
    std::deque<navi::_NE_AssistantMap_MessageContent_t> assistantMaps;
    navi::_NE_RemainInfo_t remain{};
    std::string roadName;
    navi::_NE_NaviStatus_t naviStatus{};
    bool hasCarPos = false;
    navi::_NE_Pos_t carPos{};
    double carDirection = 0;
    int calcMode = 1;
    navi::_NE_RoutePlan_Result_t routePlanResult{};
    navi::_NE_Rect_Ex_t routeBound{};
    // The turn list by calculation mode; a mode listed here also has a
    // route (HasRoute).
    std::map<int, std::vector<navi::_NE_RouteInfoItem_t>> routes;
    int nextRouteRequest = 1;
    // What the last SetDests and CalcNaviRoute were given.
    std::vector<navi::_NE_RouteNode_t> dests;
    navi::_NE_CalcRouteTime_t calcTime{};
    // Answer of the calls that only tell the engine something (0).
    int guidanceResult = 0;

    // ---- map
    _tamor_framework::CMapStatus mapStatus;
    // The level the bound query answers; unset: the map status's level.
    std::optional<float> levelByBound;
    std::map<int, int> layersShown;
    bool hasItem = false;
    navi::_NE_Map_Item_t item;  // what a pick finds when hasItem
    // Screen = (point - origin) * pixelsPerDegree, y downwards.
    double originLon = 0, originLat = 0, pixelsPerDegree = 100000;
    int styleMode = 2;

    // ---- favourites (the store's table order)
    std::vector<navi_engine_favorite::_NE_Favorite_POIItem_t> favorites;
    // The store's file cannot be written (a full or read-only disk): a
    // deletion is refused and the table stays.
    bool favoritesRefused = false;

    // ---- timing
    // Every search query takes this long (wall time; demos and benchmarks).
    int searchLatencyMs = 0;
    // While held, search queries wait at the gate until Release or a
    // cancel (which makes the held query fail).
    void Hold();
    void Release();
    // true once a query waits at the gate; false after timeoutMs.
    bool WaitForHeld(int timeoutMs);

    // ---- record
    // One line per call, in order: the entry's name and its arguments
    // ("searchByName 65537 count=20 name=人民 sort=1 circle=1,2,3").
    std::vector<std::string> Log() const;
    std::vector<std::string> LogOf(const std::string& prefix) const;
    int Count(const std::string& entry) const;
    void ClearLog();
    // Search queries that ran while another one was still running (the
    // search lock keeps it 0).
    int Overlaps() const { return overlaps_.load(); }
    int Cancels() const { return cancels_.load(); }

    // The handles it hands out (non-null markers).
    static void* MapHandle();
    static void* GuidanceHandle();
    static void* FavoriteHandle();
    static void* DataManagerHandle();
    static void* OfflineSearchHandle();
    static void* OnlineSearchHandle();

    // ---- the calls (through the table)
    void Note(const std::string& line);
    // Entered by every search query: the log line, overlap count, latency,
    // the gate. false when a cancel ended the wait.
    bool EnterSearch(const std::string& line);
    void LeaveSearch();
    int SwitchSearchMode(int mode);
    void* SearchHandleNow() const;
    bool InDistrict(const Place& p, int district) const;
    const District* DistrictAt(const _NE_Search_Point_t& p) const;
    void Cancel();

private:
    NaviLogicCalls table_;
    mutable std::mutex lock_;
    std::condition_variable cv_;
    std::vector<std::string> log_;
    bool held_ = false;
    int waiting_ = 0;
    uint64_t cancelEpoch_ = 0;
    std::atomic<int> inFlight_{0};
    std::atomic<int> overlaps_{0};
    std::atomic<int> cancels_{0};
};

}  // namespace tamor_test
