/*
 * Chooses the voice city and turns recognition results into orders for a delegate. Results arrive
 * as notifications, move to the main thread if needed and end in recordReceivedNotification, which
 * delivers them and keeps an incomplete order in lastOrder_. That pending order links two
 * recordings: startRecord reads it to choose the grammar net, and the next result is merged into
 * it or clears it. City choices pass through checkIfDownloadByCityID, so a city outside the table
 * is never picked by lastASRCityID.
 */
#include "app/voice/ASRControlManager.h"

#include <any>
#include <cmath>
#include <cstdlib>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/voice/QVoiceRegManager.h"
#include "app/voice/QVoiceRegResult.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"

using tamor_platform::MainQueue;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

const char* const kLastASRCityID = "lastASRCityID";

namespace {

constexpr const char* kResultNotification = kVoiceRegResultNotification;
constexpr int kEventTwoStepMerged = 2190;

// city id | name | province id, in the order the city choice walks them.
const char* const kCities[][3] = {
    {"257", "广州", "19"}, {"340", "深圳", "19"}, {"131", "北京", "1"},  {"75", "成都", "23"},  {"179", "杭州", "11"},
    {"315", "南京", "10"}, {"289", "上海", "9"},  {"218", "武汉", "17"}, {"233", "西安", "27"},
};

// A missing key and a text that is not a number both give 0.
int IntOf(const ASRCityInfo& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? 0 : std::atoi(it->second.c_str());
}

// The limits themselves are valid positions; NaN and infinity are not.
bool IsValidCoordinate(const tamor_platform::LocationFix& fix) {
    return std::isfinite(fix.latitude) && std::isfinite(fix.longitude) && std::fabs(fix.latitude) <= 90 &&
           std::fabs(fix.longitude) <= 180;
}

}  // namespace

ASRControlManager* ASRControlManager::sharedManager() {
    // Allocated and never deleted, so its observer stays registered until the process ends.
    static ASRControlManager* shared = new ASRControlManager(
        defaultASRControlCalls(), QCommonLiteStorage::getInstance(), &NotificationCenter::Default());
    return shared;
}

ASRControlManager::ASRControlManager(ASRControlCalls calls, QCommonLiteStorage* store, NotificationCenter* center)
    : calls_(std::move(calls)), store_(store), center_(center), self_(std::make_shared<ASRControlManager*>(this)) {
    // The observer and the queued work hold only this weak pointer. It expires when the destructor
    // resets self_, so work that runs later finds no manager instead of a dangling one.
    std::weak_ptr<ASRControlManager*> weak = self_;
    center_->AddObserver(this, kResultNotification, nullptr, [weak](const tamor_platform::Notification& note) {
        auto it = note.userInfo.find("result");
        if (it == note.userInfo.end() || !it->second.isObject()) return;
        // The pointer form of any_cast gives null for an object of another type, where the
        // reference form would throw.
        const auto* held = std::any_cast<std::shared_ptr<QVoiceRegResult>>(&it->second.objectValue());
        if (!held || !*held) return;
        std::shared_ptr<QVoiceRegResult> result = *held;
        // The handler owns a share of the result, which therefore outlives the notification when
        // the work is queued.
        auto handle = [weak, result] {
            if (auto self = weak.lock()) (*self)->recordReceivedNotification(*result);
        };
        // The order state and the page's work belong to the main thread.
        if (MainQueue::IsMainThread())
            handle();
        else
            MainQueue::Async(handle);
    });
    // The table has to be filled before lastASRCityID runs below, because every download check
    // looks the city up in it first.
    for (const auto& c : kCities) cityList_.push_back({{"cityID", c[0]}, {"cityName", c[1]}, {"provinceID", c[2]}});
    sessionASRCityID_ = -1;
    const int city = lastASRCityID();
    if (city != -1 && checkIfDownloadByCityID(city) && calls_.initialVoiceRec) calls_.initialVoiceRec(city);
}

ASRControlManager::~ASRControlManager() {
    center_->RemoveObserversOf(this);
    // Done on the main thread, this makes handlers still waiting in the main queue do nothing when
    // they run.
    self_.reset();
}

// The order of calls matters: a running recognition is stopped first, and the net is set before
// the new one starts.
void ASRControlManager::startRecord() {
    stopRecord();
    if (lastOrder_) {
        if (calls_.setNetID) calls_.setNetID(1);
    } else {
        if (calls_.setNetID) calls_.setNetID(0);
        lastOrder_.reset();
    }
    if (calls_.start) calls_.start();
}

bool ASRControlManager::stopRecord() {
    // A table without a status function is treated as idle.
    if (!calls_.voiceRegStatus || calls_.voiceRegStatus() == 0) return true;
    return calls_.stop ? calls_.stop() : true;
}

