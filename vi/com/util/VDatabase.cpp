#include "vi/com/util/VDatabase.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

#include "vi/vos/vbase/VCMMap.h"

namespace _tamor_vi {

namespace {

const char16_t kEmpty16[] = u"";

// The string's zero-terminated units, or an empty text for a string without
// a buffer (SQLite reads to the terminator).
const void* Text16(const CVString& s) { return s.GetBuffer() ? static_cast<const void*>(s.GetBuffer()) : kEmpty16; }

}  // namespace

// ---- CVDatabase ------------------------------------------------------------

CVDatabase::CVDatabase() : handle(nullptr), transaction(1) {}

CVDatabase::~CVDatabase() { Close(); }

int CVDatabase::Open(const CVString& path) {
    if (handle) return 0;
    sqlite3* db = nullptr;
    // The name's own bytes: a folder whose name is not UTF-8 came in as
    // kept bytes (VCMMap), which SQLite's UTF-16 interface would turn into
    // U+FFFD and so name another file.
    const std::string bytes = CVCMMap::Utf8Of(path.GetBuffer(), path.GetLength());
    int rc = sqlite3_open(bytes.c_str(), &db);
    if (rc != SQLITE_OK) {
        // SQLite hands out a handle even on failure; keeping it would make
        // the object look open.
        sqlite3_close(db);
        return rc;
    }
    // Another connection to the file (a second store of it, a reader of the
    // application) holds it for moments: a write or a commit waits for it
    // instead of failing at once and leaving its changes uncommitted.
    sqlite3_busy_timeout(db, kVDbBusyWaitMs);
    // A new file is made in UTF-16, as the UTF-16 interface always made
    // them; a file already made keeps its own (SQLite ignores this then).
    sqlite3_exec(db, "PRAGMA encoding = 'UTF-16'", nullptr, nullptr, nullptr);
    handle = db;
    return rc;
}

int CVDatabase::Close() {
    if (!handle) return kVDbNotOpen;
    int rc = sqlite3_close_v2(handle);
    handle = nullptr;
    return rc;
}

int CVDatabase::BeginTransaction() {
    if (!handle) return SQLITE_MISUSE;
    int rc = sqlite3_exec(handle, "begin transaction", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) transaction = 1;
    return rc;
}

int CVDatabase::CommitTransaction() {
    if (!handle) return SQLITE_MISUSE;
    int rc = sqlite3_exec(handle, "commit transaction", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) transaction = 0;
    return rc;
}

int CVDatabase::CompileStatement(const CVString& sql, CVStatement& st) {
    if (sql.IsEmpty()) return SQLITE_OK;
    return st.Prepare(*this, sql);
}

int CVDatabase::IsTableExist(const CVString& name) {
    if (!handle) return 0;
    CVStatement st;
    if (st.Prepare(*this, CVString("select [sql] from sqlite_master where [type] = 'table' and name = ?")) != SQLITE_OK)
        return 0;
    // Bound, never spliced: a quote in the name is just a character.
    if (sqlite3_bind_text16(st.handle, 1, Text16(name), -1, SQLITE_TRANSIENT) != SQLITE_OK) return 0;
    return sqlite3_step(st.handle) == SQLITE_ROW ? 1 : 0;
}

int CVDatabase::CheckIntegrity() {
    if (!handle) return -1;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(handle, "PRAGMA quick_check(1)", -1, &st, nullptr);
    int verdict = -1;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(st, 0);
            verdict = text && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0 ? 1 : 0;
        }
    }
    sqlite3_finalize(st);
    if (verdict < 0) {
        const int primary = rc & 0xff;
        if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) verdict = 0;
    }
    return verdict;
}

// ---- CVStatement ----------------------------------------------------------

CVStatement::CVStatement() : handle(nullptr), reserved(nullptr) {}

CVStatement::~CVStatement() { Close(); }

int CVStatement::Prepare(CVDatabase& db, const CVString& sql) {
    Close();  // a statement prepared before would otherwise leak
    if (!db.handle) return SQLITE_MISUSE;
    return sqlite3_prepare16_v2(db.handle, Text16(sql), -1, &handle, nullptr);
}

int CVStatement::Close() {
    if (!handle) return kVDbNotPrepared;
    int rc = sqlite3_finalize(handle);
    handle = nullptr;
    return rc;
}

int CVStatement::BindString(int index, const CVString& s) {
    if (!handle) return SQLITE_MISUSE;
    if (!s.GetBuffer()) return sqlite3_bind_null(handle, index);
    return sqlite3_bind_text16(handle, index, s.GetBuffer(), -1, SQLITE_TRANSIENT);
}

int CVStatement::BindInt(int index, int v) {
    if (!handle) return SQLITE_MISUSE;
    return sqlite3_bind_int(handle, index, v);
}

int CVStatement::BindBlob(int index, const void* data, int len) {
    if (!handle) return SQLITE_MISUSE;
    if (!data) return sqlite3_bind_null(handle, index);
    // SQLite leaves a negative blob length undefined.
    if (len < 0) return SQLITE_MISUSE;
    return sqlite3_bind_blob(handle, index, data, len, SQLITE_TRANSIENT);
}

int CVStatement::ExecUpdate() {
    if (!handle) return 0;
    if (sqlite3_step(handle) != SQLITE_DONE) return 0;
    sqlite3_reset(handle);
    return 1;
}

int CVStatement::ExecQuery(CVResultSet& rs) {
    if (rs.statement) {
        sqlite3_reset(rs.statement->handle);
        rs.statement = nullptr;
    }
    if (!handle) return 0;
    if (sqlite3_step(handle) != SQLITE_ROW) return 0;
    sqlite3_reset(handle);
    rs.statement = this;
    return 1;
}

// ---- CVResultSet ----------------------------------------------------------

CVResultSet::CVResultSet() : statement(nullptr) {}

CVResultSet::~CVResultSet() {
    if (statement && statement->handle) sqlite3_reset(statement->handle);
    statement = nullptr;
}

int CVResultSet::Next() {
    if (!statement || !statement->handle) return 0;
    int rc = sqlite3_step(statement->handle);
    if (rc == SQLITE_ROW) return 1;
    if (rc == SQLITE_DONE) sqlite3_reset(statement->handle);
    return 0;
}

int CVResultSet::GetIntValue(int column) {
    if (!statement || !statement->handle) return 0;
    return sqlite3_column_int(statement->handle, column);
}

void CVResultSet::GetStringValue(int column, CVString& out) {
    if (!statement || !statement->handle) return;
    const void* text = sqlite3_column_text16(statement->handle, column);
    if (!text)
        out.Empty();
    else
        out = static_cast<const unsigned short*>(text);
}

void CVResultSet::GetBlobValue(int column, void* dst, int* len) {
    if (!statement || !statement->handle || !len) return;
    // The blob first, then its size, as SQLite asks for.
    const void* blob = sqlite3_column_blob(statement->handle, column);
    int n = sqlite3_column_bytes(statement->handle, column);
    if (dst && *len >= n && n > 0 && blob) std::memcpy(dst, blob, static_cast<size_t>(n));
    *len = n;
}

int CVResultSet::GetCount() {
    if (!statement || !statement->handle) return 0;
    int n = 0;
    while (Next()) ++n;
    sqlite3_reset(statement->handle);
    return n;
}

}  // namespace _tamor_vi
