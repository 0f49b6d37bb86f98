#pragma once
// The disclaimer page, the window's root on a launch while its setting is
// on: four paragraphs of terms of use, the "下次不再提示" box (ticked at
// first) and "同意", which stores the box's answer in the setting and goes
// on to the home screen (what the launch gives the page as its way on).
// There is no way past the page but agreeing. On
// the first launch of each application version the picture guide lies
// over it.
#include <functional>
#include <memory>
#include <string>

#include "app/base/QBaseViewController.h"

// Keys of the map store: whether the guide was shown, and at which version.
extern const char* const kIsGuidePageShowed;   // "isGuidePageShowed"
extern const char* const kVersionNumberSaved;  // "versionNumberSaved"

class QDeclarationViewController : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QDeclarationViewController, qnavi::QBaseViewController)
public:
    // enterHome: called when the user agrees (null: the page stays).
    explicit QDeclarationViewController(std::function<void()> enterHome = nullptr);
    // The paragraphs, in order.
    static const char* const kParagraphs[4];

    void onCheckButtonClick();
    void agreeButtonClick();
    // Nothing, and no control calls it: the page cannot be declined.
    void refuseButtonClick() {}

    bool ticked() const { return selectView_ && !selectView_->hidden(); }
    const std::shared_ptr<tamor_platform::ImageView>& selectView() const { return selectView_; }
    const std::shared_ptr<tamor_platform::Control>& checkControl() const { return checkControl_; }
    const std::shared_ptr<tamor_platform::Button>& agreeButton() const { return agreeButton_; }
    // The guide laid over the page on this load, null when none was.
    const std::shared_ptr<tamor_platform::View>& guide() const { return guide_; }

protected:
    void ViewDidLoad() override;

private:
    void showGuideIfNeeded();
    std::function<void()> enterHome_;
    std::shared_ptr<tamor_platform::ImageView> selectView_;
    std::shared_ptr<tamor_platform::Control> checkControl_;
    std::shared_ptr<tamor_platform::Button> agreeButton_;
    std::shared_ptr<tamor_platform::View> guide_;
};
