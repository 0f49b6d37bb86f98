/*
 * Keeps one process-wide factory for the quick-navigation page, which setRoutePageMaker replaces
 * and makeRoutePage calls, giving null while it is empty.
 */
#include "app/search/pages/QRoutePageLink.h"

#include <utility>

namespace qsearch {

namespace {
RoutePageMaker& Maker() {
    static RoutePageMaker maker;
    return maker;
}
}  // namespace

void setRoutePageMaker(RoutePageMaker maker) { Maker() = std::move(maker); }

PagePtr makeRoutePage(bool customRoute, const Place& start, const Place& end) {
    const RoutePageMaker& maker = Maker();
    return maker ? maker(customRoute, start, end) : nullptr;
}

}  // namespace qsearch
