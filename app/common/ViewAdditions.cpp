/*
 * Reads and changes view frames, sums them up the superview chain into positions, and turns view
 * trees and package files into images. The setters rebuild the whole frame from its current
 * values, so only the requested part changes. For a picture, capture opens a canvas at the
 * screen's scale and DrawInto recurses through the subviews, handing position and alpha down. The
 * image loaders return null when nothing is found, and the stretching step passes that null on.
 */
#include "app/common/ViewAdditions.h"

#include <algorithm>
#include <cmath>

#include "platform/device/Device.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Window.h"

namespace qnavi {

using tamor_platform::Canvas;
using tamor_platform::EdgeInsets;
using tamor_platform::Image;

Point origin(const View* v) { return v->frame().origin; }
void setOrigin(View* v, Point p) {
    const Rect f = v->frame();
    v->SetFrame(Rect(p.x, p.y, f.width(), f.height()));
}
Size size(const View* v) { return v->frame().size; }
void setSize(View* v, Size s) {
    const Rect f = v->frame();
    v->SetFrame(Rect(f.x(), f.y(), s.width, s.height));
}
double centerX(const View* v) { return v->center().x; }
void setCenterX(View* v, double x) { v->SetCenter({x, v->center().y}); }
double centerY(const View* v) { return v->center().y; }
void setCenterY(View* v, double y) { v->SetCenter({v->center().x, y}); }

double ttScreenX(const View* v) {
    double x = 0;
    for (const View* p = v; p; p = p->superview()) x += p->frame().x();
    return x;
}

double ttScreenY(const View* v) {
    double y = 0;
    for (const View* p = v; p; p = p->superview()) y += p->frame().y();
    return y;
}

double screenViewX(const View* v) {
    double x = 0;
    for (const View* p = v; p; p = p->superview()) {
        x += p->frame().x();
        Point offset;
        if (p->ContentOffsetFor(&offset)) x -= offset.x;
    }
    return x;
}

double screenViewY(const View* v) {
    double y = 0;
    for (const View* p = v; p; p = p->superview()) {
        y += p->frame().y();
        Point offset;
        // A row at y 300 in a list at y 64 scrolled by 100 gives 300 + 64 - 100 = 264, where
        // ttScreenY gives 364.
        if (p->ContentOffsetFor(&offset)) y -= offset.y;
    }
    return y;
}

Rect screenFrame(const View* v) {
    return Rect(screenViewX(v), screenViewY(v), v->frame().width(), v->frame().height());
}

Point offsetFromView(const View* v, const View* ancestor) {
    Point sum;
    // The null test ends the walk at the top when ancestor is not in the chain. Scroll offsets are
    // not subtracted here.
    for (const View* p = v; p && p != ancestor; p = p->superview()) {
        sum.x += p->frame().x();
        sum.y += p->frame().y();
    }
    return sum;
}

void removeAllSubviews(View* v) {
    while (!v->subviews().empty()) v->subviews().back()->RemoveFromSuperview();
}

namespace {

// Draws v (and below it its subviews) with its bounds' top left at (x, y)
// of the canvas, in points.
void DrawInto(Canvas& canvas, const View* v, double x, double y, float alpha) {
    // Returning before the recursion leaves out the whole subtree, even subviews that are
    // themselves visible.
    if (v->hidden() || v->alpha() < 0.01f) return;
    // Alpha multiplies on the way down: a view at 0.5 inside one at 0.5 is drawn at 0.25.
    alpha *= v->alpha();
    const Size s = v->bounds().size;
    const Rect where(x, y, s.width, s.height);
    tamor_platform::Color bg = v->backgroundColor();
    if (bg.a > 0) {
        bg.a *= alpha;
        canvas.FillRect(where, bg);
    }
    if (v->HasContent()) {
        // Rounded up so a fractional edge keeps its pixel: 10.3 points at scale 2 is 20.6, so 21
        // pixels.
        const int pw = static_cast<int>(std::ceil(s.width * canvas.scale()));
        const int ph = static_cast<int>(std::ceil(s.height * canvas.scale()));
        if (pw > 0 && ph > 0) {
            // The content gets its own canvas, so Draw works from (0, 0) and the alpha applies
            // once to the finished picture. The pixels are then moved out, so this canvas is
            // spent.
            Canvas own(pw, ph, canvas.scale());
            const_cast<View*>(v)->Draw(own);
            if (auto img = Image::FromPixels(pw, ph, canvas.scale(), std::move(own.pixels())))
                canvas.DrawImage(*img, where, alpha);
        }
    }
    // Subviews sit at their frame in the view's bounds, whose origin scrolls.
    const Point scroll = v->bounds().origin;
    // Later subviews paint over earlier ones.
    for (const auto& sub : v->subviews()) {
        const Rect f = sub->frame();
        DrawInto(canvas, sub.get(), x + f.x() - scroll.x, y + f.y() - scroll.y, alpha);
    }
}

ImageRef PackageImage(const std::string& name) {
    const std::string base = tamor_platform::Device::AppPackageDirectory() + name;
    // The @2x file wins whatever the screen's scale. Either way the image carries the plain name,
    // without suffix or folder.
    if (auto img = Image::FromFile(base + "@2x.png", 2)) return img->Renamed(name);
    if (auto img = Image::FromFile(base + ".png", 1)) return img->Renamed(name);
    return nullptr;
}

}  // namespace

ImageRef capture(const View* v) {
    const Size s = v->bounds().size;
    const double scale = tamor_platform::Screen::Main().scale();
    const int pw = static_cast<int>(std::ceil(s.width * scale));
    const int ph = static_cast<int>(std::ceil(s.height * scale));
    if (pw <= 0 || ph <= 0) return nullptr;
    Canvas canvas(pw, ph, scale);
    // Starting at (0, 0) leaves the view's own place in its superview out of the picture.
    DrawInto(canvas, v, 0, 0, 1);
    return Image::FromPixels(pw, ph, scale, std::move(canvas.pixels()));
}

ImageRef resizableImageInCenter(const ImageRef& image) {
    if (!image) return nullptr;
    const Size s = image->size();
    EdgeInsets caps;
    // Opposite caps meet in the middle: a 40 by 20 image gets 20 left and right, 10 top and
    // bottom.
    caps.top = caps.bottom = s.height / 2;
    caps.left = caps.right = s.width / 2;
    return image->Resizable(caps);
}

ImageRef packageImageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    return PackageImage(name);
}

void layOutTitleUnderImage(tamor_platform::Button& button, double top, double bottom) {
    // Half the picture's width back centres the title; half the title's
    // width on centres the picture.
    const ImageRef image = button.CurrentImage();
    const double iw = image ? image->size().width : 0;
    button.titleInsets = tamor_platform::EdgeInsets{top, -iw / 2, bottom, 0};
    const double tw = button.TitleFrame().width();
    // The two side insets cancel out, so the picture shifts without losing room: a title 40 wide
    // gives 20 and -20.
    button.imageInsets = tamor_platform::EdgeInsets{0, tw / 2, 0, -tw / 2};
}

ImageRef resizableImageNamed(const std::string& name) { return resizableImageInCenter(packageImageNamed(name)); }

}  // namespace qnavi