// Each candidate that fails its download check falls through to the next one. With no city chosen
// in this run, a position in 289 without data and 131 stored and downloaded, the answer is 131.
int ASRControlManager::lastASRCityID() {
    if (sessionASRCityID_ != -1 && checkIfDownloadByCityID(sessionASRCityID_)) return sessionASRCityID_;
    if (calls_.lastLocation) {
        std::optional<tamor_platform::LocationFix> fix = calls_.lastLocation();
        if (fix && IsValidCoordinate(*fix)) {
            const int city = getCityIDByLocation(*fix);
            // A position in a city outside the table also fails here, whatever the engine holds
            // for it, and the stored city is tried next.
            if (city != 0 && checkIfDownloadByCityID(city)) return city;
        }
    }
    const int stored = store_ ? store_->getStorage().intValueForKey(kLastASRCityID, -1) : -1;
    if (stored != -1 && checkIfDownloadByCityID(stored)) return stored;
    for (const ASRCityInfo& row : cityList_) {
        const int city = IntOf(row, "cityID");
        if (checkIfDownloadByCityID(city)) return city;
    }
    return -1;
}

// The city is not checked against the table or the downloads here. lastASRCityID does that at each
// call, so a city chosen without its data is passed over until the data is there.
void ASRControlManager::setLastASRCityID(int cityId) {
    if (cityId == -1) return;
    // Saving is skipped when the id is already the stored one; the choice for this run and the
    // recogniser are updated either way.
    if (store_ && cityId != store_->getStorage().intValueForKey(kLastASRCityID, -1)) {
        store_->getStorage().setValue(PlistValue::Integer(cityId), kLastASRCityID);
        store_->saveStorage();
    }
    sessionASRCityID_ = cityId;
    if (calls_.setCityByCityId) calls_.setCityByCityId(cityId);
}

int ASRControlManager::lastDistritID() { return getDistritIDByCityID(lastASRCityID()); }

const ASRCityInfo* ASRControlManager::getCityInfoByCityID(int cityId) const {
    for (const ASRCityInfo& row : cityList_)
        if (IntOf(row, "cityID") == cityId) return &row;
    return nullptr;
}

int ASRControlManager::getDistritIDByCityID(int cityId) const {
    const ASRCityInfo* row = getCityInfoByCityID(cityId);
    if (!row) return 0;
    const unsigned province = static_cast<unsigned>(IntOf(*row, "provinceID"));
    const unsigned city = static_cast<unsigned>(IntOf(*row, "cityID"));
    // City 340 in province 19 gives 19 * 65536 + 340 = 1245524. The mask keeps a city id from
    // spilling into the province bits.
    return static_cast<int>((province << 16) | (city & 0xFFFFu));
}

bool ASRControlManager::checkIfDownloadByCityID(int cityId) {
    const ASRCityInfo* row = getCityInfoByCityID(cityId);
    if (!row || !calls_.checkCityDownload) return false;
    return calls_.checkCityDownload(IntOf(*row, "provinceID"), IntOf(*row, "cityID"));
}

int ASRControlManager::getCityIDByLocation(const tamor_platform::LocationFix& location) {
    if (!IsValidCoordinate(location) || !calls_.coordTransform || !calls_.getDistrictByPoint) return 0;
    double x = 0, y = 0;
    // The services take longitude as x and latitude as y. The district search expects the GCJ-02
    // position, so the WGS-84 one is converted first.
    if (calls_.coordTransform("wgs84ll", "gcj02ll", location.longitude, location.latitude, &x, &y) == -1) return 0;
    _NE_Search_Point_t point{qnavi::unitsFromDegrees(x), qnavi::unitsFromDegrees(y)};
    _NE_Search_DistrictInfo_t district{};
    if (calls_.getDistrictByPoint(&point, &district) != 0) return 0;
    return district.nCityID;
}

// An error drops the pending order, so the next recording starts a new command. A success either
// completes the pending order or stands as a first step.
void ASRControlManager::recordReceivedNotification(const QVoiceRegResult& result) {
    if (result.error != 0) {
        sendErrorToDelegate(result.error);
        lastOrder_.reset();
        return;
    }
    // A success always carries an order; an empty one stands in otherwise.
    std::shared_ptr<ASROrder> order = result.orderResult ? result.orderResult : std::make_shared<ASROrder>();
    if (lastOrder_) {
        std::shared_ptr<ASROrder> pending = lastOrder_;
        pending->mergeTarget(*order);
        // Logged for every merge, including one that leaves the order without a usable target.
        QNaviStatisticsManager::defaultManager()->logEventWithID(kEventTwoStepMerged);
        // A second step without a usable target ends the command silently.
        lastOrder_.reset();
        // lastOrder_ is already clear at this point, so a delegate that starts a recording from
        // its callback gets net 0.
        if (pending->isValid()) sendOrderToDelegate(pending);
        return;
    }
    sendOrderToDelegate(order);
    // Tested after delivery, so what the delegate did to the order counts. An action without a
    // usable target is kept for a second step; a result without an action is not.
    if (!order->isValid() && order->action() != ASROrder::kActionNone) lastOrder_ = order;
}

void ASRControlManager::sendOrderToDelegate(const std::shared_ptr<ASROrder>& order) {
    // Without a delegate the order is dropped, but the caller still keeps or clears the pending
    // one.
    if (delegate_) delegate_->orderSuccess(order);
}

void ASRControlManager::sendErrorToDelegate(int error) {
    if (delegate_) delegate_->orderFail(error);
}
