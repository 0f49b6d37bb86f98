/*
 * Reads a JSON catalogue of category groups and shows it as a table whose groups fold open one at
 * a time. ViewDidLoad parses the file and makes one header button per group, pressHeaderBtn closes
 * the open group and opens the pressed one, and selectRow hands the chosen category's ids to the
 * delegate. selectedSection_ is the shared state: row counts derive from it, so it changes before
 * rows are deleted or inserted. catalogList_ and headers_ are indexed by the same group number and
 * must stay in step.
 */
#include "app/search/pages/QMoreCategoryViewController.h"

#include <algorithm>

#include <cjson/cJSON.h>

#include <fstream>
#include <sstream>

#include "app/base/QPageKit.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "platform/device/Device.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::IndexPath;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::View;

namespace {

constexpr double kCategoryBarHeight = 44;

// A missing key or a value that is not a string gives "", so an incomplete entry still becomes a
// group or category, with an empty title.
std::string StringOf(const cJSON* item, const char* key) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(item, key);
    return cJSON_IsString(v) && v->valuestring ? v->valuestring : "";
}

}  // namespace

QMoreCategoryViewController::QMoreCategoryViewController() { SetTitle("更多分类"); }

// Expects an array of groups, such as [{"title":"A","items":[{"title":"B","id":"1f"}]}], which
// gives group A with category B and the single id "1f". Ids stay text here and are converted when
// a row is chosen.
std::vector<QMoreCategoryViewController::Group> QMoreCategoryViewController::parseCatalog(const std::string& json) {
    std::vector<Group> groups;
    cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
    // Text that does not parse gives a null root, which fails this check too, and cJSON_Delete
    // accepts null.
    if (!cJSON_IsArray(root)) {
        cJSON_Delete(root);
        return groups;
    }
    const cJSON* g = nullptr;
    cJSON_ArrayForEach(g, root) {
        Group group;
        group.title = StringOf(g, "title");
        const cJSON* items = cJSON_GetObjectItemCaseSensitive(g, "items");
        const cJSON* c = nullptr;
        // A group without an items array is still listed, as a header with no rows.
        if (cJSON_IsArray(items)) cJSON_ArrayForEach(c, items) {
                Category category;
                category.title = StringOf(c, "title");
                const cJSON* id = cJSON_GetObjectItemCaseSensitive(c, "id");
                // One string gives one id and an array gives one per element. Anything else leaves
                // usableId unset, and selectRow then does not tell the delegate.
                if (cJSON_IsString(id) && id->valuestring) {
                    category.usableId = true;
                    category.ids.push_back(id->valuestring);
                } else if (cJSON_IsArray(id)) {
                    category.usableId = true;
                    const cJSON* e = nullptr;
                    // An element that is not a string is kept as "", which later converts to 0, so
                    // the number of ids matches the array.
                    cJSON_ArrayForEach(e, id) category.ids.push_back(cJSON_IsString(e) ? e->valuestring : "");
                }
                group.items.push_back(std::move(category));
            }
        groups.push_back(std::move(group));
    }
    // Titles and ids were copied into strings, so nothing in the groups points into the tree.
    cJSON_Delete(root);
    return groups;
}

// Reads hexadecimal digits up to the first other character: "0x1F" and " 1fz" both give 31. Text
// without leading digits, including "" and "-1", gives 0, which cannot be told from a real 0.
int QMoreCategoryViewController::hexString2Decimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) break;
        value = value * 16 + static_cast<uint32_t>(digit);  // wraps past 32 bits
    }
    // Values from 0x80000000 up come out negative, for example "ffffffff" as -1.
    return static_cast<int>(value);
}

void QMoreCategoryViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    qpage::addPatternBackground(view().get());
    // catalogPath counts only if set before the view loads. The package directory is joined
    // without a separator, so it has to end with one.
    const std::string path =
        catalogPath.empty() ? tamor_platform::Device::AppPackageDirectory() + "morecategory.json" : catalogPath;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that cannot be opened is treated as empty text, which parses to no groups and leaves
    // an empty table.
    catalogList_ = parseCatalog(in ? text.str() : std::string());

    const Rect b = view()->bounds();
    tableView_ = View::Make<TableView>(Rect(0, kCategoryBarHeight, b.width(), b.height() - kCategoryBarHeight));
    tableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    tableView_->SetBackgroundColor(Color::Clear());
    tableView_->dataSource = this;
    view()->AddSubview(tableView_);
    for (std::size_t g = 0; g < catalogList_.size(); ++g) {
        auto header = View::Make<Button>(Rect(0, 0, 320, 44));
        // The tag carries the group number back to pressHeaderBtn, which subtracts the same base.
        header->SetTag(kHeaderTagBase + static_cast<int>(g));
        header->SetBackgroundImage(qnavi::stretchedPageImage("around_more_header_bg"));
        header->SetBackgroundImage(qnavi::stretchedPageImage("around_more_header_bg_selected"),
                                   tamor_platform::kStateSelected);
        // Pressing the header of an open group is a state of its own, and this keeps the selected
        // picture during the touch.
        header->SetBackgroundImage(qnavi::stretchedPageImage("around_more_header_bg_selected"),
                                   tamor_platform::kStateSelected | tamor_platform::kStateHighlighted);
        header->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        auto label = View::Make<Label>(Rect(10, 10, 300, 22), catalogList_[g].title);
        label->SetTag(kLabelTag);
        label->SetFont("", 15);
        label->SetTextColor(qpage::grey(0.2));
        label->SetBackgroundColor(Color::Clear());
        // The label covers much of the button and must let touches through to it.
        label->SetUserInteractionEnabled(false);
        header->AddSubview(label);
        header->AddTarget(this, tamor_platform::kTouchUpInside,
                          [this](tamor_platform::Control& c, unsigned) { pressHeaderBtn(static_cast<Button&>(c)); });
        // Headers are made once and kept, so the selected state survives when the table asks for
        // them again.
        headers_.push_back(header);
    }
    // -1 means no group is open; set before the reload so that each group starts with no rows.
    selectedSection_ = -1;
    tableView_->ReloadData();
    // The background and table were added after the bar and would otherwise lie over it.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
}

