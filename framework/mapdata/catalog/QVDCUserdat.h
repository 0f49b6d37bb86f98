#pragma once
// The records of the offline city packages on the phone ("DVUserdat.cfg")
// and the Wi-Fi log ("DVWifilog.cfg"), both in the vector-map data folder.
//
// A record holds a city's identity copied from the city directory and, in
// two halves of the same layout, the state of its package as installed
// (local, keys "l...") and as last known from the data service (server,
// keys "s..."), then the city's rectangle and the package format: 1000 is
// one file <package>.dat, 2000 a background file <package>.b and a label
// file <package>.p.
//
// The records' lock (GetLock, recursive) belongs to the callers: they hold
// it while they read or change records and around Save; the operations
// here do not take it.
#include <cJSON.h>

#include <string>

#include "framework/mapdata/QVDBMission.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

// Package states.
enum {
    QVDC_STATE_NONE = -1,
    QVDC_STATE_DOWNLOADING = 1,
    QVDC_STATE_WAITING = 2,
    QVDC_STATE_PAUSED = 3,
    QVDC_STATE_INSTALLED = 4,
    QVDC_STATE_CHECK_FAILED = 5,
    QVDC_STATE_FAILED = 6,
    QVDC_STATE_STOPPED_2 = 7,
    QVDC_STATE_STOPPED_1 = 8,
};

// Package formats.
enum { QVDC_FORMAT_SINGLE = 1000, QVDC_FORMAT_SPLIT = 2000 };

// One half of a record, in the order of the file's keys.
class CQVDCUserdatHalf {
public:
    CQVDCUserdatHalf();
    virtual ~CQVDCUserdatHalf() {}
    CQVDCUserdatHalf(const CQVDCUserdatHalf&) = default;
    CQVDCUserdatHalf& operator=(const CQVDCUserdatHalf&) = default;

    int id;
    _tamor_vi::CVString name;
    _tamor_vi::CVString packageName;  // the stem of the package file names
    _tamor_vi::CVString searchText;
    int level;
    int x, y;
    int version;   // the format-1000 package
    int size;      // bytes of the city's package data (both parts for 2000)
    int progress;  // percent
    int update;    // 1 when the server has a newer package
    int state;
    int bakVersion, bakSize, bakUpdate, bakState;  // format 2000: ".b"
    int labVersion, labSize, labUpdate, labState;  // format 2000: ".p"
};

class CQVDCUserdatRecord {
public:
    CQVDCUserdatRecord();
    virtual ~CQVDCUserdatRecord() {}
    CQVDCUserdatRecord(const CQVDCUserdatRecord&) = default;
    CQVDCUserdatRecord& operator=(const CQVDCUserdatRecord&) = default;

    // Reads a record object: 1, or 0 at the first required member that is
    // missing, of the wrong type, or (for "lp", "sp") not a package name.
    int Parse(const cJSON* object);
    // The record's text in the file, short (format 1000, and any format
    // other than 2000) or long (2000).
    _tamor_vi::CVString ToText() const;
    // Progress and update flags from states, sizes and versions: 1, or 0
    // for a format other than 1000 and 2000.
    int RefreshState();
    // The download missions of the package: format 1000 one, 2000 the
    // background then the label mission. False for another format.
    bool BuildMissions(_tamor_vi::CVArray<CQVDBMission>& missions) const;
    // One mission: format 1000 kind 1 (type 8), 2000 kind 16 (type 9) or
    // 256 (type 10); 0 for another pair.
    int BuildMission(CQVDBMission& mission, int format, int kind) const;
    // Deletes "_seg", "_svc" and the installed file of the package's parts
    // (kind 0: all). 0 for an empty folder or a package name that is empty
    // or not a plain name, and when a file there could not be deleted (the
    // last failure names it and says why).
    int RemoveFiles(const _tamor_vi::CVString& folder, int format, int kind) const;

    CQVDCUserdatHalf local;
    CQVDCUserdatHalf server;
    _tamor_vi::CVRect rect;  // top the larger y
    int format;
};

