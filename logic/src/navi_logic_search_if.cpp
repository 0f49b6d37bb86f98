/*
 * Fronts the offline search engine for the application. A search call takes the manager out of an
 * opaque handle, turns the application's district number into the engine's through tables kept in
 * the handle, queries, then trims, sorts or translates the answer and maps the engine's code to
 * the NL_Ret family. A handle comes from NL_Search_Create, may gain a suggestion subsystem later,
 * and ends in NL_Search_Release, which tears both down. The map layer setters and getters at the
 * end ignore the handle and share one mutex-guarded store for the whole process.
 */
#include "logic/src/navi_logic_search_if.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/search/src/SearchEngine.h"
#include "logic/src/navi_logic_statistics.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/com/util/uid/fcrypt.h"
#include "vi/vos/vbase/VCMMap.h"

namespace navi {

using navi_engine_search::_NE_Search_Rect_t;
using navi_engine_search::CNaviEngineSearchIF;

// The search family's log lines: level 4, prefixed with the source file,
// the function and the line.
#define NLS_LOG(function, text) NLog(4, "%s:%s(%d)" text, __FILE__, function, __LINE__)

// State of the suggestion feature, created by NL_Search_InitSugSubSys and owned by the handle
// until NL_Search_ReleaseSugSubSys deletes it.
struct _NL_Search_SugSubSys_t {
    // Opened by the manager, so it has to go back through the same manager before that one is
    // released.
    void* sugHandle = nullptr;
    // Filled once, at init, by the application's callback; stays empty when no callback was given.
    NL_FavoriteItemArray favorites;
};

namespace {

_NL_Search_Handle_t* Handle(void* handle) { return static_cast<_NL_Search_Handle_t*>(handle); }

// Doubles as the validity test of the public calls: a null handle and a handle without a manager
// both come back as null.
CNaviEngineSearchIF* Manager(void* handle) { return handle ? Handle(handle)->manager : nullptr; }

// The manager's answer in the family's convention.
int Result(int answer) {
    // Codes 2 and -1 both count as a bad argument; anything else but 0 is a plain failure, so 1
    // gives NL_Ret_Fail.
    if (answer == 0) return NL_Ret_Success;
    if (answer == 2 || answer == -1) return NL_Ret_InvalidParam;
    return NL_Ret_Fail;
}

// The engine id of an application number, through the handle's table.
bool EngineId(void* handle, int appNumber, int* engineId) {
    // Dereferences the handle without a test, so callers check Manager() first. On failure
    // *engineId keeps its old value.
    return NL_Search_GetTamorDistrictId(Handle(handle)->param.forwardTable, appNumber, engineId) == 1;
}

// The square around the circle, since the engine searches by rectangle. Centre (1000, 2000) with
// radius 50 gives (950, 1950) to (1050, 2050). The corners lie outside the circle, so callers
// filter the hits with InCircle().
_NE_Search_Rect_t CircleRect(const _NL_Search_CircleRegion_t& c) {
    // The radius is unsigned; without the cap a value above INT32_MAX would turn negative in the
    // cast and swap the corners.
    const int32_t r = static_cast<int32_t>(std::min<uint32_t>(c.radius, INT32_MAX / 2));
    _NE_Search_Rect_t rect;
    rect.leftBottom.iLongitude = c.center.iLongitude - r;
    rect.leftBottom.iLatitude = c.center.iLatitude - r;
    rect.rightTop.iLongitude = c.center.iLongitude + r;
    rect.rightTop.iLatitude = c.center.iLatitude + r;
    return rect;
}

// Squared distance, enough for comparing and free of a square root: offsets 3 and 4 give 25. The
// operands are widened before the subtraction, so the difference of two far apart coordinates does
// not overflow 32 bits.
int64_t Distance2(const _NE_Search_Point_t& a, const _NE_Search_Point_t& b) {
    const int64_t dx = static_cast<int64_t>(a.iLongitude) - b.iLongitude;
    const int64_t dy = static_cast<int64_t>(a.iLatitude) - b.iLatitude;
    return dx * dx + dy * dy;
}

// A point exactly on the border counts as inside. With radius 100, a hit offset by (90, 90) is
// within the square but gives 16200 against 10000 and is dropped.
bool InCircle(const _NE_Search_Point_t& p, const _NL_Search_CircleRegion_t& c) {
    const int64_t r = c.radius;
    return Distance2(p, c.center) <= r * r;
}

// The map layers' items: the focused POI and the background points. The
// setters run on the pages' thread, the providers on the map's update
// worker.
struct LayerItems {
    // Guards every field below; setters and providers hold it for their whole copy, so a provider
    // never sees half of an update.
    std::mutex lock;
    // Tells whether focusPoi was ever set, as a zeroed POI could not be told from a real one.
    bool focus = false;
    _NE_Search_POIInfo_t focusPoi{};
    // Only the first bkgCount entries of bkg are current; those after it may be left over from a
    // longer, earlier list.
    int bkgCount = 0;
    _NE_Search_PointInfo_t bkg[NL_Search_MaxBkgItems]{};
};

// One instance for all handles, built on first use; the language makes that first construction
// thread-safe.
LayerItems& Items() {
    static LayerItems items;
    return items;
}

// A view point as the map layers' geometry text.
_tamor_vi::CVString GeometryText(const _NE_Search_Point_t& p) {
    // View points are degrees times 100000, so 11640000 becomes 116.4. NL_Util_LLToMC100 then
    // converts the pair in place, and only its result is cut to integers; cutting the degrees
    // would lose the position.
    double point[2] = {p.iLongitude / 100000.0, p.iLatitude / 100000.0};
    NL_Util_LLToMC100(point);
    _tamor_vi::CComplexPt geometry(static_cast<int>(point[0]), static_cast<int>(point[1]));
    _tamor_vi::CVString text;
    geometry.ToString(text);
    return text;
}

// units is the capacity of the target including the terminator, so 32 copies at most 31 units and
// cuts the rest. It must be at least 1, because the terminator is written even for an empty
// source.
void CopyName(unsigned short* to, int units, const unsigned short* from) {
    int n = 0;
    while (n + 1 < units && from[n]) {
        to[n] = from[n];
        ++n;
    }
    to[n] = 0;
}

// A GBK text as a zero-terminated UTF-16 one.
std::vector<unsigned short> Wide(const char* gbk) {
    const int bytes = static_cast<int>(std::strlen(gbk));
    // GBK takes one or two bytes for a character that becomes one UTF-16 unit, so the byte count
    // is enough room, plus one for the terminator. Two Chinese characters are 4 bytes and give 2
    // units, ended at index 2.
    std::vector<unsigned short> out(static_cast<size_t>(bytes) + 1, 0);
    const int n = _tamor_vi::CVCMMap::MultiByteToWideChar(0, reinterpret_cast<const unsigned char*>(gbk), bytes,
                                                          out.data(), bytes);
    // The clamp turns a negative conversion result into an empty string and keeps the terminator
    // inside the buffer.
    out[static_cast<size_t>(std::max(0, std::min(n, bytes)))] = 0;
    return out;
}

}  // namespace

// Copies the engine's whole constant tables, so both targets need at least their size.
int NL_Search_InitDistrictIdTable(int32_t* forward, int32_t* inverse) {
    if (!forward || !inverse) return NL_Ret_InvalidParam;
    std::memcpy(forward, navi_engine_search::kSEDistrictForward, sizeof navi_engine_search::kSEDistrictForward);
    std::memcpy(inverse, navi_engine_search::kSEDistrictInverse, sizeof navi_engine_search::kSEDistrictInverse);
    return NL_Ret_Success;
}

// Returns 1 or 0, not an NL_Ret code. Numbers up to 33 are looked up directly. Below 0x220000 the
// upper 16 bits are the table index and the lower 16 pass through: 0x50012 becomes forward[5] in
// the upper half with 0x0012 below. Larger numbers are returned unchanged.
int NL_Search_GetTamorDistrictId(const int32_t* forward, int appNumber, int* engineId) {
    // Negative numbers lie outside both tables.
    if (!forward || !engineId || appNumber < 0) return 0;
    // The upper bound of each branch keeps the index at 33 or less; 0x21FFFF, the last number of
    // the second one, shifts down to 33.
    if (appNumber <= 33)
        *engineId = forward[appNumber];
    else if (appNumber < 0x220000)
        *engineId = static_cast<int>((static_cast<uint32_t>(forward[appNumber >> 16]) << 16) |
                                     (static_cast<uint32_t>(appNumber) & 0xFFFFu));
    else
        *engineId = appNumber;
    return 1;
}

// The way back for an engine answer. Types 1 and 2 are identified by their own id, other types by
// their province, so a city or district comes back under its province's number. Both id fields are
// overwritten with the result, and running it twice on one record would translate it twice.
int NL_Search_GetAppDistrictId(const int32_t* inverse, _NE_Search_DistrictInfo_t* info) {
    if (!inverse || !info) return NL_Ret_InvalidParam;
    const int32_t id = (info->eType == 1 || info->eType == 2) ? info->unID : info->nProviceID;
    // An id without a table entry is kept as it is. The ids 2909 and 2910 lie far outside the
    // table and are mapped to its slots 33 and 34.
    int32_t app = id;
    if (id == 2909)
        app = inverse[33];
    else if (id == 2910)
        app = inverse[34];
    else if (id >= 1 && id <= 32)
        app = inverse[id];
    info->unID = app;
    info->nProviceID = app;
    return NL_Ret_Success;
}

// Also writes to the caller's param: the district tables are filled in there first and then copied
// into the handle with the rest. *handle is null after a failure once the handle pointer itself
// was accepted.
int NL_Search_Create(_NL_Search_InitParam_t* param, void** handle) {
    if (!handle) return NL_Ret_InvalidParam;
    *handle = nullptr;
    if (!param) return NL_Ret_Fail;
    auto* h = static_cast<_NL_Search_Handle_t*>(NMALLOC(sizeof(_NL_Search_Handle_t)));
    if (!h) return NL_Ret_Fail;
    _NE_Search_Config_t config;
    std::memset(&config, 0, sizeof config);
    // A mode outside 0 to 3 falls back to 0.
    config.enNetMode = param->nSearchMode >= 0 && param->nSearchMode <= 3 ? param->nSearchMode : 0;
    std::memcpy(config.usDataPath, param->szDataPath, sizeof config.usDataPath);
    // The copy is of fixed size, so a path that fills the field would arrive without a terminator;
    // its last unit is given up for one.
    config.usDataPath[navi_engine_search::kSEDataPathUnits - 1] = 0;
    // Has to come before the folders, which are picked through inverseTable.
    NL_Search_InitDistrictIdTable(param->forwardTable, param->inverseTable);
    auto folder = [&](int entry, int app) {
        std::memcpy(config.usProvinceDir[entry], param->szDataName[app], sizeof config.usProvinceDir[entry]);
        config.usProvinceDir[entry][navi_engine_search::kSEProvinceDirUnits - 1] = 0;
    };
    // The engine indexes folders by its own province numbers, the application by its own. If
    // inverseTable[5] is 12, engine entry 5 gets szDataName[12]. Entries 0 and 33 are not looked
    // up but take application folders 32 and 33.
    for (int e = 1; e <= 32; ++e) folder(e, param->inverseTable[e]);
    folder(0, 32);
    folder(33, 33);
    CNaviEngineSearchIF* manager = CNaviEngineSearchIF::Create(&config);
    if (!manager) {
        NFree(h);
        return NL_Ret_Fail;
    }
    h->param = *param;
    h->manager = manager;
    *handle = h;
    return NL_Ret_Success;
}

int NL_Search_Release(void* handle) {
    if (!Manager(handle)) return NL_Ret_Fail;
    // The order matters: the suggestion handle is closed through the manager, and the manager is
    // reached through the handle's memory.
    NL_Search_ReleaseSugSubSys(handle);
    CNaviEngineSearchIF::Release(Handle(handle)->manager);
    NFree(handle);
    return NL_Ret_Success;
}

int NL_Search_InitSugSubSys(void* handle, int appNumber) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    _NL_Search_Handle_t* h = Handle(handle);
    // A second call succeeds without doing anything, even for another district; to change
    // district, release the subsystem first.
    if (h->sug) return NL_Ret_Success;
    int id = 0;
    if (!EngineId(handle, appNumber, &id)) {
        NLS_LOG("NL_Search_InitSugSubSys", "NL_Search_GetTamorDistrictId() failed\n");
        return NL_Ret_InvalidParam;
    }
    auto* sug = new (std::nothrow) _NL_Search_SugSubSys_t;
    if (!sug) return NL_Ret_Fail;
    if (m->InitSugHandle(&sug->sugHandle, id) != 0) {
        delete sug;
        return NL_Ret_Fail;
    }
    // The callback's result is not looked at, so suggestions work with an empty favourites list as
    // well.
    if (h->param.pfGetFavoriteAllItem) h->param.pfGetFavoriteAllItem(h->param.pContext, &sug->favorites);
    h->sug = sug;
    return NL_Ret_Success;
}

