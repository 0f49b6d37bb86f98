/*
 * Keeps small values by key behind two interchangeable engines: a tile cache with its index and
 * block files, or one SQLite table with an optional memory level in front. The class id given to
 * the factory picks the engine, and Init then sets either m_cache or m_database and m_memory,
 * which the other methods test to choose their path. Keys pass through StoredKey before they are
 * looked up, and the typed operations go through Put and Get. SQLite changes gather in a
 * transaction that Commit, a later Get or UnInit ends; failures met on the way are noted and told
 * by the next Commit.
 */
#include "framework/storage/VDataStorage.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "framework/component/VNewComponent.h"
#include "framework/storage/GridDataCache.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVByteWriter;
using _tamor_vi::CVDatabase;
using _tamor_vi::CVFile;
using _tamor_vi::CVResultSet;
using _tamor_vi::CVStatement;
using _tamor_vi::CVString;

namespace {

// Store names become table and file names: letters, digits and "_" only.
int IsStoreName(const CVString& name) {
    // Init lets an empty name through for a store held only in memory, so it tests for that before
    // calling here. The table name is joined into the SQL text unquoted, since SQLite cannot bind
    // a name as a parameter; this check is what keeps other SQL out of it.
    if (name.IsEmpty()) return 0;
    for (int i = 0; i < name.GetLength(); ++i) {
        unsigned short c = name.GetAt(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return 0;
    }
    return 1;
}

// Gives GetKeys a type that std::unordered_set can hash; a null buffer becomes the empty string.
std::u16string Units(const CVString& s) {
    const unsigned short* b = s.GetBuffer();
    return b ? std::u16string(reinterpret_cast<const char16_t*>(b), static_cast<std::size_t>(s.GetLength()))
             : std::u16string();
}

// What SQLite says of the last failure on db, with the system's reason when
// it was the disk's ("disk I/O error: File too large").
std::string SqliteReason(sqlite3* db) {
    // The message is copied at once, because SQLite may reuse its text on the next call on the
    // same handle. Callers therefore also ask for the reason before they close a statement or the
    // database.
    if (!db) return "no database";
    std::string why = sqlite3_errmsg(db);
    // The low byte of an extended code is its primary code: 778 (a failed write) & 0xFF gives 10,
    // SQLITE_IOERR.
    const int primary = sqlite3_extended_errcode(db) & 0xFF;
    const int system = sqlite3_system_errno(db);
    if ((primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN) && system != 0)
        why += std::string(": ") + std::strerror(system);
    return why;
}

// A query that found no row leaves its statement unreset, and a statement
// kept for the next call must be reset before it is bound again: a result
// set resets the statement it holds when it goes.
void Rewind(CVStatement& st) {
    CVResultSet rs;
    rs.statement = &st;
}

// A typed value as its bytes, low byte first.
template <typename T>
int PutLittleEndian(IVDataStorageInterface& s, const CVString& key, T value) {
    // The shifts work on the unsigned twin of the type, so negative values keep their bit pattern:
    // the int16_t -2 is 0xFFFE and is stored as FE FF.
    unsigned char bytes[sizeof(T)];
    const auto u = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(u >> (8 * i));
    return s.Put(key, bytes, static_cast<int>(sizeof(T)));
}

// A typed value from the first bytes of the key's value; 0 when the key is
// missing or its value is shorter than the type.
template <typename T>
int GetLittleEndian(IVDataStorageInterface& s, const CVString& key, T& value) {
    // On failure value is left as it was. A longer value is accepted and only its first bytes
    // count. The buffer from Get belongs to this function, so it is freed whether or not the
    // length was enough.
    void* data = nullptr;
    int length = 0;
    if (!s.Get(key, data, length)) return 0;
    const int ok = length >= static_cast<int>(sizeof(T)) ? 1 : 0;
    if (ok) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        std::make_unsigned_t<T> u = 0;
        // Runs from the highest byte down: for FE FF, u becomes 0xFF, then 0xFFFE, which is -2 as
        // int16_t.
        for (std::size_t i = sizeof(T); i-- > 0;) u = static_cast<std::make_unsigned_t<T>>((u << 8) | bytes[i]);
        value = static_cast<T>(u);
    }
    VFREE(data);
    return ok;
}

}  // namespace

