/*
 * Shows a junction picture pair with its name strip and progress bar, driven by values in the
 * global store. A refresh settles visibility first, loads a pair if none is held, takes over
 * progress and distance, and finally lays everything out from the fields those steps have set. The
 * hidden key is written here as well as read, so a tap or a failed load keeps later refreshes from
 * showing the panel until the key is set to shown again. _pairLoaded spares a new fetch on each
 * refresh.
 */
#include "app/navigation/QNaviExpandRoadView.h"

#include <algorithm>
#include <cmath>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStyle.h"
#include "app/navigation/QNaviGridMapDataProvider.h"

using tamor_platform::Color;
using tamor_platform::ImageRef;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::PlistValue;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;

namespace {

constexpr const char* kHidden = "q_navi_expand_road_view_hidden";
constexpr const char* kSetToHidden = "q_navi_expand_settohidden";
constexpr const char* kDirectBoard = "q_navi_expand_directboard";
constexpr const char* kBaseId = "q_navi_expand_baseid";
constexpr const char* kRoadIconId = "q_navi_expand_roadiconid";
constexpr const char* kMaxProcess = "q_navi_expand_maxprocess";
constexpr const char* kProcessValue = "q_navi_expand_processValue";
constexpr const char* kDistance = "q_navi_expand_distance";
constexpr const char* kExpandHeightKey = "q_navi_expand_height";
// kStrip is the height of the name strip on the picture's bottom edge; kTrack is the bar's
// thickness, its height in portrait and its width in landscape.
constexpr double kStrip = 30, kTrack = 8;

QMutableDictionary& ExpandG() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }

}  // namespace

QNaviExpandRoadView::QNaviExpandRoadView() : QNaviBaseView(Rect(0, 0, portraitScreen().width, 8)) {
    SetBackgroundColor(Color::Clear());
    _bgImageView = View::Make<ImageView>(Rect());
    _baseImgView = View::Make<ImageView>(Rect());
    _roadIconImgView = View::Make<ImageView>(Rect());
    _barBgView = View::Make<ImageView>(Rect());
    AddSubview(_bgImageView);
    AddSubview(_baseImgView);
    AddSubview(_roadIconImgView);
    AddSubview(_barBgView);
    // Needs _barBgView to exist, because both labels become its subviews.
    initDisLabel();
    initProcessBar(Rect(0, 0, portraitScreen().width, kTrack));
    AddGestureRecognizer(std::make_shared<tamor_platform::TapRecognizer>(
        1, [this](tamor_platform::TapRecognizer&) { handleGesture(); }));
    // The plain SetHidden, not setHidden: that one may add the slide, write to the store and call
    // the delegate, none of which belongs in construction.
    SetHidden(true);
}

void QNaviExpandRoadView::initProcessBar(const Rect& frame) {
    if (_processBarBg) return;
    _processImg = qnavi::loadImageStretch("expand_processView", Point{3, 5}, Size{1, 1});
    _processImgV = qnavi::loadImageStretch("expand_processView_v", Point{3, 5}, Size{1, 1});
    _processBarBg = View::Make<ImageView>(frame);
    _processBarBg->SetBackgroundColor(Color::Clear());
    _processView = View::Make<ImageView>(Rect(0, 0, 0, frame.height()), _processImg);
    _processBarBg->AddSubview(_processView);
    AddSubview(_processBarBg);
}

void QNaviExpandRoadView::initDisLabel() {
    if (_distLabel) return;
    _nextRoadLabel = View::Make<Label>(Rect());
    _nextRoadLabel->SetFont("", 22);
    _nextRoadLabel->SetAlignment(tamor_platform::TextAlignment::Left);
    _nextRoadLabel->SetTextColor(Color::White());
    _distLabel = View::Make<Label>(Rect());
    _distLabel->SetFont("", 22);
    _distLabel->SetAlignment(tamor_platform::TextAlignment::Right);
    _distLabel->SetTextColor(Color::Rgb(79, 181, 240));
    for (Label* l : {_nextRoadLabel.get(), _distLabel.get()}) l->SetBackgroundColor(Color::Clear());
    _barBgView->AddSubview(_nextRoadLabel);
    _barBgView->AddSubview(_distLabel);
}

