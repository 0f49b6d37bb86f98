/*
 * Draws four short-lived panels of the guidance page from keys in the global lite storage. A
 * refresh reads a panel's hidden key, fills its views from its other keys and places it for the
 * current orientation. The planning box and the route summary also arm a delayed close on the main
 * run loop. When it fires, they write "1" back to their own hidden key, so that a later refresh
 * does not reopen them, and then tell the delegate. The panels also read the turn panel's and
 * junction picture's keys, which decide where some of them sit and whether the gauges show.
 */
#include "app/navigation/QNaviTipsPanels.h"

#include <cstdio>

#include "app/common/KFExtension.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStyle.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"

using tamor_platform::ActivityIndicatorView;
using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::PlistValue;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::RunLoop;
using tamor_platform::Size;
using tamor_platform::TextAlignment;

namespace {

// Both keys belong to other panels. A missing key reads as hidden, so with nothing stored the tips
// take their higher position.
constexpr const char* kTipsTurnHidden = "q_navi_turn_around_hidden";
constexpr const char* kTipsExpandHidden = "q_navi_expand_road_view_hidden";
constexpr uint64_t kBoxCloseMs = 1000, kSummaryCloseMs = 3000;
constexpr double kGauge = 45, kGaugeGap = 9;

QMutableDictionary& TipsG() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
bool TipsJunctionShown() { return !qnavi::QNaviBaseView::naviBool(kTipsExpandHidden, true); }
bool TurnPanelShown() { return !qnavi::QNaviBaseView::naviBool(kTipsTurnHidden, true); }

// A key of the run loop's delayed calls that is this object's alone.
std::string PerformKey(const void* owner, const char* name) {
    // The owner's address keeps two instances of a class apart, so cancelling one panel's close
    // leaves the other's pending. The names passed here fit the buffer with room to spare; a name
    // long enough to be cut could make two keys equal.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p:%s", owner, name);
    return buf;
}

// A label over the whole of a tip: system font 18, centred, two lines.
std::shared_ptr<Label> TipLabel() {
    auto l = tamor_platform::View::Make<Label>(Rect());
    l->SetFont("", 18);
    l->SetAlignment(TextAlignment::Center);
    l->SetNumberOfLines(2);
    l->SetBackgroundColor(Color::Clear());
    return l;
}

void SetLoading(ActivityIndicatorView& v, bool on) {
    if (on)
        v.StartAnimating();
    else
        v.StopAnimating();
}

}  // namespace

// ---- notice tip -------------------------------------------------------------------------

QNaviNoticeTipsView::QNaviNoticeTipsView() {
    const double W = portraitScreen().width;
    // The middle 60% of the width: for W = 320, x = 64 and the width is 192. The y of 90 is
    // provisional, since setFrameAndImage moves the centre and keeps only the size.
    SetFrame(Rect(W / 10 * 2, 90, W - W / 10 * 4, 36));
    SetBackgroundColor(Color::Clear());
    SetUserInteractionEnabled(false);
    _bgView = View::Make<ImageView>(bounds(), qnavi::loadImageStretch("qnavi_bk_gpstipview", Point{1, 1}, Size{1, 1}));
    _tipsLabel = TipLabel();
    _tipsLabel->SetFrame(bounds());
    _indicator = View::Make<ActivityIndicatorView>(Rect(bounds().width() - 40, 6, 24, 24));
    AddSubview(_bgView);
    AddSubview(_tipsLabel);
    AddSubview(_indicator);
    SetHidden(true);
}

// Fills the tip and then, if the junction picture is showing, sends it away. This writes another
// panel's state, so refreshing the tip has an effect beyond its own views.
void QNaviNoticeTipsView::updateContent() {
    _tipsLabel->SetText(TipsG().stringValueForKey("q_navi_notice_tips_view_text", "GPS获取中哦,亲", 2));
    SetLoading(*_indicator, naviBool("q_navi_notice_tips_view_loading", false));
    _tipsLabel->SetTextColor(QNaviStyle::getNaviNoticeTipsViewTipsColor());
    if (TipsJunctionShown()) {
        // The tip says more than the picture: the picture slides away.
        TipsG().setValue(PlistValue(std::string("1")), "q_navi_expand_settohidden");
        // Both keys are stored before the post because the receiver reads them during its refresh.
        // It also makes TipsJunctionShown false, so a refresh that comes back here does not post
        // again.
        TipsG().setValue(PlistValue(std::string("1")), kTipsExpandHidden);
        // Naming the view limits the refresh to the junction picture; a post without names
        // addresses all the panels.
        const PlistValue names{PlistValue::Array{PlistValue(std::string("QNaviExpandRoadView"))}};
        tamor_platform::NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews, &names);
    }
}