// Succeeds when nothing was initialised, which lets NL_Search_Release call it unconditionally. The
// pointer is cleared at the end, so a repeated call is harmless and a new init can follow.
int NL_Search_ReleaseSugSubSys(void* handle) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    _NL_Search_SugSubSys_t* sug = Handle(handle)->sug;
    if (!sug) return NL_Ret_Success;
    sug->favorites.RemoveAll();
    if (sug->sugHandle) m->ReleaseSugHandle(sug->sugHandle);
    delete sug;
    Handle(handle)->sug = nullptr;
    return NL_Ret_Success;
}

int NL_Search_GetInputSug(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m || !Handle(handle)->sug || !out) return NL_Ret_Fail;
    std::memset(out, 0, sizeof *out);
    _NE_Search_SugResult_t answer;
    std::memset(&answer, 0, sizeof answer);
    // An engine that has no answer is reported as success with a zero count, as out was cleared
    // above. Failure is kept for a missing handle, subsystem or out.
    if (m->GetInputSuggest(Handle(handle)->sug->sugHandle, input, &answer) != 0) return NL_Ret_Success;
    const int n = std::min<int>(std::max(answer.nCount, 0), NL_Search_MaxSuggestions);
    for (int i = 0; i < n && out->nCount < NL_Search_MaxSuggestions; ++i) {
        std::memcpy(out->usSug[out->nCount], answer.usSug[i], sizeof out->usSug[0]);
        ++out->nCount;
    }
    return NL_Ret_Success;
}

