/*
 * Makes the labels and picture buttons that the offline pages share, and gives the line width for
 * their drawings by system version.
 */
#include "app/offlineui/OfflineResStyle.h"

#include "app/common/QNaviTool.h"
#include "app/offline/OfflineResUtil.h"

namespace offlineres {

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Label;
using tamor_platform::View;

std::shared_ptr<Label> label(double fontSize, Color color, tamor_platform::TextAlignment align) {
    auto l = View::Make<Label>();
    l->SetFont("", fontSize);
    l->SetTextColor(color);
    l->SetAlignment(align);
    return l;
}

std::shared_ptr<Button> iconButton(const std::string& image, const std::string& highlighted) {
    auto b = View::Make<Button>();
    b->SetImage(OfflineResUtil::loadImage(image));
    // This picture is for the pressed state alone; the call above names no state and sets the one
    // otherwise shown.
    b->SetImage(OfflineResUtil::loadImage(highlighted), tamor_platform::kStateHighlighted);
    return b;
}

double lineWidth() { return QNaviTool::systemVersionAbove(4.0f) ? 2 : 1; }

}  // namespace offlineres
