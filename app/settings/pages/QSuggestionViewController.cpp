/*
 * Shows the feedback form, keeps its draft and sends it. Category, description and contact are
 * kept in the shared QSuggestionModel: ViewDidLoad fills the form from it, and picking a row or
 * ending a field's editing writes back, so a draft can outlast the page. Typing and the category
 * picker exclude each other, each closing the other as it opens, while moveUpTextControl slides
 * the panel for the field in use. submitButtonPressed ends editing, checks the form and posts it;
 * submitFinished judges the answer and clears the draft on success, and Clicked then leaves the
 * page.
 */
#include "app/settings/pages/QSuggestionViewController.h"

#include <cjson/cJSON.h>

#include <algorithm>

#include "app/base/QBaseNavigationController.h"
#include "app/common/DeviceIdentifier.h"
#include "app/common/QNaviFormRequest.h"
#include "app/common/QNaviInfoConfig.h"
#include "app/common/ViewAdditions.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "platform/device/Device.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "stats/TamorUDID.h"
#include "vi/com/util/MD5.h"

using tamor_platform::AlertView;
using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Control;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::PickerView;
using tamor_platform::Rect;
using tamor_platform::TextField;
using tamor_platform::TextView;
using tamor_platform::View;

namespace {

constexpr double kBarHeight = 44;
constexpr double kPanelHeight = 256;
constexpr double kPickerHeight = 180;
constexpr uint64_t kSlideMs = 300;
constexpr size_t kDescriptionLimit = 300;
constexpr size_t kContactLimit = 40;

std::mutex g_modelLock;
QSuggestionModel* g_model = nullptr;

std::string Md5Hex(const std::string& text) {
    char out[33] = {};
    _tamor_vi::MD5().HexDigest(out, text.data(), static_cast<int>(text.size()));
    return out;
}

// Takes the first byte of a character: 0x41 gives 1, 0xE5 gives 3. Callers have to start on such a
// byte, as a continuation byte would be read as a character of 2.
size_t CharLength(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

// The first n characters of a UTF-8 text.
std::string FirstCharacters(const std::string& s, size_t n) {
    // Walks whole characters so that the cut never falls inside one: for "a定位" and n = 2, i goes
    // 0, 1, 4 and the result is "a定".
    size_t i = 0;
    for (size_t k = 0; k < n && i < s.size(); ++k) i += CharLength(static_cast<unsigned char>(s[i]));
    // A last character with missing bytes can carry i past the end; min brings it back.
    return s.substr(0, std::min(i, s.size()));
}

std::shared_ptr<Label> FormLabel(const Rect& frame, const char* text) {
    auto l = View::Make<Label>(frame, text);
    l->SetFont("", 15);
    l->SetTextColor(Color::Rgb(102, 102, 102));
    return l;
}

}  // namespace

// ---- model ----

QSuggestionModel* QSuggestionModel::getInstance() {
    std::lock_guard<std::mutex> hold(g_modelLock);
    if (!g_model) g_model = new QSuggestionModel();
    return g_model;
}

void QSuggestionModel::releaseInstance() {
    std::lock_guard<std::mutex> hold(g_modelLock);
    delete g_model;
    g_model = nullptr;
}

void QSuggestionModel::resetModel() {
    type_ = -1;
    description_.clear();
    contact_.clear();
}

// ---- page ----

const std::vector<std::string>& QSuggestionViewController::categories() {
    static const std::vector<std::string> rows = {"定位不准", "地图显示不流畅", "地点错误",
                                                  "道路错误", "规划线路不合理", "其他"};
    return rows;
}

// Rows and codes agree up to row 4, and the last row, 5, is sent as 6. A change to the list of
// categories has to keep this mapping in step.
int QSuggestionViewController::codeOfRow(int row) { return row == 5 ? 6 : row; }

std::string QSuggestionViewController::categoryText(int code) {
    if (code == -1) return "请选择问题分类(必选)";
    // Searches for the row whose code this is, the inverse of codeOfRow: 6 finds row 5, while 5
    // belongs to no row and gives an empty text.
    for (int row = 0; row < static_cast<int>(categories().size()); ++row)
        if (codeOfRow(row) == code) return categories()[static_cast<size_t>(row)];
    return {};
}

size_t QSuggestionViewController::characters(const std::string& text) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are left out, so each character counts once by
    // its first byte: "定位" is 6 bytes and 2 characters.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string QSuggestionViewController::limitedInsert(const std::string& text, const std::string& inserted, size_t limit,
                                                     bool allowLineBreaks) {
    // The result is the whole text after the insertion; callers compare it with the plain joining
    // to see whether something was cut. With 38 characters present, 5 inserted and a limit of 40,
    // the first 2 are kept.
    const size_t have = characters(text);
    if (have + characters(inserted) <= limit) return text + inserted;
    // When allowed, as for the contact field, an insertion with a line break passes whole even
    // over the limit; submitButtonPressed therefore counts the contact again.
    if (allowLineBreaks && inserted.find('\n') != std::string::npos) return text + inserted;
    // Also keeps limit - have below from wrapping round, both being unsigned.
    if (have >= limit) return text;
    return text + FirstCharacters(inserted, limit - have);
}

