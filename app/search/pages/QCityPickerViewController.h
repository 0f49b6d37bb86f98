#pragma once
// "选择省市": the provinces of the city picker model as sections, the chosen
// one open. A tapped header opens its province (closing the one open) or
// closes it; an open province shows its whole-province row, with the
// download button that leads to the data manager page, then its cities (a
// province of one city shows the one row, by the province's name). A
// chosen row goes into the model, is told to the opener and closes the
// page. The open section and the scroll offset come back on the next
// visit, also after a restart (the model saves them when the page goes).
#include <functional>
#include <memory>
#include <string>

#include "app/base/QBaseViewController.h"
#include "app/common/QReceiverRef.h"
#include "platform/ui/Controls.h"

class QCityPickerModel;
class QCityPickerViewController;

class QCityPickViewControllerDelegate : public qnavi::QReceiverLife {
public:
    virtual ~QCityPickViewControllerDelegate() = default;
    // Whether the opener takes a choice; one that does not leaves the
    // picker open and the model as it was.
    virtual bool respondsToDidSelectedCity() const { return true; }
    // The city's id and name, or the province's for its whole-province row.
    virtual void cityPickerControllerDidSelectedCityID(QCityPickerViewController&, unsigned /*cityId*/,
                                                       const std::string& /*cityName*/) {}
};

class QCityPickerViewController : public qnavi::QBaseViewController, private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QCityPickerViewController, qnavi::QBaseViewController)
public:
    enum Tag { kHeaderNameTag = 301, kHeaderStateTag = 302 };

    // Over the shared model.
    QCityPickerViewController();
    ~QCityPickerViewController() override;

    // Null once the opener is gone.
    QCityPickViewControllerDelegate* delegate() const { return _delegate.get(); }
    void setDelegate(QCityPickViewControllerDelegate* delegate) { _delegate = delegate; }
    QCityPickerModel* cityPickerModel() const { return _cityPickerModel; }
    void setCityPickerModel(QCityPickerModel* model) { _cityPickerModel = model; }
    tamor_platform::TableView* tableView() const { return _tableView.get(); }
    // Whether a province's offline data is ready (the search helper's check
    // unless set).
    std::function<bool(int provinceId)> dataReady;

    // A section header's tap (the header carries its section as its tag).
    void pressHeaderBtn(tamor_platform::Button& header);
    void downloadBtnPressed();

    void ViewWillAppear(bool animated) override;
    void ViewDidDisappear(bool animated) override;

protected:
    void ViewDidLoad() override;

private:
    bool ready(int provinceId) const;
    int NumberOfSections(tamor_platform::TableView&) override;
    int NumberOfRowsInSection(tamor_platform::TableView&, int section) override;
    double HeightForRowAt(tamor_platform::TableView&, tamor_platform::IndexPath) override { return 44; }
    double HeightForHeader(tamor_platform::TableView&, int) override { return 44; }
    tamor_platform::ViewRef ViewForHeader(tamor_platform::TableView&, int section) override;
    std::shared_ptr<tamor_platform::TableViewCell> CellForRowAt(tamor_platform::TableView& table,
                                                                tamor_platform::IndexPath ip) override;
    void DidSelectRowAt(tamor_platform::TableView& table, tamor_platform::IndexPath ip) override;

    std::shared_ptr<tamor_platform::TableView> _tableView;
    QCityPickerModel* _cityPickerModel = nullptr;
    qnavi::QReceiverRef<QCityPickViewControllerDelegate> _delegate;
};
