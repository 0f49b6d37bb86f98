#pragma once
// The engine manager: the flat entry to the whole engine. NL_Manager_Create
// builds the six sub-systems of the logic layer in a fixed order (data
// manager, map, guidance, search, statistics, favourites) from one start-up
// record and keeps their handles in one manager record. The sub-systems
// never call each other directly: every cross call goes through one of the
// plain callbacks below, whose context is the manager record and which
// looks the target handle up when it is called, so a re-created guidance is
// reached without rewiring.
//
// Threads: the callbacks run on whatever thread the calling sub-system uses
// (the guidance's engine thread, the map's data-update worker, the main
// thread). The guidance and search handles are read under the record's
// reader lock by every callback that reaches them, for the whole call, and
// replaced under its writer lock: a re-creation takes the old guidance out
// of the record under the writer lock (the callbacks inside have ended
// then; later ones find none until the new one is stored) and releases it
// after, so no callback reaches a released object and none waits longer
// than the swap. The map, data-manager, statistics and favourites handles
// are set during creation, before anything can call back, and cleared only
// by the release; the map callbacks read the map handle without the lock,
// since the guidance's engine thread calls them and a release of the
// guidance waits for that thread.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "framework/mapcontrol/MapStatus.h"
#include "logic/src/navi_logic_datamanager.h"
#include "logic/src/navi_logic_def.h"
#include "logic/src/navi_logic_favorite.h"
#include "logic/src/navi_logic_guidance.h"
#include "logic/src/navi_logic_map_if.h"
#include "logic/src/navi_logic_search_if.h"
#include "logic/src/navi_logic_statistics.h"
#include "vi/vos/vbase/VBundle.h"

