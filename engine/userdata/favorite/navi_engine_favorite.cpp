/*
 * Keeps favourite places as rows of one SQLite table and finds them again by id, name, position or
 * rank in a pinyin order. Create builds the store and opens the database through Init; later calls
 * pass a thin forwarding layer to the database manager, whose connection pointer doubles as the
 * open or closed state. An operation checks arguments, begins a transaction, binds a statement and
 * converts between row and fixed-width record. Changes end in a helper that commits and reports;
 * reads leave the commit to the transaction's destructor. Empty texts are written as a marker, so
 * the writing and reading helpers must agree on it.
 */
#include "engine/userdata/favorite/navi_engine_favorite.h"

#include <sqlite3.h>

#include <cstring>
#include <new>
#include <string>

#include "engine/guidance/util/NaviText.h"
#include "vi/com/util/VDatabase.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_favorite {

using _tamor_vi::CVDatabase;
using _tamor_vi::CVLog;
using _tamor_vi::CVResultSet;
using _tamor_vi::CVStatement;
using _tamor_vi::CVString;

namespace {

// Empty texts are stored as this marker; it never reaches a caller.
const char kNullText[] = "@null+";
const char kTableName[] = "favpoi";
const char kDatabaseExtension[] = ".sdb";
const char kDefaultRoot[] = "/sdcard/navidata/";

// GB2312 ranges of the first letters of the syllables, in code order.
struct InitialRange {
    // Both ends are inclusive. A code is the lead byte times 256 plus the trail byte, the form
    // FavoriteInitials builds.
    unsigned from, to;
    char letter;
};
// I, U and V have no row because no pinyin syllable starts with them.
const InitialRange kInitialRanges[] = {
    {0xB0A1, 0xB0C4, 'A'}, {0xB0C5, 0xB2C0, 'B'}, {0xB2C1, 0xB4ED, 'C'}, {0xB4EE, 0xB6E9, 'D'}, {0xB6EA, 0xB7A1, 'E'},
    {0xB7A2, 0xB8C0, 'F'}, {0xB8C1, 0xB9FD, 'G'}, {0xB9FE, 0xBBF6, 'H'}, {0xBBF7, 0xBFA5, 'J'}, {0xBFA6, 0xC0AB, 'K'},
    {0xC0AC, 0xC2E7, 'L'}, {0xC2E8, 0xC4C2, 'M'}, {0xC4C3, 0xC5B5, 'N'}, {0xC5B6, 0xC5BD, 'O'}, {0xC5BE, 0xC6D9, 'P'},
    {0xC6DA, 0xC8BA, 'Q'}, {0xC8BB, 0xC8F5, 'R'}, {0xC8F6, 0xCBF9, 'S'}, {0xCBFA, 0xCDD9, 'T'}, {0xCDDA, 0xCEF3, 'W'},
    {0xCEF4, 0xD188, 'X'}, {0xD1B9, 0xD4D0, 'Y'}, {0xD4D1, 0xD7F9, 'Z'},
};

// Scans the table in order and answers 0 when no range holds the code, which the caller takes as
// "no letter". For example 0xB1B1 lies between 0xB0C5 and 0xB2C0 and gives 'B'.
char InitialOf(unsigned code) {
    for (const InitialRange& r : kInitialRanges)
        if (code >= r.from && code <= r.to) return r.letter;
    return 0;
}

// Null, empty and spaces-only names count as blank. Just the plain space is tested, so a tab or a
// full-width space makes a name non-blank.
bool IsBlankName(const unsigned short* name) {
    if (!name || !name[0]) return true;
    for (const unsigned short* p = name; *p; ++p)
        if (*p != ' ') return false;
    return true;
}

// Kinds a row may have. The value that asks for both kinds is not among them, so methods that
// accept it test for it separately.
bool ValidKind(int kind) { return kind == 1 || kind == 2; }

// A field's text: up to its first zero unit, never past its width (a
// text that fills its field has no terminator).
template <std::size_t N>
CVString FieldText(const unsigned short (&field)[N]) {
    // The width is tested before the unit is read; in the other order a full field would be read
    // one unit past its end.
    std::size_t n = 0;
    while (n < N && field[n]) ++n;
    // One unit more than the field, all zero: with N = 32 and 32 units used, text[32] still ends
    // the string.
    unsigned short text[N + 1] = {};
    std::memcpy(text, field, n * sizeof(unsigned short));
    return CVString(text);
}

// The field's text, or the marker when it is empty.
template <std::size_t N>
CVString Stored(const unsigned short (&field)[N]) {
    // The first unit alone decides: a field that starts with zero is empty, whatever its later
    // units hold.
    return field[0] ? FieldText(field) : CVString(kNullText);
}

// The text into its field, cut to the width; a text of the full width
// keeps no terminator.
void CopyField(const CVString& text, unsigned short* field, int units) {
    // Clearing the whole field first leaves the tail zero after a short text, so equal records are
    // equal byte for byte. It also makes the early return below yield an empty field.
    std::memset(field, 0, sizeof(unsigned short) * units);
    if (text.IsEmpty() || text.Compare(kNullText) == 0) return;
    // Lengths are in 16-bit units and the copy is in bytes. A text of 40 units for a field of 32
    // is cut to 32, and 64 bytes are copied.
    int n = text.GetLength();
    if (n > units) n = units;
    std::memcpy(field, text.GetBuffer(), sizeof(unsigned short) * n);
}

// Runs a transaction around one operation: begun when made, committed (or,
// when the commit fails, rolled back) by Finish or at the end of the scope.
class Transaction {
public:
    // The reason is copied at once because SQLite's message belongs to the connection and a later
    // call on it replaces the text. The database must outlive this object, which keeps just the
    // pointer.
    explicit Transaction(CVDatabase* db) : m_db(db) {
        m_begun = db->BeginTransaction() == SQLITE_OK;
        if (!m_begun) m_why = sqlite3_errmsg(db->handle);
    }
    // Ends the transaction on early returns too. A statement declared after the transaction is
    // destroyed before it, so the commit runs when the reading is over.
    ~Transaction() { Finish(); }
    // True when the work is durable.
    bool Finish() {
        if (!m_begun) return false;
        // Cleared before the commit, so a second Finish, such as the destructor's after an
        // explicit one, does nothing and answers false.
        m_begun = false;
        if (m_db->CommitTransaction() == SQLITE_OK) return true;
        m_why = sqlite3_errmsg(m_db->handle);
        // A commit that failed on a full disk has mostly rolled back by
        // itself; only a transaction still open is undone (a rollback of
        // none would only replace the reason).
        if (!sqlite3_get_autocommit(m_db->handle))
            sqlite3_exec(m_db->handle, "rollback transaction", nullptr, nullptr, nullptr);
        return false;
    }
    // SQLite's reason when the transaction did not begin or commit.
    const std::string& Why() const { return m_why; }

private:
    CVDatabase* m_db;
    bool m_begun = false;
    std::string m_why;
};

// The end of a change: committed, or said with the store and SQLite's
// reason (the failed statement's, else the commit's).
int Kept(Transaction& t, int done, CVDatabase* db, const CVString& path) {
    // Read before Finish, because the commit would overwrite the connection's last error. It is
    // left empty when the statement worked, so that a failing commit can supply the reason
    // instead.
    std::string why = done ? std::string() : std::string(sqlite3_errmsg(db->handle));
    // Finish stands first so that the transaction is ended even when the statement failed; with
    // the operands swapped a failed statement would skip it.
    if (t.Finish() && done) return NE_Ret_Favorite_Success;
    if (why.empty()) why = t.Why();
    return V_FAIL(NE_Ret_Favorite_Fail, "%s: the change was not kept (%s)", navi::NWideToUtf8(path.GetBuffer()).c_str(),
                  why.c_str());
}

}  // namespace

