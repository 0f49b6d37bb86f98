#pragma once
// CQVMDFrame: the reader of one offline city package of one vector-map kind
// (1 ".dat", 16 ".b", 256 ".p") at a time. It keeps the open package's
// header and layer records, loads the offset arrays on demand into its
// index-object cache and reads unit records into entities. The caller
// serialises every use (the frame lock of CQVMDDataVMP).
#include <cstdint>
#include <string>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/vmap/QVMDCache.h"
#include "framework/mapdata/vmap/QVMDInfo.h"
#include "framework/mapdata/vmap/QVMDLayer.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_framework {

class IVSysConfigInterface;
class CQVDCCatalog;

enum { kMaxUnitRecord = 262144 };

class CQVMDFrame {
public:
    explicit CQVMDFrame(int kind);
    virtual ~CQVMDFrame();
    CQVMDFrame(const CQVMDFrame&) = delete;
    CQVMDFrame& operator=(const CQVMDFrame&) = delete;

    // 1, or 0 for an empty folder, a negative limit or no buffer. The
    // catalogue is kept for the package look-ups; the frame does not use it
    // when reading. Takes the flaxsave counter from the system
    // configuration when one is registered.
    int Init(const _tamor_vi::CVString& folder, int cacheLimit, CQVDBBuffer* buffer, CQVDCCatalog* catalogue);
    // Closes the package and releases the system configuration.
    void Reset();
    // Opens folder/name + the kind's extension: 1 when it is open.
    int Open(const _tamor_vi::CVString& name, int overviewFlag);
    int QueryUnitIDs(int level, const _tamor_vi::CVRect* rect, _tamor_vi::CVArray<CQVDBID, const CQVDBID&>& out);
    // 1 when the package holds a record with content for the unit of the
    // level that covers the rectangle.
    int HasUnitData(const _tamor_vi::CVString& name, int overviewFlag, int level, const _tamor_vi::CVRect* rect);
    // A new entity (the caller's), or null.
    CQVDBEntiy* ReadUnit(const _tamor_vi::CVString& name, int overviewFlag, int level, const _tamor_vi::CVRect* rect);

    // Writes a unit record of an online reply (48-byte header) for the unit
    // at the id's request level and bound: size -2 restamps the version of
    // a format-2000 record in place, -1 empties the entry, a record of 1 or
    // more bytes is written in place when the old one is as large, else
    // appended and the entry re-pointed. The stamp is the server version
    // of the package's city. 1/0.
    int WriteUnit(const _tamor_vi::CVString& name, int overviewFlag, const CQVDBID& id, const unsigned char* data,
                  int size);

    int GetFlaxSave() const { return flaxSave; }
    int IsOpen() const { return file.IsOpened(); }

    _tamor_vi::CVString name;
    int overview;
    int kind;
    CQVDCCatalog* catalogue;  // not owned
    _tamor_vi::CVString folder;
    _tamor_vi::CVFile file;
    CQVDBBuffer* buffer;
    CQVMDCache cache;
    int32_t flaxSave;
    CQVMDInfo info;
    _tamor_vi::CVArray<CQVMDLayer*, CQVMDLayer*> layers;

private:
    void ClosePackage();
    // The unit's id and its entry in its parcel's array; 0 when the walk
    // fails.
    int WalkToUnit(const _tamor_vi::CVString& name, int overviewFlag, int level, const _tamor_vi::CVRect* rect,
                   CQVDBID* id, int32_t* entry, int64_t* entryPos = nullptr, CQVMDIdxObj** parcel = nullptr);
    int WriteEntry(int64_t pos, int32_t value, CQVMDIdxObj* parcel, int unit);
    // The server half's version of the open package's city for the kind.
    int ServerVersion(int32_t* out);
    CQVMDIdxObj* LoadChild(const CQVDBID& key, int32_t offset, int across, int up, int depth);
    int ReadAt(int32_t offset, unsigned int length);
    // The open package's file as UTF-8, for failure messages.
    std::string PackageText() const;
    CQVDBEntiy* ReadUnitRecord(const CQVDBID& id, int32_t entry);
    void AddFlaxSave(uint32_t bytes);

    IVSysConfigInterface* config_ = nullptr;
};

}  // namespace _tamor_framework
