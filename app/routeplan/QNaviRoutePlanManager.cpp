/*
 * Keeps an ordered list of two to five route slots and turns it into a calculation request to the
 * guidance engine, reached through naviLogicCalls(). Pages fill the slots, then a start call
 * checks them and hands slot 0 over as the start position and the later slots as destinations,
 * followed by the time and the calculation itself. The full start also sets the net mode and
 * checks network or offline data, while the re-plan reuses the net mode stored by the last full
 * start. The calculation id is kept so that the last request can be cancelled. Lookups of places
 * and districts run synchronously on the calling thread.
 */
#include "app/routeplan/QNaviRoutePlanManager.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviTool.h"
#include "app/location/QMapLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/search/QCityPickerModel.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/QNaviSearchOperation.h"
#include "app/widgets/WidgetLog.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviGeo.h"

namespace {

constexpr uint32_t kResultMissingData = 0x80000010u;
// Bounds the walk over the engine's missingDistricts flags, whose index doubles as the district id
// searched for: 0 to 33.
constexpr int kProvinceCount = 34;

// Guards only the g_manager pointer, not the manager's nodes or settings; those have the separate
// lock returned by lock().
std::mutex g_lock;
std::unique_ptr<QNaviRoutePlanManager> g_manager;

// One search run on this thread, as the managers run theirs.
template <typename Out>
std::shared_ptr<Out> SearchSync(std::shared_ptr<QNaviSearchBaseInParam> in) {
    auto op = std::make_shared<QNaviSearchOperation>(std::move(in), nullptr);
    op->startSearchSync();
    auto out = op->result<Out>();
    // A missing result and a failed search both become null, so callers test one thing before
    // reading the output.
    if (!out || out->resultCode != kQNaviSearchSucceeded) return nullptr;
    return out;
}

void Log(const std::string& line) { qnavi::WidgetLog("route plan: " + line); }

}  // namespace

const char* QNaviRoutePlanCodeText(int code) {
    switch (code) {
        case kQNaviRoutePlanStarted:
            return "started";
        case kQNaviRoutePlanNodeMissing:
            return "a node is missing";
        case kQNaviRoutePlanLackData:
            return "offline data missing";
        case kQNaviRoutePlanNoNetwork:
            return "no network";
        case kQNaviRoutePlanTooClose:
            return "nodes too close";
        case kQNaviRoutePlanRefused:
            return "refused by the engine";
        default:
            return "unknown";
    }
}

QNaviRoutePlanManager* QNaviRoutePlanManager::getInstance() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_manager) g_manager = std::make_unique<QNaviRoutePlanManager>();
    // The raw pointer stays owned by g_manager, so it dangles once releaseInstance has run; fetch
    // it again rather than storing it.
    return g_manager.get();
}

void QNaviRoutePlanManager::releaseInstance() {
    // Declared before the guard so that it is destroyed after it: the manager's destructor then
    // runs with g_lock already free, and cannot block on it.
    std::unique_ptr<QNaviRoutePlanManager> gone;
    std::lock_guard<std::mutex> g(g_lock);
    gone = std::move(g_manager);
}

QNaviRoutePlanManager::QNaviRoutePlanManager() = default;

QNaviRoutePlanManager::~QNaviRoutePlanManager() {
    clearAllNode();
    _calctime.reset();
}

double QNaviRoutePlanManager::calcGeoSphereDistance(const QNaviRoutePlanNode* a, const QNaviRoutePlanNode* b) {
    // The -1.0 lies below every valid spacing, so checkDistanceIsOK refuses a pair with a missing
    // node or position without a test of its own.
    if (!a || !b || !a->pos || !b->pos) return -1.0;
    const navi::_NE_Pos_t pa = a->getNEPos(), pb = b->getNEPos();
    return navi::NE_GetFastDistance(&pa, &pb);
}