const char* FavoriteResultText(int result) {
    switch (result) {
        case NE_Ret_Favorite_Success:
            return "success";
        case NE_Ret_Favorite_Fail:
            return "failure";
        case NE_Ret_Favorite_InvalidParam:
            return "invalid argument";
        case NE_Ret_Favorite_NoSuchId:
            return "no such id";
        default:
            return "unknown result";
    }
}

std::string FavoriteInitials(const unsigned short* name) {
    std::string out;
    if (!name) return out;
    // The first call has no buffer and asks for the size; the second fills a buffer of that size.
    // The length -1 means "up to the terminator", so the converted text includes a final zero
    // byte, which the loop passes over as a single-byte character.
    const int need = _tamor_vi::CVCMMap::WideCharToMultiByte(0, name, -1, nullptr, 0);
    if (need <= 0) return out;
    std::string gbk(static_cast<size_t>(need), '\0');
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, name, -1, reinterpret_cast<unsigned char*>(&gbk[0]), need);
    // Character by character: a byte below 0x80 is a character of its own,
    // so a Latin letter does not shift the pairs of the Chinese ones after it.
    for (int i = 0; i < n;) {
        const unsigned char lead = static_cast<unsigned char>(gbk[i]);
        // A lead byte at the very end has no partner and is skipped, which keeps the read of gbk[i
        // + 1] inside the converted text.
        if (lead < 0x80 || i + 1 >= n) {
            ++i;
            continue;
        }
        // Traced for "A北京", bytes 41 B1 B1 BE A9 00: 41 is skipped, 0xB1B1 gives 'B', 0xBEA9 gives
        // 'J', and the final 00 is skipped, so the result is "BJ".
        const unsigned code = lead * 256u + static_cast<unsigned char>(gbk[i + 1]);
        if (char c = InitialOf(code)) out += c;
        // A pair is consumed whole even when it has no letter; otherwise its trail byte would be
        // taken for the next lead.
        i += 2;
    }
    return out;
}