void QNaviNoticeTipsView::setFrameAndImage() {
    const Size s = portraitScreen();
    _bgView->SetImage(qnavi::loadImageStretch("qnavi_bk_gpstipview", Point{1, 1}, Size{1, 1}));
    // Only the centre moves. With the height of 36, a centre at y = 38 puts the top at 20, and one
    // at 138 puts it at 120, below the turn panel. Landscape uses the portrait height as its
    // width.
    if (_needLandscape && isLandscape())
        SetCenter(Point{s.height / 2, 38});
    else
        SetCenter(Point{s.width / 2, TurnPanelShown() ? 138.0 : 38.0});
}

// ---- planning notice box ----------------------------------------------------------------

QNaviMBNoticeTipsView::QNaviMBNoticeTipsView() : QNaviBaseView(Rect(0, 0, 180, 50)) {
    SetBackgroundColor(Color::Clear());
    _bgView = View::Make<ImageView>(bounds());
    _tipsLabel = TipLabel();
    _tipsLabel->SetFrame(bounds());
    _indicator = View::Make<ActivityIndicatorView>(Rect(10, 13, 24, 24));
    _closeButton = View::Make<Button>(Rect(154, 2, 25, 25));
    _closeButton->SetImage(qnavi::loadImage("qnavi_tips_view_close_button_2"));
    _closeButton->imageInsets = tamor_platform::EdgeInsets{0, 12, 12, 0};
    // The handler captures this without owning it, which works because the button is a member of
    // the box.
    _closeButton->AddTarget(this, tamor_platform::kTouchUpInside,
                            [this](tamor_platform::Control&, unsigned) { onMBNoticeTipsViewCloseClicked(); });
    _closeButton->SetHidden(true);
    AddSubview(_bgView);
    AddSubview(_tipsLabel);
    AddSubview(_indicator);
    AddSubview(_closeButton);
    setFrameAndImage();
    // The inherited SetHidden is used here, not setHidden: it hides the box without touching the
    // delayed close.
    SetHidden(true);
}

// The pending close captures a bare this, so it must not outlive the box.
QNaviMBNoticeTipsView::~QNaviMBNoticeTipsView() { RunLoop::Main().CancelPerforms(performKey()); }

std::string QNaviMBNoticeTipsView::performKey() const { return PerformKey(this, "onMBNoticeTipsViewClicked"); }

// Cancelling first means there is at most one pending close per box. The loading key is read at
// this moment, so it must be stored before the refresh that shows the box. A change to it takes
// effect only at the next call: a box that stops loading gets its one-second close from the
// refresh that follows.
void QNaviMBNoticeTipsView::setHidden(bool hide) {
    RunLoop::Main().CancelPerforms(performKey());
    if (!hide && !naviBool("q_navi_mb_notice_tips_view_loading", false))
        RunLoop::Main().PerformAfter(performKey(), kBoxCloseMs, [this] { onMBNoticeTipsViewClicked(); });
    SetHidden(hide);
}

// Goes through setHidden rather than SetHidden so that each refresh arms the close afresh. For a
// shown box that is not loading, the second therefore counts from the latest refresh.
bool QNaviMBNoticeTipsView::refreshHidden() {
    const bool hide = naviBool(hiddenKey(), true);
    setHidden(hide);
    return hide;
}

