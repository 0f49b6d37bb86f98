/*
 * Keeps byte values in a fixed array of entries, found by key through a hash map and ordered by
 * use in a list threaded through the same array. Put and Get reach entries through Find and Store,
 * and Store recycles the list's tail when a new key arrives. An optional file level takes
 * written-through values and answers what memory misses. Init has to succeed before the cache
 * holds anything, and Release takes it back to the uninitialised state.
 */
#include "framework/storage/GridDataCache.h"

#include <cstring>

#include "framework/component/QVAutoLock.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVString;

namespace {

// Null when the allocation fails; otherwise the caller owns the buffer.
unsigned char* CopyOf(const void* data, int length) {
    unsigned char* copy = static_cast<unsigned char*>(VMALLOC(length));
    if (copy) std::memcpy(copy, data, static_cast<std::size_t>(length));
    return copy;
}

}  // namespace

CGridDataCache::CGridDataCache() : m_keyMap(10), m_entries(nullptr), m_capacity(0), m_file(nullptr), m_ready(0) {
    m_mutex.Create(reinterpret_cast<const unsigned short*>(u"GridDataCache_Mutex"));
}

CGridDataCache::~CGridDataCache() { Release(); }

int CGridDataCache::Init(const CVString& indexPath, const CVString& blockPath, int capacity, int fileCapacity,
                         int sizeLimit) {
    if (capacity < 0 || fileCapacity < 0) return 0;
    CQVAutoLock hold(&m_mutex);
    // Release locks the mutex again while it is held here, which works because the mutex is
    // recursive.
    if (m_ready) Release();
    if (capacity < 2) capacity = 2;
    // Only 1 is raised: 0 stays 0 and means no file level.
    if (fileCapacity == 1) fileCapacity = 2;
    m_entries = VNew(tagGridMemEntry, capacity);
    if (!m_entries) return 0;
    // Set before the file level is tried, because Release uses it to walk the entries if that step
    // fails.
    m_capacity = capacity;
    m_keyMap.RemoveAll();
    m_keyMap.InitHashTable(capacity);
    if (fileCapacity > 0 && sizeLimit > 0) {
        m_file = VNew(CGridDataFileCache, 1);
        if (!m_file) {
            Release();
            return 0;
        }
        // A file level that cannot be opened fails the cache: running on in
        // memory alone would answer every key as missing and keep nothing.
        if (!m_file->Init(indexPath, blockPath, fileCapacity, sizeLimit)) {
            Release();
            return 0;
        }
    }
    m_list.LinkInOrder(m_entries, m_capacity);
    m_ready = 1;
    return 1;
}

int CGridDataCache::Drop(const CVString& key) {
    tagGridMemEntry* e = Find(key);
    if (!e) return 0;
    m_keyMap.RemoveKey(key.GetBuffer());
    EmptyEntry(e);
    // Empty entries gather at the tail, so the next Store fills this one before it evicts a live
    // value, and GetKeys can stop at the first empty key.
    m_list.MoveToTail(e);
    return 1;
}

tagGridMemEntry* CGridDataCache::Find(const CVString& key) const {
    void* mapped = nullptr;
    if (key.IsEmpty() || !m_keyMap.Lookup(key.GetBuffer(), mapped)) return nullptr;
    return static_cast<tagGridMemEntry*>(mapped);
}

void CGridDataCache::EmptyEntry(tagGridMemEntry* e) {
    if (e->value) VFREE(e->value);
    std::memset(e->key, 0, sizeof e->key);
    e->value = nullptr;
    e->length = 0;
}

// Takes value over under key, reusing the tail entry; a key already held
// keeps its value and the new one is freed.
void CGridDataCache::Store(const CVString& key, unsigned char* value, int length) {
    if (Find(key)) {
        VFREE(value);
        return;
    }
    // With two entries, after a and b are stored and a is read, the tail is b; storing c evicts b
    // and leaves c, a.
    tagGridMemEntry* e = m_list.Tail();
    if (!GridKeyIsEmpty(e->key)) {
        // The map must lose the old key before EmptyEntry wipes the text it is looked up by.
        m_keyMap.RemoveKey(GridKeyText(e->key).GetBuffer());
        EmptyEntry(e);
    }
    m_list.MoveToHead(e);
    GridSetKey(e->key, key);
    e->value = value;
    e->length = length;
    m_keyMap.SetAt(key.GetBuffer(), e);
}

