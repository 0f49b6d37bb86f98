/*
 * Keeps description texts in one array ordered by use: Add appends at the end, a hit in Find moves
 * there, and eviction takes from the front.
 */
#include "framework/mapdata/street/QVSDDesCache.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

CQVSDDesCache::CQVSDDesCache() : limit(0) { elements.SetSize(0, 16); }

CQVSDDesCache::~CQVSDDesCache() {}

int CQVSDDesCache::SetLimit(int n) {
    Clear();
    limit = n;
    return 1;
}

void CQVSDDesCache::Clear() { elements.SetSize(0, 16); }

int CQVSDDesCache::Add(const CVString& key, const CVString& value) {
    if (value.IsEmpty() || limit < 1) return 0;
    elements.Add(CQVSDDesCacheElement(key, value));
    if (elements.GetSize() > limit) {
        const CQVSDDesCacheElement& oldest = elements[0];
        if (oldest.key != key && oldest.value != value) elements.RemoveAt(0);
    }
    return 1;
}

CVString CQVSDDesCache::Find(const CVString& key) {
    // A key can occur twice because Add never replaces; searching from the end finds its latest
    // value.
    for (int i = elements.GetSize() - 1; i >= 0; --i) {
        if (elements[i].key != key) continue;
        // Copied, because the removal shifts the array.
        const CQVSDDesCacheElement hit = elements[i];
        elements.RemoveAt(i);
        elements.Add(hit);
        return hit.value;
    }
    return CVString();
}

}  // namespace _tamor_framework
