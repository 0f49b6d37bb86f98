/*
 * Turns the live view hierarchy into cJSON nodes and applies edits that arrive as JSON back onto
 * views. The two toDict overloads and AddViewKeys recurse from the application through its windows
 * down to each subview. An address in a node is only a number to compare with: lookups walk the
 * live tree again and never turn it back into a pointer, so the address of a view that has gone is
 * not dereferenced. Two atomic flags record separately whether the change observer is installed
 * and whether a change was seen.
 */
#include "debugportal/ViewTree.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "debugportal/highlightViewController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace lvw {

using namespace tamor_platform;

namespace {

// Whole values below 1e15 print without a fraction, so 320.0 gives "320". The rest get up to 15
// significant digits, which hides binary rounding: 0.1 + 0.2 gives "0.3".
std::string Number(double v) {
    char buf[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
    } else {
        std::snprintf(buf, sizeof buf, "%.15g", v);
    }
    // "-0" reads oddly.
    if (std::strcmp(buf, "-0") == 0) return "0";
    return buf;
}

void AddBase(cJSON* node, const char* className, const void* object) {
    cJSON_AddStringToObject(node, "className", className);
    // Addresses are 64-bit here; a double carries them exactly up to 2^53,
    // which user-space addresses stay below.
    cJSON_AddNumberToObject(node, "address", static_cast<double>(AddressOf(object)));
}

void AddViewKeys(cJSON* node, const View& view) {
    cJSON_AddStringToObject(node, "frame", RectToString(view.frame()).c_str());
    cJSON_AddStringToObject(node, "bounds", RectToString(view.bounds()).c_str());
    cJSON_AddBoolToObject(node, "hidden", view.hidden());
    cJSON* subs = cJSON_AddArrayToObject(node, "subviews");
    for (const ViewRef& sub : view.subviews()) {
        // A null child is the highlight overlay, so it is skipped here. release() hands the node
        // to the array, which then frees it together with the parent.
        JsonPtr child = toDict(*sub);
        if (child) cJSON_AddItemToArray(subs, child.release());
    }
}

std::atomic<bool> g_observing{false};
std::atomic<bool> g_needsRefresh{false};

// Only raises the flag, so any number of changes count as one until setNeedsRefresh(false) clears
// it.
void ViewChanged() { g_needsRefresh.store(true); }

}  // namespace

std::string RectToString(const Rect& r) {
    return "{{" + Number(r.x()) + ", " + Number(r.y()) + "}, {" + Number(r.width()) + ", " + Number(r.height()) + "}}";
}

bool RectFromString(const std::string& text, Rect* out) {
    // sscanf would stop at the first NUL and ignore what follows, so such text is refused up
    // front.
    if (text.size() > 200 || text.find('\0') != std::string::npos) return false;
    double v[4];
    int used = -1;
    // %n is not counted in the result and is stored only once both closing braces have matched.
    // "{{1, 2}, {3, 4}" still returns 4 but leaves used at -1, and a trailing "x" after complete
    // text makes used one less than the size.
    if (std::sscanf(text.c_str(), " { { %lf , %lf } , { %lf , %lf } } %n", &v[0], &v[1], &v[2], &v[3], &used) != 4 ||
        used != static_cast<int>(text.size()))
        return false;
    // %lf also accepts "inf" and "nan". The check comes before the write, so *out keeps its old
    // value on every failure.
    for (double d : v)
        if (!std::isfinite(d)) return false;
    *out = Rect(v[0], v[1], v[2], v[3]);
    return true;
}

int64_t AddressOf(const void* object) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(object)); }

JsonPtr toDict(const Application& app) {
    JsonPtr node(cJSON_CreateObject());
    AddBase(node.get(), "Application", &app);
    cJSON_AddStringToObject(node.get(), "bounds", RectToString(Screen::Main().Bounds()).c_str());
    cJSON* subs = cJSON_AddArrayToObject(node.get(), "subviews");
    for (Window* w : Screen::Main().Windows()) {
        JsonPtr child = toDict(*w);
        if (child) cJSON_AddItemToArray(subs, child.release());
    }
    return node;
}

