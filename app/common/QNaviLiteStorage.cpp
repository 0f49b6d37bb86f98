/*
 * Keeps a global and a per-user dictionary in memory, each with its own property list file. dbPath
 * turns an id into a path, the empty id standing for the global file, and loading, saving and
 * clearing go by the same naming. Changes reach the disk when a save is called, and lock_ ties the
 * current user id to its dictionary during saves and switches.
 */
#include "app/common/QNaviLiteStorage.h"

#include <cstdio>
#include <utility>

#include "app/common/StorePaths.h"
#include "platform/device/Device.h"
#include "vi/vos/vbase/VPath.h"

const char* const kQNaviDefaultUser = "defaultUser";
const char* const kQNaviCurPlayingTextLen = "q_navi_curplaying_textLen";
const char* const kQNaviConfigSatelliteMap = "q_navi_config_satellite_map";
const char* const kNaviDayNightMode = "naviDayNightMode";

namespace {

constexpr const char* kFolder = "LiteStorage";

std::string FileFor(const std::string& userId) {
    return userId.empty() ? std::string("global_LiteStorage.plist") : userId + "_LiteStorage.plist";
}

}  // namespace

QNaviLiteStorage::QNaviLiteStorage(std::string library)
    : library_(_tamor_vi::VEnsureTrailingSlash(std::move(library))) {
    qnavi::LoadStoreFile(dbPath(std::string()), &global_);
    userID_ = kQNaviDefaultUser;
    qnavi::LoadStoreFile(dbPath(userID_), &user_);
}

QNaviLiteStorage* QNaviLiteStorage::getInstance() {
    // Made once (thread-safe) and never destroyed.
    static QNaviLiteStorage* store = new QNaviLiteStorage(tamor_platform::Device::LibraryDirectory());
    return store;
}

// A user id names a file in the store's folder: nothing that could lead
// out of it.
bool QNaviLiteStorage::isValidUserID(const std::string& id) {
    // The explicit length of 3 keeps the zero byte in the set; a plain literal would end before
    // it. Two dots are refused anywhere, so "a..b" fails too.
    return id.find_first_of(std::string("/\\\0", 3)) == std::string::npos && id.find("..") == std::string::npos;
}

std::string QNaviLiteStorage::getDBPath(const std::string& userId) { return getInstance()->dbPath(userId); }

std::string QNaviLiteStorage::dbPath(const std::string& userId) const {
    if (!isValidUserID(userId)) return std::string();
    return qnavi::StoreFilePath(library_, kFolder, FileFor(userId));
}

bool QNaviLiteStorage::Save(const QMutableDictionary& dict, const std::string& userId) {
    if (!isValidUserID(userId)) return false;
    return qnavi::SaveStoreFile(library_, kFolder, FileFor(userId), dict);
}

bool QNaviLiteStorage::saveGlobalLiteStorage() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return Save(global_, std::string());
}

bool QNaviLiteStorage::saveUserLiteStorage() {
    // Held through the write, so a switch on another thread cannot pair one user's values with
    // another's file.
    std::lock_guard<std::recursive_mutex> g(lock_);
    return Save(user_, userID_);
}

void QNaviLiteStorage::switchToUserID(const std::string& userId) {
    const std::string id = userId.empty() ? std::string(kQNaviDefaultUser) : userId;
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (id == userID_) return;
    // Tested before anything is emptied, so a refused id leaves the current user's unsaved values
    // in place.
    if (!isValidUserID(id)) {
        std::fprintf(stderr, "QNaviLiteStorage: user id refused (it names no plain file); staying with %s\n",
                     userID_.c_str());
        return;
    }
    // Emptied before loading, so the last user's values cannot mix with the next one's. The
    // dictionary object stays the same, and references from getUserLiteStorage remain valid.
    user_.removeAllValues();
    userID_ = id;
    qnavi::LoadStoreFile(dbPath(userID_), &user_);
}

void QNaviLiteStorage::switchToDefaultUserID() { switchToUserID(kQNaviDefaultUser); }

std::string QNaviLiteStorage::userID() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return userID_;
}

// The empty path of a refused id gives false, and so does a file that does not exist.
bool QNaviLiteStorage::Remove(const std::string& path) { return !path.empty() && std::remove(path.c_str()) == 0; }

bool QNaviLiteStorage::clearWithUserID(const std::string& userId) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Memory is not touched, so a later save for the current user writes the file again.
    return Remove(dbPath(userId.empty() ? std::string(kQNaviDefaultUser) : userId));
}

bool QNaviLiteStorage::clearDefaultUserLiteStorage() { return clearWithUserID(std::string()); }

bool QNaviLiteStorage::clearGlobalLiteStorage() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Here the empty id goes straight to dbPath and means the global file, while clearWithUserID
    // turns it into the default user.
    return Remove(dbPath(std::string()));
}