void QNaviExpandRoadView::updateNaviSubviews(const qnavi::Notification* note) {
    if (!checkNeedUpdate(note)) return;
    setHidden(naviBool(kHidden, true));
    if (hidden()) return;
    const std::string base = ExpandG().stringValueForKey(kBaseId, "", 2),
                      icon = ExpandG().stringValueForKey(kRoadIconId, "", 2);
    // A new show record while a pair is on screen brings other names: the
    // new pair replaces the old at once instead of waiting for a hide.
    const bool replacing = _pairLoaded && (base != _strBaseID || icon != _strIconID);
    // Clears _pairLoaded, which makes the next condition call loadPair for the new names.
    if (replacing) forgetPair();
    if (!_pairLoaded && !loadPair()) {
        // The old pair went with it: the other panels take their room back.
        if (replacing)
            if (QNaviPanelDelegate* d = panelDelegate()) d->onExpandRoadViewHidenChange();
        // loadPair has already hidden the view and marked the store, so there is nothing to lay
        // out.
        return;
    }
    // Has to precede the next line, because a positive length sets _curProcessValue back to 0 and
    // would wipe the covered metres just read.
    setMaxProcessValue(naviInt(kMaxProcess, 100));
    _curProcessValue = naviInt(kProcessValue, 30);
    updateDisLabel(ExpandG().stringValueForKey(kDistance, "", 2));
    setFrameAndImage();
    SetNeedsDisplay();
}

// Takes exactly two images, background first and arrow second; an empty name or any other count is
// a failure. Failing makes no delegate call here, since with no earlier pair on screen nothing has
// changed for the other panels; the caller reports the loss of a replaced pair.
bool QNaviExpandRoadView::loadPair() {
    const std::string base = ExpandG().stringValueForKey(kBaseId, "", 2),
                      icon = ExpandG().stringValueForKey(kRoadIconId, "", 2);
    std::vector<ImageRef> pair;
    if (!base.empty() && !icon.empty())
        pair = QNaviGridMapDataProvider::getInstance()->getEnlargeImages(base.c_str(), icon.c_str());
    if (pair.size() != 2) {
        SetHidden(true);
        // Without this each later refresh would try the same unreadable pair again.
        ExpandG().setValue(PlistValue::Boolean(true), kHidden);
        _maxProcessValue = 0;
        return false;
    }
    _strBaseID = base;
    _strIconID = icon;
    _pairLoaded = true;
    setBigImage(pair[0], pair[1]);
    // Told only after setBigImage, so the delegate can already find the new height in the store.
    if (QNaviPanelDelegate* d = panelDelegate()) d->onExpandRoadViewHidenChange();
    return true;
}

void QNaviExpandRoadView::forgetPair() {
    _pairLoaded = false;
    _strBaseID.clear();
    _strIconID.clear();
}

void QNaviExpandRoadView::setBigImage(ImageRef base, ImageRef icon) {
    const Size s = portraitScreen();
    double bw = 1, bh = 1;
    // The size is read before base is moved into the image view below. A null image counts as 1 x
    // 1, and the lower limit of 1 keeps the division by bw valid.
    if (base) {
        bw = std::max(1.0, base->size().width);
        bh = std::max(1.0, base->size().height);
    }
    _baseImgView->SetImage(std::move(base));
    _roadIconImgView->SetImage(std::move(icon));
    // On a 320 x 480 screen a 400 x 200 picture gets 160; a 300 x 300 one would get 320 and is
    // capped at 240.
    double h = s.width * (bh / bw);
    if (h > s.height / 2) h = s.height / 2;
    _height = static_cast<int>(h);
    ExpandG().setValue(PlistValue::Integer(_height), kExpandHeightKey);
    // Read when a pair is set, not on each refresh, so a refresh of the same pair keeps the name.
    _nextRoadLabel->SetText(ExpandG().stringValueForKey("q_navi_turn_around_title", "未知路", 1));
}

void QNaviExpandRoadView::setMaxProcessValue(int value) {
    if (value <= 0) return;
    _maxProcessValue = value;
    _curProcessValue = 0;
    _processBarBg->SetHidden(false);
}

void QNaviExpandRoadView::updateDisLabel(const std::string& text) {
    _distLabel->SetText(text.empty() ? std::string() : text + "米");
}

void QNaviExpandRoadView::setHidden(bool hide) {
    if (!hide) {
        SetHidden(false);
        return;
    }
    if (!naviBool(kHidden, true) || naviBool(kSetToHidden, true)) {
        // Added before the view hides, so that the picture on screen is the
        // one that slides away.
        Transition t;
        t.type = TransitionType::Push;
        t.from = TransitionFrom::Top;
        t.durationMs = 500;
        t.curve = Curve::EaseInOut;
        // The weak pointer lets the slide end harmlessly if the view is destroyed first, and does
        // not keep the view alive.
        t.onStop = [weak = weak_from_this()](bool) {
            if (auto self = weak.lock()) self->RemoveAllAnimations();
        };
        AddTransition("hideExpandRoadView", std::move(t));
        SetHidden(true);
        // These two writes make the condition above false, so the next refresh of a hidden panel
        // neither slides nor calls the delegate again.
        ExpandG().setValue(PlistValue::Boolean(false), kSetToHidden);
        ExpandG().setValue(PlistValue::Boolean(true), kHidden);
        if (QNaviPanelDelegate* d = panelDelegate()) d->onExpandRoadViewHidenChange();
        // The next show then loads its pair even if the names are the same as before.
        forgetPair();
    }
    SetHidden(true);
    _maxProcessValue = 0;
}

