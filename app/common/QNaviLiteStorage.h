#pragma once
// The navigation store: a global dictionary (the guidance page's view state
// and guidance settings under "q_navi_" keys) and one dictionary for the
// current user, each mirrored into an XML property list under the Library
// folder's "QNaviCaches/LiteStorage". Thread-safe: any thread may read and
// write the dictionaries (the speech and voice threads do), and a save
// writes a consistent copy.
#include <mutex>
#include <string>

#include "app/common/QMutableDictionary.h"

class QNaviLiteStorage {
public:
    // The shared store under the Library folder setting, made and read on
    // first use.
    static QNaviLiteStorage* getInstance();
    // A store under another Library folder (tools and tests).
    explicit QNaviLiteStorage(std::string library);
    QNaviLiteStorage(const QNaviLiteStorage&) = delete;
    QNaviLiteStorage& operator=(const QNaviLiteStorage&) = delete;

    // The path of the shared store's file for userId ("global_LiteStorage.plist"
    // for an empty id), making the folders; "" when they can't be made or
    // the id could leave the folder ("/", "\", a zero byte or "..").
    static std::string getDBPath(const std::string& userId);
    // The same under this store's Library folder.
    std::string dbPath(const std::string& userId) const;
    // The id names a plain file: no "/", "\", zero byte or "..".
    static bool isValidUserID(const std::string& userId);

    QMutableDictionary& getGlobalLiteStorage() { return global_; }
    QMutableDictionary& getUserLiteStorage() { return user_; }
    // False when there is no path or the write fails (the old file stays).
    bool saveGlobalLiteStorage();
    bool saveUserLiteStorage();

    // Makes another user current: the user dictionary is emptied (what was
    // not saved is lost) and filled from that user's file. An empty id is
    // "defaultUser"; the current id, or one refused by dbPath, changes
    // nothing.
    void switchToUserID(const std::string& userId);
    void switchToDefaultUserID();
    std::string userID() const;

    // Remove a file (the dictionaries in memory stay); true when it was
    // removed. An empty id is "defaultUser".
    bool clearWithUserID(const std::string& userId);
    bool clearDefaultUserLiteStorage();
    bool clearGlobalLiteStorage();

private:
    bool Save(const QMutableDictionary& dict, const std::string& userId);
    bool Remove(const std::string& path);

    mutable std::recursive_mutex lock_;
    std::string library_;
    QMutableDictionary global_;
    std::string userID_;  // under lock_
    QMutableDictionary user_;
};

extern const char* const kQNaviDefaultUser;  // "defaultUser"

// Keys of the global dictionary.
// The length in UTF-16 units of the last text handed to the speech kit.
extern const char* const kQNaviCurPlayingTextLen;   // "q_navi_curplaying_textLen"
extern const char* const kQNaviConfigSatelliteMap;  // "q_navi_config_satellite_map"
extern const char* const kNaviDayNightMode;         // "naviDayNightMode"
