// CVMapControl: the offline-data, city and cache commands, and the
// map-data events (message 65289). Every command goes to the data engine;
// the records it answers with are the catalogue's and are read under the
// catalogue's locks.
#include <cstdint>

#include "framework/component/QVAutoLock.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/MapDataEvents.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/dom/QVDDQuery.h"
#include "framework/mapdata/its/QVIDQuery.h"
#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/mapdata/vmap/QVMDQuery.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

namespace {

using BundleArray = CVArray<CVBundle, CVBundle&>;

// The data-engine commands behind the operations.
enum : unsigned {
    kCmdCityList = 100,
    kCmdHotCities = 101,
    kCmdWifiLog = 102,
    kCmdDownloadList = 200,
    kCmdDownloadInfo = 201,
    kCmdStart = 202,
    kCmdResume = 204,
    kCmdUpdate = 205,
    kCmdPause = 206,
    kCmdRemove = 207,
    kCmdRemoveAll = 209,
    kCmdImport = 210,
    kCmdResumeAll = 213,
    kCmdPauseAll = 214,
    kCmdMessageInterval = 215,
    kCmdMapSize = 301,
    kCmdMapClean = 302,
    kCmdMapSave = 303,
    kCmdStreetRoadSize = 701,
    kCmdStreetRoadClean = 702,
};

// Map-data events (message 65289).
enum : unsigned {
    kEventBaseMap = 11,
    kEventOfflineRecords = 12,
    kEventStyle = 13,
    kEventTraffic = 21,
    kEventSatellite = 31,
    kEventStreetStores = 71,
};

// The cache kinds (EN_MAPLAYER_TYPE).
enum { kCacheMap = 1, kCacheSatellite = 2, kCacheTraffic = 3, kCacheStreet = 5 };

// Bundle keys are passed as CVString, so each literal is wrapped here.
CVString K(const char* key) { return CVString(key); }

// The pair {value, city} that commands 213 and 214 take.
struct ValueAndCity {
    // Passed to the engine by address as an untyped pointer, so the order and width of the two
    // fields are the contract: value first, city second, the reverse of the parameter order in
    // ResumeDownload and PauseDownload.
    int32_t value;
    int32_t city;
};

// Null when the engine, its vector-map query or the catalogue is absent. Callers then hand a null
// lock to their guard and rely on the command's own answer to leave early.
CQVDCCatalog* CatalogueOf(IVMapDataengineInterface* engine) {
    CQVMDQuery* vmap = engine ? engine->GetVMapQuery() : nullptr;
    return vmap ? vmap->GetDataset().packageManager.catalogue : nullptr;
}

// Used for the cities at the top of GetCityList and for their children, so both levels carry the
// same keys. "cty" is the record's own class here, whereas the download lists write a fixed 2.
void PutDirectoryRecord(CVBundle& b, const CQVDCDirectoryRecord& r) {
    b.SetInt(K("id"), r.id);
    b.SetString(K("name"), r.name);
    b.SetString(K("pinyin"), r.spelling);
    b.SetInt(K("size"), r.size);
    b.SetInt(K("cty"), r.cls);
}

}  // namespace

// What input and output point to depends on the code alone, and the compiler cannot check it.
// Without an engine the answer is 0, which callers testing for 1 treat like a failed command.
int CVMapControl::EngineCommand(unsigned code, void* input, void* output) {
    return m_pDataEngine ? m_pDataEngine->Command(code, input, output) : 0;
}

// ---------------------------------------------------------------- downloads

int CVMapControl::StartDownload(int cityId) {
    // The engine's answer is dropped, so the 1 returned below says nothing about whether the
    // download began.
    EngineCommand(kCmdStart, &cityId, nullptr);
    return 1;
}

int CVMapControl::OnUsrcityMsgInterval(int interval) {
    // Only an answer of exactly 1 counts as success; any other, including the -1 of a command
    // nobody receives, becomes 0.
    return m_pDataEngine && m_pDataEngine->Command(kCmdMessageInterval, &interval, nullptr) == 1 ? 1 : 0;
}

int CVMapControl::ResumeDownload(int cityId, int all, int value) {
    if (all == 0) {
        EngineCommand(kCmdResume, &cityId, nullptr);
    } else {
        // The city still travels with the "all" form. ResumeDownload(131, 1, 0) sends {0, 131}
        // with command 213, while ResumeDownload(131, 0, 0) sends just 131 with command 204 and
        // ignores value.
        ValueAndCity in{value, cityId};
        EngineCommand(kCmdResumeAll, &in, nullptr);
    }
    return 1;
}

