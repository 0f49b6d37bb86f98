#pragma once
// The dictionary a key-value store hands out: property-list values by key,
// changed in place by its users. Thread-safe: the pages write it on the
// main thread, the speech, voice and statistics threads from theirs, and a
// save copies it while they go on.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/common/KFExtension.h"

class QMutableDictionary {
public:
    using PlistValue = tamor_platform::PlistValue;
    using Dictionary = PlistValue::Dictionary;

    void setValue(PlistValue value, const std::string& key);
    // Hears every setValue after it took effect, on the writing thread
    // (tools that trace a store); empty: none.
    using WriteObserver = std::function<void(const std::string& key, const PlistValue& value)>;
    void setWriteObserver(WriteObserver observer);
    // The value under key; null when there is none.
    PlistValue valueForKey(const std::string& key) const;
    bool hasValueForKey(const std::string& key) const;
    void removeValueForKey(const std::string& key);
    void removeAllValues();
    // Adds (and replaces) the entries of d.
    void addEntriesFromDictionary(const Dictionary& d);
    std::size_t count() const;
    std::vector<std::string> allKeys() const;
    // A consistent copy of every entry.
    Dictionary copy() const;

    // The typed getters of KFExtension on the value under key.
    Dictionary dictionaryValueForKey(const std::string& key, const Dictionary& def) const;
    PlistValue::Array arrayValueForKey(const std::string& key, const PlistValue::Array& def) const;
    int32_t intValueForKey(const std::string& key, int32_t def) const;
    int64_t longLongValueForKey(const std::string& key, int64_t def) const;
    double doubleValueForKey(const std::string& key, double def) const;
    float floatValueForKey(const std::string& key, float def) const;
    bool boolValueForKey(const std::string& key, bool def) const;
    std::string stringValueForKey(const std::string& key, const std::string& def, int operation) const;

private:
    mutable std::mutex mutex_;
    Dictionary values_;
    WriteObserver observer_;
};
