#pragma once
// Windows, the screen, view controllers, the navigation stack and the
// application object of the toolkit. The screen keeps portrait bounds (from
// the device's display record); an interface orientation turns the root
// views, and what the user sees (the window host, shots, script
// coordinates) is the upright picture. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

namespace tamor_platform {

enum WindowLevel { kWindowLevelNormal = 0, kWindowLevelStatusBar = 1000, kWindowLevelAlert = 2000 };

// Interface orientations, as the application hears them.
enum Orientation { kPortrait = 1, kPortraitUpsideDown = 2, kLandscapeRight = 3, kLandscapeLeft = 4 };

class ViewController;

// Shared like every view (View::Make<Window>): touches and actions keep
// their view alive while it handles them.
class Window : public View {
    TAMOR_UI_CLASS(Window, View)
public:
    explicit Window(const Rect& frame);
    ~Window() override;
    int level = kWindowLevelNormal;
    Window* window() const override { return const_cast<Window*>(this); }
    // The root controller's view fills the window below the status bar at
    // once and turns with the interface.
    void SetRootViewController(std::shared_ptr<ViewController> vc);
    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    void MakeKeyAndVisible();
    void MakeVisible();
    bool isKey() const;
    // Places a full-window view upright for the current orientation
    // (leaving the status bar free when asked).
    void Orient(View* v, bool belowStatusBar) const;
    virtual void OrientationChanged();

private:
    std::shared_ptr<ViewController> root_;
};

class Screen {
public:
    static Screen& Main();
    // Portrait bounds in points, where the views are laid out. Without a
    // layout size these are the display's own points. With one (a phone's
    // pages are laid out for 320x480), a larger display shows that layout
    // magnified to fill it: as wide as the layout, as tall as the display's
    // shape allows (never less than the layout's height), centred with bars
    // where the shapes differ.
    Rect Bounds() const;
    // Pixels per layout point.
    double scale() const;
    void SetLayoutSize(Size minimum) { layout_ = minimum; }
    Size layoutSize() const { return layout_; }
    // Display points per layout point (1 without a layout size).
    double zoom() const;
    // The display as the user sees it, in its own points, turned upright,
    // and its points as upright layout points (a pointer on the display).
    Size DisplayUprightSize() const;
    Point DisplayToUpright(Point p) const;
    // The display's pixels per point.
    double displayScale() const;
    // Windows shown, lowest level first (in showing order within a level).
    std::vector<Window*> Windows() const;
    // An application window (below the status-bar level) brings the status
    // bar with it; the bar goes with the last of them.
    void AddWindow(Window* w);
    void RemoveWindow(Window* w);
    Window* keyWindow() const { return key_; }
    void SetKeyWindow(Window* w) { key_ = w; }

    // The turn of the picture for the orientation, and the mapping between
    // the upright picture and the portrait screen.
    static double RotationFor(int orientation);
    Size UprightSize() const;
    Point UprightToScreen(Point p) const;
    Point ScreenToUpright(Point p) const;

    // ---- input (upright points) ----
    void TouchBegan(int id, Point p);
    void TouchMoved(int id, Point p);
    void TouchEnded(int id, Point p);
    void TouchCancelled(int id);
    // Several fingers in one event (they went down, moved or lifted
    // together): each view hears one call with its touches among them, in
    // the order given.
    void TouchesBegan(const std::vector<std::pair<int, Point>>& touches);
    void TouchesMoved(const std::vector<std::pair<int, Point>>& touches);
    void TouchesEnded(const std::vector<std::pair<int, Point>>& touches);
    // The view a finger going down at p (upright points) would touch: the
    // top window's deepest view that takes it; null when none does.
    View* ViewAt(Point p);
    // Touches down now, each with its latest state.
    std::vector<Touch> ActiveTouches() const;
    // The finger is down and has not been lifted or cancelled.
    bool TouchActive(int id) const;
    // Touches on root or a view inside it end for them as cancelled; the
    // rest of each touch reaches no view (a page that went away).
    void CancelTouchesIn(View* root);
    // A key for the first responder; "Escape" pops the root navigation
    // stack when nothing takes it.
    void Key(const std::string& name);
    void Text(const std::string& text);

