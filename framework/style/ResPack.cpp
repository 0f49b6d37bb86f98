/*
 * Reads resource packs, single files that hold many named entries, and merges an update pack into
 * a base pack. A pack is a header, a JSON index in GBK and a data area, and entry offsets count
 * from the start of that data area. Open checks the header, digest and index, then fills a table
 * of entries and a map from name to entry; lookups and listings use the map, while ReadFile
 * reopens the file on each call. Merge opens both packs the same way, then either renames or
 * deletes the update, or writes a new pack from the update's data followed by the base entries it
 * lacks.
 */
#include "framework/style/ResPack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "framework/mapdata/catalog/QVDCStyleFile.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVFile;
using _tamor_vi::CVString;

namespace {

// Bytes moved per step when Merge copies data, so its memory use does not grow with the size of a
// pack or an entry.
constexpr int kCopyPiece = 102400;

// The first three numbers come from the file in this order; fileLength is measured from the open
// file and serves as the bound for the index and data sizes.
struct PackHeader {
    int32_t version = 0;
    int32_t tag = 0;
    int32_t indexLength = 0;
    int fileLength = 0;
};

// Reads the header of an open pack and checks its index against the file:
// kResPackOpened, or the failure (with the reason recorded).
int ReadHeader(CVFile& file, const std::string& where, PackHeader* h) {
    // Two letters and three 32-bit numbers make 14 bytes; the rest of the header, up to
    // kResPackHeaderSize, is not looked at.
    unsigned char head[14];
    h->fileLength = file.GetLength();
    if (h->fileLength < kResPackHeaderSize || file.Seek(0, 0) != 0 || file.Read(head, sizeof head) != sizeof head)
        return V_FAIL(kResPackBadFormat, "%s: %d bytes, shorter than a pack header", where.c_str(), h->fileLength);
    if (head[0] != 'R' || head[1] != 'S') return V_FAIL(kResPackBadFormat, "%s: no \"RS\" at its start", where.c_str());
    _tamor_vi::CVByteReader r(head + 2, sizeof head - 2);
    h->version = r.S32();
    h->tag = r.S32();
    h->indexLength = r.S32();
    // Subtracting on the right keeps a huge indexLength from overflowing a sum. An index that
    // fills the file to its end passes and leaves a data area of 0 bytes.
    if (h->indexLength <= 0 || h->indexLength > h->fileLength - kResPackHeaderSize)
        return V_FAIL(kResPackBadFormat, "%s: index of %d bytes in a file of %d", where.c_str(), h->indexLength,
                      h->fileLength);
    return kResPackOpened;
}

// Reads and parses the index of an open pack whose header was read.
int ReadIndex(CVFile& file, const std::string& where, const PackHeader& h, cJSON** out) {
    CQVDBBuffer text;
    if (!text.Allocate(static_cast<unsigned>(h.indexLength)))
        return V_FAIL(kResPackNoMemory, "%s: no memory for its index", where.c_str());
    if (file.Seek(kResPackHeaderSize, 0) != kResPackHeaderSize ||
        file.Read(text.data, static_cast<unsigned>(h.indexLength)) != static_cast<unsigned>(h.indexLength))
        return V_FAIL(kResPackBadFormat, "%s: its index cannot be read", where.c_str());
    // On success the caller owns the parsed tree: Open keeps it in m_index until Close, Merge
    // hands it to a QVDCJsonPtr. On failure *out is left untouched.
    cJSON* index = QVDCParseGbk(text.data, static_cast<unsigned>(h.indexLength));
    if (!index) return V_FAIL(kResPackBadFormat, "%s: its index is not JSON", where.c_str());
    // Callers read "ua" and "files" without a null check, so both must be proved here.
    if (!cJSON_IsObject(index) || !cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(index, "ua")) ||
        !cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(index, "files"))) {
        cJSON_Delete(index);
        return V_FAIL(kResPackBadFormat, "%s: its index lacks a number \"ua\" or an array \"files\"", where.c_str());
    }
    *out = index;
    return kResPackOpened;
}

std::string PathText(const CVString& path) { return QVDCPathText(path); }