std::string QSuggestionViewController::deviceUid() {
    return Md5Hex(uniqueGlobalDeviceIdentifier() + TamorUDID::macAddress());
}

std::string QSuggestionViewController::token(const std::string& uid, const std::string& suffix) {
    return Md5Hex("suggest" + uid + suffix);
}

std::string QSuggestionViewController::formQuery(int type, const std::string& description, const std::string& contact) {
    // Worked out once, since device_uid and the token made from it have to match.
    const std::string uid = deviceUid();
    std::string model = tamor_platform::Device::Model();
    model.erase(std::remove(model.begin(), model.end(), ' '), model.end());
    std::vector<std::pair<std::string, std::string>> fields = {
        {"device_uid", uid},
        {"device_name", model},
        {"token", token(uid, QNaviInfoConfig::current().tokenSuffix)},
        {"suggestion", description},
        {"suggestion_type", std::to_string(type)},
        {"os_version", tamor_platform::Device::OSVersion()},
        {"app_version", tamor_platform::Device::AppVersion()},
    };
    // An empty contact is left out altogether. Index 4 puts it right after suggestion, before
    // suggestion_type.
    if (!contact.empty()) fields.insert(fields.begin() + 4, {"contact", contact});
    std::string q;
    // Keys and values are escaped one by one, so an & or = typed by the user stays within its own
    // field.
    for (const auto& [k, v] : fields)
        q += (q.empty() ? "" : "&") + QNaviFormRequest::escape(k) + "=" + QNaviFormRequest::escape(v);
    return q;
}

QSuggestionViewController::QSuggestionViewController() { SetTitle("意见反馈"); }

QSuggestionViewController::~QSuggestionViewController() {
    if (request_) request_->cancel();
    // An alert of the page does not outlive it.
    qnavi::QAlertViewManager* alerts = qnavi::QAlertViewManager::getInstance();
    // The alert manager is shared, so its alert is dismissed only when it answers to this page.
    if (alerts->alertView() && alerts->alertView()->delegate == this) alerts->dismiss();
}

void QSuggestionViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    view()->SetBackgroundColor(Color::Rgb(236, 236, 236));
    const double W = view()->bounds().width(), H = view()->bounds().height();
    QSuggestionModel* model = QSuggestionModel::getInstance();
    categrotyType_ = model->sugguestionType();

    scrollView_ = View::Make<View>(Rect(0, kBarHeight, W, kPanelHeight));
    scrollView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    view()->AddSubview(scrollView_);

    categoryButton_ = View::Make<Button>(Rect(10, 10, W - 20, 44));
    categoryButton_->SetBackgroundImage(qnavi::resizableImageNamed("white_button_no_edge"));
    categoryButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                               [this](Control&, unsigned) { categoryButtonPressed(); });
    categoryLabel_ = View::Make<Label>(Rect(12, 0, W - 20 - 50, 44), getSavedCategoryType());
    categoryLabel_->SetTag(kSuggestionCategoryLabelTag);
    categoryLabel_->SetFont("", 16);
    categoryLabel_->SetTextColor(Color::Rgb(51, 51, 51));
    categoryLabel_->SetUserInteractionEnabled(false);
    categoryButton_->AddSubview(categoryLabel_);
    auto arrow = View::Make<ImageView>(Rect(W - 20 - 27, 13.5, 17, 17), qnavi::packageImageNamed("cell_icon_arrow"));
    arrow->SetUserInteractionEnabled(false);
    categoryButton_->AddSubview(arrow);
    scrollView_->AddSubview(categoryButton_);
    // Built for the upright screen: the fields span the page and the arrow
    // keeps to the button's right end however wide the page becomes.
    arrow->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);

    scrollView_->AddSubview(FormLabel(Rect(12, 62, W - 24, 20), "详细问题描述(必填)"));
    auto frame1 = View::Make<ImageView>(Rect(10, 86, W - 20, 100), qnavi::resizableImageNamed("frame_enter_"));
    scrollView_->AddSubview(frame1);
    description_ = View::Make<TextView>(Rect(10, 86, W - 20, 100));
    description_->placeholder = "文字长度300字以内";
    description_->SetText(model->description());
    // Runs as the field is about to take the focus: the picker makes room and the panel slides
    // until the field stands just under the bar. Returning true lets the editing go on.
    description_->shouldBeginEditing = [this](TextView& v) {
        dismissPickerView();
        moveUpTextControl(&v);
        return true;
    };
    description_->shouldInsertText = [](TextView& v, const std::string& inserted) {
        // True lets the control insert by itself. When the limit cuts something, the shortened
        // text is put in here and false keeps the control from adding the full insertion on top.
        const std::string after = limitedInsert(v.text(), inserted, kDescriptionLimit, false);
        if (after == v.text() + inserted) return true;
        v.SetText(after);
        return false;
    };
    description_->AddTarget(this, tamor_platform::kEditingDidEnd, [this](Control&, unsigned) {
        QSuggestionModel::getInstance()->setDescription(description_->text());
    });
    scrollView_->AddSubview(description_);

    scrollView_->AddSubview(FormLabel(Rect(12, 192, W - 24, 20), "联系方式(选填)"));
    auto frame2 = View::Make<ImageView>(Rect(10, 214, W - 20, 33), qnavi::resizableImageNamed("frame_enter_"));
    scrollView_->AddSubview(frame2);
    contact_ = View::Make<TextField>(Rect(16, 214, W - 32, 33));
    contact_->placeholder = "如手机号码或电子邮件(40字以内)";
    contact_->SetFont("", 15);
    // The frame image draws the field's border: an opaque field would
    // paint over its top and bottom edges.
    contact_->SetBackgroundColor(Color::Clear());
    contact_->SetText(model->contact());
    contact_->shouldBeginEditing = [this](TextField& f) {
        dismissPickerView();
        moveUpTextControl(&f);
        return true;
    };
    contact_->shouldInsertText = [](TextField& f, const std::string& inserted) {
        const std::string after = limitedInsert(f.text(), inserted, kContactLimit, true);
        if (after == f.text() + inserted) return true;
        f.SetText(after);
        return false;
    };
    contact_->AddTarget(this, tamor_platform::kEditingDidEnd,
                        [this](Control&, unsigned) { QSuggestionModel::getInstance()->setContact(contact_->text()); });
    contact_->onReturn = [](TextField& f) { f.EndEditing(); };
    scrollView_->AddSubview(contact_);
    for (const auto& part : scrollView_->subviews()) part->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    categoryLabel_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);

    submitButton_ = View::Make<Button>(Rect(W - 45 - 5, 5, 45, 34));
    submitButton_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    submitButton_->SetBackgroundImage(qnavi::packageImageNamed("navigation_bar_btn"));
    submitButton_->SetBackgroundImage(qnavi::packageImageNamed("navigation_bar_btn_highlighted"),
                                      tamor_platform::kStateHighlighted);
    submitButton_->SetTitle("提交");
    submitButton_->SetTitleColor(Color::White());
    submitButton_->SetFont("", 14);
    submitButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](Control&, unsigned) { submitButtonPressed(); });
    customNavigationBar()->AddSubview(submitButton_);

    picker_ = View::Make<PickerView>(Rect(0, H, W, kPickerHeight));
    picker_->SetTag(kSuggestionPickerTag);
    picker_->SetTitles(categories());
    picker_->SetHidden(true);
    picker_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    picker_->onSelect = [this](PickerView&, int row) { didSelectRow(row); };
    view()->AddSubview(picker_);

    auto tap = std::make_shared<tamor_platform::TapRecognizer>(
        1, [this](tamor_platform::TapRecognizer&) { onHandleTapGensture(); });
    tap->delegate = this;
    tap->cancelsTouchesInView = false;
    view()->AddGestureRecognizer(tap);
    // The panel slides up past the bar's lower edge while a field is edited; with the bar in front
    // it passes beneath instead of covering it.
    view()->BringSubviewToFront(customNavigationBar().get());
}

