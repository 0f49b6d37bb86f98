/*
 * Turns flat calls on a handle into work on one guidance control, its engine interface and the
 * host's map callbacks. A route moves through a fixed order: calculating clears the stored routes
 * and asks the engine, selecting folds the chosen table entry into slot 0, and starting guidance
 * needs the selected flag raised. Stopping resets the view and, depending on the locate mode,
 * drops the route. The route table, via points and car record are shared state under m_RouteMutex,
 * which is released here before the engine or the map is called.
 */
#include "logic/src/navi_logic_guidance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/guidance/driver_guide/src/routeguide_codes.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "logic/src/navi_logic_statistics.h"
#include "vi/vos/vsi/VLog.h"

namespace navi {

using _tamor_vi::CVLog;

namespace {

CNaviGuidanceControl* Ctl(void* handle) { return static_cast<CNaviGuidanceControl*>(handle); }
// Null stands for both a null handle and a control without an engine, so callers that must tell -1
// from 1 test the handle first.
CNaviEngineGuidanceIF* Engine(void* handle) { return handle ? Ctl(handle)->m_pGuidanceIF : nullptr; }
// Unlike Engine, this dereferences the handle, so it must not be null.
const _NL_MapCallbacks_t& Map(void* handle) { return Ctl(handle)->m_MapCallbacks; }

void UpdateLayer(void* handle, int layer) {
    // Every map callback is optional; the helpers skip a null one silently.
    const _NL_MapCallbacks_t& m = Map(handle);
    if (m.NLM_UpdateLayer) m.NLM_UpdateLayer(m.pContext, layer);
}
void CenterLL(void* handle, double x, double y) {
    const _NL_MapCallbacks_t& m = Map(handle);
    const double p[2] = {x, y};
    if (m.NLM_SetCenterLL) m.NLM_SetCenterLL(m.pContext, p);
}
void ShowNaviLayers(void* handle, int on) {
    const _NL_MapCallbacks_t& m = Map(handle);
    if (m.NLM_ShowNaviLayers) m.NLM_ShowNaviLayers(m.pContext, on);
}

_GPS_Item_t PositionRecord(double x, double y, float speed, float course, float accuracy) {
    _GPS_Item_t item;
    // Zeroes the whole record so that fields not set below have a defined value. The tick is the
    // time of this call, not a time taken from the fix.
    std::memset(&item, 0, sizeof item);
    item.tick = NGetTickCount();
    item.x = x;
    item.y = y;
    item.speed = speed;
    item.angle = course;
    item.hPrecision = accuracy;
    item.source = 2;
    return item;
}

// Clears each slot of another mode and returns the first slot that matches, or -1. Later slots of
// the same mode stay filled: with modes 4, 1, 1 in the first three slots and mode 1 wanted, slot 0
// is cleared, 1 is returned and slot 2 is kept. The caller holds m_RouteMutex.
int ClearEntriesBut(CNaviGuidanceControl* c, int mode) {
    int match = -1;
    for (int i = 0; i < CNaviGuidanceControl::kTableSize; ++i) {
        if (c->m_RouteTable[i].nCalcMode != mode)
            c->ClearTableEntry(i);
        else if (match < 0)
            match = i;
    }
    return match;
}

// Voice settings: int index stored inverted; written only when it changes.
int SetVoiceSwitch(void* handle, int index, int on) {
    if (!handle) return -1;
    CNaviEngineGuidanceIF* e = Engine(handle);
    if (!e) return 1;
    int32_t settings[navi::kRGVoiceSettingWords] = {0};
    // The engine takes the settings back as one block, so all words are read first to preserve the
    // ones not being changed.
    e->GetVoiceSettings(settings);
    // With inverted storage, equality means the current setting is the opposite of the wanted one.
    // A stored 0 means on: on = 1 differs and nothing is written, while on = 0 matches and 1 is
    // stored. This relies on the argument being exactly 0 or 1.
    if (settings[index] == on) {
        settings[index] = !on;
        e->SetVoiceSettings(settings);
    }
    return 0;
}

}  // namespace

int NL_Guidance_Create(const _NL_Guidance_InitParam_t* param, void** handle) {
    return NL_Guidance_CreateWithMaker(param, nullptr, nullptr, handle);
}

int NL_Guidance_CreateWithMaker(const _NL_Guidance_InitParam_t* param, CNaviGuidanceControl::EngineMaker make,
                                void* makeContext, void** handle) {
    if (!handle) return -1;
    CNaviGuidanceControl* c = new (std::nothrow) CNaviGuidanceControl();
    if (!c) return -1;
    // The handle is given out even when Init fails, so the caller owns the control and has to
    // release it whatever the result is.
    const int r = c->Init(param, make, makeContext);
    *handle = c;
    return r;
}

int NL_Guidance_CreateWithEngine(const _NL_Guidance_InitParam_t* param, CNaviEngineGuidanceIF* engine, void** handle) {
    if (!handle) return -1;
    CNaviGuidanceControl* c = new (std::nothrow) CNaviGuidanceControl();
    if (!c) return -1;
    // Here too the handle is set before the result is known to be good, and must be released after
    // a failure.
    const int r = c->InitWithEngine(param, engine);
    *handle = c;
    return r;
}

int NL_Guidance_Release(void* handle) {
    if (!handle) return -1;
    Ctl(handle)->UnInit();
    delete Ctl(handle);
    return 0;
}

int NL_Guidance_SetLocateMode(void* handle, int mode) {
    if (!handle) return -1;
    CVLog::Log(CVLog::kDebug, "NL_Guidance_SetLocateMode: %d", mode);
    if (!Engine(handle)) return 1;
    Engine(handle)->SetLocateMode(mode);
    return 0;
}

int NL_Guidance_TriggerGPSPosChange(void* handle, const _NE_GPS_Pos_t* fix) {
    if (!handle || !fix) return -1;
    CNaviEngineGuidanceIF* e = Engine(handle);
    if (!e) return 1;
    // The view state decides where the fix goes: 0 refuses it, 3 only moves the map, and the
    // others pass it to the engine.
    const int view = Ctl(handle)->GetGuideViewState();
    if (view == 0) return 1;
    // x and y start as the raw coordinates, so they hold usable values even if the conversion from
    // WGS-84 to GCJ-02 writes nothing.
    double x = fix->dLongitude, y = fix->dLatitude;
    NE_CoordTransform("wgs84ll", "gcj02ll", fix->dLongitude, fix->dLatitude, &x, &y);
    if (view == 3) {
        CenterLL(handle, x, y);
        return 0;
    }
    const _GPS_Item_t item = PositionRecord(x, y, fix->fSpeed, fix->fCourse, fix->fHorizontalAccuracy);
    return e->TriggerGPSPosChange(&item) == kNEResultOk ? 0 : 1;
}

int NL_Guidance_TriggerGPSPrecisionInfo(void* handle, const _NE_GPS_Precision_t* info) {
    if (!handle) return -1;
    if (!Engine(handle)) return 1;
    return Engine(handle)->TriggerGPSPrecisionInfo(info) == kNEResultOk ? 0 : 1;
}

int NL_Guidance_TriggerSensorInfo(void* handle, const _NE_Sensor_Info_t* info) {
    if (!handle) return -1;
    if (!Engine(handle)) return 1;
    return Engine(handle)->TriggerSensorInfo(info) == kNEResultOk ? 0 : 1;
}

int NL_Guidance_SetStartPos(void* handle, const _NE_Pos_t* pos) {
    if (!handle || !pos) return -1;
    // A new start makes the earlier selection stale, so StartRouteGuide refuses until the flag is
    // raised again. This happens even without an engine.
    Ctl(handle)->m_bRouteSelected = 0;
    if (!Engine(handle)) return 1;
    _NE_RouteNode_t node;
    std::memset(&node, 0, sizeof node);
    node.type = 1;
    node.wayPos.pos = *pos;
    return Engine(handle)->SetStartPos(&node) == kNEResultOk ? 0 : 1;
}

int NL_Guidance_GetCalcMode(void* handle, int* out) {
    if (!handle) return -1;
    if (!Engine(handle)) return 1;
    return Engine(handle)->GetCalcMode(out) == kNEResultOk ? 0 : 1;
}

int NL_Guidance_SetDests(void* handle, const NL_RouteNodeArray* nodes) {
    if (!handle) return -1;
    CNaviGuidanceControl* c = Ctl(handle);
    c->m_bRouteSelected = 0;
    if (!c->m_pGuidanceIF) return 1;
    {
        // The via points belong to the previous destinations and are dropped before the engine
        // gets the new ones. The inner scope ends the lock so that SetDests does not run with it
        // held.
        NLRouteLock lock(c->m_RouteMutex);
        std::memset(c->m_ViaPos, 0, sizeof c->m_ViaPos);
        c->m_nViaCount = 0;
    }
    return c->m_pGuidanceIF->SetDests(nodes) == kNEResultOk ? 0 : 1;
}

int NL_Guidance_SetNetMode(void* handle, int mode) {
    if (!handle) return -1;
    if (!Engine(handle)) return 1;
    // Shifts -1..3 to the engine's 0..4 and sends anything else as 0, the same as -1. Mode 2 goes
    // out as 3, mode 7 as 0.
    return Engine(handle)->SetNetMode(mode >= -1 && mode <= 3 ? mode + 1 : 0) == kNEResultOk ? 0 : 1;
}

int NL_Guidance_CalcNaviRoute(void* handle, int mode, int* outId, const _NE_CalcRouteTime_t* time, int fromVehicle) {
    if (!handle) return -1;
    CNaviGuidanceControl* c = Ctl(handle);
    // Only the listed single-bit modes are remembered. Mode 3, for example, is stored as 0 in
    // m_nCalcMode, while the engine still receives 3 below.
    const bool known = mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == 16 || mode == 32;
    c->m_nCalcMode = known ? mode : 0;
    bool any = false;
    {
        NLRouteLock lock(c->m_RouteMutex);
        // The table is only inspected under the lock; RemoveRoute runs once the scope has released
        // it. Old routes go before the engine check, so they are removed even when the call then
        // returns 1.
        for (const _NL_RouteEntry_t& e : c->m_RouteTable) any = any || e.arrShape.GetSize() > 0;
    }
    if (any) c->RemoveRoute();
    CNaviEngineGuidanceIF* e = c->m_pGuidanceIF;
    if (!e) return 1;
    e->SetCalcMode(mode);
    // From here SelectRoute refuses until the flag is set again. Clearing it after CalcRoute could
    // wipe out a flag raised by the new result.
    c->m_bRouteCalculated = 0;
    CVLog::Log(CVLog::kDebug, "CNaviGuidanceControl::CalcNaviRoute TickCount : %u", NGetTickCount());
    int id = 0;
    // The engine gets a valid id pointer even when the caller passed none.
    if (e->CalcRoute(outId ? outId : &id, time, fromVehicle) != kNEResultOk) return 1;
    UpdateLayer(handle, NL_Layer_NaviRoute);
    UpdateLayer(handle, NL_Layer_GuideLine);
    return 0;
}

int NL_Guidance_CancelCalcRoute(void* handle, int id) {
    if (!handle) return -1;
    if (!Engine(handle)) return 1;
    if (Engine(handle)->CancelCalcRoute(id) != kNEResultOk) return 1;
    UpdateLayer(handle, NL_Layer_NaviRoute);
    UpdateLayer(handle, NL_Layer_GuideLine);
    return 0;
}

int NL_Guidance_SelectRoute(void* handle, int mode) {
    if (!handle) return -1;
    CNaviGuidanceControl* c = Ctl(handle);
    if (!c->m_bRouteCalculated || !c->m_pGuidanceIF) return 1;
    {
        NLRouteLock lock(c->m_RouteMutex);
        const int match = ClearEntriesBut(c, mode);
        // A match at 0 is already in place. A match of -1 means all slots were just cleared, yet
        // the engine is still asked to select the mode.
        if (match > 0) {
            _NL_RouteEntry_t& from = c->m_RouteTable[match];
            _NL_RouteEntry_t& to = c->m_RouteTable[0];
            to.nCalcMode = from.nCalcMode;
            to.arrShape.Copy(from.arrShape);
            to.info = from.info;  // moved, not copied
            // Leaves slot 0 as the only holder of the items pointer before ClearTableEntry runs on
            // the source slot.
            from.info = {};
            // The two tables are parallel by slot index, so this one has to move as well;
            // otherwise slot 0 would pair one mode's shape with another mode's m_arrITSRoute.
            c->m_ITSDataTable[0].nCalcMode = c->m_ITSDataTable[match].nCalcMode;
            c->m_ITSDataTable[0].m_arrITSRoute.Copy(c->m_ITSDataTable[match].m_arrITSRoute);
            c->ClearTableEntry(match);
        }
        c->ApplyRoadConditionFixUp(c->m_ITSDataTable[0].m_arrITSRoute);
    }
    c->m_nCalcMode = mode;
    // Reset before the engine call, so that a flag raised during or after that call is not undone.
    c->m_bRouteSelected = 0;
    const int r = c->m_pGuidanceIF->SelectRoute(mode);
    // Posted whatever the engine answered, because the route table has already changed by now.
    c->Post(NL_MSG_UPDATE_MAPVIEW, 2, 0);
    return r == kNEResultOk ? 0 : 1;
}

int NL_Guidance_StartRouteGuide(void* handle) {
    CVLog::Log(CVLog::kDebug, "%s", "NL_Guidance_StartRouteGuide");
    if (!handle) return -1;
    CNaviGuidanceControl* c = Ctl(handle);
    CVLog::Log(CVLog::kDebug, "%s", "CNaviGuidanceControl::StartRouteGuide");
    CNaviEngineGuidanceIF* e = c->m_pGuidanceIF;
    // A missing engine or an unselected route gives -1 here, where most functions of the family
    // answer 1 without an engine.
    if (!e || !c->m_bRouteSelected) return -1;
    {
        NLRouteLock lock(c->m_RouteMutex);
        // Leftovers of the previous drive go before the engine starts; clearing later could
        // discard data the new guidance has already produced.
        c->ClearCarRecord();
        c->ClearQueues();
    }
    c->m_bGPSFixed = 1;
    if (e->StartRouteGuide() != kNEResultOk) {
        CVLog::Log(CVLog::kDebug, "%s", "StartRouteGuide Failed");
        return -1;
    }
    CVLog::Log(CVLog::kDebug, "%s", "StartRouteGuide Success");
    int locate = 0;
    e->GetLocateMode(&locate);
    // In these locate modes the engine is fed two made-up positions at the beginning of the route
    // instead of waiting for a first fix.
    if (locate >= 1 && locate <= 3) {
        bool found = false;
        _NE_Pos_t first{};
        {
            NLRouteLock lock(c->m_RouteMutex);
            for (const _NL_RouteEntry_t& r : c->m_RouteTable)
                if (r.nCalcMode == c->m_nCalcMode && r.arrShape.GetSize() > 0) {
                    // The point is copied out so that the engine can be called after the lock is
                    // released.
                    first = r.arrShape[0];
                    found = true;
                    break;
                }
        }
        if (found) {
            double ll[2];
            CNaviGuidanceControl::StoredToLL(first, ll);
            _GPS_Item_t item = PositionRecord(ll[0], ll[1], 0.1f, 0, 0);
            e->TriggerGPSPosChange(&item);
            // The second position lies 0.00001 degrees further east, about 1.1 m at the equator,
            // so the engine sees two distinct points rather than a repeated one.
            item = PositionRecord(ll[0] + 0.00001, ll[1], 0.1f, 0, 0);
            e->TriggerGPSPosChange(&item);
        }
    }
    // Guidance is already running at this point. The result becomes 0 only if the start position
    // can be read as well, but the layers are shown either way.
    int result = -1;
    _NE_RouteNode_t node;
    std::memset(&node, 0, sizeof node);
    if (e->GetStartPos(&node) == kNEResultOk) {
        e->SetBrowseStatus(0);
        // A node left at zero must not throw the map to 0,0, so both coordinates have to exceed
        // 0.01.
        if (node.wayPos.pos.x > 0.01 && node.wayPos.pos.y > 0.01)
            CenterLL(handle, node.wayPos.pos.x, node.wayPos.pos.y);
        result = 0;
    }
    ShowNaviLayers(handle, 1);
    return result;
}

int NL_Guidance_PauseRouteGuide(void* handle) {
    if (!handle || !Engine(handle)) return -1;
    return Engine(handle)->PauseRouteGuide() == kNEResultOk ? 0 : 1;
}

int NL_Guidance_ResumeRouteGuide(void* handle) {
    if (!handle || !Engine(handle)) return -1;
    return Engine(handle)->ResumeRouteGuide() == kNEResultOk ? 0 : 1;
}

int NL_Guidance_StopRouteGuide(void* handle) {
    if (!handle) return -1;
    CNaviGuidanceControl* c = Ctl(handle);
    CNaviEngineGuidanceIF* e = c->m_pGuidanceIF;
    if (!e) return -1;
    int locate = 0;
    // Read before the stop, so the decision about the route below rests on the mode that guidance
    // was running in.
    e->GetLocateMode(&locate);
    e->SetBrowseStatus(1);
    if (Map(handle).NLM_SetScreenOffset) Map(handle).NLM_SetScreenOffset(Map(handle).pContext, 0);
    c->m_bViewAll = 0;
    // The answer is kept until the end so that the view and car state are reset even when the
    // engine reports a failure.
    const int r = e->StopRouteGuide();
    ShowNaviLayers(handle, 0);
    c->m_bCloseUpZoom = 0;
    c->m_nLastTipDistance = -1;
    {
        NLRouteLock lock(c->m_RouteMutex);
        c->ClearCarRecord();
    }
    // Locate modes 1 and 3 drop the stored route as well; with any other mode it stays in the
    // table.
    if (locate == 1 || locate == 3) c->RemoveRoute();
    return r == kNEResultOk ? 0 : 1;
}

int NL_Guidance_SetBrowseStatus(void* handle, int status) {
    if (!handle) return -1;
    if (!Engine(handle)) return 1;
    Engine(handle)->SetBrowseStatus(status);
    return 0;
}

int NL_Guidance_GetBrowseStatus(void* handle) {
    // A null handle or engine also reads as status 1, so the caller cannot tell it from a real
    // status of 1.
    if (!Engine(handle)) return 1;
    _NE_NaviStatus_t st{};
    Engine(handle)->GetNaviStatus(&st);
    return st.browseStatus;
}

int NL_Guidance_CheckGuideSubState(void* handle) {
    if (!Engine(handle)) return 0;
    _NE_NaviStatus_t st{};
    Engine(handle)->GetNaviStatus(&st);
    return st.guideSubState == 2 ? 1 : 0;
}

int NL_Guidance_SetCarRotateMode(void* handle, int mode) {
    if (!handle) return -1;
    Ctl(handle)->m_nCarRotateMode = mode;
    return 0;
}

int NL_Guidance_GetSimpleMapInfo(void* handle, _NE_SimpleMap_MessageContent_t* out) {
    return handle ? Ctl(handle)->PopSimpleMap(out) : -1;
}
int NL_Guidance_GetRasterExpandMapInfo(void* handle, _NE_RasterExpandMap_MessageContent_t* out) {
    return handle ? Ctl(handle)->PopRasterExpandMap(out) : -1;
}
int NL_Guidance_GetDirectBoardInfo(void* handle, _NE_DirectBoard_MessageContent_t* out) {
    return handle ? Ctl(handle)->PopDirectBoard(out) : -1;
}
int NL_Guidance_GetAssistantMapInfo(void* handle, _NE_AssistantMap_MessageContent_t* out) {
    return handle ? Ctl(handle)->PopAssistantMap(out) : -1;
}

int NL_Guidance_GetCurRoadName(void* handle, unsigned short out[32]) {
    if (!handle || !out) return -1;
    NLRouteLock lock(Ctl(handle)->m_RouteMutex);
    // The size is taken from m_CurRoadName, so that member must not outgrow the 32 units the
    // caller provides.
    std::memcpy(out, Ctl(handle)->m_CurRoadName, sizeof Ctl(handle)->m_CurRoadName);
    return 0;
}

int NL_Guidance_GetRemainInfo(void* handle, _NE_RemainInfo_t* out) {
    if (!handle || !out) return -1;
    // Copying under the mutex keeps the caller from getting a record that is half updated.
    NLRouteLock lock(Ctl(handle)->m_RouteMutex);
    *out = Ctl(handle)->m_RemainInfo;
    return 0;
}

int NL_Guidance_GetNaviStatus(void* handle, _NE_NaviStatus_t* out) {
    if (!handle || !out) return -1;
    if (!Engine(handle)) return 1;
    Engine(handle)->GetNaviStatus(out);
    return 0;
}

int NL_Guidance_ChangeDemoSpeed(void* handle, int speed) {
    if (!handle) return -1;
    if (!Engine(handle)) return 1;
    int atMin = 0, atMax = 1;
    // The engine call needs somewhere to put the two limit flags. They are discarded, and the
    // result is 0 whatever the engine does with the speed.
    Engine(handle)->ChangeDemoSpeed(speed, &atMin, &atMax);
    return 0;
}

int NL_Guidance_GetRouteInfo(void* handle, int mode, _NE_RouteInfo_t* out) {
    if (!handle) return -1;
    if (!Engine(handle)) return 1;
    return Engine(handle)->GetRouteInfo(mode, out) == kNEResultOk ? 0 : 1;
}

int NL_Guidance_ReleaseRouteInfo(void* handle, _NE_RouteInfo_t* info) {
    if (!handle) return -1;
    if (!Engine(handle)) return 1;
    // The release is a static function, so the handle only decides whether it is reached.
    CNaviEngineGuidanceIF::ReleaseRouteInfo(info);
    return 0;
}

int NL_Guidance_GetRoadNameByPos(void* handle, double x, double y, unsigned short* name, int* capacity) {
    if (!handle) return -1;
    if (!Engine(handle)) return 1;
    return Engine(handle)->GetNearestRoadByPos(x, y, name, capacity) == kNEResultOk ? 0 : 1;
}

// Covers the route ahead of the car with one box per segment, starting at the item the car is on.
// Without an engine, a selected route or a located car the result is -1, as it is on the last
// item, where no segment follows. Boxes are added to out without emptying it first.
int NL_Guidance_GetRouteAheadRects(void* handle, unsigned length, unsigned width, NL_RectArray* out) {
    if (!handle || !out) return -1;
    CNaviGuidanceControl* c = Ctl(handle);
    if (!c->m_pGuidanceIF || !c->m_bRouteSelected) return -1;
    NLRouteLock lock(c->m_RouteMutex);
    const _NE_RouteInfo_t& info = c->m_RouteTable[0].info;
    const int n = static_cast<int>(info.count);
    // The car index is a shape index: the car is on the last item that
    // starts at or before it.
    int car = -1;
    // Relies on shapeIndex ascending, since the scan stops at the first item beyond the car. With
    // items at 0, 12 and 30 and car index 15, car becomes 1.
    if (c->m_nCarIndex >= 0 && info.items)
        for (int i = 0; i < n && info.items[i].shapeIndex <= c->m_nCarIndex; ++i) car = i;
    if (car >= n || car < 0 || car + 1 == n) return -1;
    // Clamped to 50..2000 metres and applied to each side, so a width of 100 gives a strip 200 m
    // across. The length below is clamped to 50..10000 metres.
    const double h = std::max(50u, std::min(width, 2000u));
    const double total = std::max(50u, std::min(length, 10000u));
    if (!info.items) return 1;
    double run = 0;
    for (int i = 1;; ++i) {
        const _NE_Pos_t& a = info.items[car + i - 1].pos;
        const _NE_Pos_t& b = info.items[car + i].pos;
        // A degree of longitude shrinks with the cosine of the latitude, to half at 60 degrees, so
        // ex needs this factor and ey does not.
        const double cosPhi = std::cos(a.y * M_PI / 180.0);
        const double ex = (b.x - a.x) * cosPhi * navi::kNEMetresPerDegree, ey = (b.y - a.y) * navi::kNEMetresPerDegree;
        const double len = std::sqrt(ex * ex + ey * ey);
        // Two items at the same position would divide by zero below. Such a segment yields no box,
        // but its length still counts.
        if (len > 0 && cosPhi > 0) {
            // The half-width in metres, perpendicular to A-B, back in degrees.
            const double gx = h * ey / len / (cosPhi * navi::kNEMetresPerDegree);
            // For a segment running due north ex is 0, so gy is 0 and the box grows only sideways.
            const double gy = h * ex / len / navi::kNEMetresPerDegree;
            const double xs[4] = {a.x - gx, b.x - gx, b.x + gx, a.x + gx};
            const double ys[4] = {a.y - gy, b.y - gy, b.y + gy, a.y + gy};
            // Starts inside out so that the first corner sets all four sides, with top as the
            // larger y. Only the upright bounds of the corners are kept, so the signs of gx and gy
            // do not matter. Units are 1/100000 degree, truncated: 12.5 becomes 1250000.
            _NE_Rect_Ex_t r{INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX};
            for (int k = 0; k < 4; ++k) {
                const int x = static_cast<int>(xs[k] * 100000), y = static_cast<int>(ys[k] * 100000);
                r.left = std::min(r.left, x), r.right = std::max(r.right, x);
                r.top = std::max(r.top, y), r.bottom = std::min(r.bottom, y);
            }
            out->Add(r);
        }
        // Counts the item's own length rather than len, and from the start of the car's item, so
        // the part already driven uses up some of the total.
        run += info.items[car + i - 1].length;
        // Stops at the last segment or when the length is reached. With n = 5 and car = 2, i takes
        // 1 and 2, for segments 2-3 and 3-4.
        if (i >= n - car - 1 || run >= total) break;
    }
    return 0;
}

int NL_Guidance_GetNaviRouteLayerData(void* handle, int layer, _tamor_vi::CVBundle* bundle) {
    if (!handle || !bundle) return -1;
    if (layer == 1) return Ctl(handle)->GetNaviNodeLayerData(*bundle);
    if (layer == 2) return Ctl(handle)->GetNaviRouteLayerData(*bundle);
    return 1;
}

int NL_Guidance_GetGuideLineLayerData(void* handle, _tamor_vi::CVBundle* bundle) {
    if (!handle || !bundle) return -1;
    return Ctl(handle)->GetGuideLineLayerData(*bundle);
}

int NL_Guidance_GetNaviSpecLayerData(void* handle, _tamor_vi::CVBundle* bundle) {
    if (!handle || !bundle) return -1;
    return Ctl(handle)->GetNaviSpecLayerData(*bundle);
}

int NL_Guidance_GetRouteBound(void* handle, _NE_Rect_Ex_t* out) {
    if (!handle || !out) return -1;
    CNaviGuidanceControl* c = Ctl(handle);
    // Points are gathered under the lock and measured after it is released.
    std::vector<_NE_Pos_t> points;
    {
        NLRouteLock lock(c->m_RouteMutex);
        const _NL_RouteEntry_t* entry = nullptr;
        for (const _NL_RouteEntry_t& e : c->m_RouteTable)
            if (e.nCalcMode == c->m_nCalcMode && e.arrShape.GetSize() > 0) {
                entry = &e;
                break;
            }
        if (!entry) return 1;
        for (int i = 0; i < entry->arrShape.GetSize(); ++i) points.push_back(entry->arrShape[i]);
        points.push_back(c->m_StartPos);
        points.push_back(c->m_EndPos);
        // The limit of 4 keeps the read bounded even if m_nViaCount is larger.
        for (int i = 0; i < c->m_nViaCount && i < 4; ++i) points.push_back(c->m_ViaPos[i]);
    }
    int l = 0, t = 0, r = 0, b = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const int x = static_cast<int>(points[i].x / 100), y = static_cast<int>(points[i].y / 100);
        // The first shape point seeds the box unconditionally. Later points with a zero coordinate
        // after the division are skipped, so an unset start, end or via point does not stretch the
        // box to the origin.
        if (i == 0) {
            l = r = x;
            t = b = y;
        } else if (x != 0 && y != 0) {
            l = std::min(l, x), r = std::max(r, x), t = std::max(t, y), b = std::min(b, y);
        }
    }
    // Adds margins of a twentieth of the width on both sides, a third of the height above and a
    // seventh below. Left 0, top 700, right 1000, bottom 0 becomes -50, 933, 1050, -100.
    const int w = r - l, h = t - b;
    *out = {l - w / 20, t + h / 3, r + w / 20, b - h / 7};
    return 0;
}

