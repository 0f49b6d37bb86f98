/*
 * Runs the process's shared map view and its frames. Engine messages start and stop a display link
 * whose ticks call drawFrame, which restores the GL state, renders the map, then draws the
 * overlays and the delegate's part and presents the result. Size changes end in FitSubviews, which
 * keeps the GL view, the touch view and the map's window the same size. The recursive lock covers
 * changes to the overlay list and to the animation state, while the background flag holds back
 * both new links and drawing.
 */
#include "app/mapview/QMapView.h"

#include <GLES/gl.h>

#include <algorithm>
#include <atomic>

#include "app/mapview/QMapModel.h"
#include "framework/mapcontrol/MapView.h"
#include "logic/src/navi_logic_map_if.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/ui/Window.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vsi/VMsg.h"

using tamor_platform::Rect;

namespace {

// The shared view; set once on the main thread, read by the map's threads
// through the background answer.
std::atomic<QMapView*> g_instance{nullptr};
std::mutex g_providerLock;
std::function<std::string()> g_topPageProvider;

// Intervals for the display link: the guidance page draws half as often as the others.
constexpr int kGuidanceFrameInterval = 4;
constexpr int kFrameInterval = 2;
constexpr const char* kGuidancePage = "QNaviViewController";

void DrawMapFrame(void*) { navi::NL_Map_DrawFrame(); }

// The top page of the key window's navigation stack.
std::string KeyWindowTopPage() {
    tamor_platform::Screen& screen = tamor_platform::Screen::Main();
    tamor_platform::Window* w = screen.keyWindow();
    if (!w) {
        const auto wins = screen.Windows();
        if (!wins.empty()) w = wins.front();
    }
    // An empty name matches no page, so startAnimation then uses the ordinary interval.
    if (!w) return {};
    auto* nav = dynamic_cast<tamor_platform::NavigationController*>(w->rootViewController().get());
    if (!nav || !nav->top()) return {};
    return nav->top()->ClassName();
}

}  // namespace

int IsMapViewInBackground() { return QMapView::backgroundAnswer(); }

int QMapView::backgroundAnswer() {
    const QMapView* v = g_instance.load();
    // Answers 0, as for the foreground, while there is no view.
    return v && v->isBackground() ? 1 : 0;
}

QMapView* QMapView::getInstance() { return sharedView().get(); }

std::shared_ptr<QMapView> QMapView::sharedView() {
    // Made once and never destroyed: pages, the map control's background
    // question and the display link keep using it until the process ends,
    // and its GL objects must not be deleted after the screen's context.
    static std::shared_ptr<QMapView>* const instance = [] {
        auto* p = new std::shared_ptr<QMapView>(std::make_shared<QMapView>());
        // Stored before the provider is registered, so the first question asked through it already
        // finds the view.
        g_instance.store(p->get());
        _tamor_framework::SetMapViewBackgroundProvider(&IsMapViewInBackground);
        return p;
    }();
    return *instance;
}

QMapView::QMapView() {
    _eaglView = std::make_shared<EAGLView>(Rect());
    initOpenGL();
    AddSubview(_eaglView);
    // Added after the GL view, so it lies on top and receives the touches; its clear background
    // lets the map show through.
    _tapDetectingView = std::make_shared<QTapDetectingView>(Rect());
    _tapDetectingView->SetBackgroundColor(tamor_platform::Color::Clear());
    AddSubview(_tapDetectingView);
    tamor_platform::NotificationCenter::Default().AddObserver(
        this, navi::kNotificationBasemapEngine, nullptr,
        [this](const tamor_platform::Notification& note) { handleMapEngineMsg(note); });
    _isAnimating = false;
    _isBackground = false;
}

