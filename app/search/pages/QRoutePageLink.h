#pragma once
// The quick-navigation page ("我要去") the map pages open. It belongs to
// route planning's pages, which sit above these (they open the search and
// places pages), so the application's shell gives the means to make it at
// launch. Main thread.
#include <functional>
#include <memory>

#include "platform/ui/Window.h"

class QMSearchPoiInfo;

namespace qsearch {

using PagePtr = std::shared_ptr<tamor_platform::ViewController>;
using Place = std::shared_ptr<QMSearchPoiInfo>;
// A new quick-navigation page; with customRoute in route-editing mode,
// filled with the start and destination given (either may be null).
using RoutePageMaker = std::function<PagePtr(bool customRoute, const Place& start, const Place& end)>;

void setRoutePageMaker(RoutePageMaker maker);
// Null while no maker is set.
PagePtr makeRoutePage(bool customRoute, const Place& start = nullptr, const Place& end = nullptr);

}  // namespace qsearch