JsonPtr toDict(const View& view) {
    // Returning before the node is built also leaves out anything below the overlay.
    if (dynamic_cast<const HighlightView*>(&view)) return nullptr;
    JsonPtr node(cJSON_CreateObject());
    AddBase(node.get(), view.ClassName(), &view);
    AddViewKeys(node.get(), view);
    if (auto* w = dynamic_cast<const Window*>(&view)) {
        cJSON_AddBoolToObject(node.get(), "keyWindow", w->isKey());
    } else if (auto* l = dynamic_cast<const Label*>(&view)) {
        cJSON_AddStringToObject(node.get(), "text", l->text().c_str());
        // An empty font name or a zero size leaves its key out, so readers must treat both as
        // optional.
        if (!l->fontName().empty()) cJSON_AddStringToObject(node.get(), "fontName", l->fontName().c_str());
        if (l->fontSize() != 0) cJSON_AddNumberToObject(node.get(), "fontSize", l->fontSize());
    } else if (auto* b = dynamic_cast<const Button*>(&view)) {
        cJSON_AddStringToObject(node.get(), "text", b->CurrentTitle().c_str());
    }
    return node;
}

bool ValidViewInfo(const cJSON* info) {
    if (!cJSON_IsObject(info)) return false;
    Rect r;
    for (const char* key : {"frame", "bounds"}) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(info, key);
        // Only an absent key is skipped. A JSON null counts as present and is refused as the wrong
        // kind.
        if (!v) continue;
        if (!cJSON_IsString(v) || !RectFromString(v->valuestring, &r)) return false;
        if (r.size.width < 0 || r.size.height < 0) return false;
    }
    for (const char* key : {"hidden", "opaque"}) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(info, key);
        if (v && !cJSON_IsBool(v)) return false;
    }
    return true;
}

bool fromDict(View& view, const cJSON* info) {
    // Everything is checked before the first setter runs, so a bad "opaque" cannot leave a view
    // with only its frame changed.
    if (!ValidViewInfo(info)) return false;
    Rect r;
    if (const cJSON* v = cJSON_GetObjectItemCaseSensitive(info, "frame"); v && RectFromString(v->valuestring, &r))
        view.SetFrame(r);
    if (const cJSON* v = cJSON_GetObjectItemCaseSensitive(info, "bounds"); v && RectFromString(v->valuestring, &r))
        view.SetBounds(r);
    if (const cJSON* v = cJSON_GetObjectItemCaseSensitive(info, "hidden")) view.SetHidden(cJSON_IsTrue(v));
    if (const cJSON* v = cJSON_GetObjectItemCaseSensitive(info, "opaque")) view.SetOpaque(cJSON_IsTrue(v));
    return true;
}

// Unlike toDict, this walk does not skip the highlight overlay, so the overlay's address can be
// found; highlightViewController::Toggle handles that case.
View* ViewWithAddress(View& root, int64_t address) {
    if (AddressOf(&root) == address) return &root;
    for (const ViewRef& sub : root.subviews())
        if (View* hit = ViewWithAddress(*sub, address)) return hit;
    return nullptr;
}

View* ViewWithAddress(const Application& /*app*/, int64_t address) {
    for (Window* w : Screen::Main().Windows())
        if (View* hit = ViewWithAddress(*w, address)) return hit;
    return nullptr;
}

void ViewObserver::startObserving() {
    // The exchange lets only the call that flips the flag register the observer; repeated starts
    // do nothing.
    if (g_observing.exchange(true)) return;
    View::SetChangeObserver(&ViewChanged);
}

void ViewObserver::stopObserving() {
    // Stopping leaves g_needsRefresh as it was, so a change seen earlier can still be picked up.
    if (!g_observing.exchange(false)) return;
    View::SetChangeObserver(nullptr);
}

bool ViewObserver::observing() { return g_observing.load(); }
bool ViewObserver::needsRefresh() { return g_needsRefresh.load(); }
void ViewObserver::setNeedsRefresh(bool on) { g_needsRefresh.store(on); }

}  // namespace lvw
