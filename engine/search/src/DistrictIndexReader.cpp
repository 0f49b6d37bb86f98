/*
 * Answers questions about a tree of districts from one file: a sorted index and a map from name
 * hash to index positions stay in memory, while names, centres and child lists are read from the
 * open file when asked for. Load checks the index and each record before it sets m_ready; until
 * then the public look-ups give failure, zero or the id passed in. Look-ups by id go through Find
 * and EntryAt, then ReadRecord where a record is needed; the walks to an ancestor use the index
 * alone. Path names are cached under m_pathLock until UnInit.
 */
#include "engine/search/src/DistrictIndexReader.h"

#include <cstring>

#include "vi/com/datafile/CommonHeader.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

namespace {

using IndexList = _tamor_vi::CVArray<unsigned int, unsigned int>;

// A walk up the tree stops here whatever the parents say: a tree deeper
// than this is a damaged file whose parents run in a circle.
constexpr int kMaxDepth = 64;

}  // namespace

DistrictIndexReader::~DistrictIndexReader() { UnInit(); }

// The folder is created because the path climbs out of it with "..": on POSIX systems that
// resolves only when the folder itself exists. The district id is ignored, as one file serves them
// all.
int DistrictIndexReader::Init(const _tamor_vi::CVString& dataFolder, int) {
    if (m_ready) return 1;
    if (!dataFolder.IsEmpty()) _tamor_vi::CVFile::CreateDirectory(dataFolder.GetBuffer());
    return Load(dataFolder + "../pub/district.dat");
}

// Also Load's clean-up after a failure at any stage, so it has to cope with a reader that is only
// partly filled. No look-up may be running meanwhile: only the path cache is cleared under the
// lock.
int DistrictIndexReader::UnInit() {
    {
        std::lock_guard<std::mutex> hold(m_pathLock);
        m_paths.clear();
    }
    m_file.Close();
    FreeHashMap();
    m_index.Free();
    m_count = 0;
    m_ready = 0;
    return 1;
}

unsigned int DistrictIndexReader::GetMemSize() {
    const unsigned size = kDistrictIndexEntrySize * m_count + 28 * static_cast<unsigned>(m_byName.GetCount()) + 56;
    SE_LOG_DEBUG("total items: %d, occupied memory %d", static_cast<int>(m_count), static_cast<int>(size));
    return size;
}

