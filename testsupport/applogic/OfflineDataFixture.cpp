/*
 * Sets the shared network monitor's status directly, on the calling thread.
 */
#include "testsupport/applogic/OfflineDataFixture.h"

#include "app/offline/QNaviOfflineNetworkManager.h"
#include "platform/dispatch/MainQueue.h"

namespace tamor_test {

void SetNetworkReachable(bool reachable) {
    QNaviOfflineNetworkManager* m = QNaviOfflineNetworkManager::getInstance();
    // The monitor's own reports would overwrite the status.
    m->unregisterNotification();
    // What is already queued runs now, so it cannot come after the status set below.
    tamor_platform::MainQueue::RunPending();
    m->reachabilityChanged(reachable ? tamor_platform::NetworkKind::WiFi : tamor_platform::NetworkKind::NotReachable);
}

}  // namespace tamor_test
