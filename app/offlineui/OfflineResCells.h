#pragma once
// The rows of the offline pages and the download manager's bottom bar.
// Each row shows one item's state (its status, Part of the item record)
// and hands its button taps to its delegate with itself; the page finds
// the item from the row. Delegates are not owned; every call is optional.
#include <memory>
#include <string>

#include "app/offline/CityResInfo.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ProgressView.h"

class OfflineResDownloadingCell;
class OfflineResDownloadedCell;
class OfflineResCityCell;

class OfflineResDownloadingCellDelegate {
public:
    virtual ~OfflineResDownloadingCellDelegate() = default;
    virtual void onDownloadingPauseButtonPressed(OfflineResDownloadingCell*) {}
    virtual void onDownloadingStartButtonPressed(OfflineResDownloadingCell*) {}
    virtual void onDownloadingDeleteButtonPressed(OfflineResDownloadingCell*) {}
};

class OfflineResDownloadedCellDelegate {
public:
    virtual ~OfflineResDownloadedCellDelegate() = default;
    virtual void onDownloadedUpdateButtonPressed(OfflineResDownloadedCell*) {}
    virtual void onDownloadedPauseButtonPressed(OfflineResDownloadedCell*) {}
    virtual void onDownloadedStartButtonPressed(OfflineResDownloadedCell*) {}
    virtual void onDownloadedDeleteButtonPressed(OfflineResDownloadedCell*) {}
};

class OfflineResCityCellDelegate {
public:
    virtual ~OfflineResCityCellDelegate() = default;
    virtual void onDownloadButtonPressed(OfflineResCityCell*) {}
    virtual void onUpdateButtonPressed(OfflineResCityCell*) {}
};

class OfflineResBottomViewDelegate {
public:
    virtual ~OfflineResBottomViewDelegate() = default;
    virtual void onAllStartButtonPressed() {}
    virtual void onAllPauseButtonPressed() {}
};

// The delete confirmation of the download manager's rows shows the
// application's own picture.
class OfflineResSwipeCell : public tamor_platform::TableViewCell {
    TAMOR_UI_CLASS(OfflineResSwipeCell, TableViewCell)
public:
    explicit OfflineResSwipeCell(const std::string& reuseId);
    void WillTransitionToState(unsigned state) override;
    // The rows show no selection.
    void SetSelectedLook(bool) override {}
};

class OfflineResDownloadingCell : public OfflineResSwipeCell {
    TAMOR_UI_CLASS(OfflineResDownloadingCell, OfflineResSwipeCell)
public:
    explicit OfflineResDownloadingCell(const std::string& reuseId);
    ~OfflineResDownloadingCell() override;
    // 1: the header row "下载中"; anything else an item row.
    void setCellStyle(int style);
    int cellStyle() const { return _cellStyle; }
    void setCityLabelText(const std::string& text);
    void setStatusLabelText(const std::string& text);
    void setProgress(float progress);
    // Paused (2, 6, 7): red text and the start button; else green and pause.
    void setStatus(int status);

    OfflineResDownloadingCellDelegate* delegate = nullptr;
    std::shared_ptr<tamor_platform::Label> _headerLabel, _cityLabel, _statusLabel;
    std::shared_ptr<tamor_platform::ProgressView> _progressView;
    std::shared_ptr<tamor_platform::Button> _pauseButton, _startButton, _deleteButton;

protected:
    void LayoutSubviews() override;

private:
    int _cellStyle = 0;
};

class OfflineResDownloadedCell : public OfflineResSwipeCell {
    TAMOR_UI_CLASS(OfflineResDownloadedCell, OfflineResSwipeCell)
public:
    explicit OfflineResDownloadedCell(const std::string& reuseId);
    ~OfflineResDownloadedCell() override;
    // 1: the header row "下载完成"; anything else an item row.
    void setCellStyle(int style);
    int cellStyle() const { return _cellStyle; }
    void setCityLabelText(const std::string& text);
    void setStatusLabelText(const std::string& text);
    void setUpdateStatusLabelText(const std::string& text);
    void setProgress(float progress);
    // In an item row only: updating, update paused, update offered or done.
    void setStatus(int status);

    OfflineResDownloadedCellDelegate* delegate = nullptr;
    std::shared_ptr<tamor_platform::Label> _headerLabel, _cityLabel, _statusLabel, _updateStatusLabel;
    std::shared_ptr<tamor_platform::ProgressView> _progressView;
    std::shared_ptr<tamor_platform::Button> _updateButton, _pauseButton, _startButton, _deleteButton;

protected:
    void LayoutSubviews() override;

private:
    int _cellStyle = 0;
};

class OfflineResCityCell : public tamor_platform::TableViewCell {
    TAMOR_UI_CLASS(OfflineResCityCell, TableViewCell)
public:
    explicit OfflineResCityCell(const std::string& reuseId);
    ~OfflineResCityCell() override;
    void setCityLabelText(const std::string& text);
    // The item's state as text and colour, or its download or update button.
    void setStatus(const CityResInfo& item);

    void SetSelectedLook(bool on) override;

    OfflineResCityCellDelegate* delegate = nullptr;
    // The row's pictures, plain and selected: made once by the page and
    // given a new picture each time the row shows another item.
    std::shared_ptr<tamor_platform::ImageView> backgroundImageView, selectedBackgroundImageView;
    std::shared_ptr<tamor_platform::Label> _cityLabel, _statusLabel;
    std::shared_ptr<tamor_platform::Button> _updateButton, _downloadButton;

protected:
    void LayoutSubviews() override;
};

class OfflineResBottomView : public tamor_platform::View {
    TAMOR_UI_CLASS(OfflineResBottomView, View)
public:
    // 48 high and as wide as the screen; its superview's bottom edge holds it.
    OfflineResBottomView();
    ~OfflineResBottomView() override;
    void setAllStartButtonEnabled(bool on);
    void setAllPauseButtonEnabled(bool on);
    // Slide, in 0.2 s, to the bottom edge or just below it.
    void showOfflineResBottomView();
    void hideOfflineResBottomView();
    // The distance of the bar's bottom from its superview's (0 shown, -48 hidden).
    double bottomMargin() const { return bottomMargin_; }

    OfflineResBottomViewDelegate* delegate = nullptr;
    std::shared_ptr<tamor_platform::Button> _allStartButton, _allPauseButton;

protected:
    void DidMoveToSuperview() override { place(); }

private:
    void place();
    double bottomMargin_ = 0;
};
