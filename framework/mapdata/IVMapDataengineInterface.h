#pragma once
// IVMapDataengineInterface: the map data engine (instance name
// "tamor_map_vmapdata_0", class id "tamor_map_vmapdata_engine"), one per
// process. Every query names a data kind and goes to the front of that kind;
// every command carries a code and goes to the catalogue or a front. The
// slots keep this order.
#include "framework/component/IVInterface.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

constexpr const char* kMapDataEngineName = "tamor_map_vmapdata_0";
constexpr const char* kMapDataEngineClassId = "tamor_map_vmapdata_engine";

// The view size handed to Init.
struct tagMapViewSize {
    int cx;
    int cy;
};

// Command 111: the picture that stands in for a missing satellite tile.
constexpr int kMapDataCommandSatEmptyMap = 111;
struct tagSatEmptyMap {
    unsigned char* data;
    int length;
};

using CQVDBIDArray = _tamor_vi::CVArray<CQVDBID, CQVDBID&>;

class IVMapDataengineInterface : public IVInterface {
public:
    // Non-zero on success; 0 when the configuration, map, temporary or
    // import root is empty or the view size is not positive.
    virtual int Init(const _tamor_vi::CVString& cfgRoot, const _tamor_vi::CVString& vmpRoot,
                     const _tamor_vi::CVString& tmpRoot, const _tamor_vi::CVString& tmpPastRoot,
                     const _tamor_vi::CVString& importRoot, const _tamor_vi::CVString& naviRoot,
                     const tagMapViewSize* viewSize, int scale, int mapTmpMax, int domTmpMax, int itsTmpMax,
                     int ssgTmpMax) = 0;
    virtual int QueryIDs(int kind, unsigned short level, const _tamor_vi::tagQuadrangle* view, CQVDBIDArray& out,
                         int fetch, _tamor_vi::CVBundle* bundle) = 0;
    virtual int QueryCachedParentIDs(int kind, unsigned short level, const _tamor_vi::tagQuadrangle* view,
                                     CQVDBIDArray& out, int unused) = 0;
    virtual int GetCachedParentIDs(int kind, unsigned short level, const _tamor_vi::tagQuadrangle* view,
                                   CQVDBIDArray& missing, CQVDBIDArray& out, _tamor_vi::CVBundle* bundle) = 0;
    virtual CQVDBEntiySet* GetEntitySet(int kind, CQVDBID* ids, int count) = 0;
    virtual CQVDBEntiySet* QueryEventEntitySet(int kind, unsigned short level, const _tamor_vi::tagQuadrangle* view,
                                               int subKind) = 0;
    // -1 when no receiver serves the code.
    virtual int Command(int code, void* in, void* out) = 0;
    virtual int RequestDescription(int code, _tamor_vi::CVBundle& in, _tamor_vi::CVBundle& out) = 0;
    virtual void UnInit() = 0;
    virtual void* GetITSQuery() = 0;
    virtual void* GetDOMQuery() = 0;
    virtual void* GetVMapQuery() = 0;
    virtual void* GetStreetDesQuery() = 0;
    virtual void* GetStreetRoadQuery() = 0;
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