// Translates both ways: the number goes in through the forward table, and the ids in out come back
// through the inverse one, but only on success, when out holds an answer.
int NL_Search_GetDistrictInfoById(void* handle, int appNumber, _NE_Search_DistrictInfo_t* out) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    int id = 0;
    if (!EngineId(handle, appNumber, &id)) return NL_Ret_InvalidParam;
    const int r = Result(m->GetDistrictInfo(id, out));
    if (r == NL_Ret_Success) NL_Search_GetAppDistrictId(Handle(handle)->param.inverseTable, out);
    return r;
}

// Sorts in place, nearest first. The sort is not stable, so POIs at equal distance may change
// places.
void NL_Search_SortPoisByDistance(_NE_Search_POIInfo_t* pois, int count, const _NE_Search_Point_t& center) {
    if (!pois || count < 2) return;
    std::sort(pois, pois + count, [&](const _NE_Search_POIInfo_t& a, const _NE_Search_POIInfo_t& b) {
        return Distance2(a.viewPoint, center) < Distance2(b.viewPoint, center);
    });
}

void NL_Search_SortPointsByDistance(_NE_Search_PointInfo_t* points, int count, const _NE_Search_Point_t& center) {
    if (!points || count < 2) return;
    std::sort(points, points + count, [&](const _NE_Search_PointInfo_t& a, const _NE_Search_PointInfo_t& b) {
        return Distance2(a.point, center) < Distance2(b.point, center);
    });
}

