/*
 * Decides whether the guidance page looks like day or night and supplies the colours and pictures
 * that follow from it. The decision is made afresh at each call from the key window's top page and
 * the global lite storage, so a colour or image fetched earlier does not change when the mode
 * does. Pictures are asked for by name, and pageImage, loadImage and loadImageFromBundle pass the
 * name down, each of the first two with a second source when the first lacks it. The stretching
 * and composing helpers work on images found this way, measured in points.
 */
#include "app/common/QNaviStyle.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/common/KFExtension.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/StorePaths.h"
#include "app/common/ViewAdditions.h"
#include "platform/device/Device.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Window.h"
#include "vi/vos/vbase/VPath.h"

using tamor_platform::Canvas;
using tamor_platform::Image;
using tamor_platform::NavigationController;
using tamor_platform::PlistValue;
using tamor_platform::Rect;
using tamor_platform::Screen;

namespace {

QColor Grey(int n, float a = 1) { return QColor::Rgb(n, n, n, a); }

}  // namespace

std::string QNaviStyle::topPageName() {
    tamor_platform::Window* w = Screen::Main().keyWindow();
    if (!w || !w->rootViewController()) return std::string();
    tamor_platform::ViewController* root = w->rootViewController().get();
    // Only a navigation controller at the root itself is looked into; one held inside another kind
    // of root controller gives that root's own name.
    if (auto* nav = dynamic_cast<NavigationController*>(root)) {
        tamor_platform::ViewController* top = nav->top();
        return top ? top->ClassName() : std::string();
    }
    return root->ClassName();
}

bool QNaviStyle::isNightMode() {
    // The name must match exactly, so another page pushed on top of the guidance page puts the
    // style back to day.
    if (topPageName() != "QNaviViewController") return false;
    const QMutableDictionary& global = QNaviLiteStorage::getInstance()->getGlobalLiteStorage();
    // The satellite setting is tested first and wins: with both values on, the result is day. Both
    // default to false, so an empty store means day.
    if (global.boolValueForKey(kQNaviConfigSatelliteMap, false)) return false;
    return global.boolValueForKey(kNaviDayNightMode, false);
}

QColor QNaviStyle::getNaviTurnAroundIconViewTextColor() { return QColor::Rgb(64, 255, 162); }
QColor QNaviStyle::getNaviTurnAroundIconViewTextShadowColor() { return QColor{0, 0, 0, 0.5f}; }
QColor QNaviStyle::getNaviTurnAroundTextViewAddressTextColor() { return QColor::White(); }
QColor QNaviStyle::getNaviTurnAroundTextViewRemainDistTextColor() { return QColor::White(); }
QColor QNaviStyle::getNaviTurnAroundTextViewRemainTimeTextColor() { return QColor::White(); }
QColor QNaviStyle::getNaviTurnAroundTextViewProgressBarBackgroundColor() {
    return isNightMode() ? Grey(153) : Grey(114);
}
QColor QNaviStyle::getNaviTurnAroundTextViewProgressColor() { return QColor::Rgb(137, 198, 32); }
QColor QNaviStyle::getNaviSummaryViewTitleTextColor() { return qnavi::colorWithHex(0xffc8c8c8); }
QColor QNaviStyle::getNaviSummaryViewNumberTextColor() {
    // The leading ff is the alpha byte and has to be written out; 0xd9d9d9 alone would have alpha
    // 0.
    return qnavi::colorWithHex(isNightMode() ? 0xffd9d9d9 : 0xffffffff);
}
QColor QNaviStyle::getNaviSummaryViewAddressTextColor() {
    return qnavi::colorWithHex(isNightMode() ? 0xffd9d9d9 : 0xffffffff);
}
QColor QNaviStyle::getNaviMenuViewTitleTextColor() { return isNightMode() ? Grey(242) : QColor::White(); }
QColor QNaviStyle::getNaviMenuViewButtonTextColor() { return QColor::Black(); }
QColor QNaviStyle::getNaviNoticeTipsViewTipsColor() {
    return qnavi::colorWithHex(isNightMode() ? 0xffc7c7c7 : 0xffffffff);
}
QColor QNaviStyle::getNaviMapScaleViewContentColor() { return isNightMode() ? Grey(178) : QColor::Black(); }
QColor QNaviStyle::getNaviExtendTipsViewProgressColor() { return QColor::Rgb(242, 29, 29); }

