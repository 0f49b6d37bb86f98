#include "framework/storage/GridDataFileCache.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "framework/component/QVAutoLock.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVByteReader;
using _tamor_vi::CVByteWriter;
using _tamor_vi::CVFile;
using _tamor_vi::CVFileReplacer;
using _tamor_vi::CVString;

namespace {

uint32_t WordAt(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void SetWordAt(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The key field as the files hold it: 32 units, low byte first.
void KeyToBytes(const unsigned short (&key)[kGridKeyUnits], unsigned char* out) {
    for (int i = 0; i < kGridKeyUnits; ++i) {
        out[2 * i] = static_cast<unsigned char>(key[i]);
        out[2 * i + 1] = static_cast<unsigned char>(key[i] >> 8);
    }
}

// Reads a key field; 0 when it is empty or holds units after its end.
int KeyFromBytes(CVByteReader& r, unsigned short (&key)[kGridKeyUnits]) {
    int ended = 0, bad = 0;
    for (int i = 0; i < kGridKeyUnits; ++i) {
        key[i] = r.U16();
        if (key[i] == 0)
            ended = 1;
        else if (ended)
            bad = 1;
    }
    return key[0] != 0 && !bad ? 1 : 0;
}

}  // namespace

std::string StorageText(const CVString& text) {
    int n = _tamor_vi::CVCMMap::StringToUtf8(text, nullptr, 0);
    if (n <= 0) return {};
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n) + 1, 0);
    _tamor_vi::CVCMMap::StringToUtf8(text, bytes.data(), n + 1);
    return reinterpret_cast<const char*>(bytes.data());
}

CGridDataFileCache::CGridDataFileCache()
    : m_keyMap(10),
      m_entries(nullptr),
      m_used(0),
      m_capacity(0),
      m_blockLimit(0),
      m_blockBuffer(nullptr),
      m_open(0),
      m_owned(0),
      m_fileBlocks(0) {
    m_mutex.Create(reinterpret_cast<const unsigned short*>(u"GridDataFileCache_Mutex"));
}

CGridDataFileCache::~CGridDataFileCache() { Close(); }

int CGridDataFileCache::Init(const CVString& indexPath, const CVString& blockPath, int capacity, int sizeLimit) {
    if (capacity <= 0) return 0;
    CQVAutoLock hold(&m_mutex);
    if (m_open) Close();
    m_indexPath = indexPath;
    m_blockPath = blockPath;
    m_capacity = capacity;
    m_blockLimit = sizeLimit > 0 ? sizeLimit / kGridBlockSize : 0;
    m_entries = VNew(tagGridIndexEntry, capacity);
    m_blockBuffer = static_cast<unsigned char*>(VMALLOC(kGridBlockSize));
    if (!m_entries || !m_blockBuffer) {
        ReleaseEntries();
        return V_FAIL(0, "%s: no memory for %d index entries", StorageText(indexPath).c_str(), capacity);
    }
    m_keyMap.RemoveAll();
    m_keyMap.InitHashTable(capacity);
    m_freeBlocks.RemoveAll();
    m_freeBlocks.SetSize(0, capacity / 2);
    m_used = 0;
    const int loaded = HoldBlockFile() ? LoadIndex() : -1;
    if (loaded < 0 || (loaded == 0 && !Reset())) {
        m_blockFile.Close();
        ReleaseEntries();
        return 0;
    }
    // The index counts as open (mark 0) until Close writes it again: one
    // left behind by a process that ended without Close (killed) is the
    // last index written whole, whose values are checked at the next open.
    if (!MarkIndex(0)) {
        m_blockFile.Close();
        ReleaseEntries();
        return 0;
    }
    m_owned = 1;
    m_list.LinkInOrder(m_entries, m_capacity);
    m_open = 1;
    return 1;
}

