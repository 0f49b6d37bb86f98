#pragma once
// Frame and screen-position operations on views, a picture of a view, and
// images stretched from their centre.
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace qnavi {

using tamor_platform::ImageRef;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::View;

Point origin(const View* v);
void setOrigin(View* v, Point p);  // the size stays
Size size(const View* v);
void setSize(View* v, Size s);  // the origin stays
double centerX(const View* v);
void setCenterX(View* v, double x);
double centerY(const View* v);
void setCenterY(View* v, double y);

// The sums of the frame x (y) of the view and all its ancestors.
double ttScreenX(const View* v);
double ttScreenY(const View* v);
// The same, less the content offset of every scroll view on the way (the
// view itself included).
double screenViewX(const View* v);
double screenViewY(const View* v);
Rect screenFrame(const View* v);
// The sums of x and y from the view up to, not including, ancestor (to the
// top when it is no ancestor); (0, 0) for the view itself.
Point offsetFromView(const View* v, const View* ancestor);
// Removes the subviews, last first.
void removeAllSubviews(View* v);
// A picture of the view and its subviews at the screen's scale: their
// backgrounds and content, with their alpha; null for an empty view.
ImageRef capture(const View* v);

// A copy of the image that stretches only its centre lines.
ImageRef resizableImageInCenter(const ImageRef& image);
// The named image of the application package ("name@2x.png" first, then
// "name.png"), stretched from its centre; null when there is none.
ImageRef resizableImageNamed(const std::string& name);
// Lays a button's title out under its picture, both centred in the button
// (the button puts them side by side): the title top and bottom insets as
// given. Called again whenever the title changes.
void layOutTitleUnderImage(tamor_platform::Button& button, double top, double bottom);
// The named image of the application package, as it is; null when missing.
ImageRef packageImageNamed(const std::string& name);

}  // namespace qnavi