CVDataStorage::CVDataStorage()
    : m_cache(nullptr),
      m_database(nullptr),
      m_memory(nullptr),
      m_pending(0),
      m_memoryCount(0),
      m_fileCount(0),
      m_sizeLimit(0) {}

// Commits pending changes and closes the store, so an owner need not call UnInit first.
CVDataStorage::~CVDataStorage() { UnInit(); }

int CVDataStorage::AnswersTo(const CVString& classId) {
    return classId.Compare(kDataStorageSqliteClassId) == 0 || classId.Compare(kDataStorageFileClassId) == 0;
}

// Maps a caller's key to the one kept in the store. Short keys stay as they are; from
// kStoredKeyUnits units on, the key is replaced by the MD5 of its UTF-16 bytes, low byte first, as
// 32 hex digits. The listing methods return this stored form, so a long key comes back as its
// digest. Changing the byte order or the limit would make values already on disk unreachable.
int CVDataStorage::StoredKey(const CVString& key, CVString& out) {
    const int n = key.GetLength();
    if (n < 1) return 0;
    if (n < kStoredKeyUnits) {
        out = key;
        return 1;
    }
    // Twice the length must still fit the int passed to HexDigest: 0x3FFFFFFF units make
    // 0x7FFFFFFE bytes.
    if (n > 0x3FFFFFFF) return 0;
    std::vector<char> bytes(static_cast<std::size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        unsigned short u = key.GetAt(i);
        bytes[2 * static_cast<std::size_t>(i)] = static_cast<char>(u & 0xFF);
        bytes[2 * static_cast<std::size_t>(i) + 1] = static_cast<char>(u >> 8);
    }
    // Room for 32 digits and the terminator. The buffer starts zeroed, so a digest that was not
    // written shows up as a wrong length below.
    char hex[33] = {};
    _tamor_vi::MD5().HexDigest(hex, bytes.data(), static_cast<int>(bytes.size()));
    if (std::strlen(hex) != 32) return 0;
    out = hex;
    return 1;
}

// Both class ids are answered whichever engine the object has. The reference is counted before the
// pointer is handed out, and the caller gives it back with Release; on failure out is not written.
int CVDataStorage::QueryInterface(const CVString& classId, void** out) {
    if (!out || !AnswersTo(classId)) return VCOM_NOTIMPL;
    AddRef();
    *out = static_cast<IVDataStorageInterface*>(this);
    return VCOM_OK;
}

int CVDataStorage::Release() { return CVNewComponent<CVDataStorage>::Release(this, m_ref); }

int CVDataStorage::AddRef() { return m_ref.Add(); }

int CVDataStorage::IsFileEngine() const { return m_engine.Compare("file") == 0; }
int CVDataStorage::IsSqliteEngine() const { return m_engine.Compare("sqlite") == 0; }

// ---- opening and closing ---------------------------------------------------