// Works in two ways. With sortType 1 and a circle it searches the surrounding square, filters and
// sorts by distance; otherwise the circle is ignored and the engine fills count and out directly.
// On entry *count is the capacity of out, on success the number found.
int NL_Search_SearchByName(void* handle, int appNumber, const _NL_Search_CircleRegion_t* circle, const char* keyword,
                           int sortType, int* count, _NE_Search_POIInfo_t* out) {
    static const char* const kFunction = "NL_Search_SearchByName";
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) {
        NLS_LOG(kFunction, "handle is null\n");
        return NL_Ret_Fail;
    }
    if (!count || !keyword) return NL_Ret_InvalidParam;
    int id = 0;
    if (!EngineId(handle, appNumber, &id)) {
        NLS_LOG(kFunction, "NL_Search_GetTamorDistrictId() failed\n");
        return NL_Ret_InvalidParam;
    }
    const std::vector<unsigned short> word = Wide(keyword);
    // Shared by both ways, so a failed query leaves *count at 0 and no stale capacity is taken for
    // a number of hits.
    auto answer = [&](int a) {
        if (a == 2 || a == -1) {
            NLS_LOG(kFunction, "NE_Ret_Search_InvalidParam invalid\n");
            *count = 0;
            return NL_Ret_InvalidParam;
        }
        if (a != 0) {
            NLS_LOG(kFunction, "SearchByName() failed\n");
            *count = 0;
            return NL_Ret_Fail;
        }
        return NL_Ret_Success;
    };
    if (sortType != 1 || !circle) return answer(m->SearchByName(id, nullptr, nullptr, 0, word.data(), count, out));
    const _NE_Search_Rect_t rect = CircleRect(*circle);
    // The caller's capacity also limits the query, so asking for 10 can give fewer than 10: hits
    // in the square's corners use up places before the filter drops them.
    int working = std::min(std::max(*count, 0), static_cast<int>(NL_Search_MaxWorking));
    std::vector<_NE_Search_POIInfo_t> found;
    try {
        found.assign(NL_Search_MaxWorking, _NE_Search_POIInfo_t{});
    } catch (const std::bad_alloc&) {
        return NL_Ret_Fail;
    }
    const int r = answer(m->SearchByName(id, &rect, nullptr, 0, word.data(), &working, found.data()));
    if (r != NL_Ret_Success) return r;
    int kept = 0;
    // The buffer has NL_Search_MaxWorking entries whatever was asked for, and the bound keeps
    // reads inside it should the engine report more.
    for (int i = 0; i < std::min(working, static_cast<int>(NL_Search_MaxWorking)); ++i) {
        if (!InCircle(found[static_cast<size_t>(i)].viewPoint, *circle)) continue;
        // Hits are packed to the front, and without out they are only counted.
        if (out) out[kept] = found[static_cast<size_t>(i)];
        ++kept;
    }
    *count = kept;
    if (out) NL_Search_SortPoisByDistance(out, kept, circle->center);
    return NL_Ret_Success;
}

