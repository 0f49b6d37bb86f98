/*
 * Edits a string only at its end, so there is no cursor position to keep. Being first responder is
 * the editing state: BeginEditing and EndEditing move that first and send their events after.
 * Typing and Backspace both finish in Changed, which redraws and notifies the targets, while
 * SetText only redraws, so setting the text from code or from a hook sends no change event.
 */
#include "platform/ui/TextView.h"

#include "platform/ui/Canvas.h"

namespace tamor_platform {

namespace {
constexpr double kInset = 6;
}  // namespace

TextView::TextView(const Rect& frame) : Control(frame) {}

void TextView::SetText(const std::string& t) {
    text_ = t;
    SetNeedsDisplay();
}

void TextView::SetFont(const std::string& name, double size) {
    fontName_ = name;
    fontSize_ = size;
    SetNeedsDisplay();
}

void TextView::SetTextColor(Color c) {
    color_ = c;
    SetNeedsDisplay();
}

bool TextView::BeginEditing() {
    if (editing()) return true;
    if (shouldBeginEditing && !shouldBeginEditing(*this)) return false;
    // Read before BecomeFirstResponder replaces it; afterwards the previous holder could not be
    // told.
    View* before = FirstResponder();
    if (!BecomeFirstResponder()) return false;
    // The field or view that had the keyboard hears that its editing ended.
    if (auto* other = dynamic_cast<Control*>(before); other && other != this) other->SendActions(kEditingDidEnd);
    SetNeedsDisplay();
    SendActions(kEditingDidBegin);
    return true;
}

void TextView::EndEditing() {
    if (!editing()) return;
    ResignFirstResponder();
    SetNeedsDisplay();
    SendActions(kEditingDidEnd);
}

void TextView::Changed() {
    SetNeedsDisplay();
    SendActions(kEditingChanged | kValueChanged);
}

bool TextView::KeyPressed(const std::string& key) {
    if (key == "Backspace") {
        // Drops one whole UTF-8 character: continuation bytes (10xxxxxx) go until the lead byte
        // has gone too. For "国" (E5 9B BD), BD and 9B keep the loop going and E5 ends it. An empty
        // text still reports a change.
        while (!text_.empty()) {
            const unsigned char c = static_cast<unsigned char>(text_.back());
            text_.pop_back();
            if ((c & 0xC0) != 0x80) break;
        }
        Changed();
        return true;
    }
    if (key == "Return") {
        InsertText("\n");
        return true;
    }
    return false;
}

void TextView::InsertText(const std::string& text) {
    // Return comes through here as well, so the hook can refuse a line break.
    if (shouldInsertText && !shouldInsertText(*this, text)) return;
    text_ += text;
    Changed();
}

void TextView::TouchesEnded(const std::vector<Touch>& t) {
    Control::TouchesEnded(t);
    BeginEditing();
}

void TextView::Draw(Canvas& c) {
    const Rect r(kInset, kInset, bounds().width() - 2 * kInset, bounds().height() - 2 * kInset);
    const bool empty = text_.empty();
    const std::string& shown = empty ? placeholder : text_;
    // Set from the top: the text's own height, at most the view's.
    const Size s = MeasureText("国", fontName_, fontSize_);
    int lines = 1;
    for (char ch : shown) lines += ch == '\n';
    double h = 0;
    {
        // Wrapped lines: an estimate from the width is enough for the box.
        const double w = MeasureText(shown, fontName_, fontSize_).width;
        // A 312-point view leaves 300 inside the insets; text measuring 700 adds 2 lines, so one
        // unbroken line gets 3 line heights plus 2. The guard avoids dividing by zero in a view no
        // wider than its insets.
        const int wrapped = r.width() > 0 ? static_cast<int>(w / r.width()) : 0;
        h = (lines + wrapped) * s.height + 2;
    }
    if (h > r.height()) h = r.height();
    c.DrawText(shown, fontName_, fontSize_, empty ? Color::Rgb(180, 180, 180) : color_,
               Rect(r.x(), r.y(), r.width(), h));
}

}  // namespace tamor_platform