int CVDataStorage::Init(const CVString& path, const CVString& name, const CVString& mode, int memoryCount,
                        int fileCount, int sizeLimit) {
    // The arguments are kept as given, before negative limits are replaced and even when the rest
    // fails, so that ReInit can repeat the same call.
    m_path = path;
    m_name = name;
    m_mode = mode;
    m_memoryCount = memoryCount;
    m_fileCount = fileCount;
    m_sizeLimit = sizeLimit;
    // Closes a store left open by an earlier Init, committing its pending changes, before the
    // paths are replaced.
    UnInit();
    m_storePath.Empty();
    m_tableName.Empty();
    if (mode.Compare("fifo") != 0)
        return V_FAIL(0, "mode \"%s\": the only mode is \"fifo\"", StorageText(mode).c_str());
    if (!IsFileEngine() && !IsSqliteEngine()) return V_FAIL(0, "%s", "the storage has no engine");
    // Negative counts pass this test on purpose: they mean "as many as allowed" and become
    // kMaxCount below. Zero keeps its own meaning, no such level.
    if (memoryCount > kMaxCount || fileCount > kMaxCount)
        return V_FAIL(0, "counts %d and %d: at most %d values each", memoryCount, fileCount,
                      static_cast<int>(kMaxCount));
    if (!name.IsEmpty() && !IsStoreName(name))
        return V_FAIL(0, "store name \"%s\": letters, digits and _ only", StorageText(name).c_str());
    if (sizeLimit < 0) sizeLimit = kNoLimit;
    if (fileCount < 0) fileCount = kMaxCount;
    if (memoryCount < 0) memoryCount = kMaxCount;

    // One missing part makes the store live in memory only. In this function the SQLite engine
    // uses fileCount and sizeLimit only for this test; the file engine hands them on to its cache.
    int persistent = !path.IsEmpty() && !name.IsEmpty() && fileCount != 0 && sizeLimit != 0;
    if (persistent && !CVFile::IsDirectoryExist(path.GetBuffer()) && !CVFile::CreateDirectory(path.GetBuffer())) {
        const std::string where = StorageText(path);
        return V_FAIL(0, "%s: the folder cannot be made%s", where.c_str(), _tamor_vi::VNotAFolderText(where).c_str());
    }
    if (!persistent && memoryCount == 0)
        return V_FAIL(0, "%s", "a store without folder, name, file count or size limit needs a memory count");

    if (IsFileEngine()) {
        m_cache = VNew(CGridDataCache, 1);
        int ok = 0;
        if (m_cache) {
            if (persistent) {
                m_storePath = _tamor_vi::VJoinPath(path, name);
                ok = m_cache->Init(m_storePath + ".idx", m_storePath + ".dat", memoryCount, fileCount, sizeLimit);
            } else {
                ok = m_cache->Init(CVString(), CVString(), memoryCount, 0, 0);
            }
        }
        // UnInit deletes the cache that did not open, so a non-null m_cache can stand for an open
        // store in the other methods.
        if (!ok) {
            UnInit();
            return 0;
        }
        return 1;
    }

    if (memoryCount != 0) {
        m_memory = VNew(CGridDataCache, 1);
        if (!m_memory || !m_memory->Init(CVString(), CVString(), memoryCount, 0, 0)) {
            UnInit();
            return V_FAIL(0, "no memory for %d values", memoryCount);
        }
    }
    // Without a database the store still works from m_memory; the methods below test both pointers
    // for that reason.
    if (!persistent) return 1;
    m_tableName = name;
    m_storePath = _tamor_vi::VJoinPath(path, name) + ".sdb";
    m_database = VNew(CVDatabase, 1);
    int rc = m_database ? m_database->Open(m_storePath) : -1;
    // The stores hold caches and settings: a damaged file is set aside and
    // the store starts empty rather than failing every later start.
    if (rc == 0 && m_database->CheckIntegrity() == 0) {
        // The file is closed before it is renamed, and opened again under the old name, which
        // makes a new empty database. If it cannot be set aside, rc is -1 and Init fails below.
        m_database->Close();
        rc = SetAsideDamaged() ? m_database->Open(m_storePath) : -1;
    }
    if (rc != 0) {
        std::string where = StorageText(m_storePath);
        UnInit();
        return V_FAIL(0, "%s: the database cannot be opened (SQLite code %d)", where.c_str(), rc);
    }
    if (!m_database->IsTableExist(m_tableName) && !CreateSchema()) {
        // Both texts are taken before UnInit, which deletes the database the reason is read from.
        const std::string where = StorageText(m_storePath), why = SqliteReason(m_database->handle);
        UnInit();
        return V_FAIL(0, "%s: table %s cannot be made: %s", where.c_str(), StorageText(name).c_str(), why.c_str());
    }
    // Changes from here on share one transaction instead of being synced one by one. Committing
    // does not open the next one: after that each change commits by itself until BeginBatch or
    // Clear begins another.
    m_database->BeginTransaction();
    return 1;
}