// A reader that is already ready returns 1 without looking at path, so switching to another file
// takes an UnInit first. Each failure after the open ends in UnInit, which leaves the reader empty
// and ready for another try.
int DistrictIndexReader::Load(const _tamor_vi::CVString& path) {
    if (m_ready) return 1;
    UnInit();
    char where[512];
    SEUtil::PathText(path, where, sizeof where);
    if (!m_file.Open(path, _tamor_vi::CVFile::kRead)) {
        SE_LOG_ERROR("open file failed %s", where);
        V_FAIL(1, "%s: cannot be opened", where);
        return 0;
    }
    SECommonHeader header{};
    if (!ReadVerifiedHeader(&m_file, where, &header)) {
        SE_LOG_ERROR("invalid district data file");
        SE_LOG_ERROR("read common header failed");
        UnInit();
        return 0;
    }
    // Continues from where the common header ended. Only the first two words, the count and the
    // index offset, are used.
    unsigned char head[kDistrictFileHeaderSize - kSECommonHeaderSize];
    if (!SEUtil::ReadExactly(head, sizeof head, &m_file)) {
        SE_LOG_ERROR("read header failed");
        V_FAIL(1, "%s: the district file's header is cut short", where);
        UnInit();
        return 0;
    }
    _tamor_vi::CVByteReader r(head, sizeof head);
    const uint32_t count = r.U32();
    const uint32_t indexOffset = r.U32();
    SE_LOG_DEBUG("size %d", static_cast<int>(count));
    // The index must lie in the file before anything is allocated for it.
    if (!SEUtil::RangeInFile(&m_file, indexOffset, static_cast<uint64_t>(count) * kDistrictIndexEntrySize)) {
        SE_LOG_ERROR("read index failed, size = %d", static_cast<int>(count));
        SE_LOG_ERROR("read offset failed");
        V_FAIL(1, "%s: %u districts at %u run past the end of the file (%u bytes)", where, count, indexOffset,
               SEUtil::FileLength(&m_file));
        UnInit();
        return 0;
    }
    // A count of 0 skips both the allocation and the read; the load then succeeds with an empty
    // tree in which Find gives -1 for any id.
    if (count && !m_index.Allocate(static_cast<uint64_t>(count) * kDistrictIndexEntrySize)) {
        SE_LOG_ERROR("can't allocate memory %d", static_cast<int>(count * kDistrictIndexEntrySize));
        SE_LOG_ERROR("AllocateIndexMap failed");
        V_FAIL(1, "%s: no memory for %u districts", where, count);
        UnInit();
        return 0;
    }
    // The 32-bit product cannot wrap here, since the 64-bit range check above has already bounded
    // it by the file's length.
    if (count && !SEUtil::ReadAt(&m_file, indexOffset, m_index.Data(), count * kDistrictIndexEntrySize)) {
        SE_LOG_ERROR("read index failed, size = %d", static_cast<int>(count));
        SE_LOG_ERROR("read offset failed");
        V_FAIL(1, "%s: the district index cannot be read", where);
        UnInit();
        return 0;
    }
    // Set before m_ready because EntryAt and Find, used by the checks below, depend on the count
    // and the index but not on readiness.
    m_count = count;
    // Look-ups by id search the index; a file whose ids do not ascend would
    // answer wrongly rather than fail.
    for (uint32_t i = 1; i < count; ++i) {
        // Equal ids are refused as well, so an id stands for exactly one index entry.
        if (EntryAt(i).id <= EntryAt(i - 1).id) {
            SE_LOG_ERROR("read offset failed");
            V_FAIL(1, "%s: district index entry %u (id %u) is not above the one before it (id %u)", where, i,
                   EntryAt(i).id, EntryAt(i - 1).id);
            UnInit();
            return 0;
        }
    }
    // Records are read on demand: one past the end of the file would make
    // its district vanish from every search. A file cut short is refused
    // whole here, as the other readers refuse theirs.
    const uint32_t fileBytes = SEUtil::FileLength(&m_file);
    for (uint32_t i = 0; i < count; ++i) {
        const Entry e = EntryAt(i);
        if (!SEUtil::RangeFits(fileBytes, e.recordOffset, kDistrictRecordFixed)) {
            SE_LOG_ERROR("read offset failed");
            V_FAIL(1, "%s: the record of district %u at %u lies past the end of the file (%u bytes)", where, e.id,
                   e.recordOffset, fileBytes);
            UnInit();
            return 0;
        }
    }
    // A record damaged inside the file would lose its district's name (and
    // with it the city and county of every address below it) without a
    // word: each record must hold together, its name hash to the index's
    // and its children be districts of the index.
    for (uint32_t i = 0; i < count; ++i) {
        const Entry e = EntryAt(i);
        DistrictInfo info{};
        unsigned char record[kDistrictRecordMax];
        unsigned size = 0;
        // Only the low 16 bits of the hash are compared, as the index stores no more. The name map
        // is keyed by that stored value, so a mismatch would make the district impossible to find
        // by its own name.
        bool ok = ReadRecord(e, &info, record, &size) &&
                  static_cast<uint16_t>(SEUtil::Hash131(info.name) & 0xFFFF) == e.nameHash;
        for (unsigned k = 0; ok && k < info.childCount; ++k) {
            const unsigned at = 11u + record[10] + 2 * k;
            ok = Find(static_cast<uint16_t>(record[at] | (record[at + 1] << 8))) >= 0;
        }
        if (!ok) {
            SE_LOG_ERROR("read %d data failed", e.id);
            V_FAIL(1, "%s: the record of district %u at %u is damaged", where, e.id, e.recordOffset);
            UnInit();
            return 0;
        }
    }
    if (!BuildHashMap()) {
        SE_LOG_ERROR("InitHashMap failed");
        V_FAIL(1, "%s: no memory for the district names", where);
        UnInit();
        return 0;
    }
    m_ready = 1;
    return 1;
}

