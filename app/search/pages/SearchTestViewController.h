#pragma once
// A developer page: a fixed name search round a point and a fixed reverse
// geocoding through the search proxy, with the name search's results
// printed. Nothing in the application opens it.
#include <memory>
#include <string>

#include "app/search/QNaviSearchOperation.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

class SearchTestViewController : public tamor_platform::ViewController, public QNaviSearchOperationDelegate {
    TAMOR_UI_CONTROLLER(SearchTestViewController)
public:
    SearchTestViewController() = default;
    // Detaches its searches from the proxy (their reports would reach a
    // page that is gone).
    ~SearchTestViewController() override;

    void searchByName();
    void reverseGeo();
    void searchFinished(QNaviSearchOperation* op) override;
    void searchFailed(QNaviSearchOperation* op) override;

    tamor_platform::TextField* textField() const { return textField_.get(); }
    tamor_platform::Label* resultLabel() const { return resultLabel_.get(); }
    const std::shared_ptr<QNaviSearchOperation>& operation() const { return operation_; }
    const std::shared_ptr<QNaviSearchOperation>& opReverseGeo() const { return opReverseGeo_; }

protected:
    void ViewDidLoad() override;

private:
    std::shared_ptr<QNaviSearchOperation> operation_, opReverseGeo_;
    std::shared_ptr<tamor_platform::TextField> textField_;
    std::shared_ptr<tamor_platform::Label> resultLabel_;
};
