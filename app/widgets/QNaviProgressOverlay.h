#pragma once
// The application's progress overlay: the toolkit's overlay with a default
// text, a cancel button (hidden unless asked for) that tells the page
// running a search to cancel it, and a network-search form with an
// animated picture.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

namespace qnavi {

// Posted with the overlay as object when its cancel button is pressed.
inline constexpr const char* kQNaviSearchCancelNotification = "QNAVI_SEARCH_CANCEL_NOTIFICATION";
// The text of an overlay given none.
inline constexpr const char* kDefaultHudText = "正在加载";

class QNaviProgressOverlay : public tamor_platform::ProgressOverlay {
    TAMOR_UI_CLASS(QNaviProgressOverlay, ProgressOverlay)
public:
    explicit QNaviProgressOverlay(tamor_platform::View* host);
    ~QNaviProgressOverlay() override;

    static std::shared_ptr<QNaviProgressOverlay> showHUDAddedTo(tamor_platform::View* view, bool animated);
    // An empty text shows the default text.
    static std::shared_ptr<QNaviProgressOverlay> showHUDAddedTo(tamor_platform::View* view, const std::string& text,
                                                                bool animated);
    // With the cancel button shown.
    static std::shared_ptr<QNaviProgressOverlay> showClosableHUD(tamor_platform::View* view, const std::string& text,
                                                                 bool animated);
    // Closable, with a picture cycling "lianwang1" to "lianwang4" once a
    // second above the text.
    static std::shared_ptr<QNaviProgressOverlay> showNetHud(tamor_platform::View* view, const std::string& text,
                                                            bool animated);

    // Hides every progress overlay that is a direct subview of view.
    static void hideAllHUDsForView(tamor_platform::View* view, bool animated);

    void pressCancelBtn();
    tamor_platform::Button& cancelButton() { return *cancelBtn_; }
    // The network form's picture; null for the others.
    tamor_platform::ImageView* netImageView() const { return netImage_.get(); }

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<tamor_platform::Button> cancelBtn_;
    std::shared_ptr<tamor_platform::ImageView> netImage_;
};

}  // namespace qnavi