// A name as the GBK bytes the index holds.
std::string GbkBytes(const CVString& s) {
    // The first call has no buffer and just measures; the second fills a string of exactly that
    // size. A result of 0 or less gives an empty string.
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(), nullptr, 0);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        _tamor_vi::CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(),
                                                reinterpret_cast<unsigned char*>(&out[0]), n);
    return out;
}

int RenameOver(const CVString& from, const CVString& to) {
    // rename() replaces the target in one step; nothing is lost on failure.
    return CVFile::Rename(from.GetBuffer(), to.GetBuffer());
}

}  // namespace

// The texts are literals, so the caller must not free them.
const char* ResPackOpenText(int result) {
    switch (result) {
        case kResPackOpened:
            return "opened";
        case kResPackCannotOpen:
            return "the file cannot be opened";
        case kResPackBadFormat:
            return "not a resource pack, or its index is unusable";
        case kResPackNoMemory:
            return "out of memory";
        default:
            return "unknown result";
    }
}

CVResPack::CVResPack()
    : m_index(nullptr), m_entries(nullptr), m_entryCount(0), m_indexLength(0), m_ua(0), m_version(0), m_tag(0) {}

CVResPack::~CVResPack() { Close(); }

void CVResPack::Close() {
    // The map's values point into m_entries, so the map is emptied before the array is freed.
    m_names.RemoveAll();
    if (m_index) cJSON_Delete(m_index);
    m_index = nullptr;
    VFREE(m_entries);
    m_entries = nullptr;
    m_entryCount = 0;
    m_outsideCount = 0;
    m_indexLength = 0;
    m_ua = 0;
    m_version = 0;
    m_tag = 0;
}

int CVResPack::Open(const CVString& path) {
    // Dropping the old pack first means that a failed Open leaves nothing to look up: m_index
    // stays null and Find answers null.
    Close();
    m_path = path;
    const std::string where = PathText(path);
    CVFile file;
    if (path.IsEmpty() || !file.Open(path, CVFile::kRead))
        return V_FAIL(kResPackCannotOpen, "%s: cannot be opened", where.c_str());
    PackHeader h;
    int rc = ReadHeader(file, where, &h);
    if (rc != kResPackOpened) return rc;
    // A block lost or repeated in the body shifts the entries behind it:
    // only the digest the pack carries tells.
    std::string why;
    // Results 0 and -2 refuse the pack, with the reason taken from why; any other result lets the
    // open go on.
    const int digest = QVDCPackDigestCheck(file, static_cast<unsigned>(h.fileLength), &why);
    if (digest == 0 || digest == -2) return V_FAIL(kResPackBadFormat, "%s: %s", where.c_str(), why.c_str());
    cJSON* index = nullptr;
    rc = ReadIndex(file, where, h, &index);
    if (rc != kResPackOpened) return rc;
    file.Close();

    const cJSON* files = cJSON_GetObjectItemCaseSensitive(index, "files");
    const int count = cJSON_GetArraySize(files);
    tagResPackEntry* entries = nullptr;
    if (count > 0) {
        entries = static_cast<tagResPackEntry*>(VMALLOC(sizeof(tagResPackEntry) * static_cast<std::size_t>(count)));
        if (!entries) {
            cJSON_Delete(index);
            return V_FAIL(kResPackNoMemory, "%s: no memory for %d entries", where.c_str(), count);
        }
        // Elements skipped below keep a zeroed slot. They still count in m_entryCount, but get no
        // name in the map.
        std::memset(entries, 0, sizeof(tagResPackEntry) * static_cast<std::size_t>(count));
        m_names.InitHashTable(count);
    }
    // Bytes left for entries. With a header of 46, an index of 200 and a file of 1000 this is 754:
    // an entry at 700 of length 54 just fits, one of length 55 is counted as outside.
    const int64_t dataSize = static_cast<int64_t>(h.fileLength) - kResPackHeaderSize - h.indexLength;
    int k = 0, outside = 0;
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, files) {
        // Taken before any check, so a slot number equals the element's position in "files" even
        // after skipped ones.
        const int slot = k++;
        const cJSON* n = cJSON_GetObjectItemCaseSensitive(e, "n");
        const cJSON* p = cJSON_GetObjectItemCaseSensitive(e, "p");
        const cJSON* l = cJSON_GetObjectItemCaseSensitive(e, "l");
        // An element of the wrong shape is passed over without failing the pack, and is not
        // counted as outside.
        if (!cJSON_IsString(n) || !n->valuestring || !cJSON_IsNumber(p) || !cJSON_IsNumber(l)) continue;
        // Offsets from a download: the bytes must lie inside the data area.
        if (p->valuedouble < 0 || l->valuedouble < 0 ||
            p->valuedouble + l->valuedouble > static_cast<double>(dataSize)) {
            ++outside;
            continue;
        }
        CVString name;
        if (!_tamor_vi::CVCMMap::Utf8ToString(name, reinterpret_cast<const unsigned char*>(n->valuestring),
                                              static_cast<int>(std::strlen(n->valuestring))))
            continue;
        // The range check was made on the doubles, so both values are known to fit an int here.
        entries[slot].offset = p->valueint;
        entries[slot].length = l->valueint;
        // The map stores the address of the slot, so the array must not be moved or resized while
        // the map is in use.
        m_names.SetAt(name.GetBuffer(), &entries[slot]);
    }
    // Nothing can fail from here on; the members are set together and the object takes over the
    // index and the entries.
    m_index = index;
    m_entries = entries;
    m_entryCount = count;
    m_outsideCount = outside;
    m_indexLength = h.indexLength;
    m_ua = cJSON_GetObjectItemCaseSensitive(index, "ua")->valueint;
    m_version = h.version;
    m_tag = h.tag;
    return kResPackOpened;
}

