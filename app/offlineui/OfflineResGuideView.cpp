#include "app/offlineui/OfflineResGuideView.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/offline/OfflineResUtil.h"
#include "app/offlineui/OfflineResStyle.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Window.h"

using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

// Label number, text, font size.
struct Line {
    int number;
    const char* text;
    double size;
};
const Line kLines[] = {
    {1, "您还没有下载任何离线数据", 17},
    {2, "有了离线数据，导航就不再依赖网络：", 14},
    {3, "· 离线算路，省流量，速度快", 14},
    {4, "· 离线搜索地点和周边", 14},
    {5, "· 离线浏览地图", 14},
    {6, "获取离线数据：", 14},
    {8, "1. 点击上方的“省市列表”", 14},
    {9, "2. 选择省市，点击下载按钮", 14},
    {10, "3. 或点击“导入”，导入拷贝到手机的数据包", 14},
    {11, "建议在Wi-Fi网络下下载", 12},
};

}  // namespace

OfflineResGuideView OfflineResGuideView::make(const Rect& frame) {
    OfflineResGuideView g;
    // The lines keep their room: where the page is shorter than they are (a
    // phone held sideways) the guide scrolls.
    auto scroll = View::Make<tamor_platform::ScrollView>(frame);
    scroll->SetClipsToBounds(true);
    g.view = scroll;
    g.view->SetBackgroundColor(Color::Clear());
    const double w = frame.width();
    auto gapAfter = [](int number) { return number == 1 || number == 5 || number == 10 ? 10.0 : 2.0; };
    // Each line is as tall as its text at the frame's width: a line that
    // wraps on a narrow screen gets the room of its second line. The text
    // is measured in the screen's pixels, as it is drawn (glyphs hinted at
    // the pixel size are a little wider than at the point size).
    const double scale = std::max(1.0, tamor_platform::Screen::Main().scale());
    auto textHeight = [scale](const std::string& text, double size, double width) {
        const tamor_platform::Size px = tamor_platform::MeasureText(text, "", size * scale);
        const double lines = px.width > width * scale ? std::ceil(px.width / (width * scale)) : 1;
        return lines * px.height / scale;
    };
    size_t k = 0;
    double heights[std::size(kLines)];
    double linesHeight = 0;
    for (const Line& l : kLines) {
        auto label = offlineres::label(
            l.size, offlineres::grey(),
            l.number == 1 ? tamor_platform::TextAlignment::Center : tamor_platform::TextAlignment::Left);
        label->SetText(l.text);
        label->SetTag(l.number);
        const double width = w - (l.number == 1 ? 20 : 40);
        heights[k] = std::max(l.size + 10, std::ceil(textHeight(l.text, l.size, width)) + 4);
        linesHeight += heights[k] + gapAfter(l.number);
        g.labels[k++] = label;
    }
    // The icon and the lines fit the frame: the margin above them (20 at
    // most) gives way on a short screen, then the icon's area (90 high, its
    // picture centred) down to 60.
    const double spare = frame.height() - linesHeight - 95;
    const double top = std::clamp(spare, 0.0, 20.0);
    const double iconHeight = std::clamp(90 + std::min(spare, 0.0), 60.0, 90.0);
    g.loadIcon = View::Make<View>(Rect((w - 100) / 2, top, 100, iconHeight));
    g.loadIcon->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleRightMargin);
    g.view->AddSubview(g.loadIcon);
    double y = top + iconHeight + 5;
    k = 0;
    for (const Line& l : kLines) {
        auto& label = g.labels[k];
        label->SetFrame(Rect(l.number == 1 ? 10 : 30, y, w - (l.number == 1 ? 20 : 40), heights[k]));
        label->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        y += heights[k++] + gapAfter(l.number);
        g.view->AddSubview(label);
    }
    scroll->SetContentSize({w, y});
    return g;
}

void OfflineResGuideView::showIcon() const {
    auto icon =
        View::Make<tamor_platform::ImageView>(Rect(0, 0, loadIcon->bounds().width(), loadIcon->bounds().height()),
                                              OfflineResUtil::loadImage("navi_icon_loadmap"));
    icon->SetContentMode(tamor_platform::ContentMode::Center);
    loadIcon->AddSubview(icon);
}
