/*
 * Builds the data catalogue, a shared byte buffer and one front for each data kind, then passes
 * queries and commands on to them. A view is answered in two steps: QueryIDs lists the unit ids
 * under a quadrangle, and GetEntitySet turns ids into data, while GetCachedParentIDs names
 * substitutes for ids that are missing. The fronts hold plain pointers to the catalogue and buffer
 * owned here, which dictates the order of building and tearing down. Until Init succeeds the
 * fronts are null, and calls answer with 0, null, false or -1 instead of failing.
 */
#include "framework/dataengine/QVDEQuery.h"

#include <algorithm>
#include <new>

#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VSharedComponent.h"
#include "framework/mapcontrol/IVMapbaseInterface.h"
#include "framework/mapcontrol/MapStatus.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/dom/QVDDQuery.h"
#include "framework/mapdata/its/QVIDQuery.h"
#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/mapdata/street/QVSGQuery.h"
#include "framework/mapdata/vmap/QVMDQuery.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using _tamor_vi::tagQuadrangle;

namespace {

// The shared buffer starts at 262144 bytes. The two store values go unchanged to the Init of each
// front, and kParentGrowth is used when the substitute list of the combined kind is emptied.
enum { kSharedBufferBytes = 0x40000, kTempStoreMemory = 2, kTempStoreFiles = 2000, kParentGrowth = 500 };

// The bound every query takes first; false for no quadrangle or an empty
// bound.
bool ViewBound(const tagQuadrangle* quad, CVRect* bound) {
    // A quadrangle whose corners all share one x has a bound of zero width and is refused like a
    // null one. Most callers need just the yes or no and pass the quadrangle itself on; the
    // traffic events also use the bound.
    if (!quad) return false;
    *bound = quad->GetBoundRect();
    return !bound->IsRectEmpty();
}

// Takes the pointer by reference so that it is null afterwards. Deleting null does nothing, so
// members that were never built need no test.
template <class T>
void Destroy(T*& p) {
    delete p;
    p = nullptr;
}

}  // namespace

// Init begins with UnInit, which deletes these members, so they have to be null from the start.
CQVDEQuery::CQVDEQuery()
    : buffer(nullptr),
      catalogue(nullptr),
      vmap(nullptr),
      dom(nullptr),
      streetRoad(nullptr),
      its(nullptr),
      streetDes(nullptr),
      unitCacheCount(0) {}

CQVDEQuery::~CQVDEQuery() { UnInit(); }

int CQVDEQuery::AnswersTo(const CVString& classId) { return classId.Compare(kMapDataEngineClassId) == 0; }

int CQVDEQuery::QueryInterface(const CVString& classId, void** out) {
    // On a refusal *out is left as the caller had it, so the return code has to be checked before
    // the pointer is used.
    if (!out || !AnswersTo(classId)) return VCOM_NOTIMPL;
    // The caller receives a reference of its own and must Release it. The pointer is converted to
    // the interface type before it becomes void*, because callers cast it straight back to
    // IVMapDataengineInterface.
    AddRef();
    *out = static_cast<IVMapDataengineInterface*>(this);
    return VCOM_OK;
}

int CQVDEQuery::Release() { return CVSharedComponent<CQVDEQuery>::Release(this, m_ref); }

int CQVDEQuery::AddRef() { return m_ref.Add(); }

// Repeated calls hand out the same object with one more reference: after two successful calls the
// first Release returns 1 and the second 0.
int CreateMapDataEngineInstance(const CVString& classId, void** out) {
    return CVSharedComponent<CQVDEQuery>::Create(classId, out);
}