// Writes the index's mark in place: 0 while this cache has it open, 1010
// when the index on disk describes the store.
int CGridDataFileCache::MarkIndex(uint32_t mark) {
    const char* what = mark ? "closed" : "open";
    CVFile index;
    _tamor_vi::VClearLastFailure();
    if (!index.Open(m_indexPath, CVFile::kReadWrite)) {
        const std::string why = _tamor_vi::VLastFailure().message;
        return V_FAIL(0, "the index cannot be marked %s: %s", what, why.c_str());
    }
    unsigned char word[4];
    SetWordAt(word, mark);
    int ok = index.Seek(4, 0) == 4 && index.Write(word, 4) == 4;
    // The mark reaches the file only when the stream is closed.
    if (index.Close() != 0) ok = 0;
    if (!ok) {
        const int why = errno;
        return V_FAIL(0, "%s: the index cannot be marked %s: %s", StorageText(m_indexPath).c_str(), what,
                      std::strerror(why));
    }
    return 1;
}

// Opens the block file and takes its lock, which this cache holds until
// Close: while another store has the files open (another process, or
// another cache here) its index is marked open and its blocks are in use,
// so they are neither read nor reset. 1 also when the file is not there or
// cannot be opened (LoadIndex says which); 0 when it is in use.
int CGridDataFileCache::HoldBlockFile() {
    _tamor_vi::VClearLastFailure();
    if (!OpenBlockFile() || m_blockFile.TryLock()) return 1;
    const int why = errno;
    m_blockFile.Close();
    // A file system without locks leaves the store usable as before.
    if (why != EWOULDBLOCK) return 1;
    return V_FAIL(0, "%s: in use by another open store", StorageText(m_blockPath).c_str());
}

