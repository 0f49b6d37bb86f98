/*
 * Draws the summary page of a route: start and end names joined by an arrow, and under them a line
 * with duration, distance and the number of places passed. The constructor builds the subviews
 * once and hands the model to setRouteModel, which sets the texts, measures the names, has
 * cutNames shrink them to the width and then places the three frames from left to right. The
 * formatting and cutting functions work on their arguments alone.
 */
#include "app/routedetail/QRouteOverviewView.h"

#include <cstdio>

#include "app/common/ViewAdditions.h"
#include "app/guide/QNaviBridge.h"
#include "app/routedetail/QRouteSegView.h"

using tamor_platform::Color;
using tamor_platform::Label;
using tamor_platform::Rect;

namespace {

constexpr double kNameLeft = 10, kNameTop = 13, kNameHeight = 20, kGap = 3;
constexpr double kArrowWidth = 32, kArrowHeight = 9, kArrowTop = 16;
constexpr size_t kShortName = 4;

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "西站", six bytes long,
// counts as 2.
size_t Characters(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

std::shared_ptr<Label> NameLabel() {
    auto label = tamor_platform::View::Make<Label>(Rect(kNameLeft, kNameTop, 270, kNameHeight));
    label->SetFont("bold", 16);
    label->SetTextColor(Color{0.4f, 0.4f, 0.4f, 1});
    label->SetBackgroundColor(Color::Clear());
    return label;
}

}  // namespace

// Units are truncated, not rounded, and a zero second unit is left out: 7500 seconds give
// "2小时5分钟", 7230 give "2小时". From a day up the minutes are dropped. Anything under a minute, zero
// included, reads as one minute.
std::string QRouteOverviewView::duration2Description(int seconds) {
    constexpr int kMinute = 60, kHour = 3600, kDay = 86400;
    char text[48];
    if (seconds < kMinute)
        std::snprintf(text, sizeof text, "1分钟");
    else if (seconds < kHour)
        std::snprintf(text, sizeof text, "%d分钟", seconds / kMinute);
    else if (seconds < kDay) {
        const int minutes = seconds % kHour / kMinute;
        if (minutes == 0)
            std::snprintf(text, sizeof text, "%d小时", seconds / kHour);
        else
            std::snprintf(text, sizeof text, "%d小时%d分钟", seconds / kHour, minutes);
    } else {
        const int hours = seconds % kDay / kHour;
        if (hours == 0)
            std::snprintf(text, sizeof text, "%d天", seconds / kDay);
        else
            std::snprintf(text, sizeof text, "%d天%d小时", seconds / kDay, hours);
    }
    return text;
}

std::string QRouteOverviewView::distance2Description(int metres) { return QRouteSegView::distance2Description(metres); }

// Returns the widths unchanged if names, arrow and both gaps fit the room. Otherwise a name of up
// to four characters is spared when the other is longer.
QRouteOverviewView::NameWidths QRouteOverviewView::cutNames(double startWidth, const std::string& startName,
                                                            double endWidth, const std::string& endName,
                                                            double arrowWidth, double room) {
    NameWidths w{startWidth, endWidth};
    const double excess = startWidth + kGap + arrowWidth + kGap + endWidth - room;
    if (excess <= 0) return w;
    const bool longStart = Characters(startName) > kShortName, longEnd = Characters(endName) > kShortName;
    if (longStart && longEnd) {
        // Two long names share the excess in proportion to their widths: 200 and 100 with a 32
        // arrow in 260 exceed by 78, so they lose 52 and 26.
        const double both = startWidth + endWidth;
        w.start -= excess * startWidth / both;
        w.end -= excess * endWidth / both;
    } else if (longStart) {
        w.start -= excess;
    } else {
        // Also taken when neither name is long: the end name then bears the whole cut.
        w.end -= excess;
    }
    // An excess larger than the name that bears it would give a negative width.
    w.start = std::max(0.0, w.start);
    w.end = std::max(0.0, w.end);
    return w;
}

QRouteOverviewView::QRouteOverviewView(std::shared_ptr<const QRouteDetailModel> model) : View(Rect(0, 0, 280, 66)) {
    SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    SetBackgroundColor(Color::Clear());
    _startNameLabel = NameLabel();
    _endNameLabel = NameLabel();
    _arrowImageView = View::Make<tamor_platform::ImageView>(Rect(0, kArrowTop, kArrowWidth, kArrowHeight),
                                                            qnavi::packageImageNamed("icon_overview_arrow"));
    _detailLabel = View::Make<tamor_platform::RichTextLabel>(Rect(kNameLeft, 37, 270, 30));
    _detailLabel->SetBackgroundColor(Color::Clear());
    for (const tamor_platform::ViewRef& v : std::initializer_list<tamor_platform::ViewRef>{
             _startNameLabel, _arrowImageView, _endNameLabel, _detailLabel}) {
        v->SetUserInteractionEnabled(false);
        AddSubview(v);
    }
    // Comes last because it writes to the labels and reads the bounds set up above.
    setRouteModel(std::move(model));
}

void QRouteOverviewView::setRouteModel(std::shared_ptr<const QRouteDetailModel> model) {
    _routeModel = std::move(model);
    // Without a model the list is empty and both names become blank; with a single node, front and
    // back are the same and its title shows twice.
    const auto& nodes = _routeModel ? _routeModel->nodeList : std::vector<std::shared_ptr<QNaviRoutePlanNode>>{};
    const std::string start = nodes.empty() ? std::string() : nodes.front()->title;
    const std::string end = nodes.empty() ? std::string() : nodes.back()->title;
    _startNameLabel->SetText(start);
    _endNameLabel->SetText(end);
    // Measured after SetText, since the natural width depends on the new text.
    const double startWidth = _startNameLabel->SizeThatFits({}).width;
    const double endWidth = _endNameLabel->SizeThatFits({}).width;
    const NameWidths w = cutNames(startWidth, start, endWidth, end, kArrowWidth, bounds().width() - 2 * kNameLeft);
    _startNameLabel->SetFrame(Rect(kNameLeft, kNameTop, w.start, kNameHeight));
    _arrowImageView->SetFrame(Rect(kNameLeft + w.start + kGap, kArrowTop, kArrowWidth, kArrowHeight));
    _endNameLabel->SetFrame(Rect(kNameLeft + w.start + kGap + kArrowWidth + kGap, kNameTop, w.end, kNameHeight));

    std::string line;
    // Asked of the bridge, not the model, so the names stay on show above the notice when there is
    // no route.
    if (!QNaviBridge::getInstance().hasRoute()) {
        line = "<font size=17 color='#3795ff'>缺少路线信息，请重新规划路线</font>";
    } else {
        const auto& info = _routeModel ? _routeModel->routeDetailInfo : nullptr;
        const std::string duration = duration2Description(info ? info->unPasstime : 0);
        const std::string distance = distance2Description(info ? info->unLength : 0);
        line = "<font size=17 color='#3795ff'>" + duration + "</font> <font size=16 color='#333333'>(" + distance;
        // The two ends are not counted: four nodes give 2 places.
        if (nodes.size() >= 3) line += "，途径" + std::to_string(nodes.size() - 2) + "个地方";
        line += ")</font>";
    }
    _detailLabel->SetText(line);
}
