#pragma once
// The feedback page "意见反馈": a problem category from a fixed list, a
// description of at most 300 characters and an optional contact of at most
// 40, sent to the feedback service. What the user entered stays in the
// shared QSuggestionModel until a report has been accepted, so a page
// opened again shows the unsent report.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "platform/ui/Controls.h"

namespace tamor_platform {
class PickerView;
class TextView;
}  // namespace tamor_platform
class QNaviFormRequest;

class QSuggestionModel {
public:
    // The shared model, made on first call under the class's lock.
    static QSuggestionModel* getInstance();
    static void releaseInstance();
    QSuggestionModel() { resetModel(); }
    // No category, both texts empty.
    void resetModel();

    int sugguestionType() const { return type_; }
    void setSugguestionType(int t) { type_ = t; }
    const std::string& description() const { return description_; }
    void setDescription(const std::string& d) { description_ = d; }
    const std::string& contact() const { return contact_; }
    void setContact(const std::string& c) { contact_ = c; }

private:
    int type_ = -1;
    std::string description_, contact_;
};

// Alert tags of the page.
inline constexpr int kSuggestionFailedAlertTag = 0;
inline constexpr int kSuggestionSentAlertTag = 1001;
// View tags: the category button's label, the picker.
inline constexpr int kSuggestionCategoryLabelTag = 100001;
inline constexpr int kSuggestionPickerTag = 10001;

class QSuggestionViewController : public qnavi::QBaseViewController,
                                  public tamor_platform::AlertDelegate,
                                  public tamor_platform::GestureDelegate {
    QNAVI_PAGE_CLASS(QSuggestionViewController, qnavi::QBaseViewController)
public:
    QSuggestionViewController();
    ~QSuggestionViewController() override;

    // The six category texts, and the code each row sends (5 is unused).
    static const std::vector<std::string>& categories();
    static int codeOfRow(int row);
    // The text for a category code: a row's text, "请选择问题分类(必选)" for
    // -1, empty for a code no row gives.
    static std::string categoryText(int code);
    std::string getSavedCategoryType() const { return categoryText(categrotyType_); }

    // The form's fields as the service takes them, in the query string of
    // the request (keys and values escaped); the contact only when given.
    static std::string formQuery(int type, const std::string& description, const std::string& contact);
    // The device's identifier for the service: MD5 of the global device
    // identifier followed by the MAC address text.
    static std::string deviceUid();
    // MD5 of "suggest", the uid and the configured suffix.
    static std::string token(const std::string& uid, const std::string& suffix);
    // Characters (not bytes) of a UTF-8 text.
    static size_t characters(const std::string& text);
    // A change to text of that limit: the text as it stands after typing or
    // pasting inserted at its end (allowing what fits, else appending the
    // part that fits).
    static std::string limitedInsert(const std::string& text, const std::string& inserted, size_t limit,
                                     bool allowLineBreaks);

    void categoryButtonPressed();
    void showPickerView();
    void dismissPickerView();
    void didSelectRow(int row);
    void submitButtonPressed();
    void moveUpTextControl(tamor_platform::View* control);
    void onHandleTapGensture();
    // The service's answer: failed (no answer) or the reply's body.
    void submitFinished(bool failed, const std::string& body);

    bool ShouldReceiveTouch(tamor_platform::GestureRecognizer&, const tamor_platform::Touch& touch) override;
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;

    int categrotyType() const { return categrotyType_; }
    const std::shared_ptr<tamor_platform::View>& scrollView() const { return scrollView_; }
    const std::shared_ptr<tamor_platform::Button>& categoryButton() const { return categoryButton_; }
    const std::shared_ptr<tamor_platform::TextView>& descriptionView() const { return description_; }
    const std::shared_ptr<tamor_platform::TextField>& contactField() const { return contact_; }
    const std::shared_ptr<tamor_platform::PickerView>& pickerView() const { return picker_; }
    const std::shared_ptr<tamor_platform::Button>& submitButton() const { return submitButton_; }

protected:
    void ViewDidLoad() override;

private:
    void failAlert(const std::string& message);
    std::shared_ptr<tamor_platform::View> scrollView_;
    std::shared_ptr<tamor_platform::Button> categoryButton_, submitButton_;
    std::shared_ptr<tamor_platform::Label> categoryLabel_;
    std::shared_ptr<tamor_platform::TextView> description_;
    std::shared_ptr<tamor_platform::TextField> contact_;
    std::shared_ptr<tamor_platform::PickerView> picker_;
    std::shared_ptr<tamor_platform::View> hud_;
    std::shared_ptr<QNaviFormRequest> request_;
    int categrotyType_ = -1;
};
