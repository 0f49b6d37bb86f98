/*
 * Checks the SQLite wrapper against real database files in a temporary folder. Each test starts
 * with a freshly opened database; most then follow the wrapper's usual path: compile a statement,
 * bind values, run it, and read rows back through a result set. Later steps often rely on the
 * state earlier ones leave behind, such as a statement that was reset, a set that was rewound or a
 * connection already closed, so the order within a test matters. One test reopens its file through
 * SQLite's own C interface, so that the wrapper is not its own witness.
 */
#include "vi/com/util/VDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "testsupport/TempDir.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_vi;

// The cast is needed because char16_t and unsigned short are distinct types, though the units are
// the same.
CVString S(const char16_t* s) { return CVString(reinterpret_cast<const unsigned short*>(s)); }

CVString Utf8(const std::string& s) {
    CVString out;
    CVCMMap::Utf8ToString(out, reinterpret_cast<const unsigned char*>(s.c_str()), static_cast<int>(s.size()));
    return out;
}

class VDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A non-ASCII file name goes through the UTF-16 interface untouched.
        path = tmp.file("\xE6\x94\xB6\xE8\x97\x8F.sdb");
        // A fatal failure here makes gtest skip the test body, so tests may take an open db for
        // granted.
        ASSERT_EQ(db.Open(Utf8(path)), SQLITE_OK);
    }
    // A failed ASSERT leaves only this helper; the calling test is marked failed but carries on.
    void Exec(const char16_t* sql) {
        CVStatement st;
        ASSERT_EQ(db.CompileStatement(S(sql), st), SQLITE_OK);
        ASSERT_EQ(st.ExecUpdate(), 1);
    }
    // Declared before db, hence destroyed after it: the connection object goes first, the folder
    // object last.
    tamor_test::TempDir tmp;
    std::string path;
    CVDatabase db;
};

TEST_F(VDatabaseTest, OpenAndCloseCodes) {
    sqlite3* first = db.handle;
    // The 0 returned equals SQLITE_OK, so the result alone cannot tell a kept connection from a
    // new one; the handle comparison does.
    EXPECT_EQ(db.Open(Utf8(tmp.file("other.sdb"))), 0);  // already open: kept
    EXPECT_EQ(db.handle, first);
    EXPECT_EQ(db.Close(), SQLITE_OK);
    EXPECT_EQ(db.Close(), kVDbNotOpen);

    CVStatement st;
    EXPECT_EQ(st.Close(), kVDbNotPrepared);
    EXPECT_EQ(db.Open(Utf8(path)), SQLITE_OK);
    ASSERT_EQ(db.CompileStatement(S(u"select 1"), st), SQLITE_OK);
    EXPECT_EQ(st.Close(), SQLITE_OK);
    EXPECT_EQ(st.Close(), kVDbNotPrepared);
}

TEST_F(VDatabaseTest, FailedOpenLeavesTheDatabaseClosed) {
    CVDatabase bad;
    // SQLite creates a missing file but not missing folders, so this open must fail.
    EXPECT_NE(bad.Open(Utf8(tmp.file("missing/dir/x.sdb"))), SQLITE_OK);
    EXPECT_EQ(bad.handle, nullptr);
    EXPECT_EQ(bad.Close(), kVDbNotOpen);
}

TEST_F(VDatabaseTest, AFolderWhoseNameIsNotUtf8IsUsedAsGiven) {
    // Bytes no UTF-8 text has (0xFF, a lone continuation byte, a cut lead byte).
    const std::string folder = tmp.file("d\xFF\x80x\xE6");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string file = folder + "/store.sdb";
    CVDatabase other;
    ASSERT_EQ(other.Open(Utf8(file)), SQLITE_OK);
    // SQLite leaves a new database file at zero bytes until something is written; the table gives
    // the size check below something to find.
    CVStatement st;
    ASSERT_EQ(other.CompileStatement(S(u"create table t (v)"), st), SQLITE_OK);
    ASSERT_EQ(st.ExecUpdate(), 1);
    st.Close();
    EXPECT_EQ(other.Close(), SQLITE_OK);
    struct stat info {};
    // Looks the file up by the original bytes, which succeeds only if the path survived the trip
    // through UTF-16 and back unchanged.
    EXPECT_EQ(stat(file.c_str(), &info), 0) << "not made in the folder named";
    EXPECT_GT(info.st_size, 0);
}