int CQVDEQuery::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
                     const CVString& importRoot, const CVString& naviRoot, const _tamor_vi::CVSize* viewSize,
                     int densityMode, int mapTmpMax, int domTmpMax, int itsTmpMax, int ssgTmpMax) {
    // Tested before anything is torn down, which is what lets a refused call keep the running
    // engine. tmpPast and naviRoot are not tested and may be empty.
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || importRoot.IsEmpty() || !viewSize ||
        viewSize->cx < 1 || viewSize->cy < 1)
        return 0;
    // From here the former engine is gone, even if the rebuilding fails. Pointers obtained earlier
    // from GetVMapQuery, GetCatalog and the like dangle after this call.
    UnInit();
    // A static setting outside this object: neither a failure below nor UnInit puts the former
    // value back.
    CQVDBUrl::SetTileQuality(densityMode);

    buffer = new (std::nothrow) CQVDBBuffer;
    // The nothrow form gives null when memory runs out, which leads to the same clean-up and 0 as
    // a failed Reserve.
    if (!buffer || !buffer->Reserve(kSharedBufferBytes)) {
        UnInit();
        return 0;
    }
    // About one screen of units and a margin around it.
    const int g = std::max(2 + 2 * (viewSize->cx / 256), 2 + 2 * (viewSize->cy / 256));
    // A view of 640 x 960 gives 2 + 2 * 2 = 6 across and 2 + 2 * 3 = 8 down, so g is 8 and n is
    // 64. A view of 1 x 1 gives g = 2 and n = 4.
    const int n = g * g;

    catalogue = new (std::nothrow) CQVDCCatalog;
    vmap = new (std::nothrow) CQVMDQuery;
    dom = new (std::nothrow) CQVDDQuery;
    streetRoad = new (std::nothrow) CQVSGQuery;
    its = new (std::nothrow) CQVIDQuery;
    streetDes = new (std::nothrow) CQVSDQuery;
    // The chain stops at the first false. All six objects are known to exist before the first Init
    // runs, and the catalogue is initialised ahead of the fronts that receive it. A new front
    // belongs after the catalogue in this chain and before it in UnInit.
    const bool ok = catalogue && vmap && dom && streetRoad && its && streetDes &&
                    catalogue->Init(cfgRoot, vmpRoot, tmpRoot) &&
                    vmap->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, importRoot, catalogue, buffer, n, n,
                               kTempStoreMemory, kTempStoreFiles, mapTmpMax) &&
                    dom->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, catalogue, buffer, 0, 1, kTempStoreMemory,
                              kTempStoreFiles, domTmpMax) &&
                    streetRoad->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, catalogue, buffer, 0, 1, kTempStoreMemory,
                                     kTempStoreFiles, ssgTmpMax, densityMode) &&
                    its->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, naviRoot, catalogue, buffer, 10, 1, kTempStoreMemory,
                              kTempStoreFiles, itsTmpMax) &&
                    streetDes->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, catalogue, buffer, 0, 170, kTempStoreMemory,
                                    kTempStoreFiles, itsTmpMax);
    if (!ok) {
        UnInit();
        return 0;
    }
    // Set last, so a count above 0 means that the whole set-up succeeded.
    unitCacheCount = n;
    return 1;
}

// Serves the destructor, the start of Init and its failure paths alike, so it has to cope with an
// engine that is empty, partly built or already torn down.
void CQVDEQuery::UnInit() {
    // The fronts use the catalogue and the buffer: they go first.
    Destroy(vmap);
    Destroy(dom);
    Destroy(streetRoad);
    Destroy(its);
    Destroy(streetDes);
    Destroy(catalogue);
    Destroy(buffer);
    unitCacheCount = 0;
}

// A front that is absent, a kind without a case and a view without area all give 0. The bundle
// reaches the street description front and no other.
int CQVDEQuery::QueryIDs(int kind, int level, const tagQuadrangle* quad, CQVDBIDArray& out, int fetch,
                         CVBundle* bundle) {
    CVRect bound;
    if (kind == -1 || !ViewBound(quad, &bound)) return 0;
    switch (kind) {
        case QV_KIND_VMAP:
            return vmap ? vmap->QueryIDs(level, quad, out, fetch) : 0;
        case QV_KIND_TRAFFIC:
            return its ? its->QueryIDs(level, quad, out, fetch) : 0;
        case QV_KIND_SATELLITE:
            return dom ? dom->QueryIDs(level, quad, out, fetch) : 0;
        case QV_KIND_STREET_ROAD:
            return streetRoad ? streetRoad->QueryIDs(level, quad, out, fetch) : 0;
        case QV_KIND_STREET_DES:
            return streetDes ? streetDes->QueryIDs(level, quad, out, fetch, bundle) : 0;
        case QV_KIND_VMAP_OVER_SATELLITE: {
            if (!dom || !vmap) return 0;
            const int images = dom->QueryIDs(level, quad, out, fetch);
            // The vector ids are collected apart and appended, which keeps the satellite ids in
            // front. With 3 satellite and 4 vector ids, out ends with the vector ids at positions
            // 3 to 6 if it was empty before.
            CQVDBIDArray vectors;
            const int units = vmap->QueryIDs(level, quad, vectors, fetch);
            for (int i = 0; i < vectors.GetSize(); ++i) out.Add(vectors[i]);
            // One of the two is enough: a view without imagery but with vector units still answers
            // 1.
            return units || images ? 1 : 0;
        }
        default:
            return 0;
    }
}

