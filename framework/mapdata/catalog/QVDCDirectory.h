#pragma once
// The city directory ("DVDirectory.cfg") and the hot-city list
// ("DVHotcity.cfg") of the data catalogue: every province and city for which
// map data exists, with its names, spellings for search, bound, package
// versions and sizes, and whether real-time traffic (ITS) and satellite
// imagery (DOM) exist there. Both files are GBK JSON texts that come with the
// application and are later replaced by downloaded copies ("_svc").
//
// Records handed out by pointer (FindById, Search, GetRecordsInRect,
// GetRecords) point into the list and stay valid until its next Load, Reset
// or UpdateFromService. A reload parses into a new list and swaps it in
// under the list's lock; readers on other threads hold that lock
// (GetLock, a recursive mutex) while they read the records.
#include <cJSON.h>

#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCDirectoryRecord;
using CQVDCDirectoryRecordPtrArray = _tamor_vi::CVArray<CQVDCDirectoryRecord*, CQVDCDirectoryRecord*>;

// One province or city. Copies are deep: strings and every child.
class CQVDCDirectoryRecord {
public:
    CQVDCDirectoryRecord();
    CQVDCDirectoryRecord(const CQVDCDirectoryRecord& other);
    // Takes the children over (arrays of records move without deep copies).
    CQVDCDirectoryRecord(CQVDCDirectoryRecord&& other) noexcept;
    CQVDCDirectoryRecord& operator=(const CQVDCDirectoryRecord& other);
    virtual ~CQVDCDirectoryRecord();

    // Strings empty, numbers at their defaults, children freed.
    void Reset();
    // Reads a record object and its children: 1, or 0 at the first required
    // member that is missing, of the wrong type, or (for "p") not a package
    // name. A child that fails is left out alone (counted in *leftOut when
    // given).
    int Parse(const cJSON* object, int* leftOut = nullptr);
    // Appends the record itself when it has no children, else the leaves of
    // each child in order. 1, or 0 for a null list.
    int GetLeafRecords(CQVDCDirectoryRecordPtrArray* out);

    int id;                                 // "i": the city code
    _tamor_vi::CVString name;               // "n"
    _tamor_vi::CVString spelling;           // "p": lower-case; the stem of the package files
    _tamor_vi::CVString searchText;         // "h": matched anywhere by the search
    int level;                              // "l"
    int x, y;                               // "x", "y"
    int version;                            // "v": the format-1000 package
    int size;                               // "s": bytes of the package data, -1 unknown
    _tamor_vi::CVRect bound;                // "bl", "bt", "br", "bb"; top the larger y
    int its;                                // "its": bit 0 real-time traffic, bit 1 traffic events
    int dom;                                // "dom": non-zero, satellite imagery
    int cls;                                // "cl": 0 below the kind's threshold, 2 from it; others only hold children
    int bakVersion;                         // "vbak": the format-2000 background package
    int labVersion;                         // "vlab": the format-2000 label package
    CQVDCDirectoryRecordPtrArray children;  // "c", owned

private:
    void FreeChildren();
    void CopyFields(const CQVDCDirectoryRecord& other);
};

using CQVDCDirectoryRecordArray = _tamor_vi::CVArray<CQVDCDirectoryRecord>;

class CQVDCDirectory {
public:
    CQVDCDirectory();
    virtual ~CQVDCDirectory();
    CQVDCDirectory(const CQVDCDirectory&) = delete;
    CQVDCDirectory& operator=(const CQVDCDirectory&) = delete;

    // Reads folder + "DVDirectory.cfg": 1 (a missing file is an empty
    // directory), or 0 with the list empty when the file is damaged (a file
    // of 0 or 1 byte is deleted).
    int Load(const _tamor_vi::CVString& folder);
    // Versions 0, no records, no search.
    void Reset();
    // Installs the downloaded copy ("_svc") when it parses with "fver" 1 and
    // reloads: 1 (also when there is no copy), or 0 (an empty copy is
    // deleted; another bad one stays on disk).
    int UpdateFromService();
    // The first record with the id, depth-first, parents before children.
    CQVDCDirectoryRecord* FindById(int id);
    // Records whose name or search text contains the lower-cased text or whose
    // spelling begins with it, each with its children; an empty text gives
    // every top-level record. The same text again returns the same results.
    CQVDCDirectoryRecordArray* Search(const _tamor_vi::CVString& text);
    // Appends the records of the wanted class that overlap rect strictly:
    // class 0 below the kind's threshold level (1 and 0x100000: 11, 16: 10,
    // 256: 14), class 2 from it; records of another class pass the question
    // to their children. True when out is not empty afterwards.
    bool GetRecordsInRect(unsigned int kind, int level, const _tamor_vi::CVRect* rect,
                          CQVDCDirectoryRecordPtrArray& out);
    bool IsITSAvailable(int level, const _tamor_vi::CVRect* rect);
    bool IsDOMAvailable(int level, const _tamor_vi::CVRect* rect);

    // The top-level records; read them under GetLock.
    const CQVDCDirectoryRecordArray& GetRecords() const { return records; }
    _tamor_vi::CVMutex* GetLock() { return &lock; }

    int fileVersion;  // "fver"; 0 when nothing is loaded
    int dataVersion;  // "dver"
    _tamor_vi::CVString folder;
    CQVDCDirectoryRecordArray records;
    _tamor_vi::CVString lastSearch;  // lower-cased
    CQVDCDirectoryRecordArray results;
    _tamor_vi::CVMutex lock;
};

class CQVDCHotcity {
public:
    CQVDCHotcity();
    virtual ~CQVDCHotcity();
    CQVDCHotcity(const CQVDCHotcity&) = delete;
    CQVDCHotcity& operator=(const CQVDCHotcity&) = delete;

    // As CQVDCDirectory::Load and UpdateFromService, for "DVHotcity.cfg".
    int Load(const _tamor_vi::CVString& folder);
    int UpdateFromService();
    // Versions 0 and no records.
    void Reset();
    // The records; read them under GetLock.
    CQVDCDirectoryRecordArray* GetRecords();
    _tamor_vi::CVMutex* GetLock() { return &lock; }

    int fileVersion;
    int dataVersion;
    _tamor_vi::CVString folder;
    CQVDCDirectoryRecordArray records;
    _tamor_vi::CVMutex lock;
};

}  // namespace _tamor_framework
