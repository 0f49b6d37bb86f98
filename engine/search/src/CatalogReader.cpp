/*
 * Reads the category file into memory once, then answers look-ups from two maps without going back
 * to the file. Load fills the entry array, which owns the names; the map by id points into that
 * array, while the map by name owns one id array per key, so UnInit has both kinds of memory to
 * release. A load that yields fewer categories than the file declares is dropped whole, and both
 * look-ups give null until a load has succeeded.
 */
#include "engine/search/src/CatalogReader.h"

#include <cstring>

#include "vi/com/datafile/CommonHeader.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

CatalogReader::~CatalogReader() { UnInit(); }

// The path is built by plain joining, so dataFolder must end in a separator. The folder has to
// exist even though nothing is read from it: ".." is resolved through it on POSIX systems.
int CatalogReader::Init(const _tamor_vi::CVString& dataFolder, int) {
    if (!dataFolder.IsEmpty()) _tamor_vi::CVFile::CreateDirectory(dataFolder.GetBuffer());
    return Load(dataFolder + "../pub/catalog.dat");
}

int CatalogReader::UnInit() {
    void* pos = m_byName.GetStartPosition();
    while (pos) {
        _tamor_vi::CVString key;
        void* value = nullptr;
        m_byName.GetNextAssoc(pos, key, value);
        // Each id array belongs to a single key, so it is freed once here; RemoveAll would drop
        // only the pointers.
        VDelete(static_cast<IdArray*>(value));
    }
    m_byName.RemoveAll();
    m_byId.RemoveAll();
    for (unsigned i = 0; m_entries && i < m_count; ++i) VFREE(m_entries[i].name);
    if (m_entries) VFREE(m_entries);
    m_entries = nullptr;
    m_count = 0;
    m_ready = 0;
    return 1;
}

// An estimate that leaves out the name bytes and the id arrays: one category with a plain name
// gives 8 + 28 * 2 + 72 = 136.
unsigned int CatalogReader::GetMemSize() {
    return 8 * m_count + 28 * static_cast<unsigned>(m_byId.GetCount() + m_byName.GetCount()) + 72;
}

// Appends without looking for duplicates, so a name such as "a/a" lists its id twice under "a".
int CatalogReader::Register(const _tamor_vi::CVString& key, unsigned short id) {
    void* v = nullptr;
    IdArray* ids = nullptr;
    if (m_byName.Lookup(key.GetBuffer(), v)) {
        ids = static_cast<IdArray*>(v);
    } else {
        ids = VNew(IdArray, 1);
        if (!ids) return 0;
        m_byName.SetAt(key.GetBuffer(), ids);
    }
    return ids->Add(id) >= 0;
}

