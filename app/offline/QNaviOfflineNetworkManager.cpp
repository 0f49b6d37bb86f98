/*
 * Turns the platform monitor's reports into a three-valued status and a notification. Making a
 * manager starts a NetworkMonitor whose callback runs reachabilityChanged, and destroying it stops
 * the monitor. The shared instance is made on first use and guarded by a mutex.
 */
#include "app/offline/QNaviOfflineNetworkManager.h"

#include <mutex>

#include "platform/ui/NotificationCenter.h"

using tamor_platform::NetworkKind;
using tamor_platform::NetworkMonitor;

const char* const kNaviNotificationOfflineResWifiStatus = "NaviNotificationOfflineResWifiStatus";

namespace {

std::mutex g_networkLock;
std::unique_ptr<QNaviOfflineNetworkManager> g_instance;

}  // namespace

QNaviOfflineNetworkManager* QNaviOfflineNetworkManager::getInstance() {
    std::lock_guard<std::mutex> g(g_networkLock);
    if (!g_instance) g_instance = std::make_unique<QNaviOfflineNetworkManager>();
    return g_instance.get();
}

void QNaviOfflineNetworkManager::releaseInstance() {
    std::unique_ptr<QNaviOfflineNetworkManager> old;
    {
        std::lock_guard<std::mutex> g(g_networkLock);
        // The manager is moved out under the lock and destroyed after it is released: its
        // destructor waits for the monitor's thread, and getInstance callers would otherwise wait
        // too.
        old = std::move(g_instance);
    }
}

QNaviOfflineNetworkManager::QNaviOfflineNetworkManager() { registerNotification(); }

QNaviOfflineNetworkManager::~QNaviOfflineNetworkManager() { unregisterNotification(); }

void QNaviOfflineNetworkManager::registerNotification() {
    // A second call keeps the running monitor.
    if (monitor_) return;
    monitor_ = std::make_unique<NetworkMonitor>([this](NetworkKind kind) { reachabilityChanged(kind); });
    monitor_->Start();
}

void QNaviOfflineNetworkManager::unregisterNotification() {
    if (!monitor_) return;
    monitor_->Stop();
    monitor_.reset();
}

unsigned QNaviOfflineNetworkManager::statusOfKind(NetworkKind kind) {
    switch (kind) {
        case NetworkKind::Mobile:
            return kMobile;
        case NetworkKind::WiFi:
            return kWiFi;
        default:
            return kNotReachable;
    }
}

void QNaviOfflineNetworkManager::reachabilityChanged(NetworkKind kind) {
    // Stored before the post, so that an observer asking netStatus() reads the new value.
    netStatus_ = statusOfKind(kind);
    tamor_platform::NotificationCenter::Default().Post(kNaviNotificationOfflineResWifiStatus);
}
