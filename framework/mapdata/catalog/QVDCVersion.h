#pragma once
// The data versions ("DVVersion.cfg") and the street-view areas
// ("DVStreet.cfg") of the configuration folder.
//
// The version record has twenty places, each held twice: the local value
// (what is installed) and the server value (the newest known). Places 7 to
// 9 of the server record hold the configuration-version reply's "cver",
// "rver" and "ssd"; place 14 has no key and lives in memory only.
#include "framework/mapdata/QVDBMission.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

// The places of the version record, from 0.
enum {
    QVDC_VER_D = 0,  // the base map data the online units are compared with
    QVDC_VER_BAK,    // the background data
    QVDC_VER_LAB,    // the label data
    QVDC_VER_NOTE,
    QVDC_VER_C,    // the city directory
    QVDC_VER_H,    // the hot cities
    QVDC_VER_STC,  // the street-view areas; server: the reply's "cver"
    QVDC_VER_STG,  // kept equal to the reply's "rver"
    QVDC_VER_STD,  // kept equal to the reply's "ssd"
    QVDC_VER_MAPS,
    QVDC_VER_ITSS,
    QVDC_VER_DOMS,
    QVDC_VER_V_RSC,
    QVDC_VER_UNNAMED,  // memory only
    QVDC_VER_NAVDAYMSTYLE,
    QVDC_VER_NAVDAYISTYLE,
    QVDC_VER_NAVDAYSSTYLE,
    QVDC_VER_NAVNIGHTMSTYLE,
    QVDC_VER_NAVNIGHTISTYLE,
    QVDC_VER_NAVNIGHTSSTYLE,
    QVDC_VER_PLACES
};

class CQVDCVersion {
public:
    CQVDCVersion();
    virtual ~CQVDCVersion() {}

    // The key of a place in the file; null for the unnamed place.
    static const char* KeyOf(int place);

    // Reads folder + "DVVersion.cfg" into the local record (a missing file
    // is written with the current values) and copies it into the server
    // record but for places 7 to 9. 0 for an empty folder or a damaged
    // file (one of 0 or 1 byte is deleted).
    int Load(const _tamor_vi::CVString& folder);
    // Writes the local values ("{", the keys in file order, "}" in GBK and
    // a zero byte).
    int Save();
    // Zeroes both records but for places 7 to 9 of each.
    void Clear();
    int BuildDataVersionMission(CQVDBMission& mission, const _tamor_vi::CVString& ids,
                                const _tamor_vi::CVString& versions, const _tamor_vi::CVString& bakVersions,
                                const _tamor_vi::CVString& labVersions);
    int BuildConfigVersionMission(CQVDBMission& mission);
    // Accepts only {"result":{"error":0},"content":{"cver":N,"rver":N,"ssd":N}}
    // (UTF-8): 0 with the three values in the server places 7 to 9, else -1
    // with nothing changed.
    int ParseConfigVersionReply(const unsigned char* bytes, unsigned int length);

    // The data versions of the online units (base, background, label).
    int GetBaseDataVersion() const { return local[QVDC_VER_D]; }
    int GetBackgroundDataVersion() const { return local[QVDC_VER_BAK]; }
    int GetLabelDataVersion() const { return local[QVDC_VER_LAB]; }

    _tamor_vi::CVString folder;
    int local[QVDC_VER_PLACES];
    int server[QVDC_VER_PLACES];
};

class CQVDCStreetCfgRecord {
public:
    CQVDCStreetCfgRecord() : id(0) {}
    virtual ~CQVDCStreetCfgRecord() {}
    CQVDCStreetCfgRecord(const CQVDCStreetCfgRecord&) = default;
    CQVDCStreetCfgRecord& operator=(const CQVDCStreetCfgRecord&) = default;

    int id;                    // "i"
    _tamor_vi::CVString name;  // "n"
    _tamor_vi::CVRect rect;    // "bl", "bt", "br", "bb"; top the larger y
};

using CQVDCStreetCfgRecordPtrArray = _tamor_vi::CVArray<CQVDCStreetCfgRecord*, CQVDCStreetCfgRecord*>;

// The street-view areas. Records handed out by pointer stay valid until the
// next Load, Reset or UpdateFromService, which swap a new list in under the
// lock (GetLock, recursive); readers on other threads hold it meanwhile.
class CQVDCStreetCfg {
public:
    CQVDCStreetCfg();
    virtual ~CQVDCStreetCfg() {}
    CQVDCStreetCfg(const CQVDCStreetCfg&) = delete;
    CQVDCStreetCfg& operator=(const CQVDCStreetCfg&) = delete;

    // Reads folder + "DVStreet.cfg" (UTF-8): 1 (a missing file: no areas),
    // or 0 for a damaged file (one of 0 or 1 byte is deleted). Areas that
    // lack a member are skipped.
    int Load(const _tamor_vi::CVString& folder);
    void Reset();
    // Installs the downloaded copy when it has a numeric "fver" and reloads:
    // 1 (also without a copy), or 0 (an empty copy is deleted, another bad
    // one kept).
    int UpdateFromService();
    int BuildMission(CQVDBMission& mission);
    CQVDCStreetCfgRecord* FindById(int id);
    CQVDCStreetCfgRecord* FindByName(const _tamor_vi::CVString& name);
    // Appends the areas overlapping rect strictly; levels 3 to 20 only.
    bool GetRecordsInRect(int level, const _tamor_vi::CVRect* rect, CQVDCStreetCfgRecordPtrArray& out);
    bool IsInStreetArea(int level, const _tamor_vi::CVRect* rect);

    const _tamor_vi::CVArray<CQVDCStreetCfgRecord>& GetRecords() const { return records; }
    _tamor_vi::CVMutex* GetLock() { return &lock; }

    int fileVersion;
    int dataVersion;
    _tamor_vi::CVString folder;
    _tamor_vi::CVArray<CQVDCStreetCfgRecord> records;
    _tamor_vi::CVMutex lock;
};

}  // namespace _tamor_framework