int CatalogReader::Load(const _tamor_vi::CVString& path) {
    UnInit();
    char where[512];
    SEUtil::PathText(path, where, sizeof where);
    _tamor_vi::CVFile file;
    if (!file.Open(path, _tamor_vi::CVFile::kRead)) {
        SE_LOG_DEBUG("Init()1 failed");
        return V_FAIL(0, "%s: cannot be opened", where);
    }
    SECommonHeader header{};
    if (!ReadVerifiedHeader(&file, where, &header)) {
        SE_LOG_ERROR("VerifyCommonHeader failed");
        return 0;
    }
    unsigned char word[4];
    if (!SEUtil::ReadAt(&file, kSECommonHeaderSize, word, 4)) {
        SE_LOG_ERROR("Init()3 failed");
        return V_FAIL(0, "%s: ends before its category count", where);
    }
    const uint32_t length = SEUtil::FileLength(&file);
    const uint32_t declared = word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<uint32_t>(word[3]) << 24);
    // Every entry takes at least 6 bytes: no more can be in the file.
    const uint32_t room = (length - kSECommonHeaderSize - 4) / 6;
    // Bounds the allocation when the count is damaged; the shortfall against declared still fails
    // the load at the end.
    const uint32_t count = declared > room ? room : declared;
    if (count && !(m_entries = static_cast<Entry*>(VMALLOC(sizeof(Entry) * count)))) {
        SE_LOG_ERROR("Init()3 failed");
        return V_FAIL(0, "%s: no memory for %u categories", where, count);
    }
    uint64_t at = kSECommonHeaderSize + 4;
    unsigned read = 0;
    for (; read < count; ++read) {
        unsigned char head[6];
        if (!SEUtil::ReadAt(&file, at, head, 2)) {
            SE_LOG_ERROR("Init()4, %u failed", read);
            break;
        }
        if (!SEUtil::ReadAt(&file, at + 2, head + 2, 4)) {
            SE_LOG_ERROR("Init()5, %u failed", read);
            break;
        }
        _tamor_vi::CVByteReader r(head, sizeof head);
        const unsigned short id = r.U16();
        const uint32_t len = r.U32();
        char* name = static_cast<char*>(VMALLOC(kCatalogNameMax + 1));
        const uint32_t keep = len > kCatalogNameMax ? kCatalogNameMax : len;
        // The whole stored length must fit in the file although at most 127 bytes are kept: a name
        // of 140 bytes has 127 read, and the next entry starts 146 bytes on.
        if (!name || !SEUtil::RangeFits(length, at + 6, len) || !SEUtil::ReadAt(&file, at + 6, name, keep)) {
            // This buffer is not in m_entries yet, so UnInit would not free it.
            if (name) VFREE(name);
            SE_LOG_ERROR("Init()6, %u failed", read);
            break;
        }
        name[keep] = 0;
        at += 6 + static_cast<uint64_t>(len);
        m_entries[read] = Entry{id, name};
        // Counted only once the entry is filled, since UnInit frees the names of the first m_count
        // entries and those beyond are unset.
        m_count = read + 1;
        // The map keeps a pointer into m_entries, which is why the array is allocated at full size
        // beforehand and must not move.
        m_byId.SetAt(id, &m_entries[read]);
        const _tamor_vi::CVString whole(name);
        if (!Register(whole, id)) break;
        if (std::strchr(name, '/')) {
            // Empty parts are skipped, so "/a//b" gives "a" and "b". Searching by byte works for
            // GBK because the second byte of a character is never '/'.
            for (const char* p = name; *p;) {
                const char* slash = std::strchr(p, '/');
                const std::size_t n = slash ? static_cast<std::size_t>(slash - p) : std::strlen(p);
                if (n) {
                    char part[kCatalogNameMax + 1];
                    std::memcpy(part, p, n);
                    part[n] = 0;
                    if (!Register(_tamor_vi::CVString(part), id)) break;
                }
                p += n + (slash ? 1 : 0);
            }
        }
    }
    // A catalogue that ends before the categories it promises is cut short
    // or damaged: with only its first part, searches by category would find
    // less and say nothing of why.
    if (m_count < declared) {
        // Saved for the message, as UnInit resets m_count.
        const unsigned got = m_count;
        UnInit();
        return V_FAIL(0, "%s: %u of its %u categories can be read (cut short or damaged)", where, got, declared);
    }
    // Set last, so a partial catalogue is never served. A file declaring 0 categories also gets
    // here and is ready but empty.
    m_ready = 1;
    return 1;
}

// The name stays the reader's own and is freed by the next Load or UnInit.
const char* CatalogReader::GetCatalogNameById(unsigned short id) {
    void* v = nullptr;
    if (!m_ready || !m_byId.Lookup(id, v)) {
        SE_LOG_ERROR("GetCatalogNameById(), %x failed", id);
        return nullptr;
    }
    return static_cast<Entry*>(v)->name;
}

const CatalogReader::IdArray* CatalogReader::GetCatalogIdByName(const char* name) {
    void* v = nullptr;
    if (!m_ready || !name || !m_byName.Lookup(_tamor_vi::CVString(name).GetBuffer(), v)) {
        // A word that names no category: an ordinary keyword, not a fault.
        SE_LOG_DEBUG("GetCatalogIdByName(), %s failed", name ? name : "");
        return nullptr;
    }
    return static_cast<const IdArray*>(v);
}

}  // namespace navi_engine_search
