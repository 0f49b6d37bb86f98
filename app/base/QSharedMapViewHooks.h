#pragma once
// What the page bases do to the application's one map view. The map view
// lives in a library above them, so the map pages install these calls when
// the first of them is made; until then there is no map view to tell.
#include <functional>

namespace qnavi {

struct QSharedMapViewHooks {
    std::function<void(bool background)> setIsBackground;
    std::function<void()> clearDelegate;
};

// Replaces the installed calls (empty members do nothing). Main thread only.
void installSharedMapViewHooks(QSharedMapViewHooks hooks);
void sharedMapViewSetIsBackground(bool background);
void sharedMapViewClearDelegate();

}  // namespace qnavi