bool QNaviRoutePlanManager::setNode(std::shared_ptr<QNaviRoutePlanNode> node, int index) {
    if (index < 0 || index >= kMaxNodes || !node) return false;
    _NodeList[index] = std::move(node);
    // The count only grows here. Setting index 3 on a count of 2 gives 4 and leaves slot 2 empty,
    // which isCanStartRoutePlan reports until it is filled; setting index 0 leaves the count
    // alone.
    if (_CurNodeCount < index + 1) _CurNodeCount = index + 1;
    return true;
}

bool QNaviRoutePlanManager::addNode(std::shared_ptr<QNaviRoutePlanNode> node) {
    if (_CurNodeCount >= kMaxNodes) return false;
    ++_CurNodeCount;
    // A null node still takes up a slot, so the plan cannot start until setNode fills it.
    _NodeList[_CurNodeCount - 1] = std::move(node);
    return true;
}

bool QNaviRoutePlanManager::deleteNode(int index) {
    // Needing three nodes keeps the count from falling below 2, so a start and a destination slot
    // always remain.
    if (index < 0 || index >= _CurNodeCount || _CurNodeCount < 3) return false;
    // With four nodes and index 1, slot 2 moves to 1 and slot 3 to 2, then the count drops to 3.
    // For the last index the loop does not run, and the reset below is what empties the slot.
    for (int i = index; i < _CurNodeCount - 1; ++i) _NodeList[i] = std::move(_NodeList[i + 1]);
    _NodeList[_CurNodeCount - 1].reset();
    --_CurNodeCount;
    return true;
}

bool QNaviRoutePlanManager::exchangeNode(int a, int b) {
    if (a < 0 || b < 0 || a >= _CurNodeCount || b >= _CurNodeCount || a == b) return false;
    std::swap(_NodeList[a], _NodeList[b]);
    return true;
}

std::shared_ptr<QNaviRoutePlanNode> QNaviRoutePlanManager::getNodeAtIndex(int index) const {
    if (index < 0 || index >= _CurNodeCount) return nullptr;
    return _NodeList[index];
}

bool QNaviRoutePlanManager::clearAllNode() {
    for (auto& n : _NodeList) n.reset();
    // Two rather than zero: isCanStartRoutePlan then meets two empty slots and says no, where a
    // count of zero would let its loop pass without looking at anything.
    _CurNodeCount = 2;
    return true;
}

bool QNaviRoutePlanManager::setStartNodeWithMyLoc() {
    const std::optional<tamor_platform::LocationFix> loc = QMapLocationManager::getInstance()->lastLocation();
    // The finite test is needed besides the ranges, because a NaN compares false with 180 and 90
    // and would slip through. Each failure returns before setNode, so slot 0 keeps what it held.
    if (!loc || !std::isfinite(loc->longitude) || !std::isfinite(loc->latitude) || std::fabs(loc->longitude) > 180 ||
        std::fabs(loc->latitude) > 90)
        return false;
    double x = 0, y = 0;
    // The fix is WGS-84 while node positions are GCJ-02, so it is converted before it is stored or
    // searched with.
    if (navi::NE_CoordTransform("wgs84ll", "gcj02ll", loc->longitude, loc->latitude, &x, &y) != 0) return false;
    auto node = std::make_shared<QNaviRoutePlanNode>();
    node->pos = std::make_shared<QNaviPoint>(x, y);
    node->sourceType = kQNaviNodeMyLocation;
    node->title = node->address = kQNaviMyLocationTitle;

    auto in = std::make_shared<QNaviSearchReverseGeoInParam>();
    const navi::_NE_Pos_t p = node->getNEPos();
    in->point = std::make_shared<QMSearchPoint>(&p);
    // A failed lookup is no failure of the method: the node keeps the default title and address
    // set above.
    if (auto out = SearchSync<QNaviSearchReverseGeoOutParam>(in); out && out->poiInfo) {
        node->title = out->poiInfo->strName;
        node->address = out->poiInfo->strDiscription;
    }
    return setNode(std::move(node), 0);
}

bool QNaviRoutePlanManager::isCanStartRoutePlan() const {
    for (int i = 0; i < _CurNodeCount; ++i)
        if (!_NodeList[i]) return false;
    return true;
}