// Follows the touch up through its parents, so one that lands on a part inside a control counts as
// that control's. Without this, a tap on a picker row would also run onHandleTapGensture and close
// the picker.
bool QSuggestionViewController::ShouldReceiveTouch(tamor_platform::GestureRecognizer&,
                                                   const tamor_platform::Touch& touch) {
    // Buttons, the text controls and the picker keep their own touches.
    for (View* v = touch.view; v; v = v->superview())
        if (dynamic_cast<Control*>(v) || v == picker_.get()) return false;
    return true;
}

void QSuggestionViewController::categoryButtonPressed() {
    description_->EndEditing();
    contact_->EndEditing();
    showPickerView();
}

void QSuggestionViewController::showPickerView() {
    // Measured anew at each call since the page may have been resized. On a page 568 high the
    // picker ends at y 388; one left at 320 by a lower page lies above that and is first put back
    // to 568.
    const double W = view()->bounds().width(), H = view()->bounds().height();
    picker_->SetHidden(false);
    // Cleared first so that no row stays marked when categrotyType_ is -1, which matches no row;
    // code 6 marks row 5.
    picker_->SelectRow(-1);
    for (int row = 0; row < picker_->numberOfRows(); ++row)
        if (codeOfRow(row) == categrotyType_) picker_->SelectRow(row);
    // Up from below the page until its bottom edge meets the page's.
    if (picker_->frame().y() < H - kPickerHeight) picker_->SetFrame(Rect(0, H, W, kPickerHeight));
    auto picker = picker_;
    View::Animate(kSlideMs, [picker, W, H] { picker->SetFrame(Rect(0, H - kPickerHeight, W, kPickerHeight)); });
    view()->BringSubviewToFront(picker_.get());
}

void QSuggestionViewController::dismissPickerView() {
    if (!picker_ || picker_->hidden()) return;
    const double W = view()->bounds().width(), H = view()->bounds().height();
    // The closures hold the picker rather than the page, so an animation that outlasts the page
    // still has its view. If the picker has been shown again by the time the slide ends, its frame
    // lies above the page's bottom and it is left visible.
    auto picker = picker_;
    View::Animate(
        kSlideMs, [picker, W, H] { picker->SetFrame(Rect(0, H, W, kPickerHeight)); },
        [picker](bool) {
            // Hidden below the page, so that nothing finds its rows.
            if (picker->superview() && picker->frame().y() >= picker->superview()->bounds().height())
                picker->SetHidden(true);
        });
}

void QSuggestionViewController::didSelectRow(int row) {
    if (row < 0 || row >= static_cast<int>(categories().size())) return;
    categoryLabel_->SetText(categories()[static_cast<size_t>(row)]);
    categrotyType_ = codeOfRow(row);
    // The member and the model change together: submitButtonPressed reads categrotyType_, and the
    // next page starts from the model.
    QSuggestionModel::getInstance()->setSugguestionType(categrotyType_);
}