// Runs from the delayed call, or directly. The key is stored and the view hidden before the
// delegate is told, so a delegate that reads the state or refreshes the panels finds the box
// already closed.
void QNaviMBNoticeTipsView::onMBNoticeTipsViewClicked() {
    RunLoop::Main().CancelPerforms(performKey());
    TipsG().setValue(PlistValue(std::string("1")), hiddenKey());
    SetHidden(true);
    if (QNaviPanelDelegate* d = panelDelegate()) d->onMBNoticeTipsViewClicked();
}

// Only reports the tap. The box stays as it is and its pending close keeps running; closing it is
// left to the delegate.
void QNaviMBNoticeTipsView::onMBNoticeTipsViewCloseClicked() {
    if (QNaviPanelDelegate* d = panelDelegate()) d->onMBNoticeTipsViewCloseClicked();
}

void QNaviMBNoticeTipsView::updateContent() {
    _closeButton->SetHidden(naviBool("q_navi_mb_notice_tips_view_close_button_hidden", true));
    _tipsLabel->SetText(TipsG().stringValueForKey("q_navi_mb_notice_tips_view_text", "偏航规划失败哦亲", 2));
    SetLoading(*_indicator, naviBool("q_navi_mb_notice_tips_view_loading", false));
    _tipsLabel->SetTextColor(QNaviStyle::getNaviNoticeTipsViewTipsColor());
}

void QNaviMBNoticeTipsView::setFrameAndImage() {
    const Size s = portraitScreen();
    if (_needLandscape && isLandscape())
        SetFrame(Rect((s.height - 180) / 2, (s.width - 50) / 2, 180, 50));
    else
        SetFrame(Rect((s.width - 180) / 2, (s.height - 50) / 2 - 80, 180, 50));
    _bgView->SetImage(qnavi::loadImageStretch("GPSTipView", Point{1, 1}, Size{1, 1}));
    // Must follow SetFrame, since bounds() takes its size from the new frame.
    _bgView->SetFrame(bounds());
    _tipsLabel->SetFrame(bounds());
}

// ---- route summary ----------------------------------------------------------------------

QNaviSummaryView::QNaviSummaryView() {
    SetBackgroundColor(Color::Clear());
    _bkView = View::Make<View>(Rect());
    _bkView->SetBackgroundColor(Color::Clear());
    _bkImageView = View::Make<ImageView>(Rect(0, 0, 230, 97));
    _textLabel = View::Make<Label>(Rect(), "全程");
    _textLabel->SetFont("", 14);
    _textLabel->SetAlignment(TextAlignment::Left);
    _distText = View::Make<QNaviDistTimeView>(QNaviDistTimeView::kDistance);
    _timeText1 = View::Make<QNaviDistTimeView>(QNaviDistTimeView::kDuration);
    _timeText2 = View::Make<QNaviDistTimeView>(QNaviDistTimeView::kDuration);
    for (QNaviDistTimeView* t : {_distText.get(), _timeText1.get(), _timeText2.get()}) {
        t->setNumericFont("", 20);
        t->setUnitFont("", 14);
        // The same alignments for all three keep number and unit close together, so the row in
        // updateContent reads as one line.
        t->setNumericAlign(1);
        t->setUnitAlign(0);
    }
    _iconView = View::Make<ImageView>(Rect(17, 48, 31, 31));
    _addressLabel = View::Make<Label>(Rect(53, 48, 159, 31));
    _addressLabel->SetFont("", 20);
    _addressLabel->SetAlignment(TextAlignment::Left);
    for (Label* l : {_textLabel.get(), _addressLabel.get()}) l->SetBackgroundColor(Color::Clear());
    AddSubview(_bkView);
    AddSubview(_bkImageView);
    for (const tamor_platform::ViewRef& v : std::initializer_list<tamor_platform::ViewRef>{
             _textLabel, _distText, _timeText1, _timeText2, _iconView, _addressLabel})
        _bkImageView->AddSubview(v);
    // The recognizer is on the summary itself, which covers the whole screen, so a tap outside the
    // picture closes it too.
    AddGestureRecognizer(
        std::make_shared<tamor_platform::TapRecognizer>(1, [this](tamor_platform::TapRecognizer&) { singleTap(); }));
    setImageAndColor();
    setFrameAndImage();
    SetHidden(true);
}

