#pragma once
// Stand-in for the city picker page ("选择省市"): every province of the city
// picker model as a row, each followed by its cities. Choosing a row
// records the choice in the model (a province of a single city also records
// that city), tells the delegate the city's (or the province's) id and name
// and pops the page, animated.
#include <memory>
#include <string>
#include <vector>

#include "app/shell/pages/QStandInPage.h"

class CityObject;
class ProvinceObject;
class QCityPickerModel;
class QCityPickerViewController;

class QCityPickerDelegate {
public:
    virtual ~QCityPickerDelegate() = default;
    virtual void cityPickerControllerDidSelectedCityID(QCityPickerViewController& picker, int cityId,
                                                       const std::string& cityName) = 0;
};

class QCityPickerViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QCityPickerViewController, qnavi::QStandInPage)
public:
    QCityPickerViewController();
    // Not owned; cleared by its owner before it goes.
    void setDelegate(QCityPickerDelegate* delegate) { delegate_ = delegate; }
    // The model whose provinces are listed and where the choice goes (the
    // shared one unless set; tests give their own).
    void setModel(QCityPickerModel* model) { model_ = model; }

    // The choice of a province row (cityIndex < 0) or of one of its cities.
    void choose(int provinceIndex, int cityIndex);
    // The rows' titles in their order.
    const std::vector<std::string>& rowTitles() const { return titles_; }

protected:
    void ViewDidLoad() override;

private:
    QCityPickerModel* model() const;
    QCityPickerDelegate* delegate_ = nullptr;
    QCityPickerModel* model_ = nullptr;
    std::vector<std::string> titles_;
};
