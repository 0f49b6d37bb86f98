#pragma once
// IVMapDataengineInterface: the map data engine (instance name
// "tamor_map_vmapdata_0", class id "tamor_map_vmapdata_engine"), through which
// the map control and its layers reach every data kind. Every query names a
// data kind (QV_KIND_*, and 257 for the vector map over satellite imagery);
// -1 names none. The operations keep this order.
#include "framework/component/IVInterface.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDataFront.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VSize.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CQVDDQuery;
class CQVIDQuery;
class CQVMDQuery;
class CQVSDQuery;
class CQVSGQuery;

constexpr const char* kMapDataEngineName = "tamor_map_vmapdata_0";
constexpr const char* kMapDataEngineClassId = "tamor_map_vmapdata_engine";

// The vector map drawn over satellite imagery.
enum : int { QV_KIND_VMAP_OVER_SATELLITE = 257 };

class IVMapDataengineInterface : public IVInterface {
public:
    // The roots of the configuration, vector-map, temporary, past temporary,
    // import and navigation data; the view size in pixels; the density mode
    // (1 or 2); the temporary-store limits of the vector map, satellite,
    // traffic and street-view road kinds. 1, or 0 with nothing built.
    virtual int Init(const _tamor_vi::CVString& cfgRoot, const _tamor_vi::CVString& vmpRoot,
                     const _tamor_vi::CVString& tmpRoot, const _tamor_vi::CVString& tmpPast,
                     const _tamor_vi::CVString& importRoot, const _tamor_vi::CVString& naviRoot,
                     const _tamor_vi::CVSize* viewSize, int densityMode, int mapTmpMax, int domTmpMax, int itsTmpMax,
                     int ssgTmpMax) = 0;
    // The ids of a kind's units covering the view; a non-zero fetch lets the
    // kind request the ones not yet loaded.
    virtual int QueryIDs(int kind, int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int fetch,
                         _tamor_vi::CVBundle* bundle) = 0;
    // Vector map only: coarser loaded units for the view.
    virtual int QueryCachedParentIDs(int kind, int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out,
                                     int unused) = 0;
    // Loaded coarser units that can stand in for the missing ones.
    virtual int GetCachedParentIDs(int kind, int level, const _tamor_vi::tagQuadrangle* quad,
                                   const CQVDBIDArray& missing, CQVDBIDArray& out, _tamor_vi::CVBundle* bundle) = 0;
    // The loaded entities of the ids; the set is the kind's and stays valid
    // until its next entity-set call. Null when there is none.
    virtual CQVDBEntiySet* GetEntitySet(int kind, const CQVDBID* ids, int count) = 0;
    // The view's label or event entities of a sub-kind (see CQVDEQuery).
    virtual CQVDBEntiySet* QueryEventEntitySet(int kind, int level, const _tamor_vi::tagQuadrangle* quad,
                                               int subKind) = 0;
    // Routed by code to the catalogue or a kind; -1 when nothing receives it.
    virtual int Command(unsigned int code, void* input, void* output) = 0;
    virtual int RequestDescription(int code, _tamor_vi::CVBundle* input, _tamor_vi::CVBundle* output) = 0;
    virtual void UnInit() = 0;
    virtual CQVIDQuery* GetITSQuery() = 0;
    virtual CQVDDQuery* GetDOMQuery() = 0;
    virtual CQVMDQuery* GetVMapQuery() = 0;
    virtual CQVSDQuery* GetStreetDesQuery() = 0;
    virtual CQVSGQuery* GetStreetRoadQuery() = 0;
    // Finds the street-view city by the bundle's "code" or "name", or under
    // the map's centre, and writes both into the bundle.
    virtual bool LocateStreetCity(_tamor_vi::CVBundle& bundle) = 0;
    virtual int GetStreetString(_tamor_vi::CVString& out) = 0;
    virtual int GetDescription(_tamor_vi::CVBundle& bundle) = 0;
    virtual void EmptyOperation(int value) = 0;
    virtual void SetITSMode(int mode) = 0;
    virtual void StartMapDataRequest() = 0;
    virtual void StopMapDataRequest() = 0;

protected:
    ~IVMapDataengineInterface() override {}
};

}  // namespace _tamor_framework
