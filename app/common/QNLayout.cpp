/*
 * Places views by margins and sizes relative to their superview and turns the same settings into
 * an autoresizing mask. Layouts are kept in a table beside the views, so a view of any class can
 * have one without a member for it. Setting a layout stores it and applies it at once if the view
 * has a superview; otherwise a hook applies it when the view gets one. The edge and size setters
 * go through the stored layout if there is one and change the bare frame if not.
 */
#include "app/common/QNLayout.h"

#include <mutex>
#include <unordered_map>

namespace qnavi {

using tamor_platform::Rect;

namespace {

// Zero is a real margin or size; only the marker value means that a member was left out.
bool Set(float v) { return v != kQNLayoutUnset; }

// The layout table: a view's address to its layout. Entries go when their
// view is destroyed, so a later view at the same address starts without one.
struct LayoutTable {
    std::mutex mutex;
    std::unordered_map<const View*, QNLayout> entries;
};

LayoutTable& Table() {
    // Never freed, so the destroy hook can still use it for views that go away while the process
    // is ending.
    static LayoutTable* table = new LayoutTable;  // lives as long as the process
    return *table;
}

// Every view, of any class, applies its layout on moving to a superview and
// leaves the table when it goes. Installed before the first layout is kept.
void InstallHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        View::SetMoveHook([](View* view, View* newSuperview) {
            // Taking a view out of its superview keeps its entry, so the layout applies again when
            // the view is added somewhere later.
            if (!newSuperview) return;
            QNLayout l;
            {
                LayoutTable& t = Table();
                std::lock_guard<std::mutex> g(t.mutex);
                auto it = t.entries.find(view);
                if (it == t.entries.end()) return;
                l = it->second;
            }
            // Applied from a copy after the lock is released: the mutex is not recursive, and code
            // reached through SetFrame may ask for a layout itself.
            setLayoutWithSuperview(view, l, newSuperview);
        });
        View::SetDestroyHook([](View* view) {
            LayoutTable& t = Table();
            std::lock_guard<std::mutex> g(t.mutex);
            t.entries.erase(view);
        });
    });
}

bool Lookup(const View* view, QNLayout* out) {
    LayoutTable& t = Table();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.entries.find(view);
    if (it == t.entries.end()) return false;
    // isLayoutView passes null because it only asks whether there is an entry.
    if (out) *out = it->second;
    return true;
}

// For a layout view: changes one member and applies the layout again.
template <class F>
bool ChangeLayout(View* v, F change) {
    QNLayout l;
    if (!Lookup(v, &l)) return false;
    change(l);
    setLayout(v, l);
    return true;
}

