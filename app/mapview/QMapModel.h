#pragma once
// The shared map model of the map pages and its gesture object: the map
// pages' gesture delegate turns touch events into typed commands here, and
// the gesture object calls the map API on the engine's map handle: drag and
// fling the map, zoom by pinch, rotate, and pick the item under a tap.
//
// A screen point reaches the model packed into one integer: x in the low
// 16 bits, y in the high 16 bits, in framebuffer pixels (doubled on a
// retina screen). Main thread only.
#include <cstdint>
#include <mutex>

#include "platform/ui/Geometry.h"
#include "vi/vos/vbase/VPoint.h"

// Gesture command types of QMapModel::handle.
enum QMapGestureType {
    kGestureTouchDown = 1,
    kGestureMove = 2,
    kGestureTouchUp = 3,  // and pick
    kGestureTilt = 4,
    kGestureRotate = 5,
    kGesturePinch = 6,
    kGestureFling = 7,
};

// Packs a point of the touch view: the coordinates are clamped to the view's
// size first (a finger may slide off the view), doubled on a retina screen,
// truncated and kept within 0 to 65535.
long QMapPackPoint(tamor_platform::Point p, tamor_platform::Size viewSize, bool retina);
// The same at the map framebuffer's pixels per point (EAGLView), which are
// the retina screen's two and every other display's own.
long QMapPackPoint(tamor_platform::Point p, tamor_platform::Size viewSize);
// The framebuffer point a packed value holds.
_tamor_vi::CVPoint QMapUnpackPoint(long packed);

class CMapGesture {
public:
    CMapGesture();
    virtual ~CMapGesture();

    // One command; param is a packed point (types 1, 2, 3, 7) or an amount
    // (4 tilt, 5 degrees, 6 scale in 10,000 per doubling); param2 the fling
    // speed. 1, or for type 3 whether an item was picked.
    int Handle(int type, long param, long param2);

    int m_bMouseDown = 0;
    _tamor_vi::CVPoint m_ptMove;
    _tamor_vi::CVPoint m_ptUp;  // kept zero
    _tamor_vi::CVPoint m_ptDown;
    unsigned m_LastDownTime = 0;
    float m_level = -1;

private:
    int Pick(const _tamor_vi::CVPoint& p);
};

class QMapModel {
public:
    // The shared model, made on first use; never destroyed.
    static QMapModel* getInstance();

    int handle(int type, long param) { return handle(type, param, 0); }
    int handle(int type, long param, long param2);
    // False when the map was at or reached its maximum (minimum) level.
    bool zoomIn();
    bool zoomOut();

    CMapGesture& gesture() { return _gesture; }

    // The map handle the model and the map view work on: the one set here,
    // else the application manager's.
    static void* mapHandle();
    // Tests and tools that make their own map; null goes back to the
    // application manager's.
    static void setMapHandle(void* handle);

private:
    QMapModel() = default;
    CMapGesture _gesture;
};