int CVMapControl::PauseDownload(int cityId, int all, int value) {
    if (all == 0) {
        EngineCommand(kCmdPause, &cityId, nullptr);
    } else {
        ValueAndCity in{value, cityId};
        EngineCommand(kCmdPauseAll, &in, nullptr);
    }
    return 1;
}

int CVMapControl::UpdateCityData(int cityId, int all) {
    if (all == 0) {
        EngineCommand(kCmdUpdate, &cityId, nullptr);
    } else {
        // The "all" form of an update is the resume-all command with value fixed at 1, so
        // UpdateCityData(c, 1) sends exactly what ResumeDownload(c, 1, 1) sends.
        ValueAndCity in{1, cityId};
        EngineCommand(kCmdResumeAll, &in, nullptr);
    }
    return 1;
}

int CVMapControl::RemoveCityData(int cityId, int all) {
    // Both commands receive the city id; only the code tells them apart.
    EngineCommand(all == 0 ? kCmdRemove : kCmdRemoveAll, &cityId, nullptr);
    return 1;
}

int CVMapControl::ImportVmpMapRecord(int value) {
    // The import reads its delete-invalid flag from the first int of out.
    int fromImport = 1;
    // The third argument is an input here, although the parameter is called output: the caller's
    // value goes in as the flag. The first int is 1 for an import asked for by the caller; the
    // offline-records event in Update sends 0 with the same command.
    EngineCommand(kCmdImport, &fromImport, &value);
    return 1;
}

// The engine's answer is returned unchanged, so a caller can also see a negative one.
int CVMapControl::AddWifiLogRecord(int record) { return EngineCommand(kCmdWifiLog, &record, nullptr); }

int CVMapControl::GetDownloadCityList(CVBundle& out) {
    CQVDCCatalog* catalogue = CatalogueOf(m_pDataEngine);
    // Taken before the command runs and held until return, because the list that comes back is the
    // catalogue's own array, not a copy. Releasing it earlier would let the records change while
    // they are being read.
    CQVAutoLock hold(catalogue ? catalogue->userdat.GetLock() : nullptr);
    int none = 0;
    void* list = nullptr;
    if (EngineCommand(kCmdDownloadList, &none, &list) != 1 || !list) return 0;
    const auto& records = *static_cast<CVArray<CQVDCUserdatRecord>*>(list);
    // An empty list counts as a failure: out is left without a "dataset" key.
    if (records.GetSize() == 0) return 0;
    BundleArray dataset;
    for (int i = 0; i < records.GetSize(); ++i) {
        // Everything in the bundle comes from the local half of the record, except "svr_size",
        // which is read from the server half.
        const CQVDCUserdatHalf& l = records[i].local;
        CVBundle b;
        b.SetInt(K("id"), l.id);
        b.SetString(K("name"), l.name);
        b.SetString(K("pinyin"), l.packageName);
        b.SetInt(K("size"), l.size);
        b.SetInt(K("ratio"), l.progress);
        b.SetInt(K("status"), l.state);
        b.SetInt(K("x"), l.x);
        b.SetInt(K("y"), l.y);
        b.SetInt(K("cty"), 2);
        b.SetInt(K("up"), l.update);
        b.SetInt(K("lev"), l.level);
        // Present only when "up" is non-zero, so a reader has to check "up" before asking for the
        // server's size.
        if (l.update != 0) b.SetInt(K("svr_size"), records[i].server.size);
        dataset.Add(b);
    }
    out.SetBundleArray(K("dataset"), dataset);
    return 1;
}

int CVMapControl::GetDownloadCityInfo(int cityId, CVBundle& out) {
    CQVDCCatalog* catalogue = CatalogueOf(m_pDataEngine);
    CQVAutoLock hold(catalogue ? catalogue->userdat.GetLock() : nullptr);
    void* found = nullptr;
    if (EngineCommand(kCmdDownloadInfo, &cityId, &found) != 1 || !found) return 0;
    // A reference into the catalogue's record, valid only while the guard above holds the lock.
    // This single-city form adds "headchar" and "ver" to the list's keys and leaves out
    // "svr_size".
    const CQVDCUserdatHalf& l = static_cast<CQVDCUserdatRecord*>(found)->local;
    out.SetInt(K("id"), l.id);
    out.SetString(K("name"), l.name);
    out.SetString(K("pinyin"), l.packageName);
    out.SetString(K("headchar"), l.searchText);
    out.SetInt(K("ver"), l.version);
    out.SetInt(K("size"), l.size);
    out.SetInt(K("ratio"), l.progress);
    out.SetInt(K("status"), l.state);
    out.SetInt(K("x"), l.x);
    out.SetInt(K("y"), l.y);
    out.SetInt(K("cty"), 2);
    out.SetInt(K("lev"), l.level);
    out.SetInt(K("up"), l.update);
    return 1;
}

