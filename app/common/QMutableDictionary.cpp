/*
 * Wraps a property-list dictionary in a mutex that each method takes for its own duration. Values
 * go in and come out as copies, so no caller keeps a reference into the map. A single call is
 * therefore consistent, but a sequence such as a read followed by a write is not one step: another
 * thread may come in between.
 */
#include "app/common/QMutableDictionary.h"

// The observer is copied under the lock and called after it is released, so it may read this
// dictionary; with the lock held that would deadlock. When two threads write at once, their
// notices can arrive in another order than the writes took effect.
void QMutableDictionary::setValue(PlistValue value, const std::string& key) {
    WriteObserver observer;
    {
        std::lock_guard<std::mutex> g(mutex_);
        observer = observer_;
        // The value is moved into the map only when nobody listens; otherwise it is still needed
        // for the call below.
        if (observer)
            values_[key] = value;
        else
            values_[key] = std::move(value);
    }
    if (observer) observer(key, value);
}

// A write already under way may have copied the previous observer and can still call it after this
// returns, so what that observer uses must live long enough.
void QMutableDictionary::setWriteObserver(WriteObserver observer) {
    std::lock_guard<std::mutex> g(mutex_);
    observer_ = std::move(observer);
}

QMutableDictionary::PlistValue QMutableDictionary::valueForKey(const std::string& key) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = values_.find(key);
    // Looked up with find because operator[] would add an entry for a missing key. A stored null
    // and a missing key look the same here; hasValueForKey tells them apart.
    return it == values_.end() ? PlistValue() : it->second;
}

bool QMutableDictionary::hasValueForKey(const std::string& key) const {
    std::lock_guard<std::mutex> g(mutex_);
    return values_.count(key) > 0;
}

void QMutableDictionary::removeValueForKey(const std::string& key) {
    std::lock_guard<std::mutex> g(mutex_);
    values_.erase(key);
}

void QMutableDictionary::removeAllValues() {
    std::lock_guard<std::mutex> g(mutex_);
    values_.clear();
}

void QMutableDictionary::addEntriesFromDictionary(const Dictionary& d) {
    std::lock_guard<std::mutex> g(mutex_);
    // These writes go straight into the map and the observer does not hear them; the same holds
    // for removals.
    for (const auto& kv : d) values_[kv.first] = kv.second;
}

std::size_t QMutableDictionary::count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return values_.size();
}

std::vector<std::string> QMutableDictionary::allKeys() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<std::string> keys;
    keys.reserve(values_.size());
    for (const auto& kv : values_) keys.push_back(kv.first);
    return keys;
}

QMutableDictionary::Dictionary QMutableDictionary::copy() const {
    std::lock_guard<std::mutex> g(mutex_);
    return values_;
}

QMutableDictionary::Dictionary QMutableDictionary::dictionaryValueForKey(const std::string& key,
                                                                         const Dictionary& def) const {
    // The typed getters hand the map itself to the KFExtension functions. Going through
    // valueForKey would lock the mutex twice, which std::mutex does not allow.
    std::lock_guard<std::mutex> g(mutex_);
    return qnavi::dictionaryValueForKey(values_, key, def);
}

QMutableDictionary::PlistValue::Array QMutableDictionary::arrayValueForKey(const std::string& key,
                                                                           const PlistValue::Array& def) const {
    std::lock_guard<std::mutex> g(mutex_);
    return qnavi::arrayValueForKey(values_, key, def);
}

int32_t QMutableDictionary::intValueForKey(const std::string& key, int32_t def) const {
    std::lock_guard<std::mutex> g(mutex_);
    return qnavi::intValueForKey(values_, key, def);
}

int64_t QMutableDictionary::longLongValueForKey(const std::string& key, int64_t def) const {
    std::lock_guard<std::mutex> g(mutex_);
    return qnavi::longLongValueForKey(values_, key, def);
}

double QMutableDictionary::doubleValueForKey(const std::string& key, double def) const {
    std::lock_guard<std::mutex> g(mutex_);
    return qnavi::doubleValueForKey(values_, key, def);
}

float QMutableDictionary::floatValueForKey(const std::string& key, float def) const {
    std::lock_guard<std::mutex> g(mutex_);
    return qnavi::floatValueForKey(values_, key, def);
}

bool QMutableDictionary::boolValueForKey(const std::string& key, bool def) const {
    std::lock_guard<std::mutex> g(mutex_);
    return qnavi::boolValueForKey(values_, key, def);
}

std::string QMutableDictionary::stringValueForKey(const std::string& key, const std::string& def, int operation) const {
    std::lock_guard<std::mutex> g(mutex_);
    return qnavi::stringValueForKey(values_, key, def, operation);
}
