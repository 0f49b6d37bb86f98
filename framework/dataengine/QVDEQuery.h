#pragma once
// CQVDEQuery: the map data engine, one per process (instance name
// "tamor_map_vmapdata_0", class id "tamor_map_vmapdata_engine"). It owns the
// data catalogue, one byte buffer all readers share, and the fronts of the
// data kinds, and adds no data logic of its own: a query goes to the front
// of its kind, a command by its code to the catalogue or a front.
//
// No lock of its own: queries come from the map control's worker thread,
// commands from the caller's; the fronts and the catalogue guard their own
// shared state. Init and UnInit must not overlap queries.
#include "framework/component/IVInterface.h"
#include "framework/mapdata/IVMapDataengineInterface.h"

namespace _tamor_framework {

class CQVDBBuffer;
class CQVDCCatalog;

// The message the engine posts when the street-view road front refuses the
// map status, with this first argument.
enum : unsigned { kMapDataMessage = 65289, kStreetRoadStatusRefused = 61 };

class CQVDEQuery : public IVMapDataengineInterface {
public:
    CQVDEQuery();
    ~CQVDEQuery() override;
    CQVDEQuery(const CQVDEQuery&) = delete;
    CQVDEQuery& operator=(const CQVDEQuery&) = delete;

    static int AnswersTo(const _tamor_vi::CVString& classId);

    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override;
    int Release() override;
    int AddRef() override;

    // 0 when the configuration, vector-map, temporary or import root is
    // empty or the view is smaller than 1 x 1 (an engine set up before stays
    // as it was); otherwise everything is built anew, and any failure leaves
    // nothing behind. The vector map's caches hold g x g units, g =
    // max(2 + 2 (cx div 256), 2 + 2 (cy div 256)).
    int Init(const _tamor_vi::CVString& cfgRoot, const _tamor_vi::CVString& vmpRoot, const _tamor_vi::CVString& tmpRoot,
             const _tamor_vi::CVString& tmpPast, const _tamor_vi::CVString& importRoot,
             const _tamor_vi::CVString& naviRoot, const _tamor_vi::CVSize* viewSize, int densityMode, int mapTmpMax,
             int domTmpMax, int itsTmpMax, int ssgTmpMax) override;
    // Kind 257 lists the satellite ids before the vector ids.
    int QueryIDs(int kind, int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int fetch,
                 _tamor_vi::CVBundle* bundle) override;
    int QueryCachedParentIDs(int kind, int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out,
                             int unused) override;
    // Kind 257 asks the satellite front for the missing tiles only; missing
    // vector units get no substitutes there.
    int GetCachedParentIDs(int kind, int level, const _tamor_vi::tagQuadrangle* quad, const CQVDBIDArray& missing,
                           CQVDBIDArray& out, _tamor_vi::CVBundle* bundle) override;
    // Kind 257 goes by the kind of the first id: 256 satellite, 1 the
    // vector map for drawing over imagery.
    CQVDBEntiySet* GetEntitySet(int kind, const CQVDBID* ids, int count) override;
    // Kind 1: sub-kind 0 all labels, 1 point labels, 16 line labels of the
    // units in memory; 257: 1 and 16 as for kind 1; 16: sub-kind 256 the
    // traffic events of the view's bound; 65537: sub-kind 0x100000.
    CQVDBEntiySet* QueryEventEntitySet(int kind, int level, const _tamor_vi::tagQuadrangle* quad, int subKind) override;
    // 103 to 107, 109 to 112, 114 the catalogue; 100 to 102, 108, 200 to
    // 216, 300 to 303 the vector map; 400 to 405 traffic; 500 to 502
    // satellite; 700, 703 to 707, 710, 711 street-view descriptions; 701,
    // 702 street-view roads. -1 for every other code and a missing receiver.
    int Command(unsigned int code, void* input, void* output) override;
    int RequestDescription(int code, _tamor_vi::CVBundle* input, _tamor_vi::CVBundle* output) override;
    void UnInit() override;
    CQVIDQuery* GetITSQuery() override { return its; }
    CQVDDQuery* GetDOMQuery() override { return dom; }
    CQVMDQuery* GetVMapQuery() override { return vmap; }
    CQVSDQuery* GetStreetDesQuery() override { return streetDes; }
    CQVSGQuery* GetStreetRoadQuery() override { return streetRoad; }
    // False while no map control is registered, or when no area has the
    // bundle's "code" (or "name", or lies under the map's centre); the
    // bundle is then unchanged.
    bool LocateStreetCity(_tamor_vi::CVBundle& bundle) override;
    int GetStreetString(_tamor_vi::CVString& out) override;
    int GetDescription(_tamor_vi::CVBundle& bundle) override;
    void EmptyOperation(int value) override;
    void SetITSMode(int mode) override;
    void StartMapDataRequest() override;
    void StopMapDataRequest() override;

    // The units each vector-map cache holds (g x g); 0 before Init.
    int GetUnitCacheCount() const { return unitCacheCount; }
    CQVDBBuffer* GetBuffer() { return buffer; }
    CQVDCCatalog* GetCatalog() { return catalogue; }

private:
    CQVDBBuffer* buffer;
    CQVDCCatalog* catalogue;
    CQVMDQuery* vmap;
    CQVDDQuery* dom;
    CQVSGQuery* streetRoad;
    CQVIDQuery* its;
    CQVSDQuery* streetDes;
    CVRefCount m_ref;
    int unitCacheCount;
};

// The factory of "tamor_map_vmapdata_0": the process-wide engine.
int CreateMapDataEngineInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
