/*
 * Turns typed gesture commands into calls on the engine's map API. A touch point is packed into
 * one integer, handed through QMapModel::handle to the model's gesture object and unpacked there
 * to move the map or pick an item, while other commands carry an amount. The gesture object keeps
 * state between commands (the last point, whether a finger is down, the level a pinch began at),
 * so a touch down has to come before the moves it should drag with.
 */
#include "app/mapview/QMapModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/common/QNaviTool.h"
#include "app/mapview/EAGLView.h"
#include "app/mapview/QPickItem.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_map_if.h"
#include "platform/clock/ProcessClock.h"

namespace {

// Null means nothing was set here, and mapHandle() then asks the application manager.
std::atomic<void*> g_mapHandle{nullptr};

// One coordinate: clamped to the view (a finger that slid off it), in
// framebuffer pixels, truncated, within 0 to 65535.
long PackCoordinate(double v, double extent, double pixelsPerPoint) {
    if (!(v >= 0)) v = 0;  // also NaN
    // An extent of 0 sets no upper limit. In a view 320 wide, 400 becomes 320, then 640 at two
    // pixels per point.
    if (extent > 0 && v > extent) v = extent;
    v *= pixelsPerPoint;
    return static_cast<long>(std::min(v, 65535.0));
}

long PackPoint(tamor_platform::Point p, tamor_platform::Size viewSize, double pixelsPerPoint) {
    const long x = PackCoordinate(p.x, viewSize.width, pixelsPerPoint);
    const long y = PackCoordinate(p.y, viewSize.height, pixelsPerPoint);
    // For example, x 10 and y 20 pack to 10 + 20 * 65536 = 1310730.
    return (x & 0xFFFF) | ((y & 0xFFFF) << 16);
}

}  // namespace

long QMapPackPoint(tamor_platform::Point p, tamor_platform::Size viewSize, bool retina) {
    return PackPoint(p, viewSize, retina ? 2 : 1);
}

long QMapPackPoint(tamor_platform::Point p, tamor_platform::Size viewSize) {
    return PackPoint(p, viewSize, QNaviTool::isRetinaScreen() ? 2 : EAGLView::pixelsPerPoint());
}

_tamor_vi::CVPoint QMapUnpackPoint(long packed) {
    // Masking after the shift keeps y within 0 to 65535 even where a 32-bit long has turned
    // negative.
    return _tamor_vi::CVPoint(static_cast<int>(packed & 0xFFFF), static_cast<int>((packed >> 16) & 0xFFFF));
}

// ---- CMapGesture -------------------------------------------------------------------

CMapGesture::CMapGesture() : m_ptMove(0, 0), m_ptUp(0, 0), m_ptDown(0, 0) {}

CMapGesture::~CMapGesture() = default;

int CMapGesture::Handle(int type, long param, long param2) {
    void* map = QMapModel::mapHandle();
    switch (type) {
        case kGestureTouchDown:
            m_LastDownTime = static_cast<unsigned>(tamor_platform::ProcessClock::NowMs());
            m_ptDown = m_ptMove = QMapUnpackPoint(param);
            m_bMouseDown = 1;
            // A negative level means no pinch is under way, so the next pinch reads the map's
            // level afresh.
            m_level = -1;
            return 1;
        case kGestureMove: {
            m_LastDownTime = 0;
            const _tamor_vi::CVPoint p = QMapUnpackPoint(param);
            if (m_bMouseDown) navi::NL_Map_MoveByPoints(map, m_ptMove.x, m_ptMove.y, p.x, p.y, 0, 1000);
            // Kept up to date even with no finger down, as the next move or fling starts from this
            // point.
            m_ptMove = p;
            return 1;
        }
        case kGestureTouchUp:
            m_bMouseDown = 0;
            m_level = -1;
            return Pick(QMapUnpackPoint(param));
        case kGestureTilt:
            // The tilt gesture does not change the map.
            return 1;
        case kGestureRotate:
            navi::NL_Map_RotateBy(map, 1, static_cast<int>(param));
            return 1;
        case kGesturePinch:
            // The amount counts from the pinch's start, not from the previous command: from level
            // 15, 5000 gives 15.5 and then 10000 gives 16, not 16.5.
            if (m_level < 0) {
                float level = 0;
                if (navi::NL_Map_GetLevel(map, &level) == 0) m_level = level;
            }
            // Without a map level to start from there is nothing to scale.
            if (m_level >= 0) navi::NL_Map_SetLevel(map, m_level + static_cast<float>(param) / 10000.0f);
            return 1;
        case kGestureFling: {
            const _tamor_vi::CVPoint p = QMapUnpackPoint(param);
            // A negative speed becomes 0 first, since the cast to unsigned would wrap it to a huge
            // one.
            navi::NL_Map_MoveByPoints(map, m_ptMove.x, m_ptMove.y, p.x, p.y,
                                      static_cast<unsigned>(std::max(0L, param2)), 1000);
            m_ptMove = p;
            return 1;
        }
        default:
            return 1;
    }
}

int CMapGesture::Pick(const _tamor_vi::CVPoint& p) {
    const int radius = QNaviTool::isRetinaScreen() ? 60 : 30;
    navi::_NE_Map_Item_t item;
    // With no item found, the pick stored earlier stays as it was.
    if (navi::NL_Map_GetItemByPoint(QMapModel::mapHandle(), p.x, p.y, radius, &item) != 0) return 0;
    QPickItem::storePick(std::make_shared<QPickItem>(&item));
    return 1;
}

// ---- QMapModel ---------------------------------------------------------------------

QMapModel* QMapModel::getInstance() {
    // Made once (thread-safe) and never destroyed, as pages keep pointers.
    static QMapModel* const instance = new QMapModel();
    return instance;
}

int QMapModel::handle(int type, long param, long param2) { return _gesture.Handle(type, param, param2); }

bool QMapModel::zoomIn() {
    int atMaximum = 0;
    const int r = navi::NL_Map_ZoomIn(mapHandle(), &atMaximum);
    // A zoom that lands on the last level does move the map but still answers false.
    return r == 0 && !atMaximum;
}

bool QMapModel::zoomOut() {
    int atMinimum = 0;
    const int r = navi::NL_Map_ZoomOut(mapHandle(), &atMinimum);
    return r == 0 && !atMinimum;
}

void* QMapModel::mapHandle() {
    // Loaded once, so the handle tested is the one returned even if another is set meanwhile.
    if (void* h = g_mapHandle.load()) return h;
    return CAppMan::GetInstance()->GetMapHandle();
}

void QMapModel::setMapHandle(void* handle) { g_mapHandle.store(handle); }
