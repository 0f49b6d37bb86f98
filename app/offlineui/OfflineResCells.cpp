/*
 * Builds and updates the rows of the offline pages and the bar with the two buttons for all
 * downloads. Each row creates all its views once, and later calls only hide, show, recolour or
 * refill them, so a reused row can pass from one item to another. In the two download manager rows
 * setCellStyle has to come before setStatus, because the style decides whether a status may reveal
 * buttons. Taps travel from the button through a stored handler to whatever delegate the row or
 * bar has at that moment.
 */
#include "app/offlineui/OfflineResCells.h"

#include "app/common/QNaviStatisticsManager.h"
#include "app/offline/OfflineResUtil.h"
#include "app/offlineui/OfflineResStyle.h"
#include "app/offlineui/OfflineResSubController.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Control;
using tamor_platform::Rect;
using tamor_platform::TextAlignment;
using tamor_platform::View;
using namespace offlineres;

namespace {

// Used for the bar's frame and for its hidden margin, so that a hidden bar lies exactly one height
// below the edge.
constexpr double kBarHeight = 48;

// Shared by the two download manager rows. OfflineResCityCell::setStatus lists the same three
// values in its switch, so a change here has to be made there as well.
bool pausedStatus(int s) { return s == 2 || s == 6 || s == 7; }

// The row's three buttons share one place at its right end.
std::shared_ptr<Button> pauseButton() {
    return iconButton("offlineRes_icon_pause.png", "offlineRes_icon_pause_highlighted.png");
}
std::shared_ptr<Button> startButton() {
    return iconButton("offlineRes_icon_start.png", "offlineRes_icon_start_highlighted.png");
}
std::shared_ptr<Button> deleteButton() {
    auto b = iconButton("icon_delete.png", "icon_delete_highlighted.png");
    b->SetHidden(true);  // rows are deleted by the swipe
    return b;
}
std::shared_ptr<Button> updateButton() {
    return iconButton("more_icon_detect.png", "more_icon_detect_highlighted.png");
}

// Registers the cell as the target, which is the key its destructor later passes to RemoveTargets.
// The delegate is read at the tap, not now, so it may be set or changed after the cell is built;
// without one the tap does nothing.
template <class Cell, class Fn>
void onTap(Button& b, Cell* cell, Fn fn) {
    b.AddTarget(cell, tamor_platform::kTouchUpInside, [cell, fn](Control&, unsigned) {
        if (cell->delegate) fn(cell->delegate, cell);
    });
}

}  // namespace

OfflineResSwipeCell::OfflineResSwipeCell(const std::string& reuseId) : TableViewCell(reuseId) {
    SetBackgroundColor(Color::Clear());
}

void OfflineResSwipeCell::WillTransitionToState(unsigned state) {
    // state is a set of bits, hence the mask. The picture is loaded when a confirmation first
    // appears and kept for later ones.
    if ((state & tamor_platform::kCellStateShowingDeleteConfirmation) && !deleteConfirmationImage)
        deleteConfirmationImage = OfflineResUtil::loadImage("offlineRes_icon_delete");
}

// ---- downloading row ----

OfflineResDownloadingCell::OfflineResDownloadingCell(const std::string& reuseId) : OfflineResSwipeCell(reuseId) {
    // The header's label and the item's views live in the same cell. setCellStyle picks between
    // them, so it has to be called before the row is shown.
    _headerLabel = label(14, headerText());
    _headerLabel->SetText("下载中");
    _cityLabel = label(16, darkText());
    _progressView = View::Make<tamor_platform::ProgressView>(tamor_platform::ProgressView::kStyleDefault);
    _statusLabel = label(12, green(), TextAlignment::Center);
    _pauseButton = pauseButton();
    _startButton = startButton();
    _startButton->SetHidden(true);
    _deleteButton = deleteButton();
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{
             _headerLabel, _cityLabel, _progressView, _statusLabel, _pauseButton, _startButton, _deleteButton})
        AddSubview(v);
    onTap(*_pauseButton, this, [](auto* d, auto* c) { d->onDownloadingPauseButtonPressed(c); });
    onTap(*_startButton, this, [](auto* d, auto* c) { d->onDownloadingStartButtonPressed(c); });
    onTap(*_deleteButton, this, [](auto* d, auto* c) { d->onDownloadingDeleteButtonPressed(c); });
}