int CVMapControl::GetHotCityList(CVBundle& out) {
    CQVDCCatalog* catalogue = CatalogueOf(m_pDataEngine);
    CQVAutoLock hold(catalogue ? catalogue->hotcity.GetLock() : nullptr);
    void* list = nullptr;
    if (EngineCommand(kCmdHotCities, nullptr, &list) != 1 || !list) return 0;
    const auto& records = *static_cast<CQVDCDirectoryRecordArray*>(list);
    BundleArray dataset;
    // There is no check for an empty list here: zero hot cities give an empty "dataset" and 1,
    // unlike the download and city lists, which answer 0.
    for (int i = 0; i < records.GetSize(); ++i) {
        CVBundle b;
        b.SetInt(K("id"), records[i].id);
        b.SetString(K("name"), records[i].name);
        b.SetInt(K("size"), records[i].size);
        dataset.Add(b);
    }
    out.SetBundleArray(K("dataset"), dataset);
    return 1;
}

int CVMapControl::GetCityList(const CVString& parent, CVBundle& out) {
    // The search answers in the directory's own result list: read it under
    // the directory's lock.
    void* found = nullptr;
    // The directory is fetched first only to get at its lock, which must already be held when the
    // search fills the result list. Without a directory the guard gets null.
    CQVDCDirectory* directory =
        EngineCommand(QVDC_CMD_GET_DIRECTORY, nullptr, &found) == 1 ? static_cast<CQVDCDirectory*>(found) : nullptr;
    CQVAutoLock hold(directory ? directory->GetLock() : nullptr);
    // The command takes a non-const pointer, so it is given a local copy instead of the caller's
    // const string.
    CVString text = parent;
    void* list = nullptr;
    if (EngineCommand(kCmdCityList, &text, &list) != 1 || !list) return 0;
    const auto& records = *static_cast<CQVDCDirectoryRecordArray*>(list);
    if (records.GetSize() == 0) return 0;
    BundleArray dataset;
    for (int i = 0; i < records.GetSize(); ++i) {
        const CQVDCDirectoryRecord& r = records[i];
        CVBundle b;
        PutDirectoryRecord(b, r);
        // Only class 1 records with children get a "child" array, and nesting stops at that one
        // level. Null child entries are skipped, so the array can be shorter than the record's
        // child count.
        if (r.cls == 1 && r.children.GetSize() > 0) {
            BundleArray children;
            for (int j = 0; j < r.children.GetSize(); ++j) {
                if (!r.children[j]) continue;
                CVBundle c;
                PutDirectoryRecord(c, *r.children[j]);
                children.Add(c);
            }
            b.SetBundleArray(K("child"), children);
        }
        dataset.Add(b);
    }
    out.SetBundleArray(K("dataset"), dataset);
    return 1;
}