// One axis: offset and length from margin, length and far margin against
// the superview's length; false leaves the frame's own.
bool Axis(float near, float length, float far, double total, double* pos, double* len) {
    // Two of the three values settle an axis, tried in this order, so with all three set the far
    // margin is ignored. In a superview 320 long, near 10 and far 20 give length 290; length 100
    // and far 20 give position 200. With fewer than two set, pos and len are left as they came in.
    if (Set(near) && Set(length)) {
        *pos = near;
        *len = length;
    } else if (Set(near) && Set(far)) {
        *pos = near;
        *len = total - near - far;
    } else if (Set(length) && Set(far)) {
        *len = length;
        *pos = total - length - far;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool operator==(const QNLayout& a, const QNLayout& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.width == b.width &&
           a.height == b.height;
}

void setLayout(View* view, const QNLayout& l) {
    InstallHooks();
    {
        LayoutTable& t = Table();
        std::lock_guard<std::mutex> g(t.mutex);
        // Stored before it is applied, and in a block of its own so that the lock is free when the
        // frame changes.
        t.entries[view] = l;
    }
    if (view->superview()) setLayoutWithSuperview(view, l, view->superview());
}

QNLayout layout(const View* view) {
    QNLayout l;
    if (Lookup(view, &l)) return l;
    // Zeros here mean that there is no layout, yet as a layout they would count as set. Ask
    // isLayoutView before passing this result back to setLayout.
    return QNLayout{0, 0, 0, 0, 0, 0};
}

bool isLayoutView(const View* view) { return Lookup(view, nullptr); }

void setLayoutWithSuperview(View* view, const QNLayout& l, const View* superview) {
    using namespace tamor_platform;
    // Starts with everything flexible and fixes each member that is set. Left, top, width and
    // height set leave just the right and bottom margins flexible. The result replaces the view's
    // mask, so bits added through addAutoresizingMask are lost whenever the layout is applied
    // again.
    unsigned mask = kFlexibleLeftMargin | kFlexibleWidth | kFlexibleRightMargin | kFlexibleTopMargin | kFlexibleHeight |
                    kFlexibleBottomMargin;
    if (Set(l.left)) mask &= ~kFlexibleLeftMargin;
    if (Set(l.width)) mask &= ~kFlexibleWidth;
    if (Set(l.right)) mask &= ~kFlexibleRightMargin;
    if (Set(l.top)) mask &= ~kFlexibleTopMargin;
    if (Set(l.height)) mask &= ~kFlexibleHeight;
    if (Set(l.bottom)) mask &= ~kFlexibleBottomMargin;
    view->SetAutoresizingMask(mask);

    const Rect sf = superview ? superview->frame() : Rect();
    Rect f = view->frame();
    // Starting from the current frame lets an axis that Axis can't settle keep its position and
    // length.
    double x = f.x(), w = f.width(), y = f.y(), h = f.height();
    Axis(l.left, l.width, l.right, sf.width(), &x, &w);
    Axis(l.top, l.height, l.bottom, sf.height(), &y, &h);
    view->SetFrame(Rect(x, y, w, h));
}

float left(const View* v) { return static_cast<float>(v->frame().x()); }
float top(const View* v) { return static_cast<float>(v->frame().y()); }
float width(const View* v) { return static_cast<float>(v->frame().width()); }
float height(const View* v) { return static_cast<float>(v->frame().height()); }
float right(const View* v) { return static_cast<float>(v->frame().maxX()); }
float bottom(const View* v) { return static_cast<float>(v->frame().maxY()); }

void setLeft(View* v, float value) {
    // For a view with a layout this changes the stored member and places the view again, so the
    // value also holds for its next superview.
    if (ChangeLayout(v, [&](QNLayout& l) { l.left = value; })) return;
    Rect f = v->frame();
    v->SetFrame(Rect(value, f.y(), f.width(), f.height()));
}

void setTop(View* v, float value) {
    if (ChangeLayout(v, [&](QNLayout& l) { l.top = value; })) return;
    Rect f = v->frame();
    v->SetFrame(Rect(f.x(), value, f.width(), f.height()));
}

void setWidth(View* v, float value) {
    if (ChangeLayout(v, [&](QNLayout& l) { l.width = value; })) return;
    Rect f = v->frame();
    v->SetFrame(Rect(f.x(), f.y(), value, f.height()));
}

void setHeight(View* v, float value) {
    if (ChangeLayout(v, [&](QNLayout& l) { l.height = value; })) return;
    Rect f = v->frame();
    v->SetFrame(Rect(f.x(), f.y(), f.width(), value));
}

// With a layout, value is the margin to the superview's right edge. Without one it is the x
// coordinate the view's right edge moves to, with the width kept: width 30 and value 100 give x =
// 70.
void setRight(View* v, float value) {
    if (ChangeLayout(v, [&](QNLayout& l) { l.right = value; })) return;
    Rect f = v->frame();
    v->SetFrame(Rect(value - f.width(), f.y(), f.width(), f.height()));
}

// Works like setRight on the vertical axis: a margin for a view with a layout, otherwise the y
// coordinate of the lower edge with the height kept.
void setBottom(View* v, float value) {
    if (ChangeLayout(v, [&](QNLayout& l) { l.bottom = value; })) return;
    Rect f = v->frame();
    v->SetFrame(Rect(f.x(), value - f.height(), f.width(), f.height()));
}

void addAutoresizingMask(View* v, unsigned mask) { v->SetAutoresizingMask(v->autoresizingMask() | mask); }
void removeAutoresizingMask(View* v, unsigned mask) { v->SetAutoresizingMask(v->autoresizingMask() & ~mask); }
// True as soon as one of the given bits is set; it does not ask for all of them.
bool hasAutoresizingMask(const View* v, unsigned mask) { return (v->autoresizingMask() & mask) != 0; }

}  // namespace qnavi