OfflineResDownloadingCell::~OfflineResDownloadingCell() {
    // The handlers hold a plain pointer to this cell, while the buttons are shared and could
    // outlive it; a tap after that would reach a destroyed cell.
    for (Button* b : {_pauseButton.get(), _startButton.get(), _deleteButton.get()}) b->RemoveTargets(this);
}

// The status texts are 2 points taller than the 12-point boxes of the
// design, which clip the font's descent here.
void OfflineResDownloadingCell::LayoutSubviews() {
    OfflineResSwipeCell::LayoutSubviews();
    const double w = bounds().width();
    _headerLabel->SetFrame(Rect(10, 0, w - 20, bounds().height()));
    _cityLabel->SetFrame(Rect(10, 8, 220, 20));
    _progressView->SetFrame(Rect(10, 38, 135, 5));
    _statusLabel->SetFrame(Rect(147, 33, 80, 16));
    // One frame serves all three, so at most one may be visible. In a row 320 wide it runs from
    // 270 to 310, leaving 10 at the right.
    for (Button* b : {_pauseButton.get(), _startButton.get(), _deleteButton.get()})
        b->SetFrame(Rect(w - 50, 0, 40, 56));
}

// Leaving the header style uncovers both the pause and the start button, so setStatus must follow
// to hide one of them. With style 0 and then status 2, the pause button goes and the start button
// stays.
void OfflineResDownloadingCell::setCellStyle(int style) {
    _cellStyle = style;
    const bool header = style == 1;
    _headerLabel->SetHidden(!header);
    // The casts give the list a single element type, which the loop needs.
    for (View* v : {static_cast<View*>(_cityLabel.get()), static_cast<View*>(_progressView.get()),
                    static_cast<View*>(_statusLabel.get()), static_cast<View*>(_pauseButton.get()),
                    static_cast<View*>(_startButton.get())})
        v->SetHidden(header);
    _deleteButton->SetHidden(true);
}

void OfflineResDownloadingCell::setCityLabelText(const std::string& text) { _cityLabel->SetText(text); }
void OfflineResDownloadingCell::setStatusLabelText(const std::string& text) { _statusLabel->SetText(text); }
void OfflineResDownloadingCell::setProgress(float progress) { _progressView->SetProgress(progress); }

void OfflineResDownloadingCell::setStatus(int status) {
    const bool paused = pausedStatus(status);
    _statusLabel->SetTextColor(paused ? red() : green());
    // A header row keeps its buttons hidden; going on would reveal one of them.
    if (_cellStyle == 1) return;
    _pauseButton->SetHidden(paused);
    _startButton->SetHidden(!paused);
}

// ---- downloaded row ----

OfflineResDownloadedCell::OfflineResDownloadedCell(const std::string& reuseId) : OfflineResSwipeCell(reuseId) {
    _headerLabel = label(14, headerText());
    _headerLabel->SetText("下载完成");
    _cityLabel = label(16, darkText());
    _statusLabel = label(13, grey());
    _statusLabel->SetText("已下载");
    _progressView = View::Make<tamor_platform::ProgressView>(tamor_platform::ProgressView::kStyleDefault);
    // The progress bar and its text belong to an update under way, so they stay hidden until
    // setStatus reports one.
    _progressView->SetHidden(true);
    _updateStatusLabel = label(12, green(), TextAlignment::Center);
    _updateStatusLabel->SetHidden(true);
    _updateButton = updateButton();
    _pauseButton = pauseButton();
    _startButton = startButton();
    _deleteButton = deleteButton();
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{_headerLabel, _cityLabel, _statusLabel,
                                                                      _progressView, _updateStatusLabel, _updateButton,
                                                                      _pauseButton, _startButton, _deleteButton})
        AddSubview(v);
    onTap(*_updateButton, this, [](auto* d, auto* c) { d->onDownloadedUpdateButtonPressed(c); });
    onTap(*_pauseButton, this, [](auto* d, auto* c) { d->onDownloadedPauseButtonPressed(c); });
    onTap(*_startButton, this, [](auto* d, auto* c) { d->onDownloadedStartButtonPressed(c); });
    onTap(*_deleteButton, this, [](auto* d, auto* c) { d->onDownloadedDeleteButtonPressed(c); });
}

