/*
 * Runs a spoken dialogue on one page: a recognised order arrives through the control's delegate
 * calls and is answered by speech, a search, a list or a route. orderSuccess picks a handler by
 * the order's action; the handler asks for a missing name, or queues a search whose answer comes
 * back in searchFinished. A tap on a listed place then carries out what the order asked for. The
 * steps share order_, request_ and one list that holds either places or names. updateBubbleView
 * empties that list, so code that shows a new one must fill it afterwards.
 */
#include "app/voice/pages/QASRViewController.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/base/QBaseNavigationController.h"
#include "app/base/QPageKit.h"
#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/location/QMapLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/routedetail/QMapDetailViewController.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/search/QCityPickerModel.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/search/pages/QPOITableViewCell.h"
#include "app/search/pages/QSearchRequestPage.h"
#include "app/voice/ASRWidgetImages.h"
#include "app/voice/QVoiceRegManager.h"
#include "app/voice/pages/QASRCityPickerController.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::LocationFix;
using tamor_platform::NotificationCenter;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::Transform;
using tamor_platform::View;

namespace {

constexpr double kBarHeight = 44, kBottomBand = 70, kHeaderHeight = 60;
constexpr double kBubbleTop = 5, kBubbleHeight = 50, kKeywordsWidth = 100, kKeywordsFontSize = 14;
constexpr uint64_t kAnimationMs = 500;
constexpr int kSearchCount = 100, kSearchRadius = 5000;

// The keyword key's title on one line: the text, or as much of it as fits
// the key beside its arrow, followed by "…".
std::string KeywordTitle(const std::string& text, double width, double fontSize) {
    if (tamor_platform::MeasureText(text, "", fontSize).width <= width) return text;
    std::string cut = text;
    while (!cut.empty()) {
        // Back one UTF-8 character.
        size_t n = cut.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;
        // n is the first byte of the last character: UTF-8 continuation bytes have 10 as their top
        // bits and are stepped over. A three-byte character goes whole, so the text stays valid.
        cut.resize(n);
        if (tamor_platform::MeasureText(cut + "…", "", fontSize).width <= width) break;
    }
    // If not even one character fits beside it, the title is "…" alone.
    return cut + "…";
}

constexpr const char* kSayHome = "请说家地址";
constexpr const char* kSayOffice = "请说公司地址";
constexpr const char* kSayTargetOrCategory = "请说目的地或分类";
constexpr const char* kSayTarget = "请说目的地";
constexpr const char* kChooseTarget = "请选择目的地";
constexpr const char* kNothingFound = "没有找到目的地";
constexpr const char* kNamesSpoken = "你要找的是: ";
constexpr const char* kNamesShown = "你要找的是：";
constexpr const char* kNoSpeech = "未检测到语音输入，请重试";
constexpr const char* kInvalidCommand = "语音命令无效，请重试";
constexpr const char* kSearchFailed = "搜索失败，请重试";
constexpr const char* kPlanFailed = "算路失败";
constexpr const char* kTooClose = "起终点太近";
// The planner's answer when start and destination lie on one road too
// close together.
constexpr uint32_t kPlanSameLink = 0x80000007u;
constexpr const char* kNoPositionRetry = "暂时无法获取您的位置，请稍后重试";
constexpr const char* kNoPosition = "暂时无法获取您的位置";
constexpr const char* kNoPositionToast = "暂时无法获取您的位置,请稍后重试";
constexpr const char* kLoading = "正在加载";
constexpr const char* kTip = "请选择城市下载数据后使用,目前仅支持9个城市用户使用,更多城市正在开发,敬请期待";

std::string Dark(const std::string& text) { return "<font color='#333333'>" + text + "</font>"; }
std::string Searching(const std::string& name) {
    return "<font color='#333333'>正在为您搜索</font><font color='#f16f0f'>" + name + "</font>";
}

// UTF-16 units of a UTF-8 text.
int Utf16Length(const std::string& s) {
    int n = 0;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the character. A four-byte character lies outside the
        // basic plane and takes two UTF-16 units, the others one: the 15 bytes of "请说目的地" count as
        // 5.
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n += len == 4 ? 2 : 1;
        i += len;
    }
    return n;
}

// False without a fix, and also for NaN coordinates, since comparisons with NaN fail.
bool ValidFix(const std::optional<LocationFix>& fix) {
    return fix && fix->latitude >= -90 && fix->latitude <= 90 && fix->longitude >= -180 && fix->longitude <= 180;
}

// The circle round a WGS-84 position on GCJ-02; null when the conversion fails.
std::shared_ptr<QMSearchCircleRegion> CircleAround(const LocationFix& fix) {
    double lon = 0, lat = 0;
    // Longitude goes before latitude, both in the arguments and in the results.
    if (navi::NE_CoordTransform("wgs84ll", "gcj02ll", fix.longitude, fix.latitude, &lon, &lat) != 0) return nullptr;
    QCoordinate c;
    c.longitude = lon;
    c.latitude = lat;
    auto circle = qsearch::searchCircle(c);
    circle->radius = kSearchRadius;
    return circle;
}

// A voice city the offline search data does not hold as a city (its data
// may number its cities otherwise) is searched as its whole province: a
// search in a city the data does not know can only fail.
int SearchDistrict(int districtId) {
    const auto id = static_cast<uint32_t>(districtId);
    QCityPickerModel* cities = QCityPickerModel::getInstance();
    // The low 16 bits number the city and the high 16 its province: 0x00120034 becomes 0x00120000
    // when city 0x34 is not in the data. An id whose low half is 0 already means a province and is
    // returned as it is.
    if ((id & 0xFFFFu) == 0 || !cities || cities->getCityWithID(id & 0xFFFFu)) return districtId;
    return static_cast<int>(id & 0xFFFF0000u);
}

tamor_platform::View* KeyWindow() { return qpage::appWindow(); }

std::optional<LocationFix> LastFix() { return QMapLocationManager::getInstance()->lastLocation(); }

bool Landscape() {
    const int o = tamor_platform::Application::Shared().orientation();
    return o == tamor_platform::kLandscapeLeft || o == tamor_platform::kLandscapeRight;
}

}  // namespace

