/*
 * Shows the downloads in a table of two sections and passes taps and swipes to the controller,
 * which decides and calls back to redraw. The page keeps no copy of the data: it stores pointers
 * to the model's vectors, and the table reads them through sectionList. Row 0 of a section is its
 * header, so item i sits on row i + 1. A tap on a row first stores the selection in the controller
 * and then asks for the action, in that order. m_tableView is null until ViewDidLoad and serves as
 * the sign that the views exist.
 */
#include "app/offlineui/OfflineResMainPage.h"

#include <cstdio>

#include "app/common/DeviceInfo.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/offline/OfflineResUtil.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/offlineui/OfflineResSubController.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"

using tamor_platform::Color;
using tamor_platform::IndexPath;
using tamor_platform::Notification;
using tamor_platform::NotificationCenter;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

const char* const kOfflineMobileNetworkQuestion =
    "当前不是Wi-Fi网络，下载离线导航数据将产生流量费用（具体资费情况请咨询当地运营商），确认继续下载吗？";

namespace {

constexpr double kBottomBarHeight = 48;
constexpr int kRowBackgroundTag = 0x0ff1;

// Without a second title a null pointer is passed on, not an empty text, which keeps a missing
// button distinct from one with no title. A null delegate is for alerts whose answer leads to
// nothing.
void alert(int tag, const char* message, tamor_platform::AlertDelegate* delegate, const char* first,
           const char* second = nullptr) {
    const std::string other = second ? second : "";
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(tag, "", message, delegate, first,
                                                                  second ? &other : nullptr);
}

}  // namespace

// The count leaves out the header, so the last row's number equals items. Three items give top,
// middle, middle, bottom for rows 0 to 3; a single item gives top and bottom.
std::string offlineResMainRowPicture(int row, int items) {
    if (row == 0) return "search_poi_cell_top";
    return row == items ? "search_poi_cell_bottom" : "search_poi_cell_middle";
}

// The host's tab area: the screen below the status bar (20) and the host's
// title and tab rows (80).
double OfflineResMainPage::pageHeight() { return (qnavi::UIDevice::currentScreenType() == 3 ? 568 : 480) - 20 - 80; }

// The delegate is set before initController, which otherwise returns before it hands over a list.
// No view exists yet, so the display calls return at once and only the list pointers remain;
// ViewDidLoad repeats the call to show them.
OfflineResMainPage::OfflineResMainPage() {
    m_controller = std::make_unique<OfflineResMainController>();
    m_controller->setDelegate(this);
    m_controller->initController();
}

// The table and the bar are held by shared pointers and may outlive the page, so their raw
// pointers back to it are cleared. The observer captures this and has to go as well.
OfflineResMainPage::~OfflineResMainPage() {
    NotificationCenter::Default().RemoveObserversOf(this);
    if (m_tableView) m_tableView->dataSource = nullptr;
    if (m_bottomView) m_bottomView->delegate = nullptr;
    if (m_controller) m_controller->setDelegate(nullptr);
}