// As with the planning box, the delayed call holds a bare this and has to go before the view does.
QNaviSummaryView::~QNaviSummaryView() { RunLoop::Main().CancelPerforms(performKey()); }

std::string QNaviSummaryView::performKey() const { return PerformKey(this, "onSummaryViewClicked"); }

// Unlike the planning box there is no loading state: every showing arms the three seconds, and
// every call drops the earlier ones.
void QNaviSummaryView::setHidden(bool hide) {
    RunLoop::Main().CancelPerforms(performKey());
    if (!hide) RunLoop::Main().PerformAfter(performKey(), kSummaryCloseMs, [this] { onSummaryViewClicked(); });
    SetHidden(hide);
}

bool QNaviSummaryView::refreshHidden() {
    const bool hide = naviBool(hiddenKey(), true);
    setHidden(hide);
    return hide;
}

void QNaviSummaryView::singleTap() { onSummaryViewClicked(); }

// Shared by the tap and the timeout. Cancelling first keeps a tap from being followed by a second
// report when the three seconds run out.
void QNaviSummaryView::onSummaryViewClicked() {
    RunLoop::Main().CancelPerforms(performKey());
    TipsG().setValue(PlistValue(std::string("1")), hiddenKey());
    SetHidden(true);
    if (QNaviPanelDelegate* d = panelDelegate()) d->onSummaryViewClicked();
}

void QNaviSummaryView::setImageAndColor() {
    _bkImageView->SetImage(qnavi::loadImageStretch("bg_NaviSummary", Point{5, 2}, Size{1, 1}));
    _iconView->SetImage(qnavi::loadImage("ic_endPoint"));
    const Color title = QNaviStyle::getNaviSummaryViewTitleTextColor();
    const Color number = QNaviStyle::getNaviSummaryViewNumberTextColor();
    _textLabel->SetTextColor(title);
    for (QNaviDistTimeView* t : {_distText.get(), _timeText1.get(), _timeText2.get()}) {
        t->setNumericTextColor(number);
        t->setUnitTextColor(title);
    }
    _addressLabel->SetTextColor(QNaviStyle::getNaviSummaryViewAddressTextColor());
}

// Lays the row out from left to right, each part placed from the right edge of the one before. The
// order of the steps therefore matters: title, distance, first time, second time.
void QNaviSummaryView::updateContent() {
    const Size title = _textLabel->SizeThatFits(Size{230, 18});
    _textLabel->SetFrame(Rect(15, 10, title.width, std::min(18.0, title.height)));
    // The title starts at x = 15, so its width plus 20 leaves a gap of 5 before the distance.
    const double x0 = _textLabel->frame().width() + 20;
    // Negative and missing values become 0. As the remembered values start at -1, which the clamp
    // can never give, the first refresh always sets the texts, even for a distance or time of 0.
    const int d = std::max(0, naviInt("q_navi_summary_distance", 0));
    if (d != _lastDist) {
        _lastDist = d;
        _distText->setNumericValue(d);
    }
    _distText->setFrame(Rect(x0, 5, _distText->frame().width(), _distText->frame().height()));
    const int t = std::max(0, naviInt("q_navi_summary_time", 0));
    if (t != _lastTime) {
        _lastTime = t;
        // Splits the time over two views: 3720 s shows as 1 hour and 2 minutes. When one unit is
        // enough, as for 59 s, the second view is hidden and is left out of the row below.
        QNaviDistTimeView::setPairedDuration(*_timeText1, *_timeText2, t);
    }
    const Rect dist = _distText->frame(), first = _timeText1->frame();
    _timeText1->setFrame(Rect(dist.maxX() + 5, 5, first.width(), first.height()));
    if (!_timeText2->hidden()) {
        const Rect second = _timeText2->frame();
        _timeText2->setFrame(Rect(_timeText1->frame().maxX() + 5, 5, second.width(), second.height()));
    }
    _iconView->SetFrame(Rect(17, 48, 31, 31));
    _addressLabel->SetText(TipsG().stringValueForKey("q_navi_summary_address", "未知地点", 1));
}

