#include "app/offlineui/OfflineResGuideView.h"

#include <algorithm>

#include "app/offline/OfflineResUtil.h"
#include "app/offlineui/OfflineResStyle.h"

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
    g.view = View::Make<View>(frame);
    g.view->SetBackgroundColor(Color::Clear());
    const double w = frame.width();
    auto gapAfter = [](int number) { return number == 1 || number == 5 || number == 10 ? 10.0 : 2.0; };
    // The icon and the lines fit the frame: the margin above them (20 at
    // most) gives way on a short screen.
    double linesHeight = 0;
    for (const Line& l : kLines) linesHeight += l.size + 10 + gapAfter(l.number);
    const double top = std::clamp(frame.height() - linesHeight - 95, 0.0, 20.0);
    g.loadIcon = View::Make<View>(Rect((w - 100) / 2, top, 100, 90));
    g.view->AddSubview(g.loadIcon);
    double y = top + 95;
    size_t k = 0;
    for (const Line& l : kLines) {
        auto label = offlineres::label(
            l.size, offlineres::grey(),
            l.number == 1 ? tamor_platform::TextAlignment::Center : tamor_platform::TextAlignment::Left);
        label->SetText(l.text);
        label->SetTag(l.number);
        const double h = l.size + 10;
        label->SetFrame(Rect(l.number == 1 ? 10 : 30, y, w - (l.number == 1 ? 20 : 40), h));
        y += h + gapAfter(l.number);
        g.view->AddSubview(label);
        g.labels[k++] = label;
    }
    return g;
}

void OfflineResGuideView::showIcon() const {
    auto icon =
        View::Make<tamor_platform::ImageView>(Rect(0, 0, loadIcon->bounds().width(), loadIcon->bounds().height()),
                                              OfflineResUtil::loadImage("navi_icon_loadmap"));
    icon->SetContentMode(tamor_platform::ContentMode::Center);
    loadIcon->AddSubview(icon);
}