// Reads the index and checks every value's chain in the block file. 0 when
// both files are to be reset: the index is missing, short, marked neither
// closed nor open, or its entries run past its end, or the block file has
// no block 0. An index still marked open was left by a store that ended
// without closing (a killed process): it is the last one written whole (at
// a commit, or as found at that store's open), and its values are checked
// like any others, so one changed since (freed, or its blocks used again)
// is dropped rather than read wrong, and blocks no value holds are free. -1 when a
// file is there but cannot be opened (no permission, an unreadable
// folder): resetting would delete values that are only out of reach.
int CGridDataFileCache::LoadIndex() {
    std::vector<unsigned char> bytes;
    {
        CVFile f;
        _tamor_vi::VClearLastFailure();
        if (!f.Open(m_indexPath, CVFile::kReadWrite)) return OutOfReach(m_indexPath);
        int len = f.GetLength();
        // The longest index there can be: all entries of the larger of this
        // capacity and the storage's largest, and every block of a 2 GB
        // block file free. Anything longer is damaged, not read into memory.
        const int64_t entries = m_capacity > 20480 ? m_capacity : 20480;
        const int64_t longest =
            kGridIndexHeader + entries * kGridIndexEntry + 4 + 4 * (0x7FFFFFFF / kGridBlockSize + 1);
        if (len < kGridIndexHeader || len > longest) return 0;
        bytes.resize(static_cast<std::size_t>(len));
        if (f.Read(bytes.data(), static_cast<unsigned>(len)) != static_cast<unsigned>(len)) return 0;
    }
    CVByteReader r(bytes.data(), bytes.size());
    const uint32_t mark = r.U32At(4);
    if (mark != kGridValidMark && mark != 0) return 0;
    const int32_t n = static_cast<int32_t>(r.U32At(8));
    if (n < 0 || !_tamor_vi::VRangeFits(kGridIndexHeader, static_cast<uint64_t>(n), kGridIndexEntry, bytes.size()))
        return 0;
    _tamor_vi::VClearLastFailure();
    if (!OpenBlockFile()) return OutOfReach(m_blockPath);
    const int len = m_blockFile.GetLength();
    if (len < kGridBlockSize) return 0;
    m_fileBlocks = len / kGridBlockSize;

    // The entries as listed (an index written with a larger capacity is cut
    // to this one), without duplicate keys or entries that hold no value.
    std::vector<tagGridIndexEntry> listed;
    _tamor_vi::CVMapStringToPtr seen(10);
    r.Seek(kGridIndexHeader);
    for (int32_t i = 0; i < n; ++i) {
        tagGridIndexEntry e{};
        int keyOk = KeyFromBytes(r, e.key);
        e.firstBlock = r.U32();
        r.U32();
        e.length = r.S32();
        r.U32();
        r.U32();
        if (static_cast<int>(listed.size()) >= m_capacity || !keyOk || e.firstBlock == 0 || e.length < 1) continue;
        CVString key = GridKeyText(e.key);
        void* dummy = nullptr;
        if (seen.Lookup(key.GetBuffer(), dummy)) continue;
        seen.SetAt(key.GetBuffer(), &seen);
        listed.push_back(e);
    }
    const std::size_t freeAt = kGridIndexHeader + static_cast<std::size_t>(n) * kGridIndexEntry;
    std::vector<uint32_t> storedFree;
    r.Seek(freeAt);
    const int32_t m = r.S32();
    // A damaged free list alone loses nothing: the blocks no value holds are
    // found again below.
    if (r.Ok() && m > 0 && _tamor_vi::VRangeFits(freeAt + 4, static_cast<uint64_t>(m), 4, bytes.size())) {
        for (int32_t i = 0; i < m; ++i) storedFree.push_back(r.U32());
    }

    // Follow every chain. A block claimed twice spoils every value that
    // claims it, and so does a block the free list names: a freed first
    // block still looks like the last block of a value, so a damaged link
    // could lead into one.
    std::vector<uint32_t> chains;
    std::vector<std::size_t> chainAt(listed.size() + 1, 0);
    std::vector<unsigned char> ok(listed.size(), 0);
    std::vector<unsigned char> claims(static_cast<std::size_t>(m_fileBlocks), 0);
    CVArray<uint32_t, uint32_t> chain;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        chainAt[i] = chains.size();
        chain.RemoveAll();
        if (ReadChain(listed[i], nullptr, &chain)) {
            ok[i] = 1;
            for (int k = 0; k < chain.GetSize(); ++k) {
                chains.push_back(chain[k]);
                if (claims[chain[k]] < 2) ++claims[chain[k]];
            }
        }
    }
    chainAt[listed.size()] = chains.size();
    std::vector<unsigned char> storedAsFree(static_cast<std::size_t>(m_fileBlocks), 0);
    for (uint32_t b : storedFree)
        if (b < static_cast<uint32_t>(m_fileBlocks)) storedAsFree[b] = 1;
    std::vector<unsigned char> held(static_cast<std::size_t>(m_fileBlocks), 0);
    int kept = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (!ok[i]) continue;
        for (std::size_t k = chainAt[i]; k < chainAt[i + 1] && ok[i]; ++k)
            if (claims[chains[k]] > 1 || storedAsFree[chains[k]]) ok[i] = 0;
        if (!ok[i]) continue;
        for (std::size_t k = chainAt[i]; k < chainAt[i + 1]; ++k) held[chains[k]] = 1;
        tagGridIndexEntry& e = m_entries[kept++];
        e = listed[i];
        e.value = nullptr;
        m_keyMap.SetAt(GridKeyText(e.key).GetBuffer(), &e);
    }
    m_used = kept;

    // The free list in its stored order, then any block that neither a value
    // nor the list holds (left over from a value that was dropped).
    std::vector<unsigned char> listedFree(static_cast<std::size_t>(m_fileBlocks), 0);
    for (uint32_t b : storedFree) {
        if (b == 0 || b >= static_cast<uint32_t>(m_fileBlocks) || held[b] || listedFree[b]) continue;
        listedFree[b] = 1;
        m_freeBlocks.Add(b);
    }
    for (int b = 1; b < m_fileBlocks; ++b)
        if (!held[b] && !listedFree[b]) m_freeBlocks.Add(static_cast<uint32_t>(b));
    return 1;
}

// After a failed open: 0 when the file is missing (the store starts
// empty), else -1 with the path and the system's reason.
int CGridDataFileCache::OutOfReach(const CVString& path) {
    const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
    if (f.code == ENOENT) return 0;
    const std::string reason = f.message[0] ? std::string(f.message) : StorageText(path) + ": cannot be opened";
    V_FAIL(0, "the store cannot be read: %s", reason.c_str());
    return -1;
}