// Expects the database to be closed. Only the latest damaged file is kept, since an older one of
// the same name is removed first to make way for the rename.
int CVDataStorage::SetAsideDamaged() {
    const CVString aside = m_storePath + ".damaged";
    const CVString journal = m_storePath + "-journal";
    CVFile::Remove(aside.GetBuffer());
    if (!CVFile::Rename(m_storePath.GetBuffer(), aside.GetBuffer())) {
        _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kWarning, "%s: damaged, and it cannot be set aside\n",
                              StorageText(m_storePath).c_str());
        return 0;
    }
    // A journal left beside it belongs to the damaged file, not to the new one.
    if (CVFile::IsFileExist(journal.GetBuffer())) {
        // SQLite finds a journal by the database's name plus "-journal", so the pair stays
        // matched: x.sdb.damaged with x.sdb.damaged-journal.
        const CVString journalAside = aside + "-journal";
        CVFile::Remove(journalAside.GetBuffer());
        CVFile::Rename(journal.GetBuffer(), journalAside.GetBuffer());
    }
    _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kWarning, "%s: damaged; set aside as %s, the store starts empty\n",
                          StorageText(m_storePath).c_str(), StorageText(aside).c_str());
    return 1;
}

// May be called at any time and more than once: Init, its failure paths, Clear, Destroy and the
// destructor do. m_storePath is left set, because Destroy still needs it to find the files.
int CVDataStorage::UnInit() {
    if (m_cache) {
        VDelete(m_cache);  // writes the index
        m_cache = nullptr;
    }
    if (m_database) {
        // SQLite does not close a database while it has unfinalized statements, so these go first.
        // The commit has to precede Close as well, because closing rolls back an open transaction.
        CloseStatements();
        if (m_pending > 0) m_database->CommitTransaction();
        m_database->Close();
        VDelete(m_database);
        m_database = nullptr;
    }
    if (m_memory) {
        VDelete(m_memory);
        m_memory = nullptr;
    }
    m_pending = 0;
    m_rolledBack.clear();
    m_unkept.clear();
    return 1;
}

int CVDataStorage::ReInit() {
    // Init takes references and assigns these members, so it gets copies rather than the members
    // themselves.
    const CVString path = m_path, name = m_name, mode = m_mode;
    return Init(path, name, mode, m_memoryCount, m_fileCount, m_sizeLimit);
}

// ---- SQL -------------------------------------------------------------------

int CVDataStorage::Run(const CVString& sql) {
    // For statements used once. CompileStatement answers 0 for success, while ExecUpdate's nonzero
    // result means it worked, so the result here can be chained with &&.
    if (!m_database) return 0;
    CVStatement st;
    if (m_database->CompileStatement(sql, st) != 0) return 0;
    return st.ExecUpdate();
}

int CVDataStorage::CreateSchema() {
    // auto_vacuum comes first because SQLite switches it on simply only while the database has no
    // tables. AUTOINCREMENT makes ids grow without reuse, and ListKeys relies on that to tell
    // older rows from newer ones.
    return Run(CVString("PRAGMA auto_vacuum = 1;")) &&
           Run(CVString("CREATE TABLE ") + m_tableName +
               " ( id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(64), value blob )") &&
           Run(CVString("CREATE INDEX ") + m_tableName + "_idx_key" + " ON " + m_tableName + "( key )");
}

// Drops table and index, then commits; 1 when the table drop ran.
int CVDataStorage::DropTable() {
    // Callers make sure m_database is set. The kept statements refer to the table, and one still
    // running would make SQLite refuse the drop.
    CloseStatements();
    int dropped = Run(CVString("DROP TABLE IF EXISTS ") + m_tableName);
    // SQLite drops a table's indexes along with it, so this normally finds nothing to do; IF
    // EXISTS keeps that from being an error.
    Run(CVString("DROP INDEX IF EXISTS ") + m_tableName + "_idx_key");
    // The changes counted and the failures noted concerned rows that are now gone, so the next
    // Commit must not report them.
    m_pending = 0;
    m_rolledBack.clear();
    m_unkept.clear();
    m_database->CommitTransaction();
    return dropped;
}

// Compiles on first use and keeps the statement. Once the handle is set sql is ignored, so each
// member must be used with one text only and be closed when the table goes or its name changes.
int CVDataStorage::Prepared(CVStatement& st, const CVString& sql) {
    if (st.handle) return 1;
    if (!m_database || m_database->CompileStatement(sql, st) != 0) {
        st.Close();
        return 0;
    }
    return 1;
}