// ---------------------------------------------------------------- the store

CNaviEngineFavoriteIF* CNaviEngineFavoriteIF::Create(const _NE_Favorite_InitParam_t* config) {
    CNaviEngineFavorite* store = VNew(CNaviEngineFavorite, 1);
    if (!store) {
        CVLog::Log(CVLog::kError, "%s", "NaviEngine Favorite --- New Engine Error!\n");
        return nullptr;
    }
    CVLog::Log(CVLog::kDebug, "%s", "Favorite Engine --- create statistics engine success!\n");
    // The result is not passed on: a store whose database did not open is still returned, and its
    // operations then report failure themselves. The caller must hand it to Release either way.
    store->Init(config);
    return store;
}

void CNaviEngineFavoriteIF::Release(CNaviEngineFavoriteIF* store) {
    if (!store) {
        CVLog::Log(CVLog::kInfo, "%s", "DataManager Engine --- Invalid Param!\n");
        return;
    }
    // The downcast holds because Create makes this one class. A second implementation of the
    // interface would need its own way of being released.
    VDelete(static_cast<CNaviEngineFavorite*>(store));
}

CNaviEngineFavorite::~CNaviEngineFavorite() {
    if (m_dbManager) {
        // The manager's destructor closes as well; closing twice is harmless because the first
        // close clears the connection pointer.
        m_dbManager->CloseDatabase();
        VDelete(m_dbManager);
    }
}

// Works out the root folder and opens the database the first time. Once a manager exists, a
// further call leaves its connection as it is and reports whether that is open, even if the new
// config names another folder.
int CNaviEngineFavorite::Init(const _NE_Favorite_InitParam_t* config) {
    if (config) {
        // The config arrays may be filled to the last element, so each is copied into a zeroed
        // buffer one element longer, which guarantees a terminator.
        char text[sizeof config->szConfig + 1] = {};
        std::memcpy(text, config->szConfig, sizeof config->szConfig);
        m_config = text;
        unsigned short root[257] = {};
        std::memcpy(root, config->szRootPath, sizeof config->szRootPath);
        m_rootPath = root;
    }
    // Reached with an empty path when config is null on the first call or holds an empty path.
    if (m_rootPath.IsEmpty()) m_rootPath = kDefaultRoot;
    // The database path is built by plain joining, so the separator has to be here:
    // "/sdcard/navidata/" with "favpoi" and ".sdb" gives "/sdcard/navidata/favpoi.sdb".
    m_rootPath = _tamor_vi::VEnsureTrailingSlash(m_rootPath);
    if (!m_dbManager) {
        m_dbManager = VNew(CNaviEnginePoiDBManager, 1);
        if (!m_dbManager) return NE_Ret_Favorite_Fail;
        // The result can be ignored because a failed open leaves no connection, which is what
        // IsOpen tests below.
        m_dbManager->OpenDatabase(m_rootPath, CVString(kTableName));
    }
    return m_dbManager->IsOpen() ? NE_Ret_Favorite_Success : NE_Ret_Favorite_Fail;
}

// Expands to a complete return statement. Without a manager the call is not evaluated and the
// answer is failure, so arguments go unchecked in that case.
#define FAVORITE_FORWARD(call) return m_dbManager ? m_dbManager->call : NE_Ret_Favorite_Fail