// Deletes both files and makes them again empty: a block file of block 0
// alone and an index of a zero header and capacity zero entries.
int CGridDataFileCache::Reset() {
    m_used = 0;
    m_blockFile.Close();
    // Only the store's own files are deleted: a FIFO, a device or a link
    // loop in their place is said and left as it is.
    for (const CVString* path : {&m_blockPath, &m_indexPath}) {
        CVFile f;
        _tamor_vi::VClearLastFailure();
        if (!f.Open(*path, CVFile::kRead) && _tamor_vi::VLastFailure().code != ENOENT) {
            const std::string why = _tamor_vi::VLastFailure().message;
            return V_FAIL(0, "%s; it is left as it is", why.c_str());
        }
    }
    CVFile::Remove(m_blockPath.GetBuffer());
    CVFile::Remove(m_indexPath.GetBuffer());
    m_fileBlocks = 0;
    if (!m_blockFile.Open(m_blockPath, CVFile::kReadWrite | CVFile::kCreate))
        return V_FAIL(0, "%s: the block file cannot be made", StorageText(m_blockPath).c_str());
    // The new file is held as the old one was; a store that opened it in
    // the meantime keeps it.
    if (!m_blockFile.TryLock() && errno == EWOULDBLOCK) {
        m_blockFile.Close();
        return V_FAIL(0, "%s: in use by another open store", StorageText(m_blockPath).c_str());
    }
    std::memset(m_blockBuffer, 0, kGridBlockSize);
    if (m_blockFile.Write(m_blockBuffer, kGridBlockSize) != kGridBlockSize || !m_blockFile.Flush()) {
        const int why = errno;
        m_blockFile.Close();
        return V_FAIL(0, "%s: block 0 cannot be written: %s", StorageText(m_blockPath).c_str(), std::strerror(why));
    }
    m_fileBlocks = 1;
    std::vector<unsigned char> index(kGridIndexHeader + static_cast<std::size_t>(m_capacity) * kGridIndexEntry, 0);
    if (!CVFileReplacer::WriteWhole(StorageText(m_indexPath), index.data(), index.size())) {
        m_blockFile.Close();
        return 0;
    }
    // Written unmarked: this cache writes it whole at Commit or Close.
    m_owned = 1;
    return 1;
}

int CGridDataFileCache::OpenBlockFile() {
    if (m_blockFile.IsOpened()) return 1;
    return m_blockFile.Open(m_blockPath, CVFile::kReadWrite);
}

// Reads the first size bytes of a block into the block buffer.
int CGridDataFileCache::ReadBlock(uint32_t block, int size) {
    if (block == 0 || block >= static_cast<uint32_t>(m_fileBlocks) || !OpenBlockFile()) return 0;
    const int at = static_cast<int>(block) * kGridBlockSize;
    if (m_blockFile.Seek(at, 0) != at) return 0;
    return m_blockFile.Read(m_blockBuffer, static_cast<unsigned>(size)) == static_cast<unsigned>(size) ? 1 : 0;
}

// Writes the block buffer as a whole block, so that the file stays a whole
// number of blocks.
int CGridDataFileCache::WriteBlock(uint32_t block) {
    if (block == 0 || block > static_cast<uint32_t>(0x7FFFFFFF / kGridBlockSize) - 1 || !OpenBlockFile()) return 0;
    const int at = static_cast<int>(block) * kGridBlockSize;
    if (m_blockFile.Seek(at, 0) != at) return 0;
    if (m_blockFile.Write(m_blockBuffer, kGridBlockSize) != kGridBlockSize) return 0;
    if (block >= static_cast<uint32_t>(m_fileBlocks)) m_fileBlocks = static_cast<int>(block) + 1;
    return 1;
}

// Writes the first word (a value's length, or 0 for a freed value) of a block.
int CGridDataFileCache::WriteWord(uint32_t block, int32_t word) {
    if (block == 0 || block >= static_cast<uint32_t>(m_fileBlocks) || !OpenBlockFile()) return 0;
    unsigned char bytes[4];
    SetWordAt(bytes, static_cast<uint32_t>(word));
    const int at = static_cast<int>(block) * kGridBlockSize;
    if (m_blockFile.Seek(at, 0) != at) return 0;
    return m_blockFile.Write(bytes, 4) == 4 ? 1 : 0;
}