int NL_Guidance_ViewAllRoute(void* handle) {
    if (!handle) return -1;
    _NE_Rect_Ex_t bound;
    // Having no route for the current mode ends here with 1, before the map is touched.
    if (NL_Guidance_GetRouteBound(handle, &bound) != 0) return 1;
    const int lt[2] = {bound.left, bound.top}, rb[2] = {bound.right, bound.bottom};
    double a[2] = {0, 0}, z[2] = {0, 0};
    NL_Util_MCToLL(lt, a);
    NL_Util_MCToLL(rb, z);
    const _NL_MapCallbacks_t& m = Map(handle);
    // Order is left, top, right, bottom, taken from the two converted corners.
    const double rect[4] = {a[0], a[1], z[0], z[1]};
    if (m.NLM_ShowBound) m.NLM_ShowBound(m.pContext, rect);
    CenterLL(handle, (a[0] + z[0]) / 2, (a[1] + z[1]) / 2);
    if (m.NLM_SetRotation) m.NLM_SetRotation(m.pContext, 0);
    if (m.NLM_SetOverlook) m.NLM_SetOverlook(m.pContext, 0);
    return 0;
}

int NL_Guidance_GetRoutePlanResult(void* handle, _NE_RoutePlan_Result_t* out) {
    if (!handle || !out) return -1;
    NLRouteLock lock(Ctl(handle)->m_RouteMutex);
    *out = Ctl(handle)->m_RoutePlanResult;
    return 0;
}