int CQVDEQuery::QueryCachedParentIDs(int kind, int level, const tagQuadrangle* quad, CQVDBIDArray& out, int) {
    CVRect bound;
    // Plain vector map only: the combined kind gets 0 here too, and out stays untouched.
    if (kind != QV_KIND_VMAP || !vmap || !ViewBound(quad, &bound)) return 0;
    return vmap->QueryCachedParentIDs(level, quad, out);
}

int CQVDEQuery::GetCachedParentIDs(int kind, int level, const tagQuadrangle* quad, const CQVDBIDArray& missing,
                                   CQVDBIDArray& out, CVBundle* bundle) {
    CVRect bound;
    if (kind == -1 || !ViewBound(quad, &bound)) return 0;
    switch (kind) {
        case QV_KIND_VMAP:
            return vmap ? vmap->GetCachedParentIDs(level, quad, missing, out) : 0;
        case QV_KIND_TRAFFIC:
            return its ? its->GetCachedParentIDs(level, quad, missing, out) : 0;
        case QV_KIND_SATELLITE:
            return dom ? dom->GetCachedParentIDs(level, quad, missing, out) : 0;
        case QV_KIND_STREET_DES:
            return streetDes ? streetDes->GetCachedParentIDs(level, quad, missing, out, bundle) : 0;
        case QV_KIND_VMAP_OVER_SATELLITE: {
            // Emptied before any other test, so what the caller had in out is lost even when the
            // answer is 0. The other kinds leave the handling of out to their front.
            out.SetSize(0, kParentGrowth);
            // Nothing missing counts as success with an empty list, even without a satellite
            // front.
            if (missing.GetSize() == 0) return 1;
            if (!dom) return 0;
            CQVDBIDArray tiles, parents;
            // Of 2 missing satellite ids and 3 missing vector ids just the 2 go on. If no
            // satellite id is missing, the front is still asked with an empty list and its answer
            // is returned.
            for (int i = 0; i < missing.GetSize(); ++i)
                if (missing[i].kind == QV_KIND_SATELLITE) tiles.Add(missing[i]);
            const int r = dom->GetCachedParentIDs(level, quad, tiles, parents);
            for (int i = 0; i < parents.GetSize(); ++i) out.Add(parents[i]);
            return r;
        }
        default:
            return 0;
    }
}

CQVDBEntiySet* CQVDEQuery::GetEntitySet(int kind, const CQVDBID* ids, int count) {
    // A count of at least 1 is also what allows the combined kind to read ids[0] below.
    if (kind == -1 || !ids || count < 1) return nullptr;
    CQVDBEntiySet* set = nullptr;
    int r = 0;
    switch (kind) {
        case QV_KIND_VMAP:
            r = vmap ? vmap->GetEntitySet(ids, count, &set) : 0;
            break;
        case QV_KIND_TRAFFIC:
            r = its ? its->GetEntitySet(ids, count, &set) : 0;
            break;
        case QV_KIND_SATELLITE:
            r = dom ? dom->GetEntitySet(ids, count, &set) : 0;
            break;
        case QV_KIND_STREET_DES:
            r = streetDes ? streetDes->GetEntitySet(ids, count, &set) : 0;
            break;
        case QV_KIND_STREET_ROAD:
            r = streetRoad ? streetRoad->GetEntitySet(ids, count, &set) : 0;
            break;
        case QV_KIND_VMAP_OVER_SATELLITE:
            // The first id decides for the whole array, and the others are not examined. A list
            // from QueryIDs of this kind can hold both sorts, so the caller has to split it and
            // ask once for the satellite part and once for the vector part.
            if (ids[0].kind == QV_KIND_SATELLITE)
                r = dom ? dom->GetEntitySet(ids, count, &set) : 0;
            else if (ids[0].kind == QV_KIND_VMAP)
                r = vmap ? vmap->GetImageryEntitySet(ids, count, &set) : 0;
            break;
        default:
            break;
    }
    // The set counts only if the front reported success; otherwise the caller gets null whatever
    // was written to it.
    return r ? set : nullptr;
}

