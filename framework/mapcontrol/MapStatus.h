#pragma once
// CMapStatus: what the map shows (centre, level, rotation, tilt, the screen
// offset of the centre and the window with its corners in map units). It is
// passed by value between the application, the logic layer, the map control
// and every layer, and the application screens fill some of its fields
// themselves, so the field order and meaning are fixed.
//
// Beside it the control modes and style modes of the map, and the six
// process-wide status limits that clamp every status the control accepts or
// animates; the control mode selects them.
#include <cstdint>

#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VRect.h"

namespace _tamor_framework {

// The map control's mode: what drags do and which limits hold.
enum EMAPCONTROLMODE : int {
    MAP_CONTROL_MODE_MAP = 1,         // levels 3..19, drags pan
    MAP_CONTROL_MODE_CLOSEUP = 2,     // levels 17..22, drags pan
    MAP_CONTROL_MODE_LOOKAROUND = 3,  // levels 18..20, drags turn and tilt
};

// The style mode of the map and its layers: which style files they draw with.
enum EMAPSTYLEMODE : int {
    MAP_STYLE_MODE_NORMAL = 1,
    MAP_STYLE_MODE_NAVI_DAY = 2,
    MAP_STYLE_MODE_NAVI_NIGHT = 3,
};

// The world rectangle in map units, on both axes.
constexpr int kMapWorldMin = -20037508;
constexpr int kMapWorldMax = 20037508;

class CMapStatus {
public:
    CMapStatus();  // all zero

    // 1 when both statuses show the same map: centres within 1e-7 (z not
    // compared), level, overlook and rotation exactly equal, and window,
    // _bfpp, the four corners and the offset equal member by member.
    static int IsEqualMapBound(const CMapStatus& a, const CMapStatus& b);

    _tamor_vi::CVPoint _ptOffset;  // pixels from the window centre to the drawn centre
    int32_t _bfpp;                 // handed to the camera as its 3D flag
    float _Level;                  // one pixel covers 2^(18 - level) map units
    float _Rotation;               // degrees, 0..360
    float _Overlooking;            // degrees; 0 looks straight down
    _tamor_vi::_VDPoint3 _CenterPt;
    _tamor_vi::tagQuadrangle _MapRound;  // the window's corners in map units
    _tamor_vi::CVRect _WinRound;         // the window in pixels
};

static_assert(sizeof(CMapStatus) == 96, "the fields in order, no virtual table");

// The status limits; integers, compared with the float fields after
// conversion.
struct tagMapStatusLimits {
    int levelMin;
    int levelMax;
    int overlookMin;
    int overlookMax;
    int xMin;
    int xMax;
    int yMin;
    int yMax;
};

// The process's one set of limits. The main thread sets them with the
// control mode; the animation and the control read them.
class CMapStatusLimits {
public:
    // The limits of a control mode; 0 and out untouched for an unknown mode.
    static int ForMode(int mode, tagMapStatusLimits* out);
    // The limits at start (those of mode 1).
    static tagMapStatusLimits Initial();

    static tagMapStatusLimits Get();
    static void Set(const tagMapStatusLimits& limits);
    // Sets the limits of the mode; an unknown mode leaves them as they are
    // and answers 0.
    static int SetForMode(int mode);
    // Back to the limits at start.
    static void Reset();

    // Level, overlook and centre x and y into the limits.
    static void Clamp(CMapStatus& status, const tagMapStatusLimits& limits);
    static void Clamp(CMapStatus& status) { Clamp(status, Get()); }
};

}  // namespace _tamor_framework
