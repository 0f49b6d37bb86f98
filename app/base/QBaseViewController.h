#pragma once
// The base of nearly every page: the application's own navigation bar (the
// toolkit's bar stays hidden) with its background, shadow, return button and
// a title label that follows the page's title; rotation decided by one flag
// and announced to the panel views as notifications; page views reported to
// the statistics front end; and engine messages for the page on top.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace qnavi {

using tamor_platform::Button;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::View;
using tamor_platform::ViewController;

// Rotation notifications and their user-info keys.
inline constexpr const char* kOrientationWillChangeNotification = "KOrientationWillChangeNotification";
inline constexpr const char* kWillAnimateRotateNotification = "KWillAnimateRotateNotification";
inline constexpr const char* kOrientationDidChangedNotification = "KOrientationDidChangedNotification";
inline constexpr const char* kOriNotificationDicOrientationKey = "KOriNotificationDicOrientationKey";
inline constexpr const char* kOriNotificationDicDurationKey = "KOriNotificationDicDurationKey";

// Orientation masks: all four orientations, portrait only.
inline constexpr unsigned kInterfaceOrientationMaskAll = 30;
inline constexpr unsigned kInterfaceOrientationMaskPortrait = 2;

// Names a page class and its ancestors (the stack's rules find pages by
// class name, as pages of other libraries cannot be named in code here).
#define QNAVI_PAGE_CLASS(Name, Base)                                \
public:                                                             \
    const char* ClassName() const override { return #Name; }        \
    void ClassNames(std::vector<std::string>& out) const override { \
        out.push_back(#Name);                                       \
        Base::ClassNames(out);                                      \
    }                                                               \
                                                                    \
private:

class QBaseViewController : public ViewController {
public:
    QBaseViewController();
    ~QBaseViewController() override;

    const char* ClassName() const override { return "QBaseViewController"; }
    // Own class and its ancestors', most derived first.
    virtual void ClassNames(std::vector<std::string>& out) const;
    bool IsKindOf(const std::string& className) const;

    // Overridable pieces of the bar.
    virtual void constructNavigationBar();
    virtual void constructNavBarReturnButton();
    virtual void constructNaviBarTitleLabel();
    // Pops the top page with animation.
    virtual void handleReturnBtnPress();
    // An engine message (id, two arguments) for the page on top; nothing here.
    virtual void onMsgProc(int msgId, int wParam, int lParam);

    const std::shared_ptr<ImageView>& shadowView() const { return shadowView_; }
    const std::shared_ptr<Label>& titleLabel() const { return _titleLabel; }
    int32_t pageID() const { return _pageID; }
    void setPageID(int32_t id) { _pageID = id; }
    const std::string& pageIDDes() const { return _pageIDDes; }
    void setPageIDDes(const std::string& des) { _pageIDDes = des; }
    const std::shared_ptr<ImageView>& navigationBarBackgroundView() const { return _navigationBarBackgroundView; }
    const std::shared_ptr<View>& customNavigationBar() const { return _customNavigationBar; }
    const std::shared_ptr<Button>& returnBtn() const { return _returnBtn; }
    bool isNeedLandscape() const { return _isNeedLandscape; }
    void setIsNeedLandscape(bool on) { _isNeedLandscape = on; }
    bool isNeedMapRefresh() const { return _isNeedMapRefresh; }
    void setIsNeedMapRefresh(bool on) { _isNeedMapRefresh = on; }
    bool isNeedHandleNaviMsg() const { return _isNeedHandleNaviMsg; }
    void setIsNeedHandleNaviMsg(bool on) { _isNeedHandleNaviMsg = on; }

    // Rotation: any orientation while isNeedLandscape, else none.
    bool shouldAutorotate() const { return _isNeedLandscape; }
    unsigned supportedInterfaceOrientations() const;
    int preferredInterfaceOrientationForPresentation() const { return tamor_platform::kPortrait; }

    // ---- the toolkit's hooks ----
    bool ShouldAutorotate(int orientation) const override;
    void WillRotate(int to, uint64_t durationMs) override;
    void WillAnimateRotation(int to, uint64_t durationMs) override;
    void DidRotate(int from) override;
    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void ViewDidDisappear(bool animated) override;

protected:
    void ViewDidLoad() override;
    void TitleDidChange() override;

    std::shared_ptr<ImageView> shadowView_;
    std::shared_ptr<Label> _titleLabel;
    int32_t _pageID = 0;
    std::string _pageIDDes;
    std::shared_ptr<ImageView> _navigationBarBackgroundView;
    std::shared_ptr<View> _customNavigationBar;
    bool _isNeedLandscape = true;
    std::shared_ptr<Button> _returnBtn;
    bool _isNeedMapRefresh = false;
    bool _isNeedHandleNaviMsg = true;
};

// The page is of the class or derives from it: by the page's class chain,
// or by its class name for controllers that are no QBaseViewController.
bool isKindOfPage(const ViewController* vc, const std::string& className);

}  // namespace qnavi
