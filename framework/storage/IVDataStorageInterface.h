#pragma once
// IVDataStorageInterface: the key-value store component (instance names
// "tamor_base_datastorage_sqlite_0" and "tamor_base_datastorage_file_0",
// class ids "tamor_base_datastorage_sqlite_engine" and
// "tamor_base_datastorage_file_engine"). String keys, byte-string values,
// typed operations for small values; 1 for success, 0 for failure unless
// said otherwise. The slots keep this order.
#include <cstdint>

#include "framework/component/IVInterface.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class IVDataStorageInterface : public IVInterface {
public:
    // Opens the store name in the folder path ("fifo" is the only mode);
    // memoryCount values in memory in front, fileCount values and sizeLimit
    // bytes on disk (file engine).
    virtual int Init(const _tamor_vi::CVString& path, const _tamor_vi::CVString& name, const _tamor_vi::CVString& mode,
                     int memoryCount, int fileCount, int sizeLimit) = 0;
    // Writes what is pending and closes the store; 1.
    virtual int UnInit() = 0;
    // Init again with the arguments of the last Init.
    virtual int ReInit() = 0;
    virtual int PutInt(const _tamor_vi::CVString& key, int32_t value) = 0;
    virtual int PutUInt(const _tamor_vi::CVString& key, uint32_t value) = 0;
    // The text's UTF-16 units, two bytes each, without terminator.
    virtual int PutString(const _tamor_vi::CVString& key, const _tamor_vi::CVString& value) = 0;
    virtual int PutShort(const _tamor_vi::CVString& key, int16_t value) = 0;
    virtual int PutLong(const _tamor_vi::CVString& key, int32_t value) = 0;
    virtual int PutInt64(const _tamor_vi::CVString& key, int64_t value) = 0;
    virtual int Put(const _tamor_vi::CVString& key, const void* data, int length) = 0;
    // Typed getters answer 0 for a missing key or a value shorter than the
    // type.
    virtual int GetInt(const _tamor_vi::CVString& key, int32_t& value) = 0;
    virtual int GetUInt(const _tamor_vi::CVString& key, uint32_t& value) = 0;
    virtual int GetString(const _tamor_vi::CVString& key, _tamor_vi::CVString& value) = 0;
    virtual int GetShort(const _tamor_vi::CVString& key, int16_t& value) = 0;
    virtual int GetLong(const _tamor_vi::CVString& key, int32_t& value) = 0;
    virtual int GetInt64(const _tamor_vi::CVString& key, int64_t& value) = 0;
    // A new buffer (the caller frees it with the engine allocator) and its
    // length.
    virtual int Get(const _tamor_vi::CVString& key, void*& data, int& length) = 0;
    // Appends every stored key to keys, which must be empty.
    virtual int GetKeys(_tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& keys) = 0;
    virtual int Exists(const _tamor_vi::CVString& key) = 0;
    virtual int Remove(const _tamor_vi::CVString& key) = 0;
    virtual int Clear() = 0;
    // Deletes the store's files (file engine) or drops its table (SQLite).
    virtual int Destroy() = 0;
    // Bytes of the store's file.
    virtual int GetSize() = 0;
    virtual int GetCount() = 0;
    // Append at most count keys, skipping offset from the oldest (or the
    // newest) end; the number listed.
    virtual int GetOldestKeys(_tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& keys, int offset,
                              int count) = 0;
    virtual int GetNewestKeys(_tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& keys, int offset,
                              int count) = 0;
    // Commits the pending changes (the file engine writes its blocks and
    // its index); 0 without database or files, or when the commit fails or
    // a failed change took the changes before it along (the last failure
    // says why).
    virtual int Commit() = 0;
    // Opens a transaction (or keeps the one open) that the next commit
    // ends, so that a batch of changes costs the disk one sync instead of
    // one each; 0 without database.
    virtual int BeginBatch() = 0;

protected:
    ~IVDataStorageInterface() override {}
};

}  // namespace _tamor_framework