// While the store says shown, the delegate hears of the hide first and of the click second.
void QNaviExpandRoadView::handleGesture() {
    setHidden(true);
    if (QNaviPanelDelegate* d = panelDelegate()) d->onExpandRoadViewClicked();
}

// W and H are the portrait sides in both orientations, so in landscape H / 2 is half the screen's
// width. On 320 x 480 that gives a 240 x 300 panel, with W - 20 as its height.
void QNaviExpandRoadView::setFrameAndImage() {
    const Size s = portraitScreen();
    const double W = s.width, H = s.height, h = _height;
    const bool landscape = _needLandscape && isLandscape();
    const bool board = naviBool(kDirectBoard, false);
    SetBackgroundColor(Color::Clear());
    _bgImageView->SetHidden(false);
    _bgImageView->SetImage(qnavi::loadImageStretch("bg_prossece_cur_roadname_midle", Point{8, 22}, Size{1, 1}));
    _barBgView->SetImage(qnavi::loadImageStretch("bg_prossece_cur_roadname_midle", Point{5, 5}, Size{1, 1}));
    // Board rectangles keep the board's shape within the room left.
    double bw = 1, bh = 1;
    if (const ImageRef& img = _baseImgView->image()) {
        bw = std::max(1.0, img->size().width);
        bh = std::max(1.0, img->size().height);
    }
    Rect pair;
    if (landscape) {
        const double ph = W - 20;
        SetFrame(Rect(0, 0, H / 2, ph));
        _bgImageView->SetFrame(bounds());
        pair = board ? Rect(5, 40, H / 2 - 5, H / 2 - 80) : bounds();
        _barBgView->SetFrame(Rect(0, ph - kStrip, H / 2, kStrip));
        _nextRoadLabel->SetFrame(Rect(8, 0, H / 2 - 101, kStrip));
        _distLabel->SetFrame(Rect(H / 2 - 93, 0, 85, kStrip));
        _processBarBg->SetFrame(Rect(H / 2, 0, kTrack, ph));
        _processView->SetImage(_processImgV);
        double f = 0;
        // Clamped so that covered metres beyond the length cannot overrun the bar. With 50 of 200
        // on a 300 high bar f is 75, and the fill's top at 225 makes it grow upwards.
        if (_maxProcessValue > 0) f = std::clamp(_curProcessValue * ph / _maxProcessValue, 0.0, ph);
        _processView->SetFrame(Rect(0, ph - f, kTrack, f));
    } else {
        SetFrame(Rect(0, 0, W, h + kTrack));
        _bgImageView->SetFrame(Rect(0, 0, W, h));
        // A 400 x 200 board, 240 wide on a 320 screen, becomes 120 high; a square one would be 240
        // and is held to 480 / 2 - 60 = 180.
        pair = board ? Rect(40, 30, W - 80, std::min(bh * (W - 80) / bw, H / 2 - 60)) : Rect(0, 0, W, h);
        _barBgView->SetFrame(Rect(0, h - kStrip, W, kStrip));
        _nextRoadLabel->SetFrame(Rect(15, 0, W - 115, kStrip));
        _distLabel->SetFrame(Rect(W - 100, 0, 85, kStrip));
        _processBarBg->SetFrame(Rect(0, h, W, kTrack));
        _processView->SetImage(_processImg);
        double f = 0;
        // 50 of 200 on a 320 wide bar fills 80.
        if (_maxProcessValue > 0) f = std::clamp(_curProcessValue * W / _maxProcessValue, 0.0, W);
        _processView->SetFrame(Rect(0, 0, f, kTrack));
    }
    _processView->SetHidden(_maxProcessValue <= 0);
    // Both images share one rectangle, which keeps the arrow in register with the drawing beneath
    // it.
    _baseImgView->SetFrame(pair);
    _roadIconImgView->SetFrame(pair);
}

// Hides the track, and with it the fill inside, until did_setFrameAndImage shows it again.
void QNaviExpandRoadView::will_setFrameAndImage() { _processBarBg->SetHidden(true); }

void QNaviExpandRoadView::did_setFrameAndImage() { _processBarBg->SetHidden(false); }