CQVDBEntiySet* CQVDEQuery::QueryEventEntitySet(int kind, int level, const tagQuadrangle* quad, int subKind) {
    CVRect bound;
    if (kind == -1 || subKind == -1 || !ViewBound(quad, &bound)) return nullptr;
    CQVDBEntiySet* set = nullptr;
    CQVDBIDArray ids;
    int r = 0;
    switch (kind) {
        case QV_KIND_VMAP:
        case QV_KIND_VMAP_OVER_SATELLITE:
            // The units are listed afresh from the view, so the caller passes no ids. If the
            // listing answers 0 there is no label query and the result is null.
            if (!vmap || !vmap->QueryIDs(level, quad, ids, 0)) return nullptr;
            // All labels at once exist for the plain vector map alone. Over satellite images
            // sub-kind 0 matches no branch, r stays 0 and the result is null.
            if (subKind == 0 && kind == QV_KIND_VMAP)
                r = vmap->GetLabelEntitySet(ids.GetData(), ids.GetSize(), &set);
            else if (subKind == 1)
                r = vmap->GetPointLabelEntitySet(ids.GetData(), ids.GetSize(), &set);
            else if (subKind == 16)
                r = vmap->GetLineLabelEntitySet(ids.GetData(), ids.GetSize(), &set);
            break;
        case QV_KIND_TRAFFIC: {
            if (!its || subKind != 256) return nullptr;
            // No tiles are listed for traffic events: a single id carrying the level and the bound
            // stands for the whole view. The level is narrowed to 8 bits, so it has to lie within
            // -128 to 127.
            CQVDBID id;
            id.queryLevel = static_cast<int8_t>(level);
            id.requestLevel = static_cast<int8_t>(level);
            id.bound = bound;
            r = its->GetEventEntitySet(&id, 1, &set);
            break;
        }
        case QV_KIND_STREET_DES:
            // Unlike the label queries above, this listing passes 1 for fetch, and it runs before
            // the sub-kind is looked at.
            if (!streetDes || !streetDes->QueryIDs(level, quad, ids, 1, nullptr)) return nullptr;
            // The constant of the street-road kind serves as a sub-kind here; with another value
            // the result is null.
            if (subKind == QV_KIND_STREET_ROAD) r = streetDes->GetEventEntitySet(ids.GetData(), ids.GetSize(), &set);
            break;
        default:
            break;
    }
    return r ? set : nullptr;
}

// The code ranges do not overlap, so the order of the tests does not matter, but a new code must
// be added to exactly one of them. For example, 108 lies in the gap between the two catalogue
// ranges and goes to the vector map.
int CQVDEQuery::Command(unsigned int code, void* input, void* output) {
    if ((code >= 103 && code <= 107) || (code >= 109 && code <= 112) || code == 114)
        return catalogue ? catalogue->Command(code, input, static_cast<void**>(output)) : -1;
    if ((code >= 100 && code <= 102) || code == 108 || (code >= 200 && code <= 216) || (code >= 300 && code <= 303))
        return vmap ? vmap->Command(static_cast<int>(code), input, output) : -1;
    if (code >= 400 && code <= 405) return its ? its->Command(code, input, output) : -1;
    // Satellite commands travel without data: input and output are dropped.
    if (code >= 500 && code <= 502) return dom ? dom->Command(code, nullptr, nullptr) : -1;
    if (code == 700 || (code >= 703 && code <= 707) || code == 710 || code == 711)
        return streetDes ? streetDes->Command(code, input, output) : -1;
    if (code == 701 || code == 702) return streetRoad ? streetRoad->Command(code, input, output) : -1;
    // 113, and 708 and 709, which only LocateStreetCity and GetStreetString
    // send, reach nothing from here.
    return -1;
}

int CQVDEQuery::RequestDescription(int code, CVBundle* input, CVBundle* output) {
    // These codes are separate from those of Command: 100 to 102 go to the street description
    // front here, but to the vector map there.
    if (code < 100 || code > 102 || !streetDes) return 0;
    return streetDes->RequestDescription(code, input, output);
}

