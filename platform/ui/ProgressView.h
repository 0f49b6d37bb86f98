#pragma once
// A progress bar: a value from 0 to 1 over a track, in one of two styles
// (default: a blue fill; bar: a grey one, as on a toolbar). Subclasses may
// draw the track and the fill with pictures of their own; Pieces gives
// where such a drawing puts its end caps and its middle.
#include "platform/ui/RunLoop.h"
#include "platform/ui/View.h"

namespace tamor_platform {

class ViewController;

class ProgressView : public View {
    TAMOR_UI_CLASS(ProgressView, View)
public:
    enum Style { kStyleDefault = 0, kStyleBar = 1 };
    explicit ProgressView(int style = kStyleDefault, const Rect& frame = {});
    float progress() const { return progress_; }
    // Kept within 0 and 1.
    void SetProgress(float p);
    int style() const { return style_; }
    void SetStyle(int style);

    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;

private:
    float progress_ = 0;
    int style_ = kStyleDefault;
};

// A spinner: twelve dots round the middle, the brightest stepping on every
// 83 ms while it animates. Hidden while stopped unless told otherwise.
class ActivityIndicatorView : public View {
    TAMOR_UI_CLASS(ActivityIndicatorView, View)
public:
    explicit ActivityIndicatorView(const Rect& frame = {});
    ~ActivityIndicatorView() override;
    void StartAnimating();
    void StopAnimating();
    bool isAnimating() const { return timer_ != 0; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void SetHidesWhenStopped(bool on);
    Color color() const { return color_; }
    void SetColor(Color c);
    // How far the dots have turned (0 to 11).
    int step() const { return step_; }

    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;

private:
    RunLoop::Id timer_ = 0;
    int step_ = 0;
    bool hidesWhenStopped_ = true;
    Color color_ = Color::White();
};

// The spinner's dots around the centre at the radius, turned by step
// (the dimming overlay draws the same).
void DrawSpinner(Canvas& c, Point centre, double radius, int step, Color color);

// A list of buttons that rises from the bottom of the screen over a dimmed
// background, in a window of its own above the others: each button a row,
// the cancel button (when there is one) last, apart from the others. It
// belongs to the page on top when it shows and goes when that page does
// (popped or covered), as the page's progress overlays do.
class ActionSheet;
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void Clicked(ActionSheet&, int /*buttonIndex*/) {}
};

class ActionSheet : public View {
    TAMOR_UI_CLASS(ActionSheet, View)
public:
    // cancelIndex: the index of the cancel button among buttons, -1 for none.
    ActionSheet(const std::string& title, const std::vector<std::string>& buttons, int cancelIndex);
    ~ActionSheet() override;
    std::string title;
    std::vector<std::string> buttons;
    int cancelIndex = -1;
    ActionSheetDelegate* delegate = nullptr;  // not owned
    void Show();
    // Takes the sheet away as if button index was pressed (-1: by code;
    // the delegate hears only real buttons).
    void Dismiss(int buttonIndex);
    bool visible() const { return window_ != nullptr; }
    static ActionSheet* Current();
    // Takes away (by code) every sheet shown for page.
    static void DismissSheetsOf(const ViewController* page);
    std::string VisibleText() const override { return title; }

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<class Window> window_;
    std::shared_ptr<View> panel_;
    std::weak_ptr<ViewController> owner_;
};

}  // namespace tamor_platform
