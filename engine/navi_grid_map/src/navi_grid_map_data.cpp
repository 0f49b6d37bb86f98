/*
 * Fetches one named picture from a package file and hands the caller an inflated copy to free. A
 * request is split at '&', checked, and looked up in the cache slot for its kind; on a miss
 * ReadPicture has OpenHead load and check the index, searches it, and inflates the block found.
 * OpenHead verifies every name offset, so the search and ListResources can index the head without
 * further checks, while data offsets are checked one at a time by ReadBlockSizes. Set the resource
 * path before the first request, since package paths are built from it.
 */
#include "engine/navi_grid_map/src/navi_grid_map_data.h"

#include <zlib.h>

#include <cstring>

#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVFile;
using _tamor_vi::CVLog;
using _tamor_vi::CVString;

namespace {

constexpr int kIndexAt = 44;
constexpr int kMaxPackage = 31;
constexpr int kMaxPicture = 63;
// Upper limit for a package head and for a picture's packed and unpacked size. It bounds what a
// damaged size field can make the reader allocate, and keeps the offset sums in OpenHead within
// int.
constexpr int kMaxBlock = 16 * 1024 * 1024;

void Log(const char* message) { CVLog::Log(CVLog::kError, "%s\n", message); }

// The file of a package below the resource folder, and its name as UTF-8
// for messages.
CVString PackagePath(const CVString& res, const char* package) {
    CVString path = res;
    path += CVString(package);
    path += CVString("/");
    path += CVString(package);
    path += CVString(".gd");
    return path;
}
struct Shown {
    // The array starts zeroed and its last byte is not offered to the conversion, so the text
    // stays zero-terminated.
    explicit Shown(const CVString& path) { _tamor_vi::CVCMMap::StringToUtf8(path, text, sizeof text - 1); }
    const char* c_str() const { return reinterpret_cast<const char*>(text); }
    unsigned char text[1024] = {};
};

int32_t ReadI32(const unsigned char* p) {
    // Each byte is widened to unsigned before the shift, because shifting a high byte into the
    // sign bit of an int is best avoided; the result doesn't depend on the machine's byte order.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

bool ReadI32(CVFile& f, int32_t* out) {
    unsigned char b[4];
    if (f.Read(b, 4) != 4) return false;
    *out = ReadI32(b);
    return true;
}

// A package name is one path component: letters, digits, "_" and "-".
bool ValidPackage(const char* s, size_t n) {
    // The limit of 31 also guarantees that the name and its terminator fit the 32-byte buffer in
    // GetResourceData.
    if (n < 1 || n > static_cast<size_t>(kMaxPackage)) return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// strcmp of the wanted name against the entry's name at `nameOff` in the
// head (an entry longer than 63 bytes counts as the empty name).
int Compare(const char* wanted, size_t wantedLen, const unsigned char* head, int nameOff) {
    size_t len = head[nameOff];
    if (len > static_cast<size_t>(kMaxPicture)) len = 0;
    const unsigned char* name = head + nameOff + 1;
    const size_t n = wantedLen < len ? wantedLen : len;
    // Bytes compare as unsigned and a prefix sorts first: "ab" against "abc" ties on 2 bytes and
    // gives -1. The index must be sorted in this same order, or the binary search misses entries.
    const int c = std::memcmp(wanted, name, n);
    if (c != 0) return c;
    return wantedLen < len ? -1 : wantedLen > len ? 1 : 0;
}

char* CopyName(const char* s) {
    const size_t n = std::strlen(s);
    char* out = new (std::nothrow) char[n + 1];
    if (out) std::memcpy(out, s, n + 1);
    return out;
}

}  // namespace

CNaviGridMapData::CNaviGridMapData() = default;

CNaviGridMapData::~CNaviGridMapData() {
    ClearSlot(m_slot1);
    ClearSlot(m_slot2);
}

// The name comes from new[] and the data from the engine allocator, so each needs its own way of
// freeing. Resetting the slot afterwards leaves it empty and ready to fill.
void CNaviGridMapData::ClearSlot(Slot& slot) {
    delete[] slot.name;
    NFree(slot.data);
    slot = Slot();
}

void CNaviGridMapData::SetResPath(const char* path) {
    m_resPath.Empty();
    if (!path) return;
    const int n = static_cast<int>(std::strlen(path));
    if (n == 0) return;
    // The first call, without a buffer, only asks how many units the text needs; the second
    // converts. The extra unit leaves room for the terminator. If any step fails, the path stays
    // empty.
    const int units =
        _tamor_vi::CVCMMap::MultiByteToWideChar(0, reinterpret_cast<const unsigned char*>(path), n, nullptr, 0);
    if (units <= 0) return;
    unsigned short* buf = new (std::nothrow) unsigned short[static_cast<size_t>(units) + 1]();
    if (!buf) return;
    const int got =
        _tamor_vi::CVCMMap::MultiByteToWideChar(0, reinterpret_cast<const unsigned char*>(path), n, buf, units);
    buf[got > 0 ? got : 0] = 0;
    m_resPath = CVString(buf);
    delete[] buf;
}

void CNaviGridMapData::FreeResourceData(void* data) { NFree(data); }

int CNaviGridMapData::GetResourceData(const char* name, int kind, void** data, int* size) {
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (!name) return 0;
    const char* amp = std::strchr(name, '&');
    if (!amp) return V_FAIL(0, "\"%s\": no '&' between the package and the picture name", name);
    const size_t packageLen = static_cast<size_t>(amp - name);
    const char* picture = amp + 1;
    const size_t pictureLen = std::strlen(picture);
    // Only a plain package name reaches the file system.
    if (!ValidPackage(name, packageLen) || pictureLen < 1 || pictureLen > static_cast<size_t>(kMaxPicture)) {
        Log("Navi Grid Map Data --- No Such File Exist!");
        return V_FAIL(0,
                      "\"%s\": not a package name (at most %d letters, digits, '-' or '_'), '&' and a picture name (1 "
                      "to %d bytes)",
                      name, kMaxPackage, kMaxPicture);
    }
    char package[kMaxPackage + 1] = {};
    std::memcpy(package, name, packageLen);

    Slot& slot = kind == 1 ? m_slot1 : m_slot2;
    if (slot.name && slot.data && std::strcmp(slot.name, picture) == 0) {
        // The caller frees what it gets, so it receives a copy and the slot keeps its own block.
        void* copy = NMALLOC(slot.size);
        if (!copy) {
            Log("Navi Grid Map Data --- No Enough Memory!");
            return V_FAIL(0, "picture %s: no memory for a copy of %d bytes", picture, slot.size);
        }
        std::memcpy(copy, slot.data, static_cast<size_t>(slot.size));
        *data = copy;
        *size = slot.size;
        return 1;
    }

    void* block = nullptr;
    int bytes = 0;
    if (!ReadPicture(package, picture, &block, &bytes)) return 0;
    if (kind == 1 || kind == 2) {
        // Both copies are made before the slot is cleared, so running out of memory leaves the
        // previous cache entry intact. The request itself then fails, and the block just read is
        // freed.
        char* keptName = CopyName(picture);
        void* kept = NMALLOC(bytes);
        if (!keptName || !kept) {
            delete[] keptName;
            NFree(kept);
            NFree(block);
            Log("Navi Grid Map Data --- No Enough Memory!");
            return V_FAIL(0, "picture %s: no memory to keep %d bytes", picture, bytes);
        }
        std::memcpy(kept, block, static_cast<size_t>(bytes));
        ClearSlot(slot);
        slot.name = keptName;
        slot.size = bytes;
        slot.data = kept;
    }
    *data = block;
    *size = bytes;
    return 1;
}

int CNaviGridMapData::OpenHead(const char* package, CVFile& f, unsigned char** head, int* indexEnd, int* headEnd,
                               int* fileLength) {
    *head = nullptr;
    const CVString path = PackagePath(m_resPath, package);
    const Shown shown(path);
    CVLog::Log(CVLog::kDebug, "strResPath %s\n", shown.c_str());
    ++m_opens;
    if (!f.Open(path, CVFile::kRead)) {
        Log("Navi Grid Map Data --- No Such File Exist!");
        return V_FAIL(0, "%s: cannot be opened", shown.c_str());
    }
    const int fileLen = f.GetLength();
    if (fileLen < 0) {
        f.Close();
        return V_FAIL(0, "%s: its length cannot be read", shown.c_str());
    }
    int32_t count = 0, B = 0, C = 0;
    if (f.Seek(40, 0) != 40 || !ReadI32(f, &count) || count < 0) {
        f.Close();
        Log("Navi Grid Map Data --- No Any Data!");
        return V_FAIL(0, "%s: no picture count at byte 40 (%d bytes)", shown.c_str(), fileLen);
    }
    // The two reads continue at byte 44, so B and C are the first index entry's own fields. The
    // number of entries follows from B, not from count: B = 68 means (68 - 44) / 8 = 3 entries. B
    // must leave room for at least one entry.
    if (count == 0 || !ReadI32(f, &B) || !ReadI32(f, &C) || B < kIndexAt + 8 || B > C || C > fileLen || C > kMaxBlock ||
        (B - kIndexAt) % 8 != 0) {
        f.Close();
        Log("Navi Grid Map Data --- Require ResData File Does Not Exist!");
        return V_FAIL(0, "%s: %d pictures, index end %d and head end %d do not fit the file's %d bytes", shown.c_str(),
                      count, B, C, fileLen);
    }
    unsigned char* block = static_cast<unsigned char*>(NMALLOC(C));
    if (!block) {
        f.Close();
        Log("Navi Grid Map Data --- No Enough Memory!");
        return V_FAIL(0, "%s: no memory for a head of %d bytes", shown.c_str(), C);
    }
    // Reading again from byte 0 makes file offsets usable directly as offsets into the block.
    if (f.Seek(0, 0) != 0 || f.Read(block, static_cast<unsigned>(C)) != static_cast<unsigned>(C)) {
        NFree(block);
        f.Close();
        Log("Navi Grid Map Data --- Require ResData File Does Not Exist!");
        return V_FAIL(0, "%s: the head of %d bytes cannot be read", shown.c_str(), C);
    }
    // Every name must lie inside the head before any is compared.
    for (int at = kIndexAt; at < B; at += 8) {
        const int32_t off = ReadI32(block + at);
        // The offset is tested before the length byte is read through it. With C = 200, a name at
        // 190 may have 9 bytes (190 + 1 + 9 = 200) but not 10.
        if (off < 0 || off >= C || off + 1 + block[off] > C) {
            NFree(block);
            f.Close();
            Log("Navi Grid Map Data --- Require ResData File Does Not Exist!");
            return V_FAIL(0, "%s: the name of index entry %d lies outside the head (%d bytes)", shown.c_str(),
                          (at - kIndexAt) / 8, C);
        }
    }
    *head = block;
    *indexEnd = B;
    *headEnd = C;
    *fileLength = fileLen;
    return 1;
}

int CNaviGridMapData::ReadBlockSizes(CVFile& f, int dataOff, int fileLen, int* U, int* Z) {
    int32_t u = 0, z = 0;
    // Subtracting from the file length, rather than adding to the offset, avoids overflow with a
    // huge offset. In a file of 1000 bytes, a block at 900 has 8 bytes of sizes and so at most 92
    // packed bytes. U and Z are written only on success.
    if (dataOff <= 0 || dataOff > fileLen - 8 || f.Seek(dataOff, 0) != dataOff || !ReadI32(f, &u) || !ReadI32(f, &z) ||
        u < 1 || z < 1 || u > kMaxBlock || z > kMaxBlock || z > fileLen - dataOff - 8)
        return 0;
    *U = u;
    *Z = z;
    return 1;
}

int CNaviGridMapData::ListResources(const char* package, std::vector<Entry>* out, int* fileLength) {
    if (!package || !out || !ValidPackage(package, std::strlen(package))) {
        Log("Navi Grid Map Data --- No Such File Exist!");
        return V_FAIL(0, "\"%s\": not a package name (at most %d letters, digits, '-' or '_')", package ? package : "",
                      kMaxPackage);
    }
    CVFile f;
    unsigned char* head = nullptr;
    int B = 0, C = 0, fileLen = 0;
    if (!OpenHead(package, f, &head, &B, &C, &fileLen)) return 0;
    for (int at = kIndexAt; at < B; at += 8) {
        const int32_t off = ReadI32(head + at);
        Entry e;
        size_t len = head[off];
        if (len > static_cast<size_t>(kMaxPicture)) len = 0;
        e.name.assign(reinterpret_cast<const char*>(head + off + 1), len);
        e.dataOffset = ReadI32(head + at + 4);
        // A block that can't be read does not end the listing; its entry stays, with both sizes 0.
        // Offset 0 means that no picture is stored, so only another offset counts as damage.
        if (!ReadBlockSizes(f, e.dataOffset, fileLen, &e.size, &e.packedSize)) {
            e.size = e.packedSize = 0;
            e.damaged = e.dataOffset != 0;
        }
        // Entries are appended; whatever the caller already had in the vector stays in front.
        out->push_back(e);
    }
    if (fileLength) *fileLength = fileLen;
    NFree(head);
    f.Close();
    return 1;
}

int CNaviGridMapData::ReadPicture(const char* package, const char* picture, void** data, int* size) {
    CVFile f;
    unsigned char* head = nullptr;
    int B = 0, C = 0, fileLen = 0;
    if (!OpenHead(package, f, &head, &B, &C, &fileLen)) return 0;
    const size_t wantedLen = std::strlen(picture);
    // Both ends are byte offsets of index entries, hi that of the last one. A matching entry, if
    // there is one, stays between lo and hi inclusive while the range shrinks to at most two
    // neighbours.
    int lo = kIndexAt, hi = B - 8;
    while (lo < hi - 8) {
        int mid = lo + (hi - lo) / 2;
        // Entries start at offsets that leave 4 when divided by 8, as 44 does, and half the
        // distance may land in the middle of one. With lo = 44 and hi = 68, mid is 56, a multiple
        // of 8, and moves back to the entry at 52.
        if (mid % 8 == 0) mid -= 4;
        if (Compare(picture, wantedLen, head, ReadI32(head + mid)) > 0)
            lo = mid;
        else
            hi = mid;
    }
    int32_t dataOff = -1;
    bool found = false;
    // The loop never tests for equality, so the remaining candidates are compared here; with a
    // single entry lo and hi are the same.
    for (int at : {lo, hi}) {
        if (Compare(picture, wantedLen, head, ReadI32(head + at)) == 0) {
            dataOff = ReadI32(head + at + 4);
            found = true;
            break;
        }
    }
    NFree(head);
    int U = 0, Z = 0;
    const Shown shown(PackagePath(m_resPath, package));
    // A picture that was not found still has dataOff -1, which ReadBlockSizes rejects, so both
    // failures share this cleanup and found only selects the message.
    if (!ReadBlockSizes(f, dataOff, fileLen, &U, &Z)) {
        f.Close();
        Log("Navi Grid Map Data --- Require ResData File Does Not Exist!");
        if (!found) return V_FAIL(0, "%s: no picture \"%s\"", shown.c_str(), picture);
        return V_FAIL(0, "%s: the sizes of picture \"%s\" at byte %d do not fit the file's %d bytes", shown.c_str(),
                      picture, dataOff, fileLen);
    }
    unsigned char* packed = static_cast<unsigned char*>(NMALLOC(Z));
    if (!packed) {
        f.Close();
        Log("Navi Grid Map Data --- No Enough Memory!");
        return V_FAIL(0, "%s: no memory for picture \"%s\" (%d bytes)", shown.c_str(), picture, Z);
    }
    unsigned char* out = static_cast<unsigned char*>(NMALLOC(U));
    if (!out) {
        NFree(packed);
        f.Close();
        Log("Navi Grid Map Data --- No Enough Memory!");
        return V_FAIL(0, "%s: no memory for picture \"%s\" (%d bytes)", shown.c_str(), picture, U);
    }
    // Passes the capacity of out to uncompress and receives the length really written. That may be
    // less than U, which is why the reported size is taken from outLen.
    uLongf outLen = static_cast<uLongf>(U);
    // ReadBlockSizes left the file just behind the two size fields, where the packed bytes begin,
    // so no seek is needed.
    if (f.Read(packed, static_cast<unsigned>(Z)) != static_cast<unsigned>(Z) ||
        uncompress(out, &outLen, packed, static_cast<uLong>(Z)) != Z_OK) {
        NFree(packed);
        NFree(out);
        f.Close();
        Log("Navi Grid Map Data --- Decompress Filed!");
        return V_FAIL(0, "%s: picture \"%s\" (%d bytes stored, %d unpacked) cannot be read or inflated", shown.c_str(),
                      picture, Z, U);
    }
    NFree(packed);
    f.Close();
    *data = out;
    *size = static_cast<int>(outLen);
    return 1;
}