int CNaviEngineFavorite::AddItem(const _NE_Favorite_POIItem_t* item) { FAVORITE_FORWARD(AddItem(item)); }
int CNaviEngineFavorite::DeleteItem(unsigned id) { FAVORITE_FORWARD(DeleteItem(id)); }
int CNaviEngineFavorite::UpdateItem(const _NE_Favorite_POIItem_t* item) { FAVORITE_FORWARD(UpdateItem(item)); }
int CNaviEngineFavorite::GetItemByName(const unsigned short* name, _NE_Favorite_POIItem_t* item) {
    FAVORITE_FORWARD(GetItemByName(name, item));
}
int CNaviEngineFavorite::GetItemCount(int kind, int* count) { FAVORITE_FORWARD(GetItemCount(kind, count)); }
int CNaviEngineFavorite::GetItemByIndex(int kind, unsigned index, _NE_Favorite_POIItem_t* item) {
    FAVORITE_FORWARD(GetItemByIndex(kind, index, item));
}
int CNaviEngineFavorite::GetItemById(unsigned id, _NE_Favorite_POIItem_t* item) {
    FAVORITE_FORWARD(GetItemById(id, item));
}
int CNaviEngineFavorite::GetAllItem(int kind, _NE_Favorite_POIItem_t* items, unsigned* count) {
    FAVORITE_FORWARD(GetAllItem(kind, items, count));
}
int CNaviEngineFavorite::IsItemExist(const _NE_Favorite_POIItem_t* item, int* id) {
    FAVORITE_FORWARD(IsItemExist(item, id));
}

#undef FAVORITE_FORWARD

// ---------------------------------------------------------- the database

CNaviEnginePoiDBManager::CNaviEnginePoiDBManager() : m_tableName(kTableName) {}

CNaviEnginePoiDBManager::~CNaviEnginePoiDBManager() { CloseDatabase(); }

// May be called in any state. Resetting the pointer is what makes IsOpen false and lets the
// operations refuse work instead of using a deleted connection.
void CNaviEnginePoiDBManager::CloseDatabase() {
    if (!m_database) return;
    m_database->Close();
    VDelete(m_database);
    m_database = nullptr;
}

int CNaviEnginePoiDBManager::OpenDatabase(const CVString& root, const CVString& name) {
    // Any earlier connection goes first, so the failure returns that follow leave the manager
    // closed rather than tied to the old database.
    CloseDatabase();
    m_tableName = name;
    // Set before anything can fail, so the log lines and Path() name the file that was attempted.
    m_path = root + name + kDatabaseExtension;
    CVLog::Log(CVLog::kDebug, "Favorite Manager path %s\n", navi::NWideToUtf8(m_path.GetBuffer()).c_str());
    if (!_tamor_vi::CVFile::IsDirectoryExist(root.GetBuffer()) &&
        !_tamor_vi::CVFile::CreateDirectory(root.GetBuffer())) {
        CVLog::Log(CVLog::kError, "%s", "CNaviEnginePoiDBManager root create error! \n");
        return V_FAIL(NE_Ret_Favorite_Fail, "%s: the folder cannot be created",
                      navi::NWideToUtf8(root.GetBuffer()).c_str());
    }
    m_database = VNew(CVDatabase, 1);
    if (!m_database) {
        CVLog::Log(CVLog::kError, "%s", "CNaviEnginePoiDBManager create database error! \n");
        return NE_Ret_Favorite_Fail;
    }
    const int rc = m_database->Open(m_path);
    if (rc != SQLITE_OK) {
        // The connection is gone after this, so the message below takes its text from the result
        // code with sqlite3_errstr rather than from the handle.
        CloseDatabase();
        return V_FAIL(NE_Ret_Favorite_Fail, "%s: the database does not open (%s)",
                      navi::NWideToUtf8(m_path.GetBuffer()).c_str(), sqlite3_errstr(rc));
    }
    bool ok = true;
    std::string why;
    {
        // The block ends the transaction before the code below may delete the database it points
        // to.
        Transaction t(m_database);
        // An existing table is taken with the columns it has; just the index step further down
        // runs on it.
        if (!m_database->IsTableExist(m_tableName)) {
            CVStatement vacuum, create;
            ok = m_database->CompileStatement(CVString("PRAGMA auto_vacuum = 1;"), vacuum) == SQLITE_OK &&
                 vacuum.ExecUpdate() == 1;
            // The column order is a contract with ReadRow, which reads "SELECT *" by number. As
            // the integer primary key, uid is unique, so inserting an id already present fails
            // instead of replacing the row.
            const CVString sql = CVString("CREATE TABLE ") + m_tableName +
                                 "(uid integer primary key,fchars char,type integer,poslgt integer,poslat "
                                 "integer,name text,alias text,desc text,addr text,tels text )";
            ok = ok && m_database->CompileStatement(sql, create) == SQLITE_OK && create.ExecUpdate() == 1;
        }
        if (ok) {
            // Listing in the order of the initials steps through this index
            // instead of sorting the table for every item; a database that
            // cannot take it (read-only) still works without it.
            CVStatement index;
            const CVString sql = CVString("CREATE INDEX IF NOT EXISTS ") + m_tableName + "_fchars ON " + m_tableName +
                                 "(type,fchars,uid)";
            // The outcome is left out of ok on purpose: without the index the queries give the
            // same rows in the same order, only slower.
            if (m_database->CompileStatement(sql, index) == SQLITE_OK) index.ExecUpdate();
        }
        // Taken before Finish, whose commit would replace the statement's error.
        const std::string statementWhy = ok ? std::string() : std::string(sqlite3_errmsg(m_database->handle));
        // Finish is the left operand so that it runs even when ok is already false.
        ok = t.Finish() && ok;
        why = statementWhy.empty() ? t.Why() : statementWhy;
    }
    if (!ok) {
        V_FAIL(NE_Ret_Favorite_Fail, "%s: the favourites table cannot be made (%s)",
               navi::NWideToUtf8(m_path.GetBuffer()).c_str(), why.empty() ? "unknown" : why.c_str());
        CloseDatabase();
        return NE_Ret_Favorite_Fail;
    }
    return NE_Ret_Favorite_Success;
}