TEST_F(VDatabaseTest, NewFilesAreMadeInUtf16) {
    // The files made before keep their text encoding: read by SQLite itself.
    Exec(u"create table t (v)");
    ASSERT_EQ(db.Close(), SQLITE_OK);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA encoding", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    // Copied at once, since the column's text belongs to the statement and is gone after
    // sqlite3_finalize.
    const std::string encoding = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    sqlite3_finalize(q);
    sqlite3_close(raw);
    // SQLite reports UTF-16le or UTF-16be; matching the prefix at position 0 accepts either byte
    // order.
    EXPECT_EQ(encoding.rfind("UTF-16", 0), 0u) << encoding;
}

TEST_F(VDatabaseTest, BindsAndReadsBack) {
    Exec(u"create table fav(id integer, name text, data blob)");
    CVStatement ins;
    ASSERT_EQ(db.CompileStatement(S(u"insert into fav values(?, ?, ?)"), ins), SQLITE_OK);
    // The zero in the middle shows that the length, not a terminator, decides how much is stored.
    const char blob[] = {1, 0, 2, 3};
    CVString zeroLength;
    zeroLength.GetBufferSetLength(0);
    const struct {
        int id;
        CVString name;
        const void* data;
        int len;
    } rows[] = {
        {1, S(u"\u5929\u5b89\u95e8"), blob, 4},
        {2, CVString(), nullptr, 0},  // no buffer: NULL
        {3, zeroLength, blob, 0},     // a buffer of length 0: ''
    };
    // One statement serves all three rows: a completed ExecUpdate resets it, and SQLite refuses
    // binds on a statement that is still running. A reset keeps old bindings, so each pass sets
    // all three parameters again.
    for (const auto& r : rows) {
        EXPECT_EQ(ins.BindInt(1, r.id), SQLITE_OK);
        EXPECT_EQ(ins.BindString(2, r.name), SQLITE_OK);
        EXPECT_EQ(ins.BindBlob(3, r.data, r.len), SQLITE_OK);
        EXPECT_EQ(ins.ExecUpdate(), 1);
    }
    EXPECT_EQ(ins.BindBlob(3, blob, -1), SQLITE_MISUSE);

    CVStatement q;
    // NULL and '' both read back as an empty string; typeof(name) is what tells rows 2 and 3
    // apart. Columns count from 0, bind parameters from 1.
    ASSERT_EQ(db.CompileStatement(S(u"select id, name, data, typeof(name) from fav order by id"), q), SQLITE_OK);
    CVResultSet rs;
    ASSERT_EQ(q.ExecQuery(rs), 1);
    // ExecQuery has found the first row but not yet delivered it, so the count covers all 3.
    EXPECT_EQ(rs.GetCount(), 3);
    ASSERT_EQ(rs.Next(), 1);  // starts again at the first row
    EXPECT_EQ(rs.GetIntValue(0), 1);
    CVString name;
    rs.GetStringValue(1, name);
    EXPECT_EQ(name, S(u"\u5929\u5b89\u95e8"));
    int len = 0;
    rs.GetBlobValue(2, nullptr, &len);  // size only
    EXPECT_EQ(len, 4);
    char small[2] = {9, 9};
    // len is capacity on the way in and blob size on the way out: 2 becomes 4 here, so it must be
    // set again before the next call.
    len = 2;
    rs.GetBlobValue(2, small, &len);  // too small: size only, nothing copied
    EXPECT_EQ(len, 4);
    EXPECT_EQ(small[0], 9);
    char big[8] = {};
    len = 8;
    rs.GetBlobValue(2, big, &len);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::memcmp(big, blob, 4), 0);

    ASSERT_EQ(rs.Next(), 1);
    rs.GetStringValue(1, name);
    EXPECT_TRUE(name.IsEmpty());
    CVString type;
    rs.GetStringValue(3, type);
    EXPECT_EQ(type, S(u"null"));
    ASSERT_EQ(rs.Next(), 1);
    rs.GetStringValue(3, type);
    EXPECT_EQ(type, S(u"text"));
    EXPECT_EQ(rs.Next(), 0);
    EXPECT_EQ(rs.Next(), 1);  // reset at the end: the query runs again
}

