/*
 * Routes calls to the logic layer through two tables of the same type. The table handed to
 * callers, kForwarding, holds no engine functions: each entry is a generated Forward::Call that
 * looks up the table in place through Installed() and calls the same entry there, taking the
 * search lock first when the entry is marked guarded. The table in place is kDefault unless
 * setNaviLogicCalls stored another pointer in g_calls. Both tables are filled by position, so
 * their rows must follow the member order of NaviLogicCalls.
 */
#include "app/logiccalls/NaviLogicCalls.h"

#include <atomic>

#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_favorite.h"
#include "logic/src/navi_logic_statistics.h"

namespace {

// May give null, which is why the manager entries of kDefault test it before each use.
CAppMan* App() { return CAppMan::GetInstance(); }

// Without a manager the handle entries give nullptr and the int entries 0, which reads as offline
// for getSearchMode and as failure for switchSearchMode and reCreateGuidance. Many neighbouring
// entries share one signature, for example the pause, resume, start and stop of route guidance, so
// two swapped rows would still compile and quietly call the wrong function.
const NaviLogicCalls kDefault = {
    [] { return App() ? App()->GetMapHandle() : nullptr; },
    [] { return App() ? App()->GetGuidanceHandle() : nullptr; },
    [] { return App() ? App()->GetFavoriteHandle() : nullptr; },
    [] { return App() ? App()->GetDataManagerHandle() : nullptr; },
    [] { return App() ? App()->GetSearchHandle() : nullptr; },
    [] { return App() ? App()->CurrentSearchHandle() : nullptr; },
    [] { return App() ? App()->GetSearchMode() : 0; },
    [](int mode) { return App() ? App()->SwitchSearchMode(mode) : 0; },
    [] { return App() ? App()->ReCreateGuidance() : 0; },

    navi::NL_Guidance_CalcNaviRoute,
    navi::NL_Guidance_CancelCalcRoute,
    navi::NL_Guidance_ChangeDemoSpeed,
    navi::NL_Guidance_EnableRoadCondition,
    navi::NL_Guidance_GetAssistantMapInfo,
    navi::NL_Guidance_GetCalcMode,
    navi::NL_Guidance_GetCarDirection,
    navi::NL_Guidance_GetCarPos,
    navi::NL_Guidance_GetCurRoadName,
    navi::NL_Guidance_GetDirectBoardInfo,
    navi::NL_Guidance_GetNaviStatus,
    navi::NL_Guidance_GetRasterExpandMapInfo,
    navi::NL_Guidance_GetRemainInfo,
    navi::NL_Guidance_GetRouteBound,
    navi::NL_Guidance_GetRouteInfo,
    navi::NL_Guidance_GetRoutePlanResult,
    navi::NL_Guidance_GetSimpleMapInfo,
    navi::NL_Guidance_HasRoute,
    navi::NL_Guidance_PauseRouteGuide,
    navi::NL_Guidance_ReleaseRouteInfo,
    navi::NL_Guidance_ResumeRouteGuide,
    navi::NL_Guidance_SelectRoute,
    navi::NL_Guidance_SetBrowseStatus,
    navi::NL_Guidance_SetCarRotateMode,
    navi::NL_Guidance_SetDests,
    navi::NL_Guidance_SetFocusStatus,
    navi::NL_Guidance_SetInNaviPage,
    navi::NL_Guidance_SetLocateMode,
    navi::NL_Guidance_SetNetMode,
    navi::NL_Guidance_SetOverSpeedWarning,
    navi::NL_Guidance_SetStartPos,
    navi::NL_Guidance_SetStraightWarning,
    navi::NL_Guidance_SetViewAllStatus,
    navi::NL_Guidance_StartRouteGuide,
    navi::NL_Guidance_StopRouteGuide,
    navi::NL_Guidance_TriggerGPSPosChange,
    navi::NL_Guidance_ViewAllRoute,

    navi::NL_Map_AnimateToMapStatus,
    navi::NL_Map_GeoToScreen,
    navi::NL_Map_GetItemByPoint,
    navi::NL_Map_GetLevel,
    navi::NL_Map_GetLevelByBound,
    navi::NL_Map_GetMapStatus,
    navi::NL_Map_ImportVmpMapRecord,
    navi::NL_Map_IsLayerShow,
    navi::NL_Map_ScreenToGeo,
    navi::NL_Map_SetCompassPos,
    navi::NL_Map_SetFocus,
    navi::NL_Map_SetMapStatus,
    navi::NL_Map_SetStyleMode,
    navi::NL_Map_ShowLayer,
    navi::NL_Map_ShowTrafficMap,
    navi::NL_Map_SwitchITSMode,
    navi::NL_Map_UpdateBaseLayers,
    navi::NL_Map_UpdateLayer,
    navi::NL_Map_ZoomIn,
    navi::NL_Map_ZoomOut,

    navi::NL_Search_Cancel,
    navi::NL_Search_GetDistrictByPoint,
    navi::NL_Search_GetDistrictInfoById,
    navi::NL_Search_GetInputSug,
    navi::NL_Search_InitSugSubSys,
    navi::NL_Search_ReleaseSugSubSys,
    navi::NL_Search_SearchById,
    navi::NL_Search_SearchByName,
    navi::NL_Search_SearchByPoint,
    navi::NL_Search_SearchByPolyline,
    navi::NL_Search_SearchNearestPoiByPoint,
    navi::NL_Search_SearchPoiByCircle,
    navi::NL_Search_SearchPoiByUid,
    navi::NL_Search_SearchPointByCircle,
    navi::NL_Search_SearchRoadCross,
    navi::NL_Search_SetBkgLayerItems,
    navi::NL_Search_SetPoiLayerFocusItem,

    navi::NL_Favorite_AddItem,
    navi::NL_Favorite_DeleteItem,
    navi::NL_Favorite_GetAllItem,
    navi::NL_Favorite_GetItemCount,
    navi::NL_Favorite_UpdateItem,

    navi::NL_Util_LLToMC,
};

// Null stands for kDefault. The atomic covers the pointer alone, not the contents of the table it
// points to.
std::atomic<const NaviLogicCalls*> g_calls{nullptr};

// Loads the pointer once, so the null test and the dereference see the same table even if another
// thread stores a new one in between.
const NaviLogicCalls& Installed() {
    const NaviLogicCalls* c = g_calls.load();
    return c ? *c : kDefault;
}

// An entry of the handed-out table: forwards to the same entry of the
// table in place, under the search lock when Guarded.
template <typename Fn>
struct Forward;

// Splits an entry's function pointer type into its result and parameter types, so that Call gets
// exactly the signature the table member needs.
template <typename R, typename... A>
struct Forward<R (*)(A...)> {
    // Entry is a template argument, not a run-time value, so each member gets a function of its
    // own whose plain address fits in the table. For searchByName with Guarded true and no other
    // table set, Call takes the lock, reads kDefault.searchByName and so runs
    // NL_Search_SearchByName with the caller's arguments.
    template <R (*NaviLogicCalls::*Entry)(A...), bool Guarded>
    static R Call(A... a) {
        if (!Guarded) return (Installed().*Entry)(a...);
        // Held until the engine call has returned. The table is looked up after the lock is taken,
        // so a caller that had to wait uses the one in place when its turn comes.
        std::lock_guard<std::recursive_mutex> lock(naviSearchMutex());
        return (Installed().*Entry)(a...);
    }
};

// The entry name gives both the signature and the member to forward to, so one row cannot mix two
// entries. Its place in the list still has to match the struct.
#define NLC_PLAIN(entry) &Forward<decltype(NaviLogicCalls::entry)>::Call<&NaviLogicCalls::entry, false>
#define NLC_GUARDED(entry) &Forward<decltype(NaviLogicCalls::entry)>::Call<&NaviLogicCalls::entry, true>

// A new entry needs a row here as well as in kDefault, and a choice between the two macros. Guard
// a call that uses the search engine or may replace its handle; leave plain whatever has to get
// through while a query holds the lock, as searchCancel and currentSearchHandle do.
const NaviLogicCalls kForwarding = {
    NLC_PLAIN(getMapHandle),
    NLC_PLAIN(getGuidanceHandle),
    NLC_PLAIN(getFavoriteHandle),
    NLC_PLAIN(getDataManagerHandle),
    NLC_GUARDED(getSearchHandle),
    NLC_PLAIN(currentSearchHandle),
    NLC_GUARDED(getSearchMode),
    NLC_GUARDED(switchSearchMode),
    NLC_GUARDED(reCreateGuidance),

    NLC_PLAIN(guidanceCalcNaviRoute),
    NLC_PLAIN(guidanceCancelCalcRoute),
    NLC_PLAIN(guidanceChangeDemoSpeed),
    NLC_PLAIN(guidanceEnableRoadCondition),
    NLC_PLAIN(guidanceGetAssistantMapInfo),
    NLC_PLAIN(guidanceGetCalcMode),
    NLC_PLAIN(guidanceGetCarDirection),
    NLC_PLAIN(guidanceGetCarPos),
    NLC_PLAIN(guidanceGetCurRoadName),
    NLC_PLAIN(guidanceGetDirectBoardInfo),
    NLC_PLAIN(guidanceGetNaviStatus),
    NLC_PLAIN(guidanceGetRasterExpandMapInfo),
    NLC_PLAIN(guidanceGetRemainInfo),
    NLC_PLAIN(guidanceGetRouteBound),
    NLC_PLAIN(guidanceGetRouteInfo),
    NLC_PLAIN(guidanceGetRoutePlanResult),
    NLC_PLAIN(guidanceGetSimpleMapInfo),
    NLC_PLAIN(guidanceHasRoute),
    NLC_PLAIN(guidancePauseRouteGuide),
    NLC_PLAIN(guidanceReleaseRouteInfo),
    NLC_PLAIN(guidanceResumeRouteGuide),
    NLC_PLAIN(guidanceSelectRoute),
    NLC_PLAIN(guidanceSetBrowseStatus),
    NLC_PLAIN(guidanceSetCarRotateMode),
    NLC_PLAIN(guidanceSetDests),
    NLC_PLAIN(guidanceSetFocusStatus),
    NLC_PLAIN(guidanceSetInNaviPage),
    NLC_PLAIN(guidanceSetLocateMode),
    NLC_PLAIN(guidanceSetNetMode),
    NLC_PLAIN(guidanceSetOverSpeedWarning),
    NLC_PLAIN(guidanceSetStartPos),
    NLC_PLAIN(guidanceSetStraightWarning),
    NLC_PLAIN(guidanceSetViewAllStatus),
    NLC_PLAIN(guidanceStartRouteGuide),
    NLC_PLAIN(guidanceStopRouteGuide),
    NLC_PLAIN(guidanceTriggerGPSPosChange),
    NLC_PLAIN(guidanceViewAllRoute),

    NLC_PLAIN(mapAnimateToMapStatus),
    NLC_PLAIN(mapGeoToScreen),
    NLC_PLAIN(mapGetItemByPoint),
    NLC_PLAIN(mapGetLevel),
    NLC_PLAIN(mapGetLevelByBound),
    NLC_PLAIN(mapGetMapStatus),
    NLC_PLAIN(mapImportVmpMapRecord),
    NLC_PLAIN(mapIsLayerShow),
    NLC_PLAIN(mapScreenToGeo),
    NLC_PLAIN(mapSetCompassPos),
    NLC_PLAIN(mapSetFocus),
    NLC_PLAIN(mapSetMapStatus),
    NLC_PLAIN(mapSetStyleMode),
    NLC_PLAIN(mapShowLayer),
    NLC_PLAIN(mapShowTrafficMap),
    NLC_PLAIN(mapSwitchITSMode),
    NLC_PLAIN(mapUpdateBaseLayers),
    NLC_PLAIN(mapUpdateLayer),
    NLC_PLAIN(mapZoomIn),
    NLC_PLAIN(mapZoomOut),

    NLC_PLAIN(searchCancel),
    NLC_GUARDED(searchGetDistrictByPoint),
    NLC_GUARDED(searchGetDistrictInfoById),
    NLC_GUARDED(searchGetInputSug),
    NLC_GUARDED(searchInitSugSubSys),
    NLC_GUARDED(searchReleaseSugSubSys),
    NLC_GUARDED(searchById),
    NLC_GUARDED(searchByName),
    NLC_GUARDED(searchByPoint),
    NLC_GUARDED(searchByPolyline),
    NLC_GUARDED(searchNearestPoiByPoint),
    NLC_GUARDED(searchPoiByCircle),
    NLC_GUARDED(searchPoiByUid),
    NLC_GUARDED(searchPointByCircle),
    NLC_GUARDED(searchRoadCross),
    NLC_PLAIN(searchSetBkgLayerItems),
    NLC_PLAIN(searchSetPoiLayerFocusItem),

    NLC_PLAIN(favoriteAddItem),
    NLC_PLAIN(favoriteDeleteItem),
    NLC_PLAIN(favoriteGetAllItem),
    NLC_PLAIN(favoriteGetItemCount),
    NLC_PLAIN(favoriteUpdateItem),

    NLC_PLAIN(utilLLToMC),
};

#undef NLC_PLAIN
#undef NLC_GUARDED

}  // namespace

// The reference stays valid and the same when another table is set, so callers may keep it; their
// next call through it reaches the new table.
const NaviLogicCalls& naviLogicCalls() { return kForwarding; }

// The table must outlive its time in place and any call that already fetched it. Don't pass the
// address of naviLogicCalls(): its entries would then forward to themselves without end.
void setNaviLogicCalls(const NaviLogicCalls* calls) { g_calls.store(calls); }

// A replacement table can start as a copy of this one and override a few entries; the lock is
// still added by kForwarding, so the overrides need not take it.
const NaviLogicCalls& defaultNaviLogicCalls() { return kDefault; }

// The local static is built on first use, and that is thread-safe, so the mutex is ready even for
// a call made during static initialisation elsewhere.
std::recursive_mutex& naviSearchMutex() {
    static std::recursive_mutex m;
    return m;
}
