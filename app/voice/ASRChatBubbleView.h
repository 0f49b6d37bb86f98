#pragma once
// A button shaped as a speech bubble. The voice page shows the dialogue in
// one (with the speaker icon, 300 points of text budget) and uses a second,
// narrower one (100 points) as the keyword button, whose arrow points down
// while the list of recognised names is open.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

class ASRChatBubbleView : public tamor_platform::Button {
    TAMOR_UI_CLASS(ASRChatBubbleView, Button)
public:
    explicit ASRChatBubbleView(const tamor_platform::Rect& frame);

    // Cross-fades to the text (marked up, may be empty) with or without
    // the speaker icon.
    void updateWithText(const std::string& text, bool showIcon);
    void showArrow(bool show);
    // Enabling also shows the arrow, disabling hides it.
    void setEnabled(bool on);
    // The arrow points down (+90°) when selected, right-to-up (−90°) when not.
    void setSelected(bool on);

    tamor_platform::ImageView& arrowView() { return *arrowView_; }
    tamor_platform::RichTextLabel& textLabel() { return *textLabel_; }
    tamor_platform::ImageView& iconView() { return *iconView_; }

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<tamor_platform::ImageView> iconView_, arrowView_;
    std::shared_ptr<tamor_platform::RichTextLabel> textLabel_;
};