void OfflineResMainPage::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    // A tall screen gives 568 - 20 - 80 = 468, which leaves 420 for the table above the bar;
    // otherwise it is 380 and 332.
    const double h = pageHeight();
    view()->SetFrame(Rect(0, 0, 320, h));
    if (_customNavigationBar) _customNavigationBar->SetHidden(true);

    auto content = View::Make<View>(Rect(0, 0, 320, h));
    content->SetBackgroundColor(Color::Clear());
    view()->InsertSubview(content, 0);

    m_guide = OfflineResGuideView::make(Rect(0, 0, 320, h));
    m_guide.showIcon();
    m_guide.view->SetHidden(true);
    view()->AddSubview(m_guide.view);

    m_container = View::Make<View>(Rect(0, 0, 320, h - kBottomBarHeight));
    m_container->SetClipsToBounds(true);
    m_container->SetBackgroundColor(Color::Clear());
    view()->AddSubview(m_container);
    m_tableView = View::Make<TableView>(Rect(8, 0, 304, h - kBottomBarHeight));
    m_tableView->contentInset.top = m_tableView->contentInset.bottom = 10;
    m_tableView->SetBackgroundColor(Color::Clear());
    m_tableView->dataSource = this;
    m_container->AddSubview(m_tableView);

    m_bottomView = View::Make<OfflineResBottomView>();
    m_bottomView->delegate = this;
    view()->AddSubview(m_bottomView);
    // Built for the upright screen; the parts follow the page's size.
    for (View* v :
         std::initializer_list<View*>{content.get(), m_guide.view.get(), m_container.get(), m_tableView.get()})
        v->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    m_bottomView->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleTopMargin);
    setBottomButtonsEnabled();

    // Must come after the table, container, guide and bar are made: the display calls test
    // m_tableView alone and then use the others unchecked.
    m_controller->initController();

    // Read here so that the first notification is compared with a real status and not with the
    // initial 0.
    _netStatus = QNaviOfflineNetworkManager::getInstance()->netStatus();
    NotificationCenter::Default().AddObserver(this, kNaviNotificationOfflineResWifiStatus, nullptr,
                                              [this](const Notification&) { onNotificationWifiStatus(); });
}

void OfflineResMainPage::updateView() {
    if (m_tableView) m_tableView->ReloadData();
}

unsigned OfflineResMainPage::getDownloadingCount() const {
    return m_downloadingCities ? static_cast<unsigned>(m_downloadingCities->size()) : 0;
}

std::vector<std::string> OfflineResMainPage::importNaviOfflineRes() const {
    return OfflineResUtil::getImportResFileNames();
}

bool OfflineResMainPage::getUnImportRes() const { return OfflineResUtil::getUnImportResFile(); }

void OfflineResMainPage::setBottomButtonsEnabled() {
    if (!m_bottomView) return;
    // The two queries are independent: when both answer false, both buttons are enabled.
    m_bottomView->setAllStartButtonEnabled(!m_controller->isAllMissionStart());
    m_bottomView->setAllPauseButtonEnabled(!m_controller->isAllMissionPause());
}

// ---- the controller's calls ----

void OfflineResMainPage::getDownloadingCities(std::vector<CityResInfo>* cities) {
    // A null leaves the former pointer, unlike updateDownloadCityList, which stores null as no
    // list. Nothing is drawn here; that is left to the call that follows.
    if (cities) m_downloadingCities = cities;
}

void OfflineResMainPage::getDownloadedCities(std::vector<CityResInfo>* cities) {
    if (cities) m_downloadedCities = cities;
}

void OfflineResMainPage::displayTableViewOfDownloadRecord() {
    if (!m_tableView) return;
    m_container->SetHidden(false);
    m_guide.view->SetHidden(true);
    m_bottomView->showOfflineResBottomView();
    m_tableView->ReloadData();
}

void OfflineResMainPage::displayOfflineResUseGuide() {
    if (!m_tableView) return;
    m_container->SetHidden(true);
    m_guide.view->SetHidden(false);
    m_bottomView->hideOfflineResBottomView();
}

void OfflineResMainPage::updateDownloadCityList(std::vector<CityResInfo>* downloaded,
                                                std::vector<CityResInfo>* downloading) {
    // Either list may be null and then counts as 0. One downloaded item and no downloading list
    // give n = 1, so the table shows; a sum of 0 brings back the guide.
    const size_t n = (downloaded ? downloaded->size() : 0) + (downloading ? downloading->size() : 0);
    if (m_tableView) {
        if (n > 0) {
            m_container->SetHidden(false);
            m_guide.view->SetHidden(true);
            m_bottomView->showOfflineResBottomView();
            view()->BringSubviewToFront(m_container.get());
        } else {
            m_container->SetHidden(true);
            m_guide.view->SetHidden(false);
            m_bottomView->hideOfflineResBottomView();
        }
    }
    m_downloadedCities = downloaded;
    m_downloadingCities = downloading;
    // The reload comes after both pointers are set, since the rows are counted from them. The
    // delegate is told after that, so it can already read the new getDownloadingCount.
    if (m_tableView) m_tableView->ReloadData();
    if (_delegate) _delegate->downloadingCityChange();
    setBottomButtonsEnabled();
}