QASRViewController::QASRViewController(ASRControlManager* control)
    : control_(control ? control : ASRControlManager::sharedManager()) {
    SetTitle("语音命令");
}

// The run loop, the route and search proxies, the control and the notification centre can all
// still reach this page, so each registration is withdrawn before the members go.
QASRViewController::~QASRViewController() {
    tamor_platform::RunLoop::Main().CancelPerforms(restartKey());
    QNaviRoutePlanProxy::getInstance()->setDelegateNil(this);
    // Another page may have become the delegate since, and its registration must stay.
    if (control_->delegate() == this) control_->setDelegate(nullptr);
    if (request_) QNaviSearchProxy::sharedProxy()->removeOperation(request_.get());
    NotificationCenter::Default().RemoveObserversOf(&statusWatch_);
    NotificationCenter::Default().RemoveObserversOf(&foregroundWatch_);
    NotificationCenter::Default().RemoveObserversOf(&cancelWatch_);
}

std::string QASRViewController::restartKey() const {
    // The address makes the key differ between live pages, so cancelling one page's restart leaves
    // another's alone.
    return "QASRViewController.restart." + std::to_string(reinterpret_cast<uintptr_t>(this));
}

void QASRViewController::logEvent(int id, const std::string& label) { qsearch::logEvent(id, label); }

void QASRViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    const Rect b = view()->bounds();
    asrPageBackground(*view());

    tableView_ = View::Make<TableView>(Rect(0, kBarHeight, b.width(), b.height() - kBarHeight - kBottomBand));
    tableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    tableView_->SetBackgroundColor(Color::Clear());
    tableView_->contentInset = {10, 0, 10, 0};
    tableView_->dataSource = this;
    view()->AddSubview(tableView_);

    tableHeader_ = View::Make<View>(Rect(0, 0, b.width(), kHeaderHeight));
    tableHeader_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    chatBubbleView_ = View::Make<ASRChatBubbleView>(Rect(10, kBubbleTop, b.width() - 20, kBubbleHeight));
    chatBubbleView_->SetUserInteractionEnabled(false);
    tableHeader_->AddSubview(chatBubbleView_);
    keywordsSelectBtn_ =
        View::Make<ASRChatBubbleView>(Rect(b.width() + kKeywordsWidth, kBubbleTop, kKeywordsWidth, kBubbleHeight));
    keywordsSelectBtn_->SetFont("", kKeywordsFontSize);
    keywordsSelectBtn_->SetTitleColor(Color::Rgb(0xf1, 0x6f, 0x0f));
    // The right inset keeps the title clear of the arrow, and setKeywordsTitle subtracts it when
    // it works out how much text fits.
    keywordsSelectBtn_->titleInsets = {0, 0, 0, 20};
    keywordsSelectBtn_->AddTarget(this, tamor_platform::kTouchUpInside,
                                  [this](tamor_platform::Control&, unsigned) { pressKeywordsBtn(); });
    tableHeader_->AddSubview(keywordsSelectBtn_);
    tableView_->SetTableHeaderView(tableHeader_);

    recordButton_ = View::Make<ASRRecordButton>();
    recordButton_->SetFrame(Rect(10, b.height() - 60, b.width() - 20, 50));
    recordButton_->SetAutoresizingMask(tamor_platform::kFlexibleTopMargin | tamor_platform::kFlexibleWidth);
    recordButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](tamor_platform::Control&, unsigned) { pressRecordBtn(); });
    view()->AddSubview(recordButton_);

    // Under the table, so that a failure's bubble shows over the hints.
    guideView_ = View::Make<ImageView>(Rect(0, 0, 0, 0));
    guideView_->SetHidden(true);
    guideView_->SetUserInteractionEnabled(false);
    view()->InsertSubviewBelow(guideView_, tableView_.get());

    // Added after the table and the record button, so it covers both while no city is ready. It
    // begins below the bar, which leaves the city button in reach.
    blackMaskView_ = View::Make<View>(Rect(0, kBarHeight, b.width(), b.height() - kBarHeight));
    blackMaskView_->SetBackgroundColor(Color::Rgb(0, 0, 0, 0.5f));
    blackMaskView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    blackMaskView_->SetHidden(true);
    view()->AddSubview(blackMaskView_);

    cityPickerButton_ = View::Make<Button>(Rect(b.width() - 8 - 65, 6, 65, 34));
    cityPickerButton_->SetBackgroundImage(qnavi::stretchedPageImage("navigation_btn"));
    cityPickerButton_->SetBackgroundImage(qnavi::stretchedPageImage("navigation_btn_pressed"),
                                          tamor_platform::kStateHighlighted);
    cityPickerButton_->SetFont("", 14);
    cityPickerButton_->SetTitleColor(Color::White());
    cityPickerButton_->SetTitle("选择城市");
    cityPickerButton_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    cityPickerButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                                 [this](tamor_platform::Control&, unsigned) { pressCityBtn(); });

    tipLabel_ = View::Make<Label>(Rect(10, 16, 280, 0));
    tipLabel_->SetFont("", 14);
    tipLabel_->SetTextColor(qpage::grey(0.2));
    tipLabel_->SetNumberOfLines(0);
    tipLabel_->SetText(kTip);
    // The height of the text at a width of 280 is measured first. The label takes it, and the
    // bubble adds 26 to it: 16 above the text and 10 below.
    const tamor_platform::Size tip = tipLabel_->SizeThatFits({280, 0});
    tipLabel_->SetFrame(Rect(10, 16, 280, tip.height));
    downloadBubbleTip_ = View::Make<ImageView>(Rect(b.width() - 10 - 300, 40, 300, tip.height + 26));
    downloadBubbleTip_->SetImage(qnavi::stretchedPageImage("asr_tip_bubble"));
    downloadBubbleTip_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    downloadBubbleTip_->AddSubview(tipLabel_);
    downloadBubbleTip_->SetHidden(true);
    downloadBubbleTip_->SetUserInteractionEnabled(false);
    if (_customNavigationBar) {
        _customNavigationBar->AddSubview(cityPickerButton_);
        // The bubble is a child of the bar, which is 44 high, but starts at y 40 and reaches far
        // below it. With clipping on, little more than its top edge would show.
        _customNavigationBar->SetClipsToBounds(false);
        _customNavigationBar->AddSubview(downloadBubbleTip_);
        view()->BringSubviewToFront(_customNavigationBar.get());
    }

    // The address of statusWatch_ identifies this registration, and the destructor removes it by
    // the same address.
    NotificationCenter::Default().AddObserver(&statusWatch_, kVoiceRegStatusChangedNotification, nullptr,
                                              [this](const tamor_platform::Notification&) { recordStateChanged(); });
    control_->setDelegate(this);
    // The first layout is set directly; with animation on, the page would open with its table
    // fading out.
    useAmination_ = false;
    showInitialView();
    useAmination_ = true;
}

