#pragma once
// The application's single-dictionary key-value stores: settings and flags
// (QCommonLiteStorage), map-page state (QMapLiteStorage) and the offline
// pages' download missions (QNaviOfflineStorage). Each keeps its dictionary
// in memory and mirrors it into one XML property list under the Library
// folder's "QNaviCaches"; pages change the dictionary in place and save when
// a change must survive. Values that no property list holds (opaque
// objects) stay in memory and are left out of the file.
#include <mutex>
#include <string>

#include "app/common/QMutableDictionary.h"

// What the three stores share; each names its folder, file and version key.
class QLiteStore {
public:
    virtual ~QLiteStore() = default;
    QLiteStore(const QLiteStore&) = delete;
    QLiteStore& operator=(const QLiteStore&) = delete;

    // The dictionary itself (callers change it in place).
    QMutableDictionary& getStorage() { return storage_; }
    // Writes a copy of the dictionary; false when the folder can't be made
    // or the write fails (the old file then stays).
    bool saveStorage();
    // Empties the dictionary and saves it.
    bool clearStorage();
    // Puts the version key in place ("1") when it is missing or 0.
    void upgrade();
    // The file's path, making the folders; "" when they can't be made.
    std::string path() const;
    const std::string& versionKey() const { return versionKey_; }

protected:
    // library: the Library folder the store lives under.
    QLiteStore(std::string library, const char* folder, const char* file, const char* versionKey);

private:
    std::recursive_mutex lock_;  // save, clear, upgrade (upgrade saves while holding it)
    QMutableDictionary storage_;
    std::string library_, folder_, file_, versionKey_;
};

class QCommonLiteStorage : public QLiteStore {
public:
    // The shared store under the Library folder setting, made and read on
    // first use.
    static QCommonLiteStorage* getInstance();
    // The shared store's file path ("" when its folders can't be made).
    static std::string getCommonDBPath();
    // A store under another Library folder (tools and tests).
    explicit QCommonLiteStorage(std::string library);
};

class QMapLiteStorage : public QLiteStore {
public:
    static QMapLiteStorage* getInstance();
    static std::string getMapDBPath();
    explicit QMapLiteStorage(std::string library);
};

class QNaviOfflineStorage : public QLiteStore {
public:
    static QNaviOfflineStorage* getInstance();
    static std::string getOfflineDBPath();
    explicit QNaviOfflineStorage(std::string library);
};

// Keys of the common store.
extern const char* const kCommonDBVersionString;  // "CommonDBVersionString"
// Keys of the map store.
extern const char* const kMapDBVersionString;  // "MapDBVersionString"
extern const char* const kQPickItemId;         // "q_pick_item_id": the map item picked last (in memory only)
// Keys of the offline store.
extern const char* const kOfflineDBVersionString;     // "OfflineDBVersionString"
extern const char* const kDownloadManagerStorageKey;  // "kDownloadManagerStorageKey"