void OfflineResMainPage::updateDownloadingCityListCell(int row) {
    // A row equal to the size is valid, because there is one row more than items: with 3 items,
    // rows 0 to 3 pass.
    if (!m_downloadingCities || row < 0 || row > static_cast<int>(m_downloadingCities->size())) return;
    refreshRow({0, row});
    setBottomButtonsEnabled();
}

void OfflineResMainPage::updateDownloadedCityListCell(int row) {
    if (!m_downloadedCities || row < 0 || row > static_cast<int>(m_downloadedCities->size())) return;
    refreshRow({1, row});
    setBottomButtonsEnabled();
}

// A row's new state goes into the cell it has: reloading the row would
// close its delete confirmation (or end the swipe under the finger) at
// every progress step, and the tap meant for the red cross would land on
// the row's pause button.
void OfflineResMainPage::refreshRow(IndexPath ip) {
    // The callers checked the row against the list; this checks it against the table, so
    // CellForRow isn't asked for a section or row the table doesn't have. Row 0 passes but draws
    // nothing, as a header has no item.
    if (!m_tableView || ip.section >= m_tableView->NumberOfSections() ||
        ip.row >= m_tableView->NumberOfRows(ip.section))
        return;
    const std::vector<CityResInfo>* list = sectionList(ip.section);
    if (TableViewCell* cell = m_tableView->CellForRow(ip); cell && list && ip.row >= 1)
        showItem(cell, ip.section, (*list)[ip.row - 1]);
}

// The casts rely on CellForRowAt, which makes a downloading cell for section 0 and a downloaded
// cell for section 1; a cell passed with the wrong section would be undefined behaviour. Ratios
// are divided by 100 for the cell, so 45 becomes 0.45.
void OfflineResMainPage::showItem(TableViewCell* cell, int section, const CityResInfo& item) {
    const std::string title = item.rowTitle();
    const std::string status = item.tipMainPage().value_or("");
    if (section == 0) {
        auto* c = static_cast<OfflineResDownloadingCell*>(cell);
        c->setCityLabelText(title);
        c->setStatusLabelText(status);
        c->setStatus(item.status);
        c->setProgress(item.downloadRatio / 100.f);
    } else {
        auto* c = static_cast<OfflineResDownloadedCell*>(cell);
        c->setCityLabelText(title);
        c->setStatusLabelText(status);
        c->setUpdateStatusLabelText(status);
        c->setStatus(item.status);
        c->setProgress(item.updateRatio / 100.f);
    }
}

void OfflineResMainPage::displayDeleteAlertView() {
    alert(9, "删除后需要重新下载，确定删除？", m_controller.get(), "确定", "取消");
}

void OfflineResMainPage::displayDeleteFailedAlertView() { alert(0, "删除失败!", nullptr, "确定"); }

void OfflineResMainPage::displayCannotDeleteBasicAlertView() {
    alert(0, "请先删除全部省市包，删除将不能使用离线功能。", m_controller.get(), "我知道了");
}

// The tag is passed through unchanged, as it tells the controller which action to carry on with
// after consent: 11 start all, 12 start, 13 update.
bool OfflineResMainPage::displayWarningOfNoWifiAlertView(int tag) {
    alert(tag, kOfflineMobileNetworkQuestion, m_controller.get(), "确定", "取消");
    return true;
}

void OfflineResMainPage::displayNetworkErrorAlertView() { alert(0, kOfflineNoNetworkMessage, nullptr, "确定"); }
void OfflineResMainPage::displayDownloadFailAlertView() { alert(0, "下载资源包失败!", nullptr, "确定"); }
void OfflineResMainPage::displayDownloadMD5ErrorAlertView() { alert(0, "MD5错误，请删除后重新下载", nullptr, "确定"); }
void OfflineResMainPage::displayDiskFullAlertView() {
    alert(0, "设备存储空间不足！请删除垃圾数据后继续下载！", nullptr, "确定");
}