int NL_Guidance_GetCarDirection(void* handle, double* out) {
    if (!handle || !out) return -1;
    NLRouteLock lock(Ctl(handle)->m_RouteMutex);
    *out = Ctl(handle)->m_fCarDirection;
    return 0;
}

int NL_Guidance_GetCarPos(void* handle, _NE_Pos_t* out) {
    if (!handle || !out) return -1;
    NLRouteLock lock(Ctl(handle)->m_RouteMutex);
    const _NE_Pos_t& car = Ctl(handle)->m_CarPos;
    // The cast truncates, so a coordinate strictly between -1 and 1 in stored units counts as no
    // position; out is then left unchanged.
    if (static_cast<int>(car.x) == 0 || static_cast<int>(car.y) == 0) return 1;
    double ll[2];
    CNaviGuidanceControl::StoredToLL(car, ll);
    *out = {ll[0], ll[1]};
    return 0;
}

int NL_Guidance_SetViewAllStatus(void* handle, int flag) {
    if (!handle) return -1;
    CNaviGuidanceControl* c = Ctl(handle);
    {
        NLRouteLock lock(c->m_RouteMutex);
        c->m_bViewAll = flag;
        c->m_bDataUpdate = 1;
    }
    // Sent after the lock is released, so the message sink is not entered with the mutex held.
    c->Post(NL_MSG_UPDATE_MAPVIEW, 3, 0);
    return 0;
}

