#pragma once
// Several lines of editable text with a grey placeholder while it is empty.
// Text is typed or pasted at the end (as the text field takes it); Return
// adds a line break. Editing sends kEditingDidBegin and kEditingDidEnd, a
// change kEditingChanged.
#include <functional>
#include <string>

#include "platform/ui/Controls.h"

namespace tamor_platform {

class TextView : public Control {
    TAMOR_UI_CLASS(TextView, Control)
public:
    explicit TextView(const Rect& frame = {});
    const std::string& text() const { return text_; }
    void SetText(const std::string& t);
    std::string placeholder;
    void SetFont(const std::string& name, double size);
    double fontSize() const { return fontSize_; }
    void SetTextColor(Color c);

    // Asked before editing begins; unset allows.
    std::function<bool(TextView&)> shouldBeginEditing;
    // Asked before text is added at the end; false drops it (the hook may
    // set the text itself).
    std::function<bool(TextView&, const std::string& inserted)> shouldInsertText;

    bool BeginEditing();
    void EndEditing();
    bool editing() const { return FirstResponder() == this; }

    bool CanBecomeFirstResponder() const override { return true; }
    bool KeyPressed(const std::string& key) override;
    void InsertText(const std::string& text) override;
    void TouchesEnded(const std::vector<Touch>& t) override;
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;
    std::string VisibleText() const override { return text_.empty() ? placeholder : text_; }

private:
    void Changed();
    std::string text_, fontName_;
    double fontSize_ = 15;
    Color color_ = Color::Black();
};

}  // namespace tamor_platform
