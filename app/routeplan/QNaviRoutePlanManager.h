#pragma once
// The one list of route nodes every page that starts a route works on (a
// start, up to three waypoints, a destination) and the start of the
// engine's calculation from it: the checks (all slots filled, consecutive
// nodes at least 50 m apart, offline data or network present), the engine's
// start position, destinations and departure time, then the calculation.
// A start only says whether the request left; the engine answers later with
// message 4099, which the request proxy (QNaviRoutePlanProxy) follows.
//
// Main thread only. The synchronous searches (reverse geocoding, district
// lookups) run on the calling thread. The manager's own methods take no
// lock; QRouteDetailModel::currentModel holds lock() for its snapshot.
#include <memory>
#include <mutex>
#include <vector>

#include "app/routeplan/QNaviRoutePlanNode.h"
#include "app/search/QMSearchPoiInfo.h"

// Outcomes of a start call (resultCode).
enum QNaviRoutePlanCode {
    kQNaviRoutePlanStarted = 1,      // handed to the engine; the answer comes as message 4099
    kQNaviRoutePlanNodeMissing = 2,  // a slot below the count is empty
    kQNaviRoutePlanLackData = 3,     // offline data missing (lackedDatalist), or an unknown net mode
    kQNaviRoutePlanNoNetwork = 4,    // online without network
    kQNaviRoutePlanTooClose = 5,     // two consecutive nodes less than 50 m apart
    kQNaviRoutePlanRefused = 6,      // the engine refused start, destinations or calculation
};
// The code's text ("unknown" for others).
const char* QNaviRoutePlanCodeText(int code);

// Route preferences (the engine's calculation modes).
enum QNaviRoutePlanMode {
    kQNaviRouteRecommend = 1,
    kQNaviRouteFastest = 2,
    kQNaviRouteShortest = 4,
    kQNaviRouteCheapest = 8,
    kQNaviRouteAvoidJam = 32,  // online only
};

// Net modes of a plan (also the "q_navi_config_calcnetmode" setting).
enum QNaviRouteNetMode { kQNaviNetOffline = 0, kQNaviNetOnline = 1 };

// Set by the offline-data pages after a download or import: the next full
// start rebuilds the guidance engine first.
inline constexpr const char* kQNaviNeedRestartEngineKey = "q_navi_config_need_restart_engine";
// Nodes closer than this are refused.
inline constexpr double kQNaviMinNodeDistance = 50.0;

class QNaviRoutePlanResult {
public:
    int resultCode = 0;
    // With code 3 from an offline check: the provinces without data.
    std::shared_ptr<std::vector<QMSearchDistrictInfo>> lackedDatalist;
};

class QNaviRoutePlanManager {
public:
    static constexpr int kMaxNodes = 5;

    // Made on first use under the class's lock; releaseInstance drops it
    // and the next getInstance makes a new one.
    static QNaviRoutePlanManager* getInstance();
    static void releaseInstance();

    QNaviRoutePlanManager();
    ~QNaviRoutePlanManager();
    QNaviRoutePlanManager(const QNaviRoutePlanManager&) = delete;
    QNaviRoutePlanManager& operator=(const QNaviRoutePlanManager&) = delete;

    // The fast distance between the two positions in metres; -1.0 when
    // a node or its position is missing.
    static double calcGeoSphereDistance(const QNaviRoutePlanNode* a, const QNaviRoutePlanNode* b);

    // ---- the node list
    // Index 0-4 and a node: the slot takes it and the count grows to
    // index + 1 when lower; NO (nothing changed) otherwise.
    bool setNode(std::shared_ptr<QNaviRoutePlanNode> node, int index);
    // NO with five slots in use; else a new last slot (empty without node).
    bool addNode(std::shared_ptr<QNaviRoutePlanNode> node);
    // Index below the count and at least three nodes: later nodes move down.
    bool deleteNode(int index);
    bool exchangeNode(int a, int b);
    int getCurNodeCount() const { return _CurNodeCount; }
    // Null outside 0..count-1.
    std::shared_ptr<QNaviRoutePlanNode> getNodeAtIndex(int index) const;
    // Every slot empty, count 2; YES.
    bool clearAllNode();
    // Node 0 from the current location, named by reverse geocoding when it
    // answers (else "我的位置"); NO without a usable location.
    bool setStartNodeWithMyLoc();
    bool isCanStartRoutePlan() const;
    // "Route to this place": the plan cleared, node 0 the current location
    // (as setStartNodeWithMyLoc), node 1 the place; whether it can be
    // planned now (isCanStartRoutePlan).
    bool setRouteToPlace(std::shared_ptr<QNaviRoutePlanNode> place);

    // ---- the checks
    bool checkDistanceIsOK() const;
    // The district holding the node's position; null when none is found.
    std::shared_ptr<QMSearchDistrictInfo> getDistictByNode(const QNaviRoutePlanNode* node) const;
    // The districts of the nodes whose offline data is not ready, each
    // once, in node order.
    std::vector<QMSearchDistrictInfo> checkDataAllReady() const;
    // The provinces the engine's last plan found without data.
    std::vector<QMSearchDistrictInfo> getLackedDataList() const;
    // Every node in one city that has congestion data.
    bool checkIfAvoidTrafficJamAvailable() const;

    // ---- starting and reading
    QNaviRoutePlanResult startRoutePlan(int mode, int netMode);
    QNaviRoutePlanResult startRoutePlan(int mode) { return startRoutePlan(mode, _curNetMode); }
    // A re-plan: no engine rebuild, net-mode change, data or network check.
    QNaviRoutePlanResult startRoutePlanWithOutReloadEngine(int mode);
    bool cancelLastRoutePlan();
    int getCurRoutePlanMode() const;
    int getCurNetMode() const { return _curNetMode; }
    // The turn list of the route of the current calculation mode; null
    // when the engine has none.
    std::shared_ptr<QNaviRouteDetailInfo> getCurRouteDetailInfo() const;
    void setRoutePlanTime(std::shared_ptr<QNaviCalcRouteTime> time) { _calctime = std::move(time); }
    const std::shared_ptr<QNaviCalcRouteTime>& getRoutePlanTime() const { return _calctime; }
    unsigned calcID() const { return _calcID; }

    // The lock of the manager object (snapshots of QRouteDetailModel).
    std::recursive_mutex& lock() { return lock_; }

private:
    // Steps shared by the full start and the re-plan, from the spacing
    // check on; code 1 when the calculation was accepted.
    int startCalculation(int mode, bool online);

    std::shared_ptr<QNaviRoutePlanNode> _NodeList[kMaxNodes];
    int _CurNodeCount = 2;
    unsigned _calcID = 0;
    int _curNetMode = 0;
    std::shared_ptr<QNaviCalcRouteTime> _calctime;
    std::recursive_mutex lock_;
};

// What the route result page and its views read: the turn list, the route
// preference and the nodes, taken together.
class QRouteDetailModel {
public:
    // A new snapshot of the shared manager, taken under its lock.
    static std::shared_ptr<QRouteDetailModel> currentModel();

    std::shared_ptr<QNaviRouteDetailInfo> routeDetailInfo;
    int routePlanMode = 0;
    std::vector<std::shared_ptr<QNaviRoutePlanNode>> nodeList;
};
