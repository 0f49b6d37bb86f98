#pragma once
// The guidance page's location source, a process-wide singleton: runs the
// location service at navigation accuracy, watches the fix stream with a
// one-second check on the main run loop, reports fixes, fix loss, long loss
// and denial to its delegate, and hands the accuracy of every good fix to
// the guidance engine.
//
// The reports: a first fix (2), then fixes (0); a loss (1) once, 60 s after
// the last good fix; a long loss (3) after 72,000 s, after which the next
// good fix is a first fix again; denial (4), which pauses the checks until
// a location arrives; other failures of the service (100). Without any fix
// the service is restarted every 60 s.
//
// Main thread, except getLastLocation and getLastLocationInfo, which any
// thread may call: the state is guarded by the manager's lock.
#include <mutex>
#include <optional>

#include "platform/location/LocationService.h"
#include "platform/ui/RunLoop.h"

// The record of a report and of getLastLocationInfo.
struct QNaviGPSInfo {
    int valid;  // 1 with a location; else 0 and the rest zero
    double longitude;
    double latitude;
    double course;              // degrees
    double speed;               // m/s
    double altitude;            // m
    double horizontalAccuracy;  // m, rounded to single precision
    unsigned short reserved0;   // 0
    unsigned short reserved1;   // 0
    int flag;                   // 1 with a location
};

// The report types of updateLocationInfo.
enum QNaviLocationReport {
    kQNaviLocationFix = 0,
    kQNaviLocationLost = 1,
    kQNaviLocationFirstFix = 2,
    kQNaviLocationLongLoss = 3,
    kQNaviLocationDenied = 4,
    kQNaviLocationFailure = 100,
};

class QNaviLocationManagerDelegate {
public:
    virtual ~QNaviLocationManagerDelegate() = default;
    virtual void updateLocationInfo(const QNaviGPSInfo& info, int type) = 0;
};

class QNaviLocationManager : public tamor_platform::LocationServiceDelegate {
public:
    // Fixes worse than this many metres are signs of life only.
    static constexpr double kAccuracyLimit = 10000;
    // Seconds without a fix before a restart and a loss report; seconds of
    // a long loss; hold-off seconds after a loss report.
    static constexpr int kLossSeconds = 60;
    static constexpr int kLongLossSeconds = 72000;
    static constexpr int kReportHoldOff = 36;

    static QNaviLocationManager* getInstance();
    // Stops the updates and forgets the instance.
    static void releaseInstance();
    // The last location of the instance when one was made, without making
    // one (any thread).
    static std::optional<tamor_platform::LocationFix> sharedLastLocation();
    // 1 when location services are off; 2 when the access is denied or
    // restricted; else 0.
    static int getLocationServicesStatus();

    QNaviLocationManager();
    ~QNaviLocationManager() override;
    QNaviLocationManager(const QNaviLocationManager&) = delete;
    QNaviLocationManager& operator=(const QNaviLocationManager&) = delete;

    // Restarts: stopUpdate, then the one-second check and the service.
    void startUpdate();
    // Stops the service and the check and forgets the last location.
    void stopUpdate();
    bool isUpdating() const { return _timer != 0; }

    // Zeroes info; false without a last location, else fills it.
    bool getLastLocationInfo(QNaviGPSInfo* info) const;
    // info from location (valid 0 and all zero for null).
    static void getGPSDetailInfo(QNaviGPSInfo* info, const tamor_platform::LocationFix* location);
    // Reports the last location to the delegate with type.
    void updateNavi(int type);
    std::optional<tamor_platform::LocationFix> getLastLocation() const;

    QNaviLocationManagerDelegate* delegate() const { return _delegate; }
    void setDelegate(QNaviLocationManagerDelegate* delegate) { _delegate = delegate; }

    // The one-second check (the timer calls it).
    void checkpoint();
    // The service's callbacks.
    void locationManagerDidUpdateToLocation(const tamor_platform::LocationFix* location);
    void locationManagerDidFailWithError(const tamor_platform::LocationError& error);

    // The service, for the commands and tests that watch it.
    tamor_platform::LocationService& service() { return _manager; }

    // tamor_platform::LocationServiceDelegate
    void LocationServiceDidUpdate(const tamor_platform::LocationFix* fix) override {
        locationManagerDidUpdateToLocation(fix);
    }
    void LocationServiceDidFail(const tamor_platform::LocationError& error) override {
        locationManagerDidFailWithError(error);
    }

private:
    void restartService();

    mutable std::recursive_mutex _lock;
    QNaviLocationManagerDelegate* _delegate = nullptr;
    tamor_platform::LocationService _manager;
    std::optional<tamor_platform::LocationFix> _lastLocation;
    tamor_platform::RunLoop::Id _timer = 0;
    bool _firstTime = true;
    int _aLoopCount = 0;
    int _bLoopCount = 0;
    int _cLoopCount = 0;
    bool _needReport = true;
    bool _userClose = false;
};