void CVDataStorage::CloseStatements() {
    m_insert.Close();
    m_select.Close();
    m_exists.Close();
    m_delete.Close();
}

// ---- values ----------------------------------------------------------------

int CVDataStorage::Put(const CVString& key, const void* data, int length) {
    CVString stored;
    // Empty values are refused, which lets Get treat a length of 0 as a miss.
    if (!data || length < 1 || !StoredKey(key, stored)) return 0;
    if (m_cache) return m_cache->Put(stored, data, length, 1);
    int ok = m_memory ? m_memory->Put(stored, data, length, 0) : 0;
    if (m_database &&
        Prepared(m_insert, CVString("INSERT INTO ") + m_tableName + " ( key, value )" + "VALUES( ?, ? )")) {
        // Taken before the statement runs, because a failure can end the transaction; NoteUnkept
        // compares the state before and after.
        const int inTransaction = InTransaction();
        if (m_insert.BindString(1, stored) == 0 && m_insert.BindBlob(2, data, length) == 0 && m_insert.ExecUpdate()) {
            // Counts changes not yet committed: UnInit commits only when it is above 0, and Get
            // commits once it passes kCommitAfter.
            ++m_pending;
            ok = 1;
        } else {
            // Not kept (a full disk): said, and not answered from memory
            // either, as if it had been.
            const std::string why = SqliteReason(m_database->handle);
            NoteUnkept(inTransaction, why);
            m_insert.Close();  // prepared again on the next put
            if (m_memory) m_memory->Remove(stored, 0);
            return V_FAIL(0, "%s: the value was not kept: %s", StorageText(m_storePath).c_str(), why.c_str());
        }
    }
    return ok;
}

int CVDataStorage::Get(const CVString& key, void*& data, int& length) {
    // Cleared first, so every failure leaves null and 0 and the caller has nothing to free.
    data = nullptr;
    length = 0;
    CVString stored;
    if (!StoredKey(key, stored)) return 0;
    if (m_cache) {
        int n = 0;
        unsigned char* p = m_cache->Get(stored, &n);
        if (!p) return 0;
        data = p;
        length = n;
        return 1;
    }
    // The memory level answers first. A value found in the database below is not copied into it,
    // so only Put fills that level.
    if (m_memory) {
        int n = 0;
        if (unsigned char* p = m_memory->Get(stored, &n)) {
            data = p;
            length = n;
            return 1;
        }
    }
    if (!m_database || !Prepared(m_select, CVString("SELECT value FROM ") + m_tableName + " WHERE key = ?")) return 0;
    if (m_select.BindString(1, stored) != 0) return 0;
    unsigned char* copy = nullptr;
    int n = 0;
    {
        // The inner braces end the result set, which resets m_select, before the commit that may
        // follow.
        CVResultSet rs;
        if (!m_select.ExecQuery(rs)) {
            Rewind(m_select);
            return 0;
        }
        if (!rs.Next()) return 0;
        // The blob is read in two calls: a null buffer asks for the length, then the second call
        // fills a buffer of that size. A differing count is treated as a failed read and the
        // buffer is freed.
        rs.GetBlobValue(0, nullptr, &n);
        if (n <= 0) return 0;
        copy = static_cast<unsigned char*>(VMALLOC(n));
        if (!copy) return 0;
        int got = n;
        rs.GetBlobValue(0, copy, &got);
        if (got != n) {
            VFREE(copy);
            return 0;
        }
    }
    // Long runs of changes are committed during a read, so that they do not wait for Commit or
    // UnInit.
    if (m_pending > kCommitAfter) {
        m_pending = 0;
        m_database->CommitTransaction();
    }
    data = copy;
    length = n;
    return 1;
}

int CVDataStorage::Exists(const CVString& key) {
    CVString stored;
    if (!StoredKey(key, stored)) return 0;
    if (m_cache) return m_cache->Exists(stored);
    if (m_memory && m_memory->Exists(stored)) return 1;
    if (!m_database || !Prepared(m_exists, CVString("SELECT key FROM ") + m_tableName + " WHERE key = ?")) return 0;
    if (m_exists.BindString(1, stored) != 0) return 0;
    CVResultSet rs;
    // ExecQuery already tells whether there is a row. On a hit rs resets the statement as it goes;
    // on a miss Rewind has to.
    if (m_exists.ExecQuery(rs)) return 1;
    Rewind(m_exists);
    return 0;
}