// Square search, circle filter, then an optional sort. Nothing inside the circle is still a
// success, with *count 0. Unlike in the search by name, the circle applies for every sortType,
// which here decides only about the sorting.
int NL_Search_SearchPointByCircle(void* handle, int appNumber, const _NL_Search_CircleRegion_t* circle,
                                  const int* typeIds, int typeCount, int sortType, int* count,
                                  _NE_Search_PointInfo_t* out) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    if (!circle || !count) return NL_Ret_InvalidParam;
    int id = 0;
    if (!EngineId(handle, appNumber, &id)) return NL_Ret_InvalidParam;
    _NE_Search_DistrictInfo_t top;
    std::memset(&top, 0, sizeof top);
    m->GetTopDistrictInfo(&top);
    const _NE_Search_Rect_t rect = CircleRect(*circle);
    int working = std::min(std::max(*count, 0), static_cast<int>(NL_Search_MaxWorking));
    _NE_Search_PointInfo_t found[NL_Search_MaxWorking];
    std::memset(found, 0, sizeof found);
    const int a = m->SearchByRect(id, rect, typeIds, typeCount, &working, found);
    // Only -1 is passed on as a bad parameter here; unlike in Result(), 2 ends as a plain failure.
    if (a == -1) return NL_Ret_InvalidParam;
    if (a != 0) return NL_Ret_Fail;
    int kept = 0;
    for (int i = 0; i < std::min(working, static_cast<int>(NL_Search_MaxWorking)); ++i) {
        if (!InCircle(found[i].point, *circle)) continue;
        if (out) out[kept] = found[i];
        ++kept;
    }
    if (out && sortType == 1) NL_Search_SortPointsByDistance(out, kept, circle->center);
    *count = kept;
    return NL_Ret_Success;
}

// Finds the points first, then asks the engine for the POIs behind each. The POIs follow the order
// of the points, so sortType 1 gives them nearest point first. Any failure of the point search, a
// null circle included, is reported as NL_Ret_Fail.
int NL_Search_SearchPoiByCircle(void* handle, int appNumber, const _NL_Search_CircleRegion_t* circle,
                                const int* typeIds, int typeCount, int sortType, int* count,
                                _NE_Search_POIInfo_t* out) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    if (!count || !out || *count <= 0) return NL_Ret_InvalidParam;
    const int capacity = *count;
    std::vector<_NE_Search_PointInfo_t> points;
    try {
        points.assign(static_cast<size_t>(capacity), _NE_Search_PointInfo_t{});
    } catch (const std::bad_alloc&) {
        return NL_Ret_Fail;
    }
    int found = capacity;
    if (NL_Search_SearchPointByCircle(handle, appNumber, circle, typeIds, typeCount, sortType, &found, points.data()) !=
        NL_Ret_Success)
        return NL_Ret_Fail;
    int written = 0;
    for (int i = 0; i < found && written < capacity; ++i) {
        // One point can stand for several POIs, so each query gets only the room left. With
        // capacity 10 and 3 written, the next point may add 7, starting at out + 3.
        int n = capacity - written;
        const int a = m->GetPoiInfoByPoint(points[static_cast<size_t>(i)], &n, out + written);
        written += std::max(0, std::min(n, capacity - written));
        // A point that fails ends the expansion, but what was gathered so far is kept and returned
        // as success.
        if (a != 0) break;
    }
    *count = written;
    return NL_Ret_Success;
}

