#pragma once
// CQVSDDesCache: the street-view kind's small memory cache of description
// texts (key -> value strings), least recently used first. It has no lock of
// its own: its owner guards it.
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CQVSDDesCacheElement {
public:
    CQVSDDesCacheElement() {}
    CQVSDDesCacheElement(const _tamor_vi::CVString& k, const _tamor_vi::CVString& v) : key(k), value(v) {}
    virtual ~CQVSDDesCacheElement() {}
    CQVSDDesCacheElement(const CQVSDDesCacheElement&) = default;
    CQVSDDesCacheElement& operator=(const CQVSDDesCacheElement& other) {
        key = other.key;
        value = other.value;
        return *this;
    }

    _tamor_vi::CVString key;
    _tamor_vi::CVString value;
};

class CQVSDDesCache {
public:
    CQVSDDesCache();
    virtual ~CQVSDDesCache();
    CQVSDDesCache(const CQVSDDesCache&) = delete;
    CQVSDDesCache& operator=(const CQVSDDesCache&) = delete;

    // Empties the cache and keeps at most limit elements from now; 1.
    int SetLimit(int limit);
    void Clear();
    // Appends key -> value as the newest: 1, or 0 for an empty value or a
    // limit below 1. Beyond the limit the oldest element goes unless its key
    // or its value equals the new one (at most one per call).
    int Add(const _tamor_vi::CVString& key, const _tamor_vi::CVString& value);
    // The value of the newest element with that key (made the newest), or
    // an empty string.
    _tamor_vi::CVString Find(const _tamor_vi::CVString& key);
    int GetCount() const { return elements.GetSize(); }
    int GetLimit() const { return limit; }

private:
    int limit;
    _tamor_vi::CVArray<CQVSDDesCacheElement> elements;  // oldest first
};

}  // namespace _tamor_framework