// Follows the chain of e's value, checking it: the first block names the
// value's length and key, every following block starts with 0, and the
// chain ends (link -1) after exactly the blocks the length needs. With out,
// the value is copied there (whole blocks are read); without, only the
// block headers are read. chain, when given, gets the block numbers.
int CGridDataFileCache::ReadChain(const tagGridIndexEntry& e, unsigned char* out, CVArray<uint32_t, uint32_t>* chain) {
    const int64_t k = GridBlocksFor(e.length);
    if (k < 1 || k > m_fileBlocks - 1) return 0;
    unsigned char keyBytes[kGridKeyBytes];
    KeyToBytes(e.key, keyBytes);
    uint32_t b = e.firstBlock;
    int64_t copied = 0;
    for (int64_t i = 0; i < k; ++i) {
        const int headerSize = i == 0 ? 8 + kGridKeyBytes : 8;
        if (!ReadBlock(b, out ? kGridBlockSize : headerSize)) return 0;
        const uint32_t word = WordAt(m_blockBuffer);
        const uint32_t link = WordAt(m_blockBuffer + 4);
        if (i == 0) {
            if (word != static_cast<uint32_t>(e.length) || std::memcmp(m_blockBuffer + 8, keyBytes, kGridKeyBytes) != 0)
                return 0;
        } else if (word != 0) {
            return 0;
        }
        if (out) {
            const int64_t room = i == 0 ? kGridFirstPayload : kGridNextPayload;
            const int64_t take = e.length - copied < room ? e.length - copied : room;
            std::memcpy(out + copied, m_blockBuffer + headerSize, static_cast<std::size_t>(take));
            copied += take;
        }
        if (chain) chain->Add(b);
        if (i + 1 < k)
            b = link;
        else if (link != kGridLastBlock)
            return 0;
    }
    return 1;
}

void CGridDataFileCache::EmptyEntry(tagGridIndexEntry* e) {
    std::memset(e->key, 0, sizeof e->key);
    e->firstBlock = 0;
    e->length = 0;
    if (e->value) {
        VFREE(e->value);
        e->value = nullptr;
    }
}

// Frees e's value: 0 into its first block's length word, its blocks into
// collected by their links; e's key is unmapped and e emptied. 0 when the
// blocks cannot be followed (what was found is still collected).
int CGridDataFileCache::FreeEntryBlocks(tagGridIndexEntry* e, CVArray<uint32_t, uint32_t>& collected) {
    int ok = 1;
    if (e->firstBlock) {
        const int64_t k = GridBlocksFor(e->length);
        uint32_t b = e->firstBlock;
        ok = WriteWord(b, 0);
        for (int64_t i = 0; ok && i < k; ++i) {
            if (b == 0 || b >= static_cast<uint32_t>(m_fileBlocks)) {
                ok = 0;
                break;
            }
            collected.Add(b);
            if (i + 1 < k) {
                if (!ReadBlock(b, 8)) ok = 0;
                b = WordAt(m_blockBuffer + 4);
            }
        }
    }
    if (!GridKeyIsEmpty(e->key)) {
        void* mapped = nullptr;
        CVString key = GridKeyText(e->key);
        if (m_keyMap.Lookup(key.GetBuffer(), mapped) && mapped == e) m_keyMap.RemoveKey(key.GetBuffer());
    }
    EmptyEntry(e);
    return ok;
}

// Makes at least blocks numbers wait at the front of the free list: the tail
// entry's value goes first (the new value takes that entry), then new blocks
// at the end of the file up to the block limit, then the values of the
// least recently used entries.
int CGridDataFileCache::Reserve(int blocks) {
    if (!OpenBlockFile() || m_fileBlocks < 1)
        return V_FAIL(0, "%s: the block file has no block 0", StorageText(m_blockPath).c_str());
    // Nothing can make room for a value larger than every block there is or
    // may be: fail before anything is freed.
    const int total = (m_fileBlocks > m_blockLimit ? m_fileBlocks : m_blockLimit) - 1;
    if (blocks > total)
        return V_FAIL(0, "%s: a value of %d blocks exceeds the size limit", StorageText(m_blockPath).c_str(), blocks);
    CVArray<uint32_t, uint32_t> collected;
    int ok = 1;
    tagGridIndexEntry* tail = m_list.Tail();
    if (tail && tail->firstBlock) ok = FreeEntryBlocks(tail, collected);
    uint32_t next = static_cast<uint32_t>(m_fileBlocks);
    while (ok && m_freeBlocks.GetSize() + collected.GetSize() < blocks && next < static_cast<uint32_t>(m_blockLimit))
        collected.Add(next++);
    for (tagGridIndexEntry* e = tail; ok && e && m_freeBlocks.GetSize() + collected.GetSize() < blocks; e = e->prev)
        if (e->firstBlock) ok = FreeEntryBlocks(e, collected);
    m_freeBlocks.Append(collected);
    if (!ok) return V_FAIL(0, "%s: a value's blocks cannot be followed", StorageText(m_blockPath).c_str());
    if (m_freeBlocks.GetSize() < blocks)
        return V_FAIL(0, "%s: no room for %d blocks within the size limit", StorageText(m_blockPath).c_str(), blocks);
    return 1;
}

