#pragma once
// CVDataStorage: the key-value store component, with two engines chosen by
// the class id it is created for:
//   "file"    the tile caches: a memory level in front of PATH/NAME.idx and
//             PATH/NAME.dat (at most fileCount values and sizeLimit bytes;
//             the least recently used values make room); Commit and UnInit
//             write the index
//   "sqlite"  the table NAME in PATH/NAME.sdb, with a memory level of
//             memoryCount values in front; the table keeps every value put
//             (a key put twice has two rows) until Clear or Destroy
// A store with an empty path or name (or no file count or size limit)
// lives in memory only. Keys of 32 UTF-16 units or more are stored as the
// 32 lower-case hex digits of the MD5 of their units (low byte first). Keys
// reach SQL only as bound parameters; store names are [A-Za-z0-9_]+, since
// they name the table and the files.
//
// Transactions: Init and Clear begin one; it ends with the first commit
// (Commit, Destroy, Clear, UnInit, or a database read while more than 40
// changes are pending), after which SQLite commits each change by itself
// until the next Init or Clear, or a batch (BeginBatch) opens one again.
//
// No lock of its own: the caches lock themselves, and the owner of a store
// serialises its calls (the pending count and the transaction are not
// guarded).
#include <string>

#include "framework/component/IVInterface.h"
#include "framework/storage/IVDataStorageInterface.h"
#include "vi/com/util/VDatabase.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CGridDataCache;

constexpr const char* kDataStorageSqliteName = "tamor_base_datastorage_sqlite_0";
constexpr const char* kDataStorageFileName = "tamor_base_datastorage_file_0";
constexpr const char* kDataStorageSqliteClassId = "tamor_base_datastorage_sqlite_engine";
constexpr const char* kDataStorageFileClassId = "tamor_base_datastorage_file_engine";

class CVDataStorage : public IVDataStorageInterface {
public:
    enum {
        kMaxCount = 20480,      // memory and file counts
        kCommitAfter = 40,      // pending changes a database read commits beyond
        kStoredKeyUnits = 32,   // keys this long or longer are stored as their MD5
        kNoLimit = 0x7FFFFFFF,  // a negative size limit
    };

    CVDataStorage();
    ~CVDataStorage() override;
    CVDataStorage(const CVDataStorage&) = delete;
    CVDataStorage& operator=(const CVDataStorage&) = delete;

    // 1 for the two storage class ids.
    static int AnswersTo(const _tamor_vi::CVString& classId);
    // "file" or "sqlite"; set by the factory before Init.
    void SetEngineName(const _tamor_vi::CVString& engine) { m_engine = engine; }
    const _tamor_vi::CVString& GetEngineName() const { return m_engine; }
    // The key as it is stored: itself below 32 units, else its MD5 text.
    // 0 for an empty key.
    static int StoredKey(const _tamor_vi::CVString& key, _tamor_vi::CVString& out);

    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override;
    int Release() override;
    int AddRef() override;

    int Init(const _tamor_vi::CVString& path, const _tamor_vi::CVString& name, const _tamor_vi::CVString& mode,
             int memoryCount, int fileCount, int sizeLimit) override;
    int UnInit() override;
    int ReInit() override;
    int PutInt(const _tamor_vi::CVString& key, int32_t value) override;
    int PutUInt(const _tamor_vi::CVString& key, uint32_t value) override;
    int PutString(const _tamor_vi::CVString& key, const _tamor_vi::CVString& value) override;
    int PutShort(const _tamor_vi::CVString& key, int16_t value) override;
    int PutLong(const _tamor_vi::CVString& key, int32_t value) override;
    int PutInt64(const _tamor_vi::CVString& key, int64_t value) override;
    int Put(const _tamor_vi::CVString& key, const void* data, int length) override;
    int GetInt(const _tamor_vi::CVString& key, int32_t& value) override;
    int GetUInt(const _tamor_vi::CVString& key, uint32_t& value) override;
    int GetString(const _tamor_vi::CVString& key, _tamor_vi::CVString& value) override;
    int GetShort(const _tamor_vi::CVString& key, int16_t& value) override;
    int GetLong(const _tamor_vi::CVString& key, int32_t& value) override;
    int GetInt64(const _tamor_vi::CVString& key, int64_t& value) override;
    int Get(const _tamor_vi::CVString& key, void*& data, int& length) override;
    int GetKeys(_tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& keys) override;
    int Exists(const _tamor_vi::CVString& key) override;
    int Remove(const _tamor_vi::CVString& key) override;
    int Clear() override;
    int Destroy() override;
    int GetSize() override;
    int GetCount() override;
    int GetOldestKeys(_tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& keys, int offset,
                      int count) override;
    int GetNewestKeys(_tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& keys, int offset,
                      int count) override;
    int Commit() override;
    int BeginBatch() override;

private:
    int IsFileEngine() const;
    int IsSqliteEngine() const;
    int Run(const _tamor_vi::CVString& sql);
    int InTransaction() const;
    // After a change failed: remembers why for the next Commit to say (a
    // read-only store refuses each change and keeps the transaction open,
    // a full disk may roll the whole transaction back).
    void NoteUnkept(int wasInTransaction, const std::string& why);
    int CreateSchema();
    // Moves a damaged database file (and its journal) aside as
    // "NAME.sdb.damaged", saying so in the log; 0 when it cannot be moved.
    int SetAsideDamaged();
    int DropTable();
    int Prepared(_tamor_vi::CVStatement& st, const _tamor_vi::CVString& sql);
    void CloseStatements();
    int ListKeys(_tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& keys, int offset, int count,
                 int newestFirst);

    CVRefCount m_ref;
    _tamor_vi::CVString m_storePath;  // file engine: PATH/NAME; SQLite: PATH/NAME.sdb
    CGridDataCache* m_cache;          // file engine
    _tamor_vi::CVString m_tableName;
    _tamor_vi::CVDatabase* m_database;
    CGridDataCache* m_memory;  // SQLite engine's memory level
    int m_pending;             // inserts and deletes since the last commit
    std::string m_rolledBack;  // why a failed change rolled the open transaction back
    std::string m_unkept;      // why the first change since the last commit failed
    _tamor_vi::CVString m_engine;
    _tamor_vi::CVString m_path, m_name, m_mode;
    int m_memoryCount, m_fileCount, m_sizeLimit;
    // Prepared once per open database: the statements every put and get runs.
    _tamor_vi::CVStatement m_insert, m_select, m_exists, m_delete;
};

// The factory of "tamor_base_datastorage_sqlite_0" and
// "tamor_base_datastorage_file_0": a new storage whose engine the class id
// picks.
int CreateDataStorageInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