OfflineResDownloadedCell::~OfflineResDownloadedCell() {
    // As in the downloading row, no handler may be left holding a pointer to this cell.
    for (Button* b : {_updateButton.get(), _pauseButton.get(), _startButton.get(), _deleteButton.get()})
        b->RemoveTargets(this);
}

void OfflineResDownloadedCell::LayoutSubviews() {
    OfflineResSwipeCell::LayoutSubviews();
    const double w = bounds().width();
    _headerLabel->SetFrame(Rect(10, 0, w - 20, bounds().height()));
    _cityLabel->SetFrame(Rect(10, 8, 200, 20));
    // This label (34 to 50 down the row) and the progress bar (38 to 43) overlap, which is why
    // setStatus shows only one of them.
    _statusLabel->SetFrame(Rect(10, 34, 100, 16));
    _progressView->SetFrame(Rect(10, 38, 135, 5));
    _updateStatusLabel->SetFrame(Rect(147, 33, 80, 16));
    for (Button* b : {_updateButton.get(), _pauseButton.get(), _startButton.get(), _deleteButton.get()})
        b->SetFrame(Rect(w - 50, 0, 40, 56));
}

void OfflineResDownloadedCell::setCellStyle(int style) {
    _cellStyle = style;
    const bool header = style == 1;
    _headerLabel->SetHidden(!header);
    _cityLabel->SetHidden(header);
    _statusLabel->SetHidden(header);
    // Only the header case touches these views. For an item row they keep their earlier state
    // until setStatus chooses among them, so a reused row needs both calls.
    if (header) {
        for (View* v : {static_cast<View*>(_progressView.get()), static_cast<View*>(_updateStatusLabel.get()),
                        static_cast<View*>(_updateButton.get()), static_cast<View*>(_pauseButton.get()),
                        static_cast<View*>(_startButton.get()), static_cast<View*>(_deleteButton.get())})
            v->SetHidden(true);
    }
}

void OfflineResDownloadedCell::setCityLabelText(const std::string& text) { _cityLabel->SetText(text); }
void OfflineResDownloadedCell::setStatusLabelText(const std::string& text) { _statusLabel->SetText(text); }
void OfflineResDownloadedCell::setUpdateStatusLabelText(const std::string& text) { _updateStatusLabel->SetText(text); }
void OfflineResDownloadedCell::setProgress(float progress) { _progressView->SetProgress(progress); }

void OfflineResDownloadedCell::setStatus(int s) {
    if (_cellStyle != 0) return;
    // Sorts the status into three groups, with everything else counting as done. Status 1 gives
    // the progress bar, green text and the pause button; 6 gives the bar, red text and the start
    // button; 5 gives the green status label and the update button; 3 gives the grey label and no
    // button.
    const bool updating = s == 0 || s == 1, paused = pausedStatus(s), offered = s == 5;
    const bool progress = updating || paused;
    _statusLabel->SetHidden(progress);
    _progressView->SetHidden(!progress);
    _updateStatusLabel->SetHidden(!progress);
    _updateButton->SetHidden(!offered);
    _pauseButton->SetHidden(!updating);
    _startButton->SetHidden(!paused);
    // Colours just the label that is visible for this status.
    if (progress)
        _updateStatusLabel->SetTextColor(paused ? red() : green());
    else
        _statusLabel->SetTextColor(offered ? green() : grey());
}