// After a failed put: numbers taken from the end of the file but never
// written would be handed out again as new blocks.
void CGridDataFileCache::DropUnwrittenBlocks() {
    for (int i = m_freeBlocks.GetSize() - 1; i >= 0; --i)
        if (m_freeBlocks[i] >= static_cast<uint32_t>(m_fileBlocks)) m_freeBlocks.RemoveAt(i);
}

int CGridDataFileCache::Put(const CVString& key, const tagGridValue& value) {
    if (!m_open || !GridKeyFits(key) || !value.data || value.length < 1) return 0;
    void* mapped = nullptr;
    if (m_keyMap.Lookup(key.GetBuffer(), mapped)) return 1;
    const int blocks = GridBlocksFor(value.length);
    if (blocks < 1 || !MarkOwned() || !Reserve(blocks)) {
        DropUnwrittenBlocks();
        return 0;
    }
    unsigned short field[kGridKeyUnits];
    GridSetKey(field, key);
    // The following blocks first and the first block, which names the
    // value's length, last: until then the value is not there.
    const unsigned char* data = static_cast<const unsigned char*>(value.data);
    const int fileBlocks = m_fileBlocks;
    for (int n = 1; n <= blocks; ++n) {
        const int i = n % blocks;
        std::memset(m_blockBuffer, 0, kGridBlockSize);
        SetWordAt(m_blockBuffer + 4, i + 1 < blocks ? m_freeBlocks[i + 1] : kGridLastBlock);
        int at = 8, room = kGridNextPayload, from = kGridFirstPayload + (i - 1) * kGridNextPayload;
        if (i == 0) {
            SetWordAt(m_blockBuffer, static_cast<uint32_t>(value.length));
            KeyToBytes(field, m_blockBuffer + 8);
            at = 8 + kGridKeyBytes;
            room = kGridFirstPayload;
            from = 0;
        }
        const int take = value.length - from < room ? value.length - from : room;
        std::memcpy(m_blockBuffer + at, data + from, static_cast<std::size_t>(take));
        // Written only when the buffered blocks reach the file: a block the
        // disk took in part is never named by an entry, and the blocks the
        // file did not get are not counted as its own.
        if (!WriteBlock(m_freeBlocks[i]) || (n == blocks && !m_blockFile.Flush())) {
            const int why = errno;
            m_fileBlocks = fileBlocks;
            DropUnwrittenBlocks();
            return V_FAIL(0, "%s: the value cannot be written: %s", StorageText(m_blockPath).c_str(),
                          std::strerror(why));
        }
    }
    tagGridIndexEntry* e = m_list.Tail();
    if (!GridKeyIsEmpty(e->key) || e->firstBlock) {
        CVArray<uint32_t, uint32_t> none;
        FreeEntryBlocks(e, none);
    }
    e->firstBlock = m_freeBlocks[0];
    m_freeBlocks.RemoveAt(0, blocks);
    m_list.MoveToHead(e);
    std::memcpy(e->key, field, sizeof field);
    e->length = value.length;
    m_keyMap.SetAt(key.GetBuffer(), e);
    if (m_used < m_capacity) ++m_used;
    return 1;
}