// Turns the current row of a "SELECT *" into a record. Column 1, the stored initials, is passed
// over because the record has no field for it. Rows must have been stepped to with Next before.
void CNaviEnginePoiDBManager::ReadRow(CVResultSet& rs, _NE_Favorite_POIItem_t* item) {
    std::memset(item, 0, sizeof *item);
    // Ids and coordinates are unsigned in the record but pass through SQLite as signed ints. An id
    // of 4294967295 is bound as -1 and this cast turns it back into 4294967295.
    item->id = static_cast<uint32_t>(rs.GetIntValue(0));
    item->type = rs.GetIntValue(2);
    item->position.unLongitude = static_cast<uint32_t>(rs.GetIntValue(3));
    item->position.unLatitude = static_cast<uint32_t>(rs.GetIntValue(4));
    // Each width must equal the length of that array in the record: CopyField clears and fills as
    // many units as it is told, so a larger number would overwrite the next field.
    struct {
        int column;
        unsigned short* field;
        int units;
    } texts[] = {
        {5, item->name, 32},     {6, item->alias, 32},      {7, item->description, 64},
        {8, item->address, 128}, {9, item->telephones, 64},
    };
    for (const auto& t : texts) {
        CVString s;
        rs.GetStringValue(t.column, s);
        CopyField(s, t.field, t.units);
    }
}

