#pragma once
// The standard user defaults of the statistics library: one dictionary kept
// in memory and mirrored into one JSON file, "UserDefaults.json" in the
// statistics data folder. `synchronize` writes a temporary file and renames
// it over the old one, so a failed write leaves the stored keys as they
// were. JSON holds strings, numbers, booleans, arrays and dictionaries;
// values of other kinds are left out of the file. Whole numbers come back as
// integers, others as reals. Safe to use from any thread.
#include <mutex>
#include <string>

#include "platform/plist/PlistValue.h"

class TamorUserDefaults {
public:
    static TamorUserDefaults& standardUserDefaults();

    // Null when the key is not set.
    tamor_platform::PlistValue objectForKey(const std::string& key);
    // "" when the key is not set or holds no string.
    std::string stringForKey(const std::string& key);
    // A null value removes the key.
    void setObject(const std::string& key, const tamor_platform::PlistValue& value);
    void removeObjectForKey(const std::string& key);
    // Writes the dictionary to the file; false when it could not be written
    // (writeFailure then says why).
    bool synchronize();
    // Why the last write of the file failed ("cannot write PATH: reason");
    // empty when it succeeded or none was made.
    std::string writeFailure();
    // Forgets the dictionary in memory; the next use reads the file again
    // (after the data folder changed, or to see what another process wrote).
    void reload();
    // The file's path ("" when the data folder cannot be made).
    static std::string path();

    // The JSON text of a value and its reading back, shared with the log
    // store's own texts. Parse gives false for text that is no JSON.
    static std::string ToJson(const tamor_platform::PlistValue& value);
    static bool FromJson(const std::string& text, tamor_platform::PlistValue* out);

private:
    TamorUserDefaults() = default;
    void loadLocked();

    std::recursive_mutex mutex_;
    bool loaded_ = false;
    std::string loadedPath_;
    std::string writeFailure_;
    tamor_platform::PlistValue::Dictionary values_;
};