int CGridDataCache::Put(const CVString& key, const void* data, int length, int writeThrough) {
    CQVAutoLock hold(&m_mutex);
    if (!m_ready || !GridKeyFits(key) || !data || length < 1) return 0;
    // Noted before Store, since afterwards a new key and an older one look alike.
    const int held = Find(key) ? 1 : 0;
    // When the copy cannot be allocated, a written-through value can still go to the file level; a
    // memory-only one has nowhere to go.
    if (unsigned char* copy = CopyOf(data, length))
        Store(key, copy, length);
    else if (!m_file || !writeThrough)
        return 0;
    if (!writeThrough || !m_file) return 1;
    // Passes the caller's data, not the copy, which may be null or already freed by Store.
    if (m_file->Put(key, tagGridValue{data, length})) return 1;
    // Not kept on disk: not answered from memory either, as if it were.
    if (!held) Drop(key);
    return 0;
}

unsigned char* CGridDataCache::Get(const CVString& key, int* length) {
    if (length) *length = 0;
    CQVAutoLock hold(&m_mutex);
    if (!m_ready || !GridKeyFits(key)) return nullptr;
    if (tagGridMemEntry* e = Find(key)) {
        // A hit ends here without asking the file level, so only the memory order changes.
        m_list.MoveToHead(e);
        unsigned char* copy = CopyOf(e->value, e->length);
        if (copy && length) *length = e->length;
        return copy;
    }
    if (!m_file) return nullptr;
    tagGridIndexEntry* f = m_file->Get(key);
    if (!f) return nullptr;
    const int n = f->length;
    // The buffer now belongs to this cache, and Store puts it in an entry without another copy.
    // The caller's copy is made first, and if that fails the value still enters memory while the
    // answer is null with length 0.
    unsigned char* value = f->TakeValue();
    unsigned char* copy = CopyOf(value, n);
    Store(key, value, n);
    if (copy && length) *length = n;
    return copy;
}

int CGridDataCache::Exists(const CVString& key) {
    CQVAutoLock hold(&m_mutex);
    if (!m_ready) return 0;
    // The || binds tighter than the ?:, so either level gives 1. Looking does not change the
    // memory order.
    return Find(key) || (m_file && m_file->Exists(key)) ? 1 : 0;
}

int CGridDataCache::Remove(const CVString& key, int fileToo) {
    CQVAutoLock hold(&m_mutex);
    if (!m_ready) return 0;
    int held = 0;
    // The file level goes first, so a failed removal returns before memory is touched.
    if (fileToo && m_file && m_file->Exists(key)) {
        if (!m_file->Remove(key)) return 0;
        held = 1;
    }
    if (Drop(key)) held = 1;
    return held;
}

int CGridDataCache::GetKeys(CVArray<CVString, CVString&>& keys) {
    CQVAutoLock hold(&m_mutex);
    if (!m_ready) return 0;
    int any = 0;
    if (m_file) {
        CVArray<CVString, CVString&> fileKeys;
        if (m_file->GetKeys(fileKeys) > 0) {
            keys.Append(fileKeys);
            any = 1;
        }
    }
    // Live entries all stand ahead of the empty ones, so the first empty key ends the walk.
    for (tagGridMemEntry* e = m_list.Head(); e && !GridKeyIsEmpty(e->key); e = e->next) {
        CVString key = GridKeyText(e->key);
        if (m_file && m_file->Exists(key)) continue;
        keys.Add(key);
        any = 1;
    }
    return any;
}

int CGridDataCache::Clear() {
    CQVAutoLock hold(&m_mutex);
    if (!m_ready) return 0;
    m_keyMap.RemoveAll();
    m_keyMap.InitHashTable(m_capacity);
    for (int i = 0; i < m_capacity; ++i) EmptyEntry(&m_entries[i]);
    // Relinks the whole array, as the old order means nothing once every entry is empty.
    m_list.LinkInOrder(m_entries, m_capacity);
    return m_file ? m_file->Clear() : 1;
}

int CGridDataCache::GetFileSize() {
    CQVAutoLock hold(&m_mutex);
    // Needs no ready check: m_file is null before Init and after Release.
    return m_file ? m_file->GetFileSize() : 0;
}

int CGridDataCache::Commit() {
    CQVAutoLock hold(&m_mutex);
    return m_file ? m_file->Commit() : 0;
}

// Copes with a partly built cache, as Init calls it on failure, and with repeated calls, since
// pointers and capacity are reset.
void CGridDataCache::Release() {
    CQVAutoLock hold(&m_mutex);
    if (m_entries) {
        for (int i = 0; i < m_capacity; ++i) EmptyEntry(&m_entries[i]);
        VDelete(m_entries);
        m_entries = nullptr;
    }
    m_list.Reset();
    m_keyMap.RemoveAll();
    m_capacity = 0;
    if (m_file) {
        m_file->Close();
        VDelete(m_file);
        m_file = nullptr;
    }
    m_ready = 0;
}

}  // namespace _tamor_framework