void QNaviSummaryView::setFrameAndImage() {
    const Size s = portraitScreen();
    const bool landscape = _needLandscape && isLandscape();
    // The stored screen size is the portrait one, so landscape swaps the sides. On a 320 by 480
    // portrait screen the picture lands at ((320 - 230) / 2, (480 - 97) / 2) = (45, 191.5).
    const double w = landscape ? s.height : s.width, h = landscape ? s.width : s.height;
    SetFrame(Rect(0, 0, w, h));
    _bkView->SetFrame(bounds());
    _bkImageView->SetFrame(Rect((w - 230) / 2, (h - 97) / 2, 230, 97));
}

// ---- warning gauges ---------------------------------------------------------------------

QNaviExtendTipsView::QNaviExtendTipsView() {
    SetBackgroundColor(Color::Clear());
    SetUserInteractionEnabled(false);
    for (auto& g : _gauges) {
        g = View::Make<QNaviCircularProgressView>(Rect());
        g->setTrackColor(QNaviStyle::getNaviExtendTipsViewProgressColor());
        AddSubview(g);
    }
    SetHidden(true);
}

// Rebuilds the column from the stored array. All the gauges are collapsed first, so those left
// over from a longer list end with an empty frame and did_setFrameAndImage hides them.
void QNaviExtendTipsView::updateContent() {
    const PlistValue::Array tips = TipsG().arrayValueForKey("q_navi_extend_tips_array", {});
    for (auto& g : _gauges) {
        g->setFrame(Rect());
        g->setTrackColor(QNaviStyle::getNaviExtendTipsViewProgressColor());
    }
    const size_t n = tips.size();
    // More than three entries empty the panel altogether; it does not show the first three.
    if (n < 1 || n > 3) {
        SetFrame(Rect());
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        QNaviCircularProgressView& g = *_gauges[i];
        const PlistValue::Dictionary entry = qnavi::dictionaryValue(&tips[i], {});
        g.setProgress(qnavi::floatValueForKey(entry, "progress", 0));
        // An update entry moves only the progress. The picture and number stay those last given to
        // the gauge at this index, so updates must keep the order of the entries.
        if (!qnavi::boolValueForKey(entry, "isUpdate", false)) {
            g.setBgImage(qnavi::imageWithObject(tips[i]));
            // The stored speed is a thousand times the number shown: 60000 gives 60. A missing
            // speed counts as -1, which integer division turns into 0, and the gauge then shows no
            // number.
            g.setNumText(qnavi::intValueForKey(entry, "speed", -1) / 1000);
        }
        g.setFrame(Rect(0, (kGauge + kGaugeGap) * i, kGauge, kGauge));
        g.SetHidden(!g.bgImage());
    }
    // One gap fewer than gauges: for three, 3 * 45 + 3 * 9 - 9 = 153.
    SetFrame(Rect(0, 0, kGauge, n * kGauge + n * kGaugeGap - kGaugeGap));
}

// Takes the size that updateContent worked out and changes only the origin, so it has to run after
// it. In portrait the column is on the left and gives way to the junction picture; in landscape it
// is on the right, 6 from the edge, and depends on its own key alone.
void QNaviExtendTipsView::setFrameAndImage() {
    const Size s = portraitScreen();
    const Rect f = frame();
    if (_needLandscape && isLandscape()) {
        SetHidden(naviBool(hiddenKey(), true));
        SetFrame(Rect(s.height - 6 - f.width(), 57, f.width(), f.height()));
    } else {
        SetHidden(TipsJunctionShown() || naviBool(hiddenKey(), true));
        SetFrame(Rect(6, TurnPanelShown() ? 177 : 57, f.width(), f.height()));
    }
}

void QNaviExtendTipsView::will_setFrameAndImage() {
    for (auto& g : _gauges) g->SetHidden(true);
}

void QNaviExtendTipsView::did_setFrameAndImage() {
    // Undoes will_setFrameAndImage for the gauges in use. The image alone is not enough as a test,
    // because an unused gauge keeps its old picture; its empty frame is what tells it apart.
    for (auto& g : _gauges) g->SetHidden(!g->bgImage() || g->frame().Empty());
}
