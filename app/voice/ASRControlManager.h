#pragma once
// The one object between the voice screens and the recognition manager:
// the nine cities that have voice models and which of them the recogniser
// uses, starting and stopping a recognition with the right grammar net,
// and every recognition result handed to the voice page as an order or an
// error code. A command may take two steps: a first utterance that names
// an action but no usable target becomes the pending order, and the target
// of the next utterance is merged into it.
//
// Main thread. Results posted from another thread are handled on the main
// queue.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/voice/ASROrder.h"
#include "engine/search/src/SearchRecords.h"
#include "platform/location/Location.h"

class QCommonLiteStorage;
class QVoiceRegResult;
namespace tamor_platform {
class NotificationCenter;
}

// The voice page's side.
class ASRControlDelegate {
public:
    virtual ~ASRControlDelegate() = default;
    // A recognition produced a command, valid or not.
    virtual void orderSuccess(const std::shared_ptr<ASROrder>& order) = 0;
    // A recognition failed: 1 no end of speech in time, 2 nothing recognised.
    virtual void orderFail(int error) = 0;
};

// What the control calls outside itself, in one table so that tests can put
// scripted services in its place. The default table goes to the
// application manager's handles, the logic layer, the map location
// manager and the shared recognition manager.
struct ASRControlCalls {
    // NL_DataManager_CheckCityDownload with the data-manager handle.
    std::function<bool(int provinceId, int cityId)> checkCityDownload;
    // NE_CoordTransform.
    std::function<int(const char* from, const char* to, double x, double y, double* outX, double* outY)> coordTransform;
    // NL_Search_GetDistrictByPoint with the search handle.
    std::function<int(const _NE_Search_Point_t* point, _NE_Search_DistrictInfo_t* out)> getDistrictByPoint;
    // The map location manager's last location (WGS-84); none when it has none.
    std::function<std::optional<tamor_platform::LocationFix>()> lastLocation;
    // The recognition manager.
    std::function<int()> voiceRegStatus;
    std::function<bool()> start;
    std::function<bool()> stop;
    std::function<void(int netId)> setNetID;
    std::function<bool(int cityId)> setCityByCityId;
    std::function<bool(int cityId)> initialVoiceRec;
    // What the voice page asks of the recognition manager besides.
    std::function<bool()> isInitailSuccessful;
    std::function<void(const std::string& text)> speak;  // after whatever is queued
};
ASRControlCalls defaultASRControlCalls();

// One row of the voice city table: "cityID", "cityName", "provinceID", the
// numbers as decimal strings.
using ASRCityInfo = std::map<std::string, std::string>;

// Key of the common store: the voice city last chosen (an int; absent -1).
extern const char* const kLastASRCityID;  // "lastASRCityID"

class ASRControlManager {
public:
    // The shared instance, made on first use (on the main thread) and kept
    // for the life of the process.
    static ASRControlManager* sharedManager();

    // An instance over other services, store and notification centre
    // (tests and tools); made as the shared one is made.
    ASRControlManager(ASRControlCalls calls, QCommonLiteStorage* store, tamor_platform::NotificationCenter* center);
    ~ASRControlManager();
    ASRControlManager(const ASRControlManager&) = delete;
    ASRControlManager& operator=(const ASRControlManager&) = delete;

    // Starts one recognition: grammar net 1 (a target or a cancel) while an
    // order is pending, else the full net 0 with no pending order.
    void startRecord();
    // True at once when the recognition manager is idle, else its stop's
    // answer.
    bool stopRecord();

    // The voice city, evaluated afresh at each call: the one chosen in this
    // run, the one at the position, the stored one, the first of the table,
    // each only when its data is downloaded; -1 when none is.
    int lastASRCityID();
    // Chooses the voice city (-1 is ignored): stores it when it changed,
    // keeps it for this run and has the recogniser load it.
    void setLastASRCityID(int cityId);
    // The district id of lastASRCityID; 0 when there is none.
    int lastDistritID();

    // The table row of a city; null when it is not one of the nine.
    const ASRCityInfo* getCityInfoByCityID(int cityId) const;
    // (province id << 16) | (city id & 0xFFFF); 0 for a city not in the table.
    int getDistritIDByCityID(int cityId) const;
    // Whether the city is in the table and its offline data downloaded.
    bool checkIfDownloadByCityID(int cityId);
    // The city id of the district at a WGS-84 position; 0 for an invalid
    // position, a failed conversion or search. Need not be one of the nine.
    int getCityIDByLocation(const tamor_platform::LocationFix& location);

    ASRControlDelegate* delegate() const { return delegate_; }
    // Not owned; clear it before the delegate goes.
    void setDelegate(ASRControlDelegate* delegate) { delegate_ = delegate; }
    const std::vector<ASRCityInfo>& ASRCityList() const { return cityList_; }
    // The pending order; null when none.
    std::shared_ptr<ASROrder> lastOrder() const { return lastOrder_; }
    void setLastOrder(std::shared_ptr<ASROrder> order) { lastOrder_ = std::move(order); }
    int sessionASRCityID() const { return sessionASRCityID_; }
    // The services it calls (the voice page reaches the recogniser
    // through them too).
    const ASRControlCalls& calls() const { return calls_; }

    // Handles one recognition result (the observer of
    // "KVoiceRegResultNotification").
    void recordReceivedNotification(const QVoiceRegResult& result);

private:
    void sendOrderToDelegate(const std::shared_ptr<ASROrder>& order);
    void sendErrorToDelegate(int error);

    ASRControlCalls calls_;
    QCommonLiteStorage* store_;
    tamor_platform::NotificationCenter* center_;
    std::vector<ASRCityInfo> cityList_;
    ASRControlDelegate* delegate_ = nullptr;
    std::shared_ptr<ASROrder> lastOrder_;
    int sessionASRCityID_ = -1;
    // Results handed to the main queue check it is still there.
    std::shared_ptr<ASRControlManager*> self_;
};