int CVDataStorage::Remove(const CVString& key) {
    CVString stored;
    // Exists gets the caller's key, not stored, because it does the mapping itself and a digest
    // could otherwise be mapped again. Stopping here for a missing key also keeps m_pending from
    // counting a delete that touched no row.
    if (!StoredKey(key, stored) || !Exists(key)) return 0;
    if (m_cache) return m_cache->Remove(stored, 1);
    int ok = m_memory ? m_memory->Remove(stored, 0) : 0;
    if (m_database && Prepared(m_delete, CVString("DELETE FROM ") + m_tableName + " WHERE key = ?")) {
        const int inTransaction = InTransaction();
        if (m_delete.BindString(1, stored) == 0 && m_delete.ExecUpdate()) {
            ++m_pending;
            ok = 1;
        } else {
            // The row stays (a full disk, a read-only store): said.
            const std::string why = SqliteReason(m_database->handle);
            // The copy in memory is already gone at this point, so the next Get reads the row that
            // stayed in the database.
            NoteUnkept(inTransaction, why);
            m_delete.Close();
            return V_FAIL(0, "%s: the value was not removed: %s", StorageText(m_storePath).c_str(), why.c_str());
        }
    }
    return ok;
}

int CVDataStorage::GetKeys(CVArray<CVString, CVString&>& keys) {
    if (keys.GetSize() != 0) return 0;
    if (m_cache) return m_cache->GetKeys(keys);
    // Joins the keys of both levels without repeating one that memory shares with the database:
    // rows a, b and memory b, c give a, b, c. The answer is 1 only when at least one key was
    // listed.
    std::unordered_set<std::u16string> listed;
    if (m_database) {
        // st is declared before rs so that it is destroyed after it; the result set still needs
        // the statement to reset it. GetCount and ListKeys keep the same order.
        CVStatement st;
        CVResultSet rs;
        if (m_database->CompileStatement(CVString("SELECT key FROM ") + m_tableName, st) == 0 && st.ExecQuery(rs)) {
            while (rs.Next()) {
                CVString key;
                rs.GetStringValue(0, key);
                listed.insert(Units(key));
                keys.Add(key);
            }
        }
    }
    if (m_memory) {
        CVArray<CVString, CVString&> memoryKeys;
        m_memory->GetKeys(memoryKeys);
        for (int i = 0; i < memoryKeys.GetSize(); ++i)
            if (listed.insert(Units(memoryKeys[i])).second) keys.Add(memoryKeys[i]);
    }
    return keys.GetSize() > 0 ? 1 : 0;
}

int CVDataStorage::Clear() {
    if (m_cache) return m_cache->Clear();
    int ok = m_memory ? m_memory->Clear() : 0;
    if (!m_database) return ok;
    if (DropTable()) ok = 1;
    // Without a table the database is of no use, so the whole store is closed, and later calls
    // find no level to ask.
    if (!CreateSchema()) {
        UnInit();
        return ok;
    }
    m_database->BeginTransaction();
    return ok;
}

int CVDataStorage::Destroy() {
    if (IsFileEngine()) {
        // The cache is closed before its files are removed, since closing it writes the index
        // again.
        UnInit();
        if (m_storePath.IsEmpty()) return 0;
        const CVString index = m_storePath + ".idx", blocks = m_storePath + ".dat";
        // Two separate calls, so that the block file is removed even when the index could not be.
        int a = CVFile::Remove(index.GetBuffer());
        int b = CVFile::Remove(blocks.GetBuffer());
        return a && b ? 1 : 0;
    }
    // The SQLite file itself stays and the database remains open, but without its table; Clear or
    // a new Init makes the table again.
    int ok = m_memory ? m_memory->Clear() : 0;
    if (m_database && DropTable()) ok = 1;
    return ok;
}

