#pragma once
// The offline-data state the screens' tests set: a download store of its
// own in a temporary folder with the missions a test imports (import "0"
// and a province for data that is ready), and the network monitor's status
// set without its thread. No test framework.
#include "app/common/QLiteStorage.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineResModel.h"
#include "testsupport/TempDir.h"

namespace tamor_test {

struct OfflineDataFixture {
    TempDir dir;
    QNaviOfflineStorage storage{dir.path()};
    DownloadManager missions{&storage};
    OfflineDownloadEngine engine{&missions};
    OfflineResModel model{&engine};
};

// The shared network monitor reports reachable (Wi-Fi) or not reachable.
void SetNetworkReachable(bool reachable);

}  // namespace tamor_test