class CQVDCUserdat {
public:
    CQVDCUserdat();
    virtual ~CQVDCUserdat();
    CQVDCUserdat(const CQVDCUserdat&) = delete;
    CQVDCUserdat& operator=(const CQVDCUserdat&) = delete;

    // Reads the records from the data folder and writes the file anew
    // without the records whose installed package is gone, and with a
    // record for each sound package of a catalogued city that stands in the
    // folder under its city's name without one (a province's download
    // installs its city packages so; a package that is not sound is left
    // out unsaid, the rebuild having named it once); a missing, empty or
    // unreadable file is rebuilt from the packages. 0 as well when the
    // records were read but their file could not be written: they stay in
    // memory, and saveFailure says why.
    int Load(const _tamor_vi::CVString& dataFolder, const _tamor_vi::CVString& cfgFolder);
    // Records of the format-1000 packages in the data folder whose check
    // text and city are right; written with Save. The packages left out are
    // named, each with the reason, in the thread's last failure.
    int Rebuild(const _tamor_vi::CVString& cfgFolder);
    // Adds to list the records of the format-1000 packages (file names)
    // that no record of list names (see Load).
    void AddUnrecorded(const _tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& packages,
                       const _tamor_vi::CVString& cfgFolder, _tamor_vi::CVArray<CQVDCUserdatRecord>& list);
    // Writes the records; on failure saveFailure holds "PATH: REASON".
    int Save();
    CQVDCUserdatRecord* FindById(int id);
    CQVDCUserdatRecord* FindByPackageName(const _tamor_vi::CVString& name);
    // Drops a record and saves; with removeFiles its files go first, and a
    // record whose files could not all go is kept (0).
    int Remove(int id, int removeFiles);
    int RemoveAll();
    // Bytes on the phone, partial downloads by their progress.
    int GetTotalSize();
    // The package names of the installed packages of a kind under rect:
    // at level 11 and above every city's but the overview's (id 1), up to
    // level 10 the overview's only.
    bool GetPackageNamesInRect(unsigned int level, const _tamor_vi::CVRect* rect, int kind,
                               _tamor_vi::CVArray<_tamor_vi::CVString>& out);
    // Downloading and waiting become paused; true (and saved) when any did.
    bool MarkInterrupted();
    // Appends ids and versions, comma-separated, for the version request.
    bool BuildVersionLists(_tamor_vi::CVString& ids, _tamor_vi::CVString& versions, _tamor_vi::CVString& bakVersions,
                           _tamor_vi::CVString& labVersions);

    _tamor_vi::CVMutex* GetLock() { return &lock; }

    _tamor_vi::CVMutex lock;
    _tamor_vi::CVString folder;
    _tamor_vi::CVArray<CQVDCUserdatRecord> records;
    // Why the last Save did not keep the records ("" when it did).
    std::string saveFailure;
};

class CQVDCWifilogRecord {
public:
    CQVDCWifilogRecord() : id(0) {}
    virtual ~CQVDCWifilogRecord() {}
    CQVDCWifilogRecord(const CQVDCWifilogRecord&) = default;
    CQVDCWifilogRecord& operator=(const CQVDCWifilogRecord&) = default;
    int id;
};

class CQVDCWifilog {
public:
    CQVDCWifilog();
    virtual ~CQVDCWifilog();
    CQVDCWifilog(const CQVDCWifilog&) = delete;
    CQVDCWifilog& operator=(const CQVDCWifilog&) = delete;

    int Load(const _tamor_vi::CVString& folder);
    // 0 when the id is listed already, 1 for the first id of the list, 2
    // for a further one; the file is written.
    int Add(int id);
    // Empties the list and writes the file.
    int Clear();
    int Save();
    // Empties the list without writing.
    void Reset() { records.RemoveAll(); }

    _tamor_vi::CVString folder;
    _tamor_vi::CVArray<CQVDCWifilogRecord> records;
};

}  // namespace _tamor_framework
