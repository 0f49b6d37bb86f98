/*
 * Implements the shared search helper: one lazily made instance, the engine's suggestion
 * sub-system, the offline-data and network checks, and two user notices. Engine calls run under
 * the search mutex, while a lock of its own guards only the making and dropping of the instance.
 */
#include "app/search/QNaviSearchHelper.h"

#include <memory>
#include <mutex>
#include <string>

#include "app/common/QLiteStorage.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"

namespace {

constexpr const char* kShowOnlineKey = "q_map_show_online";

std::mutex g_lock;
std::unique_ptr<QNaviSearchHelper> g_helper;

}  // namespace

// The bare pointer stays owned here and is valid until releaseInstance, so callers should fetch it
// anew and not store it.
QNaviSearchHelper* QNaviSearchHelper::getInstance() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_helper) g_helper = std::make_unique<QNaviSearchHelper>(nullptr);
    return g_helper.get();
}

void QNaviSearchHelper::releaseInstance() {
    std::lock_guard<std::mutex> g(g_lock);
    g_helper.reset();
}

// A null model means the shared one, which checkDataReady then looks up itself.
QNaviSearchHelper::QNaviSearchHelper(OfflineResModel* model) : model_(model) {}

bool QNaviSearchHelper::InitSuggestSubSystem(int districtId) {
    const NaviLogicCalls& calls = naviLogicCalls();
    // One lock over the handle and both calls: a mode switch between them
    // would hand the second another handle.
    std::lock_guard<std::recursive_mutex> lock(naviSearchMutex());
    // This locks the search mutex a second time on the same thread, which works only because the
    // mutex is recursive.
    releaseSuggestSubSystem();
    return calls.searchInitSugSubSys(calls.getSearchHandle(), districtId) == 0;
}

void QNaviSearchHelper::releaseSuggestSubSystem() {
    const NaviLogicCalls& calls = naviLogicCalls();
    std::lock_guard<std::recursive_mutex> lock(naviSearchMutex());
    calls.searchReleaseSugSubSys(calls.getSearchHandle());
}

bool QNaviSearchHelper::checkDataReady(int provinceId) const {
    // The shared model is looked up at each call: it may be released and
    // made again.
    const OfflineResModel* model = model_ ? model_ : OfflineResModel::getInstance();
    // Without any model nothing can be confirmed as downloaded, so the answer is "not ready".
    if (!model) return false;
    // The model knows provinces by decimal text, so id 1 is asked for as "1".
    return model->isProvinceDownloaded(std::to_string(provinceId)) && model->isDataReady();
}

bool QNaviSearchHelper::IsNetReachable() const { return QNaviOfflineNetworkManager::getInstance()->netStatus() != 0; }

void QNaviSearchHelper::showNetUnReachaleTip(const std::string* message) {
    const std::string text = message && !message->empty() ? *message : "请连接网络后重试";
    qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(text);
}

// The key is written in Clicked, not here, so the notice comes again on later calls until a button
// has been pressed.
void QNaviSearchHelper::offlineAndOnlineShowMap() {
    if (QCommonLiteStorage::getInstance()->getStorage().intValueForKey(kShowOnlineKey, 0) != 0) return;
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
        0, "", "若没有下载该城市的离线地图数据，我们将联网显示地图。", this, "我知道了", nullptr, nullptr);
}

void QNaviSearchHelper::Clicked(tamor_platform::AlertView&, int) {
    QCommonLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue::Integer(1), kShowOnlineKey);
}