// Decides on each appearance whether voice commands can run, because the city may have been chosen
// or its data fetched on a page pushed from here.
void QASRViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    const int city = control_->lastASRCityID();
    const ASRControlCalls& voice = control_->calls();
    if (!voice.isInitailSuccessful()) voice.initialVoiceRec(city);
    // The engine is asked again, as the initialisation just above may have failed. A city of -1
    // counts as none chosen, even with a working engine.
    if (city != -1 && voice.isInitailSuccessful()) {
        blackMaskView_->SetHidden(true);
        downloadBubbleTip_->SetHidden(true);
        if (const ASRCityInfo* info = control_->getCityInfoByCityID(city))
            cityPickerButton_->SetTitle(info->at("cityName") + "市");
        recordButton_->setRecordState(ASRRecordButton::kReady);
        // Recording starts by itself at the first appearance with a usable city, not at later
        // returns. A visit without a city leaves the flag false, so coming back from the city
        // picker still triggers it.
        if (!isAppear_) {
            pressRecordBtn();
            isAppear_ = true;
        }
    } else {
        downloadBubbleTip_->SetAlpha(0);
        downloadBubbleTip_->SetHidden(false);
        const Rect f = downloadBubbleTip_->frame();
        // The bubble starts 10 lower and transparent, then rises to y 40 as it fades in.
        downloadBubbleTip_->SetFrame(Rect(f.x(), 50, f.width(), f.height()));
        blackMaskView_->SetHidden(false);
        View::Animate(300, [this, f] {
            downloadBubbleTip_->SetFrame(Rect(f.x(), 40, f.width(), f.height()));
            downloadBubbleTip_->SetAlpha(1);
        });
        recordButton_->setRecordState(ASRRecordButton::kDisabled);
    }
    // The device may have been turned while another page was on top, so the picture is chosen
    // again for the present orientation.
    if (guideView_->image()) {
        guideView_->SetImage(qnavi::pageImage(Landscape() ? "asr_guide_lanscape" : "asr_guide"));
        const tamor_platform::Size s = guideView_->SizeThatFits({});
        guideView_->SetFrame(Rect((view()->bounds().width() - s.width) / 2, 55, s.width, s.height));
    }
    const auto fix = LastFix();
    // The last known fix serves until the fetch begun by enterPage answers. showNaviBtn_ is set
    // here alone and decides whether place rows show a distance.
    showNaviBtn_ = ValidFix(fix);
    location_ = QCoordinate::invalid();
    if (showNaviBtn_) {
        location_.longitude = fix->longitude;
        location_.latitude = fix->latitude;
    }
    // Removed before it is added, so a second appearance cannot leave two observers that would
    // each fetch the location.
    NotificationCenter::Default().RemoveObserversOf(&foregroundWatch_);
    NotificationCenter::Default().AddObserver(&foregroundWatch_, "qnavi_NotificationDidEnterForeground", nullptr,
                                              [this](const tamor_platform::Notification&) { enterPage(); });
    enterPage();
}

void QASRViewController::ViewWillDisappear(bool animated) {
    QBaseViewController::ViewWillDisappear(animated);
    // The overlays of a search or a location fetch still under way go with
    // the page: their answers will not come to take them away.
    if (request_ || locatingHud_.lock()) hideOverlays();
    // Must follow the test above: it resets request_, which that test uses to tell whether an
    // overlay is this page's. hideOverlays clears the whole window, so it should not run without
    // cause.
    cancelSearching();
    // A question's restart belongs to this page: it does not outlive it.
    tamor_platform::RunLoop::Main().CancelPerforms(restartKey());
    control_->stopRecord();
    NotificationCenter::Default().RemoveObserversOf(&foregroundWatch_);
}

void QASRViewController::WillAnimateRotation(int to, uint64_t durationMs) {
    QBaseViewController::WillAnimateRotation(to, durationMs);
    if (!guideView_->image()) return;
    // Taken from the orientation being turned to, not from Landscape(), which asks for the current
    // one.
    const bool landscape = to == tamor_platform::kLandscapeLeft || to == tamor_platform::kLandscapeRight;
    guideView_->SetImage(qnavi::pageImage(landscape ? "asr_guide_lanscape" : "asr_guide"));
    const tamor_platform::Size s = guideView_->SizeThatFits({});
    guideView_->SetFrame(Rect((view()->bounds().width() - s.width) / 2, 55, s.width, s.height));
}

void QASRViewController::enterPage() { updateLocationAsync(false, nullptr); }

// Fetches the position and stores it in location_, with a loading overlay unless quiet. quiet
// covers the overlay alone: a failure still posts its message. The answers hold the page weakly,
// because it may be gone when they come.
void QASRViewController::updateLocationAsync(bool quiet, std::function<void(QCoordinate)> success) {
    std::weak_ptr<tamor_platform::ProgressOverlay> hud;
    if (!quiet)
        if (View* w = KeyWindow()) hud = locatingHud_ = qnavi::QNaviProgressOverlay::showHUDAddedTo(w, kLoading, true);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Only the overlay this fetch put up: the page may have left, and
    // another page's overlay be on the window by now.
    auto hide = [hud] {
        if (auto shown = hud.lock()) shown->Hide(true);
    };
    const bool started = QSearchManager::shareManager()->getLocation(
        [weak, hide, success](QCoordinate c) {
            auto page = std::static_pointer_cast<QASRViewController>(weak.lock());
            if (!page) return;
            // Stored before success runs, so a callback can already rely on location_.
            page->location_ = c;
            hide();
            if (success) success(c);
        },
        [weak, hide] {
            auto page = std::static_pointer_cast<QASRViewController>(weak.lock());
            if (!page) return;
            hide();
            page->location_ = QCoordinate::invalid();
            qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(kNoPositionToast);
        });
    // The fetch did not begin, so neither callback is counted on: the overlay is taken down here
    // and the position marked invalid.
    if (!started) {
        showLocationAlert();
        location_ = QCoordinate::invalid();
        hide();
    }
}

