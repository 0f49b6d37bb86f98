/*
 * Exposes the map control as free functions that take an opaque handle, which NL_Map_Create fills
 * with the control it obtained and initialised. Later calls cast the handle back, ask the control
 * for its map interface and stop early when there is none. Camera changes follow a read, modify,
 * write path: the current status is fetched, a few fields are altered and the whole status is set
 * again, so untouched fields keep their values. SetStatus is the common last step of that path and
 * also refreshes the route layer, while the level message is posted separately by the functions
 * that want it. Return codes are not uniform, so check each function before testing for 0 or 1.
 */
#include "logic/src/navi_logic_map_if.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "logic/src/VNaviLogicMapControl.h"
#include "logic/src/navi_logic_msg.h"
#include "logic/src/navi_logic_statistics.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VSysInfo.h"

namespace navi {

using _tamor_framework::CBaseLayer;
using _tamor_framework::CMapStatus;
using _tamor_framework::IVMapbaseInterface;
using _tamor_vi::CVBundle;
using _tamor_vi::CVLog;
using _tamor_vi::CVString;

namespace {

// Zooming and NL_Map_SetLevel keep the level within these two limits. The functions that take a
// whole status pass its level on without clamping.
constexpr float kLevelMin = 3.0f;
constexpr float kLevelMax = 19.0f;
// The first view: all of the country at level 3.
constexpr double kFirstCenterX = 12958162;
constexpr double kFirstCenterY = 4825907;

// The cast is unchecked: the handle must be the pointer NL_Map_Create stored, and callers test for
// null first.
CVNaviLogicMapControl* MapCtl(void* handle) { return static_cast<CVNaviLogicMapControl*>(handle); }

// Null covers two cases, a null handle and a control that has no map at the moment, so one test of
// the result is enough for callers.
IVMapbaseInterface* MapOf(void* handle) { return handle ? MapCtl(handle)->MapControl() : nullptr; }

// One 16-bit unit needs at most three bytes in UTF-8, and a surrogate pair takes four for its two
// units, so three per unit always fits. The extra byte keeps the buffer non-empty for an empty
// string, so &out[0] has a real element to point at. A string of 2 units gets 7 bytes and is then
// cut to the count the conversion reports, or to nothing if it fails.
std::string Utf8(const CVString& s) {
    const int units = s.GetLength();
    std::string out(static_cast<std::size_t>(units) * 3 + 1, '\0');
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(
        65001, s.GetBuffer(), units, reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// One trailing "/" or "\" off.
CVString WithoutTrailingSlash(CVString s) {
    // The folder names appended later begin with "/", so a separator left here would be doubled.
    // Only one is removed: "a//" becomes "a/", and a lone "/" becomes empty.
    const int n = s.GetLength();
    if (n > 0 && (s[n - 1] == '/' || s[n - 1] == '\\')) s = s.Left(n - 1);
    return s;
}

// A type without a layer, or a control without a map, is silently skipped, so callers need not
// check either.
void UpdateLayerOfType(CVNaviLogicMapControl* c, int type) {
    CBaseLayer* layer = c->LayerOfType(type);
    if (layer && c->MapControl()) c->MapControl()->UpdateLayer(layer);
}

// Sets a status with the given animation; when the level changes the route
// line is rebuilt for the new level.
int SetStatus(CVNaviLogicMapControl* c, CMapStatus status, int animate, unsigned durationMs) {
    // The map is used without a test, so callers must have made sure that it exists.
    IVMapbaseInterface* map = c->MapControl();
    CMapStatus old;
    map->GetMapStatus(old);
    // The requested level is copied before the call, so the comparison below does not depend on
    // what the map does with the status it is given.
    const float level = status._Level;
    const int r = map->SetMapStatus(status, animate, durationMs);
    // The old status was read before the change, since afterwards the previous level is gone. The
    // comparison is exact, so a step from 12.0 to 12.1 also refreshes the route, while a pure move
    // or rotation does not.
    if (old._Level != level) UpdateLayerOfType(c, NL_MapLayer_NaviRoute);
    return r;
}

// SetStatus does not send this message, so a function that changes the level and wants it
// announced has to call this itself.
void PostLevelChanged(CVNaviLogicMapControl* c) { c->PostMessage(NL_MSG_MAP_LEVEL_CHANGED, 0, 0); }

// The item type of a framework object type; -1 for one that is no item.
int ItemType(int objectType) {
    // The two numberings differ, for example 17 becomes 12 and 19 becomes 9. Since 24 maps to 0,
    // zero is a valid item type and only a negative result means no item.
    switch (objectType) {
        case 3:
            return 3;
        case 4:
            return 4;
        case 17:
            return 12;
        case 19:
            return 9;
        case 23:
            return 11;
        case 24:
            return 0;
        default:
            return -1;
    }
}

}  // namespace

// ---------------------------------------------------------------- creation and life cycle

int NL_Map_Create(const _NL_Map_InitParam_t* param, void** handle) {
    if (!param || !handle) return -1;
    // The additional zeroed unit ends the string even when szDataPath fills all NL_DataPathUnits
    // units without a terminator.
    unsigned short path[NL_DataPathUnits + 1] = {};
    std::copy(param->szDataPath, param->szDataPath + NL_DataPathUnits, path);
    const CVString docs = WithoutTrailingSlash(CVString(path));
    CVString app;
    _tamor_vi::CVSysInfo::GetAppPath(app);
    app = WithoutTrailingSlash(app);

    // Map packages and downloads share the density folder.
    const int dpi = navi_engine_data_manager::ScreenDpi();
    const CVString density(
        navi_engine_data_manager::DensityFolderName(navi_engine_data_manager::DensityClassForDpi(dpi)));
    CVLog::Log(CVLog::kDebug, "NL_Map_Create DensityDpi:%d\n", dpi);

    // Configuration and style come from the application folder, whereas map packages, temporary
    // and navigation data go below the data path the caller supplied.
    const CVString cfgRoot = app + CVString("/cfg/") + density;
    const CVString vmpRoot = docs + CVString("/vmp/") + density;
    const CVString tmpRoot = docs + CVString("/tmp/");
    const CVString tmpPast = docs + CVString("/tmp/");
    const CVString naviRoot = docs + CVString("/navi/");
    const CVString styleRoot = app + CVString("/cfg/") + density;
    CVLog::Log(CVLog::kDebug, "strCFGDataRoot:%s\n", Utf8(cfgRoot).c_str());
    CVLog::Log(CVLog::kDebug, "strVMPDataRoot:%s\n", Utf8(vmpRoot).c_str());
    CVLog::Log(CVLog::kDebug, "strTMPDataRoot:%s\n", Utf8(tmpRoot).c_str());
    CVLog::Log(CVLog::kDebug, "strTMPDataPast:%s\n", Utf8(tmpPast).c_str());
    CVLog::Log(CVLog::kDebug, "strRasterMapRoot:%s\n", Utf8(naviRoot).c_str());
    CVLog::Log(CVLog::kDebug, "strSytleResPath:%s\n", Utf8(styleRoot).c_str());

    int width = 0, height = 0;
    // The size is sought in three steps: the screen resolution, then the pixel size, then a fixed
    // 480 by 800. A call that succeeds but reports a zero or negative side counts as failed, so
    // the view size is always positive.
    if (!_tamor_vi::CVSysInfo::GetScreenResolution(&width, &height) || width <= 0 || height <= 0) {
        // Clears whatever the first query left, so the second one does not start from a
        // half-filled pair.
        width = height = 0;
        if (!_tamor_vi::CVSysInfo::GetScreenPixelSize(&width, &height) || width <= 0 || height <= 0) {
            width = 480;
            height = 800;
        }
    }
    CVLog::Log(CVLog::kDebug, "winWidth:%d, winHeight:%d\n", width, height);
    CVLog::Log(CVLog::kDebug, "p_fGetLocationLayerData: %d\n", param->callbacks.pfGetLocationLayerData ? 1 : 0);

    CVNaviLogicMapControl* c = CVNaviLogicMapControl::GetInstance();
    const _tamor_vi::CVSize viewSize(width, height);
    // On failure the function returns before the handle is written, so the caller's variable keeps
    // its old value and must not be used as a map.
    if (!c->Init(param->callbacks, cfgRoot, vmpRoot, tmpRoot, tmpPast, naviRoot, styleRoot, viewSize,
                 CVNaviLogicMapControl::kMapCacheMax, CVNaviLogicMapControl::kDomCacheMax,
                 CVNaviLogicMapControl::kItsCacheMax, dpi)) {
        // Nothing of a failed start stays behind.
        c->Release();
        return 1;
    }
    // The update thread starts now unless the map view is in the
    // background; then it starts with the next NL_Map_OnResume.
    c->MapControl()->OnResume();
    CMapStatus first;
    // Starting from the map's own status keeps the fields that are not set below at the values the
    // map gave them.
    c->MapControl()->GetMapStatus(first);
    first._Level = kLevelMin;
    first._Rotation = 0;
    first._Overlooking = 0;
    first._CenterPt.x = kFirstCenterX;
    first._CenterPt.y = kFirstCenterY;
    first._WinRound = _tamor_vi::CVRect(0, 0, width, height);
    // No animation, so the first view is set directly. The handle is handed out only after this.
    SetStatus(c, first, 0, 0);
    *handle = c;
    return 0;
}

int NL_Map_Uninit(void* handle) {
    if (!handle) return -1;
    MapCtl(handle)->Uninit();
    return 0;
}

int NL_Map_Release(void* handle) {
    if (!handle) return -1;
    // Any non-zero result of the control is reduced to 1, which keeps -1 reserved for a null
    // handle.
    return MapCtl(handle)->Release() == 0 ? 0 : 1;
}

void NL_Map_OnPause(void* handle) {
    if (IVMapbaseInterface* map = MapOf(handle)) map->OnPause();
}

void NL_Map_OnResume(void* handle) {
    if (IVMapbaseInterface* map = MapOf(handle)) map->OnResume();
}

// Takes no handle because the drawing call is static on the control class.
void NL_Map_DrawFrame() { CVNaviLogicMapControl::DrawFrame(); }

// ---------------------------------------------------------------- status and camera

int NL_Map_GetMapStatus(void* handle, CMapStatus* out) {
    IVMapbaseInterface* map = MapOf(handle);
    // Here 1 means success and 0 failure, the reverse of functions such as NL_Map_GetLevel. On
    // failure the output is left as it was.
    if (!map || !out) return 0;
    map->GetMapStatus(*out);
    return 1;
}

CMapStatus NL_Map_FillMapStatus(void* handle) {
    // Without a map the caller receives a default-constructed status and no sign of failure;
    // NL_Map_GetMapStatus reports that case.
    CMapStatus s;
    if (IVMapbaseInterface* map = MapOf(handle)) map->GetMapStatus(s);
    return s;
}

int NL_Map_SetMapStatus(void* handle, const CMapStatus& status) {
    if (!MapOf(handle)) return 0;
    // The map's own answer is not passed back: 1 only says that a map existed and was given the
    // status.
    SetStatus(MapCtl(handle), status, 0, 0);
    return 1;
}

int NL_Map_SetMapStatusByValue(void* handle, CMapStatus status, int animate, unsigned durationMs) {
    if (!MapOf(handle)) return 0;
    SetStatus(MapCtl(handle), status, animate, durationMs);
    return 1;
}

int NL_Map_AnimateToMapStatus(void* handle, const CMapStatus& status, unsigned durationMs) {
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 0;
    // The map works on a copy, so the caller's status stays unchanged.
    CMapStatus s = status;
    // Goes directly to the map rather than through SetStatus, so a level change made here does not
    // refresh the route layer.
    map->SetMapStatus(s, 1, durationMs);
    return 1;
}

int NL_Map_SetMapStatusEx(void* handle, unsigned durationMs, int hasCenter, int x, int y, int level, int rotation,
                          int overlook) {
    if (!handle) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    // The centre has its own flag because -1 is a possible coordinate, while for level, rotation
    // and overlook -1 means keep the current value. With level 12, rotation -1 and overlook -1,
    // only the level changes.
    if (hasCenter) {
        s._CenterPt.x = x;
        s._CenterPt.y = y;
    }
    if (level != -1) s._Level = static_cast<float>(level);
    if (rotation != -1) s._Rotation = static_cast<float>(rotation);
    if (overlook != -1) s._Overlooking = static_cast<float>(overlook);
    if (!map->SetMapStatus(s, 1, durationMs)) return 1;
    // Reached only after the map accepted the status, so a refused change is not announced. The
    // test is whether a level was given, not whether it differs from the old one.
    if (level != -1) PostLevelChanged(MapCtl(handle));
    return 0;
}

int NL_Map_SetCenterMC(void* handle, int x, int y) {
    if (!handle) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 0;
    CMapStatus s;
    map->GetMapStatus(s);
    s._CenterPt.x = x;
    s._CenterPt.y = y;
    SetStatus(MapCtl(handle), s, 0, 0);
    return 0;
}

int NL_Map_SetCenterLL(void* handle, const double point[2]) {
    if (!handle || !point) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    int mc[2] = {0, 0};
    // The conversion runs before the status is touched, so a point that cannot be converted leaves
    // the view where it is.
    if (NL_Util_LLToMC(point, mc) != 0) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    s._CenterPt.x = mc[0];
    s._CenterPt.y = mc[1];
    SetStatus(MapCtl(handle), s, 0, 300);
    return 0;
}

int NL_Map_MoveByPoints(void* handle, int fromX, int fromY, int toX, int toY, unsigned speed, unsigned durationMs) {
    if (!handle) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    // The map's result is returned as it is, so its meaning is the map's and not the 0 and 1 used
    // by the zoom functions.
    return map->MoveByPoints(fromX, fromY, toX, toY, speed, durationMs);
}

int NL_Map_ZoomIn(void* handle, int* atMaximum) {
    if (!handle) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    // At the limit nothing is set and no message is posted; the caller gets 1 and the flag.
    if (s._Level >= kLevelMax) {
        if (atMaximum) *atMaximum = 1;
        return 1;
    }
    // A fractional level may be less than one step from the limit: 18.5 would become 19.5 and is
    // held at 19.
    s._Level = std::min(s._Level + 1.0f, kLevelMax);
    // The flag describes the level after this step, so going from 18 to 19 already reports the
    // maximum while still returning 0.
    if (atMaximum) *atMaximum = s._Level >= kLevelMax ? 1 : 0;
    SetStatus(MapCtl(handle), s, 0, 0);
    PostLevelChanged(MapCtl(handle));
    return 0;
}

int NL_Map_ZoomOut(void* handle, int* atMinimum) {
    if (!handle) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    if (s._Level <= kLevelMin) {
        if (atMinimum) *atMinimum = 1;
        return 1;
    }
    // The mirror of zooming in: 3.4 would become 2.4 and is held at 3, and the flag is then set on
    // this same call.
    s._Level = std::max(s._Level - 1.0f, kLevelMin);
    if (atMinimum) *atMinimum = s._Level <= kLevelMin ? 1 : 0;
    SetStatus(MapCtl(handle), s, 0, 0);
    PostLevelChanged(MapCtl(handle));
    return 0;
}

int NL_Map_SetLevel(void* handle, float level) {
    if (!handle || level <= 0) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    // Only zero and negative levels are rejected above; other values are moved into range, so 0.5
    // becomes 3 and 25 becomes 19.
    s._Level = std::clamp(level, kLevelMin, kLevelMax);
    SetStatus(MapCtl(handle), s, 0, 300);
    // SetStatus refreshes the route only when the level differs. This call does so even for an
    // unchanged level, and the node layer is not covered by SetStatus at all.
    UpdateLayerOfType(MapCtl(handle), NL_MapLayer_NaviRoute);
    UpdateLayerOfType(MapCtl(handle), NL_MapLayer_NaviNode1);
    PostLevelChanged(MapCtl(handle));
    return 0;
}

int NL_Map_GetLevel(void* handle, float* level) {
    if (!handle) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map || !level) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    *level = s._Level;
    return 0;
}

int NL_Map_RotateBy(void* handle, int type, int delta) {
    if (!handle) return -1;
    if (type != 1 && type != 2) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    // Reducing the turn to between -359 and 359 means one correction by 360 is enough below,
    // provided the current rotation is already within a full circle.
    const int d = delta % 360;
    if (type == 1) {
        // The delta is subtracted, so a positive one lowers the angle: rotation 10 with delta 30
        // gives -20, which wraps to 340.
        float r = s._Rotation - static_cast<float>(d);
        if (r < 0) r += 360.0f;
        if (r >= 360.0f) r -= 360.0f;
        s._Rotation = r;
    } else {
        // The tilt does not wrap; it stops at 0 and -45. From -40, a delta of -10 ends at -45.
        s._Overlooking = std::clamp(s._Overlooking + static_cast<float>(d), -45.0f, 0.0f);
    }
    SetStatus(MapCtl(handle), s, 0, 0);
    return 0;
}

int NL_Map_SetRotation(void* handle, int type, int value) {
    if (!handle) return -1;
    if (type != 1 && type != 2) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    if (type == 1) {
        // The remainder keeps the sign of the value in C++, so -90 stays -90 here and becomes 270
        // after the correction.
        int r = value % 360;
        if (r < 0) r += 360;
        s._Rotation = static_cast<float>(r);
    } else {
        // Unlike the rotation, the tilt is not reduced by full circles: a value of -400 gives -45,
        // and any positive value gives 0.
        s._Overlooking = value >= 0 ? 0.0f : value <= -45 ? -45.0f : static_cast<float>(value);
    }
    SetStatus(MapCtl(handle), s, 0, 0);
    return 0;
}

int NL_Map_ShowBound(void* handle, const double rect[4], int recentre) {
    if (!handle || !rect) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    // The rectangle is read as left, top, right, bottom. It is regrouped into two corner points
    // because the conversion takes one point at a time.
    const double leftBottom[2] = {rect[0], rect[3]};
    const double rightTop[2] = {rect[2], rect[1]};
    int lb[2] = {0, 0}, rt[2] = {0, 0};
    if (NL_Util_LLToMC(leftBottom, lb) != 0 || NL_Util_LLToMC(rightTop, rt) != 0) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    // The converted corners are put back into left, top, right, bottom order, the same order
    // NL_Map_GetLevelByBound passes on.
    s._Level = map->GetFitLevel(lb[0], rt[1], rt[0], lb[1]);
    if (recentre) {
        // The sum is formed in 64 bits, since two int coordinates can exceed the int range before
        // the halving. Edges of 12000000 and 13000001 give 12500000, the half being dropped.
        s._CenterPt.x = static_cast<int>((static_cast<int64_t>(lb[0]) + rt[0]) / 2);
        s._CenterPt.y = static_cast<int>((static_cast<int64_t>(lb[1]) + rt[1]) / 2);
    }
    SetStatus(MapCtl(handle), s, 0, 0);
    PostLevelChanged(MapCtl(handle));
    return 0;
}

float NL_Map_GetLevelByBound(void* handle, int left, int top, int right, int bottom) {
    IVMapbaseInterface* map = MapOf(handle);
    // Zero stands for no map and lies below kLevelMin.
    if (!map) return 0;
    return map->GetFitLevel(left, top, right, bottom);
}

void NL_Map_SetScreenOffset(void* handle, int flag) {
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return;
    CMapStatus s;
    map->GetMapStatus(s);
    s._ptOffset.x = 0;
    // The shift is a fifth of the view height, negative when bottom is greater than top: top 0 and
    // bottom 800 give -160. Any flag other than 1 puts the offset back to zero.
    s._ptOffset.y = flag == 1 ? static_cast<int>(0.2 * (s._WinRound.top - s._WinRound.bottom)) : 0;
    SetStatus(MapCtl(handle), s, 0, 300);
}

int NL_Map_SetCompassPos(void* handle, int x, int y, int hideTime) {
    if (!handle) return -1;
    MapCtl(handle)->SetCompassPos(x, y, hideTime);
    return 0;
}

// ---------------------------------------------------------------- coordinates

int NL_Map_ScreenToMC(void* handle, const int screen[2], int mc[2]) {
    if (!handle || !screen || !mc) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    double wx = 0, wy = 0;
    if (!_tamor_vi::QGLScreenToWorld(screen[0], screen[1], &wx, &wy)) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    // The world position from the view is relative to the map centre, so the centre is added to
    // get an absolute one. The cast cuts the fraction towards zero.
    mc[0] = static_cast<int>(wx + s._CenterPt.x);
    mc[1] = static_cast<int>(wy + s._CenterPt.y);
    return 0;
}

int NL_Map_ScreenToGeo(void* handle, const int screen[2], double ll[2]) {
    if (!ll) return -1;
    int mc[2] = {0, 0};
    // The handle and the screen point are checked by this call, so only the output pointer needs a
    // test of its own.
    const int r = NL_Map_ScreenToMC(handle, screen, mc);
    if (r == 0) NL_Util_MCToLL(mc, ll);
    return r;
}

int NL_Map_MCToScreen(void* handle, const int mc[2], int screen[2]) {
    if (!handle || !mc || !screen) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    CMapStatus s;
    map->GetMapStatus(s);
    // The reverse of NL_Map_ScreenToMC: the view expects positions relative to the centre, so the
    // centre is taken off first.
    const double dx = mc[0] - s._CenterPt.x, dy = mc[1] - s._CenterPt.y;
    // Offsets beyond the int range cannot be on the screen.
    if (std::fabs(dx) > 2147483647.0 || std::fabs(dy) > 2147483647.0) return 1;
    // Local results keep the caller's array unchanged when the projection fails.
    int sx = 0, sy = 0;
    if (!_tamor_vi::QGLWorldToScreen(static_cast<int>(dx), static_cast<int>(dy), 0, &sx, &sy)) return 1;
    screen[0] = sx;
    screen[1] = sy;
    return 0;
}

int NL_Map_GeoToScreen(void* handle, const double ll[2], int screen[2]) {
    if (!handle || !ll) return -1;
    int mc[2] = {0, 0};
    if (NL_Util_LLToMC(ll, mc) != 0) return 1;
    return NL_Map_MCToScreen(handle, mc, screen);
}

// ---------------------------------------------------------------- layers, items, styles

int NL_Map_ShowLayer(void* handle, int layerType, int show) {
    if (!handle) return -1;
    CBaseLayer* layer = MapCtl(handle)->LayerOfType(layerType);
    // A layer type that is not found is no error: nothing is shown or hidden and the function
    // still returns 0.
    if (layer && MapOf(handle)) MapOf(handle)->ShowLayer(layer, show);
    return 0;
}

int NL_Map_IsLayerShow(void* handle, int layerType, int* shown) {
    if (!handle) return -1;
    CBaseLayer* layer = MapCtl(handle)->LayerOfType(layerType);
    // A missing layer or map is reported as not shown, so the caller cannot tell it from a hidden
    // layer.
    const int r = layer && MapOf(handle) ? MapOf(handle)->IsLayerShow(layer) : 0;
    if (shown) *shown = r;
    return 0;
}

int NL_Map_UpdateLayer(void* handle, int layerType) {
    if (!handle) return -1;
    UpdateLayerOfType(MapCtl(handle), layerType);
    return 0;
}

int NL_Map_UpdateBaseLayers(void* handle) {
    if (!handle) return -1;
    if (IVMapbaseInterface* map = MapOf(handle)) map->UpdataBaseLayers();
    return 0;
}

int NL_Map_SetFocus(void* handle, int layerType, int id, int value) {
    if (!handle) return -1;
    CVLog::Log(CVLog::kDebug, "SetFocus  id= %d\n", id);
    CBaseLayer* layer = MapCtl(handle)->LayerOfType(layerType);
    if (layer && MapOf(handle)) {
        CVBundle empty;
        MapOf(handle)->SetFocus(layer, static_cast<unsigned long>(id), value, empty);
    }
    return 0;
}

int NL_Map_GetItemByPoint(void* handle, int x, int y, int radius, _NE_Map_Item_t* out) {
    if (!handle || !out) return -1;
    CVBundle hit;
    // Finding nothing near the point gives -1, the same code as a bad argument. A hit that is no
    // known item gives 1, and a usable item gives 0.
    if (!MapCtl(handle)->GetNearlyObj(x, y, radius, hit)) return -1;
    const _tamor_vi::CVArray<CVBundle, CVBundle&>* items = hit.GetBundleArray(CVString("dataset"));
    if (!items || items->GetSize() == 0) return -1;
    // Only the first object of the result is used, even when several lie within the radius.
    const CVBundle& first = (*items)[0];
    out->index = first.GetInt(CVString("in"));
    const int type = ItemType(first.GetInt(CVString("ty")));
    // The index has been written by now, but type, texts and position have not, so after a 1 the
    // rest of the output holds what the caller put there.
    if (type < 0) return 1;
    out->type = type;
    // Absent keys leave their output fields untouched, and the return value does not show it.
    // Callers that reuse an item should reset it first.
    if (const CVString* uid = first.GetString(CVString("ud"))) out->uid = *uid;
    if (const CVString* text = first.GetString(CVString("tx"))) out->text = *text;
    if (const CVString* geo = first.GetString(CVString("geo100"))) {
        _tamor_vi::CComplexPt shape;
        // The shape must parse and its first part must hold a point before point 0 may be read.
        if (shape.InitFromString(*geo) > 0 && shape.GetPartPointCount(0) > 0) {
            const _tamor_vi::_VPoint p = shape.GetPoint(0, 0);
            // The stored coordinates are in hundredths, so 1295816250 becomes 12958162; integer
            // division drops the rest.
            const int mc[2] = {p.x / 100, p.y / 100};
            double ll[2] = {0, 0};
            if (NL_Util_MCToLL(mc, ll) == 0) {
                out->x = ll[0];
                out->y = ll[1];
            }
        }
    }
    return 0;
}

int NL_Map_HasPendingPopup(void* handle) {
    (void)handle;
    return 0;  // nothing marks a popup as pending
}

int NL_Map_SetStyleMode(void* handle, int mode) {
    if (!handle) return -1;
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 1;
    // Modes 2 and 3 are kept and anything else becomes 1, so the cast below only sees these three
    // values.
    const int m = mode == 2 || mode == 3 ? mode : 1;
    return map->SetStyleMode(static_cast<_tamor_framework::EMAPSTYLEMODE>(m)) ? 0 : 1;
}

int NL_Map_GetStyleMode(void* handle) {
    IVMapbaseInterface* map = MapOf(handle);
    // Without a map the answer is 1, the same value NL_Map_SetStyleMode falls back to.
    if (!map) return 1;
    return static_cast<int>(map->GetStyleMode());
}

void NL_Map_ShowTrafficMap(void* handle, int on) {
    if (!handle) return;
    CVLog::Log(CVLog::kDebug, "NL_Map_ShowTrafficMap = %d\n", on);
    MapCtl(handle)->ShowTrafficMap(on);
}

void NL_Map_SwitchITSMode(void* handle, int mode) {
    if (!handle) return;
    CVLog::Log(CVLog::kDebug, "itsMode : NL_Map_SwitchITSMode = %d\n", mode);
    MapCtl(handle)->SwitchITSMode(mode);
}

void NL_Map_StartMapDataRequest(void* handle) {
    if (!handle) return;
    MapCtl(handle)->StartMapDataRequest();
}

int NL_Map_ImportVmpMapRecord(void* handle) {
    IVMapbaseInterface* map = MapOf(handle);
    if (!map) return 0;
    CVLog::Log(CVLog::kDebug, "%s", "=======ImportVmpMapRecord\n");
    // The map's result is returned unchanged; 0 is also what a missing map gives.
    return map->ImportVmpMapRecord(0);
}

}  // namespace navi