int CVDataStorage::GetSize() {
    if (m_cache) return m_cache->GetFileSize();
    if (!m_database) return 0;
    // Measures the database file on disk through a handle of its own, so changes still held in the
    // open transaction may not show yet.
    CVFile f;
    if (!f.Open(m_storePath, CVFile::kRead)) return 0;
    int n = f.GetLength();
    return n > 0 ? n : 0;
}

// The cache is counted by listing its keys. With SQLite only table rows count, not values held
// just in memory.
int CVDataStorage::GetCount() {
    if (m_cache) {
        CVArray<CVString, CVString&> keys;
        m_cache->GetKeys(keys);
        return keys.GetSize();
    }
    if (!m_database) return 0;
    CVStatement st;
    CVResultSet rs;
    if (m_database->CompileStatement(CVString("SELECT count(*) FROM ") + m_tableName, st) != 0 || !st.ExecQuery(rs) ||
        !rs.Next())
        return 0;
    return rs.GetIntValue(0);
}

// Appends to keys, which need not be empty. Age means last use in the file engine but order of
// insertion in SQLite, where ids stand for it.
int CVDataStorage::ListKeys(CVArray<CVString, CVString&>& keys, int offset, int count, int newestFirst) {
    if (offset < 0 || count < 1) return 0;
    if (m_cache) {
        // The cache lists its keys most recent first.
        CVArray<CVString, CVString&> all;
        m_cache->GetKeys(all);
        int listed = 0;
        // With five keys, offset 1 and count 2, the newest are at indexes 1 and 2, the oldest at 3
        // and 2.
        for (int i = offset; i < all.GetSize() && listed < count; ++i, ++listed)
            keys.Add(all[newestFirst ? i : all.GetSize() - 1 - i]);
        return listed;
    }
    if (!m_database) return 0;
    // Large enough: the longer text with two ten-digit numbers takes 53 characters.
    char tail[80];
    std::snprintf(tail, sizeof tail,
                  newestFirst ? " order by id desc LIMIT %d OFFSET %d " : " order by id asc LIMIT %d OFFSET %d ", count,
                  offset);
    CVStatement st;
    CVResultSet rs;
    if (m_database->CompileStatement(CVString("SELECT key FROM ") + m_tableName + tail, st) != 0 || !st.ExecQuery(rs))
        return 0;
    int listed = 0;
    while (rs.Next()) {
        CVString key;
        rs.GetStringValue(0, key);
        keys.Add(key);
        ++listed;
    }
    return listed;
}

int CVDataStorage::GetOldestKeys(CVArray<CVString, CVString&>& keys, int offset, int count) {
    return ListKeys(keys, offset, count, 0);
}

int CVDataStorage::GetNewestKeys(CVArray<CVString, CVString&>& keys, int offset, int count) {
    return ListKeys(keys, offset, count, 1);
}

int CVDataStorage::Commit() {
    if (m_cache) return m_cache->Commit();
    if (!m_database) return 0;
    m_pending = 0;
    // Taken and cleared before any return, so a failure is told by one Commit and does not spoil
    // the next.
    const std::string unkept = m_unkept;
    m_unkept.clear();
    // A change that failed on the disk can take the whole transaction with
    // it: SQLite rolls it back and is in autocommit again, so the check
    // below would find nothing begun.
    if (!m_rolledBack.empty()) {
        const std::string why = m_rolledBack;
        m_rolledBack.clear();
        return V_FAIL(0, "%s: the changes were not kept: %s", StorageText(m_storePath).c_str(), why.c_str());
    }
    // Nothing begun is nothing to keep. A commit that fails (a full disk)
    // has lost every change since the last one: said, not taken as kept.
    if (m_database->handle && !sqlite3_get_autocommit(m_database->handle) &&
        m_database->CommitTransaction() != SQLITE_OK)
        return V_FAIL(0, "%s: the changes were not kept: %s", StorageText(m_storePath).c_str(),
                      SqliteReason(m_database->handle).c_str());
    // Changes refused one by one (a read-only store) leave the transaction
    // open and empty: what went in is kept, the rest is said.
    if (!unkept.empty())
        return V_FAIL(0, "%s: the changes were not kept: %s", StorageText(m_storePath).c_str(), unkept.c_str());
    return 1;
}