void QASRViewController::showLocationAlert() {
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
        0, "开启定位服务", "定位服务未开启,请到系统设置中打开定位服务。", nullptr, "我知道了", nullptr);
}

// ---- actions

void QASRViewController::pressRecordBtn() {
    const ASRControlCalls& voice = control_->calls();
    if (voice.voiceRegStatus() == eVoiceRegInitialStatus) {
        // A search still under way is dropped first, so that its answer cannot replace the list in
        // the middle of a new command.
        cancelSearching();
        control_->startRecord();
        logEvent(2179, "start");
        logEvent(2183, cityPickerButton_ ? cityPickerButton_->CurrentTitle() : "");
    } else if (!voice.stop()) {
        logEvent(2179, "stop");
    }
}

void QASRViewController::pressCityBtn() {
    logEvent(2178);
    // The picker works on the same control, so the city chosen there is the one this page reads
    // when it reappears.
    qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<QASRCityPickerController>(control_), true);
}

// Switches the table between the order's names (selected) and the places found last (not
// selected).
void QASRViewController::pressKeywordsBtn() {
    const bool selected = !keywordsSelectBtn_->selected();
    keywordsSelectBtn_->setSelected(selected);
    if (selected) {
        showKeywordsList(false);
        return;
    }
    // Mode 2 leaves the key where it is. This call also empties the list, so the places go in
    // after it; lastPOIList_ is copied and remains for the next switch.
    updateBubbleView(Dark(lastPOIList_.empty() ? kNothingFound : kChooseTarget), true, 2);
    setPOIs(lastPOIList_);
    reload();
}

void QASRViewController::recordStateChanged() {
    const int status = control_->calls().voiceRegStatus();
    if (status >= eVoiceRegInitialStatus && status <= eVoiceRegRecognizeStatus)
        recordButton_->setRecordState(status + 1);
}

// ---- orders

void QASRViewController::orderSuccess(const std::shared_ptr<ASROrder>& order) {
    // Kept beyond this call: a follow-up question, the names list and a tap on a row read its
    // target and action later. The order must not be null, as it is used at once.
    order_ = order;
    switch (order->action()) {
        case ASROrder::kActionNavigate:
            routeActionOrder();
            logEvent(2181, "导航");
            break;
        case ASROrder::kActionSetAddress:
            setActionOrder();
            logEvent(2181, "设置");
            break;
        case ASROrder::kActionSearch:
            searchNameActionOrder();
            logEvent(2181, "搜索");
            break;
        case ASROrder::kActionSearchNearby:
            searchAroundActionOrder();
            logEvent(2181, "周边");
            break;
        case ASROrder::kActionCancel:
            cancelActionOrder();
            logEvent(2181, "取消");
            break;
        default:
            break;
    }
}

// Takes the most exact destination the order has: a known place is routed to directly, a name is
// searched for, and with neither the user is asked. A target outside the range is ignored.
void QASRViewController::routeActionOrder() {
    const int target = order_->target();
    if (target == ASROrder::kTargetNone) {
        pleaseSayTargetName(true);
    } else if (target >= ASROrder::kTargetNamed && target <= ASROrder::kTargetOffice) {
        if (auto poi = order_->targetPOI())
            startRoutePlanWithPOI(*poi);
        else if (auto name = order_->targetName())
            searchByName(*name);
        else
            pleaseSayTargetName(true);
    }
}

// Only home and office can be set. The name is searched for here, and the address is stored later,
// when a row of the result is tapped.
void QASRViewController::setActionOrder() {
    const int target = order_->target();
    if (target != ASROrder::kTargetHome && target != ASROrder::kTargetOffice) return;
    if (auto name = order_->targetName())
        searchByName(*name);
    else
        pleaseSayTargetName(true);
}

// Acts on a missing or a named target; home and office get no answer here.
void QASRViewController::searchNameActionOrder() {
    const int target = order_->target();
    if (target == ASROrder::kTargetNone) {
        pleaseSayTargetName(true);
    } else if (target == ASROrder::kTargetNamed) {
        if (auto name = order_->targetName())
            searchByName(*name);
        else
            pleaseSayTargetName(true);
    }
}

// Differs from the plain name search in trying the name as a category first, which needs a valid
// position.
void QASRViewController::searchAroundActionOrder() {
    const int target = order_->target();
    if (target == ASROrder::kTargetNone) {
        pleaseSayTargetName(true);
    } else if (target == ASROrder::kTargetNamed) {
        if (auto name = order_->targetName())
            searchByCategoryName(*name, true);
        else
            pleaseSayTargetName(true);
    }
}

void QASRViewController::cancelActionOrder() { showInitialView(); }

void QASRViewController::orderFail(int error) {
    // Without an order, a tap on a place row does nothing and a question falls back to its general
    // form.
    order_.reset();
    // speak hides the guide through updateBubbleView. Animated, that would finish half a second
    // later and hide the guide that showGuideView has just put back; without animation it is done
    // at once.
    useAmination_ = false;
    speak(error == 1 ? kNoSpeech : kInvalidCommand, false);
    logEvent(2182, error == 1 ? "未检测到语音输入" : "语音命令无效");
    showGuideView();
    useAmination_ = true;
}

// ---- dialogue

void QASRViewController::speak(const std::string& spoken, const std::string& shown, bool autoRecord,
                               int keywordsBtnMode) {
    control_->calls().speak(spoken);
    updateBubbleView(shown, true, keywordsBtnMode);
    if (!autoRecord) return;
    // The delay counts from now, not from the end of the speech.
    const uint64_t delayMs = static_cast<uint64_t>(Utf16Length(spoken)) * 500;
    ASRControlManager* control = control_;
    // The task captures the control and not the page. Its key lets ViewWillDisappear and the
    // destructor cancel it before it records for a page no longer shown.
    tamor_platform::RunLoop::Main().PerformAfter(restartKey(), delayMs, [control] { control->startRecord(); });
}

