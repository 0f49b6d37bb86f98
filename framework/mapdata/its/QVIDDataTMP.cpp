/*
 * Builds request missions for traffic tiles, takes in the binary reply as it grows, and turns
 * stored records into entities of styled polylines. SetRequestedIds fixes which id each reply item
 * answers; StoreReply then parses the bytes received so far and puts newly completed records into
 * a memory store and a file store. Load takes geometry from the file record and statuses from
 * either store, and the two meet in a CQVIDDataTMPEntity, geometry first. The latest status
 * version is shared by the whole process and, with the expiry and the chosen status time, decides
 * which statuses still count. Each store has its own lock.
 */
#include "framework/mapdata/its/QVIDDataTMP.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/QVAutoLock.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/its/QVIDCache.h"
#include "framework/storage/VDataStorage.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

// Status part: uint16 element count E, E uint32 offsets; element status
// block: uint16 polyline count, then one status per polyline packed from
// the most significant bits (2 bits: shifts 6, 4, 2, 0; 4 bits: 4, 0).
// Geometry part: uint16 element count E (not 0), E uint32 offsets; element
// block (offsets from its start): int32 group count K, K uint32 group
// offsets; group: uint32 base style, uint16 polyline count C, C uint16
// polyline lengths in bytes, the C polylines (int16 x, y per point).

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVByteReader;
using _tamor_vi::CVMutex;
using _tamor_vi::CVString;

namespace {

// Raised by ParseHeader. ReadStatuses refuses records below it, and Load treats a file record
// whose version differs from it as stale.
std::atomic<uint32_t> g_latestStatusVersion{0};
std::atomic<QVIDClockFn> g_clock{nullptr};

// The absent marker has to count as 0 bytes; taken as a number it would add almost 4 GiB to the
// record size.
uint32_t PartLength(uint32_t raw) { return raw == kQVIDPartAbsent ? 0 : raw; }
// A length of 0 counts as missing too, so callers need not handle an empty part separately.
bool PartPresent(uint32_t raw) { return raw != kQVIDPartAbsent && raw != 0; }

// The fields of a record header.
struct RecordHeader {
    int32_t geometryVersion = 0;
    int16_t bitsPerStatus = 0;
    uint32_t statusVersion = 0;
    uint32_t timeStamp = 0;
    int32_t left = 0, bottom = 0, right = 0, top = 0;
    int16_t format = 0;
    uint32_t statusRaw = kQVIDPartAbsent, geometryRaw = kQVIDPartAbsent;
};

// The reads must stay in this order, since the reader only moves forward: 4 + 2 + 4 + 4 + 16 + 2 +
// 4 + 4 = 40 bytes. The time stamp therefore sits at byte 10, where PutRecord overwrites it. Only
// the length is checked here; format and part sizes are left to the callers.
bool ReadRecordHeader(const unsigned char* record, uint64_t length, RecordHeader* h) {
    if (!record || length < kQVIDRecordHeaderSize) return false;
    CVByteReader r(record, kQVIDRecordHeaderSize);
    h->geometryVersion = r.S32();
    h->bitsPerStatus = r.S16();
    h->statusVersion = r.U32();
    h->timeStamp = r.U32();
    h->left = r.S32();
    h->bottom = r.S32();
    h->right = r.S32();
    h->top = r.S32();
    h->format = r.S16();
    h->statusRaw = r.U32();
    h->geometryRaw = r.U32();
    return r.Ok();
}

// 40 + S + G in 64 bits: never wraps.
uint64_t RecordSize(const RecordHeader& h) {
    return uint64_t{kQVIDRecordHeaderSize} + PartLength(h.statusRaw) + PartLength(h.geometryRaw);
}

// A part's element table: count and offsets, each offset inside the part
// after the table. False when the table or an offset does not fit.
bool ReadElementTable(const unsigned char* part, uint64_t size, std::vector<uint32_t>* offsets) {
    CVByteReader r(part, static_cast<std::size_t>(size));
    const uint16_t count = r.U16();
    // The table is checked against the part before the vector is sized from the count.
    if (!r.Ok() || !_tamor_vi::VRangeFits(2, count, 4, size)) return false;
    offsets->resize(count);
    // With 3 elements the table takes 2 + 12 = 14 bytes, so 14 is the smallest offset accepted.
    const uint64_t table = 2 + uint64_t{4} * count;
    for (uint16_t i = 0; i < count; ++i) {
        (*offsets)[i] = r.U32();
        // An offset equal to size is refused as well, so size - start in the callers is at least 1
        // and cannot wrap.
        if ((*offsets)[i] < table || (*offsets)[i] >= size) return false;
    }
    return r.Ok();
}

}  // namespace

