#include "framework/mapcontrol/MapView.h"

#include <atomic>

namespace _tamor_framework {

namespace {
// Set by the main thread, read by whichever thread resumes the map.
std::atomic<MapViewBackgroundProvider> g_provider{nullptr};
}  // namespace

int IsMapViewInBackground() {
    const MapViewBackgroundProvider p = g_provider.load();
    return p ? p() : 0;
}

void SetMapViewBackgroundProvider(MapViewBackgroundProvider provider) { g_provider.store(provider); }

}  // namespace _tamor_framework