void QSuggestionViewController::moveUpTextControl(View* control) {
    // Brings the control's top to 74 on the page, 30 under the bar: the description at 86 gives
    // -12, the contact at 214 gives -140. With null the panel returns to its resting place at 44.
    const double top = control ? 74 - control->frame().y() : kBarHeight;
    auto panel = scrollView_;
    View::Animate(kSlideMs, [panel, top] {
        const Rect f = panel->frame();
        panel->SetFrame(Rect(f.x(), top, f.width(), f.height()));
    });
}

void QSuggestionViewController::onHandleTapGensture() {
    description_->EndEditing();
    contact_->EndEditing();
    dismissPickerView();
    moveUpTextControl(nullptr);
}

void QSuggestionViewController::failAlert(const std::string& message) {
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(kSuggestionFailedAlertTag, "提交失败", message, this,
                                                                  "我知道了", nullptr);
}

void QSuggestionViewController::submitButtonPressed() {
    moveUpTextControl(nullptr);
    // Ending the editing runs the end handlers, so the model has both texts even when a check
    // below turns the form down.
    description_->EndEditing();
    contact_->EndEditing();
    dismissPickerView();
    const std::string description = description_->text(), contact = contact_->text();
    std::string noSpaces = description;
    noSpaces.erase(std::remove(noSpaces.begin(), noSpaces.end(), ' '), noSpaces.end());
    if (QNaviOfflineNetworkManager::getInstance()->netStatus() == QNaviOfflineNetworkManager::kNotReachable)
        return failAlert("网络不通");
    if (categrotyType_ == -1) return failAlert("请选择问题类别");
    if (noSpaces.empty()) return failAlert("请填写详细问题描述(详细描述不能全为空格)");
    if (characters(contact) > kContactLimit) return failAlert("联系方式不能超过40个字");

    View* window = view()->window();
    if (hud_) hud_->RemoveFromSuperview();
    hud_ = qnavi::QNaviProgressOverlay::showHUDAddedTo(window ? window : view().get(), "正在提交...", true);
    // The address carries the contact and the device's ids: it is never logged.
    const std::string url = "http://" + QNaviInfoConfig::current().feedbackHost + "/mis/reactor/suggest?" + "&" +
                            formQuery(categrotyType_, description, contact);
    // The callback owns a share of the page, so the page still exists when the answer comes, even
    // if it was popped meanwhile.
    auto self = std::static_pointer_cast<QSuggestionViewController>(shared_from_this());
    if (request_) request_->cancel();
    request_ = QNaviFormRequest::post(
        url, [self](bool failed, const std::string& body) { self->submitFinished(failed, body); });
}

void QSuggestionViewController::submitFinished(bool failed, const std::string& body) {
    request_.reset();
    if (hud_) {
        hud_->RemoveFromSuperview();
        hud_.reset();
    }
    // Accepted only when the service says so: errno 0 in a JSON object.
    bool accepted = false;
    if (!failed) {
        // A body that does not parse gives null, which the cJSON checks and cJSON_Delete accept,
        // so it ends as not accepted. errno has to be a number: "0" as a string is refused.
        cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
        const cJSON* err = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "errno") : nullptr;
        accepted = cJSON_IsNumber(err) && err->valuedouble == 0;
        cJSON_Delete(root);
    }
    if (!accepted) {
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(kSuggestionFailedAlertTag, "", "提交失败", this,
                                                                      "我知道了", nullptr);
        return;
    }
    // Cleared only after acceptance; after a failure the form and the model keep the text for
    // another try.
    QSuggestionModel::getInstance()->resetModel();
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(kSuggestionSentAlertTag, "", "提交成功，感谢您的反馈",
                                                                  this, "我知道了", nullptr);
}

void QSuggestionViewController::Clicked(AlertView& alert, int buttonIndex) {
    // Button 0 is the single button of these alerts. The failure alert comes here too and leaves
    // the page open.
    if (alert.tag() == kSuggestionSentAlertTag && buttonIndex == 0)
        qnavi::QBaseNavigationController::GetInstance()->Pop(true);
}
