#pragma once
// The empty-state guide of the offline pages: ten lines on what offline
// data gives and how to get it, and an area for the map icon.
#include <array>
#include <memory>

#include "platform/ui/Controls.h"

struct OfflineResGuideView {
    std::shared_ptr<tamor_platform::View> view;
    // The guide's labels 1 to 6 and 8 to 11 (there is no label 7).
    std::array<std::shared_ptr<tamor_platform::Label>, 10> labels;
    std::shared_ptr<tamor_platform::View> loadIcon;

    // The guide over the given frame, its texts grey; the icon area empty.
    static OfflineResGuideView make(const tamor_platform::Rect& frame);
    // Puts "navi_icon_loadmap", centred, into the icon area.
    void showIcon() const;
};