    // Every window laid out (before drawing and hit tests).
    void LayoutAll();
    // The view showing text first, depth first in drawing order from the
    // top window; only views that are visible on screen count.
    View* FindVisibleText(const std::string& text) const;

private:
    Touch& Update(int id, TouchPhase phase, Point upright);
    Touch& Began(int id, Point upright);
    Touch* Ended(int id, Point upright);  // null for an unknown finger
    void Prepare(Touch& t);
    // The finger went over the tap slop: a scroll view around its view that
    // can scroll that way takes it from the view, which hears it cancelled.
    void HandOverToScrollView(Touch& t);
    void Forget(int id);  // a touch ended or cancelled
    void Deliver(Touch& t);
    void DeliverGroup(const std::vector<int>& ids);
    void DeliverTo(View* v, const std::vector<Touch>& touches);
    std::vector<Window*> windows_;
    Window* key_ = nullptr;
    Size layout_;
    // The status bar's window, made when the first application window shows.
    std::shared_ptr<class StatusBarWindow> statusBar_;
    std::map<int, Touch> touches_;
    // Each active touch's view, kept alive until the touch ends.
    std::map<int, std::shared_ptr<View>> touchViews_;
    // Touches a recogniser took from their view (it heard them cancelled).
    std::vector<int> taken_;
    // Tap counting: where and when the last tap ended.
    Point lastTapAt_;
    uint64_t lastTapMs_ = 0;
    int lastTapCount_ = 0;
    bool haveLastTap_ = false;
};

class NavigationController;

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController() = default;
    virtual ~ViewController();
    virtual const char* ClassName() const { return "ViewController"; }

    // Loads the view on first use (LoadView, then ViewDidLoad).
    const ViewRef& view();
    bool viewLoaded() const { return view_ != nullptr; }
    const std::string& title() const { return title_; }
    void SetTitle(const std::string& t);
    std::function<void(ViewController&)> titleChanged;  // the navigation bar listens
    NavigationController* navigationController() const { return nav_; }
    // Expires when the page is destroyed (watched from its constructor on).
    std::weak_ptr<const void> life() const { return life_.Watch(); }

    virtual void ViewWillAppear(bool /*animated*/) {}
    virtual void ViewDidAppear(bool /*animated*/) {}
    virtual void ViewWillDisappear(bool /*animated*/) {}
    virtual void ViewDidDisappear(bool /*animated*/) {}
    // The back key (Escape) while the page is on top of its stack: true when
    // the page took it (a page that asks before it lets the user leave);
    // false lets the stack pop the page.
    virtual bool BackRequested() { return false; }
    virtual bool ShouldAutorotate(int orientation) const { return orientation == kPortrait; }
    virtual void WillRotate(int /*to*/, uint64_t /*durationMs*/) {}
    // After the interface turned, before DidRotate: the views have their new
    // bounds, as inside the rotation's animation.
    virtual void WillAnimateRotation(int /*to*/, uint64_t /*durationMs*/) {}
    virtual void DidRotate(int /*from*/) {}

protected:
    virtual void LoadView();
    virtual void ViewDidLoad() {}
    // After SetTitle, for the controller's own bar (titleChanged belongs to
    // the navigation controller).
    virtual void TitleDidChange() {}

private:
    friend class NavigationController;
    ViewRef view_;
    std::string title_;
    NavigationController* nav_ = nullptr;
    Life life_;
};