int NL_Guidance_SetInNaviPage(void* handle, int flag) {
    if (!handle) return -1;
    Ctl(handle)->m_bInNaviPage = flag;
    return 0;
}

int NL_Guidance_SetOverSpeedWarning(void* handle, int on) {
    return SetVoiceSwitch(handle, navi::kRGVoiceWordOverSpeed, on);
}
int NL_Guidance_SetStraightWarning(void* handle, int on) {
    return SetVoiceSwitch(handle, navi::kRGVoiceWordStraightReminder, on);
}

int NL_Guidance_EnableRoadCondition(void* handle, int on) {
    CVLog::Log(CVLog::kDebug, "CNaviGuidanceControl::EnableRoadCondition. %d", on);
    CNaviEngineGuidanceIF* e = Engine(handle);
    // The results differ from the rest of the family: 0 means no handle or engine, 1 means the
    // setting was passed on for the modes listed below.
    if (!e) return 0;
    CVLog::Log(CVLog::kDebug, "CNaviGuidanceControl::EnableRoadCondition. %d", on);
    for (int mode : {1, 2, 4, 8, 32}) e->EnableRoadCondition(mode, on);
    return 1;
}

void NL_Guidance_SetFocusStatus(void* handle, int flag) {
    if (!handle) return;
    CNaviGuidanceControl* c = Ctl(handle);
    // An unchanged flag returns early and so spares the map a needless layer update.
    if (c->m_bFocusStatus == flag) return;
    c->m_bFocusStatus = flag;
    UpdateLayer(handle, NL_Layer_NaviSpec);
}

// A null handle gives 0 rather than -1, so that a caller testing for non-zero does not take it for
// a route.
int NL_Guidance_HasRoute(void* handle, int mode) { return handle ? Ctl(handle)->HasRouteOfMode(mode) : 0; }

}  // namespace navi