// Stores a new row under the id the caller chose. A null item or a wrong kind answers 3 even
// without a database; the name is looked at after the database check.
int CNaviEnginePoiDBManager::AddItem(const _NE_Favorite_POIItem_t* item) {
    if (!item || !ValidKind(item->type)) return NE_Ret_Favorite_InvalidParam;
    if (!m_database) return NE_Ret_Favorite_Fail;
    const CVString name = FieldText(item->name);
    if (IsBlankName(name.GetBuffer())) return NE_Ret_Favorite_InvalidParam;
    // Worked out once here and stored, so that listing by initials can sort on a column instead of
    // converting names during the query.
    const std::string initials = FavoriteInitials(name.GetBuffer());
    Transaction t(m_database);
    int done = 0;
    {
        CVStatement st;
        const CVString sql = CVString("INSERT INTO ") + m_tableName + " " +
                             "(uid,fchars,type,poslgt,poslat,name,alias,desc,addr,tels) VALUES ( ?,?,?,?,?,?,?,?,?,? )";
        if (m_database->CompileStatement(sql, st) == SQLITE_OK) {
            // Parameter numbers start at 1 and follow the column list of the INSERT, so a new
            // column means renumbering the ones after it.
            st.BindInt(1, static_cast<int>(item->id));
            // An empty blob still binds a value (not NULL), so the sort puts
            // Latin-only names first.
            st.BindBlob(2, initials.empty() ? "" : initials.data(), static_cast<int>(initials.size()));
            st.BindInt(3, item->type);
            st.BindInt(4, static_cast<int>(item->position.unLongitude));
            st.BindInt(5, static_cast<int>(item->position.unLatitude));
            // Bound without the marker, since a blank name was refused above. IsItemExist compares
            // against this column with the same FieldText form.
            st.BindString(6, name);
            st.BindString(7, Stored(item->alias));
            st.BindString(8, Stored(item->description));
            st.BindString(9, Stored(item->address));
            st.BindString(10, Stored(item->telephones));
            done = st.ExecUpdate();
        }
    }
    // The statement's scope has closed by now, so it no longer exists when the transaction
    // commits.
    if (Kept(t, done, m_database, m_path) != NE_Ret_Favorite_Success) return NE_Ret_Favorite_Fail;
    CVLog::Log(CVLog::kDebug, "%s", "===== trans action begin ");
    return NE_Ret_Favorite_Success;
}

int CNaviEnginePoiDBManager::DeleteItem(unsigned id) {
    if (!m_database) return NE_Ret_Favorite_Fail;
    Transaction t(m_database);
    // In SQLite a DELETE that matches no row is not an error, so the id is looked up first to tell
    // "no such id" from a completed delete. Both steps share one transaction, so the row cannot
    // vanish between them.
    int found = 0, done = 0;
    {
        CVStatement find;
        if (m_database->CompileStatement(CVString("SELECT * FROM ") + m_tableName + " WHERE uid = ?", find) ==
            SQLITE_OK) {
            find.BindInt(1, static_cast<int>(id));
            CVResultSet rs;
            found = find.ExecQuery(rs);
        }
    }
    if (!found) {
        t.Finish();
        return NE_Ret_Favorite_NoSuchId;
    }
    {
        CVStatement del;
        if (m_database->CompileStatement(CVString("DELETE  FROM [") + m_tableName + "] WHERE uid = ?", del) ==
            SQLITE_OK) {
            del.BindInt(1, static_cast<int>(id));
            done = del.ExecUpdate();
        }
    }
    return Kept(t, done, m_database, m_path);
}

// Reads the stored row, checks that the place is the same, then writes the kind and the texts, all
// in one transaction so that the comparison still holds when the UPDATE runs. The early returns
// have changed nothing, and the destructor ends the transaction.
int CNaviEnginePoiDBManager::UpdateItem(const _NE_Favorite_POIItem_t* item) {
    if (!item || !ValidKind(item->type)) return NE_Ret_Favorite_InvalidParam;
    if (!m_database) return NE_Ret_Favorite_Fail;
    Transaction t(m_database);
    _NE_Favorite_POIItem_t stored;
    int found = 0;
    {
        CVStatement find;
        if (m_database->CompileStatement(CVString("SELECT * FROM ") + m_tableName + " WHERE uid = ?", find) ==
            SQLITE_OK) {
            find.BindInt(1, static_cast<int>(item->id));
            CVResultSet rs;
            if (find.ExecQuery(rs) && rs.Next()) {
                ReadRow(rs, &stored);
                found = 1;
            }
        }
    }
    if (!found) return NE_Ret_Favorite_NoSuchId;
    // The name and the position identify the place: they cannot change.
    if (stored.position.unLongitude != item->position.unLongitude ||
        stored.position.unLatitude != item->position.unLatitude ||
        FieldText(stored.name).Compare(FieldText(item->name)) != 0)
        return NE_Ret_Favorite_InvalidParam;
    int done = 0;
    {
        CVStatement st;
        // fchars is not among the columns set: it derives from the name, which was just found
        // equal, so the stored initials stay right. If names ever become changeable, it must be
        // updated along with them.
        const CVString sql =
            CVString("UPDATE [") + m_tableName + "] SET type = ?,alias = ?,desc = ?,addr = ?,tels = ? WHERE uid = ?";
        if (m_database->CompileStatement(sql, st) == SQLITE_OK) {
            st.BindInt(1, item->type);
            st.BindString(2, Stored(item->alias));
            st.BindString(3, Stored(item->description));
            st.BindString(4, Stored(item->address));
            st.BindString(5, Stored(item->telephones));
            st.BindInt(6, static_cast<int>(item->id));
            done = st.ExecUpdate();
        }
    }
    return Kept(t, done, m_database, m_path);
}