tagGridIndexEntry* CGridDataFileCache::Get(const CVString& key) {
    if (!m_open || key.IsEmpty()) return nullptr;
    void* mapped = nullptr;
    if (!m_keyMap.Lookup(key.GetBuffer(), mapped)) return nullptr;
    tagGridIndexEntry* e = static_cast<tagGridIndexEntry*>(mapped);
    if (e->length < 1) return nullptr;
    unsigned char* value = static_cast<unsigned char*>(VMALLOC(e->length));
    if (value && ReadChain(*e, value, nullptr)) {
        if (e->value) VFREE(e->value);
        e->value = value;
        m_list.MoveToHead(e);
        return e;
    }
    // Unreadable: the key is dropped and its entry reused first.
    if (value) VFREE(value);
    m_keyMap.RemoveKey(key.GetBuffer());
    EmptyEntry(e);
    m_list.MoveToTail(e);
    if (m_used > 0) --m_used;
    return nullptr;
}

int CGridDataFileCache::Exists(const CVString& key) {
    void* mapped = nullptr;
    return m_open && !key.IsEmpty() && m_keyMap.Lookup(key.GetBuffer(), mapped) ? 1 : 0;
}

int CGridDataFileCache::Remove(const CVString& key) {
    CQVAutoLock hold(&m_mutex);
    void* mapped = nullptr;
    if (!m_open || key.IsEmpty() || !m_keyMap.Lookup(key.GetBuffer(), mapped)) return 0;
    tagGridIndexEntry* e = static_cast<tagGridIndexEntry*>(mapped);
    if (!MarkOwned()) return 0;
    // The value's first block is marked free before the entry goes, so a
    // remove the disk refuses leaves the key and its value as they were.
    if (e->firstBlock && (!WriteWord(e->firstBlock, 0) || !m_blockFile.Flush())) {
        const int why = errno;
        return V_FAIL(0, "%s: the value cannot be removed: %s", StorageText(m_blockPath).c_str(), std::strerror(why));
    }
    if (m_used > 0) --m_used;
    m_list.MoveToTail(e);
    CVArray<uint32_t, uint32_t> freed;
    FreeEntryBlocks(e, freed);
    m_freeBlocks.Append(freed);
    return 1;
}

int CGridDataFileCache::Clear() {
    CQVAutoLock hold(&m_mutex);
    if (!m_open) return 0;
    m_keyMap.RemoveAll();
    m_keyMap.InitHashTable(m_capacity);
    for (int i = 0; i < m_capacity; ++i) {
        EmptyEntry(&m_entries[i]);
        m_entries[i].prev = m_entries[i].next = nullptr;
    }
    m_list.LinkInOrder(m_entries, m_capacity);
    m_freeBlocks.RemoveAll();
    return Reset();
}

int CGridDataFileCache::GetKeys(CVArray<CVString, CVString&>& keys) {
    if (keys.GetSize() != 0 || !m_open) return 0;
    const int count = m_keyMap.GetCount();
    int listed = 0;
    for (tagGridIndexEntry* e = m_list.Head(); e && listed < count; e = e->next) {
        if (GridKeyIsEmpty(e->key)) continue;
        CVString key = GridKeyText(e->key);
        void* mapped = nullptr;
        if (!m_keyMap.Lookup(key.GetBuffer(), mapped) || mapped != e) continue;
        keys.Add(key);
        ++listed;
    }
    return listed;
}

int CGridDataFileCache::GetCount() const { return m_open ? m_keyMap.GetCount() : 0; }

int CGridDataFileCache::GetFileSize() {
    if (m_blockFile.IsOpened()) {
        int n = m_blockFile.GetLength();
        return n > 0 ? n : 0;
    }
    CVFile f;
    if (m_blockPath.IsEmpty() || !f.Open(m_blockPath, CVFile::kRead)) return 0;
    int n = f.GetLength();
    return n > 0 ? n : 0;
}

// Marks the index open again after a commit or a failed index write left
// it marked closed, before a change touches the blocks.
int CGridDataFileCache::MarkOwned() {
    if (m_owned) return 1;
    if (!MarkIndex(0)) return 0;
    m_owned = 1;
    return 1;
}

// 1 while the index on disk still carries the open mark this cache wrote;
// another cache that opened and closed it since has written its own.
int CGridDataFileCache::StillOwned() {
    CVFile index;
    unsigned char mark[4] = {1, 1, 1, 1};
    return m_owned && index.Open(m_indexPath, CVFile::kRead) && index.Seek(4, 0) == 4 && index.Read(mark, 4) == 4 &&
                   WordAt(mark) == 0
               ? 1
               : 0;
}

