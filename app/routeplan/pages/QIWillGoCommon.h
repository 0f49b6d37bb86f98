#pragma once
// What the two pages of "我要去" share: the first-use flag files, the
// current position checks and its reverse geocode, the location alerts,
// route nodes made from places, and the pages the two open for a point on
// the map or for setting home and office.
#include <memory>
#include <optional>
#include <string>

#include "app/routeplan/QNaviRoutePlanNode.h"
#include "app/routeplan/pages/QMapPickViewController.h"
#include "app/search/QMSearchPoiInfo.h"
#include "app/search/QNaviSearchOperation.h"
#include "platform/location/Location.h"
#include "platform/ui/Geometry.h"

namespace qnavi {

// The flag files of the two first-use guides, in the Documents folder, and
// their one key.
inline constexpr const char* kIWillGoFirstLoadFile = "KIsFirstLoadIWillGo.plist";
inline constexpr const char* kRouteCustomFirstLoadFile = "KIsFirstLoadRouteCustom.plist";
inline constexpr const char* kQuickNavFirstLoadKey = "KQuickNavFirstLoadFileName";

// The flag: YES when the file holds a non-empty dictionary with the key
// whose boolean is YES.
bool iWillGoGuideShown(const std::string& file);
// Sets the key to YES, keeping what else the dictionary held.
bool setIWillGoGuideShown(const std::string& file);

// The last location of the map pages' source when its coordinate is valid.
std::optional<tamor_platform::LocationFix> usableLastLocation();
// The fix converted to GCJ-02 degrees {longitude, latitude}; false when the
// conversion fails.
bool toGcj02(const tamor_platform::LocationFix& fix, double* lon, double* lat);
// A reverse geocode of the fix through the search proxy for delegate,
// replacing the one held (nothing when the conversion fails).
void startReverseGeo(const tamor_platform::LocationFix& fix, std::shared_ptr<QNaviSearchOperation>& held,
                     QNaviSearchOperationDelegate* delegate);

// "开启定位服务" and "定位失败" (tag 0, no delegate).
void showLocationServicesAlert();
void showLocationFailedAlert();

// A place has a position: a guide point with both values non-zero.
bool hasPosition(const QMSearchPoiInfo* poi);
// A route node from a place with a position: guide point / 100000 as
// degrees, its name, address and source.
std::shared_ptr<QNaviRoutePlanNode> routeNodeFromPoi(const QMSearchPoiInfo& poi);

// A grid icon's insets as the layout gives them (the icon centred in the
// cell less the insets) as the toolkit's button takes them (moving the
// icon's own rectangle): the same shift of the centre, no shrinking.
tamor_platform::EdgeInsets iconShift(const tamor_platform::EdgeInsets& cellInsets);

// Route preference of the plans started on these pages (recommended).
inline constexpr int kIWillGoRoutePreference = 2;

// Told the place picked on the map page (null: the user went back).
using QIWillGoPickReceiver = QMapPickVCProtocol;
// Pushes a new map pick page for receiver.
void pushMapPickPage(QIWillGoPickReceiver* receiver);
// Pushes a new home (isHome) or office setting page.
void pushHomeOfficeSettingPage(bool isHome);

}  // namespace qnavi
