#pragma once
// Whether the network can be reached, and over Wi-Fi or a mobile
// connection. The offline pages pause and resume downloads on its changes;
// other pages ask it before going online. Monitoring starts when the
// manager is made; the status is 0 until the monitor's first report.
#include <atomic>
#include <memory>

#include "platform/net/NetworkMonitor.h"

// Posted on the main queue after each change, with no object.
extern const char* const kNaviNotificationOfflineResWifiStatus;  // "NaviNotificationOfflineResWifiStatus"

class QNaviOfflineNetworkManager {
public:
    enum { kNotReachable = 0, kMobile = 1, kWiFi = 2 };

    static QNaviOfflineNetworkManager* getInstance();
    // Drops the shared manager: the monitor's thread is stopped and joined.
    static void releaseInstance();

    QNaviOfflineNetworkManager();
    ~QNaviOfflineNetworkManager();
    QNaviOfflineNetworkManager(const QNaviOfflineNetworkManager&) = delete;
    QNaviOfflineNetworkManager& operator=(const QNaviOfflineNetworkManager&) = delete;

    // Nothing to do: making the manager starts the monitoring.
    void start() {}
    unsigned netStatus() const { return netStatus_; }
    bool IsNetReachable() const { return netStatus_ != 0; }

    void registerNotification();
    void unregisterNotification();
    // A monitor's report (on the main thread): takes its kind and posts
    // the status notification.
    void reachabilityChanged(tamor_platform::NetworkKind kind);
    // The monitor's kind as a status: mobile 1, Wi-Fi 2, none 0.
    static unsigned statusOfKind(tamor_platform::NetworkKind kind);
    bool monitoring() const { return monitor_ && monitor_->Running(); }

private:
    // Set on the main thread, read by search workers too.
    std::atomic<unsigned> netStatus_{0};
    std::unique_ptr<tamor_platform::NetworkMonitor> monitor_;
};