void QASRViewController::speak(const std::string& spoken, bool autoRecord) {
    speak(spoken, Dark(spoken), autoRecord, 0);
}

// The target is looked at before the action, so a home or office order gets its own question
// whatever it is to do with the address.
void QASRViewController::pleaseSayTargetName(bool autoRecord) {
    const int target = order_ ? order_->target() : 0;
    const int action = order_ ? order_->action() : 0;
    const char* question = target == ASROrder::kTargetHome           ? kSayHome
                           : target == ASROrder::kTargetOffice       ? kSayOffice
                           : action == ASROrder::kActionSearchNearby ? kSayTargetOrCategory
                                                                     : kSayTarget;
    speak(question, autoRecord);
}

void QASRViewController::canNotFindAnyResult(const std::string& keyword, bool autoRecord) {
    // With fewer than two names there is no other one to try, so the key stays away. Otherwise it
    // comes in with the failed keyword as its title, and a press on it lists the names.
    if (orderNames().size() < 2) {
        speak(kNothingFound, kNothingFound, autoRecord, 0);
        return;
    }
    setKeywordsTitle(keyword);
    keywordsSelectBtn_->setSelected(false);
    speak(kNothingFound, kNothingFound, autoRecord, 1);
}

// Shows a text in the bubble and resets the page round it: the guide goes and the list is emptied.
// keywordsBtnMode 1 brings the keyword key in, 0 moves it out, and another value such as 2 leaves
// it alone.
void QASRViewController::updateBubbleView(const std::string& text, bool showIcon, int keywordsBtnMode) {
    chatBubbleView_->updateWithText(text, showIcon);
    if (keywordsBtnMode == 1)
        showKeywordsSelectBtn();
    else if (keywordsBtnMode == 0)
        hideKeywordsSelectBtn();
    keywordsSelectBtn_->setEnabled(true);
    hideGuideView();
    clearList();
    reload();
    // Only a hidden bubble is brought in, from double size down to its own; a visible one just
    // changes its text.
    if (chatBubbleView_->hidden()) {
        const Transform old = chatBubbleView_->transform();
        chatBubbleView_->SetAlpha(0);
        chatBubbleView_->SetHidden(false);
        if (useAmination_) {
            chatBubbleView_->SetTransform(Transform::Scale(2, 2));
            View::Animate(kAnimationMs, [this, old] {
                chatBubbleView_->SetTransform(old);
                chatBubbleView_->SetAlpha(1);
            });
        } else {
            chatBubbleView_->SetAlpha(1);
        }
    }
}

std::string QASRViewController::bubbleText() const {
    if (!chatBubbleView_ || chatBubbleView_->hidden() || chatBubbleView_->textLabel().hidden()) return "";
    return chatBubbleView_->textLabel().VisibleText();
}

// ---- searches

void QASRViewController::searchByName(const std::string& name) {
    // No sorting by distance, so no position is needed. autoReturn is on: an empty answer lists
    // the order's names instead of only saying that nothing was found.
    searchByName(name, false, true);
    updateBubbleView(Searching(name), true, 0);
}

void QASRViewController::searchByName(const std::string& name, bool sortByDistance, bool autoReturn) {
    auto in = std::make_shared<QNaviSearchByNameInParam>();
    in->strName = name;
    in->eSortType = 2;
    in->unPoiCount = kSearchCount;
    // The district last in use; a search by distance replaces it below with that of the city the
    // user is in.
    in->nDistrictID = SearchDistrict(control_->lastDistritID());
    if (sortByDistance) {
        const auto fix = LastFix();
        // Leaves before the running search is cancelled, so that search is not lost to one that
        // cannot start.
        if (!ValidFix(fix)) {
            speak(kNoPositionRetry, false);
            return;
        }
        in->nDistrictID = SearchDistrict(control_->getDistritIDByCityID(control_->getCityIDByLocation(*fix)));
        in->circleRegion = CircleAround(*fix);
        in->eSortType = 1;
    }
    // The old operation must be removed before request_ is overwritten, as the pointer to it is
    // needed for the removal.
    cancelSearching();
    request_ = std::make_shared<QNaviSearchOperation>(in, this);
    // The name and the flag travel with the operation, because searchFinished gets nothing else to
    // tell how the search was begun.
    request_->userInfo()["keywords"] = name;
    request_->userInfo()["autoReturn"] = autoReturn ? "1" : "0";
    queueRequest();
}

void QASRViewController::searchByCategoryName(const std::string& name, bool autoReturn) {
    // Stays 0 when there is no catalogue or the name is not in it, and then the name is searched
    // for as text round the position.
    int typeId = 0;
    if (const auto* catalog = QSearchManager::shareManager()->catalogStorage()) {
        auto it = catalog->find(name);
        if (it != catalog->end()) typeId = static_cast<int>(it->second);
    }
    const auto fix = LastFix();
    if (!ValidFix(fix)) {
        speak(kNoPosition, false);
        return;
    }
    if (typeId != 0) {
        searchByCategoryID(typeId, *fix);
        // searchByCategoryID is given the number alone, so the spoken name is added here for a
        // possible report that nothing was found.
        if (request_) request_->userInfo()["keywords"] = name;
        updateBubbleView(Searching(name), true, 0);
    } else {
        searchByName(name, true, autoReturn);
    }
}

// The caller has already checked the position. The same fix gives the district and the centre of
// the circle, so the two belong together.
void QASRViewController::searchByCategoryID(int typeId, const LocationFix& position) {
    auto in = std::make_shared<QNaviSearchPoiByCircleInParam>();
    in->nDistrictID = SearchDistrict(control_->getDistritIDByCityID(control_->getCityIDByLocation(position)));
    in->typeIDArray = {typeId};
    in->circleRegion = CircleAround(position);
    in->enSortType = 1;
    in->unPoiCnt = kSearchCount;
    cancelSearching();
    request_ = std::make_shared<QNaviSearchOperation>(in, this);
    queueRequest();
}

