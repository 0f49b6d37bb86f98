#pragma once
// The rows of a store's table as another connection to its file sees them:
// only what the store has committed. For tests of when a store commits.
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace tamor_test {

// The rows of table in the first file named fileName under root (searched
// through the folders below it); -1 when there is no such file or table.
inline int CommittedRows(const std::string& root, const std::string& fileName, const std::string& table) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.path().filename() != fileName) continue;
        int n = -1;
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT count(*) FROM " + table;
        if (sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
    return -1;
}

}  // namespace tamor_test
