#pragma once
// A drop-down of the cities whose offline data is on the phone, anchored to
// a search page's city button: a picked row becomes the city to search in
// (stored as the last selected city) and the button's title; the button at
// its foot opens the offline-data page to download other cities. Search
// pages keep one and dismiss it when they go; none makes one today.
#include <memory>
#include <string>

#include "app/widgets/QFloatPicker.h"

class QCityPickerView : public qnavi::QFloatPicker {
    TAMOR_UI_CLASS(QCityPickerView, QFloatPicker)
public:
    // Lists the available cities, selects the button's city (or retitles
    // the button with the last selected city and selects none).
    explicit QCityPickerView(tamor_platform::Button* cityBtn);
    ~QCityPickerView() override;

    // Rows visible for that many cities: r + 0.6 when there are more than r
    // (3 upright, 1 sideways), else their number.
    static double visibleRows(size_t cities, int orientation);
    void refreshHeightWithOrientation(int orientation);
    void cityPickerChanged();
    void pressDownloadBtn();

    tamor_platform::Button* downloadCityBtn() const { return downloadCityBtn_.get(); }
    // The list's height (visible rows x 37 + 30).
    double listHeight() const { return frame().height(); }

private:
    tamor_platform::Button* cityBtn_;  // not owned
    std::shared_ptr<tamor_platform::Button> downloadCityBtn_;
};
