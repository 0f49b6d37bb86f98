#pragma once
// The base of the guidance page's panel views: a view that follows the
// panel refresh notification and the rotation notifications, and lets its
// page hold off delayed actions while it is touched.
#include <cstdint>
#include <string>

#include "platform/ui/NotificationCenter.h"
#include "platform/ui/View.h"

namespace qnavi {

using tamor_platform::Notification;

// Panels refresh on this. Its object is null (every panel) or points to a
// tamor_platform::PlistValue holding one class name or an array of them.
inline constexpr const char* kNotificationQNaviUpdateSubviews = "Notification_QNavi_UpdateSubviews";

// A plain view with no behaviour of its own.
class QBaseView : public tamor_platform::View {
    TAMOR_UI_CLASS(QBaseView, View)
public:
    using View::View;
};

class QNaviSubviewDelegate {
public:
    virtual ~QNaviSubviewDelegate() = default;
    virtual void updateNaviSubviews(const Notification*) {}
    virtual void setFrameAndImage() {}
};

class QNaviSubviewDelayExecuteDelegate {
public:
    virtual ~QNaviSubviewDelayExecuteDelegate() = default;
    virtual void cancelDelayExecuteWhenTouchBegin() {}
    virtual void restartDealyExecuteWhenTouchEnd() {}
};

class QNaviBaseView : public QBaseView, public QNaviSubviewDelegate {
    TAMOR_UI_CLASS(QNaviBaseView, QBaseView)
public:
    // Registers for the refresh and the three rotation notifications.
    explicit QNaviBaseView(const tamor_platform::Rect& frame = {});
    ~QNaviBaseView() override;

    // Whether a refresh notification concerns this view: yes for none or
    // one without object, for its class name or an array holding it.
    bool checkNeedUpdate(const Notification* note) const;
    // The refresh of a panel, in this order: stop unless the notification
    // concerns it; apply its hidden key from the global store (stop when
    // hidden); update its content; reload its images when the night style
    // changed since it last looked; lay it out and redraw.
    void updateNaviSubviews(const Notification* note) override;
    void will_changeOrientation(const Notification* note);
    void animate_changeOrientation(const Notification* note);
    void did_changeOrientation(const Notification* note);
    // Hooks of the rotation phases; empty here.
    void setFrameAndImage() override {}
    virtual void will_setFrameAndImage() {}
    virtual void did_setFrameAndImage() {}
    // Called by subclasses from their touch handlers: passed to the
    // delegate while needDelayExecute is on.
    void cancelDelayExecuteWhenTouchBegin();
    void restartDealyExecuteWhenTouchEnd();
    void registerNotification();
    void unregisterNotification();

    // Values of the global navigation store and of the common store, with
    // their defaults for a missing key.
    static bool naviBool(const char* key, bool def);
    static int naviInt(const char* key, int def);
    static int commonInt(const char* key, int def);
    // The screen in points in portrait terms (w the short side) and whether
    // the status bar is in landscape (3 or 4) or portrait (1 or 2).
    static tamor_platform::Size portraitScreen();
    static bool isLandscape();
    static bool isPortrait();

    bool isNightMode() const { return _isNightMode; }
    bool needLandscape() const { return _needLandscape; }
    void setNeedLandscape(bool on) { _needLandscape = on; }
    bool needDelayExecute() const { return _needDelayExecute; }
    void setNeedDelayExecute(bool on) { _needDelayExecute = on; }
    bool needAnimateChangeOrientation() const { return _needAnimateChangeOrientation; }
    void setNeedAnimateChangeOrientation(bool on) { _needAnimateChangeOrientation = on; }
    bool needWillChangeOrientation() const { return _needWillChangeOrientation; }
    void setNeedWillChangeOrientation(bool on) { _needWillChangeOrientation = on; }
    bool needDidChangeOrientation() const { return _needDidChangeOrientation; }
    void setNeedDidChangeOrientation(bool on) { _needDidChangeOrientation = on; }
    int32_t type() const { return _type; }
    void setType(int32_t t) { _type = t; }
    // Not owned; cleared before the view goes.
    QNaviSubviewDelayExecuteDelegate* delegate() const { return _delegate; }
    void setDelegate(QNaviSubviewDelayExecuteDelegate* d) { _delegate = d; }

protected:
    // The panel's hidden key; null: the store never hides it.
    virtual const char* hiddenKey() const { return nullptr; }
    // Its value when the key is missing.
    virtual bool hiddenDefault() const { return true; }
    // Reads and applies the hidden state; true when hidden.
    virtual bool refreshHidden();
    // Step 3 of the refresh: the panel's content keys.
    virtual void updateContent() {}
    // Step 4: the images of the new style.
    virtual void reloadStyle() { setFrameAndImage(); }
    // Step 5: the layout after a refresh.
    virtual void layoutAfterRefresh() {}

    bool _isNightMode = false;
    bool _needLandscape = false;
    bool _needDelayExecute = false;
    bool _needAnimateChangeOrientation = true;
    bool _needWillChangeOrientation = false;
    bool _needDidChangeOrientation = false;
    int32_t _type = 0;
    QNaviSubviewDelayExecuteDelegate* _delegate = nullptr;
};

}  // namespace qnavi
