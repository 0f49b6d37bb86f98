#pragma once
// Thin wrapper over SQLite's UTF-16 interface: a connection, a prepared
// statement and a cursor over its rows. Results are SQLite's own codes plus
// kVDbNotOpen and kVDbNotPrepared. No SQL is ever assembled from outside
// text: values go through the Bind calls.
#include "vi/vos/vbase/VString.h"

struct sqlite3;
struct sqlite3_stmt;

namespace _tamor_vi {

enum {
    kVDbNotOpen = 1001,      // Close of a database that is not open
    kVDbNotPrepared = 1002,  // Close of a statement that was not prepared
    kVDbBusyWaitMs = 5000,   // how long a statement waits for another connection's lock
};

class CVStatement;
class CVResultSet;

class CVDatabase {
public:
    CVDatabase();
    virtual ~CVDatabase();
    CVDatabase(const CVDatabase&) = delete;
    CVDatabase& operator=(const CVDatabase&) = delete;

    // Opens (creating when missing) the database at path; SQLite's result.
    // Returns 0 and keeps the connection when one is already open.
    int Open(const CVString& path);
    // kVDbNotOpen when nothing is open; else SQLite's result. The connection
    // is released in every case; statements still prepared on it keep it
    // alive until they are closed.
    int Close();
    int BeginTransaction();
    int CommitTransaction();
    // Prepares a non-empty sql into st; an empty sql does nothing (SQLITE_OK).
    int CompileStatement(const CVString& sql, CVStatement& st);
    // 1 when a table of exactly this name exists (case-sensitive), else 0.
    int IsTableExist(const CVString& name);
    // SQLite's quick check of the open file (its pages, records and
    // indexes): 1 sound, 0 damaged (not a database, or the check found a
    // fault), -1 when it could not be checked (nothing open, the file busy
    // or unreadable).
    int CheckIntegrity();

    sqlite3* handle;
    int transaction;  // 1 after construction and a begun transaction, 0 after a failed commit
};

class CVStatement {
public:
    CVStatement();
    virtual ~CVStatement();
    CVStatement(const CVStatement&) = delete;
    CVStatement& operator=(const CVStatement&) = delete;

    // Prepares sql on db, finalizing a statement prepared before.
    int Prepare(CVDatabase& db, const CVString& sql);
    // kVDbNotPrepared when nothing is prepared; else sqlite3_finalize's result.
    int Close();
    // A string without a buffer binds NULL; a buffer of length 0 binds ''.
    int BindString(int index, const CVString& s);
    int BindInt(int index, int v);
    // Null data binds NULL; a negative len is refused (SQLITE_MISUSE).
    int BindBlob(int index, const void* data, int len);
    // 1 when the statement ran to completion (it is then reset); 0 otherwise,
    // with the statement left for the caller to reset or close.
    int ExecUpdate();
    // Attaches rs when the query yields a row (rs's first Next delivers the
    // first row) and returns 1; otherwise rs stays empty and 0 is returned.
    int ExecQuery(CVResultSet& rs);

    sqlite3_stmt* handle;
    void* reserved;  // not used
};

class CVResultSet {
public:
    CVResultSet();
    // Resets (never finalizes) the statement and detaches it.
    virtual ~CVResultSet();
    CVResultSet(const CVResultSet&) = delete;
    CVResultSet& operator=(const CVResultSet&) = delete;

    // 1 on a row; at the end the statement is reset and 0 returned.
    int Next();
    int GetIntValue(int column);
    // out becomes the column's text (empty for NULL); untouched when empty.
    void GetStringValue(int column, CVString& out);
    // Copies the blob when dst is given and *len is large enough; *len gets
    // the blob's size in every case.
    void GetBlobValue(int column, void* dst, int* len);
    // Rows from the current position to the end; the statement is reset.
    int GetCount();

    CVStatement* statement;  // not owned; null when the set is empty
};

}  // namespace _tamor_vi