// Looks the area up by code, else by name, else by the map's centre, then writes both keys to the
// bundle and gives the map status to the street-road front. A code that matches nothing is not
// followed by a try with the name.
bool CQVDEQuery::LocateStreetCity(CVBundle& bundle) {
    const CVString codeKey("code"), nameKey("name");
    // Presence is tested apart from the value, so a code of 0 still counts as given.
    const bool hasCode = bundle.ContainsKey(codeKey) != 0;
    const int code = hasCode ? bundle.GetInt(codeKey) : 0;
    CVString name;
    if (const CVString* n = bundle.GetString(nameKey)) name = *n;

    void* out = nullptr;
    // The map control is needed for every way of searching, because its status is read at the end
    // as well. From here on each way out must release it once.
    if (CVComponentRegistry::CreateInstance(CVString(kMapControlName), CVString(kMapControlClassId), &out) != VCOM_OK ||
        !out)
        return false;
    auto* control = static_cast<IVMapbaseInterface*>(out);

    void* found = nullptr;
    auto* areas = catalogue && catalogue->Command(QVDC_CMD_GET_STREETCFG, nullptr, &found) == 1
                      ? static_cast<CQVDCStreetCfg*>(found)
                      : nullptr;
    int foundCode = 0;
    CVString foundName;
    bool located = false;
    if (areas) {
        // The lock covers the search and the copying of the result, since area points at a record
        // of the catalogue. The pointer must not be used after this block.
        CQVAutoLock hold(areas->GetLock());
        const CQVDCStreetCfgRecord* area = nullptr;
        if (hasCode) {
            area = areas->FindById(code);
        } else if (!name.IsEmpty()) {
            area = areas->FindByName(name);
        } else {
            CMapStatus status;
            control->GetMapStatus(status);
            const int x = static_cast<int>(status._CenterPt.x), y = static_cast<int>(status._CenterPt.y);
            // The order is left, top, right, bottom with y growing upwards: a centre of (1000,
            // 2000) gives 500, 2500, 1500, 1500, a square of 1000 units a side.
            const CVRect around(x - 500, y + 500, x + 500, y - 500);
            CQVDCStreetCfgRecordPtrArray under;
            // The level is cut to a whole number, so 15.7 searches at level 15. If several areas
            // are found, the first in the list wins.
            areas->GetRecordsInRect(static_cast<int>(status._Level), &around, under);
            if (under.GetSize() > 0) area = under[0];
        }
        if (area) {
            foundCode = area->id;
            foundName = area->name;
            located = true;
        }
    }
    if (!located) {
        control->Release();
        return false;
    }
    // Both keys are written whichever was used, so a search by name gains the code and a search by
    // code the name.
    bundle.SetInt(codeKey, foundCode);
    bundle.SetString(nameKey, foundName);
    CMapStatus status;
    control->GetMapStatus(status);
    // The street-road kind takes the window's corners of the status.
    if (!streetRoad || streetRoad->Command(QVSG_CMD_MAP_STATUS, &status._MapRound, nullptr) == 0)
        _tamor_vi::CVMsg::PostMessage(kMapDataMessage, kStreetRoadStatusRefused, 0);
    // A refused status is reported by the message alone; the area was found, so the answer remains
    // true.
    control->Release();
    return true;
}

int CQVDEQuery::GetStreetString(CVString& out) {
    // Asks the front directly because Command does not route this code. Without a front the answer
    // is 0, not the -1 of Command.
    return streetDes ? streetDes->Command(QVSD_CMD_GET_STRING, nullptr, &out) : 0;
}

int CQVDEQuery::GetDescription(CVBundle& bundle) { return streetDes ? streetDes->GetDescription(&bundle) : 0; }

void CQVDEQuery::EmptyOperation(int value) {
    if (streetDes) streetDes->EmptyOperation(value);
}

void CQVDEQuery::SetITSMode(int mode) {
    // The engine keeps no copy of the mode: before Init the call has no effect, and Init builds a
    // new traffic front without passing the mode on.
    if (its) its->SetITSMode(mode);
}

// Starting and stopping requests concerns the vector map alone; the other fronts are not told.
void CQVDEQuery::StartMapDataRequest() {
    if (vmap) vmap->StartMapDataRequest();
}

void CQVDEQuery::StopMapDataRequest() {
    if (vmap) vmap->StopMapDataRequest();
}

}  // namespace _tamor_framework