void QASRViewController::queueRequest() {
    QNaviSearchProxy::sharedProxy()->addOperation(request_);
    // Removing first keeps a single cancel observer when one search follows another without an
    // answer between; two would run the handler twice.
    NotificationCenter::Default().RemoveObserversOf(&cancelWatch_);
    NotificationCenter::Default().AddObserver(&cancelWatch_, qnavi::kQNaviSearchCancelNotification, nullptr,
                                              [this](const tamor_platform::Notification&) { searchCancelHandler(); });
    if (View* w = KeyWindow()) qnavi::QNaviProgressOverlay::showClosableHUD(w, kLoading, true);
}

// Takes down every overlay on the window, not just this page's. The cancel observer goes too,
// since without the closable overlay it has nothing to wait for.
void QASRViewController::hideOverlays() {
    if (View* w = KeyWindow()) qnavi::QNaviProgressOverlay::hideAllHUDsForView(w, true);
    NotificationCenter::Default().RemoveObserversOf(&cancelWatch_);
}

// Withdraws the operation, which holds this page as its delegate, and forgets it. Overlays are
// left to the caller.
void QASRViewController::cancelSearching() {
    if (!request_) return;
    QNaviSearchProxy::sharedProxy()->removeOperation(request_.get());
    request_.reset();
}

void QASRViewController::searchFinished(QNaviSearchOperation* op) {
    hideOverlays();
    // Cleared before the answer is looked at, so an empty one cannot leave the key switching back
    // to the places of an earlier search.
    lastPOIList_.clear();
    if (!op) return;
    // Holds the operation for the rest of the call, even if request_ lets go of it meanwhile.
    auto keep = op->shared_from_this();
    // The type of the result tells which search this was; with neither type the answer is dropped
    // without a word.
    const bool byName = static_cast<bool>(op->result<QNaviSearchByNameOutParam>());
    const bool byCircle = static_cast<bool>(op->result<QNaviSearchPoiByCircleOutParam>());
    if (!byName && !byCircle) return;
    const auto pois = resultPois(*op);
    if (!pois.empty()) {
        if (byName) {
            // Kept because a tap on a city row builds its next search from this one's parameters
            // and keywords.
            listed_ = op->shared_from_this();
            lastPOIList_ = pois;
            showPOIList(pois, op->userInfo()["keywords"]);
        } else {
            // A category search has no keyword to switch from: speak hides the key, and
            // lastPOIList_ stays empty.
            speak(kChooseTarget, false);
            setPOIs(pois);
            reload();
        }
        return;
    }
    // A category search does not set the flag, so its empty answer takes the second way and is
    // reported as nothing found.
    if (op->userInfo()["autoReturn"] == "1")
        showKeywordsList(true);
    else
        canNotFindAnyResult(op->userInfo()["keywords"], false);
}

void QASRViewController::searchFailed(QNaviSearchOperation*) {
    hideOverlays();
    speak(kSearchFailed, false);
    lastPOIList_.clear();
}

void QASRViewController::searchCancelHandler() {
    hideOverlays();
    // The engine is told to stop the search as well; removing the operation then keeps a late
    // answer from the page.
    naviLogicCalls().searchCancel(naviLogicCalls().currentSearchHandle());
    cancelSearching();
}

// ---- lists

std::vector<std::string> QASRViewController::orderNames() const {
    return order_ ? order_->targetNamesList() : std::vector<std::string>{};
}

// At most one of pois_ and names_ is filled, and listIsNames_ says which one a row number refers
// to. setPOIs, setNames and clearList change them together; the table follows at the next reload.
void QASRViewController::setPOIs(std::vector<std::shared_ptr<QMSearchPoiInfo>> pois) {
    pois_ = std::move(pois);
    names_.clear();
    listIsNames_ = false;
}

void QASRViewController::setNames(std::vector<std::string> names) {
    names_ = std::move(names);
    pois_.clear();
    listIsNames_ = true;
}

void QASRViewController::clearList() {
    pois_.clear();
    names_.clear();
    listIsNames_ = false;
}

int QASRViewController::rowCount() const { return static_cast<int>(listIsNames_ ? names_.size() : pois_.size()); }

void QASRViewController::reload() {
    if (tableView_) tableView_->ReloadData();
}

void QASRViewController::showPOIList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois,
                                     const std::string& keywords) {
    // Must come first: it hides the key and empties the list, and the lines below bring the key
    // back and fill the list.
    speak(kChooseTarget, false);
    setKeywordsTitle(keywords);
    showKeywordsSelectBtn();
    keywordsSelectBtn_->setSelected(false);
    // With a single name there is nothing to switch to, so the key then serves as a label.
    keywordsSelectBtn_->setEnabled(orderNames().size() > 1);
    setPOIs(pois);
    reload();
}

// Spoken, the text goes through speak, which moves the key out. Silent, as after a press on the
// key, mode 2 leaves the key in place for switching back.
void QASRViewController::showKeywordsList(bool speakIt) {
    if (speakIt)
        speak(kNamesSpoken, false);
    else
        updateBubbleView(Dark(kNamesShown), true, 2);
    keywordsSelectBtn_->setSelected(true);
    setNames(orderNames());
    reload();
}

// Bounds and centre rather than the frame: the bubble may be scaled while
// it grows in.
void QASRViewController::setBubbleRightMargin(double margin) {
    // In a header 320 wide, a margin of 120 gives a width of 190 and a right edge at 200, which
    // leaves a gap of 10 before the key at 210. A margin of 10 gives the full 300.
    const double width = tableHeader_->bounds().width() - 10 - margin;
    chatBubbleView_->SetBounds(Rect(0, 0, width, kBubbleHeight));
    chatBubbleView_->SetCenter({10 + width / 2, kBubbleTop + kBubbleHeight / 2});
}

void QASRViewController::setKeywordsRightMargin(double margin) {
    // A margin of -100 in a header 320 wide puts the key's left edge at 320, just out of sight.
    const double right = tableHeader_->bounds().width() - margin;
    keywordsSelectBtn_->SetBounds(Rect(0, 0, kKeywordsWidth, kBubbleHeight));
    keywordsSelectBtn_->SetCenter({right - kKeywordsWidth / 2, kBubbleTop + kBubbleHeight / 2});
}