// With a dead handle *count is set to 0 as well, so a caller that reads only the count sees no
// hits.
int NL_Search_SearchByPoint(void* handle, const _NE_Search_PointInfo_t* point, int* count, _NE_Search_POIInfo_t* out) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) {
        if (count) *count = 0;
        return NL_Ret_Fail;
    }
    if (!point || !count) return NL_Ret_InvalidParam;
    return Result(m->GetPoiInfoByPoint(*point, count, out));
}

int NL_Search_SearchRoadCross(void* handle, int appNumber, const char* roadName, int sortType, int* count,
                              _NE_Search_Cross_t* out) {
    (void)sortType;
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    if (!roadName) return NL_Ret_InvalidParam;
    int id = 0;
    if (!EngineId(handle, appNumber, &id)) return NL_Ret_InvalidParam;
    // Held in a named local so that the converted text outlives the engine call that points into
    // it.
    const std::vector<unsigned short> name = Wide(roadName);
    return Result(m->SearchRoadCross(id, name.data(), count, out));
}

// Searches the rectangles the application reports along the route ahead and merges the hits into
// out, in route array order and without duplicates. If a rectangle fails, the whole call fails and
// *count keeps its old value, though out may already hold earlier hits.
int NL_Search_SearchByPolyline(void* handle, int appNumber, const int* typeIds, int typeCount, int sortType, int* count,
                               _NE_Search_PointInfo_t* out) {
    (void)sortType;
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    if (!count || !out) return NL_Ret_InvalidParam;
    int id = 0;
    if (!EngineId(handle, appNumber, &id)) return NL_Ret_InvalidParam;
    const _NL_Search_InitParam_t& p = Handle(handle)->param;
    NL_SearchRectArray rects;
    // Without the callback, or without rectangles from it, there is no area to search, so this is
    // a failure and not an empty result.
    if (!p.pfGetRouteAheadRects || p.pfGetRouteAheadRects(p.pContext, 5000, 200, &rects) != 0 || rects.GetSize() == 0)
        return NL_Ret_Fail;
    // wanted limits the total over all rectangles, working a single query, which must fit the
    // local buffer. A larger wanted can still be reached over several rectangles.
    const int wanted = std::max(*count, 0);
    const int working = std::min(wanted, static_cast<int>(NL_Search_MaxWorking));
    _NE_Search_PointInfo_t found[NL_Search_MaxWorking];
    int collected = 0;
    for (int k = 0; k < rects.GetSize() && collected < wanted; ++k) {
        const _NE_Rect_Ex_t& r = rects[k];
        _NE_Search_Rect_t rect;
        // The rectangle's edges may come in either order; the engine gets the smaller values as
        // its left bottom corner.
        rect.leftBottom.iLongitude = std::min(r.left, r.right);
        rect.rightTop.iLongitude = std::max(r.left, r.right);
        rect.leftBottom.iLatitude = std::min(r.top, r.bottom);
        rect.rightTop.iLatitude = std::max(r.top, r.bottom);
        std::memset(found, 0, sizeof found);
        // Every rectangle with the whole capacity: one that finds little
        // must not starve the ones after it.
        int n = working;
        const int a = m->SearchByRect(id, rect, typeIds, typeCount, &n, found);
        if (a == -1) return NL_Ret_InvalidParam;
        if (a != 0) return NL_Ret_Fail;
        for (int i = 0; i < std::min(n, working) && collected < wanted; ++i) {
            bool known = false;
            // Neighbouring rectangles can overlap and return the same point twice. Equality is by
            // coordinates alone, so different points at one position are merged into the first.
            // The scan over all collected points is quadratic in their number.
            for (int j = 0; j < collected && !known; ++j)
                known = out[j].point.iLongitude == found[i].point.iLongitude &&
                        out[j].point.iLatitude == found[i].point.iLatitude;
            if (!known) out[collected++] = found[i];
        }
    }
    *count = collected;
    return NL_Ret_Success;
}

// The id is passed to the engine as it is; no district number is involved, so no table is needed.
int NL_Search_SearchById(void* handle, unsigned id, _NE_Search_POIInfo_t* out) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    return Result(m->GetPoiInfoById(id, out));
}

int NL_Search_GetDistrictByPoint(void* handle, const _NE_Search_Point_t* point, _NE_Search_DistrictInfo_t* out) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    if (!point) return NL_Ret_InvalidParam;
    const int r = Result(m->GetDistrictIdByPoint(*point, out));
    if (r == NL_Ret_Success) NL_Search_GetAppDistrictId(Handle(handle)->param.inverseTable, out);
    return r;
}

