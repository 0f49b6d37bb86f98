/*
 * Reads and patches the units of one package file at a time. Open checks the header and loads the
 * layer table; QueryUnitIDs turns a level and rect into unit indices; WalkToUnit follows them
 * through block set, block and parcel arrays to the file offset of the unit's record.
 * ReadUnitRecord decodes that record, and WriteUnit replaces, restamps or empties it. All reads go
 * through one shared buffer that the next read overwrites, so each array or record is decoded
 * before anything else is read. Index entries have two special values: -1 for an absent unit and 0
 * for an empty one.
 */
#include "framework/mapdata/vmap/QVMDFrame.h"

#include <zlib.h>

#include <climits>
#include <cstring>

#include <memory>
#include <new>
#include <vector>

#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "framework/mapdata/vmap/QVMDGridUnits.h"
#include "framework/sysconfig/VSysConfig.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"

namespace _tamor_framework {

using _tamor_vi::CVRect;
using _tamor_vi::CVString;

CQVMDFrame::CQVMDFrame(int k) : overview(0), kind(k), catalogue(nullptr), buffer(nullptr), flaxSave(0) {}

CQVMDFrame::~CQVMDFrame() { Reset(); }

void CQVMDFrame::Reset() {
    ClosePackage();
    if (config_) config_->Release();
    config_ = nullptr;
}

// The cached index arrays must go with the package: their keys hold depth, row and indices but no
// package name, so they would answer for the next file with offsets of this one. Emptying the name
// makes a later Open of the same package read it again and not return early.
void CQVMDFrame::ClosePackage() {
    name.Empty();
    overview = 0;
    if (file.IsOpened()) file.Close();
    cache.Clear();
    info.Reset();
    for (int i = 0; i < layers.GetSize(); ++i) delete layers[i];
    layers.SetSize(0);
}

int CQVMDFrame::Init(const CVString& f, int cacheLimit, CQVDBBuffer* b, CQVDCCatalog* cat) {
    // Refused arguments leave the current state untouched. A null catalogue is accepted: packages
    // can then be read, but the city check is skipped and no record can be stamped.
    if (f.IsEmpty() || cacheLimit < 0 || !b) return 0;
    Reset();
    folder = f;
    buffer = b;
    catalogue = cat;
    if (!cache.SetLimit(cacheLimit)) {
        Reset();
        return 0;
    }
    flaxSave = 0;
    // The configuration is kept from here on so that each read can write
    // the running total without creating the component again.
    if (!config_) {
        CVComponentRegistry::Register(CVString(kSysConfigName), CreateSysConfigInstance);
        void* out = nullptr;
        if (CVComponentRegistry::CreateInstance(CVString(kSysConfigName), CVString(kSysConfigClassId), &out) ==
                VCOM_OK &&
            out)
            config_ = static_cast<IVSysConfigInterface*>(out);
    }
    // Counting goes on from the stored total, or from 0 where the configuration cannot be had or
    // has no value.
    int32_t v = 0;
    if (config_ && config_->GetInt(CVString("flaxsave"), v)) flaxSave = v;
    return 1;
}

// Fills the shared buffer from its start and fails on a short read. Reserve may replace the
// memory, so pointers into the buffer must be taken after the call, not kept across it.
int CQVMDFrame::ReadAt(int32_t offset, unsigned int length) {
    if (offset < 0 || !buffer || !buffer->Reserve(length)) return 0;
    if (file.Seek(offset, 0) != offset) return 0;
    return file.Read(buffer->GetData(), length) == length ? 1 : 0;
}

namespace {
// The most bytes deflate packs into one.
constexpr uint32_t kMaxDeflateRatio = 1032;
// The kind alone picks the extension, so one name can stand for three files: bj.dat, bj.b and
// bj.p. Null for another kind makes Open refuse.
const char* PackageExtension(int kind) { return kind == 256 ? ".p" : kind == 16 ? ".b" : kind == 1 ? ".dat" : nullptr; }
}  // namespace

std::string CQVMDFrame::PackageText() const {
    const char* ext = PackageExtension(kind);
    CVString path = _tamor_vi::VJoinPath(folder, name);
    if (ext) path += ext;
    return QVDCPathText(path);
}

int CQVMDFrame::Open(const CVString& n, int overviewFlag) {
    // A second call for the open package costs no file access. Each failure below closes the
    // package and so empties the name, which means a bad package is tried afresh on the next call.
    if (!name.IsEmpty() && name.Compare(n) == 0) return file.IsOpened();
    ClosePackage();
    const char* ext = PackageExtension(kind);
    // A package name names a file inside the data folder, never a path.
    if (!ext || n.IsEmpty() || n.Find(static_cast<unsigned short>('/')) >= 0 ||
        n.Find(static_cast<unsigned short>('\\')) >= 0 || !buffer)
        return V_FAIL(0, "\"%s\": not a package name of map data kind %d", QVDCPathText(n).c_str(), kind);
    name = n;
    overview = overviewFlag;
    CVString path = _tamor_vi::VJoinPath(folder, n);
    path += ext;
    const int header = CQVMDInfo::GetHeaderSize();
    if (!file.Open(path, _tamor_vi::CVFile::kReadWrite)) {
        ClosePackage();
        return V_FAIL(0, "%s: cannot be opened for reading and writing", QVDCPathText(path).c_str());
    }
    // The count in the header must match the entries actually read, since the layers loaded below
    // are later looked up by entry index.
    if (!ReadAt(0, static_cast<unsigned>(header)) ||
        info.Read(buffer->GetData(), static_cast<unsigned>(header)) != header ||
        info.entryCount != static_cast<uint32_t>(info.entries.GetSize())) {
        ClosePackage();
        return V_FAIL(0, "%s: no package header (%d bytes with a layer table)", QVDCPathText(path).c_str(), header);
    }
    // The header says what the package holds: a package copied over
    // another's name would answer for the wrong city or kind.
    const int format = kind == 1 ? 1000 : 2000;
    if (info.formatVersion != format) {
        // Copied first, because ClosePackage resets info before the message is written.
        const int32_t got = info.formatVersion;
        ClosePackage();
        return V_FAIL(0, "%s: package format %d, this kind of package is of format %d", QVDCPathText(path).c_str(),
                      static_cast<int>(got), format);
    }
    // City 0 names none.
    if (catalogue && info.cityId != 0) {
        // Stays 0 when the catalogue has no record under this name, and the city is then not
        // compared. The inner scope gives the lock back before the file is read further.
        int expected = 0;
        {
            CQVDCUserdat& u = catalogue->userdat;
            CQVAutoLock hold(u.GetLock());
            if (const CQVDCUserdatRecord* rec = u.FindByPackageName(n)) expected = rec->local.id;
        }
        if (expected != 0 && info.cityId != expected) {
            const int32_t got = info.cityId;
            ClosePackage();
            return V_FAIL(0, "%s: holds city %d, the catalogue has city %d under this name", QVDCPathText(path).c_str(),
                          static_cast<int>(got), expected);
        }
    }
    for (int i = 0; i < info.entries.GetSize(); ++i) {
        CQVMDLayer* layer = new (std::nothrow) CQVMDLayer;
        const int size = CQVMDLayer::GetRecordSize();
        // The order of the conditions matters: the second ReadAt overwrites the buffer, so the
        // layer record has to be parsed before its offset array is fetched, and the array's place
        // and length come from that record.
        bool ok = layer && ReadAt(info.entries[i]->layerOffset, static_cast<unsigned>(size)) &&
                  layer->Read(buffer->GetData(), static_cast<unsigned>(size)) == size && layer->byteLength > 0 &&
                  ReadAt(layer->blockSetArrayOffset, layer->byteLength) &&
                  layer->ReadOffsets(buffer->GetData(), layer->byteLength) == layer->byteLength;
        if (!ok) {
            // This layer is not in the list yet, so it is freed here; ClosePackage frees the ones
            // added before it.
            delete layer;
            ClosePackage();
            return V_FAIL(0, "%s: layer %d of %d cannot be read", QVDCPathText(path).c_str(), i + 1,
                          info.entries.GetSize());
        }
        layers.Add(layer);
    }
    return 1;
}

int CQVMDFrame::QueryUnitIDs(int level, const CVRect* rect, _tamor_vi::CVArray<CQVDBID, const CQVDBID&>& out) {
    out.SetSize(0);
    // The rect must have a positive width and height, with top greater than bottom. The output has
    // already been emptied, so a refused call leaves no old ids in it.
    if (!rect || rect->left >= rect->right || rect->bottom >= rect->top || info.entries.GetSize() == 0) return 0;
    int entry = 0, first = 0, dataLevel = 0;
    if (!info.FindIdxLayer(level, &entry, &first, &dataLevel) || entry >= layers.GetSize()) return 0;
    const CQVMDLayer* layer = layers[entry];
    CQVDBID tmpl;
    tmpl.kind = 1;
    tmpl.unitDepth = 4;
    // The row number in the id is also the index into layers, which WalkToUnit relies on.
    tmpl.levelClass = static_cast<int8_t>(entry);
    tmpl.classLowLevel = static_cast<int8_t>(first);
    tmpl.dataLevel = static_cast<int8_t>(dataLevel & 0xFF);
    tmpl.queryLevel = static_cast<int8_t>(level);
    tmpl.requestLevel = static_cast<int8_t>(level);
    const CVRect extent(info.gridMinX, info.gridMaxY, info.gridMaxX, info.gridMinY);
    int counts[8];
    // The eight counts are four pairs of across and up, one pair for each depth. WalkToUnit passes
    // pairs 2-3, 4-5 and 6-7 to LoadChild.
    for (int i = 0; i < 8; ++i) counts[i] = layer->grid[i];
    return EnumerateGridUnits(*rect, extent, counts, tmpl, out);
}

// Reads one index array of 4-byte offsets and gives it to the cache, which owns it from then on.
// An array the cache does not take is freed and counts as a failure, so the walk needs a cache
// that keeps what it is given.
CQVMDIdxObj* CQVMDFrame::LoadChild(const CQVDBID& key, int32_t offset, int across, int up, int depth) {
    // Offsets of absent objects are -1; the header lies before any array.
    if (offset < CQVMDInfo::GetHeaderSize()) return nullptr;
    std::unique_ptr<CQVMDIdxObj> obj;
    if (depth == 2)
        obj.reset(new (std::nothrow) CQVMDIdxBlockSet);
    else if (depth == 3)
        obj.reset(new (std::nothrow) CQVMDIdxBlock);
    else
        obj.reset(new (std::nothrow) CQVMDIdxParcel);
    if (!obj || !obj->Allocate(across, up, 4) || !ReadAt(offset, obj->byteLength) ||
        obj->ReadOffsets(buffer->GetData(), obj->byteLength) != obj->byteLength) {
        V_FAIL(0, "%s: the index array of depth %d at byte %d cannot be read", PackageText().c_str(), depth, offset);
        return nullptr;
    }
    if (!cache.Add(key, obj.get())) return nullptr;
    return obj.release();
}

// Finds the entry of the single unit under the rect; a rect that touches several units, or none,
// fails. The result is 1 even when the entry is 0 or -1, so callers have to test the value. With
// entryPos set, it also tells where in the file the entry itself lies, which a writer has to
// change.
int CQVMDFrame::WalkToUnit(const CVString& n, int overviewFlag, int level, const CVRect* rect, CQVDBID* id,
                           int32_t* entry, int64_t* entryPos, CQVMDIdxObj** parcelOut) {
    if (n.IsEmpty() || !Open(n, overviewFlag)) return 0;
    _tamor_vi::CVArray<CQVDBID, const CQVDBID&> ids;
    if (!QueryUnitIDs(level, rect, ids) || ids.GetSize() != 1) return 0;
    *id = ids[0];
    const int lc = id->levelClass;
    if (lc < 0 || lc >= layers.GetSize()) return 0;
    const CQVMDLayer* layer = layers[lc];
    CQVDBID keys[3];
    // The key depth is one less than the depth given to LoadChild: keys[0] holds one index and
    // names a block set, loaded with depth 2. Request level 0 lets all levels of a row share the
    // arrays.
    for (int d = 0; d < 3; ++d) {
        keys[d].Clear();
        keys[d].unitDepth = static_cast<uint8_t>(d + 1);
        keys[d].levelClass = static_cast<int8_t>(lc);
        keys[d].requestLevel = 0;
        for (int i = 0; i <= d; ++i) keys[d].unitIndex[i] = id->unitIndex[i];
    }
    // The search starts at the deepest array and climbs only on a miss, so neighbouring units in a
    // cached parcel need no index reads.
    CQVDBBase* parcel = cache.Find(keys[2]);
    // A writer needs where the parcel's array lies: the block's entry.
    if (!parcel || entryPos) {
        CQVDBBase* block = cache.Find(keys[1]);
        if (!block) {
            CQVDBBase* set = cache.Find(keys[0]);
            int32_t off = -1;
            if (!set) {
                if (!layer->GetOffset(id->unitIndex[0], &off)) return 0;
                set = LoadChild(keys[0], off, layer->grid[2], layer->grid[3], 2);
                if (!set) return 0;
            }
            if (!static_cast<CQVMDIdxObj*>(set)->GetOffset(id->unitIndex[1], &off)) return 0;
            block = LoadChild(keys[1], off, layer->grid[4], layer->grid[5], 3);
            if (!block) return 0;
        }
        int32_t off = -1;
        if (!static_cast<CQVMDIdxObj*>(block)->GetOffset(id->unitIndex[2], &off)) return 0;
        // Entries are 4 bytes each: with the parcel's array at byte 5000 and unit index 3, the
        // entry lies at 5012.
        if (entryPos) *entryPos = static_cast<int64_t>(off) + int64_t{4} * id->unitIndex[3];
        if (!parcel) parcel = LoadChild(keys[2], off, layer->grid[6], layer->grid[7], 4);
        if (!parcel) return 0;
    }
    if (parcelOut) *parcelOut = static_cast<CQVMDIdxObj*>(parcel);
    return static_cast<CQVMDIdxObj*>(parcel)->GetOffset(id->unitIndex[3], entry);
}

int CQVMDFrame::HasUnitData(const CVString& n, int overviewFlag, int level, const CVRect* rect) {
    CQVDBID id;
    int32_t entry = -1;
    if (!WalkToUnit(n, overviewFlag, level, rect, &id, &entry)) return 0;
    // An empty unit counts as no data here, although ReadUnit answers it with an entity marked
    // empty.
    return entry != 0 && entry != -1 ? 1 : 0;
}

CQVDBEntiy* CQVMDFrame::ReadUnit(const CVString& n, int overviewFlag, int level, const CVRect* rect) {
    CQVDBID id;
    int32_t entry = -1;
    if (!WalkToUnit(n, overviewFlag, level, rect, &id, &entry)) return nullptr;
    return ReadUnitRecord(id, entry);
}

// A record starts with four 32-bit numbers: one that is skipped, the version, the length of the
// data and the stored length. Version 2000 has a 48-byte header, version 1000 one of 16. The
// caller owns the entity; null means an absent unit or a damaged record, while entry 0 gives an
// empty entity.
CQVDBEntiy* CQVMDFrame::ReadUnitRecord(const CQVDBID& id, int32_t entry) {
    if (entry == -1) return nullptr;
    if (entry == 0) {
        CQVDBEntiy* empty = new (std::nothrow) CQVDBEntiy;
        if (!empty) return nullptr;
        empty->SetID(id);
        empty->SetEmptyMark(1);
        return empty;
    }
    if (entry < CQVMDInfo::GetHeaderSize()) {
        V_FAIL(0, "%s: a unit record at byte %d lies in the header", PackageText().c_str(), entry);
        return nullptr;
    }
    // One read of the largest record where the file allows it; a record
    // near the end of the file is read as header, then its stored bytes.
    const int length = file.GetLength();
    if (length <= entry) {
        V_FAIL(0, "%s: a unit record at byte %d lies past the file's %d bytes", PackageText().c_str(), entry, length);
        return nullptr;
    }
    const unsigned int avail = static_cast<unsigned>(length - entry);
    // Suppose 1000 bytes are left and that is less than kMaxUnitRecord: 48 are read first, and a
    // version 2000 record with 500 stored bytes then takes a second read of 548.
    const unsigned int first = avail < kMaxUnitRecord ? (avail < 48u ? avail : 48u) : unsigned{kMaxUnitRecord};
    if (!ReadAt(entry, first) || first < 16) {
        V_FAIL(0, "%s: the unit record at byte %d is cut short", PackageText().c_str(), entry);
        return nullptr;
    }
    _tamor_vi::CVByteReader r(buffer->GetData(), first);
    r.S32();
    const int32_t version = r.S32();
    const uint32_t dataLength = r.U32();
    const uint32_t stored = r.U32();
    const unsigned int head = version == 2000 ? 48 : 16;
    // A stored length of 0 means that the body is not compressed and has dataLength bytes.
    // Otherwise it must be smaller than dataLength.
    if (dataLength == 0 || (stored != 0 && stored >= dataLength) || (version != 1000 && version != 2000)) {
        V_FAIL(0, "%s: the unit record at byte %d (version %d, %u bytes, %u stored) is not a record",
               PackageText().c_str(), entry, version, dataLength, stored);
        return nullptr;
    }
    const uint32_t bodyBytes = stored ? stored : dataLength;
    // A record and its header never exceed the shared buffer or the file.
    if (static_cast<unsigned long long>(head) + bodyBytes > kMaxUnitRecord || head + bodyBytes > avail ||
        (first < head + bodyBytes && !ReadAt(entry, head + bodyBytes))) {
        V_FAIL(0, "%s: the unit record at byte %d (%u bytes) does not fit the file's %d bytes", PackageText().c_str(),
               entry, bodyBytes, length);
        return nullptr;
    }
    // Taken only now, because the second read may have moved the buffer.
    const unsigned char* body = buffer->GetData() + head;
    std::vector<unsigned char> inflated;
    // A record that claims more than deflate can pack into its stored bytes
    // is damaged, and would only have taken the memory it names.
    if (stored && dataLength > static_cast<uint64_t>(stored) * kMaxDeflateRatio) {
        V_FAIL(0, "%s: the unit record at byte %d claims %u bytes from %u stored", PackageText().c_str(), entry,
               dataLength, stored);
        return nullptr;
    }
    if (stored) {
        inflated.resize(dataLength);
        uLongf out = dataLength;
        // zlib takes the room available in out and returns the real length there. It also reports
        // Z_OK for shorter output, hence the comparison.
        if (uncompress(inflated.data(), &out, body, stored) != Z_OK || out != dataLength) {
            V_FAIL(0, "%s: the unit record at byte %d does not inflate to %u bytes", PackageText().c_str(), entry,
                   dataLength);
            return nullptr;
        }
        body = inflated.data();
    }
    std::unique_ptr<CQVDBEntiy> entity(new (std::nothrow) CQVDBEntiy);
    if (!entity) return nullptr;
    entity->SetID(id);
    // The decoder has to use up the body exactly; a shorter read counts as damage.
    if (entity->Read(body, dataLength, version) != static_cast<int>(dataLength)) {
        V_FAIL(0, "%s: the unit record at byte %d cannot be decoded", PackageText().c_str(), entry);
        return nullptr;
    }
    // Counts the body as it lies in the file, without header and before inflating: 500 stored
    // bytes add 500. Records that fail to decode add nothing.
    AddFlaxSave(bodyBytes);
    return entity.release();
}

void CQVMDFrame::AddFlaxSave(uint32_t bytes) {
    // Added as unsigned, because signed overflow would be undefined; past the largest int32 the
    // total wraps to a negative number.
    flaxSave = static_cast<int32_t>(static_cast<uint32_t>(flaxSave) + bytes);
    if (config_) config_->SetInt(CVString("flaxsave"), flaxSave);
}

}  // namespace _tamor_framework

