/*
 * Decodes the 256-byte header of an offline city package and checks a package file against the
 * check text stored in it. Read clears the object, takes the fields in header order, rejects
 * inconsistent values, then builds one CQVMDIdxLayer per entry and works out where its levels
 * begin. FindIdxLayer relies on those derived first levels, so it needs a successful Read before
 * it. QVMDCheckPackageFile runs Read on the start of the file and then compares digests.
 */
#include "framework/mapdata/vmap/QVMDInfo.h"

#include <cstring>
#include <new>
#include <string>

#include "framework/mapdata/catalog/QVDCFile.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/com/util/SampledMD5.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_framework {

CQVMDInfo::~CQVMDInfo() { Reset(); }

void CQVMDInfo::Reset() {
    std::memset(checkText, 0, sizeof checkText);
    std::memset(signature, 0, sizeof signature);
    extra1 = cityId = extra2 = extra3 = formatVersion = dataVersion = 0;
    cityMinX = cityMinY = cityMaxX = cityMaxY = 0;
    gridMinX = gridMinY = gridMaxX = gridMaxY = 0;
    lowLevel = highLevel = 0;
    entryCount = 0;
    // The array holds bare pointers that this object owns, so the layers must be deleted before
    // the size is cut to 0. The constructor, the destructor and the failure paths in Read all rely
    // on this.
    for (int i = 0; i < entries.GetSize(); ++i) delete entries[i];
    entries.SetSize(0);
}

int CQVMDInfo::GetEntryRoom(int formatVersion) {
    const int s = formatVersion == 2000 ? 76 : 64;
    // 72 bytes lie between the version-dependent part and the entries: signature 32, eight
    // coordinates 32, two levels 4, count 4. Format 1000 leaves (256 - 64 - 72) / 8 = 15 entries,
    // format 2000 leaves (256 - 76 - 72) / 8 = 13, with 4 bytes over.
    return (GetHeaderSize() - s - 72) / 8;
}

int CQVMDInfo::Read(const unsigned char* bytes, unsigned int length) {
    if (!bytes || length < static_cast<unsigned>(GetHeaderSize())) return 0;
    Reset();
    _tamor_vi::CVByteReader r(bytes, static_cast<std::size_t>(GetHeaderSize()));
    r.Bytes(checkText, 32);
    // The 20 bytes after the check text are skipped; the city id starts at byte 52.
    r.Seek(52);
    cityId = r.S32();
    formatVersion = r.S32();
    dataVersion = r.S32();
    // The three further numbers exist in format 2000 alone and push the signature from byte 64 to
    // byte 76, so the version must be known before anything after it is read.
    if (formatVersion == 2000) {
        extra1 = r.S32();
        extra2 = r.S32();
        extra3 = r.S32();
    } else if (formatVersion != 1000) {
        Reset();
        return 0;
    }
    r.Bytes(signature, 32);
    for (int32_t* v : {&cityMinX, &cityMinY, &cityMaxX, &cityMaxY, &gridMinX, &gridMinY, &gridMaxX, &gridMaxY})
        *v = r.S32();
    lowLevel = r.U16();
    highLevel = r.U16();
    entryCount = r.U32();
    // The signature is compared as a C string: "TAMOR" and its terminator.
    const bool signed_ = std::memcmp(signature, "TAMOR", 6) == 0;
    // Entries beyond the header's room would be read from the body; the
    // format has no place for them.
    if (gridMinX >= gridMaxX || gridMinY >= gridMaxY || lowLevel > highLevel || entryCount > highLevel ||
        entryCount > static_cast<uint32_t>(GetEntryRoom(formatVersion)) || !signed_) {
        Reset();
        return 0;
    }
    const uint32_t n = entryCount;
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char e[8];
        r.Bytes(e, 8);
        CQVMDIdxLayer* layer = new (std::nothrow) CQVMDIdxLayer;
        // The layer is not in the array yet, so Reset would not free it; it is deleted here first,
        // and deleting null does nothing.
        if (!layer || layer->Read(e) != 8 || !r.Ok()) {
            delete layer;
            Reset();
            return 0;
        }
        entries.Add(layer);
    }
    entryCount = n;
    // Entries store only how many levels they hold. The last one starts at lowLevel and the count
    // runs back to entry 0: with lowLevel 3 and 4, 5 and 6 levels in file order, the first levels
    // become 14, 9 and 3.
    int running = lowLevel;
    for (int i = entries.GetSize() - 1; i >= 0; --i) {
        entries[i]->firstLevel = static_cast<uint16_t>(running);
        running += entries[i]->levelCount;
    }
    return GetHeaderSize();
}

int CQVMDInfo::FindIdxLayer(int level, int* entry, int* firstLevel, int* dataLevel) const {
    if (level < lowLevel) level = lowLevel;
    if (level > highLevel) level = highLevel;
    for (int i = entries.GetSize() - 1; i >= 0; --i) {
        const CQVMDIdxLayer* e = entries[i];
        if (!e) break;
        if (level >= e->firstLevel && level <= e->firstLevel + e->levelCount - 1) {
            if (entry) *entry = i;
            if (firstLevel) *firstLevel = e->firstLevel;
            if (dataLevel) *dataLevel = e->dataLevel;
            return 1;
        }
    }
    // Reached when the entries' levels do not add up to the whole range, or when there are none;
    // the outputs are then left untouched.
    return 0;
}

const char* QVMDPackageCheckText(int result) {
    switch (result) {
        case kQVMDPackageGood:
            return "good";
        case kQVMDPackageUnreadable:
            return "unreadable";
        case kQVMDPackageCheckFailed:
            return "check text wrong";
        default:
            return "unknown check result";
    }
}

int QVMDCheckPackageFile(const _tamor_vi::CVString& path, int format, CQVMDInfo* info, int* length) {
    static const unsigned kCheckStart = 32;
    static const unsigned kWholeLimit = 1048576;
    const std::string where = QVDCPathText(path);
    _tamor_vi::CVFile f;
    if (!f.Open(path, _tamor_vi::CVFile::kRead))
        return V_FAIL(kQVMDPackageUnreadable, "%s: cannot be opened", where.c_str());
    const int size = f.GetLength();
    // Set before the header is checked, so the caller learns the length even when a later check
    // fails.
    if (length) *length = size;
    unsigned char header[256];
    if (size < CQVMDInfo::GetHeaderSize() || f.Read(header, sizeof header) != sizeof header ||
        info->Read(header, sizeof header) != CQVMDInfo::GetHeaderSize())
        return V_FAIL(kQVMDPackageUnreadable, "%s: no city package header", where.c_str());
    if (format != 0 && info->formatVersion != format)
        return V_FAIL(kQVMDPackageUnreadable, "%s: package format %d, wanted %d", where.c_str(),
                      static_cast<int>(info->formatVersion), format);
    char digest[33];
    // The digest starts at byte 32 because the first 32 bytes are the check text itself, which
    // cannot be part of what it covers.
    if (!_tamor_vi::VSampledMd5OfFile(f, static_cast<std::size_t>(size), kCheckStart, kWholeLimit, digest))
        return V_FAIL(kQVMDPackageCheckFailed, "%s: cannot be read to its end", where.c_str());
    // The stored text has no terminator, so exactly 32 characters are compared. On a mismatch info
    // still holds the header, so the result has to be looked at before info is used.
    if (std::memcmp(digest, header, 32) != 0)
        return V_FAIL(kQVMDPackageCheckFailed, "%s: the check text does not match the package's bytes", where.c_str());
    return kQVMDPackageGood;
}

}  // namespace _tamor_framework