void OfflineResMainPage::displayNotifyMessage(const std::string& message) {
    if (!message.empty()) qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(message);
}

void OfflineResMainPage::onNotificationWifiStatus() {
    // A message comes only on the change into mobile or no network: Wi-Fi to mobile gives the
    // first text, while a repeated mobile status or a return to Wi-Fi gives none. The pausing
    // itself is done by the controller, which observes the same notification.
    const unsigned p = _netStatus, c = QNaviOfflineNetworkManager::getInstance()->netStatus();
    if (m_downloadingCities && !m_downloadingCities->empty()) {
        const char* message = nullptr;
        if (c == QNaviOfflineNetworkManager::kMobile && p != QNaviOfflineNetworkManager::kMobile)
            message = "非wifi，暂停数据下载";
        else if (c == QNaviOfflineNetworkManager::kNotReachable && p != QNaviOfflineNetworkManager::kNotReachable)
            message = "网络异常，暂停数据下载";
        if (message) displayNotifyMessage(message);
    }
    // Kept even when nothing was said, so the next change is compared with the latest status.
    _netStatus = c;
}

// ---- rows and bar ----

void OfflineResMainPage::selectRow(IndexPath ip) {
    // A header can't be selected and leaves the former selection as it was. Row 3 selects item 2.
    if (ip.row < 1) return;
    const unsigned index = static_cast<unsigned>(ip.row - 1);
    if (ip.section == 0)
        m_controller->setSelectCellOfDownloadingList(index);
    else if (ip.section == 1)
        m_controller->setSelectCellOfDownloadedList(index);
}

void OfflineResMainPage::selectCell(const TableViewCell* cell) {
    // The row is read at the moment of the tap, as a reused cell can sit on a different row than
    // before.
    if (cell) selectRow(cell->indexPath());
}

void OfflineResMainPage::onDownloadingPauseButtonPressed(OfflineResDownloadingCell* cell) {
    // The selection has to come first, because the controller's action takes no item and works on
    // the stored id.
    selectCell(cell);
    m_controller->stopDownloadingOfSelectedCity();
}

void OfflineResMainPage::onDownloadingStartButtonPressed(OfflineResDownloadingCell* cell) {
    selectCell(cell);
    m_controller->startSelectedCity();
}

void OfflineResMainPage::onDownloadingDeleteButtonPressed(OfflineResDownloadingCell* cell) {
    selectCell(cell);
    m_controller->notifyToDisplayDeleteAlert();
}

void OfflineResMainPage::onDownloadedUpdateButtonPressed(OfflineResDownloadedCell* cell) {
    selectCell(cell);
    m_controller->updateSelectedCity();
    QNaviStatisticsManager::defaultManager()->logEventWithID(2255);
}

void OfflineResMainPage::onDownloadedPauseButtonPressed(OfflineResDownloadedCell* cell) {
    selectCell(cell);
    m_controller->stopDownloadingOfSelectedCity();
}

// Start on a downloaded row concerns its update, so it goes through updateSelectedCity and not
// startSelectedCity. Unlike the update button it logs no event.
void OfflineResMainPage::onDownloadedStartButtonPressed(OfflineResDownloadedCell* cell) {
    selectCell(cell);
    m_controller->updateSelectedCity();
}

void OfflineResMainPage::onDownloadedDeleteButtonPressed(OfflineResDownloadedCell* cell) {
    selectCell(cell);
    m_controller->notifyToDisplayDeleteAlert();
}

void OfflineResMainPage::onAllStartButtonPressed() { m_controller->startAllDownload(); }
void OfflineResMainPage::onAllPauseButtonPressed() { m_controller->stopAllDownload(); }

// ---- the table ----

const std::vector<CityResInfo>* OfflineResMainPage::sectionList(int section) const {
    // Null stands for an unset list, an empty one and an unknown section alike, so a caller that
    // gets a list can rely on at least one item.
    const std::vector<CityResInfo>* list = section == 0   ? m_downloadingCities
                                           : section == 1 ? m_downloadedCities
                                                          : nullptr;
    return list && !list->empty() ? list : nullptr;
}