#define TAMOR_UI_CONTROLLER(Name) \
public:                           \
    const char* ClassName() const override { return #Name; }

class NavigationBar : public View {
    TAMOR_UI_CLASS(NavigationBar, View)
public:
    NavigationBar();
    Label& titleLabel() { return *title_; }
    Button& backButton() { return *back_; }

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<Label> title_;
    std::shared_ptr<Button> back_;
};

class NavigationController : public ViewController {
    TAMOR_UI_CONTROLLER(NavigationController)
public:
    explicit NavigationController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;
    // Subclasses may keep their own rules for the stack; the back button and
    // the Escape key go through these.
    virtual void Push(std::shared_ptr<ViewController> vc, bool animated);
    virtual std::shared_ptr<ViewController> Pop(bool animated);
    virtual void PopTo(const ViewController* vc, bool animated);
    virtual void PopToRoot(bool animated);
    void SetStack(std::vector<std::shared_ptr<ViewController>> stack, bool animated);
    // A page is sliding in or out of some navigation controller.
    static bool SlideRunning();
    const std::vector<std::shared_ptr<ViewController>>& stack() const { return stack_; }
    ViewController* top() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    bool barHidden() const { return barHidden_; }
    void SetBarHidden(bool hidden);
    NavigationBar& bar() { return *bar_; }
    bool ShouldAutorotate(int o) const override { return top() ? top()->ShouldAutorotate(o) : o == kPortrait; }
    void WillRotate(int to, uint64_t ms) override {
        if (top()) top()->WillRotate(to, ms);
    }
    void WillAnimateRotation(int to, uint64_t ms) override {
        if (top()) top()->WillAnimateRotation(to, ms);
    }
    void DidRotate(int from) override {
        if (top()) top()->DidRotate(from);
    }

protected:
    void LoadView() override;

private:
    void Show(ViewController* from, bool animated, bool forward);
    Rect ContentFrame() const;
    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void DidFinishLaunching() {}
    virtual void WillResignActive() {}
    virtual void DidEnterBackground() {}
    virtual void WillEnterForeground() {}
    virtual void DidBecomeActive() {}
    virtual void WillTerminate() {}
    virtual bool OpenURL(const std::string& /*url*/) { return false; }
};

// Names of the application's life-cycle notifications.
extern const char* const kAppDidEnterBackground;
extern const char* const kAppWillEnterForeground;
extern const char* const kAppDidBecomeActive;
extern const char* const kAppWillResignActive;
extern const char* const kAppWillTerminate;
extern const char* const kAppStatusBarFrameChanged;
extern const char* const kAppOrientationChanged;

class Application {
public:
    static Application& Shared();
    ApplicationDelegate* delegate = nullptr;  // not owned

    // 20 points at the top of the upright screen unless hidden.
    bool statusBarHidden() const { return statusBarHidden_; }
    void SetStatusBarHidden(bool hidden);
    Rect StatusBarFrame() const;  // upright points; empty when hidden
    int orientation() const { return orientation_; }
    // The device is held in that orientation: the interface turns with it
    // when the root controllers accept it (forced skips asking them).
    void SetOrientation(int orientation, bool forced = false);
    // The orientation the device is held in: the last one set, whether or
    // not the interface could follow.
    int deviceOrientation() const { return deviceOrientation_; }
    // Turns the interface for a page about to show: to the device's
    // orientation when the page takes it, else it stays when the page takes
    // the current one, else to the first the page takes.
    void TurnFor(const ViewController& page);
    bool idleTimerDisabled = false;
    bool active() const { return active_; }
    bool background() const { return background_; }

    void Launch();
    void EnterBackground();
    void EnterForeground();
    void Terminate();
    bool OpenURL(const std::string& url);
    std::function<bool(const std::string&)> openURLHook;

private:
    bool statusBarHidden_ = false;
    void Turn(int orientation, bool forced);
    int orientation_ = kPortrait;
    int deviceOrientation_ = kPortrait;
    bool active_ = false, background_ = false;
};

}  // namespace tamor_platform
