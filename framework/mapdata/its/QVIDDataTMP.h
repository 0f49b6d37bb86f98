#pragma once
// CQVIDDataTMP: the traffic kind's temporary store. It builds the tile
// requests (real-time, historical, road-state blocks), takes the tile reply
// as its bytes arrive and stores each complete record, and turns a stored
// record back into an entity of polylines whose style ids carry the status.
//
// Reply (little-endian): 32-byte tag "TAMOR", int16 format version 11,
// int16 refresh minutes, int16 item count n, n uint32 item offsets from the
// reply's start, the items. Item = tile record: 40-byte header (int32
// geometry version, int16 bits per status, uint32 status version, uint32
// time stamp, int32 left, bottom, right, top, int16 record format 2, uint32
// status length S, uint32 geometry length G; 0xFFFFFFFF = part absent),
// the status part, the geometry part. Both parts start with a uint16
// element count and uint32 offsets of the element blocks from the part's
// start; see QVIDDataTMP.cpp for the blocks.
//
// Records are outside input: every count, offset and length is checked
// against its part in 64 bits before use. A reply header that fails stores
// nothing; a stored record that fails is unreadable (and deleted).
//
// Two stores keep the records under "LEVEL_COLUMN_ROW": a memory store (500
// entries) for status refreshes and the file store "ITTempdat" in the
// temporary-data folder for whole records.
#include <atomic>
#include <cstdint>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVDBMission.h"
#include "framework/mapdata/QVTileStore.h"
#include "framework/storage/IVDataStorageInterface.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCDirectory;
class CQVDBBuffer;
class CQVIDCache;

enum {
    kQVIDReplyHeaderSize = 38,
    kQVIDRecordHeaderSize = 40,
    kQVIDFormatVersion = 11,
    kQVIDRecordFormat = 2,
    kQVIDMaxItems = 400,     // ids of one request list
    kQVIDMaxUrlKeys = 30,    // keys of one real-time URL
    kQVIDMissionTiles = 13,  // online tile mission ("ITSBack")
    kQVIDMissionLocal = 31,  // road-state blocks
    kQVIDMapDataMessage = 65289,
    kQVIDTrafficStoredEvent = 21,
    kQVIDDefaultExpiry = 300,  // seconds
};
constexpr uint32_t kQVIDPartAbsent = 0xFFFFFFFFu;

// The process-wide latest status version: the largest status version seen
// in any reply since the last reset. Raised on the reply's thread, read on
// the update thread.
uint32_t QVIDLatestStatusVersion();
void QVIDRaiseLatestStatusVersion(uint32_t version);
void QVIDResetLatestStatusVersion();

// The wall clock the store reads (seconds since the epoch): the system's,
// or the given function (tests, commands with a fixed time); null restores
// the system's.
typedef int64_t (*QVIDClockFn)();
void QVIDSetClock(QVIDClockFn clock);
int64_t QVIDNow();

// The reply being received: item i answers requested id i.
struct tagITSRequestState {
    tagITSRequestState() { Reset(); }
    void Reset();

    _tamor_vi::CVArray<CQVDBID> requestedIds;
    int requestedCount;
    int itemCount;
    int completeCount;  // leading items fully arrived
    int storedCount;    // leading items already stored
    const unsigned char* itemPointers[kQVIDMaxItems];
    int itemSizes[kQVIDMaxItems];
    uint32_t statusSizes[kQVIDMaxItems];
    uint32_t geometrySizes[kQVIDMaxItems];
    uint16_t formatVersion;
    int refreshMinutes;
    // The time the request asks statuses for: a week day and hour, or 0, 0
    // for the present.
    int week;
    int hour;
};

// One element (drawing group) of a tile: its polylines in record order,
// each with its style id (the group's base style + its status).
class CQVIDDataTMPElement {
public:
    CQVIDDataTMPElement();
    virtual ~CQVIDDataTMPElement();
    CQVIDDataTMPElement(const CQVIDDataTMPElement&) = delete;
    CQVIDDataTMPElement& operator=(const CQVIDDataTMPElement&) = delete;
    void Release();

    uint16_t polylineCount;
    _tamor_vi::CVArray<CQVDBGeoBArc*, CQVDBGeoBArc*> polylines;
    _tamor_vi::CVArray<int32_t, int32_t> styles;  // per polyline
    CQVDBGeoBArc* polylineArray;                  // owned
};

// The decoded record of one tile.
class CQVIDDataTMPEntity {
public:
    CQVIDDataTMPEntity();
    virtual ~CQVIDDataTMPEntity();
    CQVIDDataTMPEntity(const CQVIDDataTMPEntity&) = delete;
    CQVIDDataTMPEntity& operator=(const CQVIDDataTMPEntity&) = delete;
    void Release();