namespace navi {

// The handles of the manager record, by type.
enum enSubSysType {
    NL_SubSys_Map = 0,
    NL_SubSys_Guidance = 1,
    NL_SubSys_Search = 2,
    NL_SubSys_DataManager = 3,
    NL_SubSys_Statistics = 4,
    NL_SubSys_Favorite = 5,
};

// The start-up record (the caller's; read only).
struct _NL_Manager_InitParam_t {
    // 0 offline, 1 online; 2 and 3 select the offline (2) or online (3)
    // instance and reach the search engine unchanged; -1 goes to the search
    // sub-system as it is; any other value is 0 for the search record.
    int32_t nSearchMode;
    int32_t nGuidanceNetMode;                     // 0 to 3 (the guidance maps it to 1 to 4)
    int32_t nMapParam;                            // first word of the map record
    int32_t nServiceParam;                        // first word of the data-manager, statistics and favourite records
    int32_t nGuidanceParam;                       // second word of the guidance record
    unsigned short szDataPath[NL_DataPathUnits];  // the data root, "/" at its end
    unsigned short szDataName[NL_DataNameCount][NL_DataNameUnits];  // slot i: the text of i
};
static_assert(sizeof(_NL_Manager_InitParam_t) == 5 * 4 + 2 * NL_DataPathUnits + 2 * NL_DataNameCount * NL_DataNameUnits,
              "five words, the path and the names");

// The record's reader-writer lock. A waiting writer holds new readers back,
// so callbacks that follow each other without pause cannot keep a
// re-creation out (a reader only ever waits for one writer). Not recursive.
class NLHandleLock {
public:
    void lock_shared();
    void unlock_shared();
    void lock();
    void unlock();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_readers = 0;
    int m_waitingWriters = 0;
    bool m_writer = false;
};

// The manager record: the six handles in this order (null when the
// sub-system is missing), then what the manager keeps beside them.
struct _NL_Manager_t {
    void* pGuidanceHandle = nullptr;
    void* pMapHandle = nullptr;
    void* pSearchHandle = nullptr;
    void* pDataManagerHandle = nullptr;
    void* pStatisticsHandle = nullptr;
    void* pFavoriteHandle = nullptr;
    // The search handle NL_Manager_Create made; it stays the manager's to
    // release after a switch has replaced it in pSearchHandle.
    void* pCreatedSearchHandle = nullptr;
    // Readers: the callbacks that reach the guidance or the search; writer:
    // whoever replaces them.
    NLHandleLock lock;
};

// What the manager calls to make and drop the sub-systems: the real
// NL_*_Create and NL_*_Release unless a test or a command installs its own
// (a failing one, or a guidance over a scripted engine).
struct _NL_Manager_SubSysFns_t {
    int (*pfDataManagerCreate)(const _NL_SubSys_InitParam_t* param, void** handle);
    int (*pfDataManagerRelease)(void* handle);
    int (*pfMapCreate)(const _NL_Map_InitParam_t* param, void** handle);
    int (*pfMapUninit)(void* handle);
    int (*pfMapRelease)(void* handle);
    int (*pfGuidanceCreate)(const _NL_Guidance_InitParam_t* param, void** handle);
    int (*pfGuidanceRelease)(void* handle);
    int (*pfSearchCreate)(_NL_Search_InitParam_t* param, void** handle);
    int (*pfSearchRelease)(void* handle);
    int (*pfStatisticsCreate)(const _NL_SubSys_InitParam_t* param, void** handle);
    int (*pfStatisticsRelease)(void* handle);
    int (*pfFavoriteCreate)(const _NL_SubSys_InitParam_t* param, void** handle);
    int (*pfFavoriteRelease)(void* handle);
};
// The real functions.
_NL_Manager_SubSysFns_t NL_Manager_RealSubSysFns();
// Installs fns (copied; a null entry means the real function); null goes
// back to the real ones. Not while an engine is being made or released.
void NL_Manager_SetSubSysFns(const _NL_Manager_SubSysFns_t* fns);

// 0 success; 1 failure (*out null then). The three version words get 2, 1
// and 5. A data path without its terminator, or one to which "/navi/" does
// not fit, refuses the creation (a cut path would name another folder).
int NL_Manager_Create(const _NL_Manager_InitParam_t* init, NL_GetLocationLayerData_Fn locationProvider,
                      _NL_Manager_t** out, int32_t version[3]);
// 0; 1 for a null record. Releases every sub-system that is there, the
// search handles of the module included (the module forgets them), then
// the record.
int NL_Manager_Release(_NL_Manager_t* manager);
// 0; 1 for a null record or out pointer. Types outside 0 to 5 leave *out.
int NL_Manager_GetSubSysHandle(_NL_Manager_t* manager, int type, void** out);
// Makes the module's offline (mode 0) and online (mode 1) search handles
// when missing and selects by nSearchMode: 0 or 2 offline, 1 or 3 online,
// anything else keeps the current one. 0; 1 for a null record.
int NL_Manager_SwitchSearchMode(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init);
// Releases the guidance and makes a new one (swapped in and out under the
// writer lock), then the search handles as NL_Manager_SwitchSearchMode does. 0; 1 for a null
// record, a failed release or a failed creation.
int NL_Manager_ReCreateGuidance(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init);

// The module's two search handles (null until the first switch or
// re-creation); for tests and commands.
void* NL_Manager_OfflineSearchHandle();
void* NL_Manager_OnlineSearchHandle();

// The records the manager hands each sub-system (zero-filled first), for
// the tests that check them. The data path of the guidance and the search
// is szDataPath followed by "/navi/". 0 built; 1 when a path does not fit.
int NL_Manager_FillDataManagerParam(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init,
                                    _NL_SubSys_InitParam_t* out);
int NL_Manager_FillMapParam(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init,
                            NL_GetLocationLayerData_Fn locationProvider, _NL_Map_InitParam_t* out);
int NL_Manager_FillGuidanceParam(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init,
                                 _NL_Guidance_InitParam_t* out);
int NL_Manager_FillSearchParam(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init,
                               _NL_Search_InitParam_t* out);
int NL_Manager_FillServiceParam(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init,
                                _NL_SubSys_InitParam_t* out);

// ---- callbacks (the context is the manager record) ----------------------

// Map, for the guidance.
int NLM_SetCenterLL(void* context, const double point[2]);
int NLM_SetCenterMC(void* context, int x, int y);
int NLM_SetLevel(void* context, float level);
float NLM_GetLevel(void* context);
int NLM_SetRotation(void* context, int degrees);
int NLM_SetOverlook(void* context, int degrees);
int NLM_ShowBound(void* context, const double rect[4]);
int NLM_SetMapStatusEx(void* context, unsigned durationMs, int hasCenter, int x, int y, int level, int rotation,
                       int overlook);
int NLM_SetScreenOffset(void* context, int flag);
int NLM_HasPendingPopup(void* context);
int NLM_ShowNaviLayers(void* context, int show);
int NLM_UpdateLayer(void* context, int layer);
int NLM_GetStyleMode(void* context);
float NLM_GetLevelByBound(void* context, int left, int top, int right, int bottom);
_tamor_framework::CMapStatus NLM_GetMapStatus(void* context);
int NLM_SetMapStatus(void* context, _tamor_framework::CMapStatus status, int animate, unsigned durationMs);
// Search layers, for the map (the context is not passed on).
int NLM_GetPoiLayerFocusData(void* context, _tamor_vi::CVBundle* out);
int NLM_GetBkgLayerData(void* context, _tamor_vi::CVBundle* out);

// Guidance, for the map.
int NLG_GetBrowseStatus(void* context);
int NLG_CheckGuideSubState(void* context);
int NLG_GetSimpleMapInfo(void* context, void* out);
int NLG_GetRasterExpandMapInfo(void* context, _NE_RasterExpandMap_MessageContent_t* out);
int NLG_GetRasterExpandMapData(void* context, void* out);
int NLG_GetCurRoadName(void* context, unsigned short* out);
int NLG_GetRemainInfo(void* context, _NE_RemainInfo_t* out);
int NLG_GetNaviRouteLayerData(void* context, int layerType, _tamor_vi::CVBundle* out);
int NLG_GetGuideLineLayerData(void* context, _tamor_vi::CVBundle* out);
int NLG_GetNaviSpecLayerData(void* context, _tamor_vi::CVBundle* out);

// Guidance and favourites, for the search.
int NLS_GetRouteAheadRects(void* context, unsigned length, unsigned width, NL_SearchRectArray* out);
int NLS_GetRoadNameByPos(void* context, double x, double y, unsigned short* name, int* length);
// Favourites of kind 2, then kind 1; 1 when there are none (or no context
// or favourites), else 0.
int NLS_GetFavoriteAllItem(void* context, NL_FavoriteItemArray* out);

}  // namespace navi