// The pointer belongs to the pack and dies with the next Open or Close.
const tagResPackEntry* CVResPack::Find(const CVString& name) const {
    void* v = nullptr;
    if (!m_index || !m_names.Lookup(name.GetBuffer(), v)) return nullptr;
    return static_cast<const tagResPackEntry*>(v);
}

// An entry of length 0 answers 0, so -1 is what tells a missing name.
int CVResPack::GetFileSize(const CVString& name) const {
    const tagResPackEntry* e = Find(name);
    return e ? e->length : -1;
}

// Copies at most capacity bytes and still answers 1 when the entry is longer, so ask GetFileSize
// first to get it whole. A missing name answers 0 without recording a reason.
int CVResPack::ReadFile(const CVString& name, void* buffer, int capacity) const {
    const tagResPackEntry* e = Find(name);
    if (!e || !buffer || capacity < 0) return 0;
    CVFile file;
    if (!file.Open(m_path, CVFile::kRead)) return V_FAIL(0, "%s: cannot be opened", PathText(m_path).c_str());
    // Absolute position: with a header of 46, an index of 200 and an offset of 700 the entry
    // starts at byte 946. Open has checked that it lies within the file.
    const int at = kResPackHeaderSize + m_indexLength + e->offset;
    const unsigned n = static_cast<unsigned>(std::min(e->length, capacity));
    if (file.Seek(at, 0) != at || file.Read(buffer, n) != n)
        return V_FAIL(0, "%s: entry of %u bytes at %d cannot be read", PathText(m_path).c_str(), n, at);
    return 1;
}

// Names are appended to out, and the sort covers the whole array, including what the caller
// already had in it.
void CVResPack::GetNames(CVArray<CVString, CVString&>& out) const {
    std::vector<std::string> names;
    void* pos = m_names.GetStartPosition();
    while (pos) {
        CVString key;
        void* v = nullptr;
        m_names.GetNextAssoc(pos, key, v);
        out.Add(key);
    }
    // Sorted by code unit, so listings do not follow the hash order.
    std::sort(out.GetData(), out.GetData() + out.GetSize(),
              [](const CVString& a, const CVString& b) { return a.Compare(b.GetBuffer()) < 0; });
}