// Writes the index (mark 1010) through the replacing writer. When that
// fails, the older index is still whole; it gets its mark back, so the next
// open reads the older values instead of resetting both files (the values
// freed since have 0 in their first block and are missed, not misread).
int CGridDataFileCache::WriteIndex() {
    CVByteWriter w;
    w.Zeros(kGridIndexHeader);
    w.PatchU32(8, static_cast<uint32_t>(m_used));
    unsigned char keyBytes[kGridKeyBytes];
    int n = 0;
    for (tagGridIndexEntry* e = m_list.Head(); e && n < m_used; e = e->next, ++n) {
        KeyToBytes(e->key, keyBytes);
        w.Bytes(keyBytes, sizeof keyBytes);
        w.U32(e->firstBlock);
        w.U32(0);
        w.S32(e->length);
        w.U32(0);
        w.U32(0);
    }
    w.U32(static_cast<uint32_t>(m_freeBlocks.GetSize()));
    for (int i = 0; i < m_freeBlocks.GetSize(); ++i) w.U32(m_freeBlocks[i]);
    w.PatchU32(4, kGridValidMark);
    if (CVFileReplacer::WriteWhole(StorageText(m_indexPath), w.Data().data(), w.Data().size())) {
        m_owned = 0;
        return 1;
    }
    const _tamor_vi::VFailure kept = _tamor_vi::VLastFailure();
    if (MarkIndex(kGridValidMark)) m_owned = 0;
    _tamor_vi::VSetLastFailure(kept.code, kept.file, kept.line, "%s", kept.message);
    return 0;
}

int CGridDataFileCache::Commit() {
    CQVAutoLock hold(&m_mutex);
    if (!m_open) return 0;
    if (m_blockFile.IsOpened() && !m_blockFile.Flush()) {
        const int why = errno;
        return V_FAIL(0, "%s: the blocks cannot be written: %s", StorageText(m_blockPath).c_str(), std::strerror(why));
    }
    if (!m_owned) return 1;
    if (!StillOwned()) {
        m_owned = 0;
        return V_FAIL(0, "%s: written by another store since this one opened it; the changes were not kept",
                      StorageText(m_indexPath).c_str());
    }
    if (!WriteIndex()) return 0;
    // Open again until Close: a process that ends without it leaves this
    // index, whose values are checked at the next open. Should the mark not
    // take, the next change tries again before it touches a block.
    if (MarkIndex(0)) m_owned = 1;
    return 1;
}

int CGridDataFileCache::Close() {
    CQVAutoLock hold(&m_mutex);
    if (!m_open) return 1;
    m_open = 0;
    int ok = 1;
    if (m_blockFile.IsOpened() && !m_blockFile.Flush()) {
        const int why = errno;
        ok = V_FAIL(0, "%s: the blocks cannot be written: %s", StorageText(m_blockPath).c_str(), std::strerror(why));
    }
    // Written only while the index is still marked open by this cache, and
    // before the block file's lock goes with its close: a store that opens
    // the files next finds this index.
    if (StillOwned() && !WriteIndex()) ok = 0;
    if (m_blockFile.Close() != 0 && ok) {
        const int why = errno;
        ok = V_FAIL(0, "%s: the blocks cannot be written: %s", StorageText(m_blockPath).c_str(), std::strerror(why));
    }
    m_owned = 0;
    ReleaseEntries();
    return ok;
}

void CGridDataFileCache::ReleaseEntries() {
    if (m_entries) {
        for (int i = 0; i < m_capacity; ++i)
            if (m_entries[i].value) VFREE(m_entries[i].value);
        VDelete(m_entries);
        m_entries = nullptr;
    }
    m_list.Reset();
    m_keyMap.RemoveAll();
    if (m_blockBuffer) VFREE(m_blockBuffer);
    m_blockBuffer = nullptr;
    m_freeBlocks.RemoveAll();
    m_used = 0;
    m_open = 0;
    m_owned = 0;
}

}  // namespace _tamor_framework