int QMoreCategoryViewController::NumberOfRowsInSection(TableView&, int section) {
    if (section != selectedSection_ || section < 0 || section >= static_cast<int>(catalogList_.size())) return 0;
    return static_cast<int>(catalogList_[section].items.size());
}

tamor_platform::ViewRef QMoreCategoryViewController::ViewForHeader(TableView&, int section) {
    return section >= 0 && section < static_cast<int>(headers_.size()) ? headers_[section] : nullptr;
}

std::shared_ptr<tamor_platform::TableViewCell> QMoreCategoryViewController::CellForRowAt(TableView& t, IndexPath ip) {
    auto cell = t.DequeueReusableCell("MoreCatalogCell");
    if (!cell) {
        cell = View::Make<tamor_platform::TableViewCell>("MoreCatalogCell");
        auto bg = View::Make<ImageView>(Rect(0, 0, 320, 44), qnavi::stretchedPageImage("around_more_cell_bg"));
        bg->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        cell->AddSubview(bg);
        auto label = View::Make<Label>(Rect(10, 10, 300, 20));
        // Reused cells come back without any reference to their label, so it is found again by
        // this tag.
        label->SetTag(kLabelTag);
        label->SetFont("", 15);
        label->SetTextColor(Color::Rgb(68, 68, 68));
        label->SetBackgroundColor(Color::Clear());
        cell->AddSubview(label);
    }
    // The text is set for new and reused cells alike, since a reused one still shows its former
    // row.
    if (ip.section >= 0 && ip.section < static_cast<int>(catalogList_.size()) && ip.row >= 0 &&
        ip.row < static_cast<int>(catalogList_[ip.section].items.size()))
        static_cast<Label*>(cell->ViewWithTag(kLabelTag))->SetText(catalogList_[ip.section].items[ip.row].title);
    return cell;
}

// With group 0 open, pressing header 2 removes the rows of 0 without animation, then inserts those
// of 2. Pressing header 0 instead removes them with the Top animation and stops there.
void QMoreCategoryViewController::pressHeaderBtn(Button& header) {
    const int g = header.tag() - kHeaderTagBase;
    // Kept in a local because selectedSection_ is reset before the last comparison with the
    // pressed group.
    const int open = selectedSection_;
    if (open != -1) {
        std::vector<IndexPath> rows;
        for (std::size_t r = 0; r < catalogList_[open].items.size(); ++r) rows.push_back({open, static_cast<int>(r)});
        if (selectedHeader_) selectedHeader_->SetSelected(false);
        selectedHeader_ = nullptr;
        // Must come before DeleteRows, so that NumberOfRowsInSection already answers 0 for this
        // group.
        selectedSection_ = -1;
        tableView_->DeleteRows(rows,
                               g == open ? tamor_platform::RowAnimation::Top : tamor_platform::RowAnimation::None);
    }
    // The open group's header closes it.
    if (g == open || g < 0 || g >= static_cast<int>(catalogList_.size())) return;
    header.SetSelected(true);
    // A plain pointer; headers_ keeps the button alive.
    selectedHeader_ = &header;
    selectedSection_ = g;
    std::vector<IndexPath> rows;
    for (std::size_t r = 0; r < catalogList_[g].items.size(); ++r) rows.push_back({g, static_cast<int>(r)});
    tableView_->InsertRows(rows, tamor_platform::RowAnimation::Top);
    // The group comes to the top with its header: the headers do not float
    // over the rows, so scrolling its first row to the top would hide the
    // header above the list.
    if (!rows.empty()) {
        // Measured after the insertion, so the new rows count towards the scroll range. The clamp
        // matters for groups near the end: a header at 600 with a largest offset of 450 scrolls to
        // 450. A group without rows does not scroll.
        const double y =
            std::clamp(tableView_->RectForHeader(g).y(), tableView_->MinOffset().y, tableView_->MaxOffset().y);
        tableView_->SetContentOffset({tableView_->contentOffset().x, y}, true);
    }
}

void QMoreCategoryViewController::DidSelectRowAt(TableView& t, IndexPath ip) {
    t.SelectRowAt({0, -1});
    selectRow(ip);
}

void QMoreCategoryViewController::selectRow(IndexPath ip) {
    if (!delegate) return;
    if (ip.section < 0 || ip.section >= static_cast<int>(catalogList_.size())) return;
    const Group& group = catalogList_[ip.section];
    if (ip.row < 0 || ip.row >= static_cast<int>(group.items.size())) return;
    const Category& category = group.items[ip.row];
    QNaviStatisticsManager::defaultManager()->logEventWithID(1128, group.title);
    QNaviStatisticsManager::defaultManager()->logEventWithID(1129, category.title);
    // Both titles are logged first, so a category without a usable id still shows in the
    // statistics. An empty id array counts as usable and reaches the delegate as an empty list.
    if (!category.usableId) return;
    std::vector<int> ids;
    // Order is kept: "a" and "1F" arrive as 10 and 31.
    for (const std::string& id : category.ids) ids.push_back(hexString2Decimal(id));
    delegate->categoryViewController(*this, ids, category.title);
}