// Answers 1 when the update has been dealt with and 0 on failure. The order of the checks matters,
// since each one decides whether the update is renamed, deleted or left in place.
int CVResPack::Merge(const CVString& basePath, const CVString& updatePath, const CVString& outputPath) {
    if (basePath.IsEmpty() || updatePath.IsEmpty() || outputPath.IsEmpty())
        return V_FAIL(0, "merge of a resource pack without its three paths");
    const std::string baseWhere = PathText(basePath), updateWhere = PathText(updatePath);
    CVResPack update;
    if (update.Open(updatePath) != kResPackOpened) return 0;
    CVResPack base;
    const int baseRc = base.Open(basePath);
    // A base that exists but cannot be used stops the merge with both files kept; a base that
    // cannot be opened lets the update take its place.
    if (baseRc == kResPackBadFormat || baseRc == kResPackNoMemory) return 0;
    if (baseRc == kResPackCannotOpen) {
        if (!RenameOver(updatePath, outputPath))
            return V_FAIL(0, "%s: cannot be renamed to the merge output: %s", updateWhere.c_str(),
                          std::strerror(errno));
        return 1;
    }
    if (base.m_tag != update.m_tag) {
        CVFile::Remove(updatePath.GetBuffer());
        return V_FAIL(0, "%s: pack tag %d, the pack has %d; deleted", updateWhere.c_str(), update.m_tag, base.m_tag);
    }
    // An update whose "ua" is 0 replaces the base whole and inherits nothing. This comes before
    // the version check, so its version is not compared.
    if (update.m_ua == 0) {
        if (!RenameOver(updatePath, outputPath))
            return V_FAIL(0, "%s: cannot be renamed to the merge output: %s", updateWhere.c_str(),
                          std::strerror(errno));
        return 1;
    }
    // Equal versions are refused too: with a base at 7, an update at 7 is deleted and one at 8
    // goes on.
    if (base.m_version >= update.m_version) {
        CVFile::Remove(updatePath.GetBuffer());
        return V_FAIL(0, "%s: version %d is not newer than the pack's %d; deleted", updateWhere.c_str(),
                      update.m_version, base.m_version);
    }
    // Nothing to bring in: the answer is 1, yet outputPath is not written.
    if (update.GetEntryCount() == 0) {
        CVFile::Remove(updatePath.GetBuffer());
        return 1;
    }

    // The update's index again, to be extended by the entries it inherits.
    CVFile in;
    if (!in.Open(updatePath, CVFile::kRead)) return V_FAIL(0, "%s: cannot be opened", updateWhere.c_str());
    PackHeader uh;
    cJSON* raw = nullptr;
    if (ReadHeader(in, updateWhere, &uh) != kResPackOpened || ReadIndex(in, updateWhere, uh, &raw) != kResPackOpened)
        return 0;
    // From here each early return frees the index, with the objects added to it.
    QVDCJsonPtr index(raw);
    const int64_t updateData = static_cast<int64_t>(uh.fileLength) - kResPackHeaderSize - uh.indexLength;
    cJSON* files = cJSON_GetObjectItemCaseSensitive(index.get(), "files");

    struct Inherited {
        int32_t from;  // base offset from its data area
        int32_t length;
    };
    std::vector<Inherited> inherited;
    // The update's data area is copied unchanged, so its own offsets stay valid and inherited
    // entries go behind it. With 500 bytes of update data, base entries of 120 and 80 bytes get
    // offsets 500 and 620.
    int64_t next = updateData;
    void* pos = base.m_names.GetStartPosition();
    while (pos) {
        CVString name;
        void* v = nullptr;
        base.m_names.GetNextAssoc(pos, name, v);
        // A name present in both packs keeps the update's entry.
        if (update.Find(name)) continue;
        const tagResPackEntry* e = static_cast<const tagResPackEntry*>(v);
        // The sum is made in 64 bits so that it cannot wrap before the comparison; offsets are
        // 32-bit when the pack is read back.
        if (next + e->length > INT32_MAX) return V_FAIL(0, "%s: the merged pack would pass 2 GiB", baseWhere.c_str());
        // The index text is GBK; cJSON holds UTF-8 and the text is turned
        // back into GBK when written.
        unsigned char utf8[1024];
        // One byte is held back for the terminating zero that cJSON needs.
        const int u = _tamor_vi::CVCMMap::StringToUtf8(name, utf8, sizeof utf8 - 1);
        if (u <= 0) return V_FAIL(0, "%s: an entry name cannot be carried over", baseWhere.c_str());
        utf8[u] = 0;
        cJSON* o = cJSON_CreateObject();
        if (!o) return V_FAIL(0, "merge: out of memory");
        // Attached before its fields are added, so the index already owns the object if one of
        // them fails.
        cJSON_AddItemToArray(files, o);
        if (!cJSON_AddStringToObject(o, "n", reinterpret_cast<const char*>(utf8)) ||
            !cJSON_AddNumberToObject(o, "p", static_cast<double>(next)) ||
            !cJSON_AddNumberToObject(o, "l", static_cast<double>(e->length)))
            return V_FAIL(0, "merge: out of memory");
        // The list must keep the order in which offsets were given out, because the copy loop
        // below writes the bytes in list order.
        inherited.push_back({e->offset, e->length});
        next += e->length;
    }
    char* printed = cJSON_PrintUnformatted(index.get());
    if (!printed) return V_FAIL(0, "merge: out of memory");
    CVString wide;
    const int ok = _tamor_vi::CVCMMap::Utf8ToString(wide, reinterpret_cast<const unsigned char*>(printed),
                                                    static_cast<int>(std::strlen(printed)));
    cJSON_free(printed);
    if (!ok) return V_FAIL(0, "merge: the index cannot be written");
    // The header must carry the length of this GBK text, not of the UTF-8 text cJSON printed; the
    // two differ as soon as a name is not plain ASCII.
    const std::string text = GbkBytes(wide);

    CVFile baseFile;
    if (!baseFile.Open(basePath, CVFile::kRead)) return V_FAIL(0, "%s: cannot be opened", baseWhere.c_str());
    // The output is written beside its name and renamed into place, so a
    // merge that stops half way leaves no partial pack behind.
    _tamor_vi::CVFileReplacer out;
    if (!out.Begin(PathText(outputPath))) return 0;
    _tamor_vi::CVByteWriter head;
    head.U8('R');
    head.U8('S');
    head.S32(update.m_version);
    head.S32(update.m_tag);
    head.S32(static_cast<int32_t>(text.size()));
    // Fills the header up to 2 + 12 + 32 = 46 bytes. Readers look for the index at
    // kResPackHeaderSize, so the two must agree.
    head.Zeros(32);
    // A write that failed is said by Commit (the file and the reason), which
    // then drops the temporary.
    if (!out.Write(head.Data().data(), head.Data().size()) || !out.Write(text.data(), text.size())) return out.Commit();

    CQVDBBuffer piece;
    if (!piece.Allocate(kCopyPiece)) return V_FAIL(0, "merge: out of memory");
    const int updateDataAt = kResPackHeaderSize + uh.indexLength;
    if (in.Seek(updateDataAt, 0) != updateDataAt) return V_FAIL(0, "%s: cannot be read", updateWhere.c_str());
    // A data area of 250000 bytes goes out as 102400, 102400 and 45200.
    for (int64_t left = updateData; left > 0;) {
        const unsigned n = static_cast<unsigned>(std::min<int64_t>(left, kCopyPiece));
        if (in.Read(piece.data, n) != n) return V_FAIL(0, "%s: its data area cannot be read", updateWhere.c_str());
        if (!out.Write(piece.data, n)) return out.Commit();
        left -= n;
    }
    const int baseDataAt = kResPackHeaderSize + base.m_indexLength;
    // Base entries are copied one by one, not as a block, so the bytes of replaced entries are
    // left behind.
    for (const Inherited& e : inherited) {
        // Entries are streamed in pieces, however long they are.
        const int at = baseDataAt + e.from;
        if (baseFile.Seek(at, 0) != at) return V_FAIL(0, "%s: cannot be read", baseWhere.c_str());
        for (int32_t left = e.length; left > 0;) {
            const unsigned n = static_cast<unsigned>(std::min<int32_t>(left, kCopyPiece));
            if (baseFile.Read(piece.data, n) != n) return V_FAIL(0, "%s: an entry cannot be read", baseWhere.c_str());
            if (!out.Write(piece.data, n)) return out.Commit();
            left -= static_cast<int32_t>(n);
        }
    }
    // Both inputs are closed before Commit renames, as outputPath may name one of them and some
    // platforms refuse to replace an open file.
    in.Close();
    baseFile.Close();
    if (!out.Commit()) return 0;
    // The update goes last, once the merged pack is in place; after a failed Commit it is still
    // there for another try.
    CVFile::Remove(updatePath.GetBuffer());
    return 1;
}

}  // namespace _tamor_framework