namespace qnavi {

std::string dayStyleBundle() { return tamor_platform::Device::AppPackageDirectory() + "naviDaystyleImage.bundle/"; }
std::string nightStyleBundle() { return tamor_platform::Device::AppPackageDirectory() + "naviNightstyleImage.bundle/"; }

ImageRef loadImageFromBundle(const std::string& name, const std::string& bundle) {
    if (name.empty() || bundle.empty()) return nullptr;
    std::string base = name;
    // Cuts ".png" wherever it stands and searches again from the start, so "plain.png.png" becomes
    // "plain" and "a.pngb" becomes "ab".
    for (std::size_t at; (at = base.find(".png")) != std::string::npos;) base.erase(at, 4);
    const std::string dir = _tamor_vi::VEnsureTrailingSlash(bundle);
    // Opened at scale 2, a file 8 pixels wide measures 4 points. The image takes the bare name,
    // whichever file it came from.
    if (auto img = Image::FromFile(dir + base + "@2x.png", 2)) return img->Renamed(base);
    if (auto img = Image::FromFile(dir + base + ".png", 1)) return img->Renamed(base);
    return nullptr;
}

ImageRef loadImage(const std::string& name) {
    if (name.empty()) return nullptr;
    if (QNaviStyle::isNightMode())
        if (auto img = loadImageFromBundle(name, nightStyleBundle())) return img;
    return loadImageFromBundle(name, dayStyleBundle());
}

ImageRef pageImage(const std::string& name) {
    if (auto img = loadImage(name)) return img;
    return packageImageNamed(name);
}

ImageRef stretchedPageImage(const std::string& name) { return resizableImageInCenter(pageImage(name)); }

ImageRef loadImageStretch(const std::string& name, Point p, Size s) {
    ImageRef img = pageImage(name);
    if (!img) return nullptr;
    const Size is = img->size();
    // The area free to stretch starts at row p.x and column p.y and has the size s; the caps are
    // what remains around it, so it has to lie inside the image for them to stay at zero or above.
    EdgeInsets caps;
    caps.top = p.x;
    caps.left = p.y;
    caps.bottom = is.height - p.x - s.height;
    caps.right = is.width - p.y - s.width;
    return img->Resizable(caps);
}

ImageRef imageWithSpeed(int /*speed*/) { return loadImage("limitcamera"); }

ImageRef imageWithObject(const PlistValue& tip) {
    if (!tip.isDictionary()) return nullptr;
    const Dictionary& d = tip.dictionaryValue();
    const int speed = intValueForKey(d, "speed", 0);
    // A speed of 60000 is passed on as 60, while 999 or less goes by the name.
    if (speed > 999) return imageWithSpeed(speed / 1000);
    return loadImage(stringValueForKey(d, "name", "", 0));
}

ImageRef imageWithColor(QColor color, Size size) { return Image::Filled(color, size); }

ImageRef getComposeStretchImageViewWithImageNameDic(const Dictionary& names, Size target, const EdgeInsets& insets,
                                                    const Dictionary& /*unused*/) {
    // A missing name and a picture that does not load both give null, and the part is then simply
    // left out.
    auto load = [&](const char* key) {
        const std::string n = stringValueForKey(names, key, "", 2);
        return n.empty() ? nullptr : loadImage(n);
    };
    ImageRef left = load("left"), middle = load("middle"), right = load("right");
    if (!left && !middle && !right) return nullptr;
    double total = 0, scale = 1;
    for (const ImageRef& img : {left, middle, right})
        if (img) {
            total += img->size().width;
            // The highest scale among the parts is used for the whole, so the sharpest part keeps
            // its pixels.
            scale = std::max(scale, img->scale());
        }
    double middleWidth = middle ? middle->size().width : 0;
    // Parts 3, 4 and 5 wide with a target of 30 leave a surplus of 18, so the middle grows from 4
    // to 22. With a target of 5 nothing shrinks and the result is 12 wide.
    if (middle && target.width > total) {
        middle = middle->Resizable(insets);
        middleWidth += target.width - total;
        total = target.width;
    }
    // Points become pixels here, rounded up so that a fraction of a pixel at the edge is not cut
    // off.
    const int pw = static_cast<int>(std::ceil(total * scale));
    const int ph = static_cast<int>(std::ceil(target.height * scale));
    if (pw <= 0 || ph <= 0) return nullptr;
    Canvas canvas(pw, ph, scale);
    double x = 0;
    if (left) {
        canvas.DrawImage(*left, Rect(0, 0, left->size().width, target.height));
        x = left->size().width;
    }
    if (middle) {
        canvas.DrawImage(*middle, Rect(x, 0, middleWidth, target.height));
        x += middleWidth;
    }
    if (right) canvas.DrawImage(*right, Rect(x, 0, right->size().width, target.height));
    return Image::FromPixels(pw, ph, scale, std::move(canvas.pixels()));
}

QColor colorWithHex(uint32_t hex) {
    float r, g, b, a;
    colorWithHex(hex, &r, &g, &b, &a);
    return QColor{r, g, b, a};
}

// For 0x80FF0000 this gives alpha 128/255, red 1, and green and blue 0.
void colorWithHex(uint32_t hex, float* red, float* green, float* blue, float* alpha) {
    if (alpha) *alpha = static_cast<float>((hex >> 24) & 0xFF) / 255.0f;
    if (red) *red = static_cast<float>((hex >> 16) & 0xFF) / 255.0f;
    if (green) *green = static_cast<float>((hex >> 8) & 0xFF) / 255.0f;
    if (blue) *blue = static_cast<float>(hex & 0xFF) / 255.0f;
}

}  // namespace qnavi