// Steps through the table and compares in code, so the cost grows with the number of rows. Several
// places may share a name; the first one met is returned. The name must end in a zero unit, which
// a 32-unit record field filled to its end does not have.
int CNaviEnginePoiDBManager::GetItemByName(const unsigned short* name, _NE_Favorite_POIItem_t* item) {
    if (IsBlankName(name) || !item) return NE_Ret_Favorite_InvalidParam;
    if (!m_database) return NE_Ret_Favorite_Fail;
    Transaction t(m_database);
    CVStatement st;
    if (m_database->CompileStatement(CVString("SELECT * FROM ") + m_tableName, st) != SQLITE_OK)
        return NE_Ret_Favorite_Fail;
    CVResultSet rs;
    if (!st.ExecQuery(rs)) return NE_Ret_Favorite_Fail;
    // Rows are read into a local record, so the caller's item is written just on a match.
    _NE_Favorite_POIItem_t row;
    while (rs.Next()) {
        ReadRow(rs, &row);
        if (FieldText(row.name).Compare(name) == 0) {
            *item = row;
            return NE_Ret_Favorite_Success;
        }
    }
    return NE_Ret_Favorite_Fail;
}

// Opens no transaction, because the callers already hold one and SQLite does not nest BEGIN. They
// also need the count to come from the same view of the table as the rows they read next.
int CNaviEnginePoiDBManager::CountRows(int kind, int* count) {
    CVStatement st;
    CVString sql = CVString("SELECT COUNT(*) FROM ") + m_tableName;
    if (kind != NE_Favorite_KindAll) sql += " WHERE type = ?";
    if (m_database->CompileStatement(sql, st) != SQLITE_OK) return NE_Ret_Favorite_Fail;
    if (kind != NE_Favorite_KindAll) st.BindInt(1, kind);
    CVResultSet rs;
    // COUNT(*) yields one row even for an empty table, so a missing row here means failure, not
    // zero.
    if (!st.ExecQuery(rs) || !rs.Next()) return NE_Ret_Favorite_Fail;
    *count = rs.GetIntValue(0);
    return NE_Ret_Favorite_Success;
}

int CNaviEnginePoiDBManager::GetItemCount(int kind, int* count) {
    if (!ValidKind(kind) && kind != NE_Favorite_KindAll) return NE_Ret_Favorite_InvalidParam;
    if (!count) return NE_Ret_Favorite_InvalidParam;
    if (!m_database) return NE_Ret_Favorite_Fail;
    Transaction t(m_database);
    // Counting into a local leaves the caller's value alone when the query fails.
    int n = 0;
    if (CountRows(kind, &n) != NE_Ret_Favorite_Success) return NE_Ret_Favorite_Fail;
    *count = n;
    return NE_Ret_Favorite_Success;
}

int CNaviEnginePoiDBManager::GetItemByIndex(int kind, unsigned index, _NE_Favorite_POIItem_t* item) {
    if (!ValidKind(kind) || !item) return NE_Ret_Favorite_InvalidParam;
    if (!m_database) return NE_Ret_Favorite_Fail;
    Transaction t(m_database);
    int n = 0;
    if (CountRows(kind, &n) != NE_Ret_Favorite_Success) return NE_Ret_Favorite_Fail;
    // Separates an index out of range (3) from a failed query (2): with 5 rows, index 4 is the
    // last and index 5 answers 3. It also ensures that the cast to int below cannot overflow.
    if (index >= static_cast<unsigned>(n)) return NE_Ret_Favorite_InvalidParam;
    CVStatement st;
    // The row is stepped to in SQLite rather than here; the order is the
    // initials', ties in table order.
    const CVString sql =
        CVString("SELECT * FROM ") + m_tableName + " WHERE type = ? ORDER BY fchars, uid LIMIT 1 OFFSET ?";
    if (m_database->CompileStatement(sql, st) != SQLITE_OK) return NE_Ret_Favorite_Fail;
    st.BindInt(1, kind);
    st.BindInt(2, static_cast<int>(index));
    CVResultSet rs;
    if (!st.ExecQuery(rs) || !rs.Next()) return NE_Ret_Favorite_Fail;
    ReadRow(rs, item);
    return NE_Ret_Favorite_Success;
}