bool QNaviRoutePlanManager::setRouteToPlace(std::shared_ptr<QNaviRoutePlanNode> place) {
    // Clearing first matters when there is no usable location: slot 0 is then empty and the result
    // is false, instead of the old start being paired with the new place. A null place leaves slot
    // 1 empty with the same result.
    clearAllNode();
    setStartNodeWithMyLoc();
    setNode(std::move(place), 1);
    return isCanStartRoutePlan();
}

bool QNaviRoutePlanManager::checkDistanceIsOK() const {
    // Only neighbours are compared, so a route may return to its start by way of a distant
    // waypoint. Exactly 50.0 passes.
    for (int i = 0; i + 1 < _CurNodeCount; ++i)
        if (calcGeoSphereDistance(_NodeList[i].get(), _NodeList[i + 1].get()) < kQNaviMinNodeDistance) return false;
    return true;
}

std::shared_ptr<QMSearchDistrictInfo> QNaviRoutePlanManager::getDistictByNode(const QNaviRoutePlanNode* node) const {
    if (!node) return nullptr;
    // Search inputs are GCJ-02, as the node's position is.
    const navi::_NE_Pos_t p = node->getNEPos();
    auto in = std::make_shared<QNaviGetDistrictByPointInParam>();
    in->point = std::make_shared<QMSearchPoint>(&p);
    auto out = SearchSync<QNaviGetDistrictByPointOutParam>(in);
    return out ? out->districtInfo : nullptr;
}

std::vector<QMSearchDistrictInfo> QNaviRoutePlanManager::checkDataAllReady() const {
    std::vector<QMSearchDistrictInfo> lacked;
    for (int i = 0; i < _CurNodeCount; ++i) {
        if (!_NodeList[i]) continue;
        const std::shared_ptr<QMSearchDistrictInfo> d = getDistictByNode(_NodeList[i].get());
        // A node whose district cannot be found is passed over, so it never counts as lacking
        // data.
        if (!d || QNaviSearchHelper::getInstance()->checkDataReady(d->unID)) continue;
        bool listed = false;
        // Compared by unID, so two nodes sharing one give a single entry, the first node's. Nodes
        // in 1, 4, 3, 4 with only 1 ready list 4, then 3.
        for (const QMSearchDistrictInfo& l : lacked) listed = listed || l.unID == d->unID;
        if (!listed) lacked.push_back(*d);
    }
    return lacked;
}

std::vector<QMSearchDistrictInfo> QNaviRoutePlanManager::getLackedDataList() const {
    std::vector<QMSearchDistrictInfo> lacked;
    const NaviLogicCalls& calls = naviLogicCalls();
    navi::_NE_RoutePlan_Result_t r;
    std::memset(&r, 0, sizeof r);
    // The flags are read only when the call succeeded and the status is the missing-data one;
    // flags left in a result of another status are ignored.
    if (calls.guidanceGetRoutePlanResult(calls.getGuidanceHandle(), &r) != 0 || r.status != kResultMissingData)
        return lacked;
    for (int i = 0; i < kProvinceCount; ++i) {
        if (r.missingDistricts[i] == 0) continue;
        auto in = std::make_shared<QNaviGetDistrictInfoByIdInParam>();
        in->nDistrictID = i;
        // An id the search does not know is dropped, so the list can be shorter than the number of
        // flags set.
        if (auto out = SearchSync<QNaviGetDistrictInfoByIdOutParam>(in); out && out->districtInfo)
            lacked.push_back(*out->districtInfo);
    }
    return lacked;
}

bool QNaviRoutePlanManager::checkIfAvoidTrafficJamAvailable() const {
    int city = -1;
    bool any = false;
    for (int i = 0; i < _CurNodeCount; ++i) {
        if (!_NodeList[i]) continue;
        any = true;
        const std::shared_ptr<QMSearchDistrictInfo> d = getDistictByNode(_NodeList[i].get());
        // A node without a district counts as city 0, which differs from the -1 meaning no city
        // seen yet. Cities 131 and 150 end the loop with false.
        const int id = d ? d->nCityID : 0;
        if (city < 0)
            city = id;
        else if (id != city)
            return false;
    }
    if (!any) return false;
    return QCityPickerModel::getInstance()->hasOffRoadData(city);
}