uint32_t QVIDLatestStatusVersion() { return g_latestStatusVersion.load(); }

void QVIDRaiseLatestStatusVersion(uint32_t version) {
    // A failed exchange reloads seen with the current value, so the loop ends either when this
    // version is in or when another thread has stored one at least as large. Concurrent raises
    // therefore cannot lower the value.
    uint32_t seen = g_latestStatusVersion.load();
    while (version > seen && !g_latestStatusVersion.compare_exchange_weak(seen, version)) {
    }
}

void QVIDResetLatestStatusVersion() { g_latestStatusVersion.store(0); }

void QVIDSetClock(QVIDClockFn clock) { g_clock.store(clock); }

int64_t QVIDNow() {
    // The pointer is loaded once, so the test and the call use the same function even if
    // QVIDSetClock runs in between.
    const QVIDClockFn clock = g_clock.load();
    return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

// ------------------------------------------------------------ request state

void tagITSRequestState::Reset() {
    requestedIds.RemoveAll();
    requestedCount = itemCount = completeCount = storedCount = 0;
    // The pointers refer to places inside the caller's reply buffer; they are dropped here, not
    // freed.
    for (int i = 0; i < kQVIDMaxItems; ++i) {
        itemPointers[i] = nullptr;
        itemSizes[i] = 0;
        statusSizes[i] = geometrySizes[i] = 0;
    }
    formatVersion = 0;
    refreshMinutes = 0;
    week = hour = 0;
}

// ------------------------------------------------------------------ element

CQVIDDataTMPElement::CQVIDDataTMPElement() : polylineCount(0), polylineArray(nullptr) {}

CQVIDDataTMPElement::~CQVIDDataTMPElement() { Release(); }

void CQVIDDataTMPElement::Release() {
    // polylines holds addresses inside polylineArray, so the list is emptied before the array
    // goes.
    polylines.RemoveAll();
    styles.RemoveAll();
    delete[] polylineArray;
    polylineArray = nullptr;
    polylineCount = 0;
}

// ------------------------------------------------------------------- entity

CQVIDDataTMPEntity::CQVIDDataTMPEntity() : elementArray(nullptr) { Release(); }

CQVIDDataTMPEntity::~CQVIDDataTMPEntity() { Release(); }

// The constructor uses this to set the remaining fields, which is why it nulls elementArray first.
// The elements list only points into elementArray, and deleting the array releases the polylines
// of each element through its destructor.
void CQVIDDataTMPEntity::Release() {
    elements.RemoveAll();
    delete[] elementArray;
    elementArray = nullptr;
    elementCount = 0;
    geometryVersion = 0;
    bitsPerStatus = 0;
    statusVersion = 0;
    timeStamp = 0;
    bound = _tamor_vi::CVRect();
}

// Every element is read in two passes: the first checks the groups and sums their polylines, the
// second allocates once and reads the points. Any failure after the header stage empties the
// entity again, so a caller never sees half a tile. The styles hold just the base style until
// ReadStatuses has run.
int CQVIDDataTMPEntity::ReadGeometry(const unsigned char* record, uint64_t length) {
    Release();
    RecordHeader h;
    if (!ReadRecordHeader(record, length, &h) || h.format != kQVIDRecordFormat || !PartPresent(h.geometryRaw) ||
        length < RecordSize(h))
        return -1;
    // The geometry follows the status part, so with S = 20 it begins at byte 60, and with the
    // status part absent at byte 40.
    const unsigned char* part = record + kQVIDRecordHeaderSize + PartLength(h.statusRaw);
    const uint64_t size = h.geometryRaw;
    std::vector<uint32_t> offsets;
    if (!ReadElementTable(part, size, &offsets) || offsets.empty()) return -1;

    geometryVersion = h.geometryVersion;
    bitsPerStatus = h.bitsPerStatus;
    statusVersion = h.statusVersion;
    timeStamp = h.timeStamp;
    // The header gives left, bottom, right, top, while the rectangle takes left, top, right,
    // bottom. ReadStatuses builds its own in the same way and compares the two to tell whether a
    // record belongs to this tile.
    bound = _tamor_vi::CVRect(h.left, h.top, h.right, h.bottom);
    elementArray = new CQVIDDataTMPElement[offsets.size()];
    elementCount = static_cast<int>(offsets.size());

    struct Group {
        uint32_t style;
        uint64_t lengths;  // offset of the C lengths in the part
        uint16_t count;
    };
    for (std::size_t e = 0; e < offsets.size(); ++e) {
        CQVIDDataTMPElement& el = elementArray[e];
        elements.Add(&el);
        const uint64_t start = offsets[e];
        // The table holds no block lengths, so the reader may run to the end of the part.
        CVByteReader r(part + start, static_cast<std::size_t>(size - start));
        const int32_t groups = r.S32();
        // A negative count must be refused before the cast, which would turn it into a huge
        // unsigned number. 0 groups is valid and leaves an element without polylines.
        if (!r.Ok() || groups < 0 || !_tamor_vi::VRangeFits(4, static_cast<uint64_t>(groups), 4, size - start)) {
            Release();
            return -1;
        }
        std::vector<Group> list;
        uint64_t total = 0;
        for (int32_t g = 0; g < groups; ++g) {
            // Counted from the element's start, not the part's. With 2 groups the table ends at 4
            // + 8 = 12, so 12 is the smallest offset accepted.
            const uint32_t at = r.U32();
            // A group starts after the element's table and holds at least
            // its style and count.
            if (at < 4 + uint64_t{4} * static_cast<uint64_t>(groups) ||
                !_tamor_vi::VRangeFits(start + at, 6, 1, size)) {
                Release();
                return -1;
            }
            CVByteReader gr(part + start + at, static_cast<std::size_t>(size - start - at));
            Group grp;
            grp.style = gr.U32();
            grp.count = gr.U16();
            // 6 is the style (4 bytes) plus the count (2 bytes). From here on the position counts
            // from the start of the part.
            grp.lengths = start + at + 6;
            if (!gr.Ok() || !_tamor_vi::VRangeFits(grp.lengths, grp.count, 2, size)) {
                Release();
                return -1;
            }
            total += grp.count;
            list.push_back(grp);
        }
        // polylineCount has 16 bits, as has the count in the status block it is compared with. A
        // larger total would be cut off and no longer match the array.
        if (total > 0xFFFF) {
            Release();
            return -1;
        }
        el.polylineCount = static_cast<uint16_t>(total);
        // Sized once for all groups, because polylines stores addresses into this array and it
        // must not move afterwards.
        if (total) el.polylineArray = new CQVDBGeoBArc[total];
        // k runs on across the groups, so the polylines of the whole element form one sequence.
        // The packed statuses are indexed by the same sequence.
        std::size_t k = 0;
        for (const Group& grp : list) {
            CVByteReader lens(part + grp.lengths, static_cast<std::size_t>(2) * grp.count);
            // The points follow the lengths directly: a group at byte 100 of the part with 3
            // polylines has its lengths at 106 and its first points at 112.
            uint64_t at = grp.lengths + uint64_t{2} * grp.count;
            for (uint16_t c = 0; c < grp.count; ++c, ++k) {
                const uint16_t bytes = lens.U16();
                CQVDBGeoBArc& arc = el.polylineArray[k];
                // The points must fill the length exactly: a polyline of
                // 6 bytes makes the record unreadable.
                if (!_tamor_vi::VRangeFits(at, bytes, 1, size) ||
                    arc.ReadPoints(part + at, bytes) != static_cast<int>(bytes)) {
                    Release();
                    return -1;
                }
                at += bytes;
                el.polylines.Add(&arc);
                // One entry per polyline, added together with it, so both lists share an index.
                el.styles.Add(static_cast<int32_t>(grp.style));
            }
        }
    }
    return 0;
}

// Needs a successful ReadGeometry before it, as it relies on the bounds, element count and
// polyline counts from there. The record may be the same one or a newer one of the same tile.
// Statuses are added to the styles in place, so a second call without reading the geometry again
// would add them twice. A failure discards the geometry too.
int CQVIDDataTMPEntity::ReadStatuses(const unsigned char* record, uint64_t length) {
    RecordHeader h;
    if (!ReadRecordHeader(record, length, &h) || !(_tamor_vi::CVRect(h.left, h.top, h.right, h.bottom) == bound) ||
        h.format != kQVIDRecordFormat || !PartPresent(h.statusRaw) || h.bitsPerStatus >= 9 ||
        h.bitsPerStatus % 2 != 0 || length < RecordSize(h)) {
        Release();
        return -1;
    }
    const unsigned char* part = record + kQVIDRecordHeaderSize;
    const uint64_t size = h.statusRaw;
    std::vector<uint32_t> offsets;
    // Statuses are matched to geometry by position alone, so the element counts must agree before
    // offsets[e] can be paired with elementArray[e].
    if (!ReadElementTable(part, size, &offsets) || offsets.empty() ||
        static_cast<int>(offsets.size()) != elementCount) {
        Release();
        return -1;
    }
    // These replace the values from the geometry record, so Load reports the age and version of
    // the record that supplied the statuses.
    bitsPerStatus = h.bitsPerStatus;
    statusVersion = h.statusVersion;
    timeStamp = h.timeStamp;
    // Statuses of an older traffic generation are never shown beside newer
    // ones.
    if (statusVersion < QVIDLatestStatusVersion() || (bitsPerStatus != 2 && bitsPerStatus != 4)) {
        Release();
        return -1;
    }
    // Only 2 and 4 reach this point. Both divide 8, so a status lies within one byte and the shift
    // below stays between 0 and 6.
    const unsigned bits = static_cast<unsigned>(bitsPerStatus);
    for (int e = 0; e < elementCount; ++e) {
        CQVIDDataTMPElement& el = elementArray[e];
        const uint64_t start = offsets[static_cast<std::size_t>(e)];
        CVByteReader r(part + start, static_cast<std::size_t>(size - start));
        const uint16_t count = r.U16();
        // Rounded up to whole bytes: 5 polylines of 2 bits are 10 bits and take 2 bytes.
        const uint64_t bytes = (uint64_t{count} * bits + 7) / 8;
        if (!r.Ok() || count != el.polylineCount || !_tamor_vi::VRangeFits(start + 2, bytes, 1, size)) {
            Release();
            return -1;
        }
        const unsigned char* packed = part + start + 2;
        for (uint16_t j = 0; j < count; ++j) {
            // For 2 bits and j = 5, bit is 10, which is byte 1 with shift 8 - 2 - 2 = 4. For 4
            // bits and j = 1, it is byte 0 with shift 0.
            const uint64_t bit = uint64_t{j} * bits;
            const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
            const int status = (packed[bit / 8] >> shift) & ((1u << bits) - 1);
            // The style id is base plus status: base 40 with status 3 becomes 43.
            el.styles[j] += status;
        }
    }
    return 0;
}

// -------------------------------------------------------------------- store

CQVIDDataTMP::CQVIDDataTMP()
    : m_catalogue(nullptr),
      m_cache(nullptr),
      m_buffer(nullptr),
      m_expiry(kQVIDDefaultExpiry),
      m_statusTime(0),
      m_memory(nullptr),
      m_file(nullptr) {
    m_memoryLock.Create(CVString("QVIDDataTMPMemory").GetBuffer());
    m_fileLock.Create(CVString("QVIDDataTMPFile").GetBuffer());
    // A store that cannot be created stays null, and the methods that use the stores allow for
    // that. The instances live until the destructor; Init only opens them.
    for (IVDataStorageInterface** store : {&m_memory, &m_file}) {
        void* out = nullptr;
        if (CVComponentRegistry::CreateInstance(CVString(kDataStorageSqliteName), CVString(kDataStorageSqliteClassId),
                                                &out) == VCOM_OK)
            *store = static_cast<IVDataStorageInterface*>(out);
    }
}

CQVIDDataTMP::~CQVIDDataTMP() {
    // UnInit has to come before Release, since the pointer may not be used once the reference is
    // given up.
    for (IVDataStorageInterface** store : {&m_memory, &m_file}) {
        if (*store) {
            (*store)->UnInit();
            (*store)->Release();
        }
        *store = nullptr;
    }
}

int CQVIDDataTMP::CloseStore() {
    CQVAutoLock hold(&m_fileLock);
    return m_file ? m_file->UnInit() : 0;
}

int CQVIDDataTMP::ReopenStore() {
    CQVAutoLock hold(&m_fileLock);
    return m_file && m_file->ReInit() ? 1 : 0;
}

// Leaves the two store instances and the process-wide status version as they are.
void CQVIDDataTMP::Reset() {
    m_root = CVString();
    m_pastRoot = CVString();
    m_catalogue = nullptr;
    m_cache = nullptr;
    m_buffer = nullptr;
    m_expiry = kQVIDDefaultExpiry;
    m_statusTime = 0;
    m_state.Reset();
}

int CQVIDDataTMP::Init(const CVString& root, const CVString& pastRoot, CQVDCDirectory* catalogue, CQVDBBuffer* buffer,
                       CQVIDCache* cache, int memoryCount, int fileCount, int sizeLimit) {
    // Checked before Reset, so a refused call leaves the earlier setup in place.
    if (root.IsEmpty() || !catalogue || !buffer || !cache) return 0;
    Reset();
    m_root = root;
    m_pastRoot = pastRoot;
    m_catalogue = catalogue;
    m_buffer = buffer;
    m_cache = cache;
    if (!_tamor_vi::CVFile::IsDirectoryExist(root.GetBuffer())) _tamor_vi::CVFile::CreateDirectory(root.GetBuffer());
    // Without the storage factory there are no stores: nothing is kept,
    // nothing loads, as with the other kinds' online stores.
    if (!m_memory || !m_file) return 1;
    {
        // The inner block frees the memory lock before the file lock is taken, so the two are not
        // held together.
        CQVAutoLock hold(&m_memoryLock);
        if (!m_memory->Init(CVString(), CVString(), CVString("fifo"), 500, 0, 0)) return 0;
    }
    CQVAutoLock hold(&m_fileLock);
    return m_file->Init(root, CVString("ITTempdat"), CVString("fifo"), memoryCount, fileCount, sizeLimit) ? 1 : 0;
}

int CQVIDDataTMP::Command(int code) {
    switch (code) {
        case 400: {
            CQVAutoLock hold(&m_fileLock);
            return m_file ? m_file->GetSize() : 0;
        }
        case 401:
            return Clean();
        case 403:
            return m_expiry.load();
        case 405: {
            // Unlike the other commands this one can give up: if Lock(2000) fails it returns 0 and
            // nothing is committed. The lock is taken by hand, so it must also be released by
            // hand.
            if (!m_file || !m_fileLock.Lock(2000)) return 0;
            const int r = m_file->Commit();
            m_fileLock.Unlock();
            return r;
        }
        default:
            return 0;
    }
}

// ----------------------------------------------------------------- missions

namespace {

// The ids of a list from its last entry to its first, nulls skipped, at
// most 400.
void CollectIds(CQVDBID** ids, int count, CVArray<CQVDBID>& out) {
    // Emptied even for a null list, so the callers' size test also covers that case.
    out.RemoveAll();
    if (!ids) return;
    // The limit counts the ids taken, not the entries visited, so nulls use up no places. A list
    // of A, null, B gives B, A.
    for (int i = count - 1; i >= 0 && out.GetSize() < kQVIDMaxItems; --i)
        if (ids[i]) out.Add(*ids[i]);
}

// Joins the keys with "|" in list order, so that key i belongs to id i. Ids beyond the limit are
// left out of the text but stay in the list.
CVString KeyList(const CVArray<CQVDBID>& ids, int most) {
    CVString keys;
    for (int i = 0; i < ids.GetSize() && i < most; ++i) {
        CVString key;
        ids[i].GetITSKey(key);
        if (i) keys += "|";
        keys += key;
    }
    return keys;
}

}  // namespace

// outIds can hold up to 400 ids while the URL names the first 30 of them. Both start at the same
// end, so reply item i still belongs to outIds[i].
int CQVIDDataTMP::MakeTrafficMission(CQVDBID** ids, int count, CVArray<CQVDBID>& outIds, CQVDBMission& mission) {
    CollectIds(ids, count, outIds);
    if (outIds.GetSize() == 0) return 0;
    CQVDBUrl url;
    CVString address;
    // On failure the mission is untouched, but outIds has already been filled.
    if (!url.GetTrafficUrl(address, KeyList(outIds, kQVIDMaxUrlKeys), CVString("11"))) return 0;
    mission.Clear();
    mission.type = kQVIDMissionTiles;
    mission.fileName = CVString("ITSBack");
    mission.url = address;
    return 1;
}

int CQVIDDataTMP::MakeTrafficMission(const CQVDBID* ids, int count, CVArray<CQVDBID>& outIds, CQVDBMission& mission) {
    if (!ids || count <= 0) return 0;
    std::vector<CQVDBID*> list;
    // The cast only serves the pointer list of the other overload, which copies the ids and does
    // not change them.
    for (int i = 0; i < count; ++i) list.push_back(const_cast<CQVDBID*>(&ids[i]));
    return MakeTrafficMission(list.data(), count, outIds, mission);
}

int CQVIDDataTMP::MakeHistoryMission(CQVDBID** ids, int count, int week, int hour, CVArray<CQVDBID>& outIds,
                                     CQVDBMission& mission) {
    CollectIds(ids, count, outIds);
    if (outIds.GetSize() == 0) return 0;
    CQVDBUrl url;
    CVString address;
    // Unlike the real-time request, this one names every collected id in the URL.
    if (!url.GetHistoryTrafficUrl(week, hour, address, KeyList(outIds, kQVIDMaxItems), CVString("11"))) return 0;
    mission.Clear();
    mission.type = kQVIDMissionTiles;
    mission.fileName = CVString("ITSBack");
    mission.url = address;
    return 1;
}

int CQVIDDataTMP::MakeLocalMission(CQVDBID** ids, int count, CVArray<CQVDBID>& outIds, CQVDBLocalMission& mission) {
    CollectIds(ids, count, outIds);
    if (outIds.GetSize() == 0) return 0;
    mission.type = kQVIDMissionLocal;
    // Only type and ids are set. The ids are emptied first so that a mission used before does not
    // keep its old blocks.
    mission.ids.RemoveAll();
    for (int i = 0; i < outIds.GetSize(); ++i) {
        _RSBlockQueryID_t block{};
        outIds[i].GetRSBlockQueryID(&block);
        mission.ids.Add(block);
    }
    return 1;
}

void CQVIDDataTMP::ResetRequestState() { m_state.Reset(); }

// Call ResetRequestState first. The progress counts are not touched here, and a completeCount of 5
// left from an earlier reply would make StoreReply skip the first 5 items of the new one.
void CQVIDDataTMP::SetRequestedIds(const CVArray<CQVDBID>& ids, int week, int hour) {
    m_state.requestedIds = ids;
    m_state.requestedCount = ids.GetSize();
    m_state.week = week;
    m_state.hour = hour;
}

namespace {

// One number for a week day and hour; 0 is the present.
int StatusTime(int week, int hour) { return week || hour ? week * 24 + hour + 1 : 0; }

}  // namespace

void CQVIDDataTMP::SetStatusTime(int week, int hour) {
    // Week 2, hour 5 gives 2 * 24 + 5 + 1 = 54; only 0, 0 gives 0.
    const int time = StatusTime(week, hour);
    // exchange returns the previous value, so the memory store is cleared only on a real change.
    // The new time is in place before the clearing, so a reply for the old time that is checked
    // from then on is no longer kept there.
    if (m_statusTime.exchange(time) == time) return;
    CQVAutoLock hold(&m_memoryLock);
    if (m_memory) m_memory->Clear();
}

// -------------------------------------------------------------------- reply

int CQVIDDataTMP::ParseHeader(const unsigned char* reply, unsigned int length) {
    // Runs again on the whole buffer for every chunk, so a header that has not fully arrived
    // simply fails until more bytes are there. Pointers and sizes are written afresh each time;
    // only completeCount carries progress over.
    if (!reply || length < kQVIDReplyHeaderSize || m_state.requestedCount < 1) return 0;
    CVByteReader r(reply, length);
    // One byte more than the tag, so strcmp finds a terminating zero even when all 32 bytes are
    // filled.
    char tag[33] = {};
    r.Bytes(tag, 32);
    const int16_t version = r.S16();
    const int16_t refresh = r.S16();
    const int16_t n = r.S16();
    // The whole offset table must have arrived: 10 items need 38 + 40 = 78 bytes. n may not exceed
    // the requested count, because item i is matched with requested id i.
    if (std::strcmp(tag, "TAMOR") != 0 || version != kQVIDFormatVersion || n < 0 || n > m_state.requestedCount ||
        n > kQVIDMaxItems || !_tamor_vi::VRangeFits(kQVIDReplyHeaderSize, static_cast<uint64_t>(n), 4, length))
        return 0;
    m_state.formatVersion = static_cast<uint16_t>(version);
    m_state.refreshMinutes = refresh;
    m_state.itemCount = n;
    // What earlier calls completed is now behind us, and the loop may raise completeCount beyond
    // it. If 3 items were complete before and 5 are now, StoreReply handles items 3 and 4.
    m_state.storedCount = m_state.completeCount;
    const uint64_t itemsStart = kQVIDReplyHeaderSize + uint64_t{4} * static_cast<uint64_t>(n);
    for (int i = 0; i < n; ++i) {
        const uint32_t offset = r.U32();
        // An item lies in the items' part of the reply.
        if (offset < itemsStart) break;
        // Limited to the end of the buffer, so the pointer is not formed beyond it while the item
        // has yet to arrive.
        m_state.itemPointers[i] = reply + (offset <= length ? offset : length);
        // The loop stops at the first item that is not all there, so completeCount covers leading
        // items without gaps.
        if (uint64_t{offset} + kQVIDRecordHeaderSize > length) break;
        RecordHeader h;
        ReadRecordHeader(reply + offset, length - offset, &h);
        // Raised as soon as the item header is readable, before its parts are complete. From then
        // on Load treats file records of another version as stale.
        QVIDRaiseLatestStatusVersion(h.statusVersion);
        m_state.statusSizes[i] = h.statusRaw;
        m_state.geometrySizes[i] = h.geometryRaw;
        const uint64_t size = RecordSize(h);
        // The second test keeps the size within the int of itemSizes.
        if (uint64_t{offset} + size > length || size > 0x7FFFFFFF) break;
        m_state.itemSizes[i] = static_cast<int>(size);
        if (m_state.completeCount < i + 1) m_state.completeCount = i + 1;
    }
    return 1;
}

int CQVIDDataTMP::PutRecord(IVDataStorageInterface* store, CVMutex& lock, const CVString& key,
                            const unsigned char* record, uint64_t size, uint32_t now) {
    if (!store) return 0;
    // Copied because the reply is read-only here and the same record may go to the two stores with
    // different stamps. The stamp lies at bytes 10 to 13, lowest byte first.
    std::vector<unsigned char> copy(record, record + size);
    // The time of arrival replaces the sender's time stamp.
    for (int b = 0; b < 4; ++b) copy[10 + static_cast<std::size_t>(b)] = static_cast<unsigned char>(now >> (8 * b));
    CQVAutoLock hold(&lock);
    // Test, removal and insertion happen under one lock, so a reader using that lock does not find
    // the key missing in between.
    if (store->Exists(key)) store->Remove(key);
    return store->Put(key, copy.data(), static_cast<int>(copy.size())) ? 1 : 0;
}

int CQVIDDataTMP::StoreReply(const unsigned char* reply, unsigned int length) {
    if (!ParseHeader(reply, length)) return -1;
    // The last test means that no further item has been completed since the previous call.
    if (m_state.requestedCount <= 0 || m_state.itemCount <= 0 ||
        m_state.requestedCount != m_state.requestedIds.GetSize() || m_state.storedCount >= m_state.completeCount)
        return -1;
    const uint32_t now = static_cast<uint32_t>(QVIDNow());
    // Below one minute the expiry stays: 0 would divide by zero where the
    // front buckets time by it.
    if (m_state.refreshMinutes >= 1) m_expiry = m_state.refreshMinutes * 60;
    // Statuses of another time than Load's (a reply to a request made
    // before the time changed) are not kept; those of a historical time
    // live in the memory store only: the file copy, kept for its geometry,
    // carries time stamp 0, so its statuses never pass for the present's.
    const int asked = StatusTime(m_state.week, m_state.hour);
    const bool current = asked == m_statusTime.load();
    // With stamp 0 the record falls behind the expiry limit in Load, which then looks for statuses
    // in the memory store and uses the file only for geometry.
    const uint32_t fileStamp = current && asked == 0 ? now : 0;
    int stored = 0;
    for (int i = m_state.storedCount; i < m_state.completeCount; ++i) {
        if (i >= m_state.requestedIds.GetSize()) return -1;
        CVString key;
        if (!m_state.requestedIds[i].GetITSTileKey(key)) continue;
        const unsigned char* record = m_state.itemPointers[i];
        const uint64_t size = static_cast<uint64_t>(m_state.itemSizes[i]);
        // A record with both parts goes whole into both stores and can add 2 to stored. One with
        // statuses alone refreshes the memory store and leaves the geometry on file as it was.
        if (current && PartPresent(m_state.statusSizes[i]) && PutRecord(m_memory, m_memoryLock, key, record, size, now))
            ++stored;
        if (PartPresent(m_state.geometrySizes[i]) && PutRecord(m_file, m_fileLock, key, record, size, fileStamp))
            ++stored;
    }
    if (!stored) return 0;
    // One message per call, however many records were stored, and sent after the store locks have
    // been released.
    _tamor_vi::CVMsg::PostMessage(kQVIDMapDataMessage, kQVIDTrafficStoredEvent, 0);
    return 1;
}

// --------------------------------------------------------------------- load

namespace {

// The record under key, or empty.
std::vector<unsigned char> GetRecord(IVDataStorageInterface* store, CVMutex& lock, const CVString& key) {
    std::vector<unsigned char> out;
    if (!store) return out;
    CQVAutoLock hold(&lock);
    void* data = nullptr;
    int length = 0;
    // The bytes are copied under the lock, so the caller can decode them without holding it.
    if (store->Get(key, data, length) && data && length > 0) {
        const unsigned char* b = static_cast<const unsigned char*>(data);
        out.assign(b, b + length);
    }
    // The buffer from Get is freed here even if the call failed or gave no length.
    if (data) VFREE(data);
    return out;
}

// Makes one layer per element, in record order. It must run after ReadStatuses, as it takes the
// styles as they stand.
void BuildLayers(const CQVIDDataTMPEntity& tile, CQVDBEntiy* entity) {
    for (int e = 0; e < tile.elementCount; ++e) {
        const CQVIDDataTMPElement& el = tile.elementArray[e];
        CQVDBGeoLayer layer;
        layer.kind = QV_GEO_BARC;
        for (int p = 0; p < el.polylines.GetSize(); ++p) layer.AddGeoObj(QV_GEO_BARC, el.styles[p], el.polylines[p]);
        entity->AddGeoLayer(layer);
    }
}

}  // namespace

// Without a file record there is no entity, even if the memory store has statuses, since geometry
// is read from the file alone. If the geometry is good but no statuses can be used, the entity
// comes back without layers.
CQVDBEntiy* CQVIDDataTMP::Load(const CQVDBID& id) {
    CVString key;
    if (!id.GetITSTileKey(key)) return nullptr;
    const std::vector<unsigned char> fileRecord = GetRecord(m_file, m_fileLock, key);
    if (fileRecord.empty()) return nullptr;
    CQVIDDataTMPEntity tile;
    if (tile.ReadGeometry(fileRecord.data(), fileRecord.size()) != 0) {
        CQVAutoLock hold(&m_fileLock);
        m_file->Remove(key);
        return nullptr;
    }
    CQVDBEntiy* entity = new CQVDBEntiy();
    CQVDBID tileId = id;
    // Taken now because a failing ReadStatuses empties the tile.
    tileId.geoVersion = tile.geometryVersion;
    // With an expiry of 300 and now = 1000, a record stamped 700 is still fresh and one stamped
    // 699 is stale.
    const int64_t now = QVIDNow();
    // A historical time's statuses come from the memory store alone.
    const bool stale = m_statusTime.load() != 0 || static_cast<int64_t>(tile.timeStamp) < now - m_expiry.load() ||
                       tile.statusVersion != QVIDLatestStatusVersion();
    bool layers = false;
    // Both remain 0 when no layers are built, which sets such an entity apart from one with
    // statuses.
    tileId.version = 0;
    tileId.subVersion = 0;
    if (stale) {
        const std::vector<unsigned char> memoryRecord = GetRecord(m_memory, m_memoryLock, key);
        if (!memoryRecord.empty()) {
            // Puts the statuses of the memory record onto the geometry from the file; the checks
            // on bounds and counts make sure that they fit each other.
            if (tile.ReadStatuses(memoryRecord.data(), memoryRecord.size()) == 0) {
                layers = true;
            } else {
                CQVAutoLock hold(&m_memoryLock);
                m_memory->Remove(key);
            }
        }
    } else {
        // A failure here does not delete the file record: its geometry was readable and can still
        // be joined with statuses from memory later.
        layers = tile.ReadStatuses(fileRecord.data(), fileRecord.size()) == 0;
    }
    if (layers) {
        tileId.version = static_cast<int32_t>(tile.timeStamp);
        tileId.subVersion = static_cast<int32_t>(tile.statusVersion);
        BuildLayers(tile, entity);
    }
    entity->SetID(tileId);
    return entity;
}

// Empties the file store and the cache but not the memory store, whose statuses cannot be loaded
// until a file record supplies geometry again.
int CQVIDDataTMP::Clean() {
    {
        CQVAutoLock hold(&m_fileLock);
        if (m_file) m_file->Clear();
    }
    if (m_cache) m_cache->Clear();
    // The current root is skipped because m_file keeps its data there under the name ITTempdat.
    if (!m_pastRoot.IsEmpty() && m_pastRoot != m_root) {
        for (const char* name : {"ITTempidx.tmp", "ITTempdat.tmp"}) {
            const CVString path = _tamor_vi::VJoinPath(m_pastRoot, CVString(name));
            _tamor_vi::CVFile::Remove(path.GetBuffer());
        }
    }
    return 1;
}

}  // namespace _tamor_framework
