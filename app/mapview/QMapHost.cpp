#include "app/mapview/QMapHost.h"

#include "app/mapview/QMapModel.h"
#include "app/mapview/QMapView.h"
#include "framework/mapcontrol/MapControl.h"
#include "logic/src/VNaviLogicMapControl.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Window.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

namespace {

_tamor_vi::CVString Wide(const std::string& utf8) {
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.c_str()),
                                     static_cast<int>(utf8.size()));
    return s;
}

// The view outlives the host's context: it lets go of it and draws into a
// framebuffer of its own again once it has another.
void LetGoOfView() {
    QMapView* view = QMapView::getInstance();
    view->detachContext();
    view->eaglView()->setDrawsOnSurface(false);
}

}  // namespace

std::unique_ptr<QMapHost> QMapHost::Create(int width, int height, std::string* error) {
    std::unique_ptr<QMapHost> host(new QMapHost);
    host->m_context = tamor_platform::GLContext::CreateHeadless(width, height, error);
    if (!host->m_context) return nullptr;
    // The view takes the context current now for its drawing surface, and
    // fills the whole pbuffer.
    QMapView* view = QMapView::getInstance();
    if (!view->attachCurrentContext()) {
        if (error) *error = "the map view could not use the GL context";
        return nullptr;
    }
    // The view is the whole surface and draws straight into it; its frame
    // is in points, the surface width x height pixels at the screen's scale
    // (half a pixel more, as the pixel size is the points' size truncated).
    view->eaglView()->setDrawsOnSurface(true);
    const double scale = EAGLView::pixelsPerPoint();
    view->setFrame(tamor_platform::Rect(0, 0, (width + 0.5) / scale, (height + 0.5) / scale));
    if (view->eaglView()->framebufferWidth() != width || view->eaglView()->framebufferHeight() != height) {
        if (error)
            *error = "the map view has no framebuffer of " + std::to_string(width) + " x " + std::to_string(height);
        LetGoOfView();
        return nullptr;
    }
    view->setIsBackground(false);
    return host;
}

QMapHost::QMapHost() : CMapFrameLoop([this] { DrawOne(); }) {}

void QMapHost::DrawOne() {
    m_context->MakeCurrent();
    // Binds the view's framebuffer, clears, and draws the logic layer's
    // paced frame.
    QMapView::getInstance()->drawFrame();
}

QMapHost::~QMapHost() {
    if (m_handle) QMapModel::setMapHandle(nullptr);
    if (m_ownsMap && m_handle) static_cast<CVNaviLogicMapControl*>(m_handle)->Release();
    m_handle = nullptr;
    m_context->MakeCurrent();
    LetGoOfView();
}

bool QMapHost::StartMap(const QMapHostFolders& folders, const navi::_NL_Map_Callbacks_t* callbacks) {
    const navi::_NL_Map_Callbacks_t none{};
    CVNaviLogicMapControl* map = CVNaviLogicMapControl::GetInstance();
    _tamor_vi::VClearLastFailure();
    if (!map->Init(callbacks ? *callbacks : none, Wide(folders.cfg), Wide(folders.vmp), Wide(folders.tmp),
                   Wide(folders.tmp), Wide(folders.navi), Wide(folders.cfg), _tamor_vi::CVSize(Width(), Height()),
                   CVNaviLogicMapControl::kMapCacheMax, CVNaviLogicMapControl::kDomCacheMax,
                   CVNaviLogicMapControl::kItsCacheMax, folders.dpi)) {
        if (_tamor_vi::VLastFailure().message[0] == '\0')
            V_FAIL(0, "the map control refused its start-up bundle (cfg %s, vmp %s)", folders.cfg.c_str(),
                   folders.vmp.c_str());
        map->Release();
        return false;
    }
    m_ownsMap = true;
    UseMap(map);
    return true;
}

void QMapHost::UseMap(void* handle) {
    m_handle = handle;
    QMapModel::setMapHandle(handle);
}

CVNaviLogicMapControl* QMapHost::LogicMap() const { return static_cast<CVNaviLogicMapControl*>(m_handle); }

_tamor_framework::IVMapbaseInterface* QMapHost::Control() const {
    return m_handle ? LogicMap()->MapControl() : nullptr;
}

bool QMapHost::SaveFrame(const std::string& path, int timeoutMs) {
    _tamor_framework::IVMapbaseInterface* control = Control();
    if (!control) return V_FAIL(false, "%s: no map to save", path.c_str());
    ForgetShot();
    control->SaveScreenShot(Wide(path));
    DrawFrame();
    RunUntil([this] { return Shot() >= 0; }, timeoutMs);
    return Shot() == 1;
}
