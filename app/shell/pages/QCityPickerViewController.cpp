/*
 * Lists the model's provinces and cities as one flat column of buttons and turns a tap into a
 * recorded choice. ViewDidLoad builds the rows once, and each button keeps only its province and
 * city index, with -1 as the city of a province row. choose() looks those indices up again in the
 * model, writes the choice there, saves it, tells the delegate and then pops the page. A model
 * therefore has to be set before the view loads, because later changes do not rebuild the rows.
 */
#include "app/shell/pages/QCityPickerViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/search/QCityPickerModel.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::ScrollView;
using tamor_platform::View;

namespace {

constexpr double kBarHeight = 44;
constexpr double kRowHeight = 36;

}  // namespace

QCityPickerViewController::QCityPickerViewController() : QStandInPage("选择省市") {}

// Resolved at each call, so without a model of its own the page falls back to the shared one. Both
// callers check the result for null.
QCityPickerModel* QCityPickerViewController::model() const { return model_ ? model_ : QCityPickerModel::getInstance(); }

void QCityPickerViewController::ViewDidLoad() {
    QStandInPage::ViewDidLoad();
    const Rect b = view()->bounds();
    // The page's name at the foot, the rows above it.
    nameLabel_->SetFrame(Rect(10, b.height() - 30, b.width() - 20, 30));
    nameLabel_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleTopMargin);
    // The list fills what the bar (44) and the name strip (30) leave: on a view 480 high it starts
    // at 44 and is 406 high.
    auto list = View::Make<ScrollView>(Rect(0, kBarHeight, b.width(), b.height() - kBarHeight - 30));
    list->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    // Emptied first so that the titles match the rows even if the view is loaded again.
    titles_.clear();
    double y = 0;
    auto row = [&](const std::string& title, double indent, int province, int city) {
        auto button = View::Make<Button>(Rect(indent, y, b.width() - indent, kRowHeight));
        button->SetTitle(title);
        button->SetTitleColor(Color::Rgb(51, 51, 51));
        button->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        // The handler outlives this method, so it copies the two indices; the locals that row()
        // captures by reference are gone by the time of a tap.
        button->AddTarget(this, tamor_platform::kTouchUpInside,
                          [this, province, city](tamor_platform::Control&, unsigned) { choose(province, city); });
        list->AddSubview(button);
        titles_.push_back(title);
        y += kRowHeight;
    };
    if (QCityPickerModel* m = model()) {
        const auto& provinces = m->provinceArray();
        for (size_t p = 0; p < provinces.size(); ++p) {
            row(provinces[p].pName(), 10, static_cast<int>(p), -1);
            const auto& cities = provinces[p].pCities();
            for (size_t c = 0; c < cities.size(); ++c)
                row(cities[c].cName(), 40, static_cast<int>(p), static_cast<int>(c));
        }
    }
    // By now y is the height of all rows together: one province with two cities gives 3 x 36 =
    // 108. With no model it is 0 and the list stays empty.
    list->SetContentSize({b.width(), y});
    view()->AddSubview(list);
    // The list was added after the bar, so the bar is raised above it again.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
}

void QCityPickerViewController::choose(int provinceIndex, int cityIndex) {
    QCityPickerModel* m = model();
    if (!m || provinceIndex < 0 || provinceIndex >= static_cast<int>(m->provinceArray().size())) return;
    const ProvinceObject& province = m->provinceArray()[provinceIndex];
    const auto& cities = province.pCities();
    // Only the upper bound is checked, because a negative index is valid here and means the
    // province row itself.
    if (cityIndex >= static_cast<int>(cities.size())) return;
    // A province of one city is that city.
    const int recordedCity = cityIndex >= 0 ? cityIndex : (cities.size() == 1 ? 0 : -1);
    m->setBHasSelected(true);
    m->setSelectedPID(static_cast<int>(province.pID()));
    m->setSelectedPIndex(provinceIndex);
    m->setSelectedCIndex(recordedCity);
    m->setSelectedCID(recordedCity >= 0 ? static_cast<int>(cities[recordedCity].cID()) : -1);
    // Saved before the delegate is called, so a delegate that reads the model finds the whole
    // choice in it.
    m->saveState();
    // These follow the row tapped, not recordedCity. For the province row of a single-city
    // province the model gets city index 0 and that city's id, while the delegate gets the
    // province's id and name.
    const int id = cityIndex >= 0 ? static_cast<int>(cities[cityIndex].cID()) : static_cast<int>(province.pID());
    const std::string name = cityIndex >= 0 ? cities[cityIndex].cName() : province.pName();
    if (delegate_) delegate_->cityPickerControllerDidSelectedCityID(*this, id, name);
    if (tamor_platform::NavigationController* nav = navigationController()) nav->Pop(true);
}