// Section 0 is counted even when it is empty, which keeps the downloaded list at index 1, the
// number the other methods test for.
int OfflineResMainPage::NumberOfSections(TableView&) {
    return m_downloadedCities && !m_downloadedCities->empty() ? 2 : 1;
}

// The extra row is the header. An empty section has no rows at all, so no header stands alone.
int OfflineResMainPage::NumberOfRowsInSection(TableView&, int section) {
    const auto* list = sectionList(section);
    return list ? static_cast<int>(list->size()) + 1 : 0;
}

double OfflineResMainPage::HeightForRowAt(TableView&, IndexPath ip) {
    if (ip.section != 0 && ip.section != 1) return 0;
    return ip.row == 0 ? 32 : 56;
}

// The space of 10 parts the two groups and is left out when no downloading group stands above.
double OfflineResMainPage::HeightForHeader(TableView&, int section) {
    return section == 1 && m_downloadingCities && !m_downloadingCities->empty() ? 10 : 0;
}

bool OfflineResMainPage::CanEditRow(TableView&, IndexPath ip) {
    return (ip.section == 0 || ip.section == 1) && ip.row >= 1;
}

// The swipe removes no row by itself: it selects the item and asks, as the delete button does, and
// the list stays as it is until the user agrees.
void OfflineResMainPage::CommitEditing(TableView&, tamor_platform::EditingStyle style, IndexPath ip) {
    if (style != tamor_platform::EditingStyle::Delete || ip.row < 1) return;
    selectRow(ip);
    m_controller->notifyToDisplayDeleteAlert();
}

std::shared_ptr<TableViewCell> OfflineResMainPage::CellForRowAt(TableView& table, IndexPath ip) {
    const std::vector<CityResInfo>* list = sectionList(ip.section);
    if (!list || ip.row < 0 || ip.row > static_cast<int>(list->size())) return nullptr;
    const bool downloading = ip.section == 0;
    // Two reuse ids keep the two cell classes apart; with a shared id a dequeued cell could be of
    // the other class, and the static casts below and in showItem would be invalid.
    const std::string reuseId = downloading ? "DownloadingCell" : "DownloadedCell";
    std::shared_ptr<TableViewCell> cell = table.DequeueReusableCell(reuseId);
    if (!cell) {
        if (downloading) {
            auto c = View::Make<OfflineResDownloadingCell>(reuseId);
            c->delegate = this;
            cell = c;
        } else {
            auto c = View::Make<OfflineResDownloadedCell>(reuseId);
            c->delegate = this;
            cell = c;
        }
    }
    // A new background for the row's place in its group; the old one goes.
    // It is as wide as the cell is now (a new cell has no width yet): the
    // table then stretches both to its own width.
    const double height = HeightForRowAt(table, ip);
    const double width = cell->bounds().width();
    if (View* old = cell->ViewWithTag(kRowBackgroundTag)) old->RemoveFromSuperview();
    auto background = View::Make<View>(Rect(0, 0, width, height));
    background->SetTag(kRowBackgroundTag);
    background->SetUserInteractionEnabled(false);
    background->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    const std::string picture = offlineResMainRowPicture(ip.row, static_cast<int>(list->size()));
    // As wide as the row, and as it when the screen turns.
    auto card = View::Make<tamor_platform::ImageView>(Rect(0, 0, width, height),
                                                      OfflineResUtil::loadImage(picture, {5, 5}, {1, 1}));
    card->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    background->AddSubview(card);
    cell->InsertSubview(background, 0);

    // Set on reused cells too, because a cell that served as a header may come back as an item
    // row.
    const int style = ip.row == 0 ? 1 : 0;
    if (downloading)
        static_cast<OfflineResDownloadingCell*>(cell.get())->setCellStyle(style);
    else
        static_cast<OfflineResDownloadedCell*>(cell.get())->setCellStyle(style);
    if (ip.row > 0) showItem(cell.get(), ip.section, (*list)[ip.row - 1]);
    return cell;
}