void QASRViewController::setKeywordsTitle(const std::string& text) {
    const tamor_platform::EdgeInsets& in = keywordsSelectBtn_->titleInsets;
    // With the insets from ViewDidLoad the text may take 100 - 20 - 4 = 76 points.
    keywordsSelectBtn_->SetTitle(KeywordTitle(text, kKeywordsWidth - in.left - in.right - 4, kKeywordsFontSize));
}

void QASRViewController::showKeywordsSelectBtn() {
    keywordsSelectBtn_->SetAlpha(0);
    View::Animate(kAnimationMs, [this] {
        setBubbleRightMargin(120);
        setKeywordsRightMargin(10);
        keywordsSelectBtn_->SetAlpha(1);
    });
}

// Widens the bubble again while the key slides out and fades. Its opacity is restored at the end,
// when it lies outside the header. The completion runs later, so it holds the page weakly.
void QASRViewController::hideKeywordsSelectBtn() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::Animate(
        kAnimationMs,
        [this] {
            setBubbleRightMargin(10);
            setKeywordsRightMargin(-kKeywordsWidth);
            keywordsSelectBtn_->SetAlpha(0);
        },
        [weak](bool) {
            if (auto page = std::static_pointer_cast<QASRViewController>(weak.lock()))
                page->keywordsSelectBtn_->SetAlpha(1);
        });
}

// Goes back to the state before a command: guide shown, list empty, key out and bubble hidden. The
// animated way ends in the same reset as the direct one.
void QASRViewController::showInitialView() {
    showGuideView();
    clearList();
    reload();
    hideKeywordsSelectBtn();
    auto reset = [this] {
        tableView_->SetAlpha(1);
        chatBubbleView_->SetHidden(true);
        setBubbleRightMargin(10);
        setKeywordsRightMargin(-kKeywordsWidth);
    };
    if (!useAmination_) {
        reset();
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::Animate(
        kAnimationMs,
        [this] {
            // The header shrinks to half and the table fades out; the completion undoes both,
            // after which the bubble is hidden and the table is ready for the next answer.
            tableHeader_->SetTransform(Transform::Scale(0.5, 0.5));
            tableView_->SetAlpha(0);
        },
        [weak, reset](bool) {
            auto page = std::static_pointer_cast<QASRViewController>(weak.lock());
            if (!page) return;
            page->tableHeader_->SetTransform(Transform::Identity());
            // reset holds a bare this, so it runs only after the lock above has shown that the
            // page still exists.
            reset();
        });
}

void QASRViewController::showGuideView() {
    guideView_->SetImage(qnavi::pageImage(Landscape() ? "asr_guide_lanscape" : "asr_guide"));
    const tamor_platform::Size s = guideView_->SizeThatFits({});
    guideView_->SetFrame(Rect((view()->bounds().width() - s.width) / 2, 55, s.width, s.height));
    guideView_->SetHidden(false);
    guideView_->SetAlpha(1);
    // The picture is already in its final state here, so without animation nothing is left to do;
    // with it, the picture shrinks into place from double size.
    if (!useAmination_) return;
    const Transform old = guideView_->transform();
    guideView_->SetAlpha(0);
    guideView_->SetTransform(Transform::Scale(2, 2));
    View::Animate(kAnimationMs, [this, old] {
        guideView_->SetTransform(old);
        guideView_->SetAlpha(1);
    });
}

void QASRViewController::hideGuideView() {
    if (!useAmination_) {
        guideView_->SetHidden(true);
        return;
    }
    // Remembered because the picture shrinks as it fades; the completion restores size and opacity
    // once it is done, so the next showing starts from a normal picture.
    const Transform old = guideView_->transform();
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::Animate(
        kAnimationMs,
        [this] {
            guideView_->SetTransform(Transform::Scale(0.8, 0.8));
            guideView_->SetAlpha(0);
        },
        [weak, old](bool) {
            auto page = std::static_pointer_cast<QASRViewController>(weak.lock());
            if (!page) return;
            page->guideView_->SetTransform(old);
            page->guideView_->SetAlpha(1);
            page->guideView_->SetHidden(true);
        });
}

std::shared_ptr<tamor_platform::TableViewCell> QASRViewController::CellForRow(TableView& table, int row) {
    auto reused = std::dynamic_pointer_cast<QPOITableViewCell>(table.DequeueReusableCell("ASR_Cell"));
    auto cell = reused ? reused : View::Make<QPOITableViewCell>("ASR_Cell");
    const int n = rowCount();
    // 0 is a row that stands alone, 1 the first, -1 the last and 2 those between: three rows get
    // 1, 2 and -1.
    cell->setPosition(row == 0 ? (n == 1 ? 0 : 1) : row == n - 1 ? -1 : 2);
    cell->distanceBtn().SetHidden(true);
    if (row < 0 || row >= n) return cell;
    if (listIsNames_) {
        cell->setType(0);
        cell->titleLabel().SetText(names_[row]);
        // Emptied because a recycled cell may still hold a place's description.
        cell->detailLabel().SetText("");
        return cell;
    }
    // A city is no place to drive to: it has no distance.
    cell->setType(showNaviBtn_ && !isCityRow(*pois_[row]) ? 2 : 1);
    cell->titleLabel().SetText(pois_[row]->strName);
    cell->detailLabel().SetText(pois_[row]->strDiscription);
    if (cell->type() == 2) cell->setDistanceTitle(distanceStrOfIndex(row));
    // Reads the row from the cell at the time of the press, since a recycled cell may by then
    // stand for another row than the one it was made for.
    cell->pressNaviBtn = [this](QPOITableViewCell& c) { pressNaviBtn(c.row); };
    return cell;
}

void QASRViewController::DidSelectRow(TableView& table, int row) {
    table.SelectRow(-1);
    selectRow(row);
}

void QASRViewController::selectRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    if (listIsNames_) {
        // A copy, because the search updates the bubble, which empties names_ while the name is
        // still in use.
        const std::string name = names_[row];
        // After a nearby order the name is tried as a category first. Otherwise autoReturn is off,
        // so an empty answer reports that nothing was found rather than listing the same names
        // again.
        if (order_ && order_->action() == ASROrder::kActionSearchNearby)
            searchByCategoryName(name);
        else
            searchByName(name, false, false);
        return;
    }
    const auto poi = pois_[row];
    // A city only narrows the search, so it is handled before the order and even without one.
    if (isCityRow(*poi)) {
        searchInCity(*poi);
        return;
    }
    if (!order_) return;
    const int target = order_->target();
    switch (order_->action()) {
        case ASROrder::kActionNavigate:
            // The place becomes the address as it is driven to; one the
            // Documents folder refused is said, and the route planned all
            // the same.
            if (target == ASROrder::kTargetHome || target == ASROrder::kTargetOffice) {
                const bool stored = target == ASROrder::kTargetHome ? QPoiHistoryManager::setHomePoiInfo(poi)
                                                                    : QPoiHistoryManager::setOfficePoiInfo(poi);
                if (!stored) qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(kPlaceNotStoredMessage);
            }
            startRoutePlanWithPOI(*poi);
            break;
        case ASROrder::kActionSearch:
            showPOIMapViewController(row, false);
            break;
        case ASROrder::kActionSearchNearby:
            showPOIMapViewController(row, true);
            break;
        case ASROrder::kActionSetAddress:
            if (target == ASROrder::kTargetHome || target == ASROrder::kTargetOffice) {
                const bool stored = target == ASROrder::kTargetHome ? QPoiHistoryManager::setHomePoiInfo(poi)
                                                                    : QPoiHistoryManager::setOfficePoiInfo(poi);
                // Setting an address ends here with a message for either outcome; the list stays
                // up.
                qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(stored ? "设置成功"
                                                                                       : kPlaceNotStoredMessage);
            }
            break;
        default:
            break;
    }
}

