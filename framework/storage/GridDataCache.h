#pragma once
// CGridDataCache: a fixed number of values in memory, keyed by short
// strings (1 to 32 UTF-16 units), with least-recently-used reuse; optionally
// in front of a CGridDataFileCache (the persistent level). Alone it is the
// memory level of the data storage's SQLite engine; with the file level it
// is the storage's "file" engine. Values are byte strings copied in and
// handed out as copies. The first value put under a key stays until the key
// is removed. Every public operation holds the cache's recursive mutex.
#include "framework/storage/GridDataFileCache.h"
#include "framework/storage/GridRecencyList.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapStringToPtr.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

// One entry of the memory level.
struct tagGridMemEntry {
    unsigned short key[kGridKeyUnits];  // empty key = empty entry
    int32_t unused;
    unsigned char* value;  // owned, engine allocator
    int32_t length;
    tagGridMemEntry* prev;
    tagGridMemEntry* next;
};

class CGridDataCache {
public:
    CGridDataCache();
    virtual ~CGridDataCache();
    CGridDataCache(const CGridDataCache&) = delete;
    CGridDataCache& operator=(const CGridDataCache&) = delete;

    // capacity entries in memory (at least 2); with fileCapacity and
    // sizeLimit both above 0, a file level over indexPath and blockPath
    // with fileCapacity entries (1 counts as 2) and at most sizeLimit bytes
    // of blocks. An initialised cache is emptied first. 0 for a negative
    // count or no memory; a file level that cannot open only makes its
    // operations fail.
    int Init(const _tamor_vi::CVString& indexPath, const _tamor_vi::CVString& blockPath, int capacity, int fileCapacity,
             int sizeLimit);
    // Stores a copy in memory; with writeThrough and a file level the
    // answer is the file level's, and a value it refuses is not kept in
    // memory either. 0 when not initialised, for a key of no
    // unit or more than 32 units, or an empty value.
    int Put(const _tamor_vi::CVString& key, const void* data, int length, int writeThrough);
    // A new copy of the value (the caller frees it with the engine
    // allocator) and its length, or null and 0. A value found in the file
    // level also enters the memory level.
    unsigned char* Get(const _tamor_vi::CVString& key, int* length);
    int Exists(const _tamor_vi::CVString& key);
    // Removes the key from memory and, with fileToo, from the file level;
    // 1 when either held it. A file level that holds the key but cannot
    // remove it answers 0 and both levels keep it.
    int Remove(const _tamor_vi::CVString& key, int fileToo);
    // Appends the file level's keys (most recent first), then the memory
    // keys the file level does not hold (most recent first); 1 when any.
    int GetKeys(_tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& keys);
    // Empties both levels (the file level's files are made again); 1, or the
    // file level's answer.
    int Clear();
    // The block file's length; 0 without file level.
    int GetFileSize();
    // Writes the file level's blocks and index (CGridDataFileCache::Commit);
    // 0 without file level.
    int Commit();
    // Frees everything and closes the file level, which writes its index;
    // the cache is then not initialised. Also run by the destructor.
    void Release();

    int IsReady() const { return m_ready; }

private:
    void Store(const _tamor_vi::CVString& key, unsigned char* value, int length);
    void EmptyEntry(tagGridMemEntry* e);
    tagGridMemEntry* Find(const _tamor_vi::CVString& key) const;
    // Empties the key's memory entry; 1 when there was one.
    int Drop(const _tamor_vi::CVString& key);

    _tamor_vi::CVMapStringToPtr m_keyMap;
    tagGridMemEntry* m_entries;
    int m_capacity;
    CGridRecencyList<tagGridMemEntry> m_list;
    CGridDataFileCache* m_file;
    _tamor_vi::CVMutex m_mutex;
    int m_ready;
};

}  // namespace _tamor_framework