// Unpacks entry i, which the caller must keep below m_count. The record offset is split: offset
// 20000 is stored as high byte 1 and low 14 bits 3616, and 1 * 16384 + 3616 gives it back.
DistrictIndexReader::Entry DistrictIndexReader::EntryAt(unsigned int i) const {
    _tamor_vi::CVByteReader r(m_index.Data() + static_cast<std::size_t>(i) * kDistrictIndexEntrySize,
                              kDistrictIndexEntrySize);
    Entry e;
    e.level = r.U8();
    e.id = r.U16();
    e.parent = r.U16();
    e.nameHash = r.U16();
    r.U8();
    const uint32_t packed = r.U32();
    const uint8_t high = r.U8();
    e.province = static_cast<uint16_t>((packed >> 8) & 0x3FF);
    e.recordOffset = (static_cast<uint32_t>(high) << 14) | (packed >> 18);
    return e;
}

uint16_t DistrictIndexReader::GetIdAt(unsigned int i) const { return m_ready && i < m_count ? EntryAt(i).id : 0; }

// Binary search over the ascending ids. The empty index is tested first, since m_count - 1 would
// wrap. With ids 1, 3, 14, 101, 102, 201, 1011, 10111, looking for 102 probes positions 3 (101), 5
// (201) and 4, and returns 4.
int DistrictIndexReader::Find(unsigned short id) const {
    if (m_count == 0 || id < EntryAt(0).id || id > EntryAt(m_count - 1).id) return -1;
    int lo = 0, hi = static_cast<int>(m_count) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const uint16_t at = EntryAt(static_cast<unsigned>(mid)).id;
        if (at == id) return mid;
        if (at < id)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Districts whose names share a hash share one list. Positions are added in ascending order, which
// is what gives FindAllByName its results in index order.
int DistrictIndexReader::BuildHashMap() {
    FreeHashMap();
    m_byName.InitHashTable(m_count / 2 > 0 ? static_cast<int>(m_count / 2) : 1);
    for (uint32_t i = 0; i < m_count; ++i) {
        const uint16_t h = EntryAt(i).nameHash;
        void* v = nullptr;
        IndexList* list = nullptr;
        if (m_byName.Lookup(h, v)) {
            list = static_cast<IndexList*>(v);
        } else {
            list = VNew(IndexList, 1);
            if (!list) return 0;
            // The list enters the map before its first Add, so that when Add fails the map already
            // owns it and Load's UnInit frees it.
            m_byName.SetAt(h, list);
        }
        if (list->Add(i) < 0) return 0;
    }
    return 1;
}

// The map holds the lists as bare void pointers, so each must be cast back and deleted before
// RemoveAll drops the last reference to it.
void DistrictIndexReader::FreeHashMap() {
    void* pos = m_byName.GetStartPosition();
    while (pos) {
        unsigned short key = 0;
        void* value = nullptr;
        m_byName.GetNextAssoc(pos, key, value);
        VDelete(static_cast<IndexList*>(value));
    }
    m_byName.RemoveAll();
}

// Fills only centre, child count and name; id, parent and level are the caller's to set from the
// entry. The buffer must hold kDistrictRecordMax bytes. Nothing is written to out unless all
// checks pass.
int DistrictIndexReader::ReadRecord(const Entry& e, DistrictInfo* out, unsigned char* record, unsigned* recordSize) {
    unsigned char sizeBytes[2];
    if (!SEUtil::ReadAt(&m_file, e.recordOffset, sizeBytes, 2)) {
        SE_LOG_ERROR("read failed, offset = %d", static_cast<int>(e.recordOffset));
        return 0;
    }
    // The stored size counts its own two bytes, so size - 2 bytes follow. A 6-byte name with one
    // child makes 13 + 6 + 2 = 21, of which 19 land in the buffer: the name at 11 to 16, the child
    // id at 17 and 18.
    const unsigned size = sizeBytes[0] | (sizeBytes[1] << 8);
    // The fixed part of a record is 13 bytes.
    if (size < 13 || size > kDistrictRecordMax ||
        !SEUtil::ReadAt(&m_file, static_cast<uint64_t>(e.recordOffset) + 2, record, size - 2)) {
        SE_LOG_ERROR("read failed, offset = %d, size = %d", static_cast<int>(e.recordOffset), static_cast<int>(size));
        return 0;
    }
    _tamor_vi::CVByteReader r(record, size - 2);
    const int32_t x = r.S32();
    const int32_t y = r.S32();
    const unsigned nameLen = r.U8();
    const unsigned children = r.U8();
    const unsigned childOffset = r.U8();
    // Name and child list inside the record (offsets from byte 13, that is
    // from byte 11 of what was read after the size).
    if (nameLen > kDistrictNameMax || 11 + nameLen > size - 2 || 11 + childOffset + 2 * children > size - 2) {
        SE_LOG_ERROR("read failed, offset = %d, size = %d", static_cast<int>(e.recordOffset), static_cast<int>(size));
        return 0;
    }
    out->x = x;
    out->y = y;
    out->childCount = static_cast<uint8_t>(children);
    // Clearing all 64 bytes terminates the name, which is at most 63 long.
    std::memset(out->name, 0, sizeof out->name);
    std::memcpy(out->name, record + 11, nameLen);
    *recordSize = size - 2;
    return 1;
}

// Without withData the answer comes from the index alone and the file is not touched. An unknown
// id leaves out unchanged.
int DistrictIndexReader::GetDistrictInfo(unsigned short id, DistrictInfo* out, int withData) {
    if (!m_ready || !out) return 0;
    const int at = Find(id);
    if (at < 0) {
        SE_LOG_ERROR("can't find district %d", id);
        return 0;
    }
    const Entry e = EntryAt(static_cast<unsigned>(at));
    std::memset(out, 0, sizeof *out);
    out->id = e.id;
    out->parentId = e.parent;
    out->level = e.level;
    if (!withData) return 1;
    unsigned char record[kDistrictRecordMax];
    unsigned size = 0;
    if (!ReadRecord(e, out, record, &size)) {
        SE_LOG_ERROR("read %d data failed", id);
        return 0;
    }
    return 1;
}

// Appends to out without clearing it, in the order the record stores the children. When a child
// fails, the ones added before it stay in out although the result is 0.
int DistrictIndexReader::GetChildren(unsigned short id, _tamor_vi::CVArray<DistrictInfo, DistrictInfo&>& out,
                                     int withData) {
    if (!m_ready) return 0;
    const int at = Find(id);
    if (at < 0) {
        SE_LOG_ERROR("can't find district %d", id);
        return 0;
    }
    const Entry e = EntryAt(static_cast<unsigned>(at));
    DistrictInfo self{};
    unsigned char record[kDistrictRecordMax];
    unsigned size = 0;
    if (!ReadRecord(e, &self, record, &size)) {
        SE_LOG_ERROR("read %d data failed", id);
        return 0;
    }
    // The record is re-read for each child; keep the child ids first.
    const unsigned childOffset = record[10];
    // The child count is a single byte, so at most 255 ids are stored here.
    uint16_t ids[256];
    for (unsigned k = 0; k < self.childCount; ++k)
        ids[k] = static_cast<uint16_t>(record[11 + childOffset + 2 * k] | (record[12 + childOffset + 2 * k] << 8));
    for (unsigned k = 0; k < self.childCount; ++k) {
        DistrictInfo child{};
        if (!GetDistrictInfo(ids[k], &child, withData)) {
            SE_LOG_ERROR("can't get area info by id %d", ids[k]);
            return 0;
        }
        if (out.Add(child) < 0) return 0;
    }
    return 1;
}

// With room for one result, this gives the match with the lowest id.
int DistrictIndexReader::FindByName(unsigned short contextId, const char* name, DistrictInfo* out) {
    return FindAllByName(contextId, name, out, 1);
}

int DistrictIndexReader::FindAllByName(unsigned short contextId, const char* name, DistrictInfo* out, int max) {
    if (!m_ready || !name || !out || max <= 0) return 0;
    const uint16_t h = static_cast<uint16_t>(SEUtil::Hash131(name) & 0xFFFF);
    // The index keeps 10 bits of the province id.
    const uint16_t province = static_cast<uint16_t>(GetProvinceId(contextId) & 0x3FF);
    void* v = nullptr;
    if (!m_byName.Lookup(h, v)) return 0;
    const IndexList* list = static_cast<const IndexList*>(v);
    const std::size_t nameLen = std::strlen(name);
    int n = 0;
    for (int i = 0; i < list->GetSize() && n < max; ++i) {
        const Entry e = EntryAt((*list)[i]);
        // The province comes from the index, so entries of other provinces are dropped before any
        // file read. Both sides are cut to 10 bits: id 2909 compares as 861 (2909 - 2048).
        if (e.province != province) continue;
        DistrictInfo info{};
        info.id = e.id;
        info.parentId = e.parent;
        info.level = e.level;
        unsigned char record[kDistrictRecordMax];
        unsigned size = 0;
        if (!ReadRecord(e, &info, record, &size)) {
            SE_LOG_ERROR("read data at %d failed", static_cast<int>(e.recordOffset));
            // One unreadable record does not end the search; the remaining candidates are still
            // tried.
            continue;
        }
        const unsigned storedLen = record[8];
        if (storedLen <= nameLen && std::memcmp(record + 11, name, storedLen) == 0) out[n++] = info;
    }
    return n;
}

int DistrictIndexReader::Step(unsigned short id, uint8_t* level, unsigned short* parent) const {
    const int at = Find(id);
    if (at < 0) return 0;
    const Entry e = EntryAt(static_cast<unsigned>(at));
    *level = e.level;
    *parent = e.parent;
    return 1;
}

// Gives back the starting id when the tree is not ready, an id on the way is unknown or the level
// is not met, so the result need not be of the level asked for. From a province, the city walk
// passes the top, finds no parent there and returns the province.
unsigned short DistrictIndexReader::WalkUp(unsigned short id, int level) {
    if (!m_ready) return id;
    unsigned short cur = id;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        uint8_t l = 0;
        unsigned short parent = 0;
        if (!Step(cur, &l, &parent)) return id;
        if (l == level) return cur;
        // One level below the target the parent is the answer, without looking it up: for a level
        // 4 district 1011 with parent 101, the city is 101.
        if (l == level + 1) return parent;
        cur = parent;
    }
    return id;
}