// The text uid is narrowed to bytes and decoded into two numbers, which are the engine's real
// search key. An empty uid or one that does not decode is NL_Ret_Fail, not a bad parameter.
int NL_Search_SearchPoiByUid(void* handle, int appNumber, const _tamor_vi::CVString& uid, _NE_Search_POIInfo_t* out) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    if (!out) return NL_Ret_InvalidParam;
    int id = 0;
    if (!EngineId(handle, appNumber, &id)) return NL_Ret_InvalidParam;
    if (uid.GetLength() == 0) return NL_Ret_Fail;
    // Emptied before the decoding, so a later failure does not leave the names of an earlier
    // search in a reused record.
    out->strName.usName[0] = 0;
    out->strDiscription[0] = 0;
    char text[50] = {};
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, uid.GetBuffer(), uid.GetLength(),
                                                          reinterpret_cast<unsigned char*>(text), sizeof text - 1);
    // The conversion was given 49 of the 50 bytes, so the terminator has room even for a full
    // result; a negative result gives an empty text, rejected next.
    text[std::max(0, std::min(n, static_cast<int>(sizeof text) - 1))] = 0;
    if (text[0] == 0) return NL_Ret_Fail;
    unsigned high = 0;
    int low = 0;
    if (_tamor_vi::fcrypt_decode_uid(text, &high, &low) <= 0) return NL_Ret_Fail;
    return Result(m->SearchPoiByUid(id, static_cast<int>(high), low, out));
}

// Names a place on the map in falling order of detail: nearest POI, road name, district name. The
// fallbacks fill only the name and the position, with the description left empty.
int NL_Search_SearchNearestPoiByPoint(void* handle, int appNumber, const _NE_Search_Point_t* point,
                                      _NE_Search_POIInfo_t* out) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    if (!point || !out) return NL_Ret_InvalidParam;
    int id = 0;
    if (!EngineId(handle, appNumber, &id)) return NL_Ret_InvalidParam;
    out->strName.usName[0] = 0;
    out->strDiscription[0] = 0;
    _NE_Search_Rect_t box;
    // The box reaches 100 units each way, which is 0.001 degrees at 100000 units per degree. A POI
    // further off is not considered.
    box.leftBottom.iLongitude = point->iLongitude - 100;
    box.leftBottom.iLatitude = point->iLatitude - 100;
    box.rightTop.iLongitude = point->iLongitude + 100;
    box.rightTop.iLatitude = point->iLatitude + 100;
    _NE_Search_PointInfo_t nearest;
    std::memset(&nearest, 0, sizeof nearest);
    int found = 1;
    if (m->GetNearestPoint(id, box, &nearest, &found) == 0 && found > 0) {
        int one = 1;
        const int a = m->GetPoiInfoByPoint(nearest, &one, out);
        // The position asked for replaces the POI's own, so the result stays where the caller
        // pointed. If the POI's details could not be read, control falls through to the road name.
        out->viewPoint = *point;
        if (a == 0) return NL_Ret_Success;
    }
    // No POI near: the place is named by its road, else by its district.
    const _NL_Search_InitParam_t& p = Handle(handle)->param;
    unsigned short name[32] = {};
    int length = 32;
    const bool road = p.pfGetRoadNameByPos &&
                      p.pfGetRoadNameByPos(p.pContext, point->iLongitude / 100000.0, point->iLatitude / 100000.0, name,
                                           &length) == 0 &&
                      name[0] != 0;
    if (road) {
        // A callback that uses all 32 units may leave no terminator, and CopyName() stops only at
        // one or at its capacity.
        name[31] = 0;
        CopyName(out->strName.usName, kNESearchPoiNameUnits, name);
    } else {
        _NE_Search_DistrictInfo_t district;
        std::memset(&district, 0, sizeof district);
        if (m->GetDistrictIdByPoint(*point, &district) != 0) return NL_Ret_Fail;
        CopyName(out->strName.usName, kNESearchPoiNameUnits, district.strName);
    }
    out->viewPoint = *point;
    return NL_Ret_Success;
}

int NL_Search_Cancel(void* handle) {
    CNaviEngineSearchIF* m = Manager(handle);
    if (!m) return NL_Ret_Fail;
    return Result(m->CancelQuery());
}

// Stores a copy, so the caller's record need not live on. A null poi is refused and leaves the
// present focus in place.
int NL_Search_SetPoiLayerFocusItem(void*, const _NE_Search_POIInfo_t* poi) {
    if (!poi) return NL_Ret_InvalidParam;
    LayerItems& items = Items();
    std::lock_guard<std::mutex> lock(items.lock);
    items.focusPoi = *poi;
    items.focus = true;
    return NL_Ret_Success;
}