// Starts a route to the place whatever the order was. The row is checked again, as the list may
// have changed since the cell was drawn.
void QASRViewController::pressNaviBtn(int row) {
    if (listIsNames_ || row < 0 || row >= rowCount()) return;
    if (isCityRow(*pois_[row])) return searchInCity(*pois_[row]);
    startRoutePlanWithPOI(*pois_[row]);
}

void QASRViewController::searchInCity(const QMSearchPoiInfo& city) {
    // The search is built on the last one by name that found something. Without it there are no
    // parameters to carry over and the tap is ignored.
    const auto last = listed_ ? std::dynamic_pointer_cast<QNaviSearchByNameInParam>(listed_->inParam()) : nullptr;
    if (!last) return;
    const std::string keywords = listed_->userInfo()["keywords"];
    cancelSearching();
    request_ = std::make_shared<QNaviSearchOperation>(qsearch::citySearchParam(*last, city), this);
    request_->userInfo()["keywords"] = keywords;
    request_->userInfo()["autoReturn"] = "0";
    queueRequest();
    // Comes last because it empties pois_, which may be what keeps city alive.
    updateBubbleView(Searching(keywords), true, 0);
}

// 0 for a list of names or a row outside the list, so pois_ is not indexed beyond its end.
double QASRViewController::distanceOfIndex(int index) const {
    if (listIsNames_ || index < 0 || index >= rowCount()) return 0;
    return QPOIPickerViewController::distanceTo(location_, *pois_[index]);
}

std::string QASRViewController::distanceStrOfIndex(int index) const {
    return QPOIPickerViewController::distanceText(distanceOfIndex(index));
}

// ---- route and map

void QASRViewController::startRoutePlanWithPOI(const QMSearchPoiInfo& poi) {
    auto node = std::make_shared<QNaviRoutePlanNode>();
    node->title = poi.strName;
    node->address = poi.strDiscription;
    // The guide point is stored in integer units and turned into degrees here; a place without one
    // goes on with its name and address alone.
    if (poi.guidePoint)
        node->pos = std::make_shared<QNaviPoint>(qnavi::degreesFromUnits(poi.guidePoint->longitude),
                                                 qnavi::degreesFromUnits(poi.guidePoint->latitude));
    node->sourceType = kQNaviNodePoi;
    // When the route cannot be set, the cause decides the message: location services off, no valid
    // position, or a general refusal. The planner's answer to a started route comes to
    // routePlanFinished or routePlanFailed.
    if (QNaviRoutePlanManager::getInstance()->setRouteToPlace(node)) {
        QNaviRoutePlanProxy::getInstance()->startRoutePlan(1, this, nullptr);
    } else if (QMapLocationManager::getLocationServicesStatus() != 0) {
        showLocationAlert();
    } else {
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(ValidFix(LastFix()) ? "无法发起导航"
                                                                                            : kNoPositionToast);
    }
}

void QASRViewController::routePlanFinished(const QNaviRoutePlanUserInfo&) {
    qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<QMapDetailViewController>(), true);
    logEvent(2188);
}

void QASRViewController::routePlanFailed(const QNaviRoutePlanUserInfo&) {
    if (!chatBubbleView_) return;
    const NaviLogicCalls& calls = naviLogicCalls();
    navi::_NE_RoutePlan_Result_t r;
    // Zeroed so that, if no result can be fetched, status is 0 and the general failure text is
    // chosen.
    std::memset(&r, 0, sizeof r);
    if (calls.guidanceGetRoutePlanResult) calls.guidanceGetRoutePlanResult(calls.getGuidanceHandle(), &r);
    const char* text = r.status == kPlanSameLink ? kTooClose : kPlanFailed;
    // Writes to the bubble directly instead of through updateBubbleView, which would empty the
    // list; the user can still pick another place.
    chatBubbleView_->updateWithText(Dark(text), true);
    chatBubbleView_->SetAlpha(1);
    chatBubbleView_->SetHidden(false);
}

void QASRViewController::showPOIMapViewController(int index, bool multiTarget) {
    // Hands over the whole list with the tapped index, so the map page can show the place among
    // the others found.
    QPOIPickerViewController::pushPOIMap(pois_, index, multiTarget, location_);
    hideOverlays();
    logEvent(2189);
}