unsigned short DistrictIndexReader::GetProvinceId(unsigned short id) { return WalkUp(id, 2); }

unsigned short DistrictIndexReader::GetCityId(unsigned short id) { return WalkUp(id, 3); }

// A district is not under itself, because only parents are compared. The level test comes before
// that comparison, so the top district's own parent value never counts as an ancestor.
int DistrictIndexReader::IsUnder(unsigned short ancestor, unsigned short id) {
    if (!m_ready) return 0;
    unsigned short cur = id;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        uint8_t l = 0;
        unsigned short parent = 0;
        if (!Step(cur, &l, &parent) || l < 2) return 0;
        if (parent == ancestor) return 1;
        cur = parent;
    }
    return 0;
}

// The lock is held across the file walk too, so callers asking for the same new id do not repeat
// it. Having no name is cached as well.
int DistrictIndexReader::GetPathName(unsigned short id, char* out, int max) {
    if (!m_ready || !out || max <= 0) return 0;
    std::lock_guard<std::mutex> hold(m_pathLock);
    auto known = m_paths.find(id);
    if (known == m_paths.end()) {
        char path[1024];
        // Read into a full-size buffer rather than the caller's, so that a small max fails only
        // this call and does not decide what is cached.
        const bool has = ReadPathName(id, path, sizeof path) != 0;
        known = m_paths.emplace(id, PathName{has, has ? std::string(path) : std::string()}).first;
    }
    const std::string& path = known->second.name;
    if (!known->second.has || static_cast<int>(path.size()) + 1 > max) return 0;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

// Walks from the district up to level 3, placing each name in front of the previous ones. Names of
// 8, 6 and 6 bytes, innermost first, move start from 1023 to 1015, 1009 and 1003; total is then
// 20, and 21 bytes are copied with the zero.
int DistrictIndexReader::ReadPathName(unsigned short id, char* out, int max) {
    // Names are prepended from the end of the work area.
    char work[1024];
    int start = sizeof work - 1;
    work[start] = 0;
    bool any = false;
    unsigned short cur = id;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const int at = Find(cur);
        if (at < 0) break;
        const Entry e = EntryAt(static_cast<unsigned>(at));
        if (e.level < 3) break;
        DistrictInfo info{};
        unsigned char record[kDistrictRecordMax];
        unsigned size = 0;
        if (!ReadRecord(e, &info, record, &size)) break;
        const int len = static_cast<int>(std::strlen(info.name));
        // A name longer than the room left would start before the work area.
        if (len > start) return 0;
        start -= len;
        std::memcpy(work + start, info.name, static_cast<std::size_t>(len));
        any = true;
        cur = e.parent;
    }
    const int total = static_cast<int>(sizeof work) - 1 - start;
    if (!any || total + 1 > max) return 0;
    std::memcpy(out, work + start, static_cast<std::size_t>(total) + 1);
    return 1;
}

}  // namespace navi_engine_search
