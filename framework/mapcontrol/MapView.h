#pragma once
// What the map control asks of the application's map view: whether it is
// in the background (not visible), in which case the control does not resume
// drawing. The application's map view (or the host that stands in for it)
// installs the answer; without one the view counts as in the foreground.
namespace _tamor_framework {

// Non-zero while the map view is not visible.
int IsMapViewInBackground();

// The view's answer; null goes back to "foreground".
typedef int (*MapViewBackgroundProvider)();
void SetMapViewBackgroundProvider(MapViewBackgroundProvider provider);

}  // namespace _tamor_framework