QMapView::~QMapView() {
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
    if (_displayLink) tamor_platform::RunLoop::Main().RemoveDisplayLink(_displayLink);
    // The exchange clears the pointer only if it still names this view, so destroying another
    // instance leaves the shared one in place. It needs a local variable because it writes the
    // value it found there on failure.
    QMapView* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

void QMapView::initOpenGL() {
    std::shared_ptr<EAGLContext> context = EAGLContext::initWithAPI(1);
    if (!context) return;  // no GL here: the view draws nothing
    EAGLContext::setCurrentContext(context.get());
    _eaglView->setContext(context);
    _tamor_vi::QGLInit(context.get());
    _tamor_vi::QGLSetDrawCallback(&DrawMapFrame);
    _tamor_vi::QGLClearFlag();
}

bool QMapView::attachCurrentContext() {
    // Does nothing when the view's own context is already current, so repeated calls do not set up
    // GL again.
    if (!_eaglView->context() || !_eaglView->context()->isCurrent()) initOpenGL();
    return _eaglView->context() != nullptr;
}

void QMapView::detachContext() {
    _eaglView->setContext(nullptr);
    // initOpenGL registers the callback again when the view next attaches to a context.
    _tamor_vi::QGLSetDrawCallback(nullptr);
}

void QMapView::setFrame(const Rect& rect) {
    // SetFrame can reach BoundsSizeChanged; the flag holds back the fitting there so that it runs
    // once, below, after the frame is set.
    _inSetFrame = true;
    SetFrame(rect);
    _inSetFrame = false;
    FitSubviews();
}

void QMapView::BoundsSizeChanged(tamor_platform::Size old) {
    View::BoundsSizeChanged(old);
    if (!_inSetFrame) FitSubviews();
}

void QMapView::FitSubviews() {
    const Rect inner(0, 0, bounds().width(), bounds().height());
    if (_eaglView->frame() == inner) return;
    // The GL view is resized before the map's status is written, because the map's window is taken
    // from the framebuffer's size, in pixels rather than points.
    _eaglView->setFrame(inner);
    _tapDetectingView->SetFrame(inner);
    void* map = QMapModel::mapHandle();
    _tamor_framework::CMapStatus status;
    if (navi::NL_Map_GetMapStatus(map, &status) != 1) return;
    status._WinRound = _tamor_vi::CVRect(0, 0, _eaglView->framebufferWidth(), _eaglView->framebufferHeight());
    navi::NL_Map_SetMapStatus(map, status);
}

void QMapView::drawFrame() {
    if (_isBackground) return;
    ++_frames;
    _eaglView->setFramebuffer();
    if (_eaglView->context() && _eaglView->hasFramebuffer()) {
        // The screen's renderer shares the GL context and sets its own
        // projection, scissor and blending between frames: give the map
        // back the state its viewport set up.
        _tamor_vi::QGLViewState state{};
        _tamor_vi::QGLGetViewState(&state);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(state.projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, _eaglView->framebufferWidth(), _eaglView->framebufferHeight());
        glDisable(GL_BLEND);
        // Set although blending is off, so that drawing code which only enables blending gets
        // ordinary alpha blending.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        _tamor_vi::QGLRenderFrame(QMapModel::mapHandle());
    }
    // The same thread adds and removes overlays: no lock while drawing.
    const std::vector<std::shared_ptr<QBaseOverlay>> list = _overlayList;
    // Looping over a copy lets an overlay add or remove overlays while it draws. The change shows
    // from the next frame, and a removed overlay stays alive until the loop ends.
    for (const auto& overlay : list)
        if (overlay->isShow()) overlay->draw();
    if (_delegate) _delegate->runDraw();
    _eaglView->presentFramebuffer();
}

void QMapView::handleMapEngineMsg(const tamor_platform::Notification& note) {
    const auto* m = static_cast<const _tamor_vi::_MsgParam_t*>(note.object);
    if (!m || m->msgId != navi::NL_MSG_BASEMAP_ENGINE) return;
    // Any value other than 0 or 1 leaves the animation as it is.
    if (m->param1 == 0)
        stopAnimation();
    else if (m->param1 == 1)
        startAnimation();
}

void QMapView::setDelegate(QMapCommonDelegate* delegate) {
    _delegate = delegate;
    _tapDetectingView->setDelegate(delegate);
}

bool QMapView::addOverLay(std::shared_ptr<QBaseOverlay> overlay) {
    std::lock_guard<std::recursive_mutex> hold(_lock);
    // A null overlay is not added, yet the answer is still true; drawFrame can therefore call each
    // entry without a check.
    if (overlay) _overlayList.push_back(std::move(overlay));
    return true;
}

bool QMapView::removeOverLay(const std::shared_ptr<QBaseOverlay>& overlay) {
    std::lock_guard<std::recursive_mutex> hold(_lock);
    auto it = std::find(_overlayList.begin(), _overlayList.end(), overlay);
    if (!overlay || it == _overlayList.end()) return false;
    // Takes out the first match only, so an overlay added twice is still drawn once.
    _overlayList.erase(it);
    return true;
}

std::vector<std::shared_ptr<QBaseOverlay>> QMapView::overlays() const {
    std::lock_guard<std::recursive_mutex> hold(_lock);
    return _overlayList;
}

void QMapView::startAnimation() {
    std::lock_guard<std::recursive_mutex> hold(_lock);
    // A repeated start message must not add a second link, as only one id is kept for removal.
    if (_isAnimating || _isBackground) return;
    // Chosen once per start: a change of page takes effect the next time the animation starts.
    _frameInterval = topPageClassName() == kGuidancePage ? kGuidanceFrameInterval : kFrameInterval;
    _displayLink = tamor_platform::RunLoop::Main().AddDisplayLink(_frameInterval, [this](uint64_t) { drawFrame(); });
    ++_linksCreated;
    // Set before the first frame, so a start call made while drawing returns at once; the
    // recursive lock lets that call in on the same thread.
    _isAnimating = true;
    drawFrame();
}

void QMapView::stopAnimation() {
    std::lock_guard<std::recursive_mutex> hold(_lock);
    _isAnimating = false;
    if (_displayLink) tamor_platform::RunLoop::Main().RemoveDisplayLink(_displayLink);
    // Zero stands for no link, which makes a second stop harmless.
    _displayLink = 0;
}

// Changes the flag alone: a running link keeps ticking while drawFrame returns early, and drawing
// resumes once the flag is cleared.
void QMapView::setIsBackground(bool background) { _isBackground = background; }

void QMapView::setTopPageClassProvider(std::function<std::string()> provider) {
    std::lock_guard<std::mutex> hold(g_providerLock);
    g_topPageProvider = std::move(provider);
}

std::string QMapView::topPageClassName() {
    std::function<std::string()> provider;
    {
        std::lock_guard<std::mutex> hold(g_providerLock);
        // Copied so that it runs with the lock released; a provider that itself called
        // setTopPageClassProvider would otherwise deadlock on this non-recursive mutex.
        provider = g_topPageProvider;
    }
    return provider ? provider() : KeyWindowTopPage();
}
