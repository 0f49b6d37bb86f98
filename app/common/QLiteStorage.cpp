/*
 * Reads a store's dictionary from disk when the object is built, stamps it with a version key, and
 * after that writes it out when a save, a clear or an upgrade asks for it. The base class does all
 * the work; the subclasses supply a folder, a file name and a key. Saves, clears and upgrades take
 * turns on the store's lock, while the dictionary guards its own entries.
 */
#include "app/common/QLiteStorage.h"

#include <utility>

#include "app/common/QNaviTool.h"
#include "app/common/StorePaths.h"
#include "platform/device/Device.h"
#include "platform/plist/Plist.h"
#include "vi/vos/vbase/VPath.h"

// A const pointer at namespace scope is private to its source file by default; the extern
// declarations in the included header are what let other files link to these.
const char* const kCommonDBVersionString = "CommonDBVersionString";
const char* const kMapDBVersionString = "MapDBVersionString";
const char* const kQPickItemId = "q_pick_item_id";
const char* const kOfflineDBVersionString = "OfflineDBVersionString";
const char* const kDownloadManagerStorageKey = "kDownloadManagerStorageKey";

QLiteStore::QLiteStore(std::string library, const char* folder, const char* file, const char* versionKey)
    : library_(_tamor_vi::VEnsureTrailingSlash(std::move(library))),
      folder_(folder),
      file_(file),
      versionKey_(versionKey) {
    // Loading must come before the upgrade: an upgrade of the still empty dictionary would save
    // the version key alone over the entries on disk.
    qnavi::LoadStoreFile(path(), &storage_);
    upgrade();
}

std::string QLiteStore::path() const { return qnavi::StoreFilePath(library_, folder_, file_); }

bool QLiteStore::saveStorage() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return qnavi::SaveStoreFile(library_, folder_, file_, storage_);
}

bool QLiteStore::clearStorage() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The version key goes with the rest and is not put back here; the next construction or an
    // explicit upgrade() does that.
    storage_.removeAllValues();
    return saveStorage();
}

void QLiteStore::upgrade() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A missing key gives the default 0, and the stored string "1" reads as 1, so a store that is
    // already stamped is not written again.
    if (storage_.intValueForKey(versionKey_, 0) == 0) {
        storage_.setValue(tamor_platform::PlistValue("1"), versionKey_);
        saveStorage();
    }
}

QCommonLiteStorage::QCommonLiteStorage(std::string library)
    : QLiteStore(std::move(library), "CommonDB", "QCommonStorage.plist", kCommonDBVersionString) {}

QCommonLiteStorage* QCommonLiteStorage::getInstance() {
    // Made once (thread-safe) and never destroyed.
    static QCommonLiteStorage* store = new QCommonLiteStorage(tamor_platform::Device::LibraryDirectory());
    return store;
}

std::string QCommonLiteStorage::getCommonDBPath() { return getInstance()->path(); }

QMapLiteStorage::QMapLiteStorage(std::string library)
    : QLiteStore(std::move(library), "MapDB", "QMapStorage.plist", kMapDBVersionString) {}

QMapLiteStorage* QMapLiteStorage::getInstance() {
    // The Library folder is asked for on the first call only; a later change of that setting does
    // not move the shared store.
    static QMapLiteStorage* store = new QMapLiteStorage(tamor_platform::Device::LibraryDirectory());
    return store;
}

std::string QMapLiteStorage::getMapDBPath() { return getInstance()->path(); }

QNaviOfflineStorage::QNaviOfflineStorage(std::string library)
    : QLiteStore(std::move(library), "OfflineDB", "QNaviOfflineStorage.plist", kOfflineDBVersionString) {}

QNaviOfflineStorage* QNaviOfflineStorage::getInstance() {
    static QNaviOfflineStorage* store = new QNaviOfflineStorage(tamor_platform::Device::LibraryDirectory());
    return store;
}

std::string QNaviOfflineStorage::getOfflineDBPath() { return getInstance()->path(); }