int NL_Search_SetBkgLayerItems(void*, const _NE_Search_PointInfo_t* points, int count) {
    LayerItems& items = Items();
    std::lock_guard<std::mutex> lock(items.lock);
    // A null array or a count of 0 or less empties the layer; items beyond NL_Search_MaxBkgItems
    // are dropped.
    const int n = points ? std::min(count, static_cast<int>(NL_Search_MaxBkgItems)) : 0;
    items.bkgCount = std::max(n, 0);
    for (int i = 0; i < items.bkgCount; ++i) items.bkg[i] = points[i];
    return NL_Ret_Success;
}

// Gives the focused POI as a "dataset" array with one bundle, the same form the background layer
// uses. Without a focus it fails and leaves out untouched.
int NL_Search_GetPoiLayerFocusData(void*, _tamor_vi::CVBundle* out) {
    if (!out) return NL_Ret_InvalidParam;
    LayerItems& items = Items();
    std::lock_guard<std::mutex> lock(items.lock);
    if (!items.focus) return NL_Ret_Fail;
    const _NE_Search_POIInfo_t& poi = items.focusPoi;
    _tamor_vi::CVBundle b;
    char uid[16];
    std::snprintf(uid, sizeof uid, "%u", poi.unID);
    b.SetString(_tamor_vi::CVString("uid"), _tamor_vi::CVString(uid));
    b.SetInt(_tamor_vi::CVString("ty"), 3);
    b.SetInt(_tamor_vi::CVString("nst"), 1);
    b.SetInt(_tamor_vi::CVString("fst"), 1);
    b.SetInt(_tamor_vi::CVString("of"), 0);
    b.SetInt(_tamor_vi::CVString("align"), 2);
    b.SetInt(_tamor_vi::CVString("in"), 0);
    // One unit longer than the stored name, so CopyName() can take a name that fills its field
    // without a terminator, and still end it.
    unsigned short name[kNESearchPoiNameUnits + 1] = {};
    CopyName(name, kNESearchPoiNameUnits + 1, poi.strName.usName);
    b.SetString(_tamor_vi::CVString("tx"), _tamor_vi::CVString(name));
    b.SetString(_tamor_vi::CVString("geo"), GeometryText(poi.viewPoint));
    _tamor_vi::CVArray<_tamor_vi::CVBundle, _tamor_vi::CVBundle&> set;
    set.Add(b);
    out->SetBundleArray(_tamor_vi::CVString("dataset"), set);
    return NL_Ret_Success;
}

int NL_Search_GetBkgLayerData(void*, _tamor_vi::CVBundle* out) {
    if (!out) return NL_Ret_InvalidParam;
    LayerItems& items = Items();
    std::lock_guard<std::mutex> lock(items.lock);
    if (items.bkgCount == 0) return NL_Ret_Fail;
    _tamor_vi::CVArray<_tamor_vi::CVBundle, _tamor_vi::CVBundle&> set;
    for (int i = 0; i < items.bkgCount; ++i) {
        const _NE_Search_PointInfo_t& p = items.bkg[i];
        _tamor_vi::CVBundle b;
        char ud[48];
        // The text joins handle and coordinates to tell items apart. The handle is cut to an int,
        // so it serves as a label and cannot be turned back into a pointer. Three ints of up to 11
        // characters, two underscores and the terminator need 36 bytes.
        std::snprintf(ud, sizeof ud, "%d_%d_%d", static_cast<int>(reinterpret_cast<intptr_t>(p.poiHandle)),
                      p.point.iLongitude, p.point.iLatitude);
        b.SetInt(_tamor_vi::CVString("ty"), 4);
        b.SetString(_tamor_vi::CVString("ud"), _tamor_vi::CVString(ud));
        b.SetInt(_tamor_vi::CVString("nst"), 25);
        b.SetInt(_tamor_vi::CVString("fst"), 25);
        b.SetInt(_tamor_vi::CVString("of"), 0);
        b.SetInt(_tamor_vi::CVString("align"), 2);
        // The item's index in the stored list, valid until the next NL_Search_SetBkgLayerItems
        // replaces that list.
        b.SetInt(_tamor_vi::CVString("in"), i);
        b.SetString(_tamor_vi::CVString("geo"), GeometryText(p.point));
        set.Add(b);
    }
    out->SetBundleArray(_tamor_vi::CVString("dataset"), set);
    return NL_Ret_Success;
}

}  // namespace navi
