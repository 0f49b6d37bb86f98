#pragma once
// CGridDataFileCache: the persistent level of the tile caches. Values live
// in a block file (BASE.dat) of 2,048-byte blocks chained into values; an
// index file (BASE.idx) lists the keys, most recently used first, with each
// value's first block and length, and the free blocks.
//
// Index file, all integers 32-bit little-endian:
//   0   4   0
//   4   4   valid mark: 1010 when closed properly, 0 while a cache has it open
//   8   4   n, the entries that follow
//   12  52  zero
//   64  84n entries: key (64 bytes, up to 32 UTF-16 units, zero-padded),
//           first block (0 = no value), 0, value length, 0, 0
//   ... 4   m, the free blocks; then m block numbers
// Block file: block 0 is written when the file is made and never read. The
// first block of a value holds its length, the next block number (-1 for
// the last), the key and the first 1,976 bytes; a following block holds 0,
// the next block number and the next 2,040 bytes.
//
// Only CGridDataCache uses it, holding its own mutex around every call; Init,
// Remove, Clear, Commit and Close also take this level's mutex.
//
// The files are read as outside input: at Init every value's chain is
// followed once and checked (lengths, keys, links, no block used twice), so
// a damaged entry is dropped rather than read wrong, and the free list keeps
// only blocks that no value holds.
#include <cstdint>
#include <string>

#include "framework/storage/GridRecencyList.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapStringToPtr.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

enum {
    kGridBlockSize = 2048,
    kGridIndexHeader = 64,
    kGridIndexEntry = 84,
    kGridValidMark = 1010,
    kGridFirstPayload = 1976,  // value bytes in a first block (after 72 bytes of header)
    kGridNextPayload = 2040,   // value bytes in a following block (after 8 bytes)
};

// The link of the last block of a value.
constexpr uint32_t kGridLastBlock = 0xFFFFFFFFu;

// A path (or any text) as UTF-8, for messages and the file replacer.
std::string StorageText(const _tamor_vi::CVString& text);

// Blocks a value of length bytes takes: one up to 1,976 bytes, then one more
// per 2,040 bytes.
inline int GridBlocksFor(int length) {
    return length < 1 ? 0 : static_cast<int>((static_cast<int64_t>(length) + 2103) / kGridNextPayload);
}

// One entry of the index, as in the file, with its place in the recency
// list and, after a successful Get, the value read.
struct tagGridIndexEntry {
    unsigned short key[kGridKeyUnits];
    uint32_t firstBlock;  // 0 = no value
    int32_t length;
    unsigned char* value;  // set by Get; its new owner takes it (TakeValue)
    tagGridIndexEntry* prev;
    tagGridIndexEntry* next;

    // Hands the value read by Get to the caller (who frees it with the engine
    // allocator) and forgets it.
    unsigned char* TakeValue() {
        unsigned char* v = value;
        value = nullptr;
        return v;
    }
};

// A value handed to Put.
struct tagGridValue {
    const void* data;
    int length;
};

class CGridDataFileCache {
public:
    CGridDataFileCache();
    virtual ~CGridDataFileCache();
    CGridDataFileCache(const CGridDataFileCache&) = delete;
    CGridDataFileCache& operator=(const CGridDataFileCache&) = delete;

    // Opens the two files with capacity index entries and a block file of at
    // most sizeLimit bytes (block 0 counted), holding the block file's lock
    // until Close. A missing or short index, or one marked neither closed
    // nor open, resets both files; one left marked open (its store was
    // killed) keeps the values it lists that are still whole. 1, or 0 when
    // capacity is not positive, the files cannot be made, or another open
    // store holds them.
    int Init(const _tamor_vi::CVString& indexPath, const _tamor_vi::CVString& blockPath, int capacity, int sizeLimit);
    // 1 when stored or already there (the first value of a key stays); 0 for
    // a key of more than 32 units, an empty value, no room in the blocks, or
    // blocks the disk did not take (the last failure says why).
    int Put(const _tamor_vi::CVString& key, const tagGridValue& value);
    // The key's entry carrying its freshly read value (entry->TakeValue), or
    // null. A value that cannot be read back whole is dropped from the index.
    tagGridIndexEntry* Get(const _tamor_vi::CVString& key);
    int Exists(const _tamor_vi::CVString& key);
    // Frees the key's blocks; 1 when the key was there, else 0 and nothing
    // changes (also when the disk refuses the change; the last failure says
    // why).
    int Remove(const _tamor_vi::CVString& key);
    // Deletes and remakes both files empty; 1 on success.
    int Clear();
    // Appends the keys, most recently used first, to keys (which must be
    // empty); the count.
    int GetKeys(_tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& keys);
    int GetCount() const;
    // The block file's length in bytes (0 when it cannot be measured).
    int GetFileSize();
    // Hands the buffered blocks to the file and, when this cache changed the
    // store and still owns the index, writes the index (mark 1010), then
    // marks it open again. 1, or 0 with the file and the system's reason in
    // the last failure; after a failed index write the older index stays,
    // marked closed, and the next change marks it open again.
    int Commit();
    // Writes the index (with the mark 1010) when this cache still owns it and
    // lets everything go; 1, or 0 when the blocks or the index could not be
    // written (the last failure says why).
    int Close();

    int IsOpen() const { return m_open; }

private:
    int HoldBlockFile();
    int LoadIndex();
    int MarkIndex(uint32_t mark);
    int MarkOwned();
    int StillOwned();
    int WriteIndex();
    int OutOfReach(const _tamor_vi::CVString& path);
    int Reset();
    int OpenBlockFile();
    int ReadBlock(uint32_t block, int size);
    int WriteBlock(uint32_t block);
    int WriteWord(uint32_t block, int32_t word);
    int Reserve(int blocks);
    int FreeEntryBlocks(tagGridIndexEntry* e, _tamor_vi::CVArray<uint32_t, uint32_t>& collected);
    int ReadChain(const tagGridIndexEntry& e, unsigned char* out, _tamor_vi::CVArray<uint32_t, uint32_t>* chain);
    void EmptyEntry(tagGridIndexEntry* e);
    void ReleaseEntries();
    void DropUnwrittenBlocks();

    _tamor_vi::CVString m_indexPath;
    _tamor_vi::CVString m_blockPath;
    _tamor_vi::CVMapStringToPtr m_keyMap;
    tagGridIndexEntry* m_entries;
    int m_used;  // entries from the head written to the index on Close
    CGridRecencyList<tagGridIndexEntry> m_list;
    int m_capacity;
    int m_blockLimit;               // size limit / 2,048, block 0 counted
    _tamor_vi::CVFile m_blockFile;  // open from Init to Close
    _tamor_vi::CVArray<uint32_t, uint32_t> m_freeBlocks;
    unsigned char* m_blockBuffer;
    _tamor_vi::CVMutex m_mutex;
    int m_open;
    int m_owned;       // this cache marked the index open (0) and writes it whole
    int m_fileBlocks;  // blocks in the block file, block 0 counted
};

}  // namespace _tamor_framework