TEST_F(VDatabaseTest, QueryWithoutRowsLeavesTheSetEmpty) {
    Exec(u"create table t(x integer)");
    CVStatement q;
    ASSERT_EQ(db.CompileStatement(S(u"select x from t"), q), SQLITE_OK);
    CVResultSet rs;
    EXPECT_EQ(q.ExecQuery(rs), 0);
    EXPECT_EQ(rs.statement, nullptr);
    EXPECT_EQ(rs.Next(), 0);
    EXPECT_EQ(rs.GetCount(), 0);
    EXPECT_EQ(rs.GetIntValue(0), 0);
    CVString untouched("keep");
    rs.GetStringValue(0, untouched);
    EXPECT_EQ(untouched, CVString("keep"));
}

TEST_F(VDatabaseTest, FailedUpdateIsNotReset) {
    Exec(u"create table u(k integer unique)");
    CVStatement ins;
    ASSERT_EQ(db.CompileStatement(S(u"insert into u values(?)"), ins), SQLITE_OK);
    ins.BindInt(1, 5);
    EXPECT_EQ(ins.ExecUpdate(), 1);
    // The reset kept the bound 5, so this run inserts the same key again and breaks the unique
    // rule.
    EXPECT_EQ(ins.ExecUpdate(), 0);  // constraint
    // sqlite3_finalize repeats the error of the last run; a reset in ExecUpdate would have cleared
    // it and given SQLITE_OK here.
    EXPECT_EQ(ins.Close(), SQLITE_CONSTRAINT);
}

TEST_F(VDatabaseTest, TableNamesAreBoundNotSpliced) {
    Exec(u"create table fav(x)");
    Exec(u"create table \"o'brien\"(x)");
    const struct {
        const char16_t* name;
        int want;
    } cases[] = {
        {u"fav", 1},
        {u"FAV", 0},  // case-sensitive
        {u"o'brien", 1},
        {u"x' or '1'='1", 0},
        {u"fav'; drop table fav; --", 0},
        {u"", 0},
    };
    // If names were pasted into the SQL, x' or '1'='1 would make the condition true for any table
    // and yield 1 instead of 0.
    for (const auto& c : cases) EXPECT_EQ(db.IsTableExist(S(c.name)), c.want);
    EXPECT_EQ(db.IsTableExist(CVString()), 0);
    EXPECT_EQ(db.IsTableExist(S(u"fav")), 1);  // still there
}

TEST_F(VDatabaseTest, TransactionsAndFlag) {
    Exec(u"create table t(x)");
    EXPECT_EQ(db.transaction, 1);
    EXPECT_EQ(db.BeginTransaction(), SQLITE_OK);
    Exec(u"insert into t values(1)");
    EXPECT_EQ(db.CommitTransaction(), SQLITE_OK);
    // The flag does not say whether a transaction is open: it is 1 before any begin and stays 1
    // after a successful commit.
    EXPECT_EQ(db.transaction, 1);
    EXPECT_NE(db.CommitTransaction(), SQLITE_OK);  // nothing begun
    EXPECT_EQ(db.transaction, 0);
    EXPECT_EQ(db.BeginTransaction(), SQLITE_OK);
    EXPECT_EQ(db.transaction, 1);
}

TEST_F(VDatabaseTest, StatementsAndConnectionsAreReleased) {
    // Run under the leak checker: nothing here may be left behind.
    CVStatement st;
    ASSERT_EQ(db.CompileStatement(S(u"select 1"), st), SQLITE_OK);
    ASSERT_EQ(db.CompileStatement(S(u"select 2"), st), SQLITE_OK);  // the first is finalized
    // Declared after st and so destroyed before it, which matters because the set points to the
    // statement without owning it.
    CVResultSet rs;
    ASSERT_EQ(st.ExecQuery(rs), 1);
    ASSERT_EQ(rs.Next(), 1);
    EXPECT_EQ(rs.GetIntValue(0), 2);
    // Closing with a live statement still releases the connection, which
    // stays usable by the statement until it is finalized.
    EXPECT_EQ(db.Close(), SQLITE_OK);
    EXPECT_EQ(db.handle, nullptr);
    EXPECT_EQ(st.Close(), SQLITE_OK);

    CVStatement none;
    EXPECT_EQ(none.Prepare(db, S(u"select 1")), SQLITE_MISUSE);  // database closed
    // The empty sql gives SQLITE_OK even though db is closed by now, and leaves the statement
    // unprepared.
    EXPECT_EQ(db.CompileStatement(CVString(), none), SQLITE_OK);
    EXPECT_EQ(none.handle, nullptr);
}

}  // namespace
