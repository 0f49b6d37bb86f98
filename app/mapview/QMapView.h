#pragma once
// The application's one map view, which every map page borrows: the GL
// drawing surface, the touch layer above it and the overlays that pages
// draw after the map. A display link draws frames while the map framework
// reports work (engine message 39 with 1, until 39 with 0) or a page starts
// it; while the view is in the background it neither draws nor starts.
// Installs itself as the map control's answer to "is the map view in the
// background". Main thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/mapview/EAGLView.h"
#include "app/mapview/QBaseMapViewDelegate.h"
#include "app/mapview/QTapDetectingView.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"

// Something a page draws with GL over the map after each frame.
class QBaseOverlay {
public:
    virtual ~QBaseOverlay() = default;
    virtual bool isShow() { return false; }
    virtual void draw() {}
};

class QMapView : public tamor_platform::View {
    TAMOR_UI_CLASS(QMapView, tamor_platform::View)
public:
    // The shared view, made on first use (on the main thread); it lives
    // until the process ends.
    static QMapView* getInstance();
    // The same, as the toolkit's shared reference (to add it to a page).
    static std::shared_ptr<QMapView> sharedView();

    ~QMapView() override;

    // SetFrame, then (when the drawing view's frame differs) the drawing
    // view and the touch layer fill the view and the map status's bound
    // rectangle becomes the framebuffer's size.
    void setFrame(const tamor_platform::Rect& frame);

    void drawFrame();

    // The drawing surface takes the GL context current on this thread when
    // it has another or none (the view was made before any context, or let
    // go of one); false when there is no current context.
    bool attachCurrentContext();
    // Lets go of the context and the framebuffer made with it, for a
    // context that ends before the view (a headless host's).
    void detachContext();
    // The display link's source: message 39 with wParam 1 starts, 0 stops.
    void handleMapEngineMsg(const tamor_platform::Notification& note);

    void setDelegate(QMapCommonDelegate* delegate);
    QMapCommonDelegate* delegate() const { return _delegate; }

    bool addOverLay(std::shared_ptr<QBaseOverlay> overlay);
    bool removeOverLay(const std::shared_ptr<QBaseOverlay>& overlay);
    std::vector<std::shared_ptr<QBaseOverlay>> overlays() const;

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return _isAnimating; }
    // The display link's frame interval (0 while not animating).
    int frameInterval() const { return _isAnimating ? _frameInterval : 0; }

    bool isBackground() const { return _isBackground; }
    void setIsBackground(bool background);

    QTapDetectingView* tapDetectingView() const { return _tapDetectingView.get(); }
    EAGLView* eaglView() const { return _eaglView.get(); }

    // Frames drawn (map drawn and presented, or tried to) since start.
    uint64_t framesDrawn() const { return _frames; }
    // Display links made since start (tests see that a second start makes
    // none).
    int displayLinksCreated() const { return _linksCreated; }

    // The class name of the page on top of the application's navigation
    // stack; the guidance page ("QNaviViewController") draws at interval 4.
    // By default the top of the key window's navigation controller.
    static void setTopPageClassProvider(std::function<std::string()> provider);
    static std::string topPageClassName();

    // Kept for the map control's question (no instance: foreground).
    static int backgroundAnswer();

    QMapView();

protected:
    void BoundsSizeChanged(tamor_platform::Size old) override;

private:
    void initOpenGL();
    void FitSubviews();

    QMapCommonDelegate* _delegate = nullptr;
    // Read by the map's threads (the background answer).
    std::atomic<bool> _isBackground{false};
    std::shared_ptr<QTapDetectingView> _tapDetectingView;
    std::shared_ptr<EAGLView> _eaglView;
    tamor_platform::RunLoop::Id _displayLink = 0;
    bool _isAnimating = false;
    int _frameInterval = 0;
    std::vector<std::shared_ptr<QBaseOverlay>> _overlayList;
    mutable std::recursive_mutex _lock;
    uint64_t _frames = 0;
    int _linksCreated = 0;
    bool _inSetFrame = false;
};

// The map control's provider: the shared view's background flag.
int IsMapViewInBackground();
