#pragma once
// Drawing widgets in the offline data style: the image-drawn progress
// bar, a row of equal items with separators, bordered buttons with an icon
// and one or two texts, section headers and row backgrounds with lines.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/ProgressView.h"

// The progress bar drawn from pictures: the track, then the left cap, the
// stretched middle and the right cap of the style (0 running, 1 paused).
class OfflineResProgressView : public tamor_platform::ProgressView {
    TAMOR_UI_CLASS(OfflineResProgressView, ProgressView)
public:
    explicit OfflineResProgressView(int style = kStyleDefault, const tamor_platform::Rect& frame = {});
    struct Piece {
        std::string image;
        tamor_platform::Rect rect;
    };
    // What Draw puts where over rect, caps of natural widths leftCap and
    // rightCap: the track, and with progress above 0 the left cap, the
    // middle (none when the filled width is 4 points or less) and the right cap.
    static std::vector<Piece> Pieces(const tamor_platform::Rect& rect, int style, float progress, double leftCap,
                                     double rightCap);
    void Draw(tamor_platform::Canvas& c) override;
};

// Items side by side in equal widths, with separator pictures between them
// over an optional background picture.
class OfflineResCustomToolButton : public tamor_platform::Control {
    TAMOR_UI_CLASS(OfflineResCustomToolButton, Control)
public:
    explicit OfflineResCustomToolButton(const tamor_platform::Rect& frame = {});
    void setItems(const std::vector<tamor_platform::ViewRef>& items, bool background);
    static tamor_platform::ImageRef backgroundImage();
    static tamor_platform::ImageRef seperatorImage();
    // The separators laid last (x of each).
    const std::vector<std::shared_ptr<tamor_platform::ImageView>>& separators() const { return separators_; }

private:
    std::vector<std::shared_ptr<tamor_platform::ImageView>> separators_;
};

// A button with an icon and a title, drawn as a rounded key.
class OfflineResRoundBorderedIconButton : public tamor_platform::Button {
    TAMOR_UI_CLASS(OfflineResRoundBorderedIconButton, Button)
public:
    explicit OfflineResRoundBorderedIconButton(const tamor_platform::Rect& frame = {});
    // Icon above the title, the free height split in three; a title
    // without an icon fills the button.
    void setText(const std::string* text, const std::string* icon);
    // Icon at the left, the title beside it (or centred without one).
    void setIcon(const std::string* icon, const std::string* text);
    void setRightIcon(const std::string* icon);
    void setButtonClickEnabled(bool on) {
        SetEnabled(on);
        stateChanged();
    }
    // The key's outline and filling for the state: pressed 224/229,
    // enabled 224/white, disabled 229/247 (grey levels).
    static void colorsFor(bool enabled, bool highlighted, tamor_platform::Color* stroke, tamor_platform::Color* fill);
    bool HasContent() const override { return true; }
    void Draw(tamor_platform::Canvas& c) override;
    std::shared_ptr<tamor_platform::ImageView> _icon;
    std::shared_ptr<tamor_platform::Label> _label;

protected:
    // After the enabled state changed.
    virtual void stateChanged() {}

public:
    float _iconPaddingLeft = 10, _textPaddingLeft = 50, _iconPaddingRight = 5;
};

// The same key on the panel's background pictures, with a second line
// (an address) on demand and a disabled look of its own.
class OfflineResRightBarBorderedIconButton : public OfflineResRoundBorderedIconButton {
    TAMOR_UI_CLASS(OfflineResRightBarBorderedIconButton, OfflineResRoundBorderedIconButton)
public:
    explicit OfflineResRightBarBorderedIconButton(const tamor_platform::Rect& frame = {});
    void setTitle(const std::string& title, const std::string& address);
    void setNormalBgImage(tamor_platform::ImageRef normal, tamor_platform::ImageRef highlighted,
                          tamor_platform::ImageRef disabled);
    void setNormalIcon(const std::string& icon, const std::string& disabledIcon, const std::string& text);
    void changeButtonText(const std::string& text);
    void changeButtonTextColor(tamor_platform::Color c);
    void changeButtonIconImage(tamor_platform::ImageRef image);
    void changeButtonBackgroundImage(tamor_platform::ImageRef image, tamor_platform::ImageRef highlighted);
    // The look comes from the background pictures, not a drawn key.
    void Draw(tamor_platform::Canvas&) override {}
    std::shared_ptr<tamor_platform::ImageView> m_bgImage;
    std::shared_ptr<tamor_platform::Label> m_address;
    tamor_platform::ImageRef m_normalBgImage, m_highlightedImage, m_disableBgImage, m_iconImage, m_iconDisabledImage;

protected:
    void stateChanged() override;
};

// A grey section header with a white title and a line along its top.
class OfflineResFillHeaderView : public tamor_platform::View {
    TAMOR_UI_CLASS(OfflineResFillHeaderView, View)
public:
    explicit OfflineResFillHeaderView(const tamor_platform::Rect& frame = {});
    void setTitle(const std::string& title);
    bool HasContent() const override { return true; }
    void Draw(tamor_platform::Canvas& c) override;
    std::shared_ptr<tamor_platform::Label> _titleLabel;
};

class OfflineResEmptyHeaderView : public tamor_platform::View {
    TAMOR_UI_CLASS(OfflineResEmptyHeaderView, View)
public:
    explicit OfflineResEmptyHeaderView(const tamor_platform::Rect& frame = {});
};

// A row background with lines: 0 at the top, 1 top and bottom, 2 at the
// bottom, others none (grey 224; the sub-list's selection grey 212).
class OfflineResCellBackgroundView : public tamor_platform::View {
    TAMOR_UI_CLASS(OfflineResCellBackgroundView, View)
public:
    explicit OfflineResCellBackgroundView(const tamor_platform::Rect& frame = {});
    int cellLineType() const { return m_cellLineType; }
    void setCellLineType(int t) {
        m_cellLineType = t;
        SetNeedsDisplay();
    }
    bool HasContent() const override { return true; }
    void Draw(tamor_platform::Canvas& c) override;

protected:
    virtual tamor_platform::Color lineColor() const;
    int m_cellLineType = 0;
};

// Selected: filled grey 229, no line.
class OfflineResCellSelBackgroundView : public OfflineResCellBackgroundView {
    TAMOR_UI_CLASS(OfflineResCellSelBackgroundView, OfflineResCellBackgroundView)
public:
    using OfflineResCellBackgroundView::OfflineResCellBackgroundView;
    void Draw(tamor_platform::Canvas& c) override;
};

class OfflineResSubCellSelBackgroundView : public OfflineResCellBackgroundView {
    TAMOR_UI_CLASS(OfflineResSubCellSelBackgroundView, OfflineResCellBackgroundView)
public:
    using OfflineResCellBackgroundView::OfflineResCellBackgroundView;

protected:
    tamor_platform::Color lineColor() const override;
};
