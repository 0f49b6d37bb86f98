/*
 * Fills a drop-down with the names of the available cities, finds the current one by comparing
 * names with the button's title, and resizes itself whenever the orientation changes. A position
 * in the option list doubles as a position in the manager's city list, which is how a pick is
 * turned back into a city id. Both a valid pick and a press on the foot button dismiss the view.
 */
#include "app/search/pages/QCityPickerView.h"

#include <algorithm>

#include "app/base/QBaseNavigationController.h"
#include "app/base/QPageKit.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/search/QSearchManager.h"
#include "app/search/pages/QSearchRequestPage.h"
#include "platform/ui/NotificationCenter.h"

using tamor_platform::Button;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {
constexpr double kRowHeight = 37, kFootHeight = 30;
constexpr int kEventCityPicked = 1147;
}  // namespace

QCityPickerView::QCityPickerView(Button* cityBtn) : cityBtn_(cityBtn) {
    QSearchManager* manager = QSearchManager::shareManager();
    std::vector<std::string> names;
    for (const CityResInfo& city : manager->availableCities()) names.push_back(city.cityName);
    const std::string title = cityBtn_ ? cityBtn_->CurrentTitle() : "";
    const auto at = std::find(names.begin(), names.end(), title);
    setOptionList(names);
    // An empty list or a title that matches no city ends here. The button then takes the stored
    // city's name, or an empty title when none is stored, and no row is selected.
    if (names.empty() || at == names.end()) {
        const auto last = manager->lastSelectedCity();
        if (cityBtn_) cityBtn_->SetTitle(last ? last->cityName : "");
        setSelectedIndex(-1);
    } else {
        setSelectedIndex(static_cast<int32_t>(at - names.begin()));
    }
    // Attached after the initial selection is set, so that setting it up cannot run the handler,
    // which would store a city and dismiss the view.
    AddTarget(this, tamor_platform::kValueChanged, [this](tamor_platform::Control&, unsigned) { cityPickerChanged(); });
    // Leaves room for the foot button, which covers the bottom kFootHeight of the view, so that
    // the last row is not stuck behind it.
    setContentInsets({0, 0, kFootHeight, 0});
    downloadCityBtn_ = View::Make<Button>();
    downloadCityBtn_->SetTitle("下载其他城市");
    downloadCityBtn_->SetFont("bold", 14);
    downloadCityBtn_->SetTitleColor(qpage::grey(0.933), tamor_platform::kStateHighlighted);
    downloadCityBtn_->AddTarget(this, tamor_platform::kTouchUpInside,
                                [this](tamor_platform::Control&, unsigned) { pressDownloadBtn(); });
    AddSubview(downloadCityBtn_);
    refreshHeightWithOrientation(tamor_platform::Application::Shared().orientation());
    tamor_platform::NotificationCenter::Default().AddObserver(
        this, tamor_platform::kAppOrientationChanged, nullptr, [this](const tamor_platform::Notification&) {
            refreshHeightWithOrientation(tamor_platform::Application::Shared().orientation());
        });
}

// The orientation observer holds a bare pointer to this view, so it has to be removed before the
// view is gone.
QCityPickerView::~QCityPickerView() { tamor_platform::NotificationCenter::Default().RemoveObserversOf(this); }

// With 5 cities this gives 3.6 rows upright and 1.6 sideways; the cut row hints that the list goes
// on. Exactly 3 cities upright give 3, since the comparison is strict.
double QCityPickerView::visibleRows(size_t cities, int orientation) {
    const bool upright = orientation == tamor_platform::kPortrait || orientation == tamor_platform::kPortraitUpsideDown;
    const size_t r = upright ? 3 : 1;
    return cities > r ? static_cast<double>(r) + 0.6 : static_cast<double>(cities);
}

void QCityPickerView::refreshHeightWithOrientation(int orientation) {
    // Five cities upright need 3.6 x 37 + 30 = 163.2, with the button at y = 133.2. With no cities
    // only the 30 of the foot remain.
    const double height = visibleRows(optionList().size(), orientation) * kRowHeight + kFootHeight;
    const Rect f = frame();
    SetFrame(Rect(f.x(), f.y(), f.width(), height));
    downloadCityBtn_->SetFrame(Rect(0, height - kFootHeight, f.width(), kFootHeight));
}

void QCityPickerView::cityPickerChanged() {
    qsearch::logEvent(kEventCityPicked);
    const auto cities = QSearchManager::shareManager()->availableCities();
    const int index = selectedIndex();
    // The city list is fetched again here, so the index is checked against it rather than against
    // the options shown. An index of -1, meaning no selection, also stops here, after the event
    // has been logged.
    if (index < 0 || index >= static_cast<int>(cities.size())) return;
    QSearchManager::shareManager()->setLastSelectedCityID(std::atoi(cities[index].cityID.c_str()));
    if (cityBtn_) cityBtn_->SetTitle(cities[index].cityName);
    dismiss();
}

void QCityPickerView::pressDownloadBtn() {
    dismiss();
    const auto& page = QDataManagerViewController::getInstance();
    // The page is a shared instance that may have been used before, so its view type is set on
    // each opening.
    page->setViewType(0);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}
