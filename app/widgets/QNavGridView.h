#pragma once
// The icon grid of the home page and the menu pages: one button per icon
// with its title under the picture, in rows of a backing table; each
// button calls its own action on the target.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/QNaviBaseView.h"
#include "platform/ui/Controls.h"

namespace qnavi {

// The receiver of the icons' actions, called with the action's name.
class QNavGridViewTarget {
public:
    virtual ~QNavGridViewTarget() = default;
    virtual void performGridAction(const std::string& selector, tamor_platform::Button& sender) = 0;
};

class QNavGridView : public QBaseView, private tamor_platform::TableDataSource {
    TAMOR_UI_CLASS(QNavGridView, QBaseView)
public:
    QNavGridView(const tamor_platform::Rect& frame, std::vector<std::string> iconTitles,
                 std::vector<std::string> iconPaths, std::vector<std::string> bgPaths, QNavGridViewTarget* delegate,
                 std::vector<std::string> selectors, int horizontalNumbers, int verticalNumbers, int32_t height);
    ~QNavGridView() override;

    // A new backing table of the grid's size replaces the old one.
    void constructTableView(const tamor_platform::Rect& frame);

    struct Font {
        std::string name;  // empty: the system font
        double size = 0;
    };
    const std::optional<Font>& titleFont() const { return _titleFont; }
    void setTitleFont(std::optional<Font> f) { _titleFont = std::move(f); }
    int32_t iconHeight() const { return _iconHeight; }
    void setIconHeight(int32_t h) { _iconHeight = h; }
    int horizontalNumbers() const { return _horizontalNumbers; }
    void setHorizontalNumbers(int n) { _horizontalNumbers = n; }
    int verticalNumbers() const { return _verticalNumbers; }
    void setVerticalNumbers(int n) { _verticalNumbers = n; }
    const std::vector<std::string>& bgPaths() const { return _bgPaths; }
    void setBgPaths(std::vector<std::string> v) { _bgPaths = std::move(v); }
    QNavGridViewTarget* delegate() const { return _delegate; }
    void setDelegate(QNavGridViewTarget* d) { _delegate = d; }
    const std::optional<tamor_platform::Color>& titleColor() const { return _titleColor; }
    void setTitleColor(std::optional<tamor_platform::Color> c) { _titleColor = c; }
    const std::vector<std::string>& selectors() const { return _selectors; }
    void setSelectors(std::vector<std::string> v) { _selectors = std::move(v); }
    const std::vector<std::string>& iconTitles() const { return _iconTitles; }
    void setIconTitles(std::vector<std::string> v) { _iconTitles = std::move(v); }
    const std::vector<std::string>& iconPaths() const { return _iconPaths; }
    void setIconPaths(std::vector<std::string> v) { _iconPaths = std::move(v); }
    bool isBgNeedSpread() const { return _isBgNeedSpread; }
    void setIsBgNeedSpread(bool on) { _isBgNeedSpread = on; }
    const std::vector<tamor_platform::EdgeInsets>& iconImageEdgeInsets() const { return _iconImageEdgeInsets; }
    void setIconImageEdgeInsets(std::vector<tamor_platform::EdgeInsets> v) { _iconImageEdgeInsets = std::move(v); }
    const std::vector<tamor_platform::EdgeInsets>& titleEdgeInsets() const { return _titleEdgeInsets; }
    void setTitleEdgeInsets(std::vector<tamor_platform::EdgeInsets> v) { _titleEdgeInsets = std::move(v); }
    tamor_platform::TableView* tableView() const { return _tableView.get(); }

    // The button of icon k once its row is on screen; null otherwise.
    tamor_platform::Button* buttonForIcon(int k) const;

private:
    int NumberOfRows(tamor_platform::TableView&) override { return _verticalNumbers; }
    double HeightForRow(tamor_platform::TableView&, int) override { return _iconHeight; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;

    std::optional<Font> _titleFont;
    int32_t _iconHeight = 0;
    int _horizontalNumbers = 0;
    int _verticalNumbers = 0;
    std::vector<std::string> _bgPaths;
    QNavGridViewTarget* _delegate = nullptr;  // not owned
    std::optional<tamor_platform::Color> _titleColor;
    std::vector<std::string> _selectors, _iconTitles, _iconPaths;
    bool _isBgNeedSpread = false;
    std::vector<tamor_platform::EdgeInsets> _iconImageEdgeInsets, _titleEdgeInsets;
    std::shared_ptr<tamor_platform::TableView> _tableView;
};

}  // namespace qnavi