// ---- list row ----

OfflineResCityCell::OfflineResCityCell(const std::string& reuseId) : TableViewCell(reuseId) {
    SetBackgroundColor(Color::Clear());
    _updateButton = updateButton();
    _cityLabel = label(16, darkText());
    _statusLabel = label(14, green(), TextAlignment::Right);
    // Hidden until setStatus has a text to show.
    _statusLabel->SetHidden(true);
    _downloadButton = iconButton("offlineRes_icon_download.png", "offlineRes_icon_download_highlighted.png");
    for (const auto& v :
         std::initializer_list<std::shared_ptr<View>>{_cityLabel, _statusLabel, _downloadButton, _updateButton})
        AddSubview(v);
    onTap(*_downloadButton, this, [](auto* d, auto* c) { d->onDownloadButtonPressed(c); });
    onTap(*_updateButton, this, [](auto* d, auto* c) { d->onUpdateButtonPressed(c); });
}

OfflineResCityCell::~OfflineResCityCell() {
    _downloadButton->RemoveTargets(this);
    _updateButton->RemoveTargets(this);
}

void OfflineResCityCell::LayoutSubviews() {
    TableViewCell::LayoutSubviews();
    const double w = bounds().width();
    _cityLabel->SetFrame(Rect(10, 14, 220, 20));
    // In a row 320 wide the text spans 227 to 305 and the buttons 286 to 310. They overlap, so
    // setStatus shows either the text or one button.
    _statusLabel->SetFrame(Rect(w - 15 - 78, 16, 78, 16));
    _downloadButton->SetFrame(Rect(w - 10 - 24, 12, 24, 24));
    _updateButton->SetFrame(Rect(w - 10 - 24, 12, 24, 24));
    // The row's pictures fill it, as wide as the table (the screen turned).
    for (tamor_platform::ImageView* v : {backgroundImageView.get(), selectedBackgroundImageView.get()})
        if (v) v->SetFrame(Rect(0, 0, w, bounds().height()));
}

void OfflineResCityCell::SetSelectedLook(bool on) {
    // Selection only covers or uncovers the second picture; the plain one is left as it is. A row
    // that has not been given its pictures ignores the call.
    if (selectedBackgroundImageView) selectedBackgroundImageView->SetHidden(!on);
}

void OfflineResCityCell::setCityLabelText(const std::string& text) { _cityLabel->SetText(text); }

void OfflineResCityCell::setStatus(const CityResInfo& item) {
    // A ratio of 100 or more words the same status as an update instead of a first download:
    // status 0 reads "正在更新" at 100 and "正在下载" at 40.
    const bool whole = item.downloadRatio >= 100;
    // Null stands for no text, in which case one of the buttons is shown.
    const char* text = nullptr;
    Color color = green();
    bool download = false, update = false;
    switch (item.status) {
        case 0:
            text = whole ? "正在更新" : "正在下载";
            break;
        case 1:
            text = whole ? "等待更新" : "等待下载";
            break;
        case 2:
        case 6:
        case 7:
            text = whole ? "暂停更新" : "已暂停";
            color = red();
            break;
        case 3:
            text = "已下载";
            color = grey();
            break;
        // Nothing is written for these two; the update button alone tells the state.
        case 4:
        case 5:
            update = true;
            break;
        case 8:
            text = "请求下载中";
            break;
        default:
            // Asked only for a status outside 0 to 8, so an item with one of those shows its state
            // whether or not it has a package.
            if (item.hasNoPackage()) {
                text = kOfflineNoPackageText;
                color = grey();
            } else {
                download = true;
            }
            break;
    }
    // All views are set on every call, the text emptied included, so nothing of a reused row's
    // former item remains.
    _statusLabel->SetText(text ? text : "");
    _statusLabel->SetHidden(!text);
    _statusLabel->SetTextColor(color);
    _downloadButton->SetHidden(!download);
    _updateButton->SetHidden(!update);
}