QNaviRoutePlanResult QNaviRoutePlanManager::startRoutePlan(int mode, int netMode) {
    QMutableDictionary& common = QCommonLiteStorage::getInstance()->getStorage();
    // The rebuild comes before the guidance handle is fetched below, so the net mode and the plan
    // go to the rebuilt engine. Clearing the flag keeps later starts from rebuilding again.
    if (common.boolValueForKey(kQNaviNeedRestartEngineKey, false)) {
        naviLogicCalls().reCreateGuidance();
        common.setValue(tamor_platform::PlistValue("0"), kQNaviNeedRestartEngineKey);
    }
    // Stored before the checks, so even a start that fails them changes the mode used by the next
    // re-plan.
    _curNetMode = netMode;
    Log("eMode = " + std::to_string(mode));
    const NaviLogicCalls& calls = naviLogicCalls();
    calls.guidanceSetNetMode(calls.getGuidanceHandle(), netMode);

    QNaviRoutePlanResult result;
    if (!isCanStartRoutePlan()) {
        result.resultCode = kQNaviRoutePlanNodeMissing;
        return result;
    }
    if (netMode == kQNaviNetOnline) {
        if (!QNaviOfflineNetworkManager::getInstance()->IsNetReachable()) {
            result.resultCode = kQNaviRoutePlanNoNetwork;
            return result;
        }
    } else if (netMode == kQNaviNetOffline) {
        std::vector<QMSearchDistrictInfo> lacked = checkDataAllReady();
        if (!lacked.empty()) {
            result.resultCode = kQNaviRoutePlanLackData;
            result.lackedDatalist = std::make_shared<std::vector<QMSearchDistrictInfo>>(std::move(lacked));
            return result;
        }
    } else {
        // An unknown net mode shares the missing-data code but leaves lackedDatalist null, so
        // callers must test the pointer before reading the list.
        result.resultCode = kQNaviRoutePlanLackData;
        return result;
    }
    result.resultCode = startCalculation(mode, netMode == kQNaviNetOnline);
    if (result.resultCode == kQNaviRoutePlanStarted)
        calls.guidanceEnableRoadCondition(calls.getGuidanceHandle(), _curNetMode == kQNaviNetOnline ? 1 : 0);
    return result;
}

QNaviRoutePlanResult QNaviRoutePlanManager::startRoutePlanWithOutReloadEngine(int mode) {
    QNaviRoutePlanResult result;
    result.resultCode = isCanStartRoutePlan() ? startCalculation(mode, _curNetMode == kQNaviNetOnline)
                                              : static_cast<int>(kQNaviRoutePlanNodeMissing);
    return result;
}

