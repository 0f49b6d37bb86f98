#pragma once
// The guidance page's day and night style, the text colours of the guidance
// panels by style, images of the day or night image bundle, and colours
// from 0xAARRGGBB values.
#include <cstdint>
#include <string>

#include "platform/plist/PlistValue.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

using QColor = tamor_platform::Color;

class QNaviStyle {
public:
    // Night only while the top page of the navigation stack is the guidance
    // page ("QNaviViewController"): then the global store's
    // "naviDayNightMode", unless its "q_navi_config_satellite_map" is on.
    static bool isNightMode();
    // The class name of the top page: the top of the key window's
    // navigation stack, or its root page; "" when there is none.
    static std::string topPageName();

    static QColor getNaviTurnAroundIconViewTextColor();
    static QColor getNaviTurnAroundIconViewTextShadowColor();
    static QColor getNaviTurnAroundTextViewAddressTextColor();
    static QColor getNaviTurnAroundTextViewRemainDistTextColor();
    static QColor getNaviTurnAroundTextViewRemainTimeTextColor();
    static QColor getNaviTurnAroundTextViewProgressBarBackgroundColor();
    static QColor getNaviTurnAroundTextViewProgressColor();
    static QColor getNaviSummaryViewTitleTextColor();
    static QColor getNaviSummaryViewNumberTextColor();
    static QColor getNaviSummaryViewAddressTextColor();
    static QColor getNaviMenuViewTitleTextColor();
    static QColor getNaviMenuViewButtonTextColor();
    static QColor getNaviNoticeTipsViewTipsColor();
    static QColor getNaviMapScaleViewContentColor();
    static QColor getNaviExtendTipsViewProgressColor();
};

namespace qnavi {

using tamor_platform::EdgeInsets;
using tamor_platform::ImageRef;
using tamor_platform::Point;
using tamor_platform::Size;

// The folders of the two image bundles in the application package.
std::string dayStyleBundle();    // ".../naviDaystyleImage.bundle/"
std::string nightStyleBundle();  // ".../naviNightstyleImage.bundle/"

// The PNG name (every ".png" taken off) from the bundle folder: "name@2x.png"
// first, then "name.png"; null for an empty name or bundle, or no file.
ImageRef loadImageFromBundle(const std::string& name, const std::string& bundle);
// From the night bundle in the night style (falling back to the day
// bundle), else from the day bundle; null for an empty name.
ImageRef loadImage(const std::string& name);
// A picture of the screens: loadImage, else the application package's;
// null when neither has it.
ImageRef pageImage(const std::string& name);
// The same, stretched about its centre.
ImageRef stretchedPageImage(const std::string& name);
// pageImage, stretchable with the caps top p.x,
// left p.y, bottom height - p.x - s.height, right width - p.y - s.width.
ImageRef loadImageStretch(const std::string& name, Point p, Size s);
// "limitcamera", whatever the speed.
ImageRef imageWithSpeed(int speed);
// A tip record: null unless a dictionary; a "speed" above 999 gives
// imageWithSpeed(speed / 1000), else loadImage of its trimmed "name".
ImageRef imageWithObject(const tamor_platform::PlistValue& tip);
// An image of the size filled with the colour.
ImageRef imageWithColor(QColor color, Size size);
// The images named by "left", "middle" and "right" side by side at the
// target height; when the target is wider than the three, the middle one
// stretches (with the cap insets) by the surplus. The last dictionary is not
// used. Null when none of the three loads.
ImageRef getComposeStretchImageViewWithImageNameDic(const tamor_platform::PlistValue::Dictionary& names, Size target,
                                                    const EdgeInsets& insets,
                                                    const tamor_platform::PlistValue::Dictionary& unused);

// 0xAARRGGBB, each byte / 255.
QColor colorWithHex(uint32_t hex);
// The components (0-1) into the pointers that are not null.
void colorWithHex(uint32_t hex, float* red, float* green, float* blue, float* alpha);

}  // namespace qnavi
