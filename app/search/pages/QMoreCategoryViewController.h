#pragma once
// "更多分类": the POI categories of the package's category tree
// ("morecategory.json": groups with a "title" and "items", each category
// with a "title" and an "id" of hexadecimal digits, or an array of them),
// one group open at a time. A tapped category goes to the delegate as its
// type ids and title; the page stays.
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/common/QReceiverRef.h"
#include "platform/ui/Controls.h"

class QMoreCategoryViewController;

class QMoreCategoryViewControllerDelegate : public qnavi::QReceiverLife {
public:
    virtual ~QMoreCategoryViewControllerDelegate() = default;
    virtual void categoryViewController(QMoreCategoryViewController& page, const std::vector<int>& typeIDs,
                                        const std::string& typeName) = 0;
};

class QMoreCategoryViewController : public qnavi::QBaseViewController, private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QMoreCategoryViewController, qnavi::QBaseViewController)
public:
    enum { kHeaderTagBase = 500, kLabelTag = 400 };

    QMoreCategoryViewController();

    // A category of the tree; ids as given (empty when its "id" is neither
    // a string nor an array).
    struct Category {
        std::string title;
        bool usableId = false;
        std::vector<std::string> ids;
    };
    struct Group {
        std::string title;
        std::vector<Category> items;
    };
    // The groups of a tree's JSON text; none for text that is no array.
    static std::vector<Group> parseCatalog(const std::string& json);
    // An unsigned hexadecimal number with an optional "0x" up to the first
    // other character; 0 without digits.
    static int hexString2Decimal(const std::string& text);

    qnavi::QReceiverRef<QMoreCategoryViewControllerDelegate> delegate;  // null once the opener is gone
    // The tree's file; the package's "morecategory.json" when empty.
    std::string catalogPath;

    const std::vector<Group>& catalogList() const { return catalogList_; }
    int selectedSection() const { return selectedSection_; }
    tamor_platform::Button* selectedHeader() const { return selectedHeader_; }
    tamor_platform::TableView* tableView() const { return tableView_.get(); }

    void pressHeaderBtn(tamor_platform::Button& header);
    void selectRow(tamor_platform::IndexPath ip);

protected:
    void ViewDidLoad() override;

private:
    int NumberOfSections(tamor_platform::TableView&) override { return static_cast<int>(catalogList_.size()); }
    int NumberOfRowsInSection(tamor_platform::TableView&, int section) override;
    std::shared_ptr<tamor_platform::TableViewCell> CellForRowAt(tamor_platform::TableView& t,
                                                                tamor_platform::IndexPath ip) override;
    double HeightForRowAt(tamor_platform::TableView&, tamor_platform::IndexPath) override { return 44; }
    void DidSelectRowAt(tamor_platform::TableView& t, tamor_platform::IndexPath ip) override;
    double HeightForHeader(tamor_platform::TableView&, int) override { return 44; }
    tamor_platform::ViewRef ViewForHeader(tamor_platform::TableView&, int section) override;

    std::vector<Group> catalogList_;
    int selectedSection_ = -1;
    tamor_platform::Button* selectedHeader_ = nullptr;  // one of headers_
    std::vector<std::shared_ptr<tamor_platform::Button>> headers_;
    std::shared_ptr<tamor_platform::TableView> tableView_;
};