int CVDataStorage::InTransaction() const {
    // SQLite's autocommit flag is 0 inside a transaction, hence the negation.
    return m_database && m_database->handle && !sqlite3_get_autocommit(m_database->handle) ? 1 : 0;
}

// Sorts a failed change into two cases. If a transaction was open before and is gone now, the
// changes before it were lost too, and m_rolledBack says so; if it is still open, as with a
// read-only store, only m_unkept is set. The first reason is kept in each, as later failures often
// just follow from it.
void CVDataStorage::NoteUnkept(int wasInTransaction, const std::string& why) {
    if (wasInTransaction && !InTransaction() && m_rolledBack.empty()) m_rolledBack = why;
    if (m_unkept.empty()) m_unkept = why;
}

int CVDataStorage::BeginBatch() {
    if (!m_database) return 0;
    // Inside the transaction of Init or Clear SQLite refuses a second one;
    // the batch then simply joins it.
    m_database->BeginTransaction();
    return 1;
}

// ---- typed values (little-endian) -----------------------------------------

int CVDataStorage::PutInt(const CVString& key, int32_t value) { return PutLittleEndian(*this, key, value); }
// No type is stored with the bytes, so a value may be read as a shorter type but not as a longer
// one: after PutInt of 70000, GetShort gives 4464 (the low two bytes) and GetInt64 answers 0.
int CVDataStorage::PutUInt(const CVString& key, uint32_t value) { return PutLittleEndian(*this, key, value); }
int CVDataStorage::PutLong(const CVString& key, int32_t value) { return PutLittleEndian(*this, key, value); }
int CVDataStorage::PutShort(const CVString& key, int16_t value) { return PutLittleEndian(*this, key, value); }
int CVDataStorage::PutInt64(const CVString& key, int64_t value) { return PutLittleEndian(*this, key, value); }
int CVDataStorage::GetInt(const CVString& key, int32_t& value) { return GetLittleEndian(*this, key, value); }
int CVDataStorage::GetUInt(const CVString& key, uint32_t& value) { return GetLittleEndian(*this, key, value); }
int CVDataStorage::GetLong(const CVString& key, int32_t& value) { return GetLittleEndian(*this, key, value); }
int CVDataStorage::GetShort(const CVString& key, int16_t& value) { return GetLittleEndian(*this, key, value); }
int CVDataStorage::GetInt64(const CVString& key, int64_t& value) { return GetLittleEndian(*this, key, value); }

// An empty text has no bytes, so Put refuses it and the result is 0.
int CVDataStorage::PutString(const CVString& key, const CVString& value) {
    CVByteWriter w;
    for (int i = 0; i < value.GetLength(); ++i) w.U16(value.GetAt(i));
    return Put(key, w.Data().data(), static_cast<int>(w.Data().size()));
}

// The whole value as UTF-16 units; an odd last byte is not a unit.
int CVDataStorage::GetString(const CVString& key, CVString& value) {
    void* data = nullptr;
    int length = 0;
    if (!Get(key, data, length)) return 0;
    // Five bytes make two units; a single byte makes none, and the call fails with value
    // unchanged.
    const int units = length / 2;
    int ok = units > 0 ? 1 : 0;
    if (ok) {
        _tamor_vi::CVByteReader r(data, static_cast<std::size_t>(length));
        // One unit more than the text, left at zero: the assignment below gets only a pointer and
        // needs the terminator to find the end.
        std::vector<unsigned short> text(static_cast<std::size_t>(units) + 1, 0);
        for (int i = 0; i < units; ++i) text[static_cast<std::size_t>(i)] = r.U16();
        value = text.data();
    }
    VFREE(data);
    return ok;
}

// ---- factory ---------------------------------------------------------------

int CreateDataStorageInstance(const CVString& classId, void** out) {
    // The class id names the engine the store keeps its values in.
    return CVNewComponent<CVDataStorage>::Create(classId, out, [&classId](CVDataStorage& storage) {
        // Must be set before Init, which refuses a storage without an engine name.
        storage.SetEngineName(CVString(classId.Compare(kDataStorageFileClassId) == 0 ? "file" : "sqlite"));
        return 1;
    });
}

}  // namespace _tamor_framework
