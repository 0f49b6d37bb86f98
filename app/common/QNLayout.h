#pragma once
// The margin-and-size layout of views: a record of margins and a size kept
// per view in one table and applied again whenever the view moves to a new
// superview; frame edges that set the layout of a layout view and move any
// other view; and the autoresizing bits.
#include <cfloat>
#include <memory>
#include <utility>

#include "platform/ui/View.h"

namespace qnavi {

using tamor_platform::View;

// A member holding this is unset.
constexpr float kQNLayoutUnset = -FLT_MAX;

struct QNLayout {
    // Margins to the superview, then the size.
    float top = kQNLayoutUnset, left = kQNLayoutUnset, bottom = kQNLayoutUnset, right = kQNLayoutUnset;
    float width = kQNLayoutUnset, height = kQNLayoutUnset;
};
bool operator==(const QNLayout& a, const QNLayout& b);

// Keeps the layout for the view and applies it now when it has a superview.
void setLayout(View* view, const QNLayout& layout);
// A new view of class T (made from args) with an empty frame and the layout.
template <class T = View, class... A>
std::shared_ptr<T> initWithLayout(const QNLayout& layout, A&&... args) {
    auto v = View::Make<T>(std::forward<A>(args)...);
    v->SetFrame(tamor_platform::Rect());
    setLayout(v.get(), layout);
    return v;
}
// The stored layout; all zero for a view without one.
QNLayout layout(const View* view);
bool isLayoutView(const View* view);
// Sets the frame and the autoresizing bits from the layout against the
// superview's size: what is set is pinned, the rest follows the superview.
void setLayoutWithSuperview(View* view, const QNLayout& layout, const View* superview);

float left(const View* v);
float top(const View* v);
float width(const View* v);
float height(const View* v);
float right(const View* v);   // x + width
float bottom(const View* v);  // y + height
// On a layout view each replaces one member of the layout (left margin, top
// margin, width, height, right margin, bottom margin) and applies it again;
// on any other view they move or size the frame (setRight and setBottom
// move the view so that the edge lies at the value).
void setLeft(View* v, float value);
void setTop(View* v, float value);
void setWidth(View* v, float value);
void setHeight(View* v, float value);
void setRight(View* v, float value);
void setBottom(View* v, float value);

void addAutoresizingMask(View* v, unsigned mask);
void removeAutoresizingMask(View* v, unsigned mask);
// Any of the bits is set.
bool hasAutoresizingMask(const View* v, unsigned mask);

}  // namespace qnavi