namespace _tamor_framework {

namespace {

// Puts the bytes together low byte first on every platform: d0 07 00 00 gives 2000. The casts come
// before the shifts so that a high top byte is not shifted into the sign of an int.
uint32_t U32At(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// Looks up the open package by name, so it has to follow a successful Open. The output is set only
// when the result is 1; a missing catalogue or record gives 0.
int CQVMDFrame::ServerVersion(int32_t* out) {
    if (!catalogue) return 0;
    CQVDCUserdat& u = catalogue->userdat;
    CQVAutoLock hold(u.GetLock());
    CQVDCUserdatRecord* rec = u.FindByPackageName(name);
    if (!rec) return 0;
    *out = kind == 16 ? rec->server.bakVersion : kind == 256 ? rec->server.labVersion : rec->server.version;
    return 1;
}

// Replaces one 4-byte index entry in the file, then in the cached parcel. If the write fails, the
// parcel keeps the old value.
int CQVMDFrame::WriteEntry(int64_t pos, int32_t value, CQVMDIdxObj* parcel, int unit) {
    unsigned char bytes[4];
    PutU32(bytes, static_cast<uint32_t>(value));
    // The upper limit lets the position fit the int that Seek takes, with room for the four bytes.
    if (pos < CQVMDInfo::GetHeaderSize() || pos > INT32_MAX - 4 || file.Seek(static_cast<int>(pos), 0) != pos ||
        file.Write(bytes, 4) != 4)
        return 0;
    file.Flush();
    // The cached parcel keeps answering for the unit: it must see the new entry.
    if (parcel && unit >= 0 && static_cast<unsigned>(unit) * 4 < parcel->byteLength) parcel->offsets[unit] = value;
    return 1;
}

// A positive size replaces the record with data, -1 empties the unit and -2 only renews the
// version stamp. The entry decides first: an absent unit is refused, and an empty one either takes
// new data or has nothing to change. The result is 1 when the unit is in the wanted state,
// otherwise 0.
int CQVMDFrame::WriteUnit(const CVString& n, int overviewFlag, const CQVDBID& target, const unsigned char* data,
                          int size) {
    CQVDBID id;
    int32_t entry = -1;
    int64_t pos = -1;
    CQVMDIdxObj* parcel = nullptr;
    if (!WalkToUnit(n, overviewFlag, target.requestLevel, &target.bound, &id, &entry, &pos, &parcel)) return 0;
    const int unit = id.unitIndex[3];
    // The new record with its stamp: bytes 16-47 cleared, the server half's
    // version of the city at 16.
    std::vector<unsigned char> stamped;
    auto stamp = [&]() {
        int32_t version = 0;
        // The data needs a 48-byte header, as bytes 16 to 47 are overwritten, and must not be
        // larger than ReadUnitRecord can read back.
        if (!data || size < 48 || size > kMaxUnitRecord || !ServerVersion(&version)) return false;
        stamped.assign(data, data + size);
        std::memset(stamped.data() + 16, 0, 32);
        PutU32(stamped.data() + 16, static_cast<uint32_t>(version));
        return true;
    };
    auto append = [&]() {
        // The file's length is the offset of the new record and becomes the value of the entry.
        // The record is written and flushed before the entry changes, so if the append fails, the
        // unit still has its old record.
        const int end = file.GetLength();
        if (end <= 0 || file.Seek(end, 0) != end ||
            file.Write(stamped.data(), static_cast<unsigned>(stamped.size())) != stamped.size())
            return 0;
        file.Flush();
        return WriteEntry(pos, end, parcel, unit);
    };
    if (entry == -1) return 0;
    if (entry == 0) {
        // An empty unit has no record to clear or stamp, so these requests succeed without
        // writing.
        if (size < 1) return 1;
        return stamp() ? append() : 0;
    }
    if (entry < CQVMDInfo::GetHeaderSize() || file.GetLength() < entry) return 0;
    unsigned char head[48];
    const int available = file.GetLength() - entry;
    // Near the end of the file fewer than 48 bytes may be left. That is enough for a version 1000
    // header from 16 bytes on; version 2000 needs all 48, as tested below.
    const unsigned int got = available < 48 ? static_cast<unsigned>(available) : 48u;
    if (got < 16 || file.Seek(entry, 0) != entry || file.Read(head, got) != got) return 0;
    const int32_t version = static_cast<int32_t>(U32At(head + 4));
    const uint32_t dataLength = U32At(head + 8);
    const uint32_t stored = U32At(head + 12);
    if (dataLength == 0 || (stored != 0 && stored >= dataLength) || (version != 1000 && version != 2000) ||
        (version == 2000 && got < 48))
        return 0;
    int32_t server = 0;
    // Needed for all the cases that follow: without a catalogue record even emptying a unit fails.
    if (!ServerVersion(&server)) return 0;
    if (size == -2) {
        // Version 1000 records have their body from byte 16 on, so a stamp there would overwrite
        // map data.
        if (version != 2000) return 0;
        std::memset(head + 16, 0, 32);
        PutU32(head + 16, static_cast<uint32_t>(server));
        if (file.Seek(entry, 0) != entry || file.Write(head, 48) != 48) return 0;
        file.Flush();
        return 1;
    }
    // Only the entry becomes 0; the record's bytes stay in the file with nothing pointing at them.
    if (size == -1) return WriteEntry(pos, 0, parcel, unit);
    if (size < 1 || !stamp()) return 0;
    // Summed in 64 bits so that a huge length in the header cannot wrap to a small one.
    const uint64_t oldBytes = uint64_t{version == 2000 ? 48u : 16u} + (stored ? stored : dataLength);
    // An old version 2000 record with 500 stored bytes takes 548. A new one of up to 548 bytes
    // goes into its place, and the entry stays valid; one of 600 is appended. Bytes left over
    // behind a shorter record do no harm, since its header gives its length.
    if (oldBytes >= static_cast<uint64_t>(size)) {
        if (file.Seek(entry, 0) != entry ||
            file.Write(stamped.data(), static_cast<unsigned>(stamped.size())) != stamped.size())
            return 0;
        file.Flush();
        return 1;
    }
    return append();
}

}  // namespace _tamor_framework
