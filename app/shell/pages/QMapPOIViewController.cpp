/*
 * Shows a list of places over the map, centred on the selected one. The opener hands over the list
 * and index before the push, since ViewDidLoad reads them once for the title and the strip of
 * names. ViewWillAppear centres the map again each time the page appears, but passes a level only
 * the first time it succeeds.
 */
#include "app/shell/pages/QMapPOIViewController.h"

#include "app/mapview/QMapModel.h"
#include "app/mapview/QMapStartView.h"
#include "logic/src/navi_logic_statistics.h"

using tamor_platform::Color;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

constexpr float kPlaceLevel = 17;

}  // namespace

// Null for an empty list or an index out of range. The pointer leads into list_, so it must not be
// kept across initPoiArray.
const QMapPOIPlace* QMapPOIViewController::selected() const {
    return index_ >= 0 && index_ < static_cast<int>(list_.size()) ? &list_[index_] : nullptr;
}

void QMapPOIViewController::ViewDidLoad() {
    if (const QMapPOIPlace* place = selected()) SetTitle(place->poiName);
    QStandInMapPage::ViewDidLoad();
    const Rect b = view()->bounds();
    std::string names;
    for (const QMapPOIPlace& p : list_) names += (names.empty() ? "" : "、") + p.poiName;
    placesLabel_ = View::Make<Label>(Rect(0, b.height() - 60, b.width(), 30), names);
    placesLabel_->SetAlignment(tamor_platform::TextAlignment::Center);
    placesLabel_->SetTextColor(Color::Rgb(51, 51, 51));
    placesLabel_->SetFont("", 14);
    placesLabel_->SetBackgroundColor(Color::Rgb(255, 255, 255, 0.8f));
    placesLabel_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleTopMargin);
    view()->AddSubview(placesLabel_);
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
}

void QMapPOIViewController::ViewWillAppear(bool animated) {
    QStandInMapPage::ViewWillAppear(animated);
    const QMapPOIPlace* place = selected();
    // Stored units to degrees: 11501000 becomes 115.01.
    const double ll[2] = {place ? place->unLongitude / 100000.0 : 0, place ? place->unLatitude / 100000.0 : 0};
    int mc[2] = {0, 0};
    // Without a place, or when the conversion reports an error, the map is left where it is and
    // needChangeScale_ stays set for the next appearance.
    if (!place || navi::NL_Util_LLToMC(ll, mc) != 0) return;
    // The scale once, as the opener asked.
    QMapCenterAt(QMapModel::mapHandle(), mc[0], mc[1],
                 needChangeScale_ ? std::optional<float>(kPlaceLevel) : std::nullopt);
    needChangeScale_ = false;
}