int QNaviRoutePlanManager::startCalculation(int mode, bool online) {
    // Also stops a list with an empty slot or a node without position, since its distance is -1.0.
    if (!checkDistanceIsOK()) return kQNaviRoutePlanTooClose;
    const NaviLogicCalls& calls = naviLogicCalls();
    void* guidance = calls.getGuidanceHandle();
    const navi::_NE_Pos_t start = _NodeList[0] ? _NodeList[0]->getNEPos() : navi::_NE_Pos_t{};
    if (calls.guidanceSetStartPos(guidance, &start) != 0) return kQNaviRoutePlanRefused;
    {
        navi::NL_RouteNodeArray dests;
        for (int i = 1; i < _CurNodeCount; ++i) {
            navi::_NE_RouteNode_t n;
            if (_NodeList[i])
                n = _NodeList[i]->getNENode();
            else
                std::memset(&n, 0, sizeof n);
            dests.Add(n);
        }
        if (calls.guidanceSetDests(guidance, &dests) != 0) return kQNaviRoutePlanRefused;
    }
    navi::_NE_NaviStatus_t status;
    std::memset(&status, 0, sizeof status);
    calls.guidanceGetNaviStatus(guidance, &status);
    // Running guidance is stopped only after the engine has taken the start and destinations; a
    // refusal above leaves it running.
    if (status.guideState != 0) calls.guidanceStopRouteGuide(guidance);

    navi::_NE_CalcRouteTime_t time;
    std::memset(&time, 0, sizeof time);
    if (_calctime) {
        time.hour = static_cast<uint8_t>(_calctime->unHour);
        time.minute = static_cast<uint8_t>(_calctime->unMin);
        time.valid = _calctime->bValid ? 1 : 0;
    } else {
        const std::tm now = QNaviTool::getCurTime();
        time.hour = static_cast<uint8_t>(now.tm_hour);
        time.minute = static_cast<uint8_t>(now.tm_min);
        time.valid = 0;
        Log("cur time " + std::to_string(now.tm_hour) + ":" + std::to_string(now.tm_min));
    }
    // Online overrides the stored bValid: a departure time of 7:45 marked not valid is still sent
    // as valid. Offline, the current time stays marked 0.
    if (online) time.valid = 1;
    // The id goes in and out through the pointer, and the written-back value is what
    // cancelLastRoutePlan passes on.
    int id = static_cast<int>(_calcID);
    const int accepted = calls.guidanceCalcNaviRoute(guidance, mode, &id, &time, 0);
    _calcID = static_cast<unsigned>(id);
    qnavi::QBaseNavigationController::GetInstance()->popViewControllersBeforeIWillGo();
    return accepted == 0 ? kQNaviRoutePlanStarted : kQNaviRoutePlanRefused;
}

bool QNaviRoutePlanManager::cancelLastRoutePlan() {
    const NaviLogicCalls& calls = naviLogicCalls();
    return calls.guidanceCancelCalcRoute(calls.getGuidanceHandle(), static_cast<int>(_calcID)) == 0;
}

int QNaviRoutePlanManager::getCurRoutePlanMode() const {
    const NaviLogicCalls& calls = naviLogicCalls();
    int mode = 0;
    calls.guidanceGetCalcMode(calls.getGuidanceHandle(), &mode);
    return mode;
}

std::shared_ptr<QNaviRouteDetailInfo> QNaviRoutePlanManager::getCurRouteDetailInfo() const {
    const NaviLogicCalls& calls = naviLogicCalls();
    void* guidance = calls.getGuidanceHandle();
    navi::_NE_RouteInfo_t info;
    std::memset(&info, 0, sizeof info);
    std::shared_ptr<QNaviRouteDetailInfo> detail;
    if (calls.guidanceGetRouteInfo(guidance, getCurRoutePlanMode(), &info) == 0)
        detail = std::make_shared<QNaviRouteDetailInfo>(info);
    // Released whether or not the fetch succeeded, which is why info is zeroed first. The detail
    // must be built before this call, while the record's contents are still held.
    calls.guidanceReleaseRouteInfo(guidance, &info);
    return detail;
}

std::shared_ptr<QRouteDetailModel> QRouteDetailModel::currentModel() {
    QNaviRoutePlanManager* m = QNaviRoutePlanManager::getInstance();
    auto model = std::make_shared<QRouteDetailModel>();
    // Held until return so that other holders of lock() cannot interleave with the reads. The
    // nodes are shared, not copied: later slot changes do not reach the snapshot, but edits to a
    // node object do.
    std::lock_guard<std::recursive_mutex> hold(m->lock());
    model->routeDetailInfo = m->getCurRouteDetailInfo();
    model->nodeList.reserve(static_cast<size_t>(m->getCurNodeCount()));
    // An empty slot is left out rather than listed as a null node.
    for (int i = 0; i < m->getCurNodeCount(); ++i)
        if (auto node = m->getNodeAtIndex(i)) model->nodeList.push_back(std::move(node));
    model->routePlanMode = m->getCurRoutePlanMode();
    return model;
}