int CVMapControl::GetVMPMapCityInfo(CVBundle& bundle) {
    const CVString* type = bundle.GetString(K("querytype"));
    unsigned kind = 0;
    // A missing "querytype" leaves type null and kind 0, and so ends like an unknown one: "rst" -1
    // and a return of 0.
    if (type && type->Compare("map") == 0)
        kind = QV_KIND_VMAP;
    else if (type && type->Compare("sat") == 0)
        kind = QV_KIND_SATELLITE;
    else if (type && type->Compare("its") == 0)
        kind = QV_KIND_TRAFFIC;
    if (kind == 0) {
        bundle.SetInt(K("rst"), -1);
        return 0;
    }
    void* found = nullptr;
    CQVDCDirectory* directory =
        EngineCommand(QVDC_CMD_GET_DIRECTORY, nullptr, &found) == 1 ? static_cast<CQVDCDirectory*>(found) : nullptr;
    CMapStatus status;
    GetMapStatus(status);
    const int x = static_cast<int>(status._CenterPt.x), y = static_cast<int>(status._CenterPt.y);
    // A square reaching 500 map units from the centre on each side, with the larger y as the
    // second argument. A centre of (12000, 8000) gives (11500, 8500, 12500, 7500). The centre's
    // fractions were cut off just above.
    const _tamor_vi::CVRect rect(x - 500, y + 500, x + 500, y - 500);
    CQVAutoLock hold(directory ? directory->GetLock() : nullptr);
    CQVDCDirectoryRecordPtrArray records;
    // No directory, a failed lookup and an empty result all end as "rst" -1, but the function
    // returns 1 because the query type itself was valid.
    if (!directory || !directory->GetRecordsInRect(kind, static_cast<int>(status._Level), &rect, records) ||
        records.GetSize() == 0) {
        bundle.SetInt(K("rst"), -1);
        return 1;
    }
    const CQVDCDirectoryRecord* city = nullptr;
    // The first suitable record wins, so the order in which the directory returns them decides
    // between neighbouring cities.
    for (int i = 0; i < records.GetSize() && !city; ++i) {
        const CQVDCDirectoryRecord* r = records[i];
        if (!r) continue;
        // For "map" any non-null record will do. For "its" the lowest bit of its must be set, so 3
        // qualifies and 2 does not. For "sat" any non-zero dom is enough.
        if (kind == QV_KIND_VMAP || (kind == QV_KIND_TRAFFIC && (r->its & 1)) ||
            (kind == QV_KIND_SATELLITE && r->dom != 0))
            city = r;
    }
    if (!city) {
        // Records were found around the centre, but none of them has data of the requested kind;
        // that is why this is 0 and not -1.
        bundle.SetInt(K("rst"), 0);
        return 1;
    }
    bundle.SetInt(K("code"), city->id);
    bundle.SetString(K("name"), city->name);
    if (kind == QV_KIND_VMAP) bundle.SetInt(K("level"), city->level);
    bundle.SetInt(K("rst"), 1);
    return 1;
}

// ---------------------------------------------------------------- caches

int CVMapControl::CleanCache(int kind) {
    switch (kind) {
        case kCacheMap:
            EngineCommand(kCmdMapClean, nullptr, nullptr);
            break;
        case kCacheSatellite:
            EngineCommand(QVDD_CMD_CLEAN, nullptr, nullptr);
            break;
        case kCacheTraffic:
            EngineCommand(QVID_CMD_CLEAN, nullptr, nullptr);
            break;
        case kCacheStreet:
            // Street view is spread over three caches, and GetCacheSize adds up the same three.
            // The casts give the codes one common type, which the braced list needs because they
            // come from different enums.
            for (unsigned code :
                 {static_cast<unsigned>(kCmdStreetRoadClean), static_cast<unsigned>(QVSD_CMD_TILE_CLEAN),
                  static_cast<unsigned>(QVSD_CMD_DES_CLEAN)})
                EngineCommand(code, nullptr, nullptr);
            break;
        default:
            break;
    }
    return 1;
}

int CVMapControl::GetCacheSize(int kind) {
    // A part no receiver answers for (-1) adds nothing.
    auto size = [this](unsigned code) {
        // Negative answers have to be dropped before the street-view sum: 1200, -1 and 300 give
        // 1500, not 1499.
        const int r = EngineCommand(code, nullptr, nullptr);
        return r > 0 ? r : 0;
    };
    switch (kind) {
        case kCacheMap:
            return size(kCmdMapSize);
        case kCacheSatellite:
            return size(QVDD_CMD_SIZE);
        case kCacheTraffic:
            return size(QVID_CMD_SIZE);
        case kCacheStreet:
            return size(kCmdStreetRoadSize) + size(QVSD_CMD_TILE_SIZE) + size(QVSD_CMD_DES_SIZE);
        default:
            return 0;
    }
}

int CVMapControl::SaveCache() {
    // A receiver that is missing (-1) has saved nothing.
    int saved = 0;
    for (unsigned code : {static_cast<unsigned>(kCmdMapSave), static_cast<unsigned>(QVDD_CMD_SAVE),
                          static_cast<unsigned>(QVID_CMD_SAVE)}) {
        const int r = EngineCommand(code, nullptr, nullptr);
        // The answers are combined bit by bit, so a single -1 would set every bit and make the
        // result negative. With 1, -1 and 0 the result is 1.
        if (r > 0) saved |= r;
    }
    return saved;
}