// ---- bottom bar ----

OfflineResBottomView::OfflineResBottomView()
    : View(Rect(0, 0, tamor_platform::Screen::Main().Bounds().width(), kBarHeight)) {
    // The pattern stretched over the bar (the toolkit has no pattern colours).
    SetBackgroundColor(Color::Rgb(238, 238, 238));
    auto bg = View::Make<tamor_platform::ImageView>(bounds(), OfflineResUtil::loadImage("favorite_bottom_view_bg.png"));
    // place() changes the bar's width with its superview; the mask lets the picture follow.
    bg->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    AddSubview(bg);
    // x and mask go together: the left button keeps its distance from the left edge and the right
    // one from the right edge when the width changes. At 320 they span 18 to 151 and 169 to 302,
    // with 18 on both sides and between them.
    auto make = [this](const char* title, double x, unsigned mask) {
        auto b = View::Make<Button>(Rect(x, 4, 133, 40));
        b->SetTitle(title);
        b->SetFont("", 16);
        b->SetTitleColor(Color{0.4f, 0.4f, 0.4f, 1});
        // A lighter grey than the normal title, whose 0.4 equals about 102 of 255.
        b->SetTitleColor(Color::Rgb(124, 124, 124), tamor_platform::kStateDisabled);
        b->SetBackgroundImage(OfflineResUtil::loadImage("white_button.png", {5, 5}, {1, 1}));
        b->SetBackgroundImage(OfflineResUtil::loadImage("white_button_highlighted.png", {5, 5}, {1, 1}),
                              tamor_platform::kStateHighlighted);
        b->SetAutoresizingMask(mask);
        AddSubview(b);
        return b;
    };
    const double w = bounds().width();
    _allStartButton = make("全部下载", 18, tamor_platform::kFlexibleRightMargin);
    _allPauseButton = make("全部暂停", w - 18 - 133, tamor_platform::kFlexibleLeftMargin);
    _allStartButton->AddTarget(this, tamor_platform::kTouchUpInside, [this](Control&, unsigned) {
        // Logged before the delegate is asked, so the tap is counted even when there is no
        // delegate.
        QNaviStatisticsManager::defaultManager()->logEventWithID(1262);
        if (delegate) delegate->onAllStartButtonPressed();
    });
    _allPauseButton->AddTarget(this, tamor_platform::kTouchUpInside, [this](Control&, unsigned) {
        QNaviStatisticsManager::defaultManager()->logEventWithID(1261);
        if (delegate) delegate->onAllPauseButtonPressed();
    });
}

OfflineResBottomView::~OfflineResBottomView() {
    // The handlers capture this bar, and the shared buttons may be held elsewhere after it is
    // gone.
    _allStartButton->RemoveTargets(this);
    _allPauseButton->RemoveTargets(this);
}

void OfflineResBottomView::setAllStartButtonEnabled(bool on) { _allStartButton->SetEnabled(on); }
void OfflineResBottomView::setAllPauseButtonEnabled(bool on) { _allPauseButton->SetEnabled(on); }

// Works out the frame from the superview's current size and the margin. In a superview 480 high a
// margin of 0 puts the top at 432, and -48 puts it at 480, just out of view. Without a superview
// nothing moves, but the margin is kept and applied by DidMoveToSuperview once the bar is added.
void OfflineResBottomView::place() {
    const View* s = superview();
    if (!s) return;
    SetFrame(Rect(0, s->bounds().height() - kBarHeight - bottomMargin_, s->bounds().width(), kBarHeight));
}

void OfflineResBottomView::showOfflineResBottomView() {
    // Set before the animation, because place() reads it to find where the bar should end up.
    bottomMargin_ = 0;
    View::Animate(200, [this] { place(); });
}

void OfflineResBottomView::hideOfflineResBottomView() {
    // Negative, since place() subtracts it: the bar moves down by its own height.
    bottomMargin_ = -kBarHeight;
    View::Animate(200, [this] { place(); });
}