    // Geometry of a record: 0, or -1 with the entity emptied.
    int ReadGeometry(const unsigned char* record, uint64_t length);
    // Statuses of a record of the same tile (read after the geometry): 0,
    // or -1 with the entity emptied.
    int ReadStatuses(const unsigned char* record, uint64_t length);

    int32_t geometryVersion;
    int16_t bitsPerStatus;
    uint32_t statusVersion;
    uint32_t timeStamp;
    _tamor_vi::CVRect bound;  // left, top, right, bottom
    _tamor_vi::CVArray<CQVIDDataTMPElement*, CQVIDDataTMPElement*> elements;
    CQVIDDataTMPElement* elementArray;  // owned
    int elementCount;
};

class CQVIDDataTMP {
public:
    CQVIDDataTMP();
    ~CQVIDDataTMP();
    CQVIDDataTMP(const CQVIDDataTMP&) = delete;
    CQVIDDataTMP& operator=(const CQVIDDataTMP&) = delete;

    // 1/0: root not empty and every pointer given; opens both stores.
    int Init(const _tamor_vi::CVString& root, const _tamor_vi::CVString& pastRoot, CQVDCDirectory* catalogue,
             CQVDBBuffer* buffer, CQVIDCache* cache, int memoryCount, int fileCount, int sizeLimit);
    // 400 file-store size, 401 Clean, 403 status expiry, 405 save; else 0.
    int Command(int code);

    // Tile missions from a list of id pointers (walked from the last,
    // nulls skipped, at most 400 ids): outIds in request order.
    int MakeTrafficMission(CQVDBID** ids, int count, _tamor_vi::CVArray<CQVDBID>& outIds, CQVDBMission& mission);
    int MakeTrafficMission(const CQVDBID* ids, int count, _tamor_vi::CVArray<CQVDBID>& outIds, CQVDBMission& mission);
    int MakeHistoryMission(CQVDBID** ids, int count, int week, int hour, _tamor_vi::CVArray<CQVDBID>& outIds,
                           CQVDBMission& mission);
    int MakeLocalMission(CQVDBID** ids, int count, _tamor_vi::CVArray<CQVDBID>& outIds, CQVDBLocalMission& mission);

    // The request state for a new mission: reset, then these ids, asked
    // for the statuses of a week day and hour (0, 0: the present).
    void ResetRequestState();
    void SetRequestedIds(const _tamor_vi::CVArray<CQVDBID>& ids, int week = 0, int hour = 0);
    // The time whose statuses Load answers with (0, 0: the present). The
    // records of one tile share a key whatever time they answer for, so the
    // memory store, which holds statuses only, is emptied when the time
    // changes, and the file store's statuses count only for the present.
    void SetStatusTime(int week, int hour);
    const tagITSRequestState& GetRequestState() const { return m_state; }

    // The reply so far (the whole buffer after every chunk): 1 something
    // stored, 0 nothing, -1 header not acceptable or nothing new.
    int StoreReply(const unsigned char* reply, unsigned int length);
    // The tile's entity (the caller owns it), or null.
    CQVDBEntiy* Load(const CQVDBID& id);
    int Clean();
    // The file store closed (pending writes committed) and opened again
    // with its parameters, for the map control's cache commands: 1/0.
    int CloseStore();
    int ReopenStore();

    int GetStatusExpiry() const { return m_expiry.load(); }

private:
    int ParseHeader(const unsigned char* reply, unsigned int length);
    // The record under key in tiles, stamped with its time of arrival.
    int PutRecord(CQVTileStore& tiles, const _tamor_vi::CVString& key, const unsigned char* record, uint64_t size,
                  uint32_t now);
    void Reset();

    _tamor_vi::CVString m_root;
    _tamor_vi::CVString m_pastRoot;
    CQVDCDirectory* m_catalogue;
    CQVIDCache* m_cache;
    CQVDBBuffer* m_buffer;
    std::atomic<int> m_expiry;      // written by the reply's thread, read by the update thread
    std::atomic<int> m_statusTime;  // StatusTime(week, hour) that Load answers for
    _tamor_vi::CVMutex m_memoryLock;
    IVDataStorageInterface* m_memory;
    _tamor_vi::CVMutex m_fileLock;
    IVDataStorageInterface* m_file;
    CQVTileStore m_memoryTiles{m_memory, m_memoryLock};
    CQVTileStore m_fileTiles{m_file, m_fileLock};
    tagITSRequestState m_state;
};

}  // namespace _tamor_framework