int CVMapControl::CloseCache() {
    if (!m_pDataEngine) return 1;
    if (CQVIDQuery* its = m_pDataEngine->GetITSQuery()) its->GetDataset().GetTileStore().CloseStore();
    if (CQVMDQuery* vmap = m_pDataEngine->GetVMapQuery()) {
        CQVMDDataset& d = vmap->GetDataset();
        // ResumeCache walks the same stores; one added here has to be added there too, or it stays
        // closed after a resume.
        for (CQVMDDataTMP* s : {&d.baseStore, &d.backgroundStore, &d.labelStore}) s->CloseStore();
    }
    if (CQVDDQuery* dom = m_pDataEngine->GetDOMQuery()) dom->GetDataset().GetStore().CloseStore();
    return 1;
}

int CVMapControl::ResumeCache() {
    if (!m_pDataEngine) return 0;
    int opened = 0;
    if (CQVIDQuery* its = m_pDataEngine->GetITSQuery()) opened |= its->GetDataset().GetTileStore().ReopenStore();
    if (CQVMDQuery* vmap = m_pDataEngine->GetVMapQuery()) {
        CQVMDDataset& d = vmap->GetDataset();
        // With |= the call on the right runs every time, so each store is reopened even after an
        // earlier one succeeded; a short-circuiting || would skip the rest. The result is non-zero
        // as soon as one store reports success.
        for (CQVMDDataTMP* s : {&d.baseStore, &d.backgroundStore, &d.labelStore}) opened |= s->ReopenStore();
    }
    if (CQVDDQuery* dom = m_pDataEngine->GetDOMQuery()) opened |= dom->GetDataset().GetStore().ReopenStore();
    return opened;
}

void CVMapControl::SwitchITSMode(int mode) {
    if (m_pDataEngine) m_pDataEngine->SetITSMode(mode);
}

void CVMapControl::StartMapDataRequest() {
    if (m_pDataEngine) m_pDataEngine->StartMapDataRequest();
}

void CVMapControl::StopMapDataRequest() {
    if (m_pDataEngine) m_pDataEngine->StopMapDataRequest();
}

// ---------------------------------------------------------------- events

void CVMapControl::RefreshLayer(CBaseLayer* layer) {
    // Null and hidden layers are passed over. This only marks the layer and loads nothing itself;
    // the callers in Update hold the list mutex around it.
    if (layer && layer->IsShow()) layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
}

int CVMapControl::Update(unsigned int msgId, unsigned int param1, int param2) {
    if (msgId != kMapDataMessage) return 0;
    switch (param1) {
        case kEventBaseMap: {
            m_listMutex.Lock();
            // param2 decides only about the base map: with 0 the POI layer alone is refreshed.
            if (param2 != 0) RefreshLayer(m_pBaseLayer);
            RefreshLayer(m_pPoiLayer);
            m_listMutex.Unlock();
            return 1;
        }
        case kEventOfflineRecords: {
            // Reload the records from the data folder; keep what is invalid.
            int fromImport = 0, deleteInvalid = 0;
            // Same command as ImportVmpMapRecord, but with both flags 0.
            EngineCommand(kCmdImport, &fromImport, &deleteInvalid);
            return 1;
        }
        case kEventStyle:
            // 0 is new style data for the style engine, which observes too.
            if (param2 == 1 && m_pStyle) {
                // The switch comes first, so that whatever the layers rebuild after their caches
                // are cleared is made with the new style set.
                m_pStyle->SwitchStyle();
                ClearLayerCache();
            }
            return 0;
        case kEventTraffic:
            m_listMutex.Lock();
            RefreshLayer(m_pTrafficLayer);
            RefreshLayer(m_pTrafficEventLayer);
            m_listMutex.Unlock();
            return 1;
        case kEventSatellite:
            m_listMutex.Lock();
            // Unlike the base-map event, this one refreshes both layers whatever param2 is.
            RefreshLayer(m_pBaseLayer);
            RefreshLayer(m_pPoiLayer);
            m_listMutex.Unlock();
            return 1;
        case kEventStreetStores: {
            CQVSDQuery* street = m_pDataEngine ? m_pDataEngine->GetStreetDesQuery() : nullptr;
            // With no street query there is nothing to empty and the message counts as handled;
            // otherwise the result of ClearStores decides whether it stops here.
            return street ? street->ClearStores() : 1;
        }
        default:
            return 0;
    }
}

}  // namespace _tamor_framework