int CNaviEnginePoiDBManager::GetItemById(unsigned id, _NE_Favorite_POIItem_t* item) {
    // A null item answers 2 here, as do an unknown id and a missing database.
    if (!item) return NE_Ret_Favorite_Fail;
    if (!m_database) return NE_Ret_Favorite_Fail;
    Transaction t(m_database);
    CVStatement st;
    if (m_database->CompileStatement(CVString("SELECT * FROM ") + m_tableName + " WHERE uid = ?", st) != SQLITE_OK)
        return NE_Ret_Favorite_Fail;
    st.BindInt(1, static_cast<int>(id));
    CVResultSet rs;
    if (!st.ExecQuery(rs) || !rs.Next()) return NE_Ret_Favorite_Fail;
    ReadRow(rs, item);
    return NE_Ret_Favorite_Success;
}

// Fills the caller's array with the rows of a kind, or of both. The query has no ORDER BY, so
// callers that need the order of the initials use GetItemByIndex.
int CNaviEnginePoiDBManager::GetAllItem(int kind, _NE_Favorite_POIItem_t* items, unsigned* count) {
    if (!ValidKind(kind) && kind != NE_Favorite_KindAll) return NE_Ret_Favorite_InvalidParam;
    if (!count) return NE_Ret_Favorite_InvalidParam;
    if (!m_database) return NE_Ret_Favorite_Fail;
    Transaction t(m_database);
    int n = 0;
    if (CountRows(kind, &n) != NE_Ret_Favorite_Success) return NE_Ret_Favorite_Fail;
    // All or nothing: with capacity 1 and 5 rows the answer is 2, and *count stays 1. A null array
    // is accepted when there is nothing to write, so an empty table needs no buffer.
    if (*count < static_cast<unsigned>(n) || (n > 0 && !items)) return NE_Ret_Favorite_Fail;
    unsigned written = 0;
    if (n > 0) {
        CVStatement st;
        CVString sql = CVString("SELECT * FROM ") + m_tableName;
        if (kind != NE_Favorite_KindAll) sql += " WHERE type = ?";
        if (m_database->CompileStatement(sql, st) != SQLITE_OK) return NE_Ret_Favorite_Fail;
        if (kind != NE_Favorite_KindAll) st.BindInt(1, kind);
        CVResultSet rs;
        if (!st.ExecQuery(rs)) return NE_Ret_Favorite_Fail;
        // The count and the rows come from one transaction: they agree.
        while (written < static_cast<unsigned>(n) && rs.Next()) ReadRow(rs, &items[written++]);
    }
    *count = written;
    return NE_Ret_Favorite_Success;
}

int CNaviEnginePoiDBManager::IsItemExist(const _NE_Favorite_POIItem_t* item, int* id) {
    // Set before the checks, so the id is -1 on each path that finds nothing, refusals included.
    if (id) *id = -1;
    if (!item || !id || !item->name[0] || item->position.unLongitude == 0 || item->position.unLatitude == 0)
        return NE_Ret_Favorite_InvalidParam;
    if (!m_database) return NE_Ret_Favorite_Fail;
    Transaction t(m_database);
    CVStatement st;
    const CVString sql = CVString("SELECT * FROM ") + m_tableName + " WHERE name = ? and poslgt = ? and poslat = ?";
    if (m_database->CompileStatement(sql, st) != SQLITE_OK) return NE_Ret_Favorite_Fail;
    // The name and both coordinates are converted exactly as AddItem converts them. That matters
    // for a name of 32 units and for coordinates above 2147483647, which are stored as negative
    // numbers.
    st.BindString(1, FieldText(item->name));
    st.BindInt(2, static_cast<int>(item->position.unLongitude));
    st.BindInt(3, static_cast<int>(item->position.unLatitude));
    CVResultSet rs;
    if (!st.ExecQuery(rs) || !rs.Next()) return NE_Ret_Favorite_Fail;
    *id = rs.GetIntValue(0);
    return NE_Ret_Favorite_Success;
}

}  // namespace navi_engine_favorite
